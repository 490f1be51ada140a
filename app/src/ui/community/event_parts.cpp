#include "ui/community/event_parts.h"

#include <QPainter>
#include <algorithm>

#include "net/json_values.h"
#include "ui/kit/frame.h"

namespace zv {

QLabel* evText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
               const char* name, bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  if (name) label->setObjectName(name);
  return label;
}

QFont evDisplayFont(qreal size, QFont::Weight weight) {
  QFont font(QStringLiteral("PlusJakartaSans"));
  font.setPixelSize(qRound(size));
  font.setWeight(weight);
  return font;
}

QLabel* evIconLabel(ZvIcon icon, qreal size, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(icon.text(), parent);
  label->setFont(iconFont(icon, size));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->setFixedWidth(qRound(size * 1.5));
  label->setAlignment(Qt::AlignCenter);
  return label;
}


void EvBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
  p.setBrush(fill_);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

EvFlow::EvFlow(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void EvFlow::add(QWidget* child) {
  child->setParent(this);
  items_.push_back(child);
}

int EvFlow::place(int width, bool move) const {
  int x = 0, y = 0, line = 0;
  for (QWidget* child : items_) {
    const QSize size = child->sizeHint();
    if (x > 0 && x + size.width() > width) {
      x = 0;
      y += line + kGap;
      line = 0;
    }
    if (move) child->setGeometry(x, y, size.width(), size.height());
    x += size.width() + kGap;
    line = std::max(line, size.height());
  }
  return y + line;
}

QWidget* evSpinner(QWidget* parent) {
  auto* spinner = new ZvSpinner(40, 30, 3, parent);
  spinner->setObjectName("zvEventsSpinner");
  return spinner;
}

QString evString(const Json& record, std::string_view key) { return text(record, key).value_or(QString()); }

QCoro::Task<QVariant> pushEventsPage(QWidget* context, ZvPage* page, ZvWindowTitle title) {
  if (Navigator* navigator = Navigator::of(context)) return navigator->push(page);
  return showZvWindow(context, std::move(title), icons::info, Zv::avatar(1), page);
}

}  // namespace zv
