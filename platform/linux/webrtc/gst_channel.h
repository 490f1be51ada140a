#pragma once
// A peer's data channel over webrtcbin. Its GStreamer signals reach the UI-thread object through a link
// that holds the peer's gate.
#include <memory>
#include <string>
#include <vector>

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/webrtc/webrtc.h>

#include "gst_internal.h"

namespace zv::rtc::gst {

class GstChannel;

// What GStreamer's threads hold of a channel: the peer's gate and the object to reach on the UI thread.
struct ChannelLink {
  GatePtr gate;
  std::weak_ptr<GstChannel> channel;
  std::vector<gulong> handlers;
};
using LinkPtr = std::shared_ptr<ChannelLink>;

class GstChannel final : public DataChannel {
 public:
  GstChannel(GstWebRTCDataChannel* channel, LinkPtr link);
  ~GstChannel() override;
  std::string label() const override { return label_; }
  ChannelState state() const override { return state_; }
  bool send(const QString& text) override;
  void close() override;
  // UI thread, through the link.
  void setState(ChannelState s);
  void deliver(const QString& text);

 private:
  GstWebRTCDataChannel* channel_;
  LinkPtr link_;
  std::string label_;
  ChannelState state_ = ChannelState::Connecting;
};

// Connects a channel's signals at once, so nothing it says before the UI side exists is lost.
LinkPtr linkChannel(GstWebRTCDataChannel* channel, GatePtr gate);

}  // namespace zv::rtc::gst
