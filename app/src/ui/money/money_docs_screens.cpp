/*
 * Fetches one payment receipt from the server and shows it as a card that can also be shared as
 * plain text. PaymentReceiptScreen draws itself at once, then _load asks for the receipt, stores
 * either it or an error text, and has the page rebuilt from that state. The card and receiptText
 * read the same JSON through the small receipt helpers, which turn missing fields into empty text.
 * One request runs at a time: loading_ guards it, and askedIn_ remembers its language so that a
 * language change can trigger another. _waiting and _shareText stand apart from the screen's state
 * and take all they need as arguments.
 */
#include "ui/money/money_docs_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "base/share_text.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/layouts.h"
#include "ui/kit/icons.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr ZvIcon kReceiptIcon{0xf543};
constexpr ZvIcon kRetryIcon{0xf2f9};
constexpr ZvIcon kFlaskIcon{0xf0c3};
constexpr ZvIcon kCircleInfo{0xf05a};

QLabel* docLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent) {
  QLabel* label = formText(font, ink, parent);
  label->setText(text);
  return label;
}

// Wrapping is turned off because the label holds a single glyph that is to be centred, not flowed
// as text.
QLabel* iconGlyph(ZvIcon icon, qreal size, const QColor& ink, QWidget* parent) {
  QLabel* label = docLabel(icon.text(), iconFont(icon, size), ink, parent);
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// A text of the receipt: "" when missing; a number or flag in its ordinary text form.
QString receiptValue(const Json& value) {
  if (value.is_null()) return {};
  // A value that valueText has no text for is shown as its JSON dump, so the row does not look
  // empty.
  return valueText(value).value_or(QString::fromStdString(value.dump()));
}

// A missing key and a JSON null both come out as an empty string, so callers can join the result
// into a line without checking it.
QString receiptField(const Json& receipt, const char* key) {
  const Json* value = member(receipt, key);
  return value ? receiptValue(*value) : QString();
}

// Strict on the type: a missing key, the number 1 or the string "true" all count as false. The
// type is checked before the value is read as a bool.
bool receiptTrue(const Json& receipt, const char* key) {
  const Json* value = member(receipt, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Collects copies in the order of the receipt. Entries that are not objects are skipped, and a
// missing or non-array "rows" gives an empty list, so callers can loop without checks.
std::vector<Json> receiptRows(const Json& receipt) {
  std::vector<Json> rows;
  const Json* list = member(receipt, "rows");
  if (!list || !list->is_array()) return rows;
  for (const Json& row : *list)
    if (row.is_object()) rows.push_back(row);
  return rows;
}

QString receiptNumberLine(const Json& receipt) {
  return zv::tr("Receipt number", "Namba ya risiti") + QLatin1Char(' ') + receiptField(receipt, "number");
}

// A pill: the colour at a light wash behind its icon and text in the colour itself.
class ReceiptChip : public QWidget {
 public:
  ReceiptChip(ZvIcon icon, const QString& text, const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(iconGlyph(icon, 12, colour, this));
    QLabel* label = docLabel(text, zvFont(12.5, QFont::DemiBold), colour, this);
    label->setWordWrap(false);
    label->setObjectName("zvReceiptChipText");
    row->addWidget(label);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor wash = colour_;
    // Alpha runs to 255, so 36 is about 14 percent of the full colour.
    wash.setAlpha(36);
    p.setPen(Qt::NoPen);
    p.setBrush(wash);
    // Half the height as the radius makes fully round ends, whatever height the layout gives the
    // chip.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }

 private:
  QColor colour_;
};

QFrame* hairline(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  fillWith(line, Zv::border());
  return line;
}

}  // namespace

// The error text picks the view: empty means the answer is still awaited and gives the spinner,
// anything else gives the message with the retry button. The stretches above and below keep either
// one in the middle.
QWidget* _waiting(const QString& error, std::function<void()> retry, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName("zvWaiting");
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch();
  if (error.isEmpty()) {
    column->addWidget(new ZvSpinner(40, 30, 3, view), 0, Qt::AlignHCenter);
  } else {
    column->addWidget(iconGlyph(kReceiptIcon, 34, Zv::dim(), view), 0, Qt::AlignHCenter);
    QLabel* text = docLabel(error, zvFont(14), Zv::muted(), view);
    text->setAlignment(Qt::AlignCenter);
    text->setObjectName("zvWaitingError");
    column->addWidget(text);
    // The button's callback owns the retry function, so it outlives this call; an empty function
    // makes the press do nothing.
    auto* again = new ZvWindowButton(zv::tr("Try again", "Jaribu tena"), [retry = std::move(retry)] {
      if (retry) retry();
    }, ZvWindowButton::Kind::Plain, kRetryIcon, view);
    again->setObjectName("zvTryAgain");
    again->setMaximumWidth(240);
    column->addWidget(again, 0, Qt::AlignHCenter);
  }
  column->addStretch();
  return view;
}

// The text is shared in any case, but the notice needs a widget to appear on. The context is held
// weakly and looked at again after shareText, and the notice is left out when it is gone or
// hidden.
void _shareText(QWidget* context, const QString& text) {
  QPointer<QWidget> where(context);
  shareText(text);
  if (where && where->isVisible()) _say(where.data(), zv::tr("Copied", "Imekopiwa"));
}

QString receiptText(const Json& receipt) {
  QString out;
  // Ends what it is given with a newline, so an empty string makes a blank line. A row with label
  // "From" and value "Asha" becomes "From: Asha" on a line of its own.
  const auto line = [&out](const QString& text) { out += text + QLatin1Char('\n'); };
  line(QStringLiteral("Zelvoran · ") + receiptField(receipt, "title"));
  line(receiptNumberLine(receipt));
  line(QString());
  QString headline = tsh(moneyAt(receipt, "amount")) + QStringLiteral(" · ") + receiptField(receipt, "status_label");
  if (receiptTrue(receipt, "test")) headline += QStringLiteral(" · TEST");
  line(headline);
  for (const Json& row : receiptRows(receipt))
    line(receiptField(row, "label") + QStringLiteral(": ") + receiptField(row, "value"));
  line(QString());
  line(zv::tr("Made by Zelvoran on", "Imetolewa na Zelvoran tarehe") + QLatin1Char(' ') + receiptField(receipt, "made_at"));
  line(zv::tr("Questions?", "Maswali?") + QLatin1Char(' ') + receiptField(receipt, "support_email"));
  line(QStringLiteral("Powered by Fenwarik Marduvel"));
  return out;
}

PaymentReceiptScreen::PaymentReceiptScreen(std::shared_ptr<ChatCore> core, QString id, QString kind, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), id_(std::move(id)), kind_(std::move(kind)) {
  setObjectName("zvReceiptScreen");
  setAutoFillBackground(true);
  // The server writes the title, the status and the row labels in the language of the request.
  connect(&appLanguage(), &TextNotifier::changed, this, &PaymentReceiptScreen::followLanguage);
  _build();
  launch(_load());
}

// Does nothing while a request is running, because _load calls this again once its answer is in.
// Comparing with askedIn_ avoids needless requests: if the language is switched and switched back
// during a load, the two are equal and nothing more is fetched.
void PaymentReceiptScreen::followLanguage() {
  if (!loading_ && !isFinished() && askedIn_ != ZeloApi::language()) launch(_load());
}

QString PaymentReceiptScreen::title() const {
  return receipt_ ? receiptField(*receipt_, "title") : zv::tr("Receipt", "Risiti");
}

QString PaymentReceiptScreen::_text() const { return receipt_ ? receiptText(*receipt_) : QString(); }

void PaymentReceiptScreen::rebuild() {
  // The old layout has to go first, since a QWidget takes a new layout only when it has none.
  dropLayout(this);
  _build();
}

void PaymentReceiptScreen::_build() {
  // An empty palette sets no colours of its own, so the page goes back to the inherited ones
  // before it is drawn again.
  setPalette(QPalette());
  auto* column = flushColumn(this);
  QPointer<PaymentReceiptScreen> self(this);
  column->addWidget(new PageBar(title(), this));

  // Depends on the receipt alone, not on loading_: a receipt already held stays on the page while
  // a newer copy is being fetched.
  if (!receipt_) {
    column->addWidget(_waiting(error_, [self] {
      if (self) launch(self->_load());
    }, this), 1);
    return;
  }
  // This reference is for use during the build only. The share callback goes through self instead,
  // because _load may replace the receipt later.
  const Json& receipt = *receipt_;
  auto* page = new QWidget;
  auto* pageColumn = new QVBoxLayout(page);
  pageColumn->setContentsMargins(16, 8, 16, 24);
  pageColumn->setSpacing(14);
  auto* card = new QFrame(page);
  card->setObjectName("zvReceiptCard");
  card->setMaximumWidth(520);
  card->setStyleSheet(QStringLiteral("#zvReceiptCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                          .arg(Zv::surface().name(QColor::HexArgb), Zv::border().name(QColor::HexArgb)));
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(18, 18, 18, 18);
  cardColumn->setSpacing(12);

  auto* head = new QHBoxLayout;
  auto* logo = new QLabel(card);
  const QPixmap picture(zvLogo());
  // A logo that could not be loaded leaves the label empty, and the heading beside it is still
  // laid out.
  if (!picture.isNull()) logo->setPixmap(picture.scaledToHeight(26, Qt::SmoothTransformation));
  head->addWidget(logo, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  QLabel* titleLabel = docLabel(receiptField(receipt, "title"), zvFont(15, QFont::Bold), Zv::text(), card);
  titleLabel->setAlignment(Qt::AlignRight);
  names->addWidget(titleLabel);
  QLabel* number = docLabel(receiptNumberLine(receipt), zvFont(12), Zv::muted(), card);
  number->setAlignment(Qt::AlignRight);
  number->setObjectName("zvReceiptNumber");
  names->addWidget(number);
  head->addLayout(names, 1);
  cardColumn->addLayout(head);
  cardColumn->addWidget(hairline(card));

  QLabel* amount = docLabel(tsh(moneyAt(receipt, "amount")), zvFont(30, QFont::Black), Zv::text(), card);
  amount->setAlignment(Qt::AlignCenter);
  amount->setObjectName("zvReceiptAmount");
  cardColumn->addWidget(amount);
  auto* chips = new QHBoxLayout;
  chips->addStretch();
  // The flag decides just the icon and the colour; the words come from the receipt's status_label.
  const bool ok = receiptTrue(receipt, "ok");
  auto* status = new ReceiptChip(ok ? icons::circleCheck : kCircleInfo, receiptField(receipt, "status_label"),
                                 ok ? Zv::ok() : Zv::muted(), card);
  status->setObjectName("zvReceiptStatus");
  chips->addWidget(status);
  if (receiptTrue(receipt, "test")) {
    auto* test = new ReceiptChip(kFlaskIcon, QStringLiteral("TEST"), Zv::gold(), card);
    test->setObjectName("zvReceiptTest");
    chips->addWidget(test);
  }
  chips->addStretch();
  cardColumn->addLayout(chips);
  cardColumn->addWidget(hairline(card));

  for (const Json& row : receiptRows(receipt)) {
    auto* line = new QHBoxLayout;
    line->addWidget(docLabel(receiptField(row, "label"), zvFont(13.5), Zv::muted(), card), 0, Qt::AlignTop);
    QLabel* value = docLabel(receiptField(row, "value"), zvFont(13.5, QFont::DemiBold), Zv::text(), card);
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value->setObjectName("zvReceiptRowValue");
    // The stretch gives the value all the width the label leaves, so the values line up at the
    // right edge.
    line->addWidget(value, 1);
    cardColumn->addLayout(line);
  }
  cardColumn->addWidget(hairline(card));
  // Repeats the closing lines of receiptText, so a change of wording has to be made in both
  // places.
  const QString footer = zv::tr("Made by Zelvoran on", "Imetolewa na Zelvoran tarehe") + QLatin1Char(' ') +
                         receiptField(receipt, "made_at") + QLatin1Char('\n') + zv::tr("Questions?", "Maswali?") +
                         QLatin1Char(' ') + receiptField(receipt, "support_email") +
                         QStringLiteral("\nPowered by Fenwarik Marduvel");
  QLabel* foot = docLabel(footer, zvFont(12), Zv::muted(), card);
  foot->setAlignment(Qt::AlignCenter);
  cardColumn->addWidget(foot);
  pageColumn->addWidget(card, 0, Qt::AlignHCenter);

  auto* share = new ZvWindowButton(zv::tr("Share as text", "Shiriki kama maandishi"), [self] {
    // The text is made at the moment of the press, from the receipt held then.
    if (self && self->receipt_) _shareText(self.data(), self->_text());
  }, ZvWindowButton::Kind::Plain, icons::share, page);
  share->setObjectName("zvReceiptShare");
  share->setMaximumWidth(520);
  pageColumn->addWidget(share, 0, Qt::AlignHCenter);
  pageColumn->addStretch();
  column->addWidget(zvScrollArea(page, this), 1);
}

// Runs as one request at a time; a second call during a load returns at once. Members are used
// freely up to the co_await, but after it the page may be deleted or finished, so the result is
// kept in locals until self has been checked.
QCoro::Task<> PaymentReceiptScreen::_load() {
  if (loading_) co_return;
  QPointer<PaymentReceiptScreen> self(this);
  // A copy of its own keeps the core alive across the wait, even if the page and its core_ are
  // gone by then.
  const std::shared_ptr<ChatCore> core = core_;
  // Anything other than "transfer" is treated as a contribution. With id "7", "transfer" asks
  // transfer_receipt with t=7, and any other kind asks michango_receipt with c=7.
  const bool transfer = kind_ == QLatin1String("transfer");
  ApiQuery query;
  query.emplace_back(transfer ? QStringLiteral("t") : QStringLiteral("c"), id_);
  const QString action = transfer ? QStringLiteral("transfer_receipt") : QStringLiteral("michango_receipt");
  loading_ = true;
  // Noted before the request goes out, so that followLanguage compares against the language this
  // answer was asked in.
  askedIn_ = ZeloApi::language();
  error_.clear();
  // With the error cleared, a page that has no receipt goes back from the retry view to the
  // spinner.
  rebuild();
  std::optional<Json> receipt;
  QString failure;
  try {
    const Json reply = co_await core->api().get(action, std::move(query));
    const Json* found = member(reply, "receipt");
    // A reply without a receipt object is thrown as an unreadable answer, so it takes the same
    // path as a failed request.
    if (!found || !found->is_object()) throw ApiException::unreadable(200);
    receipt = *found;
  } catch (...) {
    failure = _errorText(std::current_exception());
  }
  if (!self || self->isFinished()) co_return;
  // Must be cleared before followLanguage below, which would otherwise return at once and miss a
  // change of language.
  self->loading_ = false;
  if (receipt)
    self->receipt_ = std::move(receipt);
  else
    self->error_ = failure;
  self->rebuild();
  self->followLanguage();  // the language changed while this answer was on its way
}

}  // namespace zv
