// The fake server's call relay, spoken to over HTTP as the clients speak to it.
#include <httplib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "call_actions.h"
#include "group_call_actions.h"
#include "chat_world.h"
#include "dev_server.h"
#include "turn_relay.h"

namespace zv::dev {
namespace {

class CallRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.withWorld([&](World& world) {
      a_ = world.addUser("+255712000001", "Amina", "pw").id;
      b_ = world.addUser("+255712000002", "Baraka", "pw").id;
      n_ = world.addUser("+255712000003", "Neema", "pw").id;
      ChatWorld& chats = chatsOf(world);
      chat_ = chats.addConversation("direct", "", true, {a_, b_}).id;
      group_ = chats.addConversation("group", "Familia", true, {a_, b_, n_}).id;
    });
    server_.addSession("tok-a", a_);
    server_.addSession("tok-b", b_);
    server_.addSession("tok-b2", b_);  // Baraka's second device
    server_.addSession("tok-n", n_);
    ASSERT_GT(server_.start(), 0);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
  }

  Json post(const std::string& token, const std::string& action, const Json& body, int status = 200) {
    auto reply = client_->Post("/chat/api?action=" + action, {{"X-Zelvoran-Token", token}}, body.dump(), "application/json");
    EXPECT_TRUE(reply);
    if (!reply) return Json();
    EXPECT_EQ(reply->status, status) << action << " " << reply->body;
    return Json::parse(reply->body);
  }
  Json get(const std::string& token, const std::string& action, const std::string& query = {}, int status = 200) {
    auto reply = client_->Get("/chat/api?action=" + action + query, {{"X-Zelvoran-Token", token}});
    EXPECT_TRUE(reply);
    if (!reply) return Json();
    EXPECT_EQ(reply->status, status) << action << " " << reply->body;
    return Json::parse(reply->body);
  }
  Json poll(const std::string& token, const std::string& call, const std::string& after = "") {
    return get(token, "call_poll", "&call=" + call + "&after=" + after);
  }
  std::string start(const std::string& token, const std::string& kind = "voice") {
    const Json reply = post(token, "call_start", {{"conv", chat_}, {"kind", kind}, {"offer", "sealed-offer-" + token}});
    return reply.value("call_id", "");
  }

  DevServer server_;
  std::unique_ptr<httplib::Client> client_;
  std::string a_, b_, n_, chat_, group_;
};

TEST_F(CallRelayTest, RelaysACallBetweenTheTwoPeopleOfAChat) {
  EXPECT_EQ(get("tok-a", "ice")["ice_servers"], Json::array());
  const std::string id = start("tok-a", "video");
  ASSERT_FALSE(id.empty());
  // The call rides every sync of the person called, on each device, until it is answered.
  for (const char* token : {"tok-b", "tok-b", "tok-b2"}) {
    const Json sync = get(token, "sync", "&lite=1");
    ASSERT_TRUE(sync.contains("incoming_call")) << token;
    EXPECT_EQ(sync["incoming_call"], (Json{{"id", id}, {"conversation_id", chat_}, {"kind", "video"},
                                           {"offer", "sealed-offer-tok-a"}, {"caller_id", a_}}));
  }
  EXPECT_FALSE(get("tok-a", "sync", "&lite=1").contains("incoming_call"));
  EXPECT_EQ(poll("tok-a", id)["status"], "ringing");

  post("tok-b", "call_answer", {{"call", id}, {"answer", "sealed-answer"}});
  EXPECT_FALSE(get("tok-b", "sync", "&lite=1").contains("incoming_call"));
  // "answered" reaches Baraka's other device; the answer reaches Amina behind her cursor.
  EXPECT_EQ(poll("tok-b2", id)["status"], "answered");
  EXPECT_EQ(poll("tok-b2", id)["signals"], Json::array());
  Json first = poll("tok-a", id);
  ASSERT_EQ(first["signals"].size(), 1u);
  EXPECT_EQ(first["signals"][0]["kind"], "answer");
  EXPECT_EQ(first["signals"][0]["payload"], "sealed-answer");
  const std::string cursor = first["signals"][0]["id"];
  EXPECT_EQ(poll("tok-a", id, cursor)["signals"], Json::array());
  // A route restart and its answer, each to the other side, in order.
  post("tok-a", "call_signal", {{"call", id}, {"kind", "offer"}, {"payload", "restart-1"}});
  post("tok-b", "call_signal", {{"call", id}, {"kind", "answer"}, {"payload", "restart-answer-1"}});
  EXPECT_EQ(poll("tok-b", id, cursor)["signals"][0]["payload"], "restart-1");
  EXPECT_EQ(poll("tok-a", id, cursor)["signals"].size(), 1u);
  EXPECT_EQ(poll("tok-a", id, cursor)["signals"][0]["payload"], "restart-answer-1");

  const Json ended = post("tok-a", "call_end", {{"call", id}, {"result", "cancelled"}});
  EXPECT_EQ(poll("tok-b", id)["status"], "ended");
  ASSERT_EQ(ended["calls"].size(), 1u);
  EXPECT_EQ(ended["calls"][0]["direction"], "outgoing");
  EXPECT_EQ(ended["calls"][0]["result"], "ended");
  EXPECT_EQ(ended["calls"][0]["other_name"], "Baraka");
  const Json history = get("tok-b", "bootstrap")["calls"];
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["direction"], "incoming");
  EXPECT_EQ(history[0]["other_id"], a_);
  // Signals after the end are refused.
  post("tok-a", "call_signal", {{"call", id}, {"kind", "offer"}, {"payload", "late"}}, 409);
}

TEST_F(CallRelayTest, EndingsSetTheStatusBothSidesSee) {
  struct Case {
    const char* token;
    const char* action;
    const char* result;
    const char* status;
  };
  const Case cases[] = {
      {"tok-a", "call_end", "no_answer", "no_answer"},
      {"tok-a", "call_end", "cancelled", "cancelled"},
      {"tok-b", "call_decline", "", "declined"},
      {"tok-b2", "call_end", "cancelled", "declined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.result);
    const std::string id = start("tok-a");
    Json body{{"call", id}};
    if (*c.result) body["result"] = c.result;
    post(c.token, c.action, body);
    EXPECT_EQ(poll("tok-a", id)["status"], c.status);
    EXPECT_EQ(poll("tok-b", id)["status"], c.status);
    EXPECT_FALSE(get("tok-b", "sync", "&lite=1").contains("incoming_call"));
    post("tok-b", "call_answer", {{"call", id}, {"answer", "late"}}, 409);
  }
}

TEST_F(CallRelayTest, GlareGivesTheirCallAndLateRingsAreMissed) {
  const std::string theirs = start("tok-b");
  const Json reply = post("tok-a", "call_start", {{"conv", chat_}, {"kind", "video"}, {"offer", "mine"}});
  EXPECT_FALSE(reply.contains("call_id"));
  EXPECT_EQ(reply["theirs"], (Json{{"id", theirs}, {"kind", "voice"}, {"offer", "sealed-offer-tok-b"}, {"caller_id", b_}}));
  // A call nobody ended rings no longer than the server's limit.
  server_.withWorld([](World& world) { callsOf(world).ringLimitMicros = 0; });
  EXPECT_FALSE(get("tok-a", "sync", "&lite=1").contains("incoming_call"));
  EXPECT_EQ(poll("tok-b", theirs)["status"], "missed");
}

TEST_F(CallRelayTest, RefusesWhatIsNotTheCallersOrCalleesToDo) {
  const std::string id = start("tok-a");
  get("tok-a", "call_poll", "&call=call999", 404);
  get("tok-n", "call_poll", "&call=" + id, 403);
  post("tok-n", "call_end", {{"call", id}, {"result", "cancelled"}}, 403);
  post("tok-a", "call_answer", {{"call", id}, {"answer", "x"}}, 403);
  post("tok-a", "call_decline", {{"call", id}}, 403);
  post("tok-b", "call_answer", {{"call", id}}, 400);
  post("tok-b", "call_signal", {{"call", id}, {"kind", "dance"}, {"payload", "x"}}, 400);
  post("tok-b", "call_signal", {{"call", id}, {"kind", "offer"}}, 400);
  post("tok-a", "call_end", {{"call", id}, {"result", "whatever"}}, 400);
  post("tok-a", "call_start", {{"conv", group_}, {"kind", "voice"}, {"offer", "x"}}, 400);
  post("tok-a", "call_start", {{"conv", chat_}, {"kind", "voice"}}, 400);
  post("tok-n", "call_start", {{"conv", chat_}, {"kind", "voice"}, {"offer", "x"}}, 403);
  server_.withWorld([&](World& world) { chatsOf(world).blocked[b_].insert(a_); });
  post("tok-a", "call_start", {{"conv", chat_}, {"kind", "voice"}, {"offer", "x"}}, 403);
  EXPECT_EQ(poll("tok-a", id)["status"], "ringing");
}

// The service's TURN relay: `ice` hands out its address with credentials for the asking user that
// expire, signed with the secret the relay shares (coturn's REST API).
TEST_F(CallRelayTest, IceHandsOutTheRelayWithTimeLimitedCredentials) {
  const TurnService turn{"127.0.0.1", 3478, "sekret", 600};
  server_.withWorld([&](World& world) { callsOf(world).turn = turn; });
  const Json servers = get("tok-a", "ice")["ice_servers"];
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]["urls"], Json::array({"turn:127.0.0.1:3478?transport=udp"}));
  const std::string user = servers[0]["username"];
  const long long expiry = std::stoll(user.substr(0, user.find(':')));
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(expiry, now + 600, 5);
  EXPECT_EQ(user.substr(user.find(':') + 1), a_);
  // The credential is the HMAC-SHA1 of the user name under the secret, in Base64.
  EXPECT_EQ(turnEntry(turn, a_, 1700000000)["credential"],
            turnEntry(TurnService{"127.0.0.1", 3478, "sekret", 0}, a_, 1700000600)["credential"]);
  EXPECT_NE(turnEntry(turn, a_, 1700000000)["credential"], turnEntry(turn, b_, 1700000000)["credential"]);
  EXPECT_EQ(turnEntry(TurnService{"h", 1, "key", 0}, "", 0)["credential"], "euh8WVvj/uruNTWmbGEAxkZqYV0=");
}

// The relay is reached over UDP: another program's TCP listener on the same port number neither keeps
// it from starting nor passes for it. (A relay that also opened TCP kept trying that port and never
// answered over UDP, while the listener made it look up.)
TEST(TurnRelayStart, AnswersOverUdpWhereAnotherProgramListensOnItsPortOverTcp) {
  if (!TurnRelay::available()) GTEST_SKIP() << "coturn is not installed (./zv deps installs it)";
  // A port free for UDP, held by a TCP listener.
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(udp, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(tcp, 1), 0);
  close(udp);
  const int port = ntohs(address.sin_port);

  TurnRelay relay;
  ASSERT_TRUE(relay.start(port));
  EXPECT_EQ(relay.service().port, port);
  EXPECT_TRUE(relay.answers());
  close(tcp);
}

// A member whose app stops polling (it died, or lost its network) leaves the call after the silence
// limit: the others no longer see them, the chat's count drops, and the last one out ends the call.
TEST_F(CallRelayTest, AGroupMemberWhoStopsPollingLeavesAfterTheSilenceLimit) {
  const std::string id = post("tok-a", "gcall_start", {{"conv", group_}, {"kind", "voice"}})["call_id"];
  post("tok-b", "gcall_join", {{"call", id}});
  const auto peopleOf = [&](const std::string& token) {
    return get(token, "gcall_poll", "&call=" + id + "&after=")["people"].size();
  };
  EXPECT_EQ(peopleOf("tok-a"), 1u);
  const auto silence = [&](const std::string& user) {
    server_.withWorld([&](World& world) { groupCallsOf(world).find(id)->heardAt[user] -= 21'000'000; });
  };
  silence(b_);
  EXPECT_EQ(peopleOf("tok-a"), 0u);
  EXPECT_EQ(get("tok-b", "gcall_poll", "&call=" + id + "&after=")["status"], "ended");
  EXPECT_EQ(get("tok-n", "sync", "&lite=1")["group_calls"][0]["people"], 1);
  // Polling keeps a member in: within the limit nobody leaves.
  server_.withWorld([&](World& world) { groupCallsOf(world).find(id)->heardAt[a_] -= 19'000'000; });
  EXPECT_EQ(get("tok-a", "gcall_poll", "&call=" + id + "&after=")["status"], "active");
  silence(a_);
  EXPECT_EQ(get("tok-n", "sync", "&lite=1")["group_calls"], Json::array());
  post("tok-n", "gcall_join", {{"call", id}}, 409);
}

}  // namespace
}  // namespace zv::dev
