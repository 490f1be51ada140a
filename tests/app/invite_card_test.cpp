// The invitation card: the column's height budget, the title's fitting, and whole cards (wedding,
// funeral, bare event) read back from their pixels.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <qrencode.h>

#include "community/invite_card.h"
#include "base/lang.h"
#include "qt_print.h"
#include "test_paths.h"
#include "time_zone.h"
#include "ui/kit/fonts.h"

namespace zv {
namespace {

class InviteCardTest : public ::testing::Test {
 protected:
  const test::TimeZoneScope zone_;  // local dates here are East Africa Time
  static void SetUpTestSuite() { loadAppFonts(test::assetsDir()); }
  void SetUp() override { appLanguage().setValue("en"); }
  void TearDown() override { appLanguage().setValue("sw"); }

  static QImage photo() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0xA0, 0x40));
    return image;
  }

  static Json wedding() {
    return Json::parse(R"({"id": 41, "kind": "harusi", "title": "Harusi ya Neema na Juma",
      "starts_at": "2025-08-16 16:00", "venue": "Diamond Jubilee Hall", "invite_code": "karibu",
      "organiser": {"name": "Neema Joseph"}})");
  }

  // Every module of the code matches the card's pixels at the module centres.
  static void expectQr(const InviteCard& card, const QString& link) {
    QRcode* code = QRcode_encodeString(link.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_TRUE(code);
    ASSERT_FALSE(card.qr.isEmpty());
    const qreal module = card.qr.width() / code->width;
    int wrong = 0;
    for (int y = 0; y < code->width; ++y)
      for (int x = 0; x < code->width; ++x) {
        const QPoint centre(qFloor(card.qr.left() + (x + 0.5) * module), qFloor(card.qr.top() + (y + 0.5) * module));
        const bool dark = qGray(card.image.pixel(centre)) < 128;
        if (dark != bool(code->data[y * code->width + x] & 1)) ++wrong;
      }
    QRcode_free(code);
    EXPECT_EQ(wrong, 0);
    // The white backing reaches 14 px around the code.
    EXPECT_EQ(card.image.pixel(QPointF(card.qr.topLeft() - QPointF(7, 7)).toPoint()), qRgb(255, 255, 255));
  }
};

TEST_F(InviteCardTest, HeightBudgetShrinksQrThenPhotoThenQr) {
  struct Case {
    const char* what;
    qreal title;  // title block height; the rest is fixed below
    bool photo, link;
    int r, q;
  };
  // Besides the title: header 38.08, kind 51.52, date 44.8, venue 40.32, answer 31.36. With a photo
  // of 130 and a code of 230 the column is 974.08 + the title.
  const qreal title = 98.56;
  const std::vector<Case> cases = {
      {"short everything fits", title, true, true, 130, 230},
      {"the QR code shrinks first", title + 40, true, true, 130, 200},
      {"down to 180, then the photo", title + 100, true, true, 110, 180},
      {"the photo down to 80, then the QR code again", title + 180, true, true, 80, 160},
      {"nothing left to shrink", title + 400, true, true, 80, 130},
      {"no link: only the photo", title + 350, true, false, 100, 0},
      {"no photo: only the QR code", title + 370, false, true, 0, 190},
      {"no photo, too tall", title + 450, false, true, 0, 130},
  };
  for (const Case& c : cases) {
    const InviteHeights h{38.08, 51.52, c.title, 44.8, 40.32, 31.36};
    const InviteColumn column = inviteColumn(h, c.photo, c.link);
    EXPECT_EQ(column.photoRadius, c.r) << c.what;
    EXPECT_EQ(column.qrSize, c.q) << c.what;
    EXPECT_DOUBLE_EQ(column.total, inviteTotal(h, column.photoRadius, column.qrSize)) << c.what;
    if (column.total <= 1090)
      EXPECT_DOUBLE_EQ(column.top, 110 + (1090 - column.total) / 2) << c.what;
    else
      EXPECT_DOUBLE_EQ(column.top, 110) << c.what;
  }
  // The parts of the total: photo 2r + 60, texts with their gaps, QR 40 + q + 44 (40 without one).
  const InviteHeights h{10, 20, 30, 40, 50, 60};
  EXPECT_DOUBLE_EQ(inviteTotal(h, 0, 0), 10 + 14 + 20 + 20 + 30 + 34 + 24 + 34 + 40 + 8 + 50 + 40 + 60);
  EXPECT_DOUBLE_EQ(inviteTotal(h, 130, 230) - inviteTotal(h, 0, 0), 2 * 130 + 60 + 230 + 44);
  // A short column is centred between 110 and 1200.
  const InviteColumn bare = inviteColumn(h, false, false);
  EXPECT_DOUBLE_EQ(bare.top + bare.total / 2, (110 + 1200) / 2.0);
}

TEST_F(InviteCardTest, TitleFitsFrom88DownTo40) {
  const InviteText short_ = fitInviteTitle("Harusi");
  EXPECT_EQ(short_.size, 88);
  EXPECT_EQ(short_.lines.size(), 1);
  // Longer titles step down by 6 until they take at most three lines.
  const QString longer = QString("Sherehe ya kuwakaribisha wageni wetu wapendwa");
  const InviteText fitted = fitInviteTitle(longer);
  EXPECT_LT(fitted.size, 88);
  EXPECT_EQ((88 - int(fitted.size)) % 6, 0);
  EXPECT_LE(fitted.lines.size(), 3);
  EXPECT_GT(_text(longer, Qt::black, fitted.size + 6, 860, {false, 4, true, 0, 700}).needed, 3);
  // Far too long even at 40: four lines, the last ending with "...".
  const InviteText cut = fitInviteTitle(QString("Maneno mengi sana ").repeated(40));
  EXPECT_EQ(cut.size, 40);
  EXPECT_EQ(cut.lines.size(), 4);
  EXPECT_TRUE(cut.lines.last().endsWith("..."));
  EXPECT_DOUBLE_EQ(cut.height, 4 * 1.12 * 40);
}

TEST_F(InviteCardTest, WeddingWithCoverAndCode) {
  const QString link = "https://zelvoran.example/chat/dashboard?event=41&code=karibu";
  const InviteCard card = drawInviteCard(wedding(), photo(), link);
  EXPECT_EQ(card.image.size(), QSize(1080, 1350));
  EXPECT_EQ(card.header, QString("YOU ARE INVITED"));
  EXPECT_EQ(card.kind, QString("Wedding"));
  EXPECT_EQ(card.date, QString("Saturday, 16 August 2025, 16:00"));
  EXPECT_EQ(card.answer, QString("Scan to answer and get your ticket"));
  EXPECT_EQ(card.organiser, QString("Karibu sana  ·  Neema Joseph  ·  Zelvoran"));
  EXPECT_EQ(card.titleSize, 88);
  EXPECT_GE(card.column.photoRadius, 80);
  EXPECT_GE(card.column.qrSize, 130);
  EXPECT_EQ(card.organiserTop, 1230);
  expectQr(card, link);
  // The photo fills the circle at its centre, inside the gold ring.
  const QPoint centre(540, qRound(card.column.top + card.column.photoRadius + 8));
  EXPECT_EQ(card.image.pixelColor(centre), QColor(0x20, 0xA0, 0x40));

  // The PNG decodes to the same size.
  const std::optional<QByteArray> png = inviteCardPng(wedding(), photo(), link);
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->startsWith("\x89PNG"));
  EXPECT_EQ(QImage::fromData(*png, "PNG").size(), QSize(1080, 1350));

  appLanguage().setValue("sw");
  const InviteCard swahili = drawInviteCard(wedding(), photo(), link);
  EXPECT_EQ(swahili.header, QString("UMEALIKWA"));
  EXPECT_EQ(swahili.answer, QString("Scan kujibu na kupata tiketi yako"));
  EXPECT_EQ(swahili.organiser, QString("Karibu sana  ·  Neema Joseph  ·  Zelvoran"));
}

TEST_F(InviteCardTest, FuneralWithoutCodeAndBareEvent) {
  const Json funeral = Json::parse(R"({"id": 3, "kind": "msiba", "title": "Msiba wa Mzee Juma",
    "starts_at": "2025-06-14T13:00:00Z", "organiser": {"name": "Familia ya Juma"}})");
  const InviteCard card = drawInviteCard(funeral, QImage(), std::nullopt);
  EXPECT_EQ(card.image.size(), QSize(1080, 1350));
  EXPECT_EQ(card.header, QString("NOTICE"));
  EXPECT_EQ(card.answer, QString("More details on Zelvoran"));
  EXPECT_EQ(card.organiser, QString("Familia ya Juma  ·  Zelvoran"));
  EXPECT_TRUE(card.qr.isEmpty());
  EXPECT_EQ(card.column.photoRadius, 0);
  EXPECT_EQ(card.column.qrSize, 0);
  EXPECT_EQ(card.date, QString("Saturday, 14 June 2025, 16:00"));

  // A mourning kind with a link still gets the code and the scanning line.
  const QString link = "https://z.example/chat/dashboard?event=3&code=pole";
  const InviteCard linked = drawInviteCard(Json::parse(R"({"id": 3, "kind": "arobaini"})"), QImage(), link);
  EXPECT_EQ(linked.header, QString("NOTICE"));
  EXPECT_EQ(linked.answer, QString("Scan to answer and get your ticket"));
  expectQr(linked, link);

  // A bare record: no photo, venue, link, title or readable date; still the whole card.
  const InviteCard bare = drawInviteCard(Json::parse(R"({"starts_at": "later"})"), QImage(), std::nullopt);
  EXPECT_EQ(bare.image.size(), QSize(1080, 1350));
  EXPECT_EQ(bare.header, QString("YOU ARE INVITED"));
  EXPECT_EQ(bare.kind, QString("Event"));
  EXPECT_EQ(bare.date, QString());
  EXPECT_EQ(bare.answer, QString("Answer on Zelvoran and get your ticket"));
  EXPECT_EQ(bare.organiser, QString("Karibu sana  ·    ·  Zelvoran"));
  EXPECT_DOUBLE_EQ(bare.column.top + bare.column.total / 2, 655);
  EXPECT_EQ(bare.organiserTop, 1230);
  // The frames are drawn in gold at their places.
  EXPECT_EQ(bare.image.pixelColor(41, 675).rgb(), QColor(0xC9, 0x96, 0x1A).rgb());
}

TEST_F(InviteCardTest, QrUsesLevelMAndTheSmallestVersion) {
  const QString link = "https://zelvoran.example/chat/dashboard?event=41&code=karibu";
  const auto rows = qrModules(link);
  QRcode* code = QRcode_encodeString(link.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  ASSERT_TRUE(code);
  EXPECT_EQ(int(rows.size()), code->width);
  EXPECT_EQ(code->version, 4);  // 61 bytes at level M
  QRcode_free(code);
  EXPECT_TRUE(qrModules(QString()).empty());
  EXPECT_TRUE(qrModules(QString(3000, 'x')).empty()) << "too long for any version";
}

}  // namespace
}  // namespace zv
