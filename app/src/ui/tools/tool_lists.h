#pragma once
// What the tool pages share: how a failure reads, the page with its bar, the form column with its name
// field and its end, and the body of a list page, which shows a spinner while it loads, a note in the
// middle after a failure or when there is nothing, or else the list.
#include <QMargins>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

#include "ui/kit/controls.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class ErrorLine;
class PageBar;
class ZvPage;

// A failure as the tool pages say it: the server's or the crypto text, else the error's own, else a
// general one.
QString toolFailure(std::exception_ptr failure);

// Fills the page with the panel colour and puts the tool bar (back, the title) on top of its bare column.
QVBoxLayout* toolPageColumn(ZvPage* page, PageBar* bar);
// The form column of a tool page.
QWidget* toolForm(QVBoxLayout*& form, QWidget* parent = nullptr);
// The name field of a tool form: at most `most` characters.
QLineEdit* toolNameField(QWidget* form, const QString& name, int most, const QString& hint, const QString& text);
// The end of a tool form: the error line, then the main button.
BrandButton* addToolFormEnd(QVBoxLayout* form, QWidget* body, ErrorLine*& error, const QString& label,
                            const QString& name, Action press);

// What a list page knows of its load: loading until it ends, then the failure (empty when it went).
struct ToolLoad {
  bool loading = true;
  QString error;
};
// How a load that has ended reads: its failure, else "not ready" while the store is not.
ToolLoad toolLoadEnd(std::exception_ptr failure, bool ready);
// Awaits the work: the failure as the tool pages say it, or an empty text when it went.
template <typename T>
QCoro::Task<QString> toolAttempt(QCoro::Task<T> work) {
  try {
    co_await std::move(work);
  } catch (...) {
    co_return toolFailure(std::current_exception());
  }
  co_return QString();
}
// Awaits a store's load.
template <typename T>
QCoro::Task<ToolLoad> loadTool(QCoro::Task<T> load, bool (*ready)()) {
  std::exception_ptr failure;
  try {
    co_await std::move(load);
  } catch (...) {
    failure = std::current_exception();
  }
  co_return toolLoadEnd(failure, ready());
}

class ToolListBody : public QWidget {
 public:
  explicit ToolListBody(QWidget* parent);
  void showLoading(const QString& name);
  void showNote(const QString& text, const QString& name);
  // The list in a scroll area: `fill` puts the rows into `rows`, the column of `content`.
  void showList(QMargins margins, int spacing, const std::function<void(QVBoxLayout* rows, QWidget* content)>& fill);
  // The spinner (`<prefix>Loading`) while loading, the failure (`<prefix>Error`), else the list with the
  // tool pages' margins.
  void showLoad(const ToolLoad& load, const QString& prefix,
                const std::function<void(QVBoxLayout* rows, QWidget* content)>& fill);
  // The list's last row: the button that makes a new one.
  static void addNewButton(QVBoxLayout* rows, QWidget* content, const QString& label, const QString& name,
                           Action press);

 private:
  // Puts the widget alone in the middle of the emptied body.
  void showCentred(QWidget* widget);
};

}  // namespace zv
