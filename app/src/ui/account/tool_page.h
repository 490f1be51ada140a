#pragma once
// What the account tool pages share (backup, my data, number change, deletion): the page frame with
// its back button and title, the password field and the dated file names.
#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/controls.h"
#include "ui/kit/frame.h"

class QLabel;
class QVBoxLayout;

namespace zv {

class AccountField;

// A one-line field with a label that shows "•" for each character, without suggestions.
AccountField* _password(QWidget* parent, const QString& label);

// Today's local date, "yyyy-MM-dd".
QString _today();


// The frame of the account tool pages: a bar with the back button and the title over a scrolling
// column at most 560 wide. Subclasses fill column() and set their texts in retext().
class ToolPage : public ZvPage {
  Q_OBJECT
 public:
  explicit ToolPage(QWidget* parent = nullptr);
  void rebuild() override;

 protected:
  QVBoxLayout* column() const { return column_; }
  void setTitle(const QString& title);
  // Texts and colours of the current language and theme.
  virtual void retext() {}
  // A wrapping plain-text label.
  QLabel* addText(const QFont& font, const char* objectName);
  // The error line, in the failure colour, shown only when not empty.
  QLabel* errorLine() const { return error_; }
  void setError(const QString& text);
  QLabel* makeErrorLine();

 private:
  QLabel* title_;
  QVBoxLayout* column_;
  QLabel* error_ = nullptr;
};

}  // namespace zv
