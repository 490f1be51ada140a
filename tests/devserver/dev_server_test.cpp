#include <httplib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "dev_server.h"

namespace zv::dev {
namespace {

TEST(DevServer, AnswersVersionAndRefusesUnknownActions) {
  DevServer server;
  const int port = server.start();
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);

  auto version = client.Get("/chat/app_auth?action=version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  const Json reply = Json::parse(version->body);
  EXPECT_EQ(reply["success"], true);
  EXPECT_EQ(reply["min_build"], 1);

  for (const char* path : {"/chat/api?action=nope", "/chat/app_auth?action=", "/chat/api?action=version"}) {
    auto unknown = client.Post(path, "{}", "application/json");
    ASSERT_TRUE(unknown) << path;
    EXPECT_EQ(unknown->status, 400) << path;
    EXPECT_EQ(unknown->body, R"({"success":false,"error":"Unknown action"})") << path;
  }
  server.stop();
}

// Replies are written by the server's own writer: the text must be the one dump() gives.
TEST(DevServer, WritesRepliesAsDumpDoes) {
  const Json values[] = {
      Json::object(),
      Json::array(),
      Json{{"z", 1}, {"a", {{"nested", Json::array({1, -2, 3.5, 1e300, -0.0, nullptr, true, false})}}}, {"e", Json::object()}},
      Json{{"max", std::numeric_limits<std::int64_t>::max()}, {"min", std::numeric_limits<std::int64_t>::min()},
           {"umax", std::numeric_limits<std::uint64_t>::max()}, {"zero", 0}, {"third", 1.0 / 3}},
      Json{{"plain", "abc ~!@#$%^&*()"}, {"quote", "a\"b"}, {"slash", "a\\b/c"}, {"controls", std::string("\t\n\x01\x1f\x7f", 5)},
           {"envelope", "{\"iv\":\"a+b/c=\",\"ct\":\"\\\"x\"}\b\f\r"},
           {"unicode", "K\u00e9\u20ac\U0001F600"}, {"", ""}, {"k\u00e9y\n", "v"}},
      Json::array({Json::binary({1, 2, 3}), Json::array({Json::array({Json::object()})})}),
  };
  for (const Json& value : values) EXPECT_EQ(Reply::json(value).body, value.dump()) << value.dump();
  // A large reply's text is the same too (its tree is freed apart).
  Json large = Json::object();
  for (int i = 0; i < 3000; ++i) large["k" + std::to_string(i)] = Json{{"body", std::string(100, 'x')}, {"n", i}};
  Json expected = large;
  const Reply reply = Reply::ok(std::move(large));
  EXPECT_GE(reply.body.size(), 256u * 1024);
  Json whole{{"success", true}};
  for (auto& [name, field] : expected.items()) whole[name] = field;
  EXPECT_EQ(reply.body, whole.dump());
  // Bytes that are not UTF-8 are refused as dump refuses them.
  EXPECT_THROW(Reply::json(Json{{"bad", "a\xff"}}), Json::type_error);
  EXPECT_THROW(Reply::json(Json{{"a\xc3", 1}}), Json::type_error);
}

TEST(DevServer, ChecksTheTokenAndLogsEveryRequest) {
  DevServer server;
  server.handle("api", "whoami", [](const Request& request) { return Reply::ok({{"user", request.user}}); });
  server.addSession("tok-1", "u1");
  ASSERT_GT(server.start(), 0);
  httplib::Client client("127.0.0.1", server.port());

  auto signedIn =
      client.Get("/chat/api?action=whoami&x=%2B1", {{"X-Zelvoran-Token", "tok-1"}, {"Cookie", "zv_lang=sw"}});
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->body, R"({"success":true,"user":"u1"})");

  auto stranger = client.Get("/chat/api?action=whoami", {{"X-Zelvoran-Token", "nope"}, {"Accept-Language", "sw"}});
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 401);
  EXPECT_EQ(stranger->body, R"({"success":false,"error":"Tafadhali ingia tena.","signin":true})");

  const std::vector<Request> log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/chat/api?action=whoami&x=%2B1");
  EXPECT_EQ(log[0].query.find("x")->second, "+1");
  EXPECT_EQ(log[0].token, "tok-1");
  EXPECT_EQ(log[0].language, "sw");
  EXPECT_EQ(log[1].token, "nope");
  EXPECT_EQ(server.count("api", "whoami"), 2);
}

TEST(DevServer, ControlsServeTheirNumberOfRequests) {
  DevServer server;
  ASSERT_GT(server.start(), 0);
  server.control("app_auth", "version", Control::answer(503, "down", 2));
  httplib::Client client("127.0.0.1", server.port());
  std::vector<int> statuses;
  for (int i = 0; i < 3; ++i) statuses.push_back(client.Get("/chat/app_auth?action=version")->status);
  EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200}));

  server.control("app_auth", "version", Control::dropped(Control::Drop::BeforeReading));
  EXPECT_FALSE(client.Get("/chat/app_auth?action=version"));
  server.clearControls();
  EXPECT_TRUE(client.Get("/chat/app_auth?action=version"));
}

TEST(DevServer, CompressesLargeRepliesWithGzipOnly) {
  DevServer server;
  const std::string large(64 * 1024, 'a');
  server.handle("app_auth", "large", [&](const Request&) { return Reply::ok({{"text", large}}); });
  std::string huge;  // over a megabyte of text that repeats only now and then
  for (int i = 0; huge.size() < 1100 * 1024; ++i) huge += std::to_string(i * 7919 % 100003) + (i % 17 ? " " : "\n");
  server.handle("app_auth", "huge", [&](const Request&) { return Reply::ok({{"text", huge}}); });
  server.handle("app_auth", "photo", [&](const Request&) {
    Reply reply;
    reply.body = large;
    reply.contentType = "image/jpeg";
    return reply;
  });
  ASSERT_GT(server.start(), 0);
  httplib::Client client("127.0.0.1", server.port());
  client.set_decompress(false);
  // A client on this machine gets the reply as it is, unless the server is told to pack for it too.
  auto plain = client.Get("/chat/app_auth?action=large", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(Json::parse(plain->body)["text"], large);
  server.setPackOnLoopback(true);
  struct Case {
    const char* action;
    const char* accepted;  // nullptr: no header
    const char* encoding;  // Content-Encoding of the reply
  };
  const Case cases[] = {
      {"large", "br", ""},
      {"large", "gzip, deflate, br", "gzip"},
      {"large", "br;q=1, gzip;q=0.5", "gzip"},
      {"large", "gzip;q=0", ""},
      {"large", nullptr, ""},
      {"version", "gzip, br", ""},  // small replies go plain
      {"photo", "gzip", ""},        // so do bytes that do not compress
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (c.accepted) headers.emplace("Accept-Encoding", c.accepted);
    auto reply = client.Get(std::string("/chat/app_auth?action=") + c.action, headers);
    ASSERT_TRUE(reply) << c.action << " " << (c.accepted ? c.accepted : "-");
    EXPECT_EQ(reply->get_header_value("Content-Encoding"), c.encoding) << (c.accepted ? c.accepted : "-");
    if (std::string(c.encoding).empty() && std::string(c.action) == "large") {
      EXPECT_EQ(Json::parse(reply->body)["text"], large);
    }
  }
  // The client's own decompression reads the gzip body back, also of a body packed in many slices.
  httplib::Client reading("127.0.0.1", server.port());
  for (const char* action : {"large", "huge"}) {
    auto unpacked = reading.Get(std::string("/chat/app_auth?action=") + action, {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(unpacked) << action;
    EXPECT_EQ(Json::parse(unpacked->body)["text"], action == std::string("large") ? large : huge) << action;
  }
  server.stop();
}

TEST(DevServer, KeepsOnlyTheLatestRequests) {
  DevServer server;
  ASSERT_GT(server.start(), 0);
  httplib::Client client("127.0.0.1", server.port());
  const int sent = static_cast<int>(DevServer::kLoggedRequests) + 5;
  for (int i = 0; i < sent; ++i) ASSERT_TRUE(client.Get("/chat/app_auth?action=version&n=" + std::to_string(i)));
  const std::vector<Request> log = server.requests();
  ASSERT_EQ(log.size(), DevServer::kLoggedRequests);
  EXPECT_EQ(log.front().query.find("n")->second, "5");
  EXPECT_EQ(log.back().query.find("n")->second, std::to_string(sent - 1));
  EXPECT_EQ(server.count("app_auth", "version"), static_cast<int>(DevServer::kLoggedRequests));
  server.stop();
}

TEST(DevServer, AScriptServesItsOutcomesInTurn) {
  DevServer server;
  ASSERT_GT(server.start(), 0);
  httplib::Client client("127.0.0.1", server.port());
  server.script("app_auth", "version",
                {Control::answer(503, "busy", 1), Control::dropped(Control::Drop::BeforeReading, 1),
                 Control::answer(200, R"({"success":true,"min_build":9})", 2)});
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    auto reply = client.Get("/chat/app_auth?action=version");
    seen.push_back(reply ? std::to_string(reply->status) + " " + reply->body : "dropped");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"503 busy", "dropped", R"(200 {"success":true,"min_build":9})",
                                            R"(200 {"success":true,"min_build":9})",
                                            R"(200 {"success":true,"min_build":1,"latest_build":1})"}));
}

}  // namespace
}  // namespace zv::dev
