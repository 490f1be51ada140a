// The chat engine against the in-process fake server: loads and polls of two or three users who
// exchange sealed messages, key sharing and rotation, edits, lifetime; and taking in replies directly.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "net/api.h"
#include "chat_core/bootstrap.h"
#include "chat_fixture.h"
#include "chat/chat_list.h"
#include "sealed_seed.h"
#include "qt_print.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using dev::World;
using test::failureOf;
using test::wait;

class ChatCoreTest : public test::ChatFixture {};

TEST_F(ChatCoreTest, DirectChatCarriesSealedMessagesBothWays) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  const QString first = send(amina(), chat, "Habari Baraka");
  EXPECT_EQ(amina().core->after(), first);
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"text:Habari Baraka"});

  const QSet<QString> changed = wait(baraka().core->check());
  EXPECT_TRUE(changed.contains(chat));
  EXPECT_EQ(texts(*baraka().core, chat), QStringList{"text:Habari Baraka"});
  EXPECT_EQ(baraka().core->thread(chat)->messages[0].senderName, QString("Amina"));
  send(baraka(), chat, "Nzuri, asante");
  wait(amina().core->check());
  EXPECT_EQ(texts(*amina().core, chat), (QStringList{"text:Habari Baraka", "text:Nzuri, asante"}));

  // The server holds envelopes only, and a poll after my own send brings nothing twice.
  server_.withWorld([](World& world) {
    for (const dev::StoredMessage& message : dev::chatsOf(world).messages)
      EXPECT_EQ(message.body.find("Habari"), std::string::npos);
  });
  EXPECT_TRUE(wait(amina().core->check()).isEmpty());
  EXPECT_EQ(amina().core->thread(chat)->messages.size(), 2u);
}

// Chats sealed by the fake server's demo seeding open with the app's own code. A load shows the chats
// the list has room for at once; the others' histories come in after it, all before a poll takes in
// anything new.
TEST_F(ChatCoreTest, ALargeSealedLoadTakesTheChatsInSightFirstAndTheOthersBeforeThePoll) {
  constexpr std::size_t kChats = kChatsInSight + 16, kRows = 6;
  amina().core->chatsInSight = [] { return kRows; };
  const dev::SeedPerson me{amina().id.toStdString(), amina().identity.publicKey.toStdString(), amina().scalar};
  server_.withWorld([&](World& world) { dev::seedSealedChats(world, me, kChats); });
  QSet<QString> later;
  int told = 0;
  amina().core->onHistories = [&](const QSet<QString>& ids) {
    later.unite(ids);
    ++told;
  };
  wait(amina().core->load());
  ASSERT_EQ(amina().core->conversations().size(), kChats);
  const std::vector<ThreadPtr> top = ranked(amina().core->list());
  QSet<QString> inSight;
  for (std::size_t i = 0; i < kRows; ++i) {
    inSight.insert(top[i]->id());
    EXPECT_EQ(top[i]->messages.size(), 3u) << i;
  }
  EXPECT_FALSE(later.intersects(inSight));

  wait(amina().core->check());
  EXPECT_FALSE(amina().core->decoding());
  // Those still decoding when the list showed are taken a slice at a time, and told in one go.
  EXPECT_LE(told, 1);
  const QStringList lines{"text:Habari! Umefika salama?", "text:Nzuri sana, asante. Tuonane kesho.",
                          "text:Sawa, saa nne asubuhi."};
  for (const ThreadPtr& thread : amina().core->conversations()) {
    EXPECT_TRUE(thread->e2e());
    EXPECT_EQ(texts(*amina().core, thread->id()), lines) << thread->id().toStdString();
  }
  // The keys came with the histories: sending needs no key opened again.
  EXPECT_TRUE(amina().core->keyCache().holds(top.back()->id(), 1));
}

// The chats in sight are decoded while the rest of the reply is still being noted. A copy of an older
// key wrapped by someone who has left since opens when that person is known from anywhere in the
// reply, as it would once the whole reply is noted.
TEST_F(ChatCoreTest, AChatInSightTrustsItsKeysByTheWholeReply) {
  const QString direct = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  const QByteArray older = ZvCrypto::randomBytes(32), current = ZvCrypto::randomBytes(32);
  const QString group = server_.withWorld([&](World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    dev::Conversation& made =
        chats.addConversation("group", "Kazi", true, {amina().id.toStdString(), neema().id.toStdString()});
    const std::string me = amina().id.toStdString();
    // Baraka shared the first key and has left; Neema shared the current one.
    chats.giveKey(made, me, 1,
                  {ZvCrypto::wrapChatKey(older, baraka().scalar, amina().identity.publicKey).toStdString(),
                   baraka().identity.publicKey.toStdString()});
    chats.giveKey(made, me, 2,
                  {ZvCrypto::wrapChatKey(current, neema().scalar, amina().identity.publicKey).toStdString(),
                   neema().identity.publicKey.toStdString()});
    made.keyVersion = 2;
    const QString id = QString::fromStdString(made.id);
    for (const auto& [key, version, words] :
         {std::tuple{older, 1, "Zamani"}, std::tuple{current, 2, "Sasa"}})
      chats.addMessage(made, neema().id.toStdString(), "encrypted",
                       ZvCrypto::encryptMessage(key, id, neema().id, Json{{"t", "text"}, {"text", words}}, version)
                           .toStdString());
    return id;
  });
  amina().core->chatsInSight = [] { return std::size_t{1}; };
  wait(amina().core->load());
  const std::vector<ThreadPtr> top = ranked(amina().core->list());
  ASSERT_EQ(top.size(), 2u);
  ASSERT_EQ(top[0]->id(), group);
  ASSERT_EQ(top[1]->id(), direct);
  EXPECT_EQ(texts(*amina().core, group), (QStringList{"text:Zamani", "text:Sasa"}));
}

// The device memory can change while a reply is read on a worker (a poll takes in a record meanwhile):
// the reply is then noted again, in the engine's own memory, and neither loses what it brought.
TEST_F(ChatCoreTest, AMemoryThatChangedWhileTheReplyWasReadKeepsBoth) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  ChatCore& core = *amina().core;
  const auto takeIn = [&core](const std::function<void()>& meanwhile) {
    Json reply = wait(core.api().get("bootstrap"));
    const std::shared_ptr<BootstrapWork> work = readBootstrap(reply, core._readingFrom(kChatsInSight));
    meanwhile();
    decodeHere(*work);
    core._takeBootstrap(std::move(reply), work);
    core._takeReading(*work);
  };
  const Json juma{{"id", "u-meanwhile"}, {"name", "Juma"}, {"public_key", "key-juma"}};
  const auto pollMeanwhile = [&](const char* id) {
    core._chats(Json::array({Json{{"id", id}, {"type", "direct"}, {"e2e", true}, {"other", juma}}}));
  };
  takeIn([&] { pollMeanwhile("c-meanwhile"); });
  EXPECT_TRUE(core.e2eSeen().contains(chat));
  EXPECT_TRUE(core.e2eSeen().contains("c-meanwhile"));
  EXPECT_EQ(core.knownKeys(baraka().id), QStringList{baraka().identity.publicKey});
  EXPECT_EQ(core.knownKeys("u-meanwhile"), QStringList{"key-juma"});
  EXPECT_EQ(texts(core, chat), QStringList{});
  // A key changed while the memory moved on is still told, under the name the conversation gives.
  const ZvIdentity swapped = ZvCrypto::generateIdentity();
  server_.withWorld(
      [&](World& world) { world.userById(baraka().id.toStdString())->publicKey = swapped.publicKey.toStdString(); });
  takeIn([&] { pollMeanwhile("c-other"); });
  EXPECT_EQ(core.knownKeys(baraka().id), (QStringList{baraka().identity.publicKey, swapped.publicKey}));
  const QStringList told = texts(core, chat);
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].startsWith("system:") && told[0].contains("Baraka")) << told[0].toStdString();
  // With nothing changed meanwhile, the reading's memory is taken as it is.
  takeIn([] {});
  EXPECT_TRUE(core.e2eSeen().contains("c-meanwhile"));
  EXPECT_EQ(core.knownKeys("u-meanwhile"), QStringList{"key-juma"});
}

TEST_F(ChatCoreTest, GroupOfThreeReadsEachOther) {
  const QString group = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  for (Person& person : people_) wait(person.core->load());
  send(amina(), group, "Kikao ni saa nne");
  send(neema(), group, "Nitafika");
  wait(baraka().core->check());
  EXPECT_EQ(texts(*baraka().core, group), (QStringList{"text:Kikao ni saa nne", "text:Nitafika"}));
  EXPECT_EQ(baraka().core->thread(group)->nameOf(neema().id), QString("Neema"));
}

TEST_F(ChatCoreTest, ANewMemberGetsTheKeyOnceAndReadsTheHistory) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  send(amina(), group, "Karibu");
  wait(amina().core->api().post("group_add", Json{{"conv", group}, {"members", {{{"user_id", neema().id}}}}}));
  wait(amina().core->check());
  EXPECT_EQ(server_.count("api", "share_key"), 1);
  wait(amina().core->check(true));  // the server no longer asks
  EXPECT_EQ(server_.count("api", "share_key"), 1);

  wait(neema().core->load());
  EXPECT_TRUE(neema().core->thread(group)->hasKey());
  EXPECT_EQ(texts(*neema().core, group), QStringList{"text:Karibu"});
}

TEST_F(ChatCoreTest, RemovingAMemberRotatesTheGroupKey) {
  const QString group = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  for (Person& person : people_) wait(person.core->load());
  send(amina(), group, "Kabla");
  wait(amina().core->api().post("group_remove", Json{{"conv", group}, {"user_id", neema().id}}));
  wait(amina().core->check());
  EXPECT_EQ(server_.count("api", "group_rekey"), 1);
  const dev::Request rekey = server_.requests().back();
  const Json sent = Json::parse(rekey.body);
  EXPECT_EQ(sent["version"], 1);  // the version being replaced
  EXPECT_EQ(sent["keys"].size(), 2u);

  wait(amina().core->check());
  EXPECT_EQ(amina().core->thread(group)->keyVersion(), 2);
  EXPECT_FALSE(amina().core->keyCache().holds(group, 1));
  send(amina(), group, "Baada");
  wait(baraka().core->check());
  EXPECT_EQ(texts(*baraka().core, group), (QStringList{"text:Kabla", "text:Baada"}));
  wait(neema().core->check());
  EXPECT_EQ(neema().core->thread(group), nullptr);
  EXPECT_EQ(server_.count("api", "group_rekey"), 1);
}

TEST_F(ChatCoreTest, EveryTenthPollIsAFullCheckWithTheStampsEchoed) {
  conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  server_.clearRequests();
  for (int poll = 1; poll <= 20; ++poll) wait(amina().core->check(poll % 10 == 0));
  const std::vector<dev::Request> polls = syncRequests();
  ASSERT_EQ(polls.size(), 20u);
  const QRegularExpression lite(R"(action=sync&after=[^&]*&since=[^&]*&lite=1&cs=[^&]*$)");
  const QRegularExpression full(R"(action=sync&after=[^&]*&since=[^&]*&cs=[^&]*&ss=[^&]*&ks=[^&]*$)");
  for (std::size_t i = 0; i < polls.size(); ++i) {
    const QString target = QString::fromStdString(polls[i].target);
    EXPECT_TRUE(((i + 1) % 10 == 0 ? full : lite).match(target).hasMatch()) << polls[i].target;
  }
  // The stamps the first polls received are the ones sent back later.
  EXPECT_EQ(polls[1].query.find("cs")->second, amina().core->cs().toStdString());
  EXPECT_EQ(polls[19].query.find("ss")->second, amina().core->ss().toStdString());
  EXPECT_FALSE(amina().core->ks().isEmpty());
}

TEST_F(ChatCoreTest, EditsReplaceTheHeldMessageInPlace) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  const QString id = send(amina(), chat, "Kesho saa tatu");
  send(amina(), chat, "Usichelewe");
  wait(baraka().core->check());
  ThreadPtr thread = amina().core->thread(chat);
  const QString body = ZvCrypto::encryptMessage(amina().core->_key(*thread, 1), chat, amina().id,
                                                Json{{"t", "text"}, {"text", "Kesho saa nne"}}, 1);
  wait(amina().core->api().post("edit_message", Json{{"id", id}, {"body", body}}));
  EXPECT_TRUE(wait(baraka().core->check()).contains(chat));
  EXPECT_EQ(texts(*baraka().core, chat), (QStringList{"text:Kesho saa nne", "text:Usichelewe"}));
  EXPECT_TRUE(baraka().core->thread(chat)->messages[0].edited);

  // A change of a message that is not held adds nothing.
  Json change = Json{{"id", "999"}, {"conversation_id", chat}, {"type", "encrypted"}, {"body", body},
                     {"sender_id", amina().id}, {"created_at", "2024-05-01T06:30:00Z"}};
  baraka().core->_takeSyncTail(Json{{"changes", {change}}});
  EXPECT_EQ(baraka().core->thread(chat)->messages.size(), 2u);
}

TEST_F(ChatCoreTest, ASignInFailureMidPollLeavesTheEngineAsItWas) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  send(amina(), chat, "Habari");
  wait(amina().core->check());
  const QString after = amina().core->after(), cs = amina().core->cs(), since = amina().core->since();
  server_.removeSession("tok-" + amina().id.toStdString());
  send(baraka(), chat, "Uko?");
  const std::optional<ApiException> failure = failureOf<ApiException>(amina().core->check());
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->signIn());
  EXPECT_EQ(amina().core->after(), after);
  EXPECT_EQ(amina().core->cs(), cs);
  EXPECT_EQ(amina().core->since(), since);
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"text:Habari"});
  // A load that fails the same way leaves everything too.
  EXPECT_TRUE(failureOf<ApiException>(amina().core->load())->signIn());
  EXPECT_EQ(amina().core->conversations().size(), 1u);
}

TEST_F(ChatCoreTest, ConversationsKeepTheirObjectAcrossLoadsAndSyncs) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  const ThreadPtr held = amina().core->thread(group);
  send(amina(), group, "Moja");
  wait(amina().core->load());
  EXPECT_EQ(amina().core->thread(group), held);
  EXPECT_EQ(texts(*amina().core, group), QStringList{"text:Moja"});  // not twice

  // Dropped from the list while a view holds it, then back: the same object, its history anew.
  wait(baraka().core->api().post("group_remove", Json{{"conv", group}, {"user_id", amina().id}}));
  EXPECT_TRUE(wait(amina().core->check()).contains(group));
  EXPECT_EQ(amina().core->thread(group), nullptr);
  EXPECT_NE(amina().core->thread(chat), nullptr);
  wait(baraka().core->load());
  wait(baraka().core->api().post("group_add", Json{{"conv", group}, {"members", {{{"user_id", amina().id}}}}}));
  wait(amina().core->check());
  EXPECT_EQ(amina().core->thread(group), held);
  EXPECT_TRUE(held->messages.empty());
}

TEST_F(ChatCoreTest, AClosedEngineTakesNothingFromAPendingPoll) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  wait(baraka().core->load());
  send(baraka(), chat, "Habari");
  server_.control("api", "sync", Control::delayed(std::chrono::milliseconds(300)));
  auto poll = amina().core->check();
  amina().core->close();
  EXPECT_TRUE(wait(std::move(poll)).isEmpty());
  EXPECT_TRUE(amina().core->thread(chat)->messages.empty());
}

TEST_F(ChatCoreTest, IncomingCallsGoToTheirHandler) {
  conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  std::vector<Json> rung;
  amina().core->onIncomingCall = [&](const Json& call) { rung.push_back(call); };
  server_.withWorld([&](World& world) {
    dev::chatsOf(world).ringing[amina().id.toStdString()].push_back({{"id", "call-1"}, {"kind", "voice"}});
  });
  wait(amina().core->check());
  wait(amina().core->check());
  ASSERT_EQ(rung.size(), 1u);
  EXPECT_EQ(rung[0]["id"], "call-1");
  amina().core->_takeSyncTail(Json{{"incoming_call", "call-2"}});  // not an object
  EXPECT_EQ(rung.size(), 1u);
}

TEST_F(ChatCoreTest, ReopenFindsConversationsOnlyWhenNeeded) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  server_.clearRequests();
  EXPECT_NE(wait(amina().core->reopen(chat)), nullptr);
  EXPECT_TRUE(server_.requests().empty());

  EXPECT_EQ(wait(amina().core->reopen("c-missing")), nullptr);
  EXPECT_EQ(server_.count("api", "show_chat"), 1);
  EXPECT_EQ(server_.count("api", "sync"), 0);

  const QString later = conversation("group", {&baraka(), &amina()}, {&baraka(), &amina()});
  EXPECT_NE(wait(amina().core->reopen(later)), nullptr);
  EXPECT_EQ(server_.count("api", "sync"), 1);
}


// A poll's records read on a worker count as compared only while the conversation still holds the very
// record they were compared with; a record replaced meanwhile is compared again here.
TEST(ChatCorePolledTest, AComparisonOnAWorkerHoldsOnlyForTheRecordItSaw) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), QStringLiteral("u-me"), QByteArray());
  const auto record = [](const char* id, const char* title) {
    return Json{{"id", id}, {"type", "group"}, {"title", title}, {"e2e", false}};
  };
  core->_chats(Json::array({record("a", "A"), record("b", "B"), record("c", "C")}));
  const auto held = [&](const char* id) { return core->thread(QString::fromLatin1(id))->sharedData(); };
  const auto older = held("b");
  core->thread(QStringLiteral("b"))->setData(record("b", "B2"));  // after the worker compared
  const std::vector<ChatCore::PolledChat> polled{{QStringLiteral("a"), false, true, held("a")},
                                                 {QStringLiteral("b"), false, true, older},
                                                 {QStringLiteral("c"), false, false, held("c")}};
  const QSet<QString> touched = core->_chats(Json::array({record("a", "A"), record("b", "B"), record("c", "C3")}), &polled);
  EXPECT_EQ(touched, (QSet<QString>{QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(core->thread(QStringLiteral("b"))->name(), QStringLiteral("B"));
  EXPECT_EQ(core->thread(QStringLiteral("c"))->name(), QStringLiteral("C3"));
  // A reading that does not match the list (one entry short) is not used: everything is compared here.
  const std::vector<ChatCore::PolledChat> short1{{QStringLiteral("a"), false, true, held("a")}};
  EXPECT_EQ(core->_chats(Json::array({record("a", "A2"), record("b", "B"), record("c", "C3")}), &short1),
            QSet<QString>{QStringLiteral("a")});
}

}  // namespace
}  // namespace zv
