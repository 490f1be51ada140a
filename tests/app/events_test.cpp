// Events: reading a record (numbers, maps, kinds, dates, the answer window) and the two calls that
// fill the events store, against the fake server's events.
#include <gtest/gtest.h>

#include "account/account_store.h"
#include "net/api.h"
#include "chat_fixture.h"
#include "community/events.h"
#include "event_actions.h"
#include "base/lang.h"
#include "qt_print.h"
#include "side_world.h"
#include "time_zone.h"

namespace zv {
namespace {

using test::failureOf;
using test::wait;

// Switches the app-wide language for one block and puts the previous value back on leaving it,
// also when a failed ASSERT returns early. Otherwise later tests would inherit the language.
class LanguageScope {
 public:
  // The initialiser reads the old value before the body sets the new one, so saved_ holds what the
  // destructor must restore.
  explicit LanguageScope(const char* code) : saved_(appLanguage().value()) { appLanguage().setValue(code); }
  ~LanguageScope() { appLanguage().setValue(saved_); }

 private:
  QString saved_;
};

TEST(EventReading, WholeNumbersAndMaps) {
  // A value that is not a number reads as 0 instead of failing the whole card.
  const Json record = Json::parse(R"({"n": 7, "cut": 2.9, "neg": -2.9, "text": "5", "null": null, "map": {"a": 1},
                                      "big": 1e30, "list": [1], "flag": true})");
  // Fractions are cut toward zero, so -2.9 gives -2 and not -3. 1e30 does not fit in a qint64 and
  // gives 0. Text is not parsed and true does not count as 1.
  const std::vector<std::pair<const char*, qint64>> cases = {
      {"n", 7}, {"cut", 2}, {"neg", -2}, {"text", 0}, {"null", 0}, {"missing", 0},
      {"map", 0}, {"big", 0}, {"list", 0}, {"flag", 0}};
  for (const auto& [key, want] : cases) EXPECT_EQ(_i(record, key), want) << key;
  EXPECT_EQ(_i(_m(record, "map"), "a"), 1);
  // A missing key and a value of another type both give an empty object, so a lookup such as
  // _i(_m(record, "map"), "a") needs no check in between.
  for (const char* key : {"missing", "n", "list", "null", "text"}) {
    EXPECT_TRUE(_m(record, key).is_object()) << key;
    EXPECT_TRUE(_m(record, key).empty()) << key;
  }
}

TEST(EventReading, KindsInBothLanguages) {
  struct Case {
    const char* record;
    char32_t glyph;
    bool regular;
    const char* english;
    const char* swahili;
  };
  // The record's own kind_label counts when the kind is "other" and the label is not empty. So
  // "harusi" with "Ndoa" still reads Wedding, and the unknown kind "conference" with "Kongamano"
  // reads Event. An unknown, numeric or missing kind takes the glyph and weight of "other".
  const std::vector<Case> cases = {
      {R"({"kind": "harusi", "kind_label": "Ndoa"})", 0xf70b, false, "Wedding", "Harusi"},
      {R"({"kind": "msiba"})", 0xf4ba, false, "Funeral", "Msiba"},
      {R"({"kind": "posa"})", 0xf004, true, "Engagement", "Posa"},
      {R"({"kind": "birthday"})", 0xf1fd, false, "Birthday", "Siku ya kuzaliwa"},
      {R"({"kind": "kikao"})", 0xe533, false, "Meeting", "Kikao"},
      {R"({"kind": "other", "kind_label": "Ubarikio"})", 0xf274, true, "Ubarikio", "Ubarikio"},
      {R"({"kind": "other", "kind_label": ""})", 0xf274, true, "Event", "Tukio"},
      {R"({"kind": "conference", "kind_label": "Kongamano"})", 0xf274, true, "Event", "Tukio"},
      {R"({"kind": 5})", 0xf274, true, "Event", "Tukio"},
      {R"({})", 0xf274, true, "Event", "Tukio"},
  };
  for (const Case& c : cases) {
    const Json record = Json::parse(c.record);
    for (const char* language : {"en", "sw"}) {
      // The language has to be set before eventKindOf runs, because the label comes back as
      // finished text in that language.
      LanguageScope scope(language);
      const EventKindShown kind = eventKindOf(record);
      EXPECT_EQ(kind.glyph, c.glyph) << c.record;
      EXPECT_EQ(kind.regular, c.regular) << c.record;
      // Comparing with a std::string compares the characters; two const char* would compare
      // addresses.
      EXPECT_EQ(kind.label, QString::fromUtf8(language == std::string("en") ? c.english : c.swahili)) << c.record;
    }
  }
  // Adding a kind means changing this count, and "other" has to stay the last entry.
  EXPECT_EQ(eventKinds().size(), 14u);
  EXPECT_STREQ(eventKinds().back().key, "other");
}

// Dar es Salaam time: UTC+3, no daylight saving.
TEST(EventReading, StartTextsInDarEsSalaamTime) {
  const test::TimeZoneScope zone;
  // Checks that the zone really took effect. Without it the expected texts below would be wrong
  // for a reason that has nothing to do with formatting, so the test stops here.
  ASSERT_EQ(QDateTime(QDate(2025, 6, 14), QTime(13, 0), Qt::UTC).toLocalTime().time(), QTime(16, 0));
  struct Case {
    std::optional<QString> start;
    const char *en, *sw, *longEn, *longSw;
  };
  // A time without an offset is read as local time, while one with Z moves by three hours: 23:30Z
  // on 31 December becomes 02:30 on Thursday 1 January 2026. A bare date means local midnight.
  // Unreadable text, an impossible date such as 30 February, empty text and no value at all give
  // an empty string.
  const std::vector<Case> cases = {
      {"2025-06-14 16:00", "Sat 14 Jun 2025, 16:00", "Jumamosi 14 Jun 2025, 16:00", "Saturday, 14 June 2025, 16:00",
       "Jumamosi, 14 Juni 2025, 16:00"},
      {"2025-06-14T13:00:00Z", "Sat 14 Jun 2025, 16:00", "Jumamosi 14 Jun 2025, 16:00",
       "Saturday, 14 June 2025, 16:00", "Jumamosi, 14 Juni 2025, 16:00"},
      {"2025-08-16T16:00:00+03:00", "Sat 16 Aug 2025, 16:00", "Jumamosi 16 Aug 2025, 16:00",
       "Saturday, 16 August 2025, 16:00", "Jumamosi, 16 Agosti 2025, 16:00"},
      {"2026-01-05 09:05", "Mon 5 Jan 2026, 09:05", "Jumatatu 5 Jan 2026, 09:05", "Monday, 5 January 2026, 09:05",
       "Jumatatu, 5 Januari 2026, 09:05"},
      {"2025-12-31T23:30:00Z", "Thu 1 Jan 2026, 02:30", "Alhamisi 1 Jan 2026, 02:30", "Thursday, 1 January 2026, 02:30",
       "Alhamisi, 1 Januari 2026, 02:30"},
      {"2025-03-02", "Sun 2 Mar 2025, 00:00", "Jumapili 2 Mar 2025, 00:00", "Sunday, 2 March 2025, 00:00",
       "Jumapili, 2 Machi 2025, 00:00"},
      {"kesho jioni", "", "", "", ""},
      {"2025-02-30 10:00", "", "", "", ""},
      {"", "", "", "", ""},
      {std::nullopt, "", "", "", ""},
  };
  for (const Case& c : cases) {
    // "none" serves only the failure message; the calls below still get the empty optional.
    const std::string shown = c.start.value_or("none").toStdString();
    {
      LanguageScope scope("en");
      EXPECT_EQ(eventWhen(c.start), QString::fromUtf8(c.en)) << shown;
      EXPECT_EQ(_longWhen(c.start), QString::fromUtf8(c.longEn)) << shown;
    }
    // The English scope has closed by now, so this one saves the language from before the test and
    // not "en".
    LanguageScope scope("sw");
    EXPECT_EQ(eventWhen(c.start), QString::fromUtf8(c.sw)) << shown;
    EXPECT_EQ(_longWhen(c.start), QString::fromUtf8(c.longSw)) << shown;
  }
}

TEST(EventReading, AnswersCloseTwelveHoursAfterTheStart) {
  const test::TimeZoneScope zone;
  // A QDateTime built without a time spec is local time, which matches the record's start without
  // an offset. The window therefore ends at 04:00 on 15 June.
  const QDateTime start(QDate(2025, 6, 14), QTime(16, 0));
  const Json open = Json{{"starts_at", "2025-06-14 16:00"}, {"status", "open"}};
  struct Case {
    const char* what;
    Json record;
    QDateTime now;
    bool open;
  };
  // The limit itself still counts as open: 12 h passes and 12 h 1 s does not. A cancelled event is
  // closed even three days ahead. Without a readable start there is nothing to count from, so
  // answers stay open even five years on.
  const std::vector<Case> cases = {
      {"before the start", open, start.addDays(-3), true},
      {"11 h 59 min after", open, start.addSecs(11 * 3600 + 59 * 60), true},
      {"exactly 12 h after", open, start.addSecs(12 * 3600), true},
      {"12 h 1 s after", open, start.addSecs(12 * 3600 + 1), false},
      {"cancelled, before the start", Json{{"starts_at", "2025-06-14 16:00"}, {"status", "cancelled"}},
       start.addDays(-3), false},
      {"unreadable start", Json{{"starts_at", "soon"}}, start.addYears(5), true},
      {"no start", Json::object(), start.addYears(5), true},
  };
  // The current time is passed in, so the limits can be tested to the second without touching the
  // clock.
  for (const Case& c : cases) EXPECT_EQ(answersOpen(c.record, c.now), c.open) << c.what;
}

TEST(EventReading, PartySizeAndInviteLink) {
  EXPECT_EQ(partySize(Json::parse(R"({"mine": {"rsvp": "yes", "people": 4}})")), 4);
  // A missing size, 0 and the text "4" all fall back to a party of 1, the person answering.
  EXPECT_EQ(partySize(Json::parse(R"({"mine": {}})")), 1);
  EXPECT_EQ(partySize(Json::parse(R"({"mine": {"people": 0}})")), 1);
  EXPECT_EQ(partySize(Json::parse(R"({"mine": {"people": "4"}})")), 1);
  EXPECT_EQ(eventInviteLink("https://z.example", Json::parse(R"({"id": 12, "invite_code": "abc"})")),
            QString("https://z.example/chat/dashboard?event=12&code=abc"));
  // A code cannot add parameters of its own.
  EXPECT_EQ(eventInviteLink("https://z.example", Json::parse(R"({"id": "7", "invite_code": "a&b=c"})")),
            QString("https://z.example/chat/dashboard?event=7&code=a%26b%3Dc"));
  // Without a code there is no link at all, rather than a link with an empty code.
  EXPECT_FALSE(eventInviteLink("https://z.example", Json::parse(R"({"id": 12, "invite_code": null})")));
  EXPECT_FALSE(eventInviteLink("https://z.example", Json::parse(R"({"id": 12})")));
}

// Puts one wedding event, organised by Amina, into a group of three on the fake server.
// EventsCache is shared by the whole process, so it is emptied both before and after a test; a
// record left behind could make a load that stored nothing look successful.
class EventsServerTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    EventsCache::instance().clear();
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    eventId_ = server_.withWorld([&](dev::World& world) {
      // Neema becomes a group admin without being the organiser, which lets the scan checks tell
      // the two roles apart.
      dev::chatsOf(world).conversations[group_.toStdString()].member(neema().id.toStdString())->role = "admin";
      dev::GroupEvent event;
      event.conversationId = group_.toStdString();
      event.organiserId = amina().id.toStdString();
      event.kind = "harusi";
      event.title = "Harusi ya Amina";
      event.startsAt = "2030-06-14 16:00";
      event.michangoId = "mg9";
      event.inviteCode = "karibu";
      return QString::fromStdString(dev::addEvent(world, event).id);
    });
  }
  void TearDown() override {
    EventsCache::instance().clear();
    ChatFixture::TearDown();
  }

  // Answers through the app's own call and waits for the updated record. Tests that expect a
  // refusal call postEventRsvp themselves, inside failureOf.
  Json answer(test::Person& who, const char* rsvp, qint64 people) {
    return wait(postEventRsvp(who.core, eventId_, rsvp, people));
  }

  QString group_, eventId_;
};

TEST_F(EventsServerTest, LoadKeepsTheRecordUnderTheIdAskedFor) {
  const Json record = wait(loadEvent(baraka().core, eventId_));
  EXPECT_EQ(text(record, "title"), QString("Harusi ya Amina"));
  ASSERT_TRUE(EventsCache::instance().find(eventId_));
  EXPECT_EQ(*EventsCache::instance().find(eventId_), record);
  // The stored event holds only the organiser's id; the server adds the name to its reply.
  EXPECT_EQ(text(_m(record, "organiser"), "name"), QString("Amina"));
  EXPECT_EQ(valueText(record, "michango_id"), QString("mg9"));
  // Baraka has not answered yet, so the record has neither an answer of his nor a ticket.
  EXPECT_TRUE(_m(record, "mine").empty());
  EXPECT_FALSE(record.contains("ticket"));
  const dev::Request asked = server_.requests().back();
  EXPECT_EQ(asked.method, "GET");
  // The code parameter is sent even when the caller has none, and is then empty.
  EXPECT_EQ(asked.query.find("code")->second, "");

  // The reply's own id does not matter: the record is kept under the asked id.
  server_.control("api", "event", dev::Control::answer(200, R"({"success": true, "event": {"id": "other", "title": "X"}})", 1));
  wait(loadEvent(baraka().core, QStringLiteral("alias")));
  ASSERT_TRUE(EventsCache::instance().find("alias"));
  EXPECT_FALSE(EventsCache::instance().find("other"));

  // Sign-out empties the store.
  clearAccountStores();
  EXPECT_EQ(EventsCache::instance().size(), 0);
}

TEST_F(EventsServerTest, FailedLoadsKeepNothing) {
  // The first two replies carry status 200 and success, so a load has to check that the event is
  // an object before it stores anything.
  const std::vector<std::pair<int, std::string>> replies = {
      {200, R"({"success": true, "event": "nope"})"},
      {200, R"({"success": true})"},
      {500, R"({"success": false, "error": "Server down"})"},
  };
  for (const auto& [status, body] : replies) {
    server_.control("api", "event", dev::Control::answer(status, body, 1));
    EXPECT_TRUE(failureOf<ApiException>(loadEvent(baraka().core, eventId_))) << body;
    EXPECT_FALSE(EventsCache::instance().find(eventId_)) << body;
    // The loading mark must go after a failure too, or the event would look as if it were still on
    // its way.
    EXPECT_FALSE(EventsCache::instance().loading(eventId_));
  }
  // Outside the group, without the code.
  const QString stranger = server_.withWorld([](dev::World& world) { return QString::fromStdString(world.addUser("+255719999999", "Mgeni", "pw").id); });
  server_.addSession("tok-stranger", stranger.toStdString());
  // The fixture has no person outside the group, so this core is put together by hand with its own
  // session token and a fresh private key.
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(QString("tok-stranger"), base_), stranger,
                                           ZvCrypto::privateScalar(ZvCrypto::generateIdentity().privateKey));
  const std::optional<ApiException> refused = failureOf<ApiException>(loadEvent(core, eventId_));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status(), 403);
}

TEST_F(EventsServerTest, AnswersCountTicketsAndCancel) {
  Json record = answer(baraka(), "yes", 4);
  // "people" adds up party sizes, not answers: one yes for four gives 4.
  EXPECT_EQ(_i(_m(record, "counts"), "people"), 4);
  EXPECT_EQ(text(_m(record, "mine"), "rsvp"), QString("yes"));
  EXPECT_EQ(_i(_m(record, "mine"), "people"), 4);
  ASSERT_TRUE(record.contains("ticket"));
  // Keeps a copy, because record is overwritten by the answers below and the ticket is compared
  // with later ones.
  const Json ticket = record["ticket"];
  EXPECT_EQ(*EventsCache::instance().find(eventId_), record);

  // The body carries the answer, the party size, the id as text and an empty code.
  const dev::Request sent = server_.requests().back();
  EXPECT_EQ(Json::parse(sent.body), Json::parse(R"({"id": ")" + eventId_.toStdString() + R"(", "rsvp": "yes", "people": 4, "code": ""})"));

  record = answer(neema(), "maybe", 2);
  // A "maybe" for two leaves "people" at 4 and raises "maybe" by one, since that count goes by
  // answers and not by party size.
  EXPECT_EQ(_i(_m(record, "counts"), "people"), 4);
  EXPECT_EQ(_i(_m(record, "counts"), "maybe"), 1);
  EXPECT_FALSE(record.contains("ticket"));

  // One answer per user: a second answer replaces the first; "maybe" keeps the ticket, "no" takes it back.
  record = answer(baraka(), "maybe", 4);
  // Baraka's four leave the total as he moves from yes to maybe, so "people" falls to 0 and
  // "maybe" rises from 1 to 2.
  EXPECT_EQ(_i(_m(record, "counts"), "people"), 0);
  EXPECT_EQ(_i(_m(record, "counts"), "maybe"), 2);
  EXPECT_EQ(record["ticket"], ticket);
  record = answer(baraka(), "no", 1);
  EXPECT_EQ(_i(_m(record, "counts"), "no"), 1);
  EXPECT_FALSE(record.contains("ticket"));
  record = answer(baraka(), "yes", 2);
  EXPECT_NE(record["ticket"], ticket) << "a new ticket after giving the old one back";

  // Who may scan: the organiser and the group's admins.
  EXPECT_TRUE(isTrue(wait(loadEvent(amina().core, eventId_)), "can_scan"));
  EXPECT_TRUE(isTrue(wait(loadEvent(amina().core, eventId_)), "is_organiser"));
  // Neema may scan through the admin role given in SetUp.
  EXPECT_TRUE(isTrue(wait(loadEvent(neema().core, eventId_)), "can_scan"));
  // This load comes last on purpose: the store has one record per event id, whoever asked, so the
  // copy taken next is Baraka's view.
  EXPECT_FALSE(isTrue(wait(loadEvent(baraka().core, eventId_)), "can_scan"));

  // Bad answers are refused and keep nothing new.
  const Json before = *EventsCache::instance().find(eventId_);
  // An unknown answer word and the party sizes 0 and 51 are refused.
  for (const auto& [rsvp, people] : std::vector<std::pair<const char*, qint64>>{{"perhaps", 1}, {"yes", 0}, {"yes", 51}})
    EXPECT_TRUE(failureOf<ApiException>(postEventRsvp(baraka().core, eventId_, rsvp, people))) << rsvp << people;
  EXPECT_EQ(*EventsCache::instance().find(eventId_), before);

  // After a cancel, no answers.
  wait(amina().core->api().post("event_cancel", Json{{"id", eventId_.toStdString()}}));
  const std::optional<ApiException> late = failureOf<ApiException>(postEventRsvp(baraka().core, eventId_, "yes", 1));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->message(), QString("This event was cancelled"));
  // A cancelled event can still be loaded; it only stops taking answers.
  EXPECT_TRUE(isCancelled(wait(loadEvent(baraka().core, eventId_))));
  // Baraka is neither the organiser nor an admin and the event is already cancelled, so this post
  // has to fail.
  EXPECT_TRUE(failureOf<ApiException>(baraka().core->api().post("event_cancel", Json{{"id", eventId_.toStdString()}})));
}

TEST_F(EventsServerTest, TheGroupGetsTheCardAndTheCoverServesBytes) {
  wait(baraka().core->load());
  const ThreadPtr group = baraka().core->thread(group_);
  ASSERT_TRUE(group);
  ASSERT_FALSE(group->messages.empty());
  // The test sends no message itself: adding the event in SetUp is what put the card into the
  // group.
  EXPECT_EQ(group->messages.back().kind, QString("event"));
  EXPECT_EQ(valueText(group->messages.back().data, "id"), eventId_);

  // Without a cover the call gives an empty result instead of throwing.
  EXPECT_FALSE(wait(baraka().core->api().getBytes("event_cover", {{"id", eventId_}})));
  // The cover goes straight into the server's store. The escape \x89 ends before P, which is not a
  // hex digit.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).events[eventId_.toStdString()].cover = "\x89PNG-bytes"; });
  const Json record = wait(loadEvent(baraka().core, eventId_));
  EXPECT_EQ(text(record, "cover_url"), QString("api?action=event_cover&id=") + eventId_);
  EXPECT_EQ(wait(baraka().core->api().getBytes("event_cover", {{"id", eventId_}})), QByteArray("\x89PNG-bytes"));
}

}  // namespace
}  // namespace zv
