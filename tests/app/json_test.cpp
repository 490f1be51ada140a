#include <gtest/gtest.h>

#include "json.h"
#include "qt_print.h"

namespace zv {
namespace {

const Json kRecord = Json::parse(R"({
  "yes": true, "no": false, "one": 1, "text_true": "true",
  "two": 2, "two_float": 2.0, "half": 2.5, "negative": -7, "huge": 1e300, "unsigned_max": 18446744073709551615,
  "name": "Zawadi", "empty": "", "nothing": null, "list": [1], "object": {"a": 1}
})");

TEST(JsonRead, BooleanTrueIsOnlyTheJsonTrue) {
  EXPECT_TRUE(isTrue(kRecord, "yes"));
  for (const char* key : {"no", "one", "text_true", "nothing", "absent", "list"})
    EXPECT_FALSE(isTrue(kRecord, key)) << key;
  EXPECT_FALSE(isTrue(Json::array({true}), "0"));
}

TEST(JsonRead, WholeNumbers) {
  const std::vector<std::pair<const char*, std::optional<qint64>>> cases = {
      {"two", 2},          {"two_float", 2},  {"negative", -7},       {"half", std::nullopt},
      {"huge", std::nullopt}, {"unsigned_max", std::nullopt}, {"text_true", std::nullopt},
      {"yes", std::nullopt}, {"nothing", std::nullopt}, {"absent", std::nullopt}};
  for (const auto& [key, expected] : cases) EXPECT_EQ(wholeNumber(kRecord, key), expected) << key;
  EXPECT_EQ(wholeNumber(Json(9007199254740992.0)), 9007199254740992LL);
  EXPECT_EQ(number(kRecord, "half"), 2.5);
  EXPECT_EQ(number(kRecord, "name"), std::nullopt);
}

TEST(JsonRead, TextsAndPresence) {
  EXPECT_EQ(text(kRecord, "name"), QStringLiteral("Zawadi"));
  EXPECT_EQ(text(kRecord, "empty"), QString());
  for (const char* key : {"one", "nothing", "absent", "object"}) EXPECT_EQ(text(kRecord, key), std::nullopt) << key;
  EXPECT_EQ(text(Json::parse(R"({"t": "Habari 👋"})"), "t"), QStringLiteral("Habari 👋"));

  EXPECT_TRUE(has(kRecord, "nothing"));
  EXPECT_FALSE(hasValue(kRecord, "nothing"));
  EXPECT_TRUE(hasValue(kRecord, "empty"));
  EXPECT_FALSE(has(kRecord, "absent"));
  EXPECT_EQ(member(Json("not an object"), "name"), nullptr);
  ASSERT_NE(member(kRecord, "object"), nullptr);
  EXPECT_EQ(*member(kRecord, "object"), Json::parse(R"({"a": 1})"));
}

TEST(JsonRead, QStringConvertsBothWays) {
  const Json value{{"name", QStringLiteral("Amani Ñ")}};
  EXPECT_EQ(value.dump(), "{\"name\":\"Amani \xC3\x91\"}");
  EXPECT_EQ(value["name"].get<QString>(), QStringLiteral("Amani Ñ"));
}

TEST(JsonParse, StrictUtf8AndWholeText) {
  EXPECT_EQ(parseJson(R"({"b":1,"a":2})")->dump(), R"({"b":1,"a":2})");  // member order kept
  EXPECT_EQ(parseJson("null"), Json(nullptr));
  for (const QByteArray& bad : {QByteArray(""), QByteArray("{\"a\":\"\xFF\"}"), QByteArray("{} trailing"),
                               QByteArray("<html>"), QByteArray("{\"a\":1,}")})
    EXPECT_EQ(parseJson(bad), std::nullopt) << bad.toStdString();
  EXPECT_EQ(dumpJson(Json{{"k", "v"}}), QByteArray(R"({"k":"v"})"));
}

std::string nested(int depth, const std::string& open = "[", const std::string& close = "]",
                   const std::string& inner = "1") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Hostile nesting is refused before any value is built; the limit leaves every real text alone.
TEST(JsonParse, RefusesDeepNesting) {
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  const std::string brackets(100000, '[');
  const std::vector<Case> cases = {
      {"arrays at the limit", nested(kJsonDepthMax), true},
      {"arrays one deeper", nested(kJsonDepthMax + 1), false},
      {"objects at the limit", nested(kJsonDepthMax - 1, R"({"a":)", "}", "{}"), true},
      {"objects one deeper", nested(kJsonDepthMax, R"({"a":)", "}", "{}"), false},
      {"mixed, deep", nested(5000, R"({"x":[)", "]}"), false},
      {"a payload with a deep member", R"({"t":"text","x":)" + nested(20000) + R"(,"text":"hi"})", false},
      {"only opening brackets", brackets, false},
      {"brackets inside a string", R"({"t":")" + brackets + R"("})", true},
      {"escaped quote keeps the string open", R"({"t":"\"[[[[","u":[1]})", true},
      {"escaped backslash ends the string", "[\"\\\\\"," + nested(kJsonDepthMax) + "]", false},
      {"closing before opening", "]" + nested(kJsonDepthMax), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonDepthWithin(c.text), c.read) << c.name;
    EXPECT_EQ(parseJson(QByteArray::fromStdString(c.text)).has_value(), c.read) << c.name;
  }
}

// A large object is parsed in pieces side by side; the value must be the one a whole parse gives,
// and every fault a whole parse finds must still be found.
std::string largeObject(const std::string& items, const std::string& more = "") {
  std::string text = "{\n \"first\" : {\"nested\": [1, 2, {\"x\": \"a,b]}\"}]},\n \"conversations\":[";
  for (int i = 0; i < 2500; ++i) {
    if (i > 0) text += i % 7 == 0 ? " ,\n " : ",";
    text += R"({"id":"c)" + std::to_string(i) + R"(","key":"{\"crv\":\"P-384\",\"x\":\"a\\\\\"}","t":"[,{\u00e9\"}",)" +
            R"("n":)" + std::to_string(i * 1.5) + R"(,"list":[1,[2,3],{"a":[]}],"ok":true,"none":null})";
  }
  text += "], \"empty\": [], \"first\": \"again\", \"items\": [" + items + "]" + more + " }\n";
  return text;
}

TEST(JsonParse, LargeObjectsReadInPiecesAsAWhole) {
  std::string many;
  for (int i = 0; i < 10000; ++i) many += (i ? "," : "") + std::to_string(i);
  for (const std::string& text : {largeObject(many), largeObject("\"\\\\\"", R"(, "last": {"k": [1,2]})")}) {
    ASSERT_GE(text.size(), 256u * 1024);
    const std::optional<Json> read = parseJsonInPieces(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->dump(), Json::parse(text).dump());
    EXPECT_EQ(parseJson(text), read);
  }
  const std::optional<Json> read = parseJsonInPieces(largeObject("1"));
  EXPECT_EQ(read->at("first"), Json("again"));  // a repeated key keeps its place and takes the last value
  EXPECT_EQ(read->at("conversations").size(), 2500u);
  // Other large texts are read whole.
  const std::string array = "[" + largeObject("1") + "," + largeObject("2") + "]";
  EXPECT_EQ(parseJsonInPieces(array), std::nullopt);
  EXPECT_EQ(parseJson(array), Json::parse(array));
}

TEST(JsonParse, LargeObjectsWithAFaultAreRefused) {
  const std::string good = largeObject("1");
  const auto replaced = [&](const std::string& what, const std::string& with) {
    std::string text = good;
    const std::size_t at = text.find(what, text.size() / 2);
    return text.replace(at, what.size(), with);
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"items without a comma", replaced("},{", "} {")},
      {"an item left empty", replaced("},{", "},,{")},
      {"a trailing comma in the array", largeObject("1,")},
      {"a trailing comma in the long array", replaced("}], \"empty\"", "},], \"empty\"")},
      {"a trailing comma in the object", largeObject("1", ",")},
      {"a member without a colon", largeObject("1", R"(, "k" 1)")},
      {"a member without a key", largeObject("1", R"(, 1)")},
      {"text after the end", good + "x"},
      {"a bad byte in an item", replaced("P-384", "P-\xFF")},
      {"a bad value in an item", replaced("true", "tru")},
      {"a string that never closes", good.substr(0, good.size() / 2) + "\"abc"},
      {"an item nested too deep", largeObject(nested(kJsonDepthMax))},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(parseJsonInPieces(text), std::nullopt) << name;
    EXPECT_EQ(parseJson(text), std::nullopt) << name;
    EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded() || !jsonDepthWithin(text)) << name;
  }
}

TEST(IsoTime, Reads) {
  // ISODateWithMs shows the zone the way it was read: none (local), "Z" or the offset.
  const std::vector<std::pair<QString, QString>> cases = {
      {"2024-05-01", "2024-05-01T00:00:00.000"},
      {"2024-05-01T09:30", "2024-05-01T09:30:00.000"},
      {"2024-05-01 09:30:15", "2024-05-01T09:30:15.000"},
      {"2024-05-01T09:30:15.5", "2024-05-01T09:30:15.500"},
      {"2024-05-01T09:30:15.123456Z", "2024-05-01T09:30:15.123Z"},
      {"2024-05-01t09:30:15z", "2024-05-01T09:30:15.000Z"},
      {"2024-05-01T09:30:15+03:00", "2024-05-01T09:30:15.000+03:00"},
      {"2024-05-01T09:30:15-0130", "2024-05-01T09:30:15.000-01:30"},
      {"2024-05-01T09:30:15+03", "2024-05-01T09:30:15.000+03:00"},
      {"2024-05-01 09:30:15 +03:00", "2024-05-01T09:30:15.000+03:00"},
      {"", ""},
      {"yesterday", ""},
      {"2024-13-01", ""},
      {"2024-02-30T10:00", ""},
      {"2024-05-01T25:00", ""},
      {"2024-05-01T09:30+25:00", ""},
      {"01/05/2024", ""},
      {"2024-05-01T", ""},
  };
  for (const auto& [input, expected] : cases) {
    const std::optional<QDateTime> time = parseIso(input);
    EXPECT_EQ(time ? time->toString(Qt::ISODateWithMs) : QString(), expected) << input.toStdString();
  }
  EXPECT_EQ(parseIso("2024-05-01T09:30:00+03:00")->toUTC(), parseIso("2024-05-01T06:30:00Z"));
}

TEST(IsoTime, WritesUtcWithMillisecondsOrMicroseconds) {
  const qint64 may1 = 1714545000LL * 1000000;  // 2024-05-01T06:30:00Z
  EXPECT_EQ(isoUtc(may1), "2024-05-01T06:30:00.000Z");
  EXPECT_EQ(isoUtc(may1 + 123000), "2024-05-01T06:30:00.123Z");
  EXPECT_EQ(isoUtc(may1 + 123456), "2024-05-01T06:30:00.123456Z");
  EXPECT_EQ(isoUtc(-1), "1969-12-31T23:59:59.999999Z");
  EXPECT_EQ(isoUtc(*parseIso("2024-05-01T09:30:00.250+03:00")), "2024-05-01T06:30:00.250Z");
}

}  // namespace
}  // namespace zv
