#pragma once
// ICE gathering as the ICE agent under webrtcbin tells it. webrtcbin 1.22 may call gathering complete
// before its last candidate is handed out, or never call it: gathering is complete once the agent says
// it is done and webrtcbin has handed out every candidate the agent found. The candidates handed out
// are kept for the local description, which can lack them.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gst/sdp/sdp.h>

#include "gst_internal.h"

namespace zv::rtc::gst {

class GatheringWatch : public std::enable_shared_from_this<GatheringWatch> {
 public:
  // `gathered` runs once, through the gate on the UI thread, when gathering is complete.
  GatheringWatch(GatePtr gate, std::function<void()> gathered);
  ~GatheringWatch();

  // Listens to the candidates webrtcbin hands out and, when it has the signals, to its ICE agent (the
  // watch takes a reference of its own). Returns whether the agent is watched: without it, webrtcbin's
  // own gathering state is all there is.
  bool watch(GstElement* webrtc, GObject* agent);
  // Disconnects from webrtcbin and the agent; nothing more is told.
  void stop();
  bool agentWatched() const { return agent_ != nullptr; }
  // Only relayed routes may be used and a relay was given: the agent may call its gathering done before
  // the relay has answered, so nothing short of a candidate ends it (the caller's wait is bounded).
  void setNeedsCandidate(bool needs);
  // Adds the candidates handed out to the lines of a local description that lack them.
  void addCandidates(GstSDPMessage* sdp) const;

  // From GStreamer's and the agent's threads.
  void handedOut(guint mline, const char* candidate);
  void found();
  void agentBegan();
  bool agentBegun() const;
  void agentDone();

 private:
  // Under the mutex.
  void tellIfComplete();

  GatePtr gate_;
  std::function<void()> gathered_;
  GstElement* webrtc_ = nullptr;
  gulong webrtcHandler_ = 0;
  GObject* agent_ = nullptr;
  std::vector<gulong> agentHandlers_;

  mutable std::mutex mutex_;
  // By m-line, the text after "candidate:".
  std::vector<std::pair<guint, std::string>> candidates_;
  int found_ = 0;
  int handedOut_ = 0;
  bool agentGathering_ = false;  // the agent began to gather
  bool needsCandidate_ = false;
  bool agentDone_ = false;
  bool told_ = false;
};

}  // namespace zv::rtc::gst
