/*
 * Builds the common parts of the tool pages and switches a list page between spinner, note and
 * rows. A finished load goes through toolLoadEnd, whose result showLoad turns into one of the
 * three views. Each view first clears the body's single layout and then sets its margins and
 * alignment anew, since the views share that layout. The form helpers hand their layout and error
 * line back through reference parameters.
 */
#include "ui/tools/tool_lists.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/text_fields.h"

namespace zv {

QString toolFailure(std::exception_ptr failure) {
  return _failureText(failure, zv::tr("Something went wrong.", "Kuna tatizo. Jaribu tena."));
}

QVBoxLayout* toolPageColumn(ZvPage* page, PageBar* bar) {
  fillPanel(page);
  auto* column = flushColumn(page);
  column->addWidget(bar);
  return column;
}

// Returns the body widget and sets `form` to its column, to which the caller adds the fields.
QWidget* toolForm(QVBoxLayout*& form, QWidget* parent) {
  auto* body = new QWidget(parent);
  form = new QVBoxLayout(body);
  form->setContentsMargins(18, 4, 18, 18);
  form->setSpacing(6);
  return body;
}

QLineEdit* toolNameField(QWidget* form, const QString& name, int most, const QString& hint, const QString& text) {
  auto* field = new QLineEdit(form);
  field->setObjectName(name);
  field->setFont(zvFont(16));
  field->setMinimumHeight(44);
  limitField(field, most);
  field->setPlaceholderText(hint);
  field->setText(text);
  return field;
}

BrandButton* addToolFormEnd(QVBoxLayout* form, QWidget* body, ErrorLine*& error, const QString& label,
                            const QString& name, Action press) {
  // `error` is set before the button exists, so it is filled in by the time a press can happen.
  error = new ErrorLine(body);
  form->addWidget(error);
  auto* button = new BrandButton(label, std::move(press), body);
  button->setObjectName(name);
  form->addSpacing(8);
  form->addWidget(button);
  return button;
}

// A failure outranks readiness. An empty error with loading off is what lets showLoad go on to the
// list.
ToolLoad toolLoadEnd(std::exception_ptr failure, bool ready) {
  if (failure) return {false, toolFailure(failure)};
  return {false, ready ? QString() : _notReady()};
}

// The layout installs itself on the widget; the show methods rely on layout() not being null.
ToolListBody::ToolListBody(QWidget* parent) : QWidget(parent) { new QVBoxLayout(this); }

// Expects an emptied body. The margins and alignment set here stay on the layout until showList
// resets them.
void ToolListBody::showCentred(QWidget* widget) {
  QLayout* holder = layout();
  holder->setContentsMargins(28, 28, 28, 28);
  holder->setAlignment(Qt::AlignCenter);
  holder->addWidget(widget);
}

void ToolListBody::showLoading(const QString& name) {
  clearLayout(layout());
  auto* spinner = new ZvSpinner(36, 28, 3, this);
  spinner->setObjectName(name);
  showCentred(spinner);
}

void ToolListBody::showNote(const QString& text, const QString& name) {
  clearLayout(layout());
  QLabel* note = zvTextLabel(text, zvFont(14.5), Zv::muted(), this);
  note->setObjectName(name);
  note->setAlignment(Qt::AlignCenter);
  showCentred(note);
}

void ToolListBody::showList(QMargins margins, int spacing,
                            const std::function<void(QVBoxLayout* rows, QWidget* content)>& fill) {
  QLayout* holder = layout();
  clearLayout(holder);
  // Undoes the centring left by a spinner or note, so that the scroll area can fill the body.
  holder->setAlignment({});
  holder->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(margins);
  rows->setSpacing(spacing);
  fill(rows, content);
  holder->addWidget(zvScrollArea(content, this));
}

void ToolListBody::showLoad(const ToolLoad& load, const QString& prefix,
                            const std::function<void(QVBoxLayout* rows, QWidget* content)>& fill) {
  // Loading is tested first because a fresh ToolLoad has an empty error and would otherwise pass
  // for a finished list.
  if (load.loading) return showLoading(prefix + QStringLiteral("Loading"));
  if (!load.error.isEmpty()) return showNote(load.error, prefix + QStringLiteral("Error"));
  showList({18, 18, 18, 18}, 10, fill);
}

void ToolListBody::addNewButton(QVBoxLayout* rows, QWidget* content, const QString& label, const QString& name,
                                Action press) {
  auto* make = new BrandButton(label, std::move(press), content);
  make->setObjectName(name);
  rows->addSpacing(6);
  rows->addWidget(make);
  // Takes up the spare height below the button, so rows added after this call would end up at the
  // bottom.
  rows->addStretch();
}

}  // namespace zv
