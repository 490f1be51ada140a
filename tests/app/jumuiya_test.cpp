// Communities: invite codes, people counts, kinds and readers; the list, the join page and the way a
// chosen conversation travels back, against the fake server.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "account/account_store.h"
#include "chat_fixture.h"
#include "community/jumuiya.h"
#include "jumuiya_actions.h"
#include "base/lang.h"
#include "ui/community/jumuiya_home.h"
#include "ui/community/jumuiya_screens.h"
#include "ui/community/mtaa_screens.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "ui/kit/link_screens.h"
#include "world.h"

namespace zv {
namespace {

// A text without "jumuiya=" is itself the code once trimmed. With the marker, the code runs from
// the last one to the next & or the end and is percent-decoded, so AB%20C%2B1 gives "AB C+1". The
// marker counts after ?, & or # and in plain prose; blank text, or nothing after the marker, gives
// an empty code.
TEST(JumuiyaText, CodesFromPastedTexts) {
  struct Case {
    const char* typed;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"  ABC123  ", "ABC123"},
      {"", ""},
      {"   ", ""},
      {"https://zelvoran.example/chat/dashboard?jumuiya=AB%20C%2B1", "AB C+1"},
      {"https://zelvoran.example/chat/dashboard?x=1&jumuiya=XYZ&y=2", "XYZ"},
      {"https://zelvoran.example/chat/dashboard#jumuiya=HASH1&z=3", "HASH1"},
      {"see jumuiya=first and jumuiya=LAST&more", "LAST"},
      {"http://127.0.0.1:8867/chat/dashboard?jumuiya=SINZA2026 ", "SINZA2026"},
      {"jumuiya=", ""},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the typed text in
  // the message tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(jumuiyaCodeFrom(QString::fromUtf8(c.typed)), QString::fromUtf8(c.code)) << c.typed;
}

// Only exactly 1 takes the singular; 0 and -1 take the plural like 2 does. English puts the number
// first, Swahili puts it after the noun, so each language needs its own expected string.
TEST(JumuiyaText, PeopleCountsInBothLanguages) {
  struct Case {
    qint64 count;
    const char* english;
    const char* swahili;
  };
  const std::vector<Case> cases = {{1, "1 person", "Mtu 1"},
                                   {0, "0 people", "Watu 0"},
                                   {2, "2 people", "Watu 2"},
                                   {1500, "1500 people", "Watu 1500"},
                                   {-1, "-1 people", "Watu -1"}};
  for (const Case& c : cases) {
    // The language is shared application state, so it is set before each call instead of relying
    // on what an earlier case or test left behind.
    appLanguage().setValue("en");
    EXPECT_EQ(jumuiyaPeople(c.count), c.english);
    appLanguage().setValue("sw");
    EXPECT_EQ(jumuiyaPeople(c.count), c.swahili);
  }
}

// The kind comes from server JSON, so a null pointer, an empty string, an unknown word, a number
// and a JSON null must all end in the same pair of glyph and label. Labels follow the current
// language, which is why "d" and "a" are read again after the switch.
TEST(JumuiyaText, KindsFallBackToOther) {
  appLanguage().setValue("en");
  const Json kinds = Json::parse(R"({"a":"church","b":"saccos","c":"","d":"temple","e":3,"f":null})");
  EXPECT_EQ(jumuiyaKindOf(&kinds["a"]).second, "Church");
  EXPECT_EQ(jumuiyaKindOf(&kinds["b"]).second, "SACCOS");
  const auto other = jumuiyaKindOf(nullptr);
  EXPECT_EQ(other.second, "Other");
  for (const char* key : {"c", "d", "e", "f"}) {
    EXPECT_EQ(jumuiyaKindOf(&kinds[key]).second, "Other") << key;
    EXPECT_EQ(jumuiyaKindOf(&kinds[key]).first.glyph, other.first.glyph) << key;
  }
  appLanguage().setValue("sw");
  EXPECT_EQ(jumuiyaKindOf(&kinds["d"]).second, "Mengineyo");
  EXPECT_EQ(jumuiyaKindOf(&kinds["a"]).second, "Kanisa");
  // The size is asserted first, so the test stops before reading index 4 if the table ever
  // shrinks. The second check pins "street" to that position.
  ASSERT_EQ(std::size(jumuiyaKinds()), 6u);
  EXPECT_STREQ(jumuiyaKinds()[4].key, "street");
}

// The readers turn loose JSON into plain values without failing. A numeric id becomes text,
// fractions are cut towards zero (12.9 gives 12, and -3.5 gives -3, not -4), and a missing member
// gives an empty string, 0 or an empty list.
TEST(JumuiyaText, ReadersTakeWhatTheServerSends) {
  const Json record = Json::parse(R"({"id":42,"name":"Sinza","people":12.9,"neg":-3.5,"text":"7",
    "list":[{"id":1},"junk",{"id":2}],"notList":{"a":1}})");
  EXPECT_EQ(jumuiya::_s(member(record, "id")), "42");
  EXPECT_EQ(jumuiya::_s(member(record, "name")), "Sinza");
  EXPECT_EQ(jumuiya::_s(member(record, "missing")), "");
  EXPECT_EQ(jumuiya::_i(member(record, "people")), 12);
  EXPECT_EQ(jumuiya::_i(member(record, "neg")), -3);
  EXPECT_EQ(jumuiya::_i(member(record, "missing")), 0);
  // Three entries go in and two come out, because "junk" is not an object and is dropped.
  EXPECT_EQ(jumuiya::_l(member(record, "list")).size(), 2u);
  EXPECT_TRUE(jumuiya::_l(member(record, "notList")).empty());
  EXPECT_TRUE(jumuiya::_l(member(record, "missing")).empty());
}

// ---- the screens against the fake server

class JumuiyaScreens : public test::ChatFixture {
 protected:
  // Every screen test starts with one blank page on the navigator and one street community made by
  // Amina. She is already a member, while Baraka is not. The base set-up has to run before the
  // server and the people are used.
  void SetUp() override {
    appLanguage().setValue("en");
    ChatFixture::SetUp();
    navigator_.resize(600, 900);
    navigator_.show();
    navigator_.open(new ZvPage);
    server_.withWorld([&](dev::World& world) {
      dev::Community& street = dev::addCommunity(world, amina().id.toStdString(), "Sinza Mori", "street",
                                                 "Mtaa wetu", "SINZA 1");
      channel_ = QString::fromStdString(street.channel);
      id_ = street.id;
    });
  }
  // The navigator is a member and outlives this call, so its layers are closed by hand before the
  // base fixture is taken down. The language goes back to Swahili for whatever test follows.
  void TearDown() override {
    ZvLayer::closeAll(&navigator_);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // Gives null when no child has both this name and this type, so tests use it to prove absence as
  // well as to click. Labels and plain widgets need the type spelled out.
  template <class T = QAbstractButton>
  T* find(QWidget* in, const char* name) {
    return in->findChild<T*>(QString::fromLatin1(name));
  }

  // The page on top once it is of the kind asked for.
  template <class T>
  T* topAs() {
    T* page = nullptr;
    // The cast is repeated on each poll because pages open asynchronously. After a timeout the
    // result is null, so callers assert on it before use.
    EXPECT_TRUE(test::waitUntil([&] { return (page = dynamic_cast<T*>(navigator_.top())); }));
    return page;
  }

  ZvPage* homeOnTop() {
    ZvPage* page = nullptr;
    EXPECT_TRUE(test::waitUntil([&] {
      page = navigator_.top();
      // The home is recognised by object name and handed back as a plain page, which is enough to
      // finish it; a test that needs its record casts it further.
      return page && page->objectName() == "zvJumuiyaHomeScreen";
    }));
    return page;
  }

  // Reads membership from the server's own data, so it shows that the join request took effect
  // there, whatever the screen displays.
  bool joined(const test::Person& person) {
    return server_.withWorld([&](dev::World& world) {
      return dev::communitiesOf(world).communities.at(id_).has(person.id.toStdString());
    });
  }

  Navigator navigator_;
  // Set from the new community in SetUp: channel_ finds its announcements thread in a person's
  // core, id_ finds its record in the server's world.
  QString channel_;
  long long id_ = 0;
};

TEST_F(JumuiyaScreens, APastedLinkJoinsOpensTheHomeAndTheListReloadsAfter) {
  bool done = false;
  ThreadPtr chosen;
  // The lambda captures nothing; its arguments live in the coroutine frame. The result goes out
  // through pointers to the test's locals, so the test waits for the finished flag before it ends.
  const auto run = [](QWidget* context, std::shared_ptr<ChatCore> core, bool* finished, ThreadPtr* out) -> QCoro::Task<> {
    *out = co_await openJumuiya(context, std::move(core));
    *finished = true;
  };
  test::wait(baraka().core->load());
  auto task = run(navigator_.top(), baraka().core, &done, &chosen);
  auto* list = topAs<JumuiyaListScreen>();
  ASSERT_TRUE(list);
  // No value means the list has not been answered yet; a value holding an empty list means the
  // person has no communities. The two must be told apart before checking the empty state.
  ASSERT_TRUE(test::waitUntil([&] { return list->summaries().has_value(); }));
  EXPECT_TRUE(list->summaries()->empty());
  EXPECT_NE(find<QLabel>(list, "zvJumuiyaIntro"), nullptr);
  ASSERT_NE(find(list, "zvJumuiyaStart"), nullptr);
  find(list, "zvJumuiyaJoin")->click();
  QLineEdit* field = nullptr;
  // The field is searched from the window, not from the list page, and polled because it appears
  // some time after the click.
  ASSERT_TRUE(test::waitUntil([&] { return (field = navigator_.window()->findChild<QLineEdit*>("zvJumuiyaLinkField")); }));
  field->setText("  " + QString::fromStdString(server_.baseUrl()) + "/chat/dashboard?jumuiya=SINZA%201  ");
  navigator_.window()->findChild<QAbstractButton*>("zvJumuiyaContinue")->click();
  auto* join = topAs<JumuiyaJoinScreen>();
  ASSERT_TRUE(join);
  EXPECT_EQ(join->code(), "SINZA 1");
  ASSERT_TRUE(test::waitUntil([&] { return join->preview().has_value(); }));
  EXPECT_EQ(find<QLabel>(join, "zvJumuiyaName")->text(), "Sinza Mori");
  EXPECT_EQ(find<QLabel>(join, "zvJumuiyaNote")->text(), "Street · 1 person");
  // Seeing the preview must not join anyone; membership starts with the button below.
  EXPECT_FALSE(joined(baraka()));
  find(join, "zvJumuiyaJoinButton")->click();
  ZvPage* home = homeOnTop();
  ASSERT_TRUE(home);
  EXPECT_TRUE(joined(baraka()));
  EXPECT_TRUE(baraka().core->thread(channel_)) << "the announcements channel came with the poll after joining";
  // Taken before the home closes, so the wait below can tell a fresh load from the empty one at
  // the start.
  const int loadsBefore = list->loads();
  home->finish();
  ASSERT_TRUE(test::waitUntil([&] { return list->loads() > loadsBefore && list->summaries() && list->summaries()->size() == 1; }));
  EXPECT_EQ(navigator_.top(), list) << "the join page closed with the home";
  const auto* row = find<QWidget>(list, "zvJumuiyaRow");
  ASSERT_TRUE(row);
  // The preview counted Amina alone; with Baraka joined the same subtitle says 2.
  EXPECT_EQ(row->findChild<QLabel*>("zvJumuiyaRowSubtitle")->text(), "Street · 2 people");
  // Joining again changes nothing on the server.
  EXPECT_EQ(server_.withWorld([&](dev::World& world) { return dev::communitiesOf(world).communities.at(id_).members.size(); }), 2u);
  list->finish();
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_FALSE(chosen);
}

// Amina is a member already, so her link leads to the home without a join request. The thread
// given to finish() passes through the page below and comes out of openJumuiyaLink.
TEST_F(JumuiyaScreens, InsideSkipsTheJoinPageAndAChosenChatTravelsUp) {
  bool done = false;
  ThreadPtr chosen;
  const auto run = [](QWidget* context, std::shared_ptr<ChatCore> core, bool* finished, ThreadPtr* out) -> QCoro::Task<> {
    *out = co_await openJumuiyaLink(context, std::move(core), QStringLiteral("SINZA 1"));
    *finished = true;
  };
  test::wait(amina().core->load());
  auto task = run(navigator_.top(), amina().core, &done, &chosen);
  ZvPage* home = homeOnTop();
  ASSERT_TRUE(home);
  EXPECT_EQ(server_.count("api", "jumuiya_join"), 0);
  const ThreadPtr channel = amina().core->thread(channel_);
  ASSERT_TRUE(channel);
  home->finish(QVariant::fromValue(channel));
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(chosen, channel);
  // Depth 1 is just the blank page from SetUp.
  EXPECT_EQ(navigator_.depth(), 1) << "the join page closed too";
}

TEST_F(JumuiyaScreens, ARowOpensTheHomeAndAChatFromItClosesTheList) {
  bool done = false;
  ThreadPtr chosen;
  const auto run = [](QWidget* context, std::shared_ptr<ChatCore> core, bool* finished, ThreadPtr* out) -> QCoro::Task<> {
    *out = co_await openJumuiya(context, std::move(core));
    *finished = true;
  };
  test::wait(amina().core->load());
  auto task = run(navigator_.top(), amina().core, &done, &chosen);
  auto* list = topAs<JumuiyaListScreen>();
  ASSERT_TRUE(test::waitUntil([&] { return list->summaries() && list->summaries()->size() == 1; }));
  find(list, "zvJumuiyaRow")->click();
  ZvPage* home = homeOnTop();
  ASSERT_TRUE(home);
  auto* real = dynamic_cast<JumuiyaHomeScreen*>(home);
  ASSERT_TRUE(real);
  ASSERT_TRUE(test::waitUntil([&] { return real->record().has_value(); }));
  // The record carries a numeric id that the reader gives as text, hence the comparison with the
  // number written out.
  EXPECT_EQ(jumuiya::_s(member(*real->record(), "id")), QString::number(id_));
  // Back without a chat: the list reloads.
  const int loads = list->loads();
  home->finish();
  // Expects exactly one more load, so a return that reloads twice before this check would not
  // match.
  ASSERT_TRUE(test::waitUntil([&] { return list->loads() == loads + 1 && navigator_.top() == list; }));
  find(list, "zvJumuiyaRow")->click();
  home = homeOnTop();
  const ThreadPtr channel = amina().core->thread(channel_);
  ASSERT_TRUE(channel);
  // Unlike the empty finish above, a thread here also closes the list, which lets openJumuiya
  // return it.
  home->finish(QVariant::fromValue(channel));
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(chosen, channel);
}

TEST_F(JumuiyaScreens, NotReadyFailuresAndABadCode) {
  server_.withWorld([](dev::World& world) { dev::communitiesOf(world).ready = false; });
  auto* list = new JumuiyaListScreen(amina().core);
  navigator_.open(list);
  // A "not ready" answer still fills the summaries, so this wait ends and ready() alone tells the
  // two states apart.
  ASSERT_TRUE(test::waitUntil([&] { return list->summaries().has_value(); }));
  EXPECT_FALSE(list->ready());
  EXPECT_NE(find<QLabel>(list, "zvJumuiyaNotReady"), nullptr);
  EXPECT_EQ(find(list, "zvJumuiyaRow"), nullptr);
  EXPECT_EQ(find(list, "zvJumuiyaJoin"), nullptr);
  // A refresh that answers otherwise brings the rows back; F5 reloads as well.
  server_.withWorld([](dev::World& world) { dev::communitiesOf(world).ready = true; });
  QTest::keyClick(list, Qt::Key_F5);
  ASSERT_TRUE(test::waitUntil([&] { return list->ready() && find(list, "zvJumuiyaRow"); }));
  // A failed refresh keeps the rows and shows the message under them.
  server_.control("api", "jumuiya_list", dev::Control::answer(500, R"({"success":false,"error":"Seva ina shida"})"));
  find(list, "zvJumuiyaRefresh")->click();
  ASSERT_TRUE(test::waitUntil([&] { return !list->error().isEmpty(); }));
  // The server's own error text is shown as sent, in Swahili even though the app runs in English
  // here.
  EXPECT_EQ(list->error(), "Seva ina shida");
  EXPECT_NE(find(list, "zvJumuiyaRow"), nullptr);
  // A code that is no community: the message in place of the spinner, no Join.
  auto* join = new JumuiyaJoinScreen(baraka().core, "NOPE");
  navigator_.open(join);
  ASSERT_TRUE(test::waitUntil([&] { return !join->error().isEmpty(); }));
  EXPECT_EQ(join->error(), "This invite link is not valid any more.");
  EXPECT_EQ(find(join, "zvJumuiyaJoinButton"), nullptr);
}

// Opens both screens by neighbour name, the way the main menu does, after the two use calls have
// registered them. Each returned task becomes ready only when its page finishes, so the list is
// closed before the board is opened.
TEST_F(JumuiyaScreens, TheMainMenuNamesOpenTheRealScreens) {
  useJumuiyaScreens();
  useMtaaScreens();
  NeighbourArgs args;
  args.core = baraka().core;
  auto community = openNeighbour(navigator_.top(), neighbour::openJumuiya, args);
  auto* list = topAs<JumuiyaListScreen>();
  ASSERT_TRUE(list);
  list->finish();
  EXPECT_TRUE(test::waitUntil([&] { return community.isReady(); }));
  auto board = openNeighbour(navigator_.top(), neighbour::mtaa, args);
  auto* mtaa = topAs<MtaaScreen>();
  ASSERT_TRUE(mtaa);
  mtaa->finish();
  EXPECT_TRUE(test::waitUntil([&] { return board.isReady(); }));
  // The registrations are not part of the fixture and would carry over into later tests, so both
  // are replaced with empty ones.
  setNeighbour(neighbour::openJumuiya, {});
  setNeighbour(neighbour::mtaa, {});
}

}  // namespace
}  // namespace zv
