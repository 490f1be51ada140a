#include "gst_channel.h"

namespace zv::rtc::gst {
namespace {

ChannelState channelStateOf(GstWebRTCDataChannelState s) {
  switch (s) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING: return ChannelState::Connecting;
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return ChannelState::Open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return ChannelState::Closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return ChannelState::Closed;
    default: break;
  }
  return ChannelState::Closed;
}

void onChannelState(GObject* object, GParamSpec*, gpointer data) {
  auto& link = held<ChannelLink>(data);
  GstWebRTCDataChannelState s = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(object, "ready-state", &s, nullptr);
  LinkPtr keep = link;
  link->gate->post([keep, s] {
    if (auto c = keep->channel.lock()) c->setState(channelStateOf(s));
  });
}

void onChannelText(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  auto& link = held<ChannelLink>(data);
  LinkPtr keep = link;
  QString message = QString::fromUtf8(text ? text : "");
  link->gate->post([keep, message] {
    if (auto c = keep->channel.lock()) c->deliver(message);
  });
}

}  // namespace

GstChannel::GstChannel(GstWebRTCDataChannel* channel, LinkPtr link)
    : channel_(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel))), link_(std::move(link)) {
  gchar* label = nullptr;
  g_object_get(channel_, "label", &label, nullptr);
  label_ = label ? label : "";
  g_free(label);
  GstWebRTCDataChannelState s = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel_, "ready-state", &s, nullptr);
  state_ = channelStateOf(s);
}

GstChannel::~GstChannel() {
  for (gulong id : link_->handlers) g_signal_handler_disconnect(channel_, id);
  gst_object_unref(channel_);
}

bool GstChannel::send(const QString& text) {
  if (state_ != ChannelState::Open) return false;
  const QByteArray utf8 = text.toUtf8();
  GError* error = nullptr;
  const bool ok = gst_webrtc_data_channel_send_string_full(channel_, utf8.constData(), &error);
  if (error) g_error_free(error);
  return ok;
}

void GstChannel::close() {
  if (state_ == ChannelState::Closed || state_ == ChannelState::Closing) return;
  gst_webrtc_data_channel_close(channel_);
}

void GstChannel::setState(ChannelState s) {
  if (s == state_) return;
  state_ = s;
  emit stateChanged(s);
}

void GstChannel::deliver(const QString& text) {
  if (state_ == ChannelState::Open) emit message(text);
}

LinkPtr linkChannel(GstWebRTCDataChannel* channel, GatePtr gate) {
  auto link = std::make_shared<ChannelLink>();
  link->gate = std::move(gate);
  auto release = [](gpointer d, GClosure*) { releaseHeld<ChannelLink>(d); };
  link->handlers.push_back(g_signal_connect_data(channel, "notify::ready-state", G_CALLBACK(onChannelState),
                                                 holdFor(link), release, GConnectFlags(0)));
  link->handlers.push_back(g_signal_connect_data(channel, "on-message-string", G_CALLBACK(onChannelText),
                                                 holdFor(link), release, GConnectFlags(0)));
  return link;
}

}  // namespace zv::rtc::gst
