// The event photo album: the file checks, picked files, the raw upload and its answers, the grid, the
// viewer and deleting, against the fake server's albums.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "chat_fixture.h"
#include "community/event_album.h"
#include "event_actions.h"
#include "event_album_actions.h"
#include "event_album_seed.h"
#include "base/lang.h"
#include "media/save_media.h"
#include "qt_print.h"
#include "side_world.h"
#include "ui/community/event_album.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/thread/media/photo_viewer.h"
#include "ui/thread/media/save_button.h"

namespace zv {
namespace {

using test::wait;
using test::waitUntil;

// Gives exactly size bytes: the head first and zeros after it, so bytesOf({0xFF, 0xD8, 0xFF}, 4)
// is FF D8 FF 00. Head bytes beyond size are dropped.
QByteArray bytesOf(std::initializer_list<int> head, qsizetype size) {
  QByteArray bytes(size, '\0');
  qsizetype i = 0;
  for (const int byte : head)
    if (i < size) bytes[i++] = char(byte);
  return bytes;
}

// Writes the image into memory. The result of save is not looked at: a format that Qt cannot write
// here leaves the array empty, and the GIF case below tests for that. Quality -1 leaves the choice
// to Qt.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return out;
}

QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 120, 40));
  return image;
}

// Asks the image reader for the size in the header. The copy is there because QBuffer wants a
// pointer to an array that is not const.
QSize sizeOf(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).size();
}

TEST(EventAlbumFiles, ImageTypeByFirstBytes) {
  // Thirteen bytes, one more than the twelve that hold both marks: "RIFF" at 0 to 3, any four
  // bytes, then "WEBP" at 8 to 11. The same bytes cut to twelve must be refused.
  QByteArray webp = bytesOf({}, 13);
  webp.replace(0, 4, "RIFF");
  webp.replace(8, 4, "WEBP");
  // The lengths stand in pairs on both sides of a limit: 3 and 4 bytes for JPEG, 8 and 9 for PNG,
  // 12 and 13 for WebP. A right beginning alone is therefore not enough; the file must also be
  // longer than that limit. The RIFF entry with WAVE shows that bytes 8 to 11 count too.
  const std::vector<std::pair<QByteArray, std::optional<QString>>> cases = {
      {QByteArray(), std::nullopt},
      {bytesOf({0xFF, 0xD8, 0xFF}, 3), std::nullopt},  // three bytes are not enough
      {bytesOf({0xFF, 0xD8, 0xFF}, 4), "image/jpeg"},
      {bytesOf({0xFF, 0xD8, 0xFE}, 40), std::nullopt},
      {bytesOf({0x89, 0x50, 0x4E, 0x47}, 8), std::nullopt},
      {bytesOf({0x89, 0x50, 0x4E, 0x47}, 9), "image/png"},
      {webp, "image/webp"},
      {webp.left(12), std::nullopt},
      {QByteArray("GIF89a") + QByteArray(40, '\0'), std::nullopt},
      {QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), std::nullopt},
      {QByteArray("just some text, not a picture"), std::nullopt},
  };
  // The first twelve bytes are printed as hex, since the raw ones could not be read in a test log.
  for (const auto& [bytes, want] : cases) EXPECT_EQ(_imageType(bytes), want) << bytes.left(12).toHex().constData();
}

TEST(EventAlbumFiles, PhotoListsKeepOnlyMaps) {
  // Of the six entries in the first list only the two maps stay. A null, a map in place of the
  // list, or no "photos" key gives an empty array, so callers can take its size without a check.
  const std::vector<std::pair<const char*, int>> cases = {
      {R"({"photos": [{"id": 1}, 5, "x", null, [1], {"id": "b"}]})", 2},
      {R"({"photos": null})", 0},
      {R"({"photos": {"id": 1}})", 0},
      {R"({})", 0},
  };
  for (const auto& [reply, want] : cases) {
    const Json photos = albumPhotosOf(Json::parse(reply));
    EXPECT_TRUE(photos.is_array()) << reply;
    EXPECT_EQ(int(photos.size()), want) << reply;
  }
  // The id may arrive as a number or as text; both become the same kind of string for the
  // requests.
  EXPECT_EQ(albumEventId(Json::parse(R"({"id": 42})")), "42");
  EXPECT_EQ(albumEventId(Json::parse(R"({"id": "ev7"})")), "ev7");
}

TEST(EventAlbumFiles, PickedPhotosAreReducedLikeThePicker) {
  // A large JPEG shrinks into 1600 x 1600; a large PNG too, and stays PNG.
  const QByteArray bigJpeg = encoded(picture(2400, 1800), "JPG", 95);
  const QByteArray reducedJpeg = reducePickedPhoto(bigJpeg);
  EXPECT_EQ(_imageType(reducedJpeg), "image/jpeg");
  // The longer side becomes 1600 and the other keeps the proportion: 2400 x 1800 times 2/3 is 1600
  // x 1200.
  EXPECT_EQ(sizeOf(reducedJpeg), QSize(1600, 1200));
  const QByteArray tallPng = encoded(picture(900, 3200), "PNG");
  const QByteArray reducedPng = reducePickedPhoto(tallPng);
  EXPECT_EQ(_imageType(reducedPng), "image/png");
  // Here the height is the longer side: 900 x 3200 halved is 450 x 1600.
  EXPECT_EQ(sizeOf(reducedPng), QSize(450, 1600));
  // A small PNG, a GIF and bytes that are no picture pass unchanged.
  const QByteArray smallPng = encoded(picture(300, 200), "PNG");
  EXPECT_EQ(reducePickedPhoto(smallPng), smallPng);
  const QByteArray gif = QByteArray("GIF89a") + QByteArray(100, '\x01');
  EXPECT_EQ(reducePickedPhoto(gif), gif);
  // The bytes begin like a JPEG but hold no picture. They must come back as they were, not empty,
  // so the type and size checks can still judge them.
  const QByteArray noise = bytesOf({0xFF, 0xD8, 0xFF}, 5000);
  EXPECT_EQ(reducePickedPhoto(noise), noise);
  EXPECT_TRUE(reducePickedPhoto(QByteArray()).isEmpty());
  // A small JPEG is written again at the picker's quality.
  const QByteArray smallJpeg = encoded(picture(800, 600), "JPG", 100);
  const QByteArray again = reducePickedPhoto(smallJpeg);
  EXPECT_EQ(sizeOf(again), QSize(800, 600));
  // The size in pixels is the same, so fewer bytes than the quality 100 original can only come
  // from writing the JPEG again.
  EXPECT_LT(again.size(), smallJpeg.size());
  // A path that cannot be read gives empty bytes instead of an exception; the type check then
  // refuses them like any empty file.
  EXPECT_TRUE(readPickedPhoto(QStringLiteral("/no/such/file.jpg")).isEmpty());
}

// A group event organised by Amina, with Baraka as a guest and one photo from each of them on the
// fake server. The album screens run in a real window with a navigator, and picked files come from
// a temporary folder.
class EventAlbumTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    // The tests compare English texts. The language belongs to the whole process, so TearDown sets
    // it to "sw" again for the tests that follow.
    appLanguage().setValue("en");
    group_ = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
    event_ = server_.withWorld([&](dev::World& world) {
      dev::GroupEvent event;
      event.conversationId = group_.toStdString();
      event.organiserId = amina().id.toStdString();
      event.title = "Harusi ya Amina";
      event.startsAt = "2030-06-14 16:00";
      // The event's id is read from the record that addEvent hands back, and the photos must be
      // filed under that id.
      dev::GroupEvent& kept = dev::addEvent(world, event);
      // The order matters: Amina's photo goes in first and Baraka's second. The album lists the
      // newest first, so index 0 is Baraka's and index 1 is Amina's in the tests below.
      dev::addAlbumPhoto(world, kept.id, amina().id.toStdString(), dev::demoAlbumJpeg(0, 640, 480));
      dev::addAlbumPhoto(world, kept.id, baraka().id.toStdString(), dev::demoAlbumJpeg(1, 640, 480));
      // Only the id and the title leave the world; this map is all that the album screen is given
      // about the event.
      return Json{{"id", kept.id}, {"title", kept.title}};
    });
    ASSERT_TRUE(files_.isValid());
    window_ = new QWidget;
    window_->resize(520, 820);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new Navigator(window_);
    layout->addWidget(navigator_);
    // The window has to be shown, because isVisible() of any widget inside it is false while a
    // parent is hidden.
    window_->show();
  }
  void TearDown() override {
    // The window takes its screens with it before the base fixture shuts down. If SetUp stopped
    // before making the window, the pointer is still null and delete does nothing.
    delete window_;
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // Opens the album and waits until the first load has ended either way, with photos or with an
  // error text. Tests of refusals can therefore use it too and look at photos() afterwards.
  EventAlbumScreen* open(test::Person& who) {
    auto* album = new EventAlbumScreen(who.core, event_);
    navigator_->open(album);
    EXPECT_TRUE(waitUntil([&] { return album->photos().has_value() || !album->errorText().isEmpty(); }));
    return album;
  }
  // A file of exactly these bytes; its path.
  QString file(const QByteArray& bytes) {
    // The counter gives each file its own name, so several files of one run never overwrite each
    // other. The QFile closes when the function returns, and the bytes are on disk before the path
    // is used.
    const QString path = files_.filePath(QStringLiteral("f%1").arg(++files));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }
  // Puts a fixed answer in place of the file dialog. The paths are captured by value because the
  // picker is called later, after this function has returned, and maybe more than once.
  static void pick(EventAlbumScreen* album, QStringList paths) {
    album->setPicker([paths] { return handOver(paths); });
  }
  // The list is a parameter by value, so the coroutine keeps its own copy in its frame and does
  // not depend on the lambda that started it.
  static QCoro::Task<QStringList> handOver(QStringList paths) { co_return paths; }
  // Counts the upload requests that reached the server, including the refused ones and those given
  // a prepared answer. The count runs through the whole test, so loops compare it with the value
  // before.
  int uploads() const { return server_.count("api", "event_photo_add"); }
  // Reads the album on the server, not the screen's list, so a test can tell a photo that was
  // really kept from one that is only drawn.
  std::size_t albumSize() {
    return server_.withWorld([&](dev::World& world) { return dev::sidesOf(world).albums[eventId()].size(); });
  }
  std::string eventId() const { return event_["id"].get<std::string>(); }
  // A message bar that is missing or hidden counts as silence.
  QString said() const {
    auto* bar = window_->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Runs an add with these files and waits for its end.
  void addAll(EventAlbumScreen* album, const QStringList& paths) {
    pick(album, paths);
    // The picker answers at once, so the run has already set its progress text when launch
    // returns. An empty text after that means that the run is over, not that it has yet to begin.
    launch(album->_add());
    ASSERT_TRUE(waitUntil([&] { return album->progressText().isEmpty(); }, test::kScreenBound));
  }

  QString group_;
  Json event_;
  QTemporaryDir files_;
  int files = 0;
  QWidget* window_ = nullptr;
  Navigator* navigator_ = nullptr;
};

TEST_F(EventAlbumTest, LoadsTheGridAndItsRows) {
  // The open() helper is not used here, as it would wait past the moment before the first answer
  // that this test looks at.
  auto* album = new EventAlbumScreen(baraka().core, event_);
  navigator_->open(album);
  // Until the first answer only the spinner shows.
  EXPECT_FALSE(album->photos());
  EXPECT_FALSE(album->scrollArea()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return album->photos().has_value(); }));
  EXPECT_EQ(album->findChild<QLabel*>("zvAlbumEventTitle")->text(), "Harusi ya Amina");
  EXPECT_EQ(album->findChild<QLabel*>("zvAlbumCount")->text(), "Photos 2");
  EXPECT_FALSE(album->findChild<QLabel*>("zvAlbumEmpty")->isVisible());
  EXPECT_TRUE(album->addRow()->isVisible());
  EXPECT_EQ(album->findChild<QLabel*>("zvAlbumAddSecond")->text(), "Everyone invited sees them");
  // The tiles come with the token from the server's "/chat/" address.
  ASSERT_TRUE(waitUntil([&] { return album->grid()->decodedCount() == 2; }));
  // One request for each tile: decoding and drawing the two photos fetched neither of them twice.
  EXPECT_EQ(server_.count("api", "event_photo"), 2);
  EXPECT_LE(album->grid()->tileSide(), AlbumGrid::kTileMax);
  // A photo added elsewhere shows after a refresh (F5).
  server_.withWorld([&](dev::World& world) {
    dev::addAlbumPhoto(world, eventId(), amina().id.toStdString(), dev::demoAlbumJpeg(2, 300, 300));
  });
  album->setFocus();
  QTest::keyClick(album, Qt::Key_F5);
  // The optional has held a value since the first load, so only the new size shows that the
  // refresh has been answered.
  ASSERT_TRUE(waitUntil([&] { return album->photos()->size() == 3; }));
  EXPECT_EQ(album->findChild<QLabel*>("zvAlbumCount")->text(), "Photos 3");
}

TEST_F(EventAlbumTest, FirstLoadFailureReplacesTheGridAndAReloadFailureChangesNothing) {
  // The last argument limits the prepared answer to one request; the load after it gets the
  // server's real answer without clearing anything.
  server_.control("api", "event_photos", dev::Control::answer(403, R"({"success":false,"error":"Not a guest"})", 1));
  EventAlbumScreen* album = open(baraka());
  EXPECT_FALSE(album->photos());
  EXPECT_EQ(album->findChild<QLabel*>("zvAlbumProblem")->text(), "Not a guest");
  EXPECT_TRUE(album->findChild<QLabel*>("zvAlbumProblem")->isVisible());
  // A later load that works shows the grid; a failed one after it leaves the grid as it was.
  wait(album->_load());
  ASSERT_TRUE(album->photos());
  server_.control("api", "event_photos", dev::Control::answer(500, R"({"success":false,"error":"Down"})", 1));
  wait(album->_load());
  // After a failed reload the old list must stay in place. Had the screen emptied it first, a
  // short loss of connection would wipe the grid.
  ASSERT_TRUE(album->photos());
  EXPECT_EQ(album->photos()->size(), 2u);
  EXPECT_TRUE(album->scrollArea()->isVisible());
}

TEST_F(EventAlbumTest, NonGuestsAndCancelledEventsAddNothing) {
  // Neema is not in the group: the server refuses the album to her.
  EventAlbumScreen* album = open(neema());
  EXPECT_FALSE(album->photos());
  EXPECT_EQ(album->errorText(), "Only the event's guests see its photos");
  // The status is changed straight in the world. A cancelled event still shows its photos to a
  // guest; only adding ends.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).events[eventId()].status = "cancelled"; });
  EventAlbumScreen* guest = open(baraka());
  ASSERT_TRUE(guest->photos());
  EXPECT_FALSE(guest->canAdd());
  EXPECT_FALSE(guest->addRow()->isVisible());
  // The raw upload is refused by the server all the same.
  const std::optional<ApiException> refused = test::failureOf<ApiException>(
      uploadEventPhoto(baraka().core->apiHandle(), QString::fromStdString(eventId()), bytesOf({0xFF, 0xD8, 0xFF}, 10)));
  // The ten bytes sent have a JPEG beginning and a small size, so the 403 is about the event and
  // not about the file.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status(), 403);
}

TEST_F(EventAlbumTest, SizeAndKindChecksOnEachFile) {
  QByteArray webp = bytesOf({}, 2000);
  webp.replace(0, 4, "RIFF");
  webp.replace(8, 4, "WEBP");
  struct Case {
    const char* name;
    QByteArray bytes;
    bool sent;
  };
  // The size limit is met to the byte with a JPEG beginning over zeros. reducePickedPhoto returns
  // such bytes unchanged, while a real JPEG would be written again and change its length. The GIF
  // falls back to a hand-made beginning where Qt has no GIF writer.
  const std::vector<Case> cases = {
      {"exactly 4,000,000 bytes", bytesOf({0xFF, 0xD8, 0xFF}, 4'000'000), true},
      {"4,000,001 bytes", bytesOf({0xFF, 0xD8, 0xFF}, 4'000'001), false},
      {"empty", QByteArray(), false},
      {"three bytes FF D8 FF", bytesOf({0xFF, 0xD8, 0xFF}, 3), false},
      {"GIF", encoded(picture(40, 40), "GIF").isEmpty() ? QByteArray("GIF89a") + QByteArray(64, '\x02')
                                                         : encoded(picture(40, 40), "GIF"),
       false},
      {"text", QByteArray("not a photo at all"), false},
      {"WebP", webp, true},
      {"PNG", encoded(picture(64, 48), "PNG"), true},
  };
  EventAlbumScreen* album = open(baraka());
  // The cases share one album that grows with each accepted file, so each is measured against the
  // counts just before it.
  for (const Case& c : cases) {
    const int before = uploads();
    const std::size_t photos = album->photos()->size();
    addAll(album, {file(c.bytes)});
    // A refused file must not cause a request at all: the app decides before sending.
    EXPECT_EQ(uploads() - before, c.sent ? 1 : 0) << c.name;
    EXPECT_EQ(album->photos()->size(), photos + (c.sent ? 1 : 0)) << c.name;
    if (!c.sent) { EXPECT_EQ(said(), "This photo cannot be used. Choose a JPG or PNG photo.") << c.name; }
  }
}

TEST_F(EventAlbumTest, ARunSendsTheFirstTenOneAfterAnother) {
  EventAlbumScreen* album = open(baraka());
  QStringList eleven;
  // Widths from 40 to 50 make eleven different pictures, one more than a run takes.
  for (int i = 0; i < 11; ++i) eleven.push_back(file(encoded(picture(40 + i, 30), "PNG")));
  pick(album, eleven);
  launch(album->_add());
  // Read without waiting: the limit is applied before the first upload, so the text already says
  // 10 and not 11.
  EXPECT_EQ(album->progressText(), "Adding 10 photos...");
  EXPECT_EQ(album->findChild<QLabel*>("zvAlbumAddSecond")->text(), "Adding 10 photos...");
  // The row takes no tap or key while a run goes.
  QTest::keyClick(album->addRow(), Qt::Key_Return);
  // Had either of these started a second run, it would have got the same eleven paths from the
  // picker, and the upload count below would pass 10.
  QTest::mouseClick(album->addRow(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return album->progressText().isEmpty(); }, test::kScreenBound));
  EXPECT_EQ(uploads(), 10);
  // Two photos from SetUp and ten new ones. The line after checks that the screen's own list has
  // reached the same number.
  EXPECT_EQ(albumSize(), 12u);
  EXPECT_EQ(album->photos()->size(), 12u);
  // Each upload was the raw file alone, with the client's headers.
  for (const dev::Request& request : server_.requests()) {
    // The log holds the album loads and tile fetches as well; only the uploads are of interest.
    if (request.action != "event_photo_add") continue;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(request.headers.at("accept"), "application/json");
    EXPECT_EQ(QString::fromStdString(request.language), baraka().core->api().language());
    EXPECT_EQ(request.target.substr(0, request.target.find('?')), "/chat/api");
    EXPECT_NE(request.target.find("action=event_photo_add&id=" + eventId() + "&code="), std::string::npos);
    // The body itself begins as a PNG, so the photo is not wrapped in a form or in JSON. The event
    // and the code travel in the address instead.
    EXPECT_EQ(_imageType(QByteArray::fromStdString(request.body)), "image/png");
  }
  // One photo, started from the keyboard: its own progress text.
  pick(album, {file(encoded(picture(20, 20), "PNG"))});
  QTest::keyClick(album->addRow(), Qt::Key_Return);
  EXPECT_EQ(album->progressText(), "Adding the photo...");
  ASSERT_TRUE(waitUntil([&] { return album->progressText().isEmpty(); }, test::kScreenBound));
  // Ten from the first run and this one: the row works again once a run has ended.
  EXPECT_EQ(uploads(), 11);
}

TEST_F(EventAlbumTest, ARefusedFileEndsTheRunAndKeepsTheEarlierPhotos) {
  EventAlbumScreen* album = open(baraka());
  QStringList five;
  // The third of five files is the bad one. Each file is judged when its turn comes: files 0 and 1
  // are sent, file 2 stops the run, and files 3 and 4 are never tried. A check of the whole list
  // beforehand would have sent none.
  for (int i = 0; i < 5; ++i) five.push_back(file(i == 2 ? QByteArray("GIF89a-no") : encoded(picture(30, 30 + i), "PNG")));
  addAll(album, five);
  EXPECT_EQ(uploads(), 2);
  // Two from SetUp and the two sent before the bad file; nothing is taken back.
  EXPECT_EQ(albumSize(), 4u);
  EXPECT_EQ(album->photos()->size(), 4u);
  EXPECT_EQ(said(), "This photo cannot be used. Choose a JPG or PNG photo.");
}

TEST_F(EventAlbumTest, UploadAnswersAreReadAsTheServerMeantThem) {
  struct Case {
    const char* name;
    dev::Control control;
    QString message;
    bool signIn;
  };
  // The body decides as much as the status: a 200 with "success" false is a failure too. The
  // server's own error text is shown when there is one, otherwise a general text, with a special
  // one for 401. Broken JSON, a list and bad UTF-8 share one message. In the dropped case the
  // server has read the photo before the line is cut, so sending again could add it twice.
  const std::vector<Case> cases = {
      {"401 without error", dev::Control::answer(401, R"({"success":false})", 1), "Please sign in again.", true},
      {"signin flag", dev::Control::answer(200, R"({"success":false,"signin":true,"error":"Session ended"})", 1),
       "Session ended", true},
      {"refusal", dev::Control::answer(413, R"({"success":false,"error":"Too big here"})", 1), "Too big here", false},
      {"no error text", dev::Control::answer(500, R"({"success":false})", 1), "Something went wrong.", false},
      {"not JSON", dev::Control::answer(200, "<html>", 1),
       "The server gave an answer that could not be read. Try again.", false},
      {"a list", dev::Control::answer(200, "[1,2]", 1), "The server gave an answer that could not be read. Try again.",
       false},
      {"bad UTF-8", dev::Control::answer(200, "{\"error\":\"\xff\xfe\"}", 1),
       "The server gave an answer that could not be read. Try again.", false},
      {"dropped", dev::Control::dropped(dev::Control::Drop::AfterReading, 1), "No connection. Check your internet.",
       false},
  };
  EventAlbumScreen* album = open(baraka());
  for (const Case& c : cases) {
    server_.control("api", "event_photo_add", c.control);
    const int before = uploads();
    addAll(album, {file(encoded(picture(20, 20), "PNG"))});
    EXPECT_EQ(said(), c.message) << c.name;
    // Never sent a second time.
    EXPECT_EQ(uploads() - before, 1) << c.name;
  }
  // The session stays: the album still loads with the same token.
  server_.clearControls();
  wait(album->_load());
  EXPECT_TRUE(album->photos());
  // Neither the 401 nor the sign-in flag of an upload may throw away the token.
  EXPECT_TRUE(baraka().core->api().token().has_value());
}

TEST_F(EventAlbumTest, UploadFailuresCarryStatusAndSignInFlag) {
  const QString id = QString::fromStdString(eventId());
  const QByteArray png = encoded(picture(20, 20), "PNG");
  server_.control("api", "event_photo_add", dev::Control::answer(401, R"({"success":false})", 1));
  const std::optional<ApiException> signIn = test::failureOf<ApiException>(uploadEventPhoto(baraka().core->apiHandle(), id, png));
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->status(), 401);
  EXPECT_TRUE(signIn->signIn());
  // The server waits 3000 ms while the client gives up after 200 ms, which leaves a wide margin
  // for slow machines.
  server_.control("api", "event_photo_add", dev::Control::delayed(std::chrono::milliseconds(3000), 1));
  const std::optional<ApiException> late =
      test::failureOf<ApiException>(uploadEventPhoto(baraka().core->apiHandle(), id, png, std::chrono::milliseconds(200)));
  ASSERT_TRUE(late);
  // Status 0 means that no HTTP answer arrived, so callers can tell it from any refusal by the
  // server.
  EXPECT_EQ(late->status(), 0);
  EXPECT_EQ(late->message(), "No connection. Check your internet.");
  server_.clearControls();
  // The late one may still have been kept: the server ran it after the client gave up.
  const Json photos = wait(uploadEventPhoto(baraka().core->apiHandle(), id, png));
  // Two photos from SetUp and this one make 3, or 4 if the late upload was kept. Both are right,
  // so only the lower bound is checked.
  EXPECT_GE(photos.size(), 3u);
}

TEST_F(EventAlbumTest, ViewerShowsWhoAndWhenAndPagesWithArrows) {
  EventAlbumScreen* album = open(baraka());
  _AlbumViewer* viewer = album->_view(0);
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(waitUntil([&] { return viewer->view()->hasImage(); }));
  // Newest first: Baraka's own photo, which he may delete.
  EXPECT_EQ(viewer->byLabel()->text(), "Baraka");
  EXPECT_FALSE(viewer->whenLabel()->text().isEmpty());
  EXPECT_TRUE(viewer->trashButton()->isVisible());
  EXPECT_TRUE(viewer->saveButton()->isVisible());
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_Right);
  // The page and its labels change at once with the key; only the picture has to be waited for.
  EXPECT_EQ(viewer->at(), 1);
  EXPECT_EQ(viewer->byLabel()->text(), "Amina");
  EXPECT_FALSE(viewer->trashButton()->isVisible());
  QTest::keyClick(viewer, Qt::Key_Right);
  // Right on the last photo stays there; the viewer does not go round to the first.
  EXPECT_EQ(viewer->at(), 1);
  ASSERT_TRUE(waitUntil([&] { return viewer->view()->hasImage(); }));
  // A reload in the album does not change the viewer's own list.
  server_.withWorld([&](dev::World& world) {
    dev::addAlbumPhoto(world, eventId(), amina().id.toStdString(), dev::demoAlbumJpeg(3, 200, 200));
  });
  wait(album->_load());
  EXPECT_EQ(album->photos()->size(), 3u);
  // The viewer keeps the two photos it was opened with. If the list changed under it, the new
  // photo would come in at index 0 and the page in view would become another one.
  EXPECT_EQ(viewer->photos().size(), 2u);
  QTest::keyClick(viewer, Qt::Key_Left);
  EXPECT_EQ(viewer->at(), 0);
  // A sideways drag turns the page too; a short one does not.
  const QPoint middle = viewer->view()->rect().center();
  QTest::mousePress(viewer->view(), Qt::LeftButton, {}, middle);
  // 150 to the left goes to the next photo even with a slight slant of 10. Below, 30 is too short
  // to turn and 150 to the right goes back.
  QTest::mouseRelease(viewer->view(), Qt::LeftButton, {}, middle - QPoint(150, 10));
  EXPECT_EQ(viewer->at(), 1);
  QTest::mousePress(viewer->view(), Qt::LeftButton, {}, middle);
  QTest::mouseRelease(viewer->view(), Qt::LeftButton, {}, middle + QPoint(30, 0));
  EXPECT_EQ(viewer->at(), 1);
  QTest::mousePress(viewer->view(), Qt::LeftButton, {}, middle);
  QTest::mouseRelease(viewer->view(), Qt::LeftButton, {}, middle + QPoint(150, 0));
  EXPECT_EQ(viewer->at(), 0);
  EXPECT_LE(viewer->heldPictures(), 3);
  // The save button fetches the shown photo and keeps it in Pictures.
  QTemporaryDir pictures;
  // Sends the saved file to a temporary folder instead of the user's own Pictures. It has to be
  // set before the click, and the empty string after the save ends it.
  setPicturesFolderForTests(pictures.path());
  QString saved;
  QObject::connect(viewer->saveButton(), &SaveToPhoneButton::saved, [&saved](const QString& path) { saved = path; });
  viewer->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }));
  setPicturesFolderForTests(QString());
  QFile kept(saved);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(_imageType(kept.readAll()), "image/jpeg");
}

TEST_F(EventAlbumTest, AMissingPhotoShowsTheIconAndSavingItFails) {
  EventAlbumScreen* album = open(baraka());
  // The server's list begins with the oldest photo, Amina's, which the album shows last, at index
  // 1. Its bytes are spoiled before the viewer opens, so the viewer gets an answer that is no
  // picture.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).albums[eventId()].front().bytes = "broken"; });
  _AlbumViewer* viewer = album->_view(1);
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(waitUntil([&] { return viewer->failureShown(); }));
  EXPECT_FALSE(viewer->loadingShown());
  // Now the photo is gone altogether. Saving fetches it anew, so it must fail on its own and not
  // reuse what the viewer has.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).albums[eventId()].clear(); });
  // A value that no path can have, to tell "no signal yet" from a signal that reports failure.
  QString saved = "<none>";
  QObject::connect(viewer->saveButton(), &SaveToPhoneButton::saved, [&saved](const QString& path) { saved = path; });
  viewer->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return saved != "<none>"; }));
  EXPECT_EQ(saved, "");
  EXPECT_EQ(said(), "It could not be saved on this computer.");
}

TEST_F(EventAlbumTest, DeletingAsksThenClosesTheViewerAndUpdatesTheGrid) {
  EventAlbumScreen* album = open(amina());
  // The organiser may delete any photo.
  QPointer<_AlbumViewer> viewer = album->_view(0);
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->trashButton()->isVisible());
  // Tells whether the button was there, so it can stand inside waitUntil: that tries again until
  // the question is open, and the first hit both clicks and ends the wait.
  const auto press = [&](const char* name) {
    auto* button = window_->findChild<ZvPressable*>(name);
    if (button) button->click();
    return button != nullptr;
  };
  // Cancelled: nothing goes.
  viewer->trashButton()->click();
  ASSERT_TRUE(waitUntil([&] { return window_->findChild<ZvPressable*>("zvConfirmAction") != nullptr; }));
  // A second press while the question is open asks nothing more.
  viewer->trashButton()->click();
  // Gives a second question the chance to appear before the buttons are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->findChildren<ZvPressable*>("zvConfirmAction").size(), 1);
  const auto* text = window_->findChild<QWidget*>("zvConfirmText");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->accessibleName(), "It goes from the album for everyone.");
  ASSERT_TRUE(press("zvConfirmCancel"));
  // The next press needs the viewer to be done with this question, or it would be ignored like the
  // second press above.
  ASSERT_TRUE(waitUntil([&] { return !viewer->deleting(); }));
  EXPECT_EQ(window_->findChild<ZvPressable*>("zvConfirmAction"), nullptr);
  EXPECT_EQ(albumSize(), 2u);
  EXPECT_TRUE(viewer);
  // A failed deletion keeps the viewer open and says why.
  server_.control("api", "event_photo_delete", dev::Control::answer(500, R"({"success":false,"error":"Try later"})", 1));
  viewer->trashButton()->click();
  ASSERT_TRUE(waitUntil([&] { return press("zvConfirmAction"); }));
  ASSERT_TRUE(waitUntil([&] { return said() == "Try later" && !viewer->deleting(); }));
  EXPECT_TRUE(viewer);
  EXPECT_EQ(albumSize(), 2u);
  // Confirmed: the photo goes for everyone and the viewer closes.
  viewer->trashButton()->click();
  ASSERT_TRUE(waitUntil([&] { return press("zvConfirmAction"); }));
  // The viewer may already be deleted or only finished, depending on the event loop. The null
  // check comes first so that a deleted one is never asked.
  ASSERT_TRUE(waitUntil([&] { return !viewer || viewer->isFinished(); }));
  EXPECT_EQ(albumSize(), 1u);
  // The album's list is already shorter when the viewer has closed; no extra load is needed.
  EXPECT_EQ(album->photos()->size(), 1u);
  EXPECT_EQ(album->findChild<QLabel*>("zvAlbumCount")->text(), "Photos 1");
}

TEST_F(EventAlbumTest, TheServerLetsGuestsDeleteOnlyTheirOwn) {
  const QString id = QString::fromStdString(eventId());
  const Json photos = albumPhotosOf(wait(loadEventPhotos(baraka().core->apiHandle(), id)));
  ASSERT_EQ(photos.size(), 2u);
  // Newest first: Baraka's, then Amina's.
  EXPECT_TRUE(photos[0]["can_delete"].get<bool>());
  EXPECT_FALSE(photos[1]["can_delete"].get<bool>());
  // Amina's photo: Baraka is neither its owner nor the organiser, so the server itself refuses,
  // whatever the buttons show.
  const std::optional<ApiException> refused = test::failureOf<ApiException>(deleteEventPhoto(baraka().core->apiHandle(), id, photos[1]["id"]));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status(), 403);
  // The answer to a deletion is the list that remains: two photos less one.
  EXPECT_EQ(wait(deleteEventPhoto(baraka().core->apiHandle(), id, photos[0]["id"])).size(), 1u);
  // A non-guest gets no photo bytes.
  const QString address = albumPhotoAddress(neema().core->api(), photos[1]);
  EXPECT_TRUE(wait(fetchAlbumPhoto(neema().core->apiHandle(), address, std::chrono::seconds(5), 1 << 24)).isEmpty());
  // The same address works for Baraka, so it was the person asking that emptied Neema's answer. A
  // refusal comes back as empty bytes and not as an exception. The cap of 1 << 24 is 16,777,216
  // bytes, far above the photo's size.
  EXPECT_FALSE(wait(fetchAlbumPhoto(baraka().core->apiHandle(), address, std::chrono::seconds(5), 1 << 24)).isEmpty());
  // Over the size cap: nothing.
  EXPECT_TRUE(wait(fetchAlbumPhoto(baraka().core->apiHandle(), address, std::chrono::seconds(5), 100)).isEmpty());
  // The server makes its own checks of a raw photo.
  const std::vector<std::pair<QByteArray, int>> refusals = {
      {QByteArray(), 400},
      {bytesOf({0xFF, 0xD8, 0xFF}, 4'000'001), 413},
      {QByteArray("GIF89a") + QByteArray(64, '\x01'), 415},
      {bytesOf({0xFF, 0xD8, 0xFF}, 3), 415},
  };
  // These calls go round the screen and its checks, so each status comes from the server: 400 for
  // nothing, 413 for one byte too many, 415 for the wrong kind.
  for (const auto& [bytes, status] : refusals) {
    const std::optional<ApiException> failure =
        test::failureOf<ApiException>(uploadEventPhoto(baraka().core->apiHandle(), id, bytes));
    ASSERT_TRUE(failure) << status;
    EXPECT_EQ(failure->status(), status);
  }
  EXPECT_EQ(albumSize(), 1u);
}

TEST_F(EventAlbumTest, OnlyTilesNearTheViewStayDecoded) {
  server_.withWorld([&](dev::World& world) {
    const std::string small = dev::demoAlbumJpeg(4, 120, 90);
    for (int i = 0; i < 300; ++i) dev::addAlbumPhoto(world, eventId(), amina().id.toStdString(), small);
  });
  EventAlbumScreen* album = open(baraka());
  ASSERT_EQ(album->photos()->size(), 302u);
  AlbumGrid* grid = album->grid();
  // Both conditions are needed: before the first tile is asked for, the loading count is 0 as
  // well.
  ASSERT_TRUE(waitUntil([&] { return grid->decodedCount() > 0 && grid->loadingCount() == 0; }, test::kScreenBound));
  const int perScreen = grid->decodedCount();
  QScrollBar* bar = album->scrollArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Twenty-one stops from top to bottom. Each waits for its tiles, so pictures are really decoded
  // all along the way and the grid has to let the earlier ones go.
  for (int step = 0; step <= 20; ++step) {
    bar->setValue(bar->maximum() * step / 20);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return grid->loadingCount() == 0; }, test::kScreenBound));
  }
  const int columns = grid->columns();
  // The division drops the part of a row, and the 2 covers rows cut off at the top and the bottom.
  // With a viewport 700 high and 130 for each row that is 5 + 2 = 7.
  const int rowsInSight = album->scrollArea()->viewport()->height() / (grid->tileSide() + AlbumGrid::kGap) + 2;
  // Three views' worth of tiles and one more row: with 4 columns and 7 rows, 4 * 7 * 3 + 4 = 88
  // out of 302.
  EXPECT_LE(grid->decodedCount(), columns * rowsInSight * 3 + columns);
  EXPECT_LT(grid->decodedCount(), 302);
  EXPECT_GT(perScreen, 0);
  // The tile tapped opens the viewer there.
  const QRect last = grid->tileRect(301);
  QTest::mouseClick(grid, Qt::LeftButton, {}, last.center());
  auto* viewer = qobject_cast<_AlbumViewer*>(navigator_->top());
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->at(), 301);
}

}  // namespace
}  // namespace zv
