/*
 * Builds the small widgets that money pages are put together from: an information panel, a history
 * row, and a panel that shows how a payment is going. The first two are filled once and hold no
 * later link to their data. The outcome panel is made once and refilled: its owner passes a
 * complete look to present, which stores it, hands the icon, colour and busy flag to the badge and
 * sets the texts. The badge runs its own timer while busy, and the main button reads its action
 * from the stored look when pressed.
 */
#include "ui/money/money_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <limits>

#include "money/amounts.h"
#include "ui/kit/form_column.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

QLabel* moneyLabel(const QFont& font, const QColor& ink, QWidget* parent, bool wrap = true) {
  QLabel* label = formText(font, ink, parent);
  label->setWordWrap(wrap);
  return label;
}

// A fixed square that paints an icon on a rounded tinted badge.
class MoneyIconBadge : public QWidget {
 public:
  MoneyIconBadge(ZvIcon icon, QColor colour, QWidget* parent) : QWidget(parent), icon_(icon), colour_(colour) {
    setObjectName("zvMoneyBadge");
    setFixedSize(38, 38);
  }

 protected:
  // The badge is drawn in one colour twice: first as a background at alpha 36 of 255, about 14
  // percent, then at full strength for the icon on top. The copy in tint keeps the fading away
  // from colour_.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = colour_;
    tint.setAlpha(36);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(rect(), 10, 10);
    paintIcon(p, rect(), icon_, 15, colour_);
  }

 private:
  ZvIcon icon_;
  QColor colour_;
};

}  // namespace

QWidget* _hint(ZvIcon icon, const QString& text, QWidget* parent) {
  QWidget* panel = roundedPanel("zvHint", Zv::active(), parent);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(10);
  auto* mark = new QLabel(icon.text(), panel);
  mark->setFont(iconFont(icon, 13));
  QPalette pal = mark->palette();
  pal.setColor(QPalette::WindowText, Zv::gold());
  mark->setPalette(pal);
  // Top alignment keeps the icon beside the first line when the text wraps to several.
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* words = moneyLabel(zvFont(13), Zv::text(), panel);
  words->setObjectName("zvHintText");
  words->setText(text);
  row->addWidget(words, 1);
  return panel;
}

QWidget* _moneyRow(ZvIcon icon, bool incoming, const QString& title, const QString& subtitle, qint64 amount,
                   QWidget* parent) {
  auto* rowWidget = new QWidget(parent);
  rowWidget->setObjectName("zvMoneyRow");
  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(12);
  const QColor tone = incoming ? Zv::ok() : Zv::bad();
  row->addWidget(new MoneyIconBadge(icon, tone, rowWidget));
  auto* middle = new QVBoxLayout;
  middle->setSpacing(2);
  auto* head = moneyLabel(zvFont(14, QFont::DemiBold), Zv::text(), rowWidget);
  head->setObjectName("zvMoneyTitle");
  head->setText(title);
  middle->addWidget(head);
  if (!subtitle.isEmpty()) {
    auto* under = moneyLabel(zvFont(12), Zv::muted(), rowWidget);
    under->setObjectName("zvMoneySubtitle");
    // At most two lines; the rest is cut.
    under->setMaximumHeight(QFontMetrics(under->font()).lineSpacing() * 2 + 2);
    under->setText(subtitle);
    middle->addWidget(under);
  }
  row->addLayout(middle, 1);
  // The smallest 64-bit number has no positive twin: show the largest instead.
  const qint64 magnitude =
      amount == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : std::llabs(amount);
  // Wrapping is off so the amount stays on one line, while the title and subtitle take up the
  // stretch. Outgoing money uses the plain text colour here; just its badge is in the bad colour.
  auto* figure = moneyLabel(zvFont(14, QFont::Bold), incoming ? Zv::ok() : Zv::text(), rowWidget, false);
  figure->setObjectName("zvMoneyAmount");
  figure->setText((incoming ? QStringLiteral("+") : QStringLiteral("-")) + tsh(magnitude));
  row->addWidget(figure, 0, Qt::AlignVCenter);
  return rowWidget;
}

// ---- _Outcome ----

// The 74 circle: the icon, or a turning arc while busy.
class _Outcome::Badge : public QWidget {
 public:
  explicit Badge(QWidget* parent) : QWidget(parent), turn_(new QTimer(this)) {
    setObjectName("zvOutcomeBadge");
    setFixedSize(74, 74);
    turn_->setInterval(30);
    // At 12 degrees every 30 ms a full turn takes 30 ticks, about 0.9 seconds. The modulo keeps
    // the angle within 0 to 359.
    connect(turn_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 12) % 360;
      update();
    });
  }
  void set(ZvIcon icon, QColor colour, bool busy) {
    icon_ = icon;
    colour_ = colour;
    busy_ = busy;
    // A badge made busy while hidden does not start its timer here; showEvent starts it once the
    // badge appears.
    if (busy_ && isVisible()) turn_->start();
    if (!busy_) turn_->stop();
    update();
  }

 protected:
  void showEvent(QShowEvent*) override {
    if (busy_) turn_->start();
  }
  // busy_ is left as it is, so the spinner goes on from the same angle when shown again, and no
  // ticks are spent on a hidden badge.
  void hideEvent(QHideEvent*) override { turn_->stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = colour_;
    tint.setAlpha(40);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(rect());
    if (!busy_) {
      paintIcon(p, rect(), icon_, 30, colour_);
      return;
    }
    QPen pen(colour_, 3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the negated start makes
    // the arc turn clockwise as angle_ grows. The span is three quarters of a circle, and the 30
    // wide box at offset 22 is centred in 74.
    p.drawArc(QRectF(22, 22, 30, 30), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer* turn_;
  ZvIcon icon_;
  QColor colour_;
  bool busy_ = false;
  int angle_ = 0;
};

_Outcome::_Outcome(QWidget* parent) : QWidget(parent) {
  setObjectName("zvOutcome");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addStretch();
  badge_ = new Badge(this);
  column->addWidget(badge_, 0, Qt::AlignHCenter);
  column->addSpacing(16);
  title_ = moneyLabel(Zv::titleFont(20), Zv::screenText(), this);
  title_->setObjectName("zvOutcomeTitle");
  title_->setAlignment(Qt::AlignHCenter);
  column->addWidget(title_);
  column->addSpacing(8);
  text_ = moneyLabel(zvFont(14.5), Zv::muted(), this);
  text_->setObjectName("zvOutcomeText");
  text_->setAlignment(Qt::AlignHCenter);
  column->addWidget(text_);
  column->addSpacing(20);
  QPointer<_Outcome> self(this);
  // The callback looks the action up in look_ at each press, so this one button serves every look
  // that present stores. An empty action makes the press do nothing.
  button_ = new BrandButton(QString(), [self] {
    if (!self || !self->look_.buttonAction) return;
    // The action may close the page that holds this panel: run a copy.
    const std::function<void()> action = self->look_.buttonAction;
    action();
  }, this);
  button_->setObjectName("zvOutcomeButton");
  column->addWidget(button_);
  column->addStretch();
}

void _Outcome::present(const Look& look) {
  look_ = look;
  badge_->set(look.icon, look.colour, look.busy);
  title_->setText(look.title);
  text_->setText(look.text);
  button_->setText(look.buttonLabel);
  button_->update();
}

// The first non-null view stays for good; later calls are ignored. The button is item 7 of the
// column, so the gap goes in at 8 and the view at 9, ahead of the closing stretch that keeps the
// content centred.
void _Outcome::setExtra(QWidget* extra) {
  if (extra_ || !extra) return;
  extra_ = extra;
  auto* column = static_cast<QVBoxLayout*>(layout());
  const int at = column->indexOf(button_) + 1;
  column->insertSpacing(at, 10);
  column->insertWidget(at + 1, extra_);
}

QString _Outcome::title() const { return title_->text(); }
QString _Outcome::text() const { return text_->text(); }

}  // namespace zv
