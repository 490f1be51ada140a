// A typed draft against every form of the attach panel, in the home shell at the desktop's width: sent,
// given up or closed, no form takes the composer's text, its send button or the chat's stored draft.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "account/account_store.h"
#include "account/vault.h"
#include "base/async.h"
#include "base/lang.h"
#include "chat/drafts.h"
#include "chat_fixture.h"
#include "ledger.h"
#include "memory_storage.h"
#include "money/amounts.h"
#include "qt_print.h"
#include "ui/community/event_create.h"
#include "ui/home/home_shell.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/pane_hook.h"
#include "ui/kit/windows.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/pesa_group_screens.h"
#include "ui/money/send_money_screen.h"
#include "ui/thread/attach_panel.h"
#include "ui/thread/cards/poll_card.h"
#include "ui/thread/composer.h"
#include "ui/thread/thread_attach.h"
#include "ui/thread/thread_pane.h"
#include "ui/tools/schedule_screens.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// Drives the real attach forms over a half-typed message and compares the draft afterwards in
// three places: the composer's field, its buttons and the chat's stored drafts. The fixture puts a
// home shell into a Navigator, with one direct chat and one group on the fake server. A test types
// the draft with typeDraft, picks an entry with attach and action, gets the opened form from
// shown, finishes or closes it, and ends in expectDraftKept. Forms and panes come and go during a
// test, so the helpers look them up at each use instead of keeping them.
constexpr const char* kDraft = "rasimu ndani";

class AttachDrafts : public test::ChatFixture {
 protected:
  // Storage, drafts and language are shared by the whole process, so each test starts by replacing
  // or clearing them. The screens and the wallet are in place before the shell is built. If the
  // shell does not load, the fatal assert skips the test body, but TearDown still runs.
  void SetUp() override {
    ChatFixture::SetUp();
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    appLanguage().setValue("en");
    clearAccountStores();
    resetDraftsForTest();
    useThreadPane();
    useSendMoney();
    usePesaGroupScreens();
    useMichangoScreens();
    useCreateEvent();
    // Enough for both sends of 3000 in the money test: 10000, then 7000, then 4000.
    server_.withWorld([&](dev::World& world) { dev::setWallet(world, amina().id.toStdString(), 10000); });
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    nav_ = std::make_unique<Navigator>();
    nav_->resize(1366, 860);
    nav_->show();
    shell_ = new HomeShell([](const QString& code) { appLanguage().setValue(code); }, amina().core,
                           [] { return signedOut(); }, QByteArray());
    // Set before the shell is shown, so that no timed poll falls inside a test and changes the
    // thread behind its back.
    shell_->hooks.pollEvery = 1h;
    nav_->replaceAll(shell_);
    ASSERT_TRUE(test::waitUntil([&] { return shell_ && shell_->loaded(); }));
  }
  // The order matters: windows close, the navigator goes with the shell in it, and only then are
  // the screens' registrations, the stores and the engines taken away. Widgets destroyed later
  // would outlive what they use.
  void TearDown() override {
    ZvLayer::closeAll(nav_.get());
    QCoreApplication::processEvents();
    nav_.reset();
    // processEvents() does not by itself carry out a deleteLater() made at this level, so the
    // deferred deletes are sent by hand while the engines still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString& name : {neighbour::sendMoney, neighbour::michangoList, QStringLiteral("CreateMichangoScreen"),
                                QStringLiteral("SplitBillScreen"), QStringLiteral("MchezoCreateScreen"),
                                neighbour::createEvent})
      setNeighbour(name, {});
    setPaneFactory(nullptr);
    resetDraftsForTest();
    clearAccountStores();
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    // A send still on its way (a poll's, say) ends once its engine is closed and lets the engine go;
    // left waiting at exit, it would hold the engine for good.
    std::vector<std::weak_ptr<ChatCore>> closing;
    for (test::Person* person : {&amina(), &baraka(), &neema()}) {
      // Closed first, then dropped: the exchange leaves a null core in the person and a weak
      // pointer here, which expires only when no coroutine or widget holds the engine any more.
      person->core->close();
      closing.push_back(std::exchange(person->core, nullptr));
    }
    EXPECT_TRUE(test::waitUntil([&] {
      return std::all_of(closing.begin(), closing.end(), [](const auto& core) { return core.expired(); });
    }));
    ChatFixture::TearDown();
  }
  static QCoro::Task<> signedOut() { co_return; }

  // Opens the chat beside the list and types the draft into its composer, as a user does.
  ThreadPane* typeDraft(const QString& chat) {
    launch(shell_->openChatById(chat));
    EXPECT_TRUE(test::waitUntil([&] { return pane() && pane()->thread()->id() == chat; }));
    ThreadPane* open = pane();
    if (!open) return nullptr;
    // The chat may reopen with a stored draft, as at the second width of the money test. Without
    // this the keys would add to it and the field would hold the draft twice.
    open->composer()->setText(QString());
    open->composer()->field()->setFocus();
    // Real key events, so that the composer reacts as it does to typing.
    QTest::keyClicks(open->composer()->field(), QString::fromUtf8(kDraft));
    return open;
  }
  // Null when the shell is gone, shows no pane or shows one of another kind, so callers check it
  // first.
  ThreadPane* pane() const { return qobject_cast<ThreadPane*>(shell_ ? shell_->pane() : nullptr); }
  // A window's or menu's entry of this id, once it shows.
  QAbstractButton* action(const QString& id) const {
    QAbstractButton* found = nullptr;
    // The result of the wait is dropped: after a timeout the pointer is still null, and the
    // caller's assert reports it. With several visible matches the last one found wins.
    test::waitUntil([&] {
      for (auto* button : nav_->findChildren<QAbstractButton*>("zvAction"))
        if (button->property("actionId") == id && button->isVisible()) found = button;
      return found != nullptr;
    });
    return found;
  }
  template <class Screen>
  Screen* shown() const {
    Screen* found = nullptr;
    // The search runs again on each pass, because the form may be created some time after the
    // click that asks for it.
    test::waitUntil([&] { return (found = nav_->findChild<Screen*>()) && found->isVisible(); });
    return found;
  }
  // Chooses an entry of the attach panel, as a tap does.
  void attach(const QString& id) {
    ThreadPane* open = pane();
    ASSERT_TRUE(open);
    // The panel is opened by its button, and must be seen open before an entry is chosen. An
    // assert that fails in this helper ends the helper, not the test that called it.
    QTest::mouseClick(open->composer()->attachButton(), Qt::LeftButton);
    ASSERT_TRUE(open->composer()->attachOpen());
    open->attach()->panel()->choose(id);
  }
  void click(QWidget* root, const char* name) {
    auto* target = root ? root->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    ASSERT_TRUE(target) << name;
    QTest::mouseClick(target, Qt::LeftButton);
  }
  // The draft is where the user left it: in the field, on the send button and in the chat's store.
  void expectDraftKept(const QString& chat, const char* what) {
    // Lets events still queued by a closing form reach the composer before it is read.
    QCoreApplication::processEvents();
    ThreadPane* open = pane();
    ASSERT_TRUE(open) << what;
    EXPECT_EQ(open->composer()->text(), kDraft) << what;
    // Visibility is asked relative to the pane, so the answer depends on the composer's own state
    // and not on whether the window is on screen. Send shown and microphone hidden is the state of
    // a composer that holds text.
    EXPECT_TRUE(open->composer()->sendButton()->isVisibleTo(open)) << what;
    EXPECT_FALSE(open->composer()->micButton()->isVisibleTo(open)) << what;
    EXPECT_EQ(chatDrafts(amina().id).value(chat), kDraft) << what;
  }
  int messages(const QString& chat) { return static_cast<int>(amina().core->thread(chat)->messages.size()); }

  std::unique_ptr<Navigator> nav_;
  QPointer<HomeShell> shell_;
  QString direct_, group_;
};

// A wallet send of 3000 from the chat's money menu, at the desktop's widths.
TEST_F(AttachDrafts, ASendFromTheMoneyMenuLeavesTheDraft) {
  qint64 balance = 10000;
  for (int width : {1366, 800}) {
    SCOPED_TRACE(width);
    nav_->resize(width, 860);
    ASSERT_TRUE(typeDraft(direct_));
    attach("pesa");
    QAbstractButton* send = action("send");
    ASSERT_TRUE(send);
    send->click();
    auto* screen = shown<SendMoneyScreen>();
    ASSERT_TRUE(screen);
    // The screen may be deleted once it is done, so the wait below accepts either a null pointer
    // or a finished screen and never touches a dead one.
    QPointer<SendMoneyScreen> kept(screen);
    screen->amountField()->setFocus();
    QTest::keyClicks(screen->amountField(), "3000");
    QTest::mouseClick(screen->button(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, 15s));
    balance -= 3000;
    EXPECT_EQ(walletBalance(*amina().core), balance) << "the money went";
    expectDraftKept(direct_, "after the send");
  }
  // The chat list shows it once another chat is open.
  launch(shell_->openChatById(group_));
  ASSERT_TRUE(test::waitUntil([&] { return pane() && pane()->thread()->id() == group_; }));
  EXPECT_EQ(chatDrafts(amina().id).value(direct_), kDraft);
}

// Every other form of the panel and of its money menu: each sent, or closed, with the draft in place.
TEST_F(AttachDrafts, EveryAttachFormLeavesTheDraft) {
  // The chat is a pointer to the fixture's member, which SetUp has filled by the time the table is
  // read. An assert inside run leaves only that lambda, so the draft is still checked and the
  // later cases still run.
  struct Case {
    const char* name;
    const QString* chat;
    std::function<void()> run;
  };
  const auto closeAll = [this] { ZvLayer::closeAll(nav_.get()); };
  // Two steps, as for a user: the panel's money entry opens a menu, and the entry is then picked
  // from it.
  const auto menu = [this](const char* entry) {
    attach("pesa");
    QAbstractButton* chosen = action(QString::fromLatin1(entry));
    ASSERT_TRUE(chosen) << entry;
    chosen->click();
  };
  const std::vector<Case> cases = {
      {"a poll sent", &group_,
       [&] {
         // The count is taken before the send, since earlier cases may have left messages in the
         // same group.
         const int before = messages(group_);
         attach("poll");
         auto* poll = shown<PollWindowBody>();
         ASSERT_TRUE(poll);
         poll->question()->setText("Tukutane lini?");
         poll->options()[0]->setText("Jumamosi");
         poll->options()[1]->setText("Jumapili");
         QTest::mouseClick(poll->sendButton(), Qt::LeftButton);
         ASSERT_TRUE(test::waitUntil([&] { return messages(group_) > before && !pane()->composer()->busy(); }, 15s));
       }},
      {"a poll given up", &group_,
       [&] {
         attach("poll");
         ASSERT_TRUE(shown<PollWindowBody>());
         closeAll();
       }},
      {"a split sent", &group_,
       [&] {
         menu("split");
         auto* split = shown<SplitBillScreen>();
         ASSERT_TRUE(split);
         QPointer<SplitBillScreen> kept(split);
         split->titleField()->setText("Chakula");
         split->totalField()->setText("60000");
         split->numberField()->setText("0755 123 456");
         split->setPicked(baraka().id, true);
         QTest::mouseClick(split->button(), Qt::LeftButton);
         ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, 15s));
       }},
      {"a Mchezo given up", &group_,
       [&] {
         menu("mchezo");
         ASSERT_TRUE(shown<MchezoCreateScreen>());
         closeAll();
       }},
      {"a Michango sent", &group_,
       [&] {
         menu("michango");
         auto* form = shown<CreateMichangoScreen>();
         ASSERT_TRUE(form);
         QPointer<CreateMichangoScreen> kept(form);
         form->titleField()->setText("Harusi");
         click(form, "zvCreateButton");
         ASSERT_TRUE(test::waitUntil([&] { return !kept || kept->isFinished(); }, 15s));
       }},
      {"an event card given up", &group_,
       [&] {
         attach("event");
         ASSERT_TRUE(shown<CreateEventScreen>());
         closeAll();
       }},
      {"a money request given up", &direct_,
       [&] {
         menu("michango");
         ASSERT_TRUE(shown<CreateMichangoScreen>());
         closeAll();
       }},
      {"a send money refused", &direct_,
       [&] {
         menu("send");
         auto* screen = shown<SendMoneyScreen>();
         ASSERT_TRUE(screen);
         // Far above the wallet's 10000. The error is read right after the click without a wait,
         // so the refusal must come from the form itself.
         screen->amountField()->setText("999999999999");
         QTest::mouseClick(screen->button(), Qt::LeftButton);
         ASSERT_FALSE(screen->errorText().isEmpty());
         closeAll();
       }},
      {"a scheduled message of other words", &direct_,
       [&] {
         attach("schedule");
         auto* body = shown<_ScheduleBody>();
         ASSERT_TRUE(body);
         // These words go into the window's own field and are never sent; the composer must still
         // show the draft and not them.
         body->messageField()->setPlainText("Tukumbushane kesho");
         closeAll();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case stored, so that the draft found at the end can only come from
    // this case's typing.
    resetDraftsForTest();
    ASSERT_TRUE(typeDraft(*c.chat));
    c.run();
    // Gives closing windows and their coroutines a few turns of the event loop, so that a late
    // change to the composer would show in the check.
    QTest::qWait(30);
    expectDraftKept(*c.chat, c.name);
  }
}

}  // namespace
}  // namespace zv
