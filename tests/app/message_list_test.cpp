/*
 * Tests the chat's message list on three levels: functions that turn messages into rows, widths
 * and marks; the layout and painting of a single row; and a shown view driven by synthetic mouse
 * events and watched through signal spies. Tests build a thread, put messages into it directly,
 * and call refresh() when they change one that is already shown, before reading its geometry or
 * pixels. Language and theme are settings shared by the tests, so what one test sets is put back
 * at its end. The delivery mark tests at the end use a test server whose requests are made to fail
 * in a fixed order.
 */
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include "net/api.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "chat/previews.h"
#include "qt_print.h"
#include "time_zone.h"
#include "ui/kit/paint_strips.h"
#include "ui/thread/bubble_layout.h"
#include "ui/thread/message_list.h"
#include "ui/kit/icons.h"
#include "ui/kit/windows.h"
#include "track.h"
#include "ui/kit/tokens.h"
#include "account/vault.h"

namespace zv {
namespace {

using Part = RowLayout::Part;
using Hit = RowLayout::Hit;

const QString kMe = QStringLiteral("u-me");
// The heart is two code points, the sign and a variation selector. Strings compare by code unit,
// so the view must send both for the double-click checks to hold.
const QString kHeart = QStringLiteral("\u2764\uFE0F");
const QString kThumb = QStringLiteral("\U0001F44D");

// The trailing Z makes Qt read the text as UTC, and the result is then turned to local time:
// 09:00Z becomes 12:00 in the fixture's zone. The zone must therefore be in force before messages
// are made.
QDateTime at(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toLocalTime(); }

// Messages made without a time share one moment, so they fall on one day and cannot start a second
// day in the list. The client id stays unset, as for a message that is already stored; a test of a
// waiting message fills it in itself.
ChatMessage message(const QString& id, const QString& sender, const QString& kind = "text",
                    const QString& text = "Habari", const char* time = "2024-05-01T09:00:00Z") {
  ChatMessage m;
  m.id = id;
  m.senderId = sender;
  m.senderName = sender == kMe ? QStringLiteral("Mimi") : QStringLiteral("Neema");
  m.kind = kind;
  m.text = text;
  m.time = at(time);
  return m;
}

// Gives each test a fresh engine whose own user is kMe, a fixed time zone and English texts. The
// helpers fall into two groups: chat() and layoutOf() work without a window, while shownView() and
// the pointer helpers need a view on screen.
class MessageListTest : public ::testing::Test {
 protected:
  const test::TimeZoneScope zone_;  // local dates here are East Africa Time
  void SetUp() override { appLanguage().setValue(QStringLiteral("en")); }
  // The settings outlive the fixture, so they are put back here even when a test that turned the
  // theme dark stopped at a failed assertion.
  void TearDown() override {
    appLanguage().setValue(QStringLiteral("sw"));
    appTheme().setValue(QStringLiteral("light"));
  }

  // A conversation of a type with `count` alternating text messages, some of them long.
  ThreadPtr chat(const char* type, int count = 0) {
    // The chat is fed in as a record list and then fetched by its id. The id is the same on each
    // call, so a test works with one chat at a time.
    core_->_chats(Json::array({Json{{"id", "c1"}, {"type", type}, {"e2e", true}, {"my_role", "member"},
                                    {"members", {{{"id", "u-ann"}, {"name", "Ann Moshi"}}}}}}));
    ThreadPtr thread = core_->thread("c1");
    // Ids count from 1. Multiples of 3 are the user's own, and multiples of 7 are long: message 7
    // repeats its sentence 7 % 5 + 1 = 3 times, message 35 only once. The mixed heights keep the
    // scrolling tests from passing on rows of equal height.
    for (int i = 1; i <= count; ++i) {
      const QString words = i % 7 == 0 ? QString("Habari ya siku nyingi sana rafiki yangu, ").repeated(i % 5 + 1)
                                        : QStringLiteral("Ujumbe %1").arg(i);
      thread->messages.push_back(message(QString::number(i), i % 3 ? QStringLiteral("u-ann") : kMe, "text", words));
    }
    return thread;
  }

  // Lays out one message without a view. The facts come from the whole thread, since the tick
  // depends on where the read mark lies, so the message must already be in it at a valid index.
  // With the default widths the bubble may be 420 wide.
  RowLayout layoutOf(const ChatThread& thread, int index, qreal itemWidth = 600, int window = 1000) {
    const ChatMessage& m = thread.messages[static_cast<std::size_t>(index)];
    RowInput in;
    in.message = &m;
    in.facts = factsOf(*core_, thread, m, index, readIndex(thread));
    in.card = cardRuleFor(m);
    return RowLayout::make(in, {itemWidth, bubbleWidthLimit(itemWidth, window), 1.0});
  }

  // The view has to be shown and its events handled before rectangles or pixels are read, because
  // a widget gets its final geometry only then. The default width of 420 also counts as narrow,
  // which swiping to reply needs.
  std::unique_ptr<MessageListView> shownView(ThreadPtr thread, QSize size = {420, 640}) {
    auto view = std::make_unique<MessageListView>(core_, std::move(thread));
    view->resize(size);
    view->show();
    QCoreApplication::processEvents();
    return view;
  }

  // Mouse events go to the viewport, as a scroll area receives its input there. The view itself
  // must not be the target, and positions have to be in the viewport's coordinates.
  static QWidget* surface(MessageListView& view) {
    return view.findChild<QAbstractScrollArea*>()->viewport();
  }

  // A point of a message's row (given in the row's own coordinates) in the view's drawing surface.
  static QPointF inSurface(MessageListView& view, const QString& id, QPointF inRow) {
    // A message's rectangle is in the view's coordinates while events need the viewport's, so the
    // row's corner is mapped first and the point inside the row is added afterwards. Read the
    // position again after scrolling, since it moves with the row.
    return surface(view)->mapFrom(&view, view.messageRect(id).topLeft()) + inRow;
  }
  // The layout is used without a null check here and in bubbleOf(), so the message must be in the
  // list.
  static QPointF partOf(MessageListView& view, const QString& id, Part part) {
    return inSurface(view, id, view.layoutOf(id)->rect(part).center());
  }
  static QPointF bubbleOf(MessageListView& view, const QString& id) {
    return inSurface(view, id, view.layoutOf(id)->frame().center());
  }

  // Sends the event straight to the target, past the window system. A move carries no button of
  // its own, as in Qt, and `buttons` is the state after the event, so a release passes NoButton.
  // The timestamp matters because the double-click tests depend on the gap between presses.
  static void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons, quint64 time = 0) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(target, &event);
  }
  // A double-click as the window system makes it: press, release, then the second press as a
  // double-click event, and its release.
  static void doubleClick(QWidget* target, QPointF at, quint64 time = 1000) {
    // The second press comes 120 ms after the first. A test that double-clicks twice passes a
    // later start time, such as 5000 after 1000, so that the two do not run together.
    mouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton, time);
    mouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton, time + 60);
    mouse(target, QEvent::MouseButtonDblClick, at, Qt::LeftButton, time + 120);
    mouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton, time + 180);
  }

  // The own user's id is kMe, which is what makes messages sent by kMe count as the user's own for
  // side and tick.
  std::shared_ptr<ChatCore> core_ = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), kMe, QByteArray());
};

// ---- rows and rules ----

TEST_F(MessageListTest, DayChipsFollowTheLocalCalendarAcrossMidnight) {
  // The expected days hold only at three hours ahead of UTC. Under another offset 20:59Z and
  // 21:01Z might not lie on two sides of midnight, so the test stops here with a hint instead of
  // failing on the dates.
  ASSERT_EQ(QDateTime::currentDateTime().offsetFromUtc(), 3 * 3600) << "run with TZ=Africa/Dar_es_Salaam";
  std::vector<ChatMessage> messages{
      message("1", "u-ann", "text", "a", "2024-05-01T20:30:00Z"),  // 23:30 there
      message("2", "u-ann", "system", "b", "2024-05-01T20:59:00Z"),
      message("3", kMe, "text", "c", "2024-05-01T21:01:00Z"),      // 00:01 on the 2nd
      message("3", kMe, "text", "c again", "2024-05-03T05:00:00Z"),
  };
  // A waiting message has no id yet, so its row must be keyed by its client id. At 09:00 local
  // time on the 3rd it shares the day of the message before it and adds no new day row.
  messages.push_back(message("", kMe, "text", "waiting", "2024-05-03T06:00:00Z"));
  messages.back().clientId = QStringLiteral("app17");

  const std::vector<ListRow> rows = listRows(messages);
  QStringList shape;
  for (const ListRow& row : rows) {
    // The names are indexed by the enum's value, so they must stay in the order of RowKind.
    const char* kinds[] = {"notice", "day", "system", "message"};
    shape << QString::fromLatin1(kinds[static_cast<int>(row.kind)]) + ":" + row.key +
                 (row.kind == RowKind::Day ? "@" + row.day.toString(Qt::ISODate) : QString());
  }
  // A day row borrows the key of the message it stands above. The second message with id 3 gets a
  // key of its own, and so does its day row: two rows with one key could not be told apart.
  EXPECT_EQ(shape, (QStringList{"notice:notice", "day:day:1@2024-05-01", "message:1", "system:2",
                                "day:day:3@2024-05-02", "message:3", "day:day:3#3@2024-05-03", "message:3#3",
                                "message:c:app17"}));
}

TEST_F(MessageListTest, WidthLimitsAndViewCounts) {
  // In the window of 1000 the limit is 70% of the row, so 600 gives 420, and 900 would give 630
  // but is held at 560. At 768 the share is 84%: 400 gives 336, and 800 would give 672 but is held
  // at 560 too.
  EXPECT_DOUBLE_EQ(bubbleWidthLimit(600, 1000), 420);
  EXPECT_DOUBLE_EQ(bubbleWidthLimit(900, 1000), 560);
  EXPECT_DOUBLE_EQ(bubbleWidthLimit(400, 768), 336);
  EXPECT_DOUBLE_EQ(bubbleWidthLimit(800, 768), 560);
  // The unit is chosen before rounding, so 999999 stays in thousands and reads 1000K. One decimal
  // is kept below ten thousand, which turns 9999 into 10.0K, while 15400 drops it. A half rounds
  // up: 1.25 million reads 1.3M.
  const std::pair<qint64, const char*> counts[] = {{0, "0"},          {999, "999"},     {1000, "1.0K"},
                                                    {9999, "10.0K"},   {15400, "15K"},   {999999, "1000K"},
                                                    {1000000, "1.0M"}, {1250000, "1.3M"}};
  for (const auto& [n, text] : counts) EXPECT_EQ(viewCountText(n), QString(text)) << n;
}

TEST_F(MessageListTest, MarksOfABubbleAreInItsLayout) {
  ThreadPtr thread = chat("group");
  // The full stop after the first address and the brackets and stop around the second belong to
  // the sentence, so neither may end up in the links. The second address also shows that a link
  // needs no scheme and is kept as written.
  ChatMessage m = message("7", "u-ann", "text", "Karibu @Ann na https://zelvoran.co.tz/duka/x. (www.a.tz)");
  m.forwarded = true;
  m.edited = true;
  m.replyId = QStringLiteral("3");
  m.replySender = kMe;
  m.replyName = QStringLiteral("Mimi");
  m.replySnippet = QStringLiteral("Tutaonana kesho");
  m.data = Json{{"mn", {"u-ann"}}};
  thread->messages = {message("3", kMe), m};
  // Three people chose the thumb, the user among them, and one chose the heart. A chip therefore
  // has to show 3 for the thumb and mark it as the user's own, and show the heart without a
  // number, as a count of one is left out.
  thread->reactions["7"].set(kMe, kThumb);
  thread->reactions["7"].set("u-b", kThumb);
  thread->reactions["7"].set("u-c", kThumb);
  thread->reactions["7"].set("u-d", kHeart);

  const RowLayout layout = layoutOf(*thread, 1);
  // A missing part would make the hit checks further down aim at an empty rectangle, so presence
  // is checked first.
  for (const Part part : {Part::Sender, Part::Forwarded, Part::Quote, Part::Text, Part::Meta, Part::Chips})
    EXPECT_TRUE(layout.has(part)) << static_cast<int>(part);
  EXPECT_FALSE(layout.mine());
  EXPECT_EQ(layout.tick(), Tick::None);
  EXPECT_EQ(layout.editedText(), QString("edited"));
  // The message was made at 09:00Z, which is 12:00 in the fixture's zone.
  EXPECT_EQ(layout.timeText(), QString("12:00"));
  EXPECT_EQ(layout.links(), (QStringList{"https://zelvoran.co.tz/duka/x", "www.a.tz"}));
  ASSERT_EQ(layout.chips().size(), 2u);
  EXPECT_EQ(layout.chips()[0].label(), kThumb + " 3");
  EXPECT_TRUE(layout.chips()[0].mine);
  EXPECT_EQ(layout.chips()[1].label(), kHeart);
  EXPECT_LE(layout.frame().width(), 420);
  EXPECT_GT(layout.chips()[0].rect.bottom(), layout.frame().bottom());  // under the frame, overlapping it
  EXPECT_LT(layout.chips()[0].rect.top(), layout.frame().bottom());

  // The quote answers with the id of the message it quotes, and a chip with its emoji. The time
  // line has no action of its own, so a press on it counts as one on the bubble.
  const Hit quote = layout.hit(layout.rect(Part::Quote).center());
  EXPECT_EQ(quote.kind, Hit::Kind::Quote);
  EXPECT_EQ(quote.value, QString("3"));
  EXPECT_EQ(layout.hit(layout.chips()[1].rect.center()).value, kHeart);
  EXPECT_EQ(layout.hit(layout.rect(Part::Meta).center()).kind, Hit::Kind::Bubble);
}

TEST_F(MessageListTest, OwnBubblesSitRightWithViewsAndTheirMarkBeforeTheReadOneIsSeen) {
  ThreadPtr thread = chat("channel");
  thread->messages = {message("1", kMe), message("2", kMe), message("3", "u-ann"), message("4", kMe),
                      message("5", kMe, "text", "https://zelvoran.co.tz/x")};
  Json record = thread->data();
  // The read mark names a message, and own messages up to and including it are seen. With the mark
  // on 2, messages 1 and 2 are seen, 4 is only sent, and 3 has no tick because another person
  // wrote it.
  record["others_read"] = "2";
  thread->setData(record);
  thread->views.insert("5", 15400);

  EXPECT_EQ(layoutOf(*thread, 0).tick(), Tick::Seen);
  EXPECT_EQ(layoutOf(*thread, 1).tick(), Tick::Seen);
  EXPECT_EQ(layoutOf(*thread, 2).tick(), Tick::None);
  EXPECT_EQ(layoutOf(*thread, 3).tick(), Tick::Sent);
  const RowLayout last = layoutOf(*thread, 4);
  EXPECT_TRUE(last.mine());
  // The row is 600 wide, so an own bubble has to end exactly at 600.
  EXPECT_DOUBLE_EQ(last.frame().right(), 600);
  EXPECT_EQ(last.viewsText(), QString("15K"));
  EXPECT_FALSE(last.has(Part::Sender));
  // The whole text is one link, so a point a few pixels inside its top left corner lands on the
  // link. The centre would be less certain, as it could fall beside the end of a wrapped line.
  const Hit link = last.hit(last.rect(Part::Text).topLeft() + QPointF(6, 8));
  EXPECT_EQ(link.kind, Hit::Kind::Link);
  EXPECT_EQ(link.value, QString("https://zelvoran.co.tz/x"));

  // Without a read mark nothing counts as seen, so the first message falls back from seen to sent.
  record.erase("others_read");
  thread->setData(record);
  EXPECT_EQ(layoutOf(*thread, 0).tick(), Tick::Sent);
}

TEST_F(MessageListTest, BodiesByKind) {
  ThreadPtr thread = chat("direct");
  ChatMessage photo = message("1", "u-ann", "image", "");
  ChatMessage debt = message("2", "u-ann", "debt", "");
  debt.data = Json{{"id", ""}};
  ChatMessage poll = message("3", "u-ann", "poll", "");
  poll.data = Json{{"q", "Lini?"}};
  thread->messages = {photo, debt, poll, message("4", "u-ann", "hologram", "x"), message("5", "u-ann", "deleted", ""),
                      message("6", kMe, "sos_end", "")};
  // Pairs of a message's index and the part its body must have. A poll gets a plain card, the end
  // of an emergency its own note, and a kind the app does not know falls back to a preview line.
  const std::pair<int, Part> bodies[] = {{0, Part::Preview}, {1, Part::Preview}, {2, Part::PlainCard},
                                         {3, Part::Preview}, {4, Part::Preview}, {5, Part::SafeNote}};
  for (const auto& [index, part] : bodies) EXPECT_TRUE(layoutOf(*thread, index).has(part)) << index;
  // For an unknown kind the preview replaces the message's own text, so the x it carries must not
  // appear as a text part.
  EXPECT_EQ(previewOf(thread->messages[3]), QString("Open this on the Zelvoran website."));
  EXPECT_FALSE(layoutOf(*thread, 3).has(Part::Text));
}

// A text is laid on the lines its writer broke it into, whatever the kind of break, and a word longer
// than the bubble breaks at its edge, none of it past the bubble.
TEST_F(MessageListTest, ATextStartsALineAtEveryKindOfBreakAndAtTheEdgeOfALongWord) {
  // The word has no space to break at, and three copies of it are too long for a bubble of 420, so
  // only a break inside the word can keep it within the frame.
  const QString longWord = QString("Tangazolamtaawetukuhusuumemeuliokatikatangujanausiku").repeated(3);
  const struct {
    const char* what;
    QString text;
    int lines;
  } cases[] = {
      {"one line", "Habari za asubuhi", 1},
      {"a line feed", "Habari\nza asubuhi", 2},
      {"a carriage return and line feed", "Habari\r\nza asubuhi", 2},
      {"a lone carriage return", "Habari\rza asubuhi", 2},
      {"a paragraph separator", QString("Habari") + QChar(0x2029) + "za asubuhi", 2},
      {"a word longer than the bubble", longWord, -1},
  };
  ThreadPtr thread = chat("direct");
  // Set by the first case, whose text fits on one line, and used as the unit for the rest. That
  // case has to stay first and short.
  qreal oneLine = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    thread->messages = {message("1", "u-ann", "text", c.text)};
    const RowLayout layout = layoutOf(*thread, 0);
    const QRectF text = layout.rect(Part::Text);
    ASSERT_FALSE(text.isEmpty());
    if (!oneLine) oneLine = text.height();
    EXPECT_LE(text.right(), layout.frame().right());
    EXPECT_LE(layout.frame().width(), 420);
    if (c.lines > 0) {
      // A carriage return followed by a line feed is one break, so it must give two lines and not
      // three. One pixel is allowed for rounding.
      EXPECT_NEAR(text.height(), c.lines * oneLine, 1);
    } else {
      // How many lines the word needs depends on the font, so the -1 in the table asks only for
      // two or more.
      EXPECT_GE(text.height(), 2 * oneLine - 1) << "the word is broken onto more lines";
    }
  }
}

// ---- the view ----

TEST_F(MessageListTest, OpensAtTheBottomAndStaysThereOnlyWhenItWasThere) {
  ThreadPtr thread = chat("group", 300);
  auto view = shownView(thread);
  EXPECT_TRUE(view->atBottom());
  const QRect last = view->messageRect("300");
  // The last row must end within the lowest 40 pixels of the view: near the edge, but not past it.
  EXPECT_GT(last.bottom(), view->height() - 40);
  EXPECT_LE(last.bottom(), view->height());

  thread->messages.push_back(message("301", "u-ann", "text", "Mpya"));
  view->refresh();
  EXPECT_TRUE(view->atBottom());
  EXPECT_LE(view->messageRect("301").bottom(), view->height());
  EXPECT_GT(view->messageRect("301").bottom(), view->height() - 40);

  // Scrolled up: the message in sight keeps its place while messages arrive below and rows far
  // above grow.
  QScrollBar* bar = view->findChild<QAbstractScrollArea*>()->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QCoreApplication::processEvents();
  ASSERT_FALSE(view->atBottom());
  QString seen;
  // Picks the first message that lies wholly in sight and more than 100 pixels from the top, so
  // that its place can be compared exactly after the changes.
  for (int i = 1; i <= 301 && seen.isEmpty(); ++i) {
    const QRect r = view->messageRect(QString::number(i));
    if (r.top() > 100 && r.bottom() < view->height()) seen = QString::number(i);
  }
  ASSERT_FALSE(seen.isEmpty());
  const int top = view->messageRect(seen).top();
  // Eight messages arrive below while, far above, message 2 grows to twenty sentences, message 3
  // becomes a deleted one and message 4 goes away. The total height and the indexes all shift, so
  // keeping the old scroll value or row index would move the message in sight.
  for (int i = 302; i < 310; ++i) thread->messages.push_back(message(QString::number(i), kMe));
  thread->messages[1].text = QString("Imehaririwa na kuwa ndefu sana. ").repeated(20);
  thread->messages[2].kind = QStringLiteral("deleted");
  thread->messages.erase(thread->messages.begin() + 3);
  view->refresh();
  EXPECT_FALSE(view->atBottom());
  EXPECT_EQ(view->messageRect(seen).top(), top);

  view->scrollToBottom();
  EXPECT_TRUE(view->atBottom());
  EXPECT_LE(view->messageRect("309").bottom(), view->height());
}

TEST_F(MessageListTest, JumpsToAMessageInTheListAndHighlightsItForAMoment) {
  auto view = shownView(chat("group", 400));
  // An unknown or empty id must be refused without side effects, so the highlight is checked as
  // still empty before the jump that works.
  EXPECT_FALSE(view->jumpTo("nope"));
  EXPECT_FALSE(view->jumpTo(""));
  EXPECT_TRUE(view->highlighted().isEmpty());

  ASSERT_TRUE(view->jumpTo("12"));
  // The highlight is set at once, while the scroll may take time. The position is therefore
  // polled, and the row's centre must come within 4 pixels of the view's. Message 12 lies far
  // enough from both ends of the list to be centred.
  EXPECT_EQ(view->highlighted(), QString("12"));
  QTRY_VERIFY_WITH_TIMEOUT(std::abs(view->messageRect("12").center().y() - view->height() / 2) < 4, 3000);
  EXPECT_FALSE(view->atBottom());
  QTRY_VERIFY_WITH_TIMEOUT(view->highlighted().isEmpty(), 4000);
}

TEST_F(MessageListTest, TapsAndClicksBecomeRequests) {
  ThreadPtr thread = chat("direct");
  ChatMessage reply = message("2", "u-ann", "text", "Ndiyo");
  reply.replyId = QStringLiteral("1");
  reply.replySnippet = QStringLiteral("Uko?");
  thread->messages = {message("1", kMe, "text", "Uko?"), reply, message("3", "u-ann", "deleted", "")};
  thread->reactions["2"].set(kMe, kThumb);
  auto view = shownView(thread);
  QWidget* canvas = surface(*view);
  // The signals carry the message first and the detail second, apart from the quote signal, whose
  // first argument is the id of the quoted message.
  QSignalSpy quotes(view.get(), &MessageListView::replyQuoteTapped);
  QSignalSpy chips(view.get(), &MessageListView::reactionTapped);
  QSignalSpy reacts(view.get(), &MessageListView::reactRequested);
  QSignalSpy menus(view.get(), &MessageListView::messageMenuRequested);

  QTest::mouseClick(canvas, Qt::LeftButton, {}, partOf(*view, "2", Part::Quote).toPoint());
  ASSERT_EQ(quotes.count(), 1);
  EXPECT_EQ(quotes[0][0].toString(), QString("1"));

  const QPointF chip = inSurface(*view, "2", view->layoutOf("2")->chips()[0].rect.center());
  QTest::mouseClick(canvas, Qt::LeftButton, {}, chip.toPoint());
  ASSERT_EQ(chips.count(), 1);
  EXPECT_EQ(chips[0][1].toString(), kThumb);

  doubleClick(canvas, bubbleOf(*view, "1"));
  ASSERT_EQ(reacts.count(), 1);
  EXPECT_EQ(reacts[0][1].toString(), kHeart);
  // It starts at 5000, well after the first double-click at 1000, so nothing of that one can carry
  // over. The count staying at 1 shows that a deleted message takes no reaction.
  doubleClick(canvas, bubbleOf(*view, "3"), 5000);
  EXPECT_EQ(reacts.count(), 1);  // no heart on a deleted message

  const QPoint spot = bubbleOf(*view, "3").toPoint();
  QContextMenuEvent right(QContextMenuEvent::Mouse, spot, canvas->mapToGlobal(spot));
  QCoreApplication::sendEvent(canvas, &right);
  ASSERT_EQ(menus.count(), 1);
  // With a right click the menu is asked for at the pointer in screen coordinates. A long press
  // gives an empty point instead, so a receiver has to handle both. A deleted message still offers
  // a menu.
  EXPECT_EQ(menus[0][1].toPoint(), canvas->mapToGlobal(spot));
}

// A double-click adds the heart only when its first press landed on the same message, within the
// double-click time: a first press that went elsewhere (a window that closed on it) adds nothing.
TEST_F(MessageListTest, ADoubleClickHeartsAMessageOnlyWhenBothClicksLandedOnIt) {
  // One millisecond over the limit, so this case fails by the smallest step a timestamp can show.
  const quint64 slow = QApplication::doubleClickInterval() + 1;
  const struct {
    const char* firstOn;  // "" when the first press went to no message of the list
    quint64 before;       // how long before the double-click event it came
    int hearts;
  } cases[] = {{"1", 120, 1}, {"2", 120, 0}, {"", 0, 0}, {"1", slow, 0}};
  // All four cases end with the same double-click on message 1 and differ only in the press before
  // it: on the same message in time, on the other message, no press at all, and on the same
  // message too late. Only the first adds a heart. Each case gets a new view, so no earlier press
  // is remembered.
  for (const auto& c : cases) {
    ThreadPtr thread = chat("direct");
    thread->messages = {message("1", "u-ann"), message("2", "u-ann", "text", "Sawa")};
    auto view = shownView(thread);
    QWidget* canvas = surface(*view);
    QSignalSpy reacts(view.get(), &MessageListView::reactRequested);
    const QPointF onFirst = bubbleOf(*view, "1");
    // Large enough that subtracting the longest gap stays above zero; the type is unsigned, so a
    // smaller start would wrap round to a huge time.
    const quint64 time = 10000;
    if (*c.firstOn) {
      const QPointF at = bubbleOf(*view, c.firstOn);
      mouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton, time - c.before);
      mouse(canvas, QEvent::MouseButtonRelease, at, Qt::NoButton, time - c.before + 10);
    }
    mouse(canvas, QEvent::MouseButtonDblClick, onFirst, Qt::LeftButton, time);
    mouse(canvas, QEvent::MouseButtonRelease, onFirst, Qt::NoButton, time + 10);
    EXPECT_EQ(reacts.count(), c.hearts) << c.firstOn << " " << c.before;
  }
}

// A window over the chat that closes on the first click of a double-click: the second click reaches
// neither the message under the pointer nor anything else; a double-click there afterwards still does.
TEST_F(MessageListTest, ADoubleClickOnAClosingWindowsButtonAddsNoHeartUnderIt) {
  auto view = shownView(chat("group", 60));
  // The clicks below go through the window rather than straight to a widget, so the window must be
  // exposed first. Going through the window is the point, as it lets each click find whichever
  // widget is on top at that moment.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  QSignalSpy reacts(view.get(), &MessageListView::reactRequested);
  QSignalSpy menus(view.get(), &MessageListView::messageMenuRequested);
  // The question is answered later, so its result is tracked and read after the click. The chat
  // has 60 messages so that one of them lies under the button.
  auto answer = test::track(zvConfirm(view.get(), icons::wallet, "Send money", "TSh 5,000 to Ann.", "Send", false));
  auto* send = view->findChild<QWidget*>("zvConfirmAction");
  ASSERT_NE(send, nullptr);
  // The button's centre in the view's coordinates, which are also the window's, because the view
  // is the top-level widget.
  const QPoint spot = send->mapTo(view.get(), send->rect().center());

  QTest::mouseDClick(view->windowHandle(), Qt::LeftButton, {}, spot);
  QCoreApplication::processEvents();
  // The answer has to be there already: it shows that the first click reached the button and was
  // not lost along with the second.
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE(answer->value()) << "the first click was the window's";
  EXPECT_EQ(reacts.count(), 0);
  EXPECT_EQ(menus.count(), 0);

  // The message under that spot: a real double-click on it adds the heart.
  QTest::mouseDClick(view->windowHandle(), Qt::LeftButton, {}, spot,
                     QGuiApplication::styleHints()->mouseDoubleClickInterval());
  // One double-click interval passes before this one, so its first press cannot be paired with the
  // clicks above. The count of exactly 1 shows that the earlier clicks left nothing behind.
  ASSERT_EQ(reacts.count(), 1);
  EXPECT_EQ(reacts[0][1].toString(), kHeart);
}

TEST_F(MessageListTest, LongPressOpensTheMenuAndTogglesChipsOnlyWhereAllowed) {
  struct Case {
    const char* type;
    bool onChip;
    int menus, reacts;
  };
  // Holding a chip toggles the reaction in a group and does nothing in a direct chat, where it
  // must not open the menu either. Holding the bubble opens the menu.
  for (const Case c : {Case{"direct", true, 0, 0}, Case{"group", true, 0, 1}, Case{"direct", false, 1, 0}}) {
    ThreadPtr thread = chat(c.type);
    thread->messages = {message("1", "u-ann")};
    thread->reactions["1"].set("u-ann", kThumb);
    auto view = shownView(thread);
    QSignalSpy menus(view.get(), &MessageListView::messageMenuRequested);
    QSignalSpy reacts(view.get(), &MessageListView::reactRequested);
    const QPointF spot =
        c.onChip ? inSurface(*view, "1", view->layoutOf("1")->chips()[0].rect.center()) : bubbleOf(*view, "1");
    mouse(surface(*view), QEvent::MouseButtonPress, spot, Qt::LeftButton);
    // Waits past the hold time with the button still down. The wait runs the event loop, which a
    // timer needs in order to fire, and the extra 150 ms allow for a slow machine.
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 150);
    mouse(surface(*view), QEvent::MouseButtonRelease, spot, Qt::NoButton);
    EXPECT_EQ(menus.count(), c.menus) << c.type << c.onChip;
    EXPECT_EQ(reacts.count(), c.reacts) << c.type << c.onChip;
    // Two of the three cases expect no menu, and reading the first signal of an empty spy would be
    // out of range.
    if (menus.count()) {
      EXPECT_EQ(menus[0][1].toPoint(), QPoint());
    }
  }
}

// A card that takes the release leaves the list without one: the press must not become a long press.
TEST_F(MessageListTest, AReleaseTakenByACardEndsTheHold) {
  ThreadPtr thread = chat("direct");
  thread->messages = {message("1", "u-ann")};
  auto view = shownView(thread);
  QSignalSpy menus(view.get(), &MessageListView::messageMenuRequested);
  mouse(surface(*view), QEvent::MouseButtonPress, bubbleOf(*view, "1"), Qt::LeftButton);
  // The card is made after the press, so the list sees the press but not the release. It is
  // declared after the view and so destroyed before it; its parent then no longer holds it and
  // does not delete it a second time.
  QWidget card(surface(*view));
  mouse(&card, QEvent::MouseButtonRelease, QPointF(1, 1), Qt::NoButton);
  QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 150);
  EXPECT_EQ(menus.count(), 0);
}

TEST_F(MessageListTest, SwipeToReplyInNarrowWindowsOnly) {
  struct Case {
    int width;
    qreal drag;
    bool replies;
  };
  // In the narrow window a drag of 50 is too short and one of 80 is enough, so the threshold lies
  // between them. At a width of 1000 the same 80 must do nothing.
  for (const Case c : {Case{420, 50, false}, Case{420, 80, true}, Case{1000, 80, false}}) {
    ThreadPtr thread = chat("direct");
    thread->messages = {message("1", "u-ann")};
    auto view = shownView(thread, {c.width, 500});
    QSignalSpy replies(view.get(), &MessageListView::replyRequested);
    QWidget* canvas = surface(*view);
    const QPointF start = bubbleOf(*view, "1");
    mouse(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The drag comes in four moves, 20, 40, 60 and 80 for the longer one, because a swipe is
    // followed move by move. The single pixel down keeps it nearly level without making it
    // perfectly so.
    for (int step = 1; step <= 4; ++step)
      mouse(canvas, QEvent::MouseMove, start + QPointF(c.drag * step / 4, 1), Qt::LeftButton);
    mouse(canvas, QEvent::MouseButtonRelease, start + QPointF(c.drag, 1), Qt::NoButton);
    EXPECT_EQ(replies.count(), c.replies ? 1 : 0) << c.width << " " << c.drag;
  }
}

TEST_F(MessageListTest, PluggedInCardsBecomeWidgetsInSightAndSizeTheirRow) {
  registerMessageCard("zv_test_card", [](const CardArgs& args, QWidget* parent) {
    auto* card = new QLabel(args.message.text, parent);
    card->setFixedSize(180, 90);
    return card;
  });
  // Sixty messages come before the card, so the jump to message 2 further down takes it out of
  // sight.
  ThreadPtr thread = chat("direct", 60);
  thread->messages.push_back(message("card", "u-ann", "zv_test_card", "Kadi"));
  auto view = shownView(thread);
  // The view may hide or destroy a card that leaves the sight, and a guarded pointer turns null
  // when its widget is destroyed. The wait below accepts either outcome.
  QPointer<QLabel> card = view->findChild<QLabel*>();
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->text(), QString("Kadi"));
  const QRect row = view->messageRect("card");
  const QRect shown(card->mapTo(view.get(), QPoint(0, 0)), card->size());
  EXPECT_TRUE(row.contains(shown));
  EXPECT_GE(row.height(), 90);

  ASSERT_TRUE(view->jumpTo("2"));
  QTRY_VERIFY_WITH_TIMEOUT(!card || !card->isVisible(), 3000);
  // Counts visible labels rather than all of them, because hidden cards may still be children of
  // the view.
  auto shownCards = [&] {
    int shown = 0;
    for (const QLabel* label : view->findChildren<QLabel*>()) shown += label->isVisible();
    return shown;
  };
  EXPECT_EQ(shownCards(), 0);
  view->scrollToBottom();
  // Counted straight after scrolling, without handling events first, so the card must be back by
  // the time scrollToBottom() returns.
  EXPECT_EQ(shownCards(), 1);
}

TEST_F(MessageListTest, ARecordPostedTwiceShowsACardInEachOfItsRows) {
  // A kind keyed by its record's id: the second message of the same record must not take the first's card.
  MessageCardRule rule;
  rule.accepts = [](const ChatMessage&) { return true; };
  // The identity is built from the record's id and not the message's, so t1 and t2 both give twr1
  // while t3 gives twr2. A view that kept one widget for each identity would leave t1 or t2
  // without a card.
  rule.identity = [](const ChatMessage& m) { return QStringLiteral("tw") + zv::text(m.data, "id").value_or(QString()); };
  rule.make = [](const CardArgs& args, QWidget* parent) -> QWidget* {
    auto* card = new QLabel(args.message.id, parent);
    card->setFixedSize(160, 60);
    return card;
  };
  registerMessageCardRule("zv_twice_card", rule);
  ThreadPtr thread = chat("direct", 3);
  for (const char* id : {"t1", "t2", "t3"}) {
    ChatMessage m = message(id, "u-ann", "zv_twice_card", "");
    m.data = Json{{"id", std::string(id) == "t3" ? "r2" : "r1"}};
    thread->messages.push_back(m);
  }
  auto view = shownView(thread);
  QStringList shown;
  for (const QLabel* label : view->findChildren<QLabel*>())
    if (label->isVisible()) shown << label->text();
  // The children come in the order they were made, which need not be the order of the rows, so the
  // names are sorted before they are compared.
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"t1", "t2", "t3"}));
  // The label's text is the id of its message, which gives the row it should lie in. This catches
  // a card shown in the row of the other message with the same record.
  for (const QLabel* label : view->findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    const QRect row = view->messageRect(label->text());
    EXPECT_TRUE(row.contains(QRect(label->mapTo(view.get(), QPoint(0, 0)), label->size()))) << label->text().toStdString();
  }
}

TEST_F(MessageListTest, EveryKindPaintsInBothLooks) {
  ThreadPtr thread = chat("group");
  const char* kinds[] = {"text",  "system", "deleted", "locked",   "image",  "voice",    "video",   "file",
                         "sticker", "contact", "viewonce", "live", "sos",    "sos_end",  "location", "notice",
                         "game",  "poll",   "debt",    "order",    "product", "event",   "michango", "later_kind"};
  // Numbers the messages and decides what each one carries. Odd numbers are the other person's and
  // even ones the user's, so what depends on 4, 6 or 8 lands on own messages only. Number 24, for
  // example, is an own "live" message without text that has media, an edited mark, a quote and a
  // reaction.
  int n = 0;
  for (const char* kind : kinds) {
    for (const QString& sender : {QStringLiteral("u-ann"), kMe}) {
      ++n;
      ChatMessage m = message(QString::number(n), sender, kind, n % 4 ? "Maelezo" : "");
      if (n % 3 == 0) m.media = ChatMedia{QStringLiteral("m%1").arg(n)};
      if (n % 5 == 0) m.data = Json{{"id", "r1"}, {"g", "bao"}};
      m.forwarded = n % 7 == 0;
      m.edited = n % 4 == 0;
      if (n % 6 == 0) {
        m.replyId = QStringLiteral("1");
        m.replySnippet = QStringLiteral("Jibu hili ni refu kiasi kwamba linakatwa kwenye mistari miwili tu");
        m.replyName = QStringLiteral("Neema");
      }
      thread->messages.push_back(m);
      if (n % 8 == 0) thread->reactions[m.id].set(kMe, kHeart);
    }
  }
  // The first message gets no data in the loop, since 1 is not a multiple of 5, so nothing is
  // overwritten here.
  thread->messages.front().data = Json{{"lp", {{"url", "https://a.tz"}, {"host", "a.tz"}, {"title", "A"}}}};
  for (const char* look : {"light", "dark"}) {
    appTheme().setValue(QString::fromLatin1(look));
    for (const QSize size : {QSize(420, 700), QSize(1000, 700)}) {
      auto view = shownView(thread, size);
      // The value -1 stands for the middle of the list, whose position is known only once the view
      // is laid out; 0 is the top.
      for (const int value : {-1, 0}) {
        QScrollBar* bar = view->findChild<QAbstractScrollArea*>()->verticalScrollBar();
        bar->setValue(value < 0 ? bar->maximum() / 2 : value);
        const QImage image = view->grab().toImage();
        // Checks only that a full picture comes back, in device pixels. The aim is that painting
        // runs to the end for these kinds, and not how they look.
        ASSERT_EQ(image.size(), size * image.devicePixelRatio());
      }
    }
  }
}

// Rows are kept as painted pictures between frames: a change of content or look paints them again, and
// going back gives the same pixels as before.
TEST_F(MessageListTest, PaintedRowsFollowTheirContentAndTheLook) {
  ThreadPtr thread = chat("group", 6);
  auto view = shownView(thread);
  const QImage first = view->grab().toImage();
  // Two pictures with no change between them must be equal. Without that, the comparisons below
  // could differ for reasons other than the change they test.
  EXPECT_EQ(view->grab().toImage(), first);

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // Copied before the first step, which overwrites the text, so that the last check can put it
  // back.
  const QString was = thread->messages.back().text;
  // The steps build on each other: the reaction is added to the new text, and each picture is
  // compared with the one just before it.
  const Step steps[] = {
      {"text", [&] { thread->messages.back().text = QStringLiteral("Maneno mapya kabisa, tofauti na yale"); }},
      {"reaction", [&] { thread->reactions[thread->messages.back().id].set(QStringLiteral("u-ann"), kThumb); }},
  };
  std::vector<QImage> shots{first};
  for (const Step& step : steps) {
    step.change();
    view->refresh();
    QCoreApplication::processEvents();
    shots.push_back(view->grab().toImage());
    EXPECT_NE(shots.back(), shots[shots.size() - 2]) << step.what;
  }
  // A change of look needs no refresh() from the caller: the view must notice it and drop its kept
  // pictures by the time the events are handled.
  appTheme().setValue(QStringLiteral("dark"));
  QCoreApplication::processEvents();
  EXPECT_NE(view->grab().toImage(), shots.back()) << "theme";
  appTheme().setValue(QStringLiteral("light"));
  QCoreApplication::processEvents();
  // Compared with the last picture taken in the light look, which includes the new text and the
  // reaction, and not with the first one.
  EXPECT_EQ(view->grab().toImage(), shots.back()) << "theme back";

  thread->reactions.clear();
  thread->messages.back().text = was;
  view->refresh();
  QCoreApplication::processEvents();
  EXPECT_EQ(view->grab().toImage(), first) << "content back";
}

// Rows are kept as pictures only as wide as what they paint: painted in place, a row leaves every
// pixel outside that area untouched, in both looks and at a fractional position.
TEST_F(MessageListTest, ARowPaintsOnlyWithinItsPaintedArea) {
  ThreadPtr thread = chat("group");
  ChatMessage quoted = message("2", "u-ann", "text", "Karibu @Ann na https://zelvoran.co.tz/duka/x");
  quoted.forwarded = true;
  quoted.edited = true;
  quoted.replyId = QStringLiteral("1");
  quoted.replyName = QStringLiteral("Mimi");
  quoted.replySnippet = QStringLiteral("Tutaonana kesho asubuhi na mapema sana, usichelewe tafadhali rafiki");
  quoted.data = Json{{"mn", {"u-ann"}}};
  ChatMessage previewed = message("3", kMe, "text", "Soma https://habari.co.tz/leo");
  previewed.data = Json{{"lp", {{"url", "https://habari.co.tz/leo"}, {"host", "habari.co.tz"}, {"title", "Habari"},
                                {"description", "Mvua kubwa"}}}};
  thread->messages = {message("1", kMe), quoted, previewed, message("4", "u-ann", "system", "Neema ameongezwa"),
                      message("5", "u-ann", "poll", "Tukutane lini?"), message("6", "u-ann", "sos_end", "")};
  thread->reactions["2"].set(kMe, kThumb);
  thread->reactions["3"].set("u-ann", kHeart);

  const std::vector<ListRow> rows = listRows(thread->messages);
  // A position between whole pixels spreads the edges over neighbouring pixels, which is where a
  // painted area that is too tight would show.
  const QPointF offset(13.4, 5.6);
  for (const char* look : {"light", "dark"}) {
    appTheme().setValue(QString::fromLatin1(look));
    for (const qreal itemWidth : {380.0, 620.0}) {
      const RowMetrics metrics{itemWidth, bubbleWidthLimit(itemWidth, 1000), 1.0};
      for (const ListRow& row : rows) {
        RowInput in;
        in.kind = row.kind;
        in.e2e = true;
        // Rows such as the day and the notice have no message, so their index is negative and must
        // not be used to look one up.
        if (row.index >= 0) in.message = &thread->messages[static_cast<std::size_t>(row.index)];
        if (row.kind == RowKind::Message) {
          in.facts = factsOf(*core_, *thread, *in.message, row.index, readIndex(*thread));
          in.card = cardRuleFor(*in.message);
        }
        const RowLayout layout = RowLayout::make(in, metrics);
        // The margins are wider than the offset: with 40 extra columns and a shift of 13.4, about
        // 26 remain to the right of the row. Paint that strays there lands in the picture and is
        // counted instead of being cut off.
        QImage image(QSize(int(itemWidth) + 40, int(std::ceil(layout.height())) + 12), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
          QPainter p(&image);
          p.translate(offset);
          layout.paint(p, {});
        }
        // Rounded outwards to whole pixels, so a pixel at the edge that is only partly covered
        // still counts as inside.
        const QRect inside = layout.painted().translated(offset).toAlignedRect();
        int outside = 0;
        // Starting from a transparent picture, a pixel with any alpha has been painted. Only
        // columns are compared, since the width is what the rows promise here; paint above or
        // below the area is not counted.
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0 && (x < inside.left() || x > inside.right())) ++outside;
        EXPECT_EQ(outside, 0) << look << " " << itemWidth << " " << row.key.toStdString();
      }
    }
  }
}

// The largest difference of one colour channel between two images of one size, and how many pixels differ.
std::pair<int, int> differenceOf(const QImage& a, const QImage& b) {
  int most = 0, count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                              std::abs(qAlpha(p) - qAlpha(q))});
      most = std::max(most, d);
      count += d > 0;
    }
  return {most, count};
}

// Tall shapes are drawn in strips to keep Qt's raster engine from handing their fills to its thread
// pool; the strips must give the pixels of one fill, whatever the transform.
TEST(PaintInStrips, GivesThePixelsOfOneFill) {
  // The shape is given in logical coordinates, before the transform and the pixel ratio. The cases
  // mix fractional positions and scales so that strip borders fall between device pixels.
  struct Case {
    const char* what;
    QTransform transform;
    QRectF shape;
    qreal pixelRatio = 1;
  };
  const Case cases[] = {
      {"plain", QTransform(), QRectF(10, 10, 200, 300)},
      {"fractional position", QTransform::fromTranslate(3.3, 7.7), QRectF(10.25, 4.5, 180.5, 250.75)},
      {"scaled 2", QTransform::fromScale(2, 2), QRectF(5.5, 3, 100, 140)},
      {"scaled 1.5", QTransform::fromScale(1.5, 1.5).translate(0.4, 0.3), QRectF(4, 6, 120, 170)},
      {"short", QTransform::fromTranslate(0.5, 0.5), QRectF(2, 2, 60, 12)},
      {"pixel ratio 2", QTransform::fromTranslate(0.3, 0.6), QRectF(5, 3.5, 100, 140), 2},
      {"pixel ratio 1.25", QTransform::fromTranslate(0.3, 0.6), QRectF(5, 3.5, 150, 200), 1.25},
      {"scaled 1.1 and pixel ratio 1.5", QTransform::fromScale(1.1, 1.1).translate(0.37, 0.71), QRectF(3, 2.2, 150, 190), 1.5},
  };
  for (const Case& c : cases) {
    QPainterPath path;
    path.addRoundedRect(c.shape, 18, 18);
    QLinearGradient gradient(c.shape.topLeft(), c.shape.bottomRight());
    gradient.setColorAt(0, QColor(0x7C, 0x3A, 0xED));
    gradient.setColorAt(1, QColor(0xF5, 0x9E, 0x0B, 0x80));
    // Draws twice, an outlined gradient and then a translucent white shape 2 lower. The white one
    // shows up an overlap between strips, because a row painted twice would come out lighter.
    const auto draw = [&](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(0, 0, 0, 0x60), 1));
      p.setBrush(gradient);
      p.drawPath(path);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255, 0x33));
      p.drawPath(path.translated(0, 2));
    };
    // The size is in device pixels, so at a ratio of 2 only 210 by 280 logical ones remain, and
    // the shape of that case has to fit in them.
    QImage once(QSize(420, 560), QImage::Format_ARGB32_Premultiplied);
    once.setDevicePixelRatio(c.pixelRatio);
    once.fill(Qt::transparent);
    // Copied after the ratio and the fill are set, so both pictures start out the same. Painting
    // on one leaves the other alone, as QImage separates its copies on writing.
    QImage strips = once;
    {
      QPainter p(&once);
      p.setTransform(c.transform);
      draw(p);
    }
    {
      QPainter p(&strips);
      p.setTransform(c.transform);
      // The area is 2 taller than the shape because the second fill is moved down by 2. Strips
      // that covered the shape alone would leave out its lowest part.
      paintInStrips(p, c.shape.adjusted(0, 0, 0, 2), [&] { draw(p); });
    }
    // A gradient's colour may round one step apart where a strip starts; nothing more.
    const auto [most, count] = differenceOf(strips, once);
    EXPECT_LE(most, 1) << c.what;
    EXPECT_LT(count, 8) << c.what;
  }
}

// The list's scroll bar is drawn in strips: it must look as the style draws a scroll bar in one go.
TEST_F(MessageListTest, TheScrollBarLooksAsAPlainOne) {
  auto view = shownView(chat("group", 300), QSize(420, 700));
  QScrollBar* bar = view->findChild<QAbstractScrollArea*>()->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  // The bar must be taller than three strips, or it would have no joins between strips to compare.
  ASSERT_GT(bar->height(), 3 * kPaintStripRows);
  // It shares the real bar's parent, so it takes the same style, palette and pixel ratio. It is
  // declared after the view and goes first, before the parent could delete it.
  QScrollBar plain(Qt::Vertical, bar->parentWidget());  // beside it, in the same window
  plain.setGeometry(bar->geometry());
  plain.show();
  // The range and page step set the size and place of the handle. The range must also come before
  // the values below, since a value outside the range is cut to its limit.
  plain.setRange(bar->minimum(), bar->maximum());
  plain.setPageStep(bar->pageStep());
  plain.setSingleStep(bar->singleStep());
  for (const int value : {bar->maximum(), bar->maximum() / 2, 0}) {
    bar->setValue(value);
    plain.setValue(value);
    QCoreApplication::processEvents();
    const QImage a = bar->grab().toImage(), b = plain.grab().toImage();
    ASSERT_EQ(a.size(), b.size());
    const auto [most, count] = differenceOf(a, b);
    // Unlike the gradient test, this one allows no difference at all, not even one colour step.
    EXPECT_EQ(most, 0) << value << ": " << count << " pixels differ";
  }
}

// ---- delivery marks from the engine's outbox ----

class MessageListTicks : public test::ChatFixture {
 protected:
  // The base fixture is set up first and taken down last, and the vault's storage is put in and
  // removed between the two. The storage stays a member so that a test can make it refuse a key.
  void SetUp() override {
    ChatFixture::SetUp();
    Vault::setStorage(storage_);
  }
  void TearDown() override {
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }
  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
};

TEST_F(MessageListTicks, WaitingAndFailedMessagesShowTheirMark) {
  using dev::Control;
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  ChatCore& core = *amina().core;
  test::wait(core.load());
  ThreadPtr thread = core.thread(chat);
  test::wait(core.send(thread, "Imefika"));
  // Each rule is for one request. The second message loses its first request and stays in the
  // outbox; the flush then sends it again and gets the 400, which turns it from waiting into
  // failed. The rule must be set before the call it is meant for.
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading, 1));
  test::wait(core.send(thread, "Itakataa"));
  server_.control("api", "send", Control::answer(400, R"({"success":false,"error":"No"})", 1));
  test::wait(core.flushOutbox());
  // Set only after the flush, so that this message is not sent again and is still waiting when the
  // marks are read.
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading, 1));
  test::wait(core.send(thread, "Inasubiri"));

  Json record = thread->data();
  // The read mark is put on the first message, so it shows as seen and not just sent. The two
  // after it have not reached the server, and their marks come from the outbox.
  record["others_read"] = thread->messages[0].id.toStdString();
  thread->setData(record);
  ASSERT_EQ(thread->messages.size(), 3u);
  const Tick ticks[] = {Tick::Seen, Tick::Failed, Tick::Waiting};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(factsOf(core, *thread, thread->messages[static_cast<std::size_t>(i)], i, readIndex(*thread)).tick,
              ticks[i])
        << i;
}

// A waiting message whose outbox could not be saved says it lives only while the app runs; a plain
// message in a chat known as end-to-end says nobody vouches for it.
TEST_F(MessageListTicks, UnsavedAndUnsealedMessagesSaySo) {
  using dev::Control;
  // The warnings are compared as English text and this fixture does not choose a language, so the
  // test sets it here and puts it back at its end.
  appLanguage().setValue(QStringLiteral("en"));
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  ChatCore& core = *amina().core;
  test::wait(core.load());
  ThreadPtr thread = core.thread(chat);
  // Both conditions are needed, and before sending: the refused key keeps the outbox from being
  // stored, and the dropped request keeps the message in it.
  storage_->refused.insert("set_outbox_" + amina().id);
  server_.control("api", "send", Control::dropped(Control::Drop::BeforeReading, 1));
  const ChatMessage waiting = test::wait(core.send(thread, "Inasubiri")).value();
  EXPECT_EQ(factsOf(core, *thread, waiting, 0, -1).warning,
            QString("Not saved on this device: it is kept only while the app runs."));

  // Starts from a copy of the waiting message and turns it into a received one, with an id, no
  // client id and the other person as sender. It must carry no warning at first, which shows that
  // the one below comes from the unsealed flag and not from what was copied.
  ChatMessage planted = thread->messages.back();
  planted.id = "99";
  planted.clientId.reset();
  planted.senderId = baraka().id;
  EXPECT_FALSE(factsOf(core, *thread, planted, 0, -1).warning.has_value());
  planted.unsealed = true;
  EXPECT_EQ(factsOf(core, *thread, planted, 0, -1).warning,
            QString("Not end-to-end encrypted. This message came without a seal, so nobody can vouch for who "
                    "wrote it."));
  appLanguage().setValue(QStringLiteral("sw"));
}

}  // namespace
}  // namespace zv
