#pragma once
// The fake Zelvoran server: answers the client's actions on 127.0.0.1 with state kept in memory.
// Tests run it in-process; zv-devserver runs it with demo accounts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "world.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zv::dev {

using Json = nlohmann::ordered_json;

struct Request {
  std::string endpoint;  // "api" or "app_auth"
  std::string action;
  std::string method;    // "GET" or "POST"
  std::string target;    // the path and query as sent, still percent-encoded
  std::multimap<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string token;     // the X-Zelvoran-Token header; empty without one
  std::string user;      // the user of that token, for "api" actions
  std::string language;  // "sw" or "en": the zv_lang cookie, else Accept-Language
};

// The reply envelope: {"success": true, ...} or {"success": false, "error": ...}.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply json(const Json& value, int status = 200);
  static Reply ok(Json fields = Json::object());
  static Reply fail(const std::string& error, int status = 400);
};

using Handler = std::function<Reply(const Request&)>;

// What the server does to the requests of one action instead of answering them plainly (tests).
struct Control {
  enum class Drop {
    None,
    BeforeReading,  // close the connection without running the action
    AfterReading,   // run the action, then close the connection without answering
  };
  std::chrono::milliseconds delay{0};  // wait this long first (less when the controls are cleared)
  Drop drop = Drop::None;
  std::optional<int> status;           // answer with this status
  std::optional<std::string> body;     // answer with this body, without running the action
  bool runAction = false;              // run the action all the same (its answer is then lost)
  int times = -1;                      // how many requests it serves; -1 = all

  static Control delayed(std::chrono::milliseconds delay, int times = -1);
  static Control dropped(Drop when, int times = -1);
  static Control answer(int status, std::string body, int times = -1);
  // Runs the action, then answers with this status and body instead of its reply: a proxy that lost it.
  static Control lostAnswer(int status, std::string body, int times = -1);
};

class DevServer {
 public:
  DevServer();
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Listens on host:port (0 picks a free port) on a thread of its own; returns the bound port, or -1.
  int start(const std::string& host = "127.0.0.1", int port = 0);
  void stop();
  int port() const { return port_; }
  std::string baseUrl() const;
  // Replies to a client on this machine go uncompressed unless this is set: copying them costs less
  // than packing and unpacking them.
  void setPackOnLoopback(bool pack) { packOnLoopback_ = pack; }

  // Teaches the server one action of one endpoint ("api" or "app_auth"). "api" actions run only for
  // a token of a known session; others get 401 with "signin": true.
  void handle(const std::string& endpoint, const std::string& action, Handler handler);
  void addSession(const std::string& token, const std::string& user);
  void removeSession(const std::string& token);
  // The tokens of a user's sessions, in token order.
  std::vector<std::string> sessionsOf(const std::string& user) const;

  // Called, under the server's lock, with every SMS code the server sends (zv-devserver prints them).
  // Set it before start().
  std::function<void(const std::string& phone, const std::string& code)> onSmsCode;

  // The accounts and their state. Inside a handler use world() directly (the lock is held); from
  // elsewhere (tests, the demo set-up) use withWorld.
  World& world() { return world_; }
  template <class F>
  auto withWorld(F&& f) {
    std::lock_guard lock(mutex_);
    return f(world_);
  }

  // Test controls, per action, in force until cleared or used up.
  void control(const std::string& endpoint, const std::string& action, Control control);
  // Scripted outcomes: the controls serve the action's requests one after the other, each for its
  // `times` (a control with times -1 stays for good); then the action is answered plainly again.
  void script(const std::string& endpoint, const std::string& action, std::vector<Control> controls);
  void clearControls();

  // The requests that reached the server, dropped ones included, in order of arrival: the latest
  // kLoggedRequests of them.
  static constexpr std::size_t kLoggedRequests = 4096;
  std::vector<Request> requests() const;
  int count(const std::string& endpoint, const std::string& action) const;
  void clearRequests();

 private:
  void serve(const std::string& endpoint, const httplib::Request& in, httplib::Response& out);
  std::optional<Control> arrive(const Request& request);
  void pause(std::chrono::milliseconds delay);
  Reply dispatch(Request request);
  void installBuiltins();

  std::unique_ptr<httplib::Server> server_;
  std::atomic_bool packOnLoopback_ = false;
  std::thread thread_;
  // Guards everything below and every handler's state; handlers may call back into the server.
  mutable std::recursive_mutex mutex_;
  std::map<std::string, Handler> handlers_;  // "endpoint/action"
  std::map<std::string, std::string> sessions_;  // token -> user
  World world_;
  std::map<std::string, std::deque<Control>> controls_;  // "endpoint/action"
  std::deque<Request> requests_;  // the latest kLoggedRequests
  std::condition_variable_any wake_;  // ends pauses early
  unsigned pauseGeneration_ = 0;
  std::string host_ = "127.0.0.1";
  int port_ = -1;
};

}  // namespace zv::dev
