/*
 * Declares the state machine of a single call: user actions, coroutine steps and timers all work
 * on one set of private flags, and one signal tells listeners that something in it moved.
 * Instances come from a static factory that hands out a shared_ptr, because the constructor is
 * private. The switchboard that owns the wider picture is held by raw pointer, next to a weak
 * token that tells whether it is still alive. Longer steps return QCoro tasks, so other calls into
 * the object can run while one of them is suspended.
 */
#pragma once
// One voice or video call between the two people of a direct chat: the signalling through the server,
// sealed with the chat key, the peer connection and local media, and every timer of the call. Screens
// listen to `changed` and read the getters.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "calls/call_clock.h"
#include "calls/call_ring.h"
#include "chat_core/chat_core.h"
#include "net/json.h"
#include "zv/platform/webrtc.h"

namespace zv {

// Forward declarations are enough here: the header only stores a pointer to one class and returns
// a shared_ptr to the other, so neither full definition is needed.
class CallManager;
class WebRtcPlugin;

// QObject has to stay the first base for moc. shared_from_this() works only once a shared_ptr owns
// the object, so it must not be called from the constructor.
class CallSession : public QObject, public std::enable_shared_from_this<CallSession> {
  Q_OBJECT
 public:
  // `incoming`: given, it sets the direction; without it a call with an offer is incoming.
  static std::shared_ptr<CallSession> make(CallManager* manager, std::shared_ptr<ChatCore> core, ThreadPtr thread,
                                           QString kind, std::optional<QString> callId,
                                           std::optional<QString> offer = std::nullopt,
                                           std::optional<QString> callerId = std::nullopt,
                                           std::optional<bool> incoming = std::nullopt);
  ~CallSession() override;

  // The limits of a call, in milliseconds.
  static constexpr int kPollMs = 1000;
  // This is 15 seconds longer than kNoAnswerMs, so the two limits do not run out together when
  // they are started at the same moment.
  static constexpr int kRingLimitMs = 45000;
  static constexpr int kNoAnswerMs = 30000;
  static constexpr int kConnectWatchMs = 25000;
  static constexpr int kReconnectLimitMs = 25000;
  static constexpr int kCloseMs = 1400;
  // With the step below, 4000 ms leaves room for at most 40 full steps of 100 ms.
  static constexpr int kGatherMs = 4000;
  static constexpr int kGatherStepMs = 100;
  static constexpr int kReleasePauseMs = 100;

  // What the user does.
  void accept();
  void decline();
  // Called without an argument, the result is a null QString, for which isEmpty() is true as well.
  void hangUp(const QString& result = {});
  void ringIfOnScreen();
  void toggleMic();
  void toggleCam();
  void toggleSpeaker();
  void switchCamera();

  // Only the exact text "video" counts, so any other kind makes this a voice call.
  bool isVideo() const { return kind_ == QLatin1String("video"); }
  bool incoming() const { return incoming_; }
  const QString& kind() const { return kind_; }
  const ThreadPtr& thread() const { return thread_; }
  // This getter and its neighbours return references to the members. Code that suspends, or starts
  // a step that may change them, needs its own copy first.
  const std::optional<QString>& callId() const { return callId_; }
  const std::optional<QString>& offer() const { return offer_; }
  const std::optional<QString>& callerId() const { return callerId_; }
  const QString& status() const { return status_; }
  bool ringing() const { return ringing_; }
  bool connected() const { return connected_; }
  bool reconnecting() const { return reconnecting_; }
  bool ended() const { return ended_; }
  bool answered() const { return answered_; }
  bool answerPending() const { return answerPending_; }
  bool ringSound() const { return ringSound_; }
  bool mic() const { return mic_; }
  bool cam() const { return cam_; }
  bool speaker() const { return speaker_; }
  bool remoteMic() const { return remoteMic_; }
  bool remoteCam() const { return remoteCam_; }
  std::optional<qint64> connectedAt() const { return connectedAt_; }
  const rtc::PeerPtr& peer() const { return peer_; }
  const rtc::StreamPtr& localStream() const { return localStream_; }
  const rtc::RendererPtr& localRenderer() const { return localRenderer_; }
  const rtc::RendererPtr& remoteRenderer() const { return remoteRenderer_; }
  const QString& after() const { return after_; }
  bool polling() const { return polling_; }
  bool remoteShowing() const;
  const Ring& ring() const { return ring_; }
  bool selfShowing() const;

  // Used by the switchboard.
  QCoro::Task<> _startOutgoing();
  void _startIncoming();
  void _adopt(ThreadPtr thread, QString offer, QString callerId);
  QCoro::Task<> _quietEnd();
  void _watch();
  // Sets the flag and nothing else: changed() is not emitted, so listeners see the new value only
  // after some other step notifies them.
  void _setRinging(bool on) { ringing_ = on; }

  // The steps, reachable for tests.
  QCoro::Task<> _poll();
  QCoro::Task<> _answerNow();
  void _finish(const QString& text);
  void _linkUp();
  void _linkDown(bool failed);
  // The call clock's text: whole minutes (at least two digits), ":", seconds.
  static QString clockText(qint64 elapsedMs);
  // The text shown when a link never came up.
  static QString noRouteText();

 signals:
  void changed();

 private:
  // Takes a plain bool where make() takes an optional, so the direction must be settled before the
  // object is built.
  CallSession(CallManager* manager, std::shared_ptr<ChatCore> core, ThreadPtr thread, QString kind,
              std::optional<QString> callId, std::optional<QString> offer, std::optional<QString> callerId,
              bool incoming);

  void _state(const QString& text);
  void _say(const QString& text);
  void _notify() { emit changed(); }
  void _stopRing();
  // The step must be a member that takes no arguments and returns void. _pollTick fits, while
  // _poll returns a task and _linkDown needs an argument, so neither can be passed directly.
  CallTimerPtr _timer(int ms, bool repeat, void (CallSession::*step)());
  void _cancelTimers();
  void _release();
  void _noAnswer();
  void _ringLimit();
  CallManager* _manager() const;
  void _ringOut();
  void _connectTimeout();
  void _reconnectTimeout();
  void _restartSoon(int ms);
  void _tick();
  void _pollTick();
  void _waitForConnection();
  QCoro::Task<> _getMedia();
  QCoro::Task<rtc::StreamPtr> _ask(bool audio, bool video);
  QCoro::Task<> _freshIce();
  QCoro::Task<> _makePeer();
  QCoro::Task<> _renewPeer();
  bool _dropPeer();
  QCoro::Task<> _answerRestart(rtc::SessionDescription offer);
  void _watchDevice(const rtc::TrackPtr& track);
  void _lostDevice(const rtc::TrackPtr& track);
  // The peer comes by value, so the task holds its own reference and the connection outlives the
  // wait even if peer_ is replaced meanwhile.
  QCoro::Task<> _gathered(rtc::PeerPtr peer);
  QString _seal(const rtc::PeerConnection& peer);
  rtc::SessionDescription _open(const QString& senderId, const QString& text, const char* type);
  void _openSlots(rtc::PeerConnection& peer);
  void _showSelf();
  void _paintLocal();
  void _wireChannel(rtc::ChannelPtr channel);
  void _sendState();
  void _onTrack(const rtc::TrackEvent& event);
  QCoro::Task<> _toggle(rtc::MediaKind kind);
  QCoro::Task<> _addTrack(rtc::MediaKind kind);
  QCoro::Task<> _speakerTo(bool on);
  QCoro::Task<> _switchCamera();
  QCoro::Task<> _acceptNow();
  QCoro::Task<> _declineNow();
  QCoro::Task<> _endOnServer(QString result);
  QCoro::Task<> _restartRoute();
  QCoro::Task<> _ringIn();
  QCoro::Task<> _ringBack();
  std::vector<rtc::TrackPtr> _tracks(rtc::MediaKind kind) const;
  QString _otherId() const;
  std::shared_ptr<WebRtcPlugin> _webrtc() const;
  CallClockPtr _clock() const;

  // This pointer does not keep the switchboard alive. managerLife_ must be checked for expiry
  // before it is followed.
  CallManager* manager_;
  std::weak_ptr<void> managerLife_;  // expires with the switchboard
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  QString kind_;
  // Has no default value, unlike the flags below, so the constructor must set it.
  bool incoming_;
  // An absent value differs from an empty string here: has_value() tells whether one was given at
  // all.
  std::optional<QString> callId_, offer_, callerId_;
  bool answerPending_ = false;
  int polls_ = 0;
  QString status_;
  bool ringing_ = false, connected_ = false, reconnecting_ = false, ended_ = false;
  bool mic_ = false, cam_ = false, speaker_ = false;
  // Both start as true, so the other side counts as having sound and picture until something says
  // otherwise.
  bool remoteMic_ = true, remoteCam_ = true;
  rtc::RendererPtr localRenderer_, remoteRenderer_;
  std::vector<CallTimerPtr> timers_;
  // These have handles of their own, so one can be cancelled or replaced without searching the
  // list above.
  CallTimerPtr restartTimer_, closeTimer_, releaseTimer_, reconnectTimer_;
  Ring ring_;
  rtc::PeerPtr peer_;
  rtc::StreamPtr localStream_;
  rtc::ChannelPtr channel_;
  QString after_;
  bool polling_ = false, answered_ = false, connectWatch_ = false, ringSound_ = false;
  std::optional<qint64> connectedAt_;
  // Starts as an empty array and not as null, so it is a valid server list before anything fills
  // it.
  Json iceServers_ = Json::array();
};

using CallPtr = std::shared_ptr<CallSession>;

}  // namespace zv
