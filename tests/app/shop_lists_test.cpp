// The seller's orders list and shops near you: status and row texts, distances, and both screens
// against the fake server.
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "account/account_store.h"
#include "base/app_time.h"
#include "chat_fixture.h"
#include "fixed_geolocation.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "main_menu_helpers.h"
#include "memory_storage.h"
#include "order_actions.h"
#include "qt_print.h"
#include "shop/nearby.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "ui/kit/neighbours.h"
#include "ui/shop/order_screens.h"
#include "ui/shop/shop_lists.h"
#include "ui/shop/shop_screens.h"
#include "account/vault.h"

namespace zv {
namespace {

struct Bilingual {
  const char* english;
  const char* swahili;
};

void inBoth(const std::function<void(bool swahili)>& check) {
  for (const bool swahili : {false, true}) {
    appLanguage().setValue(swahili ? "sw" : "en");
    check(swahili);
  }
  appLanguage().setValue("sw");
}

TEST(ShopListTexts, OrderStatusInBothLanguages) {
  struct Case {
    Json order;
    Bilingual text;
  };
  const std::vector<Case> cases = {
      {{{"status", "new"}, {"role", "seller"}}, {"New order", "Oda mpya"}},
      {{{"status", "new"}, {"role", "buyer"}}, {"Waiting for the shop", "Inasubiri duka"}},
      {{{"status", "new"}}, {"Waiting for the shop", "Inasubiri duka"}},
      {{{"status", "paid"}, {"role", "seller"}}, {"Paid", "Imelipwa"}},
      {{{"status", "sent"}}, {"On its way", "Iko njiani"}},
      {{{"status", "finished"}}, {"Finished", "Imekamilika"}},
      {{{"status", "cancelled"}}, {"Cancelled", "Imeghairiwa"}},
      {{{"status", "lost_at_sea"}}, {"lost_at_sea", "lost_at_sea"}},
  };
  inBoth([&](bool swahili) {
    for (const Case& c : cases)
      EXPECT_EQ(orderStatusText(c.order), swahili ? c.text.swahili : c.text.english) << c.order.dump();
  });
  for (const char* status : {"new", "paid", "sent"}) EXPECT_TRUE(isOpen(Json{{"status", status}})) << status;
  for (const char* status : {"finished", "cancelled", "", "NEW"}) EXPECT_FALSE(isOpen(Json{{"status", status}})) << status;
  EXPECT_FALSE(isOpen(Json::object()));
}

TEST(ShopListTexts, OrderRowSubtitle) {
  struct Case {
    Json order;
    const char* subtitle;
  };
  const std::vector<Case> cases = {
      {{{"number", 17}, {"items", Json::array({Json{{"qty", 1}}, Json{{"qty", 2}}})}, {"total", 12000}}, "#17 · 3 x · TSh 12,000"},
      {{{"number", 5}, {"total", 800}}, "#5 · 0 x · TSh 800"},
      {{{"number", 6}, {"items", Json::array({Json{{"qty", 2.9}}, "junk", Json{{"qty", nullptr}}})}, {"total", 1500.6}},
       "#6 · 2 x · TSh 1,500"},
      {Json::object(), "#0 · 0 x · TSh 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(orderRowSubtitle(c.order), c.subtitle) << c.order.dump();
}

TEST(ShopListTexts, DistancesInBothLanguages) {
  const Json exact{{"lat", -6.8}, {"lng", 39.2}, {"exact", true}};
  const Json area{{"lat", -6.8}, {"lng", 39.2}, {"exact", false}};
  struct Case {
    Json shop;
    Bilingual text;
  };
  const std::vector<Case> cases = {
      {{{"km", 0.04}}, {"100 m", "100 m"}},
      {{{"km", 0.25}}, {"300 m", "300 m"}},
      {{{"km", 0.96}}, {"900 m", "900 m"}},
      {{{"km", 0}}, {"100 m", "100 m"}},
      {{{"km", 1}}, {"1.0 km", "1.0 km"}},
      {{{"km", 3}, {"map", exact}}, {"3.0 km", "3.0 km"}},
      {{{"km", 2.75}}, {"2.75 km", "2.75 km"}},
      {{{"km", 12.5}}, {"12.5 km", "12.5 km"}},
      {{{"km", 12.5}, {"map", Json::object()}}, {"12.5 km", "12.5 km"}},
      {{{"km", 0.3}, {"map", area}}, {"About 1 km", "Takriban km 1"}},
      {{{"km", 12.5}, {"map", area}}, {"About 13 km", "Takriban km 13"}},
      {{{"km", 12.5}, {"map", Json{{"lat", 1}, {"lng", 2}}}}, {"About 13 km", "Takriban km 13"}},
      {{{"km", 12.5}, {"mine", true}}, {"", ""}},
      {{{"name", "x"}}, {"", ""}},
      {{{"km", nullptr}}, {"", ""}},
      {{{"km", "4"}}, {"", ""}},
      {{{"km", -2}}, {"", ""}},
  };
  inBoth([&](bool swahili) {
    for (const Case& c : cases) EXPECT_EQ(_distance(c.shop), swahili ? c.text.swahili : c.text.english) << c.shop.dump();
  });
}

TEST(ShopListTexts, PlacesRoundToThreeDecimals) {
  EXPECT_DOUBLE_EQ(roundPlace(-6.81234), -6.812);
  EXPECT_DOUBLE_EQ(roundPlace(39.28765), 39.288);
  EXPECT_DOUBLE_EQ(roundPlace(-39.28765), -39.288) << "halves and more go away from zero on both sides";
  EXPECT_DOUBLE_EQ(roundPlace(0.0004), 0.0);
  // The place is forgotten at sign-out.
  _here() = std::pair{1.0, 2.0};
  clearAccountStores();
  EXPECT_FALSE(_here());
}

// ---- the screens against the fake server

class ShopListScreens : public test::ChatFixture {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    ChatFixture::SetUp();
    clearAccountStores();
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
    setAppTime(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  template <class T = QLabel>
  QList<T*> all(QWidget* in, const char* name) {
    QList<T*> out;
    for (T* child : in->findChildren<T*>(QString::fromLatin1(name)))
      if (child->isVisibleTo(in)) out.push_back(child);
    return out;
  }
  QStringList texts(QWidget* in, const char* name) {
    QStringList out;
    for (QLabel* label : all(in, name)) out << label->text();
    return out;
  }

  std::vector<Json> bodies(const char* action) const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(*parseJson(request.body));
    return out;
  }

  // Baraka's shop with four orders: two open, one finished, one of a buyer who deleted the account.
  std::vector<std::string> seedOrders() {
    return server_.withWorld([&](dev::World& world) {
      dev::addShop(world, baraka().id.toStdString(), "Baraka Vifaa", "baraka-vifaa");
      const dev::Json nails = dev::Json::array({dev::Json{{"name", "Misumari"}, {"qty", 3}, {"price", 4000}}});
      std::vector<std::string> ids;
      for (const char* status : {"new", "paid", "finished", "sent"}) {
        dev::ShopOrder& order = dev::addShopOrder(world, neema().id.toStdString(), baraka().id.toStdString(), nails, "delivery");
        order.status = status;
        ids.push_back(order.id);
      }
      dev::User& gone = world.addUser("+255712999999", "Gone", "pw");
      dev::ShopOrder& last = dev::addShopOrder(world, gone.id, baraka().id.toStdString(), nails, "delivery");
      ids.push_back(last.id);
      world.users.erase(gone.id);
      return ids;
    });
  }

  static QStringList rowField(const ShopOrdersScreen* screen, QString ShopOrderRow::*field) {
    QStringList out;
    for (const ShopOrderRow& row : screen->rows()) out << row.*field;
    return out;
  }

  Navigator navigator_;
  PluginRegistry plugins_;
  std::shared_ptr<test::FixedGeolocation> geo_ = std::make_shared<test::FixedGeolocation>();
};

TEST_F(ShopListScreens, OrdersListShowsSummaryRowsAndFilters) {
  const std::vector<std::string> ids = seedOrders();
  auto* screen = new ShopOrdersScreen(baraka().core);
  navigator_.open(screen);
  EXPECT_EQ(all<ZvSpinner>(screen, "").size(), 1) << "a spinner until the first reply";
  ASSERT_TRUE(test::waitUntil([screen] { return screen->reply().has_value(); }));
  // Every order went into the engine's cache for the order screen.
  for (const std::string& id : ids) EXPECT_TRUE(baraka().core->orders().contains(QString::fromStdString(id))) << id;
  EXPECT_EQ(texts(screen, "zvSummaryValue"), (QStringList{"TSh 60,000", "TSh 60,000", "4"}));
  // The boxes' outline is the theme's faint line, not a black one.
  QWidget* box = screen->findChild<QWidget*>("zvOrdersToday");
  ASSERT_NE(box, nullptr);
  const QImage shot = screen->grab().toImage();
  const QPoint onLine = box->mapTo(screen, QPoint(box->width() / 2, 0)) * shot.devicePixelRatio();
  EXPECT_GT(qGray(shot.pixel(onLine)), 200);
  // Open orders, newest first; the deleted account has a name of its own.
  EXPECT_EQ(rowField(screen, &ShopOrderRow::buyer), (QStringList{"Deleted account", "Neema", "Neema", "Neema"}));
  EXPECT_EQ(rowField(screen, &ShopOrderRow::status), (QStringList{"New order", "On its way", "Paid", "New order"}));
  EXPECT_EQ(screen->rows().front().subtitle, "#1005 · 3 x · TSh 12,000");
  for (const ShopOrderRow& row : screen->rows()) EXPECT_TRUE(row.open);
  screen->setFilter("all");
  EXPECT_EQ(rowField(screen, &ShopOrderRow::status), (QStringList{"New order", "On its way", "Finished", "Paid", "New order"}));
  EXPECT_FALSE(screen->rows()[2].open) << "a finished order is drawn muted";
  EXPECT_EQ(texts(screen, "zvSummaryValue"), (QStringList{"TSh 60,000", "TSh 60,000", "4"})) << "the summary is the server's";
  EXPECT_EQ(server_.count("api", "shop_orders"), 1) << "switching the filter fetches nothing";
  // A change of language redraws the rows in it.
  appLanguage().setValue("sw");
  screen->rebuild();
  EXPECT_EQ(rowField(screen, &ShopOrderRow::buyer).front(), "Akaunti iliyofutwa");
  EXPECT_EQ(rowField(screen, &ShopOrderRow::status), (QStringList{"Oda mpya", "Iko njiani", "Imekamilika", "Imelipwa", "Oda mpya"}));
}

TEST_F(ShopListScreens, OrdersListEmptyLinesAndFailures) {
  server_.script("api", "shop_orders", {dev::Control::answer(500, R"({"error":"Duka limelala"})", 1)});
  auto* screen = new ShopOrdersScreen(baraka().core);
  navigator_.open(screen);
  ASSERT_TRUE(test::waitUntil([screen] { return !screen->errorText().isEmpty(); }));
  EXPECT_EQ(texts(screen, "zvOrdersError"), QStringList{"Duka limelala"});
  EXPECT_TRUE(screen->rows().empty());
  // F5 loads again; with no orders the figures are zero and the line follows the filter.
  QTest::keyClick(screen, Qt::Key_F5);
  ASSERT_TRUE(test::waitUntil([screen] { return screen->reply().has_value(); }));
  EXPECT_EQ(texts(screen, "zvSummaryValue"), (QStringList{"TSh 0", "TSh 0", "0"}));
  EXPECT_EQ(texts(screen, "zvOrdersEmpty"), QStringList{"No open orders."});
  screen->setFilter("all");
  EXPECT_EQ(texts(screen, "zvOrdersEmpty"), QStringList{"No orders yet. Customers order from your chat with them."});
  // A failed refresh keeps the list as it was.
  server_.script("api", "shop_orders", {dev::Control::answer(500, R"({"error":"x"})", 1)});
  test::wait(screen->_load());
  EXPECT_EQ(texts(screen, "zvOrdersEmpty"), QStringList{"No orders yet. Customers order from your chat with them."});
  EXPECT_EQ(texts(screen, "zvSummaryValue").size(), 3);
}

TEST_F(ShopListScreens, ComingBackFromAnOrderReloadsTheList) {
  const std::vector<std::string> ids = seedOrders();
  auto* screen = new ShopOrdersScreen(baraka().core);
  navigator_.open(screen);
  ASSERT_TRUE(test::waitUntil([screen] { return screen->reply().has_value(); }));
  ASSERT_EQ(screen->rows().size(), 4u);
  const QString first = QString::fromStdString(ids[0]);
  int index = -1;
  for (std::size_t i = 0; i < screen->rows().size(); ++i)
    if (screen->rows()[i].id == first) index = static_cast<int>(i);
  ASSERT_GE(index, 0);
  // A click on the row opens it.
  auto* painted = screen->findChild<_OrderRows*>("zvOrderRows");
  ASSERT_NE(painted, nullptr);
  QTest::mouseClick(painted, Qt::LeftButton, {}, QPoint(40, index * _OrderRows::kRowHeight + 20));
  OrderScreen* order = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (order = qobject_cast<OrderScreen*>(navigator_.top())); }));
  EXPECT_EQ(order->id(), first);
  // Meanwhile the seller sent it.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).orders.at(ids[0]).status = "sent"; });
  order->finish();
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "shop_orders") == 2 && navigator_.top() == screen; }));
  ASSERT_TRUE(test::waitUntil([&] { return rowField(screen, &ShopOrderRow::status).count("On its way") == 2; }));
}

class NearbyScreens : public ShopListScreens {
 protected:
  void SetUp() override {
    ShopListScreens::SetUp();
    geo_->position = GeoPosition{-6.81234, 39.28765, 30};
    server_.withWorld([&](dev::World& world) {
      dev::Shop& tools = dev::addShop(world, baraka().id.toStdString(), "Baraka Vifaa", "baraka-vifaa");
      tools.listed = true;
      tools.category = "Vifaa";
      tools.pin = std::pair{-6.82, 39.29};
      tools.pinExact = true;
      tools.verified = true;
      tools.ratingAvg = 4.5;
      tools.ratingCount = 12;
      tools.offer = "Misumari bei nafuu";
      dev::addProduct(world, baraka().id.toStdString(), "Misumari", 4000, 5);
      dev::Shop& food = dev::addShop(world, amina().id.toStdString(), "Amina Chakula", "amina-chakula");
      food.listed = true;
      food.category = "Chakula";
      food.pin = std::pair{-6.9, 39.3};
      food.pinExact = false;
    });
  }

  NearbyScreen* openNearby(const std::shared_ptr<ChatCore>& core) {
    auto* screen = new NearbyScreen(core);
    QObject::connect(screen, &ZvPage::finished, [this](const QVariant& result) { closedWith_ = result; });
    navigator_.open(screen);
    EXPECT_TRUE(test::waitUntil([screen] { return screen->shops().has_value(); }));
    return screen;
  }

  QVariant closedWith_;
};

TEST_F(NearbyScreens, FindsShopsAroundTheRoundedPlaceOncePerRun) {
  NearbyScreen* screen = openNearby(neema().core);
  EXPECT_EQ(geo_->askedAccuracy, GeolocationPlugin::Accuracy::Medium);
  std::vector<Json> sent = bodies("shop_nearby");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Json{{"q", ""}, {"lat", -6.812}, {"lng", 39.288}}));
  EXPECT_EQ(texts(screen, "zvNearbyName"), (QStringList{"Baraka Vifaa", "Amina Chakula"}));
  EXPECT_EQ(texts(screen, "zvNearbyRating"), QStringList{"★ 4.5 (12)"});
  EXPECT_EQ(texts(screen, "zvNearbyVerified"), QStringList{"Verified shop"});
  const QStringList distances = texts(screen, "zvNearbyDistance");
  ASSERT_EQ(distances.size(), 2);
  EXPECT_TRUE(distances[1].startsWith("About ")) << distances[1].toStdString();
  EXPECT_EQ(all<QAbstractButton>(screen, "zvNearbyDirections").size(), 1) << "directions only for an exact place";
  // The offer sits on a light wash, so its dark words can be read.
  QList<QWidget*> offers = all<QWidget>(screen, "zvNearbyOffer");
  ASSERT_EQ(offers.size(), 1);
  const QImage shot = screen->grab().toImage();
  const QPoint inWash = offers[0]->mapTo(screen, QPoint(offers[0]->width() - 6, offers[0]->height() / 2));
  EXPECT_GT(qGray(shot.pixel(inWash * shot.devicePixelRatio())), 200) << qGray(shot.pixel(inWash * shot.devicePixelRatio()));
  // Categories in order of first sight; choosing one filters, a new answer resets.
  EXPECT_EQ(screen->categories(), (QStringList{"Vifaa", "Chakula"}));
  EXPECT_EQ(all<QAbstractButton>(screen, "zvNearbyChip").size(), 3);
  screen->setCategory("Chakula");
  EXPECT_EQ(texts(screen, "zvNearbyName"), QStringList{"Amina Chakula"});
  test::wait(screen->_search());
  EXPECT_EQ(screen->category(), "");
  EXPECT_EQ(texts(screen, "zvNearbyName").size(), 2);
  screen->finish();
  // A second opening asks for no position and sends the same place.
  openNearby(neema().core);
  EXPECT_EQ(geo_->positionAsks, 1);
  sent = bodies("shop_nearby");
  EXPECT_EQ(sent.back(), (Json{{"q", ""}, {"lat", -6.812}, {"lng", 39.288}}));
}

TEST_F(NearbyScreens, NoPositionStillSearchesAndEmptyLinesFollowTheState) {
  geo_->on = false;
  server_.withWorld([&](dev::World& world) {
    for (auto& [owner, shop] : dev::sidesOf(world).shops) shop.listed = false;
  });
  NearbyScreen* screen = openNearby(neema().core);
  EXPECT_EQ(screen->locationNote(),
            "Turn on Location in your phone settings, then try again. You can still search by name, item or area.");
  EXPECT_EQ(bodies("shop_nearby").front(), (Json{{"q", ""}}));
  EXPECT_EQ(texts(screen, "zvNearbyEmpty"), QStringList{"No shops listed yet."});
  screen->searchField()->setText("  zzz ");
  test::wait(screen->_search());
  EXPECT_EQ(bodies("shop_nearby").back(), (Json{{"q", "zzz"}}));
  EXPECT_EQ(texts(screen, "zvNearbyEmpty"), QStringList{"No shop matches this search."});
  screen->finish();
  // A failed look-up is not remembered: the next opening asks again and finds the place.
  geo_->on = true;
  screen = openNearby(neema().core);
  EXPECT_EQ(geo_->positionAsks, 1);
  EXPECT_EQ(texts(screen, "zvNearbyEmpty"), QStringList{"No shops within 50 km yet. Try searching by name or area."});
  // A failed search says why and keeps the list.
  server_.script("api", "shop_nearby", {dev::Control::answer(500, R"({"error":"Seva imechoka"})", 1)});
  test::wait(screen->_search());
  EXPECT_EQ(texts(screen, "zvNearbyError"), QStringList{"Seva imechoka"});
  EXPECT_EQ(texts(screen, "zvNearbyEmpty").size(), 1);
}

// A position source that answers only once the test's clock passes a second.
class LateGeolocation : public test::FixedGeolocation {
 public:
  QCoro::Task<std::optional<GeoPosition>> positionAt(int timeoutMs, Accuracy accuracy) override {
    ++positionAsks;
    co_await appTime().sleep(std::chrono::milliseconds(1000));
    const std::optional<GeoPosition> answer = position;
    co_return answer;
  }
};

TEST_F(NearbyScreens, APositionFoundAfterClosingIsStillRemembered) {
  ManualTime time;
  setAppTime(&time);
  auto late = std::make_shared<LateGeolocation>();
  late->position = GeoPosition{-6.81251, 39.28749, 30};
  plugins_.registerPlugin(GeolocationPlugin::kName, late);
  auto* screen = new NearbyScreen(neema().core);
  navigator_.open(screen);
  ASSERT_TRUE(test::waitUntil([&] { return late->positionAsks == 1; }));
  screen->finish();
  ASSERT_TRUE(test::waitUntil([&] { return navigator_.top() != screen; }));
  time.advance(std::chrono::milliseconds(1000));
  ASSERT_TRUE(test::waitUntil([&] { return _here().has_value(); }));
  // Kept rounded to 3 decimals.
  EXPECT_DOUBLE_EQ(_here()->first, -6.813);
  EXPECT_DOUBLE_EQ(_here()->second, 39.287);
  EXPECT_EQ(server_.count("api", "shop_nearby"), 0) << "a closed screen searches nothing";
  // The next opening searches at once with the kept place.
  NearbyScreen* again = openNearby(neema().core);
  EXPECT_EQ(late->positionAsks, 1);
  EXPECT_EQ(bodies("shop_nearby").back(), (Json{{"q", ""}, {"lat", -6.813}, {"lng", 39.287}}));
  again->finish();
  setAppTime(nullptr);
}

TEST_F(NearbyScreens, TypingWaitsForAPauseAndEnterSearchesAtOnce) {
  ManualTime time;
  setAppTime(&time);
  NearbyScreen* screen = openNearby(neema().core);
  ASSERT_EQ(server_.count("api", "shop_nearby"), 1);
  screen->searchField()->setFocus();
  for (const char letter : std::string("mbogA")) {
    QTest::keyClick(screen->searchField(), letter);
    time.advance(std::chrono::milliseconds(100));
  }
  time.advance(std::chrono::milliseconds(249));
  QTest::qWait(50);
  EXPECT_EQ(server_.count("api", "shop_nearby"), 1) << "nothing before the pause is over";
  time.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "shop_nearby") == 2; }));
  EXPECT_EQ(bodies("shop_nearby").back()["q"], "mbogA");
  ASSERT_TRUE(test::waitUntil([&] { return screen->requests() == 2 && time.sleepers() == 0; }));
  // Enter sends at once and the pending search never goes.
  QTest::keyClick(screen->searchField(), 'x');
  QTest::keyClick(screen->searchField(), Qt::Key_Return);
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "shop_nearby") == 3; }));
  time.advance(std::chrono::milliseconds(1000));
  QTest::qWait(100);
  EXPECT_EQ(server_.count("api", "shop_nearby"), 3);
  EXPECT_EQ(bodies("shop_nearby").back()["q"], "mbogAx");
}

TEST_F(NearbyScreens, OnlyTheLatestSearchCounts) {
  NearbyScreen* screen = openNearby(neema().core);
  server_.script("api", "shop_nearby", {dev::Control::delayed(std::chrono::milliseconds(500), 1)});
  screen->searchField()->setText("Vifaa");
  launch(screen->_search());
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "shop_nearby") == 2; }));
  screen->searchField()->setText("Chakula");
  test::wait(screen->_search());
  EXPECT_EQ(texts(screen, "zvNearbyName"), QStringList{"Amina Chakula"});
  // The older answer arrives later and is dropped.
  QTest::qWait(800);
  EXPECT_EQ(texts(screen, "zvNearbyName"), QStringList{"Amina Chakula"});
}

TEST_F(NearbyScreens, ALongAnswerMakesItsCardsAsTheListIsScrolled) {
  NearbyScreen* screen = openNearby(neema().core);
  Json shops = Json::array();
  QStringList names;
  for (int i = 0; i < 40; ++i) {
    names << QString("Duka %1").arg(i);
    shops.push_back(Json{{"id", "s" + std::to_string(i)}, {"name", names.back().toStdString()}, {"items", 0}});
  }
  screen->takeShops(Json{{"shops", shops}});
  EXPECT_EQ(screen->cardsMade(), NearbyScreen::kCardBatch) << "the first screen comes at once";
  QScrollBar* bar = screen->findChild<QScrollArea*>()->verticalScrollBar();
  ASSERT_TRUE(test::waitUntil([&] {
    bar->setValue(bar->maximum());
    return screen->cardsMade() == 40;
  }));
  EXPECT_EQ(texts(screen, "zvNearbyName"), names) << "every shop, in the order of the answer";
  // A new answer starts again from the top.
  screen->takeShops(Json{{"shops", Json::array({shops[5]})}});
  EXPECT_EQ(texts(screen, "zvNearbyName"), QStringList{"Duka 5"});
}

TEST_F(NearbyScreens, OpeningAShopGoesThroughItsPageToTheChat) {
  // A new chat needs the engine's own key, which the first load brings.
  test::wait(neema().core->load());
  NearbyScreen* screen = openNearby(neema().core);
  QList<ZvWindowButton*> opens = all<ZvWindowButton>(screen, "zvNearbyOpen");
  ASSERT_EQ(opens.size(), 2);
  EXPECT_EQ(opens[0]->text(), "Open the shop");
  EXPECT_EQ(opens[1]->text(), "Chat");
  opens[0]->click();
  // One opening at a time.
  ASSERT_EQ(screen->opening(), std::optional<QString>(baraka().id)) << screen->errorText().toStdString();
  all<ZvWindowButton>(screen, "zvNearbyOpen").back()->click();
  EXPECT_EQ(screen->opening(), std::optional<QString>(baraka().id));
  ShopScreen* page = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (page = qobject_cast<ShopScreen*>(navigator_.top())); }));
  EXPECT_FALSE(closedWith_.isValid());
  page->finish();
  ASSERT_TRUE(test::waitUntil([&] { return closedWith_.isValid(); }));
  const ThreadPtr chat = closedWith_.value<ThreadPtr>();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->type(), "direct");
  ASSERT_NE(chat->other(), nullptr);
  EXPECT_EQ(valueText(*chat->other(), "id"), baraka().id);
  EXPECT_EQ(server_.count("api", "open_direct"), 1) << "the second tap started nothing";
  // A shop without items opens its chat straight away.
  closedWith_ = QVariant();
  screen = openNearby(neema().core);
  all<ZvWindowButton>(screen, "zvNearbyOpen").back()->click();
  ASSERT_TRUE(test::waitUntil([&] { return closedWith_.isValid(); }));
  EXPECT_TRUE(closedWith_.value<ThreadPtr>());
  EXPECT_EQ(qobject_cast<ShopScreen*>(navigator_.top()), nullptr);
  EXPECT_EQ(server_.count("api", "business"), 1) << "the shop page opened once";
}

TEST_F(NearbyScreens, AFailedOpeningSaysWhyAndTheScreenStays) {
  test::wait(neema().core->load());
  // Amina has no key on the server and no chat with Neema yet.
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->publicKey.clear(); });
  NearbyScreen* screen = openNearby(neema().core);
  all<ZvWindowButton>(screen, "zvNearbyOpen").back()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !screen->errorText().isEmpty(); }));
  EXPECT_EQ(texts(screen, "zvNearbyError"),
            QStringList{"Amina Chakula has not signed in since encryption was turned on. Ask them to sign in once, then try again."});
  EXPECT_FALSE(screen->opening().has_value());
  EXPECT_FALSE(screen->isFinished());
  EXPECT_FALSE(closedWith_.isValid());
  for (ZvWindowButton* open : all<ZvWindowButton>(screen, "zvNearbyOpen")) EXPECT_TRUE(open->isEnabled() && !open->busy());
  EXPECT_EQ(texts(screen, "zvNearbyName").size(), 2) << "the list stays";
}

TEST_F(NearbyScreens, TheMenuEntryOpensAWindowAndTheShellOpensTheChosenChat) {
  Vault::setStorage(std::make_shared<test::MemoryStorage>());
  useNearbyScreen();
  navigator_.resize(1000, 700);
  auto* shell = new HomeShell([](const QString&) {}, neema().core, []() -> QCoro::Task<> { co_return; }, {});
  shell->hooks.pollEvery = std::chrono::hours(1);
  navigator_.replaceAll(shell);
  ASSERT_TRUE(test::waitUntil([&] { return shell->loaded() && !shell->state()._polling; }));
  QAbstractButton* row = test::menuRow(shell, "nearby");
  ASSERT_NE(row, nullptr);
  row->click();
  NearbyScreen* screen = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    screen = navigator_.window()->findChild<NearbyScreen*>();
    return screen && screen->shops().has_value();
  }));
  // A window over a wide app, as tall as its list needs within the app's room.
  EXPECT_EQ(screen->parentWidget()->width(), 460);
  EXPECT_GE(screen->parentWidget()->height(), 560);
  all<ZvWindowButton>(screen, "zvNearbyOpen").back()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !shell->state()._openId.isEmpty(); }));
  const ThreadPtr chat = shell->core().thread(shell->state()._openId);
  ASSERT_TRUE(chat && chat->other());
  EXPECT_EQ(valueText(*chat->other(), "id"), amina().id);
  EXPECT_EQ(navigator_.window()->findChild<NearbyScreen*>(), nullptr);
  setNeighbour(neighbour::nearby, {});
  ZvLayer::closeAll(&navigator_);
  navigator_.open(new ZvPage);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Vault::setStorage(nullptr);
}

TEST_F(NearbyScreens, OwnShopIsMarkedWithoutDistanceOrButton) {
  NearbyScreen* screen = openNearby(baraka().core);
  EXPECT_EQ(all<QAbstractButton>(screen, "zvNearbyMine").size(), 1);
  EXPECT_EQ(all<ZvWindowButton>(screen, "zvNearbyOpen").size(), 1);
  EXPECT_EQ(texts(screen, "zvNearbyDistance").size(), 1);
}

}  // namespace
}  // namespace zv
