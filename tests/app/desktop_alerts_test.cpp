/*
 * Runs the desktop notification code against a fake notification service and checks what reaches
 * it, then covers the helpers for push alerts. The fixture resets the alert code around each test,
 * gives it the fake's bus and collects printed lines and opened chats. Tests choose when the
 * service appears, start the alerts, wait, and then compare what the fake recorded. The push tests
 * need no bus: they check tag numbers, conversation links and sealed alerts.
 */
#include <QDBusMessage>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include "chat/desktop_alerts.h"
#include "fake_notifications.h"
#include "net/host_bridge.h"
#include "net/push.h"
#include "qt_print.h"
#include "test_paths.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using test::FakeNotifications;

constexpr int kBoundMs = 5000;

// Global because a Qt message handler is a plain function pointer and cannot carry the fixture.
QStringList g_printed;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) { g_printed << text; }

bool printedStartingWith(const QString& prefix) {
  for (const QString& line : g_printed)
    if (line.startsWith(prefix)) return true;
  return false;
}

class DesktopAlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once but TearDown still runs, with previous_ still null; that is why
    // TearDown tests it before putting the handler back.
    if (!fake.running()) GTEST_SKIP() << fake.problem().toStdString();
    g_printed.clear();
    previous_ = qInstallMessageHandler(keepMessage);
    restart();
  }
  void TearDown() override {
    if (previous_) qInstallMessageHandler(previous_);
    DesktopAlerts::resetForTest();
    setDesktopForTest(false);
  }

  // A fresh start on the fake's bus.
  void restart() {
    DesktopAlerts::resetForTest();
    DesktopAlerts::useBusForTest(fake.clientBus());
    setDesktopForTest(true);
    fake.shown.clear();
  }
  // Starting finishes in the event loop, so the wait keeps events running until ready() turns
  // true, or gives false after kBoundMs.
  bool initAndWait() {
    DesktopAlerts::init([this](const QString& id) { opened << id; });
    return QTest::qWaitFor([] { return DesktopAlerts::ready(); }, kBoundMs);
  }

  FakeNotifications fake{/*serve=*/false};
  QStringList opened;
  QtMessageHandler previous_ = nullptr;
};

// Notifications from one sender arrive in order, so a later one that shows first proves the earlier
// calls sent nothing.
TEST_F(DesktopAlertsTest, ShowsNothingBeforeInitOrAfterAFailedInit) {
  DesktopAlerts::show("before init", "b", "c1", true);
  DesktopAlerts::init([](const QString&) {});  // nobody serves notifications yet
  // ready() is false both while init() is still trying and after it failed, so the printed line is
  // what tells that the attempt is over.
  ASSERT_TRUE(QTest::qWaitFor([] { return printedStartingWith("Desktop: notifications not available ("); }, kBoundMs));
  EXPECT_FALSE(DesktopAlerts::ready());
  ASSERT_TRUE(fake.serve());
  DesktopAlerts::show("after failure", "b", "c1", false);

  ASSERT_TRUE(initAndWait());
  DesktopAlerts::show("now", "b", "c1", false);
  ASSERT_TRUE(fake.waitForShown(1));
  // The call after the failure was made with the service already up, so show() does not start the
  // alerts again by itself.
  EXPECT_EQ(fake.shown[0].summary, "now");
}

TEST_F(DesktopAlertsTest, ShowsNothingOutsideTheDesktop) {
  ASSERT_TRUE(fake.serve());
  ASSERT_TRUE(initAndWait());
  setDesktopForTest(false);
  DesktopAlerts::show("hidden", "b", "c1", true);
  setDesktopForTest(true);
  DesktopAlerts::show("seen", "b", "c1", true);
  ASSERT_TRUE(fake.waitForShown(1));
  EXPECT_EQ(fake.shown[0].summary, "seen");
}

TEST_F(DesktopAlertsTest, NumbersEachNotificationAndSendsItsParts) {
  ASSERT_TRUE(fake.serve());
  struct Case {
    bool markup;
    QString body;
  };
  // The body is escaped only for a service that announces body-markup; a plain service gets the
  // text as it was typed.
  for (const Case& c : {Case{true, "a &lt;b&gt; &amp; c"}, Case{false, "a <b> & c"}}) {
    SCOPED_TRACE(c.markup ? "server takes markup" : "plain server");
    // Starts the numbering over, so the second round expects 1, 2 and 3 again, not 4, 5 and 6.
    restart();
    fake.capabilities = c.markup ? QStringList{"actions", "body", "body-markup"} : QStringList{"actions", "body"};
    ASSERT_TRUE(initAndWait());
    DesktopAlerts::show("Amina", "a <b> & c", "c1", true);
    DesktopAlerts::show("Baraka", "two", "c2", false);
    DesktopAlerts::show("Neema", "three", "c3", false);
    ASSERT_TRUE(fake.waitForShown(3));

    EXPECT_EQ(fake.shown[0].body, c.body);
    for (int i = 0; i < 3; ++i) {
      const auto& shown = fake.shown[i];
      EXPECT_EQ(shown.appName, "Zelvoran");
      // In the notification protocol 0 asks for a new notification instead of replacing one, and a
      // timeout of -1 leaves the time on screen to the service.
      EXPECT_EQ(shown.replacesId, 0u);
      EXPECT_EQ(shown.summary, QStringList({"Amina", "Baraka", "Neema"})[i]);
      EXPECT_EQ(shown.actions, QStringList({"default", "Open"}));
      EXPECT_EQ(shown.timeout, -1);
      EXPECT_EQ(shown.hints.value("x-zelvoran-number").toInt(), i + 1);
      EXPECT_EQ(shown.hints.value("category").toString(), "im.received");
      EXPECT_FALSE(shown.hints.value("desktop-entry").toString().isEmpty());
      // Only the first one rings.
      EXPECT_EQ(shown.hints.value("sound-name").toString(), i == 0 ? "message-new-instant" : "");
      EXPECT_EQ(shown.hints.value("suppress-sound").toBool(), i != 0);
    }
  }
}

// Records the alert sounds it is asked to play.
class RecordingPlayer final : public AudioPlaybackPlugin {
 public:
  void play(const QUrl&, bool) override {}
  void stop() override {}
  bool isPlaying() const override { return false; }
  void playAlert(const QUrl& source) override { alerts << source; }
  QList<QUrl> alerts;
};

TEST_F(DesktopAlertsTest, WithoutANotificationServiceTheSoundFlagStillRings) {
  auto player = std::make_shared<RecordingPlayer>();
  PluginRegistry plugins;
  plugins.registerPlugin(AudioPlaybackPlugin::kName, player);
  setHostBridge(nullptr, &plugins);
  const QString file = QString::fromUtf8(test::assetsDir()) + QStringLiteral("/sounds/alert.wav");
  DesktopAlerts::setAlertSound(QUrl::fromLocalFile(file));

  DesktopAlerts::init([](const QString&) {});  // nobody serves notifications
  ASSERT_TRUE(QTest::qWaitFor([] { return printedStartingWith("Desktop: notifications not available ("); }, kBoundMs));
  DesktopAlerts::show("Amina", "one", "c1", true);
  DesktopAlerts::show("Baraka", "two", "c2", false);
  EXPECT_EQ(player->alerts, QList<QUrl>{QUrl::fromLocalFile(file)});

  // A service rings with its own sound; ours is not added to it.
  ASSERT_TRUE(fake.serve());
  ASSERT_TRUE(initAndWait());
  DesktopAlerts::show("Neema", "three", "c3", true);
  ASSERT_TRUE(fake.waitForShown(1));
  EXPECT_EQ(player->alerts.size(), 1);
  // plugins is a local of this test, so the bridge gives up its pointer here before the registry
  // is destroyed.
  setHostBridge(nullptr, nullptr);

  // The bundled sound is a WAV file.
  QFile wav(file);
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  const QByteArray head = wav.read(12);
  EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE"));
  EXPECT_GT(wav.size(), 1000);
}

TEST_F(DesktopAlertsTest, AClickOpensItsChatOnlyForOurNotificationsWithAPayload) {
  ASSERT_TRUE(fake.serve());
  ASSERT_TRUE(initAndWait());
  DesktopAlerts::show("A", "a", "c1", false);
  DesktopAlerts::show("B", "b", "", false);
  DesktopAlerts::show("C", "c", "c3", false);
  DesktopAlerts::show("D", "d", "c4", false);
  ASSERT_TRUE(fake.waitForShown(4));
  const uint first = fake.shown[0].id, empty = fake.shown[1].id, closed = fake.shown[2].id, last = fake.shown[3].id;

  // Another party on the bus cannot pose as the service.
  QDBusConnection intruder = fake.bus().connect();
  // Path, interface, signal name and id all match a real click; only the sending connection
  // differs, so the sender is what gives it away.
  QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                   "org.freedesktop.Notifications", "ActionInvoked");
  forged << first << QString("default");
  ASSERT_TRUE(intruder.send(forged));
  // The bus handles one connection's messages in order, so the reply to this blocking call means
  // it has already dealt with the forged signal. Without it the real clicks could overtake the
  // forgery and the test would prove nothing.
  intruder.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId"));

  fake.click(empty);
  fake.click(first + 1000);  // not ours
  fake.click(first, "reply");
  fake.close(closed);
  fake.click(closed);
  fake.click(last);  // signals keep their order: all of the above came first
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.contains("c4"); }, kBoundMs));
  EXPECT_EQ(opened, QStringList{"c4"});
}

TEST(PushNumbers, AreStableAndPositive31BitValues) {
  struct Case {
    QString tag;
    int number;
  };
  // FNV-1a of "a" is 0xe40c292c and of "foobar" 0xbf9cf968; the top bit goes.
  for (const Case& c : {Case{"a", 0x640c292c}, Case{"foobar", 0x3f9cf968}, Case{"", 0x011c9dc5}}) {
    EXPECT_EQ(_numberOf(c.tag), c.number) << c.tag.toStdString();
  }
  // No fixed values here, only that equal tags give equal numbers of at least 1, also outside
  // ASCII.
  for (const QString& tag : {QString("call-42"), QString("sos-\u00fc"), QString::fromUtf8("missed-\xF0\x9F\x98\x80")}) {
    const int number = _numberOf(tag);
    EXPECT_EQ(number, _numberOf(QString(tag)));
    EXPECT_GE(number, 1);
  }
}

TEST(PushLinks, NameTheConversationToOpen) {
  struct Case {
    QString url;
    std::optional<QString> conv;
  };
  // The value is percent-decoded, so g%2F7 gives g/7, and the parameter need not come first. A URL
  // that does not parse gives nothing, although open=c1 can be seen in its text.
  const Case cases[] = {
      {"https://zelvoran.example/chat?open=c42", "c42"},
      {"https://zelvoran.example/?a=1&open=g%2F7", "g/7"},
      {"/chat?open=c1", "c1"},
      {"https://zelvoran.example/chat", std::nullopt},
      {"", std::nullopt},
      {"http://[broken/?open=c1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(_convOf(c.url), c.conv) << c.url.toStdString();
}

class PushAlertTest : public ::testing::Test {
 protected:
  // Builds the sealed form: base64 of the nonce, a dot, base64 of the AES-GCM output. Base64 has
  // no dot, so the two parts split cleanly; each call draws a new nonce.
  QString seal(const QByteArray& plain) const {
    const QByteArray iv = ZvCrypto::randomBytes(ZvCrypto::kIvSize);
    return QString::fromLatin1(iv.toBase64() + "." + ZvCrypto::aesGcm(true, key, iv, plain).toBase64());
  }
  QString keyText() const { return QString::fromLatin1(key.toBase64()); }

  QByteArray key = ZvCrypto::randomBytes(ZvCrypto::kKeySize);
};

TEST_F(PushAlertTest, OpensWithItsDefaults) {
  const char* sent = R"({"tag":"sos-1","title":"Dharura","body":"Neema","url":"https://x/?open=c9"})";
  EXPECT_EQ(openPushAlert(seal(sent), keyText()), Json::parse(sent));
  // A value of the wrong type counts as missing: the number 7 gives way to the default title, and
  // a null url is left out of the result.
  const Json bare = openPushAlert(seal(R"({"title":7,"url":null})"), keyText());
  EXPECT_EQ(bare, Json::parse(R"({"tag":"alert","title":"Zelvoran","body":""})"));
}

TEST_F(PushAlertTest, RefusesTamperedOrMalformedAlerts) {
  const QString good = seal(R"({"body":"hi"})");
  QByteArray sealed = QByteArray::fromBase64(good.section('.', 1).toLatin1());
  // One flipped bit is enough, because GCM authenticates the whole ciphertext and decryption then
  // fails.
  sealed[0] = static_cast<char>(sealed[0] ^ 1);
  const QString tampered = good.section('.', 0, 0) + "." + QString::fromLatin1(sealed.toBase64());
  const QString otherKey = QString::fromLatin1(ZvCrypto::randomBytes(ZvCrypto::kKeySize).toBase64());
  struct Case {
    const char* name;
    QString c;
    QString key;
  };
  // The last case is sealed properly with the right key, so it decrypts and parses; it is refused
  // because an array is not an object.
  const Case cases[] = {
      {"tampered", tampered, keyText()},
      {"other key", good, otherKey},
      {"short key", good, "AAAA"},
      {"no dot", good.section('.', 1), keyText()},
      {"three parts", good + ".x", keyText()},
      {"not base64", "!!." + good.section('.', 1), keyText()},
      {"not an object", seal("[1]"), keyText()},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(openPushAlert(c.c, c.key), ZvCryptoException) << c.name;
  }
}

}  // namespace
}  // namespace zv
