#pragma once
// The call views as the rest of the app reaches them: the call-return frame and the 1:1 call screen,
// and plain stand-ins for the group-call ring page and the group-call opener.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "calls/call_manager.h"
#include "ui/call_screen/call_return_frame.h"
#include "ui/call_screen/call_screen.h"
#include "ui/frame.h"

class QLabel;

namespace zv {

class ZeloApi;
class ZvWindowButton;

// What the "Tap to return" bar runs with the minimised call; the home shell installs it.
std::function<void(CallPtr)>& returnToCall();

// The full-screen ring of a group call; closes with true when the user joins.
class GroupCallRingScreen : public ZvPage {
  Q_OBJECT
 public:
  GroupCallRingScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, Json call, QWidget* parent = nullptr);
  const Json& callRecord() const { return call_; }
  ThreadPtr thread() const { return thread_; }
  void rebuild() override;

 private:
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  Json call_;
  QLabel* title_;
  ZvWindowButton* join_;
  ZvWindowButton* decline_;
};

// Joins the call of an id, or starts one without, and shows the group-call view.
QCoro::Task<> openGroupCall(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread,
                            std::optional<QString> callId, QString kind);

}  // namespace zv
