// The server's replies: an HTTP status and a body, read as every call reads them. The body is also
// read whole and cut into small pieces, as a large one is read: both must give the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks a status among those the reader treats differently, and a piece size.
  static constexpr int kStatuses[] = {200, 201, 204, 301, 302, 400, 401, 403, 404, 429, 500, 503};
  constexpr std::size_t kCount = sizeof kStatuses / sizeof kStatuses[0];
  const int status = kStatuses[data[0] % kCount];
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  try {
    const zv::Json reply = zv::ZeloApi::readReply(status, body);
    (void)reply.dump();
  } catch (const zv::ApiException&) {
  }

  const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
  const std::optional<zv::Json> whole = zv::parseJson(text);
  const std::optional<zv::Json> pieces = zv::parseJsonInPieces(text, 1 + data[0] / kCount % 16);
  if (pieces && (!whole || pieces->dump() != whole->dump())) __builtin_trap();  // read only in pieces, or otherwise
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (!pieces && whole && whole->is_object() && first != text.npos && text[first] == '{') __builtin_trap();  // not cut
  return 0;
}
