#pragma once
// The views of a group call: the opener that starts or joins one and shows it, the call view with its
// grid of members, the full-screen ring for a call somebody else started, and the bar a group chat shows
// while its group has a call running.
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "calls/call_clock.h"
#include "calls/group_call.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"

class QLabel;

namespace zv {

class ZvAvatar;

// One member's tile: their video, or their avatar, and along the bottom the name and a status line.
class GroupCallTile : public ZvPressable {
  Q_OBJECT
 public:
  GroupCallTile(QString memberId, std::shared_ptr<ZeloApi> api, QWidget* parent = nullptr);
  // `state`: "me", "connecting", "connected" or "failed".
  void setMember(const QString& name, const QString& avatarUrl, const QString& state, bool muted,
            rtc::RendererPtr video, bool mirrored);
  const QString& memberId() const { return memberId_; }
  const QString& name() const { return name_; }
  const QString& state() const { return state_; }
  bool muted() const { return muted_; }
  // The tile's status line, empty for none.
  QString statusLine() const;
  bool showsVideo() const;
  static QString statusLine(const QString& state, bool muted);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString memberId_, name_, avatarUrl_, state_;
  bool muted_ = false, mirrored_ = false;
  rtc::RendererPtr video_;
  ZvAvatar* avatar_;
  std::shared_ptr<ZeloApi> api_;
};

// A round control with its label under it.
class GroupCallControl : public ZvPressable {
  Q_OBJECT
 public:
  GroupCallControl(Action action, QWidget* parent = nullptr);
  void set(ZvIcon icon, bool crossed, const QString& label, bool off, bool end);
  const QString& label() const { return label_; }
  bool highlighted() const { return off_; }
  bool crossed() const { return crossed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ZvIcon icon_;
  bool crossed_ = false, off_ = false, end_ = false;
  QString label_;
};

// The call view; closes once when the call ends.
class GroupCallScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit GroupCallScreen(GroupCallPtr call, QWidget* parent = nullptr);
  const GroupCallPtr& call() const { return call_; }
  void rebuild() override;

  // For tests and the tiles.
  const std::optional<QString>& focused() const { return focused_; }
  void tapTile(const QString& memberId);
  int columns() const { return columns_; }
  std::vector<GroupCallTile*> tiles() const;
  GroupCallTile* tile(const QString& memberId) const;
  QString statusLine() const;
  GroupCallControl* micControl() const { return mic_; }
  GroupCallControl* cameraControl() const { return camera_; }
  GroupCallControl* speakerControl() const { return speaker_; }
  GroupCallControl* leaveControl() const { return leave_; }
  // Grid columns for n shown members.
  static int columnsFor(int shown);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _changed();
  void _layoutTiles();

  GroupCallPtr call_;
  std::optional<QString> focused_;
  int columns_ = 1;
  ZvAvatar* avatar_;
  QLabel* name_;
  QLabel* status_;
  QLabel* lock_;
  QWidget* grid_;
  std::vector<GroupCallTile*> tiles_;
  GroupCallControl* mic_;
  GroupCallControl* camera_;
  GroupCallControl* speaker_;
  GroupCallControl* leave_;
};

// The full-screen ring of a group call someone else started: yes (Join), no (Ignore) or nothing after
// 30 seconds. It alerts every 2 seconds.
class GroupCallRingScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kAlertMs = 2000;
  static constexpr int kLimitMs = 30000;

  GroupCallRingScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, Json call, QWidget* parent = nullptr);
  ~GroupCallRingScreen() override;
  const Json& callRecord() const { return call_; }
  ThreadPtr thread() const { return thread_; }
  void rebuild() override;
  QString kindLine() const;
  // The clock of the two timers; the switchboard's by default.
  static CallClockPtr& clockForTest();

 private:
  void _stopTimers();

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  Json call_;
  CallTimerPtr alert_, limit_;
  QLabel* secure_;
  ZvAvatar* avatar_;
  QLabel* title_;
  QLabel* kind_;
  GroupCallControl* ignore_;
  GroupCallControl* join_;
};

// The bar of a group chat whose group has a call running; a tap joins it.
class GroupCallBar : public ZvPressable {
  Q_OBJECT
 public:
  GroupCallBar(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  void setThread(ThreadPtr thread);
  // Draws anew from the engine's group-call records.
  void refresh();
  const QString& text() const { return text_; }
  static QString textFor(bool video, int people);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _tap();

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  std::optional<Json> record_;
  QString text_;
};

// Joins the call of an id, or starts one without, and shows the call view until it closes. Every text
// of the call shows in the short bar of `context`.
QCoro::Task<> openGroupCall(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread,
                            std::optional<QString> callId, QString kind);

}  // namespace zv
