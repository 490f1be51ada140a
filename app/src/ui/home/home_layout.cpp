/*
 * Builds the fixed pieces around the home screen's lists: the tab buttons with their unread
 * badges, the title above a list, the welcome pane and a plain conversation pane. The tab widgets
 * take their icons from the shared key functions and repaint from the state last given to
 * setState. WrapText measures wrapped text and caches the result, and WelcomePane uses it to give
 * its labels fixed sizes whenever the width or the words change. makePane prefers a registered
 * factory and falls back to the plain pane.
 */
#include "ui/home/home_layout.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/account/account_parts.h"
#include "ui/kit/assets.h"
#include "ui/kit/laid_text.h"
#include "ui/kit/paint_strips.h"
#include "ui/kit/wallpaper.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kChatsIcon{0xf086, true};  // comments
constexpr ZvIcon kBullhorn{0xf0a1};

QLabel* plainLabel(const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

// The badge's place: its top right corner at the top right of the icon, nudged out.
void placeBadge(CountBadge* badge, const QRectF& icon) {
  const QSize size = badge->sizeHint();
  badge->resize(size);
  // The badge's centre lands 2 right of and 2 below the icon's top right corner: a 16 by 16 badge
  // on the icon box (18, 16, 20, 20) goes to (32, 10).
  badge->move(qRound(icon.right() - size.width() / 2.0 + 2), qRound(icon.top() - size.height() / 2.0 + 2));
}

}  // namespace

const QStringList& homeTabs() {
  static const QStringList tabs{QStringLiteral("chats"), QStringLiteral("groups"), QStringLiteral("channels"),
                                QStringLiteral("calls"), QStringLiteral("me")};
  return tabs;
}

QString tabLabel(const QString& key) {
  if (key == QLatin1String("groups")) return QStringLiteral("Groups");
  if (key == QLatin1String("channels")) return zv::tr("Channels", "Channel");
  if (key == QLatin1String("calls")) return zv::tr("Calls", "Simu");
  if (key == QLatin1String("me")) return zv::tr("Me", "Mimi");
  // Any key not matched above, "chats" included, gets this label; tabIcon falls back to the chats
  // icon in the same way.
  return QStringLiteral("Chats");
}

ZvIcon tabIcon(const QString& key) {
  if (key == QLatin1String("groups")) return icons::users;
  if (key == QLatin1String("channels")) return kBullhorn;
  if (key == QLatin1String("calls")) return icons::phone;
  if (key == QLatin1String("me")) return icons::user;
  return kChatsIcon;
}

// ---- LogoTile ----

LogoTile::LogoTile(int side, QWidget* parent)
    : QWidget(parent), side_(side), icon_(QPixmap::fromImage(assetImage("assets/img/logo-icon.png"))) {
  setFixedSize(side, side);
}

void LogoTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  // The corner radius grows with the tile: a side of 84 gives about 21.8.
  shape.addRoundedRect(rect(), side_ * 0.26, side_ * 0.26);
  p.setClipPath(shape);
  // When the image could not be loaded, the same rounded shape is filled with the brand colour, so
  // the tile is not left blank.
  if (icon_.isNull())
    p.fillPath(shape, Zv::brand().over(rect()));
  else
    p.drawPixmap(rect(), icon_);
}

// ---- RailTab ----

RailTab::RailTab(QString key, Action action, QWidget* parent)
    : ZvPressable(std::move(action), parent), key_(std::move(key)), badge_(new CountBadge(0, true, false, this)) {
  // Reads key_ because the parameter key has been moved from.
  setObjectName("zvRailTab_" + key_);
  setFixedSize(sizeHint());
  badge_->hide();
}

void RailTab::setState(bool current, int unread) {
  // Set on each call, so the tooltip follows the language in use at that time.
  setToolTip(tabLabel(key_));
  badge_->setCount(unread);
  badge_->setVisible(unread > 0);
  // Only the current mark is painted by the tab itself; the count belongs to the badge, a child
  // widget, so a new count needs no repaint here.
  if (current != current_) {
    current_ = current;
    update();
  }
}

// The same icon box as in paintEvent; the two must change together or the badge drifts off the
// icon.
void RailTab::resizeEvent(QResizeEvent*) { placeBadge(badge_, QRectF(18, 16, 20, 20)); }

void RailTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF tile = QRectF(rect()).adjusted(6, 4, -6, -4);
  QPainterPath shape;
  shape.addRoundedRect(tile, 14, 14);
  if (current_) {
    paintInStrips(p, tile, [&] { p.fillPath(shape, Zv::active()); });
    // A bar at the left edge, outside the tile, which starts at x = 6. At a height of 52 it runs
    // from y = 16 to 36.
    p.fillRect(QRectF(0, height() / 2.0 - 10, 3, 20), Zv::gold());
  }
  // Painted after the current tab's fill, so that the wash shows on that tab too.
  if (const QColor wash = stateWash(!isLight()); wash.alpha() > 0)
    paintInStrips(p, tile, [&] { p.fillPath(shape, wash); });
  paintIcon(p, QRectF(18, 16, 20, 20), tabIcon(key_), 19, current_ ? Zv::gold() : Zv::muted());
}

// ---- NavTab ----

NavTab::NavTab(QString key, Action action, QWidget* parent)
    : ZvPressable(std::move(action), parent), key_(std::move(key)), badge_(new CountBadge(0, true, false, this)) {
  setObjectName("zvNavTab_" + key_);
  setMinimumHeight(58);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (key_ == QLatin1String("me")) {
    avatar_ = new ZvAvatar(AvatarInfo{}, this);
    // Presses on the picture go through to the tab beneath it.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  badge_->hide();
}

// The one source for the icon's place, used by the painted icon, the avatar and the badge. A tab
// 80 wide has it from x = 28 to 52.
QRectF NavTab::iconBox() const { return {width() / 2.0 - 12, 8, 24, 24}; }

void NavTab::setState(bool current, int unread, const QString& label) {
  setText(label);
  badge_->setCount(unread);
  badge_->setVisible(unread > 0);
  // The avatar is created after the badge and would otherwise lie on top of it.
  badge_->raise();
  if (current != current_) {
    current_ = current;
    update();
  }
}

void NavTab::resizeEvent(QResizeEvent*) {
  if (avatar_) avatar_->setGeometry(iconBox().toRect());
  placeBadge(badge_, iconBox());
}

void NavTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), stateWash(!isLight()));
  // The "me" tab paints no icon, since its avatar child fills that box.
  if (!avatar_) paintIcon(p, iconBox(), tabIcon(key_), 19, current_ ? Zv::gold() : Zv::muted());
  p.setFont(zvFont(11, current_ ? QFont::Bold : QFont::Medium));
  p.setPen(current_ ? Zv::text() : Zv::muted());
  // The label band runs from y = 36 to 52, below the icon box that ends at 32 and inside the
  // minimum height of 58.
  p.drawText(QRectF(0, 36, width(), 16), Qt::AlignCenter, text());
}

// ---- TabTitle ----

TabTitle::TabTitle(QWidget* parent)
    : QWidget(parent), heading_(plainLabel(Zv::titleFont(20), this)), line_(plainLabel(zvFont(12), this)) {
  setObjectName("zvTabTitle");
  auto* layout = flushColumn(this);
  layout->addWidget(heading_);
  layout->addWidget(line_);
}

void TabTitle::setTab(const QString& tab, int unread) {
  // The "me" tab does not put its own name here: the title keeps saying "Chats".
  heading_->setText(tab == QLatin1String("me") ? QStringLiteral("Chats") : tabLabel(tab));
  // Zero and negative counts both read as caught up.
  line_->setText(unread < 1 ? zv::tr("All caught up", "Umesoma zote")
                            : zv::tr("%1 unread", "Hujasoma %1").arg(unread));
  setTextColor(heading_, Zv::text());
  setTextColor(line_, Zv::muted());
}

QString TabTitle::heading() const { return heading_->text(); }
QString TabTitle::line() const { return line_->text(); }

// ---- WrapText ----

WrapText::WrapText(const QFont& font, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), alignment_(alignment) {
  setFont(font);
}

void WrapText::setText(const QString& text) {
  // An unchanged text keeps the cached sizes and starts no new layout pass.
  if (text == text_) return;
  text_ = text;
  // Both caches describe the old text and must be dropped before updateGeometry makes the layout
  // ask for sizes again.
  measured_.reset();
  oneLine_.reset();
  setAccessibleName(text);
  updateGeometry();
  update();
}

void WrapText::setColor(const QColor& color) {
  color_ = color;
  // A colour does not change the measured size, so a repaint is enough.
  update();
}

int WrapText::oneLineWidth() const {
  // Measured on first demand and kept until the text or the font changes.
  if (!oneLine_) oneLine_ = QFontMetrics(font()).horizontalAdvance(text_) + 1;
  return *oneLine_;
}

// The cache holds one width: asking for 300, 400 and 300 again measures three times. The measuring
// box is 1 << 20 tall, so its height does not limit the wrapped text, and a width below 1 is
// treated as 1.
int WrapText::heightForWidth(int width) const {
  width = qMax(1, width);
  // Layouts ask again and again for the same width: the text is measured once per width.
  if (!measured_ || measured_->first != width)
    measured_.emplace(width, QFontMetrics(font()).boundingRect(QRect(0, 0, width, 1 << 20), flags(), text_).height());
  return measured_->second;
}

void WrapText::changeEvent(QEvent* event) {
  // Both cached sizes depend on the font. The event still goes on to QWidget afterwards.
  if (event->type() == QEvent::FontChange) {
    measured_.reset();
    oneLine_.reset();
  }
  QWidget::changeEvent(event);
}

// The hint is for the text on a single line; wrapping happens when the widget is given less width
// than that.
QSize WrapText::sizeHint() const { return {oneLineWidth(), QFontMetrics(font()).height()}; }

void WrapText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color_);
  // Uses the same flags and font as heightForWidth, so the drawn lines fit the height that was
  // measured.
  drawLaidText(p, rect(), flags(), font(), text_);
}

// ---- WelcomePane ----

WelcomePane::WelcomePane(QWidget* parent) : QWidget(parent) {
  setObjectName("zvWelcome");
  auto* content = new QWidget;
  // Leaves the background unpainted so that the wallpaper behind the content can show through.
  content->setAttribute(Qt::WA_TranslucentBackground);
  // Every line wraps: the pane beside the list is only about 330 wide at the narrowest wide window.
  heading_ = new WrapText(Zv::titleFont(24), Qt::AlignHCenter, content);
  heading_->setObjectName("zvWelcomeHeading");
  text_ = new WrapText(zvFont(14), Qt::AlignHCenter, content);
  text_->setObjectName("zvWelcomeText");
  lockIcon_ = plainLabel(iconFont(icons::lock, 11), content);
  lockLine_ = new WrapText(zvFont(12), Qt::AlignLeft, content);
  lockLine_->setObjectName("zvWelcomeLock");
  auto* lock = new QHBoxLayout;
  lock->setSpacing(6);
  // This stretch and the one after the line keep the lock icon and its text together in the
  // middle.
  lock->addStretch();
  lock->addWidget(lockIcon_, 0, Qt::AlignTop);
  lock->addWidget(lockLine_);
  lock->addStretch();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addStretch();
  column->addWidget(new LogoTile(84, content), 0, Qt::AlignHCenter);
  column->addSpacing(20);
  column->addWidget(heading_, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  column->addWidget(text_, 0, Qt::AlignHCenter);
  column->addSpacing(22);
  column->addLayout(lock);
  column->addStretch();
  wallpaper_ = new ChatWallpaper(content, std::nullopt, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(wallpaper_);
  // Has to come after the labels are made, because it writes their texts and then sizes them.
  rebuild();
}

void WelcomePane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _fit();
}

// Wrapped labels get their widths from here, so that each measures its height for the width it has.
void WelcomePane::_fit() {
  // 48 is the content's left and right margins of 24 each. A pane 330 wide leaves 282 for the
  // heading and the text; one 800 wide leaves 752, of which the text takes 400. Below a width of
  // 168 the floor of 120 applies.
  const int room = qMax(120, width() - 48);
  // The 6 matches the spacing of the lock row set in the constructor.
  const int lockRoom = room - lockIcon_->sizeHint().width() - 6;
  // The lock line gets no more than its one-line width, so a short text stays beside its icon
  // instead of spreading over the row.
  const std::pair<WrapText*, int> widths[] = {
      {heading_, room},
      {text_, qMin(400, room)},
      {lockLine_, qMin(lockRoom, lockLine_->oneLineWidth())},
  };
  // Fixed sizes: a box layout does not ask an aligned widget for its height at its width.
  for (const auto& [label, wide] : widths) label->setFixedSize(wide, label->heightForWidth(wide));
}

// Sets words and colours anew, so calling it again brings the pane to the current language and
// theme.
void WelcomePane::rebuild() {
  heading_->setText(zv::tr("Welcome to Zelvoran", "Karibu Zelvoran"));
  text_->setText(zv::tr("Choose a conversation from the list to start messaging, or start a new one from the menu "
                        "above the list.",
                        "Chagua mazungumzo kwenye orodha ili kuanza kutuma ujumbe, au anzisha mapya kupitia menyu "
                        "iliyo juu ya orodha."));
  // Must be set before _fit, which takes the icon's width off the room for the line beside it.
  lockIcon_->setText(icons::lock.text());
  lockLine_->setText(zv::tr("Your personal messages are protected with encryption",
                            "Ujumbe wako binafsi uko salama kwa encryption"));
  heading_->setColor(Zv::text());
  text_->setColor(Zv::muted());
  setTextColor(lockIcon_, Zv::dim());
  lockLine_->setColor(Zv::dim());
  // New words may wrap to another number of lines although the width is the same, so the fixed
  // sizes are worked out again.
  _fit();
}

// ---- PlainPane ----

PlainPane::PlainPane(PaneArgs args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), name_(plainLabel(Zv::titleFont(20), this)) {
  setObjectName("zvPlainPane");
  name_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  // The button is made only when a back action was given; without one the name has the pane to
  // itself.
  if (args_.back) {
    auto* back = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), args_.back, 18, std::nullopt, this);
    layout->addWidget(back, 0, Qt::AlignLeft);
  }
  layout->addStretch();
  layout->addWidget(name_);
  layout->addStretch();
  // With the pane as receiver, Qt drops the connection when the pane is destroyed.
  if (args_.changes) connect(args_.changes, &_Changes::changed, this, &PlainPane::redraw);
  redraw();
}

void PlainPane::setThread(ThreadPtr thread) {
  // The thread is replaced before the redraw, which reads it from args_.
  args_.thread = std::move(thread);
  redraw();
}

void PlainPane::redraw() {
  // Without a thread the name is cleared, so the name of an earlier one does not stay on screen.
  name_->setText(args_.thread ? args_.thread->name() : QString());
  setTextColor(name_, Zv::text());
}

// ---- the pane maker ----

MadePane makePane(PaneArgs args) {
  // A registered factory takes over completely: it receives the arguments, and no plain pane is
  // built.
  if (const PaneFactory& registered = paneFactory()) return registered(std::move(args));
  auto* pane = new PlainPane(std::move(args));
  // The returned setter can outlive the pane; through the guard, a call after its destruction does
  // nothing.
  QPointer<PlainPane> guard(pane);
  return MadePane{pane,
                  [guard](ThreadPtr thread) {
                    if (guard) guard->setThread(std::move(thread));
                  },
                  {}};
}

}  // namespace zv
