#include "dev_server.h"
#include "account_actions.h"
#include "data_actions.h"
#include "auth_actions.h"
#include "call_actions.h"
#include "group_call_actions.h"
#include "chat_actions.h"
#include "debt_actions.h"
#include "group_actions.h"
#include "channel_actions.h"
#include "links_actions.h"
#include "tool_actions.h"
#include "live_actions.h"
#include "sos_actions.h"
#include "memories_actions.h"
#include "assistant_actions.h"
#include "home_actions.h"
#include "jumuiya_actions.h"
#include "jumuiya_home_actions.h"
#include "jumuiya_meeting_actions.h"
#include "media_actions.h"
#include "message_ops_actions.h"
#include "view_once_actions.h"
#include "event_actions.h"
#include "event_album_actions.h"
#include "michango_actions.h"
#include "michango_pay_actions.h"
#include "send_actions.h"
#include "michango_tool_actions.h"
#include "pesa_group_actions.h"
#include "order_actions.h"
#include "shop_list_actions.h"
#include "scan_actions.h"
#include "shield_actions.h"
#include "shop_actions.h"
#include "business_actions.h"
#include "gif_actions.h"
#include "schedule_actions.h"
#include "wallet_actions.h"
#include "staff_actions.h"
#include "ledger.h"
#include "statement_actions.h"
#include "football_actions.h"

#include <httplib.h>
#include <zlib.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace zv::dev {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string key(const std::string& endpoint, const std::string& action) { return endpoint + "/" + action; }

// "sw" or "en": the zv_lang cookie first, then Accept-Language.
std::string languageOf(const std::map<std::string, std::string>& headers) {
  auto header = [&](const char* name) {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  };
  const std::string cookie = header("cookie");
  const auto at = cookie.find("zv_lang=");
  const std::string chosen =
      at != std::string::npos ? cookie.substr(at + 8, 2) : header("accept-language").substr(0, 2);
  return lower(chosen) == "sw" ? "sw" : "en";
}

Request toRequest(const httplib::Request& in, const std::string& endpoint) {
  Request request;
  request.endpoint = endpoint;
  request.method = in.method;
  request.target = in.target;
  request.action = in.get_param_value("action");
  for (const auto& [name, value] : in.params) request.query.emplace(name, value);
  for (const auto& [name, value] : in.headers) request.headers[lower(name)] = value;
  request.body = in.body;
  request.token = in.get_header_value("X-Zelvoran-Token");
  request.language = languageOf(request.headers);
  return request;
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Shuts the server's end of the connections from `clientPort` (-1: every client), found by their
// ports, so that the client sees them close without an answer.
void closeConnections(int serverPort, int clientPort) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
      continue;
    if (portOf(local) == serverPort && (clientPort < 0 || portOf(peer) == clientPort)) ::shutdown(fd, SHUT_RDWR);
  }
}

// The client takes gzip: a token "gzip" of Accept-Encoding without q=0.
bool takesGzip(const std::string& accepted) {
  std::size_t at = 0;
  while (at <= accepted.size()) {
    const std::size_t end = std::min(accepted.find(',', at), accepted.size());
    std::string token = lower(accepted.substr(at, end - at));
    token.erase(std::remove(token.begin(), token.end(), ' '), token.end());
    if (token == "gzip") return true;
    if (token.rfind("gzip;q=", 0) == 0) return std::strtod(token.c_str() + 7, nullptr) > 0;
    at = end + 1;
  }
  return false;
}

// Gzip at the fastest level: on loopback the time to compress is all that counts. A large body is
// compressed in slices side by side, each primed with the 32 KiB before it and ended on a byte boundary,
// so that the slices joined make one ordinary gzip stream. Empty on failure.
std::string gzipped(const std::string& body) {
  constexpr std::size_t kSlice = 256 * 1024, kWindow = 32 * 1024;
  const std::size_t slices = std::max<std::size_t>(1, (body.size() + kSlice - 1) / kSlice);
  std::vector<std::string> packed(slices);
  std::vector<uLong> sums(slices);
  std::atomic_bool failed = false;
  std::atomic_size_t next = 0;
  const auto work = [&] {
    for (std::size_t i = next++; i < slices && !failed; i = next++) {
      const std::size_t from = i * kSlice, size = std::min(kSlice, body.size() - from);
      const bool last = i + 1 == slices;
      const auto* in = reinterpret_cast<const Bytef*>(body.data() + from);
      z_stream stream{};
      if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        failed = true;
        return;
      }
      const std::size_t primer = std::min(kWindow, from);
      if (primer > 0) deflateSetDictionary(&stream, in - primer, static_cast<uInt>(primer));
      std::string& out = packed[i];
      out.resize(deflateBound(&stream, static_cast<uLong>(size)) + 16);  // room for the flush's marker
      stream.next_in = const_cast<Bytef*>(in);
      stream.avail_in = static_cast<uInt>(size);
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
      if (last ? result != Z_STREAM_END : result != Z_OK || stream.avail_in != 0) failed = true;
      out.resize(stream.total_out);
      deflateEnd(&stream);
      sums[i] = crc32(0, in, static_cast<uInt>(size));
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t threads = std::min<std::size_t>(slices, std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: this one packs the rest
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failed) return {};
  uLong sum = sums[0];
  for (std::size_t i = 1; i < slices; ++i)
    sum = crc32_combine(sum, sums[i], static_cast<z_off_t>(std::min(kSlice, body.size() - i * kSlice)));
  const auto le32 = [](std::string& out, uLong value) {
    for (int b = 0; b < 4; ++b) out += static_cast<char>((value >> (8 * b)) & 0xFF);
  };
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);  // deflate, no name or time, from Unix
  for (const std::string& part : packed) out += part;
  le32(out, sum);
  le32(out, static_cast<uLong>(body.size() & 0xFFFFFFFFu));
  return out;
}

constexpr std::size_t kCompressFrom = 1024;  // smaller replies go plain

// A peer address of this machine: 127.0.0.0/8, ::1, or IPv4 loopback mapped into IPv6.
bool isLoopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Text compresses; pictures, sound and sealed bytes do not, and would only cost both sides time.
bool compressible(const std::string& contentType) {
  const std::string type = lower(contentType);
  return type.rfind("text/", 0) == 0 || type.rfind("application/json", 0) == 0;
}

// Bytes a JSON string holds as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

void writeString(const std::string& text, std::string& out) {
  const std::size_t start = out.size();
  out += '"';
  std::size_t run = 0;  // where the bytes not yet written start
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlainBytes[c]) continue;
    if (c >= 0x80) {
      out.resize(start);
      out += Json(text).dump();  // checks the UTF-8 (and throws on bad bytes) as dump does
      return;
    }
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(text, run);
  out += '"';
}

// The text dump() gives, written faster: plain strings, which are most of a large reply, are copied
// whole rather than read byte by byte.
void writeJson(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, field] : value.items()) {
        if (!first) out += ',';
        first = false;
        writeString(name, out);
        out += ':';
        writeJson(field, out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        writeJson(item, out);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      writeString(value.get_ref<const std::string&>(), out);
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      char digits[24];
      const auto end = value.is_number_unsigned()
                           ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr
                           : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
      out.append(digits, end);
      break;
    }
    default:  // null, fractions, binary
      out += value.dump();
      break;
  }
}

// A large value's tree is freed on a thread of its own, after its text is written: tens of thousands
// of small blocks take milliseconds to free, and the reply need not wait for that.
constexpr std::size_t kFreeApartFrom = 256 * 1024;

}  // namespace

Reply Reply::json(const Json& value, int status) {
  Reply reply;
  reply.status = status;
  writeJson(value, reply.body);
  return reply;
}

Reply Reply::ok(Json fields) {
  Json value{{"success", true}};
  for (auto& [name, field] : fields.items()) value[name] = std::move(field);
  Reply reply = json(value);
  if (reply.body.size() >= kFreeApartFrom) {
    try {
      std::thread([tree = std::move(value)]() mutable { tree = nullptr; }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the tree was freed here.
    }
  }
  return reply;
}

Reply Reply::fail(const std::string& error, int status) {
  return json(Json{{"success", false}, {"error", error}}, status);
}

Control Control::delayed(std::chrono::milliseconds delay, int times) {
  Control control;
  control.delay = delay;
  control.times = times;
  return control;
}

Control Control::dropped(Drop when, int times) {
  Control control;
  control.drop = when;
  control.times = times;
  return control;
}

Control Control::answer(int status, std::string body, int times) {
  Control control;
  control.status = status;
  control.body = std::move(body);
  control.times = times;
  return control;
}

Control Control::lostAnswer(int status, std::string body, int times) {
  Control control = answer(status, std::move(body), times);
  control.runAction = true;
  return control;
}

DevServer::DevServer() : server_(std::make_unique<httplib::Server>()) { installBuiltins(); }

DevServer::~DevServer() { stop(); }

void DevServer::installBuiltins() {
  handle("app_auth", "version", [](const Request&) { return Reply::ok({{"min_build", 1}, {"latest_build", 1}}); });
  installLinkActions(*this);
  installChatActions(*this);
  installMediaActions(*this);
  installMessageOpsActions(*this);
  installViewOnceActions(*this);
  installGroupActions(*this);
  installChannelActions(*this);
  installMichangoActions(*this);
  installMichangoPayActions(*this);
  installSendActions(*this);
  installMichangoToolActions(*this);
  installPesaGroupActions(*this);
  installEventActions(*this);
  installEventAlbumActions(*this);
  installOrderActions(*this);
  installShieldActions(*this);
  installWalletActions(*this);
  installLedgerActions(*this);
  installScanActions(*this);
  installToolActions(*this);
  installShopActions(*this);
  installBusinessActions(*this);
  installAuthActions(*this);
  installAccountActions(*this);
  installDataActions(*this);
  installCallActions(*this);
  installStaffActions(*this);
  installGroupCallActions(*this);
  installDebtActions(*this);
  installGifActions(*this);
  installScheduleActions(*this);
  installLiveActions(*this);
  installSosActions(*this);
  installStatementActions(*this);
  installShopListActions(*this);
  installMemoriesActions(*this);
  installAssistantActions(*this);
  installHomeActions(*this);
  installJumuiyaActions(*this);
  installFootballActions(*this);
  installStatusActions(*this);
  installJumuiyaHomeActions(*this);
  installJumuiyaMeetingActions(*this);
}

void DevServer::handle(const std::string& endpoint, const std::string& action, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[key(endpoint, action)] = std::move(handler);
}

void DevServer::addSession(const std::string& token, const std::string& user) {
  std::lock_guard lock(mutex_);
  sessions_[token] = user;
}

void DevServer::removeSession(const std::string& token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token);
}

std::vector<std::string> DevServer::sessionsOf(const std::string& user) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [token, owner] : sessions_)
    if (owner == user) out.push_back(token);
  return out;
}

void DevServer::control(const std::string& endpoint, const std::string& action, Control control) {
  std::lock_guard lock(mutex_);
  controls_[key(endpoint, action)] = std::deque<Control>{std::move(control)};
}

void DevServer::script(const std::string& endpoint, const std::string& action, std::vector<Control> controls) {
  std::lock_guard lock(mutex_);
  std::deque<Control>& queue = controls_[key(endpoint, action)];
  queue.assign(std::make_move_iterator(controls.begin()), std::make_move_iterator(controls.end()));
  if (queue.empty()) controls_.erase(key(endpoint, action));
}

void DevServer::clearControls() {
  std::lock_guard lock(mutex_);
  controls_.clear();
  ++pauseGeneration_;
  wake_.notify_all();
}

void DevServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  const unsigned generation = pauseGeneration_;
  wake_.wait_for(lock, delay, [&] { return pauseGeneration_ != generation; });
}

std::vector<Request> DevServer::requests() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

int DevServer::count(const std::string& endpoint, const std::string& action) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(), [&](const Request& request) {
    return request.endpoint == endpoint && request.action == action;
  }));
}

void DevServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Logs the request and takes the control in force for its action, if any.
std::optional<Control> DevServer::arrive(const Request& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (requests_.size() > kLoggedRequests) requests_.pop_front();
  const auto it = controls_.find(key(request.endpoint, request.action));
  if (it == controls_.end()) return std::nullopt;
  std::deque<Control>& queue = it->second;
  Control control = queue.front();
  if (queue.front().times > 0 && --queue.front().times == 0) queue.pop_front();
  if (queue.empty()) controls_.erase(it);
  return control;
}

Reply DevServer::dispatch(Request request) {
  std::lock_guard lock(mutex_);
  const auto it = handlers_.find(key(request.endpoint, request.action));
  if (it == handlers_.end()) return Reply::fail("Unknown action", 400);
  if (request.endpoint == "api") {
    const auto session = sessions_.find(request.token);
    if (request.token.empty() || session == sessions_.end()) {
      const bool sw = request.language == "sw";
      return Reply::json(
          Json{{"success", false}, {"error", sw ? "Tafadhali ingia tena." : "Please sign in again."}, {"signin", true}},
          401);
    }
    request.user = session->second;
    touchDevice(world_, request.token);
  }
  try {
    // Scheduled messages whose time has come are posted, and payment prompts settled, before anything
    // is read.
    postDueScheduled(world_);
    settleDuePayments(world_);
    return it->second(request);
  } catch (const std::exception& e) {
    return Reply::fail(std::string("Server fault: ") + e.what(), 500);
  }
}

void DevServer::serve(const std::string& endpoint, const httplib::Request& in, httplib::Response& out) {
  const Request request = toRequest(in, endpoint);
  // The server compresses replies itself: httplib would answer a client that offers "br" with brotli
  // at its top quality, which takes seconds for a large reply. Without the header it leaves the body
  // as it is. (The request object is httplib's own, not a constant.)
  const bool gzip =
      takesGzip(in.get_header_value("Accept-Encoding")) && (packOnLoopback_ || !isLoopback(in.remote_addr));
  const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
  const Control control = arrive(request).value_or(Control{});
  if (control.delay.count() > 0) pause(control.delay);
  if (control.drop == Control::Drop::BeforeReading) return closeConnections(port_, in.remote_port);
  Reply reply;
  if (!control.body || control.runAction) reply = dispatch(request);
  if (control.body) {
    reply.body = *control.body;
    reply.headers.clear();
  }
  if (control.status) reply.status = *control.status;
  if (control.drop == Control::Drop::AfterReading) return closeConnections(port_, in.remote_port);
  out.status = reply.status;
  for (const auto& [name, value] : reply.headers) out.set_header(name, value);
  if (gzip && reply.body.size() >= kCompressFrom && compressible(reply.contentType))
    if (std::string packed = gzipped(reply.body); !packed.empty()) {
      out.set_header("Content-Encoding", "gzip");
      reply.body = std::move(packed);
    }
  // As set_content, without a copy of the body.
  out.body = std::move(reply.body);
  out.headers.erase("Content-Type");
  out.set_header("Content-Type", reply.contentType);
}

int DevServer::start(const std::string& host, int port) {
  stop();
  // A client that went away must not end the process while a reply is written.
  std::signal(SIGPIPE, SIG_IGN);
  server_ = std::make_unique<httplib::Server>();
  for (const std::string endpoint : {"api", "app_auth"}) {
    auto route = [this, endpoint](const httplib::Request& in, httplib::Response& out) { serve(endpoint, in, out); };
    server_->Get("/chat/" + endpoint, route);
    server_->Post("/chat/" + endpoint, route);
  }
  // The GIFs that `gifs` lists are served here, without a session.
  server_->Get(R"(/dev/gifs/([a-z]+)\.gif)", [](const httplib::Request& in, httplib::Response& out) {
    const std::optional<std::string> gif = servedGif(in.matches[1].str());
    if (!gif) {
      out.status = 404;
      return;
    }
    out.set_content(*gif, "image/gif");
  });
  // Team logos of the football matches, served without a session; whether a token came along is noted.
  server_->Get(R"(/dev/logos/([a-z0-9-]+)\.png)", [this](const httplib::Request& in, httplib::Response& out) {
    const std::string name = in.matches[1].str();
    withWorld([&](World& world) { footballOf(world).logoFetches.emplace_back(name, in.has_header("X-Zelvoran-Token")); });
    const std::optional<std::string> logo = servedLogo(name);
    if (!logo) {
      out.status = 404;
      return;
    }
    out.set_content(*logo, "image/png");
  });
  host_ = host;
  port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (port_ < 0) return -1;
  thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void DevServer::stop() {
  {
    std::lock_guard lock(mutex_);
    ++pauseGeneration_;
  }
  wake_.notify_all();
  if (server_) server_->stop();
  // Connections kept alive would hold the server's threads for seconds.
  if (port_ > 0) closeConnections(port_, -1);
  if (thread_.joinable()) thread_.join();
  port_ = -1;
}

std::string DevServer::baseUrl() const { return "http://" + host_ + ":" + std::to_string(port_); }

}  // namespace zv::dev
