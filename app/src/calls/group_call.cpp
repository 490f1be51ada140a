/*
 * Runs a call among several members, with one peer connection to each of the others and the server
 * passing sealed descriptions between them. _start gets media, ICE servers and a call id, then
 * offers to the members already present; after that, polling brings arrivals, departures, offers
 * and answers. Candidates travel inside the descriptions, so both sides wait in _gathered before
 * sending. Coroutines hold a reference to the call while they are suspended, and ended_ is the
 * shared flag by which they learn after a wait that end() has run.
 */
#include "calls/group_call.h"

#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <coroutine>

#include "net/api.h"
#include "base/async.h"
#include "calls/gather_nap.h"
#include "chat_core/reply_fields.h"
#include "calls/call_manager.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "net/push.h"
#include "zv/platform/plugins.h"

namespace zv {

namespace {

// The one slot for a running group call. It holds a strong reference, so a joined call lives on
// without a screen until end() empties the slot.
GroupCallPtr& currentGroupCall() {
  static GroupCallPtr call;
  return call;
}

rtc::RtcMap videoConstraints() {
  rtc::RtcMap video = rtc::RtcMap::object();
  video["facingMode"] = "user";
  video["width"] = 640;
  video["height"] = 360;
  video["frameRate"] = 20;
  return video;
}

// Server errors bring their own message. Otherwise a leading "Exception: " (11 characters) is cut,
// so "Exception: no route" shows as "no route".
QString errorText(const std::exception& error) {
  if (const auto* api = dynamic_cast<const ApiException*>(&error)) return api->message();
  QString text = QString::fromUtf8(error.what());
  if (text.startsWith(QStringLiteral("Exception: "))) text = text.mid(11);
  return text;
}

QString cameraFailedText() {
  return zv::tr("The camera could not start. Allow the camera for Zelvoran and try again.",
                "Kamera haikuwaka. Ruhusu kamera kwa Zelvoran kisha ujaribu tena.");
}

QString noMicrophoneText() {
  return zv::tr("No microphone: you can listen, but others will not hear you",
                "Hakuna maikrofoni: unaweza kusikiliza, lakini wengine hawatakusikia");
}

// An entry without an id never matches, as an empty optional is unequal to any string.
bool hasId(const std::vector<Json>& people, const QString& id) {
  return std::any_of(people.begin(), people.end(), [&](const Json& p) { return valueText(p, "id") == id; });
}

}  // namespace

GroupCallPtr GroupCall::current() { return currentGroupCall(); }

// One set for the whole process, returned by reference so that callers change it in place.
QSet<QString>& GroupCall::rung() {
  static QSet<QString> ids;
  return ids;
}

// Any kind other than "video" is stored as "voice", so later code has just two values to handle. A
// null clock falls back to the system clock.
GroupCall::GroupCall(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString kind, Say say,
                     std::shared_ptr<WebRtcPlugin> webrtc, CallClockPtr clock)
    : core_(std::move(core)),
      thread_(std::move(thread)),
      kind_(kind == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("voice")),
      onSay_(std::move(say)),
      webrtc_(std::move(webrtc)),
      clock_(clock ? std::move(clock) : systemCallClock()) {}

// Covers a call that was dropped without end(). It cannot call end(), which needs
// shared_from_this(), and so no leave message goes out from here.
GroupCall::~GroupCall() {
  if (pollTimer_) pollTimer_->cancel();
  if (quickPollTimer_) quickPollTimer_->cancel();
  for (auto& [id, peer] : peers_) _closePeer(peer);
  if (stream_) stream_->dispose();
  if (localRenderer_) localRenderer_->dispose();
}

GroupCallPtr GroupCall::make(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString kind, Say say,
                             std::shared_ptr<WebRtcPlugin> webrtc, CallClockPtr clock) {
  // Without a given stack the host's plugin is used. The result may still be null, which _media
  // and _makePeer turn into an error.
  if (!webrtc) webrtc = hostPlugin<WebRtcPlugin>();
  return GroupCallPtr(new GroupCall(std::move(core), std::move(thread), std::move(kind), std::move(say),
                                    std::move(webrtc), std::move(clock)));
}

GroupCallPtr GroupCall::join(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::optional<QString> callId,
                             QString kind, Say say) {
  // A running one-to-one call blocks joining as well. The caller gets null and must be ready for
  // it.
  if (currentGroupCall() || calls().current()) {
    if (say) say(zv::tr("You are already in a call", "Tayari uko kwenye simu"));
    return nullptr;
  }
  GroupCallPtr call = make(std::move(core), std::move(thread), std::move(kind), std::move(say), calls().webrtc,
                           calls().clock);
  // Filled before start(), so that an end() during the start finds this call in the slot and
  // clears it.
  currentGroupCall() = call;
  call->start(std::move(callId));
  return call;
}

void GroupCall::start(std::optional<QString> callId) { launch(_start(std::move(callId))); }

void GroupCall::_say(const QString& text) {
  if (onSay_) onSay_(text);
  _notify();
}

QCoro::Task<rtc::StreamPtr> GroupCall::_media(bool audio, bool video) {
  const GroupCallPtr self = shared_from_this();
  if (!webrtc_) throw rtc::RtcError("no WebRTC stack");
  rtc::RtcMap constraints = rtc::RtcMap::object();
  constraints["audio"] = audio;
  if (video)
    constraints["video"] = videoConstraints();
  else
    constraints["video"] = false;
  rtc::StreamPtr stream = co_await webrtc_->getUserMedia(std::move(constraints));
  co_return stream;
}

QCoro::Task<> GroupCall::_start(std::optional<QString> callId) {
  const GroupCallPtr self = shared_from_this();
  try {
    // 1. Local media, with the fallbacks.
    try {
      stream_ = co_await _media(true, isVideo());
    } catch (const std::exception&) {
      // A refused permission, a missing device and a missing stack all end up here as "no stream".
      // The call goes on without one.
      stream_ = nullptr;
    }
    // A second try makes sense only for video: a voice call has just asked for sound alone.
    if (!stream_ && isVideo() && !ended_) {
      try {
        stream_ = co_await _media(true, false);
      } catch (const std::exception&) {
        stream_ = nullptr;
      }
      if (stream_)
        _say(zv::tr("The camera could not start: you join with your sound. Tap Camera to try again.",
                    "Kamera haikuwaka: unajiunga kwa sauti yako. Gusa Kamera kujaribu tena."));
    }
    if (!stream_) _say(noMicrophoneText());
    // The user left while the device was being opened. end() ran before stream_ was set, so the
    // fresh media must be released here.
    if (ended_) {
      if (stream_) stream_->dispose();
      stream_ = nullptr;
    }
    if (stream_)
      for (const rtc::TrackPtr& track : stream_->tracks()) _watchDevice(track);
    // 2. ICE servers.
    try {
      const Json ice = co_await core_->api().get(QStringLiteral("ice"));
      const Json* servers = member(ice, "ice_servers");
      iceServers_ = servers && servers->is_array() ? *servers : Json::array();
    } catch (const std::exception&) {
      // A failed request is not fatal: the connections are then set up with an empty server list.
      iceServers_ = Json::array();
    }
    // 3. Start or join.
    Json reply;
    // No id means a new call in this chat; an id means joining that one. Both replies are read by
    // the same code below.
    if (!callId) {
      Json body = Json::object();
      body["conv"] = thread_->id().toStdString();
      body["kind"] = kind_.toStdString();
      reply = co_await core_->api().post(QStringLiteral("gcall_start"), std::move(body));
    } else {
      Json body = Json::object();
      body["call"] = callId->toStdString();
      reply = co_await core_->api().post(QStringLiteral("gcall_join"), std::move(body));
    }
    const std::optional<QString> id = valueText(reply, "call_id");
    // 4. Left while joining: the server still hears of it.
    if (ended_) {
      // end() could not send this itself, as callId_ is still empty at this point and the id is
      // known only from the reply.
      if (id) launch(_leave(*id));
      co_return;
    }
    // Caught at the bottom of this method, which shows the text and ends the call.
    if (!id || id->isEmpty()) throw std::runtime_error("The server gave no call id");
    // 5. The reply.
    callId_ = *id;
    kind_ = valueText(reply, "kind") == QStringLiteral("video") ? QStringLiteral("video") : QStringLiteral("voice");
    // The poll cursor: signals are asked for from this point on.
    after_ = valueText(reply, "after").value_or(QString());
    people_ = reply::objectsOf(reply::listAt(reply, "people"));
    // The user is never among the others.
    std::erase_if(people_, [&](const Json& p) { return valueText(p, "id") == core_->userId(); });
    // A missing or out-of-range limit leaves videoMax_ at its earlier value.
    if (const std::optional<qint64> max = wholeNumber(reply, "video_max"); max && *max >= 1 && *max <= kVideoMaxLimit)
      videoMax_ = static_cast<int>(*max);
    // 6. The video limit, decided once.
    videoAllowed_ = isVideo() && static_cast<int>(people_.size()) < videoMax_;
    if (isVideo() && !videoAllowed_) {
      _stopCamera();
      _say(zv::tr("Video works for up to ", "Video inafanya kazi kwa watu hadi ") + QString::number(videoMax_) +
           zv::tr(" people: you joined with your sound and can see the others.",
                  ": umejiunga kwa sauti yako na unaweza kuwaona wengine."));
    }
    // 7. Own video.
    cam_ = stream_ && !stream_->videoTracks().empty();
    if (cam_) {
      if (!localRenderer_) localRenderer_ = std::make_shared<rtc::VideoRenderer>();
      localRenderer_->setSrcObject(stream_);
    }
    // 8. Video calls start on the speakerphone.
    speaker_ = isVideo();
    launch(_speakerTo(speaker_, false));
    // 9.
    if (stream_) PushService::callRunning();
    _notify();
    // 11. The newcomer offers to everybody already there.
    for (const Json& person : people_)
      if (const std::optional<QString> member = valueText(person, "id"); member && !member->isEmpty())
        launch(_offer(*member));
    // 12.
    std::weak_ptr<GroupCall> weak = weak_from_this();
    // The timer belongs to the call, so its function holds only a weak reference; a strong one
    // would make a cycle that keeps the call alive.
    pollTimer_ = clock_->start(kPollMs, true, [weak] {
      if (const GroupCallPtr call = weak.lock()) launch(call->_pollOnce());
    });
    // Others who were rung are likely to come in now, and answers to the offers are on their way.
    _pollSoon();
  } catch (const std::exception& error) {
    // After end() the user has already left, so a late error is not shown.
    if (!ended_) {
      _say(errorText(error));
      end(false);
    }
  }
}

// Replaces in place, or appends. The old peer is not closed here, which is why _pollOnce removes
// it before answering a new offer.
void GroupCall::_putPeer(const QString& memberId, GroupPeerPtr peer) {
  for (auto& entry : peers_)
    if (entry.first == memberId) {
      entry.second = std::move(peer);
      return;
    }
  peers_.emplace_back(memberId, std::move(peer));
}

GroupPeerPtr GroupCall::peer(const QString& memberId) const {
  for (const auto& [id, peer] : peers_)
    if (id == memberId) return peer;
  return nullptr;
}

// The entry is erased before the peer is closed, so code that runs during the close no longer
// finds it. The local copy keeps the peer alive until then.
void GroupCall::_removePeer(const QString& memberId) {
  for (auto it = peers_.begin(); it != peers_.end(); ++it)
    if (it->first == memberId) {
      const GroupPeerPtr peer = it->second;
      peers_.erase(it);
      _closePeer(peer);
      return;
    }
}

void GroupCall::_closePeer(const GroupPeerPtr& peer) {
  if (!peer) return;
  if (peer->connection) {
    // Disconnected first, so the state changes caused by close() do not come back into this
    // object.
    QObject::disconnect(peer->connection.get(), nullptr, this, nullptr);
    try {
      peer->connection->close();
    } catch (const std::exception&) {
    }
  }
  if (peer->channel) QObject::disconnect(peer->channel.get(), nullptr, this, nullptr);
  if (peer->renderer) peer->renderer->dispose();
  // The renderer goes, but the connection pointer stays set: an _offer or _sendAnswer still
  // suspended on this peer goes on using it.
  peer->renderer.reset();
}

// Builds the connection for both roles and puts it into peers_. The tracks, transceivers and data
// channel are added here because they must exist before the offer is created.
QCoro::Task<GroupPeerPtr> GroupCall::_makePeer(QString memberId, bool offerer) {
  const GroupCallPtr self = shared_from_this();
  if (!webrtc_) throw rtc::RtcError("no WebRTC stack");
  rtc::RtcMap configuration = rtc::RtcMap::object();
  configuration["iceServers"] = iceServers_;
  configuration["sdpSemantics"] = "unified-plan";
  const rtc::PeerPtr connection = co_await webrtc_->createPeerConnection(std::move(configuration));
  if (!connection) throw rtc::RtcError("the stack made no peer connection");
  auto peer = std::make_shared<GroupPeer>();
  peer->connection = connection;
  peer->offerer = offerer;
  // Audio.
  const std::vector<rtc::TrackPtr> audio = stream_ ? stream_->audioTracks() : std::vector<rtc::TrackPtr>();
  // Without a microphone a transceiver still gives the description an audio section, so the other
  // member can be heard.
  if (!audio.empty())
    connection->addTrack(audio.front(), stream_);
  else
    connection->addTransceiver(rtc::MediaKind::Audio, offerer ? rtc::Direction::SendRecv : rtc::Direction::RecvOnly);
  // Video: a transceiver lets the camera come on later without a new offer.
  if (isVideo()) {
    // An answerer without a camera adds nothing: the video transceiver then comes from the remote
    // offer, and _answer sets its direction.
    const std::vector<rtc::TrackPtr> video = stream_ ? stream_->videoTracks() : std::vector<rtc::TrackPtr>();
    if (!video.empty())
      connection->addTrack(video.front(), stream_);
    else if (offerer)
      connection->addTransceiver(rtc::MediaKind::Video, rtc::Direction::SendRecv);
  }
  // The handlers live in the connection, which the peer owns. A strong pointer in them would keep
  // both alive for good.
  std::weak_ptr<GroupPeer> weakPeer = peer;
  QObject::connect(connection.get(), &rtc::PeerConnection::track, this, [this, weakPeer](const rtc::TrackEvent& event) {
    const GroupPeerPtr held = weakPeer.lock();
    if (!held) return;
    if (event.track && event.track->kind() == rtc::MediaKind::Video && !event.streams.empty()) {
      // Made on the first video track and reused, so a later track only swaps the source. Audio
      // needs no renderer and just notifies.
      if (!held->renderer) held->renderer = std::make_shared<rtc::VideoRenderer>();
      held->renderer->setSrcObject(event.streams.front());
    }
    _notify();
  });
  QObject::connect(connection.get(), &rtc::PeerConnection::connectionStateChanged, this,
                   [this, weakPeer](rtc::ConnectionState state) {
                     const GroupPeerPtr held = weakPeer.lock();
                     if (!held) return;
                     // Only these two states are recorded. A brief disconnect leaves the earlier
                     // text, so the member still counts as connected in _videoBudget.
                     if (state == rtc::ConnectionState::Connected) {
                       held->state = QStringLiteral("connected");
                       _videoBudget();
                     } else if (state == rtc::ConnectionState::Failed) {
                       held->state = QStringLiteral("failed");
                     }
                     _notify();
                   });
  if (offerer) {
    // The offerer creates the channel before the offer, so that it is negotiated with it. The
    // other side receives it through the dataChannel signal.
    _wire(memberId, peer, connection->createDataChannel("state"));
  } else {
    QObject::connect(connection.get(), &rtc::PeerConnection::dataChannel, this,
                     [this, memberId, weakPeer](const rtc::ChannelPtr& channel) {
                       if (const GroupPeerPtr held = weakPeer.lock()) _wire(memberId, held, channel);
                     });
  }
  _putPeer(memberId, peer);
  co_return peer;
}

void GroupCall::_wire(const QString&, const GroupPeerPtr& peer, rtc::ChannelPtr channel) {
  // A channel with another label is ignored and never stored.
  if (!channel || channel->label() != "state") return;
  peer->channel = channel;
  std::weak_ptr<GroupPeer> weakPeer = peer;
  QObject::connect(channel.get(), &rtc::DataChannel::stateChanged, this, [this, weakPeer](rtc::ChannelState state) {
    if (state != rtc::ChannelState::Open) return;
    if (const GroupPeerPtr held = weakPeer.lock()) _sendState(held);
  });
  QObject::connect(channel.get(), &rtc::DataChannel::message, this, [this, weakPeer](const QString& text) {
    const GroupPeerPtr held = weakPeer.lock();
    if (!held) return;
    const std::optional<Json> parsed = parseJson(text.toUtf8());
    if (!parsed || !parsed->is_object()) return;
    const Json& message = *parsed;
    const auto on = [&](const char* key) {
      const Json* value = member(message, key);
      // Only a plain false switches something off. The message {"mic": false} gives mic off and
      // cam on, since a missing or non-boolean value counts as on.
      return !(value && value->is_boolean() && !value->get<bool>());
    };
    held->mic = on("mic");
    held->cam = on("cam");
    _notify();
  });
  // A channel that is already open will not signal the change to Open again, so the first state is
  // sent here.
  if (channel->state() == rtc::ChannelState::Open) _sendState(peer);
}

// With no peer given, the state goes to everybody. Peers whose channel is not open yet are skipped
// and get it from _wire once it opens.
void GroupCall::_sendState(const GroupPeerPtr& only) {
  Json state = Json::object();
  // A member without a microphone reports false even when not muted.
  state["mic"] = muted_ ? false : (stream_ && !stream_->audioTracks().empty());
  state["cam"] = cam_;
  const QString text = QString::fromStdString(state.dump());
  const auto send = [&](const GroupPeerPtr& peer) {
    if (peer && peer->channel && peer->channel->state() == rtc::ChannelState::Open) peer->channel->send(text);
  };
  if (only) {
    send(only);
    return;
  }
  for (const auto& [id, peer] : peers_) send(peer);
}

// Running out of time is not an error: whatever has been gathered by then is sent. The connection
// is taken by value, because GatherNap holds only a raw pointer and the peer may be removed during
// the wait.
QCoro::Task<> GroupCall::_gathered(rtc::PeerPtr connection) {
  const GroupCallPtr self = shared_from_this();
  const qint64 start = clock_->nowMs();
  while (!ended_ && connection->gatheringState() != rtc::GatheringState::Complete &&
         clock_->nowMs() - start < kGatherMs)
    co_await GatherNap{clock_.get(), connection.get(), kGatherStepMs};
}

// Call this after _gathered, because the description is read at this moment and contains only the
// candidates found so far. It throws when no local description is set.
QString GroupCall::_seal(const rtc::PeerConnection& connection) {
  const std::optional<rtc::SessionDescription> local = connection.localDescription();
  if (!local) throw std::runtime_error("no local description");
  return core_->sealSdp(*thread_, QString::fromStdString(local->type), QString::fromStdString(local->sdp));
}

void GroupCall::_offerTo(const QString& memberId) { launch(_offer(memberId)); }

// The id is taken by value, as a reference could dangle once the coroutine is suspended.
QCoro::Task<> GroupCall::_offer(QString memberId) {
  const GroupCallPtr self = shared_from_this();
  if (ended_) co_return;
  GroupPeerPtr peer;
  try {
    peer = co_await _makePeer(memberId, true);
  } catch (const std::exception& error) {
    qDebug().noquote() << "Group call: no peer:" << error.what();
    // There is no peer to mark yet, so _failPeer puts a placeholder in the list.
    if (!ended_) _failPeer(memberId, nullptr);
    co_return;
  }
  try {
    const rtc::SessionDescription offer = co_await peer->connection->createOffer();
    co_await peer->connection->setLocalDescription(offer);
    co_await _gathered(peer->connection);
    // The call may have ended during the negotiation; nothing is sent for it then.
    if (ended_) co_return;
    Json body = Json::object();
    body["call"] = callId_.value_or(QString()).toStdString();
    body["to"] = memberId.toStdString();
    body["kind"] = "offer";
    body["payload"] = _seal(*peer->connection).toStdString();
    co_await core_->api().post(QStringLiteral("gcall_signal"), std::move(body));
    // The answer is expected shortly, so polling speeds up for a while.
    _pollSoon();
  } catch (const std::exception&) {
    if (!ended_) _failPeer(memberId, peer);
  }
}

// A member whose connection could not be made or negotiated: the tile says so, and the peer is not
// tried again.
void GroupCall::_failPeer(const QString& memberId, GroupPeerPtr peer) {
  if (!peer) {
    // The placeholder has no connection, so loops over peers_ must test for that. An offer from
    // this member later on still replaces it.
    peer = std::make_shared<GroupPeer>();
    _putPeer(memberId, peer);
  }
  peer->state = QStringLiteral("failed");
  _notify();
}

// The answering peer with its answer as the local description; `_sendAnswer` sends it.
QCoro::Task<GroupPeerPtr> GroupCall::_answer(QString from, rtc::SessionDescription offer) {
  const GroupCallPtr self = shared_from_this();
  const GroupPeerPtr peer = co_await _makePeer(from, false);
  // Must come first: it brings in the transceivers of the offer, which the loop below then
  // adjusts.
  co_await peer->connection->setRemoteDescription(offer);
  for (const rtc::TransceiverPtr& transceiver : peer->connection->transceivers()) {
    if (!transceiver || transceiver->direction() != rtc::Direction::RecvOnly) continue;
    // Opened for sending before the answer is made, so a camera or microphone can be put in later
    // with replaceTrack and no new offer.
    if (transceiver->kind() == rtc::MediaKind::Audio || isVideo()) transceiver->setDirection(rtc::Direction::SendRecv);
  }
  const rtc::SessionDescription answer = co_await peer->connection->createAnswer();
  co_await peer->connection->setLocalDescription(answer);
  co_return peer;
}

// Waits for the candidates and sends the answer. Answers to several members go out side by side;
// a failure is only logged, as the offerer cannot be told.
QCoro::Task<> GroupCall::_sendAnswer(QString from, GroupPeerPtr peer) {
  const GroupCallPtr self = shared_from_this();
  try {
    co_await _gathered(peer->connection);
    if (ended_) co_return;
    Json body = Json::object();
    body["call"] = callId_.value_or(QString()).toStdString();
    body["to"] = from.toStdString();
    body["kind"] = "answer";
    body["payload"] = _seal(*peer->connection).toStdString();
    co_await core_->api().post(QStringLiteral("gcall_signal"), std::move(body));
  } catch (const std::exception& error) {
    qDebug().noquote() << "Group call: answer not sent:" << error.what();
  }
}

void GroupCall::_pollSoon() {
  if (ended_ || !callId_) return;
  // Each call pushes the end of the window further out, while a timer that is already running is
  // kept.
  quickPollUntil_ = clock_->nowMs() + kQuickPollWindowMs;
  if (quickPollTimer_ && quickPollTimer_->active()) return;
  std::weak_ptr<GroupCall> weak = weak_from_this();
  quickPollTimer_ = clock_->start(kQuickPollMs, true, [weak] {
    const GroupCallPtr call = weak.lock();
    if (!call || !call->quickPollTimer_) return;
    if (call->ended_ || call->clock_->nowMs() >= call->quickPollUntil_) {
      // Once cancelled, the timer counts as inactive, and the next _pollSoon starts a new one.
      call->quickPollTimer_->cancel();
      return;
    }
    launch(call->_pollOnce());
  });
}

QCoro::Task<> GroupCall::_pollOnce() {
  const GroupCallPtr self = shared_from_this();
  // One poll at a time: two at once would ask with the same cursor and handle the same signals
  // twice. A tick that finds a poll running is dropped, as the next one catches up.
  if (ended_ || polling_ || !callId_) co_return;
  polling_ = true;
  std::vector<QCoro::Task<>> answering;
  try {
    ApiQuery query{{QStringLiteral("call"), *callId_}, {QStringLiteral("after"), after_}};
    const Json reply = co_await core_->api().get(QStringLiteral("gcall_poll"), query);
    if (ended_) {
      polling_ = false;
      co_return;
    }
    if (valueText(reply, "status") == QStringLiteral("ended")) {
      _say(zv::tr("The call ended", "Simu imeisha"));
      // The server has just reported the end itself, so it gets no leave message.
      end(false);
      polling_ = false;
      co_return;
    }
    std::vector<Json> people = reply::objectsOf(reply::listAt(reply, "people"));
    std::erase_if(people, [&](const Json& p) { return valueText(p, "id") == core_->userId(); });
    // A member who has just come in is about to offer.
    for (const Json& person : people)
      if (const std::optional<QString> id = valueText(person, "id"); id && !hasId(people_, *id) && !peer(*id))
        _pollSoon();
    // Replaced only after the loop above, which needs the previous list to recognise newcomers.
    people_ = std::move(people);
    // Departures.
    std::vector<QString> keys;
    // The ids are copied first, because _removePeer erases from peers_ while the next loop runs.
    for (const auto& [id, peer] : peers_) keys.push_back(id);
    bool departed = false;
    for (const QString& id : keys)
      if (!hasId(people_, id)) {
        _removePeer(id);
        departed = true;
      }
    // Fewer connections may leave a larger share of the bitrate for each of the rest.
    if (departed) _videoBudget();
    // Signals, in order.
    const Json relayed = reply::listAt(reply, "signals");
    for (const Json& signal : relayed) {
      // The steps below suspend, so end() may have run since the previous signal.
      if (ended_) break;
      // Moved on before the signal is examined, so one that cannot be opened is not fetched again.
      // If a later step throws, the next poll continues right after this signal.
      after_ = valueText(signal, "id").value_or(after_);
      const QString from = valueText(signal, "from").value_or(QString());
      // Our own signals, echoed back by a faulty relay, are never answered.
      if (from.isEmpty() || from == core_->userId()) continue;
      rtc::SessionDescription description;
      try {
        const Json payload = core_->openSdp(*thread_, from, valueText(signal, "payload").value_or(QString()));
        const std::optional<QString> sdp = valueText(payload, "sdp");
        const std::optional<QString> type = valueText(payload, "type");
        if (!sdp || !type || sdp->isEmpty()) continue;
        description = rtc::SessionDescription{type->toStdString(), sdp->toStdString()};
      } catch (const std::exception&) {
        continue;
      }
      const GroupPeerPtr existing = peer(from);
      if (valueText(signal, "kind") != QStringLiteral("offer")) {
        // Anything that is not an offer is taken as an answer, which is valid only while our own
        // offer is open. Late and repeated answers are dropped.
        if (existing && existing->connection &&
            existing->connection->signalingState() == rtc::SignalingState::HaveLocalOffer)
          co_await existing->connection->setRemoteDescription(description);
        continue;
      }
      // Glare: the member whose id sorts first keeps its own offer.
      if (existing && existing->offerer && existing->connection &&
          existing->connection->signalingState() == rtc::SignalingState::HaveLocalOffer &&
          core_->userId() < from)
        continue;
      // The other side of the glare rule: with ids "a" and "b" both offering, "a" ignores the
      // offer from "b", while "b" drops its own peer here and answers.
      if (existing) _removePeer(from);
      GroupPeerPtr answerer;
      try {
        answerer = co_await _answer(from, description);
      } catch (const std::exception& error) {
        qDebug().noquote() << "Group call: no answer:" << error.what();
      }
      if (ended_) break;
      if (answerer)
        answering.push_back(_sendAnswer(from, answerer));
      else
        _failPeer(from, peer(from));
    }
    _notify();
  } catch (const std::exception& error) {
    qDebug().noquote() << "Group call: poll failed:" << error.what();
  }
  // Waits even after a failed poll, and polling_ stays set until the last answer is done.
  // _sendAnswer catches its own exceptions, so the reset below is reached.
  for (QCoro::Task<>& sending : answering) co_await sending;
  polling_ = false;
}

// Shares 1.2 Mbit/s among the peers within fixed bounds: 3 peers give 400000, capped to 350000; 4
// give 300000; 10 give 120000, and more stay at that floor. Zero counts as one.
int GroupCall::videoBitrate(int connectedPeers) {
  const double rate = std::round(1.2e6 / std::max(connectedPeers, 1));
  return static_cast<int>(std::clamp(rate, 120000.0, 350000.0));
}

// Counts the connected peers first, then sets the same limit on each of their video senders. It
// must run again when that count changes or a camera is put in, because senders without a track
// are skipped.
void GroupCall::_videoBudget() {
  int n = 0;
  for (const auto& [id, peer] : peers_)
    if (peer->state == QLatin1String("connected")) ++n;
  const int bitrate = videoBitrate(n);
  for (const auto& [id, peer] : peers_) {
    if (peer->state != QLatin1String("connected") || !peer->connection) continue;
    for (const rtc::SenderPtr& sender : peer->connection->senders()) {
      if (!sender) continue;
      const rtc::TrackPtr track = sender->track();
      if (!track || track->kind() != rtc::MediaKind::Video) continue;
      rtc::RtpParameters parameters = sender->parameters();
      if (parameters.encodings.empty()) continue;
      parameters.encodings.front().maxBitrate = bitrate;
      sender->setParameters(parameters);
    }
  }
}

void GroupCall::toggleMute() {
  // The tracks are only disabled, not removed, so unmuting needs neither a new permission nor a
  // new offer.
  muted_ = !muted_;
  if (stream_)
    for (const rtc::TrackPtr& track : stream_->audioTracks()) track->setEnabled(!muted_);
  _sendState();
  _notify();
}

// Switching off happens at once, while switching on has to wait for the device and so runs as a
// coroutine.
void GroupCall::toggleCamera() {
  if (ended_ || !isVideo() || !videoAllowed_) return;
  if (cam_) {
    _stopCamera();
    _sendState();
    _notify();
    return;
  }
  launch(_cameraOn());
}

QCoro::Task<> GroupCall::_cameraOn() {
  const GroupCallPtr self = shared_from_this();
  try {
    // Asks for video alone, so the microphone track already in stream_ is left as it is.
    const rtc::StreamPtr fresh = co_await _media(false, true);
    const std::vector<rtc::TrackPtr> tracks = fresh ? fresh->videoTracks() : std::vector<rtc::TrackPtr>();
    if (tracks.empty()) throw rtc::MediaError(rtc::MediaError::Reason::NoDevice, "no camera");
    const rtc::TrackPtr track = tracks.front();
    // The call ended while the camera was opening. The track is in no stream that end() could
    // dispose of, so it is stopped here.
    if (ended_) {
      track->stop();
      co_return;
    }
    // A member who joined without any device has no stream yet.
    if (!stream_) stream_ = std::make_shared<rtc::MediaStream>("gcall");
    stream_->addTrack(track);
    _watchDevice(track);
    // Goes through transceivers and not through senders with a video track, as the sender to fill
    // may have no track at all.
    for (const auto& [id, peer] : peers_) {
      if (!peer->connection) continue;
      for (const rtc::TransceiverPtr& transceiver : peer->connection->transceivers())
        if (transceiver && transceiver->kind() == rtc::MediaKind::Video && transceiver->sender())
          transceiver->sender()->replaceTrack(track);
    }
    cam_ = true;
    if (!localRenderer_) localRenderer_ = std::make_shared<rtc::VideoRenderer>();
    localRenderer_->setSrcObject(stream_);
    _videoBudget();
  } catch (const std::exception&) {
    _say(cameraFailedText());
  }
  // Sent after a failure too, so the others hold the current values either way.
  _sendState();
  _notify();
}

void GroupCall::_watchDevice(const rtc::TrackPtr& track) {
  // The handler lives on the track itself, so it must not hold a strong reference to it.
  std::weak_ptr<rtc::MediaTrack> weak = track;
  QObject::connect(track.get(), &rtc::MediaTrack::ended, this, [this, weak] {
    if (const rtc::TrackPtr ended = weak.lock()) _lostDevice(ended);
  });
}

// A camera or microphone that stopped on its own (unplugged, or taken by another program): the call
// goes on without it, and the others hear of it.
void GroupCall::_lostDevice(const rtc::TrackPtr& track) {
  if (ended_ || !stream_) return;
  const std::vector<rtc::TrackPtr> tracks = stream_->tracks();
  // A track no longer in the stream was taken out on purpose by _stopCamera, so its end is no
  // failure.
  if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) return;
  stream_->removeTrack(track);
  for (const auto& [id, peer] : peers_) {
    if (!peer->connection) continue;
    for (const rtc::SenderPtr& sender : peer->connection->senders()) {
      // Compared by the track itself, so losing the camera leaves the microphone's sender alone,
      // and the other way round.
      if (!sender || sender->track() != track) continue;
      try {
        sender->replaceTrack(nullptr);
      } catch (const std::exception&) {
      }
    }
  }
  if (track->kind() == rtc::MediaKind::Video) {
    cam_ = false;
    if (localRenderer_) localRenderer_->setSrcObject(nullptr);
    _say(cameraFailedText());
  } else {
    _say(noMicrophoneText());
  }
  // Comes after cam_ and the stream have been updated, since _sendState reads both.
  _sendState();
}

void GroupCall::_stopCamera() {
  // Out of the stream first: a track that ends while in it is a device that failed.
  if (stream_)
    for (const rtc::TrackPtr& track : stream_->videoTracks()) {
      stream_->removeTrack(track);
      track->stop();
    }
  for (const auto& [id, peer] : peers_) {
    if (!peer->connection) continue;
    for (const rtc::SenderPtr& sender : peer->connection->senders()) {
      const rtc::TrackPtr track = sender ? sender->track() : nullptr;
      if (!track || track->kind() != rtc::MediaKind::Video) continue;
      try {
        // Clears the sender but keeps its transceiver, which _cameraOn fills again later. One
        // failing sender does not stop the others.
        sender->replaceTrack(nullptr);
      } catch (const std::exception&) {
      }
    }
  }
  cam_ = false;
  if (localRenderer_) localRenderer_->setSrcObject(nullptr);
}

void GroupCall::toggleSpeaker() {
  // Flipped before the platform has answered; _speakerTo turns it back if the switch fails.
  speaker_ = !speaker_;
  launch(_speakerTo(speaker_, true));
}

QCoro::Task<> GroupCall::_speakerTo(bool on, bool flipBackOnFailure) {
  const GroupCallPtr self = shared_from_this();
  bool failed = false;
  try {
    if (!webrtc_) throw rtc::RtcError("no WebRTC stack");
    co_await webrtc_->setSpeakerphoneOn(on);
  } catch (const std::exception&) {
    failed = true;
  }
  // Turned back only if the value is still the one asked for. If the user tapped again during the
  // wait, the later choice stands.
  if (failed && flipBackOnFailure && speaker_ == on) speaker_ = !on;
  if (flipBackOnFailure) _notify();
}

void GroupCall::end(bool tellServer) {
  // Later calls do nothing. The flag is set before any cleanup, so callbacks fired by the steps
  // below already see an ended call.
  if (ended_) return;
  ended_ = true;
  // Emptying the slot further down may drop the last outside reference, so this one keeps the
  // object alive to the end of the method.
  const GroupCallPtr self = shared_from_this();
  if (pollTimer_) pollTimer_->cancel();
  pollTimer_.reset();
  if (quickPollTimer_) quickPollTimer_->cancel();
  quickPollTimer_.reset();
  // The list is emptied before the closing starts, so no handler can find a half-closed peer in
  // it.
  const auto peers = std::exchange(peers_, {});
  for (const auto& [id, peer] : peers) _closePeer(peer);
  if (stream_) {
    try {
      stream_->dispose();
    } catch (const std::exception&) {
    }
    stream_.reset();
  }
  if (localRenderer_) localRenderer_->dispose();
  localRenderer_.reset();
  if (webrtc_) launch(_speakerTo(false, false));
  PushService::callStopped();
  // A call built with make() alone is not in the slot, and another call that is must stay there.
  if (currentGroupCall().get() == this) currentGroupCall().reset();
  _notify();
  // Without an id the start is still under way or has failed. In the first case _start sends the
  // leave once the reply brings the id.
  if (tellServer && callId_) launch(_leave(*callId_));
}

QCoro::Task<> GroupCall::_leave(QString callId) {
  const GroupCallPtr self = shared_from_this();
  try {
    Json body = Json::object();
    body["call"] = callId.toStdString();
    // A failure is ignored: the call is already over on this side, and nothing here waits for the
    // result.
    co_await core_->api().post(QStringLiteral("gcall_leave"), std::move(body));
  } catch (const std::exception&) {
  }
}

}  // namespace zv
