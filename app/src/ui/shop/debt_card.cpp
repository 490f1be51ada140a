/*
 * Draws a debt as a card in a chat and follows the changes of its cached record. build() looks the
 * id up in the core's debts: a miss shows the waiting line and asks for the ledger once, a hit
 * draws the record and keeps a copy in drawn_. Later signals lead to _changed, which compares the
 * cache with that copy and redraws only on a difference. Actions go through act and _run to
 * debtAct, and acting_ keeps the action buttons disabled meanwhile.
 */
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "base/async.h"
#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "shop/debts.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"
#include "ui/kit/card_parts.h"
#include "ui/shop/daftari_screens.h"
#include "ui/kit/bubble_cards.h"

namespace zv {
namespace {

constexpr int kCardWidest = 320;
constexpr int kCardNarrowest = 240;

// A one-line text cut with an ellipsis when it does not fit.
class DebtElidedText : public QWidget {
 public:
  DebtElidedText(QString text, QFont font, QColor colour, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), font_(std::move(font)), colour_(colour) {
    setObjectName("zvDebtShop");
    setProperty("text", text_);
    setFixedHeight(qCeil(QFontMetricsF(font_).height()));
    // Ignored lets the layout make the text narrower than its size hint, so a long name is cut
    // instead of widening the card.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {qCeil(QFontMetricsF(font_).horizontalAdvance(oneLine(text_))), height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(colour_);
    // The cut is worked out at each paint from the current width, so it follows a resize.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font_).elidedText(oneLine(text_), Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QFont font_;
  QColor colour_;
};

// The waiting line: a 14-pixel spinner and "Loading debt...", painted in one widget; the spinner turns
// only while the line is on screen.
class DebtLoadingLine : public ZvTurning {
 public:
  DebtLoadingLine(QColor colour, QWidget* parent) : ZvTurning(1100, parent), colour_(colour) {
    setObjectName("zvDebtLoading");
    text_ = zv::tr("Loading debt...", "Inapakia deni...");
    setProperty("text", text_);
    setFixedHeight(30);
  }
  // 32 is the 24 pixels before the text plus 8 to spare.
  QSize sizeHint() const override { return {qCeil(QFontMetricsF(zvFont(13)).horizontalAdvance(text_)) + 32, 30}; }

 protected:
  // Only the strip that holds the spinner changes, so the text needs no repaint at each step.
  void turned() override { update(QRect(0, 0, 24, height())); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the fixed height of 30, top is 8 and the arc's box runs from 9 to 21, centred on the
    // line.
    const qreal top = (height() - 14) / 2.0;
    paintThinArc(p, QRectF(3, top + 1, 12, 12), colour_);
    p.setFont(zvFont(13));
    p.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

 private:
  QColor colour_;
  QString text_;
};

}  // namespace

DebtCard::DebtCard(std::shared_ptr<ChatCore> core, QString id, bool mine, QObject* changes, QWidget* parent)
    : RecordCard(kCardWidest, 4, parent), core_(std::move(core)), id_(std::move(id)), mine_(mine) {
  setObjectName("zvDebtCard");
  // Connected by name, because a plain QObject pointer gives the compiler no changed() to check.
  if (changes) connect(changes, SIGNAL(changed()), this, SLOT(_changed()));
  // All cores share this signal, so those of other cores are ignored. A card still waiting goes on
  // only if its record has arrived; after a failed load it keeps waiting.
  connect(&DebtLedgerLoads::instance(), &DebtLedgerLoads::settled, this, [this](const ChatCore* core) {
    if (core == core_.get() && !drawn_ && core_->debts().contains(id_)) _changed();
  });
  // Called here because a base class constructor cannot reach this class's build().
  build();
}

void DebtCard::_changed() {
  const auto found = core_->debts().constFind(id_);
  // A record missing from the cache is passed as null, so its arrival or loss is compared as well
  // as its content.
  if (changedSince(found == core_->debts().cend() ? nullptr : &*found, drawn_)) redrawSoon();
}

void DebtCard::build() {
  ++draws_;
  const QColor main = _ink(mine_), soft = _soft(mine_);
  const auto found = core_->debts().constFind(id_);
  if (found == core_->debts().cend()) {
    // Cleared for a record that has left the cache since the last drawing: loading() is true again
    // and act() refuses.
    drawn_.reset();
    if (!asked_) {
      // Asked once in the card's life; cards that miss together share one request.
      asked_ = true;
      DebtLedgerLoads::instance().ask(core_);
    }
    column_->addWidget(new DebtLoadingLine(soft, this));
    return;
  }
  const Json debt = *found;
  // This copy is what _changed compares against and what _run sends.
  drawn_ = debt;
  const QString status = text(debt, "status").value_or(QString());

  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(new IconTile(38, Zv::avatar(0), 10, ZvIcon{0xf02d}, 16, this), 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  names->addWidget(zvNamedLabel(zv::tr("Debt #", "Deni #") + valueText(debt, "number").value_or(QString()),
                                 zvFont(11.5), soft, this, "zvDebtNumber", false));
  names->addWidget(
      new DebtElidedText(text(_m(debt, "shop"), "name").value_or(QString()), zvFont(15, QFont::Bold), main, this));
  head->addLayout(names, 1);
  column_->addLayout(head);

  const QString note = text(debt, "note").value_or(QString());
  if (!note.isEmpty()) column_->addWidget(zvNamedLabel(note, zvFont(13), soft, this, "zvDebtNote"));
  const bool paid = status == u"paid";
  // A paid debt shows its full amount, any other what is left. With an amount of 50000, 20000 paid
  // and 30000 left, an open debt shows 30000 with "left of" 50000 under it; once paid it shows
  // 50000 alone.
  column_->addWidget(zvNamedLabel(tsh(_i(debt, paid ? "amount" : "left")), zvFont(20, QFont::Black), main, this,
                                   "zvDebtAmount", false));
  if (_i(debt, "paid") > 0 && !paid)
    column_->addWidget(zvNamedLabel(zv::tr("left of ", "imebaki kati ya ") + tsh(_i(debt, "amount")), zvFont(12.5),
                                     soft, this, "zvDebtLeftOf"));
  if (const std::optional<DueLine> due = _due(debt)) {
    // In the user's own bubble an overdue line takes the main ink instead of the warning colour.
    auto* line = zvNamedLabel(due->text, zvFont(12.5), due->overdue ? (mine_ ? main : Zv::bad()) : soft, this, "zvDebtDue");
    line->setProperty("overdue", due->overdue);
    column_->addWidget(line);
  }
  column_->addWidget(zvNamedLabel(debtStatusText(debt), zvFont(12.5, QFont::DemiBold), main, this, "zvDebtStatus"));

  auto* buttons = new CardButtonRows(mine_ ? QColor(255, 255, 255, 90) : Zv::border(), {6, 2, true}, kCardNarrowest, this);
  buttons->setObjectName("zvDebtButtons");
  QSizePolicy follows(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells the layout that the height of the rows depends on the width they get.
  follows.setHeightForWidth(true);
  buttons->setSizePolicy(follows);
  const QColor buttonColour = mine_ ? QColor(Qt::white) : Zv::gold();
  QPointer<DebtCard> self(this);
  for (const DebtAction& action : debtActions(*core_, debt)) {
    const QString name = action.name;
    auto* button = new CardTextButton(ZvIcon{action.glyph}, action.label(), buttonColour, 32, [self, name] {
      if (self) self->act(name);
    }, buttons);
    button->setObjectName(QStringLiteral("zvDebtAction_") + name);
    // Disabled while an action runs; the redraw at the end of _run enables them again.
    button->setEnabled(!acting_);
    buttons->add(button);
  }
  auto* details = new CardTextButton(ZvIcon{0xf03a}, zv::tr("Details", "Maelezo"), buttonColour, 32, [self] {
    if (self) self->openDetails();
  }, buttons);
  details->setObjectName("zvDebtDetails");
  buttons->add(details);
  column_->addWidget(buttons);
}

// Needs a drawn record, because _run reads drawn_ without checking it.
void DebtCard::act(const QString& action) {
  // One action at a time: a second tap would send the same request twice.
  if (acting_ || !drawn_) return;
  launch(_run(action));
}

QCoro::Task<> DebtCard::_run(QString action) {
  QPointer<DebtCard> self(this);
  std::shared_ptr<ChatCore> core = core_;
  // Copied before redraw(), because build() replaces drawn_, or empties it when the cache has lost
  // the record.
  const Json debt = *drawn_;
  acting_ = true;
  redraw();
  try {
    co_await debtAct(this, core, debt, action);
  } catch (...) {
    if (self) {
      // Without this a failed action would leave the card refusing all later ones.
      self->acting_ = false;
      self->redraw();
    }
    throw;
  }
  if (!self) co_return;
  self->acting_ = false;
  self->redraw();
}

void DebtCard::openDetails() { launch(_details()); }

QCoro::Task<> DebtCard::_details() {
  QPointer<DebtCard> self(this);
  co_await openDebtScreen(this, core_, id_);
  // Actions on the debt's screen may have changed the record meanwhile. The card itself may be
  // gone by then, hence the check.
  if (self) self->redraw();
}

void registerDebtCard() {
  registerMessageCard(QStringLiteral("debt"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
    const QString id = valueText(args.message.data, "id").value_or(QString());
    // No card is made without an id to look up or a core to look in, since build() uses the core
    // unchecked.
    if (id.isEmpty() || !args.core) return nullptr;
    return new DebtCard(args.core, id, args.mine, args.changes, parent);
  });
}

}  // namespace zv
