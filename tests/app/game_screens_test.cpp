// Games in chats against the in-process fake server, with three members in a group: the cards by state
// and viewer, the race for the dark seat, building a capture landing by landing, failed moves, Bao's
// pits and sowing directions, giving up, and the status line over states and viewers.
#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "chat_ops_fixture.h"
#include "base/lang.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/games/bao_screen.h"
#include "ui/games/drafti_screen.h"
#include "ui/games/game_cards.h"
#include "ui/home/home_state.h"
#include "ui/kit/bubble_cards.h"
#include "ui/thread/composer.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_pane.h"
#include "ui/kit/tokens.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using test::Person;
using test::wait;

// Runs one shared group of three members against the fake server. A test has a member start a
// game, builds cards or screens on each member's own copy of it, then makes moves by tapping a
// screen or through play(). A widget shows another member's move only after pollAll(), which lets
// each core fetch and then fires the one notifier all widgets share. Tests that check what is seen
// before a poll therefore have to hold that call back.
class GameScreensTest : public test::ChatOpsFixture {
 protected:
  // The base set-up comes first because loaded() needs its members. The language is fixed to
  // English because the tests compare whole labels, such as "Your turn".
  void SetUp() override {
    ChatOpsFixture::SetUp();
    appLanguage().setValue("en");
    group_ = loaded("group", {&amina(), &baraka(), &neema()});
  }
  // Widgets go before the base fixture ends, since each card or screen was built on a member's
  // core and thread. The language is set by hand because it lives outside the fixture and would
  // carry over into the next test.
  void TearDown() override {
    widgets_.clear();
    appLanguage().setValue("sw");
    ChatOpsFixture::TearDown();
  }

  // Amina starts a game; every member polls it in.
  ChatMessage startedBy(Person& starter, const QString& game) {
    // The starter polls too, so copyOf() can find the message in all three threads, not just in
    // those of the two who received it.
    const ChatMessage made = wait(starter.core->sendGame(threadOf(starter, group_), game)).value();
    for (Person* member : {&amina(), &baraka(), &neema()}) wait(member->core->check());
    return made;
  }

  // The member's own copy of the game message.
  ChatMessage copyOf(Person& who, const ChatMessage& game) {
    // Matches by message id, since each member's core keeps its own thread. When nothing matches,
    // the failure is recorded and the caller's message is returned, because a fatal assertion
    // cannot be used in a function that returns a value.
    for (const ChatMessage& m : threadOf(who, group_)->messages)
      if (m.id == game.id) return m;
    ADD_FAILURE() << "no game message " << game.id.toStdString();
    return game;
  }

  // Takes ownership of the widget and returns a plain pointer that stays valid until TearDown.
  // Showing it and running the event loop matter: isVisible() is false for children of a window
  // that was never shown, and many checks here read it. Tests that need another size resize
  // afterwards.
  template <class W>
  W* shown(W* widget) {
    widgets_.emplace_back(widget);
    widget->resize(420, 900);
    widget->show();
    QCoreApplication::processEvents();
    return widget;
  }

  // Whether the card sits on the viewer's own bubble follows from the sender, so the same game
  // gives Amina her own card and the others a received one.
  GameCard* card(Person& who, const ChatMessage& game, bool bao = false) {
    const ChatMessage mine = copyOf(who, game);
    CardArgs args{who.core, threadOf(who, group_), mine, mine.senderId == who.id, 400, nullptr, &changes_};
    // The cast gives both branches of the conditional a common type; BaoCard* and DraftiCard* have
    // none between them.
    return shown<GameCard>(bao ? static_cast<GameCard*>(new BaoCard(args)) : new DraftiCard(args));
  }

  // The screen gets this member's copy of the game and the shared notifier, so it can stay open
  // across polls and be checked again after pollAll().
  DraftiScreen* draughts(Person& who, const ChatMessage& game) {
    return shown(new DraftiScreen(who.core, threadOf(who, group_), copyOf(who, game), &changes_));
  }
  BaoScreen* bao(Person& who, const ChatMessage& game) {
    return shown(new BaoScreen(who.core, threadOf(who, group_), copyOf(who, game), &changes_));
  }

  // One poll of the shell for everyone: the engines check, then the notifier fires.
  void pollAll() {
    // All cores fetch before the signal fires, so a widget redrawing on changed() already finds
    // the new moves in its thread.
    for (Person* member : {&amina(), &baraka(), &neema()}) wait(member->core->check());
    emit changes_.changed();
    QCoreApplication::processEvents();
  }

  // Finds a button by its whole accessible name and returns null when there is none. Hidden
  // buttons are found too, so visibility has to be checked apart.
  static QAbstractButton* spot(QWidget* board, const QString& name) {
    for (auto* button : board->findChildren<QAbstractButton*>())
      if (button->accessibleName() == name) return button;
    return nullptr;
  }
  // Whether a board spot takes taps.
  static bool taps(QWidget* board, const QString& name) {
    // A missing button counts as taking no taps, the same as a hidden one.
    QAbstractButton* button = spot(board, name);
    return button && button->isVisible();
  }
  // Matches up to the comma, so the pit is found whatever text follows its number, and "Pit 3,"
  // does not also match "Pit 30,".
  static QAbstractButton* pit(QWidget* board, int entry) {
    for (auto* button : board->findChildren<QAbstractButton*>())
      if (button->accessibleName().startsWith(QStringLiteral("Pit %1,").arg(entry))) return button;
    return nullptr;
  }
  // Visibility is asserted because click() works on a hidden button too and would let a test make
  // a move the user cannot. The assertion leaves this helper alone; the calling test runs on with
  // the failure recorded.
  static void tapSquare(DraftiScreen* screen, int square) {
    QAbstractButton* button = spot(screen->board(), QStringLiteral("Square %1").arg(square));
    ASSERT_TRUE(button && button->isVisible()) << "square " << square << " takes no tap";
    button->click();
  }
  // Gives an empty string when nothing has been said in the screen's window.
  static QString said(QWidget* screen) {
    auto* bar = screen->window()->findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }

  // Counts the "send" requests of all members since the server started, messages and moves alike,
  // so tests compare it with a count taken earlier.
  std::size_t sends() const {
    std::size_t count = 0;
    for (const dev::Request& request : server_.requests()) count += request.action == "send";
    return count;
  }

  // Every move the member made has reached the server.
  bool settled(Person& who, const ChatMessage& game) {
    // Reads the member's own thread, so no poll is needed. A game without moves counts as settled.
    for (const DraftiCandidate& move : threadOf(who, group_)->moves[game.id].list())
      if (move.pending) return false;
    return true;
  }

  // Moves made straight through the engine, each polled in by everyone.
  void play(Person& who, const ChatMessage& game, std::vector<int> path) {
    // The state is replayed from the mover's own thread, which must already hold the earlier
    // moves. The poll at the end sees to that for the next call, so a test can list its moves in
    // playing order.
    ThreadPtr thread = threadOf(who, group_);
    const ChatMessage mine = copyOf(who, game);
    wait(who.core->sendMove(thread, mine, thread->gameState(mine), std::move(path)));
    pollAll();
  }

  QString group_;
  // Declared before widgets_, so it is destroyed after them; the widgets are given its address.
  _Changes changes_;
  std::vector<std::unique_ptr<QWidget>> widgets_;
};

// Baraka and Neema both open the game from a board that still shows the dark seat free. The move
// that reached the server first takes the seat, and the other player becomes a watcher once a poll
// brings that move in.
TEST_F(GameScreensTest, TwoMembersRaceForTheDarkSeatAndEveryoneSeesTheSameOpponent) {
  const ChatMessage game = startedBy(amina(), "drafti");
  GameCard* starter = card(amina(), game);
  GameCard* first = card(baraka(), game);
  GameCard* second = card(neema(), game);
  EXPECT_EQ(starter->button()->text(), "Open");
  EXPECT_EQ(starter->statusText(), "Waiting for someone to play you");
  EXPECT_EQ(starter->countText(), "0 moves");
  for (GameCard* other : {first, second}) {
    EXPECT_EQ(other->button()->text(), "Play");
    EXPECT_EQ(other->statusText(), "Tap Play to play Amina");
  }
  // The starter plays light and cannot open the game: no taps, and the game can only be stopped.
  DraftiScreen* starterScreen = draughts(amina(), game);
  // Square 40 holds a dark piece that can open the game, so it is a fair probe for whether this
  // viewer may move at all.
  EXPECT_FALSE(taps(starterScreen->board(), "Square 40"));
  EXPECT_EQ(starterScreen->giveUpButton()->text(), "Stop this game");
  EXPECT_TRUE(starterScreen->board()->rotated());

  DraftiScreen* barakaScreen = draughts(baraka(), game);
  DraftiScreen* neemaScreen = draughts(neema(), game);
  // While the seat is free, a viewer who did not start the game sees themselves in it.
  EXPECT_EQ(neemaScreen->darkName()->text(), "You");
  tapSquare(barakaScreen, 40);
  tapSquare(barakaScreen, 33);
  // Waiting here fixes the order on the server: Baraka's move is in before Neema's is sent. Nobody
  // polls in between, so her board still lets her play.
  ASSERT_TRUE(test::waitUntil([&] { return !barakaScreen->sending(); }));
  tapSquare(neemaScreen, 42);
  tapSquare(neemaScreen, 35);
  ASSERT_TRUE(test::waitUntil([&] { return !neemaScreen->sending(); }));
  // Before the poll Neema's own move shows on her board.
  EXPECT_EQ(neemaScreen->board()->squareColor(35), QColor(0xC9, 0x8A, 0x3C));

  // Now every core holds both opening moves and has to settle on the same one.
  pollAll();
  for (DraftiScreen* screen : {starterScreen, neemaScreen}) EXPECT_EQ(screen->darkName()->text(), "Baraka");
  EXPECT_EQ(barakaScreen->darkName()->text(), "You");
  // Baraka's landing square 33 takes the colour of a move just shown, while 35 goes back to a
  // plain dark square: Neema's own move has been dropped from her board.
  EXPECT_EQ(neemaScreen->board()->squareColor(33), QColor(0xC9, 0x8A, 0x3C));
  EXPECT_EQ(neemaScreen->board()->squareColor(35), QColor(0xA8, 0x6A, 0x3D));
  // The mark stands at light, whose turn follows dark's opening.
  EXPECT_EQ(neemaScreen->markedSeat(), "l");
  EXPECT_EQ(starter->button()->text(), "Play your move");
  EXPECT_EQ(starter->statusText(), "Your turn");
  // Baraka's card says "Open" rather than "Play your move" because he has moved and Amina is next.
  EXPECT_EQ(first->button()->text(), "Open");
  EXPECT_EQ(first->statusText(), "Amina's turn");
  EXPECT_EQ(second->button()->text(), "Watch");
  // Two opening moves were sent but one counts, so the losing one must not raise the number.
  EXPECT_EQ(second->countText(), "1 move");
  EXPECT_FALSE(neemaScreen->giveUpButton()->isVisible());
  EXPECT_EQ(barakaScreen->giveUpButton()->text(), "Give up");
}

// Squares are numbered 0 to 63 row by row, eight to a row. The test walks a double capture from 24
// over 17 to 10, then over 19 to 28, and watches that nothing is sent while a further jump is due.
TEST_F(GameScreensTest, ACaptureIsSentOnlyAfterItsLastLanding) {
  const ChatMessage game = startedBy(amina(), "drafti");
  // These four moves set up the capture: dark goes 40 to 33 to 24, light moves 17 to 26 and then
  // fills 17 again from 10. That leaves light on 17 with 10 empty behind it, and light's untouched
  // piece on 19 with 28 empty behind it.
  play(baraka(), game, {40, 33});
  play(amina(), game, {17, 26});
  play(baraka(), game, {33, 24});
  play(amina(), game, {10, 17});
  DraftiScreen* screen = draughts(baraka(), game);
  // Only the piece that can capture is ringed.
  EXPECT_EQ(screen->board()->targets(), QSet<int>{24});
  EXPECT_TRUE(screen->mustCapture()->isVisible());
  EXPECT_EQ(screen->mustCapture()->text(), "You must capture.");
  // Taken after the set-up, whose moves were sends as well.
  const std::size_t before = sends();

  tapSquare(screen, 24);
  tapSquare(screen, 10);
  // The picked path holds the starting square and each landing so far. Landing on 10 does not end
  // the move, since 19 can still be taken, so 28 is the one target left.
  EXPECT_EQ(screen->picked(), (std::vector<int>{24, 10}));
  EXPECT_EQ(screen->board()->targets(), QSet<int>{28});
  tapSquare(screen, 42);  // a square that is no target: the path goes
  EXPECT_TRUE(screen->picked().empty());
  EXPECT_EQ(screen->board()->targets(), QSet<int>{24});
  EXPECT_EQ(sends(), before);

  tapSquare(screen, 24);
  tapSquare(screen, 10);
  // The same two taps as before the path was dropped; the half-built capture still costs no
  // request.
  EXPECT_EQ(sends(), before);
  tapSquare(screen, 28);
  ASSERT_TRUE(test::waitUntil([&] { return !screen->sending(); }));
  EXPECT_EQ(sends(), before + 1);
  // One message carries the whole path. Its n is 4 because moves are numbered from 0 and four were
  // already played.
  EXPECT_EQ(lastPayload(baraka()), (Json{{"t", "move"}, {"g", game.id}, {"n", 4}, {"p", {24, 10, 28}}}));
  const DraftiState state = threadOf(baraka(), group_)->gameState(copyOf(baraka(), game));
  EXPECT_EQ(state.board[28], 'd');
  // Both jumped squares, 17 and 19, are empty, so the replay removes a piece for each landing and
  // not just for the last.
  EXPECT_EQ(state.board[17], '.');
  EXPECT_EQ(state.board[19], '.');
}

// Two kinds of failure, one from the server and one from the member's own core, must both leave
// the game as it was before the move and ready for another try.
TEST_F(GameScreensTest, AFailedMoveSaysSoAndShowsThePositionBeforeIt) {
  const ChatMessage game = startedBy(amina(), "drafti");
  DraftiScreen* screen = draughts(baraka(), game);
  // A server refusal shows the server's text.
  failNext("send");
  // The second tap completes the move, so sending() is already true when the next line runs and
  // stays so until the answer arrives.
  tapSquare(screen, 40);
  tapSquare(screen, 33);
  EXPECT_TRUE(screen->sending());
  EXPECT_TRUE(screen->spinner()->isVisible());
  EXPECT_FALSE(taps(screen->board(), "Square 42"));  // no taps while sending
  ASSERT_TRUE(test::waitUntil([&] { return !screen->sending(); }));
  // The server's text is shown as it came, in Swahili, although the app's language is English
  // here.
  EXPECT_EQ(said(screen), "Imeshindikana");
  // Square 33 is a plain dark square again: the move shown ahead of the answer was taken back.
  EXPECT_EQ(screen->board()->squareColor(33), QColor(0xA8, 0x6A, 0x3D));

  // Any other failure (here the chat's key is missing) gives the screen's own text.
  ThreadPtr thread = threadOf(baraka(), group_);
  // The record is edited as a copy and put back whole. It now names a key version without the key
  // that goes with it, so the move fails for a reason that brings no server text.
  Json record = thread->data();
  record["key_version"] = 7;
  record.erase("wrapped_key");
  thread->setData(record);
  tapSquare(screen, 40);
  tapSquare(screen, 33);
  ASSERT_TRUE(test::waitUntil([&] { return !screen->sending(); }));
  EXPECT_EQ(said(screen), "Your move was not sent. Try again.");
  // Neither failed move is left behind: the replay still has no moves, and the dark seat is still
  // free.
  const DraftiState state = thread->gameState(copyOf(baraka(), game));
  EXPECT_EQ(state.n, 0);
  EXPECT_EQ(state.board, Drafti::start());
  EXPECT_EQ(screen->status()->text(), "Tap Play to play Amina");
  EXPECT_TRUE(taps(screen->board(), "Square 40"));
}

// Follows a resignation from the button through the question to the other player's card.
TEST_F(GameScreensTest, GivingUpEndsTheGameOnEveryCard) {
  const ChatMessage game = startedBy(amina(), "drafti");
  // The opening move gives Baraka the dark seat, which makes the button "Give up" and the result a
  // win for Amina.
  play(baraka(), game, {40, 33});
  GameCard* starter = card(amina(), game);
  DraftiScreen* screen = draughts(baraka(), game);
  ASSERT_EQ(screen->giveUpButton()->text(), "Give up");
  screen->giveUpButton()->click();
  QCoreApplication::processEvents();
  QAbstractButton* yes = nullptr;
  // The question's button is picked out by its type and its text together, and has to be clicked
  // before anything is given up.
  for (auto* button : screen->window()->findChildren<ZvWindowButton*>())
    if (button->text() == "Give up") yes = button;
  ASSERT_TRUE(yes);
  yes->click();
  // Baraka's screen can say this before the server has answered. The next wait lets his move
  // arrive, because the poll brings Amina's card only what the server holds.
  ASSERT_TRUE(test::waitUntil([&] { return screen->status()->text() == "You gave up"; }));
  ASSERT_TRUE(test::waitUntil([&] { return settled(baraka(), game); }));
  pollAll();
  EXPECT_EQ(starter->statusText(), "You won. They gave up.");
  EXPECT_EQ(starter->button()->text(), "See the board");
  EXPECT_FALSE(screen->giveUpButton()->isVisible());
}

// Giving up must not overlap with a move that is still being sent, and repeated taps must not
// stack questions.
TEST_F(GameScreensTest, GivingUpWhileAMoveIsOnItsWayAsksNothingAndSendsNothing) {
  // The give-up questions open over a screen's window.
  const auto asked = [](QWidget* screen) {
    // Counts the confirming buttons in the screen's window, one for each question. The cast lets
    // it be compared with plain int literals.
    return int(screen->window()->findChildren<ZvWindowButton*>("zvConfirmAction").size());
  };
  // Draughts: Baraka's move is on its way when he taps Give up.
  const ChatMessage draughtsGame = startedBy(amina(), "drafti");
  DraftiScreen* board = draughts(baraka(), draughtsGame);
  // The delay keeps the send open for 300 ms, long enough for the tap on Give up to fall while
  // sending() is true.
  server_.control("api", "send", dev::Control::delayed(std::chrono::milliseconds(300), 1));
  tapSquare(board, 40);
  tapSquare(board, 33);
  ASSERT_TRUE(board->sending());
  board->giveUpButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(asked(board), 0);
  ASSERT_TRUE(test::waitUntil([&] { return !board->sending(); }));
  EXPECT_EQ(threadOf(baraka(), group_)->gameState(copyOf(baraka(), draughtsGame)).n, 1) << "the move went, alone";
  // With nothing on its way the question opens once, however often the button is tapped.
  board->giveUpButton()->click();
  // The second click follows without the event loop running in between, like a quick double tap.
  board->giveUpButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(asked(board), 1);

  // Bao: the same while a sowing is on its way.
  const ChatMessage baoGame = startedBy(amina(), "bao");
  BaoScreen* pits = bao(baraka(), baoGame);
  server_.control("api", "send", dev::Control::delayed(std::chrono::milliseconds(300), 1));
  spot(pits->board(), "Pit 3, 2")->click();
  pits->sowRight()->click();
  ASSERT_TRUE(pits->sending());
  // The count is taken just before the tap, so the check is that this tap adds nothing.
  const int open = asked(pits);
  pits->giveUpButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(asked(pits), open);
  ASSERT_TRUE(test::waitUntil([&] { return !pits->sending(); }));
  // The last thing Baraka sent is still the sowing itself, pit 3 with flag 1, and no resignation
  // came after it.
  EXPECT_EQ(lastPayload(baraka()), (Json{{"t", "move"}, {"g", baoGame.id}, {"n", 0}, {"p", {3, 1}}}));
}

// The path of a Bao move is two numbers, the pit and a flag for the direction; sowing to the right
// sends 1. The test also checks that each player sees their own side at the bottom.
TEST_F(GameScreensTest, BaoOffersOnlyLegalDirectionsAndSendsThePitWithItsFlag) {
  const ChatMessage game = startedBy(amina(), "bao");
  EXPECT_EQ(card(baraka(), game, true)->button()->text(), "Play");
  BaoScreen* starter = bao(amina(), game);
  BaoScreen* screen = bao(baraka(), game);
  // The starter has side 1 and the other player side 0, so the same game is turned round between
  // the two screens.
  EXPECT_EQ(starter->board()->bottom(), 1);
  EXPECT_EQ(screen->board()->bottom(), 0);
  EXPECT_EQ(screen->bottomName()->text(), "You");
  EXPECT_EQ(screen->topName()->text(), "Amina");
  EXPECT_TRUE(screen->hint()->isVisible());
  EXPECT_FALSE(screen->rules()->isVisible());
  screen->howToPlay()->click();
  EXPECT_TRUE(screen->rules()->isVisible());

  spot(screen->board(), "Pit 0, 2")->click();
  ASSERT_EQ(screen->selected(), 0);
  // From pit 0 just one direction is legal in this position, so the other button stays hidden
  // instead of failing when pressed. Choosing a pit also replaces the hint.
  EXPECT_FALSE(screen->sowLeft()->isVisible());
  EXPECT_TRUE(screen->sowRight()->isVisible());
  EXPECT_FALSE(screen->hint()->isVisible());
  spot(screen->board(), "Pit 0, 2")->click();  // the selected pit again: the selection goes
  EXPECT_FALSE(screen->selected());

  spot(screen->board(), "Pit 3, 2")->click();
  ASSERT_EQ(screen->selected(), 3);
  screen->sowRight()->click();
  EXPECT_TRUE(screen->sending());
  // No pit can be tapped while the sowing is on its way. The lookup goes by number alone, as the
  // text after the comma may have changed.
  EXPECT_FALSE(pit(screen->board(), 3)->isVisible());
  ASSERT_TRUE(test::waitUntil([&] { return !screen->sending(); }));
  EXPECT_EQ(lastPayload(baraka()), (Json{{"t", "move"}, {"g", game.id}, {"n", 0}, {"p", {3, 1}}}));

  pollAll();
  // A watcher sees dark at the bottom, and the names of both seats.
  BaoScreen* watcher = bao(neema(), game);
  EXPECT_EQ(watcher->board()->bottom(), 0);
  EXPECT_EQ(watcher->bottomName()->text(), "Baraka");
  EXPECT_EQ(watcher->topName()->text(), "Amina");
  EXPECT_EQ(card(neema(), game, true)->button()->text(), "Watch");
  EXPECT_EQ(starter->status()->text(), "Your turn");
}

// Cards share one notifier, so each signal reaches them all. Replaying a game costs work, and a
// card should do it just when its own moves have changed.
TEST_F(GameScreensTest, APollRedrawsOnlyTheCardWhoseGameChanged) {
  const ChatMessage one = startedBy(amina(), "drafti");
  const ChatMessage two = startedBy(amina(), "bao");
  GameCard* first = card(neema(), one);
  GameCard* second = card(neema(), two, true);
  // Building and showing a card may already replay it, so the counts are compared with these and
  // not with zero.
  const int firstBefore = first->replays(), secondBefore = second->replays();
  play(baraka(), one, {40, 33});
  EXPECT_EQ(first->replays(), firstBefore + 1);
  EXPECT_EQ(second->replays(), secondBefore);
  // A poll that brings nothing new replays nothing, even for the card that changed last time.
  pollAll();
  EXPECT_EQ(first->replays(), firstBefore + 1);
}

// startGame() gives a task that spans the choice and the send. The test lets the chooser open,
// clicks in it, and then waits for the task to finish.
TEST_F(GameScreensTest, TheChooserSendsThePickedGame) {
  auto* window = shown(new QWidget);
  // Wide enough for the chooser's ordinary form; the narrow case below gets the sheet.
  window->resize(1000, 700);
  auto chosen = startGame(window, amina().core, threadOf(amina(), group_));
  QCoreApplication::processEvents();
  auto* line = window->findChild<QLabel*>("zvGameChooserLine");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text(), "A board goes into the group. The first person to tap Play plays you.");
  QAbstractButton* bao = nullptr;
  for (auto* choice : window->findChildren<QAbstractButton*>("zvGameChoice"))
    if (choice->property("game") == "bao") bao = choice;
  ASSERT_TRUE(bao);
  bao->click();
  wait(std::move(chosen));
  const ChatMessage& last = threadOf(amina(), group_)->messages.back();
  EXPECT_EQ(last.kind, "game");
  EXPECT_EQ(zv::text(last.data, "g").value_or(QString()), "bao");

  // A failed send says so in the short bar.
  failNext("send");
  auto again = startGame(window, amina().core, threadOf(amina(), group_));
  QCoreApplication::processEvents();
  // The first chooser's buttons may still be in the window's tree until their deletion is handled,
  // so the choice must be visible as well as match.
  for (auto* choice : window->findChildren<QAbstractButton*>("zvGameChoice"))
    if (choice->property("game") == "drafti" && choice->isVisible()) choice->click();
  wait(std::move(again));
  EXPECT_EQ(said(window), "Imeshindikana");

  // In a narrow window the chooser is a sheet; outside groups its line names who moves first.
  const QString direct = loaded("direct", {&amina(), &baraka()});
  auto* narrow = shown(new QWidget);
  narrow->resize(500, 800);
  auto dismissed = startGame(narrow, amina().core, threadOf(amina(), direct));
  QCoreApplication::processEvents();
  ASSERT_TRUE(narrow->findChild<QWidget*>("zvGameSheet"));
  EXPECT_EQ(narrow->findChild<QLabel*>("zvGameChooserLine")->text(), "A board goes into the chat. Baraka moves first.");
  const auto before = threadOf(amina(), direct)->messages.size();
  // Closing without a choice still finishes the task, which must not hang, and sends no game.
  ZvLayer::closeAll(narrow);
  wait(std::move(dismissed));
  EXPECT_EQ(threadOf(amina(), direct)->messages.size(), before);
}

// Goes the whole way a user does, from the attach button through the menu and the chooser to a
// card in the message list.
TEST_F(GameScreensTest, AGameStartedFromTheOpenChatShowsItsCardInTheList) {
  // Called before the pane is built, so that the list can make game cards for its messages.
  useGameCards();
  auto* pane = shown(new ThreadPane(amina().core, threadOf(amina(), group_), &changes_, nullptr, nullptr, nullptr));
  pane->resize(1000, 800);
  QTest::mouseClick(pane->composer()->attachButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  // The attach menu offers the game among its choices.
  QAbstractButton* gameChoice = nullptr;
  for (auto* action : pane->window()->findChildren<QAbstractButton*>("zvAttachEntry"))
    if (action->property("entryId") == "game" && action->isVisible()) gameChoice = action;
  ASSERT_TRUE(gameChoice);
  gameChoice->click();
  QCoreApplication::processEvents();
  QAbstractButton* drafti = nullptr;
  for (auto* choice : pane->window()->findChildren<QAbstractButton*>("zvGameChoice"))
    if (choice->property("game") == "drafti") drafti = choice;
  ASSERT_TRUE(drafti);
  drafti->click();
  GameCard* card = nullptr;
  // The card appears some time after the click, so the search is repeated until it finds one that
  // is shown.
  ASSERT_TRUE(test::waitUntil([&] {
    card = pane->list()->findChild<DraftiCard*>();
    return card && card->isVisible();
  }));
  EXPECT_EQ(card->button()->text(), "Open");
  EXPECT_TRUE(card->button()->isEnabled());

  // Baraka's first move reaches the card with the next poll.
  const ChatMessage game = threadOf(amina(), group_)->messages.back();
  // The game was sent from Amina's pane and not through startedBy(), so Baraka has not seen it
  // yet. play() looks for it in his thread and needs this poll first.
  wait(baraka().core->check());
  play(baraka(), game, {40, 33});
  // The pointer is still the first card, so the move updated it in place.
  EXPECT_EQ(card->button()->text(), "Play your move");
}

// ---- without a server ----

class GameViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { appLanguage().setValue("en"); }
  void TearDown() override { appLanguage().setValue("sw"); }

  // Feeds the core a chat record directly, so no server is needed. The members are just Ann and
  // Bob: "u-me" is known as the viewer's own id, and any other id has no name to show.
  ThreadPtr chat() {
    core_->_chats(Json::array({Json{{"id", "c1"}, {"type", "group"}, {"title", "Familia"}, {"e2e", false},
                                    {"members", {{{"id", "u-ann"}, {"name", "Ann"}}, {{"id", "u-bob"}, {"name", "Bob"}}}}}}));
    return core_->thread("c1");
  }

  std::shared_ptr<ChatCore> core_ = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), "u-me", QByteArray());
};

// Builds the seats without replaying moves. The starter plays light and the opponent dark; no
// opponent means the seat is free, and no end means the game goes on. The defaults describe a game
// where dark is yet to open.
GameSeats seats(const char* starter, std::optional<std::string> opponent, const char* turn = "d", int n = 0,
                std::optional<DraftiEnd> end = std::nullopt) {
  GameSeats s;
  s.starter = starter;
  s.opponent = std::move(opponent);
  s.turn = turn;
  s.n = n;
  s.end = std::move(end);
  return s;
}

// Each case is one state seen by "u-me", in both languages. The winner is named by seat, so the
// line depends on who sits there: with "u-me" as starter, a win for "l" is mine, and the same win
// against "u-me" as opponent is a loss.
TEST_F(GameViewsTest, StatusLineOverStatesAndViewers) {
  const ThreadPtr thread = chat();
  struct Case {
    const char* name;
    GameSeats state;
    const char* english;
    const char* swahili;
  };
  // An end holds the winning seat, the reason, and who caused it if someone did. The seat is empty
  // for a draw or a stopped game.
  const DraftiEnd lightWins{"l", "blocked", std::nullopt};
  const DraftiEnd lightByResign{"l", "resign", std::string("u-bob")};
  const DraftiEnd darkByResign{"d", "resign", std::string("u-me")};
  const std::vector<Case> cases = {
      {"open, my game", seats("u-me", std::nullopt), "Waiting for someone to play you", "Inasubiri mtu wa kucheza nawe"},
      {"open, someone's game", seats("u-ann", std::nullopt), "Tap Play to play Ann", "Bonyeza Cheza ucheze na Ann"},
      {"my turn", seats("u-ann", "u-me"), "Your turn", "Zamu yako"},
      {"their turn", seats("u-me", "u-ann"), "Ann's turn", "Zamu ya Ann"},
      {"a watcher", seats("u-ann", "u-bob", "l", 3), "Ann's turn", "Zamu ya Ann"},
      {"an unknown player", seats("u-ann", "u-zed", "d", 3), "A member's turn", "Zamu ya Mwanachama"},
      {"stopped", seats("u-ann", std::nullopt, "d", 1, DraftiEnd{"", "cancel", std::string("u-ann")}),
       "The game was stopped", "Mchezo umesimamishwa"},
      {"a draw", seats("u-ann", "u-me", "d", 60, DraftiEnd{"", "draw", std::nullopt}), "A draw", "Sare"},
      {"won, they gave up", seats("u-me", "u-bob", "d", 5, lightByResign), "You won. They gave up.",
       "Umeshinda. Mwenzako amekubali kushindwa."},
      {"won", seats("u-me", "u-bob", "d", 5, lightWins), "You won!", "Umeshinda!"},
      {"a watcher sees the winner", seats("u-ann", "u-bob", "d", 5, lightWins), "Ann won", "Ann ameshinda"},
      {"I gave up", seats("u-me", "u-bob", "l", 5, darkByResign), "You gave up", "Umekubali kushindwa"},
      {"I lost", seats("u-ann", "u-me", "d", 5, lightWins), "You lost this one", "Umeshindwa mchezo huu"},
  };
  for (const Case& c : cases) {
    // The line is worded when it is asked for, so switching the language between two calls on one
    // state is enough.
    appLanguage().setValue("en");
    EXPECT_EQ(draftiLine(*core_, *thread, c.state), c.english) << c.name;
    appLanguage().setValue("sw");
    EXPECT_EQ(draftiLine(*core_, *thread, c.state), c.swahili) << c.name;
  }
  appLanguage().setValue("en");
  EXPECT_EQ(_person(*core_, *thread, std::nullopt), "Waiting...");
  EXPECT_EQ(_person(*core_, *thread, std::string("u-me")), "You");
}

// Cards are built straight from hand-made messages, which allows ids that a server round trip
// would not give.
TEST_F(GameViewsTest, CardsByStateIdAndBubble) {
  const ThreadPtr thread = chat();
  _Changes changes;
  auto make = [&](const QString& id, const char* game, bool mine) {
    ChatMessage m;
    m.id = id;
    m.senderId = mine ? QStringLiteral("u-me") : QStringLiteral("u-ann");
    m.kind = "game";
    m.data = Json{{"t", "game"}, {"g", game}};
    CardArgs args{core_, thread, m, mine, 500, nullptr, &changes};
    return std::unique_ptr<GameCard>(QString(game) == "bao" ? static_cast<GameCard*>(new BaoCard(args))
                                                            : new DraftiCard(args));
  };
  struct Case {
    QString id;
    const char* game;
    bool enabled;
    int width;
  };
  // The button depends on the message id: "41" and "42" can be opened, ids starting with "app"
  // cannot, and an empty id is refused for draughts but taken for Bao. The label stays "Play"
  // either way, and the width is the card's own, below the 500 it is offered.
  for (const Case& c : {Case{"41", "drafti", true, 260}, Case{"app17", "drafti", false, 260}, Case{"", "drafti", false, 260},
                        Case{"42", "bao", true, 280}, Case{"app18", "bao", false, 280}, Case{"", "bao", true, 280}}) {
    auto card = make(c.id, c.game, false);
    EXPECT_EQ(card->button()->isEnabled(), c.enabled) << c.game << " " << c.id.toStdString();
    EXPECT_EQ(card->sizeHint().width(), c.width) << c.game;
    EXPECT_EQ(card->button()->text(), "Play");
  }
  // On my own bubble the texts are white; my turn shows in gold there and in orange elsewhere.
  thread->keepMove("41", DraftiCandidate{"u-ann", 0, {40, 33}}, "50");
  // Built after the move is kept, so it replays it at once: Ann has opened as dark, which gives
  // one move and makes it the starter's turn, here mine.
  auto mine = make("41", "drafti", true);
  const QLabel* count = nullptr;
  for (auto* label : mine->findChildren<QLabel*>())
    if (label->text() == "1 move") count = label;
  ASSERT_TRUE(count);
  EXPECT_EQ(count->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(mine->statusText(), "Your turn");
  appLanguage().setValue("sw");
  EXPECT_EQ(make("41", "drafti", true)->countText(), "Hatua 1");
}

// Checks the geometry on boards that are never shown, so it needs sizes but no window.
TEST_F(GameViewsTest, BoardsMapSquaresAndPitsForEachViewer) {
  DraftiBoard board;
  board.resize(400, 400);
  DraftiState state;
  state.board = Drafti::start();
  // The tap handler is what gives the board its buttons, one for each of the 32 dark squares.
  board.setGame(state, false, {}, {}, [](int) {});
  EXPECT_EQ(board.squareAt(0, 1), 1);
  EXPECT_EQ(board.findChildren<QAbstractButton*>().size(), 32);
  // At 400 pixels a cell is 50 wide. Square 63 is row 7, column 7, so it starts at 7 x 50 = 350
  // both ways.
  EXPECT_EQ(board.cellOf(63), QRectF(350, 350, 50, 50));
  board.setGame(state, true, {}, {});
  // Turning the board maps square s to 63 - s, so the place of square 1 now holds 62, and 63 moves
  // to the top left corner.
  EXPECT_EQ(board.squareAt(0, 1), 62);
  EXPECT_EQ(board.cellOf(63), QRectF(0, 0, 50, 50));
  EXPECT_EQ(board.squareColor(0), QColor(0xF3, 0xE3, 0xC3));

  // Rows run from top to bottom, the other side's two first. Side 0 owns pits 0 to 15 and side 1
  // owns 16 to 31, each with its front row towards the middle. The upper side is mirrored, so
  // facing front pits add up to 23: 0 stands under 23, and 7 under 16.
  EXPECT_EQ(_layout(0)[0], (std::array<int, 8>{24, 25, 26, 27, 28, 29, 30, 31}));
  EXPECT_EQ(_layout(0)[1], (std::array<int, 8>{23, 22, 21, 20, 19, 18, 17, 16}));
  EXPECT_EQ(_layout(0)[2], (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(_layout(0)[3], (std::array<int, 8>{15, 14, 13, 12, 11, 10, 9, 8}));
  EXPECT_EQ(_layout(1)[2], (std::array<int, 8>{16, 17, 18, 19, 20, 21, 22, 23}));
  EXPECT_EQ(_layout(1)[0], (std::array<int, 8>{8, 9, 10, 11, 12, 13, 14, 15}));

  BaoState bao;
  bao.board = Bao::start();
  bao.starter = "u-ann";
  BaoBoard pits;
  pits.resize(284, pits.heightForWidth(284));
  pits.setGame(bao, "u-ann", {}, std::nullopt, [](int) {});
  EXPECT_EQ(pits.bottom(), 1);
  EXPECT_EQ(pits.findChildren<QAbstractButton*>().size(), 32);
  // Front-row pit 0 of the bottom side stands under the top side's pit 7.
  EXPECT_EQ(pits.pitOf(16).x(), pits.pitOf(7).x());
  // Eight pits of 32 take 256 of the 284 pixels, which leaves 28 for the space around them.
  EXPECT_DOUBLE_EQ(pits.diameter(), 32);
  pits.setGame(bao, "u-bob", {}, std::nullopt);
  EXPECT_EQ(pits.bottom(), 0);
  // Without a tap handler the buttons stay but are hidden. isVisibleTo() is used because the board
  // itself was never shown, so isVisible() would be false in either case.
  EXPECT_FALSE(pits.findChildren<QAbstractButton*>().front()->isVisibleTo(&pits));
}

}  // namespace
}  // namespace zv
