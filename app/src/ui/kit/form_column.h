#pragma once
// The form column of a page: captions over fields, notes under them, the one error line and the busy
// main button at the end, in a column of a readable width centred in a scroll area.
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

#include "ui/kit/controls.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace zv {

// A form of at most maxWidth; gives its column in `column`.
QWidget* makeForm(QVBoxLayout*& column, int maxWidth = 560, QMargins margins = {16, 8, 16, 16}, int spacing = 10);
// The form centred across the width of a scroll area.
QScrollArea* centredScroll(QWidget* form, QWidget* parent);
// A readable column (at most 640 wide) across a scroll area: it takes 100 shares of the width and the
// room on each side 1, so it stays centred once at its widest. Gives the scroll area, and the column's
// layout (with these margins and spacing) in `column`.
QScrollArea* readableColumn(QVBoxLayout*& column, QWidget* parent, QMargins margins, int spacing);
// A plain wrapping text of a form. The colour is set on the palette, so the form may change it later.
QLabel* formText(const QFont& font, const QColor& ink, QWidget* parent, const QString& name = {});
// The caption over a field.
QLabel* formCaption(const QString& text, QWidget* parent);
// The form's one error line, empty until the form sets an error.
QLabel* formErrorLine(QWidget* parent, const QString& name = QStringLiteral("zvPageError"));

// Scrolls the scroll area that holds both widgets, once it is laid out, so that they show: the bottom
// one, then the top one over it. For a form's error line and its main button when the form scrolls.
void bringIntoSight(QWidget* top, QWidget* bottom);

class ZvPage;

// A form's send: busy while it is on its way, the form's one error line and its main button. A member
// of the page; it draws through the page's own redraw, and only while the page lives.
//
// An error never outlives its cause: an error about a field goes when that field changes, and an error
// about the form as a whole (a refusal of the server) goes at any change of a watched field.
class FormSend {
 public:
  // What an error is about: a field, or any other thing the form can change (a choice it keeps);
  // null for the form as a whole.
  using Cause = const void*;

  // `redraw` draws the page again. A form with no page (the body of a window) may keep its error here,
  // and begin and stop its sends itself; run() needs the page.
  FormSend(ZvPage* page, std::function<void()> redraw);
  ~FormSend();
  FormSend(const FormSend&) = delete;
  FormSend& operator=(const FormSend&) = delete;

  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  // The error and what it is about.
  void setError(QString error, Cause cause = nullptr);
  // Fields whose changes clear the error (text fields, tick boxes, lists to choose from): a change of
  // one of them counts as changed(field).
  void watch(std::initializer_list<QObject*> fields);
  // Something the form holds changed: the error about it, or about the whole form, goes and the page
  // is drawn again. Nothing happens while there is no error.
  void changed(Cause cause);

  // The widgets show() draws on.
  void setEnd(QLabel* errorLine, BrandButton* button);
  BrandButton* button() const { return button_; }
  // Draws the error line, and the button with the label, busy while a send is on its way.
  void show(const QString& label) const;

  // A send starts: busy, the error cleared, drawn.
  void begin();
  // The send is over: not busy, the error (if any) shown. What the user wrote is a draft again, as
  // before the send, until went() says it went.
  void stop(QString error = {});
  // What the form held went to the server (or its end is not known yet): a window holding the form
  // closes at once on a click beside it or Escape until the user changes something again.
  void went();
  // Begins, awaits the work and stops, with the server's message when the work failed so; any other
  // failure stops the send and passes on. True when the work went and the page is still open; once the
  // page has finished or gone, false and nothing more is drawn. Name the work in a local first: a
  // lambda made inside the co_await is destroyed twice by GCC 12.
  QCoro::Task<bool> run(std::function<QCoro::Task<>()> work);

 protected:
  // The widget the form's window is found from: the page, or the main button of a form with none.
  QWidget* anchor() const;
  QPointer<ZvPage> page_;
  std::function<void()> redraw_;
  bool busy_ = false;
  QString error_;
  Cause cause_ = nullptr;
  std::vector<QMetaObject::Connection> watched_;
  QLabel* errorLine_ = nullptr;
  BrandButton* button_ = nullptr;
};

}  // namespace zv
