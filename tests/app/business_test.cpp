// The seller's business: the saved body, the record's rows, the position for the pin, pay links and
// QR codes, and the profile editor and shop link page against the fake server.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <qrencode.h>

#include "account/account_store.h"
#include "account/app_codes.h"
#include "chat_fixture.h"
#include "field_limit.h"
#include "fixed_geolocation.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "qt_print.h"
#include "shop/business.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/kit/controls.h"
#include "ui/kit/qr_code.h"
#include "ui/kit/frame.h"
#include "ui/money/my_qr_screen.h"
#include "ui/shop/business_screens.h"

namespace zv {
namespace {

// Compares the serialised text, so field names, their order, the value types and the order of
// products are all fixed at once. A harmless-looking reorder in the body builder fails here.
TEST(BusinessRecord, TheSaveBodyIsExact) {
  BusinessForm form;
  form.mapExact = true;
  form.listed = true;
  form.offer = " Soda 2 kwa 1,500 ";
  form.name = "  Mama Tulizi  ";
  form.category = "Juisi";
  form.hours = "08:00 - 20:00";
  form.place = "Sinza";
  form.about = "";
  struct Row {
    BusinessItemForm item;
    const char* sent;  // nullptr: left out
  };
  // Prices lose their grouping marks: "1,500", "1.000" and "2 500" become 1500, 1000 and 2500.
  // Text without digits gives 0, and so does a number of ten digits. Stock stays a string, with
  // "12abc" reduced to "12", and travels beside the value it had when loaded.
  const std::vector<Row> rows = {
      {{"p1", " Juisi ", "1,500", "", "12abc", "5"},
       R"({"id":"p1","name":"Juisi","price":1500,"photo":"","stock":"12","stock_was":"5"})"},
      {{"", "Maandazi", "1.000", "data:image/jpeg;base64,AAAA", "", ""},
       R"({"id":"","name":"Maandazi","price":1000,"photo":"data:image/jpeg;base64,AAAA","stock":"","stock_was":""})"},
      {{"", "Chai", "2 500", "", "", ""}, R"({"id":"","name":"Chai","price":2500,"photo":"","stock":"","stock_was":""})"},
      {{"p7", "Letters", "abc", "", "7", "7"}, R"({"id":"p7","name":"Letters","price":0,"photo":"","stock":"7","stock_was":"7"})"},
      {{"", "Zero", "0", "", "", ""}, R"({"id":"","name":"Zero","price":0,"photo":"","stock":"","stock_was":""})"},
      {{"", "Ten digits", "1234567890", "", "", ""},
       R"({"id":"","name":"Ten digits","price":0,"photo":"","stock":"","stock_was":""})"},
      {{"", "   ", "500", "data:image/jpeg;base64,AAAA", "3", ""}, nullptr},
      {{"p9", "", "500", "", "3", "3"}, nullptr},
  };
  std::string products;
  for (const Row& row : rows) {
    form.items.push_back(row.item);
    // Rows with a blank name still go into the form, but nothing is added to the expected text for
    // them. The body must drop them even when they carry a photo or, like "p9", an existing id.
    if (!row.sent) continue;
    products += (products.empty() ? "" : ",") + std::string(row.sent);
  }
  EXPECT_EQ(dumpJson(businessSaveBody(form)).toStdString(),
            R"({"pin":null,"map_exact":true,"listed":true,"offer":"Soda 2 kwa 1,500","name":"Mama Tulizi",)"
            R"("category":"Juisi","hours":"08:00 - 20:00","place":"Sinza","about":"","products":[)" +
                products + "]}");
  // A pin travels at full precision, and the area choice as false.
  form.pin = std::pair{-6.812345678, 39.287654321};
  form.mapExact = false;
  form.items.clear();
  // The coordinates keep all nine decimals, and removing the items gives an empty array, not a
  // missing key or null.
  const Json body = businessSaveBody(form);
  EXPECT_EQ(body["pin"], (Json{{"lat", -6.812345678}, {"lng", 39.287654321}}));
  EXPECT_EQ(body["map_exact"], false);
  EXPECT_EQ(body["products"], Json::array());
}

TEST(BusinessRecord, RowsAndNumbersOfALoadedRecord) {
  // Four entries make three rows: the plain string is skipped and the later ones move up, so
  // "Bure" is row 1 and "p2" is row 2. Ids may be numbers or text, and a field may be missing or
  // null.
  const Json record{{"products", Json::array({Json{{"id", 4}, {"name", "Sukari"}, {"price", 2500.7}, {"stock", 12}},
                                              "not a map",
                                              Json{{"name", "Bure"}, {"price", 0}, {"photo", "data:image/png;base64,AA"}},
                                              Json{{"id", "p2"}, {"price", -5}, {"stock", nullptr}}})}};
  const std::vector<BusinessItemForm> rows = businessItemsOf(record);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "4");
  // The fraction is cut off, not rounded: 2500.7 shows as 2500. Negative prices are treated like 0
  // and leave the field blank.
  EXPECT_EQ(rows[0].price, "2500");
  EXPECT_EQ(rows[0].stock, "12");
  // The loaded stock is kept twice, once to edit and once as it was. The pair lets the server tell
  // a seller's change from an untouched field.
  EXPECT_EQ(rows[0].stockWas, "12");
  EXPECT_EQ(rows[1].id, "");
  EXPECT_EQ(rows[1].price, "") << "a price of 0 shows an empty field";
  EXPECT_EQ(rows[1].photo, "data:image/png;base64,AA");
  EXPECT_EQ(rows[2].name, "");
  EXPECT_EQ(rows[2].price, "");
  EXPECT_EQ(rows[2].stock, "");
  // A loaded price is saved again as the same amount.
  BusinessForm form;
  // Amounts go from number to field text and back, so neither direction may spoil them. 999999999
  // is the largest with nine digits; one digit more would be saved as 0, as the table in the test
  // above shows.
  form.items = businessItemsOf(Json{{"products", Json::array({Json{{"name", "A"}, {"price", 2500.7}},
                                                               Json{{"name", "B"}, {"price", 999999999}},
                                                               Json{{"name", "C"}, {"price", 1500000}}})}});
  const Json saved = businessSaveBody(form)["products"];
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0]["price"], 2500);
  EXPECT_EQ(saved[1]["price"], 999999999);
  EXPECT_EQ(saved[2]["price"], 1500000);
  EXPECT_TRUE(businessItemsOf(Json{{"name", "x"}}).empty());
  const Json numbers{{"a", 3.9}, {"b", nullptr}, {"c", -2.5}, {"d", "7"}};
  // Conversion goes toward zero: 3.9 gives 3 and -2.5 gives -2, where rounding down would give -3.
  // Null and missing members both count as 0.
  EXPECT_EQ(_i(member(numbers, "a")), 3);
  EXPECT_EQ(_i(member(numbers, "b")), 0);
  EXPECT_EQ(_i(member(numbers, "c")), -2);
  EXPECT_EQ(_i(member(numbers, "missing")), 0);
}

TEST(PayLink, ReadsBackWithAndWithoutAnAmount) {
  const QString id = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
  const QString base = "https://zelvoran.example";
  // An amount of 0 means that none was set, so the parameter is left out altogether and the payer
  // is free to choose.
  EXPECT_EQ(payLink(base, id, 0), base + "/chat/dashboard?pay=" + id);
  EXPECT_EQ(payLink(base, id, 5000), base + "/chat/dashboard?pay=" + id + "&a=5000");
  // Writer and reader are tested as a pair, so a change to the link's form has to be made in both.
  // The assertion on code.pay comes first because the next check dereferences it.
  for (const qint64 amount : {qint64(0), qint64(1), qint64(5000), qint64(999999999)}) {
    const ZeloCode code = readZeloCode(payLink(base, id, amount));
    ASSERT_TRUE(code.pay) << amount;
    EXPECT_EQ(*code.pay, id);
    EXPECT_EQ(code.amount, amount);
  }
  // An id that needs escaping is escaped, so nothing else leaks into the query.
  EXPECT_EQ(payLink(base, "a&a=9", 0), base + "/chat/dashboard?pay=a%26a%3D9");
}

TEST(QrCodeViewTest, DrawsLibqrencodesModulesExactly) {
  const QString text = "http://127.0.0.1:8853/duka/mama-tulizi";
  // The reference code comes from the library itself: version 0 picks the smallest size that fits,
  // with the lowest error correction and 8-bit data. The view has to use the same settings, or its
  // modules would differ from these.
  QRcode* code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
  ASSERT_NE(code, nullptr);
  const int width = code->width;
  QrCodeView view(text, 220, 10);
  ASSERT_EQ(static_cast<int>(view.modules().size()), width);
  const QImage shot = view.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(220, 220));
  // Wrong pixels are added up and checked once at the end, so a shifted drawing gives one clear
  // number and not a failure for each module.
  int wrong = 0;
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x) {
      // The library packs several flags into each byte and only the lowest bit says dark. The
      // bytes lie row by row, hence y * width + x.
      const bool dark = code->data[y * width + x] & 1;
      EXPECT_EQ(view.modules()[y][x], dark);
      // Sampling the centre of a module avoids its edges, where scaling to 220 pixels can blend
      // dark with light.
      const QPoint centre = view.moduleRect(y, x).center().toPoint();
      if ((qGray(shot.pixel(centre)) < 128) != dark) ++wrong;
    }
  QRcode_free(code);
  EXPECT_EQ(wrong, 0);
  // The quiet zone is white on every side.
  for (const QPoint at : {QPoint(2, 2), QPoint(217, 2), QPoint(2, 217), QPoint(110, 5), QPoint(5, 110)})
    EXPECT_EQ(shot.pixel(at), qRgb(255, 255, 255)) << at.x() << "," << at.y();
  EXPECT_TRUE(qrCodeModules("").empty());
}

// Replaces the host's geolocation by a scripted one, so that each permission and fix can be set
// exactly. No server is involved.
class WhereAmI : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    plugins_.registerPlugin(GeolocationPlugin::kName, geo_);
    setHostBridge(nullptr, &plugins_);
  }
  void TearDown() override {
    // The bridge was given a plain pointer to plugins_, a member of this fixture. It has to be
    // taken back before the fixture is destroyed, or later code would reach a dead registry.
    setHostBridge(nullptr, nullptr);
    appLanguage().setValue("sw");
  }
  PluginRegistry plugins_;
  // Shared with the registry, so the test can change the answers between calls and read back what
  // the code under test asked for.
  std::shared_ptr<test::FixedGeolocation> geo_ = std::make_shared<test::FixedGeolocation>();
};

TEST_F(WhereAmI, EveryPathGivesAPositionOrItsMessage) {
  using P = GeolocationPlugin::Permission;
  const GeoPosition here{-6.8, 39.28, 20};
  const QString off = "Turn on Location in your phone settings, then try again.";
  const QString allow = "Allow location for Zelvoran, then try again.";
  const QString lost = "Your location could not be found. Turn on location (GPS) and try again.";
  // given is the permission found at first and afterAsking the one a prompt would lead to. asks is
  // the number of prompts expected on the way.
  struct Case {
    const char* name;
    bool on;
    P given, afterAsking;
    std::optional<GeoPosition> position;
    QString message;  // "" with a position
    int asks;
  };
  // A switched-off service wins over a granted permission. In the "for ever" row a prompt would
  // have succeeded, so the refusal with 0 asks proves that none was made. A latitude of 95 lies
  // beyond 90 and is treated like no fix.
  const std::vector<Case> cases = {
      {"granted", true, P::Granted, P::Granted, here, "", 0},
      {"service off", false, P::Granted, P::Granted, here, off, 0},
      {"denied, then allowed", true, P::Denied, P::Granted, here, "", 1},
      {"denied twice", true, P::Denied, P::Denied, here, allow, 1},
      {"denied for ever is not asked", true, P::DeniedForever, P::Granted, here, allow, 0},
      {"no fix in time", true, P::Granted, P::Granted, std::nullopt, lost, 0},
      {"a fix off the globe", true, P::Granted, P::Granted, GeoPosition{95, 0, 5}, lost, 0},
  };
  for (const Case& c : cases) {
    geo_->on = c.on;
    geo_->given = c.given;
    geo_->afterAsking = c.afterAsking;
    geo_->position = c.position;
    // One fake serves all rows, so each row sets every answer and starts the counter at zero;
    // otherwise prompts from earlier rows would add up.
    geo_->permissionAsks = 0;
    const auto [position, message] = test::wait(_whereAmI(false));
    EXPECT_EQ(message, c.message) << c.name;
    // Exactly one half of the pair is filled: a position comes without a message, and a message
    // without a position.
    EXPECT_EQ(position.has_value(), c.message.isEmpty()) << c.name;
    EXPECT_EQ(geo_->permissionAsks, c.asks) << c.name;
  }
  geo_->on = true;
  geo_->given = P::Granted;
  geo_->position = here;
  // The flag selects the precision: true asks for high accuracy and waits up to 15000 ms, false
  // asks for medium.
  test::wait(_whereAmI(true));
  EXPECT_EQ(geo_->askedAccuracy, GeolocationPlugin::Accuracy::High);
  EXPECT_EQ(geo_->askedWaitMs, 15000);
  test::wait(_whereAmI(false));
  EXPECT_EQ(geo_->askedAccuracy, GeolocationPlugin::Accuracy::Medium);
  // Without any geolocation at all the service counts as off.
  setHostBridge(nullptr, nullptr);
  EXPECT_EQ(test::wait(_whereAmI(true)).second, off);
}

TEST(ItemPhoto, PicturesAreScaledAndOtherFilesRefused) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The longer side comes down to 360 and the ratio is kept: 360 / 1200 is 0.3, and 800 * 0.3
  // gives the height of 240.
  QImage big(1200, 800, QImage::Format_RGB32);
  big.fill(QColor(200, 120, 40));
  const QString picture = folder.filePath("big.png");
  ASSERT_TRUE(big.save(picture));
  const QByteArray jpeg = itemPhotoBytes(picture);
  const QImage back = QImage::fromData(jpeg, "JPEG");
  EXPECT_EQ(back.size(), QSize(360, 240));
  EXPECT_LE(jpeg.size(), kItemPhotoMaxBytes);
  EXPECT_TRUE(itemPhotoUri(jpeg).startsWith("data:image/jpeg;base64,"));
  // The prefix "data:image/jpeg;base64," is 23 characters long, so what follows it must decode to
  // the very same bytes.
  EXPECT_EQ(QByteArray::fromBase64(itemPhotoUri(jpeg).mid(23).toLatin1()), jpeg);
  // The name promises a picture and the content is plain words, so the decision has to rest on the
  // data and not on the extension.
  const QString notPicture = folder.filePath("notes.png");
  QFile notes(notPicture);
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("just some words, not a picture");
  notes.close();
  appLanguage().setValue("en");
  for (const QString& path : {notPicture, folder.filePath("missing.jpg")}) {
    try {
      itemPhotoBytes(path);
      // Reached only when no exception came; without it a file wrongly accepted would pass in
      // silence.
      ADD_FAILURE() << "taken: " << path.toStdString();
    } catch (const ApiException& error) {
      EXPECT_EQ(error.message(), "This picture could not be used.");
      // Status 0 marks an error made on the device, with no server reply behind it.
      EXPECT_EQ(error.status(), 0);
    }
  }
  appLanguage().setValue("sw");
}

// ---- the screens against the fake server

class ScriptedPictures : public FileSelectionPlugin {
 public:
  // The answer of the next pick, and of those after it until a test changes it. An empty list
  // stands for a user who picked nothing.
  QStringList next;
  QCoro::Task<QStringList> openFiles(QString, QStringList, bool) override {
    const QStringList paths = next;
    co_return paths;
  }
  QCoro::Task<std::optional<QString>> saveFile(QString, QString) override { co_return std::nullopt; }
};

// Runs the real screens and client for Baraka, the seller, with a fake server, scripted positions
// and a scripted file picker. Tests end in three places: the widgets, the logged request bodies
// and the server's world.
class BusinessScreens : public test::ChatFixture {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    ChatFixture::SetUp();
    // What is known about a user's shop is cached beyond one test. It is cleared on both sides of
    // each case, because several tests depend on starting with nothing known.
    clearAccountStores();
    plugins_.registerPlugin(GeolocationPlugin::kName, geo_);
    plugins_.registerPlugin(FileSelectionPlugin::kName, files_);
    setHostBridge(nullptr, &plugins_);
    navigator_.resize(600, 900);
    navigator_.show();
    // An empty page at the bottom gives a finished screen something to return to.
    navigator_.open(new ZvPage);
  }
  void TearDown() override {
    ZvLayer::closeAll(&navigator_);
    clearAccountStores();
    // Comes after the layers are closed and before the members go, since the bridge points at
    // plugins_.
    setHostBridge(nullptr, nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  std::shared_ptr<ChatCore> seller() { return baraka().core; }

  BusinessScreen* openEditor() {
    auto* screen = new BusinessScreen(seller());
    navigator_.open(screen);
    // Waits for the end of loading, not for success, so a failed load also returns a screen to
    // inspect. EXPECT is used because gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(test::waitUntil([screen] { return !screen->loading(); }));
    return screen;
  }

  // Buttons are the default so that a result can be clicked without naming its type. A missing
  // widget gives null, which the tests use as proof that something is not offered.
  template <class T = QAbstractButton>
  T* find(QWidget* in, const char* name) {
    return in->findChild<T*>(QString::fromLatin1(name));
  }

  // Gives text only while the bar is visible, because the label stays in the window with its old
  // words. hideSayBar() lets a test tell a new message from the one before.
  QString sayBar() {
    const auto* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  void hideSayBar() {
    if (auto* bar = navigator_.window()->findChild<QLabel*>("zvSayBar")) bar->hide();
  }

  void answerConfirm(bool yes) {
    QAbstractButton* action = nullptr;
    // The question appears some time after the click that caused it, so the button is polled for.
    // A fatal failure here ends this helper alone, and the calling test goes on.
    ASSERT_TRUE(test::waitUntil([&] { return (action = navigator_.window()->findChild<QAbstractButton*>("zvConfirmAction")); }));
    if (yes)
      action->click();
    else
      ZvLayer::closeAll(&navigator_);
  }

  // Returns the parsed bodies in the order in which the log holds them, so back() is the latest
  // request of that action.
  std::vector<Json> bodies(const char* action) const {
    std::vector<Json> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == action) out.push_back(*parseJson(request.body));
    return out;
  }

  Navigator navigator_;
  PluginRegistry plugins_;
  std::shared_ptr<test::FixedGeolocation> geo_ = std::make_shared<test::FixedGeolocation>();
  std::shared_ptr<ScriptedPictures> files_ = std::make_shared<ScriptedPictures>();
};

TEST_F(BusinessScreens, ANewProfileIsCheckedThenSavedWithItsItems) {
  // The answer has three states: nothing while unknown, false once the server has said there is no
  // shop, and true once there is one. The checks in this test walk through all three.
  EXPECT_EQ(hasShopKnown(*seller()), std::nullopt) << "nothing is known before the first fetch";
  BusinessScreen* screen = openEditor();
  EXPECT_FALSE(screen->record());
  EXPECT_EQ(find(screen, "zvBusinessShopLink"), nullptr);
  EXPECT_EQ(find(screen, "zvBusinessRemove"), nullptr);
  EXPECT_EQ(hasShopKnown(*seller()), false);
  // A blank name sends nothing.
  screen->nameField()->setText("   ");
  // The blank name is caught before any request. Awaiting is fine here because the page stays
  // open; the successful save further down is started by a click and watched instead.
  test::wait(screen->_save());
  EXPECT_EQ(screen->errorText(), "Give your business a name.");
  EXPECT_EQ(server_.count("api", "business_save"), 0);
  screen->nameField()->setText("Duka la Baraka");
  screen->field(4)->setText("Chai 500 leo");
  find(screen, "zvBusinessAddItem")->click();
  find(screen, "zvBusinessAddItem")->click();
  find(screen, "zvBusinessAddItem")->click();
  ASSERT_EQ(screen->items().size(), 3u);
  screen->items()[0]->nameField()->setText("Chai");
  screen->items()[0]->priceField()->setText("500");
  screen->items()[0]->stockField()->setText("20");
  screen->items()[1]->nameField()->setText("Maandazi");
  screen->items()[1]->priceField()->setText("1,000");
  // Length limits sit on the input fields themselves, 7 characters for stock and 80 for the name,
  // so longer text cannot be typed in the first place.
  EXPECT_EQ(test::lineLimit(screen->items()[1]->stockField()), 7);
  EXPECT_EQ(test::lineLimit(screen->nameField()), 80);
  // The third row stays empty: it is not sent.
  find<QCheckBox>(screen, "zvBusinessListed")->setChecked(true);
  // Saving finishes the page and may delete it during the wait. Both outcomes count as done, and
  // the QPointer keeps the lambda from reading a deleted page.
  QPointer<BusinessScreen> alive(screen);
  find(screen, "zvBusinessSave")->click();
  ASSERT_TRUE(test::waitUntil([&] { return !alive || alive->isFinished(); }));
  const std::vector<Json> sent = bodies("business_save");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["pin"], nullptr);
  EXPECT_EQ(sent[0]["map_exact"], true);
  EXPECT_EQ(sent[0]["listed"], true);
  ASSERT_EQ(sent[0]["products"].size(), 2u);
  EXPECT_EQ(sent[0]["products"][1]["price"], 1000);
  EXPECT_EQ(hasShopKnown(*seller()), true);
  // Read from the cache, not from a new fetch. The save therefore has to leave the server's
  // version there: items with ids, and the stock as the number 20 although it was typed as text.
  const Json stored = _myShop().value(baraka().id).value();
  ASSERT_EQ(stored["products"].size(), 2u);
  EXPECT_FALSE(stored["products"][0]["id"].get<std::string>().empty()) << "new items get their ids";
  EXPECT_EQ(stored["products"][0]["stock"], 20);
  EXPECT_EQ(stored["link"], nullptr) << "a new shop has no public link yet";
  EXPECT_EQ(sayBar(), "Business profile saved");
}

TEST_F(BusinessScreens, AFailedLoadOffersTryAgainAndNeverSavesAnEmptyForm) {
  server_.withWorld([&](dev::World& world) { dev::addShop(world, baraka().id.toStdString(), "Duka la Baraka", "baraka"); });
  // The connection is cut before the server reads the request, so the client gets no reply at all.
  // The shop exists on the server, which is what makes an empty form dangerous here.
  server_.control("api", "business", dev::Control::dropped(dev::Control::Drop::BeforeReading));
  BusinessScreen* screen = openEditor();
  EXPECT_TRUE(screen->loadFailed());
  EXPECT_EQ(find<QLabel>(screen, "zvPageError")->text(), "No connection. Check your internet.");
  EXPECT_EQ(find(screen, "zvBusinessSave"), nullptr);
  EXPECT_EQ(screen->nameField(), nullptr);
  // Saving is called directly although there is no button. It must send nothing, because a blank
  // form would overwrite the stored profile.
  test::wait(screen->_save());
  EXPECT_EQ(server_.count("api", "business_save"), 0);
  EXPECT_EQ(hasShopKnown(*seller()), std::nullopt) << "a failure is not kept";
  // Try again loads the real profile.
  server_.clearControls();
  find(screen, "zvBusinessRetry")->click();
  ASSERT_TRUE(test::waitUntil([&] { return !screen->loading(); }));
  EXPECT_FALSE(screen->loadFailed());
  ASSERT_NE(screen->nameField(), nullptr);
  EXPECT_EQ(screen->nameField()->text(), "Duka la Baraka");
  EXPECT_NE(find(screen, "zvBusinessSave"), nullptr);
  // A user without a profile gets the empty form.
  _myShop().clear();
  // Both sides are emptied, the cache above and the server here; a record left in the cache could
  // fill the new editor.
  server_.withWorld([&](dev::World& world) { world.sides->shops.clear(); });
  BusinessScreen* fresh = openEditor();
  // No profile and a failed load both leave record() empty. loadFailed() tells them apart, and
  // only the first case may offer Save.
  EXPECT_FALSE(fresh->loadFailed());
  EXPECT_FALSE(fresh->record());
  EXPECT_NE(find(fresh, "zvBusinessSave"), nullptr);
}

TEST_F(BusinessScreens, AnAreaPinMustBePinnedAgainForTheExactPlace) {
  // Seeds a shop whose pin was stored as an area, the state that cannot simply be declared exact
  // later.
  server_.withWorld([&](dev::World& world) {
    dev::Shop& shop = dev::addShop(world, baraka().id.toStdString(), "Baraka", "baraka");
    shop.pin = std::pair{-6.8, 39.28};
    shop.pinExact = false;
    shop.verified = true;
    dev::addProduct(world, baraka().id.toStdString(), "Sukari", 2500, 5);
  });
  BusinessScreen* screen = openEditor();
  ASSERT_TRUE(screen->record());
  ASSERT_TRUE(screen->pin());
  EXPECT_EQ(*screen->pin(), std::make_pair(-6.8, 39.28));
  EXPECT_TRUE(screen->areaOnly());
  EXPECT_TRUE(find<QRadioButton>(screen, "zvBusinessArea")->isChecked());
  EXPECT_NE(find(screen, "zvBusinessShopLink"), nullptr);
  EXPECT_NE(find(screen, "zvBusinessRemove"), nullptr);
  ASSERT_EQ(screen->items().size(), 1u);
  EXPECT_EQ(screen->items()[0]->stockField()->text(), "5");
  find<QRadioButton>(screen, "zvBusinessExact")->click();
  EXPECT_TRUE(screen->mapExact());
  // The stored position is already coarse, so choosing "exact" would present a rounded point as
  // the shop's door. The save stops with a message before any request until a new pin is taken.
  test::wait(screen->_save());
  EXPECT_EQ(screen->errorText(),
            "Your pin was saved as an area only. Be at your shop and use your current location again.");
  EXPECT_EQ(server_.count("api", "business_save"), 0);

  // Pinning with the fixed source: 150.0 m is fine, 150.4 m warns with 150; the pin is kept either way.
  struct Fix {
    double accuracy;
    QString warning;
  };
  // The limit is compared with the unrounded value while the message shows the rounded one. That
  // is how 150.4 can warn and still say 150, the same number that passes without a warning as
  // 150.0.
  const std::vector<Fix> fixes = {
      {150.0, ""},
      {150.4, "Accurate to about 150 m. Go outside and try again for a better pin."},
      {151, "Accurate to about 151 m. Go outside and try again for a better pin."},
  };
  for (const Fix& fix : fixes) {
    hideSayBar();
    geo_->position = GeoPosition{-6.812345678, 39.287654321, fix.accuracy};
    // Zeroed so that the wait needs a new request for a position. pinning() alone could still be
    // false just after the click and end the wait too early.
    geo_->positionAsks = 0;
    find(screen, "zvBusinessPinHere")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->pinning() && geo_->positionAsks > 0; }));
    EXPECT_EQ(geo_->askedAccuracy, GeolocationPlugin::Accuracy::High);
    EXPECT_EQ(sayBar(), fix.warning) << fix.accuracy;
    EXPECT_EQ(*screen->pin(), std::make_pair(-6.812345678, 39.287654321));
    EXPECT_FALSE(screen->areaOnly());
    // The label shows five decimals, while the pin keeps all nine, as the saved body further down
    // confirms.
    EXPECT_EQ(find<QLabel>(screen, "zvBusinessPinText")->text(), "-6.81235, 39.28765");
  }
  // Without a fix the reason shows in the red line.
  geo_->position.reset();
  // A failed attempt reports its reason but leaves the earlier pin in place, so the save that
  // follows still sends the last good position.
  test::wait(screen->_pinHere());
  EXPECT_EQ(screen->errorText(), "Your location could not be found. Turn on location (GPS) and try again.");
  QPointer<BusinessScreen> alive(screen);
  test::wait(screen->_save());
  ASSERT_TRUE(test::waitUntil([&] { return !alive || alive->isFinished(); }));
  const std::vector<Json> sent = bodies("business_save");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["pin"], (Json{{"lat", -6.812345678}, {"lng", 39.287654321}}));
  // The stock was never touched, so the value from loading, 5, travels along as the one the seller
  // last saw.
  EXPECT_EQ(sent[0]["products"][0]["stock_was"], "5");
  server_.withWorld([&](dev::World& world) {
    const dev::Shop& shop = dev::sidesOf(world).shops.at(baraka().id.toStdString());
    EXPECT_TRUE(shop.pinExact);
  });
}

TEST_F(BusinessScreens, TheThirtyFirstItemIsRefusedAndRemovingMakesRoom) {
  BusinessScreen* screen = openEditor();
  for (int i = 0; i < 30; ++i) screen->addItem();
  EXPECT_EQ(screen->items().size(), 30u);
  EXPECT_EQ(sayBar(), "");
  screen->addItem();
  EXPECT_EQ(screen->items().size(), 30u);
  EXPECT_EQ(sayBar(), "A price list can have at most 30 items.");
  EXPECT_EQ(find<QLabel>(screen, "zvBusinessItemsTitle")->text(), "Items  30");
  // Takes a row out of the middle. The limit applies to the rows present now, not to how often one
  // was added, so 29 leaves room for one more.
  screen->items()[4]->removeButton()->click();
  EXPECT_EQ(screen->items().size(), 29u);
  screen->addItem();
  EXPECT_EQ(screen->items().size(), 30u);
}

TEST_F(BusinessScreens, APhotoIsPickedScaledOrRefused) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  BusinessScreen* screen = openEditor();
  screen->addItem();
  _Item* row = screen->items()[0];
  const QString words = folder.filePath("words.jpg");
  QFile file(words);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("no picture here");
  file.close();
  files_->next = {words};
  // The pick runs on after the click returns, so its outcome is awaited through the message and,
  // for the good picture, through the photo itself.
  row->photoTile()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !sayBar().isEmpty(); }));
  EXPECT_EQ(sayBar(), "This picture could not be used.");
  EXPECT_EQ(row->photo(), "");
  QImage picture(900, 900, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(folder.filePath("tea.png")));
  files_->next = {folder.filePath("tea.png")};
  row->photoTile()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !row->photo().isEmpty(); }));
  const QString photo = row->photo();
  ASSERT_TRUE(photo.startsWith("data:image/jpeg;base64,"));
  // A square of 900 shrinks by 0.4 to 360 on both sides. The 23 characters skipped are the prefix
  // checked just above.
  EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(photo.mid(23).toLatin1())).size(), QSize(360, 360));
  // Picking nothing leaves the photo.
  files_->next = {};
  row->photoTile()->click();
  // An ignored pick gives no signal to wait for, so the event loop runs briefly before the check
  // that nothing changed.
  QTest::qWait(20);
  EXPECT_EQ(row->photo(), photo);
}

TEST_F(BusinessScreens, RemovingAsksFirstThenForgetsTheShop) {
  server_.withWorld([&](dev::World& world) { dev::addShop(world, baraka().id.toStdString(), "Baraka", "baraka"); });
  BusinessScreen* screen = openEditor();
  ASSERT_TRUE(screen->record());
  EXPECT_EQ(hasShopKnown(*seller()), true);
  find(screen, "zvBusinessRemove")->click();
  answerConfirm(false);
  // The absence of a request cannot be awaited. The short pause gives one sent by mistake time to
  // reach the log.
  QTest::qWait(20);
  EXPECT_EQ(server_.count("api", "business_delete"), 0);
  EXPECT_FALSE(screen->isFinished());
  QPointer<BusinessScreen> alive(screen);
  find(screen, "zvBusinessRemove")->click();
  answerConfirm(true);
  ASSERT_TRUE(test::waitUntil([&] { return !alive || alive->isFinished(); }));
  EXPECT_EQ(server_.count("api", "business_delete"), 1);
  // The answer is false, not unknown: a successful removal is remembered as "no shop", so no new
  // fetch is needed to learn it.
  EXPECT_EQ(hasShopKnown(*seller()), false);
  EXPECT_EQ(sayBar(), "Business profile removed");
  EXPECT_EQ(test::wait(myBusiness(seller(), true)), std::nullopt);
}

TEST_F(BusinessScreens, TheShopLinkIsMadeShownCopiedAndTurnedOff) {
  // Without a business the page says so.
  {
    auto* page = new ShopLinkScreen(seller());
    navigator_.open(page);
    ASSERT_TRUE(test::waitUntil([page] { return !page->loading(); }));
    EXPECT_EQ(page->errorText(), "Make your business profile first.");
    EXPECT_EQ(find(page, "zvShopLinkMake"), nullptr);
    // This page is finished before the shop is created, so the checks that follow look at a new
    // page with its own load.
    page->finish();
  }
  server_.withWorld([&](dev::World& world) {
    dev::addShop(world, baraka().id.toStdString(), "Baraka", "baraka").linkOn = false;
  });
  auto* page = new ShopLinkScreen(seller());
  navigator_.open(page);
  ASSERT_TRUE(test::waitUntil([page] { return !page->loading(); }));
  EXPECT_FALSE(page->link());
  EXPECT_EQ(page->qrCode(), nullptr);
  find(page, "zvShopLinkMake")->click();
  ASSERT_TRUE(test::waitUntil([page] { return page->link().has_value(); }));
  EXPECT_EQ(bodies("shop_link").back(), (Json{{"on", true}}));
  // The address consists of the server's base, a fixed path and the short name given to the shop.
  // The code, the copied text and the shared text are all compared with this one value.
  EXPECT_EQ(*page->link(), QString::fromStdString(server_.baseUrl()) + "/duka/baraka");
  ASSERT_NE(page->qrCode(), nullptr);
  EXPECT_EQ(page->qrCode()->text(), *page->link());
  EXPECT_EQ(page->qrCode()->size(), QSize(220, 220));
  // The optional itself is empty here, which means unknown and not "no shop". The next reader has
  // to fetch the record with its changed link.
  EXPECT_FALSE(hasShopKnown(*seller())) << "a change of the link drops the cached record";
  find(page, "zvShopLinkCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), *page->link());
  EXPECT_EQ(sayBar(), "Link copied");
  // Emptied so that the check after Share cannot pass on the text that Copy left behind.
  QGuiApplication::clipboard()->clear();
  find(page, "zvShopLinkShare")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), *page->link());
  // Cancelling the question sends nothing.
  find(page, "zvShopLinkOff")->click();
  answerConfirm(false);
  QTest::qWait(20);
  // The single request is the one that made the link; cancelling the question added none.
  EXPECT_EQ(server_.count("api", "shop_link"), 1);
  find(page, "zvShopLinkOff")->click();
  answerConfirm(true);
  // Both conditions are needed: the link disappears during the work, and the page can be used
  // again only when it is no longer busy.
  ASSERT_TRUE(test::waitUntil([page] { return !page->link() && !page->busy(); }));
  EXPECT_EQ(bodies("shop_link").back(), (Json{{"on", false}}));
  EXPECT_EQ(page->qrCode(), nullptr);
  EXPECT_EQ(find<QLabel>(page, "zvShopLinkText"), nullptr);
  // The shop is learnt again, so it can be turned on once more from here.
  ASSERT_TRUE(test::waitUntil([&] { return find(page, "zvShopLinkMake") != nullptr; }));
  EXPECT_EQ(test::wait(myBusiness(seller(), true)).value()["link"], nullptr);
}

TEST_F(BusinessScreens, AFailedTurnKeepsThePageWithTheServersMessage) {
  server_.withWorld([&](dev::World& world) {
    dev::addShop(world, baraka().id.toStdString(), "Baraka", "baraka").linkOn = false;
  });
  auto* page = new ShopLinkScreen(seller());
  navigator_.open(page);
  ASSERT_TRUE(test::waitUntil([page] { return !page->loading(); }));
  // The shop vanishes on the server after the page has loaded, so the page still believes in it
  // and the refusal can come only from the server.
  server_.withWorld([&](dev::World& world) { dev::sidesOf(world).shops.clear(); });
  test::wait(page->_turn(true));
  EXPECT_FALSE(page->link());
  EXPECT_EQ(page->errorText(), "Make your business profile first.");
}

TEST_F(BusinessScreens, MyQrCodeFollowsTheAmount) {
  // The profile is set by hand, so the name and phone on the page have known values without a
  // load.
  seller()->me() = Json{{"id", baraka().id}, {"name", "Baraka"}, {"phone", "0712 000 002"}};
  auto* screen = new MyQrScreen(seller());
  navigator_.open(screen);
  const QString plain = payLink(seller()->api().base(), baraka().id, 0);
  struct Case {
    QString typed;
    qint64 amount;
    QString line;
    QString error = {};
  };
  const QString cents = "Whole shillings only, without cents.";
  // Grouping by comma or space is accepted, so "5,000" and "5 000" are both 5000. A dot is read as
  // cents and refused, even in "0.500", unlike the item price field where "1.000" means 1000. Ten
  // digits exceed the maximum, and 0 or letters simply mean no amount.
  const std::vector<Case> cases = {
      {"", 0, ""}, {"0", 0, ""}, {"abc", 0, ""}, {"5,000", 5000, "TSh 5,000"}, {"5 000", 5000, "TSh 5,000"},
      {"1234567890", 0, "", "That is too much. The most is TSh 999,999,999."}, {"2,500.50", 0, "", cents},
      {"1.5", 0, "", cents}, {"0.500", 0, "", cents}, {"2,500", 2500, "TSh 2,500"},
  };
  // All rows use the same screen, so each one also checks that the previous row's line or error is
  // gone: "2,500" comes right after three errors about cents.
  for (const Case& c : cases) {
    screen->amountField()->setText(c.typed);
    EXPECT_EQ(screen->amount(), c.amount) << c.typed.toStdString();
    const QString link = c.amount ? plain + "&a=" + QString::number(c.amount) : plain;
    EXPECT_EQ(screen->_link(), link);
    EXPECT_EQ(screen->qrCode()->text(), link);
    // isVisibleTo() asks whether the label would show inside this screen, whatever the state of
    // the window around it.
    EXPECT_EQ(screen->amountLine()->isVisibleTo(screen), !c.line.isEmpty());
    if (!c.line.isEmpty()) {
      EXPECT_EQ(screen->amountLine()->text(), c.line);
    }
    EXPECT_EQ(screen->amountError()->isVisibleTo(screen), !c.error.isEmpty()) << c.typed.toStdString();
    EXPECT_EQ(screen->amountError()->text(), c.error);
  }
  EXPECT_EQ(screen->qrCode()->size(), QSize(230, 230));
  EXPECT_EQ(find<QLabel>(screen, "zvMyQrName")->text(), "Baraka");
  EXPECT_EQ(find<QLabel>(screen, "zvMyQrPhone")->text(), "0712 000 002");
  screen->amountField()->setText("2500");
  find(screen, "zvMyQrCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), plain + "&a=2500");
  EXPECT_EQ(sayBar(), "Link copied");
}

TEST_F(BusinessScreens, TheServerKeepsItemsAreasAndLinksConsistent) {
  const std::string me = baraka().id.toStdString();
  // Goes straight to the server's interface, without a screen, to test the rules the screens rely
  // on. The body is taken by value because the test changes its own copy and sends it again.
  auto save = [&](Json body) { return test::wait(seller()->api().post("business_save", std::move(body))); };
  Json body{{"pin", {{"lat", -6.81234}, {"lng", 39.28765}}}, {"map_exact", false}, {"listed", true}, {"offer", ""},
            {"name", "Duka Jipya"}, {"category", ""}, {"hours", ""}, {"place", ""}, {"about", "Karibu"},
            {"products", Json::array({Json{{"id", ""}, {"name", "A"}, {"price", 100}, {"photo", ""}, {"stock", "3"}, {"stock_was", ""}},
                                      Json{{"id", ""}, {"name", "B"}, {"price", 0}, {"photo", ""}, {"stock", ""}, {"stock_was", ""}}})}};
  Json stored = save(body)["business"];
  // Rounded to two decimals on arrival: -6.81234 becomes -6.81 and 39.28765 becomes 39.29. The
  // finer position is not in the stored record, so it cannot be given out later.
  EXPECT_EQ(stored["map"], (Json{{"lat", -6.81}, {"lng", 39.29}, {"exact", false}})) << "an area is kept only as an area";
  EXPECT_EQ(stored["link"], nullptr);
  EXPECT_EQ(stored["about"], "Karibu");
  EXPECT_EQ(stored["listed"], true);
  ASSERT_EQ(stored["products"].size(), 2u);
  const std::string first = stored["products"][0]["id"];
  EXPECT_FALSE(first.empty());
  // An item saved with a blank stock carries no stock entry at all, which is different from a
  // stock of 0.
  EXPECT_FALSE(stored["products"][1].contains("stock"));
  // The area sent back as exact stays an area.
  body["pin"] = Json{{"lat", -6.81}, {"lng", 39.29}};
  body["map_exact"] = true;
  // An unchanged stock keeps what orders took meanwhile; the dropped item goes.
  server_.withWorld([&](dev::World& world) { *dev::sidesOf(world).products.at(first).stock = 1; });
  body["products"] = Json::array({Json{{"id", first}, {"name", "A"}, {"price", 100}, {"photo", ""}, {"stock", "3"}, {"stock_was", "3"}}});
  stored = save(body)["business"];
  // The position sent equals the rounded one already stored, so the request for "exact" brings no
  // new knowledge and is not granted.
  EXPECT_EQ(stored["map"]["exact"], false);
  ASSERT_EQ(stored["products"].size(), 1u);
  // The seller sent 3 and last saw 3, so nothing was changed by hand. The server keeps the 1 that
  // remained after orders and does not put the 3 back. Item "B" was not in the list and is gone.
  EXPECT_EQ(stored["products"][0]["stock"], 1);
  const Json on = test::wait(seller()->api().post("shop_link", Json{{"on", true}}));
  EXPECT_EQ(on["link"], server_.baseUrl() + "/duka/duka-jipya");
  EXPECT_EQ(test::wait(myBusiness(seller(), true)).value()["link"], on["link"]);
  EXPECT_EQ(test::wait(seller()->api().post("shop_link", Json{{"on", false}}))["link"], nullptr);
  test::wait(seller()->api().post("business_delete", Json::object()));
  // The call just before cached a record, and the deletion went past that cache. Passing true
  // therefore has to ask the server again, or the old shop would still be returned.
  EXPECT_EQ(test::wait(myBusiness(seller(), true)), std::nullopt);
  EXPECT_THROW(test::wait(seller()->api().post("shop_link", Json{{"on", true}})), ApiException);
  // Deleting the business takes its products with it. Only those owned by this seller are looked
  // for, so items of other shops would not disturb the result.
  EXPECT_TRUE(server_.withWorld([&](dev::World& world) {
    for (const auto& [id, product] : dev::sidesOf(world).products)
      if (product.ownerId == me) return false;
    return true;
  }));
}

}  // namespace
}  // namespace zv
