#pragma once
// The navigation frame: one page stack, layers over a page, and the short bar at the bottom.
#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>
#include <QWidget>
#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QTimer;

namespace zv {

// Windows this wide or narrower use the narrow layout: one column, sheets, no Enter to send.
inline constexpr int kNarrowMax = 768;

// A page of the navigator. It reports back through the value it closes with.
class ZvPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Closes this page with a result; the navigator drops it.
  void finish(QVariant result = {});
  bool isFinished() const { return finished_; }
  // The page that holds a widget: the widget itself or its nearest page; null when none does.
  static ZvPage* of(QWidget* widget);
  // Builds the page's texts and colours again after a change of language or theme.
  virtual void rebuild() { update(); }

 signals:
  void finished(QVariant result);

 private:
  friend class Navigator;
  bool finished_ = false;
};

class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit Navigator(QWidget* parent = nullptr);

  // Pushes a page and waits until it closes; gives its result (null when it was removed).
  QCoro::Task<QVariant> push(ZvPage* page);
  // Pushes without waiting for the result.
  void open(ZvPage* page);
  // Closes the top page with a result, unless it is the only one.
  void pop(QVariant result = {});
  // The page becomes the whole stack; every other page closes with no result.
  void replaceAll(ZvPage* page);
  ZvPage* top() const;
  int depth() const { return count(); }
  ZvPage* page(int index) const { return static_cast<ZvPage*>(widget(index)); }

  // The navigator a widget lives under, or null.
  static Navigator* of(QWidget* widget);

 private:
  friend class ZvPage;
  void remove(ZvPage* page, const QVariant& result);
};

// Carries a layer's result to the code waiting for it; it outlives the layer, which may die with its window.
class ZvLayerWait : public QObject {
  Q_OBJECT
 signals:
  void closed(QVariant result);
};

// A layer over the whole window (windows, action menus): content is centred or placed by the caller;
// a click on the scrim or Escape closes it with no result. Where the user changed a field in it (a text
// field they typed in still holds text, or they changed a choice: a tick, a chip, a list's pick, a
// picked day), these first ask "Discard what you wrote?", and the layer stays open with what was
// written unless the user discards it. A choice counts only while it differs from the value the
// control had when the layer opened (or when the form last sent). While a send of the form is on its
// way, neither closes the layer, so its answer is shown where it was asked; what the form has sent is
// no draft. As it opens, the layer leaves the keyboard with a field the content gave it to, or gives
// it to the content's first field to write in. Centred content grows while shown when its scroll
// areas come to hold more than they show (an error line appears), up to 16 from the window's edges.
class ZvLayer : public QWidget {
  Q_OBJECT
 public:
  enum class Place { Center, Bottom, At };
  // Shows content over the window of anchor and waits until it closes.
  static QCoro::Task<QVariant> show(QWidget* anchor, QWidget* content, Place place = Place::Center,
                                    QPoint at = {}, bool dismissible = true);
  // Closes the layer that holds this content widget with a result.
  static void close(QWidget* content, QVariant result = {});
  // Closes every window and menu over this window with no result.
  static void closeAll(QWidget* window);
  // The user changed a choice that a form keeps itself (a chip, a ticked row, a picked day) in the
  // layer that holds `inside`. What the user types in the form's text fields is seen without this, and
  // so are the kit's chips, check boxes, radio buttons, switches, lists to choose from and day pickers.
  static void edited(QWidget* inside);
  // The user changed a control whose value a form sends: as edited(), unless the control lies in a
  // part marked with noDraft().
  static void chosen(QWidget* control);
  // A send of the form in the layer that holds `inside` is on its way (on) or over (off): meanwhile a
  // click beside the layer and Escape do nothing. A send that was refused leaves the draft as it was.
  static void sending(QWidget* inside, bool on);
  // The form sent what the user wrote: nothing in the layer is a draft until the user changes
  // something again. With parts, only what lies in them went (one of several forms in the layer).
  static void sent(QWidget* inside, const QList<QWidget*>& parts = {});
  // While on, a click beside the layer that holds `part` and Escape do nothing: a send that must not
  // be left is under way. Kept on the part, so it holds whenever the part is in a layer.
  static void keepOpen(QWidget* part, bool on);
  // The pages shown in the windows over this window that lie in no other page, oldest window first.
  static QList<ZvPage*> pagesOver(QWidget* window);
  // A layer destroyed with its window closes with no result, so nobody waits for it forever.
  ~ZvLayer() override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab and Shift+Tab go round the layer's own controls.
  bool focusNextPrevChild(bool next) override;

 private:
  ZvLayer(QWidget* window, QWidget* content, Place place, QPoint at, bool dismissible);
  void placeContent();
  // Centred content whose scroll areas no longer show all they hold grows to fit, up to the room the
  // window leaves; it never shrinks while shown.
  void growContent();
  // Watches the content's outer scroll areas, those made since it opened too.
  void watchScrolls();
  // Looks for new scroll areas and grows, once the content's layout request has been handled.
  void refitSoon();
  // A closing layer that had the keyboard gives it to the layer under it, or back to the widget that
  // had it before this one opened, or else to the page on top of the app.
  void handFocusOn();
  // The newest layer still open over the window; null when none is.
  static ZvLayer* newestOver(QWidget* window);
  bool holdsFocus() const;
  // Takes the keyboard back, once the change is over, when it left the newest layer for a widget
  // under it or for none.
  void keepFocus(QWidget* now);
  // The first paint of the layer lays its scrim over the pixels the window shows already, which
  // spares the window a repaint of everything under it; from the next frame on the layer is
  // see-through again, so that changes under it show. False when the window's pixels cannot be
  // trusted to be there (not on screen yet, or see-through itself).
  bool overShownPixels();
  void seeThrough();
  void finish(const QVariant& result);
  // The layer that holds a widget: the nearest content of a layer it lies in; null when none.
  static ZvLayer* holding(QWidget* inside);
  // A click beside the content or Escape: closes the layer, or asks first when the user changed a field
  // in it.
  void dismissed();
  bool holdsWriting() const;
  // Notes a choice the user made in a control: one with a value (a tick, a list's pick) counts while
  // that value differs from the one it opened with; any other counts at once.
  void picked(QWidget* control);
  QCoro::Task<> askToDiscard();
  // Notes what the user types, pastes or drops into a text field of the content, and the choices they
  // make in its check boxes, radio buttons and lists; the program's own filling in is not noted. A part
  // marked with noDraft() is left out.
  void watchEdits(QWidget* field);
  void watchAllEdits();
  // Whether a part of the content, or a widget it lies in, is marked with noDraft().
  bool noDraftIn(const QWidget* part) const;
  // Whether a part that keeps the layer open (keepOpen) is in the content.
  bool keptOpen() const;
  QPointer<QWidget> content_;
  Place where_;
  QPoint at_;
  bool dismissible_;
  bool done_ = false;
  bool overShown_ = false;  // until the first paint is on screen
  int grown_ = 0;           // the height centred content grew to while shown; 0 while it has not
  bool refitDue_ = false;
  bool editsDue_ = false;  // the content's fields are to be looked over again
  QList<QPointer<QScrollArea>> scrolls_;  // the content's outer scroll areas, watched as it grows
  QPointer<QWidget> focusBefore_;         // the widget that had the keyboard when the layer opened
  QMetaObject::Connection focusWatch_;
  QPointer<ZvLayerWait> wait_;
  bool chose_ = false;                 // the user changed a choice the form keeps itself
  bool sending_ = false;               // a send of the form is on its way
  QList<QPointer<QWidget>> typedIn_;   // the text fields the user typed in
  QList<QPointer<QWidget>> pickedIn_;  // the controls with a value the user picked in
  bool asking_ = false;                // "Discard what you wrote?" is open over this layer
  QPointer<ZvLayer> question_;         // that question, closed with this layer
  QMetaObject::Connection editWatch_;  // fields made later are watched when they get the keyboard
};

// Gives the keyboard to a page or window's content that has just opened: it stays with a field the
// content gave it to as it was shown; else it goes to the first field to write in, else to `opened`.
void takeKeyboard(QWidget* opened);

// A send of a form that keeps its own busy state, told to the window that holds the form as FormSend
// tells it: while this lives, a click beside the window and Escape leave it open; went() says the
// form's content went (with parts, what lies in them), so it is no draft until the user changes it.
class LayerSend {
 public:
  explicit LayerSend(QWidget* form);
  ~LayerSend();
  LayerSend(const LayerSend&) = delete;
  LayerSend& operator=(const LayerSend&) = delete;
  void went(const QList<QWidget*>& parts = {});

 private:
  QPointer<QWidget> form_;
};

// Marks a part whose value is no draft: a field whose text only looks things up (a search box), a tab
// or filter that only switches what is shown, a switch or chip that takes effect at once. What the user
// does in it, or in anything inside it, leaves a window holding it to close at once on a click beside
// it or Escape.
void noDraft(QWidget* part);

// Builds a view; when building throws, logs "Zelvoran error: ..." and gives the replacement view.
QWidget* buildGuarded(const std::function<QWidget*()>& build, QWidget* parent = nullptr);
// A page built under the same guard: a failed build gives a page holding the replacement view.
ZvPage* guardedPage(const std::function<ZvPage*()>& build);
// The view shown in place of a part that failed to build.
QWidget* makeFailedView(QWidget* parent = nullptr);

// The short bar at the bottom of a screen. One body for failures: the message of an ApiException or a
// crypto failure, else the error's own text; and the plain-text twin.
void _say(QWidget* context, const std::exception& error);
void _say(QWidget* context, std::exception_ptr error);
void _say(QWidget* context, const QString& text);

// The one navigator of the run, which the root view sets; null before the root view exists.
Navigator* appNavigator();
void setAppNavigator(Navigator* navigator);

}  // namespace zv
