#pragma once
// Pure helpers of the host program: window geometry for a DPI, argument conversion, title-bar theme.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::host {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  int minWidth = 0, minHeight = 0;
};

inline constexpr int kOriginX = 10, kOriginY = 10;
inline constexpr int kWidth = 1366, kHeight = 860;
inline constexpr int kMinWidth = 400, kMinHeight = 600;

// Physical pixels for a monitor's DPI: scale = DPI / 96, every product truncated toward zero.
WindowGeometry ScaleWindowGeometry(double dpi, int x = kOriginX, int y = kOriginY, int width = kWidth,
                                   int height = kHeight);

// One argument as UTF-8 text: the bytes as they are when they are valid UTF-8, else an empty text.
std::string ToUtf8(const char* text);
// The arguments without the program name, each converted with ToUtf8, in order.
std::vector<std::string> ReadCommandLine(int argc, const char* const* argv);

// The freedesktop "color-scheme" setting (0 no preference, 1 prefer dark, 2 prefer light) as the
// title bar's dark flag; nullopt (unknown or unreadable) leaves the title bar as it is.
std::optional<bool> DarkTitleBarFor(std::optional<std::uint32_t> colorScheme);

}  // namespace zv::host
