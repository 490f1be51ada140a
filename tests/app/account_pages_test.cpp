// The account pages against the in-process fake server: profile editor, linked devices, problem report
// and call tune, driven the way a user drives them.
#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "account_actions.h"
#include "net/api.h"
#include "base/async.h"
#include "calls/call_tune.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "chat/desktop_alerts.h"
#include "dev_server.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/home/me_pane.h"
#include "ui/settings/call_tune_screen.h"
#include "ui/settings/devices_screen.h"
#include "ui/settings/profile_screen.h"
#include "ui/settings/report_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/kit/windows.h"
#include "wait.h"
#include "zv/platform/host_context.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using test::wait;
using test::waitUntil;

// Finishes at once, standing in for the file chooser a user would see. The path is taken by value,
// so the coroutine keeps its own copy. Note that givePath({}) hands back a filled optional holding
// an empty string, which is not the same as std::nullopt.
QCoro::Task<std::optional<QString>> givePath(QString path) { co_return path; }

// Signed-in users on the fake server, a window with a navigator, and pages opened on it.
class AccountPages : public ::testing::Test {
 protected:
  // The order matters. Language and desktop mode are process-wide, so they are set before any page
  // reads them. The server must be listening before its base URL is read, and the users must exist
  // before Amina signs in. The plain ZvPage opened last gives the pages under test something to
  // return to when they finish.
  void SetUp() override {
    appLanguage().setValue("en");
    setDesktopForTest(true);
    ASSERT_GT(server.start(), 0);
    base = QString::fromStdString(server.baseUrl());
    server.withWorld([&](dev::World& world) {
      aminaId = QString::fromStdString(world.addUser("+255712000001", "Amina Said", "amina-pass").id);
      barakaId = QString::fromStdString(world.addUser("+255712000002", "Baraka Mushi", "baraka-pass").id);
    });
    amina = coreFor(aminaId, signIn("+255712000001", "amina-pass", "windows"));
    window = new QWidget;
    window->resize(900, 700);
    nav = new Navigator(window);
    nav->resize(window->size());
    nav->open(new ZvPage);
  }

  // Test locals such as a TuneHost are already destroyed here, so the host bridge is cleared
  // before anything else runs. The widgets go next, while the core and the server still exist.
  // processEvents leaves deleteLater() objects waiting when no event loop is running, hence the
  // explicit DeferredDelete pass. The server stops last.
  void TearDown() override {
    setDesktopForTest(false);
    setHostBridge(nullptr, nullptr);
    delete window.data();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    server.stop();
  }

  // Logs in through an API object without a token. Each call opens a session of its own, which is
  // how DevicePages gets three devices for one user. A reply without a token gives an empty
  // string, so a failed login shows up in the first request made with it.
  QString signIn(const char* phone, const char* password, const char* device) {
    ZeloApi api(std::nullopt, base);
    const Json reply = wait(api.auth("login", Json{{"phone", phone}, {"password", password}, {"device", device}}));
    return text(reply, "token").value_or(QString());
  }

  // Builds a core for a user the server already knows; the lookup result is dereferenced
  // unchecked, so an unknown id would crash. The key pair is new on every call. The profile is
  // copied straight from the server's world instead of being fetched, so later changes made in the
  // world do not appear in me() by themselves.
  std::shared_ptr<ChatCore> coreFor(const QString& userId, const QString& token) {
    const ZvIdentity identity = ZvCrypto::generateIdentity();
    auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(token, base), userId,
                                           ZvCrypto::privateScalar(identity.privateKey));
    core->setMe(server.withWorld([&](dev::World& world) { return world.me(*world.userById(userId.toStdString())); }));
    return core;
  }

  // Opens a page and notes the result it closes with.
  template <class Page>
  Page* open(Page* page) {
    // Cleared before the page opens, so a result left by an earlier page cannot pass for this one.
    // There is one slot for all pages: if two opened pages finish, the later result wins. The
    // window is the connection's context object, so the lambda is cut off when TearDown deletes
    // it.
    closedWith.reset();
    QObject::connect(page, &ZvPage::finished, window, [this](const QVariant& result) { closedWith = result; });
    nav->open(page);
    return page;
  }

  // Pending events run first, so widgets created by queued work can be found. The search covers
  // the whole window, including pages below the top one, and takes the first match. A missing
  // button fails the test, but ASSERT returns from this helper alone and the caller carries on.
  void click(const char* name) {
    QCoreApplication::processEvents();
    auto* button = window->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // A missing label gives a readable marker instead of a null dereference, so a failed comparison
  // prints what went wrong.
  QString label(const char* name) const {
    auto* found = window->findChild<QLabel*>(name);
    return found ? found->text() : QStringLiteral("(no label)");
  }
  QString sayBar() const { return label("zvSayBar"); }

  // Keeps the order of the server's own record, so back() is the latest request for the action.
  std::vector<dev::Request> requestsOf(const std::string& action) const {
    std::vector<dev::Request> out;
    for (const dev::Request& request : server.requests())
      if (request.action == action) out.push_back(request);
    return out;
  }
  // Gives a null Json when the action was not requested. The body must be JSON, because parse
  // throws otherwise; that is why the tune_save test, whose body is raw WAV bytes, goes through
  // requestsOf instead.
  Json lastBody(const std::string& action) const {
    const auto requests = requestsOf(action);
    return requests.empty() ? Json() : Json::parse(requests.back().body);
  }
  // Returns a copy, so the caller sees the user as they were at this moment and must ask again
  // after another request.
  dev::User user(const QString& id) {
    return server.withWorld([&](dev::World& world) { return *world.userById(id.toStdString()); });
  }

  // Declared first and therefore destroyed last, after the core that talks to it.
  dev::DevServer server;
  QString base, aminaId, barakaId;
  std::shared_ptr<ChatCore> amina;
  // The window owns the navigator and the pages. A QPointer becomes null when its object dies, so
  // the delete in TearDown is harmless even if SetUp stopped before creating a window.
  QPointer<QWidget> window;
  Navigator* nav = nullptr;
  // Empty means no page has closed since the last open(). A page that closes without a value still
  // fills it, with an invalid QVariant, so has_value() tests closing and toBool() tests the
  // result.
  std::optional<QVariant> closedWith;
  QTemporaryDir scratch;
};

// ---- profile ----

QString writePicture(const QString& path, QSize size, const char* format = "PNG") {
  // The fill colour is partly transparent (alpha 180 of 255), so a PNG written here carries an
  // alpha channel, which the JPEG made for upload cannot hold.
  QImage image(size, QImage::Format_ARGB32);
  image.fill(QColor(20, 120, 200, 180));
  image.save(path, format);
  return path;
}

// Reduces a menu to its ids in order, so one comparison checks both which actions are offered and
// how they are arranged.
QStringList actionIds(const QList<ZvAction>& actions) {
  QStringList out;
  for (const ZvAction& action : actions) out << action.id;
  return out;
}

// The cases also pin a length rule: 0x89 'P' followed by two or more bytes is PNG, while the
// three-byte version falls back to JPEG. Everything else counts as JPEG, even an empty array. The
// lengths are passed explicitly because some samples contain zero bytes, at which a plain C string
// would end.
TEST(ProfilePhoto, DataUrlTypeComesFromTheFirstTwoBytes) {
  const struct {
    QByteArray bytes;
    const char* head;
  } cases[] = {
      {QByteArray("\x89PNG", 4), "data:image/png;base64,"},
      {QByteArray("\x89P\x00\x01\x02", 5), "data:image/png;base64,"},
      {QByteArray("\x89P\x00", 3), "data:image/jpeg;base64,"},
      {QByteArray("\xff\xd8\xff\xe0", 4), "data:image/jpeg;base64,"},
      {QByteArray("\x89Q\x00\x00", 4), "data:image/jpeg;base64,"},
      {QByteArray(), "data:image/jpeg;base64,"},
  };
  for (const auto& c : cases) {
    const QString url = profilePhotoDataUrl(c.bytes);
    EXPECT_TRUE(url.startsWith(QLatin1String(c.head))) << url.toStdString();
    // Decoding what follows the comma must give the input back, so the type prefix is the only
    // thing added. For the empty array, that means nothing after the comma.
    EXPECT_EQ(QByteArray::fromBase64(url.mid(url.indexOf(',') + 1).toLatin1()), c.bytes);
  }
}

// The longer side is brought down to 512 and the other follows: 2000x1000 is scaled by 0.256 to
// 512x256, and 300x900 by 512/900 to 170.67, rounded to 171. The 100x60 picture is already small
// enough and is not enlarged.
TEST(ProfilePhoto, PicturesAreScaledToFitAndReencoded) {
  QTemporaryDir dir;
  const struct {
    const char* name;
    QSize size;
    QSize expected;
  } cases[] = {{"wide.png", {2000, 1000}, {512, 256}}, {"small.png", {100, 60}, {100, 60}},
               {"tall.jpg", {300, 900}, {171, 512}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedPhoto ready = prepareProfilePhoto(writePicture(dir.filePath(c.name), c.size,
                                                                 QString(c.name).endsWith("jpg") ? "JPG" : "PNG"), 110);
    ASSERT_EQ(ready.problem, PreparedPhoto::Problem::None);
    QImage sent;
    // Naming the format makes Qt decode the bytes as JPEG, which proves that PNG input was
    // re-encoded as well. The size checks below allow one pixel for rounding.
    ASSERT_TRUE(sent.loadFromData(ready.bytes, "JPG"));
    EXPECT_NEAR(sent.width(), c.expected.width(), 1);
    EXPECT_NEAR(sent.height(), c.expected.height(), 1);
    // The preview is a square of the requested side whatever the picture's shape, even for the one
    // that is just 60 pixels high.
    EXPECT_EQ(ready.preview.size(), QSize(110, 110));
  }
}

// The text file is called .png, so its content decides and not its name. A missing file gives the
// same problem as an unreadable one. The huge file holds no picture either, yet it is reported as
// TooBig, which shows that the size is judged before the content.
TEST(ProfilePhoto, FilesThatAreNoPictureOrHugeAreRefused) {
  QTemporaryDir dir;
  QFile text(dir.filePath("notes.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("this is not a picture at all");
  text.close();
  QFile huge(dir.filePath("huge.jpg"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // One byte over the limit. resize() sets the length without the test having to write the data.
  ASSERT_TRUE(huge.resize(kProfilePhotoFileMax + 1));
  huge.close();
  EXPECT_EQ(prepareProfilePhoto(text.fileName(), 110).problem, PreparedPhoto::Problem::Unusable);
  EXPECT_EQ(prepareProfilePhoto(dir.filePath("missing.png"), 110).problem, PreparedPhoto::Problem::Unusable);
  EXPECT_EQ(prepareProfilePhoto(huge.fileName(), 110).problem, PreparedPhoto::Problem::TooBig);
}

// The name held as one string, "Amina Said", is split over two fields and joined again after
// saving. The exact comparison of the body also shows that no avatar key is sent when the photo
// was not touched, and that an about text of nothing but spaces is sent as an empty string.
TEST_F(AccountPages, ProfileStartsFromMeAndSavesTrimmedFields) {
  auto* page = open(new ProfileScreen(amina, [] { return givePath({}); }));
  auto* first = window->findChild<QLineEdit*>("zvFirstName");
  auto* last = window->findChild<QLineEdit*>("zvLastName");
  auto* about = window->findChild<QPlainTextEdit*>("zvAbout");
  ASSERT_TRUE(first && last && about);
  EXPECT_EQ(first->text(), "Amina");
  EXPECT_EQ(last->text(), "Said");
  EXPECT_EQ(label("zvProfilePhone"), "+255712000001");
  first->setText("  Amina ");
  last->setText("  Juma  ");
  about->setPlainText("   ");
  // Calling the coroutine and waiting for it, rather than clicking the button, means that the
  // request and everything the page does with the reply are finished before the checks start.
  wait(page->_save());
  EXPECT_EQ(lastBody("profile"), (Json{{"first_name", "Amina"}, {"last_name", "Juma"}, {"about", ""}}));
  ASSERT_TRUE(closedWith.has_value());
  EXPECT_EQ(closedWith->toBool(), true);
  EXPECT_EQ(text(amina->me(), "name"), "Amina Juma");
  EXPECT_EQ(user(aminaId).name, "Amina Juma");
}

// Two kinds of failure. A blank first name is caught in the page and no request leaves it. A
// server error arrives after sending, and then the page must stay open with the typed name and the
// photo intact so that the user can press save again.
TEST_F(AccountPages, ProfileRefusesAnEmptyFirstNameAndKeepsTypingOnAServerError) {
  auto* page = open(new ProfileScreen(amina, [] { return givePath({}); }));
  auto* first = window->findChild<QLineEdit*>("zvFirstName");
  first->setText("   ");
  wait(page->_save());
  EXPECT_EQ(label("zvProfileError"), "Write your first name.");
  EXPECT_EQ(server.count("api", "profile"), 0);

  first->setText("Neema");
  page->takePhoto(profilePhotoDataUrl(QByteArray("\xff\xd8photo", 7)), QImage());
  // The final 1 limits this answer to one request, so the second save below reaches the normal
  // handler and succeeds.
  server.control("api", "profile", dev::Control::answer(500, R"({"success":false,"error":"Try later"})", 1));
  wait(page->_save());
  EXPECT_EQ(label("zvProfileError"), "Try later");
  EXPECT_FALSE(closedWith.has_value());
  EXPECT_FALSE(page->saving());
  EXPECT_EQ(first->text(), "Neema");
  EXPECT_EQ(text(amina->me(), "name"), "Amina Said");

  wait(page->_save());
  EXPECT_TRUE(closedWith.has_value());
  // The photo taken before the failed save is still there and goes out with the retry.
  EXPECT_EQ(text(lastBody("profile"), "avatar"), page->newPhoto());
}

TEST_F(AccountPages, ProfilePhotoIsPickedOffTheUiThreadAndReachesOtherMembers) {
  // The two users need a shared direct chat, because Baraka sees Amina's picture through his
  // conversation list.
  server.withWorld([&](dev::World& world) {
    dev::chatsOf(world).addConversation("direct", "", false, {aminaId.toStdString(), barakaId.toStdString()});
  });
  // 800x800 is larger than the upload limit, so the picture served at the end must measure
  // 512x512. The PNG also has to arrive as a JPEG data URL.
  const QString picture = writePicture(scratch.filePath("me.png"), {800, 800});
  auto* page = open(new ProfileScreen(amina, [picture] { return givePath(picture); }));
  wait(page->_pick());
  ASSERT_TRUE(page->newPhoto().has_value());
  EXPECT_TRUE(page->newPhoto()->startsWith("data:image/jpeg;base64,"));
  EXPECT_TRUE(page->error().isEmpty());
  wait(page->_save());
  const std::optional<QString> url = text(amina->me(), "avatar_url");
  ASSERT_TRUE(url.has_value());
  // The picture is served to the other member of the chat, whose list carries its address.
  auto baraka = coreFor(barakaId, signIn("+255712000002", "baraka-pass", "android"));
  wait(baraka->load());
  ASSERT_EQ(baraka->conversations().size(), 1u);
  EXPECT_EQ(baraka->conversations().front()->avatarUrl(), url);
  const auto bytes = wait(baraka->api().getBytes("avatar", {{"u", aminaId}}));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(QImage::fromData(*bytes).size(), QSize(512, 512));
}

// An unusable file leaves the page without a new photo and shows a message. A photo accepted
// afterwards clears that message, and a refused one sets its own while leaving the accepted photo
// alone.
TEST_F(AccountPages, ProfilePhotoProblemsShowTheirMessageAndSendNothing) {
  QFile text(scratch.filePath("song.mp3"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("ID3 not a picture");
  text.close();
  const QString path = text.fileName();
  auto* page = open(new ProfileScreen(amina, [path] { return givePath(path); }));
  wait(page->_pick());
  EXPECT_EQ(page->error(), "This photo cannot be used. Choose a JPG or PNG picture.");
  EXPECT_FALSE(page->newPhoto().has_value());

  // The longest data URL is taken; one character more is refused and the previous photo stays.
  const QString longest = "data:image/jpeg;base64," + QString(kProfilePhotoUrlMax - 23, 'A');
  // The prefix "data:image/jpeg;base64," is 23 characters long, so with kProfilePhotoUrlMax - 23
  // letters after it the whole URL has exactly the allowed length. The limit counts the complete
  // URL, not just the encoded part.
  page->takePhoto(longest, QImage());
  EXPECT_EQ(page->newPhoto(), longest);
  EXPECT_TRUE(page->error().isEmpty());
  page->takePhoto(longest + "A", QImage());
  EXPECT_EQ(page->error(), "This photo is too big. Choose another one.");
  EXPECT_EQ(page->newPhoto(), longest);
  EXPECT_EQ(server.count("api", "profile"), 0);
}

// "remove" is offered while there is something to remove, whether a saved picture or one just
// taken, and goes away once it has been used. "camera" appears when desktop mode is off. The menu
// reads that mode on each call, so switching it takes effect on a page that is already open.
TEST_F(AccountPages, PhotoMenuFitsTheDesktopAndRemovingSendsAnEmptyAvatar) {
  // Set in the local profile alone; the menu needs nothing more than the presence of an address.
  amina->me()["avatar_url"] = "api?action=avatar&u=1&v=1";
  auto* page = open(new ProfileScreen(amina, [] { return givePath({}); }));
  EXPECT_EQ(actionIds(page->photoActions()), (QStringList{"gallery", "remove"}));
  page->removePhoto();
  EXPECT_EQ(actionIds(page->photoActions()), QStringList{"gallery"});
  page->takePhoto(profilePhotoDataUrl("\xff\xd8x"), QImage());
  EXPECT_EQ(actionIds(page->photoActions()), (QStringList{"gallery", "remove"}));
  page->removePhoto();
  setDesktopForTest(false);
  EXPECT_EQ(actionIds(page->photoActions()), (QStringList{"gallery", "camera"}));
  setDesktopForTest(true);
  wait(page->_save());
  // An empty avatar asks the server to delete the picture, whereas leaving the key out, as a save
  // with an untouched photo does, changes nothing. The two must not be mixed up.
  EXPECT_EQ(text(lastBody("profile"), "avatar"), "");
  EXPECT_FALSE(amina->me().contains("avatar_url"));
}

TEST_F(AccountPages, MePaneOpensTheProfileAndShowsTheSavedName) {
  int changes = 0;
  // The pane is a child of the bottom page, so it survives while the profile page opens and closes
  // above it. The counter records how often the pane reports a change to its owner.
  auto* pane = new _MePane({}, [&changes] { ++changes; }, amina, {}, false, nav->top());
  pane->resize(400, 600);
  click("zvEditProfile");
  auto* page = qobject_cast<ProfileScreen*>(nav->top());
  ASSERT_NE(page, nullptr);
  window->findChild<QLineEdit*>("zvFirstName")->setText("Mwanaidi");
  click("zvSaveButton");
  // The click starts the save and returns at once, so the test waits for the pane's change report
  // before it looks at the page stack and the labels.
  ASSERT_TRUE(waitUntil([&] { return changes > 0; }, test::kWaitDeadline));
  EXPECT_EQ(qobject_cast<ProfileScreen*>(nav->top()), nullptr);
  bool shown = false;
  // The pane has many labels, so any one with the full name will do. The untouched last name must
  // still be part of it.
  for (auto* label : pane->findChildren<QLabel*>()) shown = shown || label->text() == "Mwanaidi Said";
  EXPECT_TRUE(shown);
}

// With the last argument true the pane sits in a pop-up window, which has to be gone before the
// page is looked at. Each round ends by finishing the page and running events, so that the next
// window opens over the plain bottom page again.
TEST_F(AccountPages, MePaneInAWindowClosesItBeforeOpeningAPage) {
  for (const char* button : {"zvEditProfile", "zvOpenSettings", "zvOpenEvents"}) {
    SCOPED_TRACE(button);
    auto* pane = new _MePane({}, [] {}, amina, {}, true);
    launch(showZvWindow(window, trTitle("Account", "Akaunti"), icons::user, Zv::brand(), pane));
    ASSERT_TRUE(waitUntil([this] { return window->findChild<QWidget*>("zvWindow") != nullptr; }, test::kWaitDeadline));
    click(button);
    ASSERT_TRUE(waitUntil([this] { return window->findChild<QWidget*>("zvWindow") == nullptr; }, test::kWaitDeadline));
    ASSERT_NE(nav->top(), nullptr);
    const QString opened = QString(button) == "zvEditProfile"    ? "zvProfileScreen"
                           : QString(button) == "zvOpenSettings" ? "zvSettingsScreen"
                                                                 : "zvEventsScreen";
    EXPECT_EQ(nav->top()->objectName(), opened);
    nav->top()->finish();
    QCoreApplication::processEvents();
  }
}

// Baraka loads and polls once before the change, so the old name is firmly in his list. After the
// save he only polls, without loading again, which proves that a poll is enough to bring the new
// name.
TEST_F(AccountPages, ANewNameReachesTheOtherMembersListOnTheirNextPoll) {
  server.withWorld([&](dev::World& world) {
    dev::chatsOf(world).addConversation("direct", "", false, {aminaId.toStdString(), barakaId.toStdString()});
  });
  auto baraka = coreFor(barakaId, signIn("+255712000002", "baraka-pass", "android"));
  wait(baraka->load());
  wait(baraka->check());
  ASSERT_EQ(baraka->conversations().size(), 1u);
  EXPECT_EQ(baraka->conversations().front()->name(), "Amina Said");
  auto* page = open(new ProfileScreen(amina, [] { return givePath({}); }));
  window->findChild<QLineEdit*>("zvLastName")->setText("Kombo");
  wait(page->_save());
  wait(baraka->check());
  EXPECT_EQ(baraka->conversations().front()->name(), "Amina Kombo");
}

// ---- linked devices ----

TEST(DevicesRows, TimeLabelAndIconRule) {
  // Dar es Salaam is three hours ahead of UTC, so 06:05Z is shown as 09:05. With now fixed at 14
  // December, the same day shows the time alone, the 13th becomes "Yesterday" and the 10th gets a
  // full date. A missing, unreadable or non-text value gives an empty label. Passing now in keeps
  // the result independent of the clock.
  const QTimeZone dar("Africa/Dar_es_Salaam");
  const QDateTime now(QDate(2026, 12, 14), QTime(15, 0), dar);
  const struct {
    Json device;
    const char* label;
  } cases[] = {
      {{{"last_active", "2026-12-14T06:05:00.000Z"}}, "09:05"},
      {{{"last_active", "2026-12-10T06:05:00Z"}}, "10/12/2026, 09:05"},
      {{{"last_active", "2026-12-13T06:05:00Z"}}, "Yesterday, 09:05"},
      {Json::object(), ""},
      {{{"last_active", "soon"}}, ""},
      {{{"last_active", 12}}, ""},
  };
  // This test has no fixture to set the language, and "Yesterday" depends on it.
  appLanguage().setValue("en");
  for (const auto& c : cases) EXPECT_EQ(DevicesScreen::_when(c.device, now), c.label) << c.device.dump();
  // "ANDROID" shows that case does not matter, and "Application" that a match may be part of a
  // longer word. "Ap p" fails because the letters are not together.
  for (const char* phone : {"Zelvoran Android app", "ANDROID", "My Happy phone", "Application"})
    EXPECT_TRUE(DevicesScreen::looksLikePhone(phone)) << phone;
  for (const char* laptop : {"Chrome (web)", "Zelvoran for Windows", "", "Ap p"})
    EXPECT_FALSE(DevicesScreen::looksLikePhone(laptop)) << laptop;
}

class DevicePages : public AccountPages {
 protected:
  void SetUp() override {
    AccountPages::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // sign-ins below would run against a server that may not have started.
    if (HasFatalFailure()) return;
    phoneToken = signIn("+255712000001", "amina-pass", "android");
    webToken = signIn("+255712000001", "amina-pass", "web");
    // The phone was used last, so it is listed right after this device.
    wait(ZeloApi(phoneToken, base).get("devices"));
  }
  // Waits for the first answer, good or bad, so callers must check state() themselves. EXPECT is
  // used because ASSERT cannot return from a function that has a result.
  DevicesScreen* openList() {
    auto* page = open(new DevicesScreen(amina));
    EXPECT_TRUE(waitUntil([page] { return page->state() != DevicesScreen::State::Loading; }, test::kWaitDeadline));
    return page;
  }
  QStringList rowNames() const {
    QStringList out;
    for (auto* label : window->findChildren<QLabel*>("zvDeviceName")) out << label->text();
    return out;
  }
  // The dialog opens some time after the click that asks for it, so its button is awaited before
  // it is pressed.
  void confirm(const char* button) {
    ASSERT_TRUE(waitUntil([this, button] { return window->findChild<QAbstractButton*>(button) != nullptr; },
                          test::kWaitDeadline));
    window->findChild<QAbstractButton*>(button)->click();
  }
  QString phoneToken, webToken;
};

TEST_F(DevicePages, ListMarksThisDeviceAndOffersToSignOutTheOthers) {
  auto* page = openList();
  ASSERT_EQ(page->state(), DevicesScreen::State::Shown);
  EXPECT_EQ(rowNames(), (QStringList{"Zelvoran for Windows", "Zelvoran Android app", "Chrome (web)"}));
  // Row order is device order: this one first, then the phone and then the web session. The
  // current device has no sign-out button of its own, which is why three rows come with two
  // buttons.
  const auto rows = window->findChildren<QWidget*>("zvDeviceRow");
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0]->property("current").toBool());
  EXPECT_EQ(rows[0]->findChild<QLabel*>("zvDeviceSub")->text(), "This device");
  EXPECT_EQ(rows[0]->findChild<QAbstractButton*>("zvDeviceLogout"), nullptr);
  EXPECT_TRUE(rows[1]->findChild<QLabel*>("zvDeviceSub")->text().startsWith("Last active "));
  EXPECT_TRUE(rows[1]->findChild<QLabel*>("zvDeviceIcon")->property("phone").toBool());
  EXPECT_FALSE(rows[2]->findChild<QLabel*>("zvDeviceIcon")->property("phone").toBool());
  EXPECT_EQ(window->findChildren<QAbstractButton*>("zvDeviceLogout").size(), 2);
  EXPECT_NE(window->findChild<QAbstractButton*>("zvLogoutOthers"), nullptr);
}

TEST_F(DevicePages, SigningOutAnotherDeviceEndsItsSessionAndReloads) {
  openList();
  // These pointers belong to the list as it stands now. The reload after signing out builds it
  // anew, so the checks below look the names up again.
  auto rows = window->findChildren<QWidget*>("zvDeviceRow");
  rows[1]->findChild<QAbstractButton*>("zvDeviceLogout")->click();
  confirm("zvConfirmAction");
  ASSERT_TRUE(waitUntil([this] { return rowNames().size() == 2; }, test::kWaitDeadline));
  EXPECT_EQ(rowNames(), (QStringList{"Zelvoran for Windows", "Chrome (web)"}));
  // The request carries the id and nothing else, as a whole number and not as text.
  EXPECT_EQ(lastBody("device_logout").size(), 1u);
  EXPECT_TRUE(lastBody("device_logout")["id"].is_number_integer());
  // The phone's own token is tried to prove that its session has ended on the server, not merely
  // that its row has gone from the list.
  const auto failure = test::failureOf<ApiException>(ZeloApi(phoneToken, base).get("devices"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message(), "Please sign in again.");
  EXPECT_TRUE(failure->signIn());
  // The other devices go on.
  EXPECT_NO_THROW(wait(ZeloApi(webToken, base).get("devices")));
}

TEST_F(DevicePages, CancellingSendsNothingAndAllOthersLeavesOnlyThisDevice) {
  openList();
  click("zvLogoutOthers");
  EXPECT_EQ(label("zvWindowTitle"), "Log out all other devices?");
  confirm("zvConfirmCancel");
  // Lets work queued by the cancel button run, so a request started by mistake would have a chance
  // to be counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(server.count("api", "device_logout"), 0);

  click("zvLogoutOthers");
  confirm("zvConfirmAction");
  ASSERT_TRUE(waitUntil([this] { return rowNames() == QStringList{"Zelvoran for Windows"}; }, test::kWaitDeadline));
  // One request with "others" covers every other device; the page does not send one request per
  // row.
  EXPECT_EQ(lastBody("device_logout"), (Json{{"others", true}}));
  EXPECT_EQ(window->findChild<QAbstractButton*>("zvLogoutOthers"), nullptr);
  EXPECT_TRUE(window->findChildren<QAbstractButton*>("zvDeviceLogout").isEmpty());
  for (const QString& token : {phoneToken, webToken})
    EXPECT_TRUE(test::failureOf<ApiException>(ZeloApi(token, base).get("devices")).has_value());
}

TEST_F(DevicePages, FailuresShowTheirMessageAndOddListsShowWhatIsThere) {
  server.control("api", "devices", dev::Control::answer(500, R"({"success":false,"error":"Server is resting"})", 1));
  auto* page = openList();
  EXPECT_EQ(page->state(), DevicesScreen::State::Failed);
  EXPECT_EQ(label("zvDevicesFailure"), "Server is resting");
  // Closed so that its widgets are not mistaken for those of the second list, since the lookups
  // search the whole window.
  page->finish();

  // Four entries give three rows. "junk" is not an object and is skipped, while a missing or null
  // name becomes an empty one. "yes" is not a real true, so that row is treated as another device,
  // and the unreadable time leaves "Last active " with nothing after it.
  server.control("api", "devices",
                 dev::Control::answer(200, R"({"success":true,"devices":[{"id":7},"junk",{"name":"Zelvoran app","current":"yes"},
                   {"name":null,"last_active":"later"}]})", 1));
  page = openList();
  ASSERT_EQ(page->state(), DevicesScreen::State::Shown);
  EXPECT_EQ(rowNames(), (QStringList{"", "Zelvoran app", ""}));
  for (auto* sub : window->findChildren<QLabel*>("zvDeviceSub")) EXPECT_EQ(sub->text(), "Last active ");

  // A refused sign-out says why and keeps the list.
  server.control("api", "device_logout", dev::Control::answer(500, R"({"success":false,"error":"Not now"})", 1));
  window->findChildren<QAbstractButton*>("zvDeviceLogout").first()->click();
  confirm("zvConfirmAction");
  ASSERT_TRUE(waitUntil([this] { return sayBar() == "Not now"; }, test::kWaitDeadline));
  EXPECT_EQ(rowNames().size(), 3);
}

// ---- problem report ----

TEST_F(AccountPages, ReportSendsTheTrimmedTextWithTopicAndDeviceThenCloses) {
  // Text made of nothing but spaces and line breaks counts as empty. The button is disabled for
  // it, and _send() checks again, so calling it directly does not get past the rule.
  auto* page = open(new ReportScreen(amina));
  auto* field = window->findChild<QPlainTextEdit*>("zvReportText");
  auto* send = window->findChild<QAbstractButton*>("zvSendButton");
  ASSERT_TRUE(field && send);
  EXPECT_FALSE(send->isEnabled());
  field->setPlainText("  \n \t ");
  EXPECT_FALSE(send->isEnabled());
  wait(page->_send());
  EXPECT_EQ(server.count("api", "report_problem"), 0);

  field->setPlainText("\n  The call\ndropped  \n");
  EXPECT_TRUE(send->isEnabled());
  send->click();
  ASSERT_TRUE(waitUntil([this] { return closedWith.has_value(); }, test::kWaitDeadline));
  // Trimming touches the ends alone: the line break inside the message is kept. The topic is "bug"
  // and the device is included because the test changed neither default.
  EXPECT_EQ(lastBody("report_problem"),
            (Json{{"topic", "bug"}, {"message", "The call\ndropped"}, {"device", "Zelvoran desktop app"}}));
  EXPECT_EQ(sayBar(), "Thank you. The Zelvoran team will look at it.");
  server.withWorld([&](dev::World& world) {
    ASSERT_EQ(dev::accountsOf(world).reports.size(), 1u);
    EXPECT_EQ(dev::accountsOf(world).reports[0].userId, aminaId.toStdString());
  });
}

TEST_F(AccountPages, ReportKeepsEverythingWhenRefusedAndLeavesOutTheDeviceWhenUnticked) {
  auto* page = open(new ReportScreen(amina));
  // The topic chips share one object name, so the wanted one is picked by its property and not by
  // its translated text.
  for (auto* chip : window->findChildren<QAbstractButton*>("zvReportTopic"))
    if (chip->property("topic") == "money") chip->click();
  window->findChild<QCheckBox*>("zvReportDevice")->click();
  auto* field = window->findChild<QPlainTextEdit*>("zvReportText");
  // Fifty characters too many are put in and the field cuts them off itself, so what the user sees
  // is exactly what will be sent.
  field->setPlainText(QString(ReportScreen::kMessageMax + 50, 'x'));
  EXPECT_EQ(field->toPlainText().size(), ReportScreen::kMessageMax);
  server.control("api", "report_problem", dev::Control::answer(503, R"({"success":false,"error":"Busy"})", 1));
  wait(page->_send());
  EXPECT_EQ(sayBar(), "Busy");
  EXPECT_FALSE(closedWith.has_value());
  EXPECT_FALSE(page->sending());
  EXPECT_EQ(page->topic(), "money");
  EXPECT_EQ(field->toPlainText().size(), ReportScreen::kMessageMax);
  // The 503 was for one request, so this attempt goes through with nothing entered again. The
  // topic, the text and the unticked device box must all have survived the refusal.
  wait(page->_send());
  const Json body = lastBody("report_problem");
  EXPECT_EQ(text(body, "topic"), "money");
  EXPECT_FALSE(body.contains("device"));
  EXPECT_EQ(text(body, "message")->size(), ReportScreen::kMessageMax);
  EXPECT_TRUE(closedWith.has_value());
}

// ---- call tune ----

TEST(CallTuneRules, StartPointAndTimeText) {
  // The figures fit the smaller of 30% of the length and the length minus 30 seconds, rounded down
  // and not below zero. A song of 100 gives 30; one of 40 would give 12 but is held to 10; one of
  // 35.5 is held to 5.5 and becomes 5. Songs of 30 seconds or less start at 0.
  const std::pair<double, int> starts[] = {{100, 30}, {40, 10}, {35.5, 5}, {30, 0}, {12, 0}, {0, 0}, {600, 180}};
  for (const auto& [length, start] : starts) EXPECT_EQ(tuneStartFor(length), start) << length;
  // Seconds have two digits and minutes are not padded, so 75 seconds is "1:15".
  const std::pair<int, const char*> texts[] = {{0, "0:00"}, {5, "0:05"}, {75, "1:15"}, {600, "10:00"}};
  for (const auto& [seconds, shown] : texts) EXPECT_EQ(tuneMmss(seconds), shown);
  // A switch is on unless the record says otherwise: a missing key means on, and false or the
  // number 0 means off. The text "0" is not read as a number and therefore counts as on.
  const std::pair<Json, bool> switches[] = {{Json{{"k", false}}, false}, {Json{{"k", 0}}, false},
                                            {Json{{"k", true}}, true},   {Json{{"k", 1}}, true},
                                            {Json::object(), true},     {Json{{"k", "0"}}, true}};
  for (const auto& [record, on] : switches) EXPECT_EQ(tuneSwitchOn(record, "k"), on) << record.dump();
}

// Notes what it was asked to play.
struct PlayLog {
  std::vector<QByteArray> played;
  int stops = 0;
};

// Takes the place of real sound output. The log is shared with the test, so it can still be read
// after the page has destroyed its player. play() notes the bytes even when it then refuses them
// for not being WAV, which lets a test walk the page through a playback failure.
class LoggingTunePlayer : public TunePlayer {
 public:
  LoggingTunePlayer(std::shared_ptr<PlayLog> log, QObject* parent) : TunePlayer(parent), log_(std::move(log)) {}
  bool play(const QByteArray& wav) override {
    log_->played.push_back(wav);
    return looksLikeWav(wav);
  }
  void stop() override { ++log_->stops; }

 private:
  std::shared_ptr<PlayLog> log_;
};

class TunePages : public AccountPages {
 protected:
  // Without a picker the page gets one that returns an empty path. The log is copied into a local
  // first, so the factory shares ownership of it and does not depend on the fixture.
  CallTuneScreen* openTune(TunePicker picker = {}) {
    auto log = playLog;
    return open(new CallTuneScreen(
        amina, [log](QObject* parent) -> TunePlayer* { return new LoggingTunePlayer(log, parent); },
        picker ? picker : TunePicker([] { return givePath({}); })));
  }
  // A tune lives in three places that must agree: the audio and the user's record on the server,
  // and the profile held by the core. The core copied its profile in SetUp, so it has to be
  // updated by hand. Call this before openTune() so that the page starts with the record.
  void giveTune(Json record) {
    server.withWorld([&](dev::World& world) {
      dev::accountsOf(world).tunes[aminaId.toStdString()] = dev::demoTuneWav();
      world.userById(aminaId.toStdString())->extra["tune"] = record;
    });
    amina->me()["tune"] = record;
  }
  std::shared_ptr<PlayLog> playLog = std::make_shared<PlayLog>();
};

// Desktop mode is on from SetUp, so choosing is refused before the picker is asked; the flag in
// the picker proves it. Neither attempt sends anything to the server.
TEST_F(TunePages, WithoutATuneSaveAsksForASongAndTheDesktopRefusesToChooseOne) {
  bool asked = false;
  auto* page = openTune([&asked] {
    asked = true;
    return givePath("/tmp/song.mp3");
  });
  EXPECT_NE(window->findChild<QLabel*>("zvTuneNone"), nullptr);
  EXPECT_EQ(window->findChild<QLineEdit*>("zvTuneName"), nullptr);
  wait(page->_save());
  EXPECT_EQ(page->error(), "Choose a song first.");
  EXPECT_FALSE(page->busy());
  wait(page->_choose());
  EXPECT_EQ(page->error(), "Choose your call tune in the Zelvoran phone app.");
  EXPECT_FALSE(asked);
  EXPECT_FALSE(page->songChosen());
  for (const char* action : {"tune_save", "tune_settings", "tune_delete"}) EXPECT_EQ(server.count("api", action), 0);
}

TEST_F(TunePages, SavedTuneIsHeardRenamedAndItsSwitchesSaved) {
  // for_me is given as the number 0 and for_callers is left out, so the first switch must start
  // off and the second on.
  giveTune({{"title", "Bongo"}, {"for_me", 0}});
  auto* page = openTune();
  EXPECT_EQ(label("zvTuneTitle"), "Bongo");
  EXPECT_EQ(window->findChild<QLineEdit*>("zvTuneName")->text(), "Bongo");
  auto* forMe = window->findChild<QAbstractButton*>("zvTuneForMe");
  auto* forCallers = window->findChild<QAbstractButton*>("zvTuneForCallers");
  EXPECT_FALSE(forMe->isChecked());
  EXPECT_TRUE(forCallers->isChecked());

  wait(page->_listen(true));
  ASSERT_EQ(playLog->played.size(), 1u);
  EXPECT_EQ(playLog->played[0].toStdString(), dev::demoTuneWav());
  EXPECT_TRUE(page->playing());
  EXPECT_EQ(window->findChild<QAbstractButton*>("zvTuneListen")->text(), "Stop");
  // The same call works as a toggle: while the tune is playing it stops it, so the count of played
  // tunes stays at one.
  wait(page->_listen(true));
  EXPECT_FALSE(page->playing());
  EXPECT_EQ(playLog->played.size(), 1u);

  window->findChild<QLineEdit*>("zvTuneName")->setText("  Wimbo wa Jumapili ");
  forMe->click();
  forCallers->click();
  wait(page->_save());
  // The switches travel as 1 and 0 but are kept in the profile as true and false. Json treats a
  // number and a boolean as different, so both forms are really checked.
  EXPECT_EQ(lastBody("tune_settings"), (Json{{"title", "Wimbo wa Jumapili"}, {"for_me", 1}, {"for_callers", 0}}));
  EXPECT_EQ(amina->me()["tune"], (Json{{"title", "Wimbo wa Jumapili"}, {"for_me", true}, {"for_callers", false}}));
  EXPECT_EQ(sayBar(), "Call tune saved");
  ASSERT_TRUE(closedWith.has_value());
  EXPECT_TRUE(closedWith->toBool());
}

TEST_F(TunePages, ListenFailuresAndRemoval) {
  giveTune({{"title", ""}});
  auto* page = openTune();
  EXPECT_EQ(label("zvTuneTitle"), "Your song");
  // The audio is gone from the server, then the server sends something that is no WAV.
  server.withWorld([&](dev::World& world) { dev::accountsOf(world).tunes.clear(); });
  // The user's record still names a tune, so the page offers to play it, but the audio can no
  // longer be fetched. This failure and the one below, where bytes arrive but the player refuses
  // them, have different messages.
  wait(page->_listen(true));
  EXPECT_EQ(page->error(), "Your song could not be played.");
  EXPECT_FALSE(page->playing());
  EXPECT_FALSE(page->busy());
  server.control("api", "tune", dev::Control::answer(200, "<html>oops</html>", 1));
  wait(page->_listen(true));
  EXPECT_EQ(page->error(), "This song could not be opened. Try an MP3 or M4A file.");
  EXPECT_FALSE(page->playing());

  server.control("api", "tune_delete", dev::Control::answer(500, R"({"success":false,"error":"Later"})", 1));
  wait(page->_remove());
  EXPECT_EQ(page->error(), "Later");
  EXPECT_TRUE(amina->me().contains("tune"));
  // The refusal above was for one request and left the tune in place. This time it must go from
  // the core's profile as well as from the server's record.
  wait(page->_remove());
  EXPECT_FALSE(amina->me().contains("tune"));
  EXPECT_FALSE(user(aminaId).extra.contains("tune"));
  EXPECT_EQ(sayBar(), "Call tune removed");
  EXPECT_TRUE(closedWith.has_value());
}

// A host that measures every song as `length` seconds and cuts the demo tune; or one that implements
// neither method, as the desktop host does.
class TuneHost {
 public:
  // The handler answers at once, so no real audio work is needed. Every cut returns the same demo
  // WAV whatever was asked for, which gives the tests exact bytes to compare. setHostBridge is
  // given the address of the member, so this object must stay alive for as long as a page may call
  // the host.
  TuneHost(double length, bool implemented) {
    messenger.setHandler(kCryptoChannel, [length, implemented](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (!implemented) return result->notImplemented();
      if (call.method == "tuneInfo") return result->success(ChannelValue(length));
      if (call.method == "cutTune") {
        const std::string wav = dev::demoTuneWav();
        return result->success(ChannelValue(ChannelBytes(wav.begin(), wav.end())));
      }
      result->notImplemented();
    });
    setHostBridge(&messenger, nullptr);
  }
  Messenger messenger;
};

TEST_F(TunePages, AHostThatCutsSongsLetsANewSongBeChosenHeardAndSaved) {
  // In desktop mode the page would refuse before it reached the picker or the host.
  setDesktopForTest(false);
  TuneHost host(100, true);
  QFile song(scratch.filePath("Sauti ya Pwani.remix.mp3"));
  ASSERT_TRUE(song.open(QIODevice::WriteOnly));
  // Exactly the largest size accepted; the next test goes one byte further. The content does not
  // matter because TuneHost does not open the file.
  ASSERT_TRUE(song.resize(kTuneFileMax));
  song.close();
  const QString path = song.fileName();
  auto* page = openTune([path] { return givePath(path); });
  wait(page->_choose());
  ASSERT_TRUE(page->songChosen()) << page->error().toStdString();
  // For a length of 100 the start is the smaller of 30 and 70. The slider's maximum of 70 leaves
  // 30 seconds of song after the last possible start.
  EXPECT_EQ(page->start(), 30);
  EXPECT_EQ(label("zvTuneStart"), "0:30");
  // Just the last ending is removed, so ".remix" stays in the suggested name.
  EXPECT_EQ(window->findChild<QLineEdit*>("zvTuneName")->text(), "Sauti ya Pwani.remix");
  auto* slider = window->findChild<QSlider*>("zvTuneSlider");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->maximum(), 70);
  slider->setValue(64);
  EXPECT_EQ(label("zvTuneStart"), "1:04");
  // With false the newly chosen song is heard, not the saved one; there is no saved tune in this
  // test.
  wait(page->_listen(false));
  EXPECT_EQ(playLog->played.size(), 1u);
  wait(page->_save());
  const auto saves = requestsOf("tune_save");
  ASSERT_EQ(saves.size(), 1u);
  // The WAV is the whole request body, so the title and the switches go in the query as text. Both
  // switches are "1" because a new tune starts with them on.
  EXPECT_EQ(saves[0].body, dev::demoTuneWav());
  EXPECT_EQ(saves[0].query.find("title")->second, "Sauti ya Pwani.remix");
  EXPECT_EQ(saves[0].query.find("for_me")->second, "1");
  EXPECT_EQ(saves[0].query.find("for_callers")->second, "1");
  EXPECT_EQ(text(amina->me()["tune"], "title"), "Sauti ya Pwani.remix");
}

TEST_F(TunePages, SongsTheHostCannotOpenOrThatAreTooLargeAreNotTaken) {
  setDesktopForTest(false);
  QFile big(scratch.filePath("big.mp3"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(kTuneFileMax + 1));
  big.close();
  const QString path = big.fileName();
  {
    // This host could handle the song, so the refusal can come from nothing but the file's size.
    TuneHost host(100, true);
    auto* page = openTune([path] { return givePath(path); });
    wait(page->_choose());
    EXPECT_EQ(page->error(), "This file is too big. Choose a song under 25 MB.");
    EXPECT_FALSE(page->songChosen());
    page->finish();
  }
  // The file is now well within the limit, which leaves the host as the one reason for refusal.
  ASSERT_TRUE(big.resize(1000));
  TuneHost desktopHost(0, false);
  auto* page = openTune([path] { return givePath(path); });
  wait(page->_choose());
  EXPECT_EQ(page->error(), "This song could not be opened. Try an MP3 or M4A file.");
  EXPECT_FALSE(page->songChosen());
  // Calling the cut directly shows that a host without the method ends in a TuneHostError, not in
  // an empty result.
  const auto cut = test::failureOf<TuneHostError>(cutTune(path, 0));
  EXPECT_TRUE(cut.has_value());
}

TEST_F(TunePages, CallersHearTheTuneOnlyWhileTheirSwitchIsOn) {
  const QString conversation = server.withWorld([&](dev::World& world) {
    return QString::fromStdString(
        dev::chatsOf(world).addConversation("direct", "", false, {aminaId.toStdString(), barakaId.toStdString()}).id);
  });
  auto baraka = coreFor(barakaId, signIn("+255712000002", "baraka-pass", "android"));
  giveTune({{"title", "Bongo"}, {"for_callers", true}});
  EXPECT_TRUE(wait(baraka->api().getBytes("tune", {{"conv", conversation}})).has_value());
  // giveTune stores the audio again, so the tune is still on the server and it is the switch alone
  // that keeps it from the caller.
  giveTune({{"title", "Bongo"}, {"for_callers", false}});
  EXPECT_FALSE(wait(baraka->api().getBytes("tune", {{"conv", conversation}})).has_value());
  EXPECT_FALSE(wait(baraka->api().getBytes("tune")).has_value());
}

TEST_F(AccountPages, ThePagesSpeakSwahili) {
  appLanguage().setValue("sw");
  // No player factory is given, because this test does not listen to anything.
  auto* tune = open(new CallTuneScreen(amina, {}, [] { return givePath({}); }));
  wait(tune->_choose());
  EXPECT_EQ(tune->error(), "Chagua mlio wa simu kwenye app ya Zelvoran ya simu.");
  EXPECT_EQ(label("zvPageTitle"), "Mlio wa simu");
  tune->finish();
  auto* report = open(new ReportScreen(amina));
  window->findChild<QPlainTextEdit*>("zvReportText")->setPlainText("Simu imekatika");
  wait(report->_send());
  EXPECT_EQ(sayBar(), "Asante. Timu ya Zelvoran italiangalia.");
  auto* profile = open(new ProfileScreen(amina, [] { return givePath({}); }));
  window->findChild<QLineEdit*>("zvFirstName")->clear();
  wait(profile->_save());
  EXPECT_EQ(profile->error(), "Andika jina lako la kwanza.");
  // The language is process-wide and would otherwise stay Swahili for whatever runs next.
  appLanguage().setValue("en");
}

// The fake server refuses what a real one would, with a message to show.
TEST_F(AccountPages, FakeServerRefusesBadAccountRequests) {
  // Amina has signed in once, so the first device that belongs to her is the one this test uses.
  // Its id is needed for the case in which a device tries to sign itself out.
  const std::string thisDevice = server.withWorld([&](dev::World& world) {
    for (const auto& [token, device] : dev::accountsOf(world).devices)
      if (device.userId == aminaId.toStdString()) return std::to_string(device.id);
    return std::string();
  });
  const struct {
    const char* action;
    Json body;
    const char* error;
  } cases[] = {
      {"profile", {{"first_name", " "}}, "Write your first name."},
      {"profile", {{"first_name", "A"}, {"avatar", "data:image/gif;base64,R0lG"}}, "This photo cannot be used. Choose a JPG or PNG picture."},
      {"profile", {{"first_name", "A"}, {"avatar", "data:image/png;base64,@@@@"}}, "This photo cannot be used. Choose a JPG or PNG picture."},
      {"profile", {{"first_name", std::string(61, 'a')}}, "This text is too long."},
      {"report_problem", {{"topic", "weather"}, {"message", "x"}}, "Unknown topic"},
      {"report_problem", {{"topic", "idea"}, {"message", "  "}}, "Tell us what happened."},
      {"device_logout", {{"id", 999}}, "This device is not signed in."},
      {"device_logout", {{"id", std::stoll(thisDevice)}}, "Use Log out to leave this device."},
      {"tune_settings", {{"title", "x"}}, "You have no call tune."},
  };
  // The requests go straight to the API, past the checks the pages make, so the refusals come from
  // the server. Among them are a picture type other than JPEG or PNG, characters that are not
  // base64, and a first name of 61 letters.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.body.dump());
    const auto failure = test::failureOf<ApiException>(amina->api().post(c.action, c.body));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), c.error);
  }
  const auto notWav = test::failureOf<ApiException>(amina->api().postBytes("tune_save", {}, "not a wav file at all"));
  ASSERT_TRUE(notWav.has_value());
  EXPECT_EQ(notWav->message(), "This song could not be used. Choose another one.");
  // None of the refused profile requests may have changed anything, including those with an
  // acceptable first name and a bad avatar.
  EXPECT_EQ(user(aminaId).name, "Amina Said");
}

TEST_F(AccountPages, SettingsOpensTheAccountPages) {
  open(new SettingsScreen(amina, {}, nullptr));
  const std::pair<const char*, const char*> rows[] = {
      {"zvRowCallTune", "zvCallTuneScreen"}, {"zvRowDevices", "zvDevicesScreen"}, {"zvRowReport", "zvReportScreen"}};
  for (const auto& [row, screen] : rows) {
    click(row);
    ASSERT_NE(nav->top(), nullptr);
    EXPECT_EQ(nav->top()->objectName(), screen);
    // Finishing the page brings the settings back to the top, and the events let the closed page
    // go before the next row is clicked.
    nav->top()->finish();
    QCoreApplication::processEvents();
  }
}

}  // namespace
}  // namespace zv
