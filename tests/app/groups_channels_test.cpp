// The info page's security-code, disappearing, members and invite cards, the new chat and new group
// screens, the channel directory and the followers page, against the in-process fake server.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "base/async.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "ui/home/info/member_cards.h"
#include "ui/home/info/security_cards.h"
#include "ui/home/people/new_chat.h"
#include "ui/kit/frame.h"
#include "ui/home/info/contact_info.h"
#include "ui/home/home_shell.h"
#include "ui/home/people/channel_screens.h"
#include "account/vault.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::wait;

// A plain processEvents call made outside an event loop leaves deleteLater requests pending, so
// they are sent explicitly here. The null receiver means the objects of the whole thread, so pages
// closed by a test are really gone when this returns.
void settleGroupEvents() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- tables ----

TEST(GroupsChannelsTables, FollowerCountsInBothLanguages) {
  // The count is held as Json so that a null, a fraction and a string can go through _i on the way
  // to the label. 1234567.9 is cut to 1,234,567 rather than rounded, and "12" counts as 0 because
  // text is not parsed as a number.
  struct Case {
    Json followers;
    const char* english;
    const char* swahili;
  } cases[] = {
      {1, "1 follower", "Mfuasi 1"},
      {0, "0 followers", "Wafuasi 0"},
      {1234, "1,234 followers", "Wafuasi 1,234"},
      {1234567.9, "1,234,567 followers", "Wafuasi 1,234,567"},
      {Json(), "0 followers", "Wafuasi 0"},
      {"12", "0 followers", "Wafuasi 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.followers.dump());
    // The language is shared by the whole process, so it is set before each check and put back to
    // English after the loop for the tests that follow.
    appLanguage().setValue("en");
    EXPECT_EQ(followersText(_i(c.followers)), c.english);
    appLanguage().setValue("sw");
    EXPECT_EQ(followersText(_i(c.followers)), c.swahili);
  }
  appLanguage().setValue("en");
}

// Lower ranks come first: me 0, owner 1, admin 2, everyone else 3. "me" is also an admin here,
// which shows that being me wins over the role, and u5 has no role and falls to 3.
TEST(GroupsChannelsTables, MemberRankPutsMeThenOwnerThenAdmins) {
  const Json record{{"id", "g1"},
                    {"type", "group"},
                    {"members", Json::array({Json{{"id", "u4"}, {"name", "Juma"}, {"role", "member"}},
                                             Json{{"id", "u3"}, {"name", "Asha"}, {"role", "admin"}},
                                             "not a map",
                                             Json{{"id", "u2"}, {"name", "Baraka"}, {"saved_name", "Bro"}, {"role", "owner"}},
                                             Json{{"id", "me"}, {"name", "Mimi"}, {"role", "admin"}},
                                             Json{{"id", "u5"}}})}};
  ChatThread thread(record);
  appLanguage().setValue("en");
  QStringList labels;
  QList<int> ranks;
  for (const Json& member : rankedMembers(thread, "me")) {
    labels << memberLabel(member, "me");
    ranks << memberRank(member, "me");
  }
  // Six entries go in and five ranks come out, because the entry that is not a map is skipped.
  EXPECT_EQ(ranks, (QList<int>{0, 1, 2, 3, 3}));
  // "Bro" shows that a saved name wins over the member's own name. Only the first three labels are
  // checked in order, since Juma and the nameless u5 share rank 3; the next line asks merely that
  // both are present, u5 with an empty label.
  EXPECT_EQ(labels.mid(0, 3), (QStringList{"You", "Bro", "Asha"}));
  EXPECT_TRUE(labels.contains("Juma") && labels.contains(""));
}

TEST(GroupsChannelsTables, DisappearLabelsStatusAndLists) {
  appLanguage().setValue("en");
  // Only the three listed periods have labels of their own. Other values, such as one hour or a
  // negative number, read as "Off".
  const std::pair<qint64, const char*> labels[] = {{0, "Off"}, {86400, "24 hours"}, {604800, "7 days"},
                                                   {7776000, "90 days"}, {3600, "Off"}, {-5, "Off"}};
  for (const auto& [seconds, label] : labels) EXPECT_EQ(disappearLabel(seconds), label) << seconds;
  // The first argument is the code stored when the contact was verified, the second is the code
  // now. Nothing stored means not verified, and a stored code that differs means changed.
  EXPECT_EQ(verifyStatus(std::nullopt, "1"), VerifyStatus::NotVerified);
  EXPECT_EQ(verifyStatus(QString("1"), "1"), VerifyStatus::Verified);
  EXPECT_EQ(verifyStatus(QString("1"), "2"), VerifyStatus::Changed);
  EXPECT_TRUE(_l(Json()).empty());
  EXPECT_EQ(_l(Json::array({Json{{"id", "a"}}})).size(), 1u);
  // A list with an entry that is not a map throws as a whole, unlike rankedMembers, which passes
  // over such an entry.
  EXPECT_THROW(_l(Json::array({Json{{"id", "a"}}, 5})), std::exception);
  // The text of an ordinary exception is replaced by a general sentence; only an ApiException has
  // its own message shown.
  EXPECT_EQ(_why(std::make_exception_ptr(std::runtime_error("x"))), "Something went wrong.");
  EXPECT_EQ(_why(std::make_exception_ptr(ApiException("Nope", 400))), "Nope");
}

// ---- against the fake server ----

class GroupsChannelsTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    useInfoCards();
    // A failed ASSERT in the base SetUp returns from that function only, so without this check the
    // code below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    // Vault's storage is static, so each test gets an empty one in memory and a code verified in
    // one test cannot be found by the next.
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1000, 700);
    nav_->show();
    nav_->replaceAll(new ZvPage);
  }
  // The order matters. Pages already closed are deleted first, then the navigator goes with the
  // pages it still holds, then whatever that deletion posted is settled. Only after that are the
  // vault storage and the base fixture, which the pages work with, taken away.
  void TearDown() override {
    settleGroupEvents();
    nav_.reset();
    settleGroupEvents();
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Polls the whole window, because buttons may appear only after a reply or a redraw. Hidden
  // buttons are passed over, the last match wins, and null comes back if none turns up in time.
  // Without a key the property is ignored; with one it picks a single row among many of the same
  // name.
  QAbstractButton* button(const char* name, const QVariant& property = {}, const char* key = nullptr) {
    QAbstractButton* found = nullptr;
    test::waitUntil([&] {
      for (auto* each : nav_->window()->findChildren<QAbstractButton*>(name))
        if (each->isVisible() && (!key || each->property(key) == property)) found = each;
      return found != nullptr;
    });
    return found;
  }
  // The ASSERT ends this helper only, so a test carries on after a missing button with its failure
  // already recorded.
  void click(const char* name, const QVariant& property = {}, const char* key = nullptr) {
    QAbstractButton* found = button(name, property, key);
    ASSERT_NE(found, nullptr) << name;
    found->click();
  }
  // The conversation is made on the server, so the person's core has to load before thread(id) can
  // find it.
  ContactInfoScreen* openInfo(test::Person& who, const QString& id) {
    wait(who.core->load());
    auto* page = new ContactInfoScreen(who.core, who.core->thread(id), {});
    nav_->open(page);
    return page;
  }
  QString said() const {
    auto* bar = nav_->window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Asks the server's own records rather than a client's copy, so a check proves the change really
  // arrived. The result is null when the person is not a member.
  dev::ChatMember* serverMember(const QString& id, const test::Person& who) {
    return server_.withWorld([&](dev::World& world) {
      return dev::chatsOf(world).conversations[id.toStdString()].member(who.id.toStdString());
    });
  }

  // Stands in for the sign-out action that HomeShell wants, and finishes at once.
  static QCoro::Task<> noSignOut() { co_return; }

  std::unique_ptr<Navigator> nav_;
};

TEST_F(GroupsChannelsTest, VerifiedThenTheOthersKeyChangesAndTheRowTurnsRed) {
  const QString id = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  ContactInfoScreen* page = openInfo(amina(), id);
  // Turns null if the page is deleted, so the waits below can test it before reading verifiedCode.
  QPointer<ContactInfoScreen> alive(page);
  QAbstractButton* row = button("zvEncryptionRow");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("status").toString(), "unverified");
  const QString code = amina().core->securityCode(*page->thread()).value();
  // Both sides must work out the same code, or two people comparing their screens could never
  // match.
  wait(baraka().core->load());
  EXPECT_EQ(code, baraka().core->securityCode(*baraka().core->thread(id)).value_or(""));
  row->click();
  click("zvVerifyMain");
  ASSERT_TRUE(test::waitUntil([&] { return alive && alive->verifiedCode == code; }));
  // The code itself is stored under the other person's id, not just a yes or no. That is what lets
  // a later key change be told apart from never having verified.
  EXPECT_EQ(wait(Vault::setting("verified_" + baraka().id)), code);
  EXPECT_EQ(button("zvEncryptionRow")->property("status").toString(), "verified");
  // Baraka's key changes; the next look shows the red row and offers to mark the new code.
  const ZvIdentity fresh = ZvCrypto::generateIdentity();
  // The key sits on the user record, so the conversation is given a new stamp as well to mark it
  // as changed for Amina's next load.
  server_.withWorld([&](dev::World& world) {
    world.userById(baraka().id.toStdString())->publicKey = fresh.publicKey.toStdString();
    dev::chatsOf(world).conversations[id.toStdString()].stamp = dev::chatsOf(world).tick();
  });
  wait(amina().core->load());
  page->_redraw();
  // The row is looked up afresh on each try, since a redraw may have replaced the button found
  // earlier.
  ASSERT_TRUE(test::waitUntil([&] { return button("zvEncryptionRow")->property("status") == "changed"; }));
  button("zvEncryptionRow")->click();
  EXPECT_EQ(button("zvVerifyMain")->text(), "Mark as verified");
  click("zvVerifyMain");
  const QString newCode = amina().core->securityCode(*page->thread()).value();
  ASSERT_TRUE(test::waitUntil([&] { return alive && alive->verifiedCode == newCode; }));
  EXPECT_NE(newCode, code);
}

TEST_F(GroupsChannelsTest, DisappearingChoiceReachesTheOtherMember) {
  const QString id = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  // The role is set on the server before openInfo loads it, because the page lets only group
  // admins and the owner change the timer.
  server_.withWorld([&](dev::World& world) {
    dev::chatsOf(world).conversations[id.toStdString()].member(amina().id.toStdString())->role = "owner";
  });
  openInfo(amina(), id);
  click("zvDisappearRow");
  click("zvDisappearChoice", qint64(86400), "seconds");
  ASSERT_TRUE(test::waitUntil([&] { return button("zvDisappearRow")->text() == "24 hours"; }));
  wait(baraka().core->load());
  EXPECT_EQ(wholeNumber(baraka().core->thread(id)->data(), "disappear"), 86400);
  // Baraka is a member only: his row does not react.
  nav_->open(new ContactInfoScreen(baraka().core, baraka().core->thread(id), {}));
  // Looks in the top page alone: Amina's page is still open underneath and has an enabled row of
  // the same name.
  ASSERT_TRUE(test::waitUntil([&] {
    auto rows = nav_->top()->findChildren<QAbstractButton*>("zvDisappearRow");
    return !rows.isEmpty() && !rows.front()->isEnabled() &&
           rows.front()->property("line") == "Only group admins can change this.";
  }));
}

TEST_F(GroupsChannelsTest, NewChatByNumber) {
  // An empty public key makes Neema an account that exists but cannot yet be written to, which
  // must give a different message from an unknown number.
  server_.withWorld([&](dev::World& world) { world.userById(neema().id.toStdString())->publicKey.clear(); });
  struct Case {
    const char* typed;
    const char* error;  // empty: the chat opens
  } cases[] = {
      {"  +255712000001  ", ""},
      {"+255799999999", "+255799999999 is not on Zelvoran yet. Invite them to join."},
      {"+255712000002", "Neema has not signed in since encryption was turned on. Ask them to sign in once, then try again."},
  };
  wait(amina().core->load());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto* screen = new NewChatScreen(amina().core);
    // The pushed result completes when the screen finishes, with the opened thread as its value if
    // the chat could be started.
    auto result = nav_->push(screen);
    screen->phoneField()->setText(c.typed);
    click("zvStartChat");
    if (QString(c.error).isEmpty()) {
      const QVariant got = wait(std::move(result));
      ASSERT_TRUE(got.canConvert<ThreadPtr>());
      EXPECT_EQ(got.value<ThreadPtr>()->type(), "direct");
      EXPECT_EQ(text(*got.value<ThreadPtr>()->other(), "id"), baraka().id);
      continue;
    }
    // Waits for both conditions, since the screen is also not busy before the lookup has begun.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->busy() && !screen->error().isEmpty(); }));
    EXPECT_EQ(screen->error(), c.error);
    // The screen stays open after an error, so it is closed by hand to complete the push before
    // the next case puts up a new one.
    screen->finish();
    wait(std::move(result));
  }
}

TEST_F(GroupsChannelsTest, GroupFromTickedChatsAndItsTwoErrors) {
  const QString withBaraka = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  const QString withNeema = conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
  wait(amina().core->load());
  auto* screen = new NewGroupScreen(amina().core);
  auto result = nav_->push(screen);
  // A name of spaces counts as no name. One member is ticked, so the name is the only thing wrong.
  screen->nameField()->setText("   ");
  screen->toggle(amina().core->thread(withNeema));
  // Awaited directly instead of clicked, so the error can be read on the very next line.
  wait(screen->_create());
  EXPECT_EQ(screen->error(), "Give your group a name.");
  // A second toggle unticks Neema, which leaves nobody chosen for the second error.
  screen->toggle(amina().core->thread(withNeema));
  screen->nameField()->setText(QString(70, 'x'));
  // Of the 70 letters the field keeps 60.
  EXPECT_EQ(screen->nameField()->text().size(), 60);
  screen->nameField()->setText("Wazazi");
  wait(screen->_create());
  EXPECT_EQ(screen->error(), "Choose at least one member.");
  click("zvGroupCandidate", withNeema, "conversationId");
  click("zvGroupCandidate", withBaraka, "conversationId");
  // Neema was ticked first and comes first in the selection.
  EXPECT_EQ(screen->selected().front()->id(), withNeema);
  click("zvCreateGroup");
  const QVariant got = wait(std::move(result));
  ASSERT_TRUE(got.canConvert<ThreadPtr>());
  const ThreadPtr group = got.value<ThreadPtr>();
  EXPECT_EQ(group->type(), "group");
  EXPECT_EQ(group->name(), "Wazazi");
  EXPECT_TRUE(serverMember(group->id(), baraka()) && serverMember(group->id(), neema()));
}

// The server makes the group and the connection drops before its answer: the form says so, and a second
// press, with the form's one reference, opens that group instead of making another.
TEST_F(GroupsChannelsTest, ASecondPressAfterALostAnswerMakesOneGroup) {
  const QString withBaraka = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  auto* screen = new NewGroupScreen(amina().core);
  auto result = nav_->push(screen);
  screen->nameField()->setText("Wazazi");
  click("zvGroupCandidate", withBaraka, "conversationId");
  // The drop applies to one request and comes after the server has read it, so the group exists
  // although the form sees a failure.
  server_.control("api", "create_group", dev::Control::dropped(dev::Control::Drop::AfterReading, 1));
  wait(screen->_create());
  // The form must be free again, or the second press would do nothing.
  EXPECT_FALSE(screen->busy());
  EXPECT_FALSE(screen->error().isEmpty());
  click("zvCreateGroup");
  const QVariant got = wait(std::move(result));
  ASSERT_TRUE(got.canConvert<ThreadPtr>());
  const ThreadPtr group = got.value<ThreadPtr>();
  EXPECT_EQ(group->name(), "Wazazi");
  std::vector<std::string> refs, groups;
  for (const dev::Request& request : server_.requests())
    if (request.action == "create_group") refs.push_back(parseJson(request.body)->value("client_ref", ""));
  server_.withWorld([&](dev::World& world) {
    for (const auto& [id, conversation] : dev::chatsOf(world).conversations)
      if (conversation.type == "group") groups.push_back(id);
  });
  // Both presses reached the server with the same 24-character reference, and the one group found
  // there is the group that was opened.
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].size(), 24u);
  EXPECT_EQ(refs[1], refs[0]);
  EXPECT_EQ(groups, std::vector<std::string>{group->id().toStdString()});
}

TEST_F(GroupsChannelsTest, FollowOpensTheChannelOnItsTab) {
  const QString channel = conversation("channel", {&baraka()}, {});
  server_.withWorld([&](dev::World& world) {
    dev::Conversation& made = dev::chatsOf(world).conversations[channel.toStdString()];
    made.title = "Soko";
    made.description = "  ";
    made.members.front().role = "owner";
  });
  auto* shell = new HomeShell([](const QString&) {}, amina().core, [] { return noSignOut(); }, QByteArray());
  // With an hour between polls, no timed refresh gets in during the test.
  shell->hooks.pollEvery = 1h;
  shell->hooks.inFront = [] { return true; };
  shell->hooks.alert = [](QString, QString, QString, bool) {};
  nav_->replaceAll(shell);
  ASSERT_TRUE(test::waitUntil([&] { return shell->loaded(); }));
  // Launched rather than awaited, because the test has to press Follow while this is still
  // running.
  launch(shell->_start(new DiscoverChannelsScreen(amina().core)));
  ASSERT_TRUE(test::waitUntil([&] { return nav_->window()->findChild<QLabel*>("zvChannelLine") != nullptr; }));
  EXPECT_EQ(nav_->window()->findChild<QLabel*>("zvChannelLine")->text(), "1 follower");
  click("zvFollow");
  // Following must move the shell to the channels tab, and both the server and Amina's own core
  // must then know of it.
  ASSERT_TRUE(test::waitUntil([&] { return shell->state()._tab == "channels"; }));
  EXPECT_TRUE(serverMember(channel, amina()));
  EXPECT_TRUE(amina().core->thread(channel));
}

TEST_F(GroupsChannelsTest, OwnerMakesAFollowerAdminAndRemovesAnother) {
  const QString channel = conversation("channel", {&amina(), &baraka(), &neema()}, {});
  server_.withWorld([&](dev::World& world) {
    dev::Conversation& made = dev::chatsOf(world).conversations[channel.toStdString()];
    made.title = "Habari";
    // Amina was listed first when the channel was made, so the front member is hers.
    made.members.front().role = "owner";
  });
  wait(amina().core->load());
  auto* screen = new ChannelFollowersScreen(amina().core, amina().core->thread(channel));
  nav_->open(screen);
  // The list is null until the followers have been loaded.
  ASSERT_TRUE(test::waitUntil([&] { return screen->list() != nullptr; }));
  EXPECT_EQ(screen->intro()->text(), "3 people in Habari. Make someone an admin so they can post with you.");
  EXPECT_EQ(screen->list()->titles(), (QStringList{"You", "Baraka", "Neema"}));
  // The owner's own row is locked, so she cannot change her own role or remove herself here.
  EXPECT_TRUE(screen->list()->locked(0));
  screen->searchField()->setText("zz");
  EXPECT_EQ(screen->list()->shownCount(), 0);
  // The search ignores case and outer spaces, so " NEE " finds Neema.
  screen->searchField()->setText(" NEE ");
  EXPECT_EQ(screen->list()->titles(), QStringList{"Neema"});
  // Baraka's row has to be back in the list before it can be tapped.
  screen->searchField()->clear();
  screen->list()->tapFollower(baraka().id);
  click("zvFollowerRole");
  ASSERT_TRUE(test::waitUntil([&] { return serverMember(channel, baraka())->role == "admin"; }));
  // The server changes before the screen has finished its own work, so the next action waits for
  // that too.
  ASSERT_TRUE(test::waitUntil([&] { return !screen->busy(); }));
  screen->list()->tapFollower(neema().id);
  click("zvFollowerRemove");
  // Removing someone asks for confirmation first, while the role change above went through at
  // once.
  click("zvConfirmAction");
  ASSERT_TRUE(test::waitUntil([&] { return !serverMember(channel, neema()) && !screen->busy(); }));
  EXPECT_EQ(screen->list()->titles(), (QStringList{"You", "Baraka"}));
  wait(neema().core->load());
  EXPECT_FALSE(neema().core->thread(channel));
}

TEST_F(GroupsChannelsTest, AdminAddsMembersWithAndWithoutHistoryAndTurnsTheLinkOff) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
  server_.withWorld([&](dev::World& world) {
    dev::chatsOf(world).conversations[group.toStdString()].member(amina().id.toStdString())->role = "admin";
  });
  wait(amina().core->load());
  // Sent before Neema joins, so there is something old to share or to hold back.
  send(amina(), group, "Habari za zamani");
  for (const bool history : {true, false}) {
    SCOPED_TRACE(history);
    ContactInfoScreen* page = openInfo(amina(), group);
    click("zvAddMembers");
    // Neema is the one candidate: Amina has a direct chat with her, and Baraka is already in the
    // group.
    click("zvAddCandidate");
    QAbstractButton* add = button("zvAddConfirm");
    ASSERT_NE(add, nullptr);
    // Sharing is off unless ticked, so the second round leaves the box alone.
    if (history) click("zvShareHistory");
    add->click();
    ASSERT_TRUE(test::waitUntil([&] { return serverMember(group, neema()) != nullptr; }));
    // A clearedUpTo of 0 hides nothing from the new member; another value marks where the hidden
    // history ends.
    EXPECT_EQ(serverMember(group, neema())->clearedUpTo == 0, history);
    // Taken out on the server so the second round can add her again from the same start.
    server_.withWorld([&](dev::World& world) {
      dev::chatsOf(world).removeMember(dev::chatsOf(world).conversations[group.toStdString()], neema().id.toStdString());
    });
    // The page is closed and deleted so that the next round's lookups cannot hit its buttons.
    page->finish();
    settleGroupEvents();
  }
  openInfo(amina(), group);
  click("zvCreateInvite");
  ASSERT_TRUE(test::waitUntil([&] { return nav_->window()->findChild<QLabel*>("zvInviteLink") != nullptr; }));
  EXPECT_TRUE(nav_->window()->findChild<QLabel*>("zvInviteLink")->text().contains("join=" + group));
  click("zvInviteOff");
  // The create button coming back shows the page has dropped the link; the check below confirms
  // that the server has cleared the code as well.
  ASSERT_TRUE(test::waitUntil([&] { return button("zvCreateInvite") != nullptr; }));
  EXPECT_TRUE(server_.withWorld([&](dev::World& world) {
    return dev::chatsOf(world).conversations[group.toStdString()].inviteCode.empty();
  }));
}

}  // namespace
}  // namespace zv
