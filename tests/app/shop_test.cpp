// The buyer's shop: cart rules, the order request, the shop page against the fake server (loading,
// paying from the wallet, retries), the product card and its cache, and ordering from a chat.
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "account/account_store.h"
#include "base/app_time.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "ledger.h"
#include "money/amounts.h"
#include "order_actions.h"
#include "qt_print.h"
#include "shop/shop_cart.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/link_screens.h"
#include "ui/shop/shop_screens.h"

namespace zv {
namespace {

Json business(Json products) { return Json{{"name", "Duka"}, {"products", std::move(products)}}; }

TEST(ShopCartRules, CleaningAndLimitsOverTheEdgeCases) {
  struct Case {
    const char* name;
    Json product;   // null: the shop no longer has it
    int held;       // the quantity in the cart before the page opens
    int kept;       // after cleaning; 0: the line is gone
    int limit;
    bool orderable;
  };
  const std::vector<Case> cases = {
      {"removed by the shop", nullptr, 2, 0, 0, false},
      {"made free", Json{{"price", 0}, {"stock", 5}}, 1, 0, 5, false},
      {"sold out", Json{{"price", 500}, {"stock", 0}}, 4, 0, 0, false},
      {"7 of a stock of 3", Json{{"price", 500}, {"stock", 3}}, 7, 3, 3, true},
      {"stock 150 allows 99", Json{{"price", 500}, {"stock", 150}}, 120, 99, 99, true},
      {"no stock allows 99", Json{{"price", 500}}, 5, 5, 99, true},
      {"stock 5 allows 5", Json{{"price", 500}, {"stock", 5}}, 5, 5, 5, true},
      {"a fraction of a price is cut", Json{{"price", 0.9}, {"stock", 5}}, 1, 0, 5, false},
      {"a stock below 0", Json{{"price", 500}, {"stock", -2}}, 1, 0, 0, true},
      {"a stock that is text counts as not counted", Json{{"price", 500}, {"stock", "3"}}, 50, 50, 99, true},
      {"the largest price", Json{{"price", 999999999}}, 3, 3, 99, true},
      {"a price beyond the largest amount is none", Json{{"price", 1000000000}}, 3, 0, 99, false},
      {"a price that fits no number is none", Json{{"price", 9.5e18}}, 3, 0, 99, false},
      {"a price below 0 is none", Json{{"price", -500}}, 3, 0, 99, false},
  };
  for (const Case& c : cases) {
    Json products = Json::array({Json{{"id", "keep"}, {"price", 100}}});
    if (!c.product.is_null()) {
      Json product = c.product;
      product["id"] = "x";
      products.push_back(product);
      EXPECT_EQ(productLimit(product), c.limit) << c.name;
      EXPECT_EQ(productOrderable(product), c.orderable) << c.name;
    }
    ShopCart cart{{"x", c.held}, {"keep", 2}};
    cleanCart(cart, business(products));
    const ShopCart expected = c.kept ? ShopCart{{"x", c.kept}, {"keep", 2}} : ShopCart{{"keep", 2}};
    EXPECT_EQ(cart, expected) << c.name;
  }
}

TEST(ShopCartRules, TheButtonsKeepEveryLineBetweenOneAndItsLimit) {
  const Json three{{"id", 7}, {"price", 1000}, {"stock", 3}};
  ShopCart cart;
  setCartQuantity(cart, three, 1);
  EXPECT_EQ(cart, (ShopCart{{"7", 1}}));
  setCartQuantity(cart, three, 4);  // above the stock: held at it
  EXPECT_EQ(cart.value("7"), 3);
  setCartQuantity(cart, three, 0);  // minus on 1: the line goes
  EXPECT_TRUE(cart.isEmpty());
  // Lines of other products add nothing to the total; a line counts once however the record repeats it.
  const Json record = business(Json::array({three, Json{{"id", "9"}, {"price", 250}}, three}));
  const ShopCart held{{"7", 2}, {"9", 4}, {"gone", 5}};
  EXPECT_EQ(cartTotal(held, record), 2 * 1000 + 4 * 250);
  EXPECT_EQ(cartTotal(ShopCart{}, record), 0);
  // Prices from the shop are read within the largest amount: a cart of them never overflows its total.
  const Json dear = business(Json::array({Json{{"id", "d"}, {"price", 999999999}},
                                          Json{{"id", "x"}, {"price", 4611686018427387904}}}));
  EXPECT_EQ(cartTotal(ShopCart{{"d", 99}, {"x", 99}}, dear), 99 * qint64(999999999));
  EXPECT_EQ(cartTotal(ShopCart{{"d", 99}, {"x", 99}}, productsById(dear)), 99 * qint64(999999999));
}

TEST(ShopCartRules, TheOrderBodyIsExact) {
  const ShopCart cart{{"p1", 2}, {"p3", 1}, {"p9", 0}};
  const Json body = orderBody("u2", cart, "wallet", "  Leta saa kumi \n", 4000);
  EXPECT_EQ(dumpJson(body).toStdString(),
            R"({"shop":"u2","items":[{"id":"p1","qty":2},{"id":"p3","qty":1}],"method":"wallet",)"
            R"("note":"Leta saa kumi","total":4000})");
}

TEST(ShopCartRules, ThePictureTokenGoesOnlyUnderTheServersBase) {
  const QString base = "http://127.0.0.1:8080";
  struct Case {
    QString photo;
    QString address;  // "" for none
    bool token;
  };
  const std::vector<Case> cases = {
      {"media/p1.jpg", "http://127.0.0.1:8080/chat/media/p1.jpg", true},
      {"/media/p1.jpg", "http://127.0.0.1:8080/chat/media/p1.jpg", true},
      {"http://127.0.0.1:8080/chat/x.png", "http://127.0.0.1:8080/chat/x.png", true},
      {"http://127.0.0.1:9090/x.png", "http://127.0.0.1:9090/x.png", false},
      {"https://127.0.0.1:8080/x.png", "https://127.0.0.1:8080/x.png", false},
      {"http://seller.example.tz/x.png", "http://seller.example.tz/x.png", false},
      {"http://127.0.0.1:8080@seller.example.tz/x.png", "http://127.0.0.1:8080@seller.example.tz/x.png", false},
      {"data:image/png;base64,AAAA", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const QUrl address = productPhotoUrl(c.photo, base);
    EXPECT_EQ(address.isValid() ? address.toString() : QString(), c.address) << c.photo.toStdString();
    EXPECT_EQ(tokenGoesTo(address, base), c.token) << c.photo.toStdString();
  }
  EXPECT_TRUE(tokenGoesTo(QUrl("https://zelvoran.tz/chat/a.png"), "https://zelvoran.tz"));
  EXPECT_TRUE(tokenGoesTo(QUrl("https://zelvoran.tz:443/chat/a.png"), "https://zelvoran.tz"));
  EXPECT_FALSE(photoAddressAllowed(QUrl("http://seller.example.tz/x.png")));
  EXPECT_TRUE(photoAddressAllowed(QUrl("https://seller.example.tz/x.png")));
}

TEST(ShopCartRules, FreshnessAndRetryPauses) {
  const ProductEntry entry{1000, Json::object()};
  EXPECT_TRUE(productFresh(entry, 1000 + kProductFreshMs));
  EXPECT_FALSE(productFresh(entry, 1000 + kProductFreshMs + 1));
  const std::vector<std::pair<int, qint64>> waits = {{0, 0}, {1, 2000}, {2, 4000}, {3, 8000}, {7, 120000}, {40, 120000}};
  for (const auto& [failures, wait] : waits) EXPECT_EQ(productRetryWaitMs(failures), wait) << failures;
  EXPECT_EQ(trustRatingText(Json{{"rating", {{"avg", 4.45}, {"count", 12}}}}), "4.5 (12)");
  EXPECT_EQ(trustRatingText(Json{{"rating", {{"count", 3}}}}), "0.0 (3)");
  EXPECT_EQ(trustRatingText(Json{{"rating", {{"avg", 5}, {"count", 0}}}}), "");
}

QCoro::Task<> runPlace(QPointer<ShopScreen> screen) {
  if (screen) co_await screen->_place();
}

class ShopPage : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    clearAccountStores();
    server_.withWorld([&](dev::World& world) {
      const std::string shop = baraka().id.toStdString();
      dev::addShop(world, shop, "Duka la Baraka", "baraka");
      tenThousand_ = QString::fromStdString(dev::addProduct(world, shop, "Gunia la mchele", 10000, 5).id);
      more_ = QString::fromStdString(dev::addProduct(world, shop, "Gunia kubwa", 10001, std::nullopt).id);
      sugar_ = QString::fromStdString(dev::addProduct(world, shop, "Sukari", 3000, 4).id);
      free_ = QString::fromStdString(dev::addProduct(world, shop, "Ushauri", 0, std::nullopt).id);
      dev::setWallet(world, amina().id.toStdString(), 10000);
    });
    buyer()->me() = Json{{"id", amina().id}, {"wallet", 10000}};
    navigator_.resize(600, 900);
    navigator_.show();
    home_ = new ZvPage;
    navigator_.open(home_);
  }

  void TearDown() override {
    clearAccountStores();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  std::shared_ptr<ChatCore> buyer() { return amina().core; }
  QString shopId() { return baraka().id; }

  ShopScreen* open() {
    auto* screen = new ShopScreen(buyer(), shopId());
    navigator_.open(screen);
    EXPECT_TRUE(test::waitUntil([screen] { return screen->record() || !screen->message().isEmpty(); }));
    return screen;
  }

  int rowOf(ShopScreen* screen, const QString& id) {
    for (int row = 0; row < screen->rows()->count(); ++row)
      if (productId(screen->rows()->product(row)) == id) return row;
    return -1;
  }

  void place(ShopScreen* screen) { test::wait(runPlace(screen)); }

  std::vector<Json> placeBodies() const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == "shop_order_place") out.push_back(*parseJson(request.body));
    return out;
  }

  std::size_t ordersStored() {
    return server_.withWorld([](dev::World& world) { return dev::sidesOf(world).orders.size(); });
  }

  Navigator navigator_;
  ZvPage* home_ = nullptr;
  QString tenThousand_, more_, sugar_, free_;
};

TEST_F(ShopPage, OpeningCleansTheCartEvenWhenClosedMeanwhile) {
  shopCarts()[shopId()] = ShopCart{{sugar_, 7}, {"p404", 1}, {free_, 1}, {tenThousand_, 2}};
  auto* screen = new ShopScreen(buyer(), shopId());
  navigator_.open(screen);
  screen->finish();
  ASSERT_TRUE(test::waitUntil([&] { return shopCarts().value(shopId()).size() == 2; }));
  EXPECT_EQ(shopCarts().value(shopId()), (ShopCart{{sugar_, 4}, {tenThousand_, 2}}));
  // Reopened in the same run, the page shows the quantities held.
  ShopScreen* again = open();
  ASSERT_TRUE(again->record());
  EXPECT_EQ(again->rows()->quantity(rowOf(again, sugar_)), 4);
  EXPECT_EQ(again->_total(), 4 * 3000 + 2 * 10000);
}

TEST_F(ShopPage, ThePaymentMethodFollowsTheWalletAndTheFirstOrder) {
  struct Case {
    const char* name;
    bool wallet;
    bool earlierOrder;
    const char* method;
  };
  const std::vector<Case> cases = {
      {"first order with a wallet", true, false, "delivery"},
      {"later order with a wallet", true, true, "wallet"},
      {"no wallet", false, true, "delivery"},
  };
  for (const Case& c : cases) {
    if (c.earlierOrder)
      server_.withWorld([&](dev::World& world) {
        dev::addShopOrder(world, amina().id.toStdString(), shopId().toStdString(), Json::array(), "delivery");
      });
    buyer()->me() = c.wallet ? Json{{"wallet", 10000}} : Json::object();
    ShopScreen* screen = open();
    ASSERT_TRUE(screen->record()) << c.name;
    EXPECT_EQ(screen->method(), c.method) << c.name;
    EXPECT_EQ(screen->walletChoice() != nullptr, c.wallet) << c.name;
    ASSERT_TRUE(screen->deliveryChoice()) << c.name;
    // Without a wallet the method stays "delivery" whatever is asked.
    screen->setMethod("wallet");
    EXPECT_EQ(screen->method(), c.wallet ? "wallet" : "delivery") << c.name;
    screen->finish();
  }
}

TEST_F(ShopPage, AQuantityTapRedrawsItsRowAndTheTotalOnly) {
  ShopScreen* screen = open();
  ASSERT_TRUE(screen->rows());
  ShopRows* rows = screen->rows();
  const int sugar = rowOf(screen, sugar_), free = rowOf(screen, free_);
  EXPECT_EQ(rows->trail(free), ShopRows::Trail::AskShop);
  EXPECT_FALSE(rows->plusEnabled(free));
  rows->tapPlus(free);
  EXPECT_FALSE(shopCarts().value(shopId()).contains(free_));
  const int redraws = screen->redraws();
  EXPECT_FALSE(rows->minusEnabled(sugar));
  // A real click on the plus button.
  QTest::mouseClick(rows, Qt::LeftButton, {}, rows->plusRect(sugar).center());
  EXPECT_EQ(rows->quantity(sugar), 1);
  for (int i = 0; i < 5; ++i) rows->tapPlus(sugar);
  EXPECT_EQ(rows->quantity(sugar), 4);  // the stock
  EXPECT_FALSE(rows->plusEnabled(sugar));
  EXPECT_EQ(screen->totalLabel()->text(), tsh(12000));
  EXPECT_EQ(screen->redraws(), redraws);
  for (int i = 0; i < 4; ++i) QTest::mouseClick(rows, Qt::LeftButton, {}, rows->minusRect(sugar).center());
  EXPECT_EQ(rows->quantity(sugar), 0);
  EXPECT_FALSE(shopCarts().value(shopId()).contains(sugar_));
  EXPECT_EQ(screen->totalLabel()->text(), tsh(0));
  EXPECT_EQ(screen->redraws(), redraws);
}

TEST_F(ShopPage, TheWalletPaysATotalEqualToItsBalanceAndNotOneShillingMore) {
  server_.withWorld([&](dev::World& world) {
    dev::addShopOrder(world, amina().id.toStdString(), shopId().toStdString(), Json::array(), "delivery");
  });
  // Nothing chosen: refused here.
  ShopScreen* screen = open();
  ASSERT_EQ(screen->method(), "wallet");
  place(screen);
  EXPECT_EQ(screen->message(), "Choose at least one item.");
  // 10,001 against 10,000: refused before sending, with the top-up offered.
  shopCarts()[shopId()] = ShopCart{{more_, 1}};
  screen->finish();
  screen = open();
  EXPECT_FALSE(screen->topUpButton()->isHidden());
  place(screen);
  EXPECT_EQ(screen->message(), "Your wallet has TSh 10,000. Top up TSh 1 more.");
  EXPECT_TRUE(placeBodies().empty());
  // 10,000 against 10,000: placed, paid, the balance and the order kept.
  shopCarts()[shopId()] = ShopCart{{tenThousand_, 1}};
  screen->finish();
  screen = open();
  EXPECT_TRUE(screen->topUpButton()->isHidden());
  QPointer<ShopScreen> watched(screen);
  place(screen);
  ASSERT_EQ(placeBodies().size(), 1u);
  EXPECT_TRUE(!watched || watched->isFinished());
  EXPECT_FALSE(shopCarts().contains(shopId()));
  EXPECT_EQ(walletBalance(*buyer()), 0);
  // The check after placing brings the earlier order too; the placed one is kept under its id.
  ASSERT_EQ(buyer()->orders().size(), 2);
  ASSERT_TRUE(buyer()->orders().contains("o2"));
  const Json order = buyer()->orders().value("o2");
  EXPECT_EQ(text(order, "status"), "paid");
  EXPECT_EQ(server_.withWorld([&](dev::World& world) { return *dev::walletOf(world, amina().id.toStdString()); }), 0);
  EXPECT_EQ(server_.withWorld([&](dev::World& world) { return *dev::sidesOf(world).products[tenThousand_.toStdString()].stock; }), 4);
}

TEST_F(ShopPage, AnOrderWhoseAnswerIsLostIsCheckedWithOneReferenceAndStoredOnce) {
  shopCarts()[shopId()] = ShopCart{{sugar_, 2}};
  ShopScreen* screen = open();
  ASSERT_EQ(screen->method(), "delivery");
  screen->noteField()->setPlainText("Mlangoni");
  // The order is taken but its answer is lost on the way twice: the page does not know the end yet.
  server_.control("api", "shop_order_place", dev::Control::dropped(dev::Control::Drop::AfterReading, 2));
  place(screen);
  EXPECT_FALSE(screen->busy());
  EXPECT_TRUE(screen->message().isEmpty()) << "a lost answer is not a failure";
  EXPECT_TRUE(screen->attempt().unknown());
  EXPECT_EQ(screen->placeButton()->text(), "Check again");
  EXPECT_EQ(shopCarts().value(shopId()), (ShopCart{{sugar_, 2}}));
  // The cart and the note change before the check: the check sends what was sent, with its reference,
  // and the changed cart is kept for another order.
  screen->rows()->tapPlus(rowOf(screen, sugar_));
  screen->noteField()->setPlainText("Mlangoni, saa kumi");
  QPointer<ShopScreen> watched(screen);
  place(watched);
  EXPECT_TRUE(!watched || watched->isFinished());
  const std::vector<Json> bodies = placeBodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[2], bodies[0]);
  EXPECT_EQ(dumpJson(bodies[0]).toStdString(),
            R"({"shop":")" + shopId().toStdString() + R"(","items":[{"id":")" + sugar_.toStdString() +
                R"(","qty":2}],"method":"delivery",)"
                R"("note":"Mlangoni","total":6000,"client_ref":)" + bodies[0]["client_ref"].dump() + "}");
  EXPECT_EQ(ordersStored(), 1u);
  EXPECT_EQ(buyer()->orders().size(), 1);
  EXPECT_EQ(shopCarts().value(shopId()), (ShopCart{{sugar_, 3}}));
  // The next order at that shop gets a new reference.
  shopCarts()[shopId()] = ShopCart{{sugar_, 1}};
  place(open());
  ASSERT_EQ(placeBodies().size(), 4u);
  EXPECT_NE(placeBodies()[3]["client_ref"], bodies[0]["client_ref"]);
  EXPECT_EQ(ordersStored(), 2u);
}

TEST_F(ShopPage, AFailedCheckAfterThePlacedOrderIsNotShown) {
  shopCarts()[shopId()] = ShopCart{{sugar_, 1}};
  ShopScreen* screen = open();
  server_.control("api", "sync", dev::Control::answer(500, R"({"success":false,"error":"Hitilafu"})"));
  QPointer<ShopScreen> watched(screen);
  place(screen);
  EXPECT_EQ(server_.count("api", "sync"), 1);
  EXPECT_EQ(ordersStored(), 1u);
  // The page closed as after any placed order, with no failure on it that would invite a second order.
  ASSERT_TRUE(watched);
  EXPECT_TRUE(watched->isFinished());
  EXPECT_TRUE(watched->message().isEmpty());
  EXPECT_FALSE(shopCarts().contains(shopId()));
}

TEST_F(ShopPage, TheServerRefusesOrdersThatDoNotMatchTheShop) {
  // A price kept from before the limit on saving: its line does not fit a total.
  const std::string huge = server_.withWorld([&](dev::World& world) {
    return dev::addProduct(world, shopId().toStdString(), "Ghali", 5000000000000000000LL, std::nullopt).id;
  });
  struct Case {
    const char* name;
    Json items;
    qint64 total;
  };
  const std::vector<Case> cases = {
      {"a wrong total", Json::array({Json{{"id", sugar_}, {"qty", 1}}}), 2999},
      {"more than the stock", Json::array({Json{{"id", sugar_}, {"qty", 5}}}), 15000},
      {"a product without a price", Json::array({Json{{"id", free_}, {"qty", 1}}}), 0},
      {"an unknown product", Json::array({Json{{"id", "p999"}, {"qty", 1}}}), 100},
      {"no items", Json::array(), 0},
      {"a total that does not fit", Json::array({Json{{"id", huge}, {"qty", 2}}}), 0},
  };
  for (const Case& c : cases) {
    Json body{{"shop", shopId()}, {"items", c.items}, {"method", "delivery"}, {"note", ""}, {"total", c.total},
              {"client_ref", clientRef()}};
    EXPECT_TRUE(test::failureOf<ApiException>(buyer()->api().post("shop_order_place", body))) << c.name;
  }
  EXPECT_EQ(ordersStored(), 0u);
  EXPECT_EQ(server_.withWorld([&](dev::World& world) { return *dev::sidesOf(world).products[sugar_.toStdString()].stock; }), 4);
}

// ---- the product card

class ProductCards : public ShopPage {
 protected:
  void SetUp() override {
    ShopPage::SetUp();
    setAppTime(&clock_);
  }
  void TearDown() override {
    setAppTime(nullptr);
    ShopPage::TearDown();
  }

  ProductCard* card(const QString& id, ProductCard::OrderAction order = {}) {
    auto* made = new ProductCard(buyer(), id, false, std::move(order), home_);
    made->show();
    return made;
  }

  int productFetches() const { return server_.count("api", "shop_product"); }

  ManualTime clock_;
};

TEST_F(ProductCards, FreshForTenMinutesThenFetchedAgainWhileStillShown) {
  ProductCard* first = card(sugar_);
  ASSERT_TRUE(test::waitUntil([&] { return !first->loading() && first->findChild<QLabel*>("zvProductName"); }));
  EXPECT_EQ(first->findChild<QLabel*>("zvProductName")->text(), "Sukari");
  EXPECT_EQ(first->buttonText(), "Order now");
  clock_.advance(std::chrono::minutes(10));
  first->redraw();
  EXPECT_FALSE(first->loading());
  EXPECT_EQ(productFetches(), 1);
  clock_.advance(std::chrono::minutes(1));
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).products[sugar_.toStdString()].name = "Sukari nyeupe"; });
  first->redraw();
  EXPECT_TRUE(first->loading());
  EXPECT_EQ(first->findChild<QLabel*>("zvProductName")->text(), "Sukari");  // the old copy while it loads
  ASSERT_TRUE(test::waitUntil([&] { return !first->loading(); }));
  EXPECT_EQ(productFetches(), 2);
  EXPECT_EQ(first->findChild<QLabel*>("zvProductName")->text(), "Sukari nyeupe");
}

TEST_F(ProductCards, AGoneProductStaysGoneForTenMinutes) {
  ProductCard* gone = card("p404");
  ASSERT_TRUE(test::waitUntil([&] { return !gone->loading() && gone->findChild<QWidget*>("zvProductGone"); }));
  EXPECT_FALSE(gone->orderButton());
  clock_.advance(std::chrono::minutes(10));
  gone->redraw();
  EXPECT_EQ(productFetches(), 1);
  clock_.advance(std::chrono::minutes(1));
  gone->redraw();
  ASSERT_TRUE(test::waitUntil([&] { return !gone->loading(); }));
  EXPECT_EQ(productFetches(), 2);
}

TEST_F(ProductCards, AFailedFetchIsAskedAgainOnlyAfterAGrowingPause) {
  server_.control("api", "shop_product", dev::Control::answer(500, R"({"success":false,"error":"Hitilafu"})", 2));
  ProductCard* waiting = card(sugar_);
  ASSERT_TRUE(test::waitUntil([&] { return !waiting->loading(); }));
  EXPECT_TRUE(waiting->findChild<QWidget*>("zvProductLoading"));
  for (int i = 0; i < 3; ++i) waiting->redraw();
  EXPECT_EQ(productFetches(), 1);
  clock_.advance(std::chrono::seconds(2));
  waiting->redraw();
  ASSERT_TRUE(test::waitUntil([&] { return !waiting->loading(); }));
  EXPECT_EQ(productFetches(), 2);
  clock_.advance(std::chrono::seconds(2));  // the second pause is 4 s
  waiting->redraw();
  EXPECT_EQ(productFetches(), 2);
  clock_.advance(std::chrono::seconds(2));
  waiting->redraw();
  ASSERT_TRUE(test::waitUntil([&] { return !waiting->loading() && waiting->findChild<QLabel*>("zvProductName"); }));
  EXPECT_EQ(productFetches(), 3);
}

TEST_F(ProductCards, TheButtonFollowsPriceStockAndOwner) {
  struct Case {
    QString id;
    const char* button;  // "" for none
    bool soldOut;
  };
  QString mine;
  server_.withWorld([&](dev::World& world) {
    dev::addShop(world, amina().id.toStdString(), "Duka la Amina", "amina");
    mine = QString::fromStdString(dev::addProduct(world, amina().id.toStdString(), "Chai", 500, 3).id);
    dev::sidesOf(world).products[tenThousand_.toStdString()].stock = 0;
  });
  const std::vector<Case> cases = {
      {sugar_, "Order now", false}, {free_, "See the shop", false}, {tenThousand_, "See the shop", true}, {mine, "", false}};
  for (const Case& c : cases) {
    ProductCard* made = card(c.id);
    ASSERT_TRUE(test::waitUntil([&] { return made->findChild<QLabel*>("zvProductName"); })) << c.id.toStdString();
    EXPECT_EQ(made->buttonText(), c.button) << c.id.toStdString();
    EXPECT_EQ(made->findChild<QLabel*>("zvProductSoldOut") != nullptr, c.soldOut) << c.id.toStdString();
  }
}

TEST_F(ProductCards, OrderNowTwiceLeavesOneAndOpensTheShop) {
  QPointer<QWidget> context(home_);
  const std::shared_ptr<ChatCore> core = buyer();
  int closed = 0;
  auto order = [context, core, &closed](const Json& product) {
    std::function<void()> done = [&closed] { ++closed; };
    launch(_orderProduct(context, core, product, std::move(done)));
  };
  ProductCard* made = card(sugar_, order);
  ASSERT_TRUE(test::waitUntil([&] { return made->orderButton(); }));
  for (int tap = 1; tap <= 2; ++tap) {
    QTest::mouseClick(made->orderButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<ShopScreen*>(navigator_.top()); }));
    auto* shop = qobject_cast<ShopScreen*>(navigator_.top());
    EXPECT_EQ(shop->shopId(), shopId());
    EXPECT_EQ(shopCarts().value(shopId()), (ShopCart{{sugar_, 1}}));
    shop->finish();
    ASSERT_TRUE(test::waitUntil([&] { return closed == tap; }));
  }
  // A product that cannot be ordered opens the shop with nothing added.
  shopCarts().clear();
  // Records are made before the calls: a braced temporary in a coroutine's arguments leaks under GCC 12.
  Json askPrice{{"id", free_}, {"price", 0}, {"shop", {{"id", shopId()}}}};
  std::function<void()> done = [&closed] { ++closed; };
  launch(_orderProduct(context, core, std::move(askPrice), std::move(done)));
  ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<ShopScreen*>(navigator_.top()); }));
  EXPECT_TRUE(shopCarts().value(shopId()).isEmpty());
  navigator_.top()->finish();
  ASSERT_TRUE(test::waitUntil([&] { return closed == 3; }));
  // Without a shop id nothing happens.
  Json noShop{{"id", sugar_}, {"price", 3000}};
  test::wait(_orderProduct(context, core, std::move(noShop), {}));
  EXPECT_FALSE(qobject_cast<ShopScreen*>(navigator_.top()));
}

}  // namespace
}  // namespace zv
