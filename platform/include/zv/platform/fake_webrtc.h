#pragma once
// An in-memory WebRTC stack for tests of the calls: peers made by one FakeWebRtc connect to each other
// when their descriptions are exchanged, data channels carry text between them, and remote tracks and
// pictures appear on the far side. No media is captured, encoded or sent anywhere.
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zv/platform/plugins.h"
#include "zv/platform/webrtc.h"

namespace zv::rtc {

class FakePeer;

// Made with std::make_shared: its peers find each other through it.
class FakeWebRtc final : public WebRtcPlugin, public std::enable_shared_from_this<FakeWebRtc> {
 public:
  // What capture finds on this fake machine.
  bool hasMicrophone = true;
  int cameras = 2;
  bool refuseCapture = false;  // devices present but refused
  // The elements a real stack would lack.
  std::vector<std::string> missing;

  // What the app asked for.
  std::vector<RtcMap> configurations;
  std::vector<RtcMap> constraints;
  int cameraSwitches = 0;
  std::optional<bool> speakerphone;

  std::vector<std::string> missingElements() override { return missing; }
  QCoro::Task<PeerPtr> createPeerConnection(nlohmann::ordered_json configuration) override;
  QCoro::Task<StreamPtr> getUserMedia(nlohmann::ordered_json constraints) override;
  QCoro::Task<> switchCamera(TrackPtr videoTrack) override;
  QCoro::Task<> setSpeakerphoneOn(bool on) override;

  // Every peer made so far that still exists, oldest first.
  std::vector<std::shared_ptr<FakePeer>> peers() const;
  // A track as capture would make it.
  static TrackPtr makeTrack(MediaKind kind, bool remote = false);

  // Internal: peers by id.
  std::shared_ptr<FakePeer> peerById(int id) const;

 private:
  std::vector<std::weak_ptr<FakePeer>> peers_;
  int nextPeer_ = 1;
};

// A fake track: media "flows" as a count, and a video track shows one grey picture on its renderers
// while it is fed.
class FakeTrack final : public MediaTrack {
  Q_OBJECT
 public:
  FakeTrack(MediaKind kind, bool remote);
  std::string id() const override { return id_; }
  MediaKind kind() const override { return kind_; }
  bool remote() const override { return remote_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool on) override { enabled_ = on; }
  void stop() override;
  bool stopped() const override { return stopped_; }
  std::uint64_t mediaCount() const override { return count_; }
  void attachRenderer(VideoRenderer* renderer) override;
  void detachRenderer(VideoRenderer* renderer) override;

  // Test control: counts media in and shows a picture on every renderer (video).
  void feed(QSize size = QSize(640, 480));
  std::string camera = "camera-0";

 private:
  std::string id_;
  MediaKind kind_;
  bool remote_;
  bool enabled_ = true;
  bool stopped_ = false;
  std::uint64_t count_ = 0;
  QSize size_;
  std::vector<QPointer<VideoRenderer>> renderers_;
};

class FakeChannel final : public DataChannel {
  Q_OBJECT
 public:
  explicit FakeChannel(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  ChannelState state() const override { return state_; }
  bool send(const QString& text) override;
  void close() override;

  void setState(ChannelState state);
  std::weak_ptr<FakeChannel> other;
  std::vector<QString> sent;

 private:
  std::string label_;
  ChannelState state_ = ChannelState::Connecting;
};

class FakePeer final : public PeerConnection, public std::enable_shared_from_this<FakePeer> {
  Q_OBJECT
 public:
  FakePeer(std::weak_ptr<FakeWebRtc> stack, int id, RtcMap configuration);
  ~FakePeer() override;

  SenderPtr addTrack(TrackPtr track, StreamPtr stream) override;
  TransceiverPtr addTransceiver(MediaKind kind, Direction direction) override;
  std::vector<TransceiverPtr> transceivers() const override;
  std::vector<SenderPtr> senders() const override;
  ChannelPtr createDataChannel(const std::string& label) override;
  QCoro::Task<SessionDescription> createOffer(OfferOptions options) override;
  QCoro::Task<SessionDescription> createAnswer() override;
  QCoro::Task<> setLocalDescription(SessionDescription description) override;
  QCoro::Task<> setRemoteDescription(SessionDescription description) override;
  std::optional<SessionDescription> localDescription() const override { return local_; }
  std::optional<SessionDescription> remoteDescription() const override { return remote_; }
  SignalingState signalingState() const override { return signaling_; }
  GatheringState gatheringState() const override { return gathering_; }
  ConnectionState connectionState() const override { return connection_; }
  void setConfiguration(const RtcMap& configuration) override { configuration_ = configuration; }
  void setVideoBitrateCap(int bitsPerSecond) override { bitrateCap_ = bitsPerSecond; }
  void close() override;

  // Test controls and readings.
  int id() const { return id_; }
  const RtcMap& configuration() const { return configuration_; }
  int bitrateCap() const { return bitrateCap_; }
  int offersMade() const { return offers_; }
  bool lastOfferRestartedIce() const { return lastRestart_; }
  // Moves the connection state (both ends when `both`): link loss, failure, recovery.
  void setConnectionState(ConnectionState state, bool both = true);
  // Gathering completes this long after a local description is set (0: at once, on the next turn).
  int gatheringDelayMs = 0;
  // Makes the next description operation throw.
  bool failNext = false;
  // Internal.
  std::shared_ptr<FakePeer> partner() const;
  void deliverTracksTo(FakePeer& other);
  std::vector<std::shared_ptr<FakeChannel>> channels;

 private:
  std::string describe(const std::string& type) const;
  void applyRemoteLines(const std::string& sdp);
  void setSignaling(SignalingState state);
  void maybeConnect();
  void checkFail();

  std::weak_ptr<FakeWebRtc> stack_;
  int id_;
  RtcMap configuration_;
  std::vector<TransceiverPtr> transceivers_;
  std::optional<SessionDescription> local_, remote_;
  SignalingState signaling_ = SignalingState::Stable;
  GatheringState gathering_ = GatheringState::New;
  ConnectionState connection_ = ConnectionState::New;
  int bitrateCap_ = 0;
  int offers_ = 0;
  int version_ = 0;
  bool lastRestart_ = false;
  int partnerId_ = 0;
  std::map<const Transceiver*, bool> delivered_;
};

}  // namespace zv::rtc
