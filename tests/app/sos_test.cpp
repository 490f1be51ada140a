// The emergency alert against the fake server and the test clock: contacts, the hold, the countdown and
// its record, the result screens, dialling, and the watch over incoming alerts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <memory>

#include "base/app_time.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "fake_geolocation.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "tool_actions.h"
#include "tools/live_shares.h"
#include "tools/tools.h"
#include "ui/kit/frame.h"
#include "ui/kit/system_alert.h"
#include "ui/tools/sos_screens.h"
#include "account/vault.h"

namespace zv::test {
namespace {

// Takes the place of the program that opens links: it notes the address and returns `answer`.
// Setting that to false plays a computer on which nothing can dial.
class SosOpener : public UrlOpenerPlugin {
 public:
  bool open(const QUrl& url) override {
    // Kept fully encoded, so that tests can compare the exact text, such as "%23" for a "#".
    opened.push_back(url.toString(QUrl::FullyEncoded));
    return answer;
  }
  std::vector<QString> opened;
  bool answer = true;
};

// Counts sounds and vibrations without making any, so a test can check how often an alert went
// off.
class SosCountingAlert : public SystemAlert {
 public:
  void play() override { ++plays; }
  void vibrate() override { ++buzzes; }
  int plays = 0, buzzes = 0;
};

// Lists the keys in the order the map goes through them. Comparing the lists checks the key order
// of a payload or record as well as its names.
QStringList keysOf(const Json& map) {
  QStringList keys;
  for (const auto& item : map.items()) keys << QString::fromStdString(item.key());
  return keys;
}

// Amina raises alerts and has a direct conversation with Baraka and another with Neema. The
// storage, host bridge, clock, system alert and tool data are shared by the whole process, so
// SetUp swaps in fakes and TearDown puts things back. A test usually chooses contacts on the
// server, loads the cores, boots the tools and then drives the screens through the navigator.
class SosTest : public ChatFixture {
 protected:
  void SetUp() override {
    // The tests compare whole English sentences, so the language must not depend on the machine.
    appLanguage().setValue("en");
    ChatFixture::SetUp();
    Vault::setStorage(storage_);
    registry_.registerPlugin(GeolocationPlugin::kName, geo_);
    registry_.registerPlugin(UrlOpenerPlugin::kName, opener_);
    setHostBridge(nullptr, &registry_);
    setAppTime(&time_);
    // Remembered before it is replaced, since TearDown has to give the same alert back.
    keptAlert_ = systemAlert();
    systemAlert() = alert_;
    // These resets clear state that outlives a single test; otherwise shares and seen alerts of
    // the test before would carry over.
    LiveShares::resetForTests();
    SosWatch::resetForTests();
    Tools::data() = Json::object();
    toBaraka_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    toNeema_ = conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
    window_.resize(420, 760);
    auto* column = new QVBoxLayout(&window_);
    column->setContentsMargins(0, 0, 0, 0);
    nav_ = new Navigator(&window_);
    column->addWidget(nav_);
    // A plain page at the bottom of the stack. Once the last alert screen closes, top() finds this
    // page and returns null for the screen types asked about.
    nav_->open(new ZvPage);
    window_.show();
  }
  void TearDown() override {
    // The screens go first, while the clock, bridge and storage they may use are still in place.
    nav_->replaceAll(new ZvPage);
    // Screens that closed hand their results on through the event loop.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    systemAlert() = keptAlert_;
    setAppTime(nullptr);
    setHostBridge(nullptr, nullptr);
    Vault::setStorage(nullptr);
    LiveShares::resetForTests();
    SosWatch::resetForTests();
    Tools::data() = Json::object();
    ChatFixture::TearDown();
  }

  // Writes the contacts straight into the server's data, without the checks that the contacts
  // action makes. The app does not know of them until the tools are booted.
  void chooseContacts(const std::vector<Person*>& people) {
    server_.withWorld([&](World& world) {
      Json ids = Json::array();
      for (const Person* person : people) ids.push_back(person->id.toStdString());
      dev::toolsOf(world).users[amina().id.toStdString()].sos = ids;
      return 0;
    });
  }
  void loadAll() {
    for (Person& person : people_) wait(person.core->load());
  }
  // The key ends with the user's id, so the record belongs to one account on this computer.
  QString recordKey() const { return QStringLiteral("set_sos_") + people_[0].id; }
  // Throws when nothing has been stored, so tests wait for the entry first. Text that cannot be
  // parsed gives a null value.
  Json storedRecord() { return parseJson(storage_->entries.at(recordKey()).toUtf8()).value_or(Json()); }
  // The last stored message of a conversation, opened by the other member.
  Json lastPayload(const QString& conv, Person& reader) {
    // The server holds the body as it was sent, so it has to be opened by the reader's core. The
    // conversation must have a message, the reader must have loaded it, and the sender has to be
    // Amina, whose id is passed on.
    const std::string stored = server_.withWorld([&](World& world) {
      auto& chats = dev::chatsOf(world);
      return chats.message(chats.idsOf(conv.toStdString()).back())->body;
    });
    return reader.core->openFor(*reader.core->thread(conv), amina().id, QString::fromStdString(stored));
  }
  // Gives the text of the notice bar, or an empty string when no bar was ever shown.
  QString said() const {
    const auto* bar = window_.findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }
  template <class T>
  T* top() const {
    // Null when another kind of screen is on top, which lets tests wait for a screen by asking
    // again and again.
    return qobject_cast<T*>(nav_->top());
  }
  // A countdown that runs to its end at once.
  SosCountdownScreen* countDown() {
    auto* countdown = new SosCountdownScreen(amina().core);
    nav_->open(countdown);
    // The countdown starts at 5, so five ticks reach zero and the alert begins to send.
    for (int i = 0; i < 5; ++i) countdown->tick();
    return countdown;
  }

  std::shared_ptr<MemoryStorage> storage_ = std::make_shared<MemoryStorage>();
  std::shared_ptr<FakeGeolocation> geo_ = std::make_shared<FakeGeolocation>();
  std::shared_ptr<SosOpener> opener_ = std::make_shared<SosOpener>();
  std::shared_ptr<SosCountingAlert> alert_ = std::make_shared<SosCountingAlert>();
  std::shared_ptr<SystemAlert> keptAlert_;
  PluginRegistry registry_;
  // Moves only when a test advances it. Times can therefore be compared to the millisecond even
  // after waiting on the event loop.
  ManualTime time_{QDateTime::currentDateTime()};
  QString toBaraka_, toNeema_;
  // Declared after the fakes and the clock, and so destroyed before them, together with the
  // navigator it owns.
  QWidget window_;
  Navigator* nav_ = nullptr;
};

TEST_F(SosTest, ServerKeepsAtMostThreeContactsAndRingsOnlyThoseWhoWrote) {
  const std::string extra = server_.withWorld([&](World& world) {
    world.addUser("+255712000009", "Juma", "pw");
    return world.addUser("+255712000010", "Asha", "pw").id;
  });
  // Juma was added right before Asha, so his id is one below hers: 5 gives 4.
  const QString juma = QString::number(extra == "5" ? 4 : std::stoi(extra) - 1);
  Json four = Json::array({baraka().id.toStdString(), neema().id.toStdString(), juma.toStdString(), extra});
  EXPECT_TRUE(failureOf<ApiException>(amina().core->api().post("tool_sos_contacts", Json{{"users", four}})));
  // Amina cannot choose herself as a contact.
  EXPECT_TRUE(failureOf<ApiException>(
      amina().core->api().post("tool_sos_contacts", Json{{"users", Json::array({amina().id.toStdString()})}})));
  const Json two = Json::array({baraka().id.toStdString(), neema().id.toStdString()});
  EXPECT_EQ(wait(amina().core->api().post("tool_sos_contacts", Json{{"users", two}}))["sos"], two);
  // Asking again through boot shows that the list was stored and not merely echoed.
  EXPECT_EQ(wait(amina().core->api().post("tool_boot", Json::object()))["sos"], two);

  loadAll();
  const auto counts = [&] {
    const Json reply = wait(amina().core->api().post("tool_sos_alert", Json::object()));
    return std::vector<Json>{reply["rang"], reply["people"], reply["sms"]};
  };
  // Two contacts, but neither has written to her yet, so nobody is rung and no text message goes
  // out.
  EXPECT_EQ(counts(), std::vector<Json>({0, 2, 0}));
  send(amina(), toNeema_, "Habari");  // her own words do not count
  send(baraka(), toBaraka_, "Nipo");
  // Baraka's message lets one contact ring and one text message go out. The number of people stays
  // 2, as Neema is still a contact.
  EXPECT_EQ(counts(), std::vector<Json>({1, 2, 1}));
}

TEST_F(SosTest, AlertWithoutPositionReachesEachContactAndSafeNowEndsIt) {
  chooseContacts({&baraka(), &neema()});
  loadAll();
  // The position is refused, so the alert has to go out without one.
  geo_->next = GeoFix{std::nullopt, GeoError::Refused};
  wait(Tools::boot(amina().core));
  // Taken before the countdown; the clock stands still meanwhile, so it equals the time written in
  // the record.
  const QDateTime sentAt = time_.wallNow();
  // A guarded pointer, because the screen may already be deleted when it is checked below.
  QPointer<SosCountdownScreen> countdown = countDown();
  ASSERT_TRUE(waitUntil([&] { return storage_->entries.count(recordKey()) > 0; }));
  ASSERT_TRUE(waitUntil([&] { return top<SosSentScreen>() != nullptr; }));
  EXPECT_TRUE(!countdown || countdown->isFinished());

  // The alert runs for an hour: 3600 seconds after sending, written in UTC.
  const QString until = isoUtc(sentAt.toUTC().addSecs(3600));
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.(\\d{3}|\\d{6})Z$").match(until).hasMatch());
  for (auto [conv, reader] : {std::pair{toBaraka_, &baraka()}, std::pair{toNeema_, &neema()}}) {
    const Json payload = lastPayload(conv, *reader);
    EXPECT_EQ(keysOf(payload), QStringList({"t", "id", "until", "lat", "lng"}));
    // Without a position the share id is empty and the coordinates are null, but the keys are
    // still there for the receiver.
    EXPECT_EQ(payload, Json({{"t", "sos"}, {"id", ""}, {"until", until.toStdString()}, {"lat", nullptr}, {"lng", nullptr}}));
  }
  const Json record = storedRecord();
  EXPECT_EQ(keysOf(record), QStringList({"at", "sent", "located", "quiet", "sms"}));
  EXPECT_EQ(record["at"], sentAt.toMSecsSinceEpoch());
  EXPECT_EQ(record["located"], false);
  EXPECT_EQ(record["quiet"], true);  // nobody has written to her yet
  EXPECT_EQ(record["sms"], 0);
  ASSERT_EQ(record["sent"].size(), 2u);
  // No position means that no live share was started, so there is no share number to keep.
  EXPECT_EQ(record["sent"][0], Json({{"conv", toBaraka_.toStdString()}, {"name", "Baraka"}, {"share", nullptr}}));
  EXPECT_EQ(record["sent"][1]["share"], nullptr);
  EXPECT_TRUE(top<SosSentScreen>()->mainText().startsWith("Baraka, Neema got your alert. Your location could not be found"));

  wait(top<SosSentScreen>()->safeNow());
  // The end of an alert is stored as the text "null"; the entry itself stays.
  EXPECT_EQ(storage_->entries.at(recordKey()), "null");
  for (auto [conv, reader] : {std::pair{toBaraka_, &baraka()}, std::pair{toNeema_, &neema()}})
    EXPECT_EQ(lastPayload(conv, *reader), Json({{"t", "sos_end"}}));
  EXPECT_EQ(said(), "They were told you are safe");
}

TEST_F(SosTest, AlertWithPositionStartsSharesAndTheRecordHoldsAnHour) {
  chooseContacts({&baraka()});
  loadAll();
  wait(Tools::boot(amina().core));
  countDown();
  ASSERT_TRUE(waitUntil([&] { return top<SosSentScreen>() != nullptr; }));
  const Json record = storedRecord();
  EXPECT_EQ(record["located"], true);
  // With a position a live share is started for the contact, and its number is kept in the record.
  EXPECT_TRUE(record["sent"][0]["share"].is_number_integer());
  // The alert asks for a position with a limit of 10 seconds, given in milliseconds.
  EXPECT_EQ(geo_->lastWaitMs, 10000);
  EXPECT_EQ(lastPayload(toBaraka_, baraka())["t"], "sos");

  // 59 minutes later the alert is still on; at 60 it is over.
  time_.advance(std::chrono::minutes(59));
  EXPECT_TRUE(wait(_sosActive(amina().core)).has_value());
  time_.advance(std::chrono::minutes(1));
  // The limit itself no longer counts: 59 + 1 = 60 minutes is already over.
  EXPECT_FALSE(wait(_sosActive(amina().core)).has_value());
  // A record whose time is not a number counts as no alert, and so does the "null" that an ended
  // alert leaves.
  storage_->entries[recordKey()] = "{\"at\":\"soon\"}";
  EXPECT_FALSE(wait(_sosActive(amina().core)).has_value());
  storage_->entries[recordKey()] = "null";
  EXPECT_FALSE(wait(_sosActive(amina().core)).has_value());
  // Signing out keeps the record.
  storage_->entries[recordKey()] = "{}";
  wait(Vault::clear());
  EXPECT_TRUE(storage_->entries.count(recordKey()));
}

TEST_F(SosTest, AShortHoldOrCancelSendsNothing) {
  chooseContacts({&baraka()});
  loadAll();
  wait(Tools::boot(amina().core));
  auto* hold = new DharuraScreen(amina().core);
  nav_->open(hold);
  EXPECT_TRUE(hold->explanation()->text().startsWith("Press and hold the button. Baraka will get an alert"));
  // A contact renamed meanwhile is named so at the next redraw.
  for (const auto& person : Tools::sosPeople(*amina().core)) {
    Json record = person->data();
    record["other"]["saved_name"] = "Kaka Baraka";
    person->setData(std::move(record));
  }
  QWidget* disc = hold->holdButton();
  // The same point is given in the disc's own coordinates and on the screen, as a real press would
  // carry both.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(110, 110), disc->mapToGlobal(QPointF(110, 110)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(disc, &press);
  // Looked up after the press. sendEvent() returns only once the event was handled, so the hold
  // has started by now.
  auto* animation = hold->findChild<QVariantAnimation*>();
  ASSERT_NE(animation, nullptr);
  // Jumps ahead in the animation instead of waiting. A whole hold takes 1500 ms, so this one is
  // still 100 ms short.
  animation->setCurrentTime(1400);  // 1.4 s into the press
  EXPECT_TRUE(hold->explanation()->text().startsWith("Press and hold the button. Kaka Baraka will get an alert"));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(110, 110), disc->mapToGlobal(QPointF(110, 110)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(disc, &release);
  // Letting go early runs the same animation back until the value is 0, without opening a screen.
  EXPECT_EQ(animation->direction(), QAbstractAnimation::Backward);
  EXPECT_TRUE(waitUntil([&] { return hold->holdValue() == 0.0; }));
  EXPECT_EQ(top<DharuraScreen>(), hold);

  // A whole press opens the countdown; Cancel at 1 closes it with false and the hold screen stays.
  QApplication::sendEvent(disc, &press);
  animation->setCurrentTime(1500);
  ASSERT_TRUE(waitUntil([&] { return top<SosCountdownScreen>() != nullptr; }));
  SosCountdownScreen* countdown = top<SosCountdownScreen>();
  // Four ticks from 5 leave 1, the last moment at which Cancel still works.
  for (int i = 0; i < 4; ++i) countdown->tick();
  EXPECT_EQ(countdown->secondsLeft(), 1);
  countdown->cancel();
  EXPECT_TRUE(waitUntil([&] { return top<DharuraScreen>() == hold; }));
  // Neither the short hold nor the cancelled countdown may reach the server.
  EXPECT_EQ(server_.count("api", "tool_sos_alert"), 0);
  EXPECT_EQ(hold->holdValue(), 0.0);
}

TEST_F(SosTest, TheRecordIsKeptWhenTheCountdownGoesAndBackWaitsWhileSending) {
  chooseContacts({&baraka()});
  loadAll();
  wait(Tools::boot(amina().core));
  // The position does not arrive until this is released, which keeps the screen in its sending
  // state for the checks below.
  geo_->hold = true;
  SosCountdownScreen* countdown = countDown();
  ASSERT_TRUE(waitUntil([&] { return geo_->asked > 0; }));
  EXPECT_TRUE(countdown->sending());
  countdown->cancel();  // no way back while it sends
  EXPECT_FALSE(countdown->isFinished());
  EXPECT_FALSE(countdown->cancelButton()->isVisible());
  // The sending must not depend on the screen: the wait for the position is still open when the
  // screen is deleted.
  delete countdown;  // the screen goes anyway (its window closed)
  geo_->hold = false;
  ASSERT_TRUE(waitUntil([&] { return storage_->entries.count(recordKey()) > 0; }));
  // The contact was alerted and the record written although no screen was left. Without the record
  // the user could not end the alert later.
  EXPECT_EQ(storedRecord()["sent"].size(), 1u);
}

TEST_F(SosTest, SafeNowSaysWhoCouldNotBeToldAndStillClearsTheRecord) {
  loadAll();
  Json record = Json::object();
  record["at"] = time_.wallNow().toMSecsSinceEpoch();
  // One conversation exists and the other, "gone", does not, so telling the second contact has to
  // fail.
  record["sent"] = Json::array({Json{{"conv", toBaraka_.toStdString()}, {"name", "Baraka"}, {"share", nullptr}},
                                Json{{"conv", "gone"}, {"name", "Juma"}, {"share", nullptr}}});
  record["located"] = false;
  record["quiet"] = false;
  record["sms"] = 0;
  auto* sent = new SosSentScreen(amina().core, record);
  nav_->open(sent);
  wait(sent->safeNow());
  // The record is cleared even though one contact was not reached; the notice tells the user to
  // call instead.
  EXPECT_EQ(storage_->entries.at(recordKey()), "null");
  EXPECT_EQ(said(), "Could not tell 1 of them. Call them.");
  EXPECT_EQ(lastPayload(toBaraka_, baraka()), Json({{"t", "sos_end"}}));
}

TEST_F(SosTest, DiallingKeepsOnlyDialCharactersAndSaysTheNumberWhenNothingDials) {
  // SetUp left the tool data empty, and then the number falls back to 112.
  EXPECT_EQ(Tools::police(), "112");
  // Ids may come as numbers or as text; both are returned as text.
  Tools::data() = Json{{"police", "0800 11 22"}, {"sos", Json::array({5, "7"})}};
  EXPECT_EQ(Tools::police(), "0800 11 22");
  EXPECT_EQ(Tools::sos(), QStringList({"5", "7"}));
  EXPECT_TRUE(_call(&window_, Tools::police()));
  // Spaces, brackets, the dash and ";x=" are dropped, while the plus, digits, star and hash stay.
  // The "1" after "x=" is a digit, so it ends up behind the number.
  EXPECT_TRUE(_call(&window_, "+255 (712) 000-001;x=1*#"));
  EXPECT_EQ(opener_->opened, std::vector<QString>({"tel:08001122", "tel:+2557120000011*%23"}));
  opener_->answer = false;
  EXPECT_FALSE(_call(&window_, "112"));
  EXPECT_EQ(said(), "No program on this computer makes phone calls. Dial 112 from a phone.");
  // The number loses its spaces, and the text is percent-encoded so that its colon and spaces
  // survive in the link.
  EXPECT_EQ(sosSmsLink("0712 000 002", "Dharura: Nahitaji msaada. Tafadhali nipigie.").toString(QUrl::FullyEncoded),
            "sms:0712000002?body=Dharura%3A%20Nahitaji%20msaada.%20Tafadhali%20nipigie.");
}

TEST_F(SosTest, ContactsScreenPicksUpToThreeAndTellsOnlyNewContacts) {
  loadAll();
  // Set in the app alone, with Baraka already chosen, so that he counts as an old contact when the
  // choice is saved.
  Tools::data() = Json{{"ready", true}, {"sos", Json::array({baraka().id.toStdString()})}};
  QPointer<SosContactsScreen> screen = new SosContactsScreen(amina().core);
  nav_->open(screen);
  EXPECT_EQ(screen->picked(), QStringList({baraka().id}));
  screen->toggle(neema().id);
  screen->toggle("98");
  // Baraka, Neema and "98" already make three, so "99" is turned down with the notice and the
  // choice stays as it is.
  screen->toggle("99");
  EXPECT_EQ(screen->picked().size(), 3);
  EXPECT_EQ(said(), "Choose up to 3 people.");
  const int sentBefore = server_.count("api", "send");
  wait(screen->_save());
  // The server refuses an unknown person: the choice stays and the error shows.
  EXPECT_FALSE(screen->error().isEmpty());
  EXPECT_FALSE(screen->isFinished());
  // A second toggle takes "98" out again, which leaves two people the server knows.
  screen->toggle("98");
  wait(screen->_save());
  EXPECT_TRUE(!screen || screen->isFinished());
  EXPECT_EQ(Tools::sos(), QStringList({baraka().id, neema().id}));
  // One message for both saves together: the failed save told nobody, and Baraka was a contact
  // before, so only Neema hears of it.
  EXPECT_EQ(server_.count("api", "send"), sentBefore + 1);
  EXPECT_TRUE(lastPayload(toNeema_, neema())["text"].get<std::string>().starts_with("I chose you as my emergency contact"));
}

TEST_F(SosTest, TheEntryLeadsToContactsTheSentScreenTheHoldScreenOrTheFailedScreen) {
  loadAll();
  const auto enter = [&] {
    // Emptying the data makes the entry ask the server again, so it sees contacts chosen since the
    // last time.
    Tools::data() = Json::object();  // fetched again
    launch(openDharura(nav_, amina().core));
  };
  enter();
  // No contacts are chosen yet, so the entry leads to choosing them first.
  ASSERT_TRUE(waitUntil([&] { return top<SosContactsScreen>() != nullptr; }));
  top<SosContactsScreen>()->finish();

  chooseContacts({&baraka()});
  // A stored alert that is 59 minutes old is still on, so the entry leads back to its sent screen.
  storage_->entries[recordKey()] =
      QString::fromStdString(Json{{"at", time_.wallNow().addSecs(-59 * 60).toMSecsSinceEpoch()},
                                  {"sent", Json::array()}, {"located", false}, {"quiet", false}, {"sms", 0}}
                                 .dump());
  enter();
  ASSERT_TRUE(waitUntil([&] { return top<SosSentScreen>() != nullptr; }));
  top<SosSentScreen>()->finish();
  // One more minute makes it 60. The alert is over and the entry offers the hold button again.
  time_.advance(std::chrono::minutes(1));
  enter();
  ASSERT_TRUE(waitUntil([&] { return top<DharuraScreen>() != nullptr; }));
  top<DharuraScreen>()->finish();

  // From here on the tool data can no longer be fetched, which is what leads to the failed screen.
  server_.stop();
  enter();
  ASSERT_TRUE(waitUntil([&] { return top<SosFailedScreen>() != nullptr; }));
  EXPECT_TRUE(top<SosFailedScreen>()->message().startsWith("You have no internet"));
  // Without tool data nobody is known to call; the police button is always there.
  EXPECT_EQ(top<SosFailedScreen>()->findChild<QWidget*>("zvSosReach_" + toBaraka_), nullptr);
  EXPECT_NE(top<SosFailedScreen>()->findChild<QWidget*>("zvSosPolice"), nullptr);
}

// ---- The watch, on an engine without a server.

struct WatchCase {
  // Shown with a failed check, to tell which row went wrong.
  const char* what;
  std::string type;
  std::vector<std::pair<QString, QString>> messages;  // (sender, kind)
  // Applies to all messages of the row.
  int minutesAgo;
  bool due;
};

// Tests the watch without a fake server: the chat list and messages are put into the core by hand.
// The user is "me" and the other member "u2". Storage and clock are fakes again, since the watch
// remembers seen alerts in storage and judges their age by the clock.
class SosWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
    setAppTime(&time_);
    SosWatch::resetForTests();
  }
  void TearDown() override {
    setAppTime(nullptr);
    Vault::setStorage(nullptr);
    SosWatch::resetForTests();
  }
  std::shared_ptr<ChatCore> engine(const std::string& type = "direct") {
    auto api = std::make_shared<ZeloApi>("tok", "http://127.0.0.1:9");
    auto core = std::make_shared<ChatCore>(api, "me", QByteArray());
    // Gives the core its one conversation as a chat list from the server would. There is no phone
    // number in it, which the alert screen test relies on.
    core->_chats(Json::array({Json{{"id", "c1"}, {"type", type}, {"title", ""}, {"e2e", false},
                                   {"other", {{"id", "u2"}, {"name", "Baraka"}}}}}));
    return core;
  }
  // Message ids count up from "1" within a test, so a test can work out the id of a message from
  // the order in which it was added.
  void add(ChatCore& core, const QString& sender, const QString& kind, int minutesAgo = 1) {
    ChatMessage m;
    m.id = QString::number(++lastId_);
    m.senderId = sender;
    m.kind = kind;
    m.time = time_.wallNow().addSecs(-60 * minutesAgo);
    core.thread("c1")->messages.push_back(m);
  }
  std::shared_ptr<MemoryStorage> storage_ = std::make_shared<MemoryStorage>();
  ManualTime time_{QDateTime::currentDateTime()};
  int lastId_ = 0;
};

// An alert is due when it is less than 60 minutes old, comes from the other member of a direct
// conversation in which the user has written, and has not been ended. The rows other than the
// first two each break one of these conditions.
TEST_F(SosWatchTest, DueOnlyForAFreshUnseenAlertFromSomeoneTheUserWroteTo) {
  const std::vector<WatchCase> cases = {
      {"fresh alert", "direct", {{"me", "text"}, {"u2", "sos"}}, 1, true},
      {"59 minutes", "direct", {{"me", "text"}, {"u2", "sos"}}, 59, true},
      {"60 minutes", "direct", {{"me", "text"}, {"u2", "sos"}}, 60, false},
      {"ended", "direct", {{"me", "text"}, {"u2", "sos"}, {"u2", "sos_end"}}, 1, false},
      {"group", "group", {{"me", "text"}, {"u2", "sos"}}, 1, false},
      {"own alert", "direct", {{"me", "text"}, {"me", "sos"}}, 1, false},
      {"never wrote", "direct", {{"u2", "text"}, {"u2", "sos"}}, 1, false},
  };
  for (const WatchCase& c : cases) {
    // This forgets what is in memory, but the stored list of seen alerts stays. The rows still do
    // not disturb one another, because message ids go on counting and none is used twice.
    SosWatch::resetForTests();
    auto core = engine(c.type);
    for (const auto& [sender, kind] : c.messages) add(*core, sender, kind, c.minutesAgo);
    const auto due = wait(SosWatch::due(core));
    EXPECT_EQ(due.has_value(), c.due) << c.what;
    if (!due) continue;
    EXPECT_EQ(due->thread->id(), "c1") << c.what;
    EXPECT_EQ(due->message.kind, "sos") << c.what;
    // Once only.
    EXPECT_FALSE(wait(SosWatch::due(core)).has_value()) << c.what;
  }
}

TEST_F(SosWatchTest, SeenListKeepsTheNewest30AndSurvivesStorageFailures) {
  auto core = engine();
  add(*core, "me", "text");
  for (int i = 0; i < 31; ++i) {
    add(*core, "u2", "sos");
    // Asking marks the alert as seen, so each round adds one id to the list.
    ASSERT_TRUE(wait(SosWatch::due(core)).has_value()) << i;
  }
  const Json stored = *parseJson(storage_->entries.at("set_sos_seen_me").toUtf8());
  ASSERT_EQ(stored.size(), 30u);
  // The alerts have ids "2" to "32", which is 31 of them. With room for 30 the oldest drops out
  // and "3" comes first.
  EXPECT_EQ(stored[0], "3");  // "1" was her text, "2" the first alert
  EXPECT_EQ(SosWatch::seen().size(), 30);

  // Another run of the app reads the list back: nothing seen rings again.
  SosWatch::resetForTests();
  // Alert "2" is no longer in the list, and still it must not ring again.
  EXPECT_FALSE(wait(SosWatch::due(core)).has_value());

  // A locked keyring: the alert still shows, once.
  SosWatch::resetForTests();
  // Neither reading nor writing the list works now, so the watch has to get by with what it holds
  // in memory.
  storage_->unreadable.insert("set_sos_seen_me");
  storage_->refused.insert("set_sos_seen_me");
  add(*core, "u2", "sos");
  const auto due = wait(SosWatch::due(core));
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(due->message.id, QString::number(lastId_));
  // The alert could not be stored as seen, yet it does not come back during the same run.
  EXPECT_FALSE(wait(SosWatch::due(core)).has_value());
}

TEST_F(SosWatchTest, AlertScreenBuzzesTenTimesAndOffersCallsOnlyWithAPhone) {
  // This fixture does not swap the system alert, so the test keeps the old one and puts it back at
  // its end.
  auto keep = systemAlert();
  auto counting = std::make_shared<SosCountingAlert>();
  systemAlert() = counting;
  auto core = engine();
  {
    SosAlertScreen screen(core->thread("c1"));
    EXPECT_EQ(screen.findChild<QWidget*>("zvSosCallThem"), nullptr);
    EXPECT_EQ(screen.findChild<QLabel*>("zvSosAlertName")->text(), "Baraka needs help");
    // Two calls more than the limit: the screen stops after ten, so an alert nobody answers does
    // not go on ringing.
    for (int i = 0; i < 12; ++i) screen.buzz();
  }
  EXPECT_EQ(counting->plays, 10);
  EXPECT_EQ(counting->buzzes, 10);
  // The same conversation, now with a phone number. A second screen is made after the change to
  // show the call button.
  core->thread("c1")->setData(Json{{"id", "c1"}, {"type", "direct"}, {"other", {{"id", "u2"}, {"phone", "0712 000 002"}}}});
  SosAlertScreen withPhone(core->thread("c1"));
  EXPECT_NE(withPhone.findChild<QWidget*>("zvSosCallThem"), nullptr);
  systemAlert() = keep;
}

}  // namespace
}  // namespace zv::test
