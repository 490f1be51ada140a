#pragma once
// The attach panel's flows of the conversation pane: media, polls, contacts, money and the shop, and the
// sticker sends. They reach the pane only through the hooks it hands over, so only the pane knows them.
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QWidget;

namespace zv {

class AttachPanel;
class Composer;

// What the flows need of the pane.
struct AttachHooks {
  QWidget* pane = nullptr;  // the parent of the windows the flows open
  Composer* composer = nullptr;
  std::function<QWidget*(const QString&)> barSlot;
  // Runs work with the busy flag on; a failure shows in the short bar.
  std::function<QCoro::Task<>(std::function<QCoro::Task<>()>)> busy;
  std::function<void(const QString&)> say;
  std::function<void(std::exception_ptr)> sayFailure;
  std::function<void()> redraw;
};

class ThreadAttach : public QObject {
 public:
  // Builds the attach panel and the shop and scheduled bars of the pane.
  ThreadAttach(std::shared_ptr<ChatCore> core, ThreadPtr thread, AttachHooks hooks, QObject* parent);

  // The panel's entries and the bars for the pane's present conversation.
  void refresh(ThreadPtr thread);

  // The attach panel's entries: the panel closes first, then the entry's flow runs.
  QCoro::Task<> attach(QString id);
  QCoro::Task<> sendDocument();
  QCoro::Task<> sendGallery();
  QCoro::Task<> sendGif();
  QCoro::Task<> createPoll();
  QCoro::Task<> shareContact();
  QCoro::Task<> shareLocation();
  QCoro::Task<> pesa();
  // The other person's shop; the pane redraws when it closes.
  QCoro::Task<> openShop();
  // The emoji and sticker panel's sends.
  QCoro::Task<> sendSticker(QString id);
  QCoro::Task<> sendPictureSticker(QByteArray png);
  // In a direct chat asks whether to send as view once: none when dismissed; elsewhere false.
  QCoro::Task<std::optional<bool>> askViewOnce(bool isVideo);

  AttachPanel* panel() const { return panel_; }
  QWidget* shopRow() const { return shopRow_; }

 private:
  // Runs a send through the pane's busy flag; the new message shows at once.
  QCoro::Task<> _sendWork(std::function<QCoro::Task<>()> work);

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  AttachHooks hooks_;
  AttachPanel* panel_ = nullptr;
  QWidget* shopRow_ = nullptr;
};

}  // namespace zv
