/*
 * Holds the main menu, the new-call window and the create-channel window, each a widget shown
 * inside a window that it closes itself. The menu is a list of entries chosen by flags, and a
 * tapped row closes the window with its value as the result. The new-call list paints its own rows
 * and finds the tapped button by position, then closes the window before it starts the call. The
 * channel form keeps one request going at a time through send_ and closes with the new channel's
 * id once the server has accepted it.
 */
#include "ui/home/main_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "base/guard.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "base/text_cut.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/screen_parts.h"
#include "ui/settings/staff/admin_screens.h"
#include "ui/kit/windows.h"
#include "ui/kit/round_box.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"

namespace zv {
namespace {

// Used for the fixed height of a row and for its size hint, which have to agree.
constexpr int kMainMenuRowHeight = 48;
constexpr ZvIcon kMainUserPlus{0xf234};
constexpr ZvIcon kMainCompass{0xf14e};
constexpr ZvIcon kMainHandshake{0xf2b5};
constexpr ZvIcon kMainBroadcast{0xf519};
constexpr ZvIcon kMainFolder{0xf07b};
constexpr ZvIcon kMainBellSolid{0xf0f3};
constexpr ZvIcon kMainFutbol{0xf1e3};
constexpr ZvIcon kMainMemories{0xf1da};
constexpr ZvIcon kMainMapDot{0xf5a0};
constexpr ZvIcon kMainStore{0xf54e};
constexpr ZvIcon kMainBook{0xf02d};
constexpr ZvIcon kMainSquareCheck{0xf14a, true};
constexpr ZvIcon kMainQr{0xf029};
constexpr ZvIcon kMainCirclePlus{0xf055};
constexpr ZvIcon kMainUserShield{0xf505};

// Gives #AARRGGBB, a form Qt style sheets accept, so a translucent colour keeps its alpha.
QString cssColour(const QColor& colour) { return colour.name(QColor::HexArgb); }

QLabel* menuLabel(const QString& words, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(words, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(colour)));
  return label;
}

// The kind is the widget class the rule selects, such as "QLineEdit", so the border and padding
// apply to the field and are not inherited by child widgets of other classes.
QString fieldStyle(const char* kind) {
  return QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 12px; padding: 6px 12px; }")
      .arg(QLatin1String(kind), cssColour(Zv::surface()), cssColour(Zv::text()), cssColour(Zv::border()));
}

// A hairline between the menu's groups.
class MainMenuDivider : public QWidget {
 public:
  explicit MainMenuDivider(QWidget* parent) : QWidget(parent) {
    setObjectName("zvMenuDivider");
    // Nine pixels with the line at 4 leave four empty ones above and below it.
    setFixedHeight(9);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(12, 4, width() - 24, 1), Zv::border());
  }
};

// One of the two visibility choices: a round mark, the title and its line under it.
class ChannelChoiceRow : public ZvPressable {
 public:
  ChannelChoiceRow(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    // The row does not toggle itself. The form owns the choice and passes it to both rows through
    // set(), so they cannot both be chosen.
    setCheckable(false);
    setMinimumHeight(58);
  }
  void set(const QString& title, const QString& line, bool chosen) {
    title_ = title;
    line_ = line;
    chosen_ = chosen;
    setAccessibleName(title);
    setProperty("chosen", chosen);
    update();
  }
  QSize sizeHint() const override { return {320, 58}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half-pixel inset puts the one-pixel pen on the middle of the edge pixels; without it the
    // frame would be blurred and half cut off at the widget's border.
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(frame, chosen_ ? Zv::active() : Zv::surface());
    p.fillPath(frame, stateWash(!isLight()));
    p.setPen(QPen(chosen_ ? Zv::gold() : Zv::border(), 1));
    p.drawPath(frame);
    const QRectF mark(14, height() / 2.0 - 9, 18, 18);
    p.setPen(QPen(chosen_ ? Zv::gold() : Zv::muted(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark);
    if (chosen_) {
      p.setPen(Qt::NoPen);
      p.setBrush(Zv::gold());
      // Taking 4.5 from each side of the 18-pixel ring leaves a dot 9 pixels across.
      p.drawEllipse(mark.adjusted(4.5, 4.5, -4.5, -4.5));
    }
    const int left = 44;
    p.setPen(Zv::text());
    p.setFont(zvFont(14, QFont::DemiBold));
    p.drawText(QRect(left, 9, width() - left - 12, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(oneLine(title_), Qt::ElideRight, width() - left - 12));
    p.setPen(Zv::muted());
    p.setFont(zvFont(12));
    p.drawText(QRect(left, 30, width() - left - 12, 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(oneLine(line_), Qt::ElideRight, width() - left - 12));
  }

 private:
  QString title_, line_;
  bool chosen_ = false;
};

}  // namespace

// ---- the entries ----

MenuFlags menuFlagsOf(const ChatCore& core, const QString& tab) {
  MenuFlags flags;
  flags.tab = tab;
  flags.football = core.features().football;
  flags.wallet = walletOn(core);
  // The balance is read only while the wallet is on; otherwise it stays 0 and no entry shows it.
  flags.balance = flags.wallet ? walletBalance(core) : 0;
  flags.admin = isAdmin(core);
  return flags;
}

std::vector<_MenuEntry> mainMenuEntries(const MenuFlags& flags) {
  // In each entry the first field is the value the menu returns, and the number picks the badge
  // colour, so colours may repeat. The order here is the order on screen.
  std::vector<_MenuEntry> out = {
      {"group", icons::users, 0, zv::tr("Create Group", "Unda Group")},
      {"channel", kMainBullhorn, 1, zv::tr("Create Channel", "Unda Channel")},
      {"friends", kMainUserPlus, 2, zv::tr("Find friends", "Tafuta marafiki")},
      {"discover", kMainCompass, 3, zv::tr("Find channels", "Tafuta channel")},
      {"jumuiya", kMainHandshake, 4, zv::tr("Communities", "Jumuiya")},
      {"broadcasts", kMainBroadcast, 5, zv::tr("Broadcast lists", "Orodha za matangazo")},
      {"folders", kMainFolder, 0, zv::tr("Folders", "Folda")},
      {"reminders", kMainBellSolid, 1, zv::tr("Reminders", "Vikumbusho")},
      {"dharura", icons::warning, 1, zv::tr("Emergency", "Dharura")},
  };
  if (flags.football) out.push_back({"football", kMainFutbol, 3, QStringLiteral("Mpira")});
  out.push_back({"memories", kMainMemories, 2, zv::tr("On this day", "Siku kama hii")});
  out.push_back({"mtaa", kMainMapDot, 3, zv::tr("Mtaa: my area", "Mtaa: eneo langu")});
  out.push_back({"nearby", kMainStore, 4, zv::tr("Shops near you", "Maduka karibu nawe")});
  out.push_back({"daftari", kMainBook, 5, QStringLiteral("Daftari la madeni")});
  // Left out on the calls tab; every other tab gets it.
  if (flags.tab != QLatin1String("calls")) out.push_back({"select", kMainSquareCheck, 0, zv::tr("Select chats", "Chagua chat")});
  if (flags.wallet) {
    // An entry without fields stands for a divider; MainMenu asks divider() and makes no row for
    // it. It is added inside the condition, so a missing group leaves no loose line behind.
    out.push_back({});
    out.push_back({"wallet", icons::wallet, 5, QStringLiteral("Wallet  ") + tsh(flags.balance)});
    out.push_back({"scan", kMainQr, 2, zv::tr("Scan to pay", "Scan kulipa")});
    out.push_back({"myqr", kMainQr, 0, zv::tr("My QR code", "QR code yangu")});
    out.push_back({"topup", kMainCirclePlus, 3, zv::tr("Top up wallet", "Weka pesa kwenye wallet")});
  }
  if (flags.admin) {
    out.push_back({});
    out.push_back({"admin", kMainUserShield, 1, QStringLiteral("Admin")});
  }
  return out;
}

// ---- the popup ----

_MenuRow::_MenuRow(const _MenuEntry& entry, Action action, QWidget* parent)
    : ZvPressable(std::move(action), parent), value_(entry.value), icon_(entry.icon), colour_(entry.colour) {
  // The object name is made from the value, so each row can be found by it: "wallet" gives
  // "zvMenu_wallet".
  setObjectName(QStringLiteral("zvMenu_") + entry.value);
  setText(entry.label);
  setAccessibleName(entry.label);
  setFixedHeight(kMainMenuRowHeight);
}

QSize _MenuRow::sizeHint() const {
  // A label 100 pixels wide asks for 62 + 100 + 16 = 178. The painting keeps 56 + 12 = 68 for the
  // badge and margins, which leaves 110, so the label is not cut unless the menu's width caps the
  // row.
  return {qMin(kMainMenuWidth, 62 + QFontMetrics(zvFont(14, QFont::Medium)).horizontalAdvance(text()) + 16), kMainMenuRowHeight};
}

void _MenuRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), stateWash(!isLight()));
  const QRectF badge(14, (height() - 30) / 2.0, 30, 30);
  QPainterPath square;
  square.addRoundedRect(badge, 9, 9);
  p.fillPath(square, Zv::avatar(colour_).over(badge));
  paintIcon(p, badge, icon_, 13, Qt::white);
  p.setPen(Zv::text());
  p.setFont(zvFont(14, QFont::Medium));
  const QRect words(56, 0, width() - 56 - 12, height());
  p.drawText(words, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, words.width()));
}

MainMenu::MainMenu(const std::vector<_MenuEntry>& entries, QWidget* parent) : QWidget(parent) {
  setObjectName("zvMainMenu");
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 6, 0, 6);
  column->setSpacing(0);
  for (const _MenuEntry& entry : entries) {
    if (entry.divider()) {
      column->addWidget(new MainMenuDivider(rows));
      continue;
    }
    // Made with no action at first, since the action needs the row's own pointer to find the
    // window to close. The value is copied because the entry belongs to the caller's list, which
    // may be gone when the row is tapped.
    auto* row = new _MenuRow(entry, nullptr, rows);
    const QString value = entry.value;
    row->setAction([row, value] { closeZvWindow(row, value); });
    column->addWidget(row);
  }
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  QScrollArea* scroll = zvScrollArea(rows, this);
  outer->addWidget(scroll);
  list_ = rows;
}

QStringList MainMenu::values() const {
  QStringList out;
  // Children are listed in the order they were added, so the values come in menu order. Dividers
  // are of another class and drop out.
  for (const _MenuRow* row : list_->findChildren<_MenuRow*>()) out << row->value();
  return out;
}

QSize MainMenu::sizeHint() const {
  const QWidget* room = parentWidget();
  const int height = list_->sizeHint().height() + 4;
  // The height is that of the rows plus 4, but at least 16 pixels less than the parent's. Twenty
  // rows and two dividers need 20 * 48 + 2 * 9 + 12 + 4 = 994; in a parent 800 high the menu gets
  // 784 and the scroll area reaches the rest.
  return {kMainMenuWidth, room ? qMin(height, room->height() - 16) : height};
}

void MainMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintRoundBox(p, QRectF(rect()), 16, Zv::menu(), Zv::border());
}

// ---- the new-call window ----

std::vector<ThreadPtr> callableChats(const ChatCore& core) {
  std::vector<ThreadPtr> out;
  for (const ThreadPtr& thread : core.list())
    if (thread->type() == QLatin1String("direct") && !thread->blocked() && !thread->official()) out.push_back(thread);
  return out;
}

NewCallBody::NewCallBody(const ChatCore& core, std::function<void(ThreadPtr, QString)> call, QWidget* parent)
    : QWidget(parent), call_(std::move(call)) {
  setObjectName("zvNewCall");
  const std::vector<ThreadPtr> chats = callableChats(core);
  // With nobody to call, the body is a single line of text and rows_ stays empty, which sizeHint,
  // the painting and the hit test each take into account.
  if (chats.empty()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel* none = menuLabel(zv::tr("Start a chat with someone first, then you can call them.",
                                    "Anza chat na mtu kwanza, kisha unaweza kumpigia."),
                             zvFont(14), Zv::muted(), this);
    none->setObjectName("zvNewCallNone");
    none->setWordWrap(true);
    column->addWidget(none);
    return;
  }
  rows_.reserve(chats.size());
  for (const ThreadPtr& thread : chats) {
    const Json* other = thread->other();
    const QString name = thread->name();
    // The row keeps only a weak hold on the thread, which press() has to lock, so an open window
    // does not keep a removed chat alive. Name and picture details are copied for the painting.
    rows_.push_back({thread, AvatarInfo{thread->id(), name, other ? text(*other, "avatar_url") : std::nullopt, core.apiHandle(), 40}, name});
  }
  // Without tracking, move events come only while a button is held down, and the hover circle
  // would not follow the mouse.
  setMouseTracking(true);
  setMinimumHeight(int(rows_.size()) * kRowHeight);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // A picture can arrive after the first painting, so the list is painted again when one settles.
  // The connection ends with this widget.
  connect(&AvatarPictures::instance(), &AvatarPictures::settled, this, [this] { update(); });
}

QStringList NewCallBody::names() const {
  QStringList out;
  for (const Row& row : rows_) out << row.name;
  return out;
}

QSize NewCallBody::sizeHint() const {
  if (rows_.empty()) return QWidget::sizeHint();
  return {360, int(rows_.size()) * kRowHeight};
}

std::pair<int, QString> NewCallBody::_hit(QPoint at) const {
  const int row = at.y() / kRowHeight;
  // The test for a negative y is needed because integer division rounds toward zero: -10 would
  // land in row 0.
  if (at.y() < 0 || row >= int(rows_.size())) return {-1, {}};
  const int right = width();
  // At width 360 the video button takes x from 320 to 359 and the voice button from 276 to 315.
  // The four pixels between them, and the name itself, hit nothing. These offsets have to match
  // those in paintEvent.
  if (at.x() >= right - 40 && at.x() < right) return {row, QStringLiteral("video")};
  if (at.x() >= right - 84 && at.x() < right - 44) return {row, QStringLiteral("voice")};
  return {-1, {}};
}

void NewCallBody::press(int row, const QString& kind) {
  if (row < 0 || row >= int(rows_.size())) return;
  // The thread and the callback are copied to locals first, because closing the window may destroy
  // this widget. After closeZvWindow only the locals are used, and a chat that has gone meanwhile
  // is not called.
  const ThreadPtr chosen = rows_[size_t(row)].thread.lock();
  std::function<void(ThreadPtr, QString)> call = call_;
  closeZvWindow(this);
  if (chosen && call) call(chosen, kind);
}

void NewCallBody::paintEvent(QPaintEvent* event) {
  if (rows_.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect seen = event->rect();
  // Only rows touching the area to be painted are drawn, so a long list costs no more than what is
  // in sight.
  const int first = std::max(0, seen.top() / kRowHeight);
  const int last = std::min(int(rows_.size()) - 1, seen.bottom() / kRowHeight);
  const QFont nameFont = zvFont(14, QFont::DemiBold);
  const QFontMetrics metrics(nameFont);
  const int side = 40 * int(devicePixelRatioF());
  for (int i = first; i <= last; ++i) {
    const Row& row = rows_[size_t(i)];
    const int top = i * kRowHeight;
    const QImage picture = AvatarPictures::instance().lookup(row.avatar, side).picture;
    paintAvatar(p, QPointF(0, top + (kRowHeight - 40) / 2.0), row.avatar, picture);
    const int left = 52;
    // The name has 52 pixels before it and 92 after it: at width 360 that leaves 216, ending 8
    // pixels short of the voice button. The floor of 0 covers a very narrow window.
    const int room = std::max(0, width() - left - 92);
    p.setFont(nameFont);
    p.setPen(Zv::text());
    p.drawText(QRect(left, top, room, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               metrics.elidedText(oneLine(row.name), Qt::ElideRight, room));
    const std::pair<ZvIcon, int> buttons[] = {{icons::phone, width() - 84}, {icons::video, width() - 40}};
    for (const auto& [icon, x] : buttons) {
      const QRectF circle(x + 2, top + (kRowHeight - 36) / 2.0, 36, 36);
      // The two sides compare equal when both mean video or both mean voice. With the mouse on
      // "voice", the phone gives false == false and is lit, while the camera gives true == false
      // and is not.
      const bool over = hover_.first == i && (x == width() - 40) == (hover_.second == QLatin1String("video"));
      p.setPen(Qt::NoPen);
      p.setBrush(over ? Zv::hover() : Zv::surface2());
      p.drawEllipse(circle);
      paintIcon(p, circle, icon, 14, Zv::ok());
    }
  }
}

void NewCallBody::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The call goes by where the button is released, so dragging off a circle before letting go
  // starts nothing.
  const auto [row, kind] = _hit(event->position().toPoint());
  if (row >= 0) press(row, kind);
}

void NewCallBody::mouseMoveEvent(QMouseEvent* event) {
  const auto hit = _hit(event->position().toPoint());
  // Repaints only when the mouse passes to another button or off one, not at each pixel of
  // movement.
  if (hit != hover_) {
    hover_ = hit;
    setCursor(hit.first >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

void NewCallBody::leaveEvent(QEvent*) {
  hover_ = {-1, {}};
  update();
}

// ---- the create-channel window ----

CreateChannelForm::CreateChannelForm(std::shared_ptr<ChatCore> core, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), clientRef_(clientRef()) {
  setObjectName("zvCreateChannel");
  auto* column = flushColumn(this, 6);
  // Adds a caption with a counter at its right end and hands the counter label back through count.
  // The label starts empty; _redraw fills it.
  const auto caption = [this, column](const QString& words, QLabel** count) {
    auto* line = new QHBoxLayout;
    line->addWidget(menuLabel(words, zvFont(12.5, QFont::Medium), Zv::muted(), this), 1);
    *count = menuLabel(QString(), zvFont(11.5), Zv::muted(), this);
    line->addWidget(*count);
    column->addLayout(line);
  };
  caption(zv::tr("Channel name", "Jina la channel"), &nameCount_);
  name_ = new QLineEdit(this);
  name_->setObjectName("zvChannelName");
  name_->setPlaceholderText(zv::tr("e.g. Dodoma Business News", "mfano Habari za Biashara Dodoma"));
  name_->setFont(zvFont(15));
  name_->setMinimumHeight(44);
  name_->setStyleSheet(fieldStyle("QLineEdit"));
  column->addWidget(name_);
  column->addSpacing(4);
  caption(zv::tr("Description (optional)", "Maelezo (si lazima)"), &descriptionCount_);
  description_ = new QPlainTextEdit(this);
  description_->setObjectName("zvChannelDescription");
  description_->setPlaceholderText(zv::tr("Tell followers what you will post", "Waambie wafuasi utakachoweka"));
  description_->setFont(zvFont(14));
  description_->setStyleSheet(fieldStyle("QPlainTextEdit"));
  const int line = QFontMetrics(description_->font()).lineSpacing();
  // The field grows from two to four lines of text: with a line spacing of 17 that is 54 to 88
  // pixels, and longer text scrolls inside it.
  description_->setMinimumHeight(2 * line + 20);
  description_->setMaximumHeight(4 * line + 20);
  column->addWidget(description_);
  column->addSpacing(4);
  QPointer<CreateChannelForm> self(this);
  publicRow_ = new ChannelChoiceRow([self] {
    if (self) self->choosePrivate(false);
  }, this);
  publicRow_->setObjectName("zvChannelPublic");
  privateRow_ = new ChannelChoiceRow([self] {
    if (self) self->choosePrivate(true);
  }, this);
  privateRow_->setObjectName("zvChannelPrivate");
  column->addWidget(publicRow_);
  column->addWidget(privateRow_);
  errorLine_ = new ErrorLine(this);
  errorLine_->setObjectName("zvChannelError");
  column->addWidget(errorLine_);
  column->addSpacing(6);
  create_ = new BrandButton(zv::tr("Create Channel", "Unda Channel"), [self] {
    if (self) launch(self->_submit());
  }, this);
  create_->setObjectName("zvChannelCreate");
  column->addWidget(create_);
  // The limits count characters; a longer paste is cut at the limit.
  limitField(name_, kNameMax);
  limitField(description_, kDescriptionMax);
  connect(name_, &QLineEdit::textChanged, this, [this] { _redraw(); });
  connect(description_, &QPlainTextEdit::textChanged, this, [this] { _redraw(); });
  connect(name_, &QLineEdit::returnPressed, this, [self] {
    if (self) launch(self->_submit());
  });
  send_.watch({name_, description_});
  // The counters and both choice rows were made without text, so this first call gives them their
  // content.
  _redraw();
  // Focus is asked for on the next turn of the event loop, after the constructor has returned and
  // the form can be placed in its window. With name_ as the context, the call is dropped if the
  // field is gone by then.
  QTimer::singleShot(0, name_, [self] {
    if (self) self->name_->setFocus(Qt::OtherFocusReason);
  });
}

void CreateChannelForm::choosePrivate(bool on) {
  // Compared before private_ is overwritten. A tap on the row already chosen therefore does not
  // count as an edit.
  const bool changed = on != private_;
  private_ = on;
  if (changed) {
    send_.changed(&private_);
    ZvLayer::edited(this);
  }
  _redraw();
}

void CreateChannelForm::_redraw() {
  // Counts code points, not QString units: an emoji outside the basic plane takes two units but
  // counts as 1 towards the limit.
  nameCount_->setText(QStringLiteral("%1/%2").arg(countCodePoints(name_->text())).arg(kNameMax));
  descriptionCount_->setText(QStringLiteral("%1/%2").arg(countCodePoints(description_->toPlainText())).arg(kDescriptionMax));
  // The row class is local to this file, so the member has a wider type. The cast holds because
  // the constructor makes both rows as ChannelChoiceRow.
  static_cast<ChannelChoiceRow*>(publicRow_)->set(zv::tr("Public", "Wazi"),
                                           zv::tr("Anyone on Zelvoran can find it and follow",
                                                  "Yeyote kwenye Zelvoran anaweza kuipata na kuifuata"),
                                           !private_);
  static_cast<ChannelChoiceRow*>(privateRow_)->set(zv::tr("Private", "Binafsi"),
                                            zv::tr("Only people with the invite link can follow",
                                                   "Wenye link ya mwaliko tu wanaweza kufuata"),
                                            private_);
  errorLine_->setError(send_.error());
  create_->setEnabled(!send_.busy());
  create_->setBusy(send_.busy());
}

QCoro::Task<> CreateChannelForm::_submit() {
  // The disabled button does not cover the Enter key in the name field, which also leads here;
  // this test keeps a second request from starting.
  if (send_.busy()) co_return;
  const QString title = name_->text().trimmed();
  // The name is trimmed first, so one made of blanks alone is refused too.
  if (title.isEmpty()) {
    send_.setError(zv::tr("Write the channel name.", "Andika jina la channel."), name_);
    _redraw();
    co_return;
  }
  // Once the coroutine has waited, the form may be gone. The guard and the core are held in its
  // own frame, so the request can finish without the form.
  QPointer<CreateChannelForm> self(this);
  std::shared_ptr<ChatCore> core = core_;
  send_.begin();
  Json body = Json::object();
  body["title"] = title;
  body["description"] = description_->toPlainText().trimmed();
  body["visibility"] = private_ ? "private" : "public";
  // Made once with the form, so a new try after a failure carries the same reference as the first
  // one.
  body["client_ref"] = clientRef_;
  std::optional<QString> id;
  QString failure;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("create_channel"), std::move(body));
    id = valueText(reply, "conversation_id");
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    logException(std::current_exception());
    // Errors that are not an ApiException are logged as well, then turned into a text for the
    // error line.
    failure = _errorText(std::current_exception());
  }
  // Members may not be touched before this test, since the window can be closed while the request
  // runs. The channel may then exist all the same.
  if (!self) co_return;
  if (failure.isEmpty()) {
    // The channel exists even when the reply does not name it: the window closes (another press would
    // make a second channel) and the shell looks for it in the list.
    closeZvWindow(self, id && !id->isEmpty() ? QVariant(*id) : QVariant(true));
    co_return;
  }
  // The form stays open with what was typed, so the user can read the error and press again.
  self->send_.stop(failure);
}

}  // namespace zv
