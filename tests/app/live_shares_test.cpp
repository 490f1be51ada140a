// Live-location shares against the fake server, on the test clock with a stand-in position source.
#include <gtest/gtest.h>

#include <memory>

#include "base/app_time.h"
#include "chat_fixture.h"
#include "fake_geolocation.h"
#include "net/host_bridge.h"
#include "live_actions.h"
#include "memory_storage.h"
#include "tools/live_shares.h"
#include "account/vault.h"

namespace zv::test {
namespace {

// The live-share code keeps its state in static members, so the fixture clears it at both ends of
// a test. Amina is the one who shares, Baraka reads, and both are members of chat_. Ticks and
// polls happen only when a test calls them, so request counts are exact.
class LiveSharesTest : public ChatFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first, since amina() and baraka() are used below. The storage,
    // plugins and clock are put in place before anything is loaded or shared, so nothing runs
    // against the device's own.
    ChatFixture::SetUp();
    LiveShares::resetForTests();
    Vault::setStorage(storage_);
    registry_.registerPlugin(GeolocationPlugin::kName, geo_);
    setHostBridge(nullptr, &registry_);
    setAppTime(&time_);
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    wait(amina().core->load());
    wait(baraka().core->load());
  }
  void TearDown() override {
    // The clock and the registry are handed over as plain pointers to members of this fixture.
    // They are taken back here because the members are destroyed after the test, while the globals
    // live on.
    setAppTime(nullptr);
    setHostBridge(nullptr, nullptr);
    Vault::setStorage(nullptr);
    LiveShares::resetForTests();
    ChatFixture::TearDown();
  }

  ThreadPtr chatOf(Person& person) { return person.core->thread(chat_); }
  // Saved shares are kept per user id. The storage checks rely on people_[0] being the person
  // whose core the tests pass to LiveShares, which is Amina.
  QString settingKey() const { return QStringLiteral("set_live_") + people_[0].id; }

  // Starts a 15-minute share as Amina and gives the server's reply, whose "id" the tests read as
  // text. The label is passed for each kind, "sos" too. A failed start throws out of wait(), which
  // the failure test relies on.
  Json startShare(double lat = -6.8, double lng = 39.28, const QString& kind = QStringLiteral("live")) {
    return wait(LiveShares::start(amina().core, chatOf(amina()), 15, GeoPosition{lat, lng, 12.5}, kind,
                                  QStringLiteral("Soko")));
  }

  // Three-second home polls for `seconds`; gives the poll times (from 0) at which an update went out.
  std::vector<int> pollFor(int seconds) {
    // A send is noticed by comparing the server's request count before and after each tick, so two
    // shares updated in one tick give one entry. Both ends are polled: 60 seconds means 21 polls,
    // from 0 to 60, and leaves the clock 63 seconds further on.
    std::vector<int> sentAt;
    for (int at = 0; at <= seconds; at += 3) {
      const int before = server_.count("api", "tool_live_update");
      wait(LiveShares::tick(amina().core));
      if (server_.count("api", "tool_live_update") > before) sentAt.push_back(at);
      time_.advance(std::chrono::seconds(3));
    }
    return sentAt;
  }

  std::shared_ptr<MemoryStorage> storage_ = std::make_shared<MemoryStorage>();
  std::shared_ptr<FakeGeolocation> geo_ = std::make_shared<FakeGeolocation>();
  PluginRegistry registry_;
  // Starts from the current time and is moved by advance(), so the waits of many seconds below
  // cost no real time.
  ManualTime time_{QDateTime::currentDateTime()};
  QString chat_;
};

TEST_F(LiveSharesTest, StartSealsTheRoundedPositionKeepsTheShareAndSendsItsMessage) {
  const Json reply = wait(LiveShares::start(amina().core, chatOf(amina()), 15,
                                            GeoPosition{1.23456789, 36.8, 12.5}, QStringLiteral("live"),
                                            QStringLiteral("Soko")));
  const QString id = valueText(reply, "id").value();
  // The server holds an opaque body that opens, as the sharer's, to the rounded position.
  const std::string body = server_.withWorld([&](World& world) {
    return dev::liveOf(world).shares.at(id.toLongLong()).body;
  });
  // Baraka opens the body and names Amina as its sender, so this takes a reader's path and not the
  // sharer's own copy. The accuracy of 12.5 arrives as 13, and 1.23456789 as 1.234568.
  const Json opened = baraka().core->openFor(*chatOf(baraka()), amina().id, QString::fromStdString(body));
  EXPECT_EQ(opened, Json({{"lat", 1.234568}, {"lng", 36.8}, {"acc", 13}}));
  // Json holds 13 and 13.0 to be equal, so the comparison above would also pass for a fraction
  // type. This line pins the whole number.
  EXPECT_TRUE(opened["acc"].is_number_integer());

  // The chat payload, keys in order; "sos" carries no label.
  const auto payloadKeys = [&] {
    // Reads the newest message of the chat each time it is called, so it has to be called right
    // after the start it is meant to check. The key order can be compared because Json keeps keys
    // in the order they were added.
    const std::string stored = server_.withWorld([&](World& world) {
      auto& chats = dev::chatsOf(world);
      return chats.message(chats.idsOf(chat_.toStdString()).back())->body;
    });
    const Json payload = baraka().core->openFor(*chatOf(baraka()), amina().id, QString::fromStdString(stored));
    QStringList keys;
    for (const auto& item : payload.items()) keys << QString::fromStdString(item.key());
    return std::make_pair(keys, payload);
  };
  const auto [keys, payload] = payloadKeys();
  EXPECT_EQ(keys, QStringList({"t", "id", "until", "lat", "lng", "label"}));
  EXPECT_EQ(payload["t"], "live");
  EXPECT_EQ(payload["until"], reply["until"]);
  EXPECT_EQ(payload["label"], "Soko");
  EXPECT_EQ(payload["lat"], 1.234568);
  // The server's end time carries its zone.
  EXPECT_TRUE(text(reply, "until")->endsWith("+03:00"));

  startShare(-6.8, 39.28, QStringLiteral("sos"));
  EXPECT_EQ(payloadKeys().first, QStringList({"t", "id", "until", "lat", "lng"}));

  // Both shares are kept in the setting, as {id, conv, until}.
  const Json stored = *parseJson(storage_->entries.at(settingKey()).toUtf8());
  // One record for the "live" share and one for the "sos" share, in the order they were started.
  // The second start adds to the list and does not replace it.
  ASSERT_EQ(stored.size(), 2u);
  QStringList storedKeys;
  for (const auto& item : stored[0].items()) storedKeys << QString::fromStdString(item.key());
  EXPECT_EQ(storedKeys, QStringList({"id", "conv", "until"}));
  EXPECT_EQ(stored[0]["conv"], chat_.toStdString());
  EXPECT_TRUE(LiveShares::isMine(id));
  EXPECT_TRUE(LiveShares::seen().value(id).active);
  EXPECT_EQ(LiveShares::seen().value(id).acc, 13);
  // Signing out keeps the setting on the device.
  wait(Vault::clear());
  EXPECT_TRUE(storage_->entries.count(settingKey()));
  // Six decimals are kept, and a tie goes away from zero: -1.2345675 becomes -1.234568, not
  // -1.234567.
  EXPECT_EQ(LiveShares::_round6(1.23456789), 1.234568);
  EXPECT_EQ(LiveShares::_round6(-1.2345675), -1.234568);
}

TEST_F(LiveSharesTest, UpdatesGoOutAtLeast25SecondsApartAndNeverWithoutShares) {
  // With no share running, 21 polls send nothing and do not even ask the device for its position.
  EXPECT_TRUE(pollFor(60).empty());
  EXPECT_EQ(geo_->asked, 0);
  startShare();
  startShare();
  const std::vector<int> sentAt = pollFor(120);
  // With polls every 3 seconds the first one at least 25 seconds after a send comes at 27. Sends
  // at 27, 54, 81 and 108 make four within 120 seconds, and a send at 0 would make five, so four
  // is the least to expect.
  ASSERT_GE(sentAt.size(), 4u);
  for (std::size_t i = 1; i < sentAt.size(); ++i) EXPECT_GE(sentAt[i] - sentAt[i - 1], 25) << i;
  // One fix serves both shares.
  EXPECT_EQ(geo_->asked, int(sentAt.size()));
  EXPECT_EQ(server_.count("api", "tool_live_update"), 2 * int(sentAt.size()));

  // A failed fix is an attempt too: nothing goes out, and the next try waits its turn.
  geo_->next = GeoFix{std::nullopt, GeoError::NotFound};
  // Thirty seconds is past the gap, so the next tick does ask for a fix and gets the error. The
  // good fix comes 3 seconds later, still within the gap that the failed try opened. If failures
  // did not count, that tick would send two updates.
  time_.advance(std::chrono::seconds(30));
  const int updates = server_.count("api", "tool_live_update");
  wait(LiveShares::tick(amina().core));
  time_.advance(std::chrono::seconds(3));
  geo_->next = FakeGeolocation::at(-6.8, 39.28);
  wait(LiveShares::tick(amina().core));
  EXPECT_EQ(server_.count("api", "tool_live_update"), updates);
}

TEST_F(LiveSharesTest, AShareEndedOnTheServerLeavesAtTheNextUpdate) {
  const QString ended = valueText(startShare(), "id").value();
  const QString running = valueText(startShare(), "id").value();
  // The share is ended directly in the server's data, so Amina's device can learn of it only from
  // the answer to its next update. The other share is there to show that just the ended one is
  // dropped.
  server_.withWorld([&](World& world) { dev::liveOf(world).shares.at(ended.toLongLong()).stopped = true; });
  time_.advance(std::chrono::seconds(30));
  wait(LiveShares::tick(amina().core));
  EXPECT_FALSE(LiveShares::isMine(ended));
  EXPECT_FALSE(LiveShares::seen().value(ended).active);
  EXPECT_TRUE(LiveShares::isMine(running));
  EXPECT_EQ(LiveShares::mine().size(), 1u);
}

TEST_F(LiveSharesTest, StoredRecordsThatExpiredOrDoNotParseAreGoneAtTheNextSave) {
  const QString future = isoUtc(time_.wallNow().addSecs(600));
  const QString past = isoUtc(time_.wallNow().addSecs(-1));
  // Record 1 has an end that is no date, record 2 ended a second ago, and record 4 has a number
  // where the end's text belongs. Only record 3, with 600 seconds left, survives, and the three
  // others do not spoil it.
  storage_->entries[settingKey()] = QString::fromUtf8(dumpJson(Json::array(
      {Json{{"id", 1}, {"conv", chat_}, {"until", "next week"}}, Json{{"id", 2}, {"conv", chat_}, {"until", past}},
       Json{{"id", 3}, {"conv", chat_}, {"until", future}}, Json{{"id", 4}, {"conv", chat_}, {"until", 17}}})));
  wait(LiveShares::_load(amina().core));
  ASSERT_EQ(LiveShares::mine().size(), 1u);
  EXPECT_TRUE(LiveShares::isMine("3"));
  wait(LiveShares::_save(amina().core));
  const Json saved = *parseJson(storage_->entries.at(settingKey()).toUtf8());
  ASSERT_EQ(saved.size(), 1u);
  // The id was looked up as the text "3" above but is written back as a number, the form it was
  // stored in.
  EXPECT_EQ(saved[0]["id"], 3);
  // Time passes the last end: the record drops out at once, and out of the store at the next save.
  time_.advance(std::chrono::seconds(601));
  // No load, tick or poll has run since the clock moved: mine() itself leaves out shares whose end
  // has passed. The stored text still holds the record until the save below, which writes an empty
  // list and keeps the key.
  EXPECT_TRUE(LiveShares::mine().empty());
  wait(LiveShares::_save(amina().core));
  EXPECT_EQ(storage_->entries.at(settingKey()), "[]");
}

TEST_F(LiveSharesTest, ASettingThatIsNoListOfMapsLeavesNoShares) {
  const QString future = isoUtc(time_.wallNow().addSecs(600));
  const QString good = QStringLiteral(R"({"id":9,"conv":"1","until":"%1"})").arg(future);
  // One element that is no map makes the whole list count for nothing, even beside a good record.
  // That differs from a map with a bad field, which is dropped alone. The last case is a JSON
  // string that merely contains brackets.
  for (const QString& stored : {QStringLiteral("{}"), QStringLiteral("not json"), QStringLiteral("[1]"),
                                QStringLiteral("[%1, 5]").arg(good), QStringLiteral("[%1, null]").arg(good),
                                QStringLiteral("\"[]\"")}) {
    // Clears what the case before left in the static state, so that each stored text is judged by
    // itself.
    LiveShares::resetForTests();
    storage_->entries[settingKey()] = stored;
    wait(LiveShares::_load(amina().core));
    EXPECT_TRUE(LiveShares::mine().empty()) << stored.toStdString();
    wait(LiveShares::tick(amina().core));
  }
  EXPECT_EQ(geo_->asked, 0);
  LiveShares::resetForTests();
  // The same record alone does load, so the empty results above came from its neighbours and not
  // from the record.
  storage_->entries[settingKey()] = QStringLiteral("[%1]").arg(good);
  wait(LiveShares::_load(amina().core));
  EXPECT_TRUE(LiveShares::isMine("9"));
}

TEST_F(LiveSharesTest, TwoPollsWithin14SecondsMakeOneRequestEvenAfterAFailure) {
  // The failure is given for one request, so the read after the wait gets a real answer.
  server_.control("api", "tool_live_get", dev::Control::answer(500, R"({"success":false,"error":"Busy"})", 1));
  const int changes = LiveShares::changes().value();
  wait(LiveShares::poll(baraka().core, chatOf(baraka())));
  EXPECT_EQ(LiveShares::changes().value(), changes);  // a failed read changes nothing
  // At 14 seconds the poll is held back although the first one failed; one second more makes 15
  // and lets the second request through. The change counter rises only for that successful read.
  time_.advance(std::chrono::seconds(14));
  wait(LiveShares::poll(baraka().core, chatOf(baraka())));
  EXPECT_EQ(server_.count("api", "tool_live_get"), 1);
  time_.advance(std::chrono::seconds(1));
  wait(LiveShares::poll(baraka().core, chatOf(baraka())));
  EXPECT_EQ(server_.count("api", "tool_live_get"), 2);
  EXPECT_EQ(LiveShares::changes().value(), changes + 1);
}

TEST_F(LiveSharesTest, PolledPositionsAreOpenedAsTheirSenderAndCheckedForRange) {
  // Shares as the server holds them, each with a body the sharer sealed.
  const auto seed = [&](const Json& position, bool stopped = false) {
    const QString body = amina().core->sealFor(*chatOf(amina()), position);
    return server_.withWorld([&](World& world) {
      auto& live = dev::liveOf(world);
      dev::LiveShare share;
      share.id = ++live.lastId;
      share.conversation = chat_.toStdString();
      share.user = amina().id.toStdString();
      share.body = body.toStdString();
      share.updatedAt = live.now() - 90LL * 1000000;
      share.until = live.now() + 600LL * 1000000;
      share.stopped = stopped;
      live.shares[share.id] = share;
      return QString::number(share.id);
    });
  };
  // The limits themselves are allowed, 90 for latitude and -180 for longitude, and an accuracy of
  // 7.6 rounds to 8. The next two seeds lie just outside, the first by a millionth of a degree.
  const QString edge = seed(Json{{"lat", 90}, {"lng", -180}, {"acc", 7.6}});
  const QString north = seed(Json{{"lat", 90.000001}, {"lng", 0}});
  const QString east = seed(Json{{"lat", 0}, {"lng", 180.5}});
  // A missing accuracy is read as 0 and the position is kept, while one that is not a number makes
  // the reader drop the whole position.
  const QString noAcc = seed(Json{{"lat", -6.8}, {"lng", 39.28}});
  const QString badAcc = seed(Json{{"lat", -6.8}, {"lng", 39.28}, {"acc", "far"}});
  const QString ended = seed(Json{{"lat", 1}, {"lng", 1}}, true);
  const QString sealedWrong = server_.withWorld([&](World& world) {
    auto& live = dev::liveOf(world);
    dev::LiveShare share = live.shares.at(noAcc.toLongLong());
    share.id = ++live.lastId;
    share.user = baraka().id.toStdString();  // claims another sender than the one who sealed it
    live.shares[share.id] = share;
    return QString::number(share.id);
  });
  wait(LiveShares::poll(baraka().core, chatOf(baraka())));
  const auto& seen = LiveShares::seen();
  ASSERT_TRUE(seen.contains(edge));
  EXPECT_TRUE(seen[edge].active);
  EXPECT_EQ(seen[edge].lat, 90);
  EXPECT_EQ(seen[edge].lng, -180);
  EXPECT_EQ(seen[edge].acc, 8);
  // The server's time with its offset, shown in local time.
  EXPECT_NEAR(seen[edge].at.secsTo(time_.wallNow()), 90, 2);
  EXPECT_EQ(seen[edge].at.timeSpec(), Qt::LocalTime);
  EXPECT_FALSE(seen.contains(north));
  EXPECT_FALSE(seen.contains(east));
  EXPECT_EQ(seen.value(noAcc).acc, 0);
  EXPECT_TRUE(seen.value(noAcc).active);
  EXPECT_FALSE(seen.contains(badAcc));
  EXPECT_FALSE(seen.contains(sealedWrong));
  // A stopped share is kept and shown as inactive, unlike the refused ones above, which leave no
  // entry at all.
  ASSERT_TRUE(seen.contains(ended));
  EXPECT_FALSE(seen[ended].active);
}

TEST_F(LiveSharesTest, StopEndsTheShareHereEvenWhenTheServerFails) {
  const QString id = valueText(startShare(), "id").value();
  server_.control("api", "tool_live_stop", dev::Control::answer(500, R"({"success":false,"error":"Busy"})"));
  // The server's refusal must not come out of stop(): an exception here would fail the test. The
  // request is made once and not repeated.
  wait(LiveShares::stop(amina().core, id));
  EXPECT_FALSE(LiveShares::isMine(id));
  EXPECT_FALSE(LiveShares::seen().value(id).active);
  EXPECT_EQ(storage_->entries.at(settingKey()), "[]");
  EXPECT_EQ(server_.count("api", "tool_live_stop"), 1);
  // The server still lists it as running: a later read does not bring it back here.
  wait(LiveShares::poll(amina().core, chatOf(amina())));
  EXPECT_EQ(server_.count("api", "tool_live_get"), 1);
  EXPECT_FALSE(LiveShares::seen().value(id).active);
  // Lifts the forced error, since stopAll() below is expected to reach the server.
  server_.clearControls();

  // Stopping all ends every own share on the server too.
  const QString first = valueText(startShare(), "id").value();
  const QString second = valueText(startShare(), "id").value();
  wait(LiveShares::stopAll(amina().core));
  EXPECT_TRUE(LiveShares::mine().empty());
  server_.withWorld([&](World& world) {
    EXPECT_TRUE(dev::liveOf(world).shares.at(first.toLongLong()).stopped);
    EXPECT_TRUE(dev::liveOf(world).shares.at(second.toLongLong()).stopped);
  });
}

TEST_F(LiveSharesTest, AFailedSaveAfterTheServerAcceptedStillSendsTheMessage) {
  // Makes the storage refuse writes of this key, so the start succeeds on the server and then
  // fails to save.
  storage_->refused.insert(settingKey());
  const std::size_t before = chatOf(amina())->messages.size();
  const Json reply = startShare(-6.8, 39.28, QStringLiteral("sos"));
  const QString id = valueText(reply, "id").value();
  ASSERT_EQ(chatOf(amina())->messages.size(), before + 1);
  EXPECT_EQ(chatOf(amina())->messages.back().kind, "sos");
  // The share runs in memory and keeps being updated.
  EXPECT_TRUE(LiveShares::isMine(id));
  time_.advance(std::chrono::seconds(30));
  wait(LiveShares::tick(amina().core));
  // The update proves that the running share is taken from memory, as the setting was never
  // written.
  EXPECT_EQ(server_.count("api", "tool_live_update"), 1);
  EXPECT_FALSE(storage_->entries.count(settingKey()));
}

TEST_F(LiveSharesTest, FailuresOfStartReachTheCaller) {
  server_.control("api", "tool_live_start", dev::Control::answer(400, R"({"success":false,"error":"Not allowed"})", 1));
  try {
    startShare();
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.message(), "Not allowed");
  }
  // The connection is cut before the server reads the request, so there is no HTTP answer, and the
  // exception carries status 0 instead.
  server_.control("api", "tool_live_start", dev::Control::dropped(dev::Control::Drop::BeforeReading, 1));
  try {
    startShare();
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.status(), 0);
  }
  EXPECT_TRUE(LiveShares::mine().empty());
  // A live message never waits in the outbox.
  EXPECT_TRUE(amina().core->outbox().empty());
}

TEST_F(LiveSharesTest, ASharedChatThatIsGoneIsNotUpdatedButStaysListed) {
  const QString id = valueText(startShare(), "id").value();
  // Points the saved record at a chat that Amina's core does not have. The id is stored as text
  // here and as a number in other tests; both forms load.
  storage_->entries[settingKey()] = QString::fromUtf8(dumpJson(Json::array(
      {Json{{"id", id}, {"conv", "99999"}, {"until", isoUtc(time_.wallNow().addSecs(600))}}})));
  LiveShares::resetForTests();
  wait(LiveShares::_load(amina().core));
  time_.advance(std::chrono::seconds(30));
  wait(LiveShares::tick(amina().core));
  // The fix is asked for because a share is listed, but with no chat to seal the position for, no
  // request follows. The record stays.
  EXPECT_EQ(geo_->asked, 1);
  EXPECT_EQ(server_.count("api", "tool_live_update"), 0);
  EXPECT_TRUE(LiveShares::isMine(id));
}

TEST_F(LiveSharesTest, TheServerKeepsSharesToTheirMembersAndSharers) {
  const QString id = valueText(startShare(), "id").value();
  // Only the sharer updates or stops; outsiders cannot read.
  EXPECT_THROW(wait(baraka().core->api().post("tool_live_update", Json{{"id", id}, {"body", "x"}})), ApiException);
  EXPECT_THROW(wait(baraka().core->api().post("tool_live_stop", Json{{"id", id}})), ApiException);
  EXPECT_THROW(wait(neema().core->api().post("tool_live_get", Json{{"conv", chat_}})), ApiException);
  EXPECT_THROW(wait(amina().core->api().post("tool_live_start", Json{{"conv", chat_}, {"minutes", 481}, {"body", "x"}})),
               ApiException);
  // After a stop, an update hears that it ended and readers see it ended.
  wait(amina().core->api().post("tool_live_stop", Json{{"id", id}}));
  const Json update = wait(amina().core->api().post("tool_live_update", Json{{"id", id}, {"body", "x"}}));
  // An update to an ended share is answered normally with "ended" and not with an error, which is
  // how a sharer's device learns to drop it.
  EXPECT_EQ(update["ended"], true);
  const Json got = wait(baraka().core->api().post("tool_live_get", Json{{"conv", chat_}}));
  ASSERT_EQ(got["shares"].size(), 1u);
  EXPECT_EQ(got["shares"][0]["active"], false);
  EXPECT_TRUE(text(got["shares"][0], "updated_at")->endsWith("+03:00"));
  // Past its end the share has ended too.
  const QString later = valueText(startShare(), "id").value();
  // Moves the server's clock 16 minutes on, one more than the 15 that startShare() asks for.
  // Nobody stopped this share, so the end time alone closes it.
  server_.withWorld([&](World& world) { dev::liveOf(world).shift = 16LL * 60 * 1000000; });
  const Json late = wait(amina().core->api().post("tool_live_update", Json{{"id", later}, {"body", "x"}}));
  EXPECT_EQ(late["ended"], true);
}

}  // namespace
}  // namespace zv::test
