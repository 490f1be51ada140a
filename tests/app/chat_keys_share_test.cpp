// Key sharing and rotation edge cases, and taking in replies, with replies scripted on the fake server.
#include <gtest/gtest.h>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "dev_server.h"
#include "qt_print.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using dev::Control;
using dev::Reply;
using test::wait;

// One ChatCore, signed in as "me", talks to a local server whose sync answer the tests script. A
// single peer key pair serves for everybody who has a public key, even "me" in a member list, so
// people are told apart by id or by the number of requests.
class KeyShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.addSession("tok", "me");
    // The handler reads syncReply_ when a request comes in, so poll() can change the answer
    // without registering it again.
    server_.handle("api", "sync", [this](const dev::Request&) { return Reply::ok(syncReply_); });
    for (const char* action : {"share_key", "group_rekey"})
      server_.handle("api", action, [](const dev::Request&) { return Reply::ok(); });
    ASSERT_GT(server_.start(), 0);
    auto api = std::make_shared<ZeloApi>(QStringLiteral("tok"), QString::fromStdString(server_.baseUrl()));
    core_ = std::make_shared<ChatCore>(api, QStringLiteral("me"), myScalar_);
  }
  void TearDown() override { server_.stop(); }

  // A record of mine with my copy of the key, wrapped by a peer.
  Json record(const std::string& id, const std::string& type) {
    // The wrap pairs the peer's private scalar with my public key, so opening it takes my scalar
    // and the peer's public key, which goes along as wrapped_by_key.
    return Json{{"id", id}, {"type", type}, {"e2e", true}, {"key_version", 3},
                {"wrapped_key", ZvCrypto::wrapChatKey(key_, peerScalar_, me_.publicKey)},
                {"wrapped_by_key", peer_.publicKey}};
  }
  Json person(const std::string& id, bool needsKey, bool withKey = true) {
    Json out{{"id", id}, {"name", id}, {"needs_key", needsKey}};
    if (withKey) out["public_key"] = peer_.publicKey;
    return out;
  }
  void poll(Json conversations) {
    syncReply_ = {{"conversations", std::move(conversations)}, {"messages", Json::array()}};
    wait(core_->check());
  }

  dev::DevServer server_;
  ZvIdentity me_ = ZvCrypto::generateIdentity(), peer_ = ZvCrypto::generateIdentity();
  // Members are initialized in declaration order, so the scalars must stay below the identities
  // they are taken from.
  QByteArray myScalar_ = ZvCrypto::privateScalar(me_.privateKey);
  QByteArray peerScalar_ = ZvCrypto::privateScalar(peer_.privateKey);
  QByteArray key_ = ZvCrypto::randomBytes(32);
  Json syncReply_;
  std::shared_ptr<ChatCore> core_;
};

TEST_F(KeyShareTest, SharesGoOnlyToMembersWhoNeedThemAndCanTakeThem) {
  struct Case {
    const char* what;
    Json conversation;
    int shares;
  };
  // Conversations and people have fresh ids in each case, because a share that went through is not
  // sent again and a repeated pair could count 0 for the wrong reason.
  Json direct = record("d1", "direct"), keyless = record("d2", "direct"), group = record("g1", "group"),
       plain = record("g2", "group");
  direct["other"] = person("u1", true);
  keyless["other"] = person("u2", true, false);
  // "me" is the user itself and u5 needs nothing. That leaves u3 and u4, hence 2 shares.
  group["members"] = {person("me", true), person("u3", true), person("u4", true), person("u5", false)};
  plain["members"] = {person("u6", true)};
  // The record still has a wrapped key and a member in need with a public key, so the e2e flag
  // alone accounts for the 0.
  plain["e2e"] = false;
  const Case cases[] = {{"the other person", direct, 1},
                        {"no public key", keyless, 0},
                        {"two members, not me", group, 2},
                        {"not end to end", plain, 0}};
  for (const Case& c : cases) {
    server_.clearRequests();
    poll(Json::array({c.conversation}));
    EXPECT_EQ(server_.count("api", "share_key"), c.shares) << c.what;
  }
  // The key they get is the conversation's key, wrapped for them.
  server_.clearRequests();
  Json again = record("d3", "direct");
  again["other"] = person("u7", true);
  poll(Json::array({again}));
  const Json sent = Json::parse(server_.requests().back().body);
  EXPECT_EQ(ZvCrypto::unwrapChatKey(QString::fromStdString(sent["key"]), peerScalar_, me_.publicKey), key_);
  EXPECT_EQ(sent["for_key"], peer_.publicKey.toStdString());
}

TEST_F(KeyShareTest, ASuccessfulShareIsSentOnceAndAFailedOneAgain) {
  Json direct = record("d1", "direct");
  direct["other"] = person("u1", true);
  // The 500 is given once, then the ok answer from SetUp applies. Poll one fails, poll two
  // succeeds and poll three sends nothing, which makes 2 requests with the failed one included.
  server_.control("api", "share_key", Control::answer(500, R"({"success":false})", 1));
  poll(Json::array({direct}));
  poll(Json::array({direct}));
  poll(Json::array({direct}));
  EXPECT_EQ(server_.count("api", "share_key"), 2);
}

TEST_F(KeyShareTest, RotationWrapsForMembersWithKeysAndIsRetriedWhileAsked) {
  Json group = record("g1", "group");
  group["needs_rekey"] = true;
  group["members"] = {person("me", false), person("u1", false), person("u2", false, false)};
  Json keyless = group;
  keyless["id"] = "g2";
  // g2 asks for rotation as g1 does, but without a wrapped key there is nothing to rotate from.
  // The 2 requests expected below are g1's failed one and its retry.
  keyless.erase("wrapped_key");
  server_.control("api", "group_rekey", Control::answer(500, R"({"success":false})", 1));
  poll(Json::array({group, keyless}));
  poll(Json::array({group, keyless}));
  ASSERT_EQ(server_.count("api", "group_rekey"), 2);
  const Json sent = Json::parse(server_.requests().back().body);
  EXPECT_EQ(sent["conv"], "g1");
  // The version sent is the record's current key_version, not the next one.
  EXPECT_EQ(sent["version"], 3);
  // u2 has no public key to wrap for. My own copy is included, and needs_key, false for everyone
  // here, plays no part.
  ASSERT_EQ(sent["keys"].size(), 2u);
  EXPECT_EQ(sent["keys"][0]["user_id"], "me");
  EXPECT_EQ(sent["keys"][1]["user_id"], "u1");
}

TEST_F(KeyShareTest, RotationSkipsMembersWhosePublicKeyIsEmpty) {
  Json group = record("g1", "group");
  group["needs_rekey"] = true;
  Json empty = person("u2", false, false);
  empty["public_key"] = "";
  // The empty key sits in the middle to show that skipping a member does not end the loop or
  // disturb the order of the others.
  group["members"] = {person("me", false), empty, person("u1", false)};
  poll(Json::array({group}));
  ASSERT_EQ(server_.count("api", "group_rekey"), 1);
  const Json sent = Json::parse(server_.requests().back().body);
  ASSERT_EQ(sent["keys"].size(), 2u);
  EXPECT_EQ(sent["keys"][0]["user_id"], "me");
  EXPECT_EQ(sent["keys"][1]["user_id"], "u1");
}

TEST_F(KeyShareTest, ConversationsAndMessagesAreTakenIn) {
  Json a = record("a", "direct"), b = record("b", "direct");
  a["sort_at"] = "2024-05-02";
  b["sort_at"] = "2024-05-03";
  a["other"] = person("u1", false);
  b["other"] = person("u2", false);
  b["other"]["official"] = true;
  core_->_chats(Json::array({a, b}));
  EXPECT_EQ(core_->list().front()->id(), QString("b"));
  ASSERT_EQ(core_->people().size(), 1u);  // not the official account
  // people() yields conversations, so the id is "a" and not the person's "u1".
  EXPECT_EQ(core_->people()[0]->id(), QString("a"));

  // A new copy of one conversation's key drops only that conversation's opened keys.
  core_->_key(*core_->thread("a"), 3);
  core_->_key(*core_->thread("b"), 3);
  // The key inside is the same. The changed wrapped text is what drops the entry of a, while b
  // comes with its old text and keeps its entry.
  a["wrapped_key"] = ZvCrypto::wrapChatKey(key_, peerScalar_, me_.publicKey);
  core_->_chats(Json::array({a, b}));
  EXPECT_FALSE(core_->keyCache().holds("a", 3));
  EXPECT_TRUE(core_->keyCache().holds("b", 3));

  // A record of an unknown conversation moves the cursor and is not kept; a held id is replaced.
  const auto plain = [](const std::string& id, const std::string& conv, const std::string& words) {
    return Json{{"id", id}, {"conversation_id", conv}, {"type", "text"}, {"sender_id", "u1"},
                {"created_at", "2024-05-01T06:30:00Z"}, {"body", Json{{"t", "text"}, {"text", words}}.dump()}};
  };
  Json open = record("p", "group");
  open["e2e"] = false;
  core_->_chats(Json::array({a, b, open}));
  core_->_ingest(Json::array({plain("1", "p", "moja"), plain("2", "p", "mbili"), plain("3", "zz", "tatu")}));
  EXPECT_EQ(core_->after(), QString("3"));
  // Id 1 is behind the cursor by now and is still taken in. It replaces the text at its old place,
  // so the count stays 2.
  core_->_ingest(Json::array({plain("1", "p", "moja tena")}));
  const auto& messages = core_->thread("p")->messages;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, QString("moja tena"));

  // A list without a conversation removes it.
  core_->_chats(Json::array({a, open}));
  EXPECT_EQ(core_->thread("b"), nullptr);
  EXPECT_EQ(core_->conversations().size(), 2u);
}

TEST_F(KeyShareTest, MichangoMergeWhileOrdersAndDebtsAreReplaced) {
  // The string and the object with a numeric id are passed over, which leaves "m1" as the one id
  // returned.
  const Json first = Json::array({{{"id", "m1"}, {"title", "Harusi"}, {"raised", 10}}, "not an object", {{"id", 7}}});
  EXPECT_EQ(core_->keepMichango(first), QStringList{"m1"});
  // There is no title here: merging keeps "Harusi" and turns raised from 10 to 25.
  core_->keepMichango(Json::array({{{"id", "m1"}, {"raised", 25}}}));
  EXPECT_EQ(core_->michango()["m1"], (Json{{"id", "m1"}, {"title", "Harusi"}, {"raised", 25}}));
  core_->keepOrders(Json::array({{{"id", "o1"}, {"total", 5}, {"state", "new"}}}));
  // There is no total here: replacing the record loses the 5.
  core_->keepOrders(Json::array({{{"id", "o1"}, {"state", "paid"}}}));
  EXPECT_EQ(core_->orders()["o1"], (Json{{"id", "o1"}, {"state", "paid"}}));
  EXPECT_TRUE(core_->keepDebts(Json()).isEmpty());
}

}  // namespace
}  // namespace zv
