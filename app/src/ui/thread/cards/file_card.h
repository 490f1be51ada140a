#pragma once
// The body of a document message: a tap writes the file to the opened-media folder and hands it to the
// desktop's program for its kind.
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

namespace zv {

class CardRow;

class FileCard : public QWidget {
  Q_OBJECT
 public:
  FileCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool own, QWidget* parent = nullptr);
  void setMessage(ChatMessage message);
  CardRow* row() const { return row_; }
  bool busy() const { return busy_; }
  // What a tap does; nothing while an open runs.
  void open();

  QSize sizeHint() const override;

 signals:
  // An open ended (whatever its outcome); the written file's path, or "" when none was written.
  void opened(const QString& path);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<> _open();
  void setBusy(bool busy);
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMessage message_;
  bool own_;
  bool busy_ = false;
  CardRow* row_;
};

}  // namespace zv
