// The loose readers of server values: ids and labels as text, numbers cut to whole ones, a member as
// it stands, and lists that replace what is shown only when a reply holds them.
#include <gtest/gtest.h>

#include <limits>

#include "net/json_values.h"
#include "qt_print.h"

namespace zv {
namespace {

TEST(JsonValues, MissingWrongAndOutOfRangeValuesReadAsNone) {
  const struct {
    const char* record;
    std::optional<QString> text;   // valueText of "v"
    std::optional<qint64> whole;   // cutWhole of "v"
  } cases[] = {
      {R"({})", std::nullopt, std::nullopt},
      {R"({"v":null})", std::nullopt, std::nullopt},
      {R"({"v":"u7"})", QStringLiteral("u7"), std::nullopt},
      {R"({"v":42})", QStringLiteral("42"), 42},
      {R"({"v":3.0})", QStringLiteral("3.0"), 3},
      {R"({"v":3.7})", QStringLiteral("3.7"), 3},
      {R"({"v":-2.5})", QStringLiteral("-2.5"), -2},
      {R"({"v":18446744073709551615})", QStringLiteral("18446744073709551615"), std::nullopt},
      {R"({"v":1e300})", QStringLiteral("1e+300"), std::nullopt},
      {R"({"v":true})", std::nullopt, std::nullopt},
      {R"({"v":[1]})", std::nullopt, std::nullopt},
      {R"({"v":{"id":1}})", std::nullopt, std::nullopt},
      {R"([1,2])", std::nullopt, std::nullopt},
      {R"("v")", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json record = Json::parse(c.record);
    EXPECT_EQ(valueText(record, "v"), c.text) << c.record;
    EXPECT_EQ(cutWhole(record, "v"), c.whole) << c.record;
  }
}

TEST(JsonValues, AMemberKeepsItsOwnTypeOrIsNull) {
  const struct {
    const char* record;
    const char* id;
  } cases[] = {
      {R"({"id":"j1"})", R"("j1")"}, {R"({"id":7})", "7"}, {R"({})", "null"},
      {R"({"id":null})", "null"},    {R"([])", "null"},     {R"(7)", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(memberOrNull(Json::parse(c.record), "id"), Json::parse(c.id)) << c.record;
}

TEST(JsonValues, AReplyWithoutItsListLeavesWhatIsShown) {
  const Json shownBefore = Json::parse(R"([{"id":"a"}])");
  const struct {
    const char* reply;
    std::optional<Json> list;  // objectsAt of "items"
    bool replaced;
  } cases[] = {
      {R"({"items":[{"id":"b"},7,"x",null,{"id":"c"}]})", Json::parse(R"([{"id":"b"},{"id":"c"}])"), true},
      {R"({"items":[]})", Json::array(), true},
      {R"({})", std::nullopt, false},
      {R"({"items":null})", std::nullopt, false},
      {R"({"items":{"id":"b"}})", std::nullopt, false},
      {R"({"items":"none"})", std::nullopt, false},
      {R"([])", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const Json reply = Json::parse(c.reply);
    EXPECT_EQ(objectsAt(reply, "items"), c.list) << c.reply;
    std::optional<Json> shown = shownBefore;
    EXPECT_EQ(takeObjects(shown, reply, "items"), c.replaced) << c.reply;
    EXPECT_EQ(shown, c.replaced ? c.list : std::optional<Json>(shownBefore)) << c.reply;
    // Nothing shown yet: a reply without the list shows an empty one rather than waiting on.
    std::optional<Json> first;
    takeObjects(first, reply, "items");
    EXPECT_EQ(first, c.list.value_or(Json::array())) << c.reply;
  }
}

}  // namespace
}  // namespace zv
