/*
 * Plays both ends of a WebRTC session inside one process, driven by the Qt event loop. A peer
 * writes its id and its media lines into a text description; the other peer parses that text,
 * remembers the id and looks the partner up through the shared stack. Once both ends are stable
 * and name each other, a queued step pairs the data channels, marks both connected and announces
 * the tracks. Peers, channel ends and callbacks refer to each other weakly, so queued work must
 * check that its target still exists.
 */
#include "zv/platform/fake_webrtc.h"

#include <QStringList>
#include <algorithm>
#include <sstream>

namespace zv::rtc {
namespace {

// Shared by local and remote tracks, so a number is not reused across the two prefixes. A new
// transceiver takes one for its receiver: adding local-1 to a fresh peer creates remote-2.
int gFakeTrackSerial = 0;

bool sends(Direction d) { return d == Direction::SendRecv || d == Direction::SendOnly; }
bool receives(Direction d) { return d == Direction::SendRecv || d == Direction::RecvOnly; }

class FakeSender final : public RtpSender {
 public:
  FakeSender(MediaKind kind, TrackPtr track) : kind_(kind), track_(std::move(track)) {}
  TrackPtr track() const override { return track_; }
  // A null track is accepted and leaves the sender empty. The new track is stored before
  // onReplaced runs, because that callback reads it back through deliverTracksTo.
  void replaceTrack(TrackPtr track) override {
    if (closed) throw RtcError("the peer connection is closed");
    if (track && track->kind() != kind_) throw RtcError("a track of the other kind");
    track_ = std::move(track);
    if (onReplaced) onReplaced();
  }
  RtpParameters parameters() const override { return parameters_; }
  bool setParameters(const RtpParameters& parameters) override {
    if (closed) return false;
    parameters_ = parameters;
    return true;
  }
  // Set by FakePeer::close, so a sender the app still holds refuses changes after its peer has
  // closed.
  bool closed = false;
  std::function<void()> onReplaced;

 private:
  MediaKind kind_;
  TrackPtr track_;
  RtpParameters parameters_{{RtpEncoding{}}};
};

class FakeReceiver final : public RtpReceiver {
 public:
  // The remote track exists from construction, long before any media; deliverTracksTo announces
  // this same track later.
  explicit FakeReceiver(MediaKind kind) : track_(FakeWebRtc::makeTrack(kind, true)) {}
  TrackPtr track() const override { return track_; }

 private:
  TrackPtr track_;
};

class FakeTransceiver final : public Transceiver {
 public:
  FakeTransceiver(MediaKind kind, Direction direction, TrackPtr track)
      : kind_(kind),
        direction_(direction),
        sender_(std::make_shared<FakeSender>(kind, std::move(track))),
        receiver_(std::make_shared<FakeReceiver>(kind)) {}
  std::string mid() const override { return mid_; }
  MediaKind kind() const override { return kind_; }
  Direction direction() const override { return direction_; }
  void setDirection(Direction direction) override { direction_ = direction; }
  SenderPtr sender() const override { return sender_; }
  ReceiverPtr receiver() const override { return receiver_; }
  std::shared_ptr<FakeSender> fakeSender() const { return sender_; }

  // Empty until applyRemoteLines matches this transceiver to a media line; addTrack relies on that
  // to tell negotiated transceivers from new ones.
  std::string mid_;

 private:
  MediaKind kind_;
  Direction direction_;
  std::shared_ptr<FakeSender> sender_;
  std::shared_ptr<FakeReceiver> receiver_;
};

// The cast is unchecked. It holds because addTrack and addTransceiver put nothing but
// FakeTransceiver objects into transceivers_.
FakeTransceiver* fakeOf(const TransceiverPtr& t) { return static_cast<FakeTransceiver*>(t.get()); }

// The lines of a fake description: "m=<kind> <direction>" per transceiver, "c=<label>" per channel.
struct FakeSdp {
  // Stays 0 when the text has no peer line; the stack numbers its peers from 1, so 0 can mean
  // unreadable.
  int peer = 0;
  std::vector<std::pair<MediaKind, Direction>> media;
  std::vector<std::string> channels;
};

FakeSdp parseFakeSdp(const std::string& sdp) {
  FakeSdp out;
  std::istringstream in(sdp);
  std::string line;
  while (std::getline(in, line)) {
    // Lines end in \r\n but getline cuts at \n only; without this a label "chat" would be read as
    // "chat\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The prefix is 12 characters long, so "a=fake-peer:7" gives 7, and text that is not a number
    // gives 0.
    if (line.starts_with("a=fake-peer:")) out.peer = std::atoi(line.c_str() + 12);
    if (line.starts_with("m=")) {
      std::istringstream words(line.substr(2));
      std::string kind, direction;
      words >> kind >> direction;
      // A kind other than "video" is read as audio, and an unknown or absent direction as
      // Inactive, so a bad line still keeps its position in the list.
      out.media.emplace_back(kind == "video" ? MediaKind::Video : MediaKind::Audio,
                             directionFromString(direction).value_or(Direction::Inactive));
    }
    if (line.starts_with("c=")) out.channels.push_back(line.substr(2));
  }
  return out;
}

}  // namespace

// ---- tracks and channels

FakeTrack::FakeTrack(MediaKind kind, bool remote)
    : id_((remote ? "remote-" : "local-") + std::to_string(++gFakeTrackSerial)), kind_(kind), remote_(remote) {}

void FakeTrack::stop() {
  if (stopped_) return;
  stopped_ = true;
  emit ended();
}

// A renderer attached after media has flowed gets a picture at once instead of waiting for the
// next feed. The list holds QPointers, so a destroyed renderer turns null and does not dangle.
void FakeTrack::attachRenderer(VideoRenderer* renderer) {
  if (kind_ != MediaKind::Video || !renderer) return;
  renderers_.emplace_back(renderer);
  if (count_ > 0 && size_.isValid()) {
    QImage picture(size_, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    renderer->present(picture);
  }
}

void FakeTrack::detachRenderer(VideoRenderer* renderer) {
  renderers_.erase(std::remove_if(renderers_.begin(), renderers_.end(),
                                  [renderer](const QPointer<VideoRenderer>& r) { return !r || r == renderer; }),
                   renderers_.end());
}

// Audio only raises the count; video also remembers the size, which attachRenderer uses for late
// renderers.
void FakeTrack::feed(QSize size) {
  ++count_;
  if (kind_ != MediaKind::Video) return;
  size_ = size;
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  // Walks a copy, since present may lead to a renderer being attached or detached, which would
  // invalidate iterators into renderers_.
  for (const auto& r : std::vector<QPointer<VideoRenderer>>(renderers_))
    if (r) r->present(picture);
}

// True means the text was queued, not that it arrived: the far end is checked again when the timer
// fires, and the text is dropped if that end is gone or no longer open.
bool FakeChannel::send(const QString& text) {
  if (state_ != ChannelState::Open) return false;
  sent.push_back(text);
  std::weak_ptr<FakeChannel> target = other;
  QTimer::singleShot(0, [target, text] {
    if (auto t = target.lock(); t && t->state() == ChannelState::Open) emit t->message(text);
  });
  return true;
}

void FakeChannel::close() {
  if (state_ == ChannelState::Closed) return;
  setState(ChannelState::Closed);
  std::weak_ptr<FakeChannel> target = other;
  // The far end is changed through setState rather than close, so it does not schedule a close
  // back.
  QTimer::singleShot(0, [target] {
    if (auto t = target.lock()) t->setState(ChannelState::Closed);
  });
}

void FakeChannel::setState(ChannelState state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged(state);
}

// ---- the stack

TrackPtr FakeWebRtc::makeTrack(MediaKind kind, bool remote) { return std::make_shared<FakeTrack>(kind, remote); }

// The configuration is recorded only if the stack is complete, and copied before it is moved into
// the peer. As this is a coroutine, the exception reaches the caller when the task is awaited.
QCoro::Task<PeerPtr> FakeWebRtc::createPeerConnection(nlohmann::ordered_json configuration) {
  if (!missing.empty()) throw RtcError("the WebRTC stack is missing elements");
  configurations.push_back(configuration);
  auto peer = std::make_shared<FakePeer>(weak_from_this(), nextPeer_++, std::move(configuration));
  // Held weakly, so the app decides how long a peer lives; peers and peerById skip entries that
  // have expired.
  peers_.push_back(peer);
  co_return peer;
}

QCoro::Task<StreamPtr> FakeWebRtc::getUserMedia(nlohmann::ordered_json asked) {
  // Recorded before any check, so refused requests show up too.
  constraints.push_back(asked);
  const bool audio = asked.value("audio", false) == true;
  const auto videoIt = asked.find("video");
  // Video may be asked for with true or with an object of settings.
  const bool video = videoIt != asked.end() && (videoIt->is_object() || *videoIt == true);
  if (!audio && !video) throw MediaError(MediaError::Reason::Failed, "nothing asked");
  // A missing device is reported ahead of a refusal: with no microphone and refuseCapture set, an
  // audio request ends as NoDevice. If both devices are missing, the message names the microphone.
  if ((audio && !hasMicrophone) || (video && cameras < 1))
    throw MediaError(MediaError::Reason::NoDevice, audio && !hasMicrophone ? "no microphone" : "no camera");
  if (refuseCapture) throw MediaError(MediaError::Reason::Refused, "capture refused");
  auto stream = std::make_shared<MediaStream>("local");
  if (audio) stream->addTrack(makeTrack(MediaKind::Audio));
  if (video) {
    auto track = makeTrack(MediaKind::Video);
    // One feed gives the track a size and a count of 1, so a renderer attached later shows a
    // picture immediately.
    static_cast<FakeTrack*>(track.get())->feed();
    stream->addTrack(track);
  }
  co_return stream;
}

QCoro::Task<> FakeWebRtc::switchCamera(TrackPtr videoTrack) {
  if (!videoTrack || videoTrack->kind() != MediaKind::Video || videoTrack->remote())
    throw MediaError(MediaError::Reason::Failed, "not a local video track");
  if (cameras < 2) throw MediaError(MediaError::Reason::NoDevice, "no other camera");
  auto* fake = static_cast<FakeTrack*>(videoTrack.get());
  ++cameraSwitches;
  // With two cameras the first switch gives "camera-1" (1 % 2) and the second "camera-0" (2 % 2).
  // The counter belongs to the stack, not to the track.
  fake->camera = "camera-" + std::to_string(cameraSwitches % cameras);
  co_return;
}

QCoro::Task<> FakeWebRtc::setSpeakerphoneOn(bool on) {
  speakerphone = on;
  co_return;
}

std::vector<std::shared_ptr<FakePeer>> FakeWebRtc::peers() const {
  std::vector<std::shared_ptr<FakePeer>> out;
  for (const auto& w : peers_)
    if (auto p = w.lock()) out.push_back(p);
  return out;
}

std::shared_ptr<FakePeer> FakeWebRtc::peerById(int id) const {
  for (const auto& w : peers_)
    if (auto p = w.lock(); p && p->id() == id) return p;
  return nullptr;
}

// ---- the peer

FakePeer::FakePeer(std::weak_ptr<FakeWebRtc> stack, int id, RtcMap configuration)
    : stack_(std::move(stack)), id_(id), configuration_(std::move(configuration)) {}

FakePeer::~FakePeer() = default;

SenderPtr FakePeer::addTrack(TrackPtr track, StreamPtr) {
  if (connection_ == ConnectionState::Closed) throw RtcError("the peer connection is closed");
  if (!track) throw RtcError("no track");
  // A track-less transceiver of the same kind made by the remote offer takes it first.
  for (const auto& t : transceivers_) {
    auto* f = fakeOf(t);
    // The mid test leaves out a receive-only transceiver that the app added itself and that no
    // remote description has matched yet.
    if (f->kind() == track->kind() && !f->sender()->track() && !f->mid_.empty() &&
        f->direction() == Direction::RecvOnly) {
      // The direction must change first: replaceTrack may run deliverTracksTo at once, and that
      // skips a transceiver that does not send.
      f->setDirection(Direction::SendRecv);
      f->sender()->replaceTrack(track);
      return f->sender();
    }
  }
  const MediaKind kind = track->kind();
  auto t = std::make_shared<FakeTransceiver>(kind, Direction::SendRecv, std::move(track));
  transceivers_.push_back(t);
  std::weak_ptr<FakePeer> self = weak_from_this();
  const Transceiver* key = t.get();
  // The peer is captured weakly because it owns the transceiver, which owns the sender holding
  // this callback; a strong pointer would keep them all alive. The raw key is only looked up in
  // delivered_, never dereferenced. Before the connection is up there is nothing to do, as
  // maybeConnect delivers the tracks then.
  t->fakeSender()->onReplaced = [self, key] {
    auto me = self.lock();
    if (!me || me->connection_ != ConnectionState::Connected) return;
    if (auto p = me->partner()) {
      // Forgetting the earlier delivery makes deliverTracksTo announce the track again on the far
      // side. That call walks all transceivers, so other live tracks get one more feed as well.
      me->delivered_.erase(key);
      me->deliverTracksTo(*p);
    }
  };
  return t->sender();
}

TransceiverPtr FakePeer::addTransceiver(MediaKind kind, Direction direction) {
  if (connection_ == ConnectionState::Closed) throw RtcError("the peer connection is closed");
  auto t = std::make_shared<FakeTransceiver>(kind, direction, nullptr);
  std::weak_ptr<FakePeer> self = weak_from_this();
  const Transceiver* key = t.get();
  // The sender starts empty here, so this is how a track put in after connecting reaches the far
  // side.
  t->fakeSender()->onReplaced = [self, key] {
    auto me = self.lock();
    if (!me || me->connection_ != ConnectionState::Connected) return;
    if (auto p = me->partner()) {
      me->delivered_.erase(key);
      me->deliverTracksTo(*p);
    }
  };
  transceivers_.push_back(t);
  return t;
}

std::vector<TransceiverPtr> FakePeer::transceivers() const { return transceivers_; }

std::vector<SenderPtr> FakePeer::senders() const {
  std::vector<SenderPtr> out;
  for (const auto& t : transceivers_) out.push_back(t->sender());
  return out;
}

// The channel stays Connecting until maybeConnect pairs it. One made on a connected peer therefore
// waits for the next completed offer and answer.
ChannelPtr FakePeer::createDataChannel(const std::string& label) {
  if (connection_ == ConnectionState::Closed) throw RtcError("the peer connection is closed");
  auto channel = std::make_shared<FakeChannel>(label);
  channels.push_back(channel);
  return channel;
}

// Every description operation calls this first, before it changes anything. The closed test comes
// before failNext, so a closed peer does not use up the one-shot failure.
void FakePeer::checkFail() {
  if (connection_ == ConnectionState::Closed) throw RtcError("the peer connection is closed");
  if (failNext) {
    failNext = false;
    throw RtcError("the description was refused");
  }
}

// Media lines follow the order of transceivers_, which applyRemoteLines depends on. The callers
// raise version_ beforehand, so two offers differ in text even when the media is unchanged.
std::string FakePeer::describe(const std::string& type) const {
  std::ostringstream out;
  // Each connection has ICE credentials of its own; all share one certificate, as GStreamer's do.
  out << "v=0\r\na=fake-peer:" << id_ << "\r\na=ice-ufrag:fake" << id_ << "\r\na=fingerprint:sha-256 FAKE\r\na=fake-type:" << type
      << "\r\na=fake-version:" << version_ << "\r\n";
  for (const auto& t : transceivers_) out << "m=" << toString(t->kind()) << ' ' << toString(t->direction()) << "\r\n";
  for (const auto& c : channels) out << "c=" << c->label() << "\r\n";
  return out.str();
}

// Making an offer leaves the signaling state alone; setLocalDescription moves it. A refused call
// is not counted, as checkFail throws first.
QCoro::Task<SessionDescription> FakePeer::createOffer(OfferOptions options) {
  checkFail();
  ++offers_;
  ++version_;
  lastRestart_ = options.iceRestart;
  co_return SessionDescription{"offer", describe("offer")};
}

QCoro::Task<SessionDescription> FakePeer::createAnswer() {
  checkFail();
  if (signaling_ != SignalingState::HaveRemoteOffer) throw RtcError("no remote offer to answer");
  ++version_;
  co_return SessionDescription{"answer", describe("answer")};
}

void FakePeer::setSignaling(SignalingState state) {
  if (signaling_ == state) return;
  signaling_ = state;
  emit signalingStateChanged(state);
}

QCoro::Task<> FakePeer::setLocalDescription(SessionDescription description) {
  checkFail();
  if (description.type == "offer") {
    // An offer may replace an earlier local offer, but not be set while a remote one awaits its
    // answer.
    if (signaling_ != SignalingState::Stable && signaling_ != SignalingState::HaveLocalOffer)
      throw RtcError("an offer in the wrong state");
    setSignaling(SignalingState::HaveLocalOffer);
  } else if (description.type == "answer") {
    if (signaling_ != SignalingState::HaveRemoteOffer) throw RtcError("an answer in the wrong state");
    setSignaling(SignalingState::Stable);
  } else {
    throw RtcError("unknown description type");
  }
  local_ = std::move(description);
  // Setting a description again during gathering sends no second signal. Each call still starts a
  // timer; the first to fire completes the gathering, and one that then finds it Complete does
  // nothing.
  if (gathering_ != GatheringState::Gathering) {
    gathering_ = GatheringState::Gathering;
    emit gatheringStateChanged(gathering_);
  }
  std::weak_ptr<FakePeer> self = weak_from_this();
  QTimer::singleShot(gatheringDelayMs, [self] {
    auto me = self.lock();
    if (!me || me->gathering_ == GatheringState::Complete || me->connection_ == ConnectionState::Closed) return;
    me->gathering_ = GatheringState::Complete;
    emit me->gatheringStateChanged(me->gathering_);
  });
  // Needed here as well as in setRemoteDescription, because either end may be the last to become
  // stable: the answering side gets there by setting its own answer.
  maybeConnect();
  co_return;
}

// Media line i belongs to transceiver i, by position and not by kind. For a peer with one audio
// transceiver, an offer of audio and video gives the existing one mid "0" and adds a video one
// with mid "1". The added one only receives until addTrack takes it over.
void FakePeer::applyRemoteLines(const std::string& sdp) {
  const FakeSdp parsed = parseFakeSdp(sdp);
  partnerId_ = parsed.peer;
  for (std::size_t i = 0; i < parsed.media.size(); ++i) {
    if (i >= transceivers_.size()) {
      const auto [kind, direction] = parsed.media[i];
      addTransceiver(kind, Direction::RecvOnly);
    }
    fakeOf(transceivers_[i])->mid_ = std::to_string(i);
  }
}

QCoro::Task<> FakePeer::setRemoteDescription(SessionDescription description) {
  checkFail();
  // Tested before any state changes, so an unreadable description leaves the peer as it was.
  if (parseFakeSdp(description.sdp).peer == 0) throw RtcError("an unreadable description");
  if (description.type == "offer") {
    // A remote offer that meets a pending local one is refused; there is no implicit rollback.
    if (signaling_ != SignalingState::Stable && signaling_ != SignalingState::HaveRemoteOffer)
      throw RtcError("an offer in the wrong state");
    applyRemoteLines(description.sdp);
    // Stored before the signal goes out, so a slot on signalingStateChanged already reads the new
    // remote description.
    remote_ = std::move(description);
    setSignaling(SignalingState::HaveRemoteOffer);
  } else if (description.type == "answer") {
    if (signaling_ != SignalingState::HaveLocalOffer) throw RtcError("an answer in the wrong state");
    applyRemoteLines(description.sdp);
    remote_ = std::move(description);
    setSignaling(SignalingState::Stable);
    maybeConnect();
  } else {
    throw RtcError("unknown description type");
  }
  co_return;
}

// Null before a remote description has been applied, and also once the stack or the other peer is
// gone.
std::shared_ptr<FakePeer> FakePeer::partner() const {
  auto stack = stack_.lock();
  return stack && partnerId_ ? stack->peerById(partnerId_) : nullptr;
}

void FakePeer::maybeConnect() {
  // Stable is also the state of a brand-new peer, so both descriptions are required as proof that
  // an exchange took place.
  if (signaling_ != SignalingState::Stable || !local_ || !remote_) return;
  auto other = partner();
  // The partner must name this peer in return; otherwise a peer that has negotiated with someone
  // else would be connected too.
  if (!other || other->signaling_ != SignalingState::Stable || other->partnerId_ != id_ || !other->local_) return;
  std::weak_ptr<FakePeer> a = weak_from_this(), b = other;
  QTimer::singleShot(0, [a, b] {
    auto me = a.lock();
    auto them = b.lock();
    // Either end may have closed or vanished between scheduling and this turn, and a closed peer
    // must not come back.
    if (!me || !them || me->connection_ == ConnectionState::Closed || them->connection_ == ConnectionState::Closed)
      return;
    // Channels made on either side find their other end.
    for (auto* side : {me.get(), them.get()}) {
      FakePeer* far = side == me.get() ? them.get() : me.get();
      // Copied because a slot on dataChannel may create another channel while this loop runs.
      for (const auto& c : std::vector<std::shared_ptr<FakeChannel>>(side->channels)) {
        // Skips channels already paired, both those from an earlier exchange and the twins that
        // the first pass has just added to the other side.
        if (!c->other.expired()) continue;
        auto twin = std::make_shared<FakeChannel>(c->label());
        twin->other = c;
        c->other = twin;
        far->channels.push_back(twin);
        // Announced while still Connecting, so a slot can hook stateChanged and see the change to
        // Open that follows.
        emit far->dataChannel(twin);
        twin->setState(ChannelState::Open);
        c->setState(ChannelState::Open);
      }
    }
    // Both ends are Connected before tracks are announced, so a slot that replaces a track in
    // response gets past the check in onReplaced.
    me->setConnectionState(ConnectionState::Connected, true);
    me->deliverTracksTo(*them);
    them->deliverTracksTo(*me);
  });
}

void FakePeer::deliverTracksTo(FakePeer& other) {
  for (std::size_t i = 0; i < transceivers_.size() && i < other.transceivers_.size(); ++i) {
    const auto& mine = transceivers_[i];
    const auto& theirs = other.transceivers_[i];
    if (!sends(mine->direction()) || !receives(theirs->direction())) continue;
    auto sender = mine->sender()->track();
    // The track event goes out once per transceiver until onReplaced clears the entry. An empty
    // sender is not marked, so its first track is still announced.
    if (!delivered_[mine.get()] && sender) {
      delivered_[mine.get()] = true;
      // Named after the sending peer: tracks from peer 1 arrive in streams called "remote-1", a
      // new stream object for each track.
      auto stream = std::make_shared<MediaStream>("remote-" + std::to_string(id_));
      stream->addTrack(theirs->receiver()->track());
      emit other.track(TrackEvent{theirs->receiver()->track(), {stream}, theirs});
    }
    // Runs on later calls too, not just with the event. Coming after the event, it gives a
    // renderer attached in that slot its first picture. A stopped track is announced but carries
    // no media.
    if (sender && !sender->stopped()) static_cast<FakeTrack*>(theirs->receiver()->track().get())->feed();
  }
}

void FakePeer::setConnectionState(ConnectionState state, bool both) {
  // Closed is final for this end, yet the change is still passed on, so a call with Connected can
  // recover a partner that alone was Disconnected.
  if (connection_ == ConnectionState::Closed || connection_ == state) {
    if (both)
      if (auto p = partner(); p && p->partnerId_ == id_) p->setConnectionState(state, false);
    return;
  }
  connection_ = state;
  emit connectionStateChanged(state);
  // The partner is called with both off; otherwise the two ends would call each other without end.
  if (both)
    if (auto p = partner(); p && p->partnerId_ == id_) p->setConnectionState(state, false);
}

// The far side becomes Disconnected, not Closed, and only on a later event loop turn. Its channel
// ends close in the same deferred way.
void FakePeer::close() {
  if (connection_ == ConnectionState::Closed) return;
  for (const auto& c : channels) c->close();
  for (const auto& t : transceivers_) fakeOf(t)->fakeSender()->closed = true;
  // The far side sees the link go.
  if (auto p = partner(); p && p->partnerId_ == id_ && p->connection_ != ConnectionState::Closed) {
    std::weak_ptr<FakePeer> w = p;
    QTimer::singleShot(0, [w] {
      if (auto them = w.lock(); them && them->connection_ != ConnectionState::Closed)
        them->setConnectionState(ConnectionState::Disconnected, false);
    });
  }
  // Both states are set before either signal, so a slot on one already sees the other as closed.
  connection_ = ConnectionState::Closed;
  signaling_ = SignalingState::Closed;
  emit signalingStateChanged(signaling_);
  emit connectionStateChanged(connection_);
}

}  // namespace zv::rtc
