// One peer connection: a webrtcbin in the shared pipeline, a sending slot per m-line and a decoder per
// remote track.
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include <arpa/inet.h>

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>
#include <qcoro/qcorofuture.h>

#include "gst_channel.h"
#include "gst_gathering.h"
#include "gst_internal.h"

namespace zv::rtc::gst {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDescriptionBound = std::chrono::seconds(15);
// No media and no RTCP from the far side for this long while connected: the link is down.
constexpr auto kSilenceLimit = std::chrono::seconds(4);
constexpr int kAudioPayload = 111;
constexpr int kVideoPayload = 96;
constexpr int kVideoBitrate = 800000;  // the encoder's rate without a cap
constexpr std::size_t kDescriptionMax = 256 * 1024;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The codec of each kind; with an SSRC, the caps of one sending slot, which then names that SSRC in
// every description (see Slot::ssrc).
GstCaps* codecCaps(MediaKind kind, guint32 ssrc = 0) {
  GstCaps* caps =
      kind == MediaKind::Audio
          ? gst_caps_from_string("application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
                                 "encoding-params=(string)2")
          : gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
                                 "rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true");
  if (ssrc) gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
  return caps;
}

// A random SSRC, never 0.
guint32 freshSsrc() {
  guint32 ssrc = 0;
  while (!ssrc) ssrc = g_random_int();
  return ssrc;
}

GstWebRTCRTPTransceiverDirection toGst(Direction d) {
  switch (d) {
    case Direction::SendRecv: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    case Direction::SendOnly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case Direction::RecvOnly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    case Direction::Inactive: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
  }
  return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
}

SignalingState fromGst(GstWebRTCSignalingState s) {
  switch (s) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE: return SignalingState::Stable;
    case GST_WEBRTC_SIGNALING_STATE_CLOSED: return SignalingState::Closed;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER: return SignalingState::HaveLocalOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER: return SignalingState::HaveRemoteOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER: return SignalingState::HaveLocalPranswer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER: return SignalingState::HaveRemotePranswer;
  }
  return SignalingState::Closed;
}

GatheringState fromGst(GstWebRTCICEGatheringState s) {
  switch (s) {
    case GST_WEBRTC_ICE_GATHERING_STATE_NEW: return GatheringState::New;
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING: return GatheringState::Gathering;
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE: return GatheringState::Complete;
  }
  return GatheringState::New;
}

ConnectionState fromGst(GstWebRTCPeerConnectionState s) {
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return ConnectionState::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return ConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return ConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return ConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return ConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return ConnectionState::Closed;
  }
  return ConnectionState::Closed;
}

// The outcome of one webrtcbin promise, carried to the UI thread.
struct Outcome {
  bool ok = false;
  std::string error;
  SessionDescription description;
};

struct PendingReply {
  std::mutex mutex;
  bool finished = false;
  QPromise<Outcome> promise;
  std::string field;  // "offer", "answer", or empty

  void finish(Outcome outcome) {
    std::lock_guard lock(mutex);
    if (finished) return;
    finished = true;
    promise.addResult(std::move(outcome));
    promise.finish();
  }
};
using ReplyPtr = std::shared_ptr<PendingReply>;

void onPromise(GstPromise* promise, gpointer data) {
  auto& reply = held<PendingReply>(data);
  Outcome outcome;
  const GstPromiseResult result = gst_promise_wait(promise);
  const GstStructure* s = result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
  if (result != GST_PROMISE_RESULT_REPLIED) {
    outcome.error = "the media stack gave no answer";
  } else if (s && gst_structure_has_field(s, "error")) {
    GError* error = nullptr;
    gst_structure_get(s, "error", G_TYPE_ERROR, &error, nullptr);
    outcome.error = error ? error->message : "the media stack refused";
    if (error) g_error_free(error);
  } else if (!reply->field.empty()) {
    GstWebRTCSessionDescription* description = nullptr;
    if (s) gst_structure_get(s, reply->field.c_str(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    if (description) {
      gchar* text = gst_sdp_message_as_text(description->sdp);
      outcome.description = {reply->field, text};
      g_free(text);
      gst_webrtc_session_description_free(description);
      outcome.ok = true;
    } else {
      outcome.error = "the media stack made no description";
    }
  } else {
    outcome.ok = true;
  }
  reply->finish(std::move(outcome));
}

class GstPeer;

// A sending branch into one of webrtcbin's sink pads: queue, converter, encoder, payloader.
struct Slot {
  MediaKind kind;
  // Fixed from the start and named in every offer and answer, even before the first packet and for a
  // slot without a track. Without it the far webrtcbin cannot tell which m-line a stream belongs to:
  // it hands every stream of the bundle to the first m-line, and whichever kind arrives first takes
  // that line's pad, so a later offer finds a video decoder behind the audio line and fails.
  guint32 ssrc = 0;
  std::vector<GstElement*> elements;
  GstElement* encoder = nullptr;
  GstPad* input = nullptr;  // the queue's sink pad
  GstPad* webrtcPad = nullptr;
  GstTrackPtr track;
  GstPad* teePad = nullptr;
  QMetaObject::Connection resumed;
  int bitrate = kVideoBitrate;

  void askKeyFrame() {
    if (kind != MediaKind::Video || !encoder) return;
    if (GstPad* src = gst_element_get_static_pad(encoder, "src")) {
      gst_pad_send_event(src, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
      gst_object_unref(src);
    }
  }
};
using SlotPtr = std::shared_ptr<Slot>;

class GstSender final : public RtpSender {
 public:
  GstSender(std::weak_ptr<GstPeer> peer, MediaKind kind) : peer_(std::move(peer)), kind_(kind) {}
  TrackPtr track() const override { return track_; }
  void replaceTrack(TrackPtr track) override;
  RtpParameters parameters() const override { return parameters_; }
  bool setParameters(const RtpParameters& parameters) override;

  void attach(SlotPtr slot);
  SlotPtr slot() const { return slot_; }
  void relink();
  // Takes the slot off its track's tee; `done` runs (on any thread) once it is off.
  void cut(std::function<void()> done = {});
  void applyBitrate();
  MediaKind kind() const { return kind_; }

 private:
  std::weak_ptr<GstPeer> peer_;
  MediaKind kind_;
  TrackPtr track_;
  SlotPtr slot_;
  RtpParameters parameters_{{RtpEncoding{}}};
};

class GstReceiver final : public RtpReceiver {
 public:
  explicit GstReceiver(GstTrackPtr track) : track_(std::move(track)) {}
  TrackPtr track() const override { return track_; }
  GstTrackPtr gstTrack() const { return track_; }

 private:
  GstTrackPtr track_;
};

class GstTransceiver final : public Transceiver {
 public:
  GstTransceiver(std::weak_ptr<GstPeer> peer, MediaKind kind, Direction direction)
      : peer_(peer),
        kind_(kind),
        direction_(direction),
        sender_(std::make_shared<GstSender>(peer, kind)),
        receiver_(std::make_shared<GstReceiver>(std::make_shared<GstTrack>(kind, true))) {}
  ~GstTransceiver() override {
    if (webrtc_) gst_object_unref(webrtc_);
  }
  std::string mid() const override {
    if (!webrtc_) return {};
    gchar* mid = nullptr;
    g_object_get(webrtc_, "mid", &mid, nullptr);
    std::string out = mid ? mid : "";
    g_free(mid);
    return out;
  }
  MediaKind kind() const override { return kind_; }
  Direction direction() const override { return direction_; }
  void setDirection(Direction direction) override {
    direction_ = direction;
    if (webrtc_) g_object_set(webrtc_, "direction", toGst(direction), nullptr);
  }
  SenderPtr sender() const override { return sender_; }
  ReceiverPtr receiver() const override { return receiver_; }

  std::shared_ptr<GstSender> gstSender() const { return sender_; }
  std::shared_ptr<GstReceiver> gstReceiver() const { return receiver_; }
  GstWebRTCRTPTransceiver* webrtc_ = nullptr;
  int mline = -1;

 private:
  std::weak_ptr<GstPeer> peer_;
  MediaKind kind_;
  Direction direction_;
  std::shared_ptr<GstSender> sender_;
  std::shared_ptr<GstReceiver> receiver_;
};
using GstTransceiverPtr = std::shared_ptr<GstTransceiver>;

// ---- the peer

class GstPeer;

struct SharedState : std::enable_shared_from_this<SharedState> {
  GatePtr gate;
  GstPeer* peer = nullptr;  // valid in anything the gate runs
  Options options;
  std::atomic<std::int64_t> lastActivity{0};
  // Decoders need the hub of each transceiver's receiver; read from GStreamer's threads.
  std::mutex mutex;
  std::map<GstWebRTCRTPTransceiver*, std::pair<MediaKind, HubPtr>> receivers;
  std::vector<GstElement*> decoders;
  std::set<GObject*> sessions;  // RTP sessions whose RTCP is watched
};
using StatePtr = std::shared_ptr<SharedState>;

class GstPeer final : public PeerConnection, public std::enable_shared_from_this<GstPeer> {
 public:
  GstPeer(const Options& options, const RtcMap& configuration);
  ~GstPeer() override;

  SenderPtr addTrack(TrackPtr track, StreamPtr stream) override;
  TransceiverPtr addTransceiver(MediaKind kind, Direction direction) override;
  std::vector<TransceiverPtr> transceivers() const override {
    return std::vector<TransceiverPtr>(transceivers_.begin(), transceivers_.end());
  }
  std::vector<SenderPtr> senders() const override {
    std::vector<SenderPtr> out;
    for (const auto& t : transceivers_) out.push_back(t->sender());
    return out;
  }
  ChannelPtr createDataChannel(const std::string& label) override;
  QCoro::Task<SessionDescription> createOffer(OfferOptions options) override;
  QCoro::Task<SessionDescription> createAnswer() override;
  QCoro::Task<> setLocalDescription(SessionDescription description) override;
  QCoro::Task<> setRemoteDescription(SessionDescription description) override;
  std::optional<SessionDescription> localDescription() const override { return readDescription("local-description"); }
  std::optional<SessionDescription> remoteDescription() const override {
    return readDescription("remote-description");
  }
  SignalingState signalingState() const override { return signaling_; }
  GatheringState gatheringState() const override { return gathering_; }
  ConnectionState connectionState() const override { return shown_; }
  void setCut(bool cut, bool outgoing = false);
  void setConfiguration(const RtcMap& configuration) override { applyIce(configuration); }
  void setVideoBitrateCap(int bitsPerSecond) override;
  void close() override;

  bool closed() const { return closed_; }
  int videoCap() const { return cap_; }

  // On the UI thread, from GStreamer's threads through the gate.
  void onSignaling(SignalingState s);
  void onGathering(GatheringState s);
  void onGathered();
  void onConnection(ConnectionState s);
  void onRemoteTrack(GstWebRTCRTPTransceiver* webrtcTransceiver);
  void onIncomingChannel(GstWebRTCDataChannel* channel, LinkPtr link);

 private:
  std::optional<SessionDescription> readDescription(const char* property) const;
  QCoro::Task<Outcome> call(const char* signal, GstStructure* options, GstWebRTCSessionDescription* description,
                            std::string field);
  GstTransceiverPtr newTransceiver(MediaKind kind, Direction direction);
  void bindToMline(const GstTransceiverPtr& t, int mline);
  SlotPtr makeSlot(MediaKind kind, int mline);
  void watchdog();
  bool sendsMedia() const;
  void updateShown();
  void applyIce(const RtcMap& configuration);
  void shutDown(bool notify);
  void ensureOpen() const {
    if (closed_) throw RtcError("the peer connection is closed");
  }

  StatePtr state_;
  GstElement* webrtc_ = nullptr;
  std::vector<GstTransceiverPtr> transceivers_;
  std::vector<SlotPtr> slots_;
  std::vector<std::shared_ptr<GstChannel>> channels_;
  StreamPtr remoteStream_;
  SignalingState signaling_ = SignalingState::Stable;
  GatheringState gathering_ = GatheringState::New;
  // When gathering is complete, as the ICE agent tells it.
  std::shared_ptr<GatheringWatch> iceWatch_;
  ConnectionState stack_ = ConnectionState::New;
  ConnectionState shown_ = ConnectionState::New;
  bool silent_ = false;
  // Tests: the probes that lose every packet from the far side where it enters, and with an outgoing
  // cut every packet of this side where it leaves (see cutPackets).
  std::vector<std::pair<GstPad*, gulong>> cutProbes_;
  // The TURN servers given to webrtcbin, which keeps every one it is given: each is given once.
  std::set<std::string> turns_;
  bool closed_ = false;
  std::int64_t armedSince_ = 0;  // when the watchdog began to count silence before anything came
  int cap_ = 0;
  int nextMline_ = 0;
  int remoteLines_ = 0;  // lines of the last remote offer
  QTimer watch_;
  std::vector<gulong> handlers_;
};

// ---- senders

void GstSender::attach(SlotPtr slot) {
  slot_ = std::move(slot);
  relink();
  applyBitrate();
}

void GstSender::cut(std::function<void()> done) {
  if (!slot_ || !slot_->teePad || !slot_->track) {
    if (done) done();
    return;
  }
  slot_->track->unlink(slot_->teePad, std::move(done));
  QObject::disconnect(slot_->resumed);
  slot_->teePad = nullptr;
  slot_->track.reset();
}

void GstSender::relink() {
  if (!slot_) return;
  auto wanted = asGst(track_);
  if (slot_->track == wanted && slot_->teePad) return;
  cut();
  if (!wanted || wanted->stopped()) return;
  slot_->teePad = wanted->linkTo(slot_->input);
  if (!slot_->teePad) return;
  slot_->track = wanted;
  std::weak_ptr<Slot> weak = slot_;
  slot_->resumed = QObject::connect(wanted.get(), &GstTrack::resumed, [weak] {
    if (auto s = weak.lock()) s->askKeyFrame();
  });
  slot_->askKeyFrame();
}

void GstSender::replaceTrack(TrackPtr track) {
  auto peer = peer_.lock();
  if (!peer || peer->closed()) throw RtcError("the peer connection is closed");
  if (track && track->kind() != kind_) throw RtcError("a track of the other kind");
  if (track && !asGst(track)) throw RtcError("a track of another stack");
  if (track && track->remote()) throw RtcError("a remote track cannot be sent");
  track_ = std::move(track);
  relink();
}

void GstSender::applyBitrate() {
  if (!slot_ || kind_ != MediaKind::Video || !slot_->encoder) return;
  auto peer = peer_.lock();
  int rate = kVideoBitrate;
  if (peer && peer->videoCap() > 0) rate = std::min(rate, peer->videoCap());
  if (!parameters_.encodings.empty() && parameters_.encodings.front().maxBitrate.value_or(0) > 0)
    rate = std::min(rate, *parameters_.encodings.front().maxBitrate);
  rate = std::max(rate, 30000);
  if (rate == slot_->bitrate) return;
  slot_->bitrate = rate;
  // The encoder takes its lock for every frame it encodes; on a busy machine setting the rate can wait
  // for seconds, so it is set on the engine's thread, in order.
  GstElement* encoder = GST_ELEMENT(gst_object_ref(slot_->encoder));
  Engine::instance().later([encoder, rate] {
    g_object_set(encoder, "target-bitrate", rate, nullptr);
    gst_object_unref(encoder);
  });
}

bool GstSender::setParameters(const RtpParameters& parameters) {
  auto peer = peer_.lock();
  if (!peer || peer->closed() || parameters.encodings.empty()) return false;
  parameters_ = parameters;
  applyBitrate();
  return true;
}

// ---- GStreamer's callbacks

GstPadProbeReturn noteActivity(GstPad*, GstPadProbeInfo*, gpointer data) {
  held<SharedState>(data)->lastActivity = nowNs();
  return GST_PAD_PROBE_OK;
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  auto& state = held<SharedState>(data);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_object_get(pad, "transceiver", &transceiver, nullptr);
  // The pad's caps say what it carries; its transceiver, which receiver gets it. When the two
  // disagree, the first receiver of that kind still without media takes it.
  std::optional<MediaKind> carried;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  if (caps) {
    if (!gst_caps_is_empty(caps)) {
      const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
      if (media && std::string_view(media) == "audio") carried = MediaKind::Audio;
      if (media && std::string_view(media) == "video") carried = MediaKind::Video;
    }
    gst_caps_unref(caps);
  }
  MediaKind kind = carried.value_or(MediaKind::Audio);
  HubPtr hub;
  {
    std::lock_guard lock(state->mutex);
    auto it = transceiver ? state->receivers.find(transceiver) : state->receivers.end();
    if (it != state->receivers.end() && (!carried || it->second.first == *carried) && !it->second.second->fed) {
      kind = it->second.first;
      hub = it->second.second;
    } else if (carried) {
      for (auto& [t, entry] : state->receivers) {
        if (entry.first != *carried || entry.second->fed) continue;
        hub = entry.second;
        if (transceiver) gst_object_unref(transceiver);
        transceiver = GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t));
        break;
      }
    }
    if (hub) hub->fed = true;
  }
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteActivity, holdFor(state),
                    [](gpointer d) { releaseHeld<SharedState>(d); });
  std::vector<GstElement*> chain;
  GstElement* counted = nullptr;
  if (!hub) {
    chain = {gst_element_factory_make("fakesink", nullptr)};
    if (chain[0]) g_object_set(chain[0], "sync", FALSE, "async", FALSE, nullptr);
  } else if (kind == MediaKind::Video) {
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* depay = gst_element_factory_make("rtpvp8depay", nullptr);
    GstElement* decode = gst_element_factory_make("vp8dec", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = makeFrameSink(hub);
    if (depay) g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
    chain = {queue, depay, decode, convert, sink};
  } else {
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* depay = gst_element_factory_make("rtpopusdepay", nullptr);
    GstElement* decode = gst_element_factory_make("opusdec", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = nullptr;
    if (!state->options.fakeAudioOut) {
      sink = gst_element_factory_make("pulsesink", nullptr);
      if (sink) g_object_set(sink, "client-name", "Zelvoran", nullptr);
    }
    if (!sink) {
      sink = gst_element_factory_make("fakesink", nullptr);
      if (sink) g_object_set(sink, "sync", FALSE, nullptr);
    }
    if (sink) g_object_set(sink, "async", FALSE, nullptr);
    chain = {queue, depay, decode, convert, resample, sink};
    counted = decode;
  }
  if (std::any_of(chain.begin(), chain.end(), [](GstElement* e) { return !e; })) {
    for (GstElement* e : chain)
      if (e) gst_object_unref(gst_object_ref_sink(e));
    qWarning("Call: a decoder is missing");
    if (transceiver) gst_object_unref(transceiver);
    return;
  }
  Engine::instance().add(chain);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
  if (counted) {
    GstPad* src = gst_element_get_static_pad(counted, "src");
    gst_pad_add_probe(
        src, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer d) {
          ++held<FrameHub>(d)->count;
          return GST_PAD_PROBE_OK;
        },
        holdFor(hub), [](gpointer d) { releaseHeld<FrameHub>(d); });
    gst_object_unref(src);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
  GstPad* sinkPad = gst_element_get_static_pad(chain.front(), "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
  {
    std::lock_guard lock(state->mutex);
    state->decoders.insert(state->decoders.end(), chain.begin(), chain.end());
  }
  if (transceiver && hub) {
    StatePtr keep = state;
    const std::shared_ptr<GstWebRTCRTPTransceiver> owned = ownRef(transceiver);
    state->gate->post([keep, owned] { keep->peer->onRemoteTrack(owned.get()); });
  } else if (transceiver) {
    gst_object_unref(transceiver);
  }
}

void onNotify(GObject* object, GParamSpec* property, gpointer data) {
  auto& state = held<SharedState>(data);
  StatePtr keep = state;
  const std::string_view name = property->name;
  if (name == "signaling-state") {
    GstWebRTCSignalingState s;
    g_object_get(object, "signaling-state", &s, nullptr);
    state->gate->post([keep, s] { keep->peer->onSignaling(fromGst(s)); });
  } else if (name == "ice-gathering-state") {
    GstWebRTCICEGatheringState s;
    g_object_get(object, "ice-gathering-state", &s, nullptr);
    state->gate->post([keep, s] { keep->peer->onGathering(fromGst(s)); });
  } else if (name == "connection-state") {
    GstWebRTCPeerConnectionState s;
    g_object_get(object, "connection-state", &s, nullptr);
    state->gate->post([keep, s] { keep->peer->onConnection(fromGst(s)); });
  }
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  auto& state = held<SharedState>(data);
  LinkPtr link = linkChannel(channel, state->gate);
  StatePtr keep = state;
  const std::shared_ptr<GstWebRTCDataChannel> owned = ownRef(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel)));
  state->gate->post([keep, owned, link] { keep->peer->onIncomingChannel(owned.get(), link); });
}

void onReceivingRtcp(GObject*, GstBuffer*, gpointer data) { held<SharedState>(data)->lastActivity = nowNs(); }

// Each RTP session reports every second or so, and its incoming RTCP counts as life: a side that sends
// nothing still answers with receiver reports.
void onNewSsrc(GstElement* rtpbin, guint session, guint, gpointer data) {
  auto& state = held<SharedState>(data);
  GObject* internal = nullptr;
  g_signal_emit_by_name(rtpbin, "get-internal-session", session, &internal);
  if (!internal) return;
  bool fresh = false;
  {
    std::lock_guard lock(state->mutex);
    fresh = state->sessions.insert(internal).second;
  }
  if (fresh) {
    g_object_set(internal, "rtcp-min-interval", guint64(GST_SECOND), nullptr);
    g_signal_connect_data(internal, "on-receiving-rtcp", G_CALLBACK(onReceivingRtcp), holdFor(state),
                          [](gpointer d, GClosure*) { releaseHeld<SharedState>(d); }, GConnectFlags(0));
  }
  g_object_unref(internal);
}

}  // namespace

// ---- the peer's life

GstPeer::GstPeer(const Options& options, const RtcMap& configuration) : state_(std::make_shared<SharedState>()) {
  state_->gate = std::make_shared<Gate>(this);
  state_->peer = this;
  state_->options = options;
  iceWatch_ = std::make_shared<GatheringWatch>(state_->gate, [peer = this] { peer->onGathered(); });
  webrtc_ = make("webrtcbin", uniqueName("peer").c_str());
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 100, nullptr);
  GstWebRTCICE* ice = nullptr;
  GObject* agent = nullptr;
  g_object_get(webrtc_, "ice-agent", &ice, nullptr);
  if (ice) {
    if (options.loopbackOnly) {
      gboolean added = FALSE;
      in_addr local{htonl(options.localAddress)};
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &local, text, sizeof text);
      g_signal_emit_by_name(ice, "add-local-ip-address", text, &added);
      g_object_set(ice, "ice-tcp", FALSE, nullptr);
    }
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
      // No port mapping on the router: the call uses STUN and TURN like any other.
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
        g_object_set(agent, "upnp", FALSE, nullptr);
      // Connectivity checks go on for the whole call, so a dead path is noticed.
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "keepalive-conncheck"))
        g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
    }
    gst_object_unref(ice);
  }
  iceWatch_->watch(webrtc_, agent);
  if (agent) g_object_unref(agent);
  applyIce(configuration);
  auto release = [](gpointer d, GClosure*) { releaseHeld<SharedState>(d); };
  for (const char* signal : {"notify::signaling-state", "notify::ice-gathering-state", "notify::connection-state"})
    handlers_.push_back(
        g_signal_connect_data(webrtc_, signal, G_CALLBACK(onNotify), holdFor(state_), release, GConnectFlags(0)));
  handlers_.push_back(
      g_signal_connect_data(webrtc_, "pad-added", G_CALLBACK(onPadAdded), holdFor(state_), release, GConnectFlags(0)));
  handlers_.push_back(g_signal_connect_data(webrtc_, "on-data-channel", G_CALLBACK(onDataChannel), holdFor(state_),
                                            release, GConnectFlags(0)));
  if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin")) {
    g_signal_connect_data(rtpbin, "on-new-ssrc", G_CALLBACK(onNewSsrc), holdFor(state_), release, GConnectFlags(0));
    gst_object_unref(rtpbin);
  }
  Engine::instance().add({webrtc_});
  gst_element_sync_state_with_parent(webrtc_);
  watch_.setInterval(500);
  connect(&watch_, &QTimer::timeout, this, [this] { watchdog(); });
}

GstPeer::~GstPeer() { shutDown(false); }

void GstPeer::applyIce(const RtcMap& configuration) {
  if (!webrtc_ || closed_) return;  // a closed peer's webrtcbin may be gone
  // Tests never reach out: only servers on the loopback net are used.
  const auto usable = [this](const std::string& address) {
    return !state_->options.loopbackOnly || onLoopback(hostOf(address));
  };
  const IceAddresses ice = iceAddresses(configuration);
  if (!ice.stun.empty() && usable(ice.stun)) g_object_set(webrtc_, "stun-server", ice.stun.c_str(), nullptr);
  for (const std::string& turn : ice.turns) {
    if (!usable(turn) || !turns_.insert(turn).second) continue;
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
  }
  if (const auto policy = configuration.find("iceTransportPolicy");
      configuration.is_object() && policy != configuration.end() && policy->is_string()) {
    const bool relay = policy->get<std::string>() == "relay";
    g_object_set(webrtc_, "ice-transport-policy",
                 relay ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL, nullptr);
    iceWatch_->setNeedsCandidate(relay && !turns_.empty());
  }
}

void GstPeer::close() { shutDown(true); }

void GstPeer::shutDown(bool notify) {
  if (closed_) return;
  setCut(false);
  closed_ = true;
  watch_.stop();
  state_->gate->close();
  for (const auto& c : channels_) c->close();
  for (gulong id : handlers_) g_signal_handler_disconnect(webrtc_, id);
  handlers_.clear();
  iceWatch_->stop();
  // The peer's elements stop only once every slot is off its track's tee: a tee that pushed into a
  // stopping branch would stop the capture for every other call too.
  std::vector<GstElement*> all;
  for (const auto& s : slots_) {
    all.insert(all.end(), s->elements.begin(), s->elements.end());
    if (s->input) gst_object_unref(s->input);
    if (s->webrtcPad) gst_object_unref(s->webrtcPad);
    s->input = s->webrtcPad = nullptr;
  }
  all.push_back(webrtc_);
  {
    std::lock_guard lock(state_->mutex);
    all.insert(all.end(), state_->decoders.begin(), state_->decoders.end());
    state_->decoders.clear();
  }
  for (GstElement* e : all) gst_object_ref(e);
  auto left = std::make_shared<std::atomic<int>>(1);
  auto finish = [left, all] {
    if (--*left > 0) return;
    Engine::instance().discard(all);
    for (GstElement* e : all) gst_object_unref(e);
  };
  for (const auto& t : transceivers_) {
    ++*left;
    t->gstSender()->cut(finish);
  }
  finish();
  for (const auto& t : transceivers_) t->gstReceiver()->gstTrack()->endRemote();
  const bool changed = shown_ != ConnectionState::Closed;
  shown_ = stack_ = ConnectionState::Closed;
  signaling_ = SignalingState::Closed;
  if (changed && notify) {
    emit signalingStateChanged(signaling_);
    emit connectionStateChanged(shown_);
  }
}

// ---- tracks and transceivers

GstTransceiverPtr GstPeer::newTransceiver(MediaKind kind, Direction direction) {
  auto t = std::make_shared<GstTransceiver>(weak_from_this(), kind, direction);
  transceivers_.push_back(t);
  return t;
}

SenderPtr GstPeer::addTrack(TrackPtr track, StreamPtr) {
  ensureOpen();
  if (!track || !asGst(track) || track->remote()) throw RtcError("not a local track of this stack");
  // A transceiver the remote offer made, of the same kind and sending nothing yet, takes it first.
  for (const auto& t : transceivers_) {
    if (t->kind() == track->kind() && !t->sender()->track() && t->mline >= 0 &&
        (t->direction() == Direction::RecvOnly || t->direction() == Direction::Inactive)) {
      t->setDirection(Direction::SendRecv);
      t->sender()->replaceTrack(track);
      return t->sender();
    }
  }
  auto t = newTransceiver(track->kind(), Direction::SendRecv);
  t->sender()->replaceTrack(std::move(track));
  return t->sender();
}

TransceiverPtr GstPeer::addTransceiver(MediaKind kind, Direction direction) {
  ensureOpen();
  return newTransceiver(kind, direction);
}

SlotPtr GstPeer::makeSlot(MediaKind kind, int mline) {
  auto slot = std::make_shared<Slot>();
  slot->kind = kind;
  slot->ssrc = freshSsrc();
  // Queue, converters, encoder, payloader and the caps that name the SSRC, in the order they link.
  std::vector<GstElement*>& chain = slot->elements;
  const auto add = [&chain](const char* factory) { return chain.emplace_back(make(factory)); };
  try {
    GstElement* queue = add("queue");
    g_object_set(queue, "leaky", 2, "max-size-buffers", 5, "max-size-time", guint64(0), "max-size-bytes", 0, nullptr);
    if (kind == MediaKind::Audio) {
      add("audioconvert");
      add("audioresample");
      GstElement* encode = add("opusenc");
      g_object_set(encode, "bitrate", 32000, "frame-size", 20, nullptr);
      GstElement* pay = add("rtpopuspay");
      g_object_set(pay, "pt", kAudioPayload, "ssrc", slot->ssrc, nullptr);
    } else {
      add("videoconvert");
      GstElement* encode = add("vp8enc");
      gst_util_set_object_arg(G_OBJECT(encode), "end-usage", "cbr");
      g_object_set(encode, "deadline", gint64(1), "cpu-used", 8, "lag-in-frames", 0, "keyframe-max-dist", 60,
                   "target-bitrate", kVideoBitrate, "threads", 2, nullptr);
      gst_util_set_object_arg(G_OBJECT(encode), "error-resilient", "default");
      GstElement* pay = add("rtpvp8pay");
      g_object_set(pay, "pt", kVideoPayload, "ssrc", slot->ssrc, nullptr);
      gst_util_set_object_arg(G_OBJECT(pay), "picture-id-mode", "15-bit");
      slot->encoder = encode;
    }
    GstElement* caps = add("capsfilter");
    GstCaps* rtp = codecCaps(kind, slot->ssrc);
    g_object_set(caps, "caps", rtp, nullptr);
    gst_caps_unref(rtp);
  } catch (const RtcError&) {
    // A missing element: those made so far belong to no bin yet.
    for (GstElement* e : chain) gst_object_unref(gst_object_ref_sink(e));
    throw;
  }
  Engine::instance().add(chain);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
  const std::string name = "sink_" + std::to_string(mline);
  slot->webrtcPad = gst_element_request_pad_simple(webrtc_, name.c_str());
  if (!slot->webrtcPad) {
    Engine::instance().discard(chain);
    throw RtcError("the peer has no room for another m-line");
  }
  GstPad* out = gst_element_get_static_pad(chain.back(), "src");
  gst_pad_link(out, slot->webrtcPad);
  gst_object_unref(out);
  slot->input = gst_element_get_static_pad(chain.front(), "sink");
  for (auto it = slot->elements.rbegin(); it != slot->elements.rend(); ++it) gst_element_sync_state_with_parent(*it);
  slots_.push_back(slot);
  return slot;
}

// Gives a transceiver its m-line: a sink pad named by the line and a slot behind it, before any
// negotiation that sends on it.
void GstPeer::bindToMline(const GstTransceiverPtr& t, int mline) {
  GstWebRTCRTPTransceiver* existing = nullptr;
  if (remoteLines_ > mline) g_signal_emit_by_name(webrtc_, "get-transceiver", mline, &existing);
  // A line the remote offer made may only get a sink pad while it can send.
  if (existing) {
    g_object_set(existing, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
    gst_object_unref(existing);
  }
  SlotPtr slot = makeSlot(t->kind(), mline);
  GstWebRTCRTPTransceiver* webrtc = nullptr;
  g_object_get(slot->webrtcPad, "transceiver", &webrtc, nullptr);
  if (!webrtc) throw RtcError("the m-line has no transceiver");
  GstCaps* prefs = codecCaps(t->kind(), slot->ssrc);
  g_object_set(webrtc, "codec-preferences", prefs, "direction", toGst(t->direction()), nullptr);
  gst_caps_unref(prefs);
  t->webrtc_ = webrtc;  // keeps the reference
  t->mline = mline;
  {
    std::lock_guard lock(state_->mutex);
    state_->receivers[webrtc] = {t->kind(), t->gstReceiver()->gstTrack()->hub};
  }
  t->gstSender()->attach(slot);
  nextMline_ = std::max(nextMline_, mline + 1);
}

ChannelPtr GstPeer::createDataChannel(const std::string& label) {
  ensureOpen();
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
  GstWebRTCDataChannel* raw = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), options, &raw);
  gst_structure_free(options);
  if (!raw) throw RtcError("the data channel could not be made");
  LinkPtr link = linkChannel(raw, state_->gate);
  auto channel = std::make_shared<GstChannel>(raw, link);
  link->channel = channel;
  gst_object_unref(raw);
  channels_.push_back(channel);
  return channel;
}

void GstPeer::onIncomingChannel(GstWebRTCDataChannel* raw, LinkPtr link) {
  if (closed_) return;
  auto channel = std::make_shared<GstChannel>(raw, link);
  link->channel = channel;
  channels_.push_back(channel);
  emit dataChannel(channel);
}

void GstPeer::onRemoteTrack(GstWebRTCRTPTransceiver* webrtc) {
  if (closed_) return;
  for (const auto& t : transceivers_) {
    if (t->webrtc_ != webrtc) continue;
    if (!remoteStream_) remoteStream_ = std::make_shared<MediaStream>(uniqueName("remote"));
    remoteStream_->addTrack(t->receiver()->track());
    emit track(TrackEvent{t->receiver()->track(), {remoteStream_}, t});
    return;
  }
}

void GstPeer::setVideoBitrateCap(int bitsPerSecond) {
  if (closed_) return;  // a closed peer's encoders may be gone
  cap_ = std::max(0, bitsPerSecond);
  for (const auto& t : transceivers_) t->gstSender()->applyBitrate();
}

// ---- negotiation

std::optional<SessionDescription> GstPeer::readDescription(const char* property) const {
  if (closed_) return std::nullopt;
  GstWebRTCSessionDescription* d = nullptr;
  g_object_get(webrtc_, property, &d, nullptr);
  if (!d) return std::nullopt;
  if (std::string_view(property) == "local-description") iceWatch_->addCandidates(d->sdp);
  gchar* text = gst_sdp_message_as_text(d->sdp);
  SessionDescription out{d->type == GST_WEBRTC_SDP_TYPE_OFFER ? "offer" : "answer", text ? text : ""};
  g_free(text);
  gst_webrtc_session_description_free(d);
  if (state_->options.loopbackOnly) out.sdp = loopbackCandidates(out.sdp);
  return out;
}

QCoro::Task<Outcome> GstPeer::call(const char* signal, GstStructure* options, GstWebRTCSessionDescription* description,
                                   std::string field) {
  auto reply = std::make_shared<PendingReply>();
  reply->field = std::move(field);
  reply->promise.start();
  QFuture<Outcome> future = reply->promise.future();
  GstPromise* promise =
      gst_promise_new_with_change_func(onPromise, holdFor(reply), [](gpointer d) { releaseHeld<PendingReply>(d); });
  if (description)
    g_signal_emit_by_name(webrtc_, signal, description, promise);
  else
    g_signal_emit_by_name(webrtc_, signal, options, promise);
  gst_promise_unref(promise);
  if (options) gst_structure_free(options);
  if (description) gst_webrtc_session_description_free(description);
  // Every wait is bounded.
  std::weak_ptr<PendingReply> weak = reply;
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kDescriptionBound), [weak] {
    if (auto r = weak.lock()) r->finish(Outcome{false, "the media stack did not answer in time", {}});
  });
  Outcome outcome = co_await future;
  co_return outcome;
}

QCoro::Task<SessionDescription> GstPeer::createOffer(OfferOptions options) {
  ensureOpen();
  // Every transceiver without a line gets one now, so its slot exists before the offer.
  for (const auto& t : transceivers_)
    if (t->mline < 0) bindToMline(t, nextMline_);
  // webrtcbin 1.22 takes the option but keeps its ICE credentials: the offer renegotiates on the same
  // ICE session. A path that is gone for good needs a new peer.
  GstStructure* s = gst_structure_new_empty("options");
  if (options.iceRestart) gst_structure_set(s, "ice-restart", G_TYPE_BOOLEAN, TRUE, nullptr);
  QPointer<GstPeer> self = this;
  Outcome outcome = co_await call("create-offer", s, nullptr, "offer");
  if (!self || self->closed_) throw RtcError("the peer connection is closed");
  if (!outcome.ok) throw RtcError("the offer could not be made: " + outcome.error);
  co_return outcome.description;
}

QCoro::Task<SessionDescription> GstPeer::createAnswer() {
  ensureOpen();
  QPointer<GstPeer> self = this;
  Outcome outcome = co_await call("create-answer", nullptr, nullptr, "answer");
  if (!self || self->closed_) throw RtcError("the peer connection is closed");
  if (!outcome.ok) throw RtcError("the answer could not be made: " + outcome.error);
  co_return outcome.description;
}

namespace {
GstWebRTCSessionDescription* parseDescription(const SessionDescription& d, bool loopbackOnly) {
  GstWebRTCSDPType type;
  if (d.type == "offer")
    type = GST_WEBRTC_SDP_TYPE_OFFER;
  else if (d.type == "answer")
    type = GST_WEBRTC_SDP_TYPE_ANSWER;
  else
    throw RtcError("unknown description type");
  // A description from the other side is bounded before anything parses it.
  if (d.sdp.size() > kDescriptionMax) throw RtcError("a description too large");
  const std::string text = loopbackOnly ? loopbackCandidates(d.sdp) : d.sdp;
  if (text.empty()) throw RtcError("an empty description");
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK || !sdp) {
    if (sdp) gst_sdp_message_free(sdp);
    throw RtcError("an unreadable description");
  }
  if (gst_sdp_message_medias_len(sdp) == 0) {
    gst_sdp_message_free(sdp);
    throw RtcError("a description without media");
  }
  return gst_webrtc_session_description_new(type, sdp);
}
}  // namespace

QCoro::Task<> GstPeer::setLocalDescription(SessionDescription description) {
  ensureOpen();
  GstWebRTCSessionDescription* d = parseDescription(description, false);
  QPointer<GstPeer> self = this;
  Outcome outcome = co_await call("set-local-description", nullptr, d, "");
  if (!self || self->closed_) throw RtcError("the peer connection is closed");
  if (!outcome.ok) throw RtcError("the local description was refused: " + outcome.error);
  GstWebRTCSignalingState s;
  g_object_get(self->webrtc_, "signaling-state", &s, nullptr);
  self->onSignaling(fromGst(s));
}

QCoro::Task<> GstPeer::setRemoteDescription(SessionDescription description) {
  ensureOpen();
  GstWebRTCSessionDescription* d = parseDescription(description, state_->options.loopbackOnly);
  // The kinds of the remote lines, to pair them with our transceivers afterwards.
  std::vector<std::optional<MediaKind>> lines;
  for (guint i = 0; i < gst_sdp_message_medias_len(d->sdp); ++i) {
    const std::string_view media = gst_sdp_media_get_media(gst_sdp_message_get_media(d->sdp, i));
    lines.push_back(media == "audio"   ? std::optional(MediaKind::Audio)
                    : media == "video" ? std::optional(MediaKind::Video)
                                       : std::nullopt);
  }
  const bool offer = description.type == "offer";
  QPointer<GstPeer> self = this;
  Outcome outcome = co_await call("set-remote-description", nullptr, d, "");
  if (!self || self->closed_) throw RtcError("the peer connection is closed");
  if (!outcome.ok) throw RtcError("the remote description was refused: " + outcome.error);
  if (offer) {
    self->remoteLines_ = int(lines.size());
    // Our transceivers without a line take the offer's lines of their kind, in order; lines left
    // over get transceivers of their own that only receive.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i]) continue;
      const bool taken = std::any_of(self->transceivers_.begin(), self->transceivers_.end(),
                                     [&](const GstTransceiverPtr& t) { return t->mline == int(i); });
      if (taken) continue;
      GstTransceiverPtr mine;
      for (const auto& t : self->transceivers_)
        if (t->mline < 0 && t->kind() == *lines[i]) {
          mine = t;
          break;
        }
      if (!mine) mine = self->newTransceiver(*lines[i], Direction::RecvOnly);
      self->bindToMline(mine, int(i));
    }
    self->nextMline_ = std::max<int>(self->nextMline_, int(lines.size()));
  }
  GstWebRTCSignalingState s;
  g_object_get(self->webrtc_, "signaling-state", &s, nullptr);
  self->onSignaling(fromGst(s));
}

// ---- states

void GstPeer::onSignaling(SignalingState s) {
  if (closed_ || s == signaling_) return;
  signaling_ = s;
  emit signalingStateChanged(s);
}

void GstPeer::onGathering(GatheringState s) {
  // With the agent's own word, webrtcbin's "complete" is not trusted, and nothing goes back from
  // complete (webrtcbin 1.22 never gathers again on the same peer).
  if (iceWatch_->agentWatched() && (s == GatheringState::Complete || gathering_ == GatheringState::Complete)) return;
  if (closed_ || s == gathering_) return;
  gathering_ = s;
  emit gatheringStateChanged(s);
}

void GstPeer::onGathered() {
  if (closed_ || gathering_ == GatheringState::Complete) return;
  gathering_ = GatheringState::Complete;
  emit gatheringStateChanged(GatheringState::Complete);
}

void GstPeer::onConnection(ConnectionState s) {
  if (closed_) return;
  stack_ = s;
  if (s == ConnectionState::Connected) {
    if (!watch_.isActive()) watch_.start();
    silent_ = false;
  }
  updateShown();
}

bool GstPeer::sendsMedia() const {
  return std::any_of(transceivers_.begin(), transceivers_.end(), [](const GstTransceiverPtr& t) {
    const SlotPtr slot = t->gstSender()->slot();
    return slot && slot->track && !slot->track->stopped();
  });
}

void GstPeer::updateShown() {
  ConnectionState next = stack_;
  if (stack_ == ConnectionState::Connected && silent_) next = ConnectionState::Disconnected;
  if (next == shown_) return;
  shown_ = next;
  emit connectionStateChanged(next);
}

// The stack notices a dead path late; media that stop arriving tell it sooner. Armed once anything
// came from the far side (media or its reports), or from the link's start while this side sends media;
// a call where neither side sends media has nothing to watch and is left to the stack.
void GstPeer::watchdog() {
  if (closed_) return;
  std::int64_t last = state_->lastActivity.load();
  if (last == 0) {
    // Nothing from the far side yet. While this side sends media, a far side that is there answers
    // with its reports within a second or two: the silence counts from the first look.
    if (!armedSince_ && sendsMedia()) armedSince_ = nowNs();
    if (!armedSince_) return;
    last = armedSince_;
  }
  const bool quiet = nowNs() - last > std::chrono::duration_cast<std::chrono::nanoseconds>(kSilenceLimit).count();
  if (quiet != silent_) {
    silent_ = quiet;
    updateShown();
  }
}

namespace {
GstPadProbeReturn losePacket(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }
}  // namespace

// Every packet from the far side enters through one of webrtcbin's ICE sources: lost there, nothing
// reaches DTLS, SRTP, RTCP or the data channels, as in a network drop, and the watchdog sees the
// silence the way it would see a real one. Connectivity checks still pass inside the ICE agent. An
// outgoing cut also loses every packet this side sends, where it reaches the ICE sinks, as when the
// address it sends from is gone.
void GstPeer::setCut(bool cut, bool outgoing) {
  if (closed_ || cut == !cutProbes_.empty()) return;
  if (!cut) {
    for (auto& [pad, probe] : cutProbes_) {
      gst_pad_remove_probe(pad, probe);
      gst_object_unref(pad);
    }
    cutProbes_.clear();
    return;
  }
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(webrtc_));
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        const std::string_view name = factory ? GST_OBJECT_NAME(factory) : "";
        const char* padName = name == "nicesrc" ? "src" : name == "nicesink" && outgoing ? "sink" : nullptr;
        if (GstPad* pad = padName ? gst_element_get_static_pad(element, padName) : nullptr) {
          const auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
          const gulong probe = gst_pad_add_probe(pad, types, losePacket, nullptr, nullptr);
          cutProbes_.emplace_back(pad, probe);
        }
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        for (auto& [pad, probe] : cutProbes_) {
          gst_pad_remove_probe(pad, probe);
          gst_object_unref(pad);
        }
        cutProbes_.clear();
        gst_iterator_resync(it);
        break;
      default:
        done = true;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

bool cutPackets(const PeerPtr& peer, bool cut, bool outgoing) {
  auto* gst = dynamic_cast<GstPeer*>(peer.get());
  if (!gst) return false;
  gst->setCut(cut, outgoing);
  return true;
}

PeerPtr makePeer(const Options& options, const RtcMap& configuration) {
  return std::make_shared<GstPeer>(options, configuration);
}

}  // namespace zv::rtc::gst
