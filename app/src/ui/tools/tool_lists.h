#pragma once
// What the tool pages share: how a failure reads, and the body of a list page, which shows a spinner
// while it loads, a note in the middle after a failure or when there is nothing, or else the list.
#include <QMargins>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

class QVBoxLayout;

namespace zv {

// A failure as the tool pages say it: the server's or the crypto text, else the error's own, else a
// general one.
QString toolFailure(std::exception_ptr failure);

class ToolListBody : public QWidget {
 public:
  explicit ToolListBody(QWidget* parent);
  void showLoading(const QString& name);
  void showNote(const QString& text, const QString& name);
  // The list in a scroll area: `fill` puts the rows into `rows`, the column of `content`.
  void showList(QMargins margins, int spacing, const std::function<void(QVBoxLayout* rows, QWidget* content)>& fill);

 private:
  // Puts the widget alone in the middle of the emptied body.
  void showCentred(QWidget* widget);
};

}  // namespace zv
