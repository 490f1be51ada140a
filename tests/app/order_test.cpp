// Shop orders: the reading rules and texts, the order card and order screen by role and status, the
// cancel reason, rating the shop and the receipt, against the fake server.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "account/account_store.h"
#include "auth_actions.h"
#include "memory_storage.h"
#include "sealed_seed.h"
#include "ui/thread/message_list.h"
#include "account/vault.h"
#include "zv_crypto/zv_crypto.h"
#include "base/app_time.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "order_actions.h"
#include "qt_print.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/kit/frame.h"
#include "ui/shop/order_card.h"
#include "ui/shop/order_screens.h"

namespace zv {
namespace {

// Builds order records as Json and checks what the client draws, says and sends for them. The
// plain tests call the text functions directly. The Orders fixture either puts a record straight
// into a core's cache or places a real order in the fake server's world, then opens cards and
// screens on one navigator. DemoOrder signs in to seeded accounts and follows an order from the
// chat card to the receipt. The language is state shared by the whole app, so tests set English
// and put "sw" back. Steps that ask the server end in a later turn, so results are waited for
// before they are checked.
Json items(int count) {
  Json out = Json::array();
  for (int i = 1; i <= count; ++i) out.push_back(Json{{"name", "Item " + std::to_string(i)}, {"qty", i}, {"price", 100}});
  return out;
}

// Keys in extra replace the whole top-level value and are not merged: passing a shop with just a
// name drops the shop's id, which the rating cases rely on. The total of 300 fits the two default
// items (1 x 100 + 2 x 100) and is not worked out again when extra brings other items.
Json orderOf(const std::string& role, const std::string& status, Json extra = Json::object()) {
  Json order{{"id", "o1"},
             {"number", 1042},
             {"role", role},
             {"status", status},
             {"method", "delivery"},
             {"shop", {{"id", "u2"}, {"name", "Duka la Baraka"}}},
             {"buyer", {{"name", "Amina Juma"}}},
             {"items", items(2)},
             {"total", 300}};
  for (auto& [key, value] : extra.items()) order[key] = value;
  return order;
}

// The destructor sets "sw", not the language that was there before. After an inner guard ends, an
// outer English guard no longer holds, and the test has to set "en" again itself.
class LanguageGuard {
 public:
  explicit LanguageGuard(const char* language) { appLanguage().setValue(language); }
  ~LanguageGuard() { appLanguage().setValue("sw"); }
};

TEST(OrderTexts, PaymentStatusAndIconTables) {
  const LanguageGuard english("en");
  struct Pay {
    Json fields;
    const char* text;
  };
  // The method is looked at first. For a wallet order just a boolean true in refunded counts as
  // money back, so the string "yes" still reads as paid. Without the wallet method, refunded is
  // ignored and the status decides. A missing method reads like delivery.
  const std::vector<Pay> pays = {
      {Json{{"method", "wallet"}, {"refunded", true}, {"status", "cancelled"}}, "Money back in the wallet"},
      {Json{{"method", "wallet"}, {"refunded", false}, {"status", "finished"}}, "Paid from the wallet"},
      {Json{{"method", "wallet"}, {"refunded", "yes"}}, "Paid from the wallet"},
      {Json{{"method", "delivery"}, {"status", "finished"}}, "Paid on delivery"},
      {Json{{"method", "delivery"}, {"status", "cancelled"}}, "Not paid"},
      {Json{{"status", "cancelled"}, {"refunded", true}}, "Not paid"},
      {Json{{"method", "delivery"}, {"status", "sent"}}, "Pay on delivery"},
      {Json::object(), "Pay on delivery"},
  };
  for (const Pay& p : pays) EXPECT_EQ(orderPayText(p.fields), p.text) << p.fields.dump();
  {
    const LanguageGuard swahili("sw");
    EXPECT_EQ(orderPayText(Json{{"method", "wallet"}, {"refunded", true}}), "Pesa imerudi kwenye wallet");
    EXPECT_EQ(orderPayText(Json{{"method", "delivery"}}), "Lipa unapopokea");
  }
  // The Swahili guard above left "sw" behind when its block ended, and the outer guard acts again
  // only at the end of the test. Without this line the status texts below would be compared in the
  // wrong language.
  appLanguage().setValue("en");

  struct State {
    const char* role;
    const char* status;
    const char* text;
    char32_t glyph;
  };
  // The wording of "new" depends on the role. A status outside the known ones is shown as it
  // stands, as with "returned", and gets the fallback glyph 0xf111; an empty status gives an empty
  // text and the same glyph.
  const std::vector<State> states = {
      {"seller", "new", "New order", 0xf017},       {"buyer", "new", "Waiting for the shop", 0xf017},
      {"buyer", "paid", "Paid", 0xf058},            {"seller", "sent", "On its way", 0xf0d1},
      {"buyer", "finished", "Finished", 0xf11e},    {"seller", "cancelled", "Cancelled", 0xf05e},
      {"buyer", "returned", "returned", 0xf111},    {"buyer", "", "", 0xf111},
  };
  for (const State& s : states) {
    EXPECT_EQ(orderStatusText(Json{{"role", s.role}, {"status", s.status}}), s.text) << s.status;
    EXPECT_EQ(_stepIcon(s.status).glyph, s.glyph) << s.status;
  }

  // Amounts are cut to whole numbers; anything that is not a number reads as 0.
  const Json record{{"a", 2.9}, {"b", -2.9}, {"c", "5"}, {"d", nullptr}, {"e", 1e30}, {"f", 7}, {"m", {{"x", 1}}}, {"n", 3}};
  // Cutting goes toward zero, so -2.9 gives -2 and not -3. The string "5" is not parsed. 1e30 is a
  // number but does not fit in qint64, and it reads as 0 too.
  const std::vector<std::pair<const char*, qint64>> wholes = {{"a", 2}, {"b", -2}, {"c", 0}, {"d", 0},
                                                              {"e", 0}, {"f", 7}, {"missing", 0}};
  for (const auto& [key, value] : wholes) EXPECT_EQ(_i(record, key), value) << key;
  // Anything but an object, or a missing key, comes back as an empty object. That lets calls be
  // chained without checks, as in _i(_m(rated, "my_rating"), "stars").
  EXPECT_EQ(_m(record, "m"), (Json{{"x", 1}}));
  EXPECT_EQ(_m(record, "n"), Json::object());
  EXPECT_EQ(_m(record, "missing"), Json::object());
}

TEST(OrderTexts, TheReceiptTextLineByLineInBothLanguages) {
  // The fee, the note and the time are put in on purpose: the expected texts below hold none of
  // them, so the shared text leaves them out even when the role is seller.
  Json order = orderOf("seller", "paid", Json{{"method", "wallet"}, {"fee", 6}, {"note", "Leta jioni"},
                                              {"created_at", "2026-12-14T09:30:00Z"}});
  // Each line's amount is qty times price: 2 x 3000 gives 6000. A quantity stored as a floating
  // number keeps its form in the text, so 1.0 prints as "1.0" and not as "1".
  order["items"] = Json::array({Json{{"name", "Sukari"}, {"qty", 2}, {"price", 3000}},
                                Json{{"name", "Chumvi"}, {"qty", 1.0}, {"price", 500}}});
  order["total"] = 6500;
  {
    const LanguageGuard english("en");
    EXPECT_EQ(ReceiptScreen::textOf(order),
              "Zelvoran · Receipt #1042\nShop: Duka la Baraka\nCustomer: Amina Juma\nStatus: Paid\n"
              "Payment: Paid from the wallet\n\n2 x Sukari  " + tsh(6000) + "\n1.0 x Chumvi  " + tsh(500) +
                  "\n\nTotal: " + tsh(6500) + "\n");
  }
  {
    const LanguageGuard swahili("sw");
    // The same record gives the other language at once, because the language is read at the time
    // of the call and nothing of the text is kept in the order.
    EXPECT_EQ(ReceiptScreen::textOf(order),
              "Zelvoran · Risiti #1042\nDuka: Duka la Baraka\nMteja: Amina Juma\nHali: Imelipwa\n"
              "Malipo: Imelipwa kutoka wallet\n\n2 x Sukari  " + tsh(6000) + "\n1.0 x Chumvi  " + tsh(500) +
                  "\n\nJumla: " + tsh(6500) + "\n");
  }
  // No items, an empty buyer and no shop: the two empty lines meet, the customer reads "-".
  const LanguageGuard english("en");
  // The number may be a string, and it is printed as it is. With no role, "new" reads as it does
  // for a buyer, and with no total the sum is 0.
  Json bare{{"number", "A7"}, {"status", "new"}, {"buyer", {{"name", ""}}}, {"items", Json::array()}};
  EXPECT_EQ(ReceiptScreen::textOf(bare),
            "Zelvoran · Receipt #A7\nShop: \nCustomer: -\nStatus: Waiting for the shop\nPayment: Pay on delivery\n\n\n"
            "Total: " + tsh(0) + "\n");
}

TEST(OrderTexts, TheReceiptScreenShowsFeeLinesToTheSellerOnly) {
  const LanguageGuard english("en");
  // The fee is taken from the total: 300 - 6 = 294 goes to the seller. The total comes from its
  // own field, so emptying the items below does not change these amounts.
  Json order = orderOf("seller", "finished", Json{{"fee", 6}, {"note", "Leta jioni"}, {"created_at", "2026-12-14T09:30:00Z"}});
  order["buyer"] = Json{{"name", ""}};
  order["items"] = Json::array();
  ReceiptScreen seller(order);
  const QStringList shown = seller.texts();
  EXPECT_EQ(seller.title(), "Receipt #1042");
  EXPECT_TRUE(shown.contains("Zelvoran fee"));
  EXPECT_TRUE(shown.contains("-" + tsh(6)));
  EXPECT_TRUE(shown.contains(tsh(294)));
  EXPECT_TRUE(shown.contains("-"));  // the empty customer
  EXPECT_TRUE(shown.contains("Note from the customer: Leta jioni"));
  EXPECT_EQ(seller.findChildren<QWidget*>("zvReceiptRule").size(), 2);
  // Just the role changes here and the fee stays in the record, so it is the role that hides the
  // fee lines and not a missing value.
  order["role"] = "buyer";
  ReceiptScreen buyer(order);
  EXPECT_FALSE(buyer.texts().contains("Zelvoran fee"));
  EXPECT_FALSE(buyer.texts().contains("To your wallet"));
  // Without a host the text goes to the clipboard.
  buyer._share();
  EXPECT_EQ(QApplication::clipboard()->text(), ReceiptScreen::textOf(order));
}

// The parameters are taken by value because a coroutine keeps its own copies of them, while
// references could point to temporaries that are gone once it resumes. The QPointer turns null
// when the screen is deleted, and the task then ends without doing anything.
QCoro::Task<> runCancel(QPointer<OrderScreen> screen, QString field) {
  if (screen) co_await screen->_cancelWith(field);
}

// Lets test::wait run a save to its end, so that the checks after it see the outcome. The pointer
// is held in the same way as in runCancel.
QCoro::Task<> runSave(QPointer<RateShopScreen> screen) {
  if (screen) co_await screen->_save();
}

// Amina buys and Baraka owns the shop. home_ is the bottom page of the navigator and the parent of
// the cards, so navigator_.top() == home_ means that no other page is open.
class Orders : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    // The stores are cleared here and again in TearDown, so that what one test kept for an account
    // is not found by the next.
    clearAccountStores();
    server_.withWorld([&](dev::World& world) {
      dev::Shop& shop = dev::addShop(world, baraka().id.toStdString(), "Duka la Baraka", "baraka");
      // Three ratings averaging 4.0 make a sum of 12. The rating test works out its expected
      // average from these two numbers, so they have to change together.
      shop.ratingAvg = 4.0;
      shop.ratingCount = 3;
    });
    navigator_.resize(600, 900);
    navigator_.show();
    home_ = new ZvPage;
    navigator_.open(home_);
  }

  // The fixture's own state is put back before the base class takes its part down. navigator_ is a
  // member, so it lives on until the fixture object itself is destroyed.
  void TearDown() override {
    clearAccountStores();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // These choose whose core is used, not which role is drawn. The role comes from the order
  // record, so a test may show a seller's record through the buyer's core.
  std::shared_ptr<ChatCore> buyer() { return amina().core; }
  std::shared_ptr<ChatCore> seller() { return baraka().core; }

  // A real order of Amina's at Baraka's shop, paid on delivery.
  QString placeOrder() {
    // The order exists just in the server's world at this point: a core learns of it when a card
    // or screen asks. The id is copied out inside the call, since the order itself belongs to the
    // world.
    return server_.withWorld([&](dev::World& world) {
      dev::ShopOrder& order = dev::addShopOrder(world, amina().id.toStdString(), baraka().id.toStdString(),
                                                Json::array({Json{{"name", "Sukari"}, {"qty", 2}, {"price", 3000}}}),
                                                "delivery");
      return QString::fromStdString(order.id);
    });
  }

  // The card is a child of home_ and is deleted with it unless a test deletes it sooner. It draws
  // from the cache when the order is there and asks the server otherwise.
  OrderCard* card(std::shared_ptr<ChatCore> core, const QString& id) {
    auto* made = new OrderCard(std::move(core), id, false, home_);
    made->show();
    return made;
  }

  // The new page lies on top of the navigator until finish() is called on it. Tests that open
  // several pages finish each one before the next.
  OrderScreen* screen(std::shared_ptr<ChatCore> core, const QString& id) {
    auto* made = new OrderScreen(std::move(core), id);
    navigator_.open(made);
    return made;
  }

  // Keeps a record in the cache as if the server had sent it.
  void cache(std::shared_ptr<ChatCore> core, Json order) { core->keepOrders(Json::array({std::move(order)})); }

  // Keeps the order of the server's request list, so back() is the latest request with that
  // action. The parsed result is used without a check, so the bodies asked for must be valid JSON.
  std::vector<Json> bodies(const std::string& action) const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(*parseJson(request.body));
    return out;
  }

  // An empty string means either that no bar has been made yet or that it has no text. Tests use
  // that to check that nothing was said.
  QString said() {
    auto* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }

  Navigator navigator_;
  ZvPage* home_ = nullptr;
};

TEST_F(Orders, TheCardShowsThreeItemLinesThenACount) {
  const std::vector<std::pair<int, QStringList>> cases = {
      {3, {"1 x Item 1", "2 x Item 2", "3 x Item 3"}},
      {4, {"1 x Item 1", "2 x Item 2", "3 x Item 3", "1 more item"}},
      {7, {"1 x Item 1", "2 x Item 2", "3 x Item 3", "4 more items"}},
  };
  // Each round caches its record under the same id "o1", replacing the one before, and builds a
  // fresh card from it. What is left after three lines is counted: 4 items leave 1 and take the
  // singular, 7 leave 4 and take the plural.
  for (const auto& [count, lines] : cases) {
    cache(buyer(), orderOf("buyer", "new", Json{{"items", items(count)}}));
    OrderCard* shown = card(buyer(), "o1");
    EXPECT_EQ(shown->itemLines(), lines) << count;
    EXPECT_GE(shown->minimumWidth(), 240);
    delete shown;
  }
  const LanguageGuard swahili("sw");
  cache(buyer(), orderOf("buyer", "new", Json{{"items", items(7)}}));
  EXPECT_EQ(card(buyer(), "o1")->itemLines().back(), "Bidhaa 4 zaidi");
  EXPECT_EQ(server_.count("api", "shop_order"), 0);  // cached: nothing asked
}

TEST_F(Orders, TheButtonsOfCardAndScreenByRoleAndStatus) {
  struct Case {
    const char* role;
    const char* status;
    Json extra;
    QStringList card;
    QStringList screen;
  };
  const QString sent = "Mark as sent", finished = "Mark as finished", details = "Details", receipt = "Receipt",
                cancel = "Cancel order";
  // The card offers at most one step beside Details, while the screen also lets the seller finish
  // an order that was never marked sent. The seller can cancel until the order is finished, the
  // buyer just while it is "new". Rating needs a finished order and a shop id. Once rated, the
  // card drops its button and the screen changes the wording. An unknown status such as "lost"
  // offers no step.
  const std::vector<Case> cases = {
      {"seller", "new", {}, {sent, details}, {sent, finished, receipt, cancel}},
      {"seller", "paid", {}, {sent, details}, {sent, finished, receipt, cancel}},
      {"seller", "sent", {}, {finished, details}, {finished, receipt, cancel}},
      {"seller", "finished", {}, {details}, {receipt}},
      {"seller", "cancelled", {}, {details}, {receipt}},
      {"seller", "lost", {}, {details}, {receipt}},
      {"buyer", "new", {}, {details}, {receipt, cancel}},
      {"buyer", "paid", {}, {details}, {receipt}},
      {"buyer", "sent", {}, {details}, {receipt}},
      {"buyer", "finished", {}, {"Rate", details}, {"Rate this shop", receipt}},
      {"buyer", "finished", Json{{"my_rating", {{"stars", 4}, {"comment", ""}}}}, {details}, {"Change my rating", receipt}},
      {"buyer", "finished", Json{{"shop", {{"name", "Duka"}}}}, {details}, {receipt}},
      {"buyer", "cancelled", {}, {details}, {receipt}},
      {"buyer", "lost", {}, {details}, {receipt}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.role) + " " + c.status + " " + c.extra.dump();
    // The {} entries in the table make a null Json, which is passed on as an empty object. The
    // rows for the seller go through the buyer's core too, which shows that the buttons follow the
    // role in the record.
    cache(buyer(), orderOf(c.role, c.status, c.extra.is_null() ? Json::object() : c.extra));
    OrderCard* shown = card(buyer(), "o1");
    EXPECT_EQ(shown->buttonTexts(), c.card) << name;
    delete shown;
    OrderScreen* page = screen(buyer(), "o1");
    EXPECT_EQ(page->buttonTexts(), c.screen) << name;
    // The hint belongs to exactly one case, the buyer of a paid order. There the cancel button is
    // already gone, and asking the shop is the way left.
    EXPECT_EQ(page->texts().contains("Need to cancel? Ask the shop in the chat. When it cancels, the money comes back to your "
                                     "wallet."),
              std::string(c.role) == "buyer" && std::string(c.status) == "paid")
        << name;
    page->finish();
  }
}

TEST_F(Orders, TheScreenShowsPartyFeeNoteAndCancelledBox) {
  // The app keeps a pointer to this local clock, so it must be reset before the test returns. The
  // checks here are all EXPECT: a failing ASSERT would leave early and skip the reset at the end.
  ManualTime clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
  setAppTime(&clock);
  // The times are made in local time and then written in UTC, so the expected "08:05" and "20:45"
  // hold in whatever time zone the test runs.
  const QString today = QDateTime(QDate(2026, 12, 15), QTime(8, 5)).toUTC().toString(Qt::ISODate);
  const QString yesterday = QDateTime(QDate(2026, 12, 14), QTime(20, 45)).toUTC().toString(Qt::ISODate);
  cache(seller(), orderOf("seller", "cancelled",
                          Json{{"fee", 6}, {"buyer", {{"name", ""}}}, {"note", "Leta jioni"}, {"cancelled_by", "buyer"},
                               {"cancel_reason", "Nimebadili mawazo"}, {"created_at", today.toStdString()}}));
  OrderScreen* page = screen(seller(), "o1");
  QStringList shown = page->texts();
  EXPECT_EQ(page->title(), "Order #1042");
  // The first text is the other party, here the buyer. An empty name reads "Deleted account" on
  // this screen, while the receipt shows "-" for the same record.
  EXPECT_EQ(shown.first(), "Deleted account");
  EXPECT_TRUE(shown.contains("08:05"));
  EXPECT_TRUE(shown.contains("Zelvoran fee"));
  EXPECT_TRUE(shown.contains("-" + tsh(6)));
  EXPECT_TRUE(shown.contains(tsh(294)));
  EXPECT_TRUE(shown.contains("Leta jioni"));
  EXPECT_TRUE(shown.contains("Cancelled by the customer"));
  EXPECT_TRUE(shown.contains("Nimebadili mawazo"));
  page->finish();
  // The buyer never sees the fee; a fee of 0 shows no lines to the seller either.
  cache(buyer(), orderOf("buyer", "cancelled", Json{{"fee", 6}, {"cancelled_by", "shop"}, {"created_at", yesterday.toStdString()}}));
  page = screen(buyer(), "o1");
  shown = page->texts();
  EXPECT_EQ(shown.first(), "Duka la Baraka");
  // Days are told apart by the calendar, not by 24 hours: 20:45 on the 14th is 13 hours and 15
  // minutes before the clock's 10:00 on the 15th, and still counts as yesterday.
  EXPECT_TRUE(shown.contains("Yesterday, 20:45"));
  EXPECT_FALSE(shown.contains("Zelvoran fee"));
  EXPECT_TRUE(shown.contains("Cancelled by the shop"));
  page->finish();
  // A time that cannot be read leaves its line out and does not show the raw text. The status then
  // moves up to index 1, right after the name.
  cache(seller(), orderOf("seller", "new", Json{{"fee", 0}, {"created_at", "not a time"}}));
  page = screen(seller(), "o1");
  shown = page->texts();
  EXPECT_FALSE(shown.contains("Zelvoran fee"));
  EXPECT_EQ(shown.at(1), "New order");  // no time line under the name
  page->finish();
  setAppTime(nullptr);
}

TEST_F(Orders, TheCardsPaintedButtonsTakeThePointerTheKeysAndAssistiveTools) {
  cache(seller(), orderOf("seller", "new"));
  OrderCard* shown = card(seller(), "o1");
  // Assistive tools see the lines as texts and the buttons as buttons that can be pressed.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(shown);
  ASSERT_TRUE(face);
  QStringList texts, buttons;
  for (int i = 0; i < face->childCount(); ++i) {
    QAccessibleInterface* piece = face->child(i);
    ASSERT_TRUE(piece);
    // Tools walk this tree in both directions, so the index and the parent have to lead back to
    // where the child came from. The action interface exists for buttons alone, so a text line
    // offers nothing to press.
    EXPECT_EQ(face->indexOfChild(piece), i);
    EXPECT_EQ(piece->parent(), face);
    (piece->role() == QAccessible::Button ? buttons : texts) << piece->text(QAccessible::Name);
    EXPECT_EQ(piece->actionInterface() != nullptr, piece->role() == QAccessible::Button);
  }
  EXPECT_EQ(buttons, QStringList({"Mark as sent", "Details"}));
  EXPECT_EQ(texts, QStringList({"Order #1042", "Duka la Baraka", "1 x Item 1", "2 x Item 2", tsh(300), "Pay on delivery",
                                "New order"}));
  EXPECT_TRUE(face->text(QAccessible::Name).startsWith("Order #1042, Duka la Baraka"));

  // The buttons are painted pieces and not child widgets, so a click has to be aimed at a
  // rectangle inside the card. A text that is not there gives an empty rectangle, which is why
  // Details is checked before it is clicked.
  auto rectOf = [&](const QString& text) {
    for (const OrderCard::Piece& piece : shown->pieces())
      if (piece.text == text) return piece.rect;
    return QRect();
  };
  // Tells whether the last press opened an order screen, and closes it again so that the next way
  // of pressing starts from home_. The cast gives null for any other page, home_ included.
  auto openedDetails = [&] {
    auto* page = qobject_cast<OrderScreen*>(navigator_.top());
    if (!page) return false;
    page->finish();
    // The card's wait for the page goes on in a later turn; a turn after it, the card has it back.
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    return navigator_.top() == home_ && test::waitUntil([&] { return turned; });
  };
  // A click on a line is left to the list; a click on a button presses it.
  QTest::mouseClick(shown, Qt::LeftButton, {}, rectOf(tsh(300)).center());
  EXPECT_EQ(navigator_.top(), home_);
  ASSERT_FALSE(rectOf("Details").isEmpty());
  QTest::mouseClick(shown, Qt::LeftButton, {}, rectOf("Details").center());
  EXPECT_TRUE(openedDetails());
  // A press that leaves the button before the release presses nothing.
  QTest::mousePress(shown, Qt::LeftButton, {}, rectOf("Details").center());
  QTest::mouseMove(shown, rectOf(tsh(300)).center());
  QTest::mouseRelease(shown, Qt::LeftButton, {}, rectOf(tsh(300)).center());
  EXPECT_EQ(navigator_.top(), home_);
  // Tab reaches the buttons one by one and Space presses the one it is on.
  QApplication::setActiveWindow(navigator_.window());
  shown->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(shown->hasFocus());
  // The card keeps the widget focus all the time and marks the piece that Tab has reached. This
  // finds that piece, or gives an empty text when none is marked.
  auto focused = [&] {
    for (const OrderCard::Piece& piece : shown->pieces())
      if (piece.focused) return piece.text;
    return QString();
  };
  EXPECT_EQ(focused(), "Mark as sent");
  QTest::keyClick(shown, Qt::Key_Tab);
  EXPECT_EQ(focused(), "Details");
  // The focus told to assistive tools has to move together with the painted one, or they would
  // announce a different button from the one that Space presses.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(shown)->focusChild()->text(QAccessible::Name), "Details");
  QTest::keyClick(shown, Qt::Key_Space);
  EXPECT_TRUE(openedDetails());
  // Pressing through the assistive tools.
  face = QAccessible::queryAccessibleInterface(shown);
  for (int i = 0; i < face->childCount(); ++i)
    if (face->child(i)->text(QAccessible::Name) == "Details")
      face->child(i)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(openedDetails());
}

TEST_F(Orders, TheCardAsksOnceAndTheScreenAtEachOpening) {
  // The server has no such order. Once the card has asked, it does not ask again on a redraw;
  // otherwise each redraw of a card with an unknown order would send another request.
  OrderCard* missing = card(buyer(), "o404");
  ASSERT_TRUE(test::waitUntil([&] { return missing->asked() && !missing->loading(); }));
  missing->redraw();
  missing->redraw();
  EXPECT_EQ(server_.count("api", "shop_order"), 1);
  EXPECT_TRUE(missing->buttonTexts().isEmpty());  // still loading
  // The new order is not in the buyer's cache, so this card has to ask as well, which takes the
  // count from 1 to 2.
  const QString id = placeOrder();
  OrderCard* found = card(buyer(), id);
  ASSERT_TRUE(test::waitUntil([&] { return !found->buttonTexts().isEmpty(); }));
  found->redraw();
  EXPECT_EQ(server_.count("api", "shop_order"), 2);
  // The card has cached the order by now, so the title can be read at once, before any reply. Each
  // opening still asks for a fresh copy: the count goes to 3, then to 4.
  for (int opening = 1; opening <= 2; ++opening) {
    OrderScreen* page = screen(buyer(), id);
    EXPECT_EQ(page->title(), "Order #" + QString::number(1001));
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "shop_order") == 2 + opening; }));
    page->finish();
  }
}

TEST_F(Orders, ABlankCancelReasonIsLeftOutAndATrimmedOneSent) {
  // nullopt means that the key must be missing from the request altogether, not sent as an empty
  // string. Line breaks count as blank, just like spaces.
  const std::vector<std::pair<QString, std::optional<std::string>>> cases = {
      {"   \n ", std::nullopt}, {"  Out of stock  ", "Out of stock"}};
  for (const auto& [field, reason] : cases) {
    // Each round needs its own order, because a cancelled one offers no cancel button. The
    // seller's core does not know it yet, so the button has to be waited for.
    const QString id = placeOrder();
    OrderScreen* page = screen(seller(), id);
    ASSERT_TRUE(test::waitUntil([&] { return page->buttonTexts().contains("Cancel order"); }));
    test::wait(runCancel(page, field));
    // The requests of earlier rounds stay in the list, so the last one is the one that belongs to
    // this round.
    const Json body = bodies("shop_order_status").back();
    EXPECT_EQ(body.value("to", ""), "cancelled");
    EXPECT_EQ(body.contains("reason"), reason.has_value());
    if (reason) {
      EXPECT_EQ(body.value("reason", ""), *reason);
    }
    EXPECT_EQ(page->buttonTexts(), QStringList{"Receipt"});
    EXPECT_TRUE(page->texts().contains("Cancelled by the shop"));
    page->finish();
  }
}

TEST_F(Orders, ARefusedStepIsSaidAndTheScreenWorksAgain) {
  // An order the server does not know: its refusal is said and the cached copy stays.
  const QString id = "o999";
  // Caching it as "sent" makes the screen offer the finishing step, although the server has no
  // order with this id and will refuse.
  cache(seller(), orderOf("seller", "sent", Json{{"id", "o999"}}));
  OrderScreen* page = screen(seller(), id);
  page->press("Mark as finished");
  // The press returns while the request is still on its way. Until the answer comes the screen is
  // busy and its other buttons are disabled, so no second step can start beside the first.
  EXPECT_TRUE(page->busy());
  EXPECT_FALSE(page->buttonEnabled("Cancel order"));
  ASSERT_TRUE(test::waitUntil([&] { return !page->busy(); }));
  EXPECT_EQ(said(), "Order not found");
  EXPECT_EQ(seller()->orders().value(id).value("status", ""), "sent");
  EXPECT_TRUE(page->buttonEnabled("Cancel order"));
}

TEST_F(Orders, TheSellerFinishesFromTheCardAndTheBuyerRatesTwice) {
  const QString id = placeOrder();
  OrderCard* sellerCard = card(seller(), id);
  ASSERT_TRUE(test::waitUntil([&] { return sellerCard->buttonTexts() == QStringList({"Mark as sent", "Details"}); }));
  // A second press while the step is on its way asks for nothing more.
  ASSERT_TRUE(sellerCard->press("Mark as sent"));
  EXPECT_TRUE(sellerCard->stepping());
  // The press still returns true because the button is on the card, so the return value does not
  // prove that a request went out. The count of 2 further down does: one request for sent and one
  // for finished.
  ASSERT_TRUE(sellerCard->press("Mark as sent"));
  ASSERT_TRUE(test::waitUntil([&] { return sellerCard->buttonTexts() == QStringList({"Mark as finished", "Details"}); }));
  ASSERT_TRUE(sellerCard->press("Mark as finished"));
  ASSERT_TRUE(test::waitUntil([&] { return sellerCard->buttonTexts() == QStringList({"Details"}); }));
  EXPECT_EQ(server_.count("api", "shop_order_status"), 2);
  EXPECT_TRUE(said().isEmpty()) << said().toStdString();

  // Made after the order was finished, so the buyer's core fetches it in that state and the card
  // goes straight to offering the rating.
  OrderCard* buyerCard = card(buyer(), id);
  ASSERT_TRUE(test::waitUntil([&] { return buyerCard->buttonTexts() == QStringList({"Rate", "Details"}); }));

  // The first rating: no stars says so and sends nothing.
  auto* rating = new RateShopScreen(buyer(), buyer()->orders().value(id));
  navigator_.open(rating);
  test::wait(runSave(rating));
  EXPECT_EQ(said(), "Choose 1 to 5 stars.");
  EXPECT_EQ(server_.count("api", "shop_rate"), 0);
  rating->setStars(4);
  rating->commentField()->setPlainText("  Mboga safi  ");
  test::wait(runSave(rating));
  EXPECT_TRUE(rating->isFinished());
  EXPECT_EQ(said(), "Thank you for rating");
  EXPECT_EQ(bodies("shop_rate").back(), (Json{{"order", id.toStdString()}, {"stars", 4}, {"comment", "Mboga safi"}}));
  // The saved rating is written into the cached order as my_rating. That is what takes the Rate
  // button off the card at the redraw and fills in the screen when it is opened again.
  const Json rated = buyer()->orders().value(id);
  EXPECT_EQ(_i(_m(rated, "my_rating"), "stars"), 4);
  buyerCard->redraw();
  EXPECT_EQ(buyerCard->buttonTexts(), QStringList{"Details"});

  // Changing it: the screen opens with the earlier rating, and the shop keeps one rating for the order.
  auto* again = new RateShopScreen(buyer(), rated);
  navigator_.open(again);
  EXPECT_EQ(again->stars(), 4);
  EXPECT_EQ(again->commentField()->toPlainText(), "Mboga safi");
  again->setStars(2);
  again->commentField()->setPlainText("   ");
  test::wait(runSave(again));
  // A blank comment is sent as an empty string, unlike a blank cancel reason, whose key is left
  // out. The empty text replaces the earlier comment.
  EXPECT_EQ(bodies("shop_rate").back(), (Json{{"order", id.toStdString()}, {"stars", 2}, {"comment", ""}}));
  server_.withWorld([&](dev::World& world) {
    const dev::Shop& shop = dev::sidesOf(world).shops.at(baraka().id.toStdString());
    // The second rating takes the place of the first. Three earlier ratings and this one make 4,
    // averaging (12 + 2) / 4 = 3.5; had both been counted, there would be 5 with an average of
    // 3.6.
    EXPECT_EQ(shop.ratingCount, 4);
    EXPECT_DOUBLE_EQ(shop.ratingAvg, (4.0 * 3 + 2) / 4);
    for (const Json& review : shop.reviews) EXPECT_NE(review.value("comment", ""), "Mboga safi");
  });
  EXPECT_EQ(_i(_m(buyer()->orders().value(id), "my_rating"), "stars"), 2);
  // The seller cannot rate, nor can an open order be rated.
  const QString open = placeOrder();
  // The first pair has the wrong role for a finished order, the second the right role for an order
  // still open. The record handed to the screen holds just the id, so it carries no role or status
  // to judge by.
  for (const auto& [core, order] : {std::pair{seller(), id}, std::pair{buyer(), open}}) {
    auto* refused = new RateShopScreen(core, Json{{"id", order.toStdString()}});
    navigator_.open(refused);
    refused->setStars(5);
    test::wait(runSave(refused));
    // A refused rating leaves the screen open, so the test closes it itself before the next round.
    EXPECT_FALSE(refused->isFinished());
    refused->finish();
  }
  server_.withWorld([&](dev::World& world) {
    EXPECT_EQ(dev::sidesOf(world).shops.at(baraka().id.toStdString()).ratingCount, 4);
  });
}

// The demo world: Zawadi moves Neema's order on from the card in their chat, Neema rates the shop and
// copies the receipt.
class DemoOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
    // The server has to be running before the world is seeded and anybody signs in. If it does not
    // start, the test body is skipped, though TearDown still runs.
    ASSERT_GT(server_.start(), 0);
    server_.withWorld([](dev::World& world) { dev::seedDemoWorld(world); });
    registerOrderScreens();
  }
  void TearDown() override {
    // The cores are closed first, while the server they talk to is still up, and the storage is
    // taken away after that.
    for (auto& core : cores_) core->close();
    server_.stop();
    Vault::setStorage(nullptr);
    clearAccountStores();
    appLanguage().setValue("sw");
  }

  // Signs in without a login request. The wrapped private key and its salt are read from the
  // world, the account's password and the salt give the key that opens it, and a session is added
  // to the server by hand. The core is kept in cores_ so that TearDown can close it.
  std::shared_ptr<ChatCore> signIn(std::size_t demo) {
    const dev::DemoAccount& account = dev::demoAccounts().at(demo);
    // The three values are copied into the tuple inside the call, because the user they are read
    // from belongs to the server's world.
    const auto [id, wrapped, salt] = server_.withWorld([&](dev::World& world) {
      const dev::User* user = world.userByPhone(dev::normalPhone(account.phone));
      return std::tuple(user->id, user->privateKeyWrapped, user->keySalt);
    });
    const QByteArray passwordKey =
        ZvCrypto::passwordKey(QString::fromUtf8(account.password), QByteArray::fromBase64(QByteArray::fromStdString(salt)));
    const QByteArray privateKey = ZvCrypto::openWrappedKey(passwordKey, QString::fromStdString(wrapped));
    const std::string token = "demo-" + id;
    // The session must be known to the server before load() runs, since the core's requests carry
    // this token.
    server_.addSession(token, id);
    auto api = std::make_shared<ZeloApi>(QString::fromStdString(token), QString::fromStdString(server_.baseUrl()));
    auto core = std::make_shared<ChatCore>(api, QString::fromStdString(id), ZvCrypto::privateScalar(privateKey));
    test::wait(core->load());
    cores_.push_back(core);
    return core;
  }

  // The type is compared as well as the name, so that a group with the same name is not taken for
  // the direct chat. Gives null when there is no match.
  static ThreadPtr directWith(const ChatCore& core, const QString& name) {
    for (const ThreadPtr& thread : core.conversations())
      if (thread->type() == u"direct" && thread->name() == name) return thread;
    return nullptr;
  }

  // Zawadi's chat with Neema, open on a page of the navigator, once the order card there offers to mark
  // the order sent; null when it does not.
  static OrderCard* openNewOrder(const std::shared_ptr<ChatCore>& zawadi, Navigator& navigator,
                                 MessageListView*& view) {
    const ThreadPtr chat = directWith(*zawadi, QStringLiteral("Neema Joseph"));
    if (!chat) return nullptr;
    navigator.resize(700, 900);
    navigator.show();
    auto* page = new ZvPage;
    auto* column = new QVBoxLayout(page);
    view = new MessageListView(zawadi, chat, page);
    column->addWidget(view);
    navigator.open(page);
    OrderCard* card = nullptr;
    // The card is looked up anew at each try, because the list fills in later and the widget found
    // before may no longer be the one shown.
    const bool offered = test::waitUntil([&] {
      card = view->findChild<OrderCard*>();
      return card && card->buttonTexts() == QStringList({"Mark as sent", "Details"});
    });
    // When the wait runs out, card may still point to a card with other buttons, so it is handed
    // back just when the wait succeeded.
    return offered ? card : nullptr;
  }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  // Members are destroyed in reverse order, so the cores declared below go before the server does.
  dev::DevServer server_;
  std::vector<std::shared_ptr<ChatCore>> cores_;
};

TEST_F(DemoOrder, ZawadiFinishesFromTheCardAndNeemaRatesAndCopiesTheReceipt) {
  auto zawadi = signIn(2);
  auto neema = signIn(0);
  Navigator navigator;
  MessageListView* view = nullptr;
  OrderCard* card = openNewOrder(zawadi, navigator, view);
  ASSERT_TRUE(card);
  // The id is copied now, because the tests look the card up again after a step and do not rely on
  // this pointer staying good.
  const QString id = card->id();
  QPointer<OrderCard> watched(card);
  card->press("Mark as sent");
  ASSERT_TRUE(test::waitUntil([&] { return zawadi->orders().value(id).value("status", "") == "sent"; }));
  // press() gives false while the button is not offered, so the wait keeps trying and stops at the
  // first press that is taken.
  ASSERT_TRUE(test::waitUntil([&] {
    card = view->findChild<OrderCard*>();
    return card && card->press("Mark as finished");
  }));
  ASSERT_TRUE(test::waitUntil([&] { return zawadi->orders().value(id).value("status", "") == "finished"; }));

  // Neema's next sync brings the finished order; her card offers to rate.
  test::wait(neema->check());
  EXPECT_EQ(neema->orders().value(id).value("status", ""), "finished");
  // The buttons are checked without waiting: the sync above has already put the finished order
  // into Neema's cache, and the card draws from there.
  auto* hers = new OrderCard(neema, id, true, view->parentWidget());
  EXPECT_EQ(hers->buttonTexts(), QStringList({"Rate", "Details"}));
  auto* rating = new RateShopScreen(neema, neema->orders().value(id));
  navigator.open(rating);
  rating->setStars(5);
  test::wait(runSave(rating));
  EXPECT_TRUE(rating->isFinished());
  server_.withWorld([&](dev::World& world) {
    const dev::Shop& shop = dev::sidesOf(world).shops.at(zawadi->userId().toStdString());
    // A first rating adds one to the shop's count, so this number depends on how many ratings the
    // demo world gives Zawadi's shop.
    EXPECT_EQ(shop.ratingCount, 13);
  });
  ReceiptScreen receipt(neema->orders().value(id));
  receipt._share();
  // Just the first two lines are compared. The order number is read from the cache, so the check
  // does not depend on which number the seed gave.
  EXPECT_EQ(QApplication::clipboard()->text().section('\n', 0, 1), "Zelvoran · Receipt #" +
                                                                       QString::number(neema->orders().value(id).value("number", 0)) +
                                                                       "\nShop: Zawadi Mboga");
}

// A step lands in the order before the sync that follows it has ended, and anything may draw the card
// meanwhile (a poll's changes do). Until the step has ended, the card offers no next step: a press
// then would be dropped without a word.
TEST_F(DemoOrder, TheCardOffersTheNextStepOnlyOnceTheStepHasEnded) {
  auto zawadi = signIn(2);
  Navigator navigator;
  MessageListView* view = nullptr;
  OrderCard* card = openNewOrder(zawadi, navigator, view);
  ASSERT_TRUE(card);
  const QString id = card->id();
  // Holding the sync back for 1500 ms keeps the step open after the new status has landed, long
  // enough for the checks below. It is set just before the press, so that signing in and opening
  // the chat are not slowed.
  server_.control("api", "sync", dev::Control::delayed(std::chrono::milliseconds(1500), 1));
  card->press("Mark as sent");
  ASSERT_TRUE(test::waitUntil([&] { return zawadi->orders().value(id).value("status", "") == "sent"; }));
  card = view->findChild<OrderCard*>();
  ASSERT_TRUE(card && card->stepping());
  // Stands in for a redraw from elsewhere. The cached order already says "sent", so without regard
  // to the running step the card would now offer "Mark as finished".
  card->redraw();
  EXPECT_FALSE(card->buttonTexts().contains("Mark as finished"));
  EXPECT_FALSE(card->press("Mark as finished"));
  // No redraw is asked for here: once the held sync is through, the card has to bring up the next
  // step by itself.
  ASSERT_TRUE(test::waitUntil([&] {
    card = view->findChild<OrderCard*>();
    return card && card->buttonTexts() == QStringList({"Mark as finished", "Details"});
  }));
  EXPECT_FALSE(card->stepping());
}

}  // namespace
}  // namespace zv
