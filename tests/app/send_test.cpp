// Sending against the in-process fake server: the `send` request, client ids and reply quotes, and the
// offline outbox (waiting, flushing, failed marks, restarts, sent exactly once).
#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include "chat_core/chat_keys.h"
#include "chat_fixture.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "account/vault.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::failureOf;
using test::wait;

// Each test gets its own device storage, kept apart from the engines. An engine can therefore be
// restarted and find the outbox its predecessor left, and tests can read what was really written.
class SendTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    Vault::setStorage(storage_);
  }
  void TearDown() override {
    // An engine may still be saving its device memory: it writes into this test's storage, not the next one's.
    for (const Person& person : people_) {
      // Held by reference on purpose: a copy would raise the use count to 2 and the wait for 1
      // could never end. A count of 1 means that no running task holds the engine any more.
      const std::shared_ptr<ChatCore>& core = person.core;
      EXPECT_TRUE(test::waitUntil([&] { return core.use_count() == 1; }, test::kWaitDeadline));
    }
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // The port is noted before the stop, because the engines keep the address they were given and
  // the server must come back on the same one.
  void serverDown() {
    port_ = server_.port();
    server_.stop();
  }
  void serverUp() { ASSERT_EQ(server_.start("127.0.0.1", port_), port_); }

  // A direct chat of Amina and Baraka, both loaded.
  QString loadedChat() {
    const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    wait(amina().core->load());
    wait(baraka().core->load());
    return chat;
  }

  // An offline send also gives a message, one with an empty id, so this helper serves both cases.
  // A send that gives none would throw at value().
  ChatMessage sendText(Person& from, const QString& chat, const QString& words) {
    return wait(from.core->send(from.core->thread(chat), words)).value();
  }

  // Reads the storage itself and not the engine's list. A missing or unreadable entry gives null,
  // which differs from the empty array that an emptied outbox leaves behind.
  Json storedOutbox(const Person& person) const {
    const auto entry = storage_->entries.find("set_outbox_" + person.id);
    return entry == storage_->entries.end() ? Json() : parseJson(entry->second.toUtf8()).value_or(Json());
  }

  // A copy, taken while the server's world is held, so it does not change under the test while the
  // server goes on.
  std::vector<dev::StoredMessage> stored() {
    return server_.withWorld([](dev::World& world) { return dev::chatsOf(world).messages; });
  }

  // The payload of a stored message, opened with the sender's engine.
  Json payloadOf(Person& sender, const dev::StoredMessage& message) {
    const QString chat = QString::fromStdString(message.conversationId);
    const ThreadPtr thread = sender.core->thread(chat);
    const QString body = QString::fromStdString(message.body);
    // The key version is read from the sealed body, so the right key is found even for a
    // conversation with several. The chat and sender ids go into the opening too and must be those
    // of the stored message.
    return ZvCrypto::decryptMessage(sender.core->_key(*thread, ZvCrypto::keyVersionOf(body)), chat, sender.id, body);
  }

  // Shared, because the Vault holds it as well and a gated storage can be laid over it.
  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  int port_ = 0;
};

TEST_F(SendTest, ATextIsSealedAndPostedWithItsQuoteAndMentions) {
  const QString chat = loadedChat();
  const ChatMessage asked = sendText(baraka(), chat, "Tukutane saa ngapi?");
  // Brings Baraka's message to Amina's engine; the quote is then made from her own copy, as it
  // would be on her device.
  wait(amina().core->check());
  const ChatMessage quoted = amina().core->thread(chat)->messages.back();
  const Json preview{{"url", "https://example.com/"}, {"title", "Example"}};
  const ChatMessage sent =
      wait(amina().core->send(amina().core->thread(chat), "Saa nne @Baraka", {baraka().id}, preview, quoted)).value();

  // The request: its fields in order, a client id ending in the session's first count, the body sealed.
  const dev::Request request = server_.requests().back();
  const Json body = Json::parse(request.body);
  // The expected order is not alphabetical, so this also checks that the fields are written in a
  // fixed order.
  std::vector<std::string> keys;
  for (const auto& item : body.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"conv", "type", "body", "client_id", "mentions"}));
  EXPECT_EQ(body["type"], "encrypted");
  EXPECT_EQ(body["mentions"], Json::array({baraka().id}));
  // "app", sixteen digits, then the session's send counter, which is 1 for the first send.
  EXPECT_TRUE(QRegularExpression("^app\\d{16}1$").match(QString::fromStdString(body["client_id"])).hasMatch());
  EXPECT_EQ(amina().core->sendCounter(), 1);
  const Json payload = payloadOf(amina(), stored().back());
  // The quote travels inside the seal: the id of the quoted message, its sender and the sender's
  // name, the snippet and the kind. The mentions stand in the sealed payload too, besides the open
  // field that the server reads.
  EXPECT_EQ(payload["r"], (Json{{"id", asked.id}, {"s", baraka().id}, {"n", "Baraka"},
                                {"x", "Tukutane saa ngapi?"}, {"t", "text"}}));
  EXPECT_EQ(payload["lp"], preview);
  EXPECT_EQ(payload["mn"], Json::array({baraka().id}));

  // The server's copy comes back; the cursor is left to the polls.
  EXPECT_FALSE(sent.id.isEmpty());
  // If a send moved the cursor to its own id, a message that someone else stored just before it
  // would be passed over by the next poll.
  EXPECT_NE(amina().core->after(), sent.id);
  EXPECT_EQ(sent.clientId, QString::fromStdString(body["client_id"]));
  wait(baraka().core->check());
  EXPECT_EQ(baraka().core->thread(chat)->messages.back().replyName, QString("Baraka"));
}

TEST_F(SendTest, QuotesCutLongSnippetsAndNameMeFromMyProfile) {
  const QString chat = loadedChat();
  ThreadPtr thread = amina().core->thread(chat);
  ChatMessage mine;
  mine.id = "41";
  mine.senderId = amina().id;
  mine.senderName = "jina la zamani";
  mine.kind = "text";
  // The emoji takes two UTF-16 units, at positions 139 and 140. A cut at 140 would keep only its
  // first half, so the snippet ends before it, at 139.
  mine.text = QString(139, 'a') + QString::fromUtf8("😀") + "mwisho";
  const Json quote = amina().core->_quote(*thread, mine);
  // The message still carries an old name; for one's own messages the profile's name is used
  // instead.
  EXPECT_EQ(quote["n"], "Amina");
  EXPECT_EQ(text(quote, "x")->size(), 139);  // the emoji would be split at 140
  EXPECT_EQ(quote["id"], "41");

  ChatMessage theirs = mine;
  theirs.senderId = baraka().id;
  theirs.senderName.reset();
  EXPECT_EQ(amina().core->_quote(*thread, theirs)["n"], "Baraka");  // the conversation's name
}

TEST_F(SendTest, AnOfflineTextWaitsSurvivesARestartAndIsSentExactlyOnce) {
  const QString chat = loadedChat();
  serverDown();
  // Without a connection the send does not fail. It gives a message with a client id but no server
  // id, and that client id ties the shown message, the stored item and the later server copy
  // together.
  const ChatMessage waiting = sendText(amina(), chat, "Nitachelewa kidogo");
  EXPECT_TRUE(waiting.id.isEmpty());
  EXPECT_TRUE(amina().core->isWaiting(waiting));
  EXPECT_FALSE(amina().core->isFailed(waiting));
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"text:Nitachelewa kidogo"});
  const Json kept = storedOutbox(amina());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(text(kept[0], "client_id"), waiting.clientId);
  EXPECT_TRUE(parseIso(text(kept[0], "at").value()).has_value());

  // A flush without a connection stops quietly and leaves the item waiting, unmarked.
  wait(amina().core->flushOutbox());
  EXPECT_TRUE(amina().core->isWaiting(waiting));

  // The new engine starts with an empty memory and finds the item only through the storage.
  restart(amina());
  serverUp();
  wait(amina().core->load());
  // The load starts the flush but does not wait for it, so the test lets the engine come to rest
  // before it counts.
  settle(*amina().core);
  EXPECT_EQ(server_.count("api", "send"), 1);
  EXPECT_TRUE(amina().core->outbox().empty());
  EXPECT_EQ(storedOutbox(amina()), Json::array());
  const std::vector<ChatMessage>& shown = amina().core->thread(chat)->messages;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].id.isEmpty());
  // The server's copy takes the place of the waiting one, matched by client id, so there is one
  // message and not two.
  EXPECT_EQ(shown[0].clientId, waiting.clientId);

  // Further polls, the last with the flag set, must neither send the text again nor show it twice.
  for (int poll = 0; poll < 3; ++poll) wait(amina().core->check(poll == 2));
  EXPECT_EQ(server_.count("api", "send"), 1);
  EXPECT_EQ(stored().size(), 1u);
  wait(baraka().core->check());
  EXPECT_EQ(texts(*baraka().core, chat), QStringList{"text:Nitachelewa kidogo"});
}

// A client id counts only together with its sender. Matched on the id alone, Baraka's message
// would replace Amina's in her list.
TEST_F(SendTest, AnotherSendersMessageWithMyClientIdTakesNoPlace) {
  const QString chat = loadedChat();
  const ChatMessage mine = sendText(amina(), chat, "Yangu");
  const ThreadPtr thread = baraka().core->thread(chat);
  const QString body = ZvCrypto::encryptMessage(baraka().core->_key(*thread, 1), chat, baraka().id,
                                                Json{{"t", "text"}, {"text", "Ya Baraka"}}, 1);
  // Written straight into the server's world, because Baraka's own engine would give the message a
  // client id of its own.
  server_.withWorld([&](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    chats.addMessage(chats.conversations.at(chat.toStdString()), baraka().id.toStdString(), "encrypted",
                     body.toStdString(), mine.clientId->toStdString());
  });
  wait(amina().core->check());
  EXPECT_EQ(texts(*amina().core, chat), (QStringList{"text:Yangu", "text:Ya Baraka"}));
}

TEST_F(SendTest, AReplyLostAfterTheServerStoredTheMessageDoesNotStoreItTwice) {
  const QString chat = loadedChat();
  // The server reads and stores the message and then drops the connection. To the engine this
  // looks like no connection at all, so it keeps the item.
  server_.control("api", "send", Control::dropped(Control::Drop::AfterReading, 1));
  const ChatMessage waiting = sendText(amina(), chat, "Umefika?");
  EXPECT_TRUE(amina().core->isWaiting(waiting));

  // After a restart the load brings the server's copy; the item is not shown beside it.
  restart(amina());
  wait(amina().core->load());
  settle(*amina().core);
  // Two requests but one stored message: the second carries the same client id, and the server
  // does not store it again.
  EXPECT_EQ(server_.count("api", "send"), 2);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_TRUE(amina().core->outbox().empty());
  ASSERT_EQ(amina().core->thread(chat)->messages.size(), 1u);
  EXPECT_FALSE(amina().core->thread(chat)->messages[0].id.isEmpty());
}

TEST_F(SendTest, WaitingMessagesAreToldApartByTheirClientIds) {
  const QString chat = loadedChat();
  // No count is given, so sends fail until the controls are cleared, while other requests still
  // get through.
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  const ChatMessage first = sendText(amina(), chat, "Moja");
  const ChatMessage second = sendText(amina(), chat, "Mbili");
  EXPECT_NE(first.clientId, second.clientId);
  EXPECT_EQ(texts(*amina().core, chat), (QStringList{"text:Moja", "text:Mbili"}));

  // Both waiting messages have an empty id, so only the client id can tell which one to take away.
  wait(amina().core->cancelWaiting(amina().core->thread(chat), first));
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"text:Mbili"});
  EXPECT_FALSE(amina().core->isWaiting(first));

  restart(amina());
  wait(amina().core->load());
  settle(*amina().core);  // still no connection for sends
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"text:Mbili"});
  EXPECT_TRUE(amina().core->isWaiting(amina().core->thread(chat)->messages[0]));

  server_.clearControls();
  // A poll that gets through also flushes the outbox. The cancelled text must not come back with
  // it, so the server holds one message.
  wait(amina().core->check());
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(amina().core->thread(chat)->messages.size(), 1u);
  EXPECT_EQ(amina().core->thread(chat)->messages[0].id, QString::number(stored()[0].id));
}

// Covers a send made after a restart but before the stored outbox has been read. Saving only the
// new item at that moment would overwrite the old one.
TEST_F(SendTest, ASendWhileTheStoredOutboxIsReadKeepsTheStoredItems) {
  const QString chat = loadedChat();
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  sendText(amina(), chat, "Ya zamani");
  restart(amina());
  // Holds back reads of the outbox entry until opened and passes the rest on to the same storage,
  // so storedOutbox still sees the result.
  auto gated = std::make_shared<test::GatedStorage>(storage_, "set_outbox_");
  Vault::setStorage(gated);

  // Not awaited here: the load has to stay halfway, stopped at the gate, while the new text is
  // sent.
  auto loading = amina().core->load();
  QDeadlineTimer deadline(test::kWaitDeadline);
  while (!gated->reached() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(gated->reached());
  sendText(amina(), chat, "Mpya");
  gated->open();
  wait(std::move(loading));
  settle(*amina().core);

  const Json kept = storedOutbox(amina());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(amina().core->outbox().size(), 2u);
  // The new text was already on the screen when the stored one was read in, so it stands first.
  EXPECT_EQ(texts(*amina().core, chat), (QStringList{"text:Mpya", "text:Ya zamani"}));
}

TEST_F(SendTest, AFlushSendsInOrderAndMarksARefusedItemFailed) {
  const QString chat = loadedChat();
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  // The group was made after the load; this check with the flag set makes the engine know it
  // before the server goes away.
  wait(amina().core->check(true));
  serverDown();
  sendText(amina(), chat, "Kwanza");
  const ChatMessage refused = sendText(amina(), group, "Pili");
  sendText(amina(), chat, "Tatu");
  serverUp();
  // The server no longer takes messages in the group; the engine has not polled since.
  server_.withWorld([&](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    chats.removeMember(chats.conversations.at(group.toStdString()), amina().id.toStdString());
  });
  // The refusal of the second item must not stop the flush: the third is still sent, and the two
  // that arrive keep their order.
  wait(amina().core->flushOutbox());
  EXPECT_EQ(server_.count("api", "send"), 3);
  ASSERT_EQ(stored().size(), 2u);
  EXPECT_EQ(payloadOf(amina(), stored()[0])["text"], "Kwanza");
  EXPECT_EQ(payloadOf(amina(), stored()[1])["text"], "Tatu");
  EXPECT_TRUE(amina().core->isFailed(refused));
  EXPECT_FALSE(amina().core->isWaiting(refused));
  // The mark is stored as well, so it outlasts a restart. The refused item is the only one left,
  // hence index 0.
  EXPECT_TRUE(isTrue(storedOutbox(amina())[0], "failed"));

  // A failed item is not sent by the next flush, only by a retry.
  wait(amina().core->flushOutbox());
  EXPECT_EQ(server_.count("api", "send"), 3);
  server_.withWorld([&](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    chats.addMember(chats.conversations.at(group.toStdString()), amina().id.toStdString());
  });
  // A retry sends the marked item again. With the membership back it is accepted, leaves the
  // outbox and gets its server id.
  wait(amina().core->retryWaiting(refused));
  EXPECT_EQ(stored().size(), 3u);
  EXPECT_TRUE(amina().core->outbox().empty());
  EXPECT_FALSE(amina().core->thread(group)->messages.back().id.isEmpty());
}

TEST_F(SendTest, OnlySimpleKindsWaitWithoutAConnection) {
  const QString chat = loadedChat();
  serverDown();
  const struct {
    Json payload;
    bool kept;
  } cases[] = {
      {{{"t", "text"}, {"text", "Habari"}}, true},
      {{{"t", "sticker"}, {"id", "s1"}}, true},
      {{{"t", "contact"}, {"name", "Neema"}, {"phone", "+255712000002"}}, true},
      {{{"t", "location"}, {"lat", -6.8}, {"lng", 39.28}, {"label", "Posta"}}, true},
      {{{"t", "poll"}, {"q", "Lini?"}, {"o", {"Leo", "Kesho"}}}, true},
      {{{"t", "notice"}, {"text", "Kikao"}}, false},
      {{{"t", "game"}, {"g", "bao"}}, false},
      {{{"t", "image"}, {"media", "m1"}, {"iv", nullptr}, {"mime", "image/png"}, {"caption", ""}}, false},
  };
  // The number of items that should be waiting so far. A kind that may not wait must leave it
  // unchanged, so the count is checked after each case.
  std::size_t queued = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    auto sending = amina().core->_sendPayload(amina().core->thread(chat), c.payload);
    if (c.kept) {
      const std::optional<ChatMessage> waiting = wait(std::move(sending));
      ASSERT_TRUE(waiting.has_value());
      EXPECT_EQ(waiting->kind, QString::fromStdString(c.payload["t"]));
      EXPECT_TRUE(amina().core->isWaiting(*waiting));
      ++queued;
    } else {
      const std::optional<ApiException> failure = failureOf<ApiException>(std::move(sending));
      ASSERT_TRUE(failure.has_value());
      // Status 0 stands for no answer from the server, unlike a refusal, which carries the status
      // of the reply.
      EXPECT_EQ(failure->status(), 0);
      EXPECT_EQ(failure->message(), ApiException::noConnection().message());
    }
    EXPECT_EQ(amina().core->outbox().size(), queued);
  }
}

// The server did answer, so this is no lost connection: the error goes to the caller with the
// server's words, and neither the outbox nor the thread keeps the text.
TEST_F(SendTest, ARefusalReachesTheCallerAndQueuesNothing) {
  const QString chat = loadedChat();
  server_.control("api", "send", Control::answer(429, R"({"success":false,"error":"Slow down"})", 1));
  const std::optional<ApiException> failure = failureOf<ApiException>(amina().core->send(amina().core->thread(chat), "Haraka"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message(), QString("Slow down"));
  EXPECT_TRUE(amina().core->outbox().empty());
  EXPECT_TRUE(amina().core->thread(chat)->messages.empty());
}

TEST_F(SendTest, WithoutTheCurrentKeyNothingIsSentOrQueued) {
  // Only Baraka is given the key here; Amina is a member but cannot seal a message yet.
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&baraka()});
  wait(amina().core->load());
  // Online comes first, because the server is not started again afterwards. Offline the missing
  // key must still win over the queue, or the outbox would take a text that cannot be sealed.
  for (const bool online : {true, false}) {
    if (!online) serverDown();
    const std::optional<ZvCryptoException> failure =
        failureOf<ZvCryptoException>(amina().core->send(amina().core->thread(chat), "Siri"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), QString(kKeyWaiting));
  }
  EXPECT_EQ(server_.count("api", "send"), 0);
  EXPECT_TRUE(amina().core->outbox().empty());
}

// Baraka's message has the lower id and Amina's engine has not seen it when her own send returns.
// It arrives only because the send leaves the poll cursor alone, and it is then placed before
// hers.
TEST_F(SendTest, AMessageStoredJustBeforeMySendStillComesWithTheNextPoll) {
  const QString chat = loadedChat();
  sendText(baraka(), chat, "Umefika?");
  sendText(amina(), chat, "Bado");
  wait(amina().core->check());
  EXPECT_EQ(texts(*amina().core, chat), (QStringList{"text:Umefika?", "text:Bado"}));
}

TEST_F(SendTest, AReplyWithoutTheStoredMessageGivesNoneAndThePollBringsIt) {
  const QString chat = loadedChat();
  // Replaces the fake server's handler: the message is stored with its client id, but the reply
  // says only that it succeeded.
  server_.handle("api", "send", [this](const dev::Request& request) {
    const Json body = Json::parse(request.body);
    dev::ChatWorld& chats = dev::chatsOf(server_.world());
    chats.addMessage(chats.conversations.at(body["conv"]), request.user, body["type"], body["body"], body["client_id"]);
    return dev::Reply::ok();
  });
  // None means sent but not known yet. The item must not go to the outbox, since the server has
  // taken it; the next poll brings the stored copy.
  EXPECT_FALSE(wait(amina().core->send(amina().core->thread(chat), "Habari")).has_value());
  EXPECT_TRUE(amina().core->outbox().empty());
  wait(amina().core->check());
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"text:Habari"});
}

}  // namespace
}  // namespace zv
