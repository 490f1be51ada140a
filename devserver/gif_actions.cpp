/*
 * Answers a GIF search from a small built-in table and makes the image bytes on request, so no
 * image files are needed. `gifs` hands out addresses that contain a table name, and `servedGif`
 * turns such a name back into bytes, so both rely on the same rows. Nothing is kept between
 * requests.
 */
#include "gif_actions.h"

#include <algorithm>
#include <cctype>

#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

struct ServedGif {
  const char* name;
  const char* words;
  unsigned char red, green, blue;
};

// The search text is lowered but these words are not, so they have to be in lower case to be
// found.
constexpr ServedGif kGifs[] = {
    {"cheka", "cheka laugh haha funny", 0xf2, 0xc9, 0x4c},
    {"asante", "asante thanks thank you", 0x27, 0xae, 0x60},
    {"ngoma", "ngoma dance party", 0x9b, 0x51, 0xe0},
    {"hongera", "hongera congrats well done", 0xeb, 0x57, 0x57},
    {"pole", "pole sorry sad", 0x2d, 0x9c, 0xdb},
    {"wow", "wow amazing surprise", 0xf2, 0x99, 0x4a},
};

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, so the byte is taken as unsigned char first.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// A one-pixel GIF of one colour.
std::string gifOf(const ServedGif& gif) {
  std::string bytes = "GIF89a";
  // The length is given because the bytes hold zeros, and a plain C string would end at the first
  // one.
  bytes += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
  bytes += {char(gif.red), char(gif.green), char(gif.blue), 0, 0, 0};
  bytes += std::string("\x21\xf9\x04\x00\x00\x00\x00\x00", 8);
  bytes += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
  return bytes;
}

Reply gifs(World&, const Request& request) {
  const std::string q = lower(trimmed(queryValue(request, "q")));
  const auto host = request.headers.find("host");
  const std::string base = "http://" + (host == request.headers.end() ? std::string("127.0.0.1") : host->second);
  Json list = Json::array();
  for (const ServedGif& gif : kGifs) {
    // A match may fall inside a word: "sa" finds asante, and also pole through "sad".
    if (!q.empty() && std::string(gif.words).find(q) == std::string::npos) continue;
    const std::string address = base + "/dev/gifs/" + gif.name + ".gif";
    list.push_back({{"url", address}, {"preview", address + "?preview=1"}});
  }
  return Reply::ok({{"gifs", std::move(list)}});
}

}  // namespace

std::optional<std::string> servedGif(const std::string& name) {
  for (const ServedGif& gif : kGifs)
    if (name == gif.name) return gifOf(gif);
  return std::nullopt;
}

void installGifActions(DevServer& server) {
  static constexpr std::pair<const char*, WorldAction> kActions[] = {{"gifs", gifs}};
  handleAll(server, kActions);
}

}  // namespace zv::dev
