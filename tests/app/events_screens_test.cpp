// The events screens against the fake server: what organiser, admin and guest see (cancelled or not),
// the party size, the ticket at the door, the organiser's link and cancel, the guest list and its
// search, the events list, and the creation form's checks, request, cover and posting.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCalendarWidget>
#include <QTimeEdit>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "chat_fixture.h"
#include "community/events.h"
#include "event_actions.h"
#include "base/lang.h"
#include "qt_print.h"
#include "side_world.h"
#include "ui/community/event_create.h"
#include "ui/community/event_guests.h"
#include "ui/community/events_list.h"
#include "ui/community/events_screens.h"
#include "base/async.h"
#include "ui/kit/frame.h"
#include "ui/thread/attach_panel.h"

namespace zv {
namespace {

using test::wait;
using test::waitUntil;

// Each test starts from the same small world: a group of three, one event of Neema's linked to the
// Michango "mg1", and a window whose navigator has a plain page at the bottom. Tests change the
// server's world directly, open a real screen on it and compare what its widgets say. The events
// cache and the language belong to the whole process, so both are put back around each test.
class EventScreens : public test::ChatFixture {
 protected:
  // The base runs first because the people, their cores and the server used below come from it.
  // English is set because the expected texts in the tests are the English ones.
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    EventsCache::instance().clear();
    // Amina owns the group (an admin at the door), Neema organises, Baraka is a guest.
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    // The lambda runs on the server's world and its result is handed back, which is how the id
    // given by addEvent reaches the tests. The Michango has a fixed id, so that the event can name
    // it and tests can look it up as "mg1".
    eventId_ = server_.withWorld([&](dev::World& world) {
      dev::Michango michango;
      michango.id = "mg1";
      michango.conversationId = group_.toStdString();
      michango.organiserId = neema().id.toStdString();
      michango.title = "Michango ya harusi";
      michango.target = 2000000;
      dev::sidesOf(world).michango["mg1"] = michango;
      dev::GroupEvent event;
      event.conversationId = group_.toStdString();
      event.organiserId = neema().id.toStdString();
      event.kind = "harusi";
      event.title = "Harusi ya Neema";
      event.startsAt = "2030-06-14 16:00";
      event.venue = "Ukumbi wa Mlimani";
      event.description = "Karibuni wote";
      event.michangoId = "mg1";
      return QString::fromStdString(dev::addEvent(world, event).id);
    });
    // The layout and the navigator are children of this window, so deleting it in TearDown takes
    // them along. The home page is opened first so that a test can finish its own screen and still
    // have a page underneath.
    window_ = new QWidget;
    window_->resize(480, 800);
    auto* layout = new QVBoxLayout(window_);
    navigator_ = new Navigator(window_);
    layout->addWidget(navigator_);
    auto* home = new ZvPage;
    new QVBoxLayout(home);
    navigator_->open(home);
    window_->show();
  }
  void TearDown() override {
    // The widgets go first, while the server and the cores that the base fixture set up are still
    // there. Clearing the cache afterwards keeps this test's records out of the next one.
    delete window_;
    EventsCache::instance().clear();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // Returns once the event is in the cache and the cover is drawn. Later parts, such as the
  // contributions box, may still be missing, so tests wait for those themselves. A record already
  // in the cache satisfies the first condition at once; clear the cache beforehand when fresh
  // server data matters. The check is an EXPECT because an ASSERT cannot be used in a function
  // that returns a value, so after a timeout the screen is still returned.
  EventScreen* openScreen(test::Person& who, bool ticket = false) {
    auto* screen = new EventScreen(who.core, eventId_, ticket);
    navigator_->open(screen);
    EXPECT_TRUE(waitUntil([&] {
      return EventsCache::instance().find(eventId_) && !screen->parts().isEmpty() &&
             screen->parts().contains("zvEventCover");
    }));
    return screen;
  }
  // Writes the answer straight into the server's world, so no event_rsvp request is recorded and
  // an open screen does not learn of it until it loads again. A "yes" also gets a predictable
  // ticket, "T-" plus the person's id, which the ticket test compares with the QR code.
  void answerOnServer(test::Person& who, const char* rsvp, long long people) {
    server_.withWorld([&](dev::World& world) {
      dev::EventGuest& guest = dev::sidesOf(world).events[eventId_.toStdString()].guests[who.id.toStdString()];
      guest.rsvp = rsvp;
      guest.people = people;
      if (std::string(rsvp) == "yes") guest.ticket = "T-" + who.id.toStdString();
    });
  }
  // Gives the parsed bodies of the recorded requests with this action, in the order the server
  // holds them. An empty body is read as {}, because parsing an empty text would throw.
  std::vector<Json> sent(const char* action) const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(Json::parse(request.body.empty() ? "{}" : request.body));
    return out;
  }
  // ASSERT_NE leaves this helper but not the calling test, so after a missing button the test runs
  // on with nothing clicked. The failure message carries the button's name.
  static void click(QWidget* in, const char* name) {
    auto* button = in->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  static QString labelText(QWidget* in, const char* name) {
    auto* label = in->findChild<QLabel*>(name);
    return label ? label->text() : QString("<none>");
  }
  static QString fact(QWidget* in, const char* name) {
    auto* row = in->findChild<QWidget*>(name);
    return row ? row->property("text").toString() : QString("<none>");
  }

  QString group_, eventId_;
  QWidget* window_ = nullptr;
  Navigator* navigator_ = nullptr;
};

// The whole list of parts is compared, so a part that is extra, missing or out of order fails. For
// a guest of a cancelled event the list is cover, title, the cancelled notice, the five facts, the
// ticket box and the photos.
TEST_F(EventScreens, OrganiserAdminAndGuestSeeTheirPartsCancelledOrNot) {
  answerOnServer(baraka(), "yes", 2);
  const QStringList head{"zvEventCover", "zvEventTitle"};
  const QStringList facts{"zvEventWhen", "zvEventVenue", "zvEventOrganiserName", "zvEventCounts", "zvEventDescription"};
  struct Case {
    const char* who;
    bool cancelled;
    QStringList rest;
  };
  // The admin's list is the organiser's without the link and cancel rows. Cancelling takes away
  // the answers, the Michango, the invite card, scanning, sharing and cancelling itself, but the
  // guest list stays for organiser and admin, and a guest who has a ticket keeps its box.
  const Case cases[] = {
      {"organiser",
       false,
       {"zvEventAnswers", "zvEventMichango", "zvSaveInviteCard", "zvEventSection", "zvEventGuestList", "zvScanTickets",
        "zvEventShareLink", "zvEventCancel", "zvEventPhotos"}},
      {"admin",
       false,
       {"zvEventAnswers", "zvEventMichango", "zvSaveInviteCard", "zvEventSection", "zvEventGuestList", "zvScanTickets",
        "zvEventPhotos"}},
      {"guest", false, {"zvEventAnswers", "zvEventTicketBox", "zvEventMichango", "zvSaveInviteCard", "zvEventPhotos"}},
      {"organiser", true, {"zvEventSection", "zvEventGuestList", "zvEventPhotos"}},
      {"admin", true, {"zvEventSection", "zvEventGuestList", "zvEventPhotos"}},
      {"guest", true, {"zvEventTicketBox", "zvEventPhotos"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + (c.cancelled ? " cancelled" : ""));
    server_.withWorld([&](dev::World& world) {
      dev::sidesOf(world).events[eventId_.toStdString()].status = c.cancelled ? "cancelled" : "open";
    });
    test::Person& who = std::string(c.who) == "organiser" ? neema()
                        : std::string(c.who) == "admin"   ? amina()
                                                          : baraka();
    // The cached record holds what the previous person was allowed to do and the previous status.
    // Without this the new screen could start from that record, and openScreen would not wait for
    // a fresh one.
    EventsCache::instance().clear();
    EventScreen* screen = openScreen(who);
    QStringList expected = head;
    if (c.cancelled) expected << "zvEventCancelled";
    expected << facts << c.rest;
    // The contributions box shows once the Michango is held.
    ASSERT_TRUE(waitUntil([&] { return screen->parts() == expected; })) << screen->parts().join(", ").toStdString();
    const QString section = labelText(screen, "zvEventSection");
    if (std::string(c.who) != "guest") {
      EXPECT_EQ(section, std::string(c.who) == "organiser" ? "Organiser" : "Group admin");
    }
    // Baraka's single answer is for two people and the line says "2 coming", so the count adds up
    // people and not answers. The number inside is shown to organiser and admin but not to a
    // guest.
    EXPECT_EQ(fact(screen, "zvEventCounts"), std::string(c.who) == "guest"
                                                 ? "2 coming · 0 maybe · 0 not coming"
                                                 : "2 coming · 0 maybe · 0 not coming · 0 inside");
    // The short wait runs the event loop so that the finished screen can go before the next case
    // opens its own.
    screen->finish();
    QTest::qWait(5);
  }

  // An organiser whose record says no scanning keeps the link and cancel rows only.
  Json record = *EventsCache::instance().find(eventId_);
  // The record is a copy taken after the last case, a guest's view of a cancelled event, so the
  // role and the status have to be set here. Left cancelled, it would show neither the link nor
  // the cancel row.
  record["is_organiser"] = true;
  record["can_scan"] = false;
  record["status"] = "open";
  record["id"] = "nowhere";
  EventsCache::instance().put("nowhere", record);
  // The held record gives the first draw and the failed load brings another, which is why at least
  // two draws are awaited below. Checking after one draw could miss an error message that arrives
  // with the failure.
  auto* cached = new EventScreen(neema().core, "nowhere");
  navigator_->open(cached);
  // Its own load fails (the server has no such event) and the held record stays.
  ASSERT_TRUE(waitUntil([&] { return cached->draws() >= 2; }));
  EXPECT_TRUE(cached->parts().contains("zvEventShareLink"));
  EXPECT_TRUE(cached->parts().contains("zvEventCancel"));
  EXPECT_FALSE(cached->parts().contains("zvEventGuestList"));
  EXPECT_FALSE(cached->parts().contains("zvScanTickets"));
  EXPECT_EQ(labelText(cached, "zvEventSection"), "Organiser");
  EXPECT_FALSE(cached->findChild<QWidget*>("zvEventError")) << "a failed reload of a held record shows nothing";
}

// A contribution of 2,500,000 against a target of 2,000,000 would be 1.25 of the bar, and the
// expected value is 1.0. With a target of 0 the collected sum still shows, but the target label
// and the bar are both gone.
TEST_F(EventScreens, ContributionsBoxShowsTheTargetOnlyAboveZero) {
  server_.withWorld([&](dev::World& world) {
    dev::Michango& michango = dev::sidesOf(world).michango["mg1"];
    michango.contributions.push_back({"c1", amina().id.toStdString(), 2500000, "wallet", "confirmed", "r"});
  });
  EventScreen* screen = openScreen(baraka());
  ASSERT_TRUE(waitUntil([&] { return screen->parts().contains("zvEventMichango"); }));
  EXPECT_EQ(labelText(screen, "zvEventTarget"), "of TSh 2,000,000");
  auto* bar = screen->findChild<QWidget*>("zvEventProgress");
  ASSERT_NE(bar, nullptr);
  EXPECT_DOUBLE_EQ(bar->property("value").toDouble(), 1.0) << "more than the target fills the bar";
  screen->finish();

  // The cache is cleared after the change because the first screen left a record with the old
  // target in it.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).michango["mg1"].target = 0; });
  EventsCache::instance().clear();
  screen = openScreen(baraka());
  // Waiting for the collected label first proves that the box has been drawn. The missing target
  // label alone would also be true before the box had arrived.
  ASSERT_TRUE(waitUntil(
      [&] { return screen->findChild<QLabel*>("zvEventCollected") && !screen->findChild<QLabel*>("zvEventTarget"); }));
  EXPECT_FALSE(screen->findChild<QWidget*>("zvEventProgress"));

  // The boxes' buttons open the contribution screen (and reload after it), the album, and the Michango
  // page.
  const struct {
    // The expected screens are given as class names and compared with what Qt's meta object
    // reports, so their headers are not needed here.
    const char* button;
    const char* screen;
  } opens[] = {{"zvEventContribute", "zv::ContributeScreen"},
               {"zvEventPhotos", "zv::EventAlbumScreen"},
               {"zvEventMichangoDetails", "zv::MichangoScreen"}};
  for (const auto& o : opens) {
    SCOPED_TRACE(o.button);
    // Taken before the click, so that the load after the contribution screen closes shows as
    // exactly one more. Only the contribution button is held to that reload.
    const int loads = server_.count("api", "event");
    click(screen, o.button);
    ASSERT_TRUE(waitUntil([&] {
      return navigator_->top() && QLatin1String(navigator_->top()->metaObject()->className()) == o.screen;
    }));
    qobject_cast<ZvPage*>(navigator_->top())->finish();
    QCoreApplication::processEvents();
    if (std::string(o.button) == "zvEventContribute") {
      ASSERT_TRUE(waitUntil([&] { return server_.count("api", "event") == loads + 1; }));
    }
    QTest::qWait(30);
  }
}

// Each case puts an answer on the server, opens the screen anew and clicks plus or minus. It then
// checks both the number shown at once and the requests that followed.
TEST_F(EventScreens, PartySizeStaysBetweenOneAndTenAndResendsAHeldAnswer) {
  struct Case {
    const char* held;  // "" for no answer yet
    long long people;
    std::vector<int> steps;
    qint64 shown;          // after the steps
    int answers;           // event_rsvp requests the steps sent
    long long lastPeople;  // of the last one
  };
  // Before any answer the size starts at 1, so two steps show 3 and send nothing. From 9 two steps
  // give 10 and then 10 again, and both are sent; in the same way a minus at 1 stays at 1 but
  // still sends. A held 12 is shown as it is until the first step, which takes 13 down to 10.
  const Case cases[] = {
      {"", 0, {+1, +1}, 3, 0, 0},  {"yes", 1, {-1}, 1, 1, 1},      {"yes", 9, {+1, +1}, 10, 2, 10},
      {"maybe", 12, {}, 12, 0, 0}, {"maybe", 12, {+1}, 10, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + " " + std::to_string(c.people));
    // Answers live on the server between cases, so the guest from the previous case has to go
    // first. The case with no held answer depends on this.
    server_.withWorld([&](dev::World& world) { dev::sidesOf(world).events[eventId_.toStdString()].guests.clear(); });
    if (*c.held) answerOnServer(baraka(), c.held, c.people);
    EventsCache::instance().clear();
    EventScreen* screen = openScreen(baraka());
    ASSERT_TRUE(waitUntil([&] { return screen->party().has_value(); }));
    // Cleared after the screen has loaded, so that what is counted below comes from the clicks
    // alone.
    server_.clearRequests();
    for (int step : c.steps) click(screen, step > 0 ? "zvEventPartyPlus" : "zvEventPartyMinus");
    // No wait comes before this check: the number on the screen changes with the click and not
    // with the server's reply.
    EXPECT_EQ(screen->party(), c.shown);
    EXPECT_EQ(labelText(screen, "zvEventParty"), QString::number(c.shown));
    // This wait ends as soon as the expected count is reached, and for a case expecting no request
    // that is immediately. The pause after it gives a surplus request time to arrive, and the
    // count is then checked again.
    ASSERT_TRUE(waitUntil([&] { return int(sent("event_rsvp").size()) == c.answers; }));
    QTest::qWait(30);
    const std::vector<Json> answers = sent("event_rsvp");
    ASSERT_EQ(int(answers.size()), c.answers);
    if (c.answers) {
      EXPECT_EQ(answers.back()["people"], c.lastPeople);
      EXPECT_EQ(answers.back()["rsvp"], c.held);
    }
    // The size chosen before answering, 3, must travel with the first "yes". The server then
    // issues the ticket, and the note under it repeats the 3. The say bar is looked up in the
    // window because it is not part of the screen.
    if (!*c.held) {
      // The size waits for the first answer.
      click(screen, "zvEventAnswer_yes");
      ASSERT_TRUE(waitUntil([&] { return sent("event_rsvp").size() == 1; }));
      EXPECT_EQ(sent("event_rsvp")[0]["people"], 3);
      ASSERT_TRUE(waitUntil([&] { return labelText(window_, "zvSayBar") == "See you there! Your ticket is ready."; }));
      ASSERT_TRUE(waitUntil([&] { return screen->parts().contains("zvEventTicketBox"); }));
      EXPECT_EQ(labelText(screen, "zvEventTicketNote"), "Show this code at the door. It lets 3 people in.");
    }
    screen->finish();
    QTest::qWait(5);
  }
}

// Follows one ticket from the guest's screen to the door and back. The code is read from the QR
// widget itself and then used for the check-in, so what the guest shows is what the organiser lets
// in.
TEST_F(EventScreens, TheTicketShowsItsQrAndSaysInsideOnceLetInAtTheDoor) {
  answerOnServer(baraka(), "yes", 1);
  EventScreen* screen = openScreen(baraka(), true);
  ASSERT_TRUE(waitUntil([&] { return screen->parts().contains("zvEventTicketBox"); }));
  auto* qr = screen->findChild<QWidget*>("zvEventTicketQr");
  ASSERT_NE(qr, nullptr);
  const QString ticket = qr->property("code").toString();
  EXPECT_EQ(ticket, "T-" + baraka().id);
  EXPECT_EQ(qr->width(), 210 + 24);
  EXPECT_EQ(labelText(screen, "zvEventTicketNote"), "Show this code at the door. It lets 1 person in.");
  // Opened for the ticket, the list is scrolled down to it.
  ASSERT_TRUE(waitUntil([&] {
    auto* scroll = screen->findChild<QScrollArea*>();
    return scroll && scroll->verticalScrollBar()->value() > 0;
  }));

  // Neema lets the ticket in at the door; Baraka's screen reloads (F5).
  const Json checkin{{"id", eventId_.toStdString()}, {"ticket", ticket.toStdString()}};
  // Posted through Neema's own API, without a scanning screen. A second check-in of the same
  // ticket is a normal reply with the result "already" and not an exception, unlike the guest's
  // try at the end, which throws.
  const Json checked = wait(neema().core->api().post("event_checkin", checkin));
  EXPECT_EQ(checked["check"]["result"], "ok");
  EXPECT_EQ(wait(neema().core->api().post("event_checkin", checkin))["check"]["result"], "already");
  QTest::keyClick(screen, Qt::Key_F5);
  ASSERT_TRUE(waitUntil([&] { return labelText(screen, "zvEventTicketNote") == "You are inside. Karibu!"; }));
  // Changing the language does not by itself redraw the screen, so rebuild() is called. It works
  // from the record already held, which is why the Swahili text can be checked without waiting.
  // English is set again for the rest of the test.
  appLanguage().setValue("sw");
  screen->rebuild();
  EXPECT_EQ(labelText(screen, "zvEventTicketNote"), "Umeingia. Karibu!");
  appLanguage().setValue("en");
  // A guest cannot scan.
  EXPECT_THROW(wait(baraka().core->api().post("event_checkin", checkin)), ApiException);
}

// Walks the link through on, copied, off and on again, and then cancels the event. The order
// matters, because a cancelled event no longer has the link rows.
TEST_F(EventScreens, OrganiserSharesCopiesAndTurnsOffTheLinkThenCancels) {
  EventScreen* screen = openScreen(neema());
  ASSERT_TRUE(waitUntil([&] { return screen->parts().contains("zvEventShareLink"); }));
  // The invite card's second line depends on the link: without one it promises a plain picture,
  // and once the link is on, a picture with a QR code. The same row is read again after sharing.
  EXPECT_EQ(screen->findChild<QWidget*>("zvSaveInviteCard")->property("second").toString(),
            "A picture for WhatsApp, a status or printing");
  click(screen, "zvEventShareLink");
  ASSERT_TRUE(waitUntil([&] { return screen->parts().contains("zvEventLinkBox"); }));
  const QString link = labelText(screen, "zvEventLink");
  // The link is rebuilt from the API's base, the event id and the invite_code in the cached
  // record, so this also proves that turning the link on updated the cache.
  const Json* record = EventsCache::instance().find(eventId_);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(link, neema().core->api().base() + "/chat/dashboard?event=" + eventId_ +
                      "&code=" + QString::fromStdString((*record)["invite_code"].get<std::string>()));
  EXPECT_EQ(screen->findChild<QWidget*>("zvSaveInviteCard")->property("second").toString(),
            "A picture with a QR code to answer, for WhatsApp, a status or printing");
  click(screen, "zvEventCopyLink");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  EXPECT_EQ(labelText(window_, "zvSayBar"), "Event link copied");
  // A second link is a new code.
  click(screen, "zvEventLinkOff");
  // The share row coming back shows that the screen has taken the change, and the empty code in
  // the server's world shows that the link is off there too. The code made next must differ, so
  // the old link does not come back to life.
  ASSERT_TRUE(waitUntil([&] { return screen->parts().contains("zvEventShareLink"); }));
  EXPECT_TRUE(server_.withWorld(
      [&](dev::World& world) { return dev::sidesOf(world).events[eventId_.toStdString()].inviteCode.empty(); }));
  click(screen, "zvEventShareLink");
  ASSERT_TRUE(waitUntil([&] { return screen->parts().contains("zvEventLinkBox"); }));
  EXPECT_NE(labelText(screen, "zvEventLink"), link);

  // Only the organiser cancels; a guest's try is refused by the server.
  EXPECT_THROW(wait(baraka().core->api().post("event_cancel", Json{{"id", eventId_.toStdString()}})), ApiException);
  // The question comes first: closing it sends nothing.
  click(screen, "zvEventCancel");
  // The first question is closed without an answer, and the pause after it gives a stray request
  // time to show up. The expected count is 1 and not 0 because the guest's refused try above was
  // recorded as well.
  ASSERT_TRUE(waitUntil([&] { return window_->findChild<QAbstractButton*>("zvConfirmAction") != nullptr; }));
  ZvLayer::closeAll(window_);
  QTest::qWait(30);
  EXPECT_EQ(server_.count("api", "event_cancel"), 1) << "only the guest's refused try";
  click(screen, "zvEventCancel");
  // Declared outside the wait so that the lambda can fill it in and the test can use the button it
  // found. It is looked up afresh because the first question's button went with its window.
  QAbstractButton* confirm = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (confirm = window_->findChild<QAbstractButton*>("zvConfirmAction")) != nullptr; }));
  EXPECT_EQ(confirm->text(), "Cancel the event");
  confirm->click();
  ASSERT_TRUE(waitUntil([&] { return screen->parts().contains("zvEventCancelled"); }));
  EXPECT_FALSE(screen->parts().contains("zvEventCancel"));
  // After a cancel neither answers nor check-ins are taken.
  EXPECT_THROW(wait(baraka().core->api().post(
                   "event_rsvp", Json{{"id", eventId_.toStdString()}, {"rsvp", "yes"}, {"people", 1}, {"code", ""}})),
               ApiException);
}

// The title is checked straight after opening, when no record is held, so "Event" is what the
// screen calls itself until it knows a name. The error text is the server's own wording.
TEST_F(EventScreens, AnUnknownEventShowsTheServersMessageInsteadOfTheSpinner) {
  auto* screen = new EventScreen(baraka().core, "ev-none");
  navigator_->open(screen);
  EXPECT_EQ(screen->title(), "Event");
  ASSERT_TRUE(waitUntil([&] { return screen->findChild<QLabel*>("zvEventError") != nullptr; }));
  EXPECT_EQ(labelText(screen, "zvEventError"), "Event not found");
}

// Tests the two plain functions behind the guest list, without a screen. The sixth entry is not an
// object and is dropped, giving five rows, while the fifth has an unknown answer and is kept with
// an empty status.
TEST_F(EventScreens, GuestRowsSearchByNameInAnyCaseAndByPhoneDigits) {
  const Json guests = Json::parse(R"([
    {"id": "u1", "name": "Amani", "phone": "+255712111222", "rsvp": "yes", "people": 1},
    {"id": "u2", "name": "SALAMA", "phone": "+255754000111", "via": "link", "rsvp": "yes", "people": 4},
    {"id": "u3", "name": "Juma", "rsvp": "maybe", "people": 1, "checked_in_at": "2030-06-14T13:10:00Z"},
    {"id": "u4", "name": "Rehema", "phone": "+255712999000", "rsvp": "no", "people": 1},
    {"id": "u5", "name": "Odd", "rsvp": "later", "people": 3},
    "junk"])");
  const std::vector<EventGuestRow> rows = eventGuestRows(guests);
  ASSERT_EQ(rows.size(), 5u);
  // The second line joins the phone with "link" for a guest who came through the link, and is
  // empty without either. The party size is added above one, as in "Will come · 4". Having been
  // let in beats the answer, so Juma's "maybe" reads "Inside".
  const struct {
    int row;
    const char* second;
    const char* status;
    bool inside;
  } shown[] = {{0, "+255712111222", "Will come", false},
               {1, "+255754000111 · link", "Will come · 4", false},
               {2, "", "Inside", true},
               {3, "+255712999000", "Will not come", false},
               {4, "", "", false}};
  for (const auto& s : shown) {
    EXPECT_EQ(rows[s.row].second, s.second) << s.row;
    EXPECT_EQ(rows[s.row].status, s.status) << s.row;
    EXPECT_EQ(rows[s.row].inside, s.inside) << s.row;
  }
  const struct {
    const char* search;
    // Results are indexes into the rows, in row order. "ama" finds Amani and SALAMA, since case
    // does not matter. "+2557121" is matched by its digits and fits the first phone,
    // +255712111222, but not +255712999000.
    std::vector<int> found;
  } searches[] = {{"", {0, 1, 2, 3, 4}}, {"ama", {0, 1}}, {"+2557121", {0}},
                  {"255712", {0, 3}},    {"juma", {2}},   {"nobody", {}}};
  for (const auto& s : searches) EXPECT_EQ(matchingGuests(rows, s.search), s.found) << s.search;
  EXPECT_TRUE(eventGuestRows(Json()).empty());
}

// The list is loaded once for each opening, and everything after that, searching included, works
// on the rows held. A guest without the right to scan gets an error label instead.
TEST_F(EventScreens, GuestListAsksOnceAndOnlyScannersSeeIt) {
  answerOnServer(baraka(), "yes", 3);
  answerOnServer(amina(), "maybe", 1);
  auto* list = new EventGuestsScreen(neema().core, eventId_);
  navigator_->open(list);
  EXPECT_TRUE(list->pending());
  ASSERT_TRUE(waitUntil([&] { return !list->pending(); }));
  EXPECT_EQ(server_.count("api", "event_guests"), 1);
  ASSERT_EQ(list->rows().size(), 2u);
  // Reads the number inside one tally box. Baraka's "yes" for three makes "people" 3, while
  // Amina's "maybe" is counted in its own box and not among the people coming.
  auto tally = [&](const char* key) {
    auto* box = list->findChild<QWidget*>(QString("zvTally_") + key);
    return box ? box->findChild<QLabel*>("zvTallyNumber")->text() : QString("<none>");
  };
  EXPECT_EQ(tally("people"), "3");
  EXPECT_EQ(tally("inside"), "0");
  EXPECT_EQ(tally("maybe"), "1");
  EXPECT_EQ(tally("no"), "0");
  auto* search = list->findChild<QLineEdit*>("zvGuestSearch");
  ASSERT_NE(search, nullptr);
  // The search is trimmed and ignores case, so this finds Baraka. It acts at once on the rows
  // held, which is why no wait follows.
  search->setText("  BARA ");
  ASSERT_EQ(list->shown().size(), 1u);
  EXPECT_EQ(list->rows()[list->shown()[0]].name, "Baraka");
  EXPECT_EQ(list->rows()[list->shown()[0]].status, "Will come · 3");
  // Baraka's and Amina's numbers both contain these digits, so both rows stay. A search that
  // looked at names alone would find nobody here.
  search->setText("25571200000");
  EXPECT_EQ(list->shown().size(), 2u);
  // Showing the page again must not load it again. The count is compared after a short wait so
  // that a second request would have had time to be made.
  list->hide();
  list->show();
  QTest::qWait(20);
  EXPECT_EQ(server_.count("api", "event_guests"), 1) << "one request per opening";

  auto* refused = new EventGuestsScreen(baraka().core, eventId_);
  navigator_->open(refused);
  ASSERT_TRUE(waitUntil([&] { return refused->findChild<QLabel*>("zvGuestsError") != nullptr; }));
}

// A second, later event is added that Baraka has not answered, so one row ends in "Maybe" and the
// other in nothing. The list must also reload when an opened event closes, as the answer may have
// changed there.
TEST_F(EventScreens, TheEventsListShowsTheRepliesOrderAndReloadsAfterWhatItOpened) {
  server_.withWorld([&](dev::World& world) {
    dev::GroupEvent later;
    later.conversationId = group_.toStdString();
    later.organiserId = amina().id.toStdString();
    later.kind = "conference";
    later.kindLabel = "Mkutano";
    later.title = "Mkutano mkuu";
    later.startsAt = "2031-01-05 09:30";
    dev::addEvent(world, later);
  });
  answerOnServer(baraka(), "maybe", 1);
  auto* events = new EventsScreen(baraka().core);
  navigator_->open(events);
  EXPECT_EQ(events->title(), "Events");
  ASSERT_TRUE(waitUntil([&] { return events->loaded(); }));
  QList<QAbstractButton*> rows;
  // Other buttons can live on the page, so rows are picked by name. Their order among the page's
  // children is then taken as the order of the list: the button for a new event, then the events
  // by date.
  for (QAbstractButton* button : events->findChildren<QAbstractButton*>())
    if (button->objectName() == "zvEventRow" || button->objectName() == "zvMakeEvent") rows << button;
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0]->objectName(), "zvMakeEvent");
  EXPECT_EQ(rows[1]->property("title").toString(), "Harusi ya Neema");
  EXPECT_EQ(rows[1]->property("second").toString(), "Fri 14 Jun 2030, 16:00 · Wedding");
  EXPECT_EQ(rows[1]->property("end").toString(), "Maybe");
  EXPECT_EQ(rows[2]->property("second").toString(), "Sun 5 Jan 2031, 09:30 · Event");
  // An event without an answer has nothing at the end of its row. Loading the list also fills the
  // shared cache with both events, so a click can open a screen whose record is already held.
  EXPECT_EQ(rows[2]->property("end").toString(), "");
  EXPECT_EQ(EventsCache::instance().size(), 2);

  // Read before the click, so that the reload after the event screen finishes is seen as exactly
  // one more. An equal comparison also fails if the list loads twice.
  const int loads = events->loads();
  rows[1]->click();
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<EventScreen*>(navigator_->top()) != nullptr; }));
  EXPECT_FALSE(navigator_->top()->property("ticket").toBool());
  navigator_->top()->finish();
  ASSERT_TRUE(waitUntil([&] { return events->loads() == loads + 1; }));

  // Let in at the door: "Inside" whatever the answer.
  server_.withWorld([&](dev::World& world) {
    // Set on the same guest whose answer is "maybe", so the row must change from "Maybe" to
    // "Inside" after the reload.
    dev::sidesOf(world).events[eventId_.toStdString()].guests[baraka().id.toStdString()].checkedIn = true;
  });
  QTest::keyClick(events, Qt::Key_F5);
  ASSERT_TRUE(waitUntil([&] {
    for (QAbstractButton* button : events->findChildren<QAbstractButton*>("zvEventRow"))
      if (button->property("end").toString() == "Inside") return true;
    return false;
  }));
}

TEST_F(EventScreens, AnEmptyListSaysSoAndAFailedFirstLoadShowsTheMessage) {
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).events.clear(); });
  auto* events = new EventsScreen(baraka().core);
  navigator_->open(events);
  ASSERT_TRUE(waitUntil([&] { return events->findChild<QLabel*>("zvNoEvents") != nullptr; }));
  EXPECT_EQ(labelText(events, "zvNoEvents"), "No events yet.");
  // Set without a number of times, so it answers both loads that follow: the first load of the new
  // screen and the F5 of the older one. The older one loaded before this and has something to
  // keep.
  server_.control("api", "events", dev::Control::answer(500, R"({"success":false,"error":"Server is resting"})"));
  auto* failing = new EventsScreen(baraka().core);
  navigator_->open(failing);
  ASSERT_TRUE(waitUntil([&] { return failing->findChild<QLabel*>("zvEventsError") != nullptr; }));
  EXPECT_EQ(labelText(failing, "zvEventsError"), "Server is resting");
  // A failed reload keeps a shown list.
  QTest::keyClick(events, Qt::Key_F5);
  // Nothing is expected to change, so there is no condition to wait for. The fixed pause gives the
  // failed reload time to come back before the two checks.
  QTest::qWait(100);
  EXPECT_TRUE(events->findChild<QLabel*>("zvNoEvents"));
  EXPECT_FALSE(events->findChild<QLabel*>("zvEventsError"));
  server_.clearControls();
}

// ---- the creation form ----

class CreateEvent : public EventScreens {
 protected:
  // Neema's core is loaded first because the form takes its groups and threads from it. The clock
  // is fixed so that the default day and the calendar's range can be written as plain dates: 10
  // March 2030 gives a default of 17 March.
  void SetUp() override {
    EventScreens::SetUp();
    wait(neema().core->load());
    fixedNow_ = QDateTime(QDate(2030, 3, 10), QTime(9, 15));
    neema().core->clock = [this] { return fixedNow_; };
  }
  // Without a conversation the form offers a choice of group, and with one it posts there. The
  // picker returns the path of a cover file, so a test can choose pictures without a file dialog.
  CreateEventScreen* form(ThreadPtr conversation = nullptr, EventCoverPicker picker = {}) {
    auto* made = new CreateEventScreen(neema().core, conversation, std::move(picker));
    navigator_->open(made);
    return made;
  }
  static QLineEdit* field(QWidget* in, const char* name) { return in->findChild<QLineEdit*>(name); }
  QDateTime fixedNow_;
};

TEST_F(CreateEvent, OnlyAGroupsAttachMenuOffersTheEventCard) {
  // Gives the label of the event entry in a conversation's attach menu, or nothing when the menu
  // does not have it. One call thus checks both whether it is offered and how it is named.
  auto offered = [&](const ChatThread& thread) {
    for (const AttachEntry& entry : attachEntries(*neema().core, thread, true))
      if (entry.id == "event") return std::optional<QString>(entry.label);
    return std::optional<QString>();
  };
  EXPECT_FALSE(offered(ChatThread(Json{{"id", "d1"}, {"type", "direct"}})));
  const std::optional<QString> event = offered(*neema().core->thread(group_));
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, "Event card");
  useCreateEvent();
  // Started without waiting for its end, because the task goes on for as long as the form is open
  // and waiting here would block the test.
  launch(openAttachScreen(navigator_->top(), neema().core, neema().core->thread(group_), "event"));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<CreateEventScreen*>(navigator_->top()) != nullptr; }));
  auto* f = qobject_cast<CreateEventScreen*>(navigator_->top());
  EXPECT_EQ(f->conversationId(), group_);
  EXPECT_FALSE(f->findChild<QComboBox*>("zvEventGroup"));
  EXPECT_EQ(f->title(), "Event card");
  // Leaving the form ends the panel's wait.
  f->finish();
  QTest::qWait(20);
}

// Needs no server or window, so it stands outside the fixtures. Spaces, commas, "&" and "?" in a
// venue must be escaped, or a name like "A&B?" would be cut into two query parameters.
TEST(EventMap, TheVenueGoesToTheMapsSearchAsAComponent) {
  EXPECT_EQ(mapSearchLink("Ukumbi wa Jamii, Dar es Salaam").toString(QUrl::FullyEncoded),
            "https://www.google.com/maps/search/?api=1&query=Ukumbi%20wa%20Jamii%2C%20Dar%20es%20Salaam");
  // The base is given with a slash at its end and the link still has a single one before "maps".
  // The base is shared by the process, so the last step of the test sets it back to the default.
  setMapSearchBase("https://maps.example.org/");
  EXPECT_EQ(mapSearchLink("A&B?").toString(QUrl::FullyEncoded),
            "https://maps.example.org/maps/search/?api=1&query=A%26B%3F");
  setMapSearchBase(QString());
  EXPECT_EQ(mapSearchBase(), "https://www.google.com");
}

TEST_F(CreateEvent, DefaultsGiveTheBodyOfTheTable) {
  CreateEventScreen* f = form();
  ASSERT_EQ(f->groups().size(), 1u);
  EXPECT_EQ(f->conversationId(), group_);
  EXPECT_TRUE(f->findChild<QComboBox*>("zvEventGroup"));
  field(f, "zvEventTitleField")->setText("  Harusi ya Amani  ");
  // The whole object is compared, so an extra key would fail too, such as a "michango" while
  // nothing is collected. The title is trimmed, and the start is the fixed day plus seven, at
  // 16:00.
  const Json body = f->body();
  EXPECT_EQ(body, Json::parse(QString(R"({"conv": "%1", "kind": "harusi", "kind_label": "", "title": "Harusi ya Amani",
      "venue": "", "description": "", "starts_at": "2030-03-17 16:00", "cover": ""})")
                                  .arg(group_)
                                  .toStdString()));
  // check() returns the message of the first failed check, so an empty result means the form can
  // be sent.
  EXPECT_FALSE(f->check());
  EXPECT_EQ(f->findChild<QAbstractButton*>("zvEventDay")->text(), "17/3/2030");
  EXPECT_EQ(f->findChild<QAbstractButton*>("zvEventTime")->text(), "16:00");
  EXPECT_EQ(eventStartText(QDate(2031, 1, 2), QTime(7, 5)), "2031-01-02 07:05");

  // "other": its label only while it is chosen, trimmed, empty when not typed.
  f->setKind("other");
  ASSERT_NE(field(f, "zvEventKindLabel"), nullptr);
  EXPECT_EQ(f->body()["kind_label"], "");
  field(f, "zvEventKindLabel")->setText(" Ubarikio ");
  EXPECT_EQ(f->body()["kind_label"], "Ubarikio");
  f->setKind("birthday");
  // The label field is hidden and not emptied, so what was typed is still in it. The body must
  // therefore go by the chosen kind and send an empty label.
  EXPECT_FALSE(field(f, "zvEventKindLabel")->isVisible());
  EXPECT_EQ(f->body()["kind_label"], "");
  EXPECT_EQ(f->body()["kind"], "birthday");
}

TEST_F(CreateEvent, DateAndTimeWindowsOfferTheRangeAndACancelChangesNothing) {
  CreateEventScreen* f = form();
  // The task is started and not waited for, because it ends when the window is answered or closed.
  // The calendar is then searched for from the top window.
  launch(f->_pickDay());
  QCalendarWidget* calendar = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (calendar = window_->findChild<QCalendarWidget*>("zvEventCalendar")) != nullptr; }));
  EXPECT_EQ(calendar->minimumDate(), QDate(2030, 3, 10));
  // The range starts today and runs for 730 days, to 9 March 2032. That is one day short of two
  // calendar years, because 29 February 2032 lies between.
  EXPECT_EQ(calendar->maximumDate(), QDate(2030, 3, 10).addDays(730));
  EXPECT_EQ(calendar->selectedDate(), QDate(2030, 3, 17));
  // Selecting a day is not choosing it: the window is closed without confirming and the form keeps
  // 17 March. The calendar has to be found again afterwards, since the old pointer belongs to the
  // closed window.
  calendar->setSelectedDate(QDate(2031, 2, 1));
  ZvLayer::closeAll(window_);
  QTest::qWait(20);
  EXPECT_EQ(f->day(), QDate(2030, 3, 17)) << "a closed window changes nothing";
  launch(f->_pickDay());
  ASSERT_TRUE(waitUntil([&] { return (calendar = window_->findChild<QCalendarWidget*>("zvEventCalendar")) != nullptr; }));
  // Sends the signal Qt gives for a double click or Enter on a day, which is what confirms the
  // choice.
  emit calendar->activated(QDate(2031, 2, 1));
  ASSERT_TRUE(waitUntil([&] { return f->day() == QDate(2031, 2, 1); }));
  EXPECT_EQ(f->findChild<QAbstractButton*>("zvEventDay")->text(), "1/2/2031");

  launch(f->_pickTime());
  QTimeEdit* clock = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (clock = window_->findChild<QTimeEdit*>("zvEventClock")) != nullptr; }));
  EXPECT_EQ(clock->time(), QTime(16, 0));
  clock->setTime(QTime(9, 5));
  // The button is found by its text, so this step depends on the language being English.
  for (auto* button : window_->findChildren<QAbstractButton*>())
    if (button->text() == "Done") button->click();
  ASSERT_TRUE(waitUntil([&] { return f->time() == QTime(9, 5); }));
  EXPECT_EQ(f->body()["starts_at"], "2031-02-01 09:05");
}

// The name is checked before the money, so the title is filled in before the amounts are tried.
// The table then goes through the target and the sum per person in the same form.
TEST_F(CreateEvent, ChecksRunInOrderAndTheTargetIsReadAsAnAmount) {
  CreateEventScreen* f = form();
  EXPECT_EQ(f->check(), QString("Give the event a name."));
  field(f, "zvEventTitleField")->setText("Sherehe");
  f->setCollect(true);
  ASSERT_NE(field(f, "zvEventTarget"), nullptr);
  EXPECT_EQ(field(f, "zvEventNumber")->text(), "+255712000002") << "the number starts as the user's phone";
  // An empty sentTarget means that check() must fail with the given error. Thousands commas are
  // accepted, so "1,500,000" becomes 1500000, but cents are refused in either field. A sum per
  // person that is not a number, such as "abc", does not stop the form and goes out as an empty
  // text.
  const struct {
    const char* target;
    const char* each;
    std::optional<long long> sentTarget;  // none: the check fails
    Json suggested;
    const char* error = "Enter the contributions target.";
  } cases[] = {{"", "", std::nullopt, ""},     {"0", "", std::nullopt, ""},           {"elfu", "", std::nullopt, ""},
               {"1,500,000", "", 1500000, ""}, {"2000000", "50,000", 2000000, 50000}, {"2000000", "abc", 2000000, ""},
               {"1,500,000.50", "", std::nullopt, "", "Whole shillings only, without cents."},
               {"2000000", "50,000.50", std::nullopt, "", "Whole shillings only, without cents."}};
  for (const auto& c : cases) {
    field(f, "zvEventTarget")->setText(c.target);
    field(f, "zvEventPerPerson")->setText(c.each);
    if (!c.sentTarget) {
      EXPECT_EQ(f->check(), QString(c.error)) << c.target << " " << c.each;
      continue;
    }
    EXPECT_FALSE(f->check()) << c.target;
    const Json money = f->body()["michango"];
    EXPECT_EQ(money["target"], *c.sentTarget);
    EXPECT_EQ(money["suggested"], c.suggested) << c.each;
    EXPECT_EQ(money["network"], "mpesa");
  }
  f->setNetwork("airtel");
  field(f, "zvEventNumber")->setText(" 0754 000 111 ");
  EXPECT_EQ(f->body()["michango"]["number"], " 0754 000 111 ") << "the number goes as typed";
  EXPECT_EQ(f->body()["michango"]["network"], "airtel");
  // The amounts stay typed in the form, so the body has to leave the contributions out because of
  // the switch and not because the fields are empty.
  f->setCollect(false);
  EXPECT_FALSE(f->body().contains("michango"));

  // The first failed check is said in the form, without sending.
  field(f, "zvEventTitleField")->setText("   ");
  // A title of spaces counts as empty after trimming. The message appears in the form, and the
  // request count proves that the check ran before anything was sent.
  launch(f->_post());
  ASSERT_TRUE(waitUntil([&] { return f->error() == "Give the event a name."; }));
  EXPECT_EQ(server_.count("api", "event_create"), 0);
}

TEST_F(CreateEvent, WithoutAnEndToEndGroupOnlyTheHintShowsAlsoFromAGroup) {
  const QString plain = server_.withWorld([&](dev::World& world) {
    dev::ChatWorld& chats = dev::chatsOf(world);
    // The one encrypted group is switched off and a second plain one is added, so no group is left
    // that the form accepts.
    chats.conversations[group_.toStdString()].e2e = false;
    return QString::fromStdString(
        chats.addConversation("group", "Wazi", false, {neema().id.toStdString(), amina().id.toStdString()}).id);
  });
  // A new core is needed because Neema's own loaded the group in SetUp, when it was still
  // encrypted. The form is opened from the plain group to show that being given a conversation
  // does not get round the rule.
  auto core = newCore(neema());
  wait(core->load());
  auto* f = new CreateEventScreen(core, core->thread(plain));
  navigator_->open(f);
  EXPECT_TRUE(f->groups().empty());
  auto* hint = f->findChild<QLabel*>("zvNoGroups");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), "Event cards are made in groups. Create a group first.");
  EXPECT_FALSE(f->findChild<QAbstractButton*>("zvEventPost"));
}

TEST_F(CreateEvent, CoversArePngOrJpegAndReducedTo1200) {
  // The type is decided by the first four bytes, and whatever is not recognised as PNG is labelled
  // JPEG. Lengths are given explicitly so that the bytes are taken exactly, as with the two-byte
  // case, which is too short to be recognised.
  EXPECT_TRUE(eventCoverUri(QByteArray("\x89PNG", 4)).startsWith("data:image/png;base64,"));
  EXPECT_TRUE(eventCoverUri(QByteArray("\x89P", 2)).startsWith("data:image/jpeg;base64,")) << "shorter than 4 bytes";
  EXPECT_TRUE(eventCoverUri(QByteArray("\xff\xd8\xff\xe0", 4)).startsWith("data:image/jpeg;base64,"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Twice the allowed width, so the result must be halved to 1200 by 500 with its proportions
  // kept. Saving it as both PNG and JPEG shows that each keeps its own format.
  QImage big(2400, 1000, QImage::Format_RGB32);
  big.fill(QColor(200, 80, 120));
  ASSERT_TRUE(big.save(dir.filePath("big.png")));
  ASSERT_TRUE(big.save(dir.filePath("big.jpg"), "JPEG", 95));
  {
    // The inner block closes the file, and so writes it out, before it is read below. It has a
    // picture's name but not a picture's contents.
    QFile junk(dir.filePath("junk.png"));
    junk.open(QIODevice::WriteOnly);
    junk.write("not a picture");
  }
  const struct {
    const char* file;
    const char* format;
  } cases[] = {{"big.png", "png"}, {"big.jpg", "jpeg"}};
  for (const auto& c : cases) {
    const std::optional<QByteArray> bytes = prepareEventCover(dir.filePath(c.file));
    ASSERT_TRUE(bytes) << c.file;
    QBuffer buffer;
    buffer.setData(*bytes);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), c.format);
    EXPECT_EQ(reader.size(), QSize(1200, 500)) << c.file;
  }
  EXPECT_FALSE(prepareEventCover(dir.filePath("junk.png")));
  EXPECT_FALSE(prepareEventCover(dir.filePath("missing.png")));

  // Picked in the form: the preview shows, the button changes, a bad pick keeps the earlier cover.
  QString next = dir.filePath("big.png");
  // The picker holds a reference to the path, so changing the variable changes what the next pick
  // returns without a new form. The variable has to outlive the form's picks.
  CreateEventScreen* f = form(nullptr, [&next]() -> QCoro::Task<std::optional<QString>> { co_return next; });
  launch(f->_pickCover());
  ASSERT_TRUE(waitUntil([&] { return !f->cover().isEmpty(); }));
  EXPECT_TRUE(f->cover().startsWith("data:image/png;base64,"));
  EXPECT_TRUE(f->findChild<QWidget*>("zvEventCoverPreview"));
  const QString kept = f->cover();
  next = dir.filePath("junk.png");
  launch(f->_pickCover());
  ASSERT_TRUE(waitUntil([&] { return f->error() == "This picture could not be used."; }));
  EXPECT_EQ(f->cover(), kept);
  next = dir.filePath("big.jpg");
  launch(f->_pickCover());
  ASSERT_TRUE(waitUntil([&] { return f->cover().startsWith("data:image/jpeg;base64,"); }));
}

TEST_F(CreateEvent, PostingFromAGroupPutsTheCardThereAndCloses) {
  ThreadPtr thread = neema().core->thread(group_);
  ASSERT_TRUE(thread);
  QString next;
  {
    QTemporaryDir dir;
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    next = dir.filePath("c.png");
    picture.save(next);
    // The folder object ends with this block, and without this line it would delete the picture
    // before the form reads it.
    dir.setAutoRemove(false);
  }
  CreateEventScreen* f = form(thread, [&next]() -> QCoro::Task<std::optional<QString>> { co_return next; });
  EXPECT_FALSE(f->findChild<QComboBox*>("zvEventGroup")) << "no choice of group from a conversation";
  field(f, "zvEventTitleField")->setText("Sherehe ya Neema");
  field(f, "zvEventVenueField")->setText("Nyumbani");
  launch(f->_pickCover());
  ASSERT_TRUE(waitUntil([&] { return !f->cover().isEmpty(); }));
  f->setCollect(true);
  field(f, "zvEventTarget")->setText("500,000");
  // Becomes null when the form is deleted, which is how the test sees that it closed. The plain
  // pointer must not be used after that.
  QPointer<CreateEventScreen> alive(f);
  launch(f->_post());
  ASSERT_TRUE(waitUntil([&] { return !alive; }));
  EXPECT_EQ(labelText(window_, "zvSayBar"), "Event card posted");
  const std::vector<Json> made = sent("event_create");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["conv"], group_.toStdString());
  EXPECT_EQ(made[0]["michango"]["target"], 500000);
  // Looks for the new event by title and brings its id, Michango and cover size out of the world
  // together. Not finding it gives empty values, which the next check catches. The zero is cast to
  // size_t because both returns must have the same type.
  const auto [eventId, michangoId, coverSize] = server_.withWorld([&](dev::World& world) {
    for (const auto& [id, event] : dev::sidesOf(world).events)
      if (event.title == "Sherehe ya Neema") return std::tuple{id, event.michangoId, event.cover.size()};
    return std::tuple{std::string(), std::string(), std::size_t(0)};
  });
  ASSERT_FALSE(eventId.empty());
  EXPECT_FALSE(michangoId.empty());
  EXPECT_GT(coverSize, 0u);
  EXPECT_TRUE(EventsCache::instance().find(QString::fromStdString(eventId)));
  // The card message came in with the sync.
  bool card = false;
  // Posting also has to leave the card in the group's thread. The messages are searched for one of
  // kind "event" that carries the new id, so the order and number of other messages do not matter.
  for (const ChatMessage& message : neema().core->thread(group_)->messages)
    card = card || (message.kind == "event" && valueText(message.data, "id") == QString::fromStdString(eventId));
  EXPECT_TRUE(card);
}

// Covers the two ways a post can go wrong: after the event exists, when the form must close so
// that it is not made twice, and before, when it must stay open.
TEST_F(CreateEvent, ADroppedSyncAfterTheEventWasMadeStillClosesTheForm) {
  CreateEventScreen* f = form();
  field(f, "zvEventTitleField")->setText("Kikao cha familia");
  f->setKind("kikao");
  // Drops one sync, the one that follows the creation. Set after the form has opened, so that the
  // drop is not used up earlier.
  server_.control("api", "sync", dev::Control::dropped(dev::Control::Drop::BeforeReading, 1));
  QPointer<CreateEventScreen> alive(f);
  launch(f->_post());
  ASSERT_TRUE(waitUntil([&] { return !alive; }));
  EXPECT_EQ(labelText(window_, "zvSayBar"), "Event card posted");
  EXPECT_EQ(server_.count("api", "event_create"), 1) << "one event, not a second one";
  EXPECT_EQ(EventsCache::instance().size(), 1);

  // A refusal of the request itself keeps the form open with the server's message.
  server_.clearControls();
  CreateEventScreen* again = form();
  field(again, "zvEventTitleField")->setText("Kikao");
  // Answers one creation with a refusal. The form must then be ready for another try: the error
  // shown, no longer busy, and the typed title still in its field.
  server_.control("api", "event_create", dev::Control::answer(400, R"({"success":false,"error":"Try later"})", 1));
  launch(again->_post());
  ASSERT_TRUE(waitUntil([&] { return again->error() == "Try later"; }));
  EXPECT_FALSE(again->busy());
  EXPECT_EQ(field(again, "zvEventTitleField")->text(), "Kikao");
}

}  // namespace
}  // namespace zv
