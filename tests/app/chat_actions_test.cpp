// The home shell's chat actions against the in-process fake server, with their windows answered the
// way a user would.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "chat_fixture.h"
#include "base/lang.h"
#include "qt_print.h"
#include "ui/home/chat_actions.h"

namespace zv {
namespace {

using test::wait;

// ---- the chat menu ----

ChatThread record(Json fields) {
  // The base record is a direct chat with Baraka, and each given field replaces a whole top-level
  // key instead of merging into it. A case that wants to add "saved_name" must therefore repeat
  // the id and name of "other", and {"other", nullptr} drops the peer entirely.
  Json out{{"id", "c1"}, {"type", "direct"}, {"other", {{"id", "u2"}, {"name", "Baraka"}}}};
  for (const auto& [key, value] : fields.items()) out[key] = value;
  return ChatThread(out);
}

// Keeps the menu's order, so comparing against a list of ids checks the order of the rows as well
// as which ones are there.
QStringList idsOf(const QList<ZvAction>& actions) {
  QStringList out;
  for (const ZvAction& action : actions) out << action.id;
  return out;
}

QString labelOf(const QList<ZvAction>& actions, const QString& id) {
  for (const ZvAction& action : actions)
    if (action.id == id) return action.label;
  // A label no row would carry, so a missing action fails the comparison with readable text.
  return "(none)";
}

// Each case gives the full ordered list of ids but just the labels worth checking; an empty label
// map leaves that case's labels unchecked.
TEST(ChatMenu, OffersWhatFitsTheChatAndLabelsItByState) {
  // The language is shared by the whole process, so it is set here and not left to whichever test
  // ran before.
  appLanguage().setValue("en");
  const Json official{{"id", "team"}, {"name", "Zelvoran Team"}, {"official", true}};
  const struct {
    const char* name;
    Json fields;
    QStringList ids;
    std::map<QString, QString> labels;
  } cases[] = {
      {"plain direct",
       Json::object(),
       {"unread", "pin", "fav", "archive", "mute", "rename", "block", "clear", "delete"},
       {{"pin", "Pin chat"}, {"rename", "Save number"}, {"block", "Block"}, {"mute", "Mute notifications"}}},
      {"direct in every other state",
       {{"unread", 2}, {"pinned", true}, {"favorite", true}, {"archived", true}, {"muted_until", "always"},
        {"blocked", true}, {"other", {{"id", "u2"}, {"name", "Baraka"}, {"saved_name", "Mjomba"}}}},
       {"read", "pin", "fav", "archive", "mute", "rename", "block", "clear", "delete"},
       {{"read", "Mark as read"}, {"pin", "Unpin chat"}, {"fav", "Remove from favorites"},
        {"archive", "Unarchive chat"}, {"mute", "Unmute notifications"}, {"rename", "Rename contact"},
        {"block", "Unblock"}}},
      {"official", {{"other", official}, {"marked_unread", true}}, {"read", "fav", "mute", "clear"}, {}},
      {"direct with a deleted account", {{"other", nullptr}}, {"unread", "pin", "fav", "archive", "mute", "clear", "delete"}, {}},
      {"group as a member",
       {{"type", "group"}, {"title", "Familia"}, {"my_role", "member"}},
       {"unread", "pin", "fav", "archive", "mute", "clear", "leave"},
       {{"leave", "Exit group"}}},
      {"group as an admin",
       {{"type", "group"}, {"title", "Familia"}, {"my_role", "admin"}},
       {"unread", "pin", "fav", "archive", "mute", "rename", "clear", "leave"},
       {{"rename", "Rename"}}},
      {"own channel",
       {{"type", "channel"}, {"title", "Habari"}, {"my_role", "owner"}},
       {"unread", "pin", "fav", "archive", "mute", "rename", "clear", "leave"},
       {{"leave", "Delete channel"}}},
      {"followed channel",
       {{"type", "channel"}, {"title", "Habari"}, {"my_role", "member"}},
       {"unread", "pin", "fav", "archive", "mute", "clear", "leave"},
       {{"leave", "Unfollow"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<ZvAction> actions = ChatActions::chatMenuActions(record(c.fields));
    EXPECT_EQ(idsOf(actions), c.ids);
    for (const auto& [id, label] : c.labels) EXPECT_EQ(labelOf(actions, id), label) << id.toStdString();
    for (const ZvAction& action : actions) {
      // Danger goes by the id and not by the state: "block" is expected to be marked even when its
      // label reads "Unblock".
      const bool danger = QStringList{"block", "clear", "delete", "leave"}.contains(action.id);
      EXPECT_EQ(action.danger, danger) << action.id.toStdString();
      EXPECT_FALSE(action.icon.isNull()) << action.id.toStdString();
    }
  }
}

TEST(ChatMenu, SpeaksSwahili) {
  appLanguage().setValue("sw");
  const QList<ZvAction> actions = ChatActions::chatMenuActions(record({{"type", "group"}, {"my_role", "member"}}));
  // The labels are already built as strings in the list, so English can come back before the
  // checks and later tests do not inherit Swahili.
  appLanguage().setValue("en");
  EXPECT_EQ(labelOf(actions, "unread"), "Weka kama haijasomwa");
  EXPECT_EQ(labelOf(actions, "leave"), "Toka kwenye group");
}

// ---- the actions ----

// A step of _eachChat: notes the chat and fails for one of them.
QCoro::Task<> noteOrFail(std::shared_ptr<QStringList> seen, QString failing, ThreadPtr thread) {
  *seen << thread->id();
  // The id is noted before the throw, so a failing chat still counts as visited. The exception is
  // stored in the task and surfaces where the task is awaited, not at the call.
  if (thread->id() == failing) throw std::runtime_error("refused");
  co_return;
}

// Stands in for the home shell: a bare widget hosts the windows, and the callbacks given to
// ChatActions write to plain fields that the tests read back. A test sets openId to pretend that a
// chat is on screen.
class ChatActionsTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the lines below would go on with a fixture that is half set up.
    if (HasFatalFailure()) return;
    appLanguage().setValue("en");
    shell = new QWidget;
    shell->resize(1000, 700);
    // The callbacks stand for, in order: redraw the list, tell which chat is open, close the open
    // chat, and show a short message. They capture the fixture, whose fields they change.
    actions = std::make_unique<ChatActions>(
        amina().core, ChatActionsContext{shell, [this] { ++redraws; }, [this] { return openId; },
                                         [this] { openId.clear(); }, [this](QString text) { said << text; }});
  }

  // The shell goes first and its pending deletions are flushed while the base fixture still
  // stands. A test may have deleted the shell already; the pointer is then null and deleting it
  // does nothing.
  void TearDown() override {
    delete shell.data();
    settle();
    ChatFixture::TearDown();
  }

  // Handles pending events, then forces the deletions queued by deleteLater, which processEvents
  // alone would leave waiting here. Until they run, an object that is due to go is still a child
  // of the shell and findChild could return it.
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A conversation of Amina's, loaded into her engine with her member settings.
  ThreadPtr chat(const std::string& type, const std::vector<test::Person*>& members, Json settings = Json::object()) {
    const QString id = conversation(type, members, members);
    // The settings are written straight into the server's world, replacing the member's whole
    // settings object. The client learns of them through the reload that follows, so the action
    // under test starts from a state it did not make itself.
    server_.withWorld([&](dev::World& world) {
      dev::Conversation& made = dev::chatsOf(world).conversations[id.toStdString()];
      if (type == "channel") made.title = "Habari";
      made.member(amina().id.toStdString())->settings = settings;
    });
    return reload(id);
  }

  // Loads the engine again from the server and looks the chat up by id. Pointers taken earlier are
  // used after a reload too, so the tests count on load() updating the known records in place.
  ThreadPtr reload(const QString& id) {
    wait(amina().core->load());
    return amina().core->thread(id);
  }

  // Runs an action; `answer` acts on the window it opens.
  void act(const ThreadPtr& thread, const QString& action, const std::function<void()>& answer = {}) {
    // Clears away what an earlier action left behind, so the lookups by object name in `answer`
    // find the new window.
    settle();
    // The coroutine runs at once up to its first suspension, so a window it opens is already there
    // when this call returns. The answer must come before the wait, because the task does not
    // finish while its window is unanswered.
    auto task = actions->chatAction(thread, action);
    if (answer) answer();
    wait(std::move(task));
  }

  QWidget* window() const { return shell->findChild<QWidget*>("zvWindow"); }
  QString windowTitle() const {
    auto* title = shell->findChild<QLabel*>("zvWindowTitle");
    return title ? title->text() : "(no window)";
  }
  // The fatal assertion leaves this helper alone; the calling test goes on after it.
  void press(const char* name) {
    auto* button = shell->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // The choice buttons share one object name and are told apart by their "choice" property, such
  // as "1w".
  void muteFor(const QString& choice) {
    for (auto* button : shell->findChildren<QAbstractButton*>("zvMuteChoice"))
      if (button->property("choice") == choice) return button->click();
    ADD_FAILURE() << "no mute choice " << choice.toStdString();
  }
  // The field comes prefilled, so it is emptied first; otherwise the typed keys would be added to
  // the old name. Typing goes through key events, as it would for a user.
  void typeName(const QString& text) {
    auto* field = shell->findChild<QLineEdit*>("zvPromptField");
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClicks(field, text);
    press("zvPromptSave");
  }
  // Meant as the `answer` of act(): it runs once the action has started and before it is awaited,
  // the moment at which a window would be open. On failure it prints the title of the unexpected
  // window.
  std::function<void()> expectNoWindow() {
    return [this] { EXPECT_EQ(window(), nullptr) << windowTitle().toStdString(); };
  }
  // Amina's settings in the server's world.
  Json serverSettings(const ThreadPtr& thread) {
    return server_.withWorld([&](dev::World& world) {
      return dev::chatsOf(world).conversations[thread->id().toStdString()].member(amina().id.toStdString())->settings;
    });
  }

  // Turns null when the widget is deleted, which lets a test close the shell early without
  // upsetting TearDown.
  QPointer<QWidget> shell;
  std::unique_ptr<ChatActions> actions;
  int redraws = 0;
  QString openId;
  QStringList said;
};

TEST_F(ChatActionsTest, SettingsFollowTheChatsState) {
  using Getter = bool (ChatThread::*)() const;
  // Maps the names used in `expected` to the record's getters. "muted" is a state read from the
  // record, while the stored setting behind it is "muted_until".
  const std::map<std::string, Getter> getters = {{"pinned", &ChatThread::pinned},
                                                 {"archived", &ChatThread::archived},
                                                 {"favorite", &ChatThread::favorite},
                                                 {"marked_unread", &ChatThread::markedUnread},
                                                 {"muted", &ChatThread::muted}};
  // Pinned and archived exclude each other: pinning an archived chat must also take it out of the
  // archive, and archiving a pinned chat must unpin it. Archiving also says where the chat went;
  // the other actions stay silent.
  const struct {
    const char* action;
    Json settings;
    const char* mute;  // the mute window's choice; none: no window may open
    Json expected;
    QStringList said;
  } cases[] = {
      {"pin", {{"archived", true}}, nullptr, {{"pinned", true}, {"archived", false}}, {}},
      {"archive", {{"pinned", true}}, nullptr, {{"archived", true}, {"pinned", false}}, {"Archived"}},
      {"archive", {{"archived", true}}, nullptr, {{"archived", false}}, {"Back in your list"}},
      {"fav", Json::object(), nullptr, {{"favorite", true}}, {}},
      {"unread", Json::object(), nullptr, {{"marked_unread", true}}, {}},
      {"read", {{"marked_unread", true}}, nullptr, {{"marked_unread", false}}, {}},
      {"mute", {{"muted_until", "always"}}, nullptr, {{"muted", false}}, {}},
      {"mute", Json::object(), "1w", {{"muted", true}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " on " + c.settings.dump());
    // A new group for each case, so no setting carries over from the one before.
    const ThreadPtr thread = chat("group", {&amina(), &baraka()}, c.settings);
    ASSERT_TRUE(thread);
    said.clear();
    redraws = 0;
    act(thread, c.action, c.mute ? std::function<void()>([&] {
      EXPECT_EQ(windowTitle(), "Mute notifications");
      muteFor(c.mute);
    })
                                 : expectNoWindow());
    // Checks the client's own record without a reload, so the action itself must have updated it.
    // An unknown key makes at() throw and fails the test.
    for (const auto& [key, value] : c.expected.items())
      EXPECT_EQ((*thread.*getters.at(key))(), value.get<bool>()) << key;
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(redraws, 1);
    // Unmuting must remove the key on the server, not store a false value. The case that starts
    // with "always" ends without it, and the case that picks "1w" ends with it.
    EXPECT_EQ(serverSettings(thread).contains("muted_until"), c.mute != nullptr);
  }
}

TEST_F(ChatActionsTest, ArchiveTwiceSaysWhereTheChatWent) {
  const ThreadPtr thread = chat("direct", {&amina(), &baraka()});
  // One id does both directions. The second call reads the state left by the first, so it brings
  // the chat back.
  act(thread, "archive");
  act(thread, "archive");
  EXPECT_EQ(said, QStringList({"Archived", "Back in your list"}));
  EXPECT_FALSE(thread->archived());
  EXPECT_EQ(redraws, 2);
}

TEST_F(ChatActionsTest, RenameSavesContactNamesAndGroupTitles) {
  const ThreadPtr direct = chat("direct", {&amina(), &baraka()});
  const ThreadPtr group = chat("group", {&amina(), &baraka()});
  // The cases run in order and build on each other: the third renames the group to "Wazazi", which
  // the fourth expects to find in the field. A blank name removes a contact's saved name but
  // leaves a group's title alone.
  const struct {
    ThreadPtr thread;
    const char* saved;  // the contact's saved name before; none for a group
    const char* title;
    const char* initial;
    const char* typed;
    const char* after;  // the saved name or the title after
  } cases[] = {
      {direct, "Mjomba", "Rename contact", "Mjomba", "", ""},
      {direct, "", "Save number", "Baraka", "  Baba J ", "Baba J"},
      {group, nullptr, "Rename", "Familia", "Wazazi", "Wazazi"},
      {group, nullptr, "Rename", "Wazazi", "   ", "Wazazi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " to '" + c.typed + "'");
    if (c.saved) {
      server_.withWorld([&](dev::World& world) {
        auto& names = dev::chatsOf(world).savedNames[amina().id.toStdString()];
        // An empty string means no saved name beforehand, so the entry is erased. The prompt then
        // reads "Save number" and offers the profile name "Baraka".
        if (*c.saved)
          names[baraka().id.toStdString()] = c.saved;
        else
          names.erase(baraka().id.toStdString());
      });
      // The result is dropped because the case goes on with the `direct` pointer it already holds,
      // which the reload brings up to date.
      reload(direct->id());
    }
    // Comes after the reload, whose own requests would otherwise be counted against the action.
    server_.clearRequests();
    act(c.thread, "rename", [&] {
      EXPECT_EQ(windowTitle(), c.title);
      auto* field = shell->findChild<QLineEdit*>("zvPromptField");
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->text(), c.initial);
      typeName(c.typed);
    });
    EXPECT_EQ(c.saved ? c.thread->savedName() : c.thread->name(), c.after);
    // A blank group title must be dropped on the client, before any request goes out. A blank
    // contact name is a real change, so it is not checked here.
    if (!c.saved && QString(c.typed).trimmed().isEmpty()) {
      EXPECT_TRUE(server_.requests().empty());
    }
    EXPECT_TRUE(said.isEmpty()) << said.join("; ").toStdString();
  }
  // The checks in the loop read the client's record; loading again shows that the server kept the
  // names as well.
  EXPECT_EQ(reload(direct->id())->savedName(), "Baba J");
  EXPECT_EQ(reload(group->id())->name(), "Wazazi");
}

TEST_F(ChatActionsTest, DeclinedOrClosedWindowsSendNothing) {
  const ThreadPtr direct = chat("direct", {&amina(), &baraka()});
  const ThreadPtr group = chat("group", {&amina(), &baraka()});
  // Covers both ways out of a window, its cancel button and its close button, across the confirm,
  // mute and prompt windows.
  const struct {
    ThreadPtr thread;
    const char* action;
    const char* title;
    const char* button;
  } cases[] = {
      {direct, "block", "Block Baraka?", "zvConfirmCancel"},
      {direct, "clear", "Clear messages?", "zvConfirmCancel"},
      {direct, "delete", "Delete this chat?", "zvConfirmCancel"},
      {group, "leave", "Exit this group?", "zvWindowClose"},
      {group, "mute", "Mute notifications", "zvWindowClose"},
      {direct, "rename", "Save number", "zvPromptCancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    server_.clearRequests();
    redraws = 0;
    act(c.thread, c.action, [&] {
      EXPECT_EQ(windowTitle(), c.title);
      press(c.button);
    });
    EXPECT_TRUE(server_.requests().empty());
    // The list is redrawn even when the user backs out, so a redraw does not mean that something
    // changed.
    EXPECT_EQ(redraws, 1);
  }
  EXPECT_TRUE(said.isEmpty());
  EXPECT_TRUE(amina().core->thread(direct->id()));
  EXPECT_FALSE(direct->blocked());
}

TEST_F(ChatActionsTest, BlockAsksFirstAndUnblockAsksNothing) {
  const ThreadPtr direct = chat("direct", {&amina(), &baraka()});
  // Reads the server's block list for Amina directly, to compare it with what the client's record
  // claims.
  const auto blockedOnServer = [&] {
    return server_.withWorld([&](dev::World& world) {
      return dev::chatsOf(world).blocked[amina().id.toStdString()].count(baraka().id.toStdString()) > 0;
    });
  };
  act(direct, "block", [&] {
    auto* text = shell->findChild<QWidget*>("zvConfirmText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->accessibleName(), "They will not be able to message or call you.");
    press("zvConfirmAction");
  });
  EXPECT_TRUE(direct->blocked());
  EXPECT_TRUE(blockedOnServer());
  // The same id now unblocks, since the record says the chat is blocked, and it must do so without
  // a confirmation.
  act(direct, "block", expectNoWindow());
  EXPECT_FALSE(direct->blocked());
  EXPECT_FALSE(blockedOnServer());
}

TEST_F(ChatActionsTest, ClearRemovesTheMessagesOfTheChat) {
  const ThreadPtr direct = chat("direct", {&amina(), &baraka()});
  send(amina(), direct->id(), "Habari");
  // Makes sure there is something to clear; with an empty chat the check after the action would
  // pass without proving anything.
  ASSERT_EQ(direct->messages.size(), 1u);
  act(direct, "clear", [&] { press("zvConfirmAction"); });
  // Read after a fresh load, so messages the server still handed out would show up here.
  EXPECT_TRUE(reload(direct->id())->messages.empty());
  EXPECT_TRUE(said.isEmpty());
}

TEST_F(ChatActionsTest, DeleteClosesThePaneOnlyForTheOpenChat) {
  const ThreadPtr other = chat("group", {&amina(), &neema()});
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "another open");
    // The second round uses a chat with Neema, so it does not depend on the one deleted in the
    // first.
    const ThreadPtr direct = chat("direct", {&amina(), open ? &baraka() : &neema()});
    openId = open ? direct->id() : other->id();
    act(direct, "delete", [&] {
      EXPECT_EQ(shell->findChild<QWidget*>("zvConfirmText")->accessibleName(),
                "It leaves your list. " + direct->name() +
                    " still has their copy. It comes back if they write to you again.");
      press("zvConfirmAction");
    });
    // The engine has dropped the chat, but the local pointer keeps the record alive, so its id can
    // still be read.
    EXPECT_EQ(amina().core->thread(direct->id()), nullptr);
    // The pane closes when the deleted chat is the open one; with the group open, its id must stay
    // untouched.
    EXPECT_EQ(openId, open ? QString() : other->id());
  }
}

TEST_F(ChatActionsTest, LeaveReadsForTheKindOfChat) {
  const struct {
    const char* type;
    bool mine;
    const char* title;
    const char* text;
  } cases[] = {
      {"channel", true, "Delete this channel?", "The channel and all its posts will be deleted for everyone."},
      {"channel", false, "Unfollow this channel?", "You will stop getting its messages."},
      {"group", false, "Exit this group?", "You will stop getting its messages."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The order of the members makes the case: with Amina first the channel is hers and leaving
    // deletes it, with Baraka first she is a follower or a plain member.
    const ThreadPtr thread =
        chat(c.type, c.mine ? std::vector<test::Person*>{&amina(), &baraka()} : std::vector<test::Person*>{&baraka(), &amina()});
    openId = thread->id();
    act(thread, "leave", [&] {
      EXPECT_EQ(windowTitle(), c.title);
      EXPECT_EQ(shell->findChild<QWidget*>("zvConfirmText")->accessibleName(), c.text);
      press("zvConfirmAction");
    });
    EXPECT_EQ(amina().core->thread(thread->id()), nullptr);
    EXPECT_EQ(openId, "");
  }
  EXPECT_TRUE(said.isEmpty());
}

TEST_F(ChatActionsTest, CloseAndUnknownActionsOnlyRedraw) {
  const ThreadPtr direct = chat("direct", {&amina(), &baraka()});
  // "Pin" differs from the real id by its capital letter and must count as unknown, so ids are
  // matched exactly. "close" empties the open id and sends nothing to the server.
  const struct {
    const char* action;
    QString openAfter;
  } cases[] = {{"shout", direct->id()}, {"Pin", direct->id()}, {"close", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    openId = direct->id();
    redraws = 0;
    server_.clearRequests();
    act(direct, c.action, expectNoWindow());
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(openId, c.openAfter);
    EXPECT_TRUE(server_.requests().empty());
  }
  // A missing chat must be tolerated: the task has to finish without throwing and without saying
  // anything.
  act(nullptr, "pin");
  EXPECT_TRUE(said.isEmpty());
  EXPECT_FALSE(direct->pinned());
}

TEST_F(ChatActionsTest, AServerFailureIsShownAndLeavesTheRecord) {
  const ThreadPtr direct = chat("direct", {&amina(), &baraka()});
  // An error answer from the server is shown in the server's own words, while a dropped connection
  // has no answer to quote and gets the client's text.
  const struct {
    dev::Control control;
    const char* message;
  } cases[] = {
      {dev::Control::answer(500, R"({"success":false,"error":"Try later"})", 1), "Try later"},
      {dev::Control::dropped(dev::Control::Drop::BeforeReading, 1), "No connection. Check your internet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    said.clear();
    redraws = 0;
    server_.control("api", "member_settings", c.control);
    act(direct, "archive");
    EXPECT_EQ(said, QStringList{c.message});
    // The record must not keep the new state when the request fails. The second case also relies
    // on this, because an archived chat would be unarchived instead.
    EXPECT_FALSE(direct->archived());
    EXPECT_EQ(redraws, 1);
  }
}

TEST_F(ChatActionsTest, EachChatCountsFailuresAndGoesOn) {
  // These records are unknown to the engine, which is enough here because the step only notes
  // their ids.
  const std::vector<ThreadPtr> threads = {std::make_shared<ChatThread>(Json{{"id", "a"}}),
                                          std::make_shared<ChatThread>(Json{{"id", "b"}}),
                                          std::make_shared<ChatThread>(Json{{"id", "c"}})};
  const struct {
    const char* failing;
    int failed;
    QStringList said;
  } cases[] = {{"b", 1, {"Could not change 1 chats. Try again."}}, {"none", 0, {}}};
  for (const auto& c : cases) {
    said.clear();
    auto seen = std::make_shared<QStringList>();
    const QString failing = c.failing;
    // The captured values are passed on as by-value parameters, so the running coroutine owns its
    // copies and does not lean on the lambda's captures.
    ChatActions::Step step = [seen, failing](ThreadPtr thread) { return noteOrFail(seen, failing, std::move(thread)); };
    // A failure is counted and the loop goes on: with "b" failing, a, b and c are all visited, the
    // result is 1 and one message gives the total. With no failure nothing is said.
    EXPECT_EQ(wait(actions->_eachChat(threads, step)), c.failed);
    EXPECT_EQ(*seen, QStringList({"a", "b", "c"}));
    EXPECT_EQ(said, c.said);
  }
  // The language may stay Swahili at the end, since SetUp puts English back before the next test
  // of this fixture.
  appLanguage().setValue("sw");
  ChatActions::Step none;  // a missing step fails for every chat
  EXPECT_EQ(wait(actions->_eachChat(threads, none)), 3);
  ASSERT_FALSE(said.isEmpty());
  EXPECT_EQ(said.last(), "Imeshindwa kubadilisha chat 3. Jaribu tena.");
}

TEST_F(ChatActionsTest, ChatMenuRunsTheChosenActionAndDismissingDoesNothing) {
  const ThreadPtr direct = chat("direct", {&amina(), &baraka()});
  // Dismissing comes first, while the chat is still unarchived. The redraw count is not reset
  // between the rounds, so it reads 0 and then 1.
  for (const bool choose : {false, true}) {
    SCOPED_TRACE(choose ? "chosen" : "dismissed");
    settle();
    // The menu is given a point in screen coordinates, so the position inside the shell is
    // converted first.
    auto task = actions->showChatMenu(direct, shell->mapToGlobal(QPoint(100, 120)));
    auto* name = shell->findChild<QLabel*>("zvChatMenuName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Baraka");
    if (choose) {
      for (auto* row : shell->findChildren<QAbstractButton*>("zvAction"))
        if (row->property("actionId") == "archive") row->click();
    } else {
      QTest::keyClick(shell->findChild<QWidget*>("zvLayer"), Qt::Key_Escape);
    }
    wait(std::move(task));
    EXPECT_EQ(direct->archived(), choose);
    EXPECT_EQ(redraws, choose ? 1 : 0);
  }
  EXPECT_EQ(said, QStringList{"Archived"});
}

TEST_F(ChatActionsTest, AClosedShellEndsTheActionQuietly) {
  const ThreadPtr direct = chat("direct", {&amina(), &baraka()});
  // The delayed answer keeps the action suspended in its request while the shell and the handler
  // are taken away.
  server_.control("api", "member_settings", dev::Control::delayed(std::chrono::milliseconds(300), 1));
  auto task = actions->chatAction(direct, "archive");
  // The shell goes while the action is running, then the handler, and the task is awaited last. It
  // must finish without calling back into either, which is why no redraw and no message are
  // expected.
  delete shell.data();
  actions.reset();  // the handler may go before its running actions
  wait(std::move(task));
  EXPECT_EQ(redraws, 0);
  EXPECT_TRUE(said.isEmpty());
  EXPECT_TRUE(direct->archived());  // the change itself was made
}

TEST_F(ChatActionsTest, WithoutItsOwnSayTheShortBarShowsInTheShell) {
  // With no callbacks given, a message has no receiver and must fall back to a label created
  // inside the shell.
  ChatActions plain(amina().core, ChatActionsContext{shell, {}, {}, {}, {}});
  plain._say("Archived");
  auto* bar = shell->findChild<QLabel*>("zvSayBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), "Archived");
}

}  // namespace
}  // namespace zv
