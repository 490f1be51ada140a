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
#include "ui/kit/card_parts.h"
#include "ui/shop/daftari_screens.h"
#include "ui/kit/bubble_cards.h"

namespace zv {
namespace {

constexpr int kCardWidest = 320;
constexpr int kCardNarrowest = 240;

QLabel* debtCardLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, const char* name,
                      bool wrap = true) {
  QLabel* label = zvTextLabel(text, font, colour, parent, wrap);
  label->setObjectName(name);
  return label;
}

// A one-line text cut with an ellipsis when it does not fit.
class DebtElidedText : public QWidget {
 public:
  DebtElidedText(QString text, QFont font, QColor colour, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), font_(std::move(font)), colour_(colour) {
    setObjectName("zvDebtShop");
    setProperty("text", text_);
    setFixedHeight(qCeil(QFontMetricsF(font_).height()));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {qCeil(QFontMetricsF(font_).horizontalAdvance(text_)), height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(colour_);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QFont font_;
  QColor colour_;
};

// The 38-pixel rounded square in the violet gradient with a white book.
class DebtBookTile : public QWidget {
 public:
  explicit DebtBookTile(QWidget* parent) : QWidget(parent) { setFixedSize(38, 38); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::avatar(0).over(box));
    p.drawRoundedRect(box, 10, 10);
    paintIcon(p, box, ZvIcon{0xf02d}, 16, Qt::white);
  }
};

// The waiting line: a 14-pixel spinner and "Loading debt...", painted in one widget; the spinner turns
// only while the line is on screen.
class DebtLoadingLine : public QWidget {
 public:
  DebtLoadingLine(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setObjectName("zvDebtLoading");
    text_ = zv::tr("Loading debt...", "Inapakia deni...");
    setProperty("text", text_);
    setFixedHeight(30);
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(1.0);
    spin_->setDuration(1100);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(QRect(0, 0, 24, height())); });
  }
  QSize sizeHint() const override { return {qCeil(QFontMetricsF(zvFont(13)).horizontalAdvance(text_)) + 32, 30}; }

 protected:
  void showEvent(QShowEvent*) override { spin_->start(); }
  void hideEvent(QHideEvent*) override { spin_->stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const qreal turn = spin_->currentValue().toReal();
    const qreal top = (height() - 14) / 2.0;
    p.drawArc(QRectF(3, top + 1, 12, 12), qRound((90 - 360 * turn) * 16), -270 * 16);
    p.setFont(zvFont(13));
    p.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

 private:
  QColor colour_;
  QString text_;
  QVariantAnimation* spin_;
};

// The buttons' row under a divider: spread over the width, a button that does not fit starts a new row.
class DebtButtonRow : public QWidget {
 public:
  DebtButtonRow(QColor divider, QWidget* parent) : QWidget(parent), divider_(divider) {
    setObjectName("zvDebtButtons");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void add(QWidget* child) {
    child->setParent(this);
    items_.push_back(child);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override { return {kCardNarrowest, place(kCardNarrowest, false)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, kDividerRoom / 2.0 - 0.5, width(), 1), divider_);
  }

 private:
  int place(int width, bool move) const {
    constexpr int kGap = 6;
    int top = kDividerRoom;
    std::vector<QWidget*> row;
    int sum = 0, rowHeight = 0;
    const auto flush = [&] {
      if (row.empty()) return;
      const int spare = std::max(0, width - sum);
      const int gap = spare / int(row.size() + 1);  // evenly: the same room around every button
      int x = gap;
      for (QWidget* item : row) {
        const QSize hint = item->sizeHint();
        if (move) item->setGeometry(x, top, std::min(hint.width(), width), hint.height());
        x += hint.width() + gap;
      }
      top += rowHeight + 2;
      row.clear();
      sum = rowHeight = 0;
    };
    for (QWidget* item : items_) {
      const QSize hint = item->sizeHint();
      if (!row.empty() && sum + hint.width() + kGap * int(row.size()) > width) flush();
      row.push_back(item);
      sum += hint.width();
      rowHeight = std::max(rowHeight, hint.height());
    }
    flush();
    return std::max(0, top - 2);
  }
  static constexpr int kDividerRoom = 9;
  std::vector<QWidget*> items_;
  QColor divider_;
};

}  // namespace

DebtCard::DebtCard(std::shared_ptr<ChatCore> core, QString id, bool mine, QObject* changes, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), id_(std::move(id)), mine_(mine) {
  setObjectName("zvDebtCard");
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  if (changes) connect(changes, SIGNAL(changed()), this, SLOT(_changed()));
  connect(&DebtLedgerLoads::instance(), &DebtLedgerLoads::settled, this, [this](const ChatCore* core) {
    if (core == core_.get() && !drawn_ && core_->debts().contains(id_)) _changed();
  });
  build();
}

QSize DebtCard::sizeHint() const { return {kCardWidest, heightForWidth(kCardWidest)}; }

// As narrow as the narrowest bubble: texts wrap or shorten, the buttons take more rows.
QSize DebtCard::minimumSizeHint() const {
  const int width = column_->minimumSize().width();
  return {width, heightForWidth(width)};
}

int DebtCard::heightForWidth(int width) const {
  return column_->hasHeightForWidth() ? column_->heightForWidth(width) : column_->sizeHint().height();
}

void DebtCard::_changed() {
  // Polls come every few seconds: only a record that changed is drawn again, once per turn of the loop.
  const auto found = core_->debts().constFind(id_);
  const bool same = found == core_->debts().cend() ? !drawn_ : (drawn_ && *drawn_ == *found);
  if (same || redrawQueued_) return;
  redrawQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    redrawQueued_ = false;
    redraw();
  });
}

void DebtCard::redraw() {
  clearBody();
  build();
  updateGeometry();
}

void DebtCard::clearBody() { clearLayout(column_); }

void DebtCard::build() {
  ++draws_;
  const QColor main = _ink(mine_), soft = _soft(mine_);
  const auto found = core_->debts().constFind(id_);
  if (found == core_->debts().cend()) {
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
  drawn_ = debt;
  const QString status = text(debt, "status").value_or(QString());

  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(new DebtBookTile(this), 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  names->addWidget(debtCardLabel(zv::tr("Debt #", "Deni #") + valueText(debt, "number").value_or(QString()),
                                 zvFont(11.5), soft, this, "zvDebtNumber", false));
  names->addWidget(
      new DebtElidedText(text(_m(debt, "shop"), "name").value_or(QString()), zvFont(15, QFont::Bold), main, this));
  head->addLayout(names, 1);
  column_->addLayout(head);

  const QString note = text(debt, "note").value_or(QString());
  if (!note.isEmpty()) column_->addWidget(debtCardLabel(note, zvFont(13), soft, this, "zvDebtNote"));
  const bool paid = status == u"paid";
  column_->addWidget(debtCardLabel(tsh(_i(debt, paid ? "amount" : "left")), zvFont(20, QFont::Black), main, this,
                                   "zvDebtAmount", false));
  if (_i(debt, "paid") > 0 && !paid)
    column_->addWidget(debtCardLabel(zv::tr("left of ", "imebaki kati ya ") + tsh(_i(debt, "amount")), zvFont(12.5),
                                     soft, this, "zvDebtLeftOf"));
  if (const std::optional<DueLine> due = _due(debt)) {
    auto* line = debtCardLabel(due->text, zvFont(12.5), due->overdue ? (mine_ ? main : Zv::bad()) : soft, this, "zvDebtDue");
    line->setProperty("overdue", due->overdue);
    column_->addWidget(line);
  }
  column_->addWidget(debtCardLabel(debtStatusText(debt), zvFont(12.5, QFont::DemiBold), main, this, "zvDebtStatus"));

  auto* buttons = new DebtButtonRow(mine_ ? QColor(255, 255, 255, 90) : Zv::border(), this);
  const QColor buttonColour = mine_ ? QColor(Qt::white) : Zv::gold();
  QPointer<DebtCard> self(this);
  for (const DebtAction& action : debtActions(*core_, debt)) {
    const QString name = action.name;
    auto* button = new _DebtTextButton(ZvIcon{action.glyph}, action.label(), buttonColour, [self, name] {
      if (self) self->act(name);
    }, buttons);
    button->setObjectName(QStringLiteral("zvDebtAction_") + name);
    button->setEnabled(!acting_);
    buttons->add(button);
  }
  auto* details = new _DebtTextButton(ZvIcon{0xf03a}, zv::tr("Details", "Maelezo"), buttonColour, [self] {
    if (self) self->openDetails();
  }, buttons);
  details->setObjectName("zvDebtDetails");
  buttons->add(details);
  column_->addWidget(buttons);
}

void DebtCard::act(const QString& action) {
  // One action at a time: a second tap would send the same request twice.
  if (acting_ || !drawn_) return;
  launch(_run(action));
}

QCoro::Task<> DebtCard::_run(QString action) {
  QPointer<DebtCard> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const Json debt = *drawn_;
  acting_ = true;
  redraw();
  try {
    co_await debtAct(this, core, debt, action);
  } catch (...) {
    if (self) {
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
  if (self) self->redraw();
}

void registerDebtCard() {
  registerMessageCard(QStringLiteral("debt"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
    const QString id = valueText(args.message.data, "id").value_or(QString());
    if (id.isEmpty() || !args.core) return nullptr;
    return new DebtCard(args.core, id, args.mine, args.changes, parent);
  });
}

}  // namespace zv
