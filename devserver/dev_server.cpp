#include "dev_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace zv::dev {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

DevServer::DevServer() : server_(std::make_unique<httplib::Server>()) { installBuiltins(); }

DevServer::~DevServer() { stop(); }

void DevServer::installBuiltins() {
  handle("app_auth", "version", [](const Request&) {
    return Reply::json(Json{{"success", true}, {"min_build", 1}, {"latest_build", 1}});
  });
}

void DevServer::handle(const std::string& endpoint, const std::string& action, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[endpoint + "/" + action] = std::move(handler);
}

Reply DevServer::dispatch(const Request& request) {
  std::lock_guard lock(mutex_);
  auto it = handlers_.find(request.endpoint + "/" + request.action);
  if (it == handlers_.end()) return Reply::fail("Unknown action", 400);
  try {
    return it->second(request);
  } catch (const std::exception& e) {
    return Reply::fail(std::string("Server fault: ") + e.what(), 500);
  }
}

int DevServer::start(const std::string& host, int port) {
  stop();
  server_ = std::make_unique<httplib::Server>();
  auto route = [this](const std::string& endpoint) {
    return [this, endpoint](const httplib::Request& in, httplib::Response& out) {
      Request request;
      request.endpoint = endpoint;
      request.method = in.method;
      request.action = in.get_param_value("action");
      for (const auto& [key, value] : in.params) request.query.emplace(key, value);
      for (const auto& [key, value] : in.headers) request.headers[lower(key)] = value;
      request.body = in.body;
      const Reply reply = dispatch(request);
      out.status = reply.status;
      out.set_content(reply.body, reply.contentType);
    };
  };
  for (const std::string endpoint : {"api", "app_auth"}) {
    server_->Get("/chat/" + endpoint, route(endpoint));
    server_->Post("/chat/" + endpoint, route(endpoint));
  }
  host_ = host;
  port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (port_ < 0) return -1;
  thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void DevServer::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  port_ = -1;
}

std::string DevServer::baseUrl() const { return "http://" + host_ + ":" + std::to_string(port_); }

}  // namespace zv::dev
