// The Mtaa board: categories, time-ago and distance texts, the area position found once per session,
// and the board and write page against the fake server with a fixed position.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <functional>

#include "account/account_store.h"
#include "chat_fixture.h"
#include "community/mtaa.h"
#include "field_limit.h"
#include "fixed_geolocation.h"
#include "net/host_bridge.h"
#include "jumuiya_actions.h"
#include "test_paths.h"
#include "ui/kit/assets.h"
#include "ui/kit/tokens.h"
#include "base/lang.h"
#include "ui/community/mtaa_list.h"
#include "ui/community/mtaa_screens.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "world.h"

namespace zv {
namespace {

TEST(MtaaText, CategoriesAndUnknownKeys) {
  appLanguage().setValue("en");
  ASSERT_EQ(std::size(mtaaCats()), 7u);
  EXPECT_EQ(mtaaCat("umeme").label(), "Power");
  EXPECT_EQ(mtaaCat("potea").label(), "Lost and found");
  for (const char* key : {"", "UMEME", "weather", "tangazo"}) {
    EXPECT_STREQ(mtaaCat(key).key, "tangazo") << key;
    EXPECT_EQ(mtaaCat(key).colour, 0xFFFF9F1Cu) << key;
  }
  appLanguage().setValue("sw");
  EXPECT_EQ(mtaaCat("x").label(), "Matangazo");
}

TEST(MtaaText, TimeAgo) {
  const QDateTime now(QDate(2025, 3, 10), QTime(12, 0, 0), Qt::OffsetFromUTC, 3 * 3600);
  struct Case {
    qint64 secondsBefore;
    const char* english;
    const char* swahili;
  };
  const std::vector<Case> cases = {
      {-30, "Just now", "Sasa hivi"},
      {0, "Just now", "Sasa hivi"},
      {59, "Just now", "Sasa hivi"},
      {60, "1 min ago", "Dakika 1 zilizopita"},
      {59 * 60 + 59, "59 min ago", "Dakika 59 zilizopita"},
      {60 * 60, "1 h ago", "Saa 1 zilizopita"},
      {89 * 60, "1 h ago", "Saa 1 zilizopita"},
      {90 * 60, "2 h ago", "Saa 2 zilizopita"},
      {1409 * 60, "23 h ago", "Saa 23 zilizopita"},
      {1410 * 60, "24 h ago", "Saa 24 zilizopita"},
      {1439 * 60, "24 h ago", "Saa 24 zilizopita"},
  };
  for (const Case& c : cases) {
    const QString at = now.addSecs(-c.secondsBefore).toString(Qt::ISODateWithMs);
    appLanguage().setValue("en");
    EXPECT_EQ(_ago(at, now), c.english) << c.secondsBefore;
    appLanguage().setValue("sw");
    EXPECT_EQ(_ago(at, now), c.swahili) << c.secondsBefore;
  }
  // A day or more: the local date, the same in both languages.
  const QDateTime old(QDate(2025, 3, 5), QTime(9, 30), Qt::OffsetFromUTC, 3 * 3600);
  EXPECT_EQ(_ago(old.toString(Qt::ISODate), now), old.toLocalTime().date().toString("d/M/yyyy"));
  EXPECT_EQ(_ago("2025-03-05T09:30:00.000+03:00", now), "5/3/2025");
  for (const char* bad : {"", "yesterday", "2025-13-45T99:00:00"}) EXPECT_EQ(_ago(bad, now), "") << bad;
}

TEST(MtaaText, DistanceTexts) {
  appLanguage().setValue("en");
  struct Case {
    double km;
    const char* text;
  };
  const std::vector<Case> cases = {{0.4, "under 1 km"}, {0, "under 1 km"}, {0.999, "under 1 km"},
                                   {1, "1.0 km"},       {2, "2.0 km"},     {3.4, "3.4 km"},
                                   {4.25, "4.25 km"},   {12, "12.0 km"},   {0.1 + 2.2, "2.3000000000000003 km"}};
  for (const Case& c : cases) EXPECT_EQ(mtaaDistance(c.km), c.text) << c.km;
  appLanguage().setValue("sw");
  EXPECT_EQ(mtaaDistance(0.4), "chini ya km 1");
}

TEST(MtaaText, RoundingToThreeDecimalsHalvesAwayFromZero) {
  EXPECT_DOUBLE_EQ(mtaaRound(-6.77349), -6.773);
  EXPECT_DOUBLE_EQ(mtaaRound(39.2195), 39.22);
  EXPECT_DOUBLE_EQ(mtaaRound(-0.0015), -0.002);
  EXPECT_DOUBLE_EQ(mtaaRound(0.0025), 0.003);
  EXPECT_DOUBLE_EQ(mtaaRound(12.3456789), 12.346);
}

// A pixel of ink: one that stands well apart from the background.
bool isInk(const QColor& c, const QColor& ground) {
  return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 120;
}

// The rows of `image` between top and bottom that hold ink between left and right: a row holds ink
// when one of its pixels stands apart from the background at (right, top).
std::vector<std::pair<int, int>> inkBands(const QImage& image, int left, int right, int top, int bottom) {
  const QColor ground = image.pixelColor(right, top);
  std::vector<std::pair<int, int>> bands;
  for (int y = top; y <= bottom; ++y) {
    bool ink = false;
    for (int x = left; x <= right && !ink; ++x) ink = isInk(image.pixelColor(x, y), ground);
    if (!ink) continue;
    if (!bands.empty() && bands.back().second == y - 1) bands.back().second = y;
    else bands.emplace_back(y, y);
  }
  return bands;
}

// The first column between left and right that holds ink in the rows between top and bottom, as
// inkBands reads ink; -1 when none does.
int firstInkColumn(const QImage& image, int left, int right, int top, int bottom) {
  const QColor ground = image.pixelColor(right, top);
  for (int x = left; x <= right; ++x)
    for (int y = top; y <= bottom; ++y)
      if (isInk(image.pixelColor(x, y), ground)) return x;
  return -1;
}

// The board drawn under the app's look, as the app runs; the look and assets are undone however a test
// ends.
class MtaaBoardPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    palette_ = QApplication::palette();
    font_ = QApplication::font();
    appLanguage().setValue("en");
    setAssetsRoot(QString::fromUtf8(test::assetsDir()));
    zvTheme(*app());
  }
  void TearDown() override {
    app()->setStyleSheet(QString());
    QApplication::setPalette(palette_);
    QApplication::setFont(font_);
    setAssetsRoot(QString());
    appLanguage().setValue("sw");
  }
  static QApplication* app() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

 private:
  QPalette palette_;
  QFont font_;
};

// A post is drawn whole on the lines it was written on, and the tile holds no more room than they take:
// read from the painted board, under the body down to the post's buttons. A word longer than the card
// breaks at its edge, and each kind of line break starts a line. Under the pointer, the selectable text
// laid over the body shows the same lines in the same place, under the app's look as the app runs.
TEST_F(MtaaBoardPaint, APostOfThreeLinesIsDrawnAsItsThreeLines) {
  struct Case {
    const char* what;
    const char* body;
    std::size_t lines;
  };
  const Case cases[] = {
      {"line feeds, one after a carriage return", "Umeme umekatika\nMstari 2 wa tangazo\r\nMstari 3 wa tangazo", 3},
      {"a word longer than the card", "Tangazolamtaawetukuhusuumemeuliokatikatangujanausikukwasababuyatransfoma", 2},
      {"a lone carriage return", "Umeme umekatika\rMstari 2 wa tangazo", 2},
      {"a paragraph separator", "Umeme umekatika\u2029Mstari 2 wa tangazo", 2},
      {"two lines of the demo board", "Nimeokota funguo karibu na msikiti.\nMwenye nazo aniandikie.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MtaaPostList list([](MtaaPostList::Action, const Json&) {});
    list.resize(460, 700);
    list.show();
    const Json post = {{"id", 1}, {"category", "tangazo"}, {"author", {{"name", "Amina"}}}, {"body", c.body}};
    list.setPosts(Json::array({post}));
    QCoreApplication::processEvents();
    const QRect body = list.bodyRectAt(0);
    const QRect buttons = list.actionRect(0, MtaaPostList::Action::Message);
    ASSERT_FALSE(body.isEmpty());
    ASSERT_FALSE(buttons.isEmpty());
    const QImage shot = list.viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    ASSERT_EQ(scale, 1.0);
    const auto bands = inkBands(shot, body.left(), body.right() - 2, body.top() - 2, buttons.top() - 2);
    EXPECT_EQ(bands.size(), c.lines) << "the body is drawn on " << bands.size() << " lines";
    if (bands.empty()) continue;
    const int lineSpacing = QFontMetrics(list.selector()->font()).lineSpacing();
    // The body's block ends with its last line: no empty room of a line under it.
    EXPECT_GE(bands.front().first, body.top());
    EXPECT_LE(bands.back().second, body.bottom());
    EXPECT_LT(body.bottom() - bands.back().second, lineSpacing / 2) << "an empty block under the drawn lines";
    EXPECT_LT(std::abs(body.height() - int(c.lines) * lineSpacing), lineSpacing / 2);
    // The selectable text laid over the body under the pointer breaks the same lines and fits the body.
    QTest::mouseMove(list.viewport(), QPoint(1, 1));  // a move from elsewhere, whatever the row before did
    QTest::mouseMove(list.viewport(), body.center());
    ASSERT_EQ(list.selectorPost(), 0);
    QTextDocument* shown = list.selector()->document();
    EXPECT_LE(shown->size().width(), list.selector()->viewport()->width());
    EXPECT_LT(std::abs(shown->size().height() - int(c.lines) * lineSpacing), lineSpacing / 2);
    // Each of its lines stands where the drawn line stood, none cut off.
    const QImage hovered = list.viewport()->grab().toImage();
    const auto hoveredBands = inkBands(hovered, body.left(), body.right() - 2, body.top() - 2, buttons.top() - 2);
    ASSERT_EQ(hoveredBands.size(), bands.size()) << "the hovered text shows " << hoveredBands.size() << " lines";
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_NEAR(hoveredBands[i].first, bands[i].first, 1) << "line " << i;
      EXPECT_NEAR(hoveredBands[i].second, bands[i].second, 1) << "line " << i;
    }
    const int drawnLeft = firstInkColumn(shot, body.left() - 2, body.right() - 2, body.top(), body.bottom());
    EXPECT_NEAR(firstInkColumn(hovered, body.left() - 2, body.right() - 2, body.top(), body.bottom()), drawnLeft, 1);
  }
}

// A wheel turned by notches (down when more than 0) at a place of `top`, delivered as the window system
// delivers it: to the widget under the pointer, then to the widgets it lies in while none takes it.
void turnWheel(QWidget* top, QPoint at, int notches) {
  QWidget* under = top->childAt(at);
  for (QWidget* w = under ? under : top; w; w = w->parentWidget()) {
    const QPointF local = w->mapFrom(top, at);
    QWheelEvent event(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    if ((QApplication::sendEvent(w, &event) && event.isAccepted()) || w->isWindow()) return;
  }
}

// The board scrolled under a pointer resting on a post's text, by the wheel, the scroll bar and the keys,
// by small and large steps both ways: every post wholly in sight still shows each of its lines, the
// hovered one too, and the selectable text lies on its own post's body. Resting on that post again shows
// its text.
TEST_F(MtaaBoardPaint, EveryPostInSightKeepsItsTextWhenTheBoardScrollsUnderThePointer) {
  MtaaPostList list([](MtaaPostList::Action, const Json&) {});
  list.resize(460, 600);
  list.show();
  Json posts = Json::array();
  std::vector<std::size_t> lines;
  for (int i = 0; i < 24; ++i) {
    const bool three = i % 2 == 1;
    const std::string body = "Tangazo " + std::to_string(i) + "\nMstari wa pili" + (three ? "\nMstari wa tatu" : "");
    posts.push_back({{"id", i + 1}, {"category", "tangazo"}, {"author", {{"name", "Amina"}}}, {"body", body}});
    lines.push_back(three ? 3 : 2);
  }
  list.setPosts(posts);
  QCoreApplication::processEvents();
  QScrollBar* bar = list.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 3 * list.viewport()->height()) << "a board several screens long";

  // Rests the pointer on the body of the second post in sight.
  const auto restOnAPost = [&] {
    QTest::mouseMove(list.viewport(), QPoint(1, 1));
    for (int i = 0; i < list.count(); ++i)
      if (list.bodyRectAt(i).top() > 0 && i + 1 < list.count() && list.bodyRectAt(i + 1).bottom() < list.viewport()->height()) {
        QTest::mouseMove(list.viewport(), list.bodyRectAt(i + 1).center());
        return i + 1;
      }
    return -1;
  };
  const auto checkInSight = [&](const std::string& after) {
    SCOPED_TRACE(after);
    QCoreApplication::processEvents();
    const QImage shot = list.viewport()->grab().toImage();
    int seen = 0;
    for (int i = 0; i < list.count(); ++i) {
      const QRect body = list.bodyRectAt(i);
      if (body.top() < 2 || body.bottom() + 2 >= shot.height()) continue;
      ++seen;
      const auto bands = inkBands(shot, body.left(), body.right() - 2, body.top() - 2, body.bottom() + 2);
      EXPECT_EQ(bands.size(), lines[std::size_t(i)]) << "post " << i << (i == list.selectorPost() ? ", hovered" : "");
    }
    EXPECT_GE(seen, 2) << "posts wholly in sight";
    if (list.selector()->isVisible()) {
      ASSERT_GE(list.selectorPost(), 0);
      const QRect on = list.bodyRectAt(list.selectorPost());
      EXPECT_EQ(list.selector()->geometry().top(), on.top()) << "the selectable text lies on its post's body";
      EXPECT_EQ(list.selector()->geometry().left(), on.left());
    }
  };

  const int hovered = restOnAPost();
  ASSERT_GE(hovered, 0);
  ASSERT_EQ(list.selectorPost(), hovered);
  checkInSight("resting on a post");
  const auto wheel = [&](int notches) {
    // Turned over the text under the pointer, which hands the wheel on to the board.
    const QPoint at = list.selector()->isVisible() ? list.selector()->geometry().center() : list.viewport()->rect().center();
    turnWheel(list.viewport(), at, notches);
  };
  const struct Step {
    const char* what;
    std::function<void()> scroll;
  } steps[] = {
      {"one wheel notch down", [&] { wheel(1); }},
      {"one wheel notch up", [&] { wheel(-1); }},
      {"three notches down", [&] { wheel(3); }},
      {"a few pixels down by the bar", [&] { bar->setValue(bar->value() + 7); }},
      {"a few pixels up by the bar", [&] { bar->setValue(bar->value() - 5); }},
      {"a screen down by the bar", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
      {"Page Down", [&] { QTest::keyClick(&list, Qt::Key_PageDown); }},
      {"the arrow key down", [&] { QTest::keyClick(&list, Qt::Key_Down); }},
      {"Page Up", [&] { QTest::keyClick(&list, Qt::Key_PageUp); }},
      {"two notches up", [&] { wheel(-2); }},
      {"a long way up by the bar", [&] { bar->setValue(bar->value() - 2 * list.viewport()->height()); }},
  };
  for (const Step& step : steps) {
    const int before = bar->value();
    step.scroll();
    EXPECT_NE(bar->value(), before) << step.what << " scrolls";
    checkInSight(step.what);
  }
  // Back on the post the text was laid over, and on another one: each shows its text.
  bar->setValue(0);
  QCoreApplication::processEvents();
  QTest::mouseMove(list.viewport(), list.bodyRectAt(hovered).center());
  checkInSight("resting on the first post again");
  const int again = restOnAPost();
  ASSERT_GE(again, 0);
  checkInSight("resting on a post again");
}

class MtaaBoard : public test::ChatFixture {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    ChatFixture::SetUp();
    clearAccountStores();
    geo_->position = GeoPosition{-6.77349, 39.2195, 30};
    plugins_.registerPlugin(GeolocationPlugin::kName, geo_);
    setHostBridge(nullptr, &plugins_);
    navigator_.resize(600, 900);
    navigator_.show();
    navigator_.open(new ZvPage);
  }
  void TearDown() override {
    ZvLayer::closeAll(&navigator_);
    clearAccountStores();
    setHostBridge(nullptr, nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  long long post(const test::Person& author, const char* category, const char* body, double dLat = 0.002, long long minutesAgo = 5) {
    return server_.withWorld([&](dev::World& world) {
      return dev::addMtaaPost(world, author.id.toStdString(), category, body, "Sinza", -6.773 + dLat, 39.22, minutesAgo);
    });
  }

  MtaaScreen* openBoard(const test::Person& person) {
    auto* board = new MtaaScreen(person.core);
    navigator_.open(board);
    EXPECT_TRUE(test::waitUntil([board] { return board->posts().has_value() || !board->message().isEmpty(); }));
    return board;
  }

  static bool settled(const MtaaScreen* board) { return board->posts().has_value() || !board->message().isEmpty(); }

  template <class T = QAbstractButton>
  static QList<T*> all(QWidget* in, const char* name) {
    return in->findChildren<T*>(QString::fromLatin1(name));
  }

  using Action = MtaaPostList::Action;

  // Clicks a post's button as the pointer does.
  static void press(MtaaScreen* board, int index, Action action) {
    QCoreApplication::processEvents();
    MtaaPostList* list = board->list();
    ASSERT_TRUE(list->isVisible());
    list->scrollToPost(index);
    const QRect box = list->actionRect(index, action);
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
  }

  void answerConfirm(bool yes) {
    QAbstractButton* action = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (action = navigator_.window()->findChild<QAbstractButton*>("zvConfirmAction")); }));
    if (yes) action->click();
    else ZvLayer::closeAll(&navigator_);
  }

  QString sayBar() {
    const auto* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  std::vector<Json> bodies(const char* action) const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(*parseJson(request.body));
    return out;
  }

  Navigator navigator_;
  PluginRegistry plugins_;
  std::shared_ptr<test::FixedGeolocation> geo_ = std::make_shared<test::FixedGeolocation>();
};

TEST_F(MtaaBoard, OnePositionRequestPerSessionEvenAfterThePermissionIsGone) {
  post(amina(), "umeme", "Umeme umekatika");
  post(amina(), "kazi", "Far away", 0.2);  // about 22 km
  MtaaScreen* board = openBoard(baraka());
  ASSERT_TRUE(board->posts());
  ASSERT_EQ(board->posts()->size(), 1u);
  EXPECT_EQ(geo_->positionAsks, 1);
  EXPECT_EQ(geo_->askedWaitMs, 15000);
  EXPECT_EQ(geo_->askedAccuracy, GeolocationPlugin::Accuracy::Medium);
  const std::vector<Json> sent = bodies("mtaa_list");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_DOUBLE_EQ(sent[0]["lat"].get<double>(), -6.773);
  EXPECT_DOUBLE_EQ(sent[0]["lng"].get<double>(), 39.22);
  EXPECT_EQ(sent[0]["cat"], "");
  MtaaPostList* list = board->list();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->infoAt(0), "Power · 5 min ago · under 1 km");
  EXPECT_EQ(list->placeAt(0), "Sinza");
  // The body under the pointer can be selected.
  QCoreApplication::processEvents();
  QTest::mouseMove(list->viewport(), list->bodyRectAt(0).center());
  ASSERT_EQ(list->selectorPost(), 0);
  EXPECT_EQ(list->selector()->toPlainText(), "Umeme umekatika");
  EXPECT_TRUE(list->selector()->textInteractionFlags() & Qt::TextSelectableByMouse);
  // The permission goes; the next loads and a new board still use the held area.
  geo_->given = GeolocationPlugin::Permission::DeniedForever;
  geo_->on = false;
  all(board, "zvMtaaRefresh").front()->click();
  ASSERT_TRUE(test::waitUntil([&] { return settled(board) && bodies("mtaa_list").size() == 2; }));
  MtaaScreen* again = openBoard(baraka());
  ASSERT_TRUE(again->posts());
  EXPECT_EQ(geo_->positionAsks, 1);
  EXPECT_EQ(geo_->permissionAsks, 0);
  // Sign-out forgets it.
  clearAccountStores();
  MtaaScreen* third = openBoard(baraka());
  EXPECT_EQ(third->message(), "Turn on Location in your phone settings, then try again. Mtaa needs your location to "
                              "show your area.");
}

TEST_F(MtaaBoard, AFailedLookUpIsTriedAgainAndChipsFilter) {
  geo_->position = std::nullopt;
  MtaaScreen* board = openBoard(baraka());
  EXPECT_EQ(board->message(), "Your location could not be found. Turn on location (GPS) and try again. Mtaa needs "
                              "your location to show your area.");
  EXPECT_EQ(server_.count("api", "mtaa_list"), 0) << "no position, no request";
  geo_->position = GeoPosition{std::nan(""), 39.2, 5};
  all(board, "zvMtaaRefresh").front()->click();
  ASSERT_TRUE(test::waitUntil([&] { return geo_->positionAsks == 2 && settled(board); }));
  EXPECT_FALSE(board->message().isEmpty()) << "a coordinate that is not a number is no position";
  geo_->position = GeoPosition{-6.773, 39.22, 5};
  post(amina(), "maji", "Maji yamekatika");
  all(board, "zvMtaaRefresh").front()->click();
  ASSERT_TRUE(test::waitUntil([&] { return board->posts() && board->posts()->size() == 1; }));
  EXPECT_EQ(geo_->positionAsks, 3);
  // A chip filters; the empty text of a category; the selected chip again reloads.
  QAbstractButton* power = nullptr;
  for (QAbstractButton* chip : all(board, "zvMtaaChip"))
    if (chip->property("key") == "umeme") power = chip;
  ASSERT_TRUE(power);
  power->click();
  ASSERT_TRUE(test::waitUntil([&] { return board->category() == "umeme" && board->posts() && board->posts()->empty(); }));
  EXPECT_EQ(board->findChild<QLabel*>("zvMtaaEmpty")->text(), "No posts of this kind near you.");
  const int lists = server_.count("api", "mtaa_list");
  for (QAbstractButton* chip : all(board, "zvMtaaChip"))
    if (chip->property("key") == "umeme") chip->click();
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "mtaa_list") == lists + 1 && settled(board); }));
  EXPECT_EQ(bodies("mtaa_list").back()["cat"], "umeme");
}

TEST_F(MtaaBoard, ThreeReportsHideAPostAndOwnPostsAreDeleted) {
  const long long id = post(amina(), "usalama", "Tahadhari");
  MtaaScreen* board = openBoard(baraka());
  ASSERT_EQ(board->posts()->size(), 1u);
  press(board, 0, Action::Report);
  answerConfirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return sayBar() == "Thank you. The post was reported."; }));
  EXPECT_EQ(board->posts()->size(), 1u) << "a reported post stays until the next load";
  EXPECT_EQ(bodies("mtaa_report").front()["reason"], "Reported from Mtaa");
  // Two more people report it.
  Json report = Json::object();
  report["id"] = id;
  report["reason"] = "Reported from Mtaa";
  test::wait(neema().core->api().post("mtaa_report", report));
  test::wait(neema().core->api().post("mtaa_report", report));  // the same person counts once
  EXPECT_EQ(server_.withWorld([&](dev::World& world) { return dev::communitiesOf(world).posts.at(id).hidden(); }), false);
  const std::string fourth = server_.withWorld([](dev::World& world) { return world.addUser("+255712000009", "Juma", "pw").id; });
  server_.addSession("tok-juma", fourth);
  ZeloApi juma("tok-juma", QString::fromStdString(server_.baseUrl()));
  test::wait(juma.post("mtaa_report", report));
  all(board, "zvMtaaRefresh").front()->click();
  ASSERT_TRUE(test::waitUntil([&] { return board->posts() && board->posts()->empty(); }));
  // Its writer still sees it, marked and faded; only Delete is offered.
  MtaaScreen* own = openBoard(amina());
  ASSERT_EQ(own->posts()->size(), 1u);
  EXPECT_TRUE(own->list()->hiddenAt(0));
  EXPECT_EQ(own->list()->infoAt(0).count(" km"), 0) << "an own post shows no distance";
  EXPECT_EQ(own->list()->actionsAt(0), std::vector<Action>{Action::Delete});
  // Somebody else cannot delete it.
  Json gone = Json::object();
  gone["id"] = id;
  EXPECT_THROW(test::wait(baraka().core->api().post("mtaa_delete", gone)), ApiException);
  const int lists = server_.count("api", "mtaa_list");
  press(own, 0, Action::Delete);
  answerConfirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return own->posts()->empty(); }));
  EXPECT_EQ(server_.count("api", "mtaa_list"), lists) << "deleting does not reload";
  EXPECT_TRUE(server_.withWorld([&](dev::World& world) { return dev::communitiesOf(world).posts.at(id).deleted; }));
}

TEST_F(MtaaBoard, APostFarDownIsReachedAndItsButtonsHitTheRightPost) {
  // Bodies of many lengths: the heights guessed before measuring are off, the buttons must not be.
  std::vector<long long> ids;
  for (int i = 0; i < 40; ++i) {
    const std::string body = "Tangazo " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i * 23 % 400), 'x') +
                             " mwisho wa tangazo hili la mtaa";
    ids.push_back(post(amina(), "tangazo", body.c_str(), 0.001, i));
  }
  MtaaScreen* board = openBoard(baraka());
  ASSERT_EQ(board->list()->count(), 40);
  // Newest first: the last tile is the first post written.
  press(board, 39, Action::Report);
  answerConfirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return !bodies("mtaa_report").empty(); }));
  EXPECT_EQ(bodies("mtaa_report").front()["id"], ids.front());
  press(board, 20, Action::Report);
  answerConfirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return bodies("mtaa_report").size() == 2; }));
  EXPECT_EQ(bodies("mtaa_report").back()["id"], ids[19]);
}

TEST_F(MtaaBoard, WritingAPostThenMessagingItsAuthor) {
  MtaaScreen* board = openBoard(baraka());
  EXPECT_EQ(board->findChild<QLabel*>("zvMtaaEmpty")->text(),
            "Nothing near you yet. Be the first to write a post for your area.");
  board->findChild<QAbstractButton*>("zvMtaaWrite")->click();
  MtaaWrite* write = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (write = dynamic_cast<MtaaWrite*>(navigator_.top())); }));
  EXPECT_EQ(write->chosen(), "tangazo");
  write->postField()->setPlainText("   \n ");
  test::wait(write->_post());
  EXPECT_EQ(write->error(), "Write the post.");
  EXPECT_EQ(server_.count("api", "mtaa_post"), 0);
  write->postField()->setPlainText(QString(1200, QLatin1Char('a')));
  EXPECT_EQ(write->postField()->toPlainText().size(), 1000) << "at most 1000 characters";
  EXPECT_EQ(test::lineLimit(write->areaField()), 80);
  write->postField()->setPlainText("  Nauza baiskeli  ");
  write->areaField()->setText("   ");
  write->choose("mauzo");
  write->findChild<QAbstractButton*>("zvMtaaPostButton")->click();
  ASSERT_TRUE(test::waitUntil([&] { return navigator_.top() == board && board->posts() && board->posts()->size() == 1; }));
  const Json sent = bodies("mtaa_post").front();
  EXPECT_EQ(sent["category"], "mauzo");
  EXPECT_EQ(sent["body"], "Nauza baiskeli");
  EXPECT_EQ(sent["place"], "");
  EXPECT_DOUBLE_EQ(sent["lat"].get<double>(), -6.773);
  EXPECT_EQ(sayBar(), "Posted to your area");
  EXPECT_EQ(geo_->positionAsks, 1);

  // Neema messages Baraka about it: a new direct chat, and the board closes with it.
  test::wait(neema().core->load());
  bool done = false;
  QVariant result;
  auto* other = new MtaaScreen(neema().core);
  QObject::connect(other, &ZvPage::finished, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  navigator_.open(other);
  ASSERT_TRUE(test::waitUntil([&] { return other->posts() && other->posts()->size() == 1; }));
  press(other, 0, Action::Message);
  // While the chat is being opened, Message is off on every post; Report stays.
  ASSERT_TRUE(other->messaging());
  EXPECT_FALSE(other->list()->actionEnabled(0, Action::Message));
  EXPECT_TRUE(other->list()->actionEnabled(0, Action::Report));
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  ASSERT_TRUE(result.canConvert<ThreadPtr>());
  const ThreadPtr thread = result.value<ThreadPtr>();
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->type(), "direct");
  EXPECT_EQ(valueText(*thread->other(), "id").value_or(""), baraka().id);
}

TEST_F(MtaaBoard, AnAuthorWithoutKeysIsToldAndTheButtonsComeBack) {
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->publicKey.clear(); });
  post(amina(), "potea", "Nimeokota funguo");
  MtaaScreen* board = openBoard(baraka());
  ASSERT_EQ(board->posts()->size(), 1u);
  press(board, 0, Action::Message);
  ASSERT_TRUE(test::waitUntil([&] { return !sayBar().isEmpty() && !board->messaging(); }));
  EXPECT_EQ(sayBar(), "Amina has not signed in since encryption was turned on. Ask them to sign in once, then try again.");
  EXPECT_FALSE(board->isFinished());
  EXPECT_TRUE(board->list()->actionEnabled(0, Action::Message));
}

}  // namespace
}  // namespace zv
