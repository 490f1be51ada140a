/*
 * Drives the app's in-window dialogs and menus as a user would and checks what each gives back. A
 * test opens a confirm, prompt, body window or action menu over a parent widget, keeps the tracked
 * result, finds the parts by object name, and sends clicks or keys. It then calls settle() before
 * reading the result, which is empty while the window is open. For prompts and menus the result is
 * itself an optional, so "ended" and "ended with a choice" are checked apart. Most tests use the
 * fixture's window, which is not shown; those that depend on pixels or visibility show a widget of
 * their own.
 */
#include <QAbstractButton>
#include <QBackingStore>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "base/lang.h"
#include "qt_print.h"
#include "test_paths.h"
#include "track.h"
#include "ui/kit/fonts.h"
#include "ui/kit/controls.h"
#include "ui/kit/windows.h"
#include "wait.h"

namespace zv {
namespace {

using test::track;
using test::waitUntil;

// The window's layer: Escape and outside clicks go to it.
QWidget* layerOf(QWidget* window) { return window->findChild<QWidget*>("zvLayer", Qt::FindDirectChildrenOnly); }

// Finds a button by object name at any depth. EXPECT_NE does not stop the test and null comes back
// for an unknown name, while callers click the result at once, so the name has to match one in the
// open window.
QAbstractButton* button(QWidget* window, const char* name) {
  auto* found = window->findChild<QAbstractButton*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    window.resize(1000, 700);
  }
  // Lets queued work finish and then removes what was closed. processEvents() does not deliver
  // deleteLater() deletions, so they are sent explicitly. Without that step, an object waiting for
  // deletion could still be found by name when the next case of a loop opens its window.
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QWidget window;
};

TEST_F(Windows, ConfirmIsTrueOnlyForTheActionButton) {
  // Except for the words "escape" and "outside", which are handled apart, `how` is the object name
  // of the button to click.
  const struct {
    const char* how;
    bool answer;
  } cases[] = {{"zvConfirmAction", true}, {"zvConfirmCancel", false}, {"zvWindowClose", false},
               {"escape", false},         {"outside", false}};
  for (const auto& c : cases) {
    auto answer = track(zvConfirm(&window, icons::trash, "Delete chat?", "It goes from this device.", "Delete"));
    QWidget* layer = layerOf(&window);
    ASSERT_NE(layer, nullptr);
    // Escape is sent straight to the layer, so the test does not depend on keyboard focus. The
    // outside click lands at (4, 4), in the layer's corner and away from the window in the middle.
    if (QLatin1String(c.how) == QLatin1String("escape"))
      QTest::keyClick(layer, Qt::Key_Escape);
    else if (QLatin1String(c.how) == QLatin1String("outside"))
      QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(4, 4));
    else
      button(&window, c.how)->click();
    settle();
    ASSERT_TRUE(answer->has_value()) << c.how;
    EXPECT_EQ(answer->value(), c.answer) << c.how;
  }
}

// What the window shows now: its store's pixels.
QImage shownPixels(QWidget* top) {
  const QPaintDevice* device = top->backingStore()->paintDevice();
  // Only a raster store can be read as a QImage. For any other device the null image returned
  // makes the comparison with a grab fail, instead of the cast below reading the wrong type.
  if (!device || device->devType() != QInternal::Image) return {};
  // QImage equality also compares formats, so both sides of each comparison are brought to RGB32.
  return static_cast<const QImage*>(device)->convertToFormat(QImage::Format_RGB32);
}

// A window whose painting can change: a gradient, and a block whose colour is set.
class Striped : public QWidget {
 public:
  QColor block = Qt::blue;
  int paints = 0;  // grabs included

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter p(this);
    QLinearGradient ramp(0, 0, width(), height());
    ramp.setColorAt(0, QColor(0xFF, 0xE0, 0x80));
    ramp.setColorAt(1, QColor(0x30, 0x60, 0xC0));
    p.fillRect(rect(), ramp);
    // The block covers x 40 to 239 and y 40 to 159. The test repaints this same rectangle and
    // samples pixel (50, 50) inside it, so the three have to change together.
    p.fillRect(QRect(40, 40, 200, 120), block);
  }
};

TEST_F(Windows, AWindowOpensOverWhatIsShownAndLaterChangesUnderItShow) {
  // A widget of its own, because the fixture's window is not shown and so has no pixels on screen
  // to compare.
  Striped top;
  top.resize(640, 480);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  ASSERT_TRUE(waitUntil([&] { return top.paints > 0; }, test::kWaitDeadline));  // its pixels are shown
  auto answer = track(zvConfirm(&top, icons::trash, "Delete chat?", "It goes from this device.", "Delete"));
  QWidget* layer = layerOf(&top);
  ASSERT_NE(layer, nullptr);
  // The first frame lays the scrim over the pixels shown: the same as painting the window whole.
  // Once that frame is out the layer is see-through again.
  ASSERT_TRUE(layer->testAttribute(Qt::WA_OpaquePaintEvent));
  // The attribute going off is the sign that the first frame is out. Reading the store sooner
  // could catch it before the scrim is drawn.
  ASSERT_TRUE(waitUntil([&] { return !layer->testAttribute(Qt::WA_OpaquePaintEvent); }, test::kWaitDeadline));
  EXPECT_EQ(shownPixels(&top), top.grab().toImage().convertToFormat(QImage::Format_RGB32));
  // Under the open window the block changes, and the change shows under the scrim.
  top.block = Qt::red;
  // Read after the grab above, which paints the widget too. A count taken earlier would already be
  // exceeded, and the wait below would end before the real repaint.
  const int paints = top.paints;
  // update() only schedules the paint; it happens while the wait below runs events.
  top.update(QRect(40, 40, 200, 120));
  ASSERT_TRUE(waitUntil([&] { return top.paints > paints; }, test::kWaitDeadline));
  // Taken before the grab, so it holds what the scheduled repaint left in the store.
  const QImage shown = shownPixels(&top);
  EXPECT_EQ(shown, top.grab().toImage().convertToFormat(QImage::Format_RGB32));
  // The scrim changes the exact colour, so only the balance of the channels is checked: the blue
  // block would have more blue than red, the new one has more red.
  EXPECT_GT(qRed(shown.pixel(50, 50)), qBlue(shown.pixel(50, 50)));
  button(&top, "zvConfirmCancel")->click();
  settle();
  ASSERT_TRUE(answer->has_value());
}

TEST_F(Windows, ClosingTheWindowUnderAQuestionEndsItWithNoAnswer) {
  // Held on the heap so that it can be destroyed while both questions are still open over it.
  auto owner = std::make_unique<QWidget>();
  auto answer = track(zvConfirm(owner.get(), icons::trash, "Delete chat?", "It goes from this device.", "Delete"));
  auto name = track(zvPrompt(owner.get(), icons::pen, "Rename", "Name"));
  owner.reset();
  settle();
  ASSERT_TRUE(answer->has_value());
  EXPECT_FALSE(answer->value());
  ASSERT_TRUE(name->has_value());
  // The outer optional says the prompt has ended, the inner one that no name was given. A confirm
  // has only a bool, so there the same ending reads as false.
  EXPECT_FALSE(name->value().has_value());
}

TEST_F(Windows, ConfirmShowsItsTextPlainAndItsStyle) {
  for (const bool danger : {true, false}) {
    // Both texts carry markup, which must come through as typed characters rather than as bold or
    // italic.
    auto answer = track(zvConfirm(&window, icons::trash, "<b>Leave?</b>", "<i>plain</i>", "Leave", danger));
    auto* action = window.findChild<ZvWindowButton*>("zvConfirmAction");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->kind(), danger ? ZvWindowButton::Kind::Danger : ZvWindowButton::Kind::Primary);
    EXPECT_EQ(window.findChild<QWidget*>("zvConfirmText")->accessibleName(), "<i>plain</i>");
    auto* title = window.findChild<QLabel*>("zvWindowTitle");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<b>Leave?</b>");
    auto* frame = window.findChild<QWidget*>("zvWindow");
    EXPECT_LE(frame->width(), 460);
    // With the fixture's height of 700 the limit is 595 pixels.
    EXPECT_LE(frame->height(), 700 * 0.85);
    button(&window, "zvConfirmCancel")->click();
    settle();
    EXPECT_TRUE(answer->has_value());
  }
}

TEST_F(Windows, WindowKeepsWithinNarrowScreens) {
  window.resize(400, 600);
  auto* body = new QLabel("body");
  auto closed = track(showZvWindow(&window, "Title", icons::info, Zv::avatar(0), body));
  auto* frame = window.findChild<QWidget*>("zvWindow");
  // A margin of 16 on each side of a 400 wide window leaves 368 for the frame.
  EXPECT_EQ(frame->geometry().left(), 16);
  EXPECT_EQ(frame->width(), 400 - 32);
  // The window is closed through the widget it was given as its body, and the 7 comes back as its
  // result.
  closeZvWindow(body, 7);
  settle();
  ASSERT_TRUE(closed->has_value());
  EXPECT_EQ(closed->value().toInt(), 7);
}

TEST_F(Windows, PromptGivesTrimmedTextOrNothing) {
  const struct {
    const char* typed;
    const char* how;
    // Saving blank text gives an empty string, while cancelling or closing gives nullopt. Callers
    // can therefore tell a cleared name from no decision.
    std::optional<QString> answer;
  } cases[] = {
      {"  Mama Neema  ", "zvPromptSave", QString("Mama Neema")},
      {"   ", "zvPromptSave", QString("")},
      {" Family ", "enter", QString("Family")},
      {"Family", "zvPromptCancel", std::nullopt},
      {"Family", "zvWindowClose", std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = track(zvPrompt(&window, icons::pen, "Rename", "Name", {.initial = "Old", .max = 60}));
    auto* field = window.findChild<QLineEdit*>("zvPromptField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Old");
    // The initial "Old" has to go first, or the typed text would be added to it.
    field->clear();
    QTest::keyClicks(field, QString::fromUtf8(c.typed));
    if (QLatin1String(c.how) == QLatin1String("enter"))
      QTest::keyClick(field, Qt::Key_Return);
    else
      button(&window, c.how)->click();
    settle();
    ASSERT_TRUE(answer->has_value()) << c.how;
    EXPECT_EQ(answer->value(), c.answer) << c.how;
  }
}

TEST_F(Windows, PromptStopsInputAtMax) {
  // No limit is passed here, so this checks the default: of 70 typed letters, 60 stay.
  auto answer = track(zvPrompt(&window, icons::pen, "Rename", "Name"));
  auto* field = window.findChild<QLineEdit*>("zvPromptField");
  QTest::keyClicks(field, QString(70, QLatin1Char('a')));
  EXPECT_EQ(field->text().size(), 60);
  button(&window, "zvPromptSave")->click();
  settle();
  EXPECT_EQ(answer->value()->size(), 60);
}

// The limit is in characters: emoji outside the basic plane count once and are never split.
TEST_F(Windows, PromptCountsCharactersNotUtf16Units) {
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
  auto answer = track(zvPrompt(&window, icons::pen, "Rename", "Name", {.max = 5}));
  auto* field = window.findChild<QLineEdit*>("zvPromptField");
  // The emoji has no key of its own, so it is sent as the text of an unknown key, both UTF-16
  // units in one event.
  for (int i = 0; i < 7; ++i)
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, smile, Qt::NoModifier);
  // Five emoji take ten UTF-16 units. A limit counted in units would stop after two emoji and half
  // of a third.
  EXPECT_EQ(field->text(), smile.repeated(5));
  field->clear();
  field->insert(smile.repeated(3) + "abcd");  // 7 characters in place: the next edit cuts them
  QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, "x", Qt::NoModifier);
  // With the x there would be eight characters; the first five are kept, three emoji and "ab", so
  // "cd" and the x go.
  EXPECT_EQ(field->text(), smile.repeated(3) + "ab");
  button(&window, "zvPromptSave")->click();
  settle();
  EXPECT_EQ(answer->value(), smile.repeated(3) + "ab");
}

// The first field is the id a menu returns when the entry is chosen. The final true marks the
// entry as a danger action.
QList<ZvAction> someActions() {
  return {{"reply", icons::reply, "Reply"}, {"delete", icons::trash, "Delete for everyone", true}};
}

TEST_F(Windows, ActionsAreASheetUpTo768WideAndAPopupAbove) {
  // 768 and 769 sit on either side of the switch between the two forms; 420 and 1366 lie well
  // inside each.
  const struct {
    int width;
    const char* shown;
  } cases[] = {{768, "zvActionsSheet"}, {769, "zvActionsPopup"}, {420, "zvActionsSheet"}, {1366, "zvActionsPopup"}};
  for (const auto& c : cases) {
    window.resize(c.width, 700);
    auto chosen = track(showZvActions(&window, someActions()));
    auto* menu = window.findChild<QWidget*>(c.shown);
    ASSERT_NE(menu, nullptr) << c.width;
    if (QLatin1String(c.shown) == QLatin1String("zvActionsSheet")) {
      EXPECT_EQ(menu->width(), c.width);
      // QRect::bottom() is the last row inside the rectangle, so a sheet touching the bottom of a
      // 700 high window gives 699.
      EXPECT_EQ(menu->geometry().bottom(), 699);
      EXPECT_LE(menu->height(), 700 * 0.8);
    } else {
      EXPECT_GE(menu->width(), 240);
      EXPECT_LE(menu->width(), 300);
      // For a width of 769 the centre is (384, 349) in whole pixels, and the popup opens down and
      // to the right from there.
      EXPECT_EQ(menu->geometry().topLeft(), QRect(0, 0, c.width, 700).center());  // the corner at the centre
    }
    // The entries share one object name, so the wanted one is picked by its actionId property.
    for (auto* row : menu->findChildren<QAbstractButton*>("zvAction"))
      if (row->property("actionId") == "delete") row->click();
    settle();
    ASSERT_TRUE(chosen->has_value());
    EXPECT_EQ(chosen->value(), QString("delete"));
  }
}

TEST_F(Windows, PopupSitsAtTheGivenPointAndStaysInside) {
  window.resize(1000, 700);
  const struct {
    QPoint at;
    QPoint corner;
  } cases[] = {{{100, 120}, {100, 120}}, {{990, 100}, {1000 - 8, 100}}};
  // The point is passed in global coordinates, while the geometry checked is relative to the
  // window.
  for (const auto& c : cases) {
    auto chosen = track(showZvActions(&window, someActions(), {.at = window.mapToGlobal(c.at), .header = nullptr, .reactionsMine = std::nullopt}));
    auto* menu = window.findChild<QWidget*>("zvActionsPopup");
    // An unchanged x means the popup fits and `corner` is its top left. Otherwise `corner` holds
    // the limit for its right edge: asked for at 990, the popup is moved left until right() is
    // 992.
    if (c.corner.x() == c.at.x())
      EXPECT_EQ(menu->geometry().topLeft(), c.corner);
    else
      EXPECT_EQ(menu->geometry().right(), c.corner.x());
    QTest::keyClick(layerOf(&window), Qt::Key_Escape);
    settle();
    ASSERT_TRUE(chosen->has_value());
    EXPECT_FALSE(chosen->value().has_value());
  }
}

TEST_F(Windows, ReactionRowShowsOnlyWhenAskedAndMarksTheUsersOwn) {
  // One width gives the sheet and the other the popup. In each, reactionsMine is tried unset,
  // which leaves the bar out, then set without naming a reaction, which shows it unmarked, then
  // set to a reaction, which marks that one.
  for (const int width : {500, 1000}) {
    window.resize(width, 700);
    auto none = track(showZvActions(&window, someActions()));
    EXPECT_EQ(window.findChild<QWidget*>("zvReactionBar"), nullptr);
    QTest::keyClick(layerOf(&window), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(none->value().has_value());

    auto empty = track(showZvActions(&window, someActions(), {.at = std::nullopt, .header = nullptr, .reactionsMine = QString()}));
    QList<QAbstractButton*> reactions = window.findChildren<QAbstractButton*>("zvReaction");
    ASSERT_EQ(reactions.size(), 6);
    for (auto* reaction : reactions) EXPECT_FALSE(reaction->property("mine").toBool());
    QTest::keyClick(layerOf(&window), Qt::Key_Escape);
    settle();

    const QString heart = zvReactions().first();
    EXPECT_EQ(heart, QString::fromUtf8("\u2764\uFE0F"));
    auto again = track(showZvActions(&window, someActions(), {.at = std::nullopt, .header = nullptr, .reactionsMine = heart}));
    reactions = window.findChildren<QAbstractButton*>("zvReaction");
    QStringList order;
    for (auto* reaction : reactions) order << reaction->property("reaction").toString();
    EXPECT_EQ(order, zvReactions());
    EXPECT_TRUE(reactions.first()->property("mine").toBool());
    reactions.first()->click();
    settle();
    // A reaction comes back through the same result as an action id; the "react:" prefix tells
    // them apart.
    EXPECT_EQ(again->value(), QString("react:") + heart);
  }
}

TEST_F(Windows, ActionsShowTheHeaderFirst) {
  for (const int width : {500, 1000}) {
    window.resize(width, 700);
    auto* header = new QLabel("Neema Joseph");
    auto chosen = track(showZvActions(&window, someActions(), {.at = std::nullopt, .header = header, .reactionsMine = QString()}));
    auto* box = window.findChild<QWidget*>("zvActionsHeader");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(header->parentWidget(), box);
    // The two boxes may have different parents, so both tops are mapped to the window before they
    // are compared.
    EXPECT_LT(box->mapTo(&window, QPoint()).y(),
              window.findChild<QWidget*>("zvReactionBar")->mapTo(&window, QPoint()).y());
    QTest::keyClick(layerOf(&window), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(chosen->value().has_value());
  }
}

// Entries of a title over a note, which wrap to more lines in a narrower list: the menu is tall enough
// for every entry, shows no scroll bar and never cuts the last entry.
TEST_F(Windows, AMenuOfTwoLineEntriesShowsEveryEntryWholeWithoutAScrollBar) {
  // Line breaks depend on text widths, so the app's own fonts are loaded before anything is
  // measured.
  loadAppFonts(QString::fromUtf8(test::assetsDir()));
  const QList<ZvAction> english{
      {"csv", icons::share, "Spreadsheet (.csv)\nOpens in Excel or Google Sheets"},
      {"txt", icons::share, "Text (.txt)\nThe whole statement, easy to read"}};
  const QList<ZvAction> swahili{
      {"csv", icons::share, "Jedwali (.csv)\nInafunguka kwenye Excel au Google Sheets"},
      {"txt", icons::share, "Maandishi (.txt)\nTaarifa nzima, rahisi kusoma"}};
  const struct {
    int width;
    const QList<ZvAction>& actions;
    const char* shown;
  } cases[] = {{1366, english, "zvActionsPopup"}, {800, english, "zvActionsPopup"}, {1366, swahili, "zvActionsPopup"},
               {600, english, "zvActionsSheet"},  {420, swahili, "zvActionsSheet"}};
  QWidget top;
  // isVisible() is false for every child of a window that is not shown, so without this the scroll
  // bar check would pass whatever the menu did.
  top.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    top.resize(c.width, 860);
    auto chosen = track(showZvActions(&top, c.actions));
    settle();
    auto* menu = top.findChild<QWidget*>(c.shown);
    ASSERT_NE(menu, nullptr);
    auto* list = menu->findChild<QScrollArea*>("zvActionsList");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    // The part of the list that can be seen, in the menu's coordinates, as are the rows compared
    // with it below.
    const QRect sight(list->viewport()->mapTo(menu, QPoint()), list->viewport()->size());
    const QList<QAbstractButton*> rows = menu->findChildren<QAbstractButton*>("zvAction");
    ASSERT_EQ(rows.size(), 2);
    for (const QAbstractButton* row : rows) {
      EXPECT_TRUE(sight.contains(QRect(row->mapTo(menu, QPoint()), row->size()))) << row->text().toStdString();
      // A row can lie wholly in view and still be squeezed, so its height is also compared with
      // what its wrapped text needs at this width.
      EXPECT_GE(row->height(), row->heightForWidth(row->width())) << row->text().toStdString();
    }
    QTest::keyClick(layerOf(&top), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(chosen->value().has_value());
  }
}

// A danger action's icon and label are drawn in the error colour; others in the muted and text colours.
TEST_F(Windows, DangerActionsAreDrawnInTheErrorColour) {
  loadAppFonts(QString::fromUtf8(test::assetsDir()));
  appTheme().setValue("light");
  window.resize(1000, 700);
  auto chosen = track(showZvActions(&window, someActions()));
  for (auto* row : window.findChildren<QAbstractButton*>("zvAction")) {
    const QImage image = row->grab().toImage();
    int bad = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Each channel may differ by up to 11, and nearly transparent pixels are left out, so
        // slightly blended edges still count as the error colour.
        if (qAbs(c.red() - Zv::bad().red()) < 12 && qAbs(c.green() - Zv::bad().green()) < 12 &&
            qAbs(c.blue() - Zv::bad().blue()) < 12 && c.alpha() > 200)
          ++bad;
      }
    const bool danger = row->property("actionId") == "delete";
    // Checked both ways: the danger row needs more than 20 such pixels, and any other row may have
    // at most 20.
    EXPECT_EQ(bad > 20, danger) << row->property("actionId").toString().toStdString() << " " << bad;
  }
  QTest::keyClick(layerOf(&window), Qt::Key_Escape);
  settle();
}

}  // namespace
}  // namespace zv
