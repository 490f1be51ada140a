// A community's page, editing, members and attached chats: the role rules, the page per role, opening
// chats from it, invite links, attaching with a failure part-way, deleting, and the member screen,
// against the fake server.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "community/jumuiya.h"
#include "community/jumuiya_people.h"
#include "field_limit.h"
#include "net/json_values.h"
#include "jumuiya_actions.h"
#include "base/lang.h"
#include "base/async.h"
#include "side_world.h"
#include "time_zone.h"
#include "ui/community/jumuiya_edit.h"
#include "ui/community/jumuiya_home.h"
#include "ui/community/jumuiya_members.h"
#include "ui/community/jumuiya_screens.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "world.h"

namespace zv {
namespace {

// The table gives the whole menu in order, so an extra, missing or moved entry fails. "title"
// stands in all eight menus. "remove" comes where the viewer ranks above the member, and a role
// change is offered to the owner alone, naming the role the member does not have yet: a leader can
// become "member", a member "leader".
TEST(JumuiyaRules, MemberMenuByViewerAndMember) {
  struct Case {
    const char* viewer;
    const char* member;  // the member's role; "self" is the viewer's own row
    QStringList menu;
  };
  const QStringList title{"title"};
  const std::vector<Case> cases = {
      {"owner", "self", title},
      {"owner", "owner", title},
      {"owner", "leader", {"title", "member", "remove"}},
      {"owner", "member", {"title", "leader", "remove"}},
      {"leader", "self", title},
      {"leader", "owner", title},
      {"leader", "leader", title},
      {"leader", "member", {"title", "remove"}},
  };
  for (const Case& c : cases) {
    // "self" is not a role: that row is built with the viewer's own role and "me" set, so leader
    // and "self" become a leader looking at the leader row marked as their own. The std::string is
    // needed because comparing two char pointers would compare addresses.
    const bool self = std::string(c.member) == "self";
    const Json member{{"id", "u1"}, {"role", self ? c.viewer : c.member}, {"me", self}};
    EXPECT_EQ(jumuiyaMemberMenu(c.viewer, member), c.menu) << c.viewer << " on " << c.member;
  }
}

TEST(JumuiyaRules, SearchAndEventTimes) {
  // This has to live until the end of the test, because jumuiyaWhen gives local time and the
  // expected texts depend on the zone.
  const test::TimeZoneScope zone;
  const Json titled{{"name", "Neema"}, {"title", "Mwenyekiti wa Kwaya"}};
  const Json plain{{"name", "Baraka Juma"}};
  EXPECT_TRUE(jumuiyaMemberMatches(titled, "kwaya"));
  EXPECT_TRUE(jumuiyaMemberMatches(titled, ""));
  // The search word is looked for in the whole lower-cased text, not word by word: "a j" spans the
  // end of "baraka" and the start of "juma". The words given here are already lower-case, and an
  // empty one matches everybody.
  EXPECT_TRUE(jumuiyaMemberMatches(plain, "a j"));
  EXPECT_FALSE(jumuiyaMemberMatches(plain, "kwaya"));
  EXPECT_EQ(jumuiyaMemberHaystack(titled), "neema mwenyekiti wa kwaya");
  // Local time here is three hours ahead of UTC.
  const Json at = Json::parse(R"(["2025-03-07T16:05:00Z", "2025-12-31T22:30:00.000Z", "not a time", 5])");
  // 16:05 UTC plus three hours is 19:05 on the same day. Day and month carry no leading zero,
  // while hours and minutes keep two digits.
  EXPECT_EQ(jumuiyaWhen(&at[0]), "7/3/2025 19:05");
  // 22:30 on 31 December plus three hours passes midnight, so day, month and year all change. The
  // fraction of a second is accepted and not shown.
  EXPECT_EQ(jumuiyaWhen(&at[1]), "1/1/2026 01:30");
  EXPECT_EQ(jumuiyaWhen(&at[2]), "");
  // A number where text is expected, like a missing value below, gives an empty text and no
  // exception.
  EXPECT_EQ(jumuiyaWhen(&at[3]), "");
  EXPECT_EQ(jumuiyaWhen(nullptr), "");
}

// The tests change the server's data through withWorld, then drive real screens in navigator_ by
// their object names. One community with an owner, a leader and a member is made afresh for each
// test.
class JumuiyaHome : public test::ChatFixture {
 protected:
  const test::TimeZoneScope zone_;  // local dates here are East Africa Time
  void SetUp() override {
    // The expected labels are English. The language is set before the base fixture starts, and
    // TearDown puts "sw" back so the choice does not leak into the next test.
    appLanguage().setValue("en");
    ChatFixture::SetUp();
    navigator_.resize(600, 900);
    navigator_.show();
    // A blank page at the bottom, so that a screen under test can finish and still leave a page
    // beneath it.
    navigator_.open(new ZvPage);
    // Amina owns it, Baraka leads, Neema is a member.
    server_.withWorld([&](dev::World& world) {
      dev::Community& street = dev::addCommunity(world, amina().id.toStdString(), "Sinza Mori", "street", "Mtaa wetu", "SINZA1");
      dev::joinCommunity(world, street, baraka().id.toStdString());
      dev::joinCommunity(world, street, neema().id.toStdString());
      // Joining makes a plain member; the entry in leaders is what makes Baraka a leader. Its
      // value is his title, which the member screen shows above "Leader".
      street.leaders[baraka().id.toStdString()] = "Katibu";
      // The channel and the id are copied out because street is a reference into the world that
      // this callback was given.
      channel_ = QString::fromStdString(street.channel);
      id_ = street.id;
    });
  }
  void TearDown() override {
    ZvLayer::closeAll(&navigator_);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // Use it inside a withWorld callback. at() throws when the community is gone, so a test that
  // deletes it has to look at the map itself.
  dev::Community& community(dev::World& world) { return dev::communitiesOf(world).communities.at(id_); }

  // A group (or channel) whose first member owns it.
  QString chat(const std::string& type, const std::string& title, const std::vector<test::Person*>& members) {
    const QString id = conversation(type, members, members);
    // conversation() takes no title, so the title is written into the new conversation afterwards.
    server_.withWorld([&](dev::World& world) { dev::chatsOf(world).conversations.at(id.toStdString()).title = title; });
    return id;
  }

  // Writes straight into the world: no role is checked and no "jumuiya_attach" request is counted.
  // The chat goes to the end of the community's list.
  void attach(const QString& conv) {
    server_.withWorld([&](dev::World& world) { community(world).chats.push_back(conv.toStdString()); });
  }

  // Returns once the first reply is in, so callers can read *home->record() at once. The check is
  // an EXPECT because ASSERT cannot be used in a function that returns a value; after a timeout
  // the screen comes back without a record.
  JumuiyaHomeScreen* openHome(test::Person& person) {
    auto* home = new JumuiyaHomeScreen(person.core, QString::number(id_));
    navigator_.open(home);
    EXPECT_TRUE(test::waitUntil([&] { return home->record().has_value(); }));
    return home;
  }

  // Searches the whole tree below the widget and gives null when nothing has that name, which the
  // tests use to check that a row is absent. The default type suits the many callers that go on to
  // click.
  template <class T = QAbstractButton>
  static T* find(QWidget* in, const char* name) {
    return in->findChild<T*>(QString::fromLatin1(name));
  }

  // A missing row and a row without a second line both give an empty text, so a caller that needs
  // the row to exist has to check that separately.
  static QString subtitleOf(QWidget* row) {
    auto* label = row ? row->findChild<QLabel*>("zvJumuiyaRowSubtitle") : nullptr;
    return label ? label->text() : QString();
  }

  // Looks through the whole window, since a menu need not be a child of the screen that opened it.
  // Buttons that exist but are not visible are skipped.
  QAbstractButton* action(const QString& id) {
    for (auto* button : navigator_.window()->findChildren<QAbstractButton*>("zvAction"))
      if (button->property("actionId") == id && button->isVisible()) return button;
    return nullptr;
  }

  // The question appears some time after the click that asks it, so this waits for its button. The
  // condition stores the pointer and tests it in one step; false means that no question came.
  bool confirm() {
    QAbstractButton* yes = nullptr;
    if (!test::waitUntil([&] { return (yes = navigator_.window()->findChild<QAbstractButton*>("zvConfirmAction")); }))
      return false;
    yes->click();
    return true;
  }

  // A bar that exists but is hidden counts as saying nothing, so the text of an earlier message is
  // not taken for a new one.
  QString sayBar() {
    auto* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  Navigator navigator_;
  // The community's own announcements channel, which is separate from the chats attached to it.
  QString channel_;
  // The key of the community in the world. Screens take it as text, so tests convert it with
  // QString::number.
  long long id_ = 0;
};

TEST_F(JumuiyaHome, TheRowsEachRoleSees) {
  const QString group = chat("group", "Kwaya", {&amina()});
  attach(group);
  server_.withWorld([&](dev::World& world) {
    // Each inner list holds the people present at one meeting: Neema at the first, nobody at the
    // second, Amina at the third. That gives Neema 1 of 3.
    community(world).meetings = {{neema().id.toStdString()}, {}, {amina().id.toStdString()}};
  });
  struct Case {
    test::Person* person;
    const char* role;
    bool manages, leaves;
  };
  // The parts that the owner and a leader see and a member does not. Each name is checked both
  // ways below, present for the first two and absent for the third.
  const char* managing[] = {"zvJumuiyaAttach", "zvJumuiyaAttendance", "zvJumuiyaInviteBox", "zvJumuiyaNewLink",
                            "zvJumuiyaMembers", "zvJumuiyaEdit", "zvJumuiyaChatRemove"};
  // The two flags are independent: the leader both manages and may leave, the owner manages but
  // has no way to leave, and the member can only leave.
  const std::vector<Case> cases = {{&amina(), "owner", true, false},
                                   {&baraka(), "leader", true, true},
                                   {&neema(), "member", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    JumuiyaHomeScreen* home = openHome(*c.person);
    ASSERT_TRUE(home);
    EXPECT_EQ(jumuiya::_s(member(*home->record(), "role")), c.role);
    EXPECT_EQ(find<QLabel>(home, "zvJumuiyaHomeName")->text(), "Sinza Mori");
    // The kind "street" is shown by its label, and the three people are the owner and the two who
    // joined.
    EXPECT_EQ(find<QLabel>(home, "zvJumuiyaHomeNote")->text(), "Street · 3 people");
    for (const char* name : managing) EXPECT_EQ(find<QWidget>(home, name) != nullptr, c.manages) << name;
    EXPECT_EQ(find<QWidget>(home, "zvJumuiyaLeave") != nullptr, c.leaves);
    EXPECT_EQ(subtitleOf(find<QWidget>(home, "zvJumuiyaAnnounce")), c.manages ? "You can post here" : "From the leaders");
    // Only the member sees the own attendance line: 1 of 3.
    auto* attended = find<QLabel>(home, "zvJumuiyaAttended");
    EXPECT_EQ(attended ? attended->text() : QString(), c.manages ? "" : "You attended 1 of 3");
    // Nobody but the owner is in the group, so the others are offered "Join".
    EXPECT_EQ(find<QWidget>(home, "zvJumuiyaChatJoin") != nullptr, c.person != &amina());
    // The group's size is shown to all three viewers, although two of them are not in it. One
    // person takes the singular.
    EXPECT_EQ(subtitleOf(find<QWidget>(home, "zvJumuiyaChat")), "1 person");
    // Closes this role's page before the next role opens its own in the same navigator.
    home->finish();
  }
  // No meetings: no attendance line for the member.
  server_.withWorld([&](dev::World& world) { community(world).meetings.clear(); });
  JumuiyaHomeScreen* home = openHome(neema());
  EXPECT_EQ(find<QWidget>(home, "zvJumuiyaAttended"), nullptr);
}

TEST_F(JumuiyaHome, EventsAndMichangoRows) {
  server_.withWorld([&](dev::World& world) {
    dev::SideWorld& sides = dev::sidesOf(world);
    dev::GroupEvent event;
    event.id = "ev1";
    // Events and michango are tied to a conversation, not to the community. The home finds these
    // because they carry the id of the announcements channel.
    event.conversationId = channel_.toStdString();
    event.title = "Mkutano";
    event.startsAt = "2025-03-07T16:05:00Z";
    sides.events["ev1"] = event;
    // Two entries that differ in the target: 1500000 is shown with thousands separators, and 0
    // leaves the row without a second line.
    for (const auto& [id, target] : {std::pair{"mg1", 1500000LL}, std::pair{"mg2", 0LL}}) {
      dev::Michango michango;
      michango.id = id;
      michango.conversationId = channel_.toStdString();
      michango.title = id;
      michango.target = target;
      sides.michango[id] = michango;
    }
  });
  JumuiyaHomeScreen* home = openHome(neema());
  const auto events = home->findChildren<QWidget*>("zvJumuiyaEvent");
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(subtitleOf(events[0]), "7/3/2025 19:05");
  const auto michango = home->findChildren<QWidget*>("zvJumuiyaMichango");
  ASSERT_EQ(michango.size(), 2);
  EXPECT_EQ(subtitleOf(michango[0]), "TSh 1,500,000");
  EXPECT_EQ(subtitleOf(michango[1]), "");
  // The announcements channel does not count as an attached chat, so the "no chats" row shows even
  // though the channel has an event and two michango.
  EXPECT_EQ(find<QWidget>(home, "zvJumuiyaNoChats") != nullptr, true);
}

TEST_F(JumuiyaHome, TheThreadFailsAfterThePollAndTheLoad) {
  // The first load has to be over before the counts are read, or its own requests would be taken
  // for those of jumuiyaThread.
  test::wait(neema().core->load());
  const int syncs = server_.count("api", "sync"), loads = server_.count("api", "bootstrap");
  // No conversation has this id. The lookup makes one poll, then one full load, and gives up when
  // the chat is still unknown, so each count grows by exactly one.
  const auto failure = test::failureOf<ApiException>(jumuiyaThread(neema().core, "c404"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message(), "This chat could not be opened.");
  // Status 0 marks an error raised on the client's side, unlike a refusal by the server, which
  // carries its HTTP status.
  EXPECT_EQ(failure->status(), 0);
  EXPECT_EQ(server_.count("api", "sync"), syncs + 1);
  EXPECT_EQ(server_.count("api", "bootstrap"), loads + 1);
  // A known one comes after the poll alone.
  const ThreadPtr channel = test::wait(jumuiyaThread(neema().core, channel_));
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->id(), channel_);
  // Still the one load of the failed lookup: the known channel added none.
  EXPECT_EQ(server_.count("api", "bootstrap"), loads + 1);
}

TEST_F(JumuiyaHome, AMemberTapsAGroupSheIsNotInAndTheShellOpensIt) {
  const QString group = chat("group", "Kwaya", {&amina()});
  attach(group);
  // Sets the hook through which the main menu reaches the community pages. The last line of the
  // test clears it again.
  useJumuiyaScreens();
  navigator_.resize(1200, 900);  // wide: the chat opens beside the list
  auto* shell = new HomeShell([](const QString&) {}, neema().core, []() -> QCoro::Task<> { co_return; }, QByteArray());
  // Moves the timed poll out of the test's reach, so the group can reach Neema's client only
  // through her tap.
  shell->hooks.pollEvery = std::chrono::hours(1);
  navigator_.replaceAll(shell);
  ASSERT_TRUE(test::waitUntil([&] { return shell->loaded(); }));
  // The main menu's Communities entry; on a wide window the pages open framed over the shell.
  launch(shell->_menuPick("jumuiya"));
  JumuiyaListScreen* list = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    // The search goes through the window, not navigator_.top(), because the framed page is not the
    // navigator's top page here. The list also has to hold its summaries before a row can be
    // clicked.
    list = navigator_.window()->findChild<JumuiyaListScreen*>();
    return list && list->summaries() && !list->summaries()->empty();
  }));
  find(list, "zvJumuiyaRow")->click();
  JumuiyaHomeScreen* home = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    home = navigator_.window()->findChild<JumuiyaHomeScreen*>();
    return home && home->record();
  }));
  // The starting point that makes the join necessary: her client does not know the group yet.
  EXPECT_FALSE(neema().core->thread(group));
  find(home, "zvJumuiyaChatJoin")->click();
  // The chosen chat travels back from the home through the list to the shell, which opens it. That
  // is why the list page has to be gone as well a few lines below.
  ASSERT_TRUE(test::waitUntil([&] { return shell->state()._openId == group; }));
  // A group is entered with "group_join"; "follow" is the request for a channel.
  EXPECT_EQ(server_.count("api", "group_join"), 1);
  EXPECT_EQ(server_.count("api", "follow"), 0);
  EXPECT_TRUE(test::waitUntil([&] { return !navigator_.window()->findChild<JumuiyaListScreen*>(); }));
  EXPECT_TRUE(server_.withWorld([&](dev::World& world) {
    return dev::chatsOf(world).conversations.at(group.toStdString()).member(neema().id.toStdString()) != nullptr;
  }));
  // The hook outlives this test, so it is emptied for the tests that run after it.
  setNeighbour(neighbour::openJumuiya, {});
}

TEST_F(JumuiyaHome, OpeningJoinsOrFollowsOnlyWhenNeededAndOneAtATime) {
  const QString group = chat("group", "Kwaya", {&amina(), &neema()});
  const QString tower = chat("channel", "Habari", {&amina()});
  attach(group);
  attach(tower);
  JumuiyaHomeScreen* home = openHome(neema());
  QVariant result;
  // The home hands its choice over as the value of finished: the opened thread, wrapped in a
  // QVariant.
  QObject::connect(home, &ZvPage::finished, home, [&result](QVariant value) { result = value; });
  const auto rows = home->findChildren<QWidget*>("zvJumuiyaChat");
  ASSERT_EQ(rows.size(), 2);
  // The channel first: a follow, and while it runs a tap on the group is ignored.
  server_.control("api", "follow", dev::Control::delayed(std::chrono::milliseconds(300), 1));
  // The rows are told apart by their chatId, so the test does not depend on the order in which the
  // home lists them.
  QWidget* channelRow = rows[1]->property("chatId") == tower ? rows[1] : rows[0];
  QWidget* groupRow = channelRow == rows[1] ? rows[0] : rows[1];
  static_cast<QAbstractButton*>(channelRow)->click();
  // The id is set by the click itself, before any answer arrives. While it is set, another row's
  // tap does nothing, and the row shows a spinner.
  EXPECT_EQ(home->opening(), tower);
  EXPECT_NE(find<QWidget>(home, "zvJumuiyaRowSpinner"), nullptr);
  static_cast<QAbstractButton*>(groupRow)->click();
  ASSERT_TRUE(test::waitUntil([&] { return home->isFinished(); }));
  EXPECT_EQ(result.value<ThreadPtr>()->id(), tower);
  EXPECT_EQ(server_.count("api", "follow"), 1);
  EXPECT_EQ(server_.count("api", "group_join"), 0) << "she is in the group, and the tap came while busy";
  // A refused join: the message shows and the home stays.
  const QString closed = chat("group", "Siri", {&amina()});
  attach(closed);
  server_.control("api", "group_join", dev::Control::answer(403, R"({"success":false,"error":"Group imefungwa"})"));
  // The first home finished with its chat, so a new one is opened. It loads after the attach and
  // therefore lists the new group too.
  home = openHome(neema());
  for (QWidget* row : home->findChildren<QWidget*>("zvJumuiyaChat"))
    if (row->property("chatId") == closed) static_cast<QAbstractButton*>(row)->click();
  ASSERT_TRUE(test::waitUntil([&] { return sayBar() == "Group imefungwa"; }));
  // The id is cleared after a refusal as well; otherwise the rows would stay deaf to further taps.
  EXPECT_TRUE(test::waitUntil([&] { return home->opening().isEmpty(); }));
  EXPECT_FALSE(home->isFinished());
}

TEST_F(JumuiyaHome, ANewLinkStopsTheOldAndCopyNeedsACode) {
  JumuiyaHomeScreen* home = openHome(amina());
  auto* link = find<QLabel>(home, "zvJumuiyaInviteLink");
  const QString base = QString::fromStdString(server_.baseUrl());
  // The link is the server's address with the invite code as a query value.
  EXPECT_EQ(link->text(), base + "/chat/dashboard?jumuiya=SINZA1");
  find(home, "zvJumuiyaCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link->text());
  EXPECT_EQ(sayBar(), "Copied");
  // Read before the click, so that the reload which follows the new link can be recognised by the
  // count.
  const int loads = home->loads();
  find(home, "zvJumuiyaNewLink")->click();
  ASSERT_TRUE(test::waitUntil([&] { return home->loads() == loads + 1 && home->record(); }));
  // The label is looked up again each time, because a reload may replace the one found earlier;
  // the old pointer should not be used from here on.
  ASSERT_TRUE(test::waitUntil([&] {
    auto* now = find<QLabel>(home, "zvJumuiyaInviteLink");
    return now && now->text() != base + "/chat/dashboard?jumuiya=SINZA1";
  }));
  // Takes the code back out of the shown link, so the preview further down also proves that the
  // link itself is usable.
  const QString code = jumuiyaCodeFrom(find<QLabel>(home, "zvJumuiyaInviteLink")->text());
  EXPECT_FALSE(code.isEmpty());
  Json old{{"code", "SINZA1"}};
  const auto refused = test::failureOf<ApiException>(baraka().core->api().post("jumuiya_preview", old));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message(), "This invite link is not valid any more.");
  Json fresh{{"code", code.toStdString()}};
  EXPECT_EQ(jumuiya::_s(member(test::wait(baraka().core->api().post("jumuiya_preview", fresh)), "name")), "Sinza Mori");
  // A member may not make one.
  Json body{{"id", id_}};
  EXPECT_TRUE(test::failureOf<ApiException>(neema().core->api().post("jumuiya_invite_new", body)).has_value());
  // No code: an empty box and no copying.
  server_.withWorld([&](dev::World& world) { community(world).inviteCode.clear(); });
  // The code was removed on the server alone, so the page has to load again to notice.
  QTest::keyClick(home, Qt::Key_F5);
  ASSERT_TRUE(test::waitUntil([&] {
    auto* now = find<QLabel>(home, "zvJumuiyaInviteLink");
    return now && now->text().isEmpty();
  }));
  EXPECT_FALSE(find(home, "zvJumuiyaCopy")->isEnabled());
}

// A home reply without the community's id: its actions name the community the screen was opened with.
TEST_F(JumuiyaHome, AReplyWithoutItsIdStillActsOnTheCommunityOpened) {
  JumuiyaHomeScreen* home = openHome(amina());
  // A copy of the real reply with one key taken out, so the rest of the page is built as usual.
  Json record = *home->record();
  record.erase("id");
  const int loads = home->loads();
  // The altered reply is given once; later loads get the server's own answer again.
  server_.control("api", "jumuiya_home", dev::Control::answer(200, record.dump(), 1));
  QTest::keyClick(home, Qt::Key_F5);
  // The missing id is part of the condition, so the click below is known to act on the altered
  // record and not on the earlier one.
  ASSERT_TRUE(test::waitUntil([&] { return home->loads() == loads + 1 && home->record() && !has(*home->record(), "id"); }));
  ASSERT_TRUE(test::waitUntil([&] { return find(home, "zvJumuiyaNewLink") != nullptr; }));
  find(home, "zvJumuiyaNewLink")->click();
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "jumuiya_invite_new") == 1; }));
  Json sent;
  // The loop keeps the last match, and the wait above has made sure that there is exactly one.
  for (const dev::Request& request : server_.requests())
    if (request.action == "jumuiya_invite_new") sent = Json::parse(request.body);
  EXPECT_EQ(valueText(sent, "id"), QString::number(id_));
}

TEST_F(JumuiyaHome, AttachingWithTheSecondFailingThenARetrySendsOnlyTheRest) {
  // The mixed case matters: a plain comparison would put "bustani" after "Chama", since capitals
  // sort before small letters. Lower-cased, it falls between "Akiba" and "Chama".
  const QString b = chat("group", "bustani", {&amina()});
  const QString a = chat("channel", "Akiba", {&amina()});
  const QString c = chat("group", "Chama", {&amina(), &baraka()});
  const QString attached = chat("group", "Alfa", {&amina()});
  chat("group", "Ambayo si yangu", {&baraka(), &amina()});  // Amina is only a member
  // A direct chat, which must not be offered for attaching either.
  conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
  attach(attached);
  // The candidates are threads that Amina's client knows, so it has to load them before the attach
  // screen opens.
  test::wait(amina().core->load());
  JumuiyaHomeScreen* home = openHome(amina());
  // Opened directly and not from the home's button, so the test can catch the value it finishes
  // with.
  auto* screen = new JumuiyaAttachScreen(amina().core, *home->record());
  QVariant result;
  bool closed = false;
  QObject::connect(screen, &ZvPage::finished, screen, [&](QVariant value) {
    result = value;
    closed = true;
  });
  navigator_.open(screen);
  QStringList names;
  for (const ThreadPtr& thread : screen->candidates()) names << thread->name();
  EXPECT_EQ(names, QStringList({"Akiba", "bustani", "Chama"})) << "lower-cased order; not the announcements, attached or others' chats";
  auto* add = find(screen, "zvJumuiyaAdd");
  EXPECT_FALSE(add->isEnabled());
  // The ticking order b, a, c differs from the listed order Akiba, bustani, Chama, which shows
  // that chosen() keeps the order of the ticks.
  for (const QString& id : {b, a, c})
    for (auto* box : screen->findChildren<QCheckBox*>("zvJumuiyaAttachTick"))
      if (box->property("chatId") == id) box->click();
  EXPECT_EQ(screen->chosen(), QStringList({b, a, c}));
  ASSERT_TRUE(add->isEnabled());
  // A control with nothing but its count set lets one request through to the server. The script
  // then fails the second request with 500, and those after it are handled normally again.
  dev::Control pass;
  pass.times = 1;
  server_.script("api", "jumuiya_attach",
                 {pass, dev::Control::answer(500, R"({"success":false,"error":"Seva ina shida"})", 1)});
  add->click();
  // Both conditions are needed: the screen has to be idle again before the next click on the
  // button can start a retry.
  ASSERT_TRUE(test::waitUntil([&] { return !screen->error().isEmpty() && !screen->busy(); }));
  EXPECT_EQ(screen->error(), "Seva ina shida");
  EXPECT_EQ(find<QLabel>(screen, "zvJumuiyaError")->text(), "Seva ina shida");
  EXPECT_EQ(sayBar(), "Seva ina shida");
  EXPECT_EQ(screen->chosen(), QStringList({a, c})) << "the attached one left the set";
  EXPECT_FALSE(closed);
  // The retry sends only the other two, in their order.
  const auto sent = [&] {
    QStringList convs;
    for (const dev::Request& request : server_.requests())
      if (request.action == "jumuiya_attach") convs << QString::fromStdString(Json::parse(request.body)["conv"].get<std::string>());
    return convs;
  };
  add->click();
  ASSERT_TRUE(test::waitUntil([&] { return closed; }));
  EXPECT_EQ(result, QVariant(true));
  // The first round sent b, which worked, and a, which failed, and stopped there without trying c.
  // The retry sent a again and then c.
  EXPECT_EQ(sent(), QStringList({b, a, a, c}));
  const auto kept = server_.withWorld([&](dev::World& world) { return community(world).chats; });
  // The chat attached beforehand stays first, and the new ones follow in the order they were sent.
  EXPECT_EQ(kept, (std::vector<std::string>{attached.toStdString(), b.toStdString(), a.toStdString(), c.toStdString()}));
}

TEST_F(JumuiyaHome, BackAfterAPartialAttachReloadsTheHome) {
  const QString first = chat("group", "Kwanza", {&amina()});
  chat("group", "Pili", {&amina()});
  test::wait(amina().core->load());
  JumuiyaHomeScreen* home = openHome(amina());
  const int loads = home->loads();
  // This time the screen is opened by the home's button, so that the home is waiting for its
  // result.
  find(home, "zvJumuiyaAttach")->click();
  JumuiyaAttachScreen* screen = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (screen = dynamic_cast<JumuiyaAttachScreen*>(navigator_.top())); }));
  // "Kwanza" is listed before "Pili", so it is ticked and sent first and gets the one request that
  // passes.
  for (auto* box : screen->findChildren<QCheckBox*>("zvJumuiyaAttachTick")) box->click();
  dev::Control pass;
  pass.times = 1;
  server_.script("api", "jumuiya_attach", {pass, dev::Control::answer(403, R"({"success":false,"error":"Hapana"})", 1)});
  find(screen, "zvJumuiyaAdd")->click();
  ASSERT_TRUE(test::waitUntil([&] { return screen->error() == "Hapana" && !screen->busy(); }));
  // One chat was attached before the refusal, so going back has to report a change, and the home
  // loads once more.
  find(screen, "zvJumuiyaBack")->click();
  ASSERT_TRUE(test::waitUntil([&] { return navigator_.top() == home && home->loads() == loads + 1; }));
  // A higher load count does not by itself show that the rows have been rebuilt, so they are
  // waited for separately.
  ASSERT_TRUE(test::waitUntil([&] { return home->findChildren<QWidget*>("zvJumuiyaChat").size() == 1; }));
  EXPECT_EQ(home->findChild<QWidget*>("zvJumuiyaChat")->property("chatId"), first);
  // Detaching from the home: the row goes.
  find(home, "zvJumuiyaChatRemove")->click();
  ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(home, "zvJumuiyaNoChats") != nullptr; }));
  // Back without any success gives nothing and no reload.
  auto* bare = new JumuiyaAttachScreen(amina().core, *home->record());
  // Starts as false and turns true for an invalid value alone, so a screen that does not finish
  // fails the check too.
  bool gaveNothing = false;
  QObject::connect(bare, &ZvPage::finished, bare, [&](QVariant value) { gaveNothing = !value.isValid(); });
  navigator_.open(bare);
  find(bare, "zvJumuiyaBack")->click();
  EXPECT_TRUE(gaveNothing);
}

TEST_F(JumuiyaHome, ADeleteClosesTheHomeAndTheListReloads) {
  useJumuiyaScreens();
  bool done = false;
  ThreadPtr chosen;
  // The lambda captures nothing and takes all it needs as parameters. Parameters live in the
  // coroutine's own frame, while captures would stay in the lambda object.
  const auto run = [](QWidget* context, std::shared_ptr<ChatCore> core, bool* finished, ThreadPtr* out) -> QCoro::Task<> {
    *out = co_await openJumuiya(context, std::move(core));
    *finished = true;
  };
  // Runs up to the first wait, with the list page open. It writes to done and chosen, which are
  // locals of the test, so the test has to see it finish before it returns.
  auto task = run(navigator_.top(), amina().core, &done, &chosen);
  JumuiyaListScreen* list = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    list = dynamic_cast<JumuiyaListScreen*>(navigator_.top());
    return list && list->summaries() && list->summaries()->size() == 1;
  }));
  find(list, "zvJumuiyaRow")->click();
  JumuiyaHomeScreen* home = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (home = dynamic_cast<JumuiyaHomeScreen*>(navigator_.top())) && home->record(); }));
  find(home, "zvJumuiyaEdit")->click();
  JumuiyaEditScreen* edit = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (edit = dynamic_cast<JumuiyaEditScreen*>(navigator_.top())); }));
  // A leader may not delete: refused by the server.
  Json body{{"id", id_}};
  // Tried while the community still exists, so that the refusal is about the role and not about a
  // missing community.
  EXPECT_TRUE(test::failureOf<ApiException>(baraka().core->api().post("jumuiya_delete", body)).has_value());
  const int loads = list->loads();
  find(edit, "zvJumuiyaDelete")->click();
  ASSERT_TRUE(confirm());
  // One delete closes two pages: the edit page and the home beneath it, whose community is gone.
  // The list comes out on top and loads again.
  ASSERT_TRUE(test::waitUntil([&] { return navigator_.top() == list && list->loads() == loads + 1; }));
  ASSERT_TRUE(test::waitUntil([&] { return list->summaries() && list->summaries()->empty(); }));
  EXPECT_EQ(find<QWidget>(list, "zvJumuiyaRow"), nullptr);
  // Looks at the map directly, because community() would throw now that the entry is gone.
  EXPECT_TRUE(server_.withWorld([&](dev::World& world) { return dev::communitiesOf(world).communities.empty(); }));
  list->finish();
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  // Closing the list without picking a chat ends the call with a null thread.
  EXPECT_FALSE(chosen);
  setNeighbour(neighbour::openJumuiya, {});
}

TEST_F(JumuiyaHome, LeavingAsksThenClosesAndTheOwnerCannot) {
  JumuiyaHomeScreen* home = openHome(neema());
  find(home, "zvJumuiyaLeave")->click();
  ASSERT_TRUE(confirm());
  ASSERT_TRUE(test::waitUntil([&] { return home->isFinished(); }));
  // The message is still up after the home has closed, because it belongs to the window and not to
  // the page.
  EXPECT_EQ(sayBar(), "You left the community");
  EXPECT_FALSE(server_.withWorld([&](dev::World& world) { return community(world).has(neema().id.toStdString()); }));
  Json body{{"id", id_}};
  // The owner's page has no leave button, so the rule is tried on the server directly.
  const auto refused = test::failureOf<ApiException>(amina().core->api().post("jumuiya_leave", body));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status(), 403);
}

TEST_F(JumuiyaHome, EditingChecksTheNameTrimsAndKeepsTheKind) {
  // Blank name: refused here, nothing sent.
  auto* create = new JumuiyaEditScreen(amina().core);
  QVariant made;
  QObject::connect(create, &ZvPage::finished, create, [&made](QVariant value) { made = value; });
  navigator_.open(create);
  // A new community starts with this kind chosen. There is no delete button yet, since nothing
  // exists to be deleted.
  EXPECT_EQ(create->kind(), "church");
  EXPECT_EQ(find<QWidget>(create, "zvJumuiyaDelete"), nullptr);
  create->nameField()->setText("   ");
  find(create, "zvJumuiyaSave")->click();
  EXPECT_EQ(create->error(), "Give it a name.");
  EXPECT_EQ(server_.count("api", "jumuiya_create"), 0);
  create->nameField()->setText("  Kwaya ya Tumaini  ");
  for (auto* chip : create->findChildren<QAbstractButton*>("zvJumuiyaKind"))
    if (chip->property("kind") == "school") chip->click();
  find(create, "zvJumuiyaSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return create->isFinished(); }));
  // The form finishes with the new id as text. A missing or unreadable value converts to 0, which
  // the next check would catch.
  const long long newId = made.toString().toLongLong();
  ASSERT_GT(newId, id_);
  server_.withWorld([&](dev::World& world) {
    const dev::Community& kept = dev::communitiesOf(world).communities.at(newId);
    EXPECT_EQ(kept.name, "Kwaya ya Tumaini");
    EXPECT_EQ(kept.kind, "school");
    EXPECT_EQ(kept.description, "");
    EXPECT_FALSE(kept.channel.empty()) << "with its announcements channel";
  });
  // Editing a record of an unknown kind: "church" chosen and sent; the leader sees no delete.
  Json record{{"id", id_}, {"role", "leader"}, {"name", "Sinza Mori"}, {"kind", "temple"}, {"description", " Mtaa "}};
  auto* edit = new JumuiyaEditScreen(baraka().core, record);
  QVariant saved;
  QObject::connect(edit, &ZvPage::finished, edit, [&saved](QVariant value) { saved = value; });
  navigator_.open(edit);
  // "temple" is not a kind the form knows, so it falls back to the same choice as for a new
  // community.
  EXPECT_EQ(edit->kind(), "church");
  EXPECT_EQ(find<QWidget>(edit, "zvJumuiyaDelete"), nullptr);
  // 320 has to be more than kDescriptionMax for anything to be cut off.
  edit->descriptionField()->setPlainText(QString(320, QLatin1Char('x')));
  EXPECT_EQ(edit->descriptionField()->toPlainText().size(), JumuiyaEditScreen::kDescriptionMax);
  edit->descriptionField()->setPlainText("  Mtaa wa Sinza  ");
  // The server's refusal shows above the button and keeps the page.
  server_.control("api", "jumuiya_edit", dev::Control::answer(400, R"({"success":false,"error":"Jina lipo tayari"})", 1));
  find(edit, "zvJumuiyaSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return edit->error() == "Jina lipo tayari" && !edit->busy(); }));
  EXPECT_FALSE(edit->isFinished());
  // The refusal was set for one request, so the same form, with its fields kept, now goes through.
  find(edit, "zvJumuiyaSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return edit->isFinished(); }));
  EXPECT_EQ(saved, QVariant(QString::number(id_)));
  server_.withWorld([&](dev::World& world) {
    // The community was made as a "street", so finding "church" shows that the form sends its
    // fallback kind and does not leave the old one alone.
    EXPECT_EQ(community(world).kind, "church");
    EXPECT_EQ(community(world).description, "Mtaa wa Sinza");
  });
}

TEST_F(JumuiyaHome, MembersSearchMenuTitlesAndRoles) {
  server_.withWorld([&](dev::World& world) { community(world).titles[neema().id.toStdString()] = "Mwenyekiti wa Kwaya"; });
  JumuiyaHomeScreen* home = openHome(amina());
  auto* screen = new JumuiyaMembersScreen(amina().core, *home->record());
  navigator_.open(screen);
  ASSERT_TRUE(test::waitUntil([&] { return screen->reply().has_value(); }));
  JumuiyaMemberList* list = screen->list();
  EXPECT_EQ(list->names(), QStringList({"Amina", "Baraka", "Neema"}));
  EXPECT_EQ(list->lines(0), QStringList({"Started this community"})) << "no meetings: no attendance line";
  EXPECT_EQ(list->lines(1), QStringList({"Katibu", "Leader"}));
  EXPECT_EQ(list->lines(2), QStringList({"Mwenyekiti wa Kwaya", "Member"}));
  // A title word in any case finds her; the name alone would not.
  QTest::keyClicks(screen->searchField(), "  KWAYA");
  EXPECT_EQ(list->names(), QStringList({"Neema"}));
  screen->searchField()->clear();
  // The search is cleared before going on, because lines() counts the rows that are shown: with it
  // on, Neema would be row 0 and not row 2.
  EXPECT_EQ(list->shownCount(), 3);
  // The owner makes Neema a leader from the menu; the list reloads.
  int loads = screen->loads();
  list->tapMember(neema().id);
  ASSERT_TRUE(test::waitUntil([&] { return action("leader") != nullptr; }));
  EXPECT_NE(action("remove"), nullptr);
  EXPECT_NE(action("title"), nullptr);
  action("leader")->click();
  // Waits for the new line as well as the count, since the reload has to reach the list before it
  // is compared.
  ASSERT_TRUE(test::waitUntil([&] { return screen->loads() == loads + 1 && list->lines(2).contains("Leader"); }));
  EXPECT_EQ(list->lines(2), QStringList({"Mwenyekiti wa Kwaya", "Leader"})) << "the title stays";
  // Saving an empty title clears it.
  loads = screen->loads();
  list->tapMember(neema().id);
  ASSERT_TRUE(test::waitUntil([&] { return action("title") != nullptr; }));
  action("title")->click();
  QLineEdit* field = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (field = navigator_.window()->findChild<QLineEdit*>("zvJumuiyaTitleField")); }));
  // The field opens with the present title, so saving it unchanged would keep it.
  EXPECT_EQ(field->text(), "Mwenyekiti wa Kwaya");
  EXPECT_EQ(test::lineLimit(field), 40);
  field->clear();
  QTest::keyClick(field, Qt::Key_Return);
  // The title line disappears and does not stay as an empty line. Her role is untouched.
  ASSERT_TRUE(test::waitUntil([&] { return screen->loads() == loads + 1 && list->lines(2) == QStringList({"Leader"}); }));
  // Removing asks first; then she is gone, from the announcements channel too.
  server_.withWorld([&](dev::World& world) { community(world).meetings = {{baraka().id.toStdString()}}; });
  list->tapMember(neema().id);
  ASSERT_TRUE(test::waitUntil([&] { return action("remove") != nullptr; }));
  action("remove")->click();
  ASSERT_TRUE(confirm());
  ASSERT_TRUE(test::waitUntil([&] { return list->shownCount() == 2; }));
  // The meeting was added on the server only, so this line also shows that the list loaded again
  // after the removal. Baraka was at the one meeting held.
  EXPECT_EQ(list->lines(1), QStringList({"Katibu", "Leader", "Attended 1 of 1"}));
  EXPECT_FALSE(server_.withWorld([&](dev::World& world) {
    return dev::chatsOf(world).conversations.at(channel_.toStdString()).member(neema().id.toStdString()) != nullptr;
  }));
}

TEST_F(JumuiyaHome, TheServerKeepsTheRoleRules) {
  struct Case {
    test::Person* by;
    test::Person* on;
    const char* change;
    bool allowed;
  };
  // Baraka leads, Neema is a member, Amina owns.
  const std::vector<Case> cases = {
      {&baraka(), &amina(), "remove", false}, {&baraka(), &baraka(), "remove", false},
      {&baraka(), &neema(), "leader", false}, {&neema(), &baraka(), "title", false},
      {&amina(), &amina(), "member", false},  {&baraka(), &amina(), "title", true},
      {&amina(), &baraka(), "member", true},  {&amina(), &baraka(), "remove", true},
  };
  // The cases share one community and build on each other: the seventh makes Baraka a plain member
  // and the eighth removes him. Those that need him as a leader have to come before these two.
  for (const Case& c : cases) {
    Json body{{"id", id_}, {"user", c.on->id.toStdString()}, {"do", c.change}};
    if (std::string(c.change) == "title") body["title"] = "Mzee";
    // Sent straight to the server, past the menus that would not offer the forbidden choices.
    const auto failure = test::failureOf<ApiException>(c.by->core->api().post("jumuiya_member_set", body));
    EXPECT_EQ(!failure.has_value(), c.allowed) << c.by->id.toStdString() << " " << c.change << " " << c.on->id.toStdString();
  }
  // Attaching needs a chat the asker runs.
  const QString others = chat("group", "Ya Baraka", {&baraka(), &amina()});
  Json attach{{"id", id_}, {"conv", others.toStdString()}};
  // Amina owns the community, but Baraka owns this group and she is only a member of it, so the
  // refusal comes from her place in the chat.
  EXPECT_TRUE(test::failureOf<ApiException>(amina().core->api().post("jumuiya_attach", attach)).has_value());
}

}  // namespace
}  // namespace zv
