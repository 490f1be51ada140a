/*
 * Supplies the widgets the events screens are assembled from and the frame they stand in: a bar
 * with a back button and title above one replaceable body. A screen derived from the page builds a
 * complete new content widget whenever its data changes and hands it to setBody, which shows it,
 * retires the widget before it and carries the scroll position over. Nothing is updated in place,
 * so pointers into an older body must not be kept past the next setBody.
 */
#include "ui/community/event_parts.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/font_faces.h"
#include "net/json_values.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"

namespace zv {

QLabel* evText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
               const char* name, bool wrap) {
  QLabel* label = formText(font, colour, parent, name ? QString::fromLatin1(name) : QString());
  label->setWordWrap(wrap);
  label->setText(text);
  return label;
}

QFont evDisplayFont(qreal size, QFont::Weight weight) {
  needFace(QString::fromLatin1(kFontTitle), weight);
  QFont font(QString::fromLatin1(kFontTitle));
  font.setPixelSize(qRound(size));
  font.setWeight(weight);
  return font;
}

QLabel* evIconLabel(ZvIcon icon, qreal size, const QColor& colour, QWidget* parent) {
  QLabel* label = evText(icon.text(), iconFont(icon, size), colour, parent, nullptr, false);
  // One and a half times the size, 21 for an icon of 14, so the texts beside icons of one size
  // start at the same x.
  label->setFixedWidth(qRound(size * 1.5));
  label->setAlignment(Qt::AlignCenter);
  return label;
}


void EvBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
  p.setBrush(fill_);
  // A 1-pixel pen straddles its path, so the half-pixel inset keeps the border's outer half inside
  // the widget.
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

// Measures and lays out with the same walk, so the height promised for a width is the one used. At
// width 120, three children of 50 by 20 land at x 0 and 56, then the third would end at 162 and
// wraps to y 26, giving a height of 46. The x > 0 test keeps a child wider than the whole row from
// leaving an empty line above it.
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

// ---- EventsPage ----

EventsPage::EventsPage(QWidget* parent) : ZvPage(parent) {
  fillWith(this, Zv::bg());
  // Lets the page itself hold the keyboard focus, so that F5 can reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = flushColumn(this);
  const PageBarLook look = PageBarLook::tool()
                                .withBack(Zv::text(), QStringLiteral("zvBack"))
                                .withTitle(Zv::text(), QStringLiteral("zvPageTitle"));
  auto* bar = new PageBar(QString(), [this] { finish(); }, this, look);
  title_ = bar->title();
  outer->addWidget(bar);
  holder_ = new QVBoxLayout;
  holder_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(holder_, 1);
}

QString EventsPage::title() const { return title_->text(); }
void EventsPage::setTitle(const QString& text) { title_->setText(text); }

void EventsPage::setBody(QWidget* content, bool scrolls) {
  int keep = -1;
  // Read before scroll_ is replaced below; -1 or 0 means there is nothing to restore.
  if (scroll_) keep = scroll_->verticalScrollBar()->value();
  QWidget* old = body_;
  if (scrolls) {
    auto* inner = new QWidget;
    auto* centring = new QHBoxLayout(inner);
    centring->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(kEvColumn);
    centring->addWidget(content);
    scroll_ = zvScrollArea(inner, this);
    body_ = scroll_;
  } else {
    scroll_ = nullptr;
    body_ = content;
  }
  holder_->addWidget(body_, 1);
  if (old) {
    // Out of the page at once; deleted once the event that may be running on it has ended.
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  if (scroll_ && keep > 0) {
    QPointer<QScrollArea> area(scroll_);
    // The scroll range exists once the new body is laid out.
    QTimer::singleShot(0, this, [area, keep] {
      // Another setBody may have deleted the area before this runs, hence the guarded pointer.
      if (area) area->verticalScrollBar()->setValue(keep);
    });
  }
}

QWidget* EventsPage::centred(QWidget* inner) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 24);
  column->addStretch();
  inner->setParent(box);
  column->addWidget(inner, 0, Qt::AlignCenter);
  column->addStretch();
  return box;
}

QWidget* EventsPage::centredText(const QString& text, const char* name) {
  auto* label = evText(text, zvFont(14), Zv::muted(), nullptr, name);
  label->setAlignment(Qt::AlignCenter);
  label->setMaximumWidth(420);
  return centred(label);
}

void EventsPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    reload();
    return;
  }
  ZvPage::keyPressEvent(event);
}

}  // namespace zv
