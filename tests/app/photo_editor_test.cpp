/*
 * Drives the photo editor in a real window with mouse events and checks the resulting ops, steps
 * and crop rectangle. The fixture shows a photo larger than the window, so screen and photo pixels
 * differ, and its helpers turn photo points into screen points. Turning, hiding and cutting finish
 * later, so tests wait before they read the base. What the editor hands back on finishing is
 * caught in a shared field.
 */
#include <QAbstractButton>
#include <QBuffer>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "base/lang.h"
#include "qt_print.h"
#include "ui/status/photo_editor.h"
#include "wait.h"

namespace zv {
namespace {

std::string shown(QRectF r) {
  return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

QByteArray pngOf(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(90, 140, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class PhotoEditorScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    input = pngOf({800, 600});
    window.resize(700, 700);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    editor = new _PhotoEditor(input, decodeNow(input), &window);
    layout->addWidget(editor);
    QObject::connect(editor, &ZvPage::finished, [this](QVariant value) { result = value; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    canvas = editor->canvas();
    // The scale means something once the window is exposed and laid out, so this check comes after
    // showing it.
    ASSERT_GT(editor->_scale(), 0.3);
    ASSERT_LT(editor->_scale(), 1);  // thresholds in screen pixels differ from image pixels
  }
  // Runs pending deleteLater() calls while the window and the fixture's fields still exist.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // The screen point of a photo point, moved by a number of screen pixels.
  QPoint at(QPointF photo, QPointF screenOffset = {}) const {
    // Rounding to whole screen pixels moves a point by up to half a pixel per axis. At a scale
    // above 0.3 that is less than 1.7 photo pixels, which is why crop checks allow some slack.
    return (editor->_origin() + photo * editor->_scale() + screenOffset).toPoint();
  }
  void drag(QPoint from, QPoint to) {
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
  }
  // Still sends two moves, both to the pressed spot, so a tap also covers moves without distance.
  void tap(QPoint where) { drag(where, where); }
  void settleBusy() {
    test::waitUntil([this] { return !editor->edit().busy(); });
  }
  // Answers the open text window.
  void answerPrompt(const QString& text) {
    // Waits for the field, since the prompt may open after the tap has returned. The deferred
    // deletes at the end remove the closed prompt, or the next call could find the old field
    // again.
    QLineEdit* field = nullptr;
    test::waitUntil([&] { return (field = window.findChild<QLineEdit*>("zvPromptField")) != nullptr; });
    ASSERT_NE(field, nullptr);
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QWidget window;
  QByteArray input;
  _PhotoEditor* editor = nullptr;
  QWidget* canvas = nullptr;
  std::optional<QVariant> result;
};

TEST_F(PhotoEditorScreen, PressesCountUpTo24PixelsOutsideThePhoto) {
  const struct {
    qreal outside;
    bool starts;
  } cases[] = {{-20, true}, {-30, false}, {10, true}};
  for (const auto& c : cases) {
    const QPoint where = at({0, 300}, {c.outside, 0});
    QTest::mousePress(canvas, Qt::LeftButton, {}, where);
    EXPECT_EQ(editor->currentOp().has_value(), c.starts) << c.outside;
    // A press beside the photo is pulled to its edge: 20 px left of it gives x = 0, while a press
    // inside keeps its own position.
    if (editor->currentOp()) { EXPECT_EQ(editor->currentOp()->points.front().x(), c.outside < 0 ? 0 : editor->_toPhoto(where).x()); }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, where);
  }
  // A second pointer during a stroke is ignored.
  editor->_down({7, at({100, 100})});
  // The handlers are called directly because the test mouse is a single pointer; 7 and 8 are two
  // pointer ids.
  editor->_down({8, at({300, 300})});
  editor->_move({8, at({350, 350})});
  EXPECT_EQ(editor->currentOp()->points.size(), 1u);
  editor->_up({7, at({100, 100})});
  EXPECT_FALSE(editor->currentOp());
}

TEST_F(PhotoEditorScreen, ShortDragsLeaveNothingButAPenTapLeavesADot) {
  const struct {
    _Tool tool;
    qreal dragged;  // screen pixels, both ways
    bool leaves;
  } cases[] = {{_Tool::pen, 0, true},    {_Tool::box, 7, false}, {_Tool::box, 10, true},
               {_Tool::arrow, 7, false}, {_Tool::arrow, 10, true}, {_Tool::highlight, 2, true}};
  // Distances count both ways, so 7 is about 9.9 px along the diagonal and 10 about 14.1. The ops
  // of earlier cases stay, hence the count taken before each drag.
  for (const auto& c : cases) {
    editor->_pickTool(c.tool);
    const size_t before = editor->edit().ops().size();
    drag(at({200, 200}), at({200, 200}, {c.dragged, c.dragged}));
    EXPECT_EQ(editor->edit().ops().size(), before + (c.leaves ? 1 : 0)) << int(c.tool) << " " << c.dragged;
  }
  // The first case was the pen tap: its moves to the same spot added no points.
  EXPECT_EQ(editor->edit().ops().front().points.size(), 1u);
  EXPECT_EQ(editor->edit().ops().front().width, 6);  // medium at a long side of 800: 6.4
}

TEST_F(PhotoEditorScreen, HidingBakesBlocksAndTinyAreasAreIgnored) {
  editor->_pickTool(_Tool::blur);
  drag(at({100, 100}), at({160, 101}));  // wide enough to count, yet about one photo pixel high
  settleBusy();
  EXPECT_TRUE(editor->edit().steps().empty());
  const QRgb before = editor->edit().base().pixel(150, 150);
  drag(at({100, 100}), at({300, 250}));
  settleBusy();
  // One step that carries a base is a bake: hiding changes the picture itself and is not kept as a
  // mark.
  ASSERT_EQ(editor->edit().steps().size(), 1u);
  EXPECT_TRUE(editor->edit().steps().front().base.has_value());
  EXPECT_EQ(editor->edit().base().pixel(150, 150), before);  // one colour photo: blocks of the same colour
}

TEST_F(PhotoEditorScreen, TextIsPlacedEditedGrabbedAndRemoved) {
  editor->_pickTool(_Tool::text);
  tap(at({100, 300}));
  answerPrompt("Look here");
  ASSERT_EQ(editor->edit().ops().size(), 1u);
  const _Op placed = editor->edit().ops()[0];
  EXPECT_EQ(placed.text, "Look here");
  // Compared with the rounded screen point turned back into photo pixels, as that is what the
  // press delivered; {100, 300} itself could differ by a fraction.
  EXPECT_EQ(placed.points.front(), editor->_toPhoto(at({100, 300})));
  const QRectF box = placed.textBox();

  // Grabbing within 12 screen pixels above the box drags it; farther up misses.
  const struct {
    qreal above;
    bool moves;
  } grabs[] = {{-9, true}, {-18, false}};
  for (const auto& g : grabs) {
    // Read anew for each grab, because the first one moves the box. The 60 screen pixels are more
    // than 60 photo pixels at this scale, well past the 30 checked below.
    const QPointF start = editor->edit().ops()[0].textBox().topLeft() + QPointF(20, 0);
    const QPoint from = at(start, {0, g.above});
    drag(from, from + QPoint(0, 60));
    const qreal moved = editor->edit().ops()[0].textBox().top() - start.y();
    EXPECT_EQ(moved > 30, g.moves) << g.above << " moved " << moved;
  }
  ASSERT_EQ(editor->edit().ops().size(), 1u);
  EXPECT_EQ(editor->edit().ops()[0].text, "Look here");

  // A short wiggle on the text is a tap: it edits; only spaces remove it.
  tap(at(editor->edit().ops()[0].textBox().center()));
  answerPrompt("Look");
  EXPECT_EQ(editor->edit().ops()[0].text, "Look");
  QTest::mousePress(canvas, Qt::LeftButton, {}, at(editor->edit().ops()[0].textBox().center()));
  // This move is 5 px long (4 across, 3 down), short enough to count as a tap.
  QTest::mouseMove(canvas, at(editor->edit().ops()[0].textBox().center(), {4, 3}));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(editor->edit().ops()[0].textBox().center(), {4, 3}));
  answerPrompt("   ");
  EXPECT_TRUE(editor->edit().ops().empty());
  EXPECT_NE(box, QRectF());
}

TEST_F(PhotoEditorScreen, CropHandlesResizeMoveAndRedraw) {
  editor->_pickTool(_Tool::crop);
  drag(at({100, 100}), at({400, 300}));
  ASSERT_TRUE(editor->cropRect());
  const auto near = [](QRectF a, QRectF b) {
    return std::abs(a.left() - b.left()) < 3 && std::abs(a.top() - b.top()) < 3 &&
           std::abs(a.right() - b.right()) < 3 && std::abs(a.bottom() - b.bottom()) < 3;
  };
  EXPECT_TRUE(near(*editor->cropRect(), QRectF(100, 100, 300, 200))) << shown(*editor->cropRect());

  // Within 28 screen px of the top-left corner: resized from the opposite corner.
  drag(at({100, 100}, {-20, 0}), at({50, 60}));
  // The corner goes to the pointer itself. Had the 20 px grab offset been kept, the left edge
  // would end up beyond 70 instead of 50.
  EXPECT_TRUE(near(*editor->cropRect(), QRectF(QPointF(50, 60), QPointF(400, 300)))) << shown(*editor->cropRect());
  // Inside: moved, never out of the photo.
  drag(at({200, 200}), at({790, 200}));
  // A shift of 590 would put the left edge at 640, but a 350 wide rectangle in an 800 wide photo
  // stops at 800 - 350 = 450.
  EXPECT_TRUE(near(*editor->cropRect(), QRectF(450, 60, 350, 240))) << shown(*editor->cropRect());
  // Outside it: a new one.
  drag(at({20, 400}), at({200, 550}));
  EXPECT_TRUE(near(*editor->cropRect(), QRectF(QPointF(20, 400), QPointF(200, 550)))) << shown(*editor->cropRect());
  // A corner dragged to a sliver goes back to the rectangle from before the drag.
  const QRectF kept = *editor->cropRect();
  // Leaves a width of 3 at a height of 149, so one narrow side is enough to refuse the change.
  drag(at({200, 550}), at({23, 549}));
  EXPECT_EQ(*editor->cropRect(), kept);
  // A new sliver leaves no rectangle at all.
  drag(at({600, 100}), at({600, 100}, {3, 40}));
  // Unlike the corner drag, this does not bring the earlier rectangle back: starting outside had
  // already given it up.
  EXPECT_FALSE(editor->cropRect());

  // Undo with a rectangle shown only drops it.
  drag(at({100, 100}), at({400, 300}));
  editor->_undo();
  EXPECT_FALSE(editor->cropRect());
  EXPECT_TRUE(editor->edit().steps().empty());
}

TEST_F(PhotoEditorScreen, TurnCutUndoUndoGivesBackTheFirstBaseWithItsMarks) {
  drag(at({100, 100}), at({300, 200}));
  ASSERT_EQ(editor->edit().ops().size(), 1u);
  editor->_turn();
  settleBusy();
  EXPECT_EQ(editor->edit().base().size(), QSize(600, 800));
  // The turn painted the stroke into the new base, so the list is empty until undo returns the old
  // base with its marks.
  EXPECT_TRUE(editor->edit().ops().empty());
  editor->_pickTool(_Tool::crop);
  drag(at({100, 100}), at({400, 500}));
  ASSERT_TRUE(test::wait(editor->_applyCrop()));
  EXPECT_NEAR(editor->edit().base().width(), 300, 3);
  editor->_undo();
  EXPECT_EQ(editor->edit().base().size(), QSize(600, 800));
  editor->_undo();
  EXPECT_EQ(editor->edit().base().size(), QSize(800, 600));
  ASSERT_EQ(editor->edit().ops().size(), 1u);
  EXPECT_EQ(editor->edit().ops()[0].tool, _Tool::pen);
  // Cut over the whole photo only drops the rectangle.
  drag(at({0, 0}, {-10, -10}), at({800, 600}, {10, 10}));
  // Succeeds although nothing is cut, and adds no step to the history.
  ASSERT_TRUE(test::wait(editor->_applyCrop()));
  EXPECT_FALSE(editor->cropRect());
  EXPECT_EQ(editor->edit().steps().size(), 1u);  // the stroke's
}

TEST_F(PhotoEditorScreen, DoneGivesTheInputUntouchedAfterUndoingEverything) {
  drag(at({100, 100}), at({300, 200}));
  editor->_undo();
  editor->_done();
  test::waitUntil([this] { return result.has_value(); });
  ASSERT_TRUE(result && result->canConvert<PhotoResult>());
  // Equal bytes show that the input is passed through and not encoded again, although a mark had
  // been made and undone.
  EXPECT_EQ(result->value<PhotoResult>().bytes, input);
  EXPECT_EQ(result->value<PhotoResult>().mime, "image/png");
}

TEST_F(PhotoEditorScreen, DoneWithACropShownCutsFirst) {
  editor->_pickTool(_Tool::crop);
  drag(at({100, 100}), at({300, 250}));
  editor->_done();
  test::waitUntil([this] { return result.has_value(); });
  ASSERT_TRUE(result && result->canConvert<PhotoResult>());
  QImage sent;
  // No format is named, so the picture is recognised by its content, whether it was sent as PNG or
  // JPEG.
  ASSERT_TRUE(sent.loadFromData(result->value<PhotoResult>().bytes));
  EXPECT_NEAR(sent.width(), 200, 3);
  EXPECT_NEAR(sent.height(), 150, 3);
}

TEST(PhotoEditorEntry, AnUndecodablePhotoSaysSoAndOpensNothing) {
  appLanguage().setValue("en");
  QWidget window;
  window.resize(400, 400);
  auto* stack = new Navigator(&window);
  stack->resize(400, 400);
  auto* page = new ZvPage;
  stack->open(page);
  window.show();
  const std::optional<PhotoResult> result = test::wait(editPhoto(page, QByteArray("no picture")));
  EXPECT_FALSE(result);
  // Just the starting page is on the stack, so no editor was pushed before decoding failed.
  EXPECT_EQ(stack->depth(), 1);
  bool said = false;
  for (QLabel* label : window.findChildren<QLabel*>()) said = said || label->text() == "This photo cannot be edited.";
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace zv
