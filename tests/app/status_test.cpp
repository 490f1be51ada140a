// Status items: the formats, the composer, the viewer and its actions against the fake server.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/async.h"
#include "chat_fixture.h"
#include "home_actions.h"
#include "base/lang.h"
#include "looks_probe.h"
#include "media/save_media.h"
#include "net/json_values.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "status/status_formats.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/neighbours.h"
#include "ui/status/add_status_screen.h"
#include "ui/status/status_veil.h"
#include "ui/status/status_viewer.h"
#include "ui/kit/windows.h"
#include "account/vault.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

QByteArray jpegOf(QColor colour, QSize size = {40, 30}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

QString sayText(QWidget* page) {
  auto* bar = page->window()->findChild<QLabel*>("zvSayBar");
  return bar ? bar->text() : QString();
}

// ---- formats

TEST(StatusFormats, PhotoLinkKindAndPickRefusals) {
  struct LinkCase {
    QByteArray bytes;
    const char* kind;
  };
  const LinkCase links[] = {
      {QByteArray("GIF89a\x01\x00", 8), "gif"},
      {QByteArray("GIF"), "jpeg"},  // three bytes only
      {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "jpeg"},
      {QByteArray("BM\x10\x00\x00\x00", 6), "jpeg"},
      {jpegOf(Qt::red), "jpeg"},
  };
  for (const LinkCase& c : links) {
    const QString link = statusPhotoLink(c.bytes);
    EXPECT_TRUE(link.startsWith(QStringLiteral("data:image/") + c.kind + ";base64,")) << qPrintable(link.left(30));
    EXPECT_EQ(_dataImage(link), c.bytes);  // the link reads back as the same bytes
  }

  const QByteArray png("\x89PNG", 4), jpeg("\xFF\xD8\xFF\xE0", 4);
  struct PickCase {
    qint64 size;
    QByteArray head;
    StatusPickRefusal refusal;
  };
  const PickCase picks[] = {
      {2'200'000, jpeg, StatusPickRefusal::None},
      {2'200'001, jpeg, StatusPickRefusal::TooBig},
      {3, QByteArray("\x89\x50\x4E", 3), StatusPickRefusal::None},  // too short to be checked as PNG
      {4, png, StatusPickRefusal::Png},
      {5'000'000, png, StatusPickRefusal::Png},
  };
  for (const PickCase& c : picks) EXPECT_EQ(statusPickRefusal(c.size, c.head), c.refusal) << c.size;

  // Data links that are no links, or not base64, give nothing.
  for (const char* text : {"", "https://x/y.jpg", "data:image/jpeg;base64,@@@@", "data:image/jpeg;base64"})
    EXPECT_FALSE(_dataImage(QString::fromLatin1(text))) << text;
  EXPECT_FALSE(_dataImage(std::nullopt));
}

TEST(StatusFormats, BackgroundsAndBackgroundOf) {
  ASSERT_EQ(statusBackgrounds().size(), 6u);
  EXPECT_EQ(statusBackgrounds()[4].text, "linear-gradient(135deg, #FFD34E, #FF9F1C)");
  const StatusGradient violet{QColor(0x7c, 0x5c, 0xff), QColor(0xa8, 0x55, 0xf7)};
  struct Case {
    std::optional<QString> text;
    StatusGradient gradient;
  };
  const Case cases[] = {
      {QStringLiteral("linear-gradient(135deg, #FFD34E, #FF9F1C)"), {QColor(0xFF, 0xD3, 0x4E), QColor(0xFF, 0x9F, 0x1C)}},
      {QStringLiteral("#112233,#aabbcc"), {QColor(0x11, 0x22, 0x33), QColor(0xaa, 0xbb, 0xcc)}},
      {QStringLiteral("x #123456,\t #654321 #ffffff, #000000"), {QColor(0x12, 0x34, 0x56), QColor(0x65, 0x43, 0x21)}},
      {QStringLiteral("linear-gradient(135deg, #fff, #000)"), violet},
      {QString(), violet},
      {std::nullopt, violet},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backgroundOf(c.text), c.gradient) << qPrintable(c.text.value_or("none"));
    EXPECT_EQ(backgroundOf(c.text).first.alpha(), 255);
  }
  for (const StatusBackground& row : statusBackgrounds()) EXPECT_EQ(backgroundOf(row.text), row.gradient) << qPrintable(row.text);
}

TEST(StatusFormats, AgeTextInBothLanguages) {
  const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
  const auto before = [&](qint64 minutes) { return isoUtc(now.addSecs(-minutes * 60)); };
  struct Case {
    std::optional<QString> at;
    const char* english;
    const char* swahili;
  };
  const Case cases[] = {
      {before(0), "Just now", "Sasa hivi"},
      {isoUtc(now.addSecs(3600)), "Just now", "Sasa hivi"},  // in the future
      {before(59), "59 min ago", "Dakika 59 zilizopita"},
      {before(60), "1 hour ago", "Saa 1 zilizopita"},
      {before(119), "1 hour ago", "Saa 1 zilizopita"},
      {before(30 * 60), "30 hours ago", "Saa 30 zilizopita"},
      {QString(), "", ""},
      {QStringLiteral("yesterday"), "", ""},
      {std::nullopt, "", ""},
  };
  for (const char* language : {"en", "sw"}) {
    appLanguage().setValue(language);
    for (const Case& c : cases)
      EXPECT_EQ(_ago(c.at, now), QString::fromUtf8(isSwahili() ? c.swahili : c.english)) << qPrintable(c.at.value_or("none"));
  }
  appLanguage().setValue("en");
  // A time without a zone is local time.
  EXPECT_EQ(_ago(now.toLocalTime().addSecs(-5 * 60).toString("yyyy-MM-ddTHH:mm:ss"), now), "5 min ago");
}

TEST(StatusFormats, QuotesOrderAndMenus) {
  const QString sixty(60, QLatin1Char('a')), sixtyOne = sixty + "b";
  struct QuoteCase {
    Json item;
    QString quote;
  };
  const QuoteCase quotes[] = {
      {Json{{"text", sixty.toStdString()}}, sixty},
      {Json{{"text", sixtyOne.toStdString()}}, QString(57, QLatin1Char('a')) + "..."},
      {Json{{"text", ""}, {"caption", "Pwani"}}, "Pwani"},
      {Json{{"image", "data:image/jpeg;base64,AAAA"}}, "photo"},
      {Json{{"text", nullptr}, {"caption", 7}}, "photo"},
  };
  for (const QuoteCase& c : quotes) EXPECT_EQ(statusQuote(c.item), c.quote);
  EXPECT_EQ(statusReplyText(Json{{"text", "Habari"}}, "  Safi  "), "Replied to your status \"Habari\": Safi");

  const std::vector<Json> all{
      {{"id", "b"}, {"user_id", "u1"}, {"created_at", "2026-03-01T10:00:00Z"}, {"viewed", true}},
      {{"id", "x"}, {"user_id", "u2"}, {"created_at", "2026-03-01T09:00:00Z"}},
      {{"id", "c"}, {"user_id", "u1"}, {"created_at", "2026-03-01T11:00:00Z"}},
      {{"id", "a"}, {"user_id", "u1"}, {"created_at", "2026-03-01T08:00:00Z"}, {"viewed", true}},
      {{"id", "z"}, {"user_id", "u1"}},  // no time: first
      "not a record",
  };
  std::vector<Json> mine = statusItemsOf(all, "u1");
  QStringList order;
  for (const Json& item : mine) order << QString::fromStdString(item["id"].get<std::string>());
  EXPECT_EQ(order, QStringList({"z", "a", "b", "c"}));
  EXPECT_EQ(statusStartIndex(mine, true), 0);
  EXPECT_EQ(statusStartIndex(mine, false), 0);  // "z" is not viewed
  mine[0]["viewed"] = true;
  EXPECT_EQ(statusStartIndex(mine, false), 3);
  mine[3]["viewed"] = true;
  EXPECT_EQ(statusStartIndex(mine, false), 0);  // all viewed: the first

  EXPECT_EQ(statusMenuIds(true, false), QStringList({"save", "delete"}));
  EXPECT_EQ(statusMenuIds(false, false), QStringList({"save", "reshare", "reply", "report"}));
  EXPECT_EQ(statusMenuIds(false, true), QStringList({"save", "reshare", "reply"}));
}

// The veil of each background: dark enough for the faintest white of the bars at 4.5:1 and for the
// big words at 3:1 where the gradient is lightest, and not a shade darker than that.
TEST(StatusVeil, OnlyAsDarkAsWhiteNeedsOnEachBackground) {
  const auto veiled = [](const QColor& colour, qreal black) {
    return QColor::fromRgbF(float(colour.redF() * (1 - black)), float(colour.greenF() * (1 - black)),
                            float(colour.blueF() * (1 - black)));
  };
  const auto faint = [](const QColor& colour, qreal black) {
    const qreal a = kStatusFaintInk.alphaF(), keep = 1 - black;
    return QColor::fromRgbF(float(a + (1 - a) * colour.redF() * keep), float(a + (1 - a) * colour.greenF() * keep),
                            float(a + (1 - a) * colour.blueF() * keep));
  };
  for (const StatusBackground& background : statusBackgrounds()) {
    SCOPED_TRACE(background.text.toStdString());
    const StatusGradient& gradient = background.gradient;
    const QColor lighter = test::contrastRatio(gradient.first, Qt::white) < test::contrastRatio(gradient.second, Qt::white)
                               ? gradient.first
                               : gradient.second;
    const StatusVeil veil = statusVeilOf(gradient);
    const auto barsRatio = [&](qreal black) { return test::contrastRatio(faint(lighter, black), veiled(lighter, black)); };
    const auto middleRatio = [&](qreal black) { return test::contrastRatio(Qt::white, veiled(lighter, black)); };
    EXPECT_GE(barsRatio(veil.bars), 4.5);
    EXPECT_GE(middleRatio(veil.middle), 3.0);
    if (veil.bars >= 0.1) {
      EXPECT_LT(barsRatio(veil.bars - 0.1), 4.5);
    }
    if (veil.middle >= 0.1) {
      EXPECT_LT(middleRatio(veil.middle - 0.1), 3.0);
    }
    EXPECT_LE(veil.middle, veil.bars);
  }
  // The dark slate needs none, and the violet none over its middle.
  EXPECT_EQ(statusVeilOf(statusBackgrounds()[5].gradient).bars, 0);
  EXPECT_EQ(statusVeilOf(statusBackgrounds()[0].gradient).middle, 0);
}

// ---- against the fake server

// What reads too faintly on a page against what is painted under it: texts below 4.5:1 (3:1 when
// large) and the icons of buttons below 3:1. One line each.
QStringList faintOn(QWidget* page) {
  const QImage image = page->grab().toImage();
  QStringList faint;
  for (const test::DrawnText& drawn : test::drawnTexts(page)) {
    if (drawn.colour.alpha() == 0 || drawn.text.trimmed().isEmpty() || (drawn.box & drawn.room).isEmpty()) continue;
    if (drawn.by && !drawn.by->isEnabled()) continue;
    const double bound = drawn.icon || test::largeText(drawn) ? 3.0 : 4.5;
    if (const double ratio = test::textContrast(drawn, image); ratio < bound)
      faint << QStringLiteral("\"%1\" in %2: %3:1")
                   .arg(drawn.icon ? QStringLiteral("icon") : drawn.text, drawn.by ? drawn.by->objectName() : QString())
                   .arg(ratio, 0, 'f', 2);
  }
  return faint;
}

// A round button against what lies just outside it: the median, around it, of the contrast between
// its rim and the page beside.
double rimContrast(QWidget* page, const QWidget* button) {
  const QImage image = page->grab().toImage();
  const QRectF at(button->mapTo(page, QPoint()), QSizeF(button->size()));
  const qreal radius = at.width() / 2;
  std::vector<double> ratios;
  for (int degrees = 0; degrees < 360; degrees += 10) {
    const QPointF way(std::cos(qDegreesToRadians(qreal(degrees))), std::sin(qDegreesToRadians(qreal(degrees))));
    const QPoint inside = (at.center() + way * (radius - 4)).toPoint(), outside = (at.center() + way * (radius + 3)).toPoint();
    ratios.push_back(test::contrastRatio(image.pixelColor(inside), image.pixelColor(outside)));
  }
  std::nth_element(ratios.begin(), ratios.begin() + qsizetype(ratios.size() / 2), ratios.end());
  return ratios[ratios.size() / 2];
}

// A round button's icon against its own fill (the button paints through a shadow effect, which the
// text probe does not see into): the ink in its middle that stands out most from the fill around it.
double inkContrast(QWidget* page, const QWidget* button) {
  const QImage image = page->grab().toImage();
  const QPointF centre = QRectF(button->mapTo(page, QPoint()), QSizeF(button->size())).center();
  std::vector<QColor> fill;
  for (int degrees = 0; degrees < 360; degrees += 10) {
    const QPointF way(std::cos(qDegreesToRadians(qreal(degrees))), std::sin(qDegreesToRadians(qreal(degrees))));
    fill.push_back(image.pixelColor((centre + way * 17).toPoint()));
  }
  std::nth_element(fill.begin(), fill.begin() + qsizetype(fill.size() / 2), fill.end(),
                   [](const QColor& a, const QColor& b) { return a.lightnessF() < b.lightnessF(); });
  const QColor around = fill[fill.size() / 2];
  double most = 1;
  for (int dx = -8; dx <= 8; ++dx)
    for (int dy = -8; dy <= 8; ++dy)
      most = std::max(most, test::contrastRatio(image.pixelColor((centre + QPointF(dx, dy)).toPoint()), around));
  return most;
}

class StatusTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    storage_ = std::make_shared<test::MemoryStorage>();
    Vault::setStorage(storage_);
    appLanguage().setValue("en");
    nav_ = std::make_unique<Navigator>();
    nav_->resize(900, 700);
    nav_->show();
    ASSERT_TRUE(pictures_.isValid());
    setPicturesFolderForTests(pictures_.path());
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  }

  void TearDown() override {
    ZvLayer::closeAll(nav_.get());
    QCoreApplication::processEvents();
    nav_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setPicturesFolderForTests(QString());
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Posts through the composer as the person; the page closes with true.
  void post(test::Person& person, const QString& text, std::optional<QByteArray> photo = std::nullopt,
            const QString& caption = {}) {
    auto* page = new AddStatusScreen(person.core);
    auto result = std::make_shared<QVariant>();
    QObject::connect(page, &ZvPage::finished, [result](const QVariant& value) { *result = value; });
    nav_->open(page);
    page->textField()->setPlainText(text);
    if (photo) page->takePhoto(*photo);
    page->captionField()->setText(caption);
    ASSERT_TRUE(page->postButton()->isEnabled());
    page->postButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return result->isValid(); }, 10s));
    EXPECT_TRUE(result->toBool());
  }

  StatusViewer* view(test::Person& who, const test::Person& whose, const QString& name) {
    auto* viewer = new StatusViewer(who.core, whose.id, name);
    nav_->open(viewer);
    viewer_ = viewer;
    EXPECT_TRUE(test::waitUntil([&] { return !viewer_ || viewer_->items() || !viewer_->loadError().isEmpty(); }, 10s));
    return viewer;
  }

  int served(const char* action) const { return server_.count("api", action); }

  Json lastBody(const char* action) const {
    Json body;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) body = Json::parse(request.body);
    return body;
  }

  // Chooses an entry of the open action menu.
  void choose(const char* id) {
    ASSERT_TRUE(test::waitUntil([&] { return !nav_->findChildren<QAbstractButton*>("zvAction").isEmpty(); }, 5s));
    for (auto* row : nav_->findChildren<QAbstractButton*>("zvAction"))
      if (row->property("actionId") == id) return row->click();
    FAIL() << "no entry " << id;
  }
  void confirm(bool yes) {
    const char* name = yes ? "zvConfirmAction" : "zvConfirmCancel";
    ASSERT_TRUE(test::waitUntil([&] { return nav_->findChild<QAbstractButton*>(name) != nullptr; }, 5s));
    nav_->findChild<QAbstractButton*>(name)->click();
  }

  std::vector<QString> ids(const StatusViewer* viewer) const {
    std::vector<QString> out;
    for (const Json& item : *viewer->items()) out.push_back(QString::fromStdString(item["id"].get<std::string>()));
    return out;
  }

  std::shared_ptr<test::MemoryStorage> storage_;
  std::unique_ptr<Navigator> nav_;
  QPointer<StatusViewer> viewer_;
  QTemporaryDir pictures_;
  QString direct_;
};

TEST_F(StatusTest, ComposerFormsAndPostRules) {
  auto* page = new AddStatusScreen(amina().core);
  nav_->open(page);
  // Only spaces: nothing to post.
  page->textField()->setPlainText("   ");
  EXPECT_FALSE(page->postButton()->isEnabled());
  page->textField()->setPlainText(QString(800, QLatin1Char('x')));
  EXPECT_EQ(page->textField()->toPlainText().size(), 700);
  page->textField()->setPlainText("  Habari  ");
  EXPECT_TRUE(page->postButton()->isEnabled());
  EXPECT_FALSE(page->removeButton()->isVisible());
  page->chooseBackground(3);
  // A photo: the photo form; removing it brings back the words and the background as they were.
  page->takePhoto(jpegOf(Qt::blue));
  EXPECT_TRUE(page->photoForm());
  EXPECT_TRUE(page->removeButton()->isVisible());
  EXPECT_FALSE(page->swatches()->isVisible());
  page->removeButton()->click();
  EXPECT_FALSE(page->photoForm());
  EXPECT_EQ(page->textField()->toPlainText(), "  Habari  ");
  EXPECT_EQ(page->backgroundIndex(), 3);
  EXPECT_EQ(page->findChild<QWidget*>("zvStatusCamera"), nullptr);  // no camera on the desktop

  // The words go trimmed with the chosen background and an empty caption; the reply replaces the list.
  page->postButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return page->isFinished(); }, 10s));
  EXPECT_EQ(lastBody("status_post"), (Json{{"type", "text"}, {"text", "Habari"},
                                           {"background", "linear-gradient(135deg, #34d399, #059669)"}, {"caption", ""}}));
  ASSERT_EQ(amina().core->statuses().size(), 1u);
  EXPECT_EQ(amina().core->statuses()[0]["text"], "Habari");
  EXPECT_EQ(amina().core->statuses()[0]["mine"], true);
}

// A reply of another shape: a post answered without the list leaves the status row as it was, and the
// views count reads whole numbers however they are written.
TEST_F(StatusTest, RepliesWithoutTheListOrWithOddViewsBlankNothing) {
  post(amina(), "Kwanza");
  ASSERT_EQ(amina().core->statuses().size(), 1u);
  for (const char* reply : {R"({"success":true})", R"({"success":true,"statuses":"none"})",
                            R"({"success":true,"statuses":null})"}) {
    server_.control("api", "status_post", dev::Control::lostAnswer(200, reply, 1));
    post(amina(), "Tena");
    ASSERT_EQ(amina().core->statuses().size(), 1u) << reply;
    EXPECT_EQ(amina().core->statuses()[0]["text"], "Kwanza") << reply;
  }

  const struct {
    const char* views;  // as the record carries it; "" leaves it out
    const char* shown;
  } cases[] = {{"3", "Viewed by 3"},     {"3.0", "Viewed by 3"}, {"3.7", "Viewed by 3"}, {"-4", "Viewed by 0"},
               {"\"5\"", "Viewed by 0"}, {"1e300", "Viewed by 0"}, {"", "Viewed by 0"}};
  for (const auto& c : cases) {
    const std::string views = *c.views ? std::string(R"(,"views":)") + c.views : std::string();
    const std::string record = R"({"id":"s1","user_id":")" + amina().id.toStdString() +
                               R"(","mine":true,"text":"Habari","created_at":"2026-01-01T08:00:00Z")" + views + "}";
    server_.control("api", "statuses",
                    dev::Control::answer(200, R"({"success":true,"statuses":[)" + record + "]}", 1));
    StatusViewer* viewer = view(amina(), amina(), "My status");
    ASSERT_TRUE(viewer->items().has_value()) << c.views;
    EXPECT_EQ(viewer->findChild<QAbstractButton*>("zvStatusViewedBy")->text(), c.shown) << c.views;
    viewer->finish();
  }
}

// On a wide window too, posting and viewing are full pages: a stray Escape or tap throws away neither a
// typed status nor a half-written reply; the close and back buttons still leave.
TEST_F(StatusTest, TheScreensArePagesThatKeepWhatWasTypedFromStrayKeysAndTaps) {
  post(amina(), "Moja");
  useStatusScreens();
  auto* home = new ZvPage;
  nav_->open(home);
  NeighbourArgs args;
  args.core = amina().core;
  launch(openNeighbour(home, neighbour::addStatus, args));
  auto* page = qobject_cast<AddStatusScreen*>(nav_->top());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(nav_->findChildren<ZvLayer*>().isEmpty());
  page->textField()->setPlainText("Nusu");
  QTest::keyClick(page->textField(), Qt::Key_Escape);
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_FALSE(page->isFinished());
  EXPECT_EQ(page->textField()->toPlainText(), "Nusu");
  page->finish();

  NeighbourArgs watch;
  watch.core = baraka().core;
  watch.extra.insert(QStringLiteral("user_id"), amina().id);
  watch.extra.insert(QStringLiteral("name"), QStringLiteral("Amina"));
  launch(openNeighbour(home, neighbour::statusViewer, watch));
  auto* viewer = qobject_cast<StatusViewer*>(nav_->top());
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return viewer->items().has_value(); }, 10s));
  viewer->replyField()->setFocus();
  QTest::keyClicks(viewer->replyField(), "Safi sana");
  QTest::keyClick(viewer->replyField(), Qt::Key_Escape);
  EXPECT_FALSE(viewer->isFinished());
  viewer->_next();  // the last item's end, or a tap past it
  EXPECT_FALSE(viewer->isFinished());
  EXPECT_EQ(viewer->replyField()->text(), "Safi sana");
  viewer->replyField()->clear();
  viewer->_next();
  EXPECT_TRUE(viewer->isFinished());
  setNeighbour(neighbour::addStatus, {});
  setNeighbour(neighbour::statusViewer, {});
}

// Add status, opened as the app opens it, takes the keys typed at once, without a click.
TEST_F(StatusTest, AddStatusTakesTheKeysTypedAsItOpens) {
  useStatusScreens();
  auto* home = new ZvPage;
  home->setFocusPolicy(Qt::StrongFocus);
  nav_->open(home);
  QApplication::setActiveWindow(nav_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav_.get()));
  NeighbourArgs args;
  args.core = amina().core;
  launch(openNeighbour(home, neighbour::addStatus, args));
  auto* page = qobject_cast<AddStatusScreen*>(nav_->top());
  ASSERT_NE(page, nullptr);
  // Keys as the window system sends them: to whatever has the keyboard.
  for (const char key : std::string("Habari")) QTest::keyClick(nav_->windowHandle(), key);
  EXPECT_EQ(page->textField()->toPlainText(), "Habari");
  setNeighbour(neighbour::addStatus, {});
}

TEST_F(StatusTest, PickingRefusesPngAndTooBigAndTakesGif) {
  QTemporaryDir files;
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(files.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
  };
  QByteArray big = jpegOf(Qt::green);
  big.resize(2'200'001);
  QByteArray exact = big.left(2'200'000);
  const QByteArray gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
  struct Case {
    std::optional<QString> path;
    const char* said;  // "" when taken
  };
  const Case cases[] = {
      {write("a.png", QByteArray("\x89PNG\r\n\x1a\n", 8)), "Choose a JPG photo, or take one with the camera."},
      {write("big.jpg", big), "This photo is too big. Choose a smaller one."},
      {files.filePath("missing.jpg"), "This photo cannot be used. Choose a smaller JPG or PNG picture."},
      {write("exact.jpg", exact), ""},
      {write("p.gif", gif), ""},
  };
  for (const Case& c : cases) {
    std::optional<QString> picked = c.path;
    auto* page = new AddStatusScreen(amina().core, [picked]() -> QCoro::Task<std::optional<QString>> { co_return picked; });
    nav_->open(page);
    page->textField()->setPlainText("words");
    test::wait(page->_pick());
    EXPECT_EQ(page->photoForm(), QString(c.said).isEmpty()) << qPrintable(c.path.value_or(""));
    if (!QString(c.said).isEmpty()) {
      EXPECT_EQ(sayText(page), c.said);
    }
    if (page->photoForm()) {
      EXPECT_EQ(page->photo()->size(), QFile(*c.path).size());
    }
    page->finish();
  }
  // A GIF goes as "gif" with its caption trimmed; the words typed before are not sent.
  auto* page = new AddStatusScreen(amina().core);
  nav_->open(page);
  page->textField()->setPlainText("words");
  page->takePhoto(gif);
  page->captionField()->setText("  Sherehe ");
  test::wait(page->_post());
  const Json sent = lastBody("status_post");
  EXPECT_EQ(sent["type"], "image");
  EXPECT_EQ(sent["caption"], "Sherehe");
  EXPECT_EQ(sent["image"], statusPhotoLink(gif).toStdString());
  EXPECT_TRUE(sent["image"].get<std::string>().rfind("data:image/gif;base64,", 0) == 0);
  EXPECT_FALSE(sent.contains("text"));
}

TEST_F(StatusTest, FailedPostKeepsThePageAndItsWords) {
  server_.control("api", "status_post", dev::Control::answer(500, R"({"error":"Server busy"})", 1));
  auto* page = new AddStatusScreen(amina().core);
  nav_->open(page);
  page->textField()->setPlainText("Habari");
  test::wait(page->_post());
  EXPECT_FALSE(page->isFinished());
  EXPECT_EQ(sayText(page), "Server busy");
  EXPECT_FALSE(page->posting());
  EXPECT_TRUE(page->postButton()->isEnabled());
  EXPECT_EQ(page->textField()->toPlainText(), "Habari");
}

// One posts words and a photo; the other watches, likes and replies; the poster sees who viewed.
TEST_F(StatusTest, TwoPeopleWatchLikeReplyAndViewers) {
  post(amina(), "Habari za leo");
  post(amina(), "", jpegOf(Qt::red, {64, 48}), "Pwani");
  test::wait(baraka().core->load());
  test::wait(amina().core->load());
  ASSERT_EQ(baraka().core->statuses().size(), 2u);
  EXPECT_EQ(baraka().core->statuses()[0]["viewed"], false);
  EXPECT_FALSE(baraka().core->statuses()[1].contains("image"));  // lists without full carry no photos

  StatusViewer* viewer = view(baraka(), amina(), "Amina");
  ASSERT_TRUE(viewer->items());
  ASSERT_EQ(viewer->items()->size(), 2u);
  EXPECT_EQ(viewer->index(), 0);
  EXPECT_TRUE(viewer->clockRunning());
  EXPECT_EQ(viewer->content()->text(), "Habari za leo");
  EXPECT_EQ(viewer->findChild<QLabel*>("zvStatusAge")->text(), "Just now");
  ASSERT_TRUE(test::waitUntil([&] { return served("status_view") == 1; }, 5s));
  EXPECT_EQ(baraka().core->statuses()[0]["viewed"], true);  // the ring follows at once

  // The like shows at once and reaches the server.
  auto* like = viewer->findChild<QAbstractButton*>("zvStatusLike");
  ASSERT_TRUE(like && like->isVisible());
  like->click();
  EXPECT_TRUE(statusFlag(*viewer->shown(), "liked"));
  ASSERT_TRUE(test::waitUntil([&] { return served("status_like") == 1; }, 5s));

  // A reply quotes the item into the direct chat and resumes the clock.
  viewer->replyField()->setText("  Nzuri sana ");
  QTest::keyClick(viewer->replyField(), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return sayText(viewer) == "Reply sent"; }, 10s));
  EXPECT_TRUE(texts(*baraka().core, direct_).contains("text:Replied to your status \"Habari za leo\": Nzuri sana"));
  EXPECT_TRUE(viewer->replyField()->text().isEmpty());
  EXPECT_TRUE(viewer->clockRunning());

  // A tap right of the first third moves on: the photo item, decoded, with its caption; marked once.
  QTest::mouseClick(viewer->content(), Qt::LeftButton, {}, QPoint(viewer->content()->width() - 5, 20));
  EXPECT_EQ(viewer->index(), 1);
  ASSERT_TRUE(test::waitUntil([&] { return !viewer->content()->image().isNull(); }, 10s));
  EXPECT_TRUE(viewer->content()->showsPhoto());
  EXPECT_EQ(viewer->findChild<QLabel*>("zvStatusCaption")->text(), "Pwani");
  ASSERT_TRUE(test::waitUntil([&] { return served("status_view") == 2; }, 5s));
  // A photo with a caption is quoted by its caption.
  test::wait(viewer->_sendReply("👍"));
  EXPECT_TRUE(texts(*baraka().core, direct_).contains("text:Replied to your status \"Pwani\": 👍"));
  // Back on the first item, moving back replays it without marking it again.
  viewer->_back();
  viewer->_back();
  EXPECT_EQ(viewer->index(), 0);
  viewer->_next();
  viewer->_next();  // past the last: the viewer closes
  EXPECT_TRUE(viewer->isFinished());
  QCoreApplication::processEvents();
  EXPECT_EQ(served("status_view"), 2);
  for (const Json& item : baraka().core->statuses()) EXPECT_EQ(item["viewed"], true);

  // The poster sees the count and the viewer, with the like.
  StatusViewer* own = view(amina(), amina(), "");
  ASSERT_TRUE(own->items());
  EXPECT_EQ(own->index(), 0);
  EXPECT_EQ(own->findChild<QLabel*>("zvStatusName")->text(), "My status");
  EXPECT_EQ(own->findChild<QAbstractButton*>("zvStatusViewedBy")->text(), "Viewed by 1");
  EXPECT_FALSE(own->replyField()->isVisibleTo(own));
  auto viewers = std::make_unique<_ViewersSheet>(amina().core, QString::fromStdString((*own->items())[0]["id"].get<std::string>()));
  ASSERT_TRUE(test::waitUntil([&] { return viewers->viewers().has_value(); }, 10s));
  ASSERT_EQ(viewers->viewers()->size(), 1u);
  EXPECT_EQ(viewers->findChild<QLabel*>("zvViewersHeading")->text(), "Viewed by 1");
  EXPECT_EQ(viewers->findChild<QLabel*>("zvViewerName")->text(), "Baraka");
  EXPECT_NE(viewers->findChild<QLabel*>("zvViewerLiked"), nullptr);
  // Nobody has seen the photo item with a like: the second sheet lists one view without a heart.
  auto second = std::make_unique<_ViewersSheet>(amina().core, QString::fromStdString((*own->items())[1]["id"].get<std::string>()));
  ASSERT_TRUE(test::waitUntil([&] { return second->viewers().has_value(); }, 10s));
  EXPECT_EQ(second->findChild<QLabel*>("zvViewerLiked"), nullptr);
}

TEST_F(StatusTest, StartIndexGesturesLikeFailureAndReplyWithoutChat) {
  for (const char* words : {"one", "two", "three"}) server_.withWorld([&](dev::World& world) {
    return dev::addStatusItem(world, neema().id.toStdString(), words);
  });
  // The first item was seen before: the viewer starts on the second.
  server_.withWorld([&](dev::World& world) {
    dev::homeOf(world).viewed[baraka().id.toStdString()].insert(dev::homeOf(world).statuses[0].id);
    return 0;
  });
  StatusViewer* viewer = view(baraka(), neema(), "Neema");
  ASSERT_TRUE(viewer->items());
  EXPECT_EQ(viewer->index(), 1);
  // A long press holds the clock until release.
  const QPoint middle(viewer->content()->width() / 2, 40);
  QTest::mousePress(viewer->content(), Qt::LeftButton, {}, middle);
  ASSERT_TRUE(test::waitUntil([&] { return !viewer->clockRunning(); }, 5s));
  const qreal held = viewer->clockValue();
  QTest::qWait(50);
  EXPECT_EQ(viewer->clockValue(), held);
  QTest::mouseRelease(viewer->content(), Qt::LeftButton, {}, middle);
  EXPECT_TRUE(viewer->clockRunning());
  EXPECT_EQ(viewer->index(), 1);  // a long press is no tap
  // A tap in the left third goes back.
  QTest::mouseClick(viewer->content(), Qt::LeftButton, {}, QPoint(5, 40));
  EXPECT_EQ(viewer->index(), 0);
  // The stickers row holds the clock while open.
  viewer->toggleEmoji();
  EXPECT_TRUE(viewer->emojiOpen());
  EXPECT_FALSE(viewer->clockRunning());
  viewer->toggleEmoji();
  EXPECT_TRUE(viewer->clockRunning());

  // A refused like goes back, with the server's message.
  server_.control("api", "status_like", dev::Control::answer(403, R"({"error":"Likes are off"})", 1));
  test::wait(viewer->_like());
  EXPECT_FALSE(statusFlag(*viewer->shown(), "liked"));
  EXPECT_EQ(sayText(viewer), "Likes are off");
  // No direct chat with Neema: nothing is sent.
  test::wait(baraka().core->load());
  const int sends = served("send");
  test::wait(viewer->_sendReply("Safi"));
  EXPECT_EQ(sayText(viewer), "Start a chat with them first.");
  test::wait(viewer->_sendReply("   "));
  EXPECT_EQ(served("send"), sends);
  // The clock's end moves on to the next item.
  viewer->_clock()->setCurrentTime(kStatusItemMs);
  EXPECT_EQ(viewer->index(), 1);
}

TEST_F(StatusTest, BadRecordsFallBackAndEmptyListCloses) {
  // Items written straight into the server's store: a link that is no base64, bytes that are no picture.
  server_.withWorld([&](dev::World& world) {
    dev::addStatusItem(world, neema().id.toStdString(), "words under");
    dev::homeOf(world).statuses.back().image = "data:image/jpeg;base64,%%%";
    dev::addStatusItem(world, neema().id.toStdString(), "");
    dev::homeOf(world).statuses.back().image = "data:image/jpeg;base64," + QByteArray("not a picture").toBase64().toStdString();
    dev::homeOf(world).statuses.back().caption = "still here";
    return 0;
  });
  StatusViewer* viewer = view(baraka(), neema(), "Neema");
  ASSERT_TRUE(viewer->items());
  ASSERT_TRUE(test::waitUntil([&] { return !viewer->content()->showsPhoto(); }, 10s));
  EXPECT_EQ(viewer->content()->text(), "words under");  // shown as a text item
  viewer->_next();
  ASSERT_TRUE(test::waitUntil([&] { return viewer->shownPhotoBytes().has_value(); }, 10s));
  EXPECT_TRUE(viewer->content()->showsPhoto());
  EXPECT_TRUE(viewer->content()->image().isNull());  // nothing to draw, the rest still there
  EXPECT_EQ(viewer->findChild<QLabel*>("zvStatusCaption")->text(), "still here");
  EXPECT_TRUE(viewer->clockRunning());

  // Someone with no current items: the viewer closes at once.
  view(baraka(), amina(), "Amina");
  EXPECT_TRUE(!viewer_ || viewer_->isFinished());
  // A failed load shows its message.
  server_.control("api", "statuses", dev::Control::answer(500, R"({"error":"Try later"})", 1));
  StatusViewer* failed = view(baraka(), neema(), "Neema");
  EXPECT_EQ(failed->loadError(), "Try later");
  EXPECT_FALSE(failed->items());
}

TEST_F(StatusTest, MenusSaveShareReshareAndReport) {
  const std::string photoId = server_.withWorld([&](dev::World& world) {
    dev::addStatusItem(world, neema().id.toStdString(), "Soko leo");
    dev::homeOf(world).statuses.back().background = "linear-gradient(135deg, #22d3ee, #0284c7)";
    const std::string id = dev::addStatusItem(world, neema().id.toStdString(), "");
    dev::homeOf(world).statuses.back().image = statusPhotoLink(jpegOf(Qt::yellow)).toStdString();
    return id;
  });
  StatusViewer* viewer = view(baraka(), neema(), "Neema");
  ASSERT_TRUE(viewer->items());
  // Another person's item: save, share to my status, reply, report.
  launch(viewer->_more());
  ASSERT_TRUE(test::waitUntil([&] { return !nav_->findChildren<QAbstractButton*>("zvAction").isEmpty(); }, 5s));
  QStringList offered;
  for (auto* row : nav_->findChildren<QAbstractButton*>("zvAction")) offered << row->property("actionId").toString();
  EXPECT_EQ(offered, QStringList({"save", "reshare", "reply", "report"}));
  EXPECT_FALSE(viewer->clockRunning());
  choose("save");
  ASSERT_TRUE(test::waitUntil([&] { return sayText(viewer) == "Status saved to your gallery"; }, 10s));
  EXPECT_TRUE(viewer->clockRunning());
  // The text item is saved as a PNG of its content area at 2.5 times.
  QStringList saved = QDir(pictures_.filePath("Zelvoran")).entryList(QDir::Files);
  ASSERT_EQ(saved.size(), 1);
  EXPECT_TRUE(saved[0].endsWith(".png"));
  const QImage png(pictures_.filePath("Zelvoran/" + saved[0]));
  EXPECT_EQ(png.size(), viewer->content()->size() * 2.5);
  EXPECT_EQ(png.pixelColor(2, 2).blue() > png.pixelColor(2, 2).red(), true);  // the cyan-blue gradient

  // Reshare: a copy with "from" in the user's own status; the viewer's list stays.
  launch(viewer->_more());
  choose("reshare");
  ASSERT_TRUE(test::waitUntil([&] { return sayText(viewer) == "Shared to your status"; }, 10s));
  EXPECT_EQ(viewer->items()->size(), 2u);
  bool copied = false;
  for (const Json& item : baraka().core->statuses())
    copied |= item.value("mine", false) && item.value("from", "") == "Neema" && item.value("text", "") == "Soko leo";
  EXPECT_TRUE(copied);

  // Report, cancelled then confirmed.
  launch(viewer->_more());
  choose("report");
  confirm(false);
  ASSERT_TRUE(test::waitUntil([&] { return viewer->clockRunning(); }, 5s));
  EXPECT_EQ(served("report"), 0);
  launch(viewer->_more());
  choose("report");
  confirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return sayText(viewer) == "Thank you. The Zelvoran team will look at it."; }, 10s));
  EXPECT_EQ(lastBody("report"), (Json{{"target_type", "status"}, {"target_id", (*viewer->items())[0]["id"]},
                                      {"reason", "Reported from the status viewer"}}));
  EXPECT_TRUE(viewer->clockRunning());

  // Share without a host: the link goes to the clipboard and the clock stays held.
  viewer->_share();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), baraka().core->api().base() + "/chat/dashboard");
  EXPECT_EQ(sayText(viewer), "Link copied");
  EXPECT_FALSE(viewer->clockRunning());

  // A photo item is saved as its own bytes.
  viewer->_next();
  ASSERT_TRUE(test::waitUntil([&] { return viewer->shownPhotoBytes().has_value(); }, 10s));
  test::wait(viewer->_save());
  saved = QDir(pictures_.filePath("Zelvoran")).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(saved.size(), 2);
  QStringList jpgs = saved.filter(".jpg");
  ASSERT_EQ(jpgs.size(), 1);
  QFile file(pictures_.filePath("Zelvoran/" + jpgs[0]));
  file.open(QIODevice::ReadOnly);
  EXPECT_EQ(file.readAll(), *_dataImage(QString::fromStdString(server_.withWorld([&](dev::World& world) {
    for (const dev::StatusItem& item : dev::homeOf(world).statuses)
      if (item.id == photoId) return item.image;
    return std::string();
  }))));
  // An official item offers no report and no like.
  server_.withWorld([&](dev::World& world) { return dev::addStatusItem(world, amina().id.toStdString(), "News", true); });
  StatusViewer* news = view(baraka(), amina(), "Zelvoran");
  ASSERT_TRUE(news->items());
  EXPECT_FALSE(news->findChild<QAbstractButton*>("zvStatusLike")->isVisibleTo(news));
  launch(news->_more());
  ASSERT_TRUE(test::waitUntil([&] { return !nav_->findChildren<QAbstractButton*>("zvAction").isEmpty(); }, 5s));
  offered.clear();
  for (auto* row : nav_->findChildren<QAbstractButton*>("zvAction")) offered << row->property("actionId").toString();
  EXPECT_EQ(offered, QStringList({"save", "reshare", "reply"}));
}

TEST_F(StatusTest, DeletingTheMiddleTheLastAndTheOnlyItem) {
  for (const char* words : {"a", "b", "c"}) post(amina(), words);
  StatusViewer* viewer = view(amina(), amina(), "");
  ASSERT_TRUE(viewer->items());
  const std::vector<QString> all = ids(viewer);
  // Own items offer save and delete only.
  launch(viewer->_more());
  ASSERT_TRUE(test::waitUntil([&] { return !nav_->findChildren<QAbstractButton*>("zvAction").isEmpty(); }, 5s));
  QStringList offered;
  for (auto* row : nav_->findChildren<QAbstractButton*>("zvAction")) offered << row->property("actionId").toString();
  EXPECT_EQ(offered, QStringList({"save", "delete"}));
  ZvLayer::closeAll(nav_.get());
  ASSERT_TRUE(test::waitUntil([&] { return viewer->clockRunning(); }, 5s));  // dismissed: runs on

  // The middle one: the one that followed takes its place.
  viewer->_next();
  launch(viewer->_delete());
  confirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return viewer->items()->size() == 2; }, 10s));
  EXPECT_EQ(ids(viewer), (std::vector<QString>{all[0], all[2]}));
  EXPECT_EQ(viewer->index(), 1);
  EXPECT_TRUE(viewer->clockRunning());
  EXPECT_EQ(amina().core->statuses().size(), 2u);

  // The last one: the new last shows.
  launch(viewer->_delete());
  confirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return viewer->items()->size() == 1; }, 10s));
  EXPECT_EQ(ids(viewer), std::vector<QString>{all[0]});
  EXPECT_EQ(viewer->index(), 0);

  // A failed delete keeps the item and the clock held.
  server_.control("api", "status_delete", dev::Control::answer(500, R"({"error":"Not now"})", 1));
  launch(viewer->_delete());
  confirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return sayText(viewer) == "Not now"; }, 10s));
  EXPECT_EQ(viewer->items()->size(), 1u);
  EXPECT_FALSE(viewer->clockRunning());

  // The only one: the viewer closes.
  launch(viewer->_delete());
  confirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return viewer->isFinished(); }, 10s));
  EXPECT_TRUE(amina().core->statuses().empty());
}

TEST_F(StatusTest, DeleteRemovesTheDeletedIdAfterTheViewerMoved) {
  for (const char* words : {"a", "b", "c"}) post(amina(), words);
  StatusViewer* viewer = view(amina(), amina(), "");
  ASSERT_TRUE(viewer->items());
  const std::vector<QString> all = ids(viewer);
  // Deleting the first while a tap moves the viewer to the second: the first goes, the second stays shown.
  launch(viewer->_delete());
  ASSERT_TRUE(test::waitUntil([&] { return nav_->findChild<QAbstractButton*>("zvConfirmAction") != nullptr; }, 5s));
  viewer->_next();
  confirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return viewer->items()->size() == 2; }, 10s));
  EXPECT_EQ(ids(viewer), (std::vector<QString>{all[1], all[2]}));
  EXPECT_EQ(viewer->index(), 0);
  EXPECT_EQ(QString::fromStdString(viewer->shown()->at("id").get<std::string>()), all[1]);
}

// On every background a text status can have, the composer's and the viewer's texts and buttons
// read against the gradient with its veil: empty and with words, someone else's item and one's own.
TEST_F(StatusTest, TextsAndButtonsReadOnEveryBackground) {
  const QString words = "Tunaenda Bagamoyo Jumamosi hii na familia yote. Karibuni mjiunge nasi safarini!";
  for (int i = 0; i < int(statusBackgrounds().size()); ++i) {
    SCOPED_TRACE(statusBackgrounds()[std::size_t(i)].text.toStdString());
    auto* composer = new AddStatusScreen(amina().core);
    nav_->open(composer);
    for (auto* swatch : composer->swatches()->findChildren<QAbstractButton*>("zvStatusSwatch"))
      if (swatch->property("index").toInt() == i) swatch->click();
    ASSERT_EQ(composer->backgroundIndex(), i);
    EXPECT_EQ(faintOn(composer), QStringList()) << "empty";
    composer->textField()->setPlainText(words);
    EXPECT_EQ(faintOn(composer), QStringList()) << "with words";
    EXPECT_GE(rimContrast(composer, composer->postButton()), 3.0);
    EXPECT_GE(inkContrast(composer, composer->postButton()), 3.0);
    composer->finish();
    server_.withWorld([&](dev::World& world) {
      dev::addStatusItem(world, amina().id.toStdString(), words.toStdString());
      dev::homeOf(world).statuses.back().background = statusBackgrounds()[std::size_t(i)].text.toStdString();
      return 0;
    });
  }
  for (test::Person* who : {&baraka(), &amina()}) {
    StatusViewer* viewer = view(*who, amina(), "Amina");
    ASSERT_TRUE(viewer->items());
    ASSERT_EQ(viewer->items()->size(), statusBackgrounds().size());
    for (int at = 0; at < int(viewer->items()->size()); ++at) {
      if (at > 0) viewer->_next();
      viewer->pauseClock();
      ASSERT_EQ(viewer->content()->text(), words);
      EXPECT_EQ(faintOn(viewer), QStringList()) << valueText(*viewer->shown(), "background").value_or("").toStdString()
                                                << (who == &amina() ? ", one's own" : ", someone else's");
    }
    viewer->finish();
  }
}

// ---- the fake server's own rules

TEST_F(StatusTest, ServerExpiresItemsAndStampsFollowEveryChange) {
  post(amina(), "leo");
  const auto stamp = [&] { return server_.withWorld([](dev::World& world) { return dev::statusStamp(world); }); };
  const std::string before = stamp();
  // A day later the item is gone from every list, and the stamp moved with it.
  server_.withWorld([](dev::World& world) {
    dev::homeOf(world).statuses.back().postedAt -= dev::kStatusLifetime;
    return 0;
  });
  EXPECT_NE(stamp(), before);
  const Json full = test::wait(baraka().core->api().get("statuses", {{"full", "1"}}));
  EXPECT_TRUE(full["statuses"].empty());
  // Actions on gone or foreign items are refused.
  const std::string gone = server_.withWorld([](dev::World& world) { return dev::homeOf(world).statuses.back().id; });
  for (const char* action : {"status_like", "status_reshare"})
    EXPECT_THROW(test::wait(baraka().core->api().post(action, Json{{"id", gone}, {"liked", true}})), ApiException) << action;
  post(amina(), "mpya");
  const std::string fresh = server_.withWorld([](dev::World& world) { return dev::homeOf(world).statuses.back().id; });
  EXPECT_THROW(test::wait(baraka().core->api().post("status_delete", Json{{"id", fresh}})), ApiException);
  EXPECT_THROW(test::wait(baraka().core->api().get("status_viewers", {{"id", QString::fromStdString(fresh)}})), ApiException);
  EXPECT_THROW(test::wait(amina().core->api().post("report", Json{{"target_type", "status"}, {"target_id", "nope"},
                                                                   {"reason", "x"}})), ApiException);
  // Photos over the limit or not base64 are refused.
  QByteArray big(2'200'001, 'x');
  for (const std::string& image : {statusPhotoLink(big).toStdString(), std::string("data:image/jpeg;base64,%%")})
    EXPECT_THROW(test::wait(amina().core->api().post("status_post", Json{{"type", "image"}, {"image", image}})), ApiException);
}

}  // namespace
}  // namespace zv
