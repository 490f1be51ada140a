/*
 * Builds the widgets of a form column and runs a form's send. run() puts the work between begin()
 * and stop(), which set busy_ and error_ and then call redraw_; show() carries those two onto the
 * error line and the button, so the redraw has to call it. Changes in watched fields reach
 * changed(), which drops an error they may have settled. ZvLayer is told of the send too, and
 * keeps a window open meanwhile.
 */
#include "ui/kit/form_column.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "net/api.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/tokens.h"

namespace zv {

QWidget* makeForm(QVBoxLayout*& column, int maxWidth, QMargins margins, int spacing) {
  auto* form = new QWidget;
  form->setMaximumWidth(maxWidth);
  column = new QVBoxLayout(form);
  column->setContentsMargins(margins);
  column->setSpacing(spacing);
  return form;
}

// The box layout splits the width the form cannot take evenly: a form of at most 560 in 800 gets
// 120 on each side.
QScrollArea* centredScroll(QWidget* form, QWidget* parent) {
  auto* outer = new QWidget;
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(form);
  return zvScrollArea(outer, parent);
}

QScrollArea* readableColumn(QVBoxLayout*& column, QWidget* parent, QMargins margins, int spacing) {
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 0);
  QWidget* content = makeForm(column, 640, margins, spacing);
  centre->addStretch(1);
  // At 510 wide the shares give 5, 500 and 5; at 1000 the column stops at 640 and each side gets
  // 180.
  centre->addWidget(content, 100);
  centre->addStretch(1);
  return zvScrollArea(holder, parent);
}

QLabel* formText(const QFont& font, const QColor& ink, QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, ink);
  label->setPalette(pal);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

QLabel* formCaption(const QString& text, QWidget* parent) {
  QLabel* label = formText(zvFont(13, QFont::DemiBold), Zv::text(), parent);
  label->setText(text);
  return label;
}

QLabel* formErrorLine(QWidget* parent, const QString& name) { return formText(zvFont(13), Zv::bad(), parent, name); }

FormSend::FormSend(ZvPage* page, std::function<void()> redraw) : page_(page), redraw_(std::move(redraw)) {}

// FormSend is no QObject, so Qt does not end these connections with it, and their lambdas hold
// `this`.
FormSend::~FormSend() {
  // The fields may outlive this send, which is a member of their page.
  for (const QMetaObject::Connection& connection : watched_) QObject::disconnect(connection);
}

void FormSend::setError(QString error, Cause cause) {
  error_ = std::move(error);
  cause_ = error_.isEmpty() ? nullptr : cause;
}

// Each connection has the field as its context and ends with it. A null field, or one of another
// kind, is passed over.
void FormSend::watch(std::initializer_list<QObject*> fields) {
  for (QObject* field : fields) {
    if (!field) continue;
    const auto change = [this, field] { changed(field); };
    if (auto* line = qobject_cast<QLineEdit*>(field))
      watched_.push_back(QObject::connect(line, &QLineEdit::textChanged, line, change));
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
      watched_.push_back(QObject::connect(plain, &QPlainTextEdit::textChanged, plain, change));
    else if (auto* rich = qobject_cast<QTextEdit*>(field))
      watched_.push_back(QObject::connect(rich, &QTextEdit::textChanged, rich, change));
    else if (auto* box = qobject_cast<QAbstractButton*>(field))
      watched_.push_back(QObject::connect(box, &QAbstractButton::toggled, box, change));
    else if (auto* list = qobject_cast<QComboBox*>(field))
      watched_.push_back(QObject::connect(list, &QComboBox::currentIndexChanged, list, change));
  }
}

void FormSend::changed(Cause cause) {
  // An error about field A stays when B changes; one with no cause goes at any change. It is
  // cleared before the redraw, so a redraw that alters a watched field returns here.
  if (error_.isEmpty() || (cause_ && cause_ != cause)) return;
  setError({});
  redraw_();
}

// Held as plain pointers: a page that builds these widgets again must call this before the next
// show().
void FormSend::setEnd(QLabel* errorLine, BrandButton* button) {
  errorLine_ = errorLine;
  button_ = button;
}

void bringIntoSight(QWidget* top, QWidget* bottom) {
  if (!top || !bottom) return;
  // Once the layouts have taken the new line in, and a window over the app has grown with it.
  QTimer::singleShot(0, bottom, [top = QPointer<QWidget>(top), bottom = QPointer<QWidget>(bottom)] {
    if (!top || !bottom) return;
    // Due layout requests are carried out now, or the scrolling would go by the old sizes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollArea* scroll = nullptr;
    for (QWidget* w = bottom->parentWidget(); w && !scroll; w = w->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(bottom))
        scroll = area;
    if (!scroll || !scroll->widget()->isAncestorOf(top)) return;
    if (bottom->isVisible()) scroll->ensureWidgetVisible(bottom, 0, 12);
    // The top one comes last, so it wins when both do not fit.
    if (top->isVisible()) scroll->ensureWidgetVisible(top, 0, 12);
  });
}

void FormSend::show(const QString& label) const {
  if (errorLine_) {
    // A new error is brought into sight with the button, where the form scrolls.
    const bool fresh = !error_.isEmpty() && (errorLine_->isHidden() || errorLine_->text() != error_);
    // Set after `fresh` is worked out from the old text, so drawing the same error again does not
    // scroll again.
    errorLine_->setText(error_);
    errorLine_->setVisible(!error_.isEmpty());
    if (fresh) bringIntoSight(errorLine_, button_ ? static_cast<QWidget*>(button_) : errorLine_);
  }
  if (!button_) return;
  button_->setText(label);
  button_->setBusy(busy_);
  button_->update();
}

QWidget* FormSend::anchor() const {
  if (page_) return page_.data();
  return button_;
}

void FormSend::begin() {
  busy_ = true;
  ZvLayer::sending(anchor(), true);
  setError({});
  redraw_();
}

void FormSend::stop(QString error) {
  busy_ = false;
  ZvLayer::sending(anchor(), false);
  setError(std::move(error));
  redraw_();
}

void FormSend::went() { ZvLayer::sent(anchor()); }

// `work` is held by value, so the lambda and its captures last while its own coroutine is
// suspended.
QCoro::Task<bool> FormSend::run(std::function<QCoro::Task<>()> work) {
  // This send is a member of the page: it lives while the page does.
  const QPointer<ZvPage> page = page_;
  begin();
  QString failure;
  bool done = false;
  try {
    co_await work();
    done = true;
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    if (page) stop();
    throw;
  }
  // `page` lies in the coroutine's frame and can be read when `this` has gone with the page; page_
  // cannot.
  if (!page || page->isFinished()) co_return false;
  stop(failure);
  if (done) went();
  co_return done;
}

}  // namespace zv
