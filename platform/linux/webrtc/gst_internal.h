#pragma once
// The GStreamer side of the WebRTC layer: one pipeline holds every capture source, every peer's
// webrtcbin and every decoder. UI-thread objects (tracks, peers, channels) are reached from GStreamer's
// threads only through a Gate, which posts work to the UI thread while its owner lives.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gst/gst.h>

#include "zv/platform/linux_plugins.h"
#include "zv/platform/webrtc.h"

namespace zv::rtc::gst {

// Posts functions to the UI thread for an owner that may go away: once closed, nothing more is posted
// and nothing already posted runs.
class Gate {
 public:
  explicit Gate(QObject* owner) : owner_(owner) {}
  void post(std::function<void()> fn);
  void close();
  bool open() const;

 private:
  mutable std::mutex mutex_;
  QPointer<QObject> owner_;
  bool open_ = true;
};
using GatePtr = std::shared_ptr<Gate>;

// A heap copy of a shared pointer for GLib user data, freed by the destroy notify.
template <class T>
gpointer holdFor(const std::shared_ptr<T>& p) {
  return new std::shared_ptr<T>(p);
}
template <class T>
void releaseHeld(gpointer data, GClosure* = nullptr) {
  delete static_cast<std::shared_ptr<T>*>(data);
}
template <class T>
std::shared_ptr<T>& held(gpointer data) {
  return *static_cast<std::shared_ptr<T>*>(data);
}

// Owns a reference to a GStreamer object, for a function posted through a Gate: the reference is given
// back when the function is dropped without running (its owner gone, the gate closed) as after it ran.
template <class T>
std::shared_ptr<T> ownRef(T* object) {
  return std::shared_ptr<T>(object, [](T* o) { gst_object_unref(o); });
}

// The one pipeline, started with the first call; it runs on the system clock.
class Engine {
 public:
  static Engine& instance();
  // Starts GStreamer; false when it cannot start. Safe from any thread.
  bool start();
  GstElement* pipeline() const { return pipeline_; }
  // Adds elements to the pipeline and brings them to its state.
  void add(const std::vector<GstElement*>& elements);
  // Sets the elements (upstream first) to NULL and removes them from the pipeline, off the UI thread.
  void discard(std::vector<GstElement*> elements);
  // Runs a function on the engine's own thread, in order.
  void later(std::function<void()> fn);

 private:
  Engine() = default;
  void workerLoop();
  std::mutex mutex_;
  bool started_ = false;
  bool ok_ = false;
  GstElement* pipeline_ = nullptr;
  std::mutex queueMutex_;
  std::condition_variable queueWake_;
  std::vector<std::function<void()>> queue_;
};

// Sets elements, listed upstream first, to NULL from the last one back, as a bin stops its children: a
// streaming thread stuck pushing into a part further down (webrtcbin holds back a line's input until it
// is negotiated) is let go before its own element waits for it to stop.
void stopInOrder(const std::vector<GstElement*>& elements);

GstElement* make(const char* factory, const char* name = nullptr);
// A unique element name with a prefix, for debugging.
std::string uniqueName(const char* prefix);

// Unlinks a tee's request pad from its peer at an idle moment and releases it. `done` (any thread)
// runs after the unlink.
void unlinkTeePad(GstElement* tee, GstPad* pad, std::function<void()> done = {});

// Pictures of a video track, handed to its renderers on the UI thread by the frame pump; at most one
// picture waits.
class FrameHub : public std::enable_shared_from_this<FrameHub> {
 public:
  explicit FrameHub(GatePtr gate) : gate_(std::move(gate)) {}
  void push(QImage frame);  // any thread
  // UI thread.
  void attach(VideoRenderer* renderer);
  void detach(VideoRenderer* renderer);
  bool hasRenderers() const { return !renderers_.empty(); }
  QImage last() const;
  std::atomic<std::uint64_t> count{0};
  bool fed = false;  // a decoder feeds it (guarded by the peer's lock)
  // UI thread: hands the newest picture to the renderers.
  void deliver();

 private:
  GatePtr gate_;
  mutable std::mutex mutex_;
  QImage latest_;
  bool posted_ = false;
  std::vector<QPointer<VideoRenderer>> renderers_;
};
using HubPtr = std::shared_ptr<FrameHub>;

// An appsink that turns BGRx samples into pictures for a hub.
GstElement* makeFrameSink(const HubPtr& hub);

struct Options {
  WebRtcBackend backend = WebRtcBackend::Real;
  // ICE on `localAddress` only, without TCP; candidates off the loopback net are dropped both ways, and
  // only ICE servers on it are used.
  bool loopbackOnly = false;
  std::uint32_t localAddress = 0x7F000001;  // IPv4, host order: 127.0.0.1
  // (The options stay plain data: tasks carry copies of them across threads.)
  // Remote sound to a fake sink rather than the sound server.
  bool fakeAudioOut = false;
  // Test backend: whether its cameras are there (see plugTestCamerasForTest), and whether its camera or
  // microphone fails once it streams (see makeTestCaptureBusyForTest).
  bool testCameras = true;
  bool testCameraBusy = false;
  bool testMicrophoneBusy = false;
};

// The IPv4 address of a text, in host order, when it is on the loopback net (127.0.0.0/8).
std::optional<std::uint32_t> loopbackAddress(std::string_view address);
// Keeps only the candidates of a description on the loopback net, over UDP.
std::string loopbackCandidates(const std::string& sdp);
// The host of a "turn://user:pass@host:port?query" or "stun://host:port" address.
std::string hostOf(const std::string& address);
inline bool onLoopback(std::string_view address) { return loopbackAddress(address).has_value(); }

class GstTrack;
using GstTrackPtr = std::shared_ptr<GstTrack>;

// A local track: a source chain ending in a tee that slots and previews hang on.
class GstTrack final : public MediaTrack, public std::enable_shared_from_this<GstTrack> {
  Q_OBJECT
 public:
  GstTrack(MediaKind kind, bool remote);
  ~GstTrack() override;
  std::string id() const override { return id_; }
  MediaKind kind() const override { return kind_; }
  bool remote() const override { return remote_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool on) override;
  void stop() override;
  bool stopped() const override { return stopped_; }
  std::uint64_t mediaCount() const override;
  void attachRenderer(VideoRenderer* renderer) override;
  void detachRenderer(VideoRenderer* renderer) override;
  // Local: the device failed while streaming (unplugged, or held by another program): the track ends
  // as if stopped, and says so through `ended`.
  void fail(const QString& why);

 signals:
  // Pictures start again (enabled, or a new camera): senders ask their encoders for a key frame.
  void resumed();

 public:
  // Local: the chain's elements, its source and its tee; set by capture.
  std::vector<GstElement*> elements;
  GstElement* source = nullptr;
  GstElement* gateElement = nullptr;  // volume (audio) or valve (video)
  GstElement* tee = nullptr;
  int camera = 0;                     // video: index among the cameras
  std::shared_ptr<std::atomic<std::uint64_t>> captured = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Called by slots: a branch of this track's tee to a slot's sink pad; the pad to release later.
  GstPad* linkTo(GstPad* sink);
  void unlink(GstPad* teePad, std::function<void()> done = {});

  // Remote: pictures and the count come through the hub.
  HubPtr hub;
  GatePtr gate;
  void endRemote();

 private:
  void startPreview();
  std::string id_;
  MediaKind kind_;
  bool remote_;
  bool enabled_ = true;
  bool stopped_ = false;
  std::vector<GstElement*> preview_;
  GstPad* previewPad_ = nullptr;
  std::vector<GstPad*> teePads_;
};

GstTrackPtr asGst(const TrackPtr& track);

// The WebRTC plugin of this machine.
class GstWebRtc final : public WebRtcPlugin, public std::enable_shared_from_this<GstWebRtc> {
 public:
  explicit GstWebRtc(Options options) : options_(options) {}
  std::vector<std::string> missingElements() override;
  QCoro::Task<PeerPtr> createPeerConnection(nlohmann::ordered_json configuration) override;
  QCoro::Task<StreamPtr> getUserMedia(nlohmann::ordered_json constraints) override;
  QCoro::Task<> switchCamera(TrackPtr videoTrack) override;
  QCoro::Task<> setSpeakerphoneOn(bool on) override;
  const Options& options() const { return options_; }
  // UI thread; captures and peers copy the options as they start.
  Options& options() { return options_; }
  // The peers made so far that are still open.
  std::vector<PeerPtr> livePeers();

 private:
  Options options_;
  std::vector<std::weak_ptr<PeerConnection>> peers_;
};

// Starts the engine off the UI thread; throws RtcError when GStreamer cannot start.
QCoro::Task<> ensureEngine();

PeerPtr makePeer(const Options& options, const RtcMap& configuration);
// See cutPeerPacketsForTest; `outgoing` loses this side's packets too.
bool cutPackets(const PeerPtr& peer, bool cut, bool outgoing = false);

}  // namespace zv::rtc::gst
