/*
 * These tests pin down three small host helpers by calling them directly with fixed input, so no
 * window is needed: scaling the window geometry, turning the command line into UTF-8 strings, and
 * mapping a colour scheme number to a title bar choice. Each test stands alone and shares no
 * state.
 */
#include <gtest/gtest.h>

#include "host_support.h"

namespace zv::host {
namespace {

TEST(HostGeometry, ScalesByDpiAndTruncates) {
  struct Case {
    double dpi;
    WindowGeometry expected;
  };
  const Case cases[] = {
      {96, {10, 10, 1366, 860, 400, 600}},
      {120, {12, 12, 1707, 1075, 500, 750}},  // 1707.5 is truncated
      {144, {15, 15, 2049, 1290, 600, 900}},
  };
  for (const auto& c : cases) {
    // At 120 dpi the factor is 120 / 96 = 1.25, so the minimum size 400 x 600 becomes 500 x 750.
    const WindowGeometry g = ScaleWindowGeometry(c.dpi);
    EXPECT_EQ(g.x, c.expected.x) << c.dpi;
    EXPECT_EQ(g.y, c.expected.y) << c.dpi;
    EXPECT_EQ(g.width, c.expected.width) << c.dpi;
    EXPECT_EQ(g.height, c.expected.height) << c.dpi;
    EXPECT_EQ(g.minWidth, c.expected.minWidth) << c.dpi;
    EXPECT_EQ(g.minHeight, c.expected.minHeight) << c.dpi;
  }
}

TEST(HostArguments, SkipsProgramNameAndBlanksInvalidText) {
  const char* argv[] = {"/opt/zelvoran/zelvoran", "--chat", "two words", "\xff\xfe", "Habari \xf0\x9f\x91\x8b",
                        "\xed\xa0\x80" /* a surrogate */, "\xc0\xaf" /* overlong */, ""};
  // Eight entries give seven results: invalid text becomes an empty string instead of being
  // dropped, so later arguments keep their positions.
  const auto args = ReadCommandLine(8, argv);
  const std::vector<std::string> expected = {"--chat", "two words", "", "Habari \xf0\x9f\x91\x8b", "", "", ""};
  EXPECT_EQ(args, expected);
  EXPECT_TRUE(ReadCommandLine(1, argv).empty());
  EXPECT_TRUE(ReadCommandLine(0, nullptr).empty());
  EXPECT_EQ(ToUtf8(nullptr), "");
  EXPECT_EQ(ToUtf8("\xe2\x82"), "");  // cut short
}

TEST(HostTheme, ColorSchemeToDarkTitleBar) {
  EXPECT_EQ(DarkTitleBarFor(1u), true);
  EXPECT_EQ(DarkTitleBarFor(0u), false);
  EXPECT_EQ(DarkTitleBarFor(2u), false);
  EXPECT_EQ(DarkTitleBarFor(7u), false);
  // No value stays no value, distinct from false.
  EXPECT_EQ(DarkTitleBarFor(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zv::host
