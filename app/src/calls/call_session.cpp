/*
 * Runs one call from its first ring to its release. An outgoing session captures media, makes a
 * peer connection, posts a sealed offer and rings; an incoming one rings, and on accept applies
 * the offer and posts an answer. A polling timer brings the other side's signals and the call's
 * status, and changes of the connection state drive the clock and the reconnects. Nearly every
 * step is a coroutine that holds the session and tests ended_ again after an await, because
 * _finish may have released peer and media meanwhile.
 */
#include "calls/call_session.h"

#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <coroutine>

#include "net/api.h"
#include "base/async.h"
#include "calls/call_manager.h"
#include "calls/gather_nap.h"
#include "chat/desktop_alerts.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "net/push.h"
#include "zv/platform/plugins.h"

namespace zv {

namespace {

void callLog(const QString& line) { qDebug().noquote() << QStringLiteral("Call: ") + line; }

QString callingText(bool video) {
  return video ? zv::tr("Starting video call...", "Inaanzisha simu ya video...") : zv::tr("Calling...", "Inapiga...");
}
QString incomingText(bool video) {
  return video ? zv::tr("Incoming video call", "Simu ya video inaingia")
               : zv::tr("Incoming voice call", "Simu ya sauti inaingia");
}
QString ringingText() { return zv::tr("Ringing...", "Inaita..."); }
QString connectingText() { return zv::tr("Connecting...", "Inaunganisha..."); }
QString declinedText() { return zv::tr("Declined", "Imekataliwa"); }
QString missedText() { return zv::tr("Missed call", "Simu uliyokosa"); }
QString noAnswerText() { return zv::tr("No answer", "Hakuna aliyepokea"); }
QString elsewhereText() { return zv::tr("Answered on another device", "Imepokelewa kwenye kifaa kingine"); }
QString endedText() { return zv::tr("Call ended", "Simu imekatika"); }
QString failedText() { return zv::tr("Call failed", "Simu imeshindikana"); }

// "answered" and "declined" are left out because _poll handles them before it asks here.
bool isEndStatus(const QString& status) {
  static const QStringList ends{"ended", "cancelled", "no_answer", "missed", "failed"};
  return ends.contains(status);
}

}  // namespace

std::shared_ptr<CallSession> CallSession::make(CallManager* manager, std::shared_ptr<ChatCore> core, ThreadPtr thread,
                                               QString kind, std::optional<QString> callId,
                                               std::optional<QString> offer, std::optional<QString> callerId,
                                               std::optional<bool> incoming) {
  // Without an explicit direction, having an offer means incoming. An incoming call that rings
  // before its offer has arrived must therefore pass incoming as true.
  const bool in = incoming ? *incoming : offer.has_value();
  return std::shared_ptr<CallSession>(new CallSession(manager, std::move(core), std::move(thread), std::move(kind),
                                                      std::move(callId), std::move(offer), std::move(callerId), in));
}

CallSession::CallSession(CallManager* manager, std::shared_ptr<ChatCore> core, ThreadPtr thread, QString kind,
                         std::optional<QString> callId, std::optional<QString> offer, std::optional<QString> callerId,
                         bool incoming)
    : manager_(manager),
      managerLife_(manager ? manager->life() : std::weak_ptr<void>()),
      core_(std::move(core)),
      thread_(std::move(thread)),
      kind_(kind == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("voice")),
      incoming_(incoming),
      callId_(std::move(callId)),
      offer_(std::move(offer)),
      callerId_(std::move(callerId)) {
  // Looked up at each start of the ring, so a source set on the manager later still counts. The
  // ring is a member of the session, so the captured pointer does not outlive it.
  ring_.audio = [this] {
    CallManager* manager = _manager();
    return manager && manager->audio ? manager->audio : hostPlugin<AudioPlaybackPlugin>();
  };
}

// The weak pointers held by the timers have expired by now, so their steps no longer run. _release
// works here as well, since its timer captures the renderers and not the session.
CallSession::~CallSession() {
  // A session dropped while it still holds media lets go of them here.
  if (!ended_) ended_ = true;
  _cancelTimers();
  _release();
}

// manager_ is a plain pointer and valid only while the manager's life token exists, so it has to
// be fetched through this method, and again after an await.
CallManager* CallSession::_manager() const { return managerLife_.expired() ? nullptr : manager_; }

std::shared_ptr<WebRtcPlugin> CallSession::_webrtc() const {
  if (CallManager* manager = _manager(); manager && manager->webrtc) return manager->webrtc;
  return hostPlugin<WebRtcPlugin>();
}

// Timers and elapsed times go through this clock, so a clock set on the manager controls all time
// limits of the session.
CallClockPtr CallSession::_clock() const {
  if (CallManager* manager = _manager(); manager && manager->clock) return manager->clock;
  return systemCallClock();
}

QString CallSession::_otherId() const {
  const Json* other = thread_ ? thread_->other() : nullptr;
  return other ? valueText(*other, "id").value_or(QString()) : QString();
}

QString CallSession::noRouteText() {
  return zv::tr("The call could not connect. One of your networks blocks calls. Try again, or move to Wi-Fi.",
                "Simu haikuweza kuunganika. Mmoja wenu yuko kwenye mtandao unaozuia simu. Jaribu tena, au tumia Wi-Fi.");
}

void CallSession::_state(const QString& text) {
  status_ = text;
  _notify();
}

void CallSession::_say(const QString& text) {
  if (CallManager* manager = _manager()) manager->_say(text);
}

// ---- the ring ----

void CallSession::_stopRing() {
  // Clearing the flag also cancels a ring that has not begun: _ringBack and _ringIn test it after
  // their tune has arrived, and would otherwise start sounding after the call was answered.
  ringSound_ = false;
  ring_.stop();
}

void CallSession::_ringOut() { launch(_ringBack()); }

QCoro::Task<> CallSession::_ringBack() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  std::optional<QByteArray> tune;
  try {
    ApiQuery query;
    query.emplace_back(QStringLiteral("conv"), thread_->id());
    tune = co_await core_->api().getBytes(QStringLiteral("tune"), std::move(query));
  } catch (const std::exception&) {
    // No tune from the callee: the generated ringback.
  }
  // An empty tune counts as none, which leads to the generated ringback.
  if (tune && tune->isEmpty()) tune.reset();
  // The fetch takes time, and the call may have been answered or ended meanwhile.
  if (ringSound_ && !ended_) ring_.start(false, std::move(tune), isVideo());
}

void CallSession::ringIfOnScreen() {
  // Can be called repeatedly while the call rings: once ringSound_ is set, neither the alert nor
  // the ring starts again.
  if (!ringing_ || ended_ || ringSound_) return;
  // On phones the ring waits for the app to come to the foreground; the desktop always rings.
  if (!kDesktop()) return;
  CallManager* manager = _manager();
  const bool front = manager && manager->inFront ? manager->inFront() : windowInFront();
  if (!front) {
    const QString title = thread_ ? thread_->name() : QString();
    const QString body = isVideo() ? zv::tr("Video call", "Simu ya video") : zv::tr("Voice call", "Simu ya sauti");
    const QString payload = thread_ ? thread_->id() : QString();
    if (manager && manager->alert)
      manager->alert(title, body, payload);
    else
      DesktopAlerts::show(title, body, payload, false);
  }
  // Has to be set before the launch, because _ringIn starts no sound without it.
  ringSound_ = true;
  launch(_ringIn());
}

QCoro::Task<> CallSession::_ringIn() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  std::optional<QByteArray> tune = co_await _myTune(core_);
  if (ringSound_ && !ended_) ring_.start(true, std::move(tune));
}

// The timer holds the session weakly, so a pending step does not prolong its life. Each timer is
// also kept in timers_, which lets _cancelTimers stop it even when the caller drops the returned
// pointer.
CallTimerPtr CallSession::_timer(int ms, bool repeat, void (CallSession::*step)()) {
  std::weak_ptr<CallSession> weak = weak_from_this();
  CallTimerPtr timer = _clock()->start(ms, repeat, [weak, step] {
    if (const std::shared_ptr<CallSession> self = weak.lock()) ((*self).*step)();
  });
  timers_.push_back(timer);
  return timer;
}

// closeTimer_ and releaseTimer_ are not touched here, as they have to fire after the call has
// ended.
void CallSession::_cancelTimers() {
  for (const CallTimerPtr& timer : timers_)
    if (timer) timer->cancel();
  timers_.clear();
  if (restartTimer_) restartTimer_->cancel();
  restartTimer_.reset();
}

// ---- starting ----

QCoro::Task<> CallSession::_startOutgoing() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  _state(callingText(isVideo()));
  bool failed = false;
  try {
    _callWindow(true);
    // A QCoro task begins to run when it is called, so capture and the fetch of the ICE servers
    // proceed side by side; the awaits below just collect them.
    QCoro::Task<> media = _getMedia();
    QCoro::Task<> ice = _freshIce();
    co_await media;
    co_await ice;
    if (ended_) co_return;
    co_await _makePeer();
    // A copy is needed because _release may clear peer_ during any of the awaits that follow.
    const rtc::PeerPtr peer = peer_;
    if (ended_ || !peer) co_return;
    const rtc::SessionDescription offer = co_await peer->createOffer(rtc::OfferOptions{});
    co_await peer->setLocalDescription(offer);
    // Sealing comes after gathering, since no message in this code sends candidates on their own:
    // they travel inside the description.
    co_await _gathered(peer);
    if (ended_) co_return;
    Json body = Json::object();
    body["conv"] = thread_->id();
    body["kind"] = kind_;
    body["offer"] = _seal(*peer);
    const Json reply = co_await core_->api().post(QStringLiteral("call_start"), std::move(body));
    // With an object under "theirs" the manager takes over, and this session neither reads a call
    // id nor starts to ring or poll.
    if (const Json* theirs = member(reply, "theirs"); theirs && theirs->is_object() && !ended_) {
      if (CallManager* manager = _manager()) co_await manager->_takeTheirs(self, *theirs);
      co_return;
    }
    const std::optional<QString> callId = valueText(reply, "call_id");
    if (!callId || callId->isEmpty()) throw std::runtime_error("the server gave no call id");
    // Stored before the ended_ test on purpose: a hangUp during the post had no id and told the
    // server nothing, so the cancellation below makes up for it and needs the id.
    callId_ = *callId;
    if (ended_) {
      // End was pressed while the call was being placed.
      co_await _endOnServer(QStringLiteral("cancelled"));
      co_return;
    }
    _state(ringingText());
    // Set ahead of _ringOut, whose coroutine drops the ringback when this flag is off.
    ringSound_ = true;
    _ringOut();
    _watch();
    _timer(kNoAnswerMs, false, &CallSession::_noAnswer);
  } catch (const ApiException& error) {
    _say(error.message());
    failed = true;
  } catch (const std::exception& error) {
    callLog(QStringLiteral("could not start: ") + QString::fromUtf8(error.what()));
    failed = true;
  }
  if (failed) _finish(failedText());
}

void CallSession::_noAnswer() {
  // The poll may have seen the answer already while the link is still being built; _connectTimeout
  // watches over that phase instead.
  if (!ended_ && !connected_ && !answered_) hangUp(QStringLiteral("no_answer"));
}

// Polling begins while the call still rings, so that a caller who gives up, or an answer on
// another device, ends the ring here. ringing_ must be set before ringIfOnScreen, which returns
// without it.
void CallSession::_startIncoming() {
  ringing_ = true;
  _state(incomingText(isVideo()));
  _callWindow(true);
  _watch();
  _timer(kRingLimitMs, false, &CallSession::_ringLimit);
  ringIfOnScreen();
}

void CallSession::_ringLimit() {
  if (!ended_ && !peer_) _finish(missedText());
}

// Clearing ringing_ makes a second press do nothing. When the offer has not arrived yet, the press
// is remembered in answerPending_ and _adopt answers as soon as it has the offer.
void CallSession::accept() {
  if (!ringing_ || ended_ || peer_) return;
  ringing_ = false;
  _stopRing();
  _state(connectingText());
  if (!offer_)
    answerPending_ = true;
  else
    launch(_answerNow());
}

void CallSession::_adopt(ThreadPtr thread, QString offer, QString callerId) {
  // A null thread leaves the present one in place.
  if (thread) thread_ = std::move(thread);
  offer_ = std::move(offer);
  callerId_ = std::move(callerId);
  _notify();
  // The flag is cleared before the launch, so a second _adopt does not answer twice.
  if (answerPending_) {
    answerPending_ = false;
    launch(_answerNow());
  }
}

// The order is fixed by WebRTC: the remote offer creates the transceivers, _openSlots then changes
// their direction, and only after that may the answer be created, since it states those
// directions.
QCoro::Task<> CallSession::_answerNow() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  bool failed = false;
  try {
    QCoro::Task<> media = _getMedia();
    QCoro::Task<> ice = _freshIce();
    co_await media;
    co_await ice;
    if (ended_) co_return;
    co_await _makePeer();
    const rtc::PeerPtr peer = peer_;
    if (ended_ || !peer) co_return;
    // Tested here because the offer must be opened with its sender's id; the throw ends the call
    // through the catch below.
    if (!offer_ || !callerId_ || callerId_->isEmpty()) throw std::runtime_error("the call has no offer");
    co_await peer->setRemoteDescription(_open(*callerId_, *offer_, "offer"));
    if (ended_) co_return;
    _openSlots(*peer);
    const rtc::SessionDescription answer = co_await peer->createAnswer();
    co_await peer->setLocalDescription(answer);
    co_await _gathered(peer);
    if (ended_) co_return;
    Json body = Json::object();
    body["call"] = callId_.value_or(QString());
    body["answer"] = _seal(*peer);
    co_await core_->api().post(QStringLiteral("call_answer"), std::move(body));
    // Keeps _poll from treating the "answered" status as news. From here on the connection has a
    // limited time to come up.
    answered_ = true;
    _waitForConnection();
  } catch (const ApiException& error) {
    _say(error.message());
    failed = true;
  } catch (const std::exception& error) {
    callLog(QStringLiteral("could not answer: ") + QString::fromUtf8(error.what()));
    _say(failedText());
    failed = true;
  }
  // hangUp and not _finish, so that the server hears of the failed answer as well.
  if (failed) hangUp();
}

// ---- ending ----

void CallSession::decline() {
  // The window reacts before the server does. _declineNow therefore must not test ended_, which
  // _finish has already set; callId_ is still there after _finish.
  if (ended_) return;
  _finish(declinedText());
  launch(_declineNow());
}

QCoro::Task<> CallSession::_declineNow() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  if (!callId_) co_return;
  Json body = Json::object();
  body["call"] = *callId_;
  try {
    const Json reply = co_await core_->api().post(QStringLiteral("call_decline"), std::move(body));
    if (CallManager* manager = _manager()) manager->_calls(reply);
  } catch (const ApiException&) {
  }
}

void CallSession::hangUp(const QString& result) {
  if (ended_) return;
  // The text for an unanswered call is used only if there was no connection; other results show
  // the plain ending.
  _finish(!connected_ && result == QLatin1String("no_answer") ? noAnswerText() : endedText());
  // An empty result is sent as "cancelled". Without a call id the server is not told here;
  // _startOutgoing does it once its post returns.
  if (callId_) launch(_endOnServer(result.isEmpty() ? QStringLiteral("cancelled") : result));
}

// The result is taken by value because hangUp passes a temporary, and a reference to it would
// dangle once the coroutine is suspended.
QCoro::Task<> CallSession::_endOnServer(QString result) {
  const std::shared_ptr<CallSession> self = shared_from_this();
  if (!callId_) co_return;
  Json body = Json::object();
  body["call"] = *callId_;
  body["result"] = result;
  try {
    const Json reply = co_await core_->api().post(QStringLiteral("call_end"), std::move(body));
    if (CallManager* manager = _manager()) manager->_calls(reply);
  } catch (const ApiException&) {
  }
}

void CallSession::_finish(const QString& text) {
  if (ended_) return;
  // Set before anything is torn down: coroutines that resume later, and signals raised by the
  // steps below, see an ended call and return. It also makes a second _finish do nothing.
  ended_ = true;
  ringing_ = false;
  _stopRing();
  _cancelTimers();
  _state(text);
  PushService::callStopped();
  _callWindow(false);
  _release();
  std::weak_ptr<CallSession> weak = weak_from_this();
  // Started after _cancelTimers and kept apart from timers_, so it survives the clean-up. It
  // leaves the final text up for kCloseMs before the manager is told to close the session.
  closeTimer_ = _clock()->start(kCloseMs, false, [weak] {
    const std::shared_ptr<CallSession> self = weak.lock();
    if (!self) return;
    if (CallManager* manager = self->_manager()) manager->_closed(self.get());
  });
}

// Ends the session with no status text, no close timer and no word to the server. Since ended_ is
// set, a later hangUp, decline or _finish returns at once.
QCoro::Task<> CallSession::_quietEnd() {
  ended_ = true;
  ringing_ = false;
  _stopRing();
  _cancelTimers();
  _release();
  co_return;
}

// Closes the peer connection and lets go of its state channel; true when there was one.
bool CallSession::_dropPeer() {
  // The members are emptied before the connection is closed, so code reached from close() finds no
  // peer.
  const rtc::PeerPtr peer = std::exchange(peer_, nullptr);
  const rtc::ChannelPtr channel = std::exchange(channel_, nullptr);
  if (channel) QObject::disconnect(channel.get(), nullptr, this, nullptr);
  if (!peer) return false;
  // Disconnected before close(), because a state change of a connection given up on purpose would
  // otherwise reach _linkDown as a lost link.
  QObject::disconnect(peer.get(), nullptr, this, nullptr);
  try {
    peer->close();
  } catch (const std::exception& error) {
    callLog(QStringLiteral("closing: peer: ") + QString::fromUtf8(error.what()));
  }
  return true;
}

// localStream_ and the renderers stay, so _makePeer can add the same tracks to the new connection
// without capturing again.
QCoro::Task<> CallSession::_renewPeer() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  _dropPeer();
  co_await _makePeer();
}

void CallSession::_release() {
  // Each part is let go of on its own, so that no failure leaves the microphone or camera open.
  const rtc::StreamPtr stream = std::exchange(localStream_, nullptr);
  if (stream) {
    for (const rtc::TrackPtr& track : stream->tracks()) {
      try {
        if (track) track->stop();
      } catch (const std::exception& error) {
        callLog(QStringLiteral("closing: track: ") + QString::fromUtf8(error.what()));
      }
    }
    try {
      stream->dispose();
    } catch (const std::exception& error) {
      callLog(QStringLiteral("closing: stream: ") + QString::fromUtf8(error.what()));
    }
  }
  // Capture is stopped before the peer is closed, so the devices do not wait for the connection to
  // wind down.
  const bool peer = _dropPeer();
  const rtc::RendererPtr local = std::exchange(localRenderer_, nullptr);
  const rtc::RendererPtr remote = std::exchange(remoteRenderer_, nullptr);
  // The members are already empty here, so listeners that look again find no renderer before the
  // old ones are disposed of below.
  if (stream || peer || local || remote) _notify();
  // A repeated release with nothing left stops here. A first release with nothing to free still
  // goes on, so that _callSoundDone runs for it too.
  if (!stream && !peer && !local && !remote && releaseTimer_) return;  // released before
  releaseTimer_ = _clock()->start(kReleasePauseMs, false, [local, remote] {
    for (const rtc::RendererPtr& renderer : {local, remote}) {
      if (!renderer) continue;
      try {
        renderer->dispose();
      } catch (const std::exception&) {
      }
    }
    _callSoundDone();
  });
}

// ---- signalling ----

void CallSession::_watch() { _timer(kPollMs, true, &CallSession::_pollTick); }

void CallSession::_pollTick() { launch(_poll()); }

QCoro::Task<> CallSession::_poll() {
  // polling_ keeps rounds from overlapping when a reply takes longer than the timer's interval;
  // two rounds with the same cursor would handle the same signals twice.
  if (ended_ || !callId_ || polling_) co_return;
  const std::shared_ptr<CallSession> self = shared_from_this();
  if (incoming_ && !offer_) {
    ++polls_;
    // While the offer is missing, every third round (3, 6, 9 and so on) also asks the manager to
    // check the ring.
    if (polls_ % 3 == 0)
      if (CallManager* manager = _manager()) manager->_ringCheck();
  }
  polling_ = true;
  try {
    const ApiQuery query{{QStringLiteral("call"), *callId_}, {QStringLiteral("after"), after_}};
    const Json reply = co_await core_->api().get(QStringLiteral("call_poll"), query);
    const QString sender = _otherId();
    const Json* list = member(reply, "signals");
    const Json signalList = list && list->is_array() ? *list : Json::array();
    // Of several restart offers read at once, only the newest is answered: the caller has left the
    // others' connections behind.
    const auto isOffer = [](const Json& signal) { return valueText(signal, "kind") == QLatin1String("offer"); };
    // base() of a reverse iterator points one past its element, so the test std::next(it) ==
    // base() holds for the newest offer alone. With signals offer, answer, offer it is 3 and only
    // index 2 matches; without an offer it equals begin(), which no std::next reaches.
    const auto newestOffer = std::find_if(signalList.rbegin(), signalList.rend(), isOffer);
    for (auto it = signalList.begin(); it != signalList.end(); ++it) {
      const Json& signal = *it;
      if (ended_) break;
      if (!signal.is_object()) continue;
      // The cursor moves before the signal is handled, so one that cannot be opened is not fetched
      // again and cannot block those after it.
      if (const std::optional<QString> id = valueText(signal, "id")) after_ = *id;
      const rtc::PeerPtr peer = peer_;
      if (!peer) continue;
      const QString kind = valueText(signal, "kind").value_or(QString());
      const QString payload = valueText(signal, "payload").value_or(QString());
      // The state test skips repeated answers and those for which no offer is open, which
      // setRemoteDescription would reject.
      if (kind == QLatin1String("answer") && peer->signalingState() == rtc::SignalingState::HaveLocalOffer) {
        // An answer that does not open changes nothing.
        rtc::SessionDescription answer = _open(sender, payload, "answer");
        if (!connected_) {
          ringSound_ = false;
          _stopRing();
          _state(connectingText());
        }
        co_await peer->setRemoteDescription(std::move(answer));
      } else if (kind == QLatin1String("offer") && incoming_ && connected_ && payload != offer_.value_or(QString()) &&
                 std::next(it) == newestOffer.base()) {
        // The caller's route restart.
        co_await _answerRestart(_open(sender, payload, "offer"));
      }
    }
    const QString status = valueText(reply, "status").value_or(QString());
    // Handling the signals may have taken long enough for the call to end; the status then changes
    // nothing.
    if (ended_) {
    } else if (status == QLatin1String("answered")) {
      // The call is answered but this session has no connection, so the answer came from another
      // device of the user.
      if (incoming_ && !peer_) {
        _finish(elsewhereText());
      } else if (!answered_) {
        // Acts once per call: later rounds keep reporting "answered", and must not bring back the
        // connecting text.
        answered_ = true;
        _stopRing();
        if (!connected_) _state(connectingText());
        _waitForConnection();
      }
    } else if (status == QLatin1String("declined")) {
      _finish(declinedText());
    } else if (isEndStatus(status)) {
      // The same status reads differently by role: after a connection it is a plain end, before
      // one it is a missed call for the callee and no answer for the caller.
      _finish(connected_ ? endedText() : incoming_ ? missedText() : noAnswerText());
    }
  } catch (const std::exception& error) {
    // Signals already read stay behind the cursor; the next round tries again.
    callLog(QStringLiteral("poll: ") + QString::fromUtf8(error.what()));
  }
  // Reached after success and after a caught exception. A co_return added inside the try would
  // skip it and stop all later rounds.
  polling_ = false;
}

namespace {
// The first line of a description that starts with `prefix`, or the empty text.
std::string firstLine(const std::string& sdp, const char* prefix) {
  // The line end is left out, so "a=ice-ufrag:ab1\r\n" gives "a=ice-ufrag:ab1". If the text has no
  // line end, substr runs to its end.
  const auto at = sdp.find(prefix);
  return at == std::string::npos ? std::string() : sdp.substr(at, sdp.find_first_of("\r\n", at) - at);
}

// Whether an offer starts the ICE session over: new ICE credentials, or a new certificate. GStreamer
// gives every connection of a process the same certificate, so only the credentials tell its new
// connection from a re-offer.
bool restartsIce(const std::string& current, const std::string& offer) {
  // A line missing from both descriptions compares equal, as two empty texts, and does not count
  // as a restart.
  return firstLine(current, "a=ice-ufrag:") != firstLine(offer, "a=ice-ufrag:") ||
         firstLine(current, "a=fingerprint:") != firstLine(offer, "a=fingerprint:");
}
}  // namespace

// The callee's side of a route restart: an offer with new ICE credentials gets a new peer connection
// here too, which gathers afresh (our stack cannot restart ICE on a connection); a re-offer of the same
// ICE session renegotiates the connection there is.
QCoro::Task<> CallSession::_answerRestart(rtc::SessionDescription offer) {
  const std::shared_ptr<CallSession> self = shared_from_this();
  // Has to be read before _renewPeer, which drops the connection that knows the earlier offer.
  const std::optional<rtc::SessionDescription> remote = peer_ ? peer_->remoteDescription() : std::nullopt;
  // Without an earlier remote description there is nothing to renegotiate, so a new connection is
  // made.
  const bool renew = !remote || restartsIce(remote->sdp, offer.sdp);
  if (renew) co_await _renewPeer();
  const rtc::PeerPtr peer = peer_;
  if (ended_ || !peer) co_return;
  co_await peer->setRemoteDescription(std::move(offer));
  // A new connection gets its transceivers from the offer just applied, and they need opening
  // again; a kept one had that done when it was first answered.
  if (renew) _openSlots(*peer);
  const rtc::SessionDescription answer = co_await peer->createAnswer();
  co_await peer->setLocalDescription(answer);
  co_await _gathered(peer);
  if (ended_) co_return;
  Json body = Json::object();
  body["call"] = callId_.value_or(QString());
  body["kind"] = "answer";
  body["payload"] = _seal(*peer);
  co_await core_->api().post(QStringLiteral("call_signal"), std::move(body));
}

void CallSession::_waitForConnection() {
  // Both _poll and _answerNow can get here, and a second watch would be of no use. The limit
  // counts from the first call.
  if (connectWatch_) return;
  connectWatch_ = true;
  _timer(kConnectWatchMs, false, &CallSession::_connectTimeout);
}

void CallSession::_connectTimeout() {
  if (ended_ || connected_) return;
  _say(noRouteText());
  hangUp();
}

// A refused request keeps the servers known so far. Exceptions of other types pass to the caller,
// and the methods that await this catch them.
QCoro::Task<> CallSession::_freshIce() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  try {
    const Json reply = co_await core_->api().get(QStringLiteral("ice"));
    if (const Json* servers = member(reply, "ice_servers"); servers && servers->is_array()) iceServers_ = *servers;
  } catch (const ApiException&) {
    // The list from before stays.
  }
}

// Waiting has a limit: after kGatherMs it returns without an error, and the description is sent
// with the candidates found by then. The end of the call stops it as well. The peer is taken by
// value, so it outlives a _dropPeer during the wait.
QCoro::Task<> CallSession::_gathered(rtc::PeerPtr peer) {
  const std::shared_ptr<CallSession> self = shared_from_this();
  const CallClockPtr clock = _clock();
  const qint64 start = clock->nowMs();
  while (!ended_ && peer->gatheringState() != rtc::GatheringState::Complete && clock->nowMs() - start < kGatherMs)
    co_await GatherNap{clock.get(), peer.get(), kGatherStepMs};
}

QString CallSession::_seal(const rtc::PeerConnection& peer) {
  // Read from the connection and not from the offer or answer created earlier, because the
  // connection's own description includes the candidates gathered since.
  const std::optional<rtc::SessionDescription> local = peer.localDescription();
  if (!local) throw std::runtime_error("no local description");
  return core_->sealSdp(*thread_, QString::fromStdString(local->type), QString::fromStdString(local->sdp));
}

// Returns a description of the wanted type or throws. Checking the type inside the sealed payload
// keeps an offer from being applied as an answer when the signal around it names the wrong kind.
rtc::SessionDescription CallSession::_open(const QString& senderId, const QString& text, const char* type) {
  if (senderId.isEmpty()) throw std::runtime_error("the sender of the description is unknown");
  const Json payload = core_->openSdp(*thread_, senderId, text);
  const std::optional<QString> kind = valueText(payload, "t");
  const std::optional<QString> sdpType = valueText(payload, "type");
  const std::optional<QString> sdp = valueText(payload, "sdp");
  if (kind != QStringLiteral("sdp") || sdpType != QLatin1String(type) || !sdp || sdp->isEmpty())
    throw std::runtime_error(std::string("not a session description of type ") + type);
  return rtc::SessionDescription{type, sdp->toStdString()};
}

QCoro::Task<> CallSession::_makePeer() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  const std::shared_ptr<WebRtcPlugin> stack = _webrtc();
  if (!stack) throw rtc::RtcError("no WebRTC stack");
  rtc::RtcMap configuration = rtc::RtcMap::object();
  configuration["iceServers"] = iceServers_;
  configuration["sdpSemantics"] = "unified-plan";
  const rtc::PeerPtr peer = co_await stack->createPeerConnection(std::move(configuration));
  if (!peer) throw rtc::RtcError("the stack made no peer connection");
  // The call ended while the connection was being created. _release could not see it, as it was
  // not in peer_ yet, so it is closed here.
  if (ended_) {
    peer->close();
    co_return;
  }
  peer_ = peer;
  if (localStream_)
    for (const rtc::TrackPtr& track : localStream_->tracks()) peer->addTrack(track, localStream_);
  if (!incoming_) {
    // A caller without a device still offers the slot, so that the other side's sound or picture
    // can arrive and _addTrack can fill the empty sender later. The callee adds none, since its
    // slots come from the offer.
    if (_tracks(rtc::MediaKind::Audio).empty()) peer->addTransceiver(rtc::MediaKind::Audio, rtc::Direction::SendRecv);
    if (isVideo() && _tracks(rtc::MediaKind::Video).empty())
      peer->addTransceiver(rtc::MediaKind::Video, rtc::Direction::SendRecv);
    // Created before the offer, so that the channel is negotiated with it; the callee receives the
    // same channel through the signal connected below.
    _wireChannel(peer->createDataChannel("state"));
  } else {
    QObject::connect(peer.get(), &rtc::PeerConnection::dataChannel, this,
                     [this](const rtc::ChannelPtr& channel) { _wireChannel(channel); });
  }
  QObject::connect(peer.get(), &rtc::PeerConnection::track, this,
                   [this](const rtc::TrackEvent& event) { _onTrack(event); });
  // Connected anew for each connection, while _dropPeer cuts the old one off, so the link state is
  // that of the current peer.
  QObject::connect(peer.get(), &rtc::PeerConnection::connectionStateChanged, this,
                   [this](rtc::ConnectionState state) {
                     if (state == rtc::ConnectionState::Connected)
                       _linkUp();
                     else if (state == rtc::ConnectionState::Disconnected)
                       _linkDown(false);
                     else if (state == rtc::ConnectionState::Failed)
                       _linkDown(true);
                   });
}

// A transceiver made by a remote offer only receives when this side has no track for it. Opening
// it before the answer lets _addTrack put a microphone or camera in later without another offer.
// In a voice call a video slot stays as it is.
void CallSession::_openSlots(rtc::PeerConnection& peer) {
  for (const rtc::TransceiverPtr& transceiver : peer.transceivers()) {
    if (!transceiver || transceiver->direction() != rtc::Direction::RecvOnly) continue;
    const rtc::MediaKind kind = transceiver->kind();
    if (kind == rtc::MediaKind::Audio || (kind == rtc::MediaKind::Video && isVideo()))
      transceiver->setDirection(rtc::Direction::SendRecv);
  }
}

}  // namespace zv
