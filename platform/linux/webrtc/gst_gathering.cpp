#include "gst_gathering.h"

#include <string_view>

namespace zv::rtc::gst {
namespace {

using WatchPtr = std::shared_ptr<GatheringWatch>;

void releaseWatch(gpointer data, GClosure*) { releaseHeld<GatheringWatch>(data); }

// A local candidate, on webrtcbin's thread.
void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
  held<GatheringWatch>(data)->handedOut(mline, candidate);
}

// The ICE agent found a candidate, on its own thread; webrtcbin hands it out later, on its own.
void onAgentCandidate(GObject*, gpointer, gpointer data) { held<GatheringWatch>(data)->found(); }

// A part of the ICE agent's stream changed state, on the agent's thread.
void onAgentComponent(GObject*, guint, guint, guint componentState, gpointer data) {
  constexpr guint kGathering = 1;  // NICE_COMPONENT_STATE_GATHERING
  if (componentState == kGathering) held<GatheringWatch>(data)->agentBegan();
}

// The ICE agent has gathered every candidate of a stream, on its own thread. It says so before it
// announces the last candidates, which wait until the agent lets go of its lock: the end counts on the
// agent's next turn, when every candidate it found has been announced.
void onStreamGathered(GObject* agent, guint, gpointer data) {
  if (!held<GatheringWatch>(data)->agentBegun()) return;  // only a gathering that has begun ends
  GMainContext* context = nullptr;
  g_object_get(agent, "main-context", &context, nullptr);
  GSource* turn = g_idle_source_new();
  g_source_set_callback(
      turn,
      [](gpointer d) -> gboolean {
        held<GatheringWatch>(d)->agentDone();
        return G_SOURCE_REMOVE;
      },
      holdFor(held<GatheringWatch>(data)), [](gpointer d) { releaseHeld<GatheringWatch>(d); });
  g_source_attach(turn, context);
  g_source_unref(turn);
}

}  // namespace

GatheringWatch::GatheringWatch(GatePtr gate, std::function<void()> gathered)
    : gate_(std::move(gate)), gathered_(std::move(gathered)) {}

GatheringWatch::~GatheringWatch() { stop(); }

bool GatheringWatch::watch(GstElement* webrtc, GObject* agent) {
  WatchPtr self = shared_from_this();
  webrtc_ = webrtc;
  webrtcHandler_ = g_signal_connect_data(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), holdFor(self),
                                         releaseWatch, GConnectFlags(0));
  if (!agent || !g_signal_lookup("candidate-gathering-done", G_OBJECT_TYPE(agent)) ||
      !g_signal_lookup("new-candidate-full", G_OBJECT_TYPE(agent)) ||
      !g_signal_lookup("component-state-changed", G_OBJECT_TYPE(agent)))
    return false;
  agent_ = G_OBJECT(g_object_ref(agent));
  agentHandlers_ = {
      g_signal_connect_data(agent, "new-candidate-full", G_CALLBACK(onAgentCandidate), holdFor(self), releaseWatch,
                            GConnectFlags(0)),
      g_signal_connect_data(agent, "component-state-changed", G_CALLBACK(onAgentComponent), holdFor(self),
                            releaseWatch, GConnectFlags(0)),
      g_signal_connect_data(agent, "candidate-gathering-done", G_CALLBACK(onStreamGathered), holdFor(self),
                            releaseWatch, GConnectFlags(0))};
  return true;
}

void GatheringWatch::stop() {
  if (webrtc_ && webrtcHandler_) g_signal_handler_disconnect(webrtc_, webrtcHandler_);
  webrtc_ = nullptr;
  webrtcHandler_ = 0;
  if (agent_) {
    for (gulong id : agentHandlers_) g_signal_handler_disconnect(agent_, id);
    agentHandlers_.clear();
    g_object_unref(std::exchange(agent_, nullptr));
  }
}

void GatheringWatch::setNeedsCandidate(bool needs) {
  std::lock_guard lock(mutex_);
  needsCandidate_ = needs;
}

void GatheringWatch::addCandidates(GstSDPMessage* sdp) const {
  std::lock_guard lock(mutex_);
  for (const auto& [mline, candidate] : candidates_) {
    if (mline >= gst_sdp_message_medias_len(sdp)) continue;
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, mline));
    bool present = false;
    for (guint i = 0; i < gst_sdp_media_attributes_len(media) && !present; ++i) {
      const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
      present = a->key && std::string_view(a->key) == "candidate" && a->value && candidate == a->value;
    }
    if (!present) gst_sdp_media_add_attribute(media, "candidate", candidate.c_str());
  }
}

void GatheringWatch::handedOut(guint mline, const char* candidate) {
  constexpr std::size_t kCandidatesMax = 64;
  std::string_view text = candidate ? candidate : "";
  if (text.starts_with("a=")) text.remove_prefix(2);
  const bool readable = text.starts_with("candidate:");
  if (readable) text.remove_prefix(std::string_view("candidate:").size());
  std::lock_guard lock(mutex_);
  if (readable && candidates_.size() < kCandidatesMax) candidates_.emplace_back(mline, std::string(text));
  ++handedOut_;
  tellIfComplete();
}

void GatheringWatch::found() {
  std::lock_guard lock(mutex_);
  ++found_;
}

void GatheringWatch::agentBegan() {
  std::lock_guard lock(mutex_);
  agentGathering_ = true;
}

bool GatheringWatch::agentBegun() const {
  std::lock_guard lock(mutex_);
  return agentGathering_;
}

void GatheringWatch::agentDone() {
  std::lock_guard lock(mutex_);
  agentDone_ = true;
  tellIfComplete();
}

void GatheringWatch::tellIfComplete() {
  if (!agentDone_ || handedOut_ < found_ || (needsCandidate_ && found_ == 0) || told_) return;
  told_ = true;
  gate_->post(gathered_);
}

}  // namespace zv::rtc::gst
