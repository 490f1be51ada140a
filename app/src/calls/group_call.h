#pragma once
// One voice or video call among the members of a group chat, as a full mesh: one peer connection to
// every other member in the call, each with audio, video in video calls, and a "state" data channel
// saying whether the microphone and camera are on. The server keeps the membership and relays the
// offers and answers, sealed with the group's chat key. Screens listen to `changed`.
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "calls/call_clock.h"
#include "chat_core/chat_core.h"
#include "net/json.h"
#include "zv/platform/webrtc.h"

namespace zv {

class WebRtcPlugin;

// The connection to one other member.
struct GroupPeer {
  rtc::PeerPtr connection;
  bool offerer = false;
  QString state = QStringLiteral("connecting");  // "connecting", "connected" or "failed"
  bool mic = true;
  bool cam = true;
  rtc::ChannelPtr channel;
  rtc::RendererPtr renderer;
};
using GroupPeerPtr = std::shared_ptr<GroupPeer>;

class GroupCall;
using GroupCallPtr = std::shared_ptr<GroupCall>;

class GroupCall : public QObject, public std::enable_shared_from_this<GroupCall> {
  Q_OBJECT
 public:
  using Say = std::function<void(const QString&)>;

  static constexpr int kPollMs = 1000;
  // While a reply is expected soon (just after entering, after an offer, when a member has just
  // come in), the signals are polled this often, for at most kQuickPollWindowMs after the last cause.
  static constexpr int kQuickPollMs = 150;
  static constexpr int kQuickPollWindowMs = 3000;
  static constexpr int kGatherMs = 4000;
  static constexpr int kGatherStepMs = 100;
  static constexpr int kVideoMaxDefault = 4;
  // A `video_max` that is not a whole number from 1 to this is not believed; the default stands.
  static constexpr int kVideoMaxLimit = 1000;

  // Starts a call in the group (no call id) or joins a running one, as the device's one group call.
  // Refused with a text through `say` while another group call or a one-to-one call runs. The call
  // comes back at once; the join goes on behind it. The WebRTC stack and clock are the switchboard's.
  static GroupCallPtr join(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::optional<QString> callId,
                           QString kind, Say say);
  // A call that is not the device's current one, on the given stack and clock (tests and benchmarks run
  // several members in one process). `start` begins it.
  static GroupCallPtr make(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString kind, Say say,
                           std::shared_ptr<WebRtcPlugin> webrtc, CallClockPtr clock);
  void start(std::optional<QString> callId);

  static GroupCallPtr current();
  static bool running() { return current() != nullptr; }
  // Ids of the group calls that already rang in this run.
  static QSet<QString>& rung();

  ~GroupCall() override;

  // Leaves the call, once; the server is told unless it ended the call or the start failed.
  void end(bool tellServer = true);
  void toggleMute();
  void toggleCamera();
  void toggleSpeaker();

  bool isVideo() const { return kind_ == QLatin1String("video"); }
  const std::shared_ptr<ChatCore>& core() const { return core_; }
  const ThreadPtr& thread() const { return thread_; }
  const QString& kind() const { return kind_; }
  const std::optional<QString>& callId() const { return callId_; }
  const QString& after() const { return after_; }
  const std::vector<Json>& people() const { return people_; }
  const std::vector<std::pair<QString, GroupPeerPtr>>& peers() const { return peers_; }
  GroupPeerPtr peer(const QString& memberId) const;
  const rtc::StreamPtr& stream() const { return stream_; }
  const rtc::RendererPtr& localRenderer() const { return localRenderer_; }
  const Json& iceServers() const { return iceServers_; }
  bool muted() const { return muted_; }
  bool cam() const { return cam_; }
  bool speaker() const { return speaker_; }
  bool videoAllowed() const { return videoAllowed_; }
  bool ended() const { return ended_; }
  bool polling() const { return polling_; }
  int videoMax() const { return videoMax_; }

  // The cap of every video sender for n connected peers, in bits per second.
  static int videoBitrate(int connectedPeers);
  // The steps, reachable for tests.
  QCoro::Task<> _pollOnce();
  void _offerTo(const QString& memberId);
  void _videoBudget();

 signals:
  void changed();

 private:
  GroupCall(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString kind, Say say,
            std::shared_ptr<WebRtcPlugin> webrtc, CallClockPtr clock);

  QCoro::Task<> _start(std::optional<QString> callId);
  QCoro::Task<rtc::StreamPtr> _media(bool audio, bool video);
  QCoro::Task<GroupPeerPtr> _makePeer(QString memberId, bool offerer);
  QCoro::Task<> _offer(QString memberId);
  QCoro::Task<GroupPeerPtr> _answer(QString from, rtc::SessionDescription offer);
  QCoro::Task<> _sendAnswer(QString from, GroupPeerPtr peer);
  void _pollSoon();
  QCoro::Task<> _gathered(rtc::PeerPtr peer);
  QCoro::Task<> _cameraOn();
  QCoro::Task<> _speakerTo(bool on, bool flipBackOnFailure);
  QCoro::Task<> _leave(QString callId);
  void _wire(const QString& memberId, const GroupPeerPtr& peer, rtc::ChannelPtr channel);
  void _stopCamera();
  void _watchDevice(const rtc::TrackPtr& track);
  void _lostDevice(const rtc::TrackPtr& track);
  void _failPeer(const QString& memberId, GroupPeerPtr peer);
  void _sendState(const GroupPeerPtr& only = nullptr);
  void _closePeer(const GroupPeerPtr& peer);
  void _removePeer(const QString& memberId);
  void _putPeer(const QString& memberId, GroupPeerPtr peer);
  QString _seal(const rtc::PeerConnection& peer);
  void _say(const QString& text);
  void _notify() { emit changed(); }

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  QString kind_;
  std::optional<QString> callId_;
  QString after_;
  std::vector<Json> people_;
  std::vector<std::pair<QString, GroupPeerPtr>> peers_;
  rtc::StreamPtr stream_;
  rtc::RendererPtr localRenderer_;
  Json iceServers_ = Json::array();
  bool muted_ = false, cam_ = false, speaker_ = false, videoAllowed_ = false, ended_ = false, polling_ = false;
  CallTimerPtr pollTimer_;
  CallTimerPtr quickPollTimer_;
  qint64 quickPollUntil_ = 0;
  Say onSay_;
  int videoMax_ = kVideoMaxDefault;
  std::shared_ptr<WebRtcPlugin> webrtc_;
  CallClockPtr clock_;
};

}  // namespace zv
