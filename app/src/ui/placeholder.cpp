/*
 * Builds a green view with an icon glyph above a title, both held in the vertical middle, from
 * nothing more than a palette, two labels and a box layout.
 */
#include "ui/placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/fonts.h"

namespace zv {

QWidget* makePlaceholderRoot(QWidget* parent) {
  auto* root = new QWidget(parent);
  root->setObjectName("zvRoot");
  // A child QWidget does not fill itself with its palette's Window colour unless this is on, so
  // the green set below depends on it.
  root->setAutoFillBackground(true);
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, QColor(0x0B, 0x6E, 0x4F));
  palette.setColor(QPalette::WindowText, Qt::white);
  root->setPalette(palette);

  auto* title = new QLabel(QStringLiteral("Zelvoran"), root);
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignCenter);
  QFont titleFont(kFontTitle);
  titleFont.setPixelSize(44);
  titleFont.setWeight(QFont::ExtraBold);
  title->setFont(titleFont);

  auto* icon = new QLabel(QString(QChar(0xf4ad)), root);  // comment-dots
  icon->setTextFormat(Qt::PlainText);
  icon->setAlignment(Qt::AlignCenter);
  QFont iconFont(kFontIcons);
  iconFont.setPixelSize(56);
  iconFont.setWeight(QFont::Black);
  icon->setFont(iconFont);

  // Equal stretches above and below keep the pair centred at any height.
  auto* layout = new QVBoxLayout(root);
  layout->addStretch();
  layout->addWidget(icon);
  layout->addWidget(title);
  layout->addStretch();
  return root;
}

}  // namespace zv
