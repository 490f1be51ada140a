// The media side of a call: own camera and microphone, the other side's picture, the "state" channel,
// the call clock and what happens when the link drops.
#include <QDebug>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "calls/call_manager.h"
#include "calls/call_session.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "net/push.h"
#include "zv/platform/plugins.h"

namespace zv {

namespace {

// The wording depends on the app language, so it is looked up on each call and not kept in a
// constant.
QString micText() {
  return zv::tr("Allow the microphone for Zelvoran to be heard in calls.",
                "Ruhusu maikrofoni kwa Zelvoran ili usikike kwenye simu.");
}
QString cameraText() { return zv::tr("The camera could not start.", "Kamera haikuweza kuanza."); }
QString soundOnlyText() {
  return zv::tr("The camera could not start. The call goes on with your sound only; tap Camera to try again.",
                "Kamera haikuweza kuanza. Simu inaendelea na sauti yako tu; bonyeza Kamera kujaribu tena.");
}

// Each track is stopped in its own try, so a throw from one does not leave the tracks after it
// capturing. A null stream is accepted, which lets callers pass on the result of a failed capture.
void stopAll(const rtc::StreamPtr& stream) {
  if (!stream) return;
  for (const rtc::TrackPtr& track : stream->tracks()) {
    try {
      if (track) track->stop();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

// Without a local stream the result is an empty vector, so callers can loop over it or test
// empty() without checking localStream_ first.
std::vector<rtc::TrackPtr> CallSession::_tracks(rtc::MediaKind kind) const {
  return localStream_ ? localStream_->tracks(kind) : std::vector<rtc::TrackPtr>();
}

// Returns a usable stream or throws; a null stream from the stack becomes a MediaError too.
// _addTrack relies on this and dereferences the result unchecked.
QCoro::Task<rtc::StreamPtr> CallSession::_ask(bool audio, bool video) {
  const std::shared_ptr<WebRtcPlugin> stack = _webrtc();
  if (!stack) throw rtc::MediaError(rtc::MediaError::Reason::NoDevice, "no WebRTC stack");
  rtc::RtcMap constraints = rtc::RtcMap::object();
  constraints["audio"] = audio;
  if (video) {
    rtc::RtcMap camera = rtc::RtcMap::object();
    camera["facingMode"] = "user";
    camera["width"] = 640;
    camera["height"] = 480;
    camera["frameRate"] = 24;
    constraints["video"] = std::move(camera);
  } else {
    constraints["video"] = false;
  }
  rtc::StreamPtr stream = co_await stack->getUserMedia(std::move(constraints));
  if (!stream) throw rtc::MediaError(rtc::MediaError::Reason::Failed, "capture gave no stream");
  co_return stream;
}

// Capture failures do not leave this coroutine: they end in a message to the user and perhaps a
// null localStream_. The call is still placed or answered then, and a later tap on a control can
// add the missing track through _addTrack.
QCoro::Task<> CallSession::_getMedia() {
  // The coroutine frame holds the session, since its last outside owner may let go while capture
  // is awaited.
  const std::shared_ptr<CallSession> self = shared_from_this();
  rtc::StreamPtr stream;
  try {
    stream = co_await _ask(true, isVideo());
  } catch (const std::exception&) {
  }
  // A co_await may not stand inside a catch handler, so the first attempt just leaves the stream
  // null and the sound-only attempt follows here. In a voice call a second request would be the
  // same as the first, so none is made.
  if (!stream && isVideo()) {
    try {
      stream = co_await _ask(true, false);
    } catch (const std::exception&) {
    }
    _say(stream ? soundOnlyText() : micText());
  } else if (!stream) {
    _say(micText());
  }
  if (ended_) {
    // The call ended while capture started: nothing may stay open.
    stopAll(stream);
    co_return;
  }
  localStream_ = stream;
  if (localStream_)
    for (const rtc::TrackPtr& track : localStream_->tracks()) _watchDevice(track);
  _showSelf();
  _paintLocal();
  // The loudspeaker starts on for a video call and off for a voice call; toggleSpeaker flips it
  // from there.
  speaker_ = isVideo();
  launch(_speakerTo(speaker_));
  if (localStream_) PushService::callRunning();
  _notify();
}

// May be called again after any change of tracks: the renderer and its frameChanged connection are
// made once, and later calls just set the stream anew.
void CallSession::_showSelf() {
  if (!isVideo() || !localStream_ || localStream_->videoTracks().empty()) return;
  if (!localRenderer_) {
    localRenderer_ = std::make_shared<rtc::VideoRenderer>();
    QObject::connect(localRenderer_.get(), &rtc::VideoRenderer::frameChanged, this, [this] { _notify(); });
  }
  // A camera that came after one that failed takes its place.
  localRenderer_->setSrcObject(localStream_);
}

void CallSession::_watchDevice(const rtc::TrackPtr& track) {
  // The lambda lives in a connection on the track itself, so a strong pointer in it would make the
  // track keep itself alive.
  std::weak_ptr<rtc::MediaTrack> weak = track;
  QObject::connect(track.get(), &rtc::MediaTrack::ended, this, [this, weak] {
    if (const rtc::TrackPtr ended = weak.lock()) _lostDevice(ended);
  });
}

// A camera or microphone that stopped on its own (unplugged, or taken by another program): the call
// goes on without it, the other side hears of it, and the control adds a new one.
void CallSession::_lostDevice(const rtc::TrackPtr& track) {
  if (ended_ || !localStream_) return;
  const std::vector<rtc::TrackPtr> tracks = localStream_->tracks();
  // A track that has already left localStream_ is ignored, so a repeated signal does not show the
  // message twice.
  if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) return;
  // Removing the track comes first: _paintLocal then no longer counts it, and with no track of the
  // kind left the next _toggle takes the _addTrack path instead of enabling a dead device.
  localStream_->removeTrack(track);
  if (peer_)
    for (const rtc::SenderPtr& sender : peer_->senders()) {
      // The sender stays in place with an empty track. _addTrack looks for just such a sender and
      // refills it, so no new offer is needed.
      if (!sender || sender->track() != track) continue;
      try {
        sender->replaceTrack(nullptr);
      } catch (const std::exception&) {
      }
    }
  const bool video = track->kind() == rtc::MediaKind::Video;
  if (video && localRenderer_) localRenderer_->setSrcObject(localStream_);
  _say(video ? cameraText() : micText());
  _paintLocal();
  _notify();
  _sendState();
}

// Derives both flags from the tracks themselves: a kind is on when at least one of its tracks is
// enabled, and off when it has none. It has to run after a change of tracks and before _sendState,
// which sends these flags as they stand.
void CallSession::_paintLocal() {
  mic_ = false;
  cam_ = false;
  for (const rtc::TrackPtr& track : _tracks(rtc::MediaKind::Audio)) mic_ = mic_ || track->enabled();
  for (const rtc::TrackPtr& track : _tracks(rtc::MediaKind::Video)) cam_ = cam_ || track->enabled();
}

// The last test hides a picture the renderer still holds once the other side has reported its
// camera off.
bool CallSession::remoteShowing() const {
  return remoteRenderer_ && remoteRenderer_->hasPicture() && remoteRenderer_->srcObject() && remoteCam_;
}

bool CallSession::selfShowing() const { return isVideo() && localRenderer_ && cam_; }

void CallSession::toggleMic() { launch(_toggle(rtc::MediaKind::Audio)); }
void CallSession::toggleCam() { launch(_toggle(rtc::MediaKind::Video)); }

// Existing tracks are switched through their enabled flag, which keeps the device and the
// negotiated link as they are. Without a track of the kind, the tap starts a new capture.
QCoro::Task<> CallSession::_toggle(rtc::MediaKind kind) {
  if (ended_) co_return;
  const std::shared_ptr<CallSession> self = shared_from_this();
  const std::vector<rtc::TrackPtr> tracks = _tracks(kind);
  if (!tracks.empty()) {
    bool anyOn = false;
    for (const rtc::TrackPtr& track : tracks) anyOn = anyOn || track->enabled();
    // One track on is enough to turn them all off. With one on and one off, the first tap gives
    // off and off, the next gives on and on.
    for (const rtc::TrackPtr& track : tracks) track->setEnabled(!anyOn);
  } else {
    co_await _addTrack(kind);
  }
  // The call may have ended during _addTrack; showing or sending the state after _release would
  // serve a session that has let go of its media.
  if (ended_) co_return;
  _showSelf();
  _paintLocal();
  _notify();
  _sendState();
}

// Asks for the missing kind alone, so that a running microphone is not opened a second time when
// the camera is added. Failures end in a message and are not passed on to _toggle.
QCoro::Task<> CallSession::_addTrack(rtc::MediaKind kind) {
  const std::shared_ptr<CallSession> self = shared_from_this();
  const bool audio = kind == rtc::MediaKind::Audio;
  try {
    const rtc::StreamPtr stream = co_await _ask(audio, !audio);
    const std::vector<rtc::TrackPtr> found = stream->tracks(kind);
    if (found.empty()) throw rtc::MediaError(rtc::MediaError::Reason::Failed, "capture gave no track");
    // _release has run by now and did not know this stream, so it has to be stopped here.
    if (ended_) {
      stopAll(stream);
      co_return;
    }
    const rtc::TrackPtr track = found.front();
    // With no stream yet, the new one is taken over whole; otherwise its first track joins the
    // existing stream, which the renderer and _release already work with.
    if (!localStream_)
      localStream_ = stream;
    else
      localStream_->addTrack(track);
    _watchDevice(track);
    if (peer_) {
      for (const rtc::TransceiverPtr& transceiver : peer_->transceivers()) {
        // Looks for a slot of this kind whose sender has no track: one emptied by _lostDevice, or
        // one negotiated without a device. Replacing a track there needs no new offer. Without a
        // peer yet, _makePeer adds the track later from localStream_.
        if (!transceiver || transceiver->kind() != kind || !transceiver->sender() || transceiver->sender()->track())
          continue;
        transceiver->sender()->replaceTrack(track);
        break;
      }
    }
  } catch (const std::exception&) {
    _say(audio ? micText() : cameraText());
  }
}

void CallSession::toggleSpeaker() {
  speaker_ = !speaker_;
  _notify();
  launch(_speakerTo(speaker_));
}

QCoro::Task<> CallSession::_speakerTo(bool on) {
  // No member is touched after the await, so this coroutine needs no owning pointer to the
  // session.
  const std::shared_ptr<WebRtcPlugin> stack = _webrtc();
  if (!stack) co_return;
  try {
    co_await stack->setSpeakerphoneOn(on);
  } catch (const std::exception&) {
  }
}

void CallSession::switchCamera() { launch(_switchCamera()); }

QCoro::Task<> CallSession::_switchCamera() {
  const std::shared_ptr<CallSession> self = shared_from_this();
  const std::vector<rtc::TrackPtr> tracks = _tracks(rtc::MediaKind::Video);
  const std::shared_ptr<WebRtcPlugin> stack = _webrtc();
  // Without a camera track there is nothing to switch, and the tap has no effect. The copied
  // vector keeps the track alive during the await.
  if (tracks.empty() || !stack) co_return;
  try {
    co_await stack->switchCamera(tracks.front());
  } catch (const std::exception&) {
    _say(cameraText());
  }
}

// ---- the "state" channel and the remote picture ----

void CallSession::_wireChannel(rtc::ChannelPtr channel) {
  if (!channel) return;
  // After a route restart the channel comes from a new connection; signals of the old one must no
  // longer change the remote flags.
  if (channel_) QObject::disconnect(channel_.get(), nullptr, this, nullptr);
  channel_ = channel;
  QObject::connect(channel.get(), &rtc::DataChannel::stateChanged, this, [this](rtc::ChannelState state) {
    // Changes made before the channel opened were not sent, so the current state goes out as soon
    // as it does.
    if (state == rtc::ChannelState::Open) _sendState();
  });
  QObject::connect(channel.get(), &rtc::DataChannel::message, this, [this](const QString& text) {
    const std::optional<Json> message = parseJson(text.toUtf8());
    if (!message || !message->is_object()) return;
    // Only an explicit boolean false means off; a missing key or a value of another type counts as
    // on. The message {"mic":false} therefore gives remoteMic_ false and remoteCam_ true.
    auto on = [&](const char* key) {
      const Json* value = member(*message, key);
      return !(value && value->is_boolean() && !value->get<bool>());
    };
    remoteMic_ = on("mic");
    remoteCam_ = on("cam");
    _notify();
  });
  // A channel that arrives already open sends no further signal for it, so the first state has to
  // go out here.
  if (channel->state() == rtc::ChannelState::Open) _sendState();
}

void CallSession::_sendState() {
  // Nothing is queued while the channel is closed. Each message holds the full state, so the one
  // sent on opening makes up for those skipped.
  if (!channel_ || channel_->state() != rtc::ChannelState::Open) return;
  Json state = Json::object();
  state["mic"] = mic_;
  state["cam"] = cam_;
  channel_->send(QString::fromUtf8(dumpJson(state)));
}

void CallSession::_onTrack(const rtc::TrackEvent& event) {
  // Only video needs a renderer here. The ended_ test keeps a late track from creating one after
  // _release has given the renderers up.
  if (!event.track || event.track->kind() != rtc::MediaKind::Video || !isVideo() || ended_) return;
  rtc::StreamPtr stream = event.streams.empty() ? nullptr : event.streams.front();
  // A track may come without a stream, but the renderer takes a stream, so the track is wrapped in
  // one.
  if (!stream) {
    stream = std::make_shared<rtc::MediaStream>("remote");
    stream->addTrack(event.track);
  }
  // The renderer outlives a route restart, because _dropPeer leaves it alone; the new connection's
  // stream is then set on the same object.
  if (!remoteRenderer_) {
    remoteRenderer_ = std::make_shared<rtc::VideoRenderer>();
    QObject::connect(remoteRenderer_.get(), &rtc::VideoRenderer::frameChanged, this, [this] { _notify(); });
    QObject::connect(remoteRenderer_.get(), &rtc::VideoRenderer::sizeChanged, this, [this] { _notify(); });
  }
  remoteRenderer_->setSrcObject(stream);
  _notify();
}

// ---- the link and the clock ----

QString CallSession::clockText(qint64 elapsedMs) {
  // Minutes do not roll over into hours: 65,000 ms gives 01:05 and 3,725,000 ms gives 62:05. A
  // negative time shows as 00:00.
  const qint64 seconds = std::max<qint64>(0, elapsedMs / 1000);
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Runs on every change to Connected. The first one starts the clock; later ones end a reconnect
// and leave connectedAt_ alone, so the call time also counts the gap.
void CallSession::_linkUp() {
  if (ended_) return;
  if (reconnecting_) {
    reconnecting_ = false;
    if (restartTimer_) restartTimer_->cancel();
    restartTimer_.reset();
    // The link is back: a later drop gets its own full limit.
    if (reconnectTimer_) reconnectTimer_->cancel();
    reconnectTimer_.reset();
  }
  if (!connectedAt_) {
    connectedAt_ = _clock()->nowMs();
    connected_ = true;
    _stopRing();
    // Shows 00:00 at once, as the repeating timer first fires after a second. That timer is
    // started once per call; after a reconnect its next tick replaces the reconnecting text.
    _tick();
    _timer(1000, true, &CallSession::_tick);
    return;
  }
  _notify();
}

void CallSession::_tick() {
  if (reconnecting_ || ended_ || !connectedAt_) return;
  _state(clockText(_clock()->nowMs() - *connectedAt_));
}

// Before the first connection a mere disconnect is ignored and a failure ends the call. Afterwards
// both start a reconnect, limited by _reconnectTimeout.
void CallSession::_linkDown(bool failed) {
  if (ended_) return;
  if (!connected_) {
    if (failed) {
      _say(noRouteText());
      hangUp();
    }
    return;
  }
  // Further reports during the same drop leave the running limit as it is; otherwise a flapping
  // link could push the end back again and again.
  if (!reconnecting_) {
    reconnecting_ = true;
    _state(zv::tr("Reconnecting...", "Inaunganisha tena..."));
    reconnectTimer_ = _timer(kReconnectLimitMs, false, &CallSession::_reconnectTimeout);
  }
  // Only the caller offers a new route; the callee waits for that offer in _poll. A disconnect may
  // heal by itself and gets 3 seconds, while a failure restarts at once and replaces a wait
  // already running.
  if (!incoming_) _restartSoon(failed ? 0 : 3000);
}

void CallSession::_reconnectTimeout() {
  if (!reconnecting_ || ended_) return;
  _say(zv::tr("The call dropped: the connection was lost.", "Simu imekatika: mtandao umepotea."));
  hangUp();
}

// At most one restart is pending, since a new one cancels the one before. This timer is kept
// outside timers_, so _cancelTimers handles it separately.
void CallSession::_restartSoon(int ms) {
  if (restartTimer_) restartTimer_->cancel();
  std::weak_ptr<CallSession> weak = weak_from_this();
  restartTimer_ = _clock()->start(ms, false, [weak] {
    if (const std::shared_ptr<CallSession> self = weak.lock()) launch(self->_restartRoute());
  });
}

// The caller's restart offers a new route from a new peer connection: the stack keeps a connection's
// ICE credentials and candidates through a re-offer, so a path that is gone (another network, another
// address) is only left behind this way. The call's media, slots and state channel move over. A
// connection that a restart made and that is still on its way is offered again as it is: an answer to
// its earlier offer, late on a busy network, still fits it.
QCoro::Task<> CallSession::_restartRoute() {
  if (ended_ || !reconnecting_ || !peer_) co_return;
  const std::shared_ptr<CallSession> self = shared_from_this();
  try {
    co_await _freshIce();
    if (ended_ || !reconnecting_ || !peer_) co_return;  // the old route came back meanwhile
    const rtc::ConnectionState state = peer_->connectionState();
    if (state == rtc::ConnectionState::Disconnected || state == rtc::ConnectionState::Failed ||
        state == rtc::ConnectionState::Closed) {
      qDebug().noquote() << "Call: route restart: a new connection";
      co_await _renewPeer();
    } else {
      qDebug().noquote() << "Call: route restart: the new connection offered again";
      rtc::RtcMap configuration = rtc::RtcMap::object();
      configuration["iceServers"] = iceServers_;
      peer_->setConfiguration(configuration);
    }
    // A copy of its own keeps this connection alive through the awaits, during which _release may
    // clear peer_.
    const rtc::PeerPtr peer = peer_;
    if (!peer) throw rtc::RtcError("the peer is gone");
    const rtc::SessionDescription offer = co_await peer->createOffer(rtc::OfferOptions{true});
    co_await peer->setLocalDescription(offer);
    co_await _gathered(peer);
    if (!ended_ && callId_) {
      Json body = Json::object();
      body["call"] = *callId_;
      body["kind"] = "offer";
      body["payload"] = _seal(*peer);
      co_await core_->api().post(QStringLiteral("call_signal"), std::move(body));
    }
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("Call: route restart: ") + QString::fromUtf8(error.what());
  }
  if (restartTimer_) restartTimer_->cancel();
  restartTimer_.reset();
  // A posted offer does not prove that the route works. After success and failure alike another
  // round follows in 6 seconds, until _linkUp clears reconnecting_ or the call ends.
  if (!ended_ && reconnecting_) _restartSoon(6000);
}

}  // namespace zv
