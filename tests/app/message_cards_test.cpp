// The message cards: the size and name rules of files, the map link and grid, the poll window's checks,
// then against the fake server: votes of two users with counts and leaders, a failed vote, messaging a
// shared contact, opening a document through the desktop's opener, and closing the video screen while
// it starts.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qcoro/qcorotimer.h>

#include "chat_fixture.h"
#include "chat/desktop_alerts.h"
#include "field_limit.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "net/media_cache.h"
#include "base/private_files.h"
#include "qt_print.h"
#include "ui/kit/card_parts.h"
#include "ui/thread/cards/contact_card.h"
#include "ui/thread/cards/file_card.h"
#include "ui/thread/cards/location_card.h"
#include "ui/thread/cards/poll_card.h"
#include "ui/thread/cards/video_screen.h"
#include "ui/thread/media/save_button.h"
#include "ui/home/home_state.h"
#include "ui/thread/composer.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_pane.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

using test::wait;

// ---- rules without a server ----

TEST(CardRules, FileSizeTexts) {
  // The divisions by 1024 round to the nearest whole KB with halves going up: 1535 is 1.499 KB and
  // reads "1 KB", 1536 is exactly 1.5 and reads "2 KB", 2560 is 2.5 and reads "3 KB". The unit is
  // picked before rounding, so 1048575, one byte short of a megabyte, stays "1024 KB". Zero and
  // negative sizes give an empty text, so a card can leave the size out.
  const std::pair<qint64, const char*> cases[] = {
      {0, ""},          {-5, ""},          {1, "1 B"},         {1023, "1023 B"},       {1024, "1 KB"},
      {1535, "1 KB"},   {1536, "2 KB"},    {2560, "3 KB"},     {1048575, "1024 KB"},   {1048576, "1.0 MB"},
      {1572864, "1.5 MB"}, {5 * 1048576, "5.0 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(fileSize(bytes), text) << bytes;
}

TEST(CardRules, FileSubLineAndSanitisedNames) {
  // Only the part after the last dot counts as the kind, so "x.tar.gz" reads "GZ". A six-letter
  // ending such as "abcdef" or a bare trailing dot is not shown as a kind, and a size of 0 drops
  // its half together with the separator.
  const std::tuple<const char*, qint64, const char*> lines[] = {
      {"report.final.pdf", 2560, "PDF · 3 KB"}, {"archive", 0, ""},  {"photo.jpeg", 0, "JPEG"},
      {"data.abcdef", 100, "100 B"},            {"trailing.", 10, "10 B"}, {"x.tar.gz", 2048, "GZ · 2 KB"}};
  for (const auto& [name, size, line] : lines) EXPECT_EQ(fileSubLine(name, size), line) << name;

  // Separators, reserved signs and control characters each become one underscore, which turns
  // "..\..\x/y.pdf" into the single name ".._.._x_y.pdf" that can't leave its folder. Names that
  // are empty or consist only of dots would point at a folder, so they become "file".
  const std::pair<QString, const char*> names[] = {
      {"a:b?.txt", "a_b_.txt"}, {"..\\..\\x/y.pdf", ".._.._x_y.pdf"}, {"", "file"}, {"..", "file"}, {".", "file"},
      {"a*b\"c<d>e|f", "a_b_c_d_e_f"}, {QString("tab\there\x01") , "tab_here_"}, {"Ripoti ya mwezi.pdf", "Ripoti ya mwezi.pdf"}};
  for (const auto& [name, safe] : names) EXPECT_EQ(openedName(name), safe) << name.toStdString();
  // A long name in a script of several bytes a letter keeps its extension and fits the file system.
  const QString longName = openedName(QString(150, QChar(0x4E2D)) + ".pdf");
  // The limit is on UTF-8 bytes, not letters: 150 letters of three bytes each plus ".pdf" make 454
  // bytes, so the stem has to be cut while the extension survives.
  EXPECT_LE(longName.toUtf8().size(), 200);
  EXPECT_TRUE(longName.endsWith(".pdf"));
}

TEST(CardRules, MapLinkCoordinatesAndClock) {
  // The numbers must be plain decimals that read back to the same double: 5 gets a ".0", 1e-7 is
  // written without an exponent, and 0.1 + 0.2 keeps its 17 digits. The limits themselves, -90 and
  // 180, are still valid places.
  const std::tuple<double, double, const char*> links[] = {
      {-6.8, 39.28, "https://www.google.com/maps/search/?api=1&query=-6.8,39.28"},
      {5, -0.0001, "https://www.google.com/maps/search/?api=1&query=5.0,-0.0001"},
      {-90, 180, "https://www.google.com/maps/search/?api=1&query=-90.0,180.0"},
      {0.1 + 0.2, 1e-7, "https://www.google.com/maps/search/?api=1&query=0.30000000000000004,0.0000001"}};
  for (const auto& [lat, lng, link] : links) {
    const auto made = mapLink(lat, lng);
    // Must stop the test here, because the next line dereferences the link.
    ASSERT_TRUE(made) << lat;
    EXPECT_EQ(made->toString(), link);
  }
  // Latitude beyond 90, longitude beyond 180 and NaN give no link at all. NaN needs its own case
  // because every ordered comparison with it is false, so a check written as "too small or too
  // large" would let it through.
  for (const auto& [lat, lng] : {std::pair{95.0, 1.0}, {1.0, -181.0}, {std::nan(""), 1.0}})
    EXPECT_FALSE(mapLink(lat, lng)) << lat << "," << lng;

  EXPECT_EQ(coordinatesLine(Json{{"lat", -6.8}, {"lng", 39.28}}), "-6.80000, 39.28000");
  // Coordinates that would give no map link give no text either; the card then shows an empty sub
  // line instead of an impossible place.
  EXPECT_EQ(coordinatesLine(Json{{"lat", 95}, {"lng", 39.28}}), "");
  EXPECT_EQ(coordinatesLine(Json{{"lat", nullptr}, {"lng", nullptr}}), "");
  // Minutes are not carried over into hours: 3725 seconds is 62 times 60 plus 5, so it reads
  // "62:05". Seconds are padded to two digits.
  EXPECT_EQ(_clock(75), "1:15");
  EXPECT_EQ(_clock(3725), "62:05");
  EXPECT_EQ(_clock(0), "0:00");
}

TEST(CardRules, MapGridLines) {
  // Sorts the lines by shape: one that runs from the top edge to the bottom edge and ends 30 to
  // the right of its start counts as vertical, and whatever is left counts as horizontal. A
  // vertical line with a wrong slant therefore upsets both counts.
  const auto count = [](QSizeF size, bool vertical) {
    int n = 0;
    for (const auto& line : MapGridPainter::lines(size))
      if ((line.from.y() == 0 && line.to.y() == size.height() && line.to.x() == line.from.x() + 30) == vertical) ++n;
    return n;
  };
  // Lines start at 0 and repeat every 18 while still inside the size. Width 240 gives starts 0 to
  // 234, which is 14, and height 96 gives 0 to 90, which is 6. The end is exclusive, so 18 holds
  // one line and 19 holds two. If either side is 0, there are no lines in either direction.
  const std::tuple<QSizeF, int, int> cases[] = {
      {{240, 96}, 14, 6}, {{0, 96}, 0, 0}, {{240, 0}, 0, 0}, {{18, 18}, 1, 1}, {{19, 36}, 2, 2}};
  for (const auto& [size, vertical, horizontal] : cases) {
    EXPECT_EQ(count(size, true), vertical) << size.width() << "x" << size.height();
    EXPECT_EQ(count(size, false), horizontal) << size.width() << "x" << size.height();
  }
  const auto lines = MapGridPainter::lines({240, 96});
  // Pins the order as well as the slant: the 14 vertical lines come first, so index 13 is the last
  // of them at 13 times 18, and the horizontal ones follow, each ending 8 higher than it starts.
  EXPECT_EQ(lines[13].from, QPointF(234, 0));
  EXPECT_EQ(lines.back().from, QPointF(0, 90));
  EXPECT_EQ(lines.back().to, QPointF(240, 82));
}

TEST(CardRules, VideoFileNames) {
  ChatMedia media;
  media.mediaId = "m17";
  // The ending follows the mime type, and an empty type falls back to ".mp4".
  const std::pair<const char*, const char*> cases[] = {
      {"video/quicktime", ".mov"}, {"video/webm", ".webm"}, {"video/mp4", ".mp4"}, {"", ".mp4"}};
  for (const auto& [mime, ending] : cases) {
    media.mime = mime;
    EXPECT_TRUE(videoFileName(media).startsWith("video-")) << mime;
    EXPECT_TRUE(videoFileName(media).endsWith(ending)) << mime;
  }
  ChatMedia other = media;
  other.mediaId = "m18";
  // The name depends on the media itself, not on the moment of the call: asking twice gives the
  // same name, while another media id gives a different one even with the same mime type.
  EXPECT_EQ(videoFileName(media), videoFileName(media));
  EXPECT_NE(videoFileName(media), videoFileName(other));
}

class CardWidgets : public ::testing::Test {
 protected:
  // The expected texts in these tests are English, and the language is shared by the whole
  // process, so it is set before each test and set to "sw" afterwards for the tests that follow.
  void SetUp() override { appLanguage().setValue("en"); }
  void TearDown() override { appLanguage().setValue("sw"); }
};

TEST_F(CardWidgets, PollWindowChecksInOrder) {
  // The question is checked first, so an empty question with a single option complains about the
  // question. Options are trimmed and blank ones ignored before counting, so "Yes", " " and ""
  // count as one. The comparison ignores case and outer spaces, which makes "Yes", "yes " and
  // "YES" the same option.
  const std::tuple<const char*, QStringList, const char*> cases[] = {
      {"  ", {"Yes", "No"}, "Write the poll question."},
      {"Q?", {"Yes", " ", ""}, "Add at least two options."},
      {"", {"Yes"}, "Write the poll question."},
      {"Q?", {"Yes", "yes ", "YES"}, "Each option must be different."},
      {"Q?", {"Yes", "", "No"}, ""},
      {"Q?", {" Yes", "No "}, ""}};
  for (const auto& [question, options, error] : cases) EXPECT_EQ(checkPoll(question, options), error) << question;

  PollWindowBody body;
  EXPECT_EQ(test::lineLimit(body.question()), 200);
  // A line edit with a maximum length also cuts text set from code, so the 201st letter is lost
  // here just as it would be when typed.
  body.question()->setText(QString(201, QLatin1Char('q')));
  EXPECT_EQ(body.question()->text().size(), 200);
  ASSERT_EQ(body.options().size(), 2);
  EXPECT_EQ(test::lineLimit(body.options()[0]), 100);
  // Two rows are the minimum for a poll, so neither may be removed yet.
  for (QWidget* remove : body.removeButtons()) EXPECT_FALSE(remove->isEnabled());
  // Two rows plus eight reach the maximum of ten. The add button then hides, and a further
  // addOption() must change nothing, since it can still be called without the button.
  for (int i = 0; i < 8; ++i) body.addOption();
  EXPECT_EQ(body.options().size(), 10);
  // Checks isHidden() rather than isVisible() because the body is never shown here, and a child of
  // an unshown window is not visible in any case.
  EXPECT_TRUE(body.addButton()->isHidden());
  body.addOption();
  EXPECT_EQ(body.options().size(), 10);
  for (QWidget* remove : body.removeButtons()) EXPECT_TRUE(remove->isEnabled());
  // Rows are removed by their row widget, which is the parent of the text field. Dropping from ten
  // to nine brings the add button back.
  body.removeOption(body.options()[3]->parentWidget());
  EXPECT_EQ(body.options().size(), 9);
  EXPECT_FALSE(body.addButton()->isHidden());

  body.question()->setText(" Lini? ");
  body.options()[0]->setText("Leo");
  // Fields 0 and 4 are filled and those between stay blank, so the duplicate has to be found
  // across gaps; "leo " equals "Leo" once trimmed and compared without case.
  body.options()[4]->setText("leo ");
  body._done();
  EXPECT_EQ(body.error(), "Each option must be different.");
  EXPECT_FALSE(body.result());
  body.options()[4]->setText("Kesho");
  body.multiple()->setChecked(true);
  // The second try must clear the old error as well as produce a result. The result holds the
  // cleaned values: the question without its outer spaces and just the two filled options.
  body._done();
  EXPECT_EQ(body.error(), "");
  ASSERT_TRUE(body.result());
  EXPECT_EQ(body.result()->question, "Lini?");
  EXPECT_EQ(body.result()->options, (QStringList{"Leo", "Kesho"}));
  EXPECT_TRUE(body.result()->multiple);
}

TEST_F(CardWidgets, APollWithoutOptionsDrawsNoRows) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), "u-me", QByteArray());
  // The chat is handed straight to the core, so the card can find its thread without any server.
  core->_chats(Json::array({Json{{"id", "c1"}, {"type", "group"}, {"title", "Familia"}, {"e2e", false}}}));
  ChatMessage poll;
  poll.id = "p1";
  poll.kind = "poll";
  // Poll data comes from other people's messages, so the options may be missing, be something
  // other than a list, or the whole object may be empty. Each must lay out and paint as a poll
  // with zero rows.
  const Json payloads[] = {Json{{"q", "Lini?"}}, Json{{"q", "Lini?"}, {"o", "not a list"}}, Json::object()};
  for (const Json& data : payloads) {
    poll.data = data;
    PollCard card(core, core->thread("c1"), poll, false);
    card.resize(280, card.heightForWidth(280));
    EXPECT_TRUE(card.rowRect(0).isNull()) << data.dump();
    QImage canvas(card.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    card.render(&painter);  // header, question, mode line and "0 votes" only
    EXPECT_LT(card.heightForWidth(280), 100);
  }
}

TEST_F(CardWidgets, ContactEntriesAndSearch) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), "u-me", QByteArray());
  core->me() = Json{{"id", "u-me"}, {"name", "Neema"}, {"phone", "0712 000 001"}};
  // Leaves the phone key out entirely for an empty phone, so "c4" stands for a person whose number
  // is not known rather than one with a blank number.
  const auto direct = [](const char* id, const char* name, const char* phone, const char* sort, bool archived = false) {
    Json other{{"id", std::string("u-") + id}, {"name", name}};
    if (*phone) other["phone"] = phone;
    return Json{{"id", id}, {"type", "direct"}, {"other", other}, {"sort_at", sort}, {"archived", archived}};
  };
  // The three newest chats are the ones to be left out: c3 is archived, c4 has no phone and c5 is
  // the chat being shared into. If one of these filters broke, the extra entry would appear right
  // after the user's own and move the others.
  core->_chats(Json::array({direct("c1", "Baraka", "0712 345 678", "2026-12-01T10:00:00Z"),
                            direct("c2", "Zawadi", "0755111222", "2026-12-03T10:00:00Z"),
                            direct("c3", "Hidden", "0700000000", "2026-12-04T10:00:00Z", true),
                            direct("c4", "No phone", "", "2026-12-05T10:00:00Z"),
                            direct("c5", "Here", "0799999999", "2026-12-06T10:00:00Z"),
                            Json{{"id", "g1"}, {"type", "group"}, {"title", "Familia"}}}));
  const std::vector<ContactEntry> entries = contactEntries(*core, "c5");
  ASSERT_EQ(entries.size(), 3u);
  // The user's own entry comes first and is marked only in the label; the name that gets sent
  // stays plain. The rest run from the newest chat to the oldest, so Zawadi of 3 December precedes
  // Baraka of 1 December.
  EXPECT_EQ(entries[0].label, "Neema (you)");
  EXPECT_EQ(entries[0].name, "Neema");
  EXPECT_EQ(entries[1].name, "Zawadi");
  EXPECT_EQ(entries[2].name, "Baraka");

  // Results are positions in the full list, not copies. Spaces are ignored on both sides, so "345
  // 6" and "3456" both find "0712 345 678", and "5 111" finds "0755111222". The name and number
  // are searched as one text, which is how "zawadi0755" matches, and "you" matches through the
  // label.
  const std::pair<const char*, std::vector<int>> queries[] = {
      {"", {0, 1, 2}},   {"   ", {0, 1, 2}}, {"BARAKA", {2}}, {"345 6", {2}}, {"3456", {2}},
      {"zawadi0755", {1}}, {"5 111", {1}},    {"you", {0}},    {"nobody", {}}};
  for (const auto& [query, wanted] : queries) EXPECT_EQ(filterContacts(entries, query), wanted) << query;

  // Without a number there is nothing to share, so the user's own entry disappears and the newest
  // chat moves to the front.
  core->me().erase("phone");
  EXPECT_EQ(contactEntries(*core, "c5").front().name, "Zawadi");

  // With no chat to leave out, c5 is offered too: Here, Zawadi and Baraka make three, as the
  // user's own phone was erased above.
  ContactWindowBody body(contactEntries(*core, QString()));
  EXPECT_EQ(body.model()->rowCount(), 3);
  body.search()->setText("nobody");
  EXPECT_EQ(body.model()->rowCount(), 0);
  EXPECT_FALSE(body.empty()->isHidden());
  EXPECT_EQ(body.empty()->text(), "No one found.");
}

TEST_F(CardWidgets, ContactAndLocationCards) {
  ChatMessage contact;
  contact.kind = "contact";
  contact.data = Json{{"name", "Amina"}, {"phone", ""}};
  // With an empty phone both button areas are empty and the card shrinks to the height of the bare
  // row.
  ContactCard bare(contact, false, nullptr);
  bare.resize(bare.sizeHint());
  EXPECT_TRUE(bare.messageButton().isEmpty());
  EXPECT_TRUE(bare.callButton().isEmpty());
  EXPECT_EQ(bare.sizeHint().height(), 50);

  // Without a handler of phone links, the call says so instead of pretending.
  struct Opener : UrlOpenerPlugin {
    std::vector<QUrl> opened;
    // False is the answer of a desktop where no program takes the link.
    bool answer = false;
    bool open(const QUrl& url) override {
      opened.push_back(url);
      return answer;
    }
  };
  auto opener = std::make_shared<Opener>();
  PluginRegistry registry;
  registry.registerPlugin(UrlOpenerPlugin::kName, opener);
  // The cards reach the opener through the host bridge rather than a parameter. The registry lives
  // on this test's stack, so the bridge is cleared again at the end of the test.
  setHostBridge(nullptr, &registry);
  QWidget window;
  contact.data = Json{{"name", "Amina"}, {"phone", "0712 345 678"}};
  QString asked;
  auto* card = new ContactCard(contact, true, [&](QString phone) { asked = phone; }, &window);
  card->resize(card->sizeHint());
  window.resize(400, 300);
  window.show();
  // The buttons are areas painted on the card, not child widgets, so the click goes to the card
  // itself at the centre of the area. The handler receives the phone as written, spaces included,
  // while the call link below has them removed.
  QTest::mouseClick(card, Qt::LeftButton, {}, card->messageButton().center());
  EXPECT_EQ(asked, "0712 345 678");
  QTest::mouseClick(card, Qt::LeftButton, {}, card->callButton().center());
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0].toString(), "tel:0712345678");
  auto* bar = window.findChild<QLabel*>("zvSayBar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text(), "No program on this computer makes phone calls.");

  ChatMessage place;
  place.kind = "location";
  place.data = Json{{"lat", -6.8}, {"lng", 39.28}};
  LocationCard located(place, false);
  EXPECT_EQ(located.row()->title(), "Location");
  EXPECT_EQ(located.row()->subtitle(), "-6.80000, 39.28000");
  located._open();
  ASSERT_EQ(opener->opened.size(), 2u);
  EXPECT_TRUE(opener->opened[1].toString().endsWith("query=-6.8,39.28"));
  // Reuses the same card with a new message, so the old title and coordinates must not linger. The
  // message text now serves as the title, and with no valid place opening does nothing: the count
  // stays at two.
  place.data = Json{{"lat", nullptr}, {"lng", nullptr}};
  place.text = "Kariakoo";
  located.setMessage(place);
  EXPECT_EQ(located.row()->title(), "Kariakoo");
  EXPECT_EQ(located.row()->subtitle(), "");
  located._open();
  EXPECT_EQ(opener->opened.size(), 2u);
  setHostBridge(nullptr, nullptr);
}

// ---- against the fake server ----

struct RecordingOpener : UrlOpenerPlugin {
  std::vector<QUrl> opened;
  // A test sets this to false to play a desktop that has no program for the link.
  bool answer = true;
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return answer;
  }
};

// A video player that opens and starts only when the test lets it.
struct FakeVideoLog {
  // Made counts players ever created and alive those not yet destroyed. The log outlasts each
  // player, so a test can still see that one was released.
  int made = 0, alive = 0;
  // A closed gate holds open() or start() in the middle, which lets a test close the screen at
  // that exact point. With fails set, open() throws once its gate lets it through.
  bool openGate = true, startGate = true, fails = false;
  QStringList paths;
};

class FakeVideoPlayer final : public VideoPlayer {
 public:
  explicit FakeVideoPlayer(std::shared_ptr<FakeVideoLog> log) : log_(std::move(log)) {
    ++log_->made;
    ++log_->alive;
  }
  ~FakeVideoPlayer() override { --log_->alive; }
  QCoro::Task<> open(QString path) override {
    log_->paths << path;
    co_await gate(log_, true);
    if (log_->fails) throw std::runtime_error("no decoder");
  }
  QCoro::Task<> start() override {
    co_await gate(log_, false);
    playing_ = true;
  }
  void play() override { playing_ = true; }
  void pause() override { playing_ = false; }
  void seek(qint64 ms) override { position_ = ms; }
  bool playing() const override { return playing_; }
  qint64 position() const override { return position_; }
  // In milliseconds; 75000 is the "1:15" that the video screen's clock shows.
  qint64 duration() const override { return 75000; }
  double aspectRatio() const override { return 0; }

 private:
  // Looks at the gate every 5 ms for at most 1000 rounds, so a forgotten gate lets go after about
  // five seconds instead of hanging the test run. It is static and holds its own share of the log,
  // so the waiting itself uses no member of the player.
  static QCoro::Task<> gate(std::shared_ptr<FakeVideoLog> log, bool opening) {
    for (int i = 0; i < 1000 && !(opening ? log->openGate : log->startGate); ++i) {
      QTimer timer;
      timer.start(5);
      co_await timer;
    }
  }
  std::shared_ptr<FakeVideoLog> log_;
  bool playing_ = false;
  qint64 position_ = 0;
};

struct FakeVideoPlayback final : VideoPlaybackPlugin {
  // One log for all players this plugin creates, so its numbers add up over a test and have to be
  // compared with an earlier reading.
  std::shared_ptr<FakeVideoLog> log = std::make_shared<FakeVideoLog>();
  bool available() const override { return true; }
  std::unique_ptr<VideoPlayer> newPlayer() override { return std::make_unique<FakeVideoPlayer>(log); }
};

class MessageCardsTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    appLanguage().setValue("en");
    // Private files and cached media go into the temporary folder before anything is loaded or
    // sent, so the tests leave the real user folders alone.
    setPrivateFilesFolderForTests(dir_.filePath("private"));
    MediaCache::setFolderForTests(dir_.filePath("media"));
    registry_.registerPlugin(UrlOpenerPlugin::kName, opener_);
    registry_.registerPlugin(VideoPlaybackPlugin::kName, video_);
    setHostBridge(nullptr, &registry_);
    chat_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    // Only Amina and Baraka load their chats; Neema is a member of the group but takes no active
    // part on her own device.
    wait(amina().core->load());
    wait(baraka().core->load());
    window_.resize(500, 700);
    window_.show();
  }
  // Undoes the process-wide settings while the registry and the temporary folder still exist,
  // since those members are destroyed only after this method. The clock is reset here because one
  // of the tests replaces it.
  void TearDown() override {
    setHostBridge(nullptr, nullptr);
    setPrivateFilesFolderForTests(QString());
    MediaCache::setFolderForTests(QString());
    setOpenedClockForTests(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // A bar that exists but is hidden reads as empty, so an empty result means that nothing is being
  // said right now.
  QString sayBar() const {
    const auto* bar = window_.findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  // Gives a blank message for an empty thread, so it can be polled in a wait before anything has
  // arrived.
  ChatMessage lastOf(test::Person& person) {
    const auto& messages = person.core->thread(chat_)->messages;
    return messages.empty() ? ChatMessage{} : messages.back();
  }

  PollCard* pollCard(test::Person& person, const ChatMessage& poll) {
    auto* card = new PollCard(person.core, person.core->thread(chat_), poll, poll.senderId == person.id, &window_);
    // The option rows only have places once the card has a size, and the tests click into those
    // rows.
    card->resize(280, card->heightForWidth(280));
    card->show();
    return card;
  }

  // Sends a document or video from Amina; Baraka's copy of the message.
  ChatMessage sendMedia(const QString& kind, const QByteArray& bytes, const QString& mime, const QString& name) {
    MediaExtras extras;
    extras.name = name;
    wait(amina().core->sendMedia(amina().core->thread(chat_), kind, bytes, mime, extras));
    wait(baraka().core->check());
    return lastOf(baraka());
  }

  QTemporaryDir dir_;
  PluginRegistry registry_;
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  std::shared_ptr<FakeVideoPlayback> video_ = std::make_shared<FakeVideoPlayback>();
  QString chat_;
  // Declared last and so destroyed first: the cards parented to it go before the opener, the
  // registry and the temporary folder they use.
  QWidget window_;
};

TEST_F(MessageCardsTest, BothVoteAndSeeCountsAndLeaders) {
  wait(amina().core->sendPoll(amina().core->thread(chat_), "Lini?", {"Leo", "Kesho", "Jumamosi"}, false));
  wait(baraka().core->check());
  const ChatMessage poll = lastOf(baraka());
  ASSERT_EQ(poll.kind, "poll");
  PollCard* mine = pollCard(amina(), lastOf(amina()));
  PollCard* theirs = pollCard(baraka(), poll);

  // Baraka picks option 1 and Amina option 2, so each has to learn the other's vote from the
  // server before both see the counts 0, 1, 1.
  QTest::mouseClick(theirs, Qt::LeftButton, {}, theirs->rowRect(1).center());
  QTest::mouseClick(mine, Qt::LeftButton, {}, mine->rowRect(2).center());
  // Both votes stored (a request is counted when it arrives, before it is stored).
  const auto storedVotes = [&] {
    return server_.withWorld([](dev::World& world) {
      int votes = 0;
      for (const dev::StoredMessage& message : dev::chatsOf(world).messages) votes += message.type == "vote";
      return votes;
    });
  };
  ASSERT_TRUE(test::waitUntil([&] { return storedVotes() >= 2; }));
  wait(amina().core->check());
  wait(baraka().core->check());
  for (const auto& person : {&amina(), &baraka()}) {
    const PollState state = person->core->thread(chat_)->pollState(poll, person->id);
    EXPECT_EQ(state.counts, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(state.voters, 2);
  }
  // Two tied leaders are both gold; an option nobody chose is violet.
  EXPECT_EQ(theirs->barColor(1), Zv::gold());
  EXPECT_EQ(theirs->barColor(2), Zv::gold());
  EXPECT_NE(theirs->barColor(0), Zv::gold());

  // Tapping the chosen option again clears my single choice.
  QTest::mouseClick(theirs, Qt::LeftButton, {}, theirs->rowRect(1).center());
  // Clearing a choice is sent as one more vote message instead of deleting the old one, so the
  // server now holds three.
  ASSERT_TRUE(test::waitUntil([&] { return storedVotes() >= 3; }));
  wait(amina().core->check());
  // Baraka's latest vote replaces his earlier one, which leaves only Amina's: 0, 0, 1.
  EXPECT_EQ(amina().core->thread(chat_)->pollState(poll, amina().id).counts, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(theirs->barColor(2), Zv::gold());
}

TEST_F(MessageCardsTest, AFailedVoteComesBackAndAWaitingPollSendsNone) {
  wait(amina().core->sendPoll(amina().core->thread(chat_), "Lini?", {"Leo", "Kesho"}, true));
  wait(baraka().core->check());
  const ChatMessage poll = lastOf(baraka());
  PollCard* card = pollCard(baraka(), poll);
  server_.control("api", "send", dev::Control::answer(500, R"({"error":"Try again later"})", 1));
  // Read after the poll itself was sent, so that only the vote adds to it.
  const int before = server_.count("api", "send");
  QTest::mouseClick(card, Qt::LeftButton, {}, card->rowRect(0).center());
  ASSERT_TRUE(test::waitUntil([&] { return sayBar() == "Try again later"; }));
  // The choice must not stay marked after the refusal, and the single extra request shows that the
  // vote was not sent a second time.
  EXPECT_TRUE(baraka().core->thread(chat_)->pollState(poll, baraka().id).mine.empty());
  EXPECT_EQ(server_.count("api", "send"), before + 1);

  // A poll still in the outbox has no server id: a tap sends nothing.
  ChatMessage waiting = poll;
  waiting.id.clear();
  PollCard* early = pollCard(baraka(), waiting);
  QTest::mouseClick(early, Qt::LeftButton, {}, early->rowRect(1).center());
  // Gives queued work a chance to run, so that a request started by the tap could be counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(server_.count("api", "send"), before + 1);
  // Votes are kept by poll id. One stored under the empty id would belong to no particular poll,
  // so that entry has to stay empty.
  EXPECT_TRUE(baraka().core->thread(chat_)->votes.value(QString()).isEmpty());
}

TEST_F(MessageCardsTest, MessagingASharedContactOpensTheChatOrSaysItIsNotOnZelvoran) {
  const QString phone = server_.withWorld([&](dev::World& world) {
    return QString::fromStdString(world.userById(neema().id.toStdString())->phone);
  });
  // Neema's number as people type it: in groups with spaces.
  const QString spaced = phone.left(4) + " " + phone.mid(4, 3) + " " + phone.mid(7);
  QString opened;
  wait(_messageContact(&window_, amina().core, spaced, [&](QString id) { opened = id; }));
  ASSERT_FALSE(opened.isEmpty());
  const ThreadPtr chat = amina().core->thread(opened);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->type(), "direct");
  EXPECT_EQ(text(*chat->other(), "id").value_or(QString()), neema().id);
  bool asked = false;
  // The search must carry the number as the server stores it, without the spaces that were typed,
  // so the request bodies are searched for the plain form.
  for (const dev::Request& request : server_.requests())
    if (request.action == "find_user") asked = asked || request.body.find(phone.toStdString()) != std::string::npos;
  EXPECT_TRUE(asked);

  // Cleared so that a wrong call of the handler for the unknown number would show.
  opened.clear();
  wait(_messageContact(&window_, amina().core, "0799 000 111", [&](QString id) { opened = id; }));
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(sayBar(), "0799 000 111 is not on Zelvoran yet.");
}

TEST_F(MessageCardsTest, ADocumentOpensAsAPrivateFileOrSaysNoProgramOpensIt) {
  setDesktopForTest(true);
  // Five times 1048576 bytes gives the "5.0 MB" below. Replacing the first five bytes with a
  // five-letter PDF mark keeps that size.
  QByteArray bytes(5 * 1024 * 1024, 'd');
  bytes.replace(0, 5, "%PDF-");
  const ChatMessage message = sendMedia("file", bytes, "application/pdf", "ripoti/ya:mwezi.pdf");
  auto* card = new FileCard(baraka().core, baraka().core->thread(chat_), message, false, &window_);
  card->resize(card->sizeHint());
  card->show();
  EXPECT_EQ(card->row()->subtitle(), "PDF · 5.0 MB");
  QString path;
  // Connected before the click, because the written path is only known from this signal.
  QObject::connect(card, &FileCard::opened, card, [&](const QString& written) { path = written; });
  QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
  // The click only starts the work; the card is already busy when it returns, and the file is
  // written and opened as the event loop runs.
  EXPECT_TRUE(card->busy());
  EXPECT_TRUE(card->row()->spinning());
  ASSERT_TRUE(test::waitUntil([&] { return !card->busy(); }));
  ASSERT_EQ(opener_->opened.size(), 1u);
  EXPECT_EQ(opener_->opened[0], QUrl::fromLocalFile(path));
  EXPECT_EQ(QFileInfo(path).fileName(), "ripoti_ya_mwezi.pdf");
  EXPECT_TRUE(path.startsWith(dir_.filePath("private")));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  // Only the owner may read or write the opened copy, whatever the process's default permissions
  // are.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(QFileInfo(path).size(), bytes.size());
  EXPECT_EQ(sayBar(), "");

  // No handler: the message, and the card is ready again. A file older than ten minutes is swept by
  // this write; the newer one stays.
  const QString old = QFileInfo(path).dir().filePath("old.txt");
  {
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    // Without the flush the buffered byte would be written when the file closes, after the date is
    // set, and would make the file look new again.
    file.flush();
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-400), QFileDevice::FileModificationTime));
  }
  // Moving the clock 300 seconds ahead makes old.txt 700 seconds old, past the limit of 600, while
  // keep.txt, created just below, is about 300 seconds old and stays.
  setOpenedClockForTests([] { return QDateTime::currentDateTime().addSecs(300); });
  opener_->answer = false;
  const QString firstWrite = path;
  const QString other = QFileInfo(path).dir().filePath("keep.txt");
  {
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
  // Waits for the second opening as well as for the card to be idle, so the idle state from before
  // the click can't end the wait too early.
  ASSERT_TRUE(test::waitUntil([&] { return !card->busy() && opener_->opened.size() == 2; }));
  EXPECT_EQ(sayBar(), "No program on this computer opens this kind of file.");
  EXPECT_FALSE(QFile::exists(old));
  EXPECT_TRUE(QFile::exists(other));
  EXPECT_TRUE(QFile::exists(firstWrite));  // rewritten in place
  EXPECT_TRUE(card->isEnabled());
}

TEST_F(MessageCardsTest, TheOpenedFolderNeverFollowsALinkPlantedInIt) {
  const QString folder = openedFolder();
  ASSERT_FALSE(folder.isEmpty());
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  // Only the owner may list or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const QString target = dir_.filePath("elsewhere.txt");
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  // The link carries the very name about to be written and points outside the folder. Writing
  // through it would replace "keep me" with "new"; the writer has to put a regular file in its
  // place.
  ASSERT_TRUE(QFile::link(target, QDir(folder).filePath("a.txt")));
  const QString written = wait(_openedFile("a.txt", "new"));
  EXPECT_FALSE(QFileInfo(written).isSymLink());
  QFile kept(target);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep me");
}

TEST_F(MessageCardsTest, AVideoScreenClosedWhileStartingKeepsNoPlayerOrFile) {
  // The fake player never reads the file, so its content does not matter.
  const QByteArray bytes("not really a video");
  const ChatMessage message = sendMedia("video", bytes, "video/quicktime", "clip.mov");
  ASSERT_TRUE(message.media);
  struct Case {
    const char* name;
    bool closeWhileOpening;
  };
  // The first case closes the screen while open() is held, the second while start() is held, the
  // two points where a player exists but is not yet running.
  for (const Case& c : {Case{"opening", true}, Case{"starting", false}}) {
    SCOPED_TRACE(c.name);
    const auto log = video_->log;
    const int made = log->made;
    log->openGate = !c.closeWhileOpening;
    log->startGate = false;
    auto* screen = new VideoScreen(baraka().core, baraka().core->thread(chat_), *message.media);
    // By the time a player is created the video has been written to disk, so the file can be
    // checked right away.
    ASSERT_TRUE(test::waitUntil([&] { return log->made == made + 1; }));
    const QString file = screen->file();
    EXPECT_TRUE(file.endsWith(".mov"));
    EXPECT_TRUE(QFile::exists(file));
    if (!c.closeWhileOpening) { ASSERT_TRUE(test::waitUntil([&] { return log->openGate; })); }
    screen->finish();
    delete screen;
    // The file must be gone at once, even though the player is still held at its gate.
    EXPECT_FALSE(QFile::exists(file));
    // Lets the held step run to its end so the player can be released; the count falls to zero
    // only when its destructor has run. Both gates stay open for the screens below.
    log->openGate = log->startGate = true;
    ASSERT_TRUE(test::waitUntil([&] { return log->alive == 0; }));
  }

  // A player that starts: the controls show, a tap pauses; closing releases the player and the file.
  auto* screen = new VideoScreen(baraka().core, baraka().core->thread(chat_), *message.media);
  // The checks that follow rely on player() being set only once playback has started.
  ASSERT_TRUE(test::waitUntil([&] { return screen->player() != nullptr; }));
  EXPECT_FALSE(screen->saveButton()->isHidden());
  EXPECT_EQ(screen->clock()->text(), "0:00 / 1:15");
  EXPECT_TRUE(screen->player()->playing());
  screen->toggle();
  EXPECT_FALSE(screen->player()->playing());
  // The path is copied first, as finish() lets go of both the player and the file.
  const QString file = screen->file();
  screen->finish();
  EXPECT_EQ(screen->player(), nullptr);
  EXPECT_FALSE(QFile::exists(file));
  delete screen;
  EXPECT_EQ(video_->log->alive, 0);

  // A video this machine cannot decode shows the message.
  video_->log->fails = true;
  auto* broken = new VideoScreen(baraka().core, baraka().core->thread(chat_), *message.media);
  ASSERT_TRUE(test::waitUntil([&] { return !broken->error().isEmpty(); }));
  EXPECT_EQ(broken->error(), "This video could not be played.");
  EXPECT_EQ(broken->player(), nullptr);
  delete broken;
}

TEST_F(MessageCardsTest, ThePollAndContactWindowsSendFromTheAttachButton) {
  _Changes changes;
  auto* pane = new ThreadPane(amina().core, amina().core->thread(chat_), &changes, nullptr, nullptr, nullptr, &window_);
  pane->resize(500, 700);
  pane->show();
  // Opens the attach menu and clicks the entry with the given id. The entries may appear a little
  // later, so it waits for a visible one; if none comes, the failure is recorded and the click is
  // skipped.
  const auto choose = [&](const char* id) {
    QTest::mouseClick(pane->composer()->attachButton(), Qt::LeftButton);
    QAbstractButton* found = nullptr;
    EXPECT_TRUE(test::waitUntil([&] {
      for (auto* action : window_.findChildren<QAbstractButton*>("zvAttachEntry"))
        if (action->property("entryId") == id && action->isVisible()) found = action;
      return found != nullptr;
    }));
    if (found) found->click();
  };
  choose("poll");
  PollWindowBody* poll = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (poll = window_.findChild<PollWindowBody*>()) && poll->isVisible(); }));
  poll->question()->setText("Lini?");
  poll->options()[0]->setText("Leo");
  poll->options()[1]->setText("Kesho");
  static_cast<QAbstractButton*>(poll->sendButton())->click();
  ASSERT_TRUE(test::waitUntil([&] {
    const ChatMessage last = lastOf(amina());
    // A message still in the outbox has no id, so a filled id shows that the server accepted the
    // poll.
    return last.kind == "poll" && !last.id.isEmpty();
  }));
  ASSERT_TRUE(test::waitUntil([&] { return pane->list()->findChild<PollCard*>() != nullptr; }));

  // The contact window offers the direct chats with a known phone; a tap shares it.
  const QString direct = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  // Amina's core has to learn of the new direct chat first, or Baraka would not be offered as a
  // contact.
  wait(amina().core->check(true));
  choose("contact");
  ContactWindowBody* contacts = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (contacts = window_.findChild<ContactWindowBody*>()) && contacts->isVisible(); }));
  // Me first (my profile has my number), then Baraka of the direct chat; not the group's people.
  ASSERT_EQ(contacts->model()->rowCount(), 2);
  EXPECT_EQ(contacts->model()->entry(0).label, "Amina (you)");
  EXPECT_EQ(contacts->model()->entry(1).name, "Baraka");
  // Position 1 is Baraka; the message sent must carry both the name and the phone, since the card
  // of the receiver is drawn from these.
  contacts->pick(1);
  ASSERT_TRUE(test::waitUntil([&] { return lastOf(amina()).kind == "contact" && !lastOf(amina()).id.isEmpty(); }));
  EXPECT_EQ(text(lastOf(amina()).data, "name").value_or(QString()), "Baraka");
  EXPECT_FALSE(text(lastOf(amina()).data, "phone").value_or(QString()).isEmpty());
  (void)direct;
}

}  // namespace
}  // namespace zv
