#pragma once
// The peer-connection layer the calls use: peer connections, transceivers, data channels, local capture
// and video renderers. Objects live on the UI thread and every signal is emitted there.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace zv::rtc {

// Configuration and constraint maps, in the form the calls hand them over.
using RtcMap = nlohmann::ordered_json;

enum class MediaKind { Audio, Video };
enum class Direction { SendRecv, SendOnly, RecvOnly, Inactive };
enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, HaveLocalPranswer, HaveRemotePranswer, Closed };
enum class GatheringState { New, Gathering, Complete };
enum class ConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class ChannelState { Connecting, Open, Closing, Closed };

// The names WebRTC gives these values: "audio", "sendrecv", "have-local-offer", "connected", "open".
std::string_view toString(MediaKind kind);
std::string_view toString(Direction direction);
std::string_view toString(SignalingState state);
std::string_view toString(GatheringState state);
std::string_view toString(ConnectionState state);
std::string_view toString(ChannelState state);
std::optional<Direction> directionFromString(std::string_view name);

struct SessionDescription {
  std::string type;  // "offer" or "answer"
  std::string sdp;
  bool operator==(const SessionDescription&) const = default;
};

struct OfferOptions {
  // Asks for new ICE credentials. GStreamer 1.22 keeps its ICE session anyway: there a re-offer only
  // renegotiates, and a path that is gone for good needs a new peer connection.
  bool iceRestart = false;
};

// A refused or failed operation of the stack.
class RtcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Capture that could not start: no such device, the device or its server refused, or another failure.
class MediaError : public RtcError {
 public:
  enum class Reason { NoDevice, Refused, Failed };
  MediaError(Reason reason, const std::string& what) : RtcError(what), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

class VideoRenderer;

// A local capture or a remote media track.
class MediaTrack : public QObject {
  Q_OBJECT
 public:
  virtual std::string id() const = 0;
  virtual MediaKind kind() const = 0;
  virtual bool remote() const = 0;
  // A disabled track stays in the call and sends silence or black.
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool on) = 0;
  // Ends capture for good; senders that carry the track go quiet.
  virtual void stop() = 0;
  virtual bool stopped() const = 0;
  // Buffers captured (local) or decoded (remote) so far.
  virtual std::uint64_t mediaCount() const = 0;
  // Video only: the renderers that get this track's pictures. Renderers call these themselves.
  virtual void attachRenderer(VideoRenderer* renderer) = 0;
  virtual void detachRenderer(VideoRenderer* renderer) = 0;

 signals:
  void ended();
};
using TrackPtr = std::shared_ptr<MediaTrack>;

// A labelled set of tracks.
class MediaStream {
 public:
  explicit MediaStream(std::string id) : id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  const std::vector<TrackPtr>& tracks() const { return tracks_; }
  std::vector<TrackPtr> tracks(MediaKind kind) const;
  std::vector<TrackPtr> audioTracks() const { return tracks(MediaKind::Audio); }
  std::vector<TrackPtr> videoTracks() const { return tracks(MediaKind::Video); }
  void addTrack(TrackPtr track);
  void removeTrack(const TrackPtr& track);
  // Stops every track and forgets them.
  void dispose();

 private:
  std::string id_;
  std::vector<TrackPtr> tracks_;
};
using StreamPtr = std::shared_ptr<MediaStream>;

struct RtpEncoding {
  std::optional<int> maxBitrate;  // bits per second
};
struct RtpParameters {
  std::vector<RtpEncoding> encodings;
};

class RtpSender {
 public:
  virtual ~RtpSender() = default;
  virtual TrackPtr track() const = 0;
  // Another track of the same kind, or none; takes effect without a new offer. Throws RtcError for a
  // track of the other kind or a closed peer.
  virtual void replaceTrack(TrackPtr track) = 0;
  virtual RtpParameters parameters() const = 0;
  // Applies the first encoding's maxBitrate; false when it could not be applied.
  virtual bool setParameters(const RtpParameters& parameters) = 0;
};
using SenderPtr = std::shared_ptr<RtpSender>;

class RtpReceiver {
 public:
  virtual ~RtpReceiver() = default;
  // The remote track; it exists from the start, media arrive once negotiated.
  virtual TrackPtr track() const = 0;
};
using ReceiverPtr = std::shared_ptr<RtpReceiver>;

class Transceiver {
 public:
  virtual ~Transceiver() = default;
  virtual std::string mid() const = 0;  // empty until negotiated
  virtual MediaKind kind() const = 0;   // the receiver's kind
  virtual Direction direction() const = 0;
  virtual void setDirection(Direction direction) = 0;
  virtual SenderPtr sender() const = 0;
  virtual ReceiverPtr receiver() const = 0;
};
using TransceiverPtr = std::shared_ptr<Transceiver>;

// A data channel carrying text messages (ordered, reliable).
class DataChannel : public QObject {
  Q_OBJECT
 public:
  virtual std::string label() const = 0;
  virtual ChannelState state() const = 0;
  // False when the channel is not open or the send failed.
  virtual bool send(const QString& text) = 0;
  virtual void close() = 0;

 signals:
  void stateChanged(zv::rtc::ChannelState state);
  void message(const QString& text);
};
using ChannelPtr = std::shared_ptr<DataChannel>;

struct TrackEvent {
  TrackPtr track;
  std::vector<StreamPtr> streams;
  TransceiverPtr transceiver;
};

class PeerConnection : public QObject {
  Q_OBJECT
 public:
  // A sender for the track, in a transceiver of its kind that sends and receives.
  virtual SenderPtr addTrack(TrackPtr track, StreamPtr stream) = 0;
  // A transceiver without a track; a sending one still carries its kind's codec in the offer.
  virtual TransceiverPtr addTransceiver(MediaKind kind, Direction direction) = 0;
  virtual std::vector<TransceiverPtr> transceivers() const = 0;
  virtual std::vector<SenderPtr> senders() const = 0;
  // Made before the offer; the other side gets it through `dataChannel`.
  virtual ChannelPtr createDataChannel(const std::string& label) = 0;

  virtual QCoro::Task<SessionDescription> createOffer(OfferOptions options = {}) = 0;
  virtual QCoro::Task<SessionDescription> createAnswer() = 0;
  virtual QCoro::Task<> setLocalDescription(SessionDescription description) = 0;
  virtual QCoro::Task<> setRemoteDescription(SessionDescription description) = 0;
  // The current descriptions; the local one carries the candidates gathered so far.
  virtual std::optional<SessionDescription> localDescription() const = 0;
  virtual std::optional<SessionDescription> remoteDescription() const = 0;

  virtual SignalingState signalingState() const = 0;
  virtual GatheringState gatheringState() const = 0;
  virtual ConnectionState connectionState() const = 0;

  // New ICE servers ({"iceServers": [...]}), used from the next gathering on.
  virtual void setConfiguration(const RtcMap& configuration) = 0;
  // Caps every video sender of this peer (bits per second; 0 lifts the cap).
  virtual void setVideoBitrateCap(int bitsPerSecond) = 0;
  virtual void close() = 0;

 signals:
  void signalingStateChanged(zv::rtc::SignalingState state);
  void gatheringStateChanged(zv::rtc::GatheringState state);
  void connectionStateChanged(zv::rtc::ConnectionState state);
  void track(const zv::rtc::TrackEvent& event);
  void dataChannel(const zv::rtc::ChannelPtr& channel);
};
using PeerPtr = std::shared_ptr<PeerConnection>;

// Shows the first video track of a stream as pictures. Track implementations hand it frames on the UI
// thread through `present`.
class VideoRenderer : public QObject {
  Q_OBJECT
 public:
  VideoRenderer() = default;
  ~VideoRenderer() override;
  void setSrcObject(StreamPtr stream);
  const StreamPtr& srcObject() const { return stream_; }
  bool hasPicture() const { return !frame_.isNull(); }
  const QImage& frame() const { return frame_; }
  QSize videoSize() const { return frame_.size(); }
  // Detaches from the stream and forgets the picture.
  void dispose() { setSrcObject(nullptr); }

  void present(const QImage& frame);

 signals:
  void frameChanged();
  void sizeChanged(QSize size);

 private:
  StreamPtr stream_;
  TrackPtr track_;
  QImage frame_;
};
using RendererPtr = std::shared_ptr<VideoRenderer>;

// The ICE part of a configuration map read into plain addresses: the first STUN server and every TURN
// server with its user name and credential percent-escaped ("turn://user:pass@host:port").
struct IceAddresses {
  std::string stun;                // "stun://host:port", or empty
  std::vector<std::string> turns;  // "turn://…" or "turns://…"
};
IceAddresses iceAddresses(const RtcMap& configuration);

}  // namespace zv::rtc

Q_DECLARE_METATYPE(zv::rtc::TrackEvent)
Q_DECLARE_METATYPE(zv::rtc::ChannelPtr)
