// The event card against the fake server: loading, the record's lines, answering (party size, the
// answer window on a test clock), the buttons, sharing the store between cards, failed loads, and
// saving the invitation card from the event screen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "chat_fixture.h"
#include "community/events.h"
#include "event_actions.h"
#include "event_seed.h"
#include "base/lang.h"
#include "media/save_media.h"
#include "qt_print.h"
#include "side_world.h"
#include "ui/community/event_card.h"
#include "ui/kit/frame.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

using test::wait;
using test::waitUntil;

// One wedding event with three group members as guests, on the fake server. Cards of an event
// share the record in EventsCache, which lives as long as the process, so each test starts and
// ends with it empty.
class EventCardTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    EventsCache::instance().clear();
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    eventId_ = server_.withWorld([&](dev::World& world) {
      dev::GroupEvent event;
      event.conversationId = group_.toStdString();
      event.organiserId = amina().id.toStdString();
      event.kind = "harusi";
      event.title = "Harusi ya Amina";
      event.startsAt = "2030-06-14 16:00";
      event.venue = "Ukumbi wa Mlimani";
      // Names a collection that the server does not have yet. The card shows its contribute button
      // for the id alone, and the contribute test adds the record later.
      event.michangoId = "mg1";
      event.inviteCode = "karibu";
      return QString::fromStdString(dev::addEvent(world, event).id);
    });
    window_ = new QWidget;
    window_->resize(480, 800);
    new QVBoxLayout(window_);
    window_->show();
  }
  void TearDown() override {
    // The cards go before the store is emptied, so none is left to react to the change.
    delete window_;
    EventsCache::instance().clear();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // The parent serves as the Qt owner and as the place in the layout, so a parent that is passed
  // in must already have a layout.
  EventCard* card(test::Person& who, QWidget* parent = nullptr) {
    auto* made = new EventCard(who.core, eventId_, false, parent ? parent : window_);
    (parent ? parent : window_)->layout()->addWidget(made);
    made->show();
    return made;
  }
  // The text widget exists only once a record has been drawn; until then the card has the loading
  // widget instead.
  static bool shown(EventCard* card) { return card->findChild<QWidget*>("zvEventText") != nullptr; }
  // A text line of the card: "kind", "title", "when", "venue" or "counts"; "<none>" when it is not shown.
  static QString line(EventCard* card, const char* name) {
    auto* lines = card->findChild<QWidget*>("zvEventText");
    const QVariant value = lines ? lines->property(name) : QVariant();
    return value.isValid() ? value.toString() : QString("<none>");
  }
  template <class T = QWidget>
  static T* part(QWidget* in, const char* name) {
    return in->findChild<T*>(name);
  }
  static QString labelText(QWidget* in, const char* name) {
    auto* label = in->findChild<QLabel*>(name);
    return label ? label->text() : QString("<none>");
  }
  int eventRequests() const { return server_.count("api", "event"); }
  Json lastRsvp() const {
    const std::vector<dev::Request> requests = server_.requests();
    // Goes from the newest request back, so the first match is the latest answer. Without any
    // match the result is a null Json.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if (it->action == "event_rsvp") return Json::parse(it->body);
    return {};
  }
  // Writes the answer straight into the server's world, with no request and no news to the app. It
  // must be called before the card loads, or the card would not show it.
  void answerOnServer(test::Person& who, const char* rsvp, long long people) {
    server_.withWorld([&](dev::World& world) {
      dev::EventGuest& guest = dev::sidesOf(world).events[eventId_.toStdString()].guests[who.id.toStdString()];
      guest.rsvp = rsvp;
      guest.people = people;
      // Only a "yes" gets a ticket; the event screen test looks for this code.
      if (std::string(rsvp) == "yes") guest.ticket = "T-1";
    });
  }

  QString group_, eventId_;
  QWidget* window_ = nullptr;
};

TEST_F(EventCardTest, LoadsOnceAndShowsTheRecord) {
  EventCard* first = card(baraka());
  EXPECT_TRUE(part(first, "zvEventLoading"));
  EXPECT_TRUE(first->loading());
  // A second card of the same event waits for the first one's answer.
  EventCard* second = card(baraka());
  ASSERT_TRUE(waitUntil([&] { return shown(first) && shown(second); }));
  // Two cards, one request: the second joined the load that the first had begun.
  EXPECT_EQ(eventRequests(), 1);
  for (EventCard* c : {first, second}) {
    EXPECT_EQ(line(c, "title"), "Harusi ya Amina");
    EXPECT_EQ(line(c, "kind"), "Wedding");
    EXPECT_EQ(line(c, "when"), "Fri 14 Jun 2030, 16:00");
    EXPECT_EQ(line(c, "venue"), "Ukumbi wa Mlimani");
    EXPECT_EQ(line(c, "counts"), "0 coming · 0 maybe");
    EXPECT_TRUE(part(c, "zvEventAnswer_yes"));
    EXPECT_FALSE(part(c, "zvEventTicket"));
    EXPECT_TRUE(part(c, "zvEventContribute"));
    EXPECT_TRUE(part(c, "zvEventDetails"));
    EXPECT_TRUE(part<EventCover>(c, "zvEventCover"));
  }
  // A card made later draws from the store at once.
  EventCard* third = card(baraka());
  EXPECT_TRUE(shown(third));
  EXPECT_EQ(eventRequests(), 1);
  appLanguage().setValue("sw");
  // The texts are made when the card draws, so a new language shows only after a redraw.
  third->redraw();
  EXPECT_EQ(line(third, "counts"), "0 watakuja · 0 labda");
  EXPECT_EQ(line(third, "when"), "Ijumaa 14 Jun 2030, 16:00");
}

TEST_F(EventCardTest, AnswersSendTheEarlierPartySizeAndReachTheOtherCard) {
  answerOnServer(baraka(), "yes", 4);
  EventCard* mine = card(baraka());
  EventCard* other = card(baraka());
  ASSERT_TRUE(waitUntil([&] { return shown(mine) && shown(other); }));
  EXPECT_TRUE(part(mine, "zvEventAnswer_yes")->property("mine").toBool());
  EXPECT_TRUE(part(mine, "zvEventTicket"));
  EXPECT_EQ(line(mine, "counts"), "4 coming · 0 maybe");
  static_cast<QAbstractButton*>(part(mine, "zvEventAnswer_maybe"))->click();
  // The buttons are looked up again on each try, because a redraw replaces them and an old pointer
  // would not last.
  ASSERT_TRUE(waitUntil([&] { return part(other, "zvEventAnswer_maybe") &&
                                     part(other, "zvEventAnswer_maybe")->property("mine").toBool(); }));
  // The party of 4 from the earlier "yes" goes along with the new answer, though the user only
  // pressed a button.
  EXPECT_EQ(lastRsvp()["people"], 4);
  EXPECT_EQ(lastRsvp()["rsvp"], "maybe");
  EXPECT_EQ(lastRsvp()["code"], "");
  // The two numbers count different things: "coming" adds up people and falls from 4 to 0, while
  // "maybe" counts answers, so a party of 4 is 1.
  EXPECT_EQ(line(other, "counts"), "0 coming · 1 maybe");
  ASSERT_TRUE(waitUntil([&] { return labelText(window_, "zvSayBar") == "Saved as maybe"; }));

  // Someone who never answered answers for one (one account per app: its own store).
  EventsCache::instance().clear();
  EventCard* fresh = card(neema());
  ASSERT_TRUE(waitUntil([&] { return shown(fresh); }));
  static_cast<QAbstractButton*>(part(fresh, "zvEventAnswer_yes"))->click();
  ASSERT_TRUE(waitUntil([&] { return part(fresh, "zvEventTicket") != nullptr; }));
  // With no earlier answer in the record the party size is 1.
  EXPECT_EQ(lastRsvp()["people"], 1);
  ASSERT_TRUE(waitUntil([&] { return labelText(window_, "zvSayBar") == "See you there! Your ticket is ready."; }));

  // A refused answer says why and keeps the card as it was.
  server_.control("api", "event_rsvp", dev::Control::answer(400, R"({"success": false, "error": "Not now"})", 1));
  static_cast<QAbstractButton*>(part(fresh, "zvEventAnswer_no"))->click();
  ASSERT_TRUE(waitUntil([&] { return labelText(window_, "zvSayBar") == "Not now"; }));
  // The refused "no" changed nothing, so the ticket of the earlier "yes" is still there.
  EXPECT_TRUE(part(fresh, "zvEventTicket"));
}

TEST_F(EventCardTest, AnswersShowUntilTwelveHoursAfterTheStartAndNeverWhenCancelled) {
  const QDateTime start(QDate(2030, 6, 14), QTime(16, 0));
  answerOnServer(baraka(), "yes", 2);
  EventCard* c = card(baraka());
  ASSERT_TRUE(waitUntil([&] { return shown(c); }));
  // The answers close at 04:00 on 15 June, twelve hours after 16:00. This clock says 03:59 and the
  // buttons stay; the next one says 04:00:01 and they go. The lambda takes start by value because
  // the core keeps it.
  baraka().core->clock = [start] { return start.addSecs(11 * 3600 + 59 * 60); };
  c->redraw();
  EXPECT_TRUE(part(c, "zvEventAnswer_yes"));
  baraka().core->clock = [start] { return start.addSecs(12 * 3600 + 1); };
  c->redraw();
  EXPECT_FALSE(part(c, "zvEventAnswer_yes"));

  // The clock goes back to the day before, so that missing buttons can only come from the cancel.
  baraka().core->clock = [start] { return start.addDays(-1); };
  wait(amina().core->api().post("event_cancel", Json{{"id", eventId_.toStdString()}}));
  // Loads the event anew into the store. The card is not told to redraw here: it has to follow the
  // store by itself.
  wait(loadEvent(baraka().core, eventId_));
  ASSERT_TRUE(waitUntil([&] { return line(c, "kind") == "Wedding · Cancelled"; }));
  EXPECT_EQ(part(c, "zvEventText")->property("kindColour").value<QColor>(), Zv::bad());
  EXPECT_FALSE(part(c, "zvEventAnswer_yes"));
  EXPECT_FALSE(part(c, "zvEventContribute"));
  EXPECT_TRUE(part(c, "zvEventTicket")) << "the ticket stays after a cancel";

  // "My ticket" opens the event screen with the ticket shown.
  auto* navigator = new Navigator(window_);
  window_->layout()->addWidget(navigator);
  auto* home = new ZvPage;
  new QVBoxLayout(home);
  navigator->open(home);
  // The card moves into a page of the navigator, so the event screen it opens lies on top of home
  // and the depth goes from 1 to 2.
  c->setParent(home);
  home->layout()->addWidget(c);
  static_cast<QAbstractButton*>(part(c, "zvEventTicket"))->click();
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
  EXPECT_TRUE(navigator->top()->property("ticket").toBool());
  EXPECT_EQ(part(navigator->top(), "zvEventTicketQr")->property("code").toString(), "T-1");
  EXPECT_FALSE(part(navigator->top(), "zvSaveInviteCard")) << "no invitation card of a cancelled event";
  // The count is taken before the screen closes; a higher one afterwards shows that the card drew
  // itself again on return.
  const int draws = c->draws();
  navigator->top()->finish();
  QCoreApplication::processEvents();
  ASSERT_TRUE(waitUntil([&] { return c->draws() > draws; }));
}

TEST_F(EventCardTest, BadRecordsStillDraw) {
  // Texts where numbers belong, an unreadable start, a map that is a list.
  EventsCache::instance().put(eventId_, Json::parse(R"({"id": 1, "title": "Kikao", "starts_at": "jioni",
      "counts": {"people": "many", "maybe": 2.7}, "mine": [1], "kind": "kikao", "cover_url": null})"));
  EventCard* c = card(baraka());
  // No waiting: the record was put into the store by hand, so the card draws it at once and sends
  // no request.
  EXPECT_TRUE(shown(c));
  EXPECT_EQ(line(c, "when"), "");
  // Text in place of a number counts as 0, and 2.7 is cut to 2, not rounded to 3.
  EXPECT_EQ(line(c, "counts"), "0 coming · 2 maybe");
  // A start that cannot be read sets no end to answering, so the buttons stay.
  EXPECT_TRUE(part(c, "zvEventAnswer_yes"));
  EXPECT_EQ(line(c, "venue"), "<none>");
  EXPECT_FALSE(part(c, "zvEventContribute"));
  EXPECT_EQ(eventRequests(), 0);
}

TEST_F(EventCardTest, AFailedLoadIsAskedAgainAfterAPauseNotAtOnce) {
  server_.control("api", "event", dev::Control::answer(500, R"({"success": false, "error": "Down"})", 1));
  EventCard* c = card(baraka());
  ASSERT_TRUE(waitUntil([&] { return !c->loading(); }));
  EXPECT_EQ(eventRequests(), 1);
  // Drawing again during the pause starts nothing.
  c->redraw();
  c->redraw();
  EXPECT_FALSE(c->loading());
  // The user still sees the loading state during the pause, although no request is running.
  EXPECT_TRUE(part(c, "zvEventLoading"));
  EXPECT_EQ(eventRequests(), 1);
  // After the pause the card asks again and shows the record.
  ASSERT_TRUE(waitUntil([&] { return shown(c); }));
  EXPECT_EQ(eventRequests(), 2);
}

TEST_F(EventCardTest, ContributeFetchesTheMichangoFirst) {
  EventCard* c = card(baraka());
  ASSERT_TRUE(waitUntil([&] { return shown(c); }));
  // The event's Michango is not on the server: the failure is said and nothing opens.
  static_cast<QAbstractButton*>(part(c, "zvEventContribute"))->click();
  // Waits for the request and the message together, so the next check does not run before the
  // failure was dealt with.
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "michango_get") == 1 && part<QLabel>(window_, "zvSayBar"); }));
  EXPECT_FALSE(window_->findChild<QWidget*>("zvContributeScreen"));

  server_.withWorld([&](dev::World& world) {
    dev::Michango michango;
    michango.id = "mg1";
    michango.conversationId = group_.toStdString();
    michango.organiserId = amina().id.toStdString();
    michango.title = "Michango ya harusi";
    dev::sidesOf(world).michango["mg1"] = michango;
  });
  static_cast<QAbstractButton*>(part(c, "zvEventContribute"))->click();
  ASSERT_TRUE(waitUntil([&] { return window_->findChild<QWidget*>("zvContributeScreen") != nullptr; }));
  QWidget* screen = window_->findChild<QWidget*>("zvContributeScreen");
  EXPECT_EQ(screen->property("michango").toString(), "mg1");
  // The fetched record is also kept in the core, where the contribute screen's id can be looked
  // up.
  EXPECT_TRUE(baraka().core->michango().contains("mg1"));
}

TEST_F(EventCardTest, DetailsOpenTheEventScreenWhichSavesTheInvitationCard) {
  QTemporaryDir profile;
  ASSERT_TRUE(profile.isValid());
  setPicturesFolderForTests(profile.path() + "/Pictures");
  // With a cover on the event, the invitation card has a picture to fetch before it can be drawn.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).events[eventId_.toStdString()].cover = dev::demoCoverPng(64, 40); });
  auto* navigator = new Navigator(window_);
  window_->layout()->addWidget(navigator);
  auto* home = new ZvPage;
  new QVBoxLayout(home);
  navigator->open(home);
  EventCard* c = card(baraka(), home);
  ASSERT_TRUE(waitUntil([&] { return shown(c); }));
  static_cast<QAbstractButton*>(part(c, "zvEventDetails"))->click();
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
  ZvPage* screen = navigator->top();
  EXPECT_EQ(screen->property("screen").toString(), "EventScreen");
  EXPECT_FALSE(screen->property("ticket").toBool());
  // The screen shows the cover too; the card fetches its own copy of the picture once.
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "event_cover") >= 1; }));
  // Lets any other cover requests of the card and the screen arrive first, so that the one counted
  // after the save belongs to the save alone.
  QTest::qWait(50);
  const int coverFetches = server_.count("api", "event_cover");
  static_cast<QAbstractButton*>(part(screen, "zvSaveInviteCard"))->click();
  const QDir saved(profile.path() + "/Pictures/Zelvoran");
  ASSERT_TRUE(waitUntil([&] { return labelText(window_, "zvSayBar") == "Card saved to your photos"; }));
  const QStringList files = saved.entryList({"Zelvoran-*.png"}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  // The saved picture has its own fixed size, whatever the size of the window or of the 64 x 40
  // cover.
  EXPECT_EQ(QImage(saved.filePath(files.first())).size(), QSize(1080, 1350));
  EXPECT_EQ(server_.count("api", "event_cover"), coverFetches + 1);
  int draws = c->draws();
  screen->finish();
  // The navigator hands the result on through the event loop, before the page is deleted.
  QCoreApplication::processEvents();
  // Once the screen is closed the card draws itself again.
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1 && c->draws() > draws; }));

  // Without a Pictures folder the card is not saved, and the user is told.
  setPicturesFolderForTests("/proc/no-such-folder/Pictures");
  // Linux lets no program make folders under /proc, so this attempt fails even for a user with
  // full rights.
  static_cast<QAbstractButton*>(part(c, "zvEventDetails"))->click();
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 2; }));
  static_cast<QAbstractButton*>(part(navigator->top(), "zvSaveInviteCard"))->click();
  ASSERT_TRUE(waitUntil([&] { return labelText(window_, "zvSayBar") == "The card could not be saved."; }));
  setPicturesFolderForTests(QString());
  draws = c->draws();
  navigator->top()->finish();
  QCoreApplication::processEvents();
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1 && c->draws() > draws; }));
}

TEST_F(EventCardTest, TheConversationMakesTheCardForEventMessages) {
  registerEventCard();
  ChatMessage message;
  message.id = "m1";
  message.kind = "event";
  message.data = Json{{"id", eventId_.toStdString()}};
  const MessageCardRule* rule = cardRuleFor(message);
  ASSERT_TRUE(rule);
  ASSERT_TRUE(rule->make);
  // The identity comes from the event and not from the message, so it stays the same for any
  // message about this event.
  EXPECT_EQ(rule->identity(message), "ev" + eventId_);
  // The card is made without a parent, so the unique_ptr is its only owner and deletes it.
  std::unique_ptr<QWidget> made(rule->make(CardArgs{baraka().core, nullptr, message, true, 300, nullptr}, nullptr));
  ASSERT_TRUE(made);
  EXPECT_EQ(static_cast<EventCard*>(made.get())->eventId(), eventId_);
  message.data = Json{{"id", ""}};
  EXPECT_FALSE(cardRuleFor(message));
}

}  // namespace
}  // namespace zv
