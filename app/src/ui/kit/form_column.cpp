#include "ui/kit/form_column.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/kit/controls.h"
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

QScrollArea* centredScroll(QWidget* form, QWidget* parent) {
  auto* outer = new QWidget;
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(form);
  return zvScrollArea(outer, parent);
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

}  // namespace zv
