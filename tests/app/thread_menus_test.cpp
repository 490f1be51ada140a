// The conversation header, the chat menu, the pinned bar and the message menu against the in-process
// fake server, with their menus and windows answered the way a user would.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

#include "net/api.h"
#include "chat_fixture.h"
#include "chat/drafts.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "base/notifiers.h"
#include "qt_print.h"
#include "status/my_stickers.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/home/chat_search.h"
#include "ui/kit/neighbours.h"
#include "ui/tools/folder_screens.h"
#include "ui/thread/composer.h"
#include "ui/thread/message_list.h"
#include "ui/thread/pinned_bar.h"
#include "ui/thread/thread_header.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// Keeps the order of the actions, so comparing the result with an expected list checks the order
// of a menu as well as its content.
QStringList idsOf(const QList<ZvAction>& actions) {
  QStringList out;
  for (const ZvAction& action : actions) out << action.id;
  return out;
}

// Drives Amina's side through a real pane, with Baraka as the other person. The pane's menu and
// dialog calls are coroutines that stay suspended while they wait for an answer, so a test starts
// one, answers it with choose(), press() or closeAll(), and only then waits for the task. Waiting
// first would block, since nothing would answer the menu.
class ThreadMenusTest : public test::ChatFixture {
 protected:
  // The base fixture comes first because the people used below belong to it. The expected texts
  // are English, so the language is set here, and drafts are reset so words typed in one test do
  // not turn up in another. The chat is made before both cores load, so both know it.
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
    resetDraftsForTest();
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    wait(amina().core->load());
    wait(baraka().core->load());
  }

  // Layers close while the pane still exists, so tasks suspended on a menu can end before their
  // pane goes. Each settle() then runs the deletions queued by the step before it.
  void TearDown() override {
    if (pane_) ZvLayer::closeAll(pane_.get());
    settle();
    pane_.reset();
    settle();
    // The registered callbacks capture this fixture, so they have to go before it is destroyed.
    // Left in place, a later test could call into a dead object.
    for (const QString& name : registered_) setNeighbour(name, nullptr);
    resetDraftsForTest();
    Vault::setStorage(nullptr);
    // The language is shared by the whole process. SetUp switches it to English, so it is put to
    // Swahili again for the tests that follow.
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // processEvents() alone does not carry out deleteLater() when called outside a running event
  // loop, so the deferred deletions are sent by hand. Without that, rows of a closed menu could
  // still be found by findChildren() and be counted in the next one. This name also hides the base
  // fixture's settle(), which takes a core.
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Replaces the pane of an earlier call. The old one is destroyed once the new one is built, so
  // pointers to the old pane, its header or its composer must not be used afterwards. Actions the
  // pane hands to its owner are recorded in actions_; the callback for opening another chat is
  // left null.
  ThreadPane* open(const QString& chatId, int width = 1000, std::function<void()> onBack = nullptr) {
    pane_ = std::make_unique<ThreadPane>(amina().core, amina().core->thread(chatId), &changes_, std::move(onBack),
                                         [this](ThreadPtr, QString action) { return noteAction(action); }, nullptr);
    pane_->resize(width, 700);
    pane_->show();
    settle();
    return pane_.get();
  }

  // Takes the action by value, because a coroutine's reference parameter could outlive what it
  // refers to. It only records the action and ends, so nothing happens to the chat itself.
  QCoro::Task<> noteAction(QString action) {
    actions_ << action;
    co_return;
  }

  // Registers a screen under this name that shows nothing: it notes that it was opened and closes
  // at once with the given result. The name is remembered so that TearDown can unregister it.
  void neighbourGives(const QString& name, QVariant result) {
    registered_ << name;
    // The lambda is not a coroutine itself. It passes its captures by value to giveBack(), which
    // keeps its own copies, so replacing the registration while a call is running does not pull
    // the values away.
    setNeighbour(name, [this, name, result](QWidget*, NeighbourArgs) { return giveBack(name, result); });
  }
  QCoro::Task<QVariant> giveBack(QString name, QVariant result) {
    opened_ << name;
    co_return result;
  }

  // Gives an empty string both when there is no bar and when it is hidden, so comparing with ""
  // checks that nothing was said. A pane must be open.
  QString said() const {
    const auto* bar = pane_->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  // The entries of the open menu, and whether its reaction row shows.
  QStringList menuIds() const {
    // An empty list is how a test sees that no menu is open.
    QStringList out;
    for (auto* row : pane_->findChildren<QAbstractButton*>("zvAction")) out << row->property("actionId").toString();
    return out;
  }
  bool reactionRow() const { return !pane_->findChildren<QAbstractButton*>("zvReaction").isEmpty(); }
  // Settles first, so that a menu started just before has its rows. It returns straight after the
  // click, because the click may close the menu and the remaining rows should not be touched. A
  // missing entry is reported with the ones that were there.
  void choose(const QString& id) {
    settle();
    for (auto* row : pane_->findChildren<QAbstractButton*>("zvAction"))
      if (row->property("actionId") == id) return row->click();
    ADD_FAILURE() << "no entry " << id.toStdString() << " in " << menuIds().join(",").toStdString();
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
  // after a missing button.
  void press(const char* name) {
    settle();
    auto* button = pane_->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // Runs the event loop until a window shows (its content may wait for the server).
  bool windowShows() const {
    return QTest::qWaitFor([this] { return pane_->findChild<QWidget*>("zvWindow") != nullptr; }, 5000);
  }
  // The placeholder text sets a missing window apart from a window with an empty title, and shows
  // up as such in a failed comparison.
  QString windowTitle() const {
    auto* title = pane_->findChild<QLabel*>("zvWindowTitle");
    return title ? title->text() : "(no window)";
  }
  // Returns one text per label with this object name, so a comparison checks the number of labels
  // too. No such label gives an empty list.
  QStringList labels(const char* name) const {
    QStringList out;
    for (auto* label : pane_->findChildren<QLabel*>(name)) out << label->text();
    return out;
  }

  // Builds a message from Amina in memory only; the server does not know it. Its age is counted
  // from now_, so it is exact to the second only in tests that also set the core's clock to now_.
  ChatMessage mine(const QString& id, qint64 secondsAgo, const QString& kind = "text", const QString& words = "Habari") {
    return ChatMessage{.id = id, .conversationId = chat_, .senderId = amina().id, .senderName = QString("Amina"),
                       .kind = kind, .text = words, .time = now_.addSecs(-secondsAgo)};
  }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  // The pane holds a pointer to this notifier and looks at its thread again when it fires. It is
  // declared before pane_, so it is destroyed after it.
  BoolNotifier changes_{false};
  std::unique_ptr<ThreadPane> pane_;
  QString chat_;
  // In turn: actions the pane passed to its owner, neighbour screens that were opened, and names
  // to unregister in TearDown.
  QStringList actions_, opened_, registered_;
  // Read once per test, so message ages do not drift while the test runs.
  QDateTime now_ = QDateTime::currentDateTime();
};

// ---- the message menu ----

TEST_F(ThreadMenusTest, EachMessageGetsTheMenuThatFitsIt) {
  // The person listed first runs the channel. Amina therefore runs this one and only follows the
  // next, where Baraka comes first.
  const QString channelRun = conversation("channel", {&amina(), &baraka()}, {&amina(), &baraka()});
  const QString channelFollowed = conversation("channel", {&baraka(), &amina()}, {&amina(), &baraka()});
  wait(amina().core->load());
  // Stops the clock at now_. The cases at 899 and 900 seconds lie one second apart, and a running
  // clock could carry the first over the limit.
  amina().core->clock = [this] { return now_; };

  // A message the server refused, and one still waiting.
  open(chat_);
  const ThreadPtr direct = amina().core->thread(chat_);
  // The server drops the request before reading it, so the message stays in the outbox. A 403 on
  // the later flush is a real refusal, and that is what turns waiting into failed.
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  wait(amina().core->send(direct, "Pili"));
  // A copy, since messages.back() will be another message after the next send.
  const ChatMessage refused = direct->messages.back();
  // A control given without a count stays in force until it is cleared, so the drop has to go
  // before the 403 can take effect.
  server_.clearControls();
  server_.control("api", "send", Control::answer(403, R"({"success":false,"error":"Not allowed"})"));
  wait(amina().core->flushOutbox());
  // The qualified name is needed because this fixture's own settle(), which takes no core, hides
  // the one in the base class.
  ChatFixture::settle(*amina().core);
  server_.clearControls();
  // This second message is dropped and never flushed again, so it stays waiting while the first
  // one is failed.
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  wait(amina().core->send(direct, "Nipo njiani"));
  const ChatMessage waiting = direct->messages.back();
  server_.clearControls();
  ASSERT_TRUE(amina().core->isFailed(refused));
  ASSERT_TRUE(amina().core->isWaiting(waiting));

  ChatMessage image{.id = "77", .conversationId = chat_, .senderId = baraka().id, .kind = "image",
                    .text = "Picha ya jana", .time = now_, .media = ChatMedia{}};
  // Differs from the image above only in having no text, so a missing "copy" entry can come only
  // from that.
  ChatMessage bare = image;
  bare.text.clear();
  ChatMessage theirs{.id = "78", .senderId = baraka().id, .kind = "text", .text = "Habari za leo", .time = now_};

  struct Case {
    const char* what;
    QString chatId;
    ChatMessage message;
    QStringList ids;  // empty: no menu opens
    bool reactions;
  };
  // Editing own text ends at 900 seconds, which is 15 minutes: at 899 the entry is there, at 900
  // it is gone. Info is offered on own messages in the direct chat but not on an own channel post.
  // A follower of a channel gets no pin. Messages in the outbox, locked ones and deleted ones have
  // short menus with no reaction row.
  const Case cases[] = {
      {"system", chat_, ChatMessage{.id = "70", .kind = "system", .text = "Amina joined"}, {}, false},
      {"waiting", chat_, waiting, {"copy", "cancel"}, false},
      {"failed", chat_, refused, {"retry", "copy", "cancel"}, false},
      {"locked own", chat_, mine("71", 60, "locked", ""), {"info", "delete"}, false},
      {"deleted", chat_, mine("72", 60, "deleted", ""), {"delete"}, false},
      {"image with a caption", chat_, image, {"reply", "copy", "forward", "remind", "pin", "delete"}, true},
      {"image without a caption", chat_, bare, {"reply", "forward", "remind", "pin", "delete"}, true},
      {"own text at 899 s", chat_, mine("73", 899),
       {"reply", "copy", "forward", "edit", "info", "remind", "pin", "delete"}, true},
      {"own text at 900 s", chat_, mine("74", 900), {"reply", "copy", "forward", "info", "remind", "pin", "delete"}, true},
      {"channel I run", channelRun, theirs, {"reply", "copy", "forward", "remind", "pin", "delete"}, true},
      {"channel I follow", channelFollowed, theirs, {"reply", "copy", "forward", "remind", "delete"}, true},
      {"own post in a channel", channelRun, mine("75", 60), {"reply", "copy", "forward", "edit", "remind", "pin", "delete"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.chatId);
    // Called directly with a message, so most of these messages need not be in the thread at all.
    // For the system message no menu opens.
    auto task = pane_->_messageMenu(c.message, QPoint());
    settle();
    EXPECT_EQ(menuIds(), c.ids);
    EXPECT_EQ(reactionRow(), c.reactions);
    // Dismisses the menu without a choice, so the task can finish. For the system message there is
    // nothing to close.
    ZvLayer::closeAll(pane_.get());
    settle();
    wait(std::move(task));
  }
}

TEST_F(ThreadMenusTest, TheReactionRowMarksMineAndAWaitingMessageTakesNoReaction) {
  const QString id = send(baraka(), chat_, "Karibu");
  wait(amina().core->check());
  ThreadPane* pane = open(chat_);
  const ChatMessage message = pane->thread()->messages.back();
  // Makes sure the newest message is the one Baraka just sent, since the reactions are looked up
  // by its id below.
  ASSERT_EQ(message.id, id);
  const QString heart = zvReactions().first();
  // Needs a reaction list of at least three entries. This is the reaction that gets chosen; the
  // first one serves for the message without an id.
  const QString laugh = zvReactions().at(2);

  // My reaction shows before the server answers and is marked in the next menu; the same one clears it.
  auto menu = pane->_messageMenu(message, QPoint());
  settle();
  for (auto* reaction : pane->findChildren<QAbstractButton*>("zvReaction"))
    if (reaction->property("reaction") == laugh) reaction->click();
  wait(std::move(menu));
  // Reactions are kept per message id and then per person's id. The reaction is found here without
  // fetching from the server again.
  EXPECT_EQ(*pane->thread()->reactions[id].find(amina().id), laugh);
  auto again = pane->_messageMenu(message, QPoint());
  settle();
  // Checks each reaction in the row, so a second one wrongly marked would fail as well as the
  // chosen one left unmarked.
  for (auto* reaction : pane->findChildren<QAbstractButton*>("zvReaction"))
    EXPECT_EQ(reaction->property("mine").toBool(), reaction->property("reaction") == laugh);
  ZvLayer::closeAll(pane);
  settle();
  wait(std::move(again));
  wait(pane->_react(message, laugh));
  // Choosing the same reaction again leaves an empty entry for Amina instead of removing it, which
  // is why the lookup can still be dereferenced.
  EXPECT_EQ(*pane->thread()->reactions[id].find(amina().id), "");

  // A message with no server id yet sends nothing.
  const int posted = server_.count("api", "send");
  ChatMessage waiting = message;
  waiting.id.clear();
  // Tries the pane and then the core directly, because the core can also be called without going
  // through the pane.
  wait(pane->_react(waiting, heart));
  wait(amina().core->react(pane->thread(), waiting, heart));
  EXPECT_EQ(server_.count("api", "send"), posted);
  // An entry under the empty id would be shared by whatever other messages still lack an id.
  EXPECT_FALSE(pane->thread()->reactions.contains(""));
}

TEST_F(ThreadMenusTest, CopyEditAndPinGoWhereTheyShould) {
  const QString id = send(amina(), chat_, "Tukutane saa nne");
  ThreadPane* pane = open(chat_);
  const ChatMessage message = pane->thread()->messages.back();

  auto copy = pane->_messageMenu(message, QPoint());
  choose("copy");
  wait(std::move(copy));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Tukutane saa nne");
  EXPECT_EQ(said(), "Copied");

  // A reply is already under way when editing starts, so this also checks that the edit replaces
  // it: the composer has one target or the other, not both.
  pane->_startReply(message);
  auto edit = pane->_messageMenu(message, QPoint());
  choose("edit");
  wait(std::move(edit));
  EXPECT_FALSE(pane->composer()->replyTarget());
  ASSERT_TRUE(pane->composer()->editTarget());
  EXPECT_EQ(pane->composer()->text(), "Tukutane saa nne");

  // Pinned: the bar shows it, a tap on it jumps, the cross unpins for everyone.
  auto pin = pane->_messageMenu(message, QPoint());
  choose("pin");
  wait(std::move(pin));
  EXPECT_EQ(pane->thread()->pinnedMessage(), id);
  ASSERT_TRUE(pane->pinnedBar()->isVisible());
  EXPECT_EQ(pane->pinnedBar()->preview()->text(), "Tukutane saa nne");
  EXPECT_TRUE(pane->pinnedBar()->unpinButton()->isVisible());
  QTest::mouseClick(pane->pinnedBar(), Qt::LeftButton, {}, QPoint(40, 10));
  EXPECT_EQ(pane->list()->highlighted(), id);
  // Baraka loads from the server, so this shows that the pin was stored there and is not just a
  // change in Amina's own thread.
  wait(baraka().core->load());
  EXPECT_EQ(baraka().core->thread(chat_)->pinnedMessage(), id);

  // The count of 1 makes only the next request fail. The first _unpin() shows the server's words
  // and leaves the bar in place; the second gets the normal answer and takes the bar away.
  server_.control("api", "pin_message", Control::answer(409, R"({"success":false,"error":"Try later"})", 1));
  wait(pane->_unpin());
  EXPECT_EQ(said(), "Try later");
  EXPECT_TRUE(pane->pinnedBar()->isVisible());
  wait(pane->_unpin());
  EXPECT_FALSE(pane->pinnedBar()->isVisible());
  EXPECT_FALSE(pane->thread()->pinnedMessage());
}

TEST_F(ThreadMenusTest, APinnedMessageThatIsNotLoadedHidesTheBarAndFollowersMayNotUnpin) {
  const QString channel = conversation("channel", {&baraka(), &amina()}, {&amina(), &baraka()});
  wait(amina().core->load());
  ThreadPtr thread = amina().core->thread(channel);
  // The record is copied, changed and set back, so the thread names a pinned message that its
  // message list does not hold.
  Json record = thread->data();
  record["pinned_message"] = "999";
  thread->setData(record);
  ThreadPane* pane = open(channel);
  EXPECT_FALSE(pane->pinnedBar()->isVisible());
  thread->messages.push_back(ChatMessage{.id = "999", .kind = "text", .text = "Tangazo"});
  // Adding to the message list does not tell the pane. The signal makes it look again, and the bar
  // is up by the next line without running the event loop.
  emit changes_.changed();
  EXPECT_TRUE(pane->pinnedBar()->isVisible());
  // Amina is listed second and so only follows this channel: she sees what is pinned but gets no
  // cross to remove it.
  EXPECT_FALSE(pane->pinnedBar()->unpinButton()->isVisible());
}

TEST_F(ThreadMenusTest, APictureStickerIsKeptAndRemindAndTranslateOpenTheirScreens) {
  QTemporaryDir folder;
  // Keeps the stickers of this test in a temporary folder. It has to be set before "keepsticker"
  // is chosen.
  MyStickers::setFolder(folder.path());
  // The menus for an account without this flag, as tested further up, have no translate entry.
  // Amina's core has to load again to learn of the change.
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->extra["assistant"] = true; });
  wait(amina().core->load());
  // The length is given by hand: one byte for \x89, three for PNG, one for the space and seven for
  // the last word make 12. The kept file is compared with exactly these bytes.
  const QByteArray png("\x89PNG sticker", 12);
  const ChatMessage sticker = wait(baraka().core->sendPictureSticker(baraka().core->thread(chat_), png)).value();
  wait(amina().core->check());
  ThreadPane* pane = open(chat_);
  const ChatMessage shown = pane->thread()->messages.back();
  ASSERT_EQ(shown.id, sticker.id);
  auto keep = pane->_messageMenu(shown, QPoint());
  choose("keepsticker");
  wait(std::move(keep));
  EXPECT_EQ(said(), "Saved to my stickers");
  const QStringList kept = wait(MyStickers::list());
  ASSERT_EQ(kept.size(), 1);
  QFile file(kept.front());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), png);
  // Moves the sticker folder off the temporary directory, which is deleted when the test ends.
  MyStickers::setFolder(QString());

  const QString words = send(baraka(), chat_, "Nitakuja kesho");
  wait(amina().core->check());
  // An empty result means the screen closed without giving anything back, so the pane has nothing
  // further to act on.
  neighbourGives(neighbour::askRemind, {});
  neighbourGives(neighbour::translateMessage, {});
  for (const char* action : {"remind", "translate"}) {
    auto menu = pane->_messageMenu(pane->thread()->messages.back(), QPoint());
    choose(action);
    wait(std::move(menu));
  }
  // The order matches the loop, one screen per choice, so neither entry opened the other's screen
  // or opened its own twice.
  EXPECT_EQ(opened_, (QStringList{neighbour::askRemind, neighbour::translateMessage}));
  EXPECT_FALSE(words.isEmpty());
}

TEST_F(ThreadMenusTest, TheOutboxMenuRetriesAndCancels) {
  ThreadPane* pane = open(chat_);
  const ThreadPtr thread = pane->thread();
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  wait(amina().core->send(thread, "Tatu"));
  server_.clearControls();
  server_.control("api", "send", Control::answer(403, R"({"success":false,"error":"Not allowed"})"));
  wait(amina().core->flushOutbox());
  ChatFixture::settle(*amina().core);
  // The copy still identifies the message for both retries below, even though the list entry
  // changes in between.
  const ChatMessage refused = thread->messages.back();
  ASSERT_TRUE(amina().core->isFailed(refused));

  // Still refused: it says so.
  auto retry = pane->_messageMenu(refused, QPoint());
  settle();
  EXPECT_EQ(labels("zvWaitingHead"), QStringList{"Not sent"});
  choose("retry");
  wait(std::move(retry));
  EXPECT_EQ(said(), "It still could not be sent.");

  // Accepted now: it goes out.
  server_.clearControls();
  // Uses the same copy as before: one failed retry must not stop the next from finding the
  // message.
  auto again = pane->_messageMenu(refused, QPoint());
  choose("retry");
  wait(std::move(again));
  ChatFixture::settle(*amina().core);
  // A message gets its id from the server, so a filled id shows that it was accepted.
  EXPECT_FALSE(thread->messages.back().id.isEmpty());
  wait(baraka().core->check());
  // value() gives an empty string for an index out of range, so an empty chat fails the comparison
  // instead of crashing.
  EXPECT_EQ(texts(*baraka().core, chat_).value(texts(*baraka().core, chat_).size() - 1), "text:Tatu");

  // A waiting one can be taken back.
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  wait(amina().core->send(thread, "Nne"));
  const ChatMessage waiting = thread->messages.back();
  auto cancel = pane->_messageMenu(waiting, QPoint());
  settle();
  EXPECT_EQ(labels("zvWaitingHead"), QStringList{"Waiting to go"});
  choose("cancel");
  wait(std::move(cancel));
  // The earlier "Tatu" is still in the thread, so back() is valid on the next line after "Nne" has
  // been taken out.
  EXPECT_FALSE(amina().core->isWaiting(waiting));
  EXPECT_NE(thread->messages.back().text, "Nne");
}

// ---- deleting ----

TEST_F(ThreadMenusTest, DeleteOffersEveryoneOnlyWithinTwoDays) {
  ThreadPane* pane = open(chat_);
  amina().core->clock = [this] { return now_; };
  // Two days are 2 × 86400 = 172800 seconds. One second less still offers deleting for everyone;
  // exactly two days no longer does. The stopped clock keeps the two cases apart.
  const struct {
    qint64 age;
    bool everyone;
  } cases[] = {{172799, true}, {172800, false}};
  for (const auto& c : cases) {
    // The server does not know message 80. That does not matter, because the dialog is cancelled
    // both times and the count at the end shows that no delete request went out.
    auto asked = pane->_askDelete(mine("80", c.age));
    settle();
    EXPECT_EQ(windowTitle(), "Delete message?");
    EXPECT_EQ(pane->findChild<QAbstractButton*>("zvDeleteEveryone") != nullptr, c.everyone) << c.age;
    EXPECT_EQ(labels("zvDeleteText").value(0).startsWith("Delete for everyone removes it"), c.everyone) << c.age;
    press("zvDeleteCancel");
    wait(std::move(asked));
  }
  EXPECT_EQ(server_.count("api", "delete_message"), 0);
}

TEST_F(ThreadMenusTest, DeletingTheMessageBeingEditedOrAnsweredEndsTheEditOrReplyOnlyOnceItIsGone) {
  send(amina(), chat_, "Kosa");
  ThreadPane* pane = open(chat_);
  const ChatMessage message = pane->thread()->messages.back();
  auto edit = pane->_messageMenu(message, QPoint());
  choose("edit");
  wait(std::move(edit));
  // The words now differ from the message itself, so it can be told whether a failed delete keeps
  // what was typed or puts the original text back.
  pane->composer()->setText("Kosa, samahani");

  // Fails once only. After the failure the edit, its changed words and the message must be as
  // before; the same deletion then goes through.
  server_.control("api", "delete_message", Control::answer(409, R"({"success":false,"error":"Server busy"})", 1));
  auto failing = pane->_askDelete(message);
  press("zvDeleteEveryone");
  wait(std::move(failing));
  EXPECT_EQ(said(), "Server busy");
  ASSERT_TRUE(pane->composer()->editTarget());
  EXPECT_EQ(pane->composer()->text(), "Kosa, samahani");
  EXPECT_EQ(pane->thread()->messages.back().kind, "text");

  auto working = pane->_askDelete(message);
  press("zvDeleteEveryone");
  wait(std::move(working));
  EXPECT_FALSE(pane->composer()->editTarget());
  // These words belonged to the message that is now deleted, so they go with the edit. A reply's
  // words, further down, are kept.
  EXPECT_EQ(pane->composer()->text(), "");
  EXPECT_EQ(pane->thread()->messages.back().kind, "deleted");

  // Deleting for me only takes it out of my list; a reply being written to it keeps its words.
  const QString other = send(baraka(), chat_, "Sawa");
  wait(amina().core->check());
  pane->_startReply(pane->thread()->messages.back());
  pane->composer()->setText("Asante sana");
  auto forMe = pane->_askDelete(pane->thread()->messages.back());
  // The message is Baraka's, so Amina can only delete it for herself, however new it is.
  EXPECT_EQ(pane->findChild<QAbstractButton*>("zvDeleteEveryone"), nullptr);
  press("zvDeleteMe");
  wait(std::move(forMe));
  // Deleting for me takes the entry out of the list, while deleting for everyone above left one of
  // kind "deleted" in its place. That one is now the last again, so back() is valid.
  EXPECT_NE(pane->thread()->messages.back().id, other);
  EXPECT_FALSE(pane->composer()->replyTarget());
  EXPECT_EQ(pane->composer()->text(), "Asante sana");
}

// ---- forwarding ----

class ForwardTest : public ThreadMenusTest {
 protected:
  // Direct chats with Baraka and Neema, and groups, all Amina may post in.
  void SetUp() override {
    ThreadMenusTest::SetUp();
    neemaChat_ = conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
    // Four groups, Neema's chat and the chat with Baraka make six possible targets, one more than
    // the five that can be chosen.
    for (int i = 0; i < 4; ++i) groups_ << conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
    wait(amina().core->load());
    // Sent last, so it is the newest message in chat_, which is where source() looks for it.
    source_ = send(amina(), chat_, "Kikao ni kesho");
  }

  // Finds the box by its chat id, since the groups are all made alike. Gives null when the list
  // does not offer that chat.
  QCheckBox* box(const QString& chatId) const {
    for (auto* box : pane_->findChildren<QCheckBox*>("zvForwardChat"))
      if (box->property("chatId") == chatId) return box;
    return nullptr;
  }
  // A click toggles, so calling this for a chat that is already ticked takes the tick away.
  void tick(const QString& chatId) {
    QCheckBox* found = box(chatId);
    ASSERT_NE(found, nullptr) << chatId.toStdString();
    found->click();
  }
  // The conversations that got a send, in order.
  QStringList sentTo() const {
    // Reads the requests as they arrived, so a send that the server refused is listed too. Call
    // clearRequests() beforehand to leave out earlier sends.
    QStringList out;
    for (const dev::Request& request : server_.requests())
      if (request.action == "send")
        out << QString::fromStdString(dev::Json::parse(request.body, nullptr, false).value("conv", ""));
    return out;
  }
  // A reference into the pane's own list, so it is fetched anew for each forwarding. It is the
  // message from SetUp only as long as nothing newer lands in this chat.
  const ChatMessage& source() { return pane_->thread()->messages.back(); }

  QString neemaChat_, source_;
  QStringList groups_;
};

TEST_F(ForwardTest, ToOneChatNamesIt) {
  open(chat_);
  // From here on the log holds only what the forwarding itself sends.
  server_.clearRequests();
  auto forwarding = pane_->_forward(source());
  settle();
  EXPECT_EQ(windowTitle(), "Forward to");
  EXPECT_EQ(labels("zvForwardCount"), QStringList{"Choose up to 5. 0 selected"});
  tick(neemaChat_);
  EXPECT_EQ(labels("zvForwardCount"), QStringList{"Choose up to 5. 1 selected"});
  press("zvForwardSend");
  wait(std::move(forwarding));
  EXPECT_EQ(sentTo(), QStringList{neemaChat_});
  EXPECT_EQ(said(), "Sent to Neema");
  EXPECT_EQ(pane_->seenCount(), static_cast<qsizetype>(pane_->thread()->messages.size()));
}

TEST_F(ForwardTest, ToThreeChatsInTheTickedOrderAtMostFive) {
  const struct {
    const char* lang;
    const char* said;
  } cases[] = {{"en", "Sent to 3 chats"}, {"sw", "Imetumwa kwenye chat 3"}};
  // The pane is opened again for each language, so the second round starts with no chat ticked.
  for (const auto& c : cases) {
    appLanguage().setValue(c.lang);
    open(chat_);
    server_.clearRequests();
    auto forwarding = pane_->_forward(source());
    settle();
    // The ticks go to the third group, then Neema's chat, then the first group. This is not the
    // order in which the chats were made, so sending in that order instead would show.
    tick(groups_[2]);
    tick(neemaChat_);
    tick(groups_[0]);
    press("zvForwardSend");
    wait(std::move(forwarding));
    EXPECT_EQ(sentTo(), (QStringList{groups_[2], neemaChat_, groups_[0]}));
    EXPECT_EQ(said(), c.said);
  }
  appLanguage().setValue("en");

  // A sixth tick does not take; unticking makes room again.
  auto forwarding = pane_->_forward(source());
  settle();
  // Four groups and Neema's chat fill the five places, so the tick on chat_ is the sixth: its box
  // stays empty and the count stays at 5. Unticking one group brings it to 4, and chat_ then fits.
  for (const QString& id : groups_) tick(id);
  tick(neemaChat_);
  tick(chat_);
  EXPECT_EQ(labels("zvForwardCount"), QStringList{"Choose up to 5. 5 selected"});
  EXPECT_FALSE(box(chat_)->isChecked());
  tick(groups_[1]);
  tick(chat_);
  EXPECT_TRUE(box(chat_)->isChecked());
  press("zvForwardCancel");
  wait(std::move(forwarding));
}

TEST_F(ForwardTest, AFailureAtTheSecondChatStopsThere) {
  open(chat_);
  server_.clearRequests();
  // The first send passes with no delay and the second is refused, once each. A third would be
  // handled normally by the server, so if forwarding went on after the refusal, groups_[2] would
  // appear in the log.
  server_.script("api", "send", {Control::delayed(std::chrono::milliseconds(0), 1),
                                 Control::answer(403, R"({"success":false,"error":"You cannot post here"})", 1)});
  auto forwarding = pane_->_forward(source());
  settle();
  tick(groups_[0]);
  tick(groups_[1]);
  tick(groups_[2]);
  press("zvForwardSend");
  wait(std::move(forwarding));
  // The second group is listed because its request was made, although nothing was posted there.
  // Baraka's view below shows that difference.
  EXPECT_EQ(sentTo(), (QStringList{groups_[0], groups_[1]}));
  EXPECT_EQ(said(), "You cannot post here");
  wait(baraka().core->load());
  EXPECT_EQ(texts(*baraka().core, groups_[0]), QStringList{"text:Kikao ni kesho"});
  EXPECT_TRUE(texts(*baraka().core, groups_[1]).isEmpty());
}

// ---- message info ----

TEST_F(ThreadMenusTest, InfoShowsBothFormsOfTheReply) {
  const QString group = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
  wait(amina().core->load());
  const QString id = send(amina(), group, "Habari zenu");
  // Baraka has to load the group before he can mark it read. Neema's core never loads it, which
  // puts her under "Not delivered yet".
  wait(baraka().core->load());
  wait(baraka().core->markRead(baraka().core->thread(group)));
  ThreadPane* pane = open(group);
  const ChatMessage message = pane->thread()->messages.back();

  // The newer form: read, delivered and pending lists.
  auto info = pane->_messageMenu(message, QPoint());
  choose("info");
  // The window opens only after the server has answered, so one round of events would not be
  // enough.
  ASSERT_TRUE(windowShows());
  EXPECT_EQ(windowTitle(), "Message info");
  EXPECT_TRUE(labels("zvInfoSent").value(0).startsWith("Sent: Today, ")) << labels("zvInfoSent").value(0).toStdString();
  EXPECT_EQ(labels("zvInfoHeading"), (QStringList{"Read by (1)", "Delivered to (0)", "Not delivered yet (1)"}));
  // A list without people shows "Nobody" in its place, so the three names belong to the three
  // headings in order.
  EXPECT_EQ(labels("zvInfoName"), (QStringList{"Baraka", "Nobody", "Neema"}));
  EXPECT_EQ(labels("zvInfoNote"), QStringList{"People who turned read receipts off show as delivered."});
  ZvLayer::closeAll(pane);
  wait(std::move(info));

  // The older form, with odd values: the empty waiting list still shows, unreadable times are left out.
  server_.control("api", "message_info",
                  Control::answer(200, R"({"success":true,"read":[{"id":"9"},"Juma",7],"waiting":{"x":1},"sent_at":"jana"})", 1));
  auto older = pane->_info(message);
  ASSERT_TRUE(windowShows());
  EXPECT_TRUE(labels("zvInfoSent").isEmpty());
  // The three entries under "read" count even when they lack a usable name: an object without a
  // name gives an empty line and the number 7 is shown as "7". "waiting" is an object and not a
  // list, so it counts as empty.
  EXPECT_EQ(labels("zvInfoHeading"), (QStringList{"Read by (3)", "Not read yet (0)"}));
  EXPECT_EQ(labels("zvInfoName"), (QStringList{"", "Juma", "7", "Nobody"}));
  EXPECT_EQ(labels("zvInfoNote"), QStringList{"People who turned read receipts off show as not read."});
  ZvLayer::closeAll(pane);
  wait(std::move(older));

  // A failed request opens no window.
  server_.control("api", "message_info", Control::answer(404, R"({"success":false,"error":"Message not found"})", 1));
  wait(pane->_info(message));
  EXPECT_EQ(said(), "Message not found");
  EXPECT_EQ(pane->findChild<QWidget*>("zvWindow"), nullptr);
  // One request from the menu, one for the older form and one that failed.
  EXPECT_EQ(server_.count("api", "message_info"), 3);
  EXPECT_FALSE(id.isEmpty());
}

TEST(MessageInfoReply, OddListsReadAsNobody) {
  // A value that is not a list, such as "all", null or "no", reads as an empty list. Inside a
  // list, a name that is not text becomes empty, while a bare null or true is shown as that word.
  // A "delivered" that is plain text does not make the reply the newer form. A reply that is no
  // object at all gives empty lists, and a sent_at of 42 gives no time.
  const struct {
    const char* reply;
    bool newer;
    QStringList read, delivered, waiting;
    bool sent;
  } cases[] = {
      {R"({"read":"all","delivered":[],"pending":null,"sent_at":"2026-12-14T10:00:00Z"})", true, {}, {}, {}, true},
      {R"({"read":[{"name":"Asha"},{"name":5}],"delivered":"no","waiting":["Juma"]})", false, {"Asha", ""}, {}, {"Juma"}, false},
      {R"([1,2])", false, {}, {}, {}, false},
      {R"({"read":[null,true],"sent_at":42})", false, {"null", "true"}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const MessageInfoText info = readMessageInfo(Json::parse(c.reply));
    EXPECT_EQ(info.newer, c.newer);
    EXPECT_EQ(info.read, c.read);
    EXPECT_EQ(info.delivered, c.delivered);
    EXPECT_EQ(info.waiting, c.waiting);
    EXPECT_EQ(info.sentAt.has_value(), c.sent);
  }
}

// ---- the header and the chat menu ----

TEST(ThreadStatusLine, SaysWhatTheConversationIsDoing) {
  // Taken from today's date, because the status says "yesterday". The other date is fixed, because
  // it is shown as a plain date.
  const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(21, 5));
  const QDateTime earlier(QDate(2026, 3, 4), QTime(8, 30));
  // The record holds the time in UTC while the status shows local time, so 21:05 here comes back
  // as 21:05 in whatever time zone the test runs.
  const auto iso = [](const QDateTime& t) { return t.toUTC().toString(Qt::ISODate).toStdString(); };
  // Typing wins over online, and an official account shows neither. A channel without a count
  // reads as 0. In the group, a saved name that is present but empty wins over "Asha", and the
  // last member has no name, so the joined names are an empty one, "Juma" and another empty one:
  // ", Juma, ".
  const struct {
    const char* what;
    Json record;
    const char* english;
    const char* swahili;
  } cases[] = {
      {"typing and online", {{"type", "direct"}, {"typing", {"u2"}}, {"other", {{"id", "u2"}, {"online", true}}}},
       "typing...", "anaandika..."},
      {"online", {{"type", "direct"}, {"typing", Json::array()}, {"other", {{"id", "u2"}, {"online", true}}}},
       "Online", "Yupo mtandaoni"},
      {"last seen yesterday", {{"type", "direct"}, {"other", {{"id", "u2"}, {"last_seen", iso(yesterday)}}}},
       "Last seen yesterday at 21:05", "Alikuwa online jana saa 21:05"},
      {"last seen on an earlier day", {{"type", "direct"}, {"other", {{"id", "u2"}, {"last_seen", iso(earlier)}}}},
       "Last seen 4/3/2026", "Alikuwa online 4/3/2026"},
      {"unreadable last seen", {{"type", "direct"}, {"other", {{"id", "u2"}, {"last_seen", "jana"}}}}, "", ""},
      {"official", {{"type", "direct"}, {"typing", {"u2"}}, {"other", {{"id", "u2"}, {"official", true}}}},
       "Official account", "Akaunti rasmi"},
      {"no other person", {{"type", "direct"}}, "", ""},
      {"channel without a count", {{"type", "channel"}}, "0 followers", "Wafuasi 0"},
      {"channel", {{"type", "channel"}, {"member_count", 1200}}, "1200 followers", "Wafuasi 1200"},
      {"group", {{"type", "group"}, {"members", {{{"name", "Asha"}, {"saved_name", ""}}, {{"name", "Juma"}}, Json::object()}}},
       ", Juma, ", ", Juma, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChatThread thread(c.record);
    appLanguage().setValue("en");
    EXPECT_EQ(threadStatus(thread), c.english);
    // Swahili comes second, so the shared language is left as the fixture's TearDown leaves it.
    appLanguage().setValue("sw");
    EXPECT_EQ(threadStatus(thread), c.swahili);
  }
}

TEST_F(ThreadMenusTest, TheHeaderShowsWhoTheChatIsWithAndOffersCalls) {
  const QString team = conversation("direct", {&amina(), &neema()}, {&amina(), &neema()});
  server_.withWorld([&](dev::World& world) { world.userById(neema().id.toStdString())->extra["official"] = true; });
  wait(baraka().core->load());  // Baraka was seen a moment ago: online
  // Has to come after Baraka's load: Amina's core takes his online state from what the server
  // knows at this moment.
  wait(amina().core->load());

  ThreadPane* pane = open(chat_);
  ThreadHeader* header = pane->header();
  EXPECT_EQ(header->nameLabel()->text(), "Baraka");
  EXPECT_EQ(header->statusLabel()->text(), "Online");
  EXPECT_TRUE(header->avatar()->info().online);
  EXPECT_FALSE(header->badge()->isVisible());
  EXPECT_TRUE(header->videoButton()->isVisible());
  EXPECT_TRUE(header->voiceButton()->isVisible());

  // A channel counts its followers and offers no calls.
  const QString channel = conversation("channel", {&baraka(), &amina(), &neema()}, {&amina(), &baraka(), &neema()});
  wait(amina().core->load());
  // Opening the channel destroys the earlier pane, so the header pointer has to be set again
  // before it is used.
  header = open(channel)->header();
  // The count takes in all three people in the channel, including Baraka, who runs it.
  EXPECT_EQ(header->statusLabel()->text(), "3 followers");
  EXPECT_FALSE(header->videoButton()->isVisible());
  EXPECT_TRUE(header->avatar()->info().square);

  pane = open(team);
  header = pane->header();
  EXPECT_TRUE(header->badge()->isVisible());
  EXPECT_EQ(header->statusLabel()->text(), "Official account");
  EXPECT_FALSE(header->videoButton()->isVisible());
  EXPECT_FALSE(header->voiceButton()->isVisible());

  // Avatar and title open the info page; a chat id it closes with opens that chat.
  neighbourGives(neighbour::contactInfo, chat_);
  QStringList openedChats;
  // Built by hand because open() passes no callback for opening another chat, and that callback is
  // what is checked here.
  pane_ = std::make_unique<ThreadPane>(amina().core, amina().core->thread(team), &changes_, nullptr, nullptr,
                                       [&](QString id) { openedChats << id; });
  pane_->resize(1000, 700);
  pane_->show();
  settle();
  QTest::mouseClick(pane_->header()->avatar(), Qt::LeftButton);
  QTest::mouseClick(pane_->header()->titleArea(), Qt::LeftButton);
  settle();
  // One entry per click: the avatar and the title each open the page once, and each result opens
  // the chat once.
  EXPECT_EQ(opened_, (QStringList{neighbour::contactInfo, neighbour::contactInfo}));
  EXPECT_EQ(openedChats, (QStringList{chat_, chat_}));
}

TEST_F(ThreadMenusTest, TheChatMenuFitsTheChatAndTheLayout) {
  const Json official{{"id", "t"}, {"name", "Msaada"}, {"official", true}};
  // "close" is there only in the wide layout. An official account cannot be pinned, archived, sent
  // money or deleted. "solved" needs a team account and a direct chat; the group case has the team
  // flag and still lacks it. "catchup" needs the assistant and a group, not a channel. "sendmoney"
  // and "delete" are offered in direct chats only.
  const struct {
    const char* what;
    Json record;
    bool wide, assistant, team;
    QStringList ids;
  } cases[] = {
      {"direct, wide", {{"type", "direct"}, {"other", {{"id", "u2"}}}}, true, false, false,
       {"info", "search", "fav", "pin", "archive", "mute", "michango", "sendmoney", "folder", "close", "clear", "delete"}},
      {"direct, phone", {{"type", "direct"}, {"other", {{"id", "u2"}}}}, false, false, false,
       {"info", "search", "fav", "pin", "archive", "mute", "michango", "sendmoney", "folder", "clear", "delete"}},
      {"official", {{"type", "direct"}, {"other", official}}, false, false, false,
       {"info", "search", "fav", "mute", "folder", "clear"}},
      {"team account", {{"type", "direct"}, {"other", {{"id", "u2"}}}}, false, false, true,
       {"info", "search", "fav", "pin", "archive", "mute", "michango", "sendmoney", "folder", "solved", "clear", "delete"}},
      {"group", {{"type", "group"}}, false, false, true,
       {"info", "members", "search", "fav", "pin", "archive", "mute", "michango", "folder", "clear"}},
      {"group with the assistant", {{"type", "group"}}, false, true, false,
       {"info", "members", "catchup", "search", "fav", "pin", "archive", "mute", "michango", "folder", "clear"}},
      {"channel", {{"type", "channel"}}, false, true, false, {"info", "search", "fav", "pin", "archive", "mute", "clear"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both flags are written for each case, because the server's world lasts from one case to the
    // next. The core must load again before the menu is built from them.
    server_.withWorld([&](dev::World& world) {
      dev::User* me = world.userById(amina().id.toStdString());
      me->extra["assistant"] = c.assistant;
      me->extra["official"] = c.team;
    });
    wait(amina().core->load());
    const QList<ZvAction> actions = ThreadPane::chatMenuActions(*amina().core, ChatThread(c.record), c.wide);
    EXPECT_EQ(idsOf(actions), c.ids);
  }

  // Labels follow the chat's state; a mute just turned off leaves a null behind.
  const auto labelOf = [](const QList<ZvAction>& actions, const char* id) {
    for (const ZvAction& action : actions)
      if (action.id == id) return action.label;
    // A missing entry gives a text that no label uses, so it fails the comparison by name.
    return QString("(none)");
  };
  // With each of the states switched on, the labels have to offer the opposite action.
  const QList<ZvAction> set = ThreadPane::chatMenuActions(
      *amina().core,
      ChatThread(Json{{"type", "direct"}, {"favorite", true}, {"pinned", true}, {"archived", true},
                      {"muted_until", "always"}, {"other", {{"id", "u2"}}}}),
      true);
  EXPECT_EQ(labelOf(set, "info"), "Contact info");
  EXPECT_EQ(labelOf(set, "fav"), "Remove from favorites");
  EXPECT_EQ(labelOf(set, "pin"), "Unpin chat");
  EXPECT_EQ(labelOf(set, "archive"), "Unarchive chat");
  EXPECT_EQ(labelOf(set, "mute"), "Unmute notifications");
  // The key is present but null, which has to count as not muted. Testing only whether the key
  // exists would give the wrong label.
  const QList<ZvAction> unmuted =
      ThreadPane::chatMenuActions(*amina().core, ChatThread(Json{{"type", "channel"}, {"muted_until", nullptr}}), true);
  EXPECT_EQ(labelOf(unmuted, "mute"), "Mute notifications");
  EXPECT_EQ(labelOf(unmuted, "info"), "Channel info");
  appLanguage().setValue("sw");
  const QList<ZvAction> group = ThreadPane::chatMenuActions(*amina().core, ChatThread(Json{{"type", "group"}}), false);
  // The labels are made when the list is built, so they stay Swahili after the language is
  // switched back.
  appLanguage().setValue("en");
  EXPECT_EQ(labelOf(group, "info"), "Taarifa za group");
  EXPECT_EQ(labelOf(group, "members"), "Wanachama wa group");
  for (const ZvAction& action : set)
    EXPECT_EQ(action.danger, action.id == "clear" || action.id == "delete") << action.id.toStdString();
}

TEST_F(ThreadMenusTest, ChatMenuChoicesReachTheShellAndTheNeighbouringScreens) {
  const QString id = send(baraka(), chat_, "Tafuta mimi");
  wait(amina().core->check());
  ThreadPane* pane = open(chat_);
  // Has to be registered before "search" is chosen. The result is a message id, and the pane jumps
  // to it.
  neighbourGives(neighbour::searchInChat, id);
  auto search = pane->_menu();
  choose("search");
  wait(std::move(search));
  EXPECT_EQ(opened_, QStringList{neighbour::searchInChat});
  EXPECT_EQ(pane->list()->highlighted(), id);

  // These four go to the pane's owner, which here only writes them down. The chat does not change,
  // so the next menu still has the same entries. "close" is among them because open() makes the
  // pane 1000 wide.
  for (const char* action : {"fav", "mute", "close", "delete"}) {
    auto menu = pane->_menu();
    choose(action);
    wait(std::move(menu));
  }
  EXPECT_EQ(actions_, (QStringList{"fav", "mute", "close", "delete"}));

  // The search screen as start-up registers it opens its sheet; dismissed, nothing moves.
  useChatSearch();
  auto sheet = pane->_menu();
  choose("search");
  settle();
  // Looked for from the top-level window, as the sheet need not be a child of the pane.
  EXPECT_NE(pane->window()->findChild<QWidget*>("zvChatSearchField"), nullptr);
  ZvLayer::closeAll(pane);
  wait(std::move(sheet));

  // "Add to folder" is the folder window; with no folders yet it opens the new-folder editor.
  useFolderScreens();
  auto folder = pane->_menu();
  choose("folder");
  ASSERT_TRUE(test::waitUntil([&] { return pane->window()->findChild<QWidget*>("zvFolderEdit") != nullptr; }));
  ZvLayer::closeAll(pane);
  // The editor is a page and may still be there after closeAll(), so it is finished by hand.
  // Otherwise the wait below could go on without end.
  if (auto* editor = pane->window()->findChild<ZvPage*>("zvFolderEdit")) editor->finish();
  wait(std::move(folder));
}

TEST_F(ThreadMenusTest, MarkAsSolvedIsForTeamAccountsAndReachesTheOtherSide) {
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->extra["official"] = true; });
  wait(amina().core->load());
  ThreadPane* pane = open(chat_);
  auto solve = pane->_menu();
  choose("solved");
  wait(std::move(solve));
  EXPECT_EQ(said(), "Chat marked as solved");
  EXPECT_EQ(zv::text(pane->thread()->data(), "team_state"), "solved");
  // Baraka's core loads the chat from the server, so the new state was stored there and is not
  // only in Amina's thread.
  wait(baraka().core->load());
  EXPECT_EQ(zv::text(baraka().core->thread(chat_)->data(), "team_state"), "solved");
  // The entry keeps its id while its label changes, so the same choice works in both directions.
  const QList<ZvAction> again = ThreadPane::chatMenuActions(*amina().core, *pane->thread(), true);
  EXPECT_TRUE(std::any_of(again.begin(), again.end(),
                          [](const ZvAction& a) { return a.id == "solved" && a.label == "Open again"; }));

  // The same call turns it round: a solved chat goes to "answered".
  wait(pane->_solved());
  EXPECT_EQ(said(), "Chat opened again");
  EXPECT_EQ(zv::text(pane->thread()->data(), "team_state"), "answered");

  // The server refuses a caller that is not a team account; nothing changes.
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->extra["official"] = false; });
  wait(pane->_solved());
  EXPECT_EQ(said(), "Only team accounts can mark chats as solved");
  EXPECT_EQ(zv::text(pane->thread()->data(), "team_state"), "answered");
}

// ---- jumping ----

TEST_F(ThreadMenusTest, AQuoteOfAMessageFarUpSaysItIsFurtherUp) {
  ThreadPtr thread = amina().core->thread(chat_);
  // Filled before the pane opens, oldest first, so message 2 is far up and message 398 is near the
  // end, where the list starts.
  for (int i = 1; i <= 400; ++i)
    thread->messages.push_back(ChatMessage{.id = QString::number(i), .senderId = baraka().id, .kind = "text",
                                           .text = QString("Ujumbe %1").arg(i), .time = now_});
  ThreadPane* pane = open(chat_);
  pane->_jumpTo("2");
  EXPECT_EQ(said(), "The original message is further up. Scroll to find it.");
  // Nothing is highlighted, so the pane only spoke and did not jump.
  EXPECT_EQ(pane->list()->highlighted(), "");
  pane->_jumpTo("398");
  EXPECT_EQ(pane->list()->highlighted(), "398");
  // An id that is not in the thread gets the same words as one too far up.
  pane->_jumpTo("no such id");
  EXPECT_EQ(said(), "The original message is further up. Scroll to find it.");
  // A search result far up is scrolled to all the same.
  neighbourGives(neighbour::searchInChat, "2");
  auto search = pane->_menu();
  choose("search");
  wait(std::move(search));
  EXPECT_EQ(pane->list()->highlighted(), "2");
}

TEST_F(ThreadMenusTest, AMessageStillInTheOutboxIsNoJumpTarget) {
  ThreadPtr thread = amina().core->thread(chat_);
  thread->messages.push_back(ChatMessage{.id = "1", .senderId = baraka().id, .kind = "text", .text = "Habari", .time = now_});
  // A message in the outbox has no id yet, so comparing ids alone would make it match a jump to
  // "".
  thread->messages.push_back(ChatMessage{.id = "", .senderId = amina().id, .kind = "text", .text = "Habari yako", .time = now_});
  ThreadPane* pane = open(chat_);
  pane->_jumpTo("1");
  EXPECT_EQ(pane->list()->highlighted(), "1");
  // An empty id does nothing: the earlier highlight stays and, unlike with an unknown id, nothing
  // is said.
  pane->_jumpTo("");
  EXPECT_EQ(pane->list()->highlighted(), "1");
  EXPECT_EQ(said(), "");
}

}  // namespace
}  // namespace zv
