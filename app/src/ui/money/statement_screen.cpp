/*
 * Fetches one month of wallet movements and lays it out as a month box, a card of totals, a
 * painted list and buttons to share or save it. Data arrives through _load, which numbers the
 * request, shows the loading state, waits, and then replaces statement_ or fills error_. A change
 * of state is shown by dropping the layout and building it again from the members, so the flags
 * and the statement must be set before rebuild runs. The coroutines keep a QPointer to the screen
 * and test it after a wait, since the screen may be closed or deleted by then.
 */
#include "ui/money/statement_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/statement.h"
#include "ui/kit/user_files.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/form_column.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/icons.h"
#include "base/text_lines.h"
#include "ui/kit/page_bar.h"
#include "ui/money/money_docs_screens.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"

namespace zv {
namespace statement_screen_local {

constexpr ZvIcon kStatementCalendar{0xf133, true};
constexpr ZvIcon kStatementDownload{0xf019};
constexpr ZvIcon kStatementReload{0xf2f9};
constexpr ZvIcon kStatementTable{0xf0ce};
constexpr ZvIcon kStatementLines{0xf15c, true};

// A small box of the summary card: a label over its amount.
QWidget* totalBox(const QString& label, qint64 amount, const QColor& ink, const char* name, QWidget* parent) {
  auto* box = new QWidget(parent);
  // The name with "Box" added is both the object name and the style selector, so the background
  // and the radius land on this box and not on the labels inside it. The amount label gets the
  // plain name: "zvStatementIn" sits inside "zvStatementInBox".
  box->setObjectName(QString::fromLatin1(name) + QStringLiteral("Box"));
  box->setAttribute(Qt::WA_StyledBackground, true);
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 10px; }")
                         .arg(box->objectName(), Zv::surface2().name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(2);
  column->addWidget(zvNamedLabel(label, zvFont(11.5), Zv::muted(), box));
  column->addWidget(zvNamedLabel(tsh(amount), zvFont(15, QFont::Bold), ink, box, name));
  return box;
}

}  // namespace statement_screen_local
using namespace statement_screen_local;

// Turns the entries into finished strings once, so painting does no JSON work. The texts keep the
// language they were built in until a new view is made. Direction comes from the sign of the
// amount, so a zero counts as money in.
StatementEntriesView::StatementEntriesView(std::vector<Json> entries, QWidget* parent) : QWidget(parent) {
  setObjectName("zvStatementEntries");
  rows_.reserve(entries.size());
  const QString balanceWord = zv::tr("Balance", "Salio") + QLatin1Char(' ');
  for (const Json& entry : entries) {
    const qint64 amount = statementNumber(entry, "amount");
    rows_.push_back({statementField(entry, "label"), entryDetails(entry), statementField(entry, "date"),
                     signedAmount(amount), balanceWord + tsh(statementNumber(entry, "balance")), amount < 0});
  }
  // The rows do not change after construction, so the height can be fixed once. The view is as
  // tall as its whole list, and the scroll area around the page does the scrolling.
  setFixedHeight(sizeHint().height());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Three entries give 3 * 70 = 210 pixels; an empty list still gets 60, room for the line that says
// nothing moved.
QSize StatementEntriesView::sizeHint() const {
  return QSize(320, rows_.empty() ? 60 : static_cast<int>(rows_.size()) * kRowHeight);
}

void StatementEntriesView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (rows_.empty()) {
    p.setPen(Zv::muted());
    p.setFont(zvFont(13));
    p.drawText(rect(), Qt::AlignCenter, zv::tr("Nothing moved in this month.", "Hakuna pesa iliyopita mwezi huu."));
    return;
  }
  // The damaged area is turned into row numbers. With 70 pixel rows, a rectangle from y 150 to 299
  // gives 150 / 70 = 2 and 299 / 70 = 4, so rows 2 to 4 are drawn. The clamps keep both ends
  // inside rows_.
  const QRect dirty = event->rect();
  const int first = std::max(0, dirty.top() / kRowHeight);
  const int last = std::min(count() - 1, dirty.bottom() / kRowHeight);
  const QFont labelFont = zvFont(14, QFont::DemiBold), smallFont = zvFont(12), amountFont = zvFont(14, QFont::Bold);
  const QFontMetrics smallMetrics(smallFont);
  const int width = this->width();
  for (int i = first; i <= last; ++i) {
    const Row& row = rows_[static_cast<std::size_t>(i)];
    const int top = i * kRowHeight;
    const int rightWidth = 150;
    // The left texts end short of the amounts. At a width of 320 they get 320 - 150 - 16 = 154
    // pixels from x 4, up to 158, and the right column starts at 166, which leaves a gap of 8.
    const QRect left(4, top + 8, width - rightWidth - 16, 20);
    p.setFont(labelFont);
    p.setPen(Zv::text());
    p.drawText(left, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(labelFont).elidedText(row.label, Qt::ElideRight, left.width()));
    // y is where the next small line goes. With details they take top + 28 and the date moves to
    // top + 45; without them the date takes their place, so no hole is left in the row.
    int y = top + 28;
    p.setFont(smallFont);
    if (!row.details.isEmpty()) {
      p.setPen(Zv::muted());
      p.drawText(QRect(4, y, left.width(), 17), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 smallMetrics.elidedText(oneLine(row.details), Qt::ElideRight, left.width()));
      y += 17;
    }
    p.setPen(Zv::dim());
    p.drawText(QRect(4, y, left.width(), 17), Qt::AlignLeft | Qt::AlignVCenter, row.date);
    const QRect right(width - rightWidth - 4, top + 8, rightWidth, 20);
    p.setFont(amountFont);
    p.setPen(row.out ? Zv::bad() : Zv::ok());
    p.drawText(right, Qt::AlignRight | Qt::AlignVCenter, row.amount);
    p.setFont(smallFont);
    p.setPen(Zv::muted());
    p.drawText(QRect(right.left(), top + 30, rightWidth, 17), Qt::AlignRight | Qt::AlignVCenter, row.balance);
    // The line belongs to the gap between two rows, so the last row has none.
    if (i + 1 < count()) p.fillRect(QRect(0, top + kRowHeight - 1, width, 1), Zv::border());
  }
}

WalletStatementScreen::WalletStatementScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvStatementScreen");
  setAutoFillBackground(true);
  // Lets the page itself take the keyboard focus, which it needs for F5 to reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  // The server writes the months and the labels in the language of the request.
  connect(&appLanguage(), &TextNotifier::changed, this, &WalletStatementScreen::followLanguage);
  _build();
  // No month is passed and month_ is still empty, so the request carries no "m"; the month shown
  // is then read from the reply.
  launch(_load());
}

void WalletStatementScreen::followLanguage() {
  // A load under way is left alone, because _load calls this again once its answer is in. askedIn_
  // is set when a request starts, not when it succeeds, so a failed request is not repeated
  // endlessly from here.
  if (loading_ || isFinished() || askedIn_ == ZeloApi::language()) return;
  // The month shown is asked for again, not one that failed to load.
  std::optional<QString> month;
  // With June on screen and a failed pick of May, month_ holds May but the statement still says
  // June, so June is asked for. Without a statement the empty value makes _load keep month_ as it
  // is.
  if (statement_ && !statementField(*statement_, "month").isEmpty()) month = statementField(*statement_, "month");
  launch(_load(std::move(month)));
}

QString WalletStatementScreen::_text() const { return statement_ ? statementText(*statement_) : QString(); }

void WalletStatementScreen::rebuild() {
  // Cleared before the widgets go, and left null when _build stops early for want of a statement,
  // so monthBox() and entriesView() can return null.
  monthBox_ = nullptr;
  entries_ = nullptr;
  dropLayout(this);
  _build();
}

void WalletStatementScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    // Not held back by loading_, unlike the reload button: a second press starts a newer request,
    // and the older answer is dropped.
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

void WalletStatementScreen::_build() {
  // An empty palette removes colours set on the page itself, so it takes them from its parent or
  // the application again.
  setPalette(QPalette());
  auto* column = flushColumn(this);
  QPointer<WalletStatementScreen> self(this);
  auto* bar =
      new PageBar(zv::tr("Wallet statement", "Taarifa ya wallet"), this, PageBarLook().withMargins({12, 10, 12, 10}));
  if (statement_) {
    auto* reload = new ToolButton(kStatementReload, zv::tr("Refresh (F5)", "Onyesha upya (F5)"), [self] {
      if (self) launch(self->_load());
    }, 16, Zv::text(), bar);
    reload->setObjectName("zvStatementReload");
    reload->setEnabled(!loading_);
    bar->addAction(reload);
  }
  column->addWidget(bar);

  // Before the first statement the page is just the bar and this waiting part. error_ is empty
  // while the first load runs and filled when it failed; the callback tries again.
  if (!statement_) {
    column->addWidget(_waiting(error_, [self] {
      if (self) launch(self->_load());
    }, this), 1);
    return;
  }
  const Json& statement = *statement_;
  auto* page = new QWidget;
  page->setMaximumWidth(640);
  auto* body = new QVBoxLayout(page);
  body->setContentsMargins(16, 6, 16, 20);
  body->setSpacing(12);

  auto* monthRow = new QHBoxLayout;
  QLabel* calendar = zvNamedLabel(kStatementCalendar.text(), iconFont(kStatementCalendar, 16), Zv::muted(), page);
  calendar->setWordWrap(false);
  monthRow->addWidget(calendar);
  monthBox_ = new QComboBox(page);
  noDraft(monthBox_);  // which month is shown
  monthBox_->setObjectName("zvStatementMonth");
  monthBox_->setPlaceholderText(zv::tr("Month", "Mwezi"));
  monthBox_->setFont(zvFont(14, QFont::DemiBold));
  for (const Json& month : statementList(statement, "months"))
    monthBox_->addItem(statementField(month, "name"), statementField(month, "value"));
  // A month that is not in the list gives -1 from findData, as does having no month at all, and
  // the box then shows its placeholder.
  monthBox_->setCurrentIndex(month_ ? monthBox_->findData(*month_) : -1);
  monthBox_->setEnabled(!loading_);
  // activated comes from a choice by the user, not from setCurrentIndex, so rebuilding the box
  // does not start a load.
  connect(monthBox_, &QComboBox::activated, this, [self](int index) {
    if (self) self->pickMonth(index);
  });
  monthRow->addWidget(monthBox_, 1);
  if (loading_) monthRow->addWidget(new ZvSpinner(18, 14, 2, page));
  body->addLayout(monthRow);
  // A failed load keeps the earlier statement, so the error can stand above figures that are still
  // those of the month loaded before.
  if (!error_.isEmpty()) body->addWidget(zvNamedLabel(error_, zvFont(13), Zv::bad(), page, "zvStatementError"));

  auto* card = new QWidget(page);
  card->setObjectName("zvStatementCard");
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setStyleSheet(QStringLiteral("#zvStatementCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                          .arg(Zv::surface().name(QColor::HexArgb), Zv::border().name(QColor::HexArgb)));
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(16, 14, 16, 14);
  cardColumn->setSpacing(8);
  cardColumn->addWidget(
      zvNamedLabel(statementTitle(statement), zvFont(16, QFont::Black), Zv::text(), card, "zvStatementTitle"));
  cardColumn->addWidget(
      zvNamedLabel(statementField(statement, "name") + QStringLiteral(" · ") + statementField(statement, "phone"),
                   zvFont(12), Zv::muted(), card, "zvStatementHolder"));
  auto* balances = new QHBoxLayout;
  balances->addWidget(totalBox(zv::tr("Opening balance", "Salio la mwanzo"), statementNumber(statement, "opening"),
                               Zv::text(), "zvStatementOpening", card), 1);
  balances->addWidget(totalBox(zv::tr("Closing balance", "Salio la mwisho"), statementNumber(statement, "closing"),
                               Zv::text(), "zvStatementClosing", card), 1);
  cardColumn->addLayout(balances);
  auto* flows = new QHBoxLayout;
  flows->addWidget(totalBox(zv::tr("Money in", "Pesa iliyoingia"), statementNumber(statement, "in"), Zv::ok(),
                            "zvStatementIn", card), 1);
  flows->addWidget(totalBox(zv::tr("Money out", "Pesa iliyotoka"), statementNumber(statement, "out"), Zv::bad(),
                            "zvStatementOut", card), 1);
  cardColumn->addLayout(flows);
  body->addWidget(card);

  auto* buttons = new EvenRowLayout(6);
  auto* share = new ZvWindowButton(zv::tr("Share as text", "Shiriki kama maandishi"), [self] {
    if (self && self->statement_) _shareText(self.data(), self->_text());
  }, ZvWindowButton::Kind::Plain, icons::share, page);
  share->setObjectName("zvStatementShare");
  buttons->addWidget(share);
  auto* save = new ZvWindowButton(zv::tr("Save as a file", "Hifadhi kama faili"), [self] {
    if (self) launch(self->_save());
  }, ZvWindowButton::Kind::Plain, kStatementDownload, page);
  save->setObjectName("zvStatementSave");
  // saving_ is a member because the button is made anew by each rebuild; a month loaded during a
  // save still shows it as busy.
  save->setBusy(saving_);
  save->setEnabled(!saving_);
  buttons->addWidget(save);
  body->addLayout(buttons);

  entries_ = new StatementEntriesView(statementList(statement, "entries"), page);
  body->addWidget(entries_);
  QLabel* footer = zvNamedLabel(statementFooter(statement), zvFont(11.5), Zv::dim(), page, "zvStatementFooter");
  footer->setAlignment(Qt::AlignCenter);
  body->addWidget(footer);
  body->addStretch();
  column->addWidget(centredScroll(page, this), 1);
}

void WalletStatementScreen::pickMonth(int index) {
  if (!monthBox_ || index < 0) return;
  const QString value = monthBox_->itemData(index).toString();
  // Choosing the entry already selected fires activated too; it would ask for the same month
  // again.
  if (month_ && *month_ == value) return;
  launch(_load(value));
}

QCoro::Task<> WalletStatementScreen::_load(std::optional<QString> month) {
  QPointer<WalletStatementScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  // Numbers the request so that answers arriving out of order do no harm. If F5 is pressed twice,
  // the requests may be 4 and 5; when the answer to 4 arrives asked_ is already 5, so it is
  // dropped and loading_ stays set for 5.
  const quint64 asked = ++asked_;
  loading_ = true;
  askedIn_ = ZeloApi::language();
  error_.clear();
  if (month) month_ = month;
  ApiQuery query;
  if (month_) query.emplace_back(QStringLiteral("m"), *month_);
  // Runs before the wait, so the spinner appears and the month box is disabled while the request
  // is out.
  rebuild();
  std::optional<Json> statement;
  QString failure;
  try {
    const Json reply = co_await core->api().get(QStringLiteral("wallet_statement"), std::move(query));
    const Json* found = member(reply, "statement");
    // A reply without a statement object is thrown as an error here, so it takes the same path as
    // a failed request.
    if (!found || !found->is_object()) throw ApiException::unreadable(200);
    statement = *found;
  } catch (...) {
    failure = _errorText(std::current_exception());
  }
  if (!self || self->isFinished()) co_return;
  if (asked != self->asked_) co_return;  // a newer load is on its way or shown: this answer is stale
  if (statement) {
    // The month is taken from the reply, so the box agrees with the figures even when none was
    // asked for.
    self->month_ = statementField(*statement, "month");
    self->statement_ = std::move(statement);
  } else {
    self->error_ = failure;
  }
  // Must be cleared before the two calls below: rebuild reads it to enable the controls, and
  // followLanguage returns at once while it is set.
  self->loading_ = false;
  self->rebuild();
  self->followLanguage();  // the language changed while this answer was on its way
}

QCoro::Task<> WalletStatementScreen::_save() {
  QPointer<WalletStatementScreen> self(this);
  QList<ZvAction> rows;
  rows.append(ZvAction{QStringLiteral("csv"), kStatementTable,
                       zv::tr("Spreadsheet (.csv)", "Jedwali (.csv)") + QLatin1Char('\n') +
                           zv::tr("Opens in Excel or Google Sheets", "Inafunguka kwenye Excel au Google Sheets")});
  rows.append(ZvAction{QStringLiteral("txt"), kStatementLines,
                       zv::tr("Text (.txt)", "Maandishi (.txt)") + QLatin1Char('\n') +
                           zv::tr("The whole statement, easy to read", "Taarifa nzima, rahisi kusoma")});
  const std::optional<QString> format = co_await showZvActions(this, std::move(rows));
  if (!format || !self || self->isFinished()) co_return;
  co_await self->saveAs(*format);
}

QCoro::Task<> WalletStatementScreen::saveAs(QString format) {
  // Two format menus could both lead here, so a save already running turns the second one away.
  if (!statement_ || saving_) co_return;
  QPointer<WalletStatementScreen> self(this);
  saving_ = true;
  rebuild();
  bool saved = false;
  bool failed = false;
  try {
    // Bytes and name are both made before the dialog opens, so a month loaded while it is open
    // cannot mix with the one being saved.
    const QByteArray bytes = statementBytes(*statement_, format);
    const QString name = statementFileName(statementField(*statement_, "month"), format);
    saved = co_await _saveFile(name, bytes);
  } catch (...) {
    failed = true;
  }
  if (!self || self->isFinished()) co_return;
  self->saving_ = false;
  self->rebuild();
  // A false result without an exception ends quietly: neither message is shown.
  if (failed)
    _say(self.data(), zv::tr("The file could not be saved.", "Faili halikuweza kuhifadhiwa."));
  else if (saved)
    _say(self.data(), zv::tr("Statement saved", "Taarifa imehifadhiwa"));
}

}  // namespace zv
