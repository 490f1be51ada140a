// The demo world of the fake server as the app meets it: account keys that open with the demo
// passwords, end-to-end chats sealed by the app's own code, a plain channel, and read positions that
// turn delivery marks to read.
#include <QHash>
#include <QImage>
#include <gtest/gtest.h>

#include <memory>

#include "net/api.h"
#include "books.h"
#include "auth_actions.h"
#include "chat_core/chat_core.h"
#include "chat/chat_list.h"
#include "community/events.h"
#include "demo_session.h"
#include "dev_server.h"
#include "net/json_values.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "sealed_seed.h"
#include "tools/live_shares.h"
#include "account/vault.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using test::wait;

// Each test gets a fresh in-memory vault and a running server seeded with the demo world, then
// signs in one or more demo accounts as separate ChatCore clients. What one client does reaches
// another only through the server, so tests act with one core, let the other call check(), and
// then look at its threads. The helpers find a thread by type or name and reduce it to something
// easy to compare. Every core made by signIn() is kept in cores_, so that TearDown can close it
// while the server still runs.
class DemoWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Vault::setStorage(storage_);
    // A failed ASSERT here makes the framework skip the test body, while TearDown still runs.
    ASSERT_GT(server_.start(), 0);
    // Seeded before any signIn(), so each client finds the accounts and chats in place.
    server_.withWorld([](dev::World& world) { dev::seedDemoWorld(world); });
  }
  void TearDown() override {
    for (auto& core : cores_) core->close();
    server_.stop();
    Vault::setStorage(nullptr);
  }

  // Signs in as the demo account the way the app does: its private key opens with its password.
  std::shared_ptr<ChatCore> signIn(std::size_t demo) {
    auto core = test::signInDemo(server_, demo);
    cores_.push_back(core);
    return core;
  }

  // An empty title matches any name, so the first thread of that type is returned; null means
  // there is none.
  static ThreadPtr chatOfType(const ChatCore& core, const QString& type, const QString& title = {}) {
    for (const ThreadPtr& thread : core.conversations())
      if (thread->type() == type && (title.isEmpty() || thread->name() == title)) return thread;
    return nullptr;
  }

  // The name is always compared here, so null really means there is no direct chat with that
  // person.
  static ThreadPtr directWith(const ChatCore& core, const QString& name) {
    for (const ThreadPtr& thread : core.conversations())
      if (thread->type() == u"direct" && thread->name() == name) return thread;
    return nullptr;
  }

  // Builds the chat list row for this user and takes its delivery mark, so the tests check what
  // the list would show.
  static bool seen(const ChatCore& core, const ThreadPtr& thread) {
    return chatRowOf(*thread, RowContext{core.userId(), QDateTime::currentDateTime(), false, {}}).seen;
  }

  // Gives one "kind:text" entry per message; one without words ends at the colon, such as
  // "image:".
  static QStringList texts(const ThreadPtr& thread) {
    QStringList out;
    for (const ChatMessage& message : thread->messages) out << message.kind + ":" + message.text;
    return out;
  }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  dev::DevServer server_;
  std::vector<std::shared_ptr<ChatCore>> cores_;
};

// Runs on the seeded world alone, with nobody signed in.
TEST_F(DemoWorldTest, TheDemoMoneyBalancesItsBooks) { EXPECT_TRUE(test::booksBalance(server_)); }

TEST_F(DemoWorldTest, EveryDemoAccountsKeyOpensWithItsPassword) {
  for (const dev::DemoAccount& account : dev::demoAccounts()) {
    // Names the account in a failure message, since the same checks run for every one.
    SCOPED_TRACE(account.name);
    const auto [wrapped, salt, publicKey] = server_.withWorld([&](dev::World& world) {
      // The phone is brought to its normal form first, as the lookup is made with that form.
      const dev::User* user = world.userByPhone(dev::normalPhone(account.phone));
      return std::tuple(user->privateKeyWrapped, user->keySalt, user->publicKey);
    });
    const QByteArray privateKey = ZvCrypto::openWrappedKey(test::demoPasswordKey(account, salt), QString::fromStdString(wrapped));
    // Opening the wrapped key is not enough: it must also belong to the public key stored for the
    // user.
    EXPECT_TRUE(ZvCrypto::keyMatches(privateKey, QString::fromStdString(publicKey)));
  }
}

TEST_F(DemoWorldTest, SeededChatsOpenEndToEndWithTheDemoPasswords) {
  auto neema = signIn(0);
  auto zawadi = signIn(2);
  // Neema's side is read through her own key, so readable texts below show that the chat key
  // reached her.
  const ThreadPtr direct = directWith(*neema, QStringLiteral("Zawadi Said"));
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->e2e());
  EXPECT_TRUE(direct->hasKey());
  EXPECT_EQ(texts(direct), (QStringList{"order:", "text:Ulipata ripoti niliyotuma?",
                                        "text:Duka langu liko hapa: http://127.0.0.1/duka/zawadi-mboga", "product:"}));
  // Sealed on the server: every stored message (and game move) outside the channel is an envelope, never
  // the words.
  const bool sealed = server_.withWorld([](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    // Outside a channel a message may only be of type encrypted, vote, event or order, and even
    // then its body must not contain "ripoti" or "move". A stored "text" in a direct chat, for
    // example, makes this false.
    for (const dev::StoredMessage& message : chats.messages)
      if (chats.conversations[message.conversationId].type != "channel" &&
          ((message.type != "encrypted" && message.type != "vote" && message.type != "event" &&
            message.type != "order") ||
           message.body.find("ripoti") != std::string::npos || message.body.find("move") != std::string::npos))
        return false;
    return true;
  });
  EXPECT_TRUE(sealed);

  const ThreadPtr group = chatOfType(*zawadi, QStringLiteral("group"), QStringLiteral("Familia"));
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->e2e());
  // The server's own card of the wedding follows the members' sealed words.
  EXPECT_EQ(texts(group), (QStringList{"text:Karibuni kwenye kikundi cha familia.",
                                       "text:Asante! Mchango wa mwezi huu ni Jumamosi.", "image:", "voice:",
                                       "text:@Neema @all mboga mpya dukani kwangu: http://127.0.0.1/duka/zawadi-mboga",
                                       "text:Sukuma wiki leo: http://127.0.0.1/?product=p1",
                                       "text:Ratiba iko hapa: www.example.com/ratiba.", "event:"}));
  // Fatal on purpose: indexes 2, 3 and 4 are read below.
  ASSERT_EQ(group->messages.size(), 8u);
  // The shop line names Neema and everyone.
  const Json* mentioned = member(group->messages[4].data, "mn");
  ASSERT_TRUE(mentioned);
  // The two entries come from "@Neema" and "@all" in the one line.
  EXPECT_EQ(mentioned->size(), 2u);
  // The demo photo and voice message open on the device: a picture, and a WAV of 3 s.
  const ChatMessage& photo = group->messages[2];
  const ChatMessage& voice = group->messages[3];
  ASSERT_TRUE(photo.media && voice.media);
  // fromData gives a null image for bytes it cannot decode, so this proves the photo was really
  // opened.
  EXPECT_FALSE(QImage::fromData(wait(zawadi->openMedia(group, *photo.media))).isNull());
  EXPECT_EQ(voice.media->duration, 3);
  EXPECT_TRUE(wait(zawadi->openMedia(group, *voice.media)).startsWith("RIFF"));
  EXPECT_TRUE(zawadi->features().speech);

  const ThreadPtr channel = chatOfType(*neema, QStringLiteral("channel"));
  ASSERT_TRUE(channel);
  EXPECT_FALSE(channel->e2e());
  ASSERT_EQ(channel->messages.size(), 1u);
  EXPECT_EQ(channel->messages.front().kind, u"text");

  // The first two accounts start their own chat from the app.
  auto baraka = signIn(1);
  // A missing chat is the expected result here, while the chat with Zawadi shows that Baraka's
  // list did load.
  EXPECT_FALSE(directWith(*baraka, QStringLiteral("Neema Joseph")));
  EXPECT_TRUE(directWith(*baraka, QStringLiteral("Zawadi Said")));
}

TEST_F(DemoWorldTest, TheGamesGroupHoldsADraughtsGameUnderWayAndANewBaoGame) {
  auto neema = signIn(0);
  const ThreadPtr games = chatOfType(*neema, QStringLiteral("group"), QStringLiteral("Michezo"));
  ASSERT_TRUE(games);
  // Games are collected in message order, so found[0] is the draughts game and found[1] the bao
  // game.
  std::vector<ChatMessage> found;
  for (const ChatMessage& message : games->messages)
    if (message.kind == u"game") found.push_back(message);
  ASSERT_EQ(found.size(), 2u);
  const DraftiState drafti = games->gameState(found[0]);
  // n is 1 after a single move, and the turn has passed to Neema.
  EXPECT_EQ(drafti.n, 1);
  EXPECT_EQ(drafti.next(), neema->userId().toStdString());  // Zawadi moved: Neema's turn
  EXPECT_EQ(games->nameOf(QString::fromStdString(drafti.opponent.value_or(""))), "Zawadi Said");
  const BaoState bao = games->baoState(found[1]);
  // No move has been made, and for Neema the colour is still "join".
  EXPECT_EQ(bao.n, 0);
  EXPECT_EQ(bao.colourOf(neema->userId().toStdString()), "join");
}

TEST_F(DemoWorldTest, TicksTurnToReadWhenTheOtherUserOpensTheChat) {
  auto neema = signIn(0);
  auto zawadi = signIn(2);
  // The same thread object is kept through the whole test; check() updates it in place.
  ThreadPtr mine = directWith(*neema, QStringLiteral("Zawadi Said"));
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->unread(), 3);  // a question, the shop's link and a product
  const ChatMessage sent = wait(neema->send(mine, QStringLiteral("Ndiyo, nimeipata."))).value();
  wait(neema->check(true));
  // My own last message is never unread for me, and nothing is read by Zawadi yet.
  EXPECT_EQ(mine->unread(), 0);
  EXPECT_FALSE(seen(*neema, mine));

  // Zawadi's client has to fetch the new message before it can mark the chat as read.
  wait(zawadi->check(true));
  ThreadPtr theirs = directWith(*zawadi, QStringLiteral("Neema Joseph"));
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->unread(), 1);
  wait(zawadi->markRead(theirs));

  // The read position reaches Neema's client only with this check.
  wait(neema->check());
  // others_read holds the id of the last message the other side has read, here the one just sent;
  // the empty default makes a missing field fail the comparison.
  EXPECT_EQ(mine->data().value("others_read", std::string()), sent.id.toStdString());
  EXPECT_TRUE(seen(*neema, mine));
  wait(zawadi->check(true));
  EXPECT_EQ(theirs->unread(), 0);
}

// Two others must read the message. After Baraka alone the field is absent, and only Zawadi's
// reading brings it with the id of the sent message.
TEST_F(DemoWorldTest, AGroupMessageIsReadOnceEveryOtherMemberReadIt) {
  auto neema = signIn(0);
  auto baraka = signIn(1);
  auto zawadi = signIn(2);
  ThreadPtr group = chatOfType(*neema, QStringLiteral("group"), QStringLiteral("Familia"));
  const ChatMessage sent = wait(neema->send(group, QStringLiteral("Nitakuja."))).value();
  wait(baraka->check(true));
  wait(baraka->markRead(chatOfType(*baraka, QStringLiteral("group"), QStringLiteral("Familia"))));
  wait(neema->check());
  // Absent, not empty: one reader out of two leaves no trace in the thread data.
  EXPECT_FALSE(group->data().contains("others_read"));
  wait(zawadi->check(true));
  wait(zawadi->markRead(chatOfType(*zawadi, QStringLiteral("group"), QStringLiteral("Familia"))));
  wait(neema->check());
  EXPECT_EQ(group->data().value("others_read", std::string()), sent.id.toStdString());
}

TEST_F(DemoWorldTest, TheFamilyGroupHasAWeddingThatBarakaAnswers) {
  // The cache is shared by the whole process, so it is emptied before and after to keep events of
  // other tests out.
  EventsCache::instance().clear();
  auto baraka = signIn(1);
  const ThreadPtr group = chatOfType(*baraka, QStringLiteral("group"), QStringLiteral("Familia"));
  ASSERT_TRUE(group);
  ASSERT_FALSE(group->messages.empty());
  // A copy, so it stays valid whatever later happens to the thread's message list.
  const ChatMessage card = group->messages.back();
  ASSERT_EQ(card.kind, u"event");
  const QString id = valueText(card.data, "id").value_or(QString());
  // The card supplies the id; the details are then loaded from the server with it.
  const Json wedding = wait(loadEvent(baraka, id));
  EXPECT_EQ(text(wedding, "kind"), QString("harusi"));
  EXPECT_EQ(text(_m(wedding, "organiser"), "name"), QString("Neema Joseph"));
  // Baraka is not the organiser, so he cannot scan, and he holds no ticket until he answers.
  EXPECT_FALSE(isTrue(wedding, "can_scan"));
  EXPECT_FALSE(wedding.contains("ticket"));
  ASSERT_TRUE(text(wedding, "cover_url"));
  EXPECT_FALSE(QImage::fromData(wait(baraka->api().getBytes("event_cover", {{"id", id}})).value_or(QByteArray())).isNull());
  // The event carries the id of its collection, which is fetched separately and must have the
  // wedding's title.
  EXPECT_EQ(text(wait(baraka->michangoGet(valueText(wedding, "michango_id").value())), "title"),
            QString("Harusi ya Neema na Juma"));
  EXPECT_TRUE(eventInviteLink(baraka->api().base(), wedding));

  // Answering yes for one person brings the ticket, and the count becomes 2 + 1 = 3.
  const Json going = wait(postEventRsvp(baraka, id, "yes", 1));
  EXPECT_TRUE(going.contains("ticket"));
  // Zawadi answered for two before him.
  EXPECT_EQ(_i(_m(going, "counts"), "people"), 3);
  EventsCache::instance().clear();
}

TEST_F(DemoWorldTest, ZawadisLiveLocationReachesBaraka) {
  auto baraka = signIn(1);
  const ThreadPtr direct = directWith(*baraka, QStringLiteral("Zawadi Said"));
  ASSERT_TRUE(direct);
  // The live share is the newest message in this chat, so the back of the list is taken.
  const ChatMessage& live = direct->messages.back();
  ASSERT_EQ(live.kind, "live");
  EXPECT_EQ(live.text, "Soko la Kariakoo");
  const QString id = text(live.data, "id").value();
  // LiveShares keeps static state; clearing it means the entry found below comes from this poll.
  LiveShares::resetForTests();
  test::wait(LiveShares::poll(baraka, direct));
  // The id in the message is also the key of the share in seen().
  ASSERT_TRUE(LiveShares::seen().contains(id));
  EXPECT_TRUE(LiveShares::seen()[id].active);
  EXPECT_EQ(LiveShares::seen()[id].lat, -6.8161);
  // The share must run for more than seven hours from now: checked at 10:00, it has to end after
  // 17:00.
  EXPECT_GT(*parseIso(text(live.data, "until").value()), QDateTime::currentDateTime().addSecs(7 * 3600));
  LiveShares::resetForTests();
}

}  // namespace
}  // namespace zv
