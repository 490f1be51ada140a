#include "ui/kit/frame.h"

#include <algorithm>
#include <cmath>
#include <coroutine>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyleHints>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <qcoro/qcorosignal.h>

#include "base/async.h"
#include "base/guard.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/paint_strips.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

ZvPage* ZvPage::of(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* page = qobject_cast<ZvPage*>(w)) return page;
  return nullptr;
}

void ZvPage::finish(QVariant result) {
  if (finished_) return;
  if (auto* nav = Navigator::of(this)) {
    nav->remove(this, result);
    return;
  }
  finished_ = true;
  emit finished(result);
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) { setObjectName("zvNavigator"); }

Navigator* Navigator::of(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
  return nullptr;
}

ZvPage* Navigator::top() const { return count() ? static_cast<ZvPage*>(widget(count() - 1)) : nullptr; }

void Navigator::open(ZvPage* page) {
  addWidget(page);
  setCurrentWidget(page);
  takeKeyboard(page);
}

namespace {

// The result a page closes with; a page destroyed without closing gives none. The waiting code goes on in
// a later turn of the event loop, never inside the page's signal.
struct PageResult {
  QPointer<ZvPage> page;
  std::shared_ptr<QVariant> value = std::make_shared<QVariant>();

  bool await_ready() const noexcept { return !page || page->isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) {
    auto done = std::make_shared<bool>(false);
    auto settle = [handle, done, value = value](const QVariant& result) {
      if (*done) return;
      *done = true;
      *value = result;
      QTimer::singleShot(0, [handle] { handle.resume(); });
    };
    QObject::connect(page, &ZvPage::finished, page, [settle](const QVariant& result) { settle(result); });
    QObject::connect(page, &QObject::destroyed, [settle] { settle(QVariant()); });
  }
  QVariant await_resume() const { return *value; }
};

}  // namespace

QCoro::Task<QVariant> Navigator::push(ZvPage* page) {
  open(page);
  PageResult waiting;
  waiting.page = page;
  const QVariant result = co_await waiting;
  co_return QVariant(result);
}

void Navigator::pop(QVariant result) {
  if (count() > 1) remove(top(), result);
}

void Navigator::replaceAll(ZvPage* page) {
  // Nothing of the screens that go stays over the new one.
  ZvLayer::closeAll(window());
  open(page);
  while (count() > 1) remove(static_cast<ZvPage*>(widget(0)), {});
}

void Navigator::remove(ZvPage* page, const QVariant& result) {
  if (!page || page->finished_) return;
  page->finished_ = true;
  removeWidget(page);
  page->hide();
  if (count()) setCurrentIndex(count() - 1);
  emit page->finished(result);
  page->deleteLater();
}

// ---- layers ----

namespace {

// The scroll areas of `content` that scroll up and down and lie in no other scroll area of it.
QList<QScrollArea*> outerScrollAreas(QWidget* content) {
  QList<QScrollArea*> out;
  for (QScrollArea* scroll : content->findChildren<QScrollArea*>()) {
    if (!scroll->widget() || !scroll->widgetResizable() || scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
      continue;
    bool inner = false;
    for (QWidget* w = scroll->parentWidget(); w && w != content && !inner; w = w->parentWidget())
      inner = qobject_cast<QAbstractScrollArea*>(w) != nullptr;
    if (!inner) out << scroll;
  }
  return out;
}

// How much of what a scroll area holds it cannot show without scrolling, worked out as the scroll area
// does: the height its widget needs at the scroll area's width without a bar, less the height it has.
int heightNotShown(QScrollArea* scroll) {
  if (!scroll->isVisible()) return 0;
  QWidget* held = scroll->widget();
  const QRect room = scroll->contentsRect();
  const bool byWidth = held->layout() ? held->layout()->hasHeightForWidth() : held->sizePolicy().hasHeightForWidth();
  const int needs = byWidth ? held->heightForWidth(room.width())
                            : std::max(held->minimumSizeHint().height(), held->minimumHeight());
  return needs - room.height();
}

// The rest of a double-click whose first click closed a layer. Qt sends the second press, as a
// double-click, to whatever lies under the pointer by then: a message takes it for a heart, a button
// for a press. While the layer is open this watches the left presses that land in it; when the layer
// is hidden within the double-click time of one, the second press of that double-click, its
// double-click event and its release reach nothing in the window. It ends with that release, when
// the pointer leaves the spot, or when the double-click time is over.
class DoubleClickThrough : public QObject {
 public:
  explicit DoubleClickThrough(QWidget* layer) : QObject(layer), layer_(layer) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (armed_) return window_ && eat(receiver, event);
    if (receiver == layer_ && event->type() == QEvent::HideToParent) {
      closed();
    } else if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
               receiver->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(receiver);
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && (widget == layer_ || layer_->isAncestorOf(widget))) {
        pressedAt_ = mouse->globalPosition();
        pressTime_ = mouse->timestamp();
        sincePress_.start();
      }
    }
    return false;
  }

 private:
  static int interval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

  void closed() {
    if (!sincePress_.isValid() || sincePress_.elapsed() >= interval()) return;
    // Outlives the layer, which goes once this turn of the event loop is over.
    armed_ = true;
    window_ = layer_->window();
    setParent(window_);
    // Event times decide; this only takes the watch away once no double-click can be under way.
    QTimer::singleShot(2 * interval(), this, [this] { end(); });
  }

  bool near(const QMouseEvent* mouse) const {
    const int most = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    const QPointF moved = mouse->globalPosition() - pressedAt_;
    return std::abs(moved.x()) <= most && std::abs(moved.y()) <= most;
  }

  bool eat(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseMove)
      return false;
    const bool aimed = receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window() == window_
                                                : receiver == window_->windowHandle();
    if (!aimed) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseMove) {
      if (!near(mouse)) end();
      return false;
    }
    if (type == QEvent::MouseButtonRelease) {
      // Only the release of a press eaten here; the first click's own release goes its way.
      if (!downEaten_ || mouse->button() != Qt::LeftButton) return false;
      end();
    } else {
      const bool inTime = mouse->timestamp() >= pressTime_ && mouse->timestamp() - pressTime_ < quint64(interval());
      if (mouse->button() != Qt::LeftButton || !inTime || !near(mouse)) {
        end();
        return false;
      }
      downEaten_ = true;
    }
    event->accept();  // and not handed on to the widgets around the one aimed at
    return true;
  }

  void end() {
    qApp->removeEventFilter(this);
    deleteLater();
  }

  QWidget* layer_;
  bool armed_ = false;        // the layer closed on a click
  QPointer<QWidget> window_;  // whose events are eaten then
  QPointF pressedAt_;
  quint64 pressTime_ = 0;
  QElapsedTimer sincePress_;
  bool downEaten_ = false;
};

}  // namespace

ZvLayer::ZvLayer(QWidget* window, QWidget* content, Place place, QPoint at, bool dismissible)
    : QWidget(window), content_(content), where_(place), at_(at), dismissible_(dismissible) {
  setObjectName("zvLayer");
  setAttribute(Qt::WA_DeleteOnClose);
  // Takes the keyboard when nothing in it has it, but is no stop of Tab: Tab goes round the content.
  setFocusPolicy(Qt::ClickFocus);
  new DoubleClickThrough(this);
  content->setParent(this);
  content->setProperty("zvLayer", QVariant::fromValue<QObject*>(this));
  window->installEventFilter(this);
  setGeometry(window->rect());
  // The keyboard goes back to where it was when this layer closes; while the layer is the newest over
  // its window it keeps the keyboard, also when the widget that had it is built again.
  focusBefore_ = QApplication::focusWidget();
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
  // What the user writes and chooses in the content's fields, also in fields made after it opened:
  // those are met when they get the keyboard, or when the content lays itself out again.
  watchAllEdits();
  editWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { watchEdits(now); });
  placeContent();
  // A window follows what its scroll areas hold: a request to lay them out again may mean it grew. The
  // content may build itself again (a tab, a language), so its own requests look for new scroll areas.
  content->installEventFilter(this);
  if (place == Place::Center) watchScrolls();
  content->show();
  overShown_ = overShownPixels();
  if (overShown_) setAttribute(Qt::WA_OpaquePaintEvent);
  QWidget::show();
  raise();
  takeKeyboard(this);
}

QCoro::Task<QVariant> ZvLayer::show(QWidget* anchor, QWidget* content, Place place, QPoint at, bool dismissible) {
  QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window) {
    delete content;
    co_return QVariant();
  }
  ZvLayerWait wait;
  auto* layer = new ZvLayer(window, content, place, at, dismissible);
  layer->wait_ = &wait;
  const auto result = co_await qCoro(&wait, &ZvLayerWait::closed);
  co_return result;
}

ZvLayer::~ZvLayer() {
  // QWidget's destructor moves the focus on, when this is no longer a layer.
  disconnect(focusWatch_);
  disconnect(editWatch_);
  if (done_) return;
  done_ = true;
  if (wait_) emit wait_->closed(QVariant());
}

void ZvLayer::close(QWidget* content, QVariant result) {
  if (!content) return;
  if (auto* layer = qobject_cast<ZvLayer*>(content->property("zvLayer").value<QObject*>())) layer->finish(result);
}

void ZvLayer::closeAll(QWidget* window) {
  if (!window) return;
  // Newest first: a menu opened from a window closes before the window.
  const QList<ZvLayer*> layers = window->findChildren<ZvLayer*>(Qt::FindDirectChildrenOnly);
  for (auto it = layers.crbegin(); it != layers.crend(); ++it) (*it)->finish({});
}

namespace {

// The text of a plain or rich text box; null for any other widget.
QTextDocument* textBoxDocument(QWidget* widget) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return plain->document();
  if (auto* rich = qobject_cast<QTextEdit*>(widget)) return rich->document();
  return nullptr;
}

// Whether a widget, or one it lies in up to `top`, is marked with noDraft().
bool markedNoDraft(const QWidget* part, const QWidget* top) {
  for (const QWidget* w = part; w && w != top; w = w->parentWidget())
    if (w->property("zvNoDraft").toBool()) return true;
  return false;
}

// The value of a control the user picks in: a list's pick, a tick; none for any other widget.
QVariant choiceOf(const QWidget* control) {
  if (const auto* list = qobject_cast<const QComboBox*>(control)) return list->currentIndex();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control); button && button->isCheckable())
    return button->isChecked();
  return {};
}

// The value a control opened with, kept on it.
constexpr const char* kOpenedWith = "zvOpenedWith";

// The values the controls in `part` hold now become those they opened with.
void keepValuesAsOpened(QWidget* part) {
  if (!part) return;
  QList<QWidget*> controls = part->findChildren<QWidget*>();
  controls << part;
  for (QWidget* control : controls)
    if (control->property(kOpenedWith).isValid()) control->setProperty(kOpenedWith, choiceOf(control));
}

// A field the user writes in: a text box that takes the keyboard and is not for looking things up.
bool writable(QWidget* widget, const QWidget* top) {
  bool editable = false;
  if (auto* line = qobject_cast<QLineEdit*>(widget)) editable = !line->isReadOnly();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) editable = !plain->isReadOnly();
  else if (auto* rich = qobject_cast<QTextEdit*>(widget)) editable = !rich->isReadOnly();
  return editable && widget->isEnabled() && widget->isVisibleTo(widget->window()) &&
         (widget->focusPolicy() & Qt::ClickFocus) && !markedNoDraft(widget, top);
}

}  // namespace

void takeKeyboard(QWidget* opened) {
  if (!opened) return;
  // A field the content gave the keyboard to as it was shown keeps it.
  if (QWidget* now = opened->window()->focusWidget(); now && opened->isAncestorOf(now) && now->isVisible()) return;
  // Else the first field to write in, in the order Tab goes.
  for (QWidget* w = opened->nextInFocusChain(); w && w != opened; w = w->nextInFocusChain()) {
    if (opened->isAncestorOf(w) && writable(w, opened)) {
      w->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  opened->setFocus(Qt::OtherFocusReason);
}

LayerSend::LayerSend(QWidget* form) : form_(form) { ZvLayer::sending(form, true); }

LayerSend::~LayerSend() {
  if (form_) ZvLayer::sending(form_, false);
}

void LayerSend::went(const QList<QWidget*>& parts) {
  if (form_) ZvLayer::sent(form_, parts);
}

ZvLayer* ZvLayer::holding(QWidget* inside) {
  for (QWidget* w = inside; w; w = w->parentWidget())
    if (auto* layer = qobject_cast<ZvLayer*>(w->property("zvLayer").value<QObject*>())) return layer;
  return nullptr;
}

void ZvLayer::edited(QWidget* inside) {
  if (ZvLayer* layer = holding(inside)) layer->chose_ = true;
}

void ZvLayer::chosen(QWidget* control) {
  if (ZvLayer* layer = holding(control); layer && !layer->noDraftIn(control)) layer->picked(control);
}

void ZvLayer::picked(QWidget* control) {
  if (!choiceOf(control).isValid()) {
    chose_ = true;  // a choice the form keeps itself: it counts as made
    return;
  }
  // A kit button not looked over yet tells of its click once it has toggled: it opened the other way.
  if (!control->property(kOpenedWith).isValid() && qobject_cast<QAbstractButton*>(control))
    control->setProperty(kOpenedWith, !choiceOf(control).toBool());
  if (!pickedIn_.contains(control)) pickedIn_ << control;
}

void ZvLayer::sending(QWidget* inside, bool on) {
  if (ZvLayer* layer = holding(inside)) layer->sending_ = on;
}

void ZvLayer::sent(QWidget* inside, const QList<QWidget*>& parts) {
  ZvLayer* layer = holding(inside);
  if (!layer) return;
  layer->sending_ = false;
  if (parts.isEmpty()) {
    layer->chose_ = false;
    layer->typedIn_.clear();
    layer->pickedIn_.clear();
    keepValuesAsOpened(layer->content_);
    return;
  }
  const auto went = [&parts](const QWidget* w) {
    return std::any_of(parts.begin(), parts.end(), [w](const QWidget* part) { return part && (part == w || part->isAncestorOf(w)); });
  };
  layer->typedIn_.removeIf([&](const QPointer<QWidget>& field) { return field && went(field); });
  layer->pickedIn_.removeIf([&](const QPointer<QWidget>& control) { return control && went(control); });
  for (QWidget* part : parts) keepValuesAsOpened(part);
}

void ZvLayer::keepOpen(QWidget* part, bool on) {
  if (part) part->setProperty("zvKeepOpen", on);
}

bool ZvLayer::keptOpen() const {
  if (!content_) return false;
  if (content_->property("zvKeepOpen").toBool()) return true;
  const QList<QWidget*> parts = content_->findChildren<QWidget*>();
  return std::any_of(parts.begin(), parts.end(), [](const QWidget* w) { return w->property("zvKeepOpen").toBool(); });
}

bool ZvLayer::noDraftIn(const QWidget* part) const { return markedNoDraft(part, this); }

void ZvLayer::dismissed() {
  // A send on its way keeps the layer open: its answer, a refusal or a confirmation, is shown in it.
  if (done_ || asking_ || sending_ || keptOpen()) return;
  if (holdsWriting()) launch(askToDiscard());
  else finish({});
}

bool ZvLayer::holdsWriting() const {
  if (chose_) return true;
  // A control gone since it was picked in can no longer be compared: its pick counts.
  for (const QPointer<QWidget>& control : pickedIn_)
    if (!control || choiceOf(control) != control->property(kOpenedWith)) return true;
  // A field emptied since, by the user or by the form once it sent what it held, has nothing to lose.
  for (const QPointer<QWidget>& field : typedIn_) {
    if (auto* line = qobject_cast<QLineEdit*>(field.data()); line && !line->text().isEmpty()) return true;
    if (const QTextDocument* box = textBoxDocument(field.data()); box && !box->isEmpty()) return true;
  }
  return false;
}

QCoro::Task<> ZvLayer::askToDiscard() {
  QPointer<ZvLayer> self(this);
  asking_ = true;
  QCoro::Task<bool> asked = zvConfirm(this, icons::trash, trTitle("Discard what you wrote?", "Tupa ulichoandika?"), {},
                                      zv::tr("Discard", "Tupa"), true, zv::tr("Keep writing", "Endelea kuandika"));
  // The question opened at once: it is the newest layer over the window.
  const QList<ZvLayer*> layers = parentWidget()->findChildren<ZvLayer*>(Qt::FindDirectChildrenOnly);
  if (!layers.isEmpty() && layers.last() != this) question_ = layers.last();
  const bool discard = co_await std::move(asked);
  if (!self) co_return;
  asking_ = false;
  question_ = nullptr;
  if (discard) finish({});
}

void ZvLayer::watchAllEdits() {
  if (!content_) return;
  watchEdits(content_);
  for (QWidget* field : content_->findChildren<QWidget*>()) watchEdits(field);
}

void ZvLayer::watchEdits(QWidget* field) {
  if (!field || !content_ || done_ || (field != content_ && !content_->isAncestorOf(field))) return;
  if (field->property("zvEditsWatched").toBool() || noDraftIn(field)) return;
  const auto noted = [this, typed = QPointer<QWidget>(field)] {
    if (!typedIn_.contains(typed)) typedIn_ << typed;
  };
  const auto onPick = [this, control = QPointer<QWidget>(field)] {
    if (control) picked(control);
  };
  // A text box's own edits are undoable steps; setting its whole text, as a form does to fill it in,
  // adds none. A button's click and a list's activation come from the user alone; the kit's own buttons
  // tell of their choices themselves, also those built later (ZvPressable::run). A control with a value
  // keeps the one it opened with, to tell a pick that changes nothing.
  auto* button = qobject_cast<QAbstractButton*>(field);
  if (auto* line = qobject_cast<QLineEdit*>(field))
    connect(line, &QLineEdit::textEdited, this, noted);
  else if (QTextDocument* box = textBoxDocument(field))
    connect(box, &QTextDocument::undoCommandAdded, this, noted);
  else if (auto* list = qobject_cast<QComboBox*>(field))
    connect(list, &QComboBox::activated, this, onPick);
  else if (button && button->isCheckable() && !qobject_cast<ZvPressable*>(button))
    connect(button, &QAbstractButton::clicked, this, onPick);
  else if (!button || !button->isCheckable())
    return;
  if (const QVariant value = choiceOf(field); value.isValid()) field->setProperty(kOpenedWith, value);
  field->setProperty("zvEditsWatched", true);
}

void noDraft(QWidget* part) {
  if (part) part->setProperty("zvNoDraft", true);
}

QList<ZvPage*> ZvLayer::pagesOver(QWidget* window) {
  QList<ZvPage*> pages;
  if (!window) return pages;
  for (ZvLayer* layer : window->findChildren<ZvLayer*>(Qt::FindDirectChildrenOnly)) {
    if (layer->done_) continue;
    for (ZvPage* page : layer->findChildren<ZvPage*>())
      if (!page->isFinished() && !ZvPage::of(page->parentWidget())) pages << page;
  }
  return pages;
}

void ZvLayer::finish(const QVariant& result) {
  if (done_) return;
  done_ = true;
  if (question_) question_->finish({});  // no longer about anything
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  const bool hadFocus = holdsFocus();
  hide();
  if (hadFocus) handFocusOn();
  if (wait_) emit wait_->closed(result);
  deleteLater();
}

ZvLayer* ZvLayer::newestOver(QWidget* window) {
  const QList<ZvLayer*> layers = window ? window->findChildren<ZvLayer*>(Qt::FindDirectChildrenOnly) : QList<ZvLayer*>();
  for (auto it = layers.crbegin(); it != layers.crend(); ++it)
    if (!(*it)->done_ && (*it)->isVisible()) return *it;
  return nullptr;
}

bool ZvLayer::holdsFocus() const { return hasFocus() || isAncestorOf(QApplication::focusWidget()); }

void ZvLayer::keepFocus(QWidget* now) {
  if (done_ || !isVisible() || !parentWidget()) return;
  // Focus that went to another window (a popup, another app) or into this layer is left alone.
  if (now && (now->window() != window() || now == this || isAncestorOf(now))) return;
  if (newestOver(parentWidget()) != this) return;
  QTimer::singleShot(0, this, [this] {
    if (!done_ && isVisible() && newestOver(parentWidget()) == this && !holdsFocus() && window()->isActiveWindow())
      setFocus(Qt::OtherFocusReason);
  });
}

void ZvLayer::handFocusOn() {
  QWidget* window = parentWidget();
  if (!window) return;
  // The newest layer still open over the window, if any: Escape then closes that one.
  ZvLayer* under = newestOver(window);
  const auto canTake = [](QWidget* widget) {
    return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
  };
  QWidget* before = focusBefore_.data();
  if (under) {
    if (canTake(before) && under->isAncestorOf(before)) before->setFocus(Qt::OtherFocusReason);
    else under->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (canTake(before) && window->isAncestorOf(before)) {
    before->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Nothing to go back to: the page on top of the app's page stack.
  Navigator* stack = appNavigator() && appNavigator()->window() == window ? appNavigator() : nullptr;
  if (ZvPage* page = stack ? stack->top() : nullptr) page->setFocus(Qt::OtherFocusReason);
}

bool ZvLayer::focusNextPrevChild(bool next) {
  // Tab and Shift+Tab go round the controls in this layer, and never to what lies under it. The
  // widgets are taken in the window's order of focus, as Qt does; going back, the last one met before
  // coming round again is the one before.
  QWidget* from = QApplication::focusWidget();
  if (!from || (from != this && !isAncestorOf(from))) from = this;
  const bool allControls = QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls;
  const Qt::FocusPolicy stop = allControls ? Qt::TabFocus : Qt::StrongFocus;
  QWidget* to = nullptr;
  for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
    if (!isAncestorOf(w) || !w->isEnabled() || !w->isVisibleTo(this)) continue;
    QWidget* proxy = w;
    while (proxy->focusProxy()) proxy = proxy->focusProxy();
    if (proxy == from || !proxy->isEnabled() || (proxy->focusPolicy() & stop) != stop) continue;
    // A compound widget is entered through its proxy only once in each direction.
    if (proxy != w && (next ? proxy->isAncestorOf(w) : w->isAncestorOf(proxy))) continue;
    to = w;
    if (next) break;
  }
  if (to) to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ZvLayer::placeContent() {
  if (!content_) return;
  // A sheet at the bottom may span the whole window; other content keeps 16 from its edges.
  const QSize room = where_ == Place::Bottom ? size() : size() - QSize(32, 32);
  // Content held narrower or lower than it asks is placed at the size it can take.
  QSize hint =
      content_->sizeHint().boundedTo(room).expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize());
  // Content that grew while shown keeps its height as far as the room allows.
  if (grown_) hint.setHeight(std::max(hint.height(), std::min(grown_, room.height())));
  QRect r(QPoint(), hint);
  switch (where_) {
    case Place::Center:
      r.moveCenter(rect().center());
      break;
    case Place::Bottom:
      r.setWidth(qMin(width(), qMax(hint.width(), 360)));
      r.moveBottom(height() - 1);
      r.moveLeft((width() - r.width()) / 2);
      break;
    case Place::At:
      r.moveTopLeft(at_);
      if (r.right() > width() - 8) r.moveRight(width() - 8);
      if (r.bottom() > height() - 8) r.moveBottom(height() - 8);
      break;
  }
  content_->setGeometry(r);
}

void ZvLayer::watchScrolls() {
  scrolls_.removeAll(nullptr);
  for (QScrollArea* scroll : outerScrollAreas(content_)) {
    if (scrolls_.contains(scroll)) continue;
    scrolls_ << scroll;
    scroll->viewport()->installEventFilter(this);
  }
}

void ZvLayer::refitSoon() {
  if (refitDue_) return;
  refitDue_ = true;
  // Once the content has laid itself out: its new scroll areas then have their sizes.
  QTimer::singleShot(0, this, [this] {
    refitDue_ = false;
    if (done_ || !content_) return;
    watchScrolls();
    growContent();
  });
}

void ZvLayer::growContent() {
  if (!content_) return;
  int hidden = 0;
  for (const QPointer<QScrollArea>& scroll : scrolls_)
    if (scroll) hidden = std::max(hidden, heightNotShown(scroll));
  const QRect room = rect().adjusted(16, 16, -16, -16);
  QRect r = content_->geometry();
  const int height = std::min(room.height(), r.height() + hidden);
  if (height <= r.height()) return;
  if (content_->maximumHeight() < height) content_->setMaximumHeight(height);  // a window of a fixed height
  grown_ = height;
  // The top stays where the eye is, unless the bottom would pass the room's edge.
  r.setHeight(height);
  if (r.bottom() > room.bottom()) r.moveBottom(room.bottom());
  content_->setGeometry(r);
}

bool ZvLayer::overShownPixels() {
  QWidget* top = window();
  // A window on screen has been painted whole once, and its store keeps what it shows.
  const QWindow* handle = top->windowHandle();
  if (!top->isVisible() || !handle || !handle->isExposed() || top->testAttribute(Qt::WA_TranslucentBackground))
    return false;
  // Paints still due are made first, so that the pixels are those of the widgets now.
  QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
  return true;
}

void ZvLayer::seeThrough() {
  if (!overShown_) return;
  overShown_ = false;
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool ZvLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    // A new size repaints the window whole, under the layer too.
    seeThrough();
    setGeometry(parentWidget()->rect());
    placeContent();
  } else if (watched == content_ && event->type() == QEvent::LayoutRequest) {
    if (where_ == Place::Center) refitSoon();
    // Fields the content built since are watched too.
    if (!editsDue_) {
      editsDue_ = true;
      QTimer::singleShot(0, this, [this] {
        editsDue_ = false;
        if (!done_) watchAllEdits();
      });
    }
  } else if (watched != parentWidget() && event->type() == QEvent::LayoutRequest) {
    growContent();  // a viewport of the content's scroll areas
  }
  return false;
}

void ZvLayer::paintEvent(QPaintEvent*) {
  if (overShown_) QTimer::singleShot(0, this, [this] { seeThrough(); });  // once this frame is out
  if (where_ == Place::At) return;  // a menu's layer only catches clicks
  QPainter p(this);
  paintInStrips(p, rect(), [&] { p.fillRect(rect(), QColor(0, 0, 0, 0x66)); });
}

void ZvLayer::mousePressEvent(QMouseEvent* event) {
  if (dismissible_ && content_ && !content_->geometry().contains(event->position().toPoint())) dismissed();
}

void ZvLayer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && dismissible_) {
    dismissed();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- guarded building ----

QWidget* makeFailedView(QWidget* parent) {
  auto* label = new QLabel(zv::tr("This part could not be shown. Go back and try again.",
                                  "Sehemu hii haikuweza kuonyeshwa. Rudi nyuma ujaribu tena."),
                           parent);
  label->setObjectName("zvFailedView");
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setAttribute(Qt::WA_TranslucentBackground);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(0x9E, 0x9E, 0x9E));
  label->setPalette(pal);
  QFont font = label->font();
  font.setPixelSize(12);
  label->setFont(font);
  return label;
}

QWidget* buildGuarded(const std::function<QWidget*()>& build, QWidget* parent) {
  QWidget* built = nullptr;
  if (guarded([&] { built = build(); }) && built) {
    if (parent && built->parentWidget() != parent) built->setParent(parent);
    return built;
  }
  return makeFailedView(parent);
}

ZvPage* guardedPage(const std::function<ZvPage*()>& build) {
  ZvPage* page = nullptr;
  if (guarded([&] { page = build(); }) && page) return page;
  page = new ZvPage;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(makeFailedView(page));
  return page;
}

// ---- the short bar ----

namespace {

class SayBar : public QLabel {
 public:
  explicit SayBar(QWidget* window) : QLabel(window) {
    setObjectName("zvSayBar");
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setMargin(14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
  }

  void say(const QString& text) {
    const bool light = isLight();
    needFace(QString::fromLatin1(kFontText), QFont::DemiBold);
    QFont font(QString::fromLatin1(kFontText));
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, light ? QColor(Qt::white) : Zv::onBrand());
    setPalette(pal);
    background_ = light ? QColor::fromRgba(0xFF15122B) : QColor(Qt::white);
    setText(text);
    QWidget* window = parentWidget();
    const int w = qMin(560, window->width() - 32);
    const int h = heightForWidth(w);
    setGeometry((window->width() - w) / 2, window->height() - h - 24, w, h);
    show();
    raise();
    timer_.start(4000);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(rect(), 14, 14);
    QLabel::paintEvent(event);
  }

 private:
  QTimer timer_;
  QColor background_;
};

}  // namespace

void _say(QWidget* context, const QString& text) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window || text.isEmpty()) return;
  auto* bar = window->findChild<SayBar*>(QStringLiteral("zvSayBar"), Qt::FindDirectChildrenOnly);
  if (!bar) bar = new SayBar(window);
  bar->say(text);
}

void _say(QWidget* context, const std::exception& error) {
  if (const auto* crypto = dynamic_cast<const ZvCryptoException*>(&error)) return _say(context, crypto->message());
  _say(context, QString::fromUtf8(error.what()));
}

void _say(QWidget* context, std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    _say(context, e);
  } catch (...) {
    _say(context, zv::tr("Something went wrong.", "Kuna tatizo. Jaribu tena."));
  }
}

namespace {
QPointer<Navigator>& theAppNavigator() {
  static QPointer<Navigator> navigator;
  return navigator;
}
}  // namespace

Navigator* appNavigator() { return theAppNavigator().data(); }

void setAppNavigator(Navigator* navigator) { theAppNavigator() = navigator; }

}  // namespace zv
