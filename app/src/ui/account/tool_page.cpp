/*
 * Builds the frame that the account tool pages fill in: a title bar above a scrolling column, with
 * helpers for labels and one error line. The constructor creates widgets but sets no texts;
 * rebuild() applies the theme colours and then hands over to the subclass's retext(). The error
 * line exists once makeErrorLine() has run, and setError() does nothing before that.
 */
#include "ui/account/tool_page.h"

#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

#include "base/lang.h"
#include "ui/account/account_parts.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"

namespace zv {
// Named, not anonymous: unity builds put several files into one unit.
namespace tool_page_local {

constexpr int kToolColumnWidth = 560;

}  // namespace tool_page_local
using namespace tool_page_local;

AccountField* _password(QWidget* parent, const QString& label) {
  auto* field = new AccountField(parent);
  field->setLabel(label);
  QLineEdit* edit = field->edit();
  edit->setEchoMode(QLineEdit::Password);
  // 8226 is the code point of the bullet, U+2022.
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                            Qt::ImhNoAutoUppercase);
  return field;
}

QString _today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

// ---- the page frame ----

ToolPage::ToolPage(QWidget* parent) : ZvPage(parent) {
  setAutoFillBackground(true);
  auto* page = flushColumn(this);

  auto* bar = new PageBar(QString(), this, PageBarLook::tool().withTitle(std::nullopt, QStringLiteral("zvToolTitle")));
  title_ = bar->title();
  page->addWidget(bar);

  QWidget* body = makeForm(column_, kToolColumnWidth, {18, 10, 18, 24}, 12);
  page->addWidget(centredScroll(body, this), 1);
}

void ToolPage::rebuild() {
  fillPanel(this);
  setTextColor(title_, Zv::text());
  // A page that has not called makeErrorLine() leaves error_ null.
  if (error_) setTextColor(error_, Zv::bad());
  retext();
  update();
}

void ToolPage::setTitle(const QString& title) { title_->setText(title); }

QLabel* ToolPage::addText(const QFont& font, const char* objectName) {
  QLabel* label = accountLabel(nullptr, font);
  label->setObjectName(QString::fromLatin1(objectName));
  column_->addWidget(label);
  return label;
}

// Hands the label back without adding it to the column, so the caller places it; addText() appends
// its label at once.
QLabel* ToolPage::makeErrorLine() {
  error_ = accountLabel(nullptr, zvFont(13, QFont::DemiBold));
  error_->setObjectName("zvError");
  error_->hide();
  return error_;
}

// An empty text hides the line, which is how an earlier failure is cleared.
void ToolPage::setError(const QString& text) {
  if (!error_) return;
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

}  // namespace zv
