// The engine, local capture, remote pictures and the plugin's entry points.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <thread>
#include <utility>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <qcoro/qcorofuture.h>
#include <unistd.h>

#include "gst_internal.h"

namespace zv::rtc::gst {

// ---- Gate

void Gate::post(std::function<void()> fn) {
  // The mutex covers both the check and the posting, so once close() has returned no post is
  // halfway through, and later ones drop their function silently.
  std::lock_guard lock(mutex_);
  if (!open_ || !owner_) return;
  QObject* owner = owner_.data();
  QPointer<QObject> guard = owner;
  // Queued delivery runs fn on the owner's thread, whichever thread posts. Closing the gate does
  // not recall what is already queued: at delivery only the owner's existence is checked, so fn
  // may still run after close().
  QMetaObject::invokeMethod(
      owner,
      [guard, fn = std::move(fn)] {
        if (guard) fn();
      },
      Qt::QueuedConnection);
}

void Gate::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

// Open means both that nobody has closed the gate and that the owner still exists; either one
// failing is enough to make post() a no-op.
bool Gate::open() const {
  std::lock_guard lock(mutex_);
  return open_ && owner_;
}

// ---- Engine

Engine& Engine::instance() {
  // The detached worker thread uses this object and has no way to end, so destroying the engine at
  // exit would leave that thread with a dead queue.
  static Engine* engine = new Engine();  // lives to the end of the process
  return *engine;
}

namespace {

// What a capture chain's elements carry, so that an error of one of them reaches its track.
struct CaptureLink {
  // The gate is held strongly so that an element can still ask it to post after the track has
  // gone. The track itself is weak: its destructor takes the elements down, so a strong reference
  // from them would keep it alive for good.
  GatePtr gate;
  std::weak_ptr<GstTrack> track;
};

GQuark captureQuark() {
  static const GQuark quark = g_quark_from_static_string("zv-capture");
  return quark;
}

// Each element owns its own heap copy of the shared pointer. GObject calls the deleter when the
// element is finalized or when the same key is set again.
void markCapture(GstElement* element, const std::shared_ptr<CaptureLink>& link) {
  g_object_set_qdata_full(G_OBJECT(element), captureQuark(), new std::shared_ptr<CaptureLink>(link),
                          [](gpointer d) { delete static_cast<std::shared_ptr<CaptureLink>*>(d); });
}

// The track whose capture chain holds the object, if any: the error goes to it on the UI thread.
bool failCapture(GstObject* object, const QString& why) {
  // The message may come from a child inside a marked bin, so the search climbs the parents until
  // it meets a link. Exactly one reference is held at each step, and the parent is taken before
  // the child is let go.
  for (GstObject* o = object ? GST_OBJECT(gst_object_ref(object)) : nullptr; o;) {
    if (const auto* link = static_cast<std::shared_ptr<CaptureLink>*>(g_object_get_qdata(G_OBJECT(o), captureQuark()))) {
      // The weak pointer is locked only inside the posted function, so the thread that reports the
      // error never holds the track and cannot become the one that destroys it.
      std::weak_ptr<GstTrack> track = (*link)->track;
      (*link)->gate->post([track, why] {
        if (const GstTrackPtr t = track.lock()) t->fail(why);
      });
      gst_object_unref(o);
      return true;
    }
    GstObject* parent = gst_object_get_parent(o);
    gst_object_unref(o);
    o = parent;
  }
  // False means that no ancestor carries a link, so the error belongs to something other than
  // local capture and the caller only logs it.
  return false;
}

// As a sync handler this runs on whatever thread posts the message, often a streaming thread. It
// must not block or touch tracks directly, which is why its work goes to the worker queue or
// through a gate.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_LATENCY:
      Engine::instance().later([] {
        if (GstElement* p = Engine::instance().pipeline()) gst_bin_recalculate_latency(GST_BIN(p));
      });
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      QString why = QString::fromUtf8(error ? error->message : "unknown");
      // The last line of the details says why a stream stopped, such as "reason not-negotiated".
      if (debug) why += QStringLiteral(" (%1)").arg(QString::fromUtf8(debug).section(QLatin1Char('\n'), -1));
      g_free(debug);
      // A capture device that fails while streaming ends its track; the call hears of it from there.
      if (!failCapture(GST_MESSAGE_SRC(message), why))
        qWarning("Call: media error in %s: %s", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), qPrintable(why));
      if (error) g_error_free(error);
      break;
    }
    default:
      break;
  }
  return GST_BUS_DROP;
}

}  // namespace

// The first call does the work and later calls return its result, a failure included, so a failed
// start is not tried again. The lock makes simultaneous callers wait for the first one.
bool Engine::start() {
  std::lock_guard lock(mutex_);
  if (started_) return ok_;
  started_ = true;
  GError* error = nullptr;
  if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, &error)) {
    if (error) g_error_free(error);
    return ok_ = false;
  }
  pipeline_ = gst_pipeline_new("zv-calls");
  if (!pipeline_) return ok_ = false;
  GstClock* clock = gst_system_clock_obtain();
  // Fixing the system clock keeps the pipeline from choosing one offered by an element, such as an
  // audio source. Elements come and go with the tracks here, and a clock change would disturb the
  // others.
  gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
  gst_object_unref(clock);
  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
  gst_bus_set_sync_handler(bus, onBusMessage, nullptr, nullptr);
  gst_object_unref(bus);
  // The pipeline plays while it is still empty. Elements added later do not follow by themselves:
  // whoever adds them must call gst_element_sync_state_with_parent.
  gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  std::thread([this] { workerLoop(); }).detach();
  return ok_ = true;
}

// The bin takes over a floating reference, or adds its own when the element is already owned; in
// the second case the caller still has to release its reference. The pipeline is not checked here,
// so start() must have succeeded.
void Engine::add(const std::vector<GstElement*>& elements) {
  for (GstElement* e : elements) gst_bin_add(GST_BIN(pipeline_), e);
}

void Engine::discard(std::vector<GstElement*> elements) {
  if (elements.empty()) return;
  // These references keep the elements alive until the worker gets to them, even if the track that
  // listed them is destroyed first.
  for (GstElement* e : elements) gst_object_ref(e);
  // Going to NULL waits for the streaming threads of the elements, so it is done on the worker
  // instead of blocking the caller. An element that is not directly in the pipeline is stopped and
  // released without being removed.
  later([elements = std::move(elements), this] {
    stopInOrder(elements);
    for (GstElement* e : elements) {
      if (GST_OBJECT_PARENT(e) == GST_OBJECT(pipeline_)) gst_bin_remove(GST_BIN(pipeline_), e);
      gst_object_unref(e);
    }
  });
}

// Callable from any thread. Functions run one after another on the single worker, in the order in
// which they were queued, so a slow one delays those behind it.
void Engine::later(std::function<void()> fn) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(fn));
  }
  queueWake_.notify_one();
}

void Engine::workerLoop() {
  for (;;) {
    std::vector<std::function<void()>> work;
    {
      std::unique_lock lock(queueMutex_);
      queueWake_.wait(lock, [this] { return !queue_.empty(); });
      // Taking the whole batch lets the functions run without the lock, so they may call later()
      // themselves; what they add runs in the next round.
      work.swap(queue_);
    }
    for (auto& fn : work) fn();
  }
}

QCoro::Task<> ensureEngine() {
  // Initialising GStreamer can take a while, so it runs on a pool thread and the coroutine waits
  // without blocking its caller's thread.
  const bool ok = co_await QtConcurrent::run([] { return Engine::instance().start(); });
  if (!ok) throw RtcError("GStreamer could not start");
}

void stopInOrder(const std::vector<GstElement*>& elements) {
  // Lists are ordered from source to sink, so {source, convert, tee} stops as tee, convert,
  // source. Stopping downstream first releases a push that is blocked there before the source's
  // own thread is waited for.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) gst_element_set_state(*it, GST_STATE_NULL);
}

// The result carries a floating reference: adding it to a bin settles ownership, and code that
// gives up before that must sink and release it. A missing factory throws, so callers that build
// several elements need a cleanup path.
GstElement* make(const char* factory, const char* name) {
  GstElement* e = gst_element_factory_make(factory, name);
  if (!e) throw RtcError(std::string("the media element ") + factory + " is missing");
  return e;
}

std::string uniqueName(const char* prefix) {
  // One counter serves all prefixes: if the first call asks for "local" and the second for
  // "remote", they get "local-1" and "remote-2". Being atomic, it may be used from any thread.
  static std::atomic<int> serial{0};
  return std::string(prefix) + "-" + std::to_string(++serial);
}

namespace {

// The job carries a reference to the tee until the probe hands it to the worker. The flag is
// atomic because an idle probe can be called on the adding thread as well as on a streaming
// thread.
struct UnlinkJob {
  GstElement* tee;
  std::function<void()> done;
  std::atomic<bool> ran{false};
};

GstPadProbeReturn unlinkWhenIdle(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  auto* job = static_cast<UnlinkJob*>(data);
  if (job->ran.exchange(true)) return GST_PAD_PROBE_REMOVE;
  if (GstPad* peer = gst_pad_get_peer(pad)) {
    gst_pad_unlink(pad, peer);
    gst_object_unref(peer);
  }
  // The pad is released off its own streaming thread.
  GstElement* tee = job->tee;
  // The caller drops its own pad reference right after asking for the unlink, so the queued work
  // needs one of its own.
  gst_object_ref(pad);
  auto done = job->done;
  // The completion function runs on the worker thread, after the pad has been released. It must
  // not touch anything that belongs to the UI thread.
  Engine::instance().later([tee, pad, done] {
    gst_element_release_request_pad(tee, pad);
    gst_object_unref(pad);
    gst_object_unref(tee);
    if (done) done();
  });
  return GST_PAD_PROBE_REMOVE;
}

}  // namespace

// An idle probe fires when no data is passing through the pad: at once if it is idle now,
// otherwise once the current push is over. Unlinking at that moment cannot catch a buffer halfway.
void unlinkTeePad(GstElement* tee, GstPad* pad, std::function<void()> done) {
  auto* job = new UnlinkJob{GST_ELEMENT(gst_object_ref(tee)), std::move(done)};
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_IDLE, unlinkWhenIdle, job,
                    [](gpointer data) { delete static_cast<UnlinkJob*>(data); });
}

// ---- pictures

namespace {

// Pictures of every track reach the UI thread together, at most 25 times a second: one wake-up of the
// UI thread carries each stream's newest picture, however many streams the calls show. The pump runs
// while pictures come and stops after a few idle ticks.
class FramePump {
 public:
  // First used on the UI thread, by a track's construction.
  static FramePump& instance() {
    static FramePump* pump = new FramePump();  // lives to the end of the process
    return *pump;
  }

  void schedule(std::weak_ptr<FrameHub> hub) {  // any thread
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(hub));
    // A running pump will find the hub at its next tick, and a start already on its way will do so
    // too, so only the first hub after a pause wakes the UI thread.
    if (running_ || startPosted_) return;
    startPosted_ = true;
    QMetaObject::invokeMethod(&context_, [this] { start(); }, Qt::QueuedConnection);
  }

 private:
  // 1000 / 40 gives 25 ticks a second, and five empty ticks in a row stop the timer after about
  // 200 ms.
  static constexpr int kTickMs = 40;
  static constexpr int kIdleTicks = 5;

  // The timer and the context object belong to the thread that constructs the pump, and a QTimer
  // may only be started and stopped there.
  FramePump() {
    timer_.setInterval(kTickMs);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { tick(); });
  }

  void start() {
    {
      std::lock_guard lock(mutex_);
      startPosted_ = false;
      running_ = true;
    }
    idle_ = 0;
    timer_.start();
    // Ticking at once delivers the first picture after a pause without waiting for a full
    // interval.
    tick();
  }

  void tick() {
    std::vector<std::weak_ptr<FrameHub>> due;
    {
      std::lock_guard lock(mutex_);
      due.swap(pending_);
      // The decision to stop is made under the lock that schedule() takes. A hub is therefore
      // either already in the list and keeps the pump going, or arrives afterwards, sees running_
      // as false and posts a new start.
      if (due.empty() && ++idle_ >= kIdleTicks) {
        running_ = false;
        timer_.stop();
        return;
      }
    }
    if (!due.empty()) idle_ = 0;
    // Delivery happens outside the lock so that streaming threads can schedule while renderers
    // draw. Hubs that have been destroyed since they were queued are skipped.
    for (const auto& w : due)
      if (auto hub = w.lock()) hub->deliver();
  }

  QObject context_;
  QTimer timer_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<FrameHub>> pending_;
  bool running_ = false;
  bool startPosted_ = false;
  int idle_ = 0;  // UI thread only
};

}  // namespace

// Called on streaming threads. The counter rises for every picture, including those that are
// replaced before anyone sees them.
void FrameHub::push(QImage frame) {
  ++count;
  {
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
    // A hub waits in the pump at most once. If three pictures arrive between two ticks, the first
    // schedules the hub, the other two only replace latest_, and the third is the one shown.
    if (posted_) return;
    posted_ = true;
  }
  FramePump::instance().schedule(weak_from_this());
}

void FrameHub::deliver() {
  QImage frame;
  {
    std::lock_guard lock(mutex_);
    // The flag is cleared in the same locked step that reads the picture, so one pushed while the
    // renderers are busy schedules a new delivery instead of being forgotten.
    posted_ = false;
    frame = latest_;
  }
  // The loop walks a copy because a renderer may attach or detach from within present(), which
  // would invalidate the iterators. The list itself has no lock and belongs to the UI thread.
  for (const auto& r : std::vector<QPointer<VideoRenderer>>(renderers_))
    if (r) r->present(frame);
}

QImage FrameHub::last() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void FrameHub::attach(VideoRenderer* renderer) {
  if (!renderer) return;
  renderers_.emplace_back(renderer);
  // Showing the latest picture straight away keeps a new renderer from staying empty until the
  // next one arrives. Before the first picture the image is null and nothing is presented.
  const QImage frame = last();
  if (!frame.isNull()) renderer->present(frame);
}

void FrameHub::detach(VideoRenderer* renderer) {
  // Entries whose renderer has already been destroyed are swept out in the same pass.
  renderers_.erase(std::remove_if(renderers_.begin(), renderers_.end(),
                                  [renderer](const QPointer<VideoRenderer>& r) { return !r || r == renderer; }),
                   renderers_.end());
}

namespace {

// Runs on a streaming thread. A sample that cannot be read or mapped is skipped and still answered
// with OK, because an error return would stop the whole stream for one bad picture.
GstFlowReturn onFrameSample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  GstVideoFrame frame;
  if (buffer && caps && gst_video_info_from_caps(&info, caps) &&
      gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    // The view only borrows the mapped buffer, so copy() has to come before the unmap. The stride
    // is passed on because rows may be padded beyond width * 4 bytes. On a little-endian machine
    // the BGRx bytes are laid out as Format_RGB32 expects.
    const QImage view(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_WIDTH(&frame),
                      GST_VIDEO_FRAME_HEIGHT(&frame), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
    held<FrameHub>(data)->push(view.copy());
    gst_video_frame_unmap(&frame);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

GstElement* makeFrameSink(const HubPtr& hub) {
  GstElement* sink = make("appsink");
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
  // Pictures are handed over on arrival instead of waiting for the clock, and the sink does not
  // hold up state changes until its first one. At most two samples are kept; older ones are
  // dropped so that a slow reader does not block the stream.
  g_object_set(sink, "caps", caps, "sync", FALSE, "async", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onFrameSample;
  // The destroy callback gives back what holdFor() handed to the sink, so the callback data lasts
  // as long as the sink may use it.
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, holdFor(hub), [](gpointer d) { releaseHeld<FrameHub>(d); });
  return sink;
}

// ---- tracks

GstTrack::GstTrack(MediaKind kind, bool remote)
    : id_(uniqueName(remote ? "remote" : "local")), kind_(kind), remote_(remote) {
  gate = std::make_shared<Gate>(this);
  hub = std::make_shared<FrameHub>(gate);
  // The pump must be created on this thread. Without this call the first picture would create it
  // on a streaming thread, where its timer would not belong.
  FramePump::instance();
}

GstTrack::~GstTrack() {
  // Closing first keeps the streaming threads, which may still be running, from posting to an
  // object that is being destroyed.
  gate->close();
  // A stopped local track has already handed its chain over in stop(), and handing it over twice
  // must not happen. For a remote track this class takes nothing down.
  if (!remote_ && !stopped_) {
    // Nothing refers to the chain any more: take it down.
    for (GstPad* pad : teePads_) gst_object_unref(pad);
    teePads_.clear();
    std::vector<GstElement*> all = elements;
    all.insert(all.end(), preview_.begin(), preview_.end());
    if (previewPad_) gst_object_unref(previewPad_);
    Engine::instance().discard(all);
  }
}

GstTrackPtr asGst(const TrackPtr& track) { return std::dynamic_pointer_cast<GstTrack>(track); }

std::uint64_t GstTrack::mediaCount() const { return remote_ ? hub->count.load() : captured->load(); }

namespace {
using Counter = std::atomic<std::uint64_t>;
GstPadProbeReturn countBuffers(GstPad*, GstPadProbeInfo* info, gpointer data) {
  Counter* counter = held<Counter>(data).get();
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
    *counter += gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  else
    ++*counter;
  return GST_PAD_PROBE_OK;
}
}  // namespace

// For a remote track or one without a gate element only the flag changes. After a stop even the
// flag stays as it was.
void GstTrack::setEnabled(bool on) {
  if (enabled_ == on || stopped_) return;
  enabled_ = on;
  if (remote_ || !gateElement) return;
  if (kind_ == MediaKind::Audio) {
    // Muting leaves the buffers flowing as silence, so whatever is fed by the tee keeps its
    // timing.
    g_object_set(gateElement, "mute", on ? FALSE : TRUE, nullptr);
  } else {
    // A closed valve lets nothing through, so every branch of the tee, the preview included, stops
    // receiving pictures. Opening it again is announced with resumed().
    g_object_set(gateElement, "drop", on ? FALSE : TRUE, nullptr);
    if (on) emit resumed();
  }
}

void GstTrack::stop() {
  if (stopped_) return;
  // Set before anything else, so a second call, or one made from a slot of ended(), returns at
  // once. That signal is therefore emitted only once per track.
  stopped_ = true;
  if (!remote_) {
    // Moving the pads out means that a later unlink() for one of them no longer finds it and just
    // reports completion.
    auto pads = std::move(teePads_);
    teePads_.clear();
    if (previewPad_) pads.push_back(previewPad_);
    previewPad_ = nullptr;
    std::vector<GstElement*> all = elements;
    all.insert(all.end(), preview_.begin(), preview_.end());
    preview_.clear();
    if (pads.empty()) {
      Engine::instance().discard(all);
    } else {
      // The chain goes once every branch is off the tee.
      auto left = std::make_shared<std::atomic<int>>(static_cast<int>(pads.size()));
      // One reference per element is taken for the whole group, not per pad, and the last callback
      // gives them back.
      for (GstElement* e : all) gst_object_ref(e);
      for (GstPad* pad : pads) {
        unlinkTeePad(tee, pad, [left, all] {
          // With two linked branches and the preview the counter starts at 3. The first two
          // callbacks bring it to 2 and 1 and return; the third reaches 0 and takes the chain down
          // on the worker thread.
          if (--*left > 0) return;
          stopInOrder(all);
          if (GstElement* p = Engine::instance().pipeline())
            for (GstElement* e : all)
              if (GST_OBJECT_PARENT(e) == GST_OBJECT(p)) gst_bin_remove(GST_BIN(p), e);
          for (GstElement* e : all) gst_object_unref(e);
        });
        gst_object_unref(pad);
      }
    }
  }
  emit ended();
}

// A failure ends the track like an ordinary stop, so listeners hear of it through ended(). Further
// errors from the same chain find the track stopped and are ignored.
void GstTrack::fail(const QString& why) {
  if (stopped_) return;
  qWarning("Call: the %s stopped: %s", kind_ == MediaKind::Video ? "camera" : "microphone", qPrintable(why));
  stop();
}

void GstTrack::endRemote() {
  if (stopped_) return;
  stopped_ = true;
  emit ended();
}

// The returned pad is borrowed: the reference stays in teePads_ until unlink() or stop() takes it
// back. Null means that the track has stopped, has no tee, or that the link was refused.
GstPad* GstTrack::linkTo(GstPad* sink) {
  if (stopped_ || !tee) return nullptr;
  GstPad* pad = gst_element_request_pad_simple(tee, "src_%u");
  if (!pad) return nullptr;
  if (gst_pad_link(pad, sink) != GST_PAD_LINK_OK) {
    // A requested pad stays on the tee until it is released explicitly, so a failed link has to
    // give it back.
    gst_element_release_request_pad(tee, pad);
    gst_object_unref(pad);
    return nullptr;
  }
  teePads_.push_back(pad);
  return pad;
}

void GstTrack::unlink(GstPad* teePad, std::function<void()> done) {
  auto it = std::find(teePads_.begin(), teePads_.end(), teePad);
  // An unknown pad, such as one already taken by stop(), completes immediately on the caller's
  // thread. In the normal case the completion runs on the worker, so callers must cope with both.
  if (it == teePads_.end()) {
    if (done) done();
    return;
  }
  teePads_.erase(it);
  unlinkTeePad(tee, teePad, std::move(done));
  gst_object_unref(teePad);
}

void GstTrack::startPreview() {
  // A set previewPad_ marks the branch as built, so calling this for every attached renderer adds
  // only one preview.
  if (remote_ || stopped_ || !tee || previewPad_) return;
  std::vector<GstElement*> made;
  try {
    GstElement* queue = made.emplace_back(make("queue"));
    // The queue gives the preview its own thread and throws away the oldest of two waiting
    // pictures, so a slow preview cannot hold back the other branches. Zero turns the time and
    // byte limits off. The guint64 cast matters because a variadic call does not convert to the
    // property's 64-bit type.
    g_object_set(queue, "leaky", 2, "max-size-buffers", 2, "max-size-time", guint64(0), "max-size-bytes", 0, nullptr);
    made.push_back(make("videoconvert"));
    made.push_back(makeFrameSink(hub));
  } catch (const RtcError& e) {
    // These elements never reached a bin and still have floating references. Sinking first turns
    // each into an ordinary reference, which the unref then releases.
    for (GstElement* m : made) gst_object_unref(gst_object_ref_sink(m));
    qWarning("Call: no preview: %s", e.what());
    return;
  }
  preview_ = made;
  Engine::instance().add(preview_);
  gst_element_link_many(preview_[0], preview_[1], preview_[2], nullptr);
  // The branch is brought up to the pipeline's state before it is linked to the tee, so the first
  // buffer does not meet elements that are not ready for it.
  for (GstElement* e : preview_) gst_element_sync_state_with_parent(e);
  GstPad* sinkPad = gst_element_get_static_pad(preview_[0], "sink");
  previewPad_ = gst_element_request_pad_simple(tee, "src_%u");
  gst_pad_link(previewPad_, sinkPad);
  gst_object_unref(sinkPad);
}

void GstTrack::attachRenderer(VideoRenderer* renderer) {
  if (kind_ != MediaKind::Video) return;
  hub->attach(renderer);
  // The preview starts with the first renderer and stays when the renderer is detached; it goes
  // only with the track.
  if (!remote_) startPreview();
}

void GstTrack::detachRenderer(VideoRenderer* renderer) { hub->detach(renderer); }

// ---- capture

namespace {

// A null source means failure, and reason and error then describe it. Otherwise the caller owns
// the reference and must pass it on or release it.
struct Opened {
  GstElement* source = nullptr;  // owned reference, not in any bin
  int camera = 0;
  std::string error;
  MediaError::Reason reason = MediaError::Reason::Failed;
};

// What capture devices of a class the system lists: "Audio/Source" or "Video/Source".
std::vector<GstDevice*> listDevices(const char* klass) {
  // Each returned device carries a reference that the caller has to release. If the monitor cannot
  // start, the list is empty, just as when there is no device.
  std::vector<GstDevice*> out;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  GstCaps* caps = gst_caps_from_string(std::string_view(klass) == "Video/Source" ? "video/x-raw" : "audio/x-raw");
  gst_device_monitor_add_filter(monitor, klass, caps);
  gst_caps_unref(caps);
  if (gst_device_monitor_start(monitor)) {
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* l = devices; l; l = l->next) {
      GstDevice* device = GST_DEVICE(l->data);
      // A sink's monitor is not a microphone.
      GstStructure* props = gst_device_get_properties(device);
      // The string points into props, so it has to be compared before the structure is freed.
      const gchar* pulseClass = props ? gst_structure_get_string(props, "device.class") : nullptr;
      const bool monitorSource = pulseClass && std::string_view(pulseClass) == "monitor";
      if (props) gst_structure_free(props);
      if (monitorSource)
        gst_object_unref(device);
      else
        out.push_back(device);
    }
    // Only the list links are freed here; the devices have been released or moved to the result
    // one by one.
    g_list_free(devices);
    gst_device_monitor_stop(monitor);
  }
  gst_object_unref(monitor);
  return out;
}

// Camera device files this process may not open, when the system lists no camera.
bool camerasRefused() {
  // With a /dev/video0 that this process may not read and write, the answer is true and the
  // failure is reported as refused. With no such node at all it is false, meaning that there is no
  // camera.
  const QStringList nodes = QDir("/dev").entryList({"video*"}, QDir::System);
  for (const QString& node : nodes) {
    const QByteArray path = ("/dev/" + node).toLocal8Bit();
    if (access(path.constData(), R_OK | W_OK) != 0) return true;
  }
  return false;
}

// Opens a source to READY, which is where devices are opened; a refusal there is "refused".
bool tryOpen(GstElement* source, Opened& out) {
  if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(source, GST_STATE_NULL);
    out.reason = MediaError::Reason::Refused;
    out.error = "the device refused to open";
    return false;
  }
  // The device is closed again after the trial and reopened when the chain starts. On failure the
  // element stays in out.source, and the caller has to release it.
  gst_element_set_state(source, GST_STATE_NULL);
  return true;
}

// Loses every buffer of a test source and fails it at the first one, as a device that another program
// holds opens but cannot stream.
GstPadProbeReturn failWhenStreaming(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  auto* failed = static_cast<std::atomic<bool>*>(data);
  // The exchange lets only the first buffer post the error, while every buffer is dropped. From
  // there it takes the same path as a real device error: bus, capture link, track.
  if (!failed->exchange(true)) {
    if (GstElement* source = gst_pad_get_parent_element(pad)) {
      GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY,
                                          "the device is in use by another program");
      gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error, nullptr));
      g_error_free(error);
      gst_object_unref(source);
    }
  }
  return GST_PAD_PROBE_DROP;
}

void busyWhenStreaming(GstElement* source) {
  if (GstPad* src = gst_element_get_static_pad(source, "src")) {
    // The probe owns the flag and frees it when it is removed, so each source fails once on its
    // own account.
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, failWhenStreaming, new std::atomic<bool>(false),
                      [](gpointer d) { delete static_cast<std::atomic<bool>*>(d); });
    gst_object_unref(src);
  }
}

Opened openAudio(const Options& options) {
  Opened out;
  if (options.backend == WebRtcBackend::Failing) {
    out.reason = MediaError::Reason::NoDevice;
    out.error = "no microphone";
    return out;
  }
  if (options.backend == WebRtcBackend::Test) {
    GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
    if (!src) {
      out.error = "audiotestsrc is missing";
      return out;
    }
    g_object_set(src, "is-live", TRUE, "wave", 0, "freq", 440.0, "volume", 0.2, "samplesperbuffer", 480, nullptr);
    if (options.testMicrophoneBusy) busyWhenStreaming(src);
    out.source = GST_ELEMENT(gst_object_ref_sink(src));
    return out;
  }
  std::vector<GstDevice*> devices = listDevices("Audio/Source");
  if (devices.empty()) {
    out.reason = MediaError::Reason::NoDevice;
    out.error = "no microphone";
    return out;
  }
  // The list only tells whether there is a microphone at all; none of these devices is opened
  // directly.
  for (GstDevice* d : devices) gst_object_unref(d);
  // The sound server's default source: it follows the desktop's choice of microphone.
  GstElement* src = gst_element_factory_make("pulsesrc", nullptr);
  if (!src) {
    out.error = "pulsesrc is missing";
    return out;
  }
  // Both times are in microseconds: 10 ms per read and 40 ms of buffer. The gint64 casts are
  // needed because a variadic call does not widen a plain int.
  g_object_set(src, "latency-time", gint64(10000), "buffer-time", gint64(40000), "client-name", "Zelvoran", nullptr);
  out.source = GST_ELEMENT(gst_object_ref_sink(src));
  if (!tryOpen(out.source, out)) {
    gst_object_unref(out.source);
    out.source = nullptr;
  }
  return out;
}

Opened openVideo(const Options& options, int camera) {
  Opened out;
  if (options.backend == WebRtcBackend::Failing) {
    out.reason = MediaError::Reason::NoDevice;
    out.error = "no camera";
    return out;
  }
  if (options.backend == WebRtcBackend::Test && !options.testCameras) {
    out.reason = MediaError::Reason::NoDevice;
    out.error = "no camera";
    return out;
  }
  if (options.backend == WebRtcBackend::Test) {
    // Two cameras: a moving ball and bars.
    out.camera = ((camera % 2) + 2) % 2;
    GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
    if (!src) {
      out.error = "videotestsrc is missing";
      return out;
    }
    g_object_set(src, "is-live", TRUE, "pattern", out.camera == 0 ? 18 : 0, nullptr);
    if (options.testCameraBusy) busyWhenStreaming(src);
    out.source = GST_ELEMENT(gst_object_ref_sink(src));
    return out;
  }
  std::vector<GstDevice*> devices = listDevices("Video/Source");
  if (devices.empty()) {
    out.reason = camerasRefused() ? MediaError::Reason::Refused : MediaError::Reason::NoDevice;
    out.error = out.reason == MediaError::Reason::Refused ? "the camera may not be opened" : "no camera";
    return out;
  }
  // The index wraps, so asking for the camera after the last one gives the first: with three
  // devices 3 becomes 0 and -1 becomes 2. The size is cast to int because unsigned arithmetic
  // would spoil negative values.
  out.camera = ((camera % int(devices.size())) + int(devices.size())) % int(devices.size());
  GstElement* src = gst_device_create_element(devices[out.camera], nullptr);
  for (GstDevice* d : devices) gst_object_unref(d);
  if (!src) {
    out.error = "the camera has no source";
    return out;
  }
  out.source = GST_ELEMENT(gst_object_ref_sink(src));
  if (!tryOpen(out.source, out)) {
    gst_object_unref(out.source);
    out.source = nullptr;
  }
  return out;
}

int cameraCount(const Options& options) {
  if (options.backend == WebRtcBackend::Failing) return 0;
  if (options.backend == WebRtcBackend::Test) return options.testCameras ? 2 : 0;
  std::vector<GstDevice*> devices = listDevices("Video/Source");
  for (GstDevice* d : devices) gst_object_unref(d);
  return int(devices.size());
}

// The chain after an opened source, on the UI thread.
GstTrackPtr buildTrack(MediaKind kind, GstElement* source, int width, int height, int fps, int camera) {
  // The source's reference is taken over whether this succeeds or throws. The chain runs from
  // source through converters, caps filter and gate element to the tee; switchCamera() relies on
  // the source being at index 0 and the converter at index 1.
  auto track = std::make_shared<GstTrack>(kind, false);
  std::vector<GstElement*> chain{source};
  const auto add = [&chain](const char* factory) { return chain.emplace_back(make(factory)); };
  try {
    if (kind == MediaKind::Audio) {
      add("audioconvert");
      add("audioresample");
      GstElement* caps = add("capsfilter");
      GstCaps* c = gst_caps_from_string("audio/x-raw,rate=48000,channels=1");
      g_object_set(caps, "caps", c, nullptr);
      gst_caps_unref(c);
      track->gateElement = add("volume");
    } else {
      add("videoconvert");
      add("videoscale");
      GstElement* rate = add("videorate");
      // Frames are dropped to stay under the limit but never duplicated, so a camera slower than
      // fps keeps its own rate. The lower bound of 1 keeps the limit positive.
      g_object_set(rate, "drop-only", TRUE, "max-rate", std::max(1, fps), nullptr);
      GstElement* caps = add("capsfilter");
      // Square pixels are demanded so that the scaler cannot reach the requested size by changing
      // the pixel shape instead.
      GstCaps* c = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width,
                                       "height", G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                       nullptr);
      g_object_set(caps, "caps", c, nullptr);
      gst_caps_unref(c);
      track->gateElement = add("valve");
      track->camera = camera;
    }
    track->tee = add("tee");
    // Branches come and go during a track's life. Without this a tee with no branch would return
    // not-linked and stop the source.
    g_object_set(track->tee, "allow-not-linked", TRUE, nullptr);
  } catch (...) {
    // The made elements are still floating while the source is already an owned reference, so the
    // two are released differently.
    for (GstElement* e : chain)
      if (e != source) gst_object_unref(gst_object_ref_sink(e));
    gst_object_unref(source);
    throw;
  }
  track->source = source;
  track->elements = chain;
  auto link = std::make_shared<CaptureLink>(CaptureLink{track->gate, track});
  // Marking comes before the elements join the pipeline, so an error raised while they start
  // already finds its track.
  for (GstElement* e : chain) markCapture(e, link);
  Engine::instance().add(chain);
  gst_object_unref(source);  // the pipeline holds it now
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
  // The count is taken behind the gate element: a closed valve stops it, while muted sound keeps
  // counting.
  GstPad* counted = gst_element_get_static_pad(track->tee, "sink");
  gst_pad_add_probe(counted, GST_PAD_PROBE_TYPE_BUFFER, countBuffers, holdFor(track->captured),
                    [](gpointer d) { releaseHeld<Counter>(d); });
  gst_object_unref(counted);
  // Starting from the tee back to the source makes every element ready before anything upstream
  // pushes into it.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
  return track;
}

int intOr(const RtcMap& map, const char* key, int fallback, int low, int high) {
  const auto it = map.find(key);
  // A missing key returns the fallback unclamped. A plain number is used as it is; from an object
  // "ideal" wins over "exact", and "exact" over "max". So {"ideal": 1280, "max": 640} gives 1280,
  // and a width of 5000 is clamped to 1920. Fractions are cut off: 29.97 becomes 29.
  if (it == map.end()) return fallback;
  int value = fallback;
  if (it->is_number()) value = int(it->get<double>());
  if (it->is_object()) {
    for (const char* k : {"ideal", "exact", "max"}) {
      const auto inner = it->find(k);
      if (inner != it->end() && inner->is_number()) {
        value = int(inner->get<double>());
        break;
      }
    }
  }
  return std::clamp(value, low, high);
}

}  // namespace

// ---- the plugin

std::vector<std::string> GstWebRtc::missingElements() {
  // Factories can be looked up only after GStreamer is initialised, so the engine is started
  // first. An empty result means that everything needed is there.
  if (!Engine::instance().start()) return {"gstreamer"};
  static const char* const kNeeded[] = {
      "webrtcbin",    "nicesrc",      "nicesink", "opusenc", "opusdec",    "vp8enc",       "vp8dec",
      "rtpopuspay",   "rtpvp8pay",    "rtpopusdepay", "rtpvp8depay", "audioconvert", "audioresample",
      "videoconvert", "videoscale",   "videorate", "appsink", "tee",       "valve",        "volume",
      "pulsesrc",     "pulsesink",    "v4l2src"};
  std::vector<std::string> missing;
  for (const char* name : kNeeded) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory)
      missing.emplace_back(name);
    else
      gst_object_unref(factory);
  }
  return missing;
}

// The stack stays alive while its tasks wait: a caller may let go of it meanwhile.
QCoro::Task<PeerPtr> GstWebRtc::createPeerConnection(nlohmann::ordered_json configuration) {
  const std::shared_ptr<GstWebRtc> self = shared_from_this();
  co_await ensureEngine();
  PeerPtr peer = makePeer(options_, configuration);
  // The stack keeps only weak references, and dead ones are cleared on each creation so that the
  // list does not grow with every call.
  std::erase_if(peers_, [](const std::weak_ptr<PeerConnection>& p) { return p.expired(); });
  peers_.push_back(peer);
  co_return peer;
}

std::vector<PeerPtr> GstWebRtc::livePeers() {
  // The result holds strong references, so the peers stay alive while the caller walks the list.
  std::vector<PeerPtr> out;
  for (const auto& weak : peers_)
    if (PeerPtr peer = weak.lock(); peer && peer->connectionState() != ConnectionState::Closed) out.push_back(peer);
  return out;
}

QCoro::Task<StreamPtr> GstWebRtc::getUserMedia(nlohmann::ordered_json constraints) {
  const std::shared_ptr<GstWebRtc> self = shared_from_this();
  co_await ensureEngine();
  const bool audio = constraints.is_object() && constraints.value("audio", RtcMap()) == true;
  RtcMap video;
  if (constraints.is_object() && constraints.contains("video")) video = constraints["video"];
  const bool wantVideo = video.is_object() || video == true;
  if (!audio && !wantVideo) throw MediaError(MediaError::Reason::Failed, "neither sound nor picture was asked for");
  // A plain true becomes an empty object, so the lookups below fall back to 640 x 480 at 24 frames
  // a second.
  if (!video.is_object()) video = RtcMap::object();
  const int width = intOr(video, "width", 640, 16, 1920);
  const int height = intOr(video, "height", 480, 16, 1080);
  const int fps = intOr(video, "frameRate", 24, 1, 60);
  // The user-facing camera is the first one; "environment" asks for the next.
  const int camera = video.value("facingMode", RtcMap()) == "environment" ? 1 : 0;

  // The pool thread gets a copy because options_ can be changed through options() while the
  // devices are being opened.
  const Options options = options_;
  auto opened = co_await QtConcurrent::run([options, audio, wantVideo, camera] {
    std::pair<Opened, Opened> both;
    if (audio) both.first = openAudio(options);
    // When sound was wanted and failed, the request is lost anyway, so the camera is not opened
    // for nothing.
    if (wantVideo && (!audio || both.first.source)) both.second = openVideo(options, camera);
    return both;
  });
  auto drop = [&] {
    if (opened.first.source) gst_object_unref(opened.first.source);
    if (opened.second.source) gst_object_unref(opened.second.source);
  };
  for (const Opened* o : {&opened.first, &opened.second}) {
    // The comparison picks the flag that belongs to each result, so a source nobody asked for is
    // not mistaken for a failure. With both wanted, the microphone's error is the one reported.
    if ((o == &opened.first ? audio : wantVideo) && !o->source) {
      drop();
      throw MediaError(o->reason, o->error.empty() ? "capture failed" : o->error);
    }
  }
  auto stream = std::make_shared<MediaStream>(uniqueName("local"));
  // Each variable is emptied in the very call that hands its source to buildTrack(), which
  // releases it even when it throws. If building the sound track fails, a is already null and only
  // v is left to release below.
  GstElement* a = std::exchange(opened.first.source, nullptr);
  GstElement* v = std::exchange(opened.second.source, nullptr);
  try {
    if (a) stream->addTrack(buildTrack(MediaKind::Audio, std::exchange(a, nullptr), 0, 0, 0, 0));
    if (v) stream->addTrack(buildTrack(MediaKind::Video, std::exchange(v, nullptr), width, height, fps, opened.second.camera));
  } catch (const RtcError& e) {
    if (v) gst_object_unref(v);
    stream->dispose();
    throw MediaError(MediaError::Reason::Failed, e.what());
  }
  co_return stream;
}

QCoro::Task<> GstWebRtc::switchCamera(TrackPtr videoTrack) {
  auto track = asGst(videoTrack);
  if (!track || track->remote() || track->kind() != MediaKind::Video || track->stopped())
    throw MediaError(MediaError::Reason::Failed, "not a local camera track");
  const std::shared_ptr<GstWebRtc> self = shared_from_this();
  co_await ensureEngine();
  const Options options = options_;
  // The index may run past the end, since openVideo() wraps it: with two cameras and number 1 in
  // use, 2 becomes 0.
  const int next = track->camera + 1;
  Opened opened = co_await QtConcurrent::run([options, next] {
    if (cameraCount(options) < 2) {
      Opened none;
      none.reason = MediaError::Reason::NoDevice;
      none.error = "there is no other camera";
      return none;
    }
    return openVideo(options, next);
  });
  if (!opened.source) throw MediaError(opened.reason, opened.error);
  // The track may have been stopped while the device was opening; its chain would then be on its
  // way out, and the new source would have no place to go.
  if (track->stopped()) {
    gst_object_unref(opened.source);
    throw MediaError(MediaError::Reason::Failed, "the track has stopped");
  }
  // The new source takes the old one's place in front of the converter.
  GstElement* old = track->source;
  GstElement* convert = track->elements.at(1);
  GstElement* fresh = opened.source;
  // Errors of the new camera reach the track as the old one's did.
  if (const auto* link = static_cast<std::shared_ptr<CaptureLink>*>(g_object_get_qdata(G_OBJECT(old), captureQuark())))
    markCapture(fresh, *link);
  // The new source joins the pipeline but is not started yet; that happens on the worker once it
  // is linked to the converter.
  Engine::instance().add({fresh});
  gst_object_unref(fresh);
  GstPad* oldPad = gst_element_get_static_pad(old, "src");
  // The probe empties each pointer as it hands the reference on, so the destructor releases only
  // what was never used.
  struct Swap {
    GstElement* fresh;
    GstElement* convert;
    GstElement* old;
    std::atomic<bool> ran{false};
    // A probe removed before its pad was ever idle gives its references back here.
    ~Swap() {
      for (GstElement* e : {fresh, convert, old})
        if (e) gst_object_unref(e);
    }
  };
  auto* swap = new Swap{GST_ELEMENT(gst_object_ref(fresh)), GST_ELEMENT(gst_object_ref(convert)),
                        GST_ELEMENT(gst_object_ref(old))};
  // The link is changed while no buffer passes through the old source's pad. The callback may run
  // right here or later on the old source's streaming thread.
  gst_pad_add_probe(
      oldPad, GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad* pad, GstPadProbeInfo*, gpointer data) {
        auto* s = static_cast<Swap*>(data);
        if (s->ran.exchange(true)) return GST_PAD_PROBE_REMOVE;
        // The old source streams on until the engine stops it: what it pushes meanwhile is lost
        // quietly, where an unlinked pad would stop it with "not-linked" and fail the track.
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
        GstPad* sink = gst_element_get_static_pad(s->convert, "sink");
        gst_pad_unlink(pad, sink);
        GstPad* freshPad = gst_element_get_static_pad(s->fresh, "src");
        gst_pad_link(freshPad, sink);
        gst_object_unref(freshPad);
        gst_object_unref(sink);
        GstElement* fresh = std::exchange(s->fresh, nullptr);
        GstElement* old = std::exchange(s->old, nullptr);
        // Stopping the old source waits for its streaming thread, which may be the very thread
        // running this callback, so doing it here could deadlock. The worker starts the new source
        // first and then stops and removes the old one.
        Engine::instance().later([fresh, old] {
          gst_element_sync_state_with_parent(fresh);
          gst_object_unref(fresh);
          gst_element_set_state(old, GST_STATE_NULL);
          if (GstElement* p = Engine::instance().pipeline())
            if (GST_OBJECT_PARENT(old) == GST_OBJECT(p)) gst_bin_remove(GST_BIN(p), old);
          gst_object_unref(old);
        });
        gst_object_unref(std::exchange(s->convert, nullptr));
        return GST_PAD_PROBE_REMOVE;
      },
      swap, [](gpointer data) { delete static_cast<Swap*>(data); });
  gst_object_unref(oldPad);
  // The list has to follow the change, because stop() and the destructor take down exactly what it
  // holds, and the next switch looks for its old source here.
  track->elements[0] = fresh;
  track->source = fresh;
  track->camera = opened.camera;
  emit track->resumed();
  co_return;
}

QCoro::Task<> GstWebRtc::setSpeakerphoneOn(bool) { co_return; }

}  // namespace zv::rtc::gst

namespace zv {

std::shared_ptr<WebRtcPlugin> makeLinuxWebRtc(WebRtcBackend backend) {
  rtc::gst::Options options;
  options.backend = backend;
  // Both non-real backends stay on the loopback and use the fake audio output.
  options.loopbackOnly = backend != WebRtcBackend::Real;
  options.fakeAudioOut = backend != WebRtcBackend::Real;
  return std::make_shared<rtc::gst::GstWebRtc>(options);
}

}  // namespace zv

namespace zv {

bool cutPeerPacketsForTest(const rtc::PeerPtr& peer, bool cut) { return rtc::gst::cutPackets(peer, cut); }

namespace {
rtc::gst::GstWebRtc* testStack(const std::shared_ptr<WebRtcPlugin>& stack) {
  auto* gst = dynamic_cast<rtc::gst::GstWebRtc*>(stack.get());
  // Null for another plugin type or any backend other than Test, so the helpers below leave such
  // stacks untouched and return false.
  return gst && gst->options().backend == WebRtcBackend::Test ? gst : nullptr;
}
}  // namespace

bool plugTestCamerasForTest(const std::shared_ptr<WebRtcPlugin>& stack, bool plugged) {
  rtc::gst::GstWebRtc* gst = testStack(stack);
  // Sources already open are not affected; the flag is read the next time a camera is counted or
  // opened.
  if (gst) gst->options().testCameras = plugged;
  return gst;
}

bool makeTestCaptureBusyForTest(const std::shared_ptr<WebRtcPlugin>& stack, rtc::MediaKind kind, bool busy) {
  rtc::gst::GstWebRtc* gst = testStack(stack);
  // The conditional selects the flag itself, not its value, so the assignment writes to the chosen
  // one. It applies to sources opened from now on.
  if (gst) (kind == rtc::MediaKind::Video ? gst->options().testCameraBusy : gst->options().testMicrophoneBusy) = busy;
  return gst;
}

bool moveTestAddressForTest(const std::shared_ptr<WebRtcPlugin>& stack, const std::string& address) {
  rtc::gst::GstWebRtc* gst = testStack(stack);
  const std::optional<std::uint32_t> moved = rtc::gst::loopbackAddress(address);
  // An address that cannot be parsed is rejected before anything is changed.
  if (!gst || !moved) return false;
  gst->options().localAddress = *moved;
  for (const rtc::PeerPtr& peer : gst->livePeers()) rtc::gst::cutPackets(peer, true, true);
  return true;
}

}  // namespace zv
