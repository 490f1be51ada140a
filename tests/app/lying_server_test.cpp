// The chat engine against a server that lies or stumbles: a conversation whose end-to-end mark is
// taken away, a chat key wrapped by a stranger, a person's public key swapped, a history that comes
// round again; an outbox that cannot be saved, busy answers during a flush, and sends retried after a
// lost reply.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/api.h"
#include "chat_core/bootstrap.h"
#include "chat/chat_list.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "sealed_seed.h"
#include "account/vault.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using dev::Control;
using dev::World;
using test::failureOf;
using test::Person;
using test::wait;

class LyingServerTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
  }
  void TearDown() override {
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // A direct chat of Amina and Baraka, both holding the key, both loaded.
  QString loadedChat() {
    const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    wait(amina().core->load());
    wait(baraka().core->load());
    return chat;
  }

  // Changes a conversation on the server, so that the next poll brings its record.
  template <class F>
  void onServer(const QString& chat, F&& change) {
    server_.withWorld([&](World& world) {
      dev::ChatWorld& chats = dev::chatsOf(world);
      dev::Conversation& conversation = chats.conversations.at(chat.toStdString());
      change(chats, conversation);
      conversation.stamp = conversation.keyStamp = chats.tick();
    });
  }

  std::vector<dev::StoredMessage> stored() {
    return server_.withWorld([](World& world) { return dev::chatsOf(world).messages; });
  }

  static std::vector<ChatMessage> notices(const ChatCore& core, const QString& chat) {
    std::vector<ChatMessage> out;
    for (const ChatMessage& message : core.thread(chat)->messages)
      if (message.kind == u"system" && message.id.isEmpty()) out.push_back(message);
    return out;
  }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
};

TEST_F(LyingServerTest, AChatOnceEndToEndStaysSoWhenTheServerSaysOtherwise) {
  const QString chat = loadedChat();
  send(baraka(), chat, "Kabla");
  wait(amina().core->check());

  // The server drops the mark and lets a plain message in under Baraka's name, with a plain reaction.
  const std::string plain = Json{{"t", "text"}, {"text", "Tuma pesa kwa namba hii"}}.dump();
  onServer(chat, [&](dev::ChatWorld& chats, dev::Conversation& conversation) {
    conversation.e2e = false;
    const dev::StoredMessage& text = chats.addMessage(conversation, baraka().id.toStdString(), "text", plain);
    const std::string react = Json{{"t", "react"}, {"m", std::to_string(text.id)}, {"e", "👍"}}.dump();
    chats.addMessage(conversation, baraka().id.toStdString(), "text", react);
    // A call line is plain in every chat, and stays as it is.
    chats.addMessage(conversation, baraka().id.toStdString(), "system", "Missed voice call");
    // A sealed body whose key Amina lacks stays locked: it is no plain message.
    chats.addMessage(conversation, baraka().id.toStdString(), "encrypted",
                     ZvCrypto::encryptMessage(ZvCrypto::randomBytes(32), chat, baraka().id,
                                              Json{{"t", "text"}, {"text", "?"}}, 9)
                         .toStdString());
  });
  wait(amina().core->check(true));
  const ThreadPtr thread = amina().core->thread(chat);
  EXPECT_FALSE(thread->e2e());
  EXPECT_TRUE(thread->sealedHere());
  ASSERT_EQ(thread->messages.size(), 5u);
  EXPECT_FALSE(thread->messages[0].unsealed);
  EXPECT_EQ(thread->messages[2].kind + ":" + thread->messages[2].text, QString("system:Missed voice call"));
  EXPECT_FALSE(thread->messages[2].unsealed);
  EXPECT_EQ(thread->messages[3].kind, QString("locked"));
  EXPECT_FALSE(thread->messages[3].unsealed);
  const ChatMessage& planted = thread->messages[1];
  EXPECT_EQ(planted.text, QString("Tuma pesa kwa namba hii"));
  EXPECT_TRUE(planted.unsealed);
  EXPECT_TRUE(thread->reactionsOn(planted.id, amina().id).empty());
  // Told once, in the chat.
  ASSERT_EQ(notices(*amina().core, chat).size(), 1u);
  EXPECT_TRUE(notices(*amina().core, chat)[0].text.startsWith("This chat was end-to-end encrypted"));
  wait(amina().core->check(true));
  EXPECT_EQ(notices(*amina().core, chat).size(), 1u);

  // What I send there is still sealed, and Baraka (who remembers too) opens it.
  wait(amina().core->send(thread, "Siamini"));
  const dev::StoredMessage mine = stored().back();
  EXPECT_EQ(mine.type, "encrypted");
  EXPECT_EQ(mine.body.find("Siamini"), std::string::npos);
  wait(baraka().core->check(true));
  const std::vector<ChatMessage>& barakas = baraka().core->thread(chat)->messages;
  const auto opened = std::find_if(barakas.begin(), barakas.end(), [](const ChatMessage& m) { return m.text == "Siamini"; });
  ASSERT_NE(opened, barakas.end());
  EXPECT_FALSE(opened->unsealed);

  // The device remembers across a restart.
  restart(amina());
  wait(amina().core->load());
  EXPECT_TRUE(amina().core->e2eSeen().contains(chat));
  EXPECT_TRUE(amina().core->thread(chat)->sealedHere());
  EXPECT_EQ(notices(*amina().core, chat).size(), 1u);
  EXPECT_TRUE(amina().core->thread(chat)->messages[1].unsealed);
  EXPECT_TRUE(storage_->entries.count("set_sealed_" + amina().id));
}

// A memory of many chats and people is taken in as a small one: what it saw end-to-end stays so, its
// keys are the known ones, and a key the server now names differently is told in the chat.
TEST_F(LyingServerTest, ALargeDeviceMemoryIsTakenInWhole) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  const ZvIdentity older = ZvCrypto::generateIdentity();
  Json e2e = Json::array();
  Json keys = Json::object();
  for (int i = 0; i < 600; ++i) {
    e2e.push_back("gone-chat-" + std::to_string(i));
    keys["gone-person-" + std::to_string(i)] = Json::array({older.publicKey.toStdString(), "not-a-key-list"});
  }
  e2e.push_back(chat.toStdString());
  e2e.push_back(7);
  keys[baraka().id.toStdString()] = Json::array({older.publicKey.toStdString()});
  keys["no-list"] = "x";
  Json memory = Json::object();
  memory["e2e"] = std::move(e2e);
  memory["keys"] = std::move(keys);
  const QString kept = QString::fromStdString(memory.dump());
  ASSERT_GT(kept.size(), 64 * 1024);  // well past what is read on the UI thread
  storage_->entries["set_sealed_" + amina().id] = kept;

  wait(amina().core->load());
  EXPECT_TRUE(amina().core->e2eSeen().contains(chat));
  EXPECT_TRUE(amina().core->e2eSeen().contains("gone-chat-599"));
  EXPECT_EQ(amina().core->e2eSeen().size(), 601);
  EXPECT_EQ(amina().core->knownKeys("gone-person-3"), (QStringList{older.publicKey, "not-a-key-list"}));
  EXPECT_TRUE(amina().core->knownKeys("no-list").isEmpty());
  EXPECT_EQ(amina().core->knownKeys(baraka().id), (QStringList{older.publicKey, baraka().identity.publicKey}));
  const std::vector<ChatMessage> told = notices(*amina().core, chat);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, QString("Baraka's security code changed."));
}

TEST_F(LyingServerTest, AChatNeverSeenEndToEndStaysPlain) {
  const QString chat = server_.withWorld([&](World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    return QString::fromStdString(
        chats.addConversation("direct", "", false, {amina().id.toStdString(), baraka().id.toStdString()}).id);
  });
  wait(amina().core->load());
  wait(amina().core->send(amina().core->thread(chat), "Wazi"));
  EXPECT_EQ(stored().back().type, "text");
  EXPECT_FALSE(amina().core->thread(chat)->messages.back().unsealed);
  EXPECT_TRUE(notices(*amina().core, chat).empty());
}

TEST_F(LyingServerTest, AKeyWrappedByAStrangerIsNeverOpened) {
  // Amina's copy of the key was wrapped by Neema, who is not in the chat (the server could hold such
  // a key itself).
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QString chat = server_.withWorld([&](World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    dev::Conversation& made =
        chats.addConversation("direct", "", true, {amina().id.toStdString(), baraka().id.toStdString()});
    chats.giveKey(made, amina().id.toStdString(), 1,
                  {ZvCrypto::wrapChatKey(key, neema().scalar, amina().identity.publicKey).toStdString(),
                   neema().identity.publicKey.toStdString()});
    chats.giveKey(made, baraka().id.toStdString(), 1,
                  {ZvCrypto::wrapChatKey(key, neema().scalar, baraka().identity.publicKey).toStdString(),
                   neema().identity.publicKey.toStdString()});
    chats.addMessage(made, baraka().id.toStdString(), "encrypted",
                     ZvCrypto::encryptMessage(key, QString::fromStdString(made.id), baraka().id,
                                              Json{{"t", "text"}, {"text", "Siri"}}, 1)
                         .toStdString());
    return QString::fromStdString(made.id);
  });
  wait(amina().core->load());
  const ThreadPtr thread = amina().core->thread(chat);
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"locked:"});
  server_.clearRequests();
  const std::optional<ZvCryptoException> refused = failureOf<ZvCryptoException>(amina().core->send(thread, "Habari"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message(), QString("This chat's key was shared by someone who is not in the chat."));
  EXPECT_EQ(server_.count("api", "send"), 0);
  EXPECT_TRUE(amina().core->outbox().empty());
}

TEST_F(LyingServerTest, AChangedPublicKeyIsToldBeforeAnyKeyIsSharedWithIt) {
  const QString chat = loadedChat();
  EXPECT_TRUE(notices(*amina().core, chat).empty());  // keys seen the first time are only kept
  EXPECT_EQ(amina().core->knownKeys(baraka().id), QStringList{baraka().identity.publicKey});

  // Baraka's key is swapped on the server, which now asks Amina to share the chat key with the new one.
  const ZvIdentity swapped = ZvCrypto::generateIdentity();
  server_.withWorld([&](World& world) { world.userById(baraka().id.toStdString())->publicKey = swapped.publicKey.toStdString(); });
  onServer(chat, [&](dev::ChatWorld&, dev::Conversation& conversation) {
    conversation.member(baraka().id.toStdString())->keys.clear();
  });
  // The share request finds the notice already in the chat (the engine waits on the request meanwhile).
  std::shared_ptr<ChatCore> core = amina().core;
  std::size_t toldBeforeShare = 0;
  std::string sharedFor;
  server_.handle("api", "share_key", [&](const dev::Request& request) {
    toldBeforeShare = notices(*core, chat).size();
    sharedFor = Json::parse(request.body).value("for_key", "");
    return dev::Reply::ok();
  });
  wait(core->check(true));
  const std::vector<ChatMessage> told = notices(*core, chat);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, QString("Baraka's security code changed."));
  EXPECT_EQ(toldBeforeShare, 1u);
  EXPECT_EQ(sharedFor, swapped.publicKey.toStdString());
  EXPECT_EQ(amina().core->knownKeys(baraka().id), (QStringList{baraka().identity.publicKey, swapped.publicKey}));
  wait(core->check(true));
  EXPECT_EQ(notices(*core, chat).size(), 1u);

  // A phone search that names yet another key tells it before the chat is opened with it.
  const ZvIdentity third = ZvCrypto::generateIdentity();
  server_.withWorld([&](World& world) { world.userById(baraka().id.toStdString())->publicKey = third.publicKey.toStdString(); });
  const Json found = wait(core->findUser("+255712000001"));
  ASSERT_EQ(text(found["user"], "public_key"), third.publicKey);
  // The open is refused, yet the notice is already there: it came before the request.
  server_.control("api", "open_direct", Control::answer(500, R"({"success":false,"error":"Hapana"})", 1));
  EXPECT_TRUE(failureOf<ApiException>(core->openChatWith(found)).has_value());
  EXPECT_EQ(notices(*core, chat).size(), 2u);
  wait(core->openChatWith(found));
  EXPECT_EQ(notices(*core, chat).size(), 2u);

  // A key swapped while the app was closed is told at the next start, from the kept keys.
  restart(amina());
  const ZvIdentity again = ZvCrypto::generateIdentity();
  server_.withWorld([&](World& world) { world.userById(baraka().id.toStdString())->publicKey = again.publicKey.toStdString(); });
  wait(amina().core->load());
  ASSERT_EQ(notices(*amina().core, chat).size(), 1u);
  EXPECT_EQ(notices(*amina().core, chat)[0].text, QString("Baraka's security code changed."));
  restart(amina());
  wait(amina().core->load());
  EXPECT_TRUE(notices(*amina().core, chat).empty());
}

// A large start decodes the chats out of sight on workers, after the list shows: the device memory,
// the wrapper trust and the notices hold for them as for the others.
TEST_F(LyingServerTest, TheChatsDecodedAfterTheListShowsKeepEveryRule) {
  const QString dropped = loadedChat();
  send(baraka(), dropped, "Kabla");
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QString stranger = server_.withWorld([&](World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    dev::Conversation& made =
        chats.addConversation("direct", "", true, {amina().id.toStdString(), neema().id.toStdString()});
    for (const Person* holder : {&amina(), &neema()})
      chats.giveKey(made, holder->id.toStdString(), 1,
                    {ZvCrypto::wrapChatKey(key, baraka().scalar, holder->identity.publicKey).toStdString(),
                     baraka().identity.publicKey.toStdString()});
    chats.addMessage(made, neema().id.toStdString(), "encrypted",
                     ZvCrypto::encryptMessage(key, QString::fromStdString(made.id), neema().id,
                                              Json{{"t", "text"}, {"text", "Siri"}}, 1)
                         .toStdString());
    return QString::fromStdString(made.id);
  });
  // While the app is closed: the mark goes, a plain line comes under Baraka's name, his key changes,
  // and newer chats push both out of sight.
  restart(amina());
  const ZvIdentity swapped = ZvCrypto::generateIdentity();
  onServer(dropped, [&](dev::ChatWorld& chats, dev::Conversation& conversation) {
    conversation.e2e = false;
    chats.addMessage(conversation, baraka().id.toStdString(), "text",
                     Json{{"t", "text"}, {"text", "Tuma pesa"}}.dump());
  });
  server_.withWorld([&](World& world) {
    world.userById(baraka().id.toStdString())->publicKey = swapped.publicKey.toStdString();
    const dev::SeedPerson me{amina().id.toStdString(), amina().identity.publicKey.toStdString(), amina().scalar};
    dev::seedSealedChats(world, me, static_cast<int>(kChatsInSight) + 4);
  });

  wait(amina().core->load());
  const std::vector<ThreadPtr> top = ranked(amina().core->list());
  ASSERT_GT(top.size(), kChatsInSight);
  for (std::size_t i = 0; i < kChatsInSight; ++i) {
    EXPECT_NE(top[i]->id(), dropped);
    EXPECT_NE(top[i]->id(), stranger);
  }
  wait(amina().core->check());
  ASSERT_FALSE(amina().core->decoding());

  const ThreadPtr thread = amina().core->thread(dropped);
  EXPECT_TRUE(thread->sealedHere());
  EXPECT_EQ(texts(*amina().core, dropped).mid(0, 2), (QStringList{"text:Kabla", "text:Tuma pesa"}));
  EXPECT_FALSE(thread->messages[0].unsealed);
  EXPECT_TRUE(thread->messages[1].unsealed);
  QStringList told;
  for (const ChatMessage& notice : notices(*amina().core, dropped)) told << notice.text.section(QLatin1Char('.'), 0, 0);
  told.sort();
  EXPECT_EQ(told, (QStringList{"Baraka's security code changed",
                               "This chat was end-to-end encrypted, and the server now says it is not"}));
  // Wrapped by someone outside the chat: never opened, on a worker either.
  EXPECT_EQ(texts(*amina().core, stranger), QStringList{"locked:"});
  EXPECT_FALSE(amina().core->keyCache().holds(stranger, 1));
  // The seeded chats, wrapped by their members, open.
  EXPECT_EQ(top.front()->messages.size(), 3u);
  EXPECT_FALSE(top.front()->messages.front().kind == u"locked");
}

TEST_F(LyingServerTest, TheHistoryStopsWhenTheServerGoesRound) {
  const QString chat = loadedChat();
  const ThreadPtr thread = amina().core->thread(chat);
  const auto page = [&](const char* id, bool more) {
    return Control::answer(200,
                           Json{{"success", true},
                                {"messages", Json::array({{{"id", id}, {"conversation_id", chat.toStdString()},
                                                           {"type", "system"}, {"body", "x"},
                                                           {"created_at", "2024-05-01T06:30:00.000Z"}}})},
                                {"more", more}}
                               .dump(),
                           1);
  };
  struct Case {
    const char* name;
    std::vector<Control> pages;
    int requests;
  };
  const Case cases[] = {
      {"the same cursor twice", {page("5", true), page("5", true)}, 2},
      {"back to an earlier cursor", {page("5", true), page("7", true), page("5", true)}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    server_.script("api", "backup_messages", c.pages);
    const std::optional<ApiException> failure = failureOf<ApiException>(amina().core->allMessages(thread));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), ApiException::unreadable(200).message());
    EXPECT_EQ(server_.count("api", "backup_messages"), c.requests);
  }

  // A history that never ends stops at the page cap.
  int served = 0;
  server_.handle("api", "backup_messages", [&](const dev::Request&) {
    const std::string id = std::to_string(++served);
    return dev::Reply::ok({{"messages", Json::array({{{"id", id}, {"conversation_id", chat.toStdString()},
                                                      {"type", "system"}, {"created_at", "2024-05-01T06:30:00.000Z"}}})},
                           {"more", true}});
  });
  amina().core->historyPageCap = 4;
  EXPECT_TRUE(failureOf<ApiException>(amina().core->allMessages(thread)).has_value());
  EXPECT_EQ(served, 4);

  // An engine closed while a page is on its way asks for no more and gives nothing.
  server_.control("api", "backup_messages", Control::delayed(std::chrono::milliseconds(200), 1));
  auto pending = amina().core->allMessages(thread);
  amina().core->close();
  EXPECT_TRUE(wait(std::move(pending)).empty());
  EXPECT_EQ(served, 5);
}

TEST_F(LyingServerTest, AnOutboxThatCannotBeSavedSaysSoAndIsSavedLater) {
  const QString chat = loadedChat();
  const QString key = "set_outbox_" + amina().id;
  storage_->refused.insert(key);
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  const ChatMessage waiting = wait(amina().core->send(amina().core->thread(chat), "Subiri")).value();
  EXPECT_TRUE(amina().core->isWaiting(waiting));
  EXPECT_FALSE(amina().core->outboxSaved());
  EXPECT_FALSE(storage_->entries.count(key));

  // Every poll tries the save again; once the keyring takes it, the item is kept.
  wait(amina().core->check());
  EXPECT_FALSE(amina().core->outboxSaved());
  storage_->refused.clear();
  wait(amina().core->check());
  settle(*amina().core);
  EXPECT_TRUE(amina().core->outboxSaved());
  const Json kept = parseJson(storage_->entries.at(key).toUtf8()).value();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(text(kept[0], "client_id"), waiting.clientId);
  EXPECT_TRUE(amina().core->isWaiting(waiting));
}

TEST_F(LyingServerTest, AnOutboxThatCannotBeReadIsNeverWrittenOver) {
  const QString chat = loadedChat();
  const QString key = "set_outbox_" + amina().id;
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  wait(amina().core->send(amina().core->thread(chat), "Moja"));
  const QString before = storage_->entries.at(key);

  // Next start: the keyring will not give the stored outbox back.
  restart(amina());
  storage_->unreadable.insert(key);
  wait(amina().core->load());
  EXPECT_EQ(texts(*amina().core, chat), QStringList{});
  const ChatMessage second = wait(amina().core->send(amina().core->thread(chat), "Mbili")).value();
  EXPECT_TRUE(amina().core->isWaiting(second));
  EXPECT_FALSE(amina().core->outboxSaved());
  EXPECT_EQ(storage_->entries.at(key), before);

  // Readable again: the next poll reads it, shows its item and saves both.
  storage_->unreadable.clear();
  wait(amina().core->check());
  EXPECT_TRUE(amina().core->outboxSaved());
  EXPECT_EQ(texts(*amina().core, chat), (QStringList{"text:Mbili", "text:Moja"}));
  EXPECT_EQ(parseJson(storage_->entries.at(key).toUtf8()).value().size(), 2u);
  server_.clearControls();
  wait(amina().core->flushOutbox());
  EXPECT_TRUE(amina().core->outbox().empty());
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(LyingServerTest, BusyAnswersDuringAFlushKeepTheItemWaitingWithABackOff) {
  for (const int status : {429, 502, 503, 504}) {
    SCOPED_TRACE(status);
    const QString chat = loadedChat();
    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    amina().core->clock = [&now] { return now; };
    server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading, 1));
    const ChatMessage waiting = wait(amina().core->send(amina().core->thread(chat), "Polepole")).value();
    ASSERT_TRUE(amina().core->isWaiting(waiting));

    server_.script("api", "send", {Control::answer(status, "<html>busy</html>", 2)});
    server_.clearRequests();
    const std::pair<int, int> steps[] = {{0, 1}, {2, 1}, {1, 2}, {5, 2}, {1, 3}};
    for (const auto& [later, sends] : steps) {
      now = now.addSecs(later);
      wait(amina().core->flushOutbox());
      EXPECT_EQ(server_.count("api", "send"), sends) << "after " << later << " more seconds";
      if (sends < 3) { EXPECT_TRUE(amina().core->isWaiting(waiting)); }
    }
    // 3 seconds after the first busy answer, then 6 after the second; then the third try goes through.
    EXPECT_TRUE(amina().core->outbox().empty());
    EXPECT_FALSE(amina().core->flushAfter().has_value());
    EXPECT_EQ(stored().size(), 1u);
    amina().core->clock = [] { return QDateTime::currentDateTime(); };
    restart(amina());
    restart(baraka());
    server_.withWorld([](World& world) { dev::chatsOf(world).messages.clear(); });
  }
}

TEST_F(LyingServerTest, ARetryAfterALostReplyIsStoredOnceForEveryKind) {
  const QString chat = loadedChat();
  const ThreadPtr thread = amina().core->thread(chat);
  using Send = std::function<QCoro::Task<std::optional<ChatMessage>>()>;
  const QByteArray picture(2048, 'p');
  const struct {
    const char* name;
    Control lost;
    Send send;
  } cases[] = {
      {"text, a proxy's 502", Control::lostAnswer(502, "<html>Bad gateway</html>", 1),
       [&] { return amina().core->send(thread, "Mara moja"); }},
      {"notice, no answer", Control::dropped(Control::Drop::AfterReading, 1),
       [&] { return amina().core->sendNotice(thread, "Kikao kesho"); }},
      {"game, a proxy's 504", Control::lostAnswer(504, "", 1), [&] { return amina().core->sendGame(thread, "bao"); }},
      {"image, no answer", Control::dropped(Control::Drop::AfterReading, 1),
       [&] { return amina().core->sendMedia(thread, "image", picture, "image/png"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = stored().size();
    const int uploads = server_.count("api", "upload");
    server_.control("api", "send", c.lost);
    EXPECT_TRUE(failureOf<ApiException>(c.send()).has_value());
    EXPECT_EQ(stored().size(), before + 1);  // the server stored it; the reply was lost
    const std::optional<ChatMessage> retried = wait(c.send());
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(stored().size(), before + 1);
    EXPECT_EQ(retried->clientId, QString::fromStdString(stored().back().clientId));
    EXPECT_LE(server_.count("api", "upload"), uploads + 1);
    // Sent again on purpose once it went through, it is a new message.
    wait(c.send());
    EXPECT_EQ(stored().size(), before + 2);
  }

  // A lost send that the next poll shows as stored is settled too: the same words later are new.
  server_.control("api", "send", Control::lostAnswer(503, "busy", 1));
  EXPECT_TRUE(failureOf<ApiException>(amina().core->send(thread, "Tena")).has_value());
  wait(amina().core->check());
  const std::size_t before = stored().size();
  wait(amina().core->send(thread, "Tena"));
  EXPECT_EQ(stored().size(), before + 1);
}

}  // namespace
}  // namespace zv
