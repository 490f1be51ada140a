/*
 * Converts a DPI into scaled window sizes, command-line bytes into text and a colour setting into
 * a flag, keeping no state between calls. Command-line text passes one strict UTF-8 check, so an
 * argument comes out byte for byte or empty.
 */
#include "host_support.h"

#include <cstring>

namespace zv::host {

WindowGeometry ScaleWindowGeometry(double dpi, int x, int y, int width, int height) {
  const double scale = dpi / 96.0;
  auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
  return {scaled(x), scaled(y), scaled(width), scaled(height), scaled(kMinWidth), scaled(kMinHeight)};
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      // The bounds test comes first, so a sequence cut off at the end fails without reading past
      // n.
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Smallest code point allowed for each count of extra bytes: C0 80 decodes to 0 with one extra
    // byte, below 0x80, so it is refused as overlong.
    static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string ToUtf8(const char* text) {
  if (!text) return {};
  const std::size_t n = std::strlen(text);
  if (!validUtf8(reinterpret_cast<const unsigned char*>(text), n)) return {};
  return std::string(text, n);
}

std::vector<std::string> ReadCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> out;
  if (argc <= 1 || !argv) return out;
  out.reserve(static_cast<std::size_t>(argc - 1));
  // An invalid argument becomes an empty entry instead of being dropped, so argv[i] stays at index
  // i - 1.
  for (int i = 1; i < argc; ++i) out.push_back(ToUtf8(argv[i]));
  return out;
}

std::optional<bool> DarkTitleBarFor(std::optional<std::uint32_t> colorScheme) {
  if (!colorScheme) return std::nullopt;
  return *colorScheme == 1;
}

}  // namespace zv::host
