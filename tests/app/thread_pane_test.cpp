// The open conversation against the in-process fake server: polls and read marks, the composer's
// sends (new, reply, edit, offline), Enter by window width, and drafts across a restart.
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "net/api.h"
#include "chat_fixture.h"
#include "chat/drafts.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "base/notifiers.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/thread/composer.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_header.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"

namespace zv {
namespace {

using dev::Control;
using test::Person;
using test::wait;

// The parameters are taken by value because a coroutine keeps them in its own frame: core and
// thread then stay alive until send has finished, even when the lambda that started the task has
// already returned.
QCoro::Task<> sendText(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString text) {
  co_await core->send(std::move(thread), std::move(text));
}

// The co_return is never reached, but it makes this function a coroutine. The exception is thereby
// kept in the task and comes out where the task is awaited, instead of being thrown at the caller
// straight away.
QCoro::Task<> failWith(QString message) {
  throw ApiException(std::move(message), 400);
  co_return;
}

// Each test starts with one direct chat between Amina and Baraka, known to both cores. At most one
// pane is held in pane_, and nothing polls by itself here: a test calls poll() when the pane is to
// learn of something new.
class ThreadPaneTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    // The tests compare labels and messages with their English wording.
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
    resetDraftsForTest();
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    // The cores load after the conversation has been made, so that core->thread(chat_) can find
    // it.
    wait(amina().core->load());
    wait(baraka().core->load());
  }

  // Undoes SetUp from the user of the state outwards: the pane goes first, while the notifier, the
  // drafts and the storage it was opened over are still in place, and the base fixture goes last.
  void TearDown() override {
    pane_.reset();
    resetDraftsForTest();
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  ThreadPane* open(Person& who, const QString& chatId, int width = 1000, std::function<void()> onBack = nullptr) {
    return open(who, who.core->thread(chatId), width, std::move(onBack));
  }
  // The new pane is built before the assignment destroys the earlier one, so a pointer from a
  // previous open() is dead once this returns. The default width of 1000 lies above the 768 limit,
  // so Enter sends unless a test asks for a narrower window.
  ThreadPane* open(Person& who, ThreadPtr thread, int width = 1000, std::function<void()> onBack = nullptr) {
    pane_ = std::make_unique<ThreadPane>(who.core, std::move(thread), &changes_, std::move(onBack), nullptr, nullptr);
    pane_->resize(width, 700);
    pane_->show();
    return pane_.get();
  }

  Composer& composer() { return *pane_->composer(); }

  // One poll of the shell: the engine checks, then the notifier fires.
  void poll(Person& who) {
    // The check has to finish before the signal, otherwise the pane would look at a thread that
    // does not hold the new messages yet. The signal is emitted by hand and the notifier's value
    // stays false, so every poll reaches the pane, also one that brought nothing.
    wait(who.core->check());
    emit changes_.changed();
  }

  void enter(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(composer().field(), Qt::Key_Return, modifiers);
  }
  void clickSend() { QTest::mouseClick(composer().sendButton(), Qt::LeftButton); }
  // Runs the event loop until the composer is idle, for at most ten seconds. True means only that
  // no send is running: it is also the result when nothing was sent, as with blank text, or when
  // the send failed, so the callers check the outcome themselves.
  bool sendEnded() {
    return QTest::qWaitFor([&] { return !composer().busy(); }, 10000);
  }

  // An absent bar and a hidden one both give an empty string, so comparing with "" asserts that
  // the user is shown no message.
  QString said() const {
    const auto* bar = pane_->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  // The read marks posted, as "conversation:up_to".
  QStringList readMarks() const {
    QStringList out;
    // The marks keep the order in which the server lists its requests, so a comparison with an
    // expected list checks the order too.
    for (const dev::Request& request : server_.requests()) {
      if (request.action != "read") continue;
      const dev::Json body = dev::Json::parse(request.body, nullptr, false);
      out << QString::fromStdString(body.value("conv", "") + ":" + body.value("up_to", ""));
    }
    return out;
  }
  // Waits for enough marks and then compares the whole list. A surplus or repeated mark that is
  // already there fails the test just as a wrong one does.
  bool readMarksBecome(const QStringList& expected) {
    return QTest::qWaitFor([&] { return readMarks().size() >= expected.size(); }, 5000) && readMarks() == expected;
  }

  // The reference points into the thread's own message list, which must not be empty. Copy the
  // message if it is needed after a further send, edit or check.
  const ChatMessage& last(Person& who, const QString& chatId) { return who.core->thread(chatId)->messages.back(); }

  // Held by the fixture and not by a pane or a core, so what was stored is still there after a
  // test has dropped both.
  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  // Declared before pane_, which is given its address: members are destroyed in reverse order, so
  // the notifier outlives the pane.
  BoolNotifier changes_{false};
  std::unique_ptr<ThreadPane> pane_;
  QString chat_;
};

TEST_F(ThreadPaneTest, AMessageFromTheOtherSideShowsAfterThePollAndIsMarkedRead) {
  ThreadPane* pane = open(amina(), chat_);
  EXPECT_EQ(pane->header()->nameLabel()->text(), "Baraka");

  // The helper returns the id of the sent message, the same id that the read mark carries as
  // up_to.
  const QString first = send(baraka(), chat_, "Habari");
  poll(amina());
  ASSERT_FALSE(pane->thread()->messages.empty());
  EXPECT_EQ(pane->thread()->messages.back().text, "Habari");
  EXPECT_EQ(pane->seenCount(), 1);

  // A poll that brings nothing posts no mark; the next message posts one more.
  poll(amina());
  const QString second = send(baraka(), chat_, "Uko wapi?");
  poll(amina());
  // Had the empty poll repeated its mark, the list would hold the first id twice and differ from
  // these two entries.
  EXPECT_TRUE(readMarksBecome({chat_ + ":" + first, chat_ + ":" + second}));
}

// A pane that is not shown (its place went with a narrowed window) posts no read marks; shown again,
// it marks what came meanwhile.
TEST_F(ThreadPaneTest, APaneThatIsNotShownPostsNoReadMarks) {
  QWidget wide;
  // Built without open(), because the pane must be a child here: it can then be hidden while the
  // window around it stays visible.
  auto* pane = new ThreadPane(amina().core, amina().core->thread(chat_), &changes_, nullptr, nullptr, nullptr);
  auto* layout = new QVBoxLayout(&wide);
  // The layout is installed on the window, so adding the pane makes the window its parent. The
  // window deletes it at the end of the test body, before TearDown.
  layout->addWidget(pane);
  wide.resize(1000, 700);
  wide.show();
  const QString first = send(baraka(), chat_, "Habari");
  poll(amina());
  ASSERT_TRUE(readMarksBecome({chat_ + ":" + first}));

  pane->hide();
  const QString second = send(baraka(), chat_, "Uko wapi?");
  poll(amina());
  poll(amina());
  EXPECT_EQ(pane->seenCount(), 1);  // the polls passed the hidden pane by
  EXPECT_EQ(readMarks(), QStringList{chat_ + ":" + first});

  // No poll follows: becoming visible must by itself be enough to post the mark for the message
  // that came in the meantime.
  pane->show();
  EXPECT_TRUE(readMarksBecome({chat_ + ":" + first, chat_ + ":" + second}));
}

TEST_F(ThreadPaneTest, AChipTapInADirectChatTogglesMyReaction) {
  send(baraka(), chat_, "Nimefika");
  wait(amina().core->check());
  ThreadPane* pane = open(amina(), chat_);
  // A copy, so that it stays valid while the checks and reactions below change the thread.
  const ChatMessage message = pane->thread()->messages.back();
  const QString heart = QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F");
  // Gives the emoji of the first count that includes my own reaction, or an empty string when
  // there is none.
  const auto mine = [&] {
    for (const ReactionCount& count : pane->thread()->reactionsOn(message.id, amina().id))
      if (count.mine) return count.emoji;
    return QString();
  };
  wait(pane->_react(message, heart));
  EXPECT_EQ(mine(), heart);
  // A signal gives no task to wait for, so the result is awaited by looking at the thread again
  // and again.
  emit pane->list()->reactionTapped(message, heart);
  EXPECT_TRUE(QTest::qWaitFor([&] { return mine().isEmpty(); }, 5000));

  // The other side's polls end with no reaction once both updates reached the server.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    wait(baraka().core->check());
    const ThreadPtr theirs = baraka().core->thread(chat_);
    // Both conditions are needed. Before any update has arrived the list of reactions is empty as
    // well, and the wait would end at once; the entry for the message shows that something about
    // it did arrive.
    return theirs->reactions.contains(message.id) && theirs->reactionsOn(message.id, baraka().id).empty();
  }, 5000));
}

TEST_F(ThreadPaneTest, AChipTapInAGroupListsWhoReactedAndMyRowRemovesMine) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  // Both cores loaded in SetUp, before this group existed, so they load again to get it.
  wait(amina().core->load());
  wait(baraka().core->load());
  send(baraka(), group, "Kikao ni kesho");
  wait(amina().core->check());
  ThreadPane* pane = open(amina(), group);
  const ChatMessage message = pane->thread()->messages.back();
  const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D");
  wait(pane->_react(message, thumbs));
  // A member's reaction text is read only up to a short length and shown as plain text.
  const QString hostile = QStringLiteral("<b>bold</b><img src=x>") + QString(5000, u'x');
  // The cut falls inside the markup: "<b>bold</b>" takes 11 characters and "<img " the other 5,
  // which makes 16. The opened tag is never closed in what is kept.
  const QString kept = hostile.left(16);
  wait(baraka().core->react(baraka().core->thread(group), message, hostile));
  wait(amina().core->check());
  // The size is asserted first because the next line reads index 1, where Baraka's reaction stands
  // after my own.
  ASSERT_EQ(pane->thread()->reactorsOn(message.id, amina().id).size(), 2u);
  EXPECT_EQ(pane->thread()->reactorsOn(message.id, amina().id)[1].emoji, kept);

  emit pane->list()->reactionTapped(message, thumbs);
  QLabel* hint = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // The hint is looked up by its text, and its parent widget is my row, which is what gets
    // clicked further down.
    for (QLabel* label : pane->findChildren<QLabel*>())
      if (label->text() == "Tap to remove") hint = label;
    return hint != nullptr;
  }, 5000));
  int shown = 0;
  for (QLabel* label : pane->findChildren<QLabel*>()) {
    if (!label->text().contains(kept)) continue;
    ++shown;
    // With automatic detection a QLabel could take this text for rich text and render the tags.
    // Plain text shows them as they were typed.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_EQ(shown, 2);  // the summary and the member's row
  QTest::mouseClick(hint->parentWidget(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    // Only Baraka's reaction may remain, so the single count left is not mine and carries the
    // shortened text.
    const std::vector<ReactionCount> left = pane->thread()->reactionsOn(message.id, amina().id);
    return left.size() == 1 && !left[0].mine && left[0].emoji == kept;
  }, 5000));
}

TEST_F(ThreadPaneTest, AReplyAndAnEditGoThroughTheComposer) {
  send(baraka(), chat_, "Tutaonana kesho?");
  wait(amina().core->check());
  ThreadPane* pane = open(amina(), chat_);
  const ChatMessage question = pane->thread()->messages.back();

  pane->_startReply(question);
  EXPECT_TRUE(composer().bar()->isVisible());
  EXPECT_EQ(composer().bar()->title(), "Replying to Baraka");
  EXPECT_EQ(composer().bar()->detail(), "Tutaonana kesho?");
  // A sender name that is empty, or missing, shows the chat's name.
  for (const std::optional<QString>& name : {std::optional<QString>(QString()), std::optional<QString>()}) {
    ChatMessage nameless = question;
    nameless.senderName = name;
    pane->_startReply(nameless);
    EXPECT_EQ(composer().bar()->title(), "Replying to Baraka");
  }
  pane->_startReply(question);
  QTest::keyClicks(composer().field(), "Ndiyo");
  clickSend();
  ASSERT_TRUE(sendEnded());
  EXPECT_EQ(composer().text(), "");
  EXPECT_FALSE(composer().replyTarget());
  EXPECT_FALSE(composer().bar()->isVisible());
  wait(baraka().core->check());
  EXPECT_EQ(last(baraka(), chat_).text, "Ndiyo");
  EXPECT_EQ(last(baraka(), chat_).replyId, question.id);

  // Copied before the edit, because startEdit needs the message as it was while the thread's own
  // entry is about to change.
  const ChatMessage mine = last(amina(), chat_);
  composer().setText("rasimu yangu");
  // Setting the text outside edit mode stores it as the chat's draft. startEdit then puts the
  // message's text in the field in place of it.
  EXPECT_EQ(chatDrafts(amina().id).value(chat_), "rasimu yangu");
  composer().startEdit(mine);
  EXPECT_EQ(composer().bar()->title(), "Edit message");
  EXPECT_EQ(composer().text(), "Ndiyo");
  composer().setText("Ndiyo, saa tatu");
  enter();
  ASSERT_TRUE(sendEnded());
  EXPECT_EQ(server_.count("api", "edit_message"), 1);
  EXPECT_EQ(last(amina(), chat_).text, "Ndiyo, saa tatu");
  EXPECT_TRUE(last(amina(), chat_).edited);
  EXPECT_FALSE(composer().editTarget());
  EXPECT_EQ(composer().text(), "");
  // A sent edit removes the chat's draft.
  EXPECT_FALSE(chatDrafts(amina().id).contains(chat_));
}

// A refused edit and a cancelled one end alike: edit mode is over, the field is empty and the
// draft stored before is untouched. This differs from an edit that was sent, which removes the
// draft.
TEST_F(ThreadPaneTest, AnEditThatCannotGoLeavesEditModeAndKeepsTheChatsDraft) {
  struct Case {
    const char* what;
    QString typed;
    int minutesLater;
    QString said;
  };
  const Case cases[] = {
      {"unchanged text", "Sawa", 0, ""},
      {"older than 15 minutes", "Sawa kabisa", 16, "Messages can only be edited within 15 minutes."},
  };
  open(amina(), chat_);
  const ChatMessage mine = wait(amina().core->send(amina().core->thread(chat_), "Sawa")).value();
  for (const Case& c : cases) {
    // Moves the core's idea of now forward instead of waiting. With 16 the message, sent a moment
    // ago, is past the 15-minute limit; with 0 it is well within it. The number is copied into the
    // lambda, which stays in the core after this round of the loop.
    amina().core->clock = [m = c.minutesLater] { return QDateTime::currentDateTime().addSecs(60 * m); };
    // Written anew in each round and before startEdit, so that it counts as a draft and not as the
    // edited text.
    composer().setText("rasimu yangu");
    composer().startEdit(mine);
    composer().setText(c.typed);
    enter();
    ASSERT_TRUE(sendEnded()) << c.what;
    // The count stays at 0 over both rounds, so the refusal happens before anything is sent to the
    // server.
    EXPECT_EQ(server_.count("api", "edit_message"), 0) << c.what;
    EXPECT_EQ(said(), c.said) << c.what;
    EXPECT_FALSE(composer().editTarget()) << c.what;
    EXPECT_EQ(composer().text(), "") << c.what;
    EXPECT_EQ(chatDrafts(amina().id).value(chat_), "rasimu yangu") << c.what;
  }

  // Cancelling an edit empties the field and leaves the draft too.
  composer().startEdit(mine);
  QTest::mouseClick(composer().bar()->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(composer().text(), "");
  EXPECT_FALSE(composer().bar()->isVisible());
  EXPECT_EQ(chatDrafts(amina().id).value(chat_), "rasimu yangu");
}

TEST_F(ThreadPaneTest, AFailedSendKeepsTheTextAndTheReplyForAnotherTry) {
  send(baraka(), chat_, "Umefika?");
  wait(amina().core->check());
  ThreadPane* pane = open(amina(), chat_);
  pane->_startReply(pane->thread()->messages.back());
  composer().setText("Bado");
  // The last argument limits the refusal to one request. The second click below therefore reaches
  // the normal handler without the controls being cleared.
  server_.control("api", "send", Control::answer(429, R"({"success":false,"error":"Slow down"})", 1));
  clickSend();
  ASSERT_TRUE(sendEnded());
  EXPECT_EQ(said(), "Slow down");
  EXPECT_EQ(composer().text(), "Bado");
  // The reply target has to survive along with the text, or the second try would go out as an
  // ordinary message.
  EXPECT_TRUE(composer().replyTarget());
  EXPECT_TRUE(composer().sendButton()->isEnabled());

  clickSend();
  ASSERT_TRUE(sendEnded());
  EXPECT_EQ(composer().text(), "");
  EXPECT_EQ(last(amina(), chat_).text, "Bado");
}

TEST_F(ThreadPaneTest, WithoutAConnectionTheMessageWaitsAndGoesOutOnTheNextFlush) {
  open(amina(), chat_);
  // A dropped connection is treated differently from an answer with an error: the message is put
  // in the outbox, so the field empties, the draft goes and nothing is reported.
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading));
  composer().setText("Nipo njiani");
  enter();
  ASSERT_TRUE(sendEnded());
  EXPECT_EQ(composer().text(), "");
  EXPECT_EQ(said(), "");
  EXPECT_FALSE(chatDrafts(amina().id).contains(chat_));
  ASSERT_EQ(last(amina(), chat_).text, "Nipo njiani");
  // The message is listed at once but has no id while it waits. An empty id is thus the sign that
  // the server has not accepted it yet, and it is filled in after the flush.
  EXPECT_TRUE(last(amina(), chat_).id.isEmpty());
  EXPECT_TRUE(amina().core->isWaiting(last(amina(), chat_)));

  // This drop was set without a limit on the number of requests, so it must be lifted before the
  // flush or the message would be dropped again.
  server_.clearControls();
  wait(amina().core->flushOutbox());
  settle(*amina().core);
  EXPECT_FALSE(last(amina(), chat_).id.isEmpty());
  wait(baraka().core->check());
  EXPECT_EQ(last(baraka(), chat_).text, "Nipo njiani");
}

// The limit lies between 768 and 769: at 769 Enter sends "Moja" and empties the field, at 768 it
// turns "Mbili" into "Mbili\n". Shift breaks the line at any width tried here, and text of blanks
// alone is left exactly as it was.
TEST_F(ThreadPaneTest, EnterSendsOnlyInWideWindowsAndShiftEnterIsALineBreak) {
  struct Case {
    const char* what;
    int width;
    QString typed;
    Qt::KeyboardModifiers modifiers;
    bool sends;
    QString left;  // the text afterwards
  };
  const Case cases[] = {
      {"769 wide sends", 769, "Moja", Qt::NoModifier, true, ""},
      {"768 wide breaks the line", 768, "Mbili", Qt::NoModifier, false, "Mbili\n"},
      {"Shift+Enter breaks the line", 1200, "Tatu", Qt::ShiftModifier, false, "Tatu\n"},
      {"blanks send nothing", 1200, "  \n ", Qt::NoModifier, false, "  \n "},
  };
  open(amina(), chat_);
  for (const Case& c : cases) {
    // The same pane is resized for each case, so the width has to be looked at when Enter is
    // pressed and not only when the pane is built.
    pane_->resize(c.width, 700);
    composer().setText(c.typed);
    // The server's count runs on through the cases, so each one is measured against its own
    // starting value.
    const int before = server_.count("api", "send");
    enter(c.modifiers);
    ASSERT_TRUE(sendEnded()) << c.what;
    EXPECT_EQ(server_.count("api", "send"), before + (c.sends ? 1 : 0)) << c.what;
    EXPECT_EQ(composer().text(), c.left) << c.what;
  }
  // Only blanks: the microphone shows and there is no draft.
  EXPECT_TRUE(composer().micButton()->isVisible());
  EXPECT_FALSE(composer().sendButton()->isVisible());
  EXPECT_FALSE(chatDrafts(amina().id).contains(chat_));
}

TEST_F(ThreadPaneTest, ADraftSurvivesClosingAndReopeningTheApp) {
  open(amina(), chat_);
  QTest::keyClicks(composer().field(), "nusu ya wazo");
  EXPECT_TRUE(composer().sendButton()->isVisible());
  // The draft reaches the storage some time after the typing. Without this wait the reset below
  // could discard it before it was written.
  ASSERT_TRUE(QTest::qWaitFor([&] { return storage_->entries.count("set_drafts_" + amina().id) > 0; }, 5000));

  pane_.reset();
  // Clears the drafts held in memory, so that the text can come back only from the storage.
  resetDraftsForTest();
  restart(amina());
  wait(amina().core->load());
  open(amina(), chat_);
  // The stored draft is read in asynchronously and may appear after the pane has opened.
  EXPECT_TRUE(QTest::qWaitFor([&] { return composer().text() == "nusu ya wazo"; }, 5000));
  EXPECT_TRUE(composer().hasText());
}

TEST_F(ThreadPaneTest, WorkRunWithTheBusyFlagReportsFailuresAndCountsTheOwnMessage) {
  ThreadPane* pane = open(amina(), chat_);
  composer().setText("subiri");
  const std::function<QCoro::Task<>()> failing = [] { return failWith("Imeshindwa"); };
  // The wait returns normally although the work throws: _busy catches the exception, shows its
  // message in the bar and releases the composer.
  wait(pane->_busy(failing));
  EXPECT_EQ(said(), "Imeshindwa");
  EXPECT_FALSE(composer().busy());
  EXPECT_TRUE(composer().sendButton()->isEnabled());

  // My own message sent through it is no news for the next poll; the other side's next one is.
  const std::function<QCoro::Task<>()> sending = [core = amina().core, thread = pane->thread()] {
    return sendText(core, thread, "Picha");
  };
  wait(pane->_busy(sending));
  // If my own message counted as news, this poll would post a mark and the final list would hold
  // more than the one for the answer.
  poll(amina());
  const QString answer = send(baraka(), chat_, "Nzuri");
  poll(amina());
  EXPECT_TRUE(readMarksBecome({chat_ + ":" + answer}));
}

TEST_F(ThreadPaneTest, AnotherConversationObjectClearsTheTargetsAndShowsItsDraft) {
  const QString group = conversation("group", {&neema(), &amina(), &baraka()}, {&neema(), &amina(), &baraka()});
  wait(neema().core->load());
  const QString news = send(neema(), group, "Karibuni");
  wait(amina().core->check());
  // Stored before the pane exists, so the text shown after the switch can come only from the
  // drafts.
  keepDraft(amina().id, group, "kwa familia");
  ThreadPane* pane = open(amina(), chat_);
  const ChatMessage quoted{.id = "1", .senderId = QString("x"), .senderName = QString("X"), .kind = "text", .text = "hi"};
  pane->_startReply(quoted);

  // Setting the object that is already open must change nothing, so the reply target stays. Only a
  // different object clears it.
  pane->setThread(pane->thread());
  EXPECT_TRUE(composer().replyTarget());

  pane->setThread(amina().core->thread(group));
  EXPECT_FALSE(composer().replyTarget());
  EXPECT_EQ(composer().text(), "kwa familia");
  EXPECT_EQ(pane->header()->nameLabel()->text(), "Familia");
  // No poll happens after the switch: opening a conversation with an unread message posts its mark
  // at once.
  EXPECT_TRUE(readMarksBecome({group + ":" + news}));
}

TEST_F(ThreadPaneTest, ChannelViewCountsAreAskedForWhenAChannelOpens) {
  const QString channel = conversation("channel", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->check());
  send(amina(), channel, "Tangazo");
  wait(baraka().core->check());

  // A direct chat is opened and polled first to show that it asks for no view counts. The check of
  // the body then ties the one request to the channel.
  open(baraka(), chat_);
  poll(baraka());
  open(baraka(), channel);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.count("api", "channel_views") == 1; }, 5000));
  for (const dev::Request& request : server_.requests()) {
    if (request.action != "channel_views") continue;
    EXPECT_NE(request.body.find(channel.toStdString()), std::string::npos);
  }
}

TEST_F(ThreadPaneTest, TheComposerRowAndBarsFollowTheConversation) {
  struct Row {
    const char* what;
    Json record;
    QString notice;
  };
  const Row rows[] = {
      {"a channel for its admins", Json{{"id", "x1"}, {"type", "channel"}, {"my_role", "member"}, {"only_admins_post", true}},
       "Only channel admins can post here."},
      {"no key yet", Json{{"id", "x2"}, {"type", "direct"}, {"e2e", true}},
       "This chat is waiting for its key from another member."},
      {"open to write", Json{{"id", "x3"}, {"type", "group"}, {"title", "Familia"}, {"e2e", true}, {"wrapped_key", "k"}},
       ""},
  };
  for (const Row& row : rows) {
    // The threads are built straight from records and are unknown to the server, so the composer's
    // state can come only from the fields given here.
    open(amina(), std::make_shared<ChatThread>(row.record));
    // isVisibleTo asks whether the widget would show if the pane did, so the answer does not
    // depend on the pane being on screen.
    EXPECT_EQ(composer().notice()->isVisibleTo(pane_.get()), !row.notice.isEmpty()) << row.what;
    EXPECT_EQ(composer().notice()->text(), row.notice) << row.what;
    EXPECT_EQ(composer().field()->isVisibleTo(pane_.get()), row.notice.isEmpty()) << row.what;
  }

  // The reply bar of the group above names the sender, myself, or the chat when the name is missing.
  struct Reply {
    std::optional<QString> senderId, senderName;
    QString title;
  };
  const Reply replies[] = {
      {amina().id, QString("Amina"), "Replying to yourself"},
      {QString("u9"), QString("Juma"), "Replying to Juma"},
      {QString("u9"), std::nullopt, "Replying to Familia"},
  };
  // The pane still holds the last row's group, whose title Familia is expected when the sender has
  // no name. My own id comes before the name: Amina's message gives "yourself".
  for (const Reply& reply : replies) {
    pane_->_startReply(ChatMessage{.id = "5", .senderId = reply.senderId, .senderName = reply.senderName,
                                   .kind = "text", .text = "Habari"});
    EXPECT_EQ(composer().bar()->title(), reply.title);
    EXPECT_EQ(composer().bar()->detail(), "Habari");
  }
}

TEST_F(ThreadPaneTest, TheBackButtonShowsOnlyWhenThereIsAWayBack) {
  // Without a callback the header creates no button at all, so the accessor returns null and not a
  // hidden widget.
  EXPECT_EQ(open(amina(), chat_)->header()->backButton(), nullptr);
  int backs = 0;
  ThreadPane* pane = open(amina(), chat_, 600, [&backs] { ++backs; });
  ASSERT_NE(pane->header()->backButton(), nullptr);
  QTest::mouseClick(pane->header()->backButton(), Qt::LeftButton);
  EXPECT_EQ(backs, 1);
}

}  // namespace
}  // namespace zv
