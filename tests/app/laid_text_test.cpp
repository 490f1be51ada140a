/*
 * Checks drawLaidText against QPainter::drawText pixel by pixel, and the helpers that turn line
 * breaks into separators or spaces. The pictures come from painted, which starts a fresh white
 * image with a fixed pen, so two of them differ just where the drawing calls differ. The table of
 * cases draws each text twice, so that the second pass can be served from what the first one left
 * in the cache. A later test repeats a drawing on another thread and pushes many texts through the
 * cache. The line break test draws nothing and stands outside the font-loading fixture.
 */
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/text_lines.h"
#include "qt_print.h"
#include "test_paths.h"
#include "ui/kit/controls.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/laid_text.h"

namespace zv {
namespace {

QImage painted(const std::function<void(QPainter&)>& paint) {
  QImage image(240, 90, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QColor(20, 30, 40));
  paint(p);
  return image;
}

struct Case {
  const char* what;
  QFont font;
  QRectF box;
  int flags;
  QString text;
  // Zero is still a width to cut to, so a whole text needs a negative value.
  qreal cutTo;  // < 0: whole
};

class LaidTextTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the fonts are loaded when the cases build
  // theirs.
  static void SetUpTestSuite() { loadAppFonts(QString::fromUtf8(zv::test::assetsDir())); }
};

// A laid text paints the pixels drawText paints with the same box and flags, the first time and from
// the cache, and gives the advance of what it drew.
TEST_F(LaidTextTest, PaintsAsDrawTextDoes) {
  const QString longText = QStringLiteral("Sawa, tutaonana kesho asubuhi saa nne kwenye ofisi ya mtaa wa Kariakoo");
  const Case cases[] = {
      {"left, centred", zvFont(15, QFont::DemiBold), {10, 10, 200, 22}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
       QStringLiteral("Neema Joseph"), -1},
      {"right", zvFont(12), {10, 10, 200, 22}, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
       QStringLiteral("00:11"), -1},
      {"trailing space", zvFont(13.5), {10, 40, 200, 20}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
       QStringLiteral("You: "), -1},
      {"cut", zvFont(13.5), {10, 40, 150, 20}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, longText, 150},
      {"cut to nothing", zvFont(13.5), {10, 40, 150, 20}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
       longText, 0},
      {"line breaks on one line", zvFont(13.5), {10, 40, 220, 20}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
       QStringLiteral("one\ntwo\r\tthree"), -1},
      {"taller than its box", zvFont(24), {10, 30, 200, 12}, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
       QStringLiteral("Karibu"), -1},
      {"icon", iconFont(icons::lock, 11), {100, 30, 16, 16}, Qt::AlignCenter, icons::lock.text(), -1},
      {"wrapped, centred", zvFont(14), {10, 0, 180, 90}, Qt::AlignHCenter | Qt::TextWordWrap, longText, -1},
      {"wrapped, bottom", zvFont(12), {10, 0, 120, 90}, Qt::AlignRight | Qt::AlignBottom | Qt::TextWordWrap,
       QStringLiteral("first line\nsecond line that wraps"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // drawText does not shorten a text, so the expected side elides it first, while drawLaidText
    // gets the whole text and the width.
    const QString drawn = c.cutTo < 0 ? c.text : QFontMetricsF(c.font).elidedText(c.text, Qt::ElideRight, c.cutTo);
    const QImage expected = painted([&](QPainter& p) {
      p.setFont(c.font);
      p.drawText(c.box, c.flags, drawn);
    });
    for (int time = 0; time < 2; ++time) {
      // Starts at a value no measured width comes near, so an advance that is never assigned fails
      // the check.
      qreal advance = -1;
      const QImage laid = painted([&](QPainter& p) { advance = drawLaidText(p, c.box, c.flags, c.font, c.text, c.cutTo); });
      EXPECT_TRUE(laid == expected) << "time " << time;
      // horizontalAdvance measures a single run, so the two wrapped cases and the one with line
      // feeds are compared by pixels alone.
      if (!(c.flags & Qt::TextWordWrap) && !drawn.contains(u'\n')) {
        EXPECT_NEAR(advance, QFontMetricsF(c.font).horizontalAdvance(drawn), 0.01);
      }
    }
  }
  // Nothing to draw.
  qreal advance = -1;
  // An empty text must leave the image blank and return 0, not the -1 set above.
  EXPECT_TRUE(painted([&](QPainter& p) { advance = drawLaidText(p, {10, 10, 100, 20}, 0, zvFont(12), QString()); }) ==
              painted([](QPainter&) {}));
  EXPECT_EQ(advance, 0);
}

// Workers lay their texts out afresh, with the same pixels; the cache stays bounded.
TEST_F(LaidTextTest, WorkersDrawTooAndTheCacheIsBounded) {
  const QFont font = zvFont(13.5);
  const QRectF box(10, 10, 200, 22);
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  const QImage onUi = painted([&](QPainter& p) { drawLaidText(p, box, flags, font, QStringLiteral("Habari za asubuhi")); });
  QImage onWorker;
  // The thread writes onWorker through a reference, so the join has to come before the comparison.
  std::thread worker([&] {
    onWorker = painted([&](QPainter& p) { drawLaidText(p, box, flags, font, QStringLiteral("Habari za asubuhi")); });
  });
  worker.join();
  EXPECT_TRUE(onWorker == onUi);

  // 2000 different texts, far more than the 512 that may be kept; the picture itself is dropped.
  painted([&](QPainter& p) {
    for (int i = 0; i < 2000; ++i) drawLaidText(p, box, flags, font, QString::number(i));
  });
  // Without this lower bound a cache that keeps nothing would pass too.
  EXPECT_GT(laidTextsKept(), 0);
  EXPECT_LE(laidTextsKept(), 512);
}

// Line breaks of a person's text: where a laid text breaks its lines, and the text on one line.
TEST(TextLines, EveryKindOfBreakStartsALineOrIsOneSpace) {
  const QString ls(QChar::LineSeparator);
  struct Case {
    const char* what;
    QString text;
    QString broken;  // brokenLines
    QString single;  // brokenLines on a single line
    QString one;     // oneLine
  };
  // brokenLines swaps unit for unit: in "\r\n" the return becomes a space and the feed a
  // separator, so 4 units stay 4. oneLine folds that pair into one space, giving 3, and leaves a
  // tab alone.
  const Case cases[] = {
      {"no break", "Habari\tza asubuhi", "Habari za asubuhi", "Habari za asubuhi", "Habari\tza asubuhi"},
      {"line feed", "a\nb", "a" + ls + "b", "a b", "a b"},
      {"carriage return and line feed", "a\r\nb", "a " + ls + "b", "a  b", "a b"},
      {"lone carriage return", "a\rb", "a" + ls + "b", "a b", "a b"},
      {"line separator", "a" + ls + "b", "a" + ls + "b", "a b", "a b"},
      {"paragraph separator", QStringLiteral("a\u2029b"), "a" + ls + "b", "a b", "a b"},
      {"breaks at both ends", "\r\n\ra\n", " " + ls + ls + "a" + ls, "   a ", "  a "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(brokenLines(c.text), c.broken);
    EXPECT_EQ(brokenLines(c.text, true), c.single);
    EXPECT_EQ(oneLine(c.text), c.one);
    // Positions in the text keep their meaning where it is laid out.
    EXPECT_EQ(brokenLines(c.text).size(), c.text.size());
  }
}

}  // namespace
}  // namespace zv
