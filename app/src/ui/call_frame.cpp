#include "ui/call_frame.h"

#include <QVBoxLayout>

namespace zv {

CallReturnFrame::CallReturnFrame(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName("zvCallReturnFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
}

}  // namespace zv
