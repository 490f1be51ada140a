// The chat backup file without widgets: the one-line texts, a backup made from the fake server's chats
// and opened again, the file's exact form, every kind of damaged file, the inflate limit and stopping.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include "net/api.h"
#include "auth_actions.h"
#include "account/backup_file.h"
#include "backup_support.h"
#include "chat_ops_fixture.h"
#include "fixed_random.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "account/native_kdf.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using test::failureOf;
using test::wait;

// The literal head in the fixed-form test spells these bytes in base64, so changing either value
// means changing that text too. The salt is 16 bytes and ends in "==" there; the IV is 12 bytes,
// which make 16 base64 characters without padding.
const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kIv = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");

// The data defaults to an empty object, so the cases below also show what a kind gives when its
// details are absent.
ChatMessage messageOf(const char* kind, const char* text = "", Json data = Json::object()) {
  ChatMessage m;
  m.kind = QString::fromUtf8(kind);
  m.text = QString::fromUtf8(text);
  m.data = std::move(data);
  return m;
}

// Takes the message by value and hands back the changed copy, so it can wrap messageOf inside a
// table row. A voice message that has not been through here carries no media and must still give a
// line, with 0:00 as its length.
ChatMessage withMedia(ChatMessage m, qint64 duration, const char* name) {
  ChatMedia media;
  media.duration = duration;
  media.name = QString::fromUtf8(name);
  m.media = media;
  return m;
}

// The duration is in seconds, shown as minutes and two-digit seconds: 65 gives 1:05 and 7 gives
// 0:07. Coordinates are rounded to five decimals, 39.283333 to 39.28333, and one null coordinate
// drops both. A contact without data keeps the two separating spaces, and the text of a deleted
// message must not reach the backup.
TEST(BackupText, EachKindHasItsLine) {
  const struct {
    ChatMessage message;
    const char* line;
  } cases[] = {
      {messageOf("text", "Habari"), "Habari"},
      {messageOf("image"), "[Photo]"},
      {messageOf("image", "Mama"), "[Photo] Mama"},
      {messageOf("video", "Harusi"), "[Video] Harusi"},
      {withMedia(messageOf("voice"), 65, ""), "[Voice message 1:05]"},
      {withMedia(messageOf("voice"), 7, ""), "[Voice message 0:07]"},
      {messageOf("voice"), "[Voice message 0:00]"},
      {withMedia(messageOf("file", "soma"), 0, "ripoti.pdf"), "[Document: ripoti.pdf] soma"},
      {messageOf("file"), "[Document: ]"},
      {messageOf("sticker"), "[Sticker]"},
      {messageOf("contact", "", Json{{"name", "Juma"}, {"phone", "0712"}}), "[Contact] Juma 0712"},
      {messageOf("contact"), "[Contact]  "},
      {messageOf("location", "", Json{{"lat", -6.8}, {"lng", 39.283333}}), "[Location -6.80000, 39.28333]"},
      {messageOf("live", "njoo", Json{{"lat", -6.8}, {"lng", 39.2}}), "[Location -6.80000, 39.20000] njoo"},
      {messageOf("location", "", Json{{"lat", nullptr}, {"lng", 39.2}}), "[Location]"},
      {messageOf("poll", "", Json{{"q", "Lini?"}}), "[Poll] Lini?"},
      {messageOf("game", "", Json{{"g", "bao"}}), "[Bao]"},
      {messageOf("game", "", Json{{"g", "drafti"}}), "[Drafti]"},
      {messageOf("notice", "Kikao kesho"), "[Announcement] Kikao kesho"},
      {messageOf("michango"), "[Michango]"},
      {messageOf("order"), "[Duka]"},
      {messageOf("product"), "[Duka]"},
      {messageOf("debt"), "[Daftari]"},
      {messageOf("sos"), "[Emergency alert]"},
      {messageOf("deleted", "gone"), "[Deleted message]"},
      {messageOf("locked"), "[This message could not be opened]"},
      {messageOf("system", "Amina joined"), "Amina joined"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_backupText(c.message), QString::fromUtf8(c.line)) << c.message.kind.toStdString();
}

// ---- making and opening against the fake server ----

class BackupTest : public test::ChatOpsFixture {
 protected:
  // The crypto handler is registered before the messenger becomes the host bridge, so a key asked
  // for through the bridge finds the cheap derivation instead of "not implemented".
  void SetUp() override {
    appLanguage().setValue("en");  // before the engines are made: their server clients keep it
    ChatOpsFixture::SetUp();
    messenger_.setHandler(kCryptoChannel, test::backupQuickHost);
    setHostBridge(&messenger_, nullptr);
  }
  // The bridge holds a pointer to messenger_, a member of this fixture, so it is cleared while
  // that member still exists. Clearing it again after a test that already did so changes nothing.
  void TearDown() override {
    setHostBridge(nullptr, nullptr);
    ChatOpsFixture::TearDown();
  }

  // A backup of Amina's chats with the fixed salt and IV.
  QByteArray made(const QString& password, std::shared_ptr<BackupProgress> progress = std::make_shared<BackupProgress>()) {
    // The chats are read first and the fixed bytes are put in place only for the sealing. They are
    // salt then IV, 28 bytes in all, and must stay in that order: the salt is drawn first and
    // takes 16, the IV takes the 12 that follow. The object lives until lockBackup has been waited
    // for.
    BackupContents contents = wait(readBackupChats(amina().core, progress));
    test::FixedRandom random(kSalt + kIv);
    // Without the host the key takes 600,000 rounds on a worker: room for a busy machine.
    return wait(lockBackup(std::move(contents), password, progress), std::chrono::seconds(60));
  }

  // The envelope of a contents JSON as the host's key seals it.
  static QByteArray sealedFile(const QByteArray& plain, bool gzip, const Json& fields = Json::object()) {
    // The key belongs to "pass word", so a test opens these files with exactly that password or
    // expects a failure. The entries of `fields` replace envelope members after the sealing and
    // leave the sealed bytes as they were, which lets a case change one member of an otherwise
    // good file.
    return test::backupFileAround(plain, test::backupQuickKey("pass word", kSalt), kSalt, kIv, gzip, fields);
  }

  // An empty result means that the file opened; otherwise it is the kind of the BackupException.
  // The limit can be lowered so that a test reaches it with a few megabytes instead of the 512 MiB
  // of the default.
  static std::optional<BackupException::Kind> openFailure(const QByteArray& file, const QString& password,
                                                          qint64 limit = kBackupInflateMax) {
    const auto failure = failureOf<BackupException>(openBackup(file, password, limit));
    return failure ? std::optional(failure->kind()) : std::nullopt;
  }

  // Must outlive the time it serves as the host bridge, which SetUp and TearDown mark out.
  Messenger messenger_;
};

// Two messages in the direct chat and one in the group make the totals of 2 chats and 3 messages.
// The same progress object goes through reading and locking, and its counters must still hold
// these numbers when the file is done.
TEST_F(BackupTest, TwoChatsGoRoundTrip) {
  const QString direct = loaded("direct", {&amina(), &baraka()});
  const QString group = loaded("group", {&amina(), &baraka(), &neema()});
  send(amina(), direct, "Habari Baraka");
  send(baraka(), direct, "Salama, wewe je?");
  send(neema(), group, "Kikao saa nne");

  auto progress = std::make_shared<BackupProgress>();
  const QByteArray file = made("nenosiri la siri", progress);
  EXPECT_EQ(progress->chatsDone.load(), 2);
  EXPECT_EQ(progress->messagesDone.load(), 3);
  EXPECT_EQ(progress->messagesTotal.load(), 3);

  const BackupContents opened = wait(openBackup(file, "nenosiri la siri"));
  EXPECT_EQ(opened.accountName, "Amina");
  EXPECT_EQ(opened.accountPhone, "+255712000000");
  // The time is UTC with exactly three decimals and a Z, the same form as 2026-01-02T03:04:05.000Z
  // in the hand-written contents below.
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)").match(opened.madeAt).hasMatch())
      << opened.madeAt.toStdString();
  ASSERT_EQ(opened.chats.size(), 2u);
  // Lines are gathered by kind of chat because the order of the chats in the file is not part of
  // this check; the order of the lines within a chat is. A line without a sender would show as "-"
  // and fail the comparison.
  std::map<QString, std::vector<std::pair<QString, QString>>> byKind;
  for (const BackupChat& chat : opened.chats)
    for (const BackupLine& line : chat.messages) byKind[chat.kind].emplace_back(line.from.value_or("-"), line.text);
  EXPECT_EQ(byKind["direct"], (std::vector<std::pair<QString, QString>>{{"Amina", "Habari Baraka"},
                                                                        {"Baraka", "Salama, wewe je?"}}));
  EXPECT_EQ(byKind["group"], (std::vector<std::pair<QString, QString>>{{"Neema", "Kikao saa nne"}}));
  for (const BackupChat& chat : opened.chats) {
    for (const BackupLine& line : chat.messages)
      EXPECT_TRUE(parseIso(line.at).has_value()) << line.at.toStdString();
    if (chat.kind == "group") {
      EXPECT_EQ(chat.name, "Familia");
    }
  }
}

// Checks the file against the primitives themselves. A round trip alone would still pass if writer
// and reader changed together, and files already saved by users would then stop opening.
TEST_F(BackupTest, TheFileHasTheFixedFormAndOpensWithTheRealDerivation) {
  const QString direct = loaded("direct", {&amina(), &baraka()});
  send(baraka(), direct, "Siri yetu");
  wait(amina().core->load());
  // No host: the key is derived on a worker at the full 600,000 rounds.
  setHostBridge(nullptr, nullptr);
  const QByteArray file = made("nenosiri la siri");

  // Compared byte for byte, so the order of the members, the absence of spaces and the number of
  // rounds are all fixed. The sealed text begins right after this head.
  const QByteArray head = "{\"app\":\"Zelvoran backup\",\"v\":1,\"kdf\":\"PBKDF2-SHA-384\",\"rounds\":600000,"
                          "\"gzip\":true,\"salt\":\"AAECAwQFBgcICQoLDA0ODw==\",\"iv\":\"oKGio6Slpqeoqaqr\",\"ct\":\"";
  ASSERT_TRUE(file.startsWith(head)) << file.left(200).toStdString();
  ASSERT_TRUE(file.endsWith("\"}"));
  // Opened here by hand: PBKDF2-SHA-384, AES-256-GCM with the label, gzip.
  const QByteArray sealed = QByteArray::fromBase64(file.mid(head.size(), file.size() - head.size() - 2));
  const QByteArray key = ZvCrypto::pbkdf2Sha384("nenosiri la siri", kSalt, 600000);
  const QByteArray packed = ZvCrypto::aesGcm(false, key, kIv, sealed, "zelvoran-backup-v1");
  // A gzip header alone is 10 bytes, and the next two checks read its first two, so a shorter
  // result has to stop the test here.
  ASSERT_GE(packed.size(), 10);
  EXPECT_EQ(quint8(packed[0]), 0x1f);
  EXPECT_EQ(quint8(packed[1]), 0x8b);
  const std::optional<QByteArray> plain = gunzipBytes(packed, kBackupInflateMax);
  ASSERT_TRUE(plain.has_value());
  const std::optional<Json> contents = parseJson(*plain);
  ASSERT_TRUE(contents.has_value());
  // The names are collected in the order in which they are stored and compared as a list, so a
  // reordered member fails as well as a missing one. This works because Json keeps the order of
  // insertion; "made_at" before "account" is not alphabetical.
  std::vector<std::string> keys;
  for (const auto& [name, value] : contents->items()) keys.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "made_at", "account", "chats"}));
  EXPECT_EQ((*contents)["account"], (Json{{"name", "Amina"}, {"phone", "+255712000000"}}));
  const Json& chat = (*contents)["chats"][0];
  // The 45 characters run up to and including the opening bracket of the messages, so no other
  // member can slip in before them. A direct chat carries the name of the other person, here
  // Baraka.
  EXPECT_EQ(chat.dump().substr(0, 45), R"({"name":"Baraka","kind":"direct","messages":[)");
  const Json& line = chat["messages"][0];
  std::vector<std::string> lineKeys;
  for (const auto& [name, value] : line.items()) lineKeys.push_back(name);
  EXPECT_EQ(lineKeys, (std::vector<std::string>{"at", "from", "text"}));
  EXPECT_EQ(line["text"], "Siri yetu");
  // The app's own reader must agree with the steps done by hand. There is still no host, so this
  // derives the key at full cost once more and gets the longer wait.
  EXPECT_EQ(wait(openBackup(file, "nenosiri la siri"), std::chrono::seconds(60)).messageCount(), 1);
}

// Archiving is a setting of Amina's own membership. It is changed in the server's world behind the
// client's back, so her core has to load again before the backup is made, or it would still list
// both chats.
TEST_F(BackupTest, ArchivedChatsStayOutAndAnEmptyAccountGivesAValidFile) {
  const QString kept = loaded("direct", {&amina(), &baraka()});
  const QString archived = loaded("direct", {&amina(), &neema()});
  server_.withWorld([&](dev::World& world) {
    dev::chatsOf(world).conversations[archived.toStdString()].member(amina().id.toStdString())->settings["archived"] = true;
  });
  wait(amina().core->load());
  const BackupContents contents = wait(openBackup(made("password"), "password"));
  ASSERT_EQ(contents.chats.size(), 1u);
  EXPECT_EQ(contents.chats[0].name, amina().core->thread(kept)->name());

  // Contents with no chats are no error: they are sealed like others and open to zero chats and
  // zero messages.
  const BackupContents empty = wait(openBackup(
      wait(lockBackup(BackupContents{}, "password", std::make_shared<BackupProgress>())), "password"));
  EXPECT_TRUE(empty.chats.empty());
  EXPECT_EQ(empty.messageCount(), 0);
}

// Cancelling is asked for by a flag in the shared progress object. Set before the start, it must
// end the reading before the first backup_messages request, which the count of 0 proves.
TEST_F(BackupTest, ReadingStopsWhenCancelledAndPassesServerFailuresOn) {
  loaded("direct", {&amina(), &baraka()});
  auto progress = std::make_shared<BackupProgress>();
  progress->cancelled = true;
  const auto stopped = failureOf<BackupException>(readBackupChats(amina().core, progress));
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->kind(), BackupException::Kind::Cancelled);
  EXPECT_EQ(server_.count("api", "backup_messages"), 0);

  // Locking looks at the same flag, so a cancel that comes between the two steps is not lost.
  const auto locking = failureOf<BackupException>(lockBackup(BackupContents{}, "password", progress));
  ASSERT_TRUE(locking.has_value());
  EXPECT_EQ(locking->kind(), BackupException::Kind::Cancelled);

  // A fresh progress is needed because the old one stays cancelled and would end the reading
  // before the prepared failure is met. The server's failure comes through as an ApiException with
  // its own text and is not turned into a BackupException.
  failNext("backup_messages");
  const auto failed = failureOf<ApiException>(readBackupChats(amina().core, std::make_shared<BackupProgress>()));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->message(), "Imeshindikana");
}

TEST_F(BackupTest, DamagedFilesEndInTheirMessages) {
  using Kind = BackupException::Kind;
  const QByteArray contents = R"({"app":"Zelvoran","made_at":"2026-01-02T03:04:05.000Z","chats":[]})";
  const QByteArray good = sealedFile(contents, true);
  QByteArray flippedCt = good;
  // The search text is 6 characters long, so 12 past its start is the seventh character of the
  // sealed base64. Swapping it for another letter of the alphabet keeps both JSON and base64
  // valid, which leaves the damage for the decryption to find.
  flippedCt[flippedCt.indexOf("\"ct\":\"") + 12] = flippedCt[flippedCt.indexOf("\"ct\":\"") + 12] == 'A' ? 'B' : 'A';
  QByteArray flippedTag = good;
  // The file ends in a quote and a brace, so this character stands in the last group of four of
  // the base64, where the sealed bytes end.
  flippedTag[flippedTag.size() - 5] = flippedTag[flippedTag.size() - 5] == 'A' ? 'B' : 'A';
  // The rows show which check speaks first. A wrong app name or version is no backup, and the
  // version must be a number. Other or missing rounds mean a newer app. A bad salt, IV or sealed
  // text looks the same as a wrong password. Only bytes that were decrypted and then cannot be
  // read are Unreadable. The kdf member is not looked at, and a password is not trimmed: the space
  // after "pass word " makes it wrong.
  const struct {
    const char* name;
    QByteArray file;
    QString password;
    // Empty when the file must open.
    std::optional<Kind> failure;
  } cases[] = {
      {"good", good, "pass word", std::nullopt},
      {"empty", "", "pass word", Kind::NotBackup},
      {"not json", "PK\x03\x04 zip", "pass word", Kind::NotBackup},
      {"truncated", good.left(good.size() / 2), "pass word", Kind::NotBackup},
      {"a list", "[1,2]", "pass word", Kind::NotBackup},
      {"another app", sealedFile(contents, true, {{"app", "Other backup"}}), "pass word", Kind::NotBackup},
      {"version 2", sealedFile(contents, true, {{"v", 2}}), "pass word", Kind::NotBackup},
      {"version as text", sealedFile(contents, true, {{"v", "1"}}), "pass word", Kind::NotBackup},
      {"other rounds", sealedFile(contents, true, {{"rounds", 1200000}}), "pass word", Kind::Newer},
      {"no rounds", sealedFile(contents, true, {{"rounds", nullptr}}), "pass word", Kind::Newer},
      {"kdf unchecked", sealedFile(contents, true, {{"kdf", "scrypt"}}), "pass word", std::nullopt},
      {"wrong password", good, "pass word ", Kind::WrongPassword},
      {"flipped byte", flippedCt, "pass word", Kind::WrongPassword},
      {"flipped tag", flippedTag, "pass word", Kind::WrongPassword},
      {"bad base64", sealedFile(contents, true, {{"salt", "***"}}), "pass word", Kind::WrongPassword},
      {"short iv", sealedFile(contents, true, {{"iv", "AAAA"}}), "pass word", Kind::WrongPassword},
      {"no ct", sealedFile(contents, true, {{"ct", 5}}), "pass word", Kind::WrongPassword},
      {"plain contents", sealedFile(contents, false), "pass word", std::nullopt},
      {"gzip said, plain inside", sealedFile(contents, false, {{"gzip", true}}), "pass word", Kind::Unreadable},
      {"contents a list", sealedFile("[]", true), "pass word", Kind::Unreadable},
      {"contents not utf-8", sealedFile("{\"app\":\"\xff\"}", true), "pass word", Kind::Unreadable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openFailure(c.file, c.password), c.failure) << c.name;
  }
  // The texts of each failure in both languages.
  const struct {
    Kind kind;
    const char* english;
    const char* swahili;
  } texts[] = {
      {Kind::NotBackup, "This is not a Zelvoran backup file.", "Hili si faili la backup ya Zelvoran."},
      {Kind::Newer, "This backup was made by a newer Zelvoran. Update the app and try again.",
       "Backup hii imetengenezwa na Zelvoran mpya zaidi. Sasisha app kisha ujaribu tena."},
      {Kind::WrongPassword, "This password does not open the backup.", "Nenosiri hili halifungui backup."},
      {Kind::Unreadable, "This backup could not be opened.", "Backup hii haikuweza kufunguliwa."},
  };
  for (const auto& t : texts) {
    // The language is set before each exception is made, so the texts hold whether they are picked
    // when it is made or when message() is called.
    appLanguage().setValue("en");
    EXPECT_EQ(BackupException(t.kind).message(), QString::fromUtf8(t.english));
    appLanguage().setValue("sw");
    EXPECT_EQ(BackupException(t.kind).message(), QString::fromUtf8(t.swahili));
  }
  // The language setting outlives this test, and the tests outside the fixture do not set it
  // themselves.
  appLanguage().setValue("en");
}

// The limit is inclusive: contents of exactly that many bytes inflate, and one byte less of room
// fails with tooLarge set. The flag tells that failure apart from damaged data.
TEST_F(BackupTest, InflatingStopsAtTheLimit) {
  EXPECT_EQ(kBackupInflateMax, qint64(512) * 1024 * 1024);
  const QByteArray zeros(4 * 1024 * 1024, '\0');
  const QByteArray packed = gzipBytes(zeros, 9);
  ASSERT_LT(packed.size(), 8 * 1024);  // a small file that inflates a thousand times over
  bool tooLarge = false;
  EXPECT_EQ(gunzipBytes(packed, zeros.size(), &tooLarge), zeros);
  EXPECT_FALSE(tooLarge);
  EXPECT_FALSE(gunzipBytes(packed, zeros.size() - 1, &tooLarge).has_value());
  EXPECT_TRUE(tooLarge);
  // The flag is still true from the call before, so this also shows that gunzipBytes clears it.
  // The 4 missing bytes are the length field that closes a gzip stream; without them the data
  // counts as damaged even though all of it could be inflated.
  EXPECT_FALSE(gunzipBytes(packed.left(packed.size() - 4), zeros.size(), &tooLarge).has_value());
  EXPECT_FALSE(tooLarge);
  // Even one byte behind the end of the stream makes the whole input invalid.
  EXPECT_FALSE(gunzipBytes(packed + "x", zeros.size(), &tooLarge).has_value());

  // A sealed bomb (a valid gzip of zeros beyond the limit) is no backup.
  const QByteArray bomb = sealedFile(zeros, true);
  // The 4 MiB of zeros meet a limit of 1 MiB. Zeros are not JSON either, but contents that merely
  // fail to parse end in Unreadable, so NotBackup shows that the limit came first.
  EXPECT_EQ(openFailure(bomb, "pass word", 1024 * 1024), BackupException::Kind::NotBackup);
  // Contents stored without gzip are held to the same limit.
  EXPECT_EQ(openFailure(sealedFile(zeros, false), "pass word", 1024 * 1024), BackupException::Kind::NotBackup);
}

// The reader bends instead of failing, but not in the same way for each member. A name or text
// that is no string is kept as its JSON text, 42 as "42" and the object as {"a":1}, while a time
// that is no string becomes empty. Messages that are missing or no list give a chat without lines.
TEST(BackupContentsReading, WhatTheWriterLeftOutReadsAsEmpty) {
  const Json contents = Json::parse(R"({
    "chats": [
      {"name": 42, "kind": "group"},
      {"name": "Mama", "kind": "direct", "messages": "none"},
      {"name": "Kazi", "kind": "channel", "messages": [
        {"at": "2026-03-01T08:00:00.000Z", "from": null, "text": "Created"},
        {"at": 5, "from": "Juma", "text": {"a": 1}},
        {"text": "no from"}
      ]}
    ]})");
  const BackupContents read = backupContentsOf(contents);
  EXPECT_EQ(read.accountName, "");
  EXPECT_EQ(read.madeAt, "");
  ASSERT_EQ(read.chats.size(), 3u);
  EXPECT_EQ(read.chats[0].name, "42");
  EXPECT_TRUE(read.chats[0].messages.empty());
  EXPECT_TRUE(read.chats[1].messages.empty());
  const auto& lines = read.chats[2].messages;
  ASSERT_EQ(lines.size(), 3u);
  // A null sender and a missing one read the same, as no sender, which is different from an empty
  // name.
  EXPECT_FALSE(lines[0].from.has_value());
  EXPECT_EQ(lines[1].from, "Juma");
  EXPECT_EQ(lines[1].at, "");
  EXPECT_EQ(lines[1].text, R"({"a":1})");
  EXPECT_FALSE(lines[2].from.has_value());
  EXPECT_TRUE(backupContentsOf(Json::object()).chats.empty());
}

// ---- the fake server's account actions ----

TEST_F(BackupTest, TheServerKeepsAccountActions) {
  ZeloApi& api = amina().core->api();
  server_.withWorld([&](dev::World& world) { world.userById(amina().id.toStdString())->password = "siri yangu"; });
  EXPECT_TRUE(failureOf<ApiException>(api.post("my_data", Json{{"password", "wrong"}})).has_value());
  const Json data = wait(api.post("my_data", Json{{"password", "siri yangu"}}))["data"];
  std::vector<std::string> keys;
  for (const auto& [name, value] : data.items()) keys.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::string>{"profile", "chats", "blocked", "devices", "michango", "duka", "payments"}));

  // The number is typed in the local form and comes back in the international one: spaces and the
  // leading 0 go, and +255 is put in front.
  const Json started = wait(api.post("phone_change_start", Json{{"password", "siri yangu"}, {"phone", "0713 999 888"}}));
  EXPECT_EQ(started["phone"], "+255713999888");
  const std::string code = dev::lastSmsCode(server_, "0713 999 888");
  ASSERT_EQ(code.size(), 6u);
  // Seven characters with a letter can never equal the six-character code, so this cannot pass by
  // chance. The refused attempt must not use up the ticket, since the next call finishes with the
  // same one.
  EXPECT_TRUE(failureOf<ApiException>(
                  api.post("phone_change_finish", Json{{"ticket", started["ticket"]}, {"code", "000000x"}}))
                  .has_value());
  const Json finished = wait(api.post("phone_change_finish", Json{{"ticket", started["ticket"]}, {"code", code}}));
  EXPECT_EQ(finished["me"]["phone"], "+255713999888");

  EXPECT_TRUE(failureOf<ApiException>(api.post("delete_account", Json{{"password", "wrong"}})).has_value());
  wait(api.post("delete_account", Json{{"password", "siri yangu"}}));
  // The old session must end with the account: the failure asks for a new sign-in, not just for
  // another password.
  const auto gone = failureOf<ApiException>(api.post("my_data", Json{{"password", "siri yangu"}}));
  ASSERT_TRUE(gone.has_value());
  EXPECT_TRUE(gone->signIn());
  // A client without a session, so that the refusal comes from the missing account and not from
  // the ended session.
  ZeloApi signIn(std::nullopt, base_);
  EXPECT_TRUE(failureOf<ApiException>(signIn.auth("login", Json{{"phone", "0713 999 888"}, {"password", "siri yangu"}}))
                  .has_value());
}

}  // namespace
}  // namespace zv
