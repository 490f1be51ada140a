#pragma once
// The call views as the rest of the app reaches them. Plain stand-ins for now: the call-return frame
// and the 1:1 call page. The group-call views are in ui/group_call_screen/.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "calls/call_manager.h"
#include "ui/frame.h"
#include "ui/group_call_screen/group_call_screen.h"

class QLabel;

namespace zv {

class ZeloApi;
class ZvWindowButton;

// Wraps the app's pages; shows a bar to return to a minimised call above them while there is one.
class CallReturnFrame : public QWidget {
  Q_OBJECT
 public:
  explicit CallReturnFrame(QWidget* child, QWidget* parent = nullptr);
};

// What the "Tap to return" bar runs with the minimised call; the home shell installs it.
std::function<void(CallPtr)>& returnToCall();

// The full-screen view of a 1:1 call. A plain stand-in for now: the other person's name, the call's
// status line, Accept and Decline while it rings, End otherwise.
class CallScreen : public ZvPage {
  Q_OBJECT
 public:
  CallScreen(CallPtr call, std::shared_ptr<ZeloApi> api, bool fromShell, QWidget* parent = nullptr);
  const CallPtr& call() const { return call_; }
  void rebuild() override;

 private:
  CallPtr call_;
  std::shared_ptr<ZeloApi> api_;
  QLabel* name_;
  QLabel* status_;
  ZvWindowButton* accept_;
  ZvWindowButton* decline_;
  ZvWindowButton* end_;
};

}  // namespace zv
