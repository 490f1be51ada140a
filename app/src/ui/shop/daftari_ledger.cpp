/*
 * Shows a shop's debt ledger as two totals and a switchable list of painted rows. A load fetches
 * one JSON reply, which the screen keeps and turns into two row lists, one per tab; the scroll
 * area's body is then built anew from that state. Switching tabs needs no fetch or new body: it
 * marks the chips and points the row view at the other list. The view borrows that list from the
 * screen instead of copying it, so each change of the lists must be followed by a refill or a
 * rebuild.
 */
#include "ui/shop/daftari_ledger.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/business.h"
#include "shop/debts.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"
#include "ui/shop/shop_parts.h"

namespace zv {
namespace {

// One totals box: the label small above the amount in large type.
QWidget* ledgerTotal(const QString& label, qint64 amount, const char* name, QWidget* parent) {
  // `figureBox` sets `box` through its last argument and returns the column inside it, so the
  // amount goes into the column while the caller gets the box.
  QWidget* box = nullptr;
  QVBoxLayout* column = figureBox(label, name, 12, parent, box);
  QLabel* shown = zvNamedLabel(tsh(amount), zvFont(19, QFont::Bold), Zv::text(), box, "zvDaftariTotalValue");
  shown->setWordWrap(false);
  column->addWidget(shown);
  return box;
}

// Any tab other than "mine" gets the text for debts the user owes.
QString ledgerEmptyText(const QString& tab) {
  return tab == u"mine" ? zv::tr("Nothing written yet. Open a chat with a customer, then Pesa, then Daftari.",
                                 "Bado hakuna kilichoandikwa. Fungua chat na mteja, kisha Pesa, kisha Daftari.")
                        : zv::tr("You owe nothing here.", "Hudaiwi chochote hapa.");
}

}  // namespace

// ---- the painted rows

void _DebtRows::setRows(const std::vector<DaftariRow>* rows) {
  // Only the pointer is kept, so the vector must outlive its use here. It is set before
  // `rowsChanged()` because `rowCount()` and `rowId()` read through it.
  rows_ = rows;
  rowsChanged();
}

const std::vector<DaftariRow>& _DebtRows::rows() const {
  // Static, so the returned reference stays valid when no list has been set yet.
  static const std::vector<DaftariRow> none;
  return rows_ ? *rows_ : none;
}

void _DebtRows::paintEvent(QPaintEvent* event) {
  const std::vector<DaftariRow>& all = rows();
  // Besides having nothing to draw, an empty list would give the clamps below an upper bound of
  // -1, under their lower bound of 0.
  if (all.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int count = static_cast<int>(all.size());
  // Turns the exposed strip into row numbers. With 3 rows, a strip that starts in the band of a
  // fifth row gives 4, clamped to 2, so `all[i]` stays in range.
  const int first = std::clamp(event->rect().top() / kRowHeight, 0, count - 1);
  const int last = std::clamp(event->rect().bottom() / kRowHeight, 0, count - 1);
  const QFont nameFont = zvFont(14.5, QFont::DemiBold);
  const QFont lineFont = zvFont(12.5);
  const QFont statusFont = zvFont(12, QFont::DemiBold);
  const QFontMetrics nameMetrics(nameFont), lineMetrics(lineFont), statusMetrics(statusFont);
  for (int i = first; i <= last; ++i) {
    const DaftariRow& row = all[i];
    const QRect box(0, i * kRowHeight, width(), kRowHeight);
    // The wash is painted first so that the row's words lie on top of it.
    if (i == hovered()) {
      QColor wash = Zv::text();
      wash.setAlphaF(0.05);
      p.setPen(Qt::NoPen);
      p.setBrush(wash);
      p.drawRoundedRect(QRectF(box.adjusted(0, 2, 0, -2)), 10, 10);
    }
    // A little room over the measured width, so a status that fits is never cut on a finer device.
    const int statusWidth = std::min(statusMetrics.horizontalAdvance(row.status) + 6, width() / 2);
    // The title and subtitle get what the status leaves over. At width 400 and a status width of
    // 80, the words run from 10 to 296 and the status from 310 to 390, a gap of 14. The cap at
    // half the width keeps a long status from taking the whole row.
    const QRect words = box.adjusted(10, 8, -(statusWidth + 24), -8);
    p.setFont(nameFont);
    p.setPen(Zv::text());
    p.drawText(words.adjusted(0, 0, 0, -words.height() / 2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               nameMetrics.elidedText(oneLine(row.title), Qt::ElideRight, words.width()));
    p.setFont(lineFont);
    p.setPen(Zv::muted());
    p.drawText(words.adjusted(0, words.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               lineMetrics.elidedText(oneLine(row.subtitle), Qt::ElideRight, words.width()));
    p.setFont(statusFont);
    p.setPen(row.ok ? Zv::ok() : Zv::muted());
    p.drawText(box.adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter,
               statusMetrics.elidedText(row.status, Qt::ElideRight, statusWidth));
  }
}

// ---- the ledger screen

DaftariScreen::DaftariScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvDaftariScreen");
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = flushColumn(this);
  QPointer<DaftariScreen> self(this);
  auto* bar = new PageBar(QStringLiteral("Daftari la madeni"), this, PageBarLook().withMargins({12, 10, 12, 10}));
  title_ = bar->title();
  auto* refresh = new ToolButton(ZvIcon{0xf2f1}, zv::tr("Refresh", "Onyesha upya"), [self] {
    if (self) launch(self->_load());
  }, 16, Zv::text(), bar);
  refresh->setObjectName("zvDaftariRefresh");
  bar->addAction(refresh);
  outer->addWidget(bar);
  // The empty widget is a placeholder that `_build()` swaps for the real body.
  scroll_ = zvScrollArea(new QWidget, this);
  scroll_->setWidgetResizable(true);
  outer->addWidget(scroll_, 1);
  // Built once before loading so the spinner shows at once; the load can end in another
  // `_build()`, which needs `scroll_` in place.
  _build();
  launch(_load());
}

void DaftariScreen::rebuild() {
  // Derives the rows again from the kept reply, so a rebuild needs no new request.
  if (ledger_) tabs_ = daftariTabs(*ledger_);
  _build();
}

void DaftariScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

QCoro::Task<> DaftariScreen::_load() {
  QPointer<DaftariScreen> self(this);
  // A copy of its own, so the core outlives the wait even if the screen is deleted meanwhile.
  const std::shared_ptr<ChatCore> core = core_;
  QString failure;
  try {
    Json reply = co_await loadDebts(core);
    // The screen may have been deleted or finished during the wait, so no member is touched before
    // this check; the failure path repeats it.
    if (!self || self->isFinished()) co_return;
    self->keepLedger(std::move(reply));
    co_return;
  } catch (const ApiException& error) {
    failure = error.message();
  }
  if (!self || self->isFinished()) co_return;
  // A later failure keeps the ledger on show; the error only shows while none has arrived.
  self->error_ = failure;
  if (!self->ledger_) self->_build();
}

void DaftariScreen::keepLedger(Json reply) {
  // Only the first reply picks the tab, so a refresh leaves the user's choice alone. This must run
  // before `ledger_` is set, and both derivations must read `reply` before it is moved away.
  if (!ledger_) tab_ = daftariFirstTab(reply);
  tabs_ = daftariTabs(reply);
  ledger_ = std::move(reply);
  _build();
}

const std::vector<DaftariRow>& DaftariScreen::rows() const { return tab_ == u"mine" ? tabs_.mine : tabs_.owe; }

void DaftariScreen::setTab(const QString& tab) {
  // Anything but "owe" counts as "mine", so `tab_` holds one of these two values after the call.
  tab_ = tab == u"owe" ? QStringLiteral("owe") : QStringLiteral("mine");
  // Before the first reply there are no chips or rows to update, and that reply will choose the
  // tab again.
  if (!ledger_) return;
  // Only the chips, the rows and the empty line change; the rest stays as drawn.
  if (auto* chip = qobject_cast<FilterChipZv*>(chipMine_)) chip->setSelected(tab_ == u"mine");
  if (auto* chip = qobject_cast<FilterChipZv*>(chipOwe_)) chip->setSelected(tab_ == u"owe");
  _fillRows();
}

void DaftariScreen::_fillRows() {
  // A reference to a member of `tabs_`, not a temporary, so the view may keep its address after
  // this returns.
  const std::vector<DaftariRow>& shown = rows();
  if (rowsView_) rowsView_->setRows(&shown);
  if (empty_) {
    empty_->setText(ledgerEmptyText(tab_));
    empty_->setVisible(shown.empty());
  }
}

void DaftariScreen::_build() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(10);
  // These pointed into the body that is replaced below. Without a ledger they stay null, as that
  // branch makes no chips, rows or empty line.
  chipMine_ = chipOwe_ = nullptr;
  rowsView_ = nullptr;
  empty_ = nullptr;
  if (!ledger_) {
    column->addStretch();
    if (error_.isEmpty()) {
      QWidget* holder = shopSpinner(body);
      holder->setObjectName("zvDaftariSpinner");
      column->addWidget(holder);
    } else {
      QLabel* failed = zvNamedLabel(error_, zvFont(13.5), Zv::muted(), body, "zvDaftariError");
      failed->setAlignment(Qt::AlignCenter);
      column->addWidget(failed);
    }
    column->addStretch();
  } else {
    QPointer<DaftariScreen> self(this);
    const Json* summaryAt = member(*ledger_, "summary");
    // A missing summary, or one that is not an object, becomes an empty object, so both totals are
    // still looked up in an object.
    const Json summary = summaryAt && summaryAt->is_object() ? *summaryAt : Json::object();
    auto* totals = new QHBoxLayout;
    totals->setSpacing(8);
    totals->addWidget(ledgerTotal(zv::tr("People owe me", "Ninawadai"), _i(member(summary, "owed_to_me")),
                                  "zvDaftariOwedToMe", body), 1);
    totals->addWidget(ledgerTotal(zv::tr("I owe", "Ninadaiwa"), _i(member(summary, "i_owe")), "zvDaftariIOwe", body), 1);
    column->addLayout(totals);
    const std::vector<ChipChoice> tabs{
        {QStringLiteral("mine"), zv::tr("People owe me", "Ninawadai"), QStringLiteral("zvDaftariTabMine")},
        {QStringLiteral("owe"), zv::tr("I owe", "Ninadaiwa"), QStringLiteral("zvDaftariTabOwe")}};
    QHBoxLayout* chips = chipLine(tabs, tab_, [self](const QString& tab) {
      if (self) self->setTab(tab);
    }, body);
    // Relies on the order of `tabs` above: "mine" first, "owe" second.
    chipMine_ = chips->itemAt(0)->widget();
    chipOwe_ = chips->itemAt(1)->widget();
    column->addLayout(chips);
    QLabel* empty = zvNamedLabel(QString(), zvFont(13.5), Zv::muted(), body, "zvDaftariEmpty");
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 24, 0, 24);
    empty_ = empty;
    column->addWidget(empty);
    auto* view = new _DebtRows([self](QString id) {
      if (self) launch(self->_openDebt(std::move(id)));
    }, body);
    view->setObjectName("zvDaftariRows");
    rowsView_ = view;
    column->addWidget(view);
    column->addWidget(zvNamedLabel(zv::tr("Totals count only debts the customer confirmed. Zelvoran keeps the record and "
                                         "holds no money for it.",
                                         "Jumla inahesabu madeni aliyokubali mteja tu. Zelvoran inahifadhi kumbukumbu na "
                                         "haishiki pesa yake."),
                                  zvFont(12), Zv::dim(), body, "zvDaftariFooter"));
    column->addStretch();
    // Runs once the view and the empty line both exist, as it fills one and shows or hides the
    // other.
    _fillRows();
  }
  // Taken out first because `setWidget()` would delete the old body on the spot. `deleteLater()`
  // waits for the event loop, so a handler of a chip or row in the old body that led here can
  // still return.
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  scroll_->setWidget(body);
  body_ = body;
}

// `id` is taken by value so that the coroutine holds its own copy across the waits. The ledger is
// loaded again afterwards because the debt may have changed while it was open.
QCoro::Task<> DaftariScreen::_openDebt(QString id) {
  QPointer<DaftariScreen> self(this);
  if (id.isEmpty()) co_return;
  co_await openDebtScreen(this, core_, id);
  if (!self || self->isFinished()) co_return;
  co_await self->_load();
}

QCoro::Task<> openDaftariScreen(QWidget* context, std::shared_ptr<ChatCore> core) {
  if (!context || !core) co_return;
  // The constructor already starts the load, so the request is under way before the page is shown.
  // A context inside a `Navigator` gets the page pushed there; any other goes through
  // `openSubScreen`.
  auto* screen = new DaftariScreen(std::move(core));
  if (Navigator* navigator = Navigator::of(context)) {
    co_await navigator->push(screen);
  } else {
    co_await openSubScreen(context, screen);
  }
}

}  // namespace zv
