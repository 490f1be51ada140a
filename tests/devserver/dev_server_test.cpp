#include <httplib.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zv::dev
