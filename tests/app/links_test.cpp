// Links in texts, link previews and their checks, and asking the fake server for a preview.
#include <gtest/gtest.h>

#include "net/api.h"
#include "dev_server.h"
#include "base/lang.h"
#include "chat/links.h"
#include "qt_print.h"
#include "wait.h"

namespace zv {
namespace {

TEST(Links, FirstLinkWithoutTrailingPunctuation) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"Soma https://zelvoran.co.tz/duka/mama.", "https://zelvoran.co.tz/duka/mama"},
      {"(tazama www.example.com/a)", "www.example.com/a"},
      {"Kweli https://a.tz/x!?", "https://a.tz/x"},
      {"https://a.tz/p?q=1&r=(2)", "https://a.tz/p?q=1&r=(2"},
      {"HTTPS://A.TZ/Path, na zaidi", "HTTPS://A.TZ/Path"},
      {"WWW.Habari.co.tz", "WWW.Habari.co.tz"},
      {"kwanza www.a.tz kisha https://b.tz", "www.a.tz"},
      {"<https://a.tz/p>", "https://a.tz/p"},
      {"href=\"https://a.tz/q\"", "https://a.tz/q"},
      {QStringLiteral("https://a.tz/p\u00A0sasa"), "https://a.tz/p"},
      {"hakuna kiungo hapa", ""},
      {"ftp://a.tz/file na mail@a.tz", ""},
      {"https://", ""},
  };
  for (const auto& [text, link] : cases) EXPECT_EQ(firstLink(text), link) << text.toStdString();
}

TEST(Links, FullLinkAndHost) {
  struct Case {
    QString link, full, host;
  };
  const std::vector<Case> cases = {
      {"WWW.Example.com/x", "https://WWW.Example.com/x", "example.com"},
      {"www.a.tz", "https://www.a.tz", "a.tz"},
      {"https://www.zelvoran.co.tz/duka", "https://www.zelvoran.co.tz/duka", "zelvoran.co.tz"},
      {"http://sub.www.a.tz:8080/x", "http://sub.www.a.tz:8080/x", "sub.www.a.tz"},
      {"https://www.www.a.tz", "https://www.www.a.tz", "www.a.tz"},
      {"mtaa.tz/habari", "mtaa.tz/habari", ""},
      {"https://", "https://", ""},
      {"https://[::1", "https://[::1", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linkFull(c.link), c.full) << c.link.toStdString();
    // The host is read from the completed link, because a link without a scheme has none.
    EXPECT_EQ(linkHost(c.full), c.host) << c.link.toStdString();
  }
  EXPECT_EQ(linkHost("www.a.tz"), QString());  // no scheme, no host
}

TEST(LinkPreviews, WireKeepsItsOrderAndFillsTheGaps) {
  // Comparing the dumped text makes the order of the keys count, which comparing values may not.
  // The host is left off the wire; the receiving side works it out from the url.
  const Json full = {{"url", "https://a.tz"}, {"host", "a.tz"}, {"title", "T"}, {"description", "D"},
                     {"image", "data:image/jpeg;base64,AAAA"}};
  EXPECT_EQ(linkPreviewWire(full).dump(), R"({"u":"https://a.tz","t":"T","d":"D","i":"data:image/jpeg;base64,AAAA"})");
  // Missing texts become empty strings, but a missing picture becomes null.
  EXPECT_EQ(linkPreviewWire({{"url", "https://a.tz"}}).dump(), R"({"u":"https://a.tz","t":"","d":"","i":null})");
}

const QString kJpeg = QStringLiteral("data:image/jpeg;base64,/9j/4AAQSkZJRg==");

// A JPEG data URL of exactly `size` UTF-16 units.
QString jpegOfSize(qsizetype size) {
  // The prefix is 23 units long, so size must be at least 23; 40000 gives 39977 letters after it.
  return QStringLiteral("data:image/jpeg;base64,") + QString(size - 23, u'A');
}

TEST(LinkPreviews, CleanAcceptsOnlyAPreviewOfALinkInTheText) {
  // One link lacks a scheme and the other has http, so the cases can tell a completed link from
  // one written out in full.
  const QString text = QStringLiteral("Soma www.zelvoran.co.tz/habari na http://a.tz/x leo");
  const Json good = {{"u", "https://www.zelvoran.co.tz/habari"}, {"t", "Habari"}, {"d", "Leo"}, {"i", kJpeg}};
  struct Case {
    const char* name;
    Json wire;
    QString text;
    bool accepted;
  };
  // Copies the good wire and changes one field, so a refusal can be traced to that field.
  auto with = [&](const char* key, Json value) {
    Json wire = good;
    wire[key] = std::move(value);
    return wire;
  };
  const std::vector<Case> cases = {
      {"a www link completed with https", good, text, true},
      {"an http link in full", with("u", "http://a.tz/x"), text, true},
      {"an upper-case scheme", with("u", "HTTPS://www.zelvoran.co.tz/habari"), text, true},
      {"not a map", Json::array({good}), text, false},
      {"no url", Json{{"t", "x"}}, text, false},
      {"another page", with("u", "https://example.com/b"), text, false},
      {"an http link whose scheme the text lacks", with("u", "http://www.zelvoran.co.tz/habari"), text, false},
      {"not a web link", with("u", "ftp://www.zelvoran.co.tz/habari"), text, false},
      {"a url of 2001 characters", with("u", "https://a.tz/" + std::string(1988, 'p')),
       "https://a.tz/" + QString(1988, u'p'), false},
      {"a url of 2000 characters", with("u", "https://a.tz/" + std::string(1987, 'p')),
       "https://a.tz/" + QString(1987, u'p'), true},
      {"no host", with("u", "https://"), "https://", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanLinkPreview(c.wire, c.text).has_value(), c.accepted) << c.name;

  const std::optional<Json> preview = cleanLinkPreview(good, text);
  ASSERT_TRUE(preview);
  // The short wire keys come back under their long names, with the host added; dumping both sides
  // checks the order as well.
  EXPECT_EQ(preview->dump(), Json({{"url", "https://www.zelvoran.co.tz/habari"}, {"host", "zelvoran.co.tz"},
                                   {"title", "Habari"}, {"description", "Leo"}, {"image", kJpeg}})
                                 .dump());
}

TEST(LinkPreviews, CleanBoundsEveryField) {
  const QString text = QStringLiteral("https://a.tz");
  // One emoji is two UTF-16 units. After 119 letters it ends at unit 121, so a plain cut at 120
  // would leave half of it; the whole emoji has to go, leaving 119.
  const QString emoji = QStringLiteral("😀");
  struct Case {
    const char* name;
    Json wire;
    const char* field;
    Json expected;
  };
  const Json base = {{"u", "https://a.tz"}};
  auto with = [&](const char* key, Json value) {
    Json wire = base;
    wire[key] = std::move(value);
    return wire;
  };
  // Text that is too long is cut, while a picture that is too long is dropped, since part of one
  // would be useless. The 40000-unit picture has 39977 letters of data, not a multiple of four,
  // and still passes: its form is checked, not whether it decodes.
  const std::vector<Case> cases = {
      {"201-unit description", with("d", std::string(201, 'd')), "description", std::string(200, 'd')},
      {"121-unit title", with("t", std::string(121, 't')), "title", std::string(120, 't')},
      {"title cut inside an emoji", with("t", QString(119, u't') + emoji), "title", QString(119, u't')},
      {"numbers as text", with("t", 42), "title", "42"},
      {"absent title", base, "title", ""},
      {"object description", with("d", Json::object()), "description", ""},
      {"PNG picture", with("i", "data:image/png;base64,AAAA"), "image", nullptr},
      {"40001-unit JPEG", with("i", jpegOfSize(40001)), "image", nullptr},
      {"40000-unit JPEG", with("i", jpegOfSize(40000)), "image", jpegOfSize(40000)},
      {"JPEG with other characters", with("i", kJpeg + "<script>"), "image", nullptr},
      {"JPEG without data", with("i", "data:image/jpeg;base64,"), "image", nullptr},
      {"picture not a text", with("i", 5), "image", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<Json> preview = cleanLinkPreview(c.wire, text);
    // A bad title, description or picture costs that field alone; the preview itself must still be
    // there.
    ASSERT_TRUE(preview) << c.name;
    EXPECT_EQ((*preview)[c.field], c.expected) << c.name;
  }
}

class LinkFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The token must match the one fetch gives its client, or the server would not know the
    // session.
    server.addSession("tok-1", "u1");
    ASSERT_GT(server.start(), 0);
  }

  // Builds a new client for each call, so the calls share just the server, and waits for the
  // result, which lets the tests read as plain sequences.
  std::optional<Json> fetch(const QString& link) {
    auto api = std::make_shared<ZeloApi>(QStringLiteral("tok-1"), QString::fromStdString(server.baseUrl()));
    return test::wait(fetchLinkPreview(api, link));
  }

  dev::DevServer server;
};

TEST_F(LinkFetch, TheServersPreviewBecomesAPreviewOfTheLink) {
  const std::optional<Json> preview = fetch("https://www.zelvoran.co.tz/habari");
  ASSERT_TRUE(preview);
  // The fake server's thumbnail is a small JPEG data link.
  Json rest = *preview;
  // The picture is checked by its start and size, then erased from the copy so that the remaining
  // fields can be compared exactly.
  const std::string image = rest["image"].get<std::string>();
  EXPECT_EQ(image.rfind("data:image/jpeg;base64,/9j/", 0), 0u);
  EXPECT_LE(image.size(), 40000u);
  rest.erase("image");
  EXPECT_EQ(rest.dump(), R"({"url":"https://www.zelvoran.co.tz/habari","host":"zelvoran.co.tz",)"
                         R"("title":"www.zelvoran.co.tz","description":"A page on www.zelvoran.co.tz"})");
  const dev::Request request = server.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(Json::parse(request.body), Json({{"url", "https://www.zelvoran.co.tz/habari"}}));
}

TEST_F(LinkFetch, OnlyAJpegThumbIsKept) {
  // A PNG thumb turns into a null image, yet the rest of the preview survives.
  const std::vector<std::pair<std::string, Json>> cases = {
      {R"({"success":true,"preview":{"title":"T","description":"D","thumb":"data:image/jpeg;base64,AAAA"}})",
       "data:image/jpeg;base64,AAAA"},
      {R"({"success":true,"preview":{"title":"T","thumb":"data:image/png;base64,AAAA"}})", nullptr},
  };
  for (const auto& [body, image] : cases) {
    server.control("api", "link_preview", dev::Control::answer(200, body, 1));
    const std::optional<Json> preview = fetch("https://a.tz");
    ASSERT_TRUE(preview) << body;
    EXPECT_EQ((*preview)["image"], image) << body;
  }
}

TEST_F(LinkFetch, AnyFailureGivesNoPreview) {
  // A null preview, a preview that is not an object, an error status and a body that is not JSON
  // must all end as nullopt, so a caller has one outcome to handle.
  const std::vector<std::pair<int, std::string>> answers = {
      {200, R"({"success":true,"preview":null})"},
      {200, R"({"success":true,"preview":"page"})"},
      {500, R"({"success":false,"error":"Could not open the page"})"},
      {200, "<html>"},
  };
  for (const auto& [status, body] : answers) {
    server.control("api", "link_preview", dev::Control::answer(status, body, 1));
    EXPECT_EQ(fetch("https://a.tz"), std::nullopt) << body;
  }
  EXPECT_EQ(fetch("ftp://a.tz"), std::nullopt);  // the fake server makes up previews of web pages only
}

}  // namespace
}  // namespace zv
