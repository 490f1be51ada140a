#include <httplib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "chat_world.h"
#include "dev_server.h"
#include "ledger.h"
#include "money_once.h"
#include "shop_actions.h"
#include "side_world.h"
#include "staff_actions.h"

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


// ---- money and what the screens read ----

constexpr long long kSecond = 1'000'000;

// A running server with three signed-in people, a direct chat between the first two, and a money clock
// the test moves by hand.
class DevServerWorld : public ::testing::Test {
 protected:
  struct Answer {
    int status = 0;
    Json body;
  };

  void SetUp() override {
    ASSERT_GT(server_.start(), 0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
    server_.withWorld([&](World& world) {
      neema_ = world.addUser("+255712000001", "Neema Joseph", "pw-neema").id;
      baraka_ = world.addUser("+255712000002", "Baraka Mushi", "pw-baraka").id;
      zawadi_ = world.addUser("+255712000003", "Zawadi Said", "pw-zawadi").id;
      chat_ = chatsOf(world).addConversation("direct", "", true, {neema_, baraka_}).id;
      ledgerOf(world).clock = [now = now_] { return *now; };
    });
    for (const std::string& id : {neema_, baraka_, zawadi_}) server_.addSession("tok-" + id, id);
  }

  // Moves the money clock on.
  void pass(long long micros) {
    server_.withWorld([&](World&) { *now_ += micros; });
  }

  Answer get(const std::string& who, const std::string& action, const std::string& query = {}) {
    auto reply = client_->Get("/chat/api?action=" + action + query, {{"X-Zelvoran-Token", "tok-" + who}});
    return reply ? Answer{reply->status, Json::parse(reply->body)} : Answer{};
  }
  Answer post(const std::string& who, const std::string& action, const Json& body) {
    auto reply = client_->Post("/chat/api?action=" + action, {{"X-Zelvoran-Token", "tok-" + who}}, body.dump(),
                              "application/json");
    return reply ? Answer{reply->status, Json::parse(reply->body)} : Answer{};
  }

  // A Michango in the direct chat, as `fill` sets it further (in the world's lock).
  void addMichango(const std::string& id, const std::string& organiser, const std::string& title,
                   const std::function<void(World&, Michango&)>& fill) {
    server_.withWorld([&](World& world) {
      Michango& michango = sidesOf(world).michango[id];
      michango.id = id;
      michango.conversationId = chat_;
      michango.organiserId = organiser;
      michango.title = title;
      fill(world, michango);
    });
  }

  long long balanceOf(const std::string& who) { return get(who, "wallet").body["wallet"]["balance"].get<long long>(); }
  // The rows of the wallet's statement (this month's) and of the wallet page with this kind or label.
  std::vector<Json> statementRows(const std::string& who, const std::string& label) {
    std::vector<Json> rows;
    const Json statement = get(who, "wallet_statement").body["statement"];
    for (const Json& row : statement["entries"])
      if (row["label"] == label) rows.push_back(row);
    return rows;
  }
  std::vector<Json> walletEntries(const std::string& who, const std::string& kind) {
    std::vector<Json> rows;
    const Json wallet = get(who, "wallet").body["wallet"];
    for (const Json& entry : wallet["entries"])
      if (entry["kind"] == kind) rows.push_back(entry);
    return rows;
  }

  DevServer server_;
  std::unique_ptr<httplib::Client> client_;
  std::shared_ptr<long long> now_ = std::make_shared<long long>(1'800'000'000 * kSecond);
  std::string neema_, baraka_, zawadi_, chat_;
};

// A top-up prompt settles about 8 s after it was made, whether the app asks or not, or at the second
// status request if that comes first; the money moves once whatever the order.
TEST_F(DevServerWorld, ATopUpSettlesOnTheClockOrAtTheSecondQuestionOnce) {
  struct Step {
    long long wait;  // the clock moves on this much first
    int asks;        // then this many status requests
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the clock alone", {{8 * kSecond, 0}}},
      {"asked once, then the clock", {{0, 1}, {8 * kSecond, 0}}},
      {"asked twice before its time, then the clock", {{0, 2}, {20 * kSecond, 0}}},
      {"the clock, then asked", {{8 * kSecond, 3}}},
      {"asked at 4 s, then the clock", {{4 * kSecond, 1}, {4 * kSecond, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.withWorld([&](World& world) { setWallet(world, neema_, 3000); });
    const long long before = balanceOf(neema_);
    const std::size_t statementBefore = statementRows(neema_, "Top up").size();
    const Answer started = post(neema_, "wallet_topup", {{"amount", 20000}, {"phone", "0755 123 456"}});
    ASSERT_EQ(started.status, 200) << started.body.dump();
    const std::string id = started.body["topup"]["id"];
    EXPECT_EQ(started.body["topup"]["status"], "collecting");
    // Before its time it waits: listed on the wallet as on its way, nothing credited.
    pass(8 * kSecond - 1);
    const Json waiting = get(neema_, "wallet").body["wallet"];
    EXPECT_EQ(waiting["balance"], before);
    EXPECT_EQ(waiting["pending"].size(), 1u);
    pass(-(8 * kSecond - 1));
    for (const Step& step : c.steps) {
      pass(step.wait);
      for (int i = 0; i < step.asks; ++i) EXPECT_EQ(get(neema_, "wallet_topup_status", "&id=" + id).status, 200);
    }
    const Json wallet = get(neema_, "wallet").body["wallet"];
    EXPECT_EQ(wallet["balance"], before + 20000);
    EXPECT_TRUE(wallet["pending"].empty());
    const Json status = get(neema_, "wallet_topup_status", "&id=" + id).body;
    EXPECT_EQ(status["topup"]["status"], "paid");
    EXPECT_EQ(status["balance"], before + 20000);
    EXPECT_EQ(statementRows(neema_, "Top up").size(), statementBefore + 1);
    const std::vector<Json> rows = statementRows(neema_, "Top up");
    EXPECT_EQ(rows.back()["amount"], 20000);
    EXPECT_EQ(rows.back()["who"], "0755 123 456");
  }
}

// Whatever the clock, a paying number ending in 000 fails and one ending in 999 never settles.
TEST_F(DevServerWorld, ATopUpPromptsEndByThePayingNumberOnTheClock) {
  server_.withWorld([&](World& world) { setWallet(world, neema_, 3000); });
  const Answer failing = post(neema_, "wallet_topup", {{"amount", 5000}, {"phone", "0755 123 000"}});
  const Answer stuck = post(neema_, "wallet_topup", {{"amount", 6000}, {"phone", "0755 123 999"}});
  ASSERT_EQ(failing.status, 200);
  ASSERT_EQ(stuck.status, 200);
  pass(3600 * kSecond);
  const Json wallet = get(neema_, "wallet").body["wallet"];
  EXPECT_EQ(wallet["balance"], 3000);
  ASSERT_EQ(wallet["pending"].size(), 1u);
  EXPECT_EQ(wallet["pending"][0]["amount"], 6000);
  const Json failed = get(neema_, "wallet_topup_status", "&id=" + failing.body["topup"]["id"].get<std::string>()).body;
  EXPECT_EQ(failed["topup"]["status"], "failed");
  EXPECT_EQ(failed["topup"]["reason"], "The payment was cancelled on the phone.");
  EXPECT_EQ(get(neema_, "wallet_topup_status", "&id=" + stuck.body["topup"]["id"].get<std::string>()).body["topup"]["status"],
            "collecting");
  EXPECT_EQ(walletEntries(neema_, "topup").size(), 1u) << "only the seeded balance";
}

// A phone transfer moves on by the clock as by status requests: past the prompt at 4 s, delivered at
// 8 s, and by the paying number as the status requests script it.
TEST_F(DevServerWorld, PhoneTransfersMoveOnByTheClock) {
  const struct {
    const char* phone;
    const char* at4;  // the status 4 s after it was made, unasked
    const char* at8;  // and 8 s after
  } cases[] = {
      {"0755 123 456", "sending", "delivered"}, {"0755 123 000", "failed", "failed"},
      {"0755 123 997", "failed", "failed"},     {"0755 123 998", "sending", "sending"},
      {"0755 123 999", "collecting", "collecting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    const Answer started = post(neema_, "transfer_start",
                                {{"conv", chat_}, {"amount", 5000}, {"phone", c.phone}, {"to_phone", "0755 222 333"}});
    ASSERT_EQ(started.status, 200) << started.body.dump();
    const std::string id = started.body["transfer"]["id"];
    const auto statusNow = [&] {
      get(neema_, "wallet");  // any request: the server settles what is due first
      return server_.withWorld([&](World& world) { return sidesOf(world).transfers.at(id).status; });
    };
    pass(4 * kSecond - 1);
    EXPECT_EQ(statusNow(), "collecting");
    pass(1);
    EXPECT_EQ(statusNow(), c.at4);
    pass(4 * kSecond);
    EXPECT_EQ(statusNow(), c.at8);
    EXPECT_EQ(get(neema_, "transfer_status", "&id=" + id).body["transfer"]["status"], c.at8);
  }
}

// A Michango's automatic transfer delivered by the clock counts one payment, however often it is asked
// about afterwards; one asked about first is delivered by the clock too.
TEST_F(DevServerWorld, AnAutomaticMichangoTransferIsCountedOnce) {
  addMichango("mg1", baraka_, "Ada ya shule", [](World&, Michango& michango) { michango.autoPay = true; });
  for (const int asksFirst : {0, 1}) {
    SCOPED_TRACE(asksFirst);
    const Answer started = post(neema_, "transfer_start", {{"michango", "mg1"}, {"amount", 5000}, {"phone", "0755 123 456"}});
    ASSERT_EQ(started.status, 200) << started.body.dump();
    const std::string id = started.body["transfer"]["id"];
    for (int i = 0; i < asksFirst; ++i) get(neema_, "transfer_status", "&id=" + id);
    pass(8 * kSecond);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(neema_, "transfer_status", "&id=" + id).body["transfer"]["status"], "delivered");
  }
  const std::size_t counted = server_.withWorld([](World& world) {
    std::size_t automatic = 0;
    for (const Contribution& paid : sidesOf(world).michango.at("mg1").contributions) automatic += paid.method == "auto";
    return automatic;
  });
  EXPECT_EQ(counted, 2u);
}

// A Michango's payment prompt settles on the clock as a top-up does, whether the app asks or not, and
// counts once however often it is asked about; by the paying number, 998 fails and 999 stays waiting.
TEST_F(DevServerWorld, AMichangoPaymentPromptSettlesOnTheClockOnce) {
  addMichango("mg1", baraka_, "Ada ya shule", [](World&, Michango& michango) { michango.tovirex = true; });
  const struct {
    const char* phone;
    const char* settled;
  } cases[] = {{"0755 123 456", "confirmed"}, {"0755 123 998", "failed"}, {"0755 123 999", "pending"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    const Answer started = post(neema_, "michango_pay", {{"id", "mg1"}, {"amount", 2000}, {"phone", c.phone}});
    ASSERT_EQ(started.status, 200) << started.body.dump();
    const std::string id = started.body["contribution"];
    const auto statusNow = [&] {
      get(neema_, "wallet");  // any request: the server settles what is due first
      return server_.withWorld([&](World& world) {
        for (const Contribution& paid : sidesOf(world).michango.at("mg1").contributions)
          if (paid.id == id) return paid.status;
        return std::string("(none)");
      });
    };
    pass(8 * kSecond - 1);
    EXPECT_EQ(statusNow(), "pending");
    pass(1);
    EXPECT_EQ(statusNow(), c.settled);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(get(neema_, "michango_pay_status", "&id=" + id).body["status"], c.settled);
  }
  const long long held = server_.withWorld([](World& world) { return sidesOf(world).michango.at("mg1").held; });
  EXPECT_EQ(held, 2000) << "one payment kept for the organiser";
}

// A wallet order the shop marks finished pays the shop what its record shows, the total less the fee,
// once, with a statement row; the books stay balanced. Other ends pay the shop nothing.
TEST_F(DevServerWorld, AFinishedWalletOrderPaysTheShopOnce) {
  std::string mchicha;
  server_.withWorld([&](World& world) {
    addShop(world, zawadi_, "Mboga za Zawadi", "mboga-za-zawadi");
    mchicha = addProduct(world, zawadi_, "Mchicha", 4500, std::nullopt).id;
    setWallet(world, neema_, 50000);
  });
  const struct {
    const char* method;
    std::vector<const char*> steps;
    long long paid;  // to the shop's wallet
  } cases[] = {
      {"wallet", {"sent", "finished"}, 8820},
      {"wallet", {"finished"}, 8820},
      {"wallet", {"cancelled"}, 0},
      {"delivery", {"sent", "finished"}, 0},
  };
  int placed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.steps.back() + " after " + std::to_string(c.steps.size() - 1));
    const long long shopBefore = server_.withWorld([&](World& world) { return walletOf(world, zawadi_).value_or(0); });
    const std::size_t rowsBefore = statementRows(zawadi_, "Money from an order").size();
    char ref[32];
    std::snprintf(ref, sizeof ref, "%024x", ++placed);
    const Answer order = post(neema_, "shop_order_place",
                              {{"shop", zawadi_}, {"items", Json::array({Json{{"id", mchicha}, {"qty", 2}}})},
                               {"method", c.method}, {"note", ""}, {"total", 9000}, {"client_ref", ref}});
    ASSERT_EQ(order.status, 200) << order.body.dump();
    const std::string id = order.body["order"]["id"];
    Answer last;
    for (const char* to : c.steps) {
      last = post(zawadi_, "shop_order_status", {{"id", id}, {"to", to}});
      ASSERT_EQ(last.status, 200) << to << " " << last.body.dump();
    }
    // The seller's record: what the shop is told reaches its wallet.
    const Json& record = last.body["order"];
    EXPECT_EQ(record["total"], 9000);
    EXPECT_EQ(record["fee"], 180);
    // Asked again, or asked to finish once more, nothing more moves.
    EXPECT_EQ(post(zawadi_, "shop_order_status", {{"id", id}, {"to", c.steps.back()}}).status, 409);
    EXPECT_EQ(post(zawadi_, "shop_order_status", {{"id", id}, {"to", "finished"}}).status, 409);
    EXPECT_EQ(balanceOf(zawadi_), shopBefore + c.paid);
    const std::vector<Json> rows = statementRows(zawadi_, "Money from an order");
    ASSERT_EQ(rows.size(), rowsBefore + (c.paid > 0 ? 1 : 0));
    if (c.paid > 0) {
      EXPECT_EQ(rows.back()["amount"], record["total"].get<long long>() - record["fee"].get<long long>());
      EXPECT_EQ(rows.back()["who"], "Neema Joseph");
    }
    server_.withWorld([&](World& world) {
      const Books books = booksOf(world);
      EXPECT_TRUE(books.balanced()) << books.wallets << " + " << books.kept << " + " << books.fees << " against "
                                    << books.in << " - " << books.out;
      EXPECT_EQ(booksFault(world), "");
    });
  }
}


// A payout asked for in the app shows on the staff page by its Michango's title, as the demo's rows do,
// and stays in the organiser's own record.
TEST_F(DevServerWorld, APayoutRequestShowsStaffItsMichangosTitle) {
  addMichango("mg2", neema_, "Harusi ya Baraka", [&](World& world, Michango& michango) {
    michango.held = michango.available = 25000;
    moneyCameIn(world, 25000);
    seedStaffDemo(world, zawadi_, neema_, baraka_);
  });
  const Answer asked =
      post(neema_, "michango_payout", {{"id", "mg2"}, {"network", "mpesa"}, {"phone", "0755 123 456"}, {"name", "Neema Joseph"}});
  ASSERT_EQ(asked.status, 200) << asked.body.dump();
  const Json payouts = get(zawadi_, "michango_payouts").body["payouts"];
  ASSERT_EQ(payouts.size(), 4u);
  EXPECT_EQ(payouts[0]["michango"], "Harusi ya Baraka") << "newest first";
  EXPECT_EQ(payouts[0]["amount"], 25000);
  EXPECT_EQ(payouts[0]["organiser"], "Neema Joseph");
  EXPECT_EQ(payouts[3]["michango"], "Harusi ya Asha");
  const Json own = get(neema_, "michango_get", "&id=mg2").body["michango"]["payouts"];
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]["amount"], 25000);
  EXPECT_EQ(own[0]["status"], "requested");
}


// Read marks pass only between people who show them: a user who turns read receipts off is not shown
// to others as having read, and sees no one's marks either; the switch reaches both sides' next sync.
TEST_F(DevServerWorld, ReadReceiptsOffHoldBackReadMarksBothWays) {
  EXPECT_EQ(get(neema_, "bootstrap").body["me"]["read_receipts"], true) << "on for a new account";
  long long fromNeema = 0, fromBaraka = 0;
  server_.withWorld([&](World& world) {
    Conversation& chat = chatsOf(world).conversations.at(chat_);
    fromNeema = chatsOf(world).addMessage(chat, neema_, "text", "sealed-1").id;
    fromBaraka = chatsOf(world).addMessage(chat, baraka_, "text", "sealed-2").id;
  });
  ASSERT_EQ(post(baraka_, "read", {{"conv", chat_}, {"up_to", std::to_string(fromNeema)}}).status, 200);
  ASSERT_EQ(post(neema_, "read", {{"conv", chat_}, {"up_to", std::to_string(fromBaraka)}}).status, 200);
  // The chat as a user's list has it, from bootstrap or from a sync that still holds the stamp `cs`.
  const auto chatOf = [&](const Json& conversations) {
    for (const Json& conversation : conversations)
      if (conversation["id"] == chat_) return conversation;
    return Json();
  };
  const struct {
    bool neema, baraka;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}, {true, true}};
  bool neemaWas = true, barakaWas = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Neema ") + (c.neema ? "on" : "off") + ", Baraka " + (c.baraka ? "on" : "off"));
    std::string cs[2];
    for (int i = 0; i < 2; ++i) cs[i] = get(i == 0 ? neema_ : baraka_, "sync", "&lite=1").body["cs"];
    const Answer neemaSaid = post(neema_, "privacy", {{"read_receipts", c.neema}});
    const Answer barakaSaid = post(baraka_, "privacy", {{"read_receipts", c.baraka}});
    EXPECT_EQ(neemaSaid.body["me"]["read_receipts"], c.neema);
    EXPECT_EQ(barakaSaid.body["me"]["read_receipts"], c.baraka);
    EXPECT_EQ(get(neema_, "bootstrap").body["me"]["read_receipts"], c.neema);
    const bool shown = c.neema && c.baraka;
    const bool changed = c.neema != neemaWas || c.baraka != barakaWas;
    const std::string ownMessage[2] = {std::to_string(fromNeema), std::to_string(fromBaraka)};
    for (int i = 0; i < 2; ++i) {
      const std::string& who = i == 0 ? neema_ : baraka_;
      const Json chat = chatOf(get(who, "bootstrap").body["conversations"]);
      ASSERT_TRUE(chat.is_object());
      EXPECT_EQ(chat.contains("others_read"), shown) << i;
      if (shown) {
        EXPECT_EQ(chat["others_read"], ownMessage[i]) << i;
      }
      const Json synced = get(who, "sync", "&lite=1&cs=" + cs[i]).body;
      EXPECT_EQ(synced.contains("conversations"), changed) << i;
      if (changed) {
        EXPECT_EQ(chatOf(synced["conversations"]).contains("others_read"), shown) << i;
      }
    }
    // Who has read Neema's message, as its info says.
    const Json info = post(neema_, "message_info", {{"id", std::to_string(fromNeema)}}).body;
    EXPECT_EQ(info["read"].size(), shown ? 1u : 0u);
    EXPECT_EQ(info["delivered"].size(), shown ? 0u : 1u);
    neemaWas = c.neema;
    barakaWas = c.baraka;
  }
}

}  // namespace
}  // namespace zv::dev
