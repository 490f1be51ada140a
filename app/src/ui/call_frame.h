#pragma once
#include <QWidget>

namespace zv {

// Wraps the app's pages; shows a bar to return to a minimised call above them while there is one.
class CallReturnFrame : public QWidget {
  Q_OBJECT
 public:
  explicit CallReturnFrame(QWidget* child, QWidget* parent = nullptr);
};

}  // namespace zv
