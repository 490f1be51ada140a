/*
 * Supports WebRTC sessions with state names, track ownership in streams, video display and ICE
 * server parsing. A renderer takes the first video track of its stream, attaches itself to it, and
 * passes each presented frame on through signals. Separately, iceAddresses() turns a JSON
 * configuration into one STUN address and a list of TURN addresses, skipping entries it cannot use
 * rather than failing.
 */
#include "zv/platform/webrtc.h"

#include <QMetaType>
#include <algorithm>

namespace zv::rtc {

std::string_view toString(MediaKind kind) { return kind == MediaKind::Audio ? "audio" : "video"; }

std::string_view toString(Direction direction) {
  switch (direction) {
    case Direction::SendRecv: return "sendrecv";
    case Direction::SendOnly: return "sendonly";
    case Direction::RecvOnly: return "recvonly";
    case Direction::Inactive: return "inactive";
  }
  // Reached only when the value matches no enumerator, for instance after a cast from an integer;
  // the other switches here end in a similar fallback.
  return "inactive";
}

std::optional<Direction> directionFromString(std::string_view name) {
  // Searching through toString() keeps both directions of the conversion on one set of spellings.
  // The match is exact, so "SendRecv" gives nullopt.
  for (Direction d : {Direction::SendRecv, Direction::SendOnly, Direction::RecvOnly, Direction::Inactive})
    if (toString(d) == name) return d;
  return std::nullopt;
}

std::string_view toString(SignalingState state) {
  switch (state) {
    case SignalingState::Stable: return "stable";
    case SignalingState::HaveLocalOffer: return "have-local-offer";
    case SignalingState::HaveRemoteOffer: return "have-remote-offer";
    case SignalingState::HaveLocalPranswer: return "have-local-pranswer";
    case SignalingState::HaveRemotePranswer: return "have-remote-pranswer";
    case SignalingState::Closed: return "closed";
  }
  return "closed";
}

std::string_view toString(GatheringState state) {
  switch (state) {
    case GatheringState::New: return "new";
    case GatheringState::Gathering: return "gathering";
    case GatheringState::Complete: return "complete";
  }
  return "new";
}

std::string_view toString(ConnectionState state) {
  switch (state) {
    case ConnectionState::New: return "new";
    case ConnectionState::Connecting: return "connecting";
    case ConnectionState::Connected: return "connected";
    case ConnectionState::Disconnected: return "disconnected";
    case ConnectionState::Failed: return "failed";
    case ConnectionState::Closed: return "closed";
  }
  return "closed";
}

std::string_view toString(ChannelState state) {
  switch (state) {
    case ChannelState::Connecting: return "connecting";
    case ChannelState::Open: return "open";
    case ChannelState::Closing: return "closing";
    case ChannelState::Closed: return "closed";
  }
  return "closed";
}

std::vector<TrackPtr> MediaStream::tracks(MediaKind kind) const {
  std::vector<TrackPtr> out;
  for (const auto& t : tracks_)
    if (t && t->kind() == kind) out.push_back(t);
  return out;
}

void MediaStream::addTrack(TrackPtr track) {
  // Null and already present tracks are ignored; duplicates are judged by pointer, not by content.
  if (!track || std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end()) return;
  tracks_.push_back(std::move(track));
}

void MediaStream::removeTrack(const TrackPtr& track) {
  tracks_.erase(std::remove(tracks_.begin(), tracks_.end(), track), tracks_.end());
}

void MediaStream::dispose() {
  // The list is emptied before any track is stopped, so code run by stop() sees a stream without
  // tracks and cannot disturb this loop by changing tracks_.
  auto tracks = std::move(tracks_);
  tracks_.clear();
  for (const auto& t : tracks)
    if (t) t->stop();
}

VideoRenderer::~VideoRenderer() {
  // The track was given a raw pointer to this renderer, so it must be detached before the object
  // goes away.
  if (track_) track_->detachRenderer(this);
}

void VideoRenderer::setSrcObject(StreamPtr stream) {
  // Stays null for a null stream or one without video, which leaves the renderer detached and
  // blank.
  TrackPtr next;
  if (stream) {
    const auto video = stream->videoTracks();
    if (!video.empty()) next = video.front();
  }
  stream_ = std::move(stream);
  // A new stream carrying the same track keeps the current picture and attachment; only stream_
  // changes.
  if (next == track_) return;
  if (track_) track_->detachRenderer(this);
  track_ = std::move(next);
  // The old picture is dropped so it does not linger under the new source. Signals go out only if
  // there was one to clear.
  const bool hadPicture = !frame_.isNull();
  frame_ = QImage();
  if (hadPicture) {
    emit sizeChanged(QSize());
    emit frameChanged();
  }
  // Attaching comes last, so a frame delivered during the call meets the new track_ and is not
  // wiped by the reset above.
  if (track_) track_->attachRenderer(this);
}

void VideoRenderer::present(const QImage& frame) {
  if (frame.isNull()) return;
  // After a reset frame_ is null with size 0x0, so the first real frame always announces its size,
  // before frameChanged.
  const bool resized = frame.size() != frame_.size();
  frame_ = frame;
  if (resized) emit sizeChanged(frame_.size());
  emit frameChanged();
}

namespace {

// Percent-escapes everything but unreserved characters, so a user name or credential cannot break
// the address it is put into.
std::string escapeUserInfo(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep the table index within 0 to 15 even for non-ASCII text. '@' is 0x40 and
  // becomes "%40"; a two-byte UTF-8 character becomes two escapes.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// "host:port" of an ICE address after its scheme; empty when the rest is not a plain address.
std::string hostPart(std::string_view rest) {
  // One forbidden character rejects the whole address instead of being cut out. An '@' or '/'
  // would shift where the host begins or ends once the address is assembled.
  for (unsigned char c : rest)
    if (c <= ' ' || c == '@' || c == '/' || c == '\\' || c == '#') return {};
  return std::string(rest);
}

std::vector<std::string> urlsOf(const RtcMap& entry) {
  std::vector<std::string> out;
  const auto it = entry.find("urls");
  // "url" is consulted only when "urls" is absent; a "urls" of the wrong type yields no addresses.
  // Either key may hold a string or an array, whose non-string items are skipped.
  const auto& urls = it != entry.end() ? *it : entry.value("url", RtcMap());
  if (urls.is_string()) out.push_back(urls.get<std::string>());
  if (urls.is_array())
    for (const auto& u : urls)
      if (u.is_string()) out.push_back(u.get<std::string>());
  return out;
}

}  // namespace

IceAddresses iceAddresses(const RtcMap& configuration) {
  IceAddresses out;
  if (!configuration.is_object()) return out;
  const auto servers = configuration.find("iceServers");
  if (servers == configuration.end() || !servers->is_array()) return out;
  for (const auto& entry : *servers) {
    if (!entry.is_object()) continue;
    // A missing or non-string value becomes an empty string, so get() is never called on the wrong
    // type.
    const std::string user = entry.value("username", RtcMap()).is_string() ? entry["username"].get<std::string>() : "";
    const std::string pass =
        entry.value("credential", RtcMap()).is_string() ? entry["credential"].get<std::string>() : "";
    for (const std::string& url : urlsOf(entry)) {
      const auto colon = url.find(':');
      if (colon == std::string::npos) continue;
      const std::string scheme = url.substr(0, colon);
      std::string rest = url.substr(colon + 1);
      while (rest.starts_with("/")) rest.erase(0, 1);
      if (scheme == "stun" || scheme == "stuns") {
        const std::string host = hostPart(rest);
        // The first usable STUN address wins; later ones are ignored, while TURN addresses
        // accumulate in configuration order.
        if (out.stun.empty() && !host.empty()) out.stun = "stun://" + host;
      } else if (scheme == "turn" || scheme == "turns") {
        // The query (?transport=udp) stays; the address before it must be plain.
        const auto query = rest.find('?');
        // Without a query, npos makes substr() return the whole rest.
        const std::string host = hostPart(rest.substr(0, query));
        if (host.empty()) continue;
        std::string address = scheme + "://" + escapeUserInfo(user) + ":" + escapeUserInfo(pass) + "@" + host;
        if (query != std::string::npos) {
          const std::string q = rest.substr(query);
          // Any other query is dropped, but the address itself is still kept.
          if (q == "?transport=udp" || q == "?transport=tcp") address += q;
        }
        out.turns.push_back(std::move(address));
      }
    }
  }
  return out;
}

namespace {
// The initializer exists for its side effect: it registers these types with Qt during static
// initialization, which queued signal connections need to copy such arguments. The stored 0
// carries no meaning.
const int kRegistered = [] {
  qRegisterMetaType<TrackEvent>();
  qRegisterMetaType<ChannelPtr>();
  qRegisterMetaType<ConnectionState>();
  qRegisterMetaType<SignalingState>();
  qRegisterMetaType<GatheringState>();
  qRegisterMetaType<ChannelState>();
  return 0;
}();
}  // namespace

}  // namespace zv::rtc
