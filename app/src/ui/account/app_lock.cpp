/*
 * Covers the window with a PIN keypad while the app is locked, and supplies the settings page and
 * row that turn the lock on and off. AppLockGate wraps the app's pages, follows AppLock's locked
 * and signingOut notifiers and lays a _LockScreen over the whole window; its event filters hold
 * input back from the rest of that window and tell AppLock when the window goes out of sight or
 * returns. _LockScreen collects digits and passes them to AppLock::check, but it is the gate that
 * takes the keypad down, once the notifiers change. AppLockScreen draws its content from its
 * members and builds it anew when an error, the busy flag or fingerprint support changes. AppLock
 * holds the state they share.
 */
#include "ui/account/app_lock.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/assets.h"
#include "ui/kit/frame.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/round_box.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

constexpr ZvIcon kBackspace{0xf55a};
constexpr ZvIcon kFingerprint{0xf577};
constexpr ZvIcon kLockOpen{0xf3c1};
constexpr int kKeySide = 72;
constexpr int kColumnWidth = 560;

QLabel* plainLabel(QWidget* parent, const QFont& font, Qt::Alignment align = Qt::AlignLeft) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  label->setAlignment(align);
  return label;
}

void paintText(QWidget* label, const QColor& color) {
  // Works on a copy, since palette() gives a const reference. WindowText is the role a QLabel
  // draws its text with.
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
}

// The text to show for a failure of storage or crypto: a crypto message as it is, else the plain one.
QString failureText(std::exception_ptr error) {
  // Needs a non-null pointer, as rethrow_exception requires one; the callers pass
  // current_exception() from inside a catch block.
  try {
    std::rethrow_exception(error);
  } catch (const ZvCryptoException& e) {
    return e.message();
  } catch (...) {
  }
  return zv::tr("Something went wrong.", "Kuna tatizo. Jaribu tena.");
}

// One key of the keypad: a 72 round button whose text is what _press receives.
class _Key : public ZvPressable {
 public:
  _Key(const QString& key, Action action, QWidget* parent) : ZvPressable(std::move(action), parent), key_(key) {
    setObjectName("zvLockKey");
    setProperty("key", key);
    setText(key);
    // A click on a key must not take the focus from the lock screen, whose keyPressEvent handles
    // typed digits.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kKeySide, kKeySide);
    if (key == QLatin1String("<")) setAccessibleName(zv::tr("Delete", "Futa"));
    if (key == QLatin1String("ok")) setAccessibleName(zv::tr("Open", "Fungua"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the edge, so the circle is inset by 1 on each side, 70 across in the
    // 72 box, and its outline is not cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(Zv::border(), 1));
    p.setBrush(Zv::surface());
    p.drawEllipse(box);
    p.setPen(Qt::NoPen);
    p.setBrush(stateWash(!isLight()));
    p.drawEllipse(box);
    if (key_ == QLatin1String("<")) {
      paintIcon(p, box, kBackspace, 22, Zv::text());
    } else if (key_ == QLatin1String("ok")) {
      paintIcon(p, box, icons::check, 22, Zv::gold());
    } else {
      p.setFont(zvFont(26, QFont::DemiBold));
      p.setPen(Zv::text());
      p.drawText(box, Qt::AlignCenter, key_);
    }
  }

 private:
  QString key_;
};

// The row of dots: one per digit, at least four; entered ones in gold.
class _Dots : public QWidget {
 public:
  explicit _Dots(QWidget* parent) : QWidget(parent) {
    setObjectName("zvLockDots");
    setFixedHeight(18);
  }
  void setFilled(int filled) {
    filled_ = filled;
    setProperty("filled", filled);
    // Two digits still show 4 dots, and six show 6, so the row grows only after the fourth digit.
    setProperty("dots", qMax(4, filled));
    update();
  }
  QSize sizeHint() const override { return {qMax(4, filled_) * 26, 18}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int count = qMax(4, filled_);
    const qreal step = 26;
    // Centre of the first dot: the row is centred in the width and each dot in its step. At width
    // 300 with 4 dots it is (300 - 104) / 2 + 13 = 111, and the others follow at 137, 163 and 189.
    const qreal left = (width() - count * step) / 2 + step / 2;
    for (int i = 0; i < count; ++i) {
      QColor faint = Zv::text();
      faint.setAlphaF(0.18);
      p.setPen(Qt::NoPen);
      p.setBrush(i < filled_ ? Zv::gold() : faint);
      p.drawEllipse(QPointF(left + i * step, height() / 2.0), 7, 7);
    }
  }

 private:
  int filled_ = 0;
};

// A small spinner that turns while shown.
class _Spinner : public ZvPressable {
 public:
  explicit _Spinner(QWidget* parent) : ZvPressable({}, parent) {
    setObjectName("zvLockSpinner");
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(24, 24);
    // Busy from the start and left so; the lock screen shows or hides the whole widget instead.
    setBusy(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSpinner(p, QRectF(rect()).center(), 22, 2.5, Zv::gold());
  }
};

// A text button in gold with an icon before the text.
class _TextButton : public ZvPressable {
 public:
  _TextButton(ZvIcon icon, const QString& label, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon) {
    setText(label);
    setFixedHeight(40);
  }
  QSize sizeHint() const override {
    // The 58 is 42 to the left of the text, for the icon and its gaps, and 16 to the right. The
    // text rectangle in paintEvent then comes out 8 wider than the measured text.
    return {QFontMetrics(zvFont(14.5, QFont::DemiBold)).horizontalAdvance(text()) + 58, 40};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundBox(p, QRectF(rect()), 12, stateWash(!isLight()));
    paintIcon(p, QRectF(12, 0, 24, height()), icon_, 17, Zv::gold());
    p.setFont(zvFont(14.5, QFont::DemiBold));
    p.setPen(Zv::gold());
    p.drawText(QRectF(42, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  ZvIcon icon_;
};

// An on/off switch, 46 x 26.
class _Switch : public ZvPressable {
 public:
  _Switch(bool on, Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setCheckable(true);
    setChecked(on);
    setFixedSize(46, 26);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? Zv::gold() : Zv::markOff());
    p.drawRoundedRect(QRectF(rect()), 13, 13);
    p.setBrush(Qt::white);
    // The knob's centre is 13 from the end in use: x is 33 when on and 13 when off.
    p.drawEllipse(QPointF(isChecked() ? width() - 13 : 13, 13), 10, 10);
  }
};

}  // namespace

// ---- AppLockGate ----

AppLockGate::AppLockGate(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  setObjectName("zvAppLockGate");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  connect(&AppLock::locked(), &BoolNotifier::changed, this, &AppLockGate::follow);
  connect(&AppLock::signingOut(), &BoolNotifier::changed, this, &AppLockGate::follow);
  // A lock that is already on gets its keypad right here. window_ is still null at this point, so
  // the gate itself holds the keypad until showEvent finds the window and moves it there.
  follow();
}

// The application, the window and its native surface can outlive the gate, so the filters are
// taken off them. When the gate is itself the top-level widget, window_ equals this and is
// skipped.
AppLockGate::~AppLockGate() {
  if (filteringApp_) qApp->removeEventFilter(this);
  if (window_ && window_ != this) window_->removeEventFilter(this);
  if (surface_) surface_->removeEventFilter(this);
}

void AppLockGate::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Looked up at each show, because the gate can be moved into another window and the native
  // handle may not exist before the window is shown.
  watchWindow();
}

// Moves the filters from the window watched before to the one the gate is in now; for the same
// window it returns at once. Children already there are watched from here, later ones through
// ChildAdded, and a keypad that is up moves along.
void AppLockGate::watchWindow() {
  QWidget* top = window();
  if (top == window_) return;
  if (window_ && window_ != this) window_->removeEventFilter(this);
  window_ = top;
  window_->installEventFilter(this);
  if (surface_) surface_->removeEventFilter(this);
  if (QWindow* handle = window_->windowHandle()) {
    surface_ = handle;
    // The starting value for the comparison in eventFilter, so that the first Expose is not taken
    // for a change that did not happen.
    exposed_ = handle->isExposed();
    handle->installEventFilter(this);
  }
  for (QObject* child : window_->children()) watchChild(child);
  if (lock_) placeLock();
}

void AppLockGate::watchChild(QObject* child) {
  // Layers and the short bar over the window: the keypad is raised again above any that shows.
  if (child && child->isWidgetType() && child != lock_ && child != this) child->installEventFilter(this);
}

// Needs lock_ to be set. The keypad is a child of the window, not of the gate, so that it also
// covers layers lying beside the gate. setParent hides a widget, which is why show comes after it;
// raise and setFocus then put it on top and give it the keyboard.
void AppLockGate::placeLock() {
  QWidget* host = window_ ? window_.data() : this;
  if (lock_->parentWidget() != host) lock_->setParent(host);
  lock_->setGeometry(host->rect());
  lock_->show();
  lock_->raise();
  lock_->setFocus(Qt::OtherFocusReason);
}

// Brings the gate into line with both notifiers and can be called repeatedly: a keypad that is up
// stays, so a locked app that begins to sign out keeps the same one.
void AppLockGate::follow() {
  // While the account is signed out after the tenth wrong PIN, its pages are not even drawn under the
  // keypad; they show again once the sign-in page has replaced them.
  const bool signingOut = AppLock::signingOut().value();
  // isHidden is the child's own flag; isVisible would also be false merely because the window is
  // not on screen.
  if (child_ && child_->isHidden() != signingOut) child_->setVisible(!signingOut);
  if (AppLock::locked().value() || signingOut) {
    if (lock_) return;
    // Must come before placeLock, which takes the focus. A focus in another window is not
    // remembered, so unlocking does not pull it over here.
    QWidget* focused = QApplication::focusWidget();
    focusBefore_ = focused && focused->window() == window() ? focused : nullptr;
    lock_ = new _LockScreen(window_ ? window_.data() : this);
    placeLock();
    // The filter on the window object does not see keys and clicks sent straight to the widgets
    // inside it; one on the application does. It runs for the app's events in general, so it is
    // installed only while a keypad is up.
    if (!filteringApp_) {
      qApp->installEventFilter(this);
      filteringApp_ = true;
    }
    return;
  }
  if (filteringApp_) {
    qApp->removeEventFilter(this);
    filteringApp_ = false;
  }
  if (lock_) {
    // Later: the keypad may be the one whose key or check just ended.
    lock_->hide();
    lock_->deleteLater();
    // Cleared at once, so that the filter and the next follow() take the app as unlocked while the
    // old keypad still waits for its deletion.
    lock_ = nullptr;
    if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
  }
}

// Does two jobs: first it reports the window's visibility and keeps the keypad fitted, then, only
// while a keypad exists, it blocks input. Returning true swallows the event. `watched` can be the
// native surface, the window, one of its children or, while locked, any object of the app.
bool AppLockGate::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == surface_ && type == QEvent::Expose && window_ && window_->windowHandle()) {
    // Expose events also come while the state stays the same, so only a change is passed on. The
    // same disappearance can reach AppLock from here and from the window events below, so hidden()
    // and shown() must cope with repeats.
    const bool exposed = window_->windowHandle()->isExposed();
    if (exposed != exposed_) {
      exposed_ = exposed;
      if (!exposed)
        AppLock::hidden();
      else if (!window_->isMinimized() && window_->isVisible())
        AppLock::shown();
    }
  }
  if (watched == window_) {
    switch (type) {
      case QEvent::WindowStateChange: {
        // Comparing the old flags with the present state lets only a real crossing count: going
        // from maximized to full screen reports nothing.
        const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        const bool wasMin = old & Qt::WindowMinimized;
        const bool isMin = window_->isMinimized();
        if (isMin && !wasMin) AppLock::hidden();
        if (!isMin && wasMin) AppLock::shown();
        break;
      }
      case QEvent::Hide:
        AppLock::hidden();
        break;
      case QEvent::Show:
        if (!window_->isMinimized()) AppLock::shown();
        break;
      case QEvent::Resize:
        // The keypad is in no layout, so it has to be resized by hand.
        if (lock_ && lock_->parentWidget() == window_) lock_->setGeometry(window_->rect());
        break;
      case QEvent::ChildAdded:
        watchChild(static_cast<QChildEvent*>(event)->child());
        break;
      default:
        break;
    }
  }
  if (!lock_) return QWidget::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // isAncestorOf is false for the widget itself, hence the separate comparison with lock_.
  const bool ours = widget && (widget == lock_ || lock_->isAncestorOf(widget));
  if (widget && !ours && widget->parentWidget() == lock_->parentWidget() &&
      (type == QEvent::Show || type == QEvent::ZOrderChange)) {
    // A sibling that appears or moves up is put below the keypad again at once. The keypad's own
    // ZOrderChange counts as ours and does not get here, so raising it does not loop.
    lock_->raise();
    return false;
  }
  // While locked, nothing in this window but the keypad takes keys, shortcuts, clicks or the wheel.
  if (!widget || ours || !window_ || widget->window() != window_) return false;
  switch (type) {
    case QEvent::ShortcutOverride:
      // Qt sends this before it matches shortcuts. Accepting it claims the key, so the app's
      // shortcuts stay quiet and the key comes as a plain KeyPress, which the next case handles.
      event->accept();
      return true;
    case QEvent::KeyPress:
      // Typing a PIN works even if another widget of the window has the focus. The forwarded event
      // passes this filter again with lock_ as its target, counts as ours and is let through.
      QCoreApplication::sendEvent(lock_, event);
      return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

// ---- _LockScreen ----

_LockScreen::_LockScreen(QWidget* parent) : QWidget(parent) {
  setObjectName("zvLockScreen");
  setFocusPolicy(Qt::StrongFocus);
  // A promise to Qt that paintEvent fills the whole area, which its fillRect does; without that
  // fill, old pixels would stay visible.
  setAttribute(Qt::WA_OpaquePaintEvent);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  column->addStretch(1);

  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  top->addStretch();
  logo_ = new QLabel(this);
  logo_->setObjectName("zvLockLogo");
  top->addWidget(logo_);
  auto* padlock = new QLabel(this);
  padlock->setObjectName("zvLockPadlock");
  padlock->setFixedSize(34, 34);
  top->addWidget(padlock);
  top->addStretch();
  column->addLayout(top);
  column->addSpacing(18);

  title_ = plainLabel(this, zvFont(20, QFont::Black), Qt::AlignCenter);
  title_->setObjectName("zvLockTitle");
  column->addWidget(title_);
  column->addSpacing(4);
  subtitle_ = plainLabel(this, zvFont(14), Qt::AlignCenter);
  column->addWidget(subtitle_);
  column->addSpacing(18);

  dots_ = new _Dots(this);
  column->addWidget(dots_);

  auto* line = new QWidget(this);
  // Spinner and message take turns in a line of fixed height, so the keypad below does not jump
  // when they change.
  line->setFixedHeight(40);
  auto* lineRow = new QHBoxLayout(line);
  lineRow->setContentsMargins(0, 0, 0, 0);
  spinner_ = new _Spinner(line);
  lineRow->addWidget(spinner_, 0, Qt::AlignCenter);
  messageLabel_ = plainLabel(line, zvFont(13, QFont::DemiBold), Qt::AlignCenter);
  messageLabel_->setObjectName("zvLockMessage");
  lineRow->addWidget(messageLabel_, 1);
  column->addWidget(line);
  column->addSpacing(6);

  auto* pad = new QGridLayout;
  pad->setHorizontalSpacing(20);
  pad->setVerticalSpacing(14);
  const QStringList keys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "<", "0", "ok"};
  // Filled row by row, three to a row: "<" at index 9 lands in row 3, column 0, and "ok" at index
  // 11 in row 3, column 2.
  for (int i = 0; i < keys.size(); ++i) {
    const QString key = keys[i];
    pad->addWidget(new _Key(key, [this, key] { _press(key); }, this), i / 3, i % 3);
  }
  auto* padRow = new QHBoxLayout;
  padRow->addStretch();
  padRow->addLayout(pad);
  padRow->addStretch();
  column->addLayout(padRow);

  // Asked once, while the keypad is built. Without it bioButton_ stays null, which restyle allows
  // for.
  if (AppLock::bio()) {
    column->addSpacing(12);
    bioButton_ = new _TextButton(kFingerprint, QString(), [this] { launch(_tryBio()); }, this);
    bioButton_->setObjectName("zvLockBio");
    column->addWidget(bioButton_, 0, Qt::AlignHCenter);
    // Right after the first frame.
    QPointer<_LockScreen> self(this);
    // A zero delay queues the prompt until control is back in the event loop, so the constructor
    // and the gate's placeLock are done first.
    QTimer::singleShot(0, this, [self] {
      if (self) launch(self->_tryBio());
    });
  }
  column->addStretch(1);

  connect(&appLanguage(), &TextNotifier::changed, this, &_LockScreen::restyle);
  connect(&appTheme(), &TextNotifier::changed, this, &_LockScreen::restyle);
  connect(&AppLock::signingOut(), &BoolNotifier::changed, this, [this] {
    // The PIN that ended it is not kept on the keypad.
    if (AppLock::signingOut().value()) digits_.clear();
    refresh();
  });
  connect(&AppLock::signOutFailed(), &BoolNotifier::changed, this, &_LockScreen::refresh);
  // Last, because it sets texts on the children made above and ends in refresh, which needs the
  // dots, the spinner and the message label.
  restyle();
}

void _LockScreen::restyle() {
  const QPixmap pixmap = QPixmap::fromImage(assetImage(zvLogo()));
  if (pixmap.isNull()) {
    logo_->clear();
  } else {
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = pixmap.scaledToHeight(qRound(34 * ratio), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    logo_->setPixmap(scaled);
  }
  if (auto* padlock = findChild<QLabel*>("zvLockPadlock")) {
    // At pixel ratio 2 the pixmap has 68 x 68 pixels, while the painter still works in 34 x 34
    // units.
    QPixmap icon(QSize(34, 34) * devicePixelRatioF());
    icon.setDevicePixelRatio(devicePixelRatioF());
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(0, 0, 34, 34), icons::lock, 24, Zv::gold());
    // The painter must let go of the pixmap before the label takes it.
    p.end();
    padlock->setPixmap(icon);
  }
  title_->setText(zv::tr("Zelvoran is locked", "Zelvoran imefungwa"));
  subtitle_->setText(zv::tr("Enter your PIN", "Weka PIN yako"));
  paintText(title_, Zv::text());
  paintText(subtitle_, Zv::muted());
  paintText(messageLabel_, Zv::bad());
  if (bioButton_)
    static_cast<_TextButton*>(bioButton_)->setText(zv::tr("Use fingerprint", "Tumia alama ya kidole"));
  refresh();
  update();
}

// Derives what is shown from digits_, busy_, message_ and AppLock's flags, so it can follow any
// change of them. A sign-out outranks a running check: the spinner goes and the message shows.
void _LockScreen::refresh() {
  // After the tenth wrong PIN the keypad only says how the sign-out goes.
  const bool signingOut = AppLock::signingOut().value();
  static_cast<_Dots*>(dots_)->setFilled(int(digits_.size()));
  spinner_->setVisible(busy_ && !signingOut);
  messageLabel_->setVisible(!busy_ || signingOut);
  if (!signingOut)
    messageLabel_->setText(message_);
  else if (AppLock::signOutFailed().value())
    messageLabel_->setText(zv::tr("This phone is not signed out yet. Trying again…",
                                  "Simu hii bado haijatolewa kwenye akaunti. Inajaribu tena…"));
  else
    messageLabel_->setText(zv::tr("Too many wrong PINs. Signing this phone out…",
                                  "Umekosea PIN mara nyingi mno. Simu hii inatolewa kwenye akaunti…"));
}

void _LockScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::bg());
}

// The one way in for the drawn keys and the keyboard alike. While a check or a sign-out runs,
// presses are dropped.
void _LockScreen::_press(const QString& key) {
  if (busy_ || AppLock::signingOut().value()) return;
  if (key == QLatin1String("<")) {
    // On an empty PIN this does nothing.
    digits_.chop(1);
  } else if (key == QLatin1String("ok")) {
    // No PIN is shorter than 4 digits, so an early "ok" is ignored and does not reach
    // AppLock::check.
    if (digits_.size() < 4) return;
    launch(_check(digits_));
    return;
  } else if (key.size() == 1 && key[0] >= QLatin1Char('0') && key[0] <= QLatin1Char('9')) {
    // A ninth digit is dropped, as 8 is the longest PIN that AppLockScreen accepts.
    if (digits_.size() < 8) digits_ += key;
  }
  refresh();
}

// The gate may take the keypad down while the check runs, so members are touched afterwards only
// through `self`. An exception shows its own text instead of the tries left, and the digits are
// cleared whatever the result.
QCoro::Task<> _LockScreen::_check(QString pin) {
  QPointer<_LockScreen> self(this);
  busy_ = true;
  refresh();
  bool right = false;
  QString failure;
  try {
    right = co_await AppLock::check(pin);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (!self) co_return;
  // A right PIN does not close the keypad here; the gate does that when AppLock's notifiers
  // change.
  self->busy_ = false;
  self->digits_.clear();
  if (!failure.isEmpty())
    self->message_ = failure;
  else if (right)
    self->message_.clear();
  else
    self->message_ = zv::tr("Wrong PIN. %1 tries left before this phone is signed out.",
                            "PIN si sahihi. Majaribio %1 yamebaki kabla simu hii haijatolewa.")
                         .arg(AppLock::wrongLeft());
  self->refresh();
}

QCoro::Task<> _LockScreen::_tryBio() {
  // There is no result to handle: the keypad goes when the gate hears of an unlock from AppLock.
  co_await AppLock::tryBio();
}

void _LockScreen::keyPressEvent(QKeyEvent* event) {
  const int k = event->key();
  if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    // The distance from Key_0 is the digit itself: Key_7 gives '0' + 7, which is '7'.
    _press(QString(QChar('0' + (k - Qt::Key_0))));
  } else if (k == Qt::Key_Backspace || k == Qt::Key_Delete) {
    _press(QStringLiteral("<"));
  } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
    _press(QStringLiteral("ok"));
  }
  // Keys without a use here are accepted as well; an ignored key event would travel on to the
  // parent widget.
  event->accept();
}

// ---- AppLockScreen ----

const std::vector<AppLockScreen::DelayChoice>& AppLockScreen::_delays() {
  // The list is built once for the whole run, so it holds both languages, and build() picks one
  // each time.
  static const std::vector<DelayChoice> choices = {{0, "Right away", "Papo hapo"},
                                                   {60, "After 1 minute", "Baada ya dakika 1"},
                                                   {300, "After 5 minutes", "Baada ya dakika 5"},
                                                   {1800, "After 30 minutes", "Baada ya dakika 30"}};
  return choices;
}

// Starts from the delay in force, or from the default while the lock is off. The page is built
// without the fingerprint row at first; _askBio builds it again once the device has answered.
AppLockScreen::AppLockScreen(QWidget* parent)
    : ZvPage(parent), delay_(AppLock::isOn() ? AppLock::delay() : AppLock::kDefaultDelay), bio_(AppLock::bio()) {
  setObjectName("zvAppLockScreen");
  flushColumn(this);
  build();
  launch(_askBio());
}

QCoro::Task<> AppLockScreen::_askBio() {
  QPointer<AppLockScreen> self(this);
  const bool can = co_await AppLock::canBio();
  if (!self) co_return;
  self->canBio_ = can;
  self->rebuild();
}

// Replaces the whole content. Typed text is saved from the old fields, build() puts it into the
// new ones, and the copies are cleared at the end so that no PIN stays behind in the page's
// members.
void AppLockScreen::rebuild() {
  if (pinField_) pin_ = pinField_->text();
  if (againField_) again_ = againField_->text();
  // Later: the control whose tap led here may be inside the old content.
  if (content_) {
    content_->hide();
    // Takes the old content out of the page at once, so the layout drops it and findChildren in
    // chooseDelay no longer meets its chips.
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = nullptr;
  // build() makes the fields only while the lock is off, so they must not keep pointing into the
  // old content; _turnOn tests them for null.
  pinField_ = againField_ = nullptr;
  turnOnButton_ = nullptr;
  build();
  pin_.clear();
  again_.clear();
}

// Makes the content from the members alone and adds it to the page's layout. It does not remove
// earlier content; rebuild() does that first.
void AppLockScreen::build() {
  QVBoxLayout* page;
  content_ = newPageContent(this, page);

  auto* bar = new PageBar(zv::tr("App lock", "Kufuli ya app"), [this] { finish(); }, content_,
                          PageBarLook::tool().withBack(Zv::text()));
  bar->title()->setAlignment(Qt::AlignLeft);
  page->addWidget(bar);

  QVBoxLayout* column;
  QWidget* body = makeForm(column, kColumnWidth);

  auto* about = plainLabel(body, zvFont(13.5));
  about->setText(zv::tr("A PIN opens Zelvoran on this phone, for phones that other people also use. After 10 wrong "
                        "PINs, this phone is signed out.",
                        "PIN inafungua Zelvoran kwenye simu hii, kwa simu wanazotumia watu wengine pia. Baada ya PIN "
                        "10 zisizo sahihi, simu hii inatolewa kwenye akaunti."));
  paintText(about, Zv::muted());
  column->addWidget(about);

  auto* heading = plainLabel(body, zvFont(15, QFont::Bold));
  heading->setText(zv::tr("Lock it", "Ifunge"));
  paintText(heading, Zv::text());
  column->addSpacing(8);
  column->addWidget(heading);

  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  for (const DelayChoice& choice : _delays()) {
    // A copy for the lambda, which outlives the loop.
    const int seconds = choice.seconds;
    auto* chip = new FilterChipZv(zv::tr(QString::fromUtf8(choice.english), QString::fromUtf8(choice.swahili)),
                                  seconds == delay_, [this, seconds] { chooseDelay(seconds); }, body);
    chip->setObjectName("zvDelayChip");
    chip->setProperty("seconds", seconds);
    chips->addWidget(chip);
  }
  chips->addStretch();
  column->addLayout(chips);

  if (canBio_) {
    auto* row = new QWidget(body);
    row->setObjectName("zvBioRow");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 0);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    QPixmap glyph(QSize(24, 24) * devicePixelRatioF());
    glyph.setDevicePixelRatio(devicePixelRatioF());
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    paintIcon(p, QRectF(0, 0, 24, 24), kFingerprint, 18, Zv::gold());
    p.end();
    icon->setPixmap(glyph);
    line->addWidget(icon);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* name = plainLabel(row, zvFont(14.5, QFont::DemiBold));
    name->setText(zv::tr("Unlock with fingerprint", "Fungua kwa alama ya kidole"));
    paintText(name, Zv::text());
    auto* note = plainLabel(row, zvFont(12.5));
    note->setText(zv::tr("The PIN still works too.", "PIN bado inafanya kazi pia."));
    paintText(note, Zv::muted());
    words->addWidget(name);
    words->addWidget(note);
    line->addLayout(words, 1);
    // The switch gets its state in its constructor, before the signal is connected, so building
    // the row does not store the setting again.
    auto* toggle = new _Switch(bio_, {}, row);
    toggle->setObjectName("zvBioSwitch");
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { setBioSwitch(on); });
    line->addWidget(toggle);
    column->addWidget(row);
  }

  column->addSpacing(14);
  // With the lock on there is just the button to turn it off, and the PIN fields stay null. With
  // the lock off come the two fields, an error if there is one, and the button to turn it on.
  if (AppLock::isOn()) {
    auto* off = new ZvWindowButton(zv::tr("Turn off app lock", "Zima kufuli ya app"), [this] { launch(_turnOff()); },
                                   ZvWindowButton::Kind::Danger, kLockOpen, body);
    off->setObjectName("zvTurnOffLock");
    column->addWidget(off);
  } else {
    auto field = [&](const QString& hint, const QString& keep, const char* name) {
      auto* edit = new QLineEdit(body);
      edit->setObjectName(name);
      edit->setEchoMode(QLineEdit::Password);
      edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
      edit->setMaxLength(8);
      edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
      edit->setPlaceholderText(hint);
      edit->setFont(zvFont(15));
      edit->setMinimumHeight(44);
      // Empty on the first build. During a rebuild it holds what was typed, so a refused PIN can
      // be corrected instead of entered again.
      edit->setText(keep);
      column->addWidget(edit);
      return edit;
    };
    pinField_ = field(zv::tr("New PIN (4 to 8 numbers)", "PIN mpya (namba 4 hadi 8)"), pin_, "zvNewPin");
    againField_ = field(zv::tr("The PIN again", "PIN tena"), again_, "zvPinAgain");
    connect(againField_, &QLineEdit::returnPressed, this, [this] { launch(_turnOn()); });
    if (!error_.isEmpty()) {
      auto* error = plainLabel(body, zvFont(13, QFont::DemiBold));
      error->setObjectName("zvLockError");
      error->setText(error_);
      paintText(error, Zv::bad());
      column->addWidget(error);
    }
    turnOnButton_ = new BrandButton(zv::tr("Turn on app lock", "Washa kufuli ya app"), [this] { launch(_turnOn()); }, body);
    turnOnButton_->setObjectName("zvTurnOnLock");
    // A rebuild makes a new button, so the busy look has to be set again from busy_.
    turnOnButton_->setBusy(busy_);
    column->addSpacing(6);
    column->addWidget(turnOnButton_);
  }
  column->addStretch();

  page->addWidget(centredScroll(body, content_), 1);
  static_cast<QVBoxLayout*>(layout())->addWidget(content_);
}

// The chips are changed in place, without a rebuild. While the lock is off the choice only waits
// in delay_, and _turnOn hands it over.
void AppLockScreen::chooseDelay(int seconds) {
  delay_ = seconds;
  for (auto* chip : findChildren<FilterChipZv*>("zvDelayChip"))
    chip->setSelected(chip->property("seconds").toInt() == seconds);
  if (AppLock::isOn()) launch(_store(true, seconds, false));
}

// Stored right away only while the lock is on; otherwise bio_ keeps the choice for _turnOn.
void AppLockScreen::setBioSwitch(bool on) {
  bio_ = on;
  if (AppLock::isOn()) launch(_store(false, 0, on));
}

// `delay` picks the setting, and the argument of the other one is ignored: _store(true, 300,
// false) sets 300 seconds and leaves the fingerprint setting alone.
QCoro::Task<> AppLockScreen::_store(bool delay, int seconds, bool on) {
  QPointer<AppLockScreen> self(this);
  try {
    if (delay)
      co_await AppLock::setDelay(seconds);
    else
      co_await AppLock::setBio(on);
  } catch (...) {
    const QString text = failureText(std::current_exception());
    if (self) _say(self, text);
  }
}

QCoro::Task<> AppLockScreen::_turnOn() {
  // Both Enter in the second field and the button lead here, so busy_ stops a second start. Null
  // fields mean that the page shows the lock as on.
  if (busy_ || !pinField_ || !againField_) co_return;
  QPointer<AppLockScreen> self(this);
  const QString pin = pinField_->text().trimmed();
  const QString again = againField_->text().trimmed();
  static const QRegularExpression digits(QStringLiteral("^[0-9]{4,8}$"));
  // The PIN was trimmed first, so " 1234 " passes, while "123" and "12a4" are refused before
  // anything is sent to AppLock.
  if (!digits.match(pin).hasMatch()) {
    error_ = zv::tr("The PIN is 4 to 8 numbers.", "PIN ni namba 4 hadi 8.");
    rebuild();
    co_return;
  }
  if (pin != again) {
    error_ = zv::tr("The two PINs are not the same.", "PIN mbili hazifanani.");
    rebuild();
    co_return;
  }
  // Set before the rebuild, so that the new button shows as busy. The rebuild replaces the fields,
  // which is why pin and again were copied out above.
  busy_ = true;
  error_.clear();
  rebuild();
  LayerSend sending(this);
  QString failure;
  try {
    // The switch counts only where the device offers biometrics.
    co_await AppLock::turnOn(pin, delay_, canBio_ && bio_);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (!self) co_return;
  self->busy_ = false;
  if (!failure.isEmpty()) {
    // Shown under the fields by the rebuild, which keeps the typed PINs for another try.
    self->error_ = failure;
    self->rebuild();
    co_return;
  }
  _say(self, zv::tr("App lock is on", "Kufuli ya app imewashwa"));
  self->finish(true);
}

QCoro::Task<> AppLockScreen::_turnOff() {
  QPointer<AppLockScreen> self(this);
  QString failure;
  try {
    co_await AppLock::turnOff();
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    // Told through _say, because build() makes no error label while the lock is on.
    _say(self, failure);
    self->rebuild();
    co_return;
  }
  _say(self, zv::tr("App lock is off", "Kufuli ya app imezimwa"));
  self->finish(true);
}

// ---- AppLockRow ----

AppLockRow::AppLockRow(QWidget* parent) : ZvPressable({}, parent) {
  setObjectName("zvAppLockRow");
  setAction([this] { launch(_open()); });
  setText(zv::tr("App lock", "Kufuli ya app"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setSizePolicy(policy);
}

// Asks AppLock at each call, so a repaint is enough to show a changed state.
QString AppLockRow::subtitle() const {
  return AppLock::isOn() ? zv::tr("On: a PIN opens Zelvoran on this phone", "Imewashwa: PIN inafungua Zelvoran kwenye simu hii")
                         : zv::tr("Off: ask for a PIN to open Zelvoran", "Imezimwa: omba PIN kufungua Zelvoran");
}

QSize AppLockRow::sizeHint() const { return {320, 60}; }

QCoro::Task<> AppLockRow::_open() {
  QPointer<AppLockRow> self(this);
  // A row inside a window over the page: the page opens on the app's navigator, and the window
  // closes so the page is not hidden under it.
  Navigator* navigator = Navigator::of(this);
  // The navigator is found before the window is closed, as closing may take this row and its
  // parents along.
  if (!navigator) navigator = appNavigator();
  if (!navigator) co_return;
  // Walks up to the nearest widget that carries the zvLayer property, whatever its value, and
  // closes only that one. A row that lies directly on a page finds none, and nothing is closed.
  for (QWidget* w = this; w; w = w->parentWidget()) {
    if (w->property("zvLayer").isValid()) {
      ZvLayer::close(w);
      break;
    }
  }
  co_await navigator->push(new AppLockScreen);
  // The lock may have been switched meanwhile, so the subtitle is painted again, provided the row
  // did not go with its window.
  if (self) self->update();
}

void AppLockRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintCard(p, Zv::surface());
  paintIcon(p, QRectF(12, 0, 28, height()), icons::lock, 17, Zv::gold());
  const QString title = zv::tr("App lock", "Kufuli ya app");
  p.setFont(zvFont(14.5, QFont::DemiBold));
  p.setPen(Zv::text());
  p.drawText(QRectF(50, 10, width() - 62, 20), Qt::AlignLeft | Qt::AlignVCenter, title);
  p.setFont(zvFont(12.5));
  p.setPen(Zv::muted());
  // Eliding and drawing use the same width: a row 320 wide leaves 258 for the subtitle, and a
  // longer one ends in an ellipsis.
  const QRectF sub(50, 31, width() - 62, 18);
  p.drawText(sub, Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(subtitle(), Qt::ElideRight, int(sub.width())));
}

}  // namespace zv
