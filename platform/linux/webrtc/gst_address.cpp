#include <arpa/inet.h>

#include <algorithm>
#include <sstream>

#include "gst_internal.h"

namespace zv::rtc::gst {

std::optional<std::uint32_t> loopbackAddress(std::string_view address) {
  in_addr parsed{};
  const std::string text(address);
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1 || (ntohl(parsed.s_addr) >> 24) != 127) return std::nullopt;
  return ntohl(parsed.s_addr);
}

std::string loopbackCandidates(const std::string& sdp) {
  std::istringstream in(sdp);
  std::string line, out;
  while (std::getline(in, line)) {
    std::string bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.pop_back();
    if (bare.starts_with("a=candidate:")) {
      std::istringstream words(bare);
      std::string foundation, component, transport, priority, address;
      words >> foundation >> component >> transport >> priority >> address;
      if (!onLoopback(address)) continue;
      std::string lower = transport;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower != "udp") continue;
    }
    out += bare + "\r\n";
  }
  return out;
}

std::string hostOf(const std::string& address) {
  std::string rest = address.substr(std::min(address.size(), address.find("://") + 3));
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
  return rest.substr(0, rest.find_first_of(":?"));
}

}  // namespace zv::rtc::gst
