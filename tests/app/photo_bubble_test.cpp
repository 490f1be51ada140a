// The photo body against the fake server: low-data placeholder and the photo after one tap, photos
// already on the device shown without a tap, the server's message on the retry button, pictures that
// do not decode (damaged or too large), and the viewer whose save button saves the bytes shown.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <zlib.h>

#include "chat_fixture.h"
#include "net/data_saver.h"
#include "base/lang.h"
#include "media/save_media.h"
#include "net/media_cache.h"
#include "base/private_files.h"
#include "qt_print.h"
#include "ui/thread/media/photo_bubble.h"
#include "ui/thread/media/photo_viewer.h"
#include "ui/kit/picture_decode.h"
#include "ui/thread/media/save_button.h"

namespace zv {
namespace {

using dev::Control;
using State = PhotoBubble::State;
using test::wait;

// Encodes one flat colour in memory. PNG loses nothing, and the known width and height let the
// tests work out the expected bubble size.
QByteArray pngOf(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

// A PNG whose header claims a size of its own (the CRC kept right), with no picture data behind it.
QByteArray claimedPng(quint32 width, quint32 height) {
  QByteArray png = pngOf(1, 1, Qt::red);
  // Writes 32 bits with the highest byte first, the order PNG uses for its numbers.
  auto put = [&png](int at, quint32 v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
  };
  // The header's data begins after 8 bytes of signature, 4 of length and 4 of type, so width is at
  // 16 and height at 20.
  put(16, width);
  put(20, height);
  // The checksum covers the type and the 13 data bytes, 17 in all from offset 12, and is stored
  // right behind them at 29. With a stale checksum the file would count as damaged, and the size
  // limit would not be what is tested.
  put(29, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17)));
  return png;
}

// Amina sends and Baraka looks: the bubbles are built on his core, so each photo has to come
// through the server or from his own cache.
class PhotoBubbleTest : public test::ChatFixture {
 protected:
  // The media, private and picture folders are pointed into a temporary folder before the cores
  // load, so nothing touches the real ones. Pictures kept from an earlier test are dropped, or a
  // bubble might show without decoding.
  void SetUp() override {
    ChatFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    appLanguage().setValue("en");
    MediaCache::setFolderForTests(dir_.filePath("media"));
    setPrivateFilesFolderForTests(dir_.filePath("private"));
    setPicturesFolderForTests(dir_.filePath("Pictures"));
    clearKeptPictures();
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    wait(amina().core->load());
    wait(baraka().core->load());
    window_.resize(500, 600);
    window_.show();
  }
  // These settings are global, so each is put back for the tests that follow; an empty folder name
  // ends the redirection.
  void TearDown() override {
    dataSaverOn().setValue(false);
    MediaCache::setFolderForTests(QString());
    setPrivateFilesFolderForTests(QString());
    setPicturesFolderForTests(QString());
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // Amina sends the bytes as a photo; Baraka's copy of the message's media.
  ChatMedia sendPhoto(const QByteArray& bytes) {
    wait(amina().core->sendMedia(amina().core->thread(chat_), "image", bytes, "image/png"));
    // Baraka's core learns of the message only through this check. The media returned is his copy,
    // which is what his bubble has to open.
    wait(baraka().core->check());
    const auto& messages = baraka().core->thread(chat_)->messages;
    EXPECT_FALSE(messages.empty());
    return messages.back().media.value_or(ChatMedia{});
  }

  // The window owns the bubble, so tests can make several without deleting them.
  PhotoBubble* bubble(const ChatMedia& media) {
    auto* made = new PhotoBubble(baraka().core, baraka().core->thread(chat_), media, 300, &window_);
    made->show();
    return made;
  }

  // True as soon as loading has ended in whatever way, so each caller still has to check whether
  // the photo is shown, failed or broken.
  static bool settled(const PhotoBubble* b) {
    return test::waitUntil([b] { return b->state() != State::Loading; }, std::chrono::seconds(20));
  }

  QTemporaryDir dir_;
  QString chat_;
  QWidget window_;
};

TEST_F(PhotoBubbleTest, LowDataHoldsTheDownloadBackUntilOneTap) {
  dataSaverOn().setValue(true);
  const QByteArray png = pngOf(800, 600, Qt::darkGreen);
  const ChatMedia media = sendPhoto(png);
  // Counted after sending, so that only downloads caused by the bubbles show up in the difference.
  const int before = server_.count("api", "media");
  PhotoBubble* held = bubble(media);
  EXPECT_EQ(held->state(), State::HeldBack);
  EXPECT_EQ(held->sizeHint(), QSize(240, 150));
  // Gives a download started by mistake the time to reach the server before the count is compared.
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "media"), before);  // nothing downloaded

  QTest::mouseClick(held, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(held->state(), State::Loading);
  ASSERT_TRUE(settled(held));
  EXPECT_EQ(held->state(), State::Shown);
  EXPECT_EQ(held->sizeHint(), QSize(240, 180));  // 240 wide, the picture's shape
  EXPECT_EQ(server_.count("api", "media"), before + 1);

  // Opened in this run: a second body of the same photo shows it at once, even in low-data mode.
  PhotoBubble* again = bubble(media);
  // The bubble may be loading or already shown at this moment; the only thing ruled out is asking
  // for another tap.
  EXPECT_NE(again->state(), State::HeldBack);
  ASSERT_TRUE(settled(again));
  EXPECT_EQ(again->state(), State::Shown);
}

TEST_F(PhotoBubbleTest, APhotoOnDiskLoadsWithoutATapAndEachSizeDecodesOnce) {
  const ChatMedia media = sendPhoto(pngOf(400, 400, Qt::blue));
  // An earlier run left the sealed blob on disk; this run has opened nothing yet.
  wait(baraka().core->openMedia(baraka().core->thread(chat_), media));
  // The blob may reach the disk a little after openMedia returns, and a restart before that would
  // leave nothing to find.
  ASSERT_TRUE(test::waitUntil([&] { return MediaCache::has(media.mediaId); }, std::chrono::seconds(10)));
  // The new core has opened nothing, so the disk is the only place the photo can come from without
  // a download.
  restart(baraka());
  wait(baraka().core->load());
  dataSaverOn().setValue(true);
  const qint64 decodes = pictureDecodes();
  PhotoBubble* first = bubble(media);
  EXPECT_EQ(first->state(), State::Loading);
  ASSERT_TRUE(settled(first));
  EXPECT_EQ(first->state(), State::Shown);
  EXPECT_EQ(first->sizeHint(), QSize(240, 240));
  PhotoBubble* second = bubble(media);  // kept scaled: no second decode
  // Checked without waiting, because a picture kept at the right size can be shown while the
  // bubble is being built. The single decode counted below belongs to the first bubble.
  EXPECT_EQ(second->state(), State::Shown);
  EXPECT_EQ(pictureDecodes(), decodes + 1);
}

// The refusal holds for one request only, so the tap afterwards gets the photo. The 404 is shown
// as a sentence for the user and not as the "gone" in the reply.
TEST_F(PhotoBubbleTest, AServerErrorShowsOnTheRetryButtonAndATapTriesAgain) {
  const ChatMedia media = sendPhoto(pngOf(300, 200, Qt::yellow));
  server_.control("api", "media", Control::answer(404, R"({"success":false,"error":"gone"})", 1));
  PhotoBubble* failing = bubble(media);
  ASSERT_TRUE(settled(failing));
  EXPECT_EQ(failing->state(), State::Failed);
  EXPECT_EQ(failing->problem(), "This file is no longer available.");

  QTest::mouseClick(failing, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(failing->state(), State::Loading);
  ASSERT_TRUE(settled(failing));
  EXPECT_EQ(failing->state(), State::Shown);
}

TEST_F(PhotoBubbleTest, BytesThatAreNoPictureShowTheTextWithoutRetry) {
  // The first has a correct PNG signature followed by junk, the second has no signature at all,
  // and the third has a proper header claiming 3.6 billion pixels, which would need about 14 GB at
  // 4 bytes each.
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"damaged", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(400, 'x')},
      {"not a picture", QByteArray("hello, this is text")},
      {"too large to decode", claimedPng(60000, 60000)},
  };
  for (const auto& c : cases) {
    const ChatMedia media = sendPhoto(c.bytes);
    PhotoBubble* broken = bubble(media);
    ASSERT_TRUE(settled(broken)) << c.what;
    EXPECT_EQ(broken->state(), State::Broken) << c.what;
    EXPECT_EQ(broken->problem(), "This photo could not be opened.") << c.what;
    // The bytes arrived in full, so fetching them again could not help. The count is taken after
    // the first load and must not grow with the tap.
    const int downloads = server_.count("api", "media");
    QTest::mouseClick(broken, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(broken->state(), State::Broken) << c.what;
    EXPECT_EQ(server_.count("api", "media"), downloads) << c.what;
  }
  // The size check comes before any pixel is made.
  EXPECT_TRUE(decodePictureNow(claimedPng(60000, 60000), PictureFit{}).image.isNull());
  // A large but ordinary photo of 12 million pixels must still decode, so the limit does not shut
  // out real pictures.
  EXPECT_FALSE(decodePictureNow(pngOf(4000, 3000, Qt::red), PictureFit{240, 120, 320, 0}).image.isNull());
}

TEST_F(PhotoBubbleTest, TheViewerZoomsUpToFiveTimesAndSavesTheBytesShown) {
  const QByteArray png = pngOf(640, 480, Qt::magenta);
  const ChatMedia media = sendPhoto(png);
  PhotoBubble* shown = bubble(media);
  ASSERT_TRUE(settled(shown));
  QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(20, 20));
  PhotoViewer* viewer = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    // The viewer is a window of its own and not a child of the bubble, so it is searched for among
    // the top-level widgets. Being visible is not enough: the photo is decoded later, and zooming
    // needs it.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* v = qobject_cast<PhotoViewer*>(top); v && v->isVisible()) viewer = v;
    return viewer && viewer->view()->hasImage();
  }));
  // The viewer holds the bytes as they were sent and not a new encoding of the scaled picture;
  // saving depends on that.
  EXPECT_EQ(viewer->bytes(), png);
  PhotoZoomView* view = viewer->view();
  view->resize(600, 400);
  // Far more wheel steps than needed, so the zoom must stop exactly at its maximum.
  for (int i = 0; i < 20; ++i) {
    QWheelEvent wheel(QPointF(300, 200), view->mapToGlobal(QPointF(300, 200)), {}, QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
  }
  EXPECT_DOUBLE_EQ(view->zoom(), PhotoZoomView::kMaxZoom);
  // From five times, a factor of 0.01 would give 0.05; the zoom is held at 1 instead, so the photo
  // never gets smaller than its fitted size.
  view->zoomBy(0.01, QPointF(10, 10));
  EXPECT_DOUBLE_EQ(view->zoom(), 1.0);

  // A marker that cannot be a saved path, so the wait also ends if the signal brings an empty one,
  // and the next check then reports it.
  QString saved = "<none>";
  QObject::connect(viewer->saveButton(), &SaveToPhoneButton::saved, [&saved](const QString& path) { saved = path; });
  QTest::mouseClick(viewer->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return saved != "<none>"; }));
  ASSERT_TRUE(saved.endsWith(".png")) << saved.toStdString();
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Compared byte for byte with what Amina sent, through upload, download and saving.
  EXPECT_EQ(file.readAll(), png);
  // Closed by hand, as the viewer does not go away with the fixture's window.
  viewer->finish();
}

}  // namespace
}  // namespace zv
