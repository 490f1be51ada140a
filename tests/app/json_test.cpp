/*
 * Checks how JSON text becomes typed values and how ISO times are read and written. The first
 * tests take members out of one shared constant record and pin when a reader answers with no value
 * instead of converting. The parser tests then hold two routes to the same result: parseJson, and
 * parseJsonInPieces, which cuts an object's text into parts. Generated large objects, hand-written
 * faults and a fixture file of named cases go through both, with Json::parse as a further
 * yardstick. A refusal is an empty optional, so a JSON null remains a real value.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <initializer_list>
#include <stdexcept>

#include "net/json.h"
#include "qt_print.h"
#include "test_paths.h"

namespace zv {
namespace {

// Shared by the JsonRead tests and never changed. Each member is there for a boundary: 2.0 is
// whole though stored as a float, 1e300 is whole but far beyond qint64, and 18446744073709551615
// fits only an unsigned 64-bit integer.
const Json kRecord = Json::parse(R"({
  "yes": true, "no": false, "one": 1, "text_true": "true",
  "two": 2, "two_float": 2.0, "half": 2.5, "negative": -7, "huge": 1e300, "unsigned_max": 18446744073709551615,
  "name": "Zawadi", "empty": "", "nothing": null, "list": [1], "object": {"a": 1}
})");

TEST(JsonRead, BooleanTrueIsOnlyTheJsonTrue) {
  EXPECT_TRUE(isTrue(kRecord, "yes"));
  // No truthiness is applied: the number 1, the text "true" and a non-empty list all read as
  // false, just as null and a missing key do.
  for (const char* key : {"no", "one", "text_true", "nothing", "absent", "list"})
    EXPECT_FALSE(isTrue(kRecord, key)) << key;
  // The key "0" must not be taken as an index: the array's first item is true, yet an array has no
  // members to look up.
  EXPECT_FALSE(isTrue(Json::array({true}), "0"));
}

TEST(JsonRead, WholeNumbers) {
  // A float passes only when nothing is lost: 2.0 gives 2, while 2.5 is refused rather than
  // rounded. The unsigned maximum must be refused too, since a plain cast to qint64 would turn it
  // into -1.
  const std::vector<std::pair<const char*, std::optional<qint64>>> cases = {
      {"two", 2},          {"two_float", 2},  {"negative", -7},       {"half", std::nullopt},
      {"huge", std::nullopt}, {"unsigned_max", std::nullopt}, {"text_true", std::nullopt},
      {"yes", std::nullopt}, {"nothing", std::nullopt}, {"absent", std::nullopt}};
  for (const auto& [key, expected] : cases) EXPECT_EQ(wholeNumber(kRecord, key), expected) << key;
  // This is 2 to the power 53, up to which a double holds every whole number exactly, so the
  // conversion must not lose anything here.
  EXPECT_EQ(wholeNumber(Json(9007199254740992.0)), 9007199254740992LL);
  EXPECT_EQ(number(kRecord, "half"), 2.5);
  EXPECT_EQ(number(kRecord, "name"), std::nullopt);
}

TEST(JsonRead, TextsAndPresence) {
  EXPECT_EQ(text(kRecord, "name"), QStringLiteral("Zawadi"));
  // An empty string counts as a text that is present. The expectation would fail on nullopt,
  // though it does not tell a null QString from an empty one, as Qt compares those as equal.
  EXPECT_EQ(text(kRecord, "empty"), QString());
  for (const char* key : {"one", "nothing", "absent", "object"}) EXPECT_EQ(text(kRecord, key), std::nullopt) << key;
  // The emoji lies outside the 16-bit range, so its four UTF-8 bytes must become a surrogate pair
  // in the QString.
  EXPECT_EQ(text(Json::parse(R"({"t": "Habari 👋"})"), "t"), QStringLiteral("Habari 👋"));

  // Presence and value are separate questions: a member holding null passes has but fails
  // hasValue, while an empty string passes hasValue.
  EXPECT_TRUE(has(kRecord, "nothing"));
  EXPECT_FALSE(hasValue(kRecord, "nothing"));
  EXPECT_TRUE(hasValue(kRecord, "empty"));
  EXPECT_FALSE(has(kRecord, "absent"));
  EXPECT_EQ(member(Json("not an object"), "name"), nullptr);
  // The assertion ends the test on a null pointer, so the next line can dereference it.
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
  // The optional holds a null value here. Callers must test the optional, not the value, to know
  // whether a text was refused.
  EXPECT_EQ(parseJson("null"), Json(nullptr));
  // Byte FF can occur nowhere in UTF-8, so the second text fails on its encoding though its
  // structure is sound. The other refusals are an empty text, text after the value, a non-JSON
  // text and a trailing comma.
  for (const QByteArray& bad : {QByteArray(""), QByteArray("{\"a\":\"\xFF\"}"), QByteArray("{} trailing"),
                               QByteArray("<html>"), QByteArray("{\"a\":1,}")})
    EXPECT_EQ(parseJson(bad), std::nullopt) << bad.toStdString();
  EXPECT_EQ(dumpJson(Json{{"k", "v"}}), QByteArray(R"({"k":"v"})"));
}

// Wraps inner in depth copies of open and close, so nested(2) gives [[1]]. When inner is itself a
// container it adds one more level, which callers have to subtract.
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
  // With {} inside, kJsonDepthMax - 1 wrappers reach exactly the limit. In the escaped-backslash
  // case the string ends after its two backslashes, so the outer bracket plus kJsonDepthMax more
  // is one level too deep; a scanner taking that quote as escaped would hide them all inside a
  // string. In the last case, a depth count allowed to drop to -1 would gain a level.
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
    // The outline check is also asked on its own, so a refusal by parseJson cannot hide a scan
    // that let the text through.
    EXPECT_EQ(jsonOutlineSound(c.text), c.read) << c.name;
    EXPECT_EQ(parseJson(QByteArray::fromStdString(c.text)).has_value(), c.read) << c.name;
  }
}

// A large object is parsed in pieces side by side; the value must be the one a whole parse gives,
// and every fault a whole parse finds must still be found.
std::string largeObject(const std::string& items, const std::string& more = "") {
  // The string "a,b]}" holds a comma and closers that must not be taken for structure. The key
  // "first" returns after the long array, so a repeat has to be settled across distant parts of
  // the text.
  std::string text = "{\n \"first\" : {\"nested\": [1, 2, {\"x\": \"a,b]}\"}]},\n \"conversations\":[";
  for (int i = 0; i < 2500; ++i) {
    if (i > 0) text += i % 7 == 0 ? " ,\n " : ",";
    // Each item carries escaped quotes, a run of backslashes and brackets inside strings, which
    // mislead a cutter that loses track of where a string ends. The separators vary as well:
    // before every seventh item, blanks and a line break surround the comma.
    text += R"({"id":"c)" + std::to_string(i) + R"(","key":"{\"crv\":\"P-384\",\"x\":\"a\\\\\"}","t":"[,{\u00e9\"}",)" +
            R"("n":)" + std::to_string(i * 1.5) + R"(,"list":[1,[2,3],{"a":[]}],"ok":true,"none":null})";
  }
  text += "], \"empty\": [], \"first\": \"again\", \"items\": [" + items + "]" + more + " }\n";
  return text;
}

TEST(JsonParse, LargeObjectsReadInPiecesAsAWhole) {
  std::string many;
  for (int i = 0; i < 10000; ++i) many += (i ? "," : "") + std::to_string(i);
  // The first text has a second long array of 10000 numbers. The second has an item that is just
  // an escaped backslash, followed by one more member after the array.
  for (const std::string& text : {largeObject(many), largeObject("\"\\\\\"", R"(, "last": {"k": [1,2]})")}) {
    ASSERT_GE(text.size(), 256u * 1024);
    const std::optional<Json> read = parseJsonInPieces(text);
    ASSERT_TRUE(read.has_value());
    // Comparing the dumps is stricter than comparing the values: it also shows member order, and
    // tells 1 from 1.0, which compare as equal.
    EXPECT_EQ(read->dump(), Json::parse(text).dump());
    EXPECT_EQ(parseJson(text), read);
  }
  const std::optional<Json> read = parseJsonInPieces(largeObject("1"));
  EXPECT_EQ(read->at("first"), Json("again"));  // a repeated key keeps its place and takes the last value
  EXPECT_EQ(read->at("conversations").size(), 2500u);
  // Other large texts are read whole.
  const std::string array = "[" + largeObject("1") + "," + largeObject("2") + "]";
  // An empty result has two meanings: the text is faulty, or it is not an object to cut. This
  // array is valid, so parseJson must still read it.
  EXPECT_EQ(parseJsonInPieces(array), std::nullopt);
  EXPECT_EQ(parseJson(array), Json::parse(array));
}

TEST(JsonParse, LargeObjectsWithAFaultAreRefused) {
  const std::string good = largeObject("1");
  // Searches from the middle of the text, so the fault lands deep inside the long array or at its
  // end rather than in the first items. If the wanted text is not found, replace throws on the
  // npos position, so a case cannot silently test the unchanged text.
  const auto replaced = [&](const std::string& what, const std::string& with) {
    std::string text = good;
    const std::size_t at = text.find(what, text.size() / 2);
    return text.replace(at, what.size(), with);
  };
  // Most of these break the grammar, but the item nested too deep is well formed: the object and
  // its items array already add two levels to kJsonDepthMax. The NUL is built as std::string(1,
  // '\0') because a plain literal would end at it and append nothing.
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
      {"a NUL and another reply after the end", good + std::string(1, '\0') + R"({"success":false})"},
      {"the object closed as an array", good.substr(0, good.rfind('}')) + "]\n"},
      {"a byte-order mark before a value", replaced("\"ok\":true", "\"ok\":\xEF\xBB\xBFtrue")},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(parseJsonInPieces(text), std::nullopt) << name;
    // An empty result from the pieces could also mean "not cut", so parseJson is asked too: its
    // whole reading must not let the fault through.
    EXPECT_EQ(parseJson(text), std::nullopt) << name;
    // Shows that the refusal is deserved: either the library rejects the text itself, or the
    // outline check does, as for nesting that the library would accept.
    EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded() || !jsonOutlineSound(text)) << name;
  }
}

// Reads a text whole, and cut into pieces of several sizes as parseJson cuts a large object: the pieces
// must give the whole parse's value, and must cut every object the whole parse reads (else parseJson
// reads it twice).
std::optional<Json> readBothWays(const std::string& text, const std::string& name) {
  // The view carries its length, so bytes after an embedded NUL still reach the parser.
  const std::optional<Json> whole = parseJson(std::string_view(text));
  // Cutting is demanded only when the first non-blank byte is the opening brace. A text opened by
  // a byte-order mark may parse to an object and still be left uncut.
  const bool object = whole && whole->is_object() && text.find_first_not_of(" \t\r\n") == text.find('{');
  // Tiny piece sizes force cuts between nearly all members and items, so short texts exercise the
  // joins that would otherwise need a large one.
  for (const std::size_t pieceSize : {1, 2, 3, 7, 0}) {
    const std::optional<Json> pieces = parseJsonInPieces(text, pieceSize);
    if (pieces) {
      // If the pieces give a value where the whole parse refused, the dump is compared with
      // "(refused)" and the mismatch is reported.
      EXPECT_EQ(pieces->dump(), whole ? whole->dump() : "(refused)") << name << ", pieces of " << pieceSize;
    } else {
      EXPECT_FALSE(object) << name << ": not cut in pieces of " << pieceSize;
    }
  }
  return whole;
}

// Texts that a reader stopping at a NUL, or taking any closer for any opener, or a byte-order mark
// before any value, got wrong on one path or the other; and how members are kept.
TEST(JsonParse, OneReadingOnBothPaths) {
  // Enough members to be looked up by hash, holding arrays and objects, two of them given again.
  std::string many = "{", manyRead = "{";
  for (int i = 0; i < 40; ++i) {
    const std::string key = "\"k" + std::to_string(i) + "\":";
    const std::string value = "[" + std::to_string(i) + R"(,{"v":)" + std::to_string(i) + "}]";
    many += key + value + ",";
    // Builds the expected text alongside the input: k5 and k39 already hold their final values at
    // their first places, since the copies appended below must replace values without moving
    // members.
    manyRead += key + (i == 5 ? R"("again")" : i == 39 ? R"({"last":[]})" : value) + (i == 39 ? "}" : ",");
  }
  many += R"("k5":"again","k39":{"last":[]}})";

  const std::string nul(1, '\0');
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> read;  // the value's compact text; none when refused
  };
  const std::vector<Case> cases = {
      {"a number, then a NUL", "123" + nul, std::nullopt},
      {"a reply, a NUL, another reply", R"({"success":true})" + nul + R"({"success":false})", std::nullopt},
      {"a payload, a NUL, another payload", R"({"text":"one"})" + nul + R"({"text":"two"})", std::nullopt},
      {"a NUL after trailing blanks", "{\"a\":1}  \n" + nul, std::nullopt},
      {"a NUL between items", "{\"a\":[1," + nul + "2]}", std::nullopt},
      {"a NUL in a string", "{\"a\":\"x" + nul + "y\"}", std::nullopt},
      {"an escaped NUL in a string", R"({"a":"x\u0000y"})", R"({"a":"x\u0000y"})"},
      {"an object closed as an array", R"({"a":1])", std::nullopt},
      {"an array closed as an object", R"({"a":[1,2}})", std::nullopt},
      {"an inner object closed as an array", R"({"a":{"b":1]})", std::nullopt},
      {"closers swapped", R"({"a":[{"b":1]}})", std::nullopt},
      {"a byte-order mark opening the text", bom + R"({"a":1})", R"({"a":1})"},
      {"a byte-order mark before a member's value", "{\"a\":" + bom + "1}", std::nullopt},
      {"a byte-order mark before a later member's value", "{\"a\":1,\"b\":" + bom + "2}", std::nullopt},
      {"a byte-order mark before an item", "{\"a\":[" + bom + "1,2]}", std::nullopt},
      {"a byte-order mark before a key", "{" + bom + "\"a\":1}", std::nullopt},
      {"members keep their order", R"({"b":1,"a":{"d":2,"c":3}})", R"({"b":1,"a":{"d":2,"c":3}})"},
      {"a repeated key keeps its place and takes the last value", R"({"b":1,"a":2,"b":[3]})", R"({"b":[3],"a":2})"},
      {"the same in a large object", many, manyRead},
      {"a repeated key in a nested object", R"({"o":{"x":1,"y":2,"x":3}})", R"({"o":{"x":3,"y":2}})"},
      {"a key repeated in another spelling", R"({"a":1,"\u0061":[2,3],"b":4})", R"({"a":[2,3],"b":4})"},
      {"an empty item between two commas", R"({"a":[1, ,2]})", std::nullopt},
      {"an empty member between two commas", R"({"a":1, ,"b":2})", std::nullopt},
      {"a trailing comma after a long array", R"({"a":[1,2,3], })", std::nullopt},
      {"empty containers", R"({"a":[],"b":{},"c":[ ]})", R"({"a":[],"b":{},"c":[]})"},
  };
  for (const Case& c : cases) {
    const std::optional<Json> read = readBothWays(c.text, c.name);
    EXPECT_EQ(read ? std::optional<std::string>(read->dump()) : std::nullopt, c.read) << c.name;
  }
}

// The parsing cases of JSONTestSuite (tests/fixtures/json_test_suite.txt).
struct SuiteCase {
  // The first letter sets the expectation: y must be read, n must be refused, i may go either way.
  std::string name;
  std::string bytes;
};

// Turns each \xHH into one byte, so the fixture can hold NULs and invalid UTF-8 as plain text:
// \x41 becomes A. Other backslashes are copied as they stand, which leaves JSON escapes such as \n
// for the parser.
std::string unescaped(const QByteArray& text) {
  std::string bytes;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(text.mid(i + 2, 2).toInt(nullptr, 16));
      // Skips three characters, and the loop's own step makes four, the length of \xHH.
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

const std::vector<SuiteCase>& suiteCases() {
  // The file is read once, on the first call. A missing file throws, so the suite cannot pass by
  // running no cases.
  static const std::vector<SuiteCase> loaded = [] {
    QFile file(QString::fromUtf8(test::fixturesDir()) + QStringLiteral("/json_test_suite.txt"));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("json_test_suite.txt is missing");
    std::vector<SuiteCase> cases;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (line.isEmpty() || line.startsWith('#')) continue;
      const QList<QByteArray> fields = line.split('\t');
      SuiteCase c{fields[0].toStdString(), unescaped(fields.value(1))};
      // Long texts are stored as a piece, a repeat count and an ending: the fields [ and 3 and ]
      // stand for [[[]. A missing ending reads as empty, because value() returns a default where
      // indexing would be out of range.
      if (fields.size() > 2) {
        std::string piece = std::move(c.bytes);
        for (int n = fields[2].toInt(); n > 0; --n) c.bytes += piece;
        c.bytes += unescaped(fields.value(3));
      }
      cases.push_back(std::move(c));
    }
    return cases;
  }();
  return loaded;
}

// y_ texts are read and n_ texts refused, whole and in pieces alike; i_ texts either way, but the
// same way on both paths. Each is read bare, as a member's value and as an item of an array.
TEST(JsonTestSuite, EveryCaseOneWayOnBothPaths) {
  // Guards against a fixture cut short or split wrongly, which would otherwise just test less.
  ASSERT_EQ(suiteCases().size(), 318u);
  for (const SuiteCase& c : suiteCases()) {
    const char kind = c.name[0];
    const std::optional<Json> bare = readBothWays(c.bytes, c.name);
    // The case's bytes are pasted in unchanged between valid neighbours, so a fault must be caught
    // mid-text, and a text that is read must not disturb what surrounds it.
    const std::optional<Json> member =
        readBothWays(R"({"before":[0,1],"case":)" + c.bytes + R"(,"after":{"k":[2,3]}})", c.name + " as a member");
    const std::optional<Json> item = readBothWays(R"({"items":[0,)" + c.bytes + ",3]}", c.name + " as an item");
    if (kind == 'y' || kind == 'n') {
      for (const bool accepted : {bare.has_value(), member.has_value(), item.has_value()})
        EXPECT_EQ(accepted, kind == 'y') << c.name;
    }
    // An i_ text may be read in one position and refused in another, so the values are compared
    // only when all three readings succeeded.
    if (bare && member && item) {
      EXPECT_EQ(member->at("case"), *bare) << c.name;
      EXPECT_EQ(item->at("items").at(1), *bare) << c.name;
    }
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
    // A refused time becomes an empty string, so "" in the table means no value. Impossible dates
    // such as 30 February are refused, not rolled over into March.
    EXPECT_EQ(time ? time->toString(Qt::ISODateWithMs) : QString(), expected) << input.toStdString();
  }
  // Both sides are the same instant: 09:30 at three hours ahead of UTC is 06:30 UTC.
  EXPECT_EQ(parseIso("2024-05-01T09:30:00+03:00")->toUTC(), parseIso("2024-05-01T06:30:00Z"));
}

TEST(IsoTime, WritesUtcWithMillisecondsOrMicroseconds) {
  // The integer overload counts microseconds since 1970, hence seconds times 1000000. The LL
  // suffix keeps the product in 64 bits.
  const qint64 may1 = 1714545000LL * 1000000;  // 2024-05-01T06:30:00Z
  EXPECT_EQ(isoUtc(may1), "2024-05-01T06:30:00.000Z");
  // The digits depend on the remainder: 123000 microseconds is exactly 123 milliseconds and prints
  // three, while 123456 needs all six.
  EXPECT_EQ(isoUtc(may1 + 123000), "2024-05-01T06:30:00.123Z");
  EXPECT_EQ(isoUtc(may1 + 123456), "2024-05-01T06:30:00.123456Z");
  // One microsecond before 1970 must borrow from the previous second. Division that truncates
  // toward zero would give second 0 and a remainder of -1.
  EXPECT_EQ(isoUtc(-1), "1969-12-31T23:59:59.999999Z");
  EXPECT_EQ(isoUtc(*parseIso("2024-05-01T09:30:00.250+03:00")), "2024-05-01T06:30:00.250Z");
}

}  // namespace
}  // namespace zv
