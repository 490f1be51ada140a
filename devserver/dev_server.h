#pragma once
// The fake Zelvoran server: answers the client's actions on 127.0.0.1 with state kept in memory.
// Tests run it in-process; zv-devserver runs it with demo accounts.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace zv::dev {

using Json = nlohmann::ordered_json;

struct Request {
  std::string endpoint;  // "api" or "app_auth"
  std::string action;
  std::string method;    // "GET" or "POST"
  std::multimap<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";

  static Reply json(const Json& value, int status = 200) { return {status, value.dump(), "application/json"}; }
  static Reply fail(const std::string& error, int status = 400) {
    return json(Json{{"success", false}, {"error", error}}, status);
  }
};

using Handler = std::function<Reply(const Request&)>;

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

  // Teaches the server one action of one endpoint ("api" or "app_auth").
  void handle(const std::string& endpoint, const std::string& action, Handler handler);

 private:
  Reply dispatch(const Request& request);
  void installBuiltins();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::mutex mutex_;  // guards handlers_ and every handler's state
  std::map<std::string, Handler> handlers_;  // "endpoint/action"
  std::string host_ = "127.0.0.1";
  int port_ = -1;
};

}  // namespace zv::dev
