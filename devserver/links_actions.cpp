/*
 * Answers link preview requests from the link's text alone, without any network access. hostOf
 * cuts out the host, and linkPreview puts it into a title and a description beside one fixed
 * picture. Nothing is kept between requests.
 */
#include "links_actions.h"

#include <algorithm>
#include <cctype>

#include "dev_server.h"

namespace zv::dev {

namespace {

// The host of an http(s) link, lower case; "" for any other text.
std::string hostOf(const std::string& url) {
  std::string lower(url.size(), '\0');
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // plain char can give for non-ASCII bytes.
  std::transform(url.begin(), url.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t start = 0;
  if (lower.rfind("https://", 0) == 0) start = 8;
  else if (lower.rfind("http://", 0) == 0) start = 7;
  else return {};
  // Stops at a port, path, query or fragment, so "Host:8080/a" after the scheme gives "host".
  const std::size_t end = lower.find_first_of("/?#:", start);
  return lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A small JPEG (a violet-to-gold square) as the thumbnail of every made-up preview.
constexpr const char* kThumb = "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAoHBwgHBgoICAgLCgoLDhgQDg0NDh0VFhEYIx8lJCIfIiEmKzcvJik0KSEiMEExNDk7Pj4+JS5ESUM8SDc9Pjv/2wBDAQoLCw4NDhwQEBw7KCIoOzs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozv/wAARCAAwADADASIAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAQF/8QAFhABAQEAAAAAAAAAAAAAAAAAABNh/8QAFwEBAQEBAAAAAAAAAAAAAAAAAAYEBf/EABcRAQEBAQAAAAAAAAAAAAAAAAASFGH/2gAMAwEAAhEDEQA/AMyZNXIkqNvXSlJMmrkSNvSUkyauRI29JVyJK5EkdtaJSSJK5EjaSkkSVyJG0lXPCeK54TxH7etEpJ4TxXPCeG3pKSeE8Vzwnht6S//Z";

Reply linkPreview(const Request& request) {
  // With exceptions off, broken JSON gives a discarded value that is not an object, so it ends in
  // the same refusal as a missing `url`.
  const Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  const auto url = body.is_object() ? body.find("url") : body.end();
  if (!body.is_object() || url == body.end() || !url->is_string()) return Reply::fail("url is needed");
  const std::string host = hostOf(url->get<std::string>());
  // Not an error: the request was well formed, there is just no page to show.
  if (host.empty()) return Reply::ok({{"preview", nullptr}});
  return Reply::ok({{"preview", {{"title", host}, {"description", "A page on " + host}, {"thumb", kThumb}}}});
}

}  // namespace

void installLinkActions(DevServer& server) { server.handle("api", "link_preview", linkPreview); }

}  // namespace zv::dev
