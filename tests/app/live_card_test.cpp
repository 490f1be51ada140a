// The live card and bar, and the attach panel's share-location window, against the fake server on the
// test clock with a stand-in position source.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "base/app_time.h"
#include "chat_fixture.h"
#include "base/dates.h"
#include "fake_geolocation.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "live_actions.h"
#include "memory_storage.h"
#include "base/notifiers.h"
#include "qt_print.h"
#include "tools/live_shares.h"
#include "ui/kit/controls.h"
#include "ui/home/home_state.h"
#include "ui/kit/card_parts.h"
#include "ui/thread/composer.h"
#include "ui/thread/share_location.h"
#include "ui/thread/thread_attach.h"
#include "ui/thread/thread_pane.h"
#include "ui/tools/live_location.h"
#include "account/vault.h"

namespace zv::test {
namespace {

// Keeps the addresses instead of opening a browser, and returns true so that callers take them as
// opened.
struct RecordingOpener : UrlOpenerPlugin {
  std::vector<QUrl> opened;
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
};

// Sets up Amina and Baraka with a direct chat, and a group that adds Neema. Shares, vault storage,
// host bridge, clock and language are global to the process, so SetUp points them at this
// fixture's members and TearDown puts them back before those members are destroyed.
class LiveCardTest : public ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    // Shares are kept in static state, so one left by an earlier test would otherwise show up
    // here.
    LiveShares::resetForTests();
    Vault::setStorage(storage_);
    // Both plugins are in the registry before the bridge is given it.
    registry_.registerPlugin(GeolocationPlugin::kName, geo_);
    registry_.registerPlugin(UrlOpenerPlugin::kName, opener_);
    setHostBridge(nullptr, &registry_);
    setAppTime(&time_);
    // The conversations are made before the two cores load, so that loading brings them in.
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    wait(amina().core->load());
    wait(baraka().core->load());
    window_.resize(500, 700);
    window_.show();
  }
  void TearDown() override {
    // Releases a position request that a test may have left held, before the pane that asked for
    // it goes.
    geo_->hold = false;
    // The pane goes while the clock, bridge and storage it may use are still in place.
    pane_.reset();
    setAppTime(nullptr);
    setHostBridge(nullptr, nullptr);
    Vault::setStorage(nullptr);
    LiveShares::resetForTests();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  ThreadPtr chatOf(Person& person, const QString& id) { return person.core->thread(id); }

  // A live message as the engine decodes it.
  ChatMessage message(const QString& kind, const QString& id, std::optional<QDateTime> until, bool place = true,
                      const QString& label = {}) {
    // The message id gets an "m" in front, while data carries the bare share id that LiveShares
    // knows. No end time gives an empty "until", and without a place the lat and lng keys are
    // absent, not zero.
    ChatMessage m;
    m.id = "m" + id;
    m.kind = kind;
    m.text = label;
    m.data = Json{{"until", until ? isoUtc(*until) : QString()}, {"id", id}};
    if (place) {
      m.data["lat"] = -6.8;
      m.data["lng"] = 39.28;
    }
    return m;
  }

  LiveCard* card(Person& who, const ChatMessage& m, bool own) {
    // The window is the parent and owns the card, so the tests never delete one. Card buttons are
    // rectangles inside the widget, so it needs a real size before a click can land on them.
    auto* made = new LiveCard(who.core, chatOf(who, chat_), m, own, &window_);
    made->resize(280, made->heightForWidth(280));
    made->show();
    return made;
  }

  QString startShare(const QString& conv, int minutes = 15) {
    // Shares the same coordinates that message() writes, so a card's own place and the latest seen
    // one agree.
    const Json reply = wait(LiveShares::start(amina().core, chatOf(amina(), conv), minutes, GeoPosition{-6.8, 39.28, 9}));
    return valueText(reply, "id").value();
  }

  ThreadPane* open(Person& who, const QString& chatId) {
    // Replaces the previous pane, so a pointer from an earlier call is dead after this one.
    pane_ = std::make_unique<ThreadPane>(who.core, who.core->thread(chatId), &changes_, nullptr, nullptr, nullptr);
    pane_->resize(1000, 700);
    pane_->show();
    return pane_.get();
  }
  QString said() const {
    // A hidden bar counts as nothing said, even if its label still holds an old text.
    const auto* bar = pane_->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Looks the window up anew on each call and gives null when none is open. Tests should not hold
  // on to the result, since the window can close between two steps.
  LocationWindowBody* locationWindow() const { return pane_->window()->findChild<LocationWindowBody*>(); }
  int kindCount(Person& who, const QString& chatId, const QString& kind) {
    int count = 0;
    for (const ChatMessage& m : who.core->thread(chatId)->messages) count += m.kind == kind;
    return count;
  }

  std::shared_ptr<MemoryStorage> storage_ = std::make_shared<MemoryStorage>();
  std::shared_ptr<FakeGeolocation> geo_ = std::make_shared<FakeGeolocation>();
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  // The bridge holds a plain pointer to this, so TearDown must clear the bridge before the fixture
  // dies.
  PluginRegistry registry_;
  // Starts at the real time; the tests then move it by hand, so 15 seconds of polling take no
  // waiting.
  ManualTime time_{QDateTime::currentDateTime()};
  QString chat_, group_;
  QWidget window_;
  _Changes changes_;
  std::unique_ptr<ThreadPane> pane_;
};

TEST_F(LiveCardTest, TitlesAndLinesFollowTheKindTheOwnerAndTheState) {
  const QDateTime now = time_.wallNow();
  const QDateTime later = now.addSecs(600);
  struct Case {
    const char* what;
    ChatMessage m;
    bool own;
    QString title;
    bool ended;
    bool notFound;
  } cases[] = {
      {"own alert", message("sos", "1", later), true, "You sent an emergency alert", false, false},
      {"their alert", message("sos", "2", later), false, "Emergency alert: they need help", false, false},
      {"alert without place", message("sos", "3", later, false), false, "Emergency alert: they need help", true, true},
      {"running", message("live", "4", later, true, "Soko"), false, "Live location", false, false},
      {"past its end", message("live", "5", now.addSecs(-1)), true, "Live location ended", true, false},
      {"no end time", message("live", "6", std::nullopt), false, "Live location ended", true, false},
      {"no place", message("live", "7", later, false), false, "Live location ended", true, false},
  };
  for (const Case& c : cases) {
    const LiveCardState s = liveCardState(c.m, c.own, now);
    EXPECT_EQ(s.title, c.title) << c.what;
    EXPECT_EQ(s.ended, c.ended) << c.what;
    EXPECT_EQ(s.notFound, c.notFound) << c.what;
    // The end line is there exactly when the card is not ended.
    EXPECT_EQ(s.endLine.isEmpty(), c.ended) << c.what;
    // Ended is tested first: an ended alert gets the same pin colour as an ended live share.
    EXPECT_EQ(s.pin, c.ended ? QColor(0xFF94A3B8) : c.m.kind == "sos" ? QColor(0xFFFB7185) : QColor(0xFF34D399)) << c.what;
  }
  // Never seen in this run: the message's own place, no freshness text.
  const LiveCardState fresh = liveCardState(message("live", "4", later, true, "Soko"), false, now);
  EXPECT_EQ(fresh.endLine, "Until " + clock(later.toLocalTime()));
  EXPECT_EQ(fresh.place, "Soko");
  EXPECT_TRUE(fresh.canOpen);
  // The state holds finished texts, so a change of language shows only in states computed after
  // it; fresh keeps its English line.
  appLanguage().setValue("sw");
  EXPECT_EQ(liveCardState(message("live", "5", now.addSecs(-1)), true, now).title, "Mahali moja kwa moja pameisha");
  EXPECT_EQ(liveCardState(message("sos", "1", later), true, now).title, "Umetuma taarifa ya dharura");
  EXPECT_EQ(fresh.endLine.isEmpty(), false);
  EXPECT_EQ(liveCardState(message("live", "4", later), false, now).endLine, "Hadi " + clock(later.toLocalTime()));
}

TEST_F(LiveCardTest, FreshnessTurnsToTheClockAt60Seconds) {
  const QString id = startShare(chat_);
  const ChatMessage m = message("live", id, time_.wallNow().addSecs(900));
  // The moment of the last seen position; freshness is counted from here and not from the message.
  const QDateTime at = LiveShares::seen().value(id).at;
  // 59 seconds still reads as just now, and one more makes 60 and turns to the clock time. The
  // share runs 900 seconds, so it is nowhere near its end.
  time_.advance(std::chrono::seconds(59));
  EXPECT_TRUE(liveCardState(m, true, time_.wallNow()).endLine.endsWith(" · updated just now"));
  time_.advance(std::chrono::seconds(1));
  EXPECT_TRUE(liveCardState(m, true, time_.wallNow()).endLine.endsWith(" · updated at " + clock(at)));
  appLanguage().setValue("sw");
  EXPECT_TRUE(liveCardState(m, true, time_.wallNow()).endLine.endsWith(" · imesasishwa saa " + clock(at)));
}

TEST_F(LiveCardTest, TheCardPollsOnlyWhileItsShareRuns) {
  LiveCard* ended = card(baraka(), message("live", "40", time_.wallNow().addSecs(-5)), false);
  EXPECT_FALSE(ended->polling());
  // A card that starts out ended must not send even a first read.
  EXPECT_EQ(server_.count("api", "tool_live_get"), 0);

  LiveCard* running = card(baraka(), message("live", "41", time_.wallNow().addSecs(30)), false);
  EXPECT_TRUE(running->polling());
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "tool_live_get") == 1; }));
  // A second card of the same chat shares the read.
  LiveCard* alert = card(baraka(), message("sos", "42", time_.wallNow().addSecs(3600), false), false);
  EXPECT_TRUE(alert->polling());
  // One polling interval later both cards tick, yet the count goes from 1 to 2 and not to 3,
  // because they share the read.
  time_.advance(std::chrono::seconds(15));
  running->_tick();
  alert->_tick();
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "tool_live_get") == 2; }));
  // Past its end the card stops for good and shows itself ended.
  time_.advance(std::chrono::seconds(16));
  running->_tick();
  EXPECT_FALSE(running->polling());
  EXPECT_TRUE(running->state().ended);
  EXPECT_TRUE(running->mapButton().isEmpty());
  // The alert without a place keeps polling, showing no end time and no buttons.
  EXPECT_TRUE(alert->polling());
  EXPECT_TRUE(alert->state().notFound);
  EXPECT_TRUE(alert->mapButton().isEmpty());
  // Ended here comes from the missing place and not from the time, so polling must not be decided
  // by this flag: a place may still arrive.
  EXPECT_TRUE(alert->state().ended);
}

TEST_F(LiveCardTest, StopShowsOnlyOnOwnRunningSharesAndEndsThem) {
  // A real share, so that LiveShares counts this id as its own; the id 777 below was never started
  // here.
  const QString id = startShare(chat_);
  const QDateTime until = time_.wallNow().addSecs(900);
  LiveCard* own = card(amina(), message("live", id, until), true);
  LiveCard* otherDevice = card(amina(), message("live", "777", until), true);
  // Shares are static, so this id counts as mine for Baraka's card too; only the own flag keeps
  // the button away.
  LiveCard* theirs = card(baraka(), message("live", id, until), false);
  ASSERT_FALSE(own->stopButton().isEmpty());
  EXPECT_TRUE(otherDevice->stopButton().isEmpty());
  EXPECT_TRUE(theirs->stopButton().isEmpty());

  // The map button opens the web map of the latest position.
  QTest::mouseClick(own, Qt::LeftButton, {}, own->mapButton().center());
  ASSERT_EQ(opener_->opened.size(), 1u);
  EXPECT_EQ(opener_->opened[0], *mapLink(-6.8, 39.28));

  // The server refuses the stop, and the share must still end on this side, so that no more
  // positions go out.
  server_.control("api", "tool_live_stop", dev::Control::answer(500, R"({"success":false,"error":"Busy"})"));
  QTest::mouseClick(own, Qt::LeftButton, {}, own->stopButton().center());
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "tool_live_stop") == 1; }));
  EXPECT_FALSE(LiveShares::isMine(id));
  EXPECT_EQ(own->state().title, "Live location ended");
  EXPECT_TRUE(own->stopButton().isEmpty());
  // An ended card opens nothing.
  QTest::mouseClick(own, Qt::LeftButton, {}, own->mapBox().center());
  EXPECT_EQ(opener_->opened.size(), 1u);
}

TEST_F(LiveCardTest, TheBarStopsEveryOwnShare) {
  // Made before a share exists: it starts hidden and then has to appear by itself, as refresh is
  // not called until the language changes.
  LiveBar bar(amina().core, &window_);
  // isHidden asks about the bar's own state, so the result does not hang on whether its parent is
  // on screen.
  EXPECT_TRUE(bar.isHidden());
  const QString first = startShare(chat_);
  const QString second = startShare(group_, 60);
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.label()->text(), "Sharing your live location. Keep Zelvoran open.");
  EXPECT_EQ(bar.stopButton()->text(), "Stop");
  QTest::mouseClick(bar.stopButton(), Qt::LeftButton);
  // One click sends a stop for each of the two shares, in different chats.
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "tool_live_stop") == 2; }));
  EXPECT_TRUE(bar.isHidden());
  EXPECT_FALSE(LiveShares::isMine(first));
  EXPECT_FALSE(LiveShares::isMine(second));
  appLanguage().setValue("sw");
  bar.refresh();
  EXPECT_EQ(bar.label()->text(), "Unashiriki mahali ulipo moja kwa moja. Acha Zelvoran wazi.");
}

TEST_F(LiveCardTest, LiveMessagesShowTheirCardAndBarInTheConversation) {
  startShare(chat_);
  open(amina(), chat_);
  // The card is built once the message has reached the pane, so the test waits for it instead of
  // looking at once.
  ASSERT_TRUE(waitUntil([&] { return pane_->findChild<LiveCard*>() != nullptr; }));
  auto* bar = pane_->findChild<LiveBar*>();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isVisible());
}

TEST_F(LiveCardTest, TheLocationWindowTellsOffRefusedAndNotFoundApart) {
  open(amina(), chat_);
  // The fake's next answer has to be set before the window asks for a position.
  geo_->next = GeoFix{std::nullopt, GeoError::Off};
  // Not waited for: the window may stay open until the user acts, so the test watches for the
  // result.
  launch(pane_->attach()->attach("location"));
  ASSERT_TRUE(waitUntil([&] { return !said().isEmpty(); }));
  EXPECT_EQ(said(), "Turn on Location in your phone settings, then try again.");
  EXPECT_FALSE(locationWindow());

  geo_->next = GeoFix{std::nullopt, GeoError::Refused};
  launch(pane_->attach()->attach("location"));
  // Waits for the exact words, since the bar may still show the message from the first attempt.
  ASSERT_TRUE(waitUntil([&] { return said() == "Allow location for Zelvoran to share where you are."; }));
  ASSERT_TRUE(waitUntil([&] { return !locationWindow(); }));

  geo_->next = GeoFix{std::nullopt, GeoError::NotFound};
  launch(pane_->attach()->attach("location"));
  // Unlike the other two errors, this one leaves the window open with the reason in its status
  // line.
  ASSERT_TRUE(waitUntil([&] {
    return locationWindow() && locationWindow()->status()->text().startsWith("Your location could not be found.");
  }));
  EXPECT_EQ(geo_->lastWaitMs, 20000);
  EXPECT_FALSE(locationWindow()->justThisPlace()->isEnabled());
  // Without a position a press on a live button must do nothing, so the window is still there
  // afterwards.
  for (ZvPressable* live : locationWindow()->liveButtons()) live->click();
  EXPECT_TRUE(locationWindow());
  closeZvWindow(locationWindow());
  ASSERT_TRUE(waitUntil([&] { return !locationWindow(); }));
  // Covers all three attempts: none of them may have sent a message.
  EXPECT_EQ(server_.count("api", "send"), 0);
}

TEST_F(LiveCardTest, LiveStartsOnlyAfterAFixAndAPlaceGoesWithItsName) {
  open(amina(), chat_);
  // Keeps the position request open, so the window can be examined while it is still searching.
  geo_->hold = true;
  geo_->next = FakeGeolocation::at(-6.812345678, 39.28, 14.4);
  launch(pane_->attach()->attach("location"));
  ASSERT_TRUE(waitUntil([&] { return locationWindow() != nullptr; }));
  EXPECT_EQ(locationWindow()->status()->text(), "Finding where you are...");
  ASSERT_EQ(locationWindow()->liveButtons().size(), 3);
  locationWindow()->liveButtons()[0]->click();  // before the fix: nothing
  EXPECT_TRUE(locationWindow());
  geo_->hold = false;
  ASSERT_TRUE(waitUntil([&] { return locationWindow()->known(); }));
  // The accuracy is shown in whole metres, 14.4 as 14, and the coordinates with 5 decimals,
  // -6.812345678 as -6.81235.
  EXPECT_EQ(locationWindow()->status()->text(), "Accurate to about 14 m · -6.81235, 39.28000");
  // The spaces around the name must be gone in the message that is sent.
  locationWindow()->name()->setText("  Soko la Kariakoo  ");
  locationWindow()->liveButtons()[0]->click();
  ASSERT_TRUE(waitUntil([&] { return kindCount(amina(), chat_, "live") == 1; }));
  EXPECT_EQ(amina().core->thread(chat_)->messages.back().text, "Soko la Kariakoo");
  EXPECT_EQ(LiveShares::mine().size(), 1u);
  server_.withWorld([&](World& world) {
    const auto& share = dev::liveOf(world).shares.begin()->second;
    // The server's times differ by 60e6 per minute, so they are in microseconds. The first button
    // means 15 minutes, with 0.01 of a minute, or 0.6 seconds, to spare.
    EXPECT_NEAR(double(share.until - share.updatedAt) / 60e6, 15, 0.01);
  });

  // Just this place: a location message, coordinates rounded to 6 decimals.
  launch(pane_->attach()->attach("location"));
  ASSERT_TRUE(waitUntil([&] { return locationWindow() && locationWindow()->known(); }));
  locationWindow()->name()->setText("Nyumbani");
  locationWindow()->justThisPlace()->click();
  ASSERT_TRUE(waitUntil([&] { return kindCount(amina(), chat_, "location") == 1; }));
  const ChatMessage& place = amina().core->thread(chat_)->messages.back();
  EXPECT_EQ(place.text, "Nyumbani");
  // What is sent keeps one decimal more than what is shown: -6.812346 against -6.81235.
  EXPECT_EQ(number(place.data, "lat"), -6.812346);
}

TEST_F(LiveCardTest, AChannelOffersOnlyJustThisPlace) {
  // The channel is made directly in the server's world, after SetUp has loaded the core, so Amina
  // has to load again before her core knows it. The id is copied out, as the reference is used
  // only inside the call.
  const QString channel = server_.withWorld([&](World& world) {
    auto& made = dev::chatsOf(world).addConversation("channel", "Habari", false, {amina().id.toStdString()});
    return QString::fromStdString(made.id);
  });
  wait(amina().core->load());
  open(amina(), channel);
  launch(pane_->attach()->attach("location"));
  ASSERT_TRUE(waitUntil([&] { return locationWindow() && locationWindow()->known(); }));
  // Checked once the position is known, so the missing buttons come from the channel and not from
  // an unfinished search.
  EXPECT_TRUE(locationWindow()->liveButtons().isEmpty());
  EXPECT_TRUE(locationWindow()->justThisPlace()->isEnabled());
  closeZvWindow(locationWindow());
  ASSERT_TRUE(waitUntil([&] { return !locationWindow(); }));
}

}  // namespace
}  // namespace zv::test
