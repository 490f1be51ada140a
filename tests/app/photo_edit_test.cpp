/*
 * Checks the photo editing core without a window: decoding, sizes, painting, hiding, the undo
 * history and the final encoding. Test pictures are built in memory, compressed through a buffer
 * where bytes are needed, and judged by size, type or single pixels. Marks travel as ops that the
 * renderer paints onto a base image. The encoding test changes a global host bridge and waiting
 * time, and has to put both back.
 */
#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>
#include <zlib.h>

#include "net/host_bridge.h"
#include "qt_print.h"
#include "ui/status/photo_edit.h"
#include "wait.h"

namespace zv {
namespace {

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

QImage filled(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

_Op makeOp(_Tool tool, QRgb colour, qreal width, std::vector<QPointF> points, QString text = {}) {
  _Op op;
  op.tool = tool;
  op.colour = colour;
  op.width = width;
  op.points = std::move(points);
  op.text = std::move(text);
  return op;
}

// A PNG whose header claims a picture far past the reader's allocation limit.
QByteArray hugePngHeader() {
  QByteArray png = encoded(filled(1, 1, Qt::red), "PNG");
  // Writes four bytes, highest first, as PNG stores its numbers: 60000 is 0xEA60, so the bytes
  // become 00 00 EA 60.
  const auto put = [&](int at, quint32 value) {
    for (int i = 0; i < 4; ++i) png[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
  };
  put(16, 60000);  // IHDR width
  put(20, 60000);  // IHDR height
  // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and sits
  // right behind them at 29. It must follow both size writes, or the header would be refused for
  // its checksum and the size would go untested.
  put(29, quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17)));
  return png;
}

TEST(PhotoEdit, DecodingKeepsTheLongSideWithinBoundsAndPutsTransparencyOnWhite) {
  // The long side shrinks to 1600 and the other follows: 4000 x 3000 is scaled by 0.4, and 1000 *
  // 1600 / 3000 = 533.3 gives 533. Smaller pictures are not enlarged.
  const QByteArray big = encoded(filled(4000, 3000, Qt::blue), "JPEG");
  EXPECT_EQ(decodeNow(big).size(), QSize(1600, 1200));
  EXPECT_EQ(decodeNow(encoded(filled(1000, 3000, Qt::blue), "JPEG")).size(), QSize(533, 1600));
  EXPECT_EQ(decodeNow(encoded(filled(300, 200, Qt::blue), "PNG")).size(), QSize(300, 200));

  QImage clear(40, 20, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  // Qt::transparent has black colour values, so merely dropping the alpha would give black here,
  // not white.
  const QImage base = decodeNow(encoded(clear, "PNG"));
  ASSERT_FALSE(base.isNull());
  EXPECT_EQ(base.pixel(5, 5), qRgb(255, 255, 255));

  // Untouched, the big photo leaves exactly as it came, with the type of its first bytes.
  const PhotoResult untouched = untouchedResult(big);
  EXPECT_EQ(untouched.bytes, big);
  EXPECT_EQ(untouched.mime, "image/jpeg");
  const QByteArray png = encoded(filled(10, 10, Qt::red), "PNG");
  EXPECT_EQ(untouchedResult(png).mime, "image/png");
}

TEST(PhotoEdit, BytesThatAreNoUsablePictureGiveNothing) {
  // The last case ends inside the first chunk: signature and header chunk take 33 bytes, and 30
  // are kept.
  const QByteArray cases[] = {QByteArray(), QByteArray("not a photo at all"), hugePngHeader(),
                              encoded(filled(10, 10, Qt::red), "PNG").left(30)};
  for (const QByteArray& bytes : cases) EXPECT_TRUE(decodeNow(bytes).isNull()) << bytes.size();
  EXPECT_TRUE(test::wait(_decode(QByteArray("nope"))).isNull());
}

TEST(PhotoEdit, SizesFollowTheLongSide) {
  // The medium pen fits 0.8 % of the long side, rounded: 12.8 gives 13. The highlighter is three
  // times as wide: 38.4 gives 38. On a 100 px photo the small pen would be under one pixel, so 2
  // is a lower limit.
  const struct {
    _Tool tool;
    int size, longSide;
    qreal width;
  } strokes[] = {{_Tool::pen, 0, 1600, 6},         {_Tool::pen, 1, 1600, 13},        {_Tool::pen, 2, 1600, 26},
                 {_Tool::highlight, 0, 1600, 19},  {_Tool::highlight, 1, 1600, 38},  {_Tool::highlight, 2, 1600, 77},
                 {_Tool::arrow, 1, 1600, 13},      {_Tool::pen, 0, 100, 2}};
  for (const auto& c : strokes) EXPECT_EQ(strokeWidthFor(c.tool, c.size, c.longSide), c.width) << c.size;
  EXPECT_EQ(textSizeFor(0, 1600), 48);
  EXPECT_EQ(textSizeFor(1, 1600), 72);
  EXPECT_EQ(textSizeFor(2, 1600), 112);
  EXPECT_EQ(textSizeFor(0, 100), 16);
  EXPECT_EQ(pixelBlockFor(1600), 46);
  EXPECT_EQ(pixelBlockFor(300), 10);
}

TEST(PhotoEdit, TurningMovesTheTopLeftPixelToTheTopRight) {
  QImage base = filled(1600, 1200, Qt::white);
  base.setPixel(0, 0, qRgb(255, 0, 0));
  // A clockwise quarter turn sends (x, y) to (height - 1 - y, x), so (0, 0) lands on (1199, 0).
  const QImage turned = renderNow(base, {}, std::nullopt, true);
  ASSERT_EQ(turned.size(), QSize(1200, 1600));
  EXPECT_EQ(turned.pixel(1199, 0), qRgb(255, 0, 0));
  EXPECT_EQ(turned.pixel(0, 0), qRgb(255, 255, 255));

  const QImage cut = renderNow(base, {}, QRectF(0, 0, 100.4, 50.6));
  EXPECT_EQ(cut.size(), QSize(100, 51));
  EXPECT_EQ(cut.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(PhotoEdit, HidingPaintsHardBlocksOfTheLongSidesSize) {
  // A horizontal ramp: every block averages to its own shade.
  QImage ramp(1600, 1200, QImage::Format_RGB32);
  for (int x = 0; x < ramp.width(); ++x)
    for (int y = 0; y < ramp.height(); ++y) ramp.setPixel(x, y, qRgb(x % 256, 0, 0));
  // A long side of 1600 gives 46 px blocks, so 460 x 92 is exactly ten blocks across and two down.
  const QImage hidden = pixelateNow(ramp, {}, QRect(0, 0, 460, 92));
  ASSERT_EQ(hidden.size(), ramp.size());
  for (int block = 0; block < 10; ++block) {
    const QRgb first = hidden.pixel(block * 46, 0);
    EXPECT_EQ(hidden.pixel(block * 46 + 45, 91), first) << block;
    // The pixel just left of a block must have another shade: block 0 averages reds 0 to 45, about
    // 22, and block 1 reds 46 to 91, about 68. Smooth enlarging would blur this edge.
    if (block > 0) { EXPECT_NE(hidden.pixel(block * 46 - 1, 0), first) << block; }
  }
  EXPECT_EQ(hidden.pixel(470, 0), ramp.pixel(470, 0));  // outside the rectangle nothing changes

  // A narrow rectangle in a small photo is one block of the 10 px minimum wide.
  const QImage small = pixelateNow(ramp.copy(0, 0, 300, 200), {}, QRect(10, 10, 4, 30));
  EXPECT_EQ(small.pixel(10, 10), small.pixel(13, 39));
}

TEST(PhotoEdit, MarksPaintAsTheirToolSays) {
  // A pen tap leaves a round dot as wide as the stroke.
  QImage dot = renderNow(filled(100, 100, Qt::white), {makeOp(_Tool::pen, 0xFF3B82F6, 20, {{50, 50}})});
  EXPECT_EQ(dot.pixel(50, 50), qRgb(0x3B, 0x82, 0xF6));
  EXPECT_EQ(dot.pixel(50, 42), qRgb(0x3B, 0x82, 0xF6));
  EXPECT_EQ(dot.pixel(50, 35), qRgb(255, 255, 255));

  // The arrow's shaft stops 2.4 widths before the tip; the head is a triangle from the tip.
  const ArrowShape arrow = arrowShape(makeOp(_Tool::arrow, 0xFFEF4444, 10, {{100, 100}, {300, 200}, {500, 100}}));
  // The middle point is ignored: the shaft runs from the first point towards the last.
  EXPECT_EQ(arrow.shaft.p1(), QPointF(100, 100));
  EXPECT_NEAR(arrow.shaft.p2().x(), 476, 1e-9);
  EXPECT_NEAR(arrow.shaft.p2().y(), 100, 1e-9);
  EXPECT_EQ(arrow.head[0], QPointF(500, 100));
  // The head's sides are 4 widths long, 40 here, and open 0.45 radians to either side of the
  // shaft.
  EXPECT_NEAR(arrow.head[1].x(), 500 - 40 * std::cos(0.45), 1e-9);
  EXPECT_NEAR(arrow.head[2].y(), 100 - 40 * std::sin(0.45), 1e-9);

  // The highlighter multiplies: white under it takes its colour, black stays black.
  QImage half = filled(100, 100, Qt::white);
  // The unnamed painter is destroyed at the end of this statement, so painting is finished before
  // the image is read.
  QPainter(&half).fillRect(0, 0, 50, 100, Qt::black);
  const QImage marked = renderNow(half, {makeOp(_Tool::highlight, 0xFFFACC15, 30, {{10, 50}, {90, 50}})});
  EXPECT_EQ(marked.pixel(30, 50), qRgb(0, 0, 0));
  EXPECT_NE(marked.pixel(70, 50), qRgb(255, 255, 255));
  EXPECT_GT(qRed(marked.pixel(70, 50)), 200);
}

TEST(PhotoEdit, TextIsOutlinedAgainstItsColour) {
  const struct {
    QRgb colour;
    QRgb outline;
  } cases[] = {{kNearBlack, qRgb(255, 255, 255)}, {0xFFEF4444, qRgb(0x11, 0x11, 0x11)},
               {0xFFFFFFFF, qRgb(0x11, 0x11, 0x11)}};
  for (const auto& c : cases) {
    const _Op text = makeOp(_Tool::text, c.colour, 72, {{20, 60}}, "HELLO");
    const QRectF box = text.textBox();
    // The point marks the vertical middle of the box: the height is 86.4, so the top is 60 - 43.2
    // = 16.8.
    EXPECT_EQ(box.top(), 60 - 72 * 1.2 / 2);
    EXPECT_EQ(box.height(), 72 * 1.2);
    EXPECT_GT(box.width(), 100);
    // Mid grey equals none of the expected outlines, so a match has to come from the painted text.
    const QImage painted = renderNow(filled(400, 120, QColor(128, 128, 128)), {text});
    bool outline = false;
    for (int x = 0; x < painted.width() && !outline; ++x)
      for (int y = 0; y < painted.height() && !outline; ++y) outline = painted.pixel(x, y) == c.outline;
    EXPECT_TRUE(outline) << std::hex << c.colour;
  }
}

TEST(PhotoEdit, UndoKeepsSixBakesAndRestoresMarksAsOps) {
  PhotoEdit edit(filled(40, 30, Qt::white));
  const _Op first = makeOp(_Tool::box, 0xFFEF4444, 2, {{1, 1}, {10, 10}});
  edit.append(first);
  std::vector<QImage> bases{edit.base()};
  // Seven bakes exceed the six that are kept, so the oldest goes, along with the box appended
  // before it. The marks made after bake 1 belong to its picture and have to survive.
  for (int bake = 1; bake <= 7; ++bake) {
    bases.push_back(filled(40 + bake, 30, Qt::white));
    edit.takeBake(bases.back());
    if (bake == 1) {
      edit.append(makeOp(_Tool::pen, 0xFF22C55E, 2, {{5, 5}}));
      // Index 0 is the pen mark, because the bake emptied the op list.
      edit.replace(0, edit.ops()[0].copyWith(QPointF(8, 8)));
    }
  }
  EXPECT_EQ(std::count_if(edit.steps().begin(), edit.steps().end(), [](const _Step& s) { return s.base.has_value(); }),
            6);
  // Six undos take back bakes 7 to 2 and land on the picture of bake 1, 40 + 1 = 41 wide.
  for (int undo = 0; undo < 6; ++undo) ASSERT_TRUE(edit.undo());
  // Back at the first bake's base, whose later marks return as separate ops; further back is gone.
  EXPECT_EQ(edit.base().width(), 41);
  ASSERT_EQ(edit.ops().size(), 1u);
  EXPECT_EQ(edit.ops()[0].points.front(), QPointF(8, 8));
  ASSERT_TRUE(edit.undo());
  EXPECT_EQ(edit.ops()[0].points.front(), QPointF(5, 5));
  ASSERT_TRUE(edit.undo());
  EXPECT_TRUE(edit.ops().empty());
  EXPECT_FALSE(edit.undo());
}

TEST(PhotoEdit, ReplacedAndRemovedOpsComeBackInPlace) {
  PhotoEdit edit(filled(40, 30, Qt::white));
  for (int i = 0; i < 3; ++i) edit.append(makeOp(_Tool::text, 0xFFEF4444, 16, {{1.0 * i, 1}}, QString::number(i)));
  const _Op middle = edit.ops()[1];
  // An empty optional keeps the old points, so the text alone changes.
  edit.replace(1, middle.copyWith(std::nullopt, "changed"));
  EXPECT_FALSE(edit.ops()[1].sameAs(middle));
  edit.remove(1);
  ASSERT_EQ(edit.ops().size(), 2u);
  edit.undo();
  EXPECT_EQ(edit.ops()[1].text, "changed");
  edit.undo();
  EXPECT_TRUE(edit.ops()[1].sameAs(middle));
  EXPECT_EQ(edit.ops()[2].text, "2");
}

// A host whose "toJpeg" answers as told.
struct JpegHost {
  // Installs itself as the global host bridge for as long as the object lives, so each block below
  // gets its own host and leaves none behind.
  explicit JpegHost(std::function<void(std::unique_ptr<MethodResult>)> answer) {
    messenger.setHandler("zelvoran/crypto", [answer](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (call.method != "toJpeg") return result->notImplemented();
      const auto* args = call.arguments.as<ChannelMap>();
      EXPECT_TRUE(args && args->at("quality") == ChannelValue(std::int32_t{85}));
      answer(std::move(result));
    });
    setHostBridge(&messenger, nullptr);
  }
  // Runs before the messenger member is destroyed, so the bridge does not keep a dangling pointer.
  ~JpegHost() { setHostBridge(nullptr, nullptr); }
  Messenger messenger;
};

TEST(PhotoEdit, TheFinalEncodingIsPngUnlessTheHostGivesJpegBytes) {
  const QImage base = filled(64, 48, Qt::white);
  const std::vector<_Op> ops{makeOp(_Tool::pen, 0xFFEF4444, 4, {{5, 5}, {40, 40}})};
  // Uses EXPECT because ASSERT cannot return from a lambda with a value; a missing result becomes
  // an empty type and fails the comparison too.
  const auto typeOf = [&] {
    const std::optional<PhotoResult> result = test::wait(finalEncoding(base, ops));
    EXPECT_TRUE(result.has_value());
    return result ? result->mime : QString();
  };
  EXPECT_EQ(typeOf(), "image/png");  // no host at all
  {
    JpegHost host([](std::unique_ptr<MethodResult> result) { result->success(ChannelBytes{}); });
    EXPECT_EQ(typeOf(), "image/png");
  }
  {
    JpegHost host([](std::unique_ptr<MethodResult> result) { result->error("failed", "no encoder"); });
    EXPECT_EQ(typeOf(), "image/png");
  }
  {
    JpegHost host([](std::unique_ptr<MethodResult> result) { result->notImplemented(); });
    EXPECT_EQ(typeOf(), "image/png");
  }
  {
    // Holding the result leaves the call open. It is declared before the host, so it outlives the
    // handler that refers to it.
    std::unique_ptr<MethodResult> kept;  // a host that never answers
    setJpegWaitForTesting(std::chrono::milliseconds(50));
    JpegHost host([&kept](std::unique_ptr<MethodResult> result) { kept = std::move(result); });
    EXPECT_EQ(typeOf(), "image/png");
    setJpegWaitForTesting(std::chrono::milliseconds(10000));
  }
  {
    JpegHost host([](std::unique_ptr<MethodResult> result) { result->success(ChannelBytes{0xFF, 0xD8, 0xFF}); });
    const std::optional<PhotoResult> result = test::wait(finalEncoding(base, ops));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mime, "image/jpeg");
    EXPECT_EQ(result->bytes, QByteArray("\xFF\xD8\xFF"));
  }
  const std::optional<PhotoResult> png = test::wait(finalEncoding(base, ops));
  ASSERT_TRUE(png);
  QImage back;
  ASSERT_TRUE(back.loadFromData(png->bytes, "PNG"));
  EXPECT_EQ(back.size(), QSize(64, 48));
  // (22, 22) lies on the diagonal stroke from (5, 5) to (40, 40), so the marks are in the PNG as
  // well.
  EXPECT_EQ(back.pixel(22, 22), qRgb(0xEF, 0x44, 0x44));
  EXPECT_FALSE(test::wait(finalEncoding(QImage(), ops)).has_value());
}

}  // namespace
}  // namespace zv
