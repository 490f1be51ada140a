#pragma once
// What the account tool pages share (backup, my data, number change, deletion): the page frame with
// its back button and title, the password field, the dated file names, and saving and reading files
// through the desktop's dialogs.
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

// Asks where to save with the desktop's save dialog (the name suggested, any file type) and writes
// the bytes there. False when the user cancelled: nothing is written. The write goes to a temporary
// file beside the chosen one that replaces it only once complete, so a failed write leaves no half
// file; failures of the dialog or the write are thrown.
QCoro::Task<bool> _saveFile(QString name, QByteArray bytes);
// The same write without the dialog, on a worker.
QCoro::Task<> writeWholeFile(QString path, QByteArray bytes);

// Lets the user pick one file of any type; none when nothing was picked.
QCoro::Task<std::optional<QString>> pickOneFile(QString title);
// The bytes of a file, read on a worker; none when it is larger than `limit`. Throws when it cannot
// be read.
QCoro::Task<std::optional<QByteArray>> readWholeFile(QString path, qint64 limit);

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
