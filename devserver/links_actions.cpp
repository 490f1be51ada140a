#include "links_actions.h"

#include <algorithm>
#include <cctype>

#include "dev_server.h"

namespace zv::dev {

namespace {

// The host of an http(s) link, lower case; "" for any other text.
std::string hostOf(const std::string& url) {
  std::string lower(url.size(), '\0');
  std::transform(url.begin(), url.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t start = 0;
  if (lower.rfind("https://", 0) == 0) start = 8;
  else if (lower.rfind("http://", 0) == 0) start = 7;
  else return {};
  const std::size_t end = lower.find_first_of("/?#:", start);
  return lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Reply linkPreview(const Request& request) {
  const Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  const auto url = body.is_object() ? body.find("url") : body.end();
  if (!body.is_object() || url == body.end() || !url->is_string()) return Reply::fail("url is needed");
  const std::string host = hostOf(url->get<std::string>());
  if (host.empty()) return Reply::ok({{"preview", nullptr}});
  return Reply::ok({{"preview", {{"title", host}, {"description", "A page on " + host}, {"thumb", nullptr}}}});
}

}  // namespace

void installLinkActions(DevServer& server) { server.handle("api", "link_preview", linkPreview); }

}  // namespace zv::dev
