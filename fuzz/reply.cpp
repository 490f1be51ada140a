// The server's replies: an HTTP status and a body, read as every call reads them.
#include <cstddef>
#include <cstdint>

#include "api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks a status among those the reader treats differently.
  static constexpr int kStatuses[] = {200, 201, 204, 301, 302, 400, 401, 403, 404, 429, 500, 503};
  const int status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  try {
    const zv::Json reply = zv::ZeloApi::readReply(status, body);
    (void)reply.dump();
  } catch (const zv::ApiException&) {
  }
  return 0;
}
