// Media messages against the in-process fake server: sealing and uploading, payloads by kind, opening
// through the disk cache and the memory of opened media, cache trimming and data-use counts.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include "chat_core/chat_keys.h"
#include "chat_fixture.h"
#include "net/data_saver.h"
#include "net/media_cache.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "account/vault.h"

namespace zv {
namespace {

using test::failureOf;
using test::Person;
using test::wait;

constexpr qsizetype kFiveMiB = 5 * 1024 * 1024;

// Amina sends and Baraka receives, each through a core of their own, while the fake server's world
// can be read and changed directly. Vault storage, cache folder, cache limits and the byte counter
// are static, so TearDown resets them before the base fixture goes down.
class MediaTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    ASSERT_TRUE(dir_.isValid());
    MediaCache::setFolderForTests(dir_.filePath("media"));
  }
  void TearDown() override {
    // One test points this hook at DataUse::add; left in place, it would go on counting in later
    // tests.
    ZeloApi::countBytes = nullptr;
    MediaCache::setLimits({});
    MediaCache::setFolderForTests({});
    Vault::setStorage(nullptr);
    ChatFixture::TearDown();
  }

  // Runs the event loop until the condition holds (the disk cache is written without being awaited).
  static bool pumpUntil(const std::function<bool()>& condition) {
    // The condition is read once more after the loop, so a change made by the last round of events
    // still counts even if the deadline has passed.
    QDeadlineTimer deadline(test::kWaitDeadline);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
  }

  // Adds the group straight to the server's world without end-to-end sealing. The cores know
  // nothing of it until loaded() runs.
  QString plainGroup() {
    return server_.withWorld([&](dev::World& world) {
      dev::Conversation& made = dev::chatsOf(world).addConversation(
          "group", "Soko", false, {amina().id.toStdString(), baraka().id.toStdString()});
      return QString::fromStdString(made.id);
    });
  }

  // Loads both cores after the chat exists on the server, then hands the id back so the call can
  // wrap the one that makes the chat.
  QString loaded(const QString& chat) {
    wait(amina().core->load());
    wait(baraka().core->load());
    return chat;
  }

  // The first list names the members, the second those who hold the chat key. Here both people can
  // seal and open.
  QString sealedChat() { return loaded(conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()})); }

  // The value() call throws when the send gave no message, so a failed send ends the test here
  // instead of showing up later as odd data.
  ChatMessage sendMedia(const QString& chat, const QString& kind, const QByteArray& bytes, MediaExtras extras = {}) {
    return wait(amina().core->sendMedia(amina().core->thread(chat), kind, bytes, "application/octet-stream", extras))
        .value();
  }

  // The media of the last message Baraka received.
  ChatMedia received(const QString& chat) {
    // Baraka's core learns of new messages through check(); without it the thread would still end
    // at an older message.
    wait(baraka().core->check());
    return baraka().core->thread(chat)->messages.back().media.value();
  }

  QByteArray open(Person& person, const QString& chat, const ChatMedia& media) {
    return wait(person.core->openMedia(person.core->thread(chat), media));
  }

  std::string serverBytes(const QString& mediaId) {
    return server_.withWorld([&](dev::World& world) { return dev::chatsOf(world).media.at(mediaId.toStdString()).bytes; });
  }

  // The payload of the last stored message, opened with Amina's engine.
  Json lastPayload(const QString& chat) {
    // Takes the newest message of the whole server, whatever its chat, so call this right after
    // the send it is meant to look at. The message is copied out, so it can be used once withWorld
    // has returned.
    const dev::StoredMessage message = server_.withWorld([](dev::World& world) { return dev::chatsOf(world).messages.back(); });
    const QString body = QString::fromStdString(message.body);
    const ThreadPtr thread = amina().core->thread(chat);
    if (!thread->e2e()) return ZvCrypto::decodePlain(body);
    // The key version is read from the body itself, so the message opens with the key it was
    // sealed with.
    return ZvCrypto::decryptMessage(amina().core->_key(*thread, ZvCrypto::keyVersionOf(body)), chat, amina().id, body);
  }

  QTemporaryDir dir_;
};

TEST_F(MediaTest, AFiveMebibyteFileTravelsSealedBetweenTwoUsers) {
  const QString chat = sealedChat();
  const QByteArray bytes = ZvCrypto::randomBytes(kFiveMiB);
  ZeloApi::countBytes = DataUse::add;
  const qint64 mediaBefore = DataUse::mediaBytes(), otherBefore = DataUse::otherBytes();
  const ChatMessage sent = sendMedia(chat, "file", bytes, {.name = "ripoti.pdf"});
  // Sealing adds just the tag to the bytes. The IV travels in the message payload, which is why it
  // is not part of this size.
  const qint64 sealedSize = kFiveMiB + ZvCrypto::kTagSize;
  // The upload counts as media (its body and reply); the send as other data.
  EXPECT_GE(DataUse::mediaBytes() - mediaBefore, sealedSize);
  // The 200 bytes leave room for the upload's short reply. If the message send were counted as
  // media too, the check on other data below would fail.
  EXPECT_LT(DataUse::mediaBytes() - mediaBefore, sealedSize + 200);
  EXPECT_GT(DataUse::otherBytes(), otherBefore);

  const std::string uploaded = serverBytes(sent.media->mediaId);
  EXPECT_EQ(static_cast<qint64>(uploaded.size()), sealedSize);
  // Comparing the first 64 bytes is enough to show that the server did not receive the file as it
  // was.
  EXPECT_NE(QByteArray::fromStdString(uploaded.substr(0, 64)), bytes.left(64));
  const Json payload = lastPayload(chat);
  EXPECT_EQ(payload["size"], kFiveMiB);
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(payload["iv"])).size(), ZvCrypto::kIvSize);

  const ChatMedia media = received(chat);
  EXPECT_EQ(media.name, QString("ripoti.pdf"));
  EXPECT_EQ(media.size, kFiveMiB);
  EXPECT_EQ(media.keyVersion, 1);
  // Taken after check(), so the difference below is the download alone and can be compared
  // exactly.
  const qint64 beforeDownload = DataUse::mediaBytes();
  EXPECT_FALSE(baraka().core->isOpened(media));
  EXPECT_EQ(open(baraka(), chat, media), bytes);
  EXPECT_EQ(DataUse::mediaBytes() - beforeDownload, sealedSize);
  EXPECT_TRUE(baraka().core->isOpened(media));
  // The second open is answered from memory: the server's count of media requests stays at 1.
  EXPECT_EQ(open(baraka(), chat, media), bytes);
  EXPECT_EQ(server_.count("api", "media"), 1);

  // After a restart the sealed bytes come from the disk cache.
  ASSERT_TRUE(pumpUntil([&] { return MediaCache::has(media.mediaId); }));
  // A restart drops the memory of opened media, so the next open has to go to disk. The wait above
  // comes first because the cache write is not awaited and could otherwise still be under way.
  restart(baraka());
  wait(baraka().core->load());
  EXPECT_EQ(open(baraka(), chat, baraka().core->thread(chat)->messages.back().media.value()), bytes);
  EXPECT_EQ(server_.count("api", "media"), 1);
}

TEST_F(MediaTest, PayloadsCarryTheFieldsOfTheirKind) {
  const QString chat = sealedChat();
  using Keys = std::vector<std::string>;
  // The keys are compared as a list, so their order in the payload counts as well as their
  // presence.
  const Keys base{"t", "media", "iv", "mime", "caption"};
  const auto with = [&](Keys extra) {
    Keys keys = base;
    keys.insert(keys.end(), extra.begin(), extra.end());
    return keys;
  };
  // The last case asks for view once on a file and expects no "vo" key: that mark is left out for
  // files, while images and videos carry it.
  const struct {
    QString kind;
    MediaExtras extras;
    Keys keys;
  } cases[] = {
      {"image", {.caption = "Sokoni"}, base},
      {"image", {.forwarded = true, .viewOnce = true}, with({"fw", "vo"})},
      {"voice", {.duration = 7}, with({"duration"})},
      {"video", {.viewOnce = true}, with({"vo"})},
      {"file", {.name = "bei.xlsx"}, with({"name", "size"})},
      {"file", {.forwarded = true, .name = "a.txt", .viewOnce = true}, with({"name", "size", "fw"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.toStdString());
    sendMedia(chat, c.kind, "abc", c.extras);
    const Json payload = lastPayload(chat);
    Keys keys;
    for (const auto& item : payload.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(payload["t"], c.kind.toStdString());
    EXPECT_EQ(payload["caption"], c.extras.caption.toStdString());
    if (c.kind == "voice") { EXPECT_EQ(payload["duration"], 7); }
    if (c.kind == "file") { EXPECT_EQ(payload["size"], 3); }
  }
  // No MIME type is passed in for a picture sticker; the payload still has to say image/png.
  const ChatMessage sticker =
      wait(amina().core->sendPictureSticker(amina().core->thread(chat), QByteArray("\x89PNG", 4))).value();
  EXPECT_EQ(sticker.kind, QString("sticker"));
  EXPECT_EQ(lastPayload(chat)["mime"], "image/png");
}

TEST_F(MediaTest, WithoutEndToEndTheBytesGoPlainAndSkipTheDiskCache) {
  const QString group = loaded(plainGroup());
  const QByteArray bytes = "picha ya soko";
  const ChatMessage sent = sendMedia(group, "image", bytes);
  EXPECT_EQ(serverBytes(sent.media->mediaId), bytes.toStdString());
  EXPECT_TRUE(lastPayload(group)["iv"].is_null());

  const ChatMedia media = received(group);
  // The first open downloads and the second comes from memory, so the two make one request.
  EXPECT_EQ(open(baraka(), group, media), bytes);
  EXPECT_EQ(open(baraka(), group, media), bytes);
  EXPECT_EQ(server_.count("api", "media"), 1);
  restart(baraka());
  wait(baraka().core->load());
  EXPECT_EQ(open(baraka(), group, media), bytes);
  // With nothing on disk, the restart costs a second download. A sealed chat would have stayed at
  // one.
  EXPECT_EQ(server_.count("api", "media"), 2);
  EXPECT_FALSE(MediaCache::has(media.mediaId));
}

TEST_F(MediaTest, OpenedMediaKeepTheFortyFirstOpenedFirstOut) {
  const QString group = loaded(plainGroup());
  std::vector<ChatMedia> medias;
  // The 42 items go straight into the server's world with no messages around them. In a plain
  // group the media id is enough to open one, so the other fields of ChatMedia stay at their
  // defaults.
  for (int i = 0; i < 42; ++i) {
    const std::string id = "p" + std::to_string(i);
    server_.withWorld([&](dev::World& world) {
      dev::chatsOf(world).media[id] = {group.toStdString(), amina().id.toStdString(), "bytes " + id};
    });
    ChatMedia media;
    media.mediaId = QString::fromStdString(id);
    medias.push_back(media);
  }
  for (int i = 0; i < 40; ++i) open(baraka(), group, medias[i]);
  open(baraka(), group, medias[1]);  // a hit does not move an entry
  EXPECT_EQ(server_.count("api", "media"), 40);
  // The forty places are taken by p0 to p39, so p40 pushes out p0, the first one opened.
  open(baraka(), group, medias[40]);
  EXPECT_FALSE(baraka().core->isOpened(medias[0]));
  EXPECT_TRUE(baraka().core->isOpened(medias[1]));
  open(baraka(), group, medias[41]);
  // p1 goes although it was opened again a moment ago. If a hit moved an entry to the back, p2
  // would have gone instead.
  EXPECT_FALSE(baraka().core->isOpened(medias[1]));
  EXPECT_TRUE(baraka().core->isOpened(medias[41]));
  EXPECT_EQ(open(baraka(), group, medias[0]), QByteArray("bytes p0"));
  // 40 first opens, then p40 and p41, then p0 fetched again: 43. The repeated open of p1 adds
  // nothing.
  EXPECT_EQ(server_.count("api", "media"), 43);
}

TEST_F(MediaTest, DamagedCachedBytesAreFetchedAgainAndABadDownloadFails) {
  const QString chat = sealedChat();
  const QByteArray bytes = ZvCrypto::randomBytes(4096);
  sendMedia(chat, "image", bytes);
  const ChatMedia media = received(chat);
  // Spoils the disk copy before Baraka has opened the media, so the open finds an entry that
  // cannot be unsealed and has to turn to the server.
  wait(MediaCache::write(media.mediaId, "damaged"));
  EXPECT_EQ(open(baraka(), chat, media), bytes);
  EXPECT_EQ(server_.count("api", "media"), 1);
  // "damaged" is 7 bytes long, so a larger file means the fetched bytes have replaced it.
  ASSERT_TRUE(pumpUntil([&] {
    return MediaCache::has(media.mediaId) && QFile(dir_.filePath("media/" + media.mediaId)).size() > 7;
  }));

  // Bytes that do not open on the server: the key's failure, and nothing is cached.
  server_.withWorld([&](dev::World& world) { dev::chatsOf(world).media.at(media.mediaId.toStdString()).bytes[5] ^= 1; });
  // Both good copies have to go, the one on disk here and the one in memory with the restart;
  // either would hide the changed byte on the server.
  MediaCache::clear();
  restart(baraka());
  wait(baraka().core->load());
  const std::optional<ZvCryptoException> failure = failureOf<ZvCryptoException>(
      baraka().core->openMedia(baraka().core->thread(chat), baraka().core->thread(chat)->messages.back().media.value()));
  ASSERT_TRUE(failure.has_value());
  EXPECT_STREQ(failure->what(), kCannotOpen);
  EXPECT_FALSE(baraka().core->isOpened(media));
  // Gives a cache write that nobody awaits the chance to run, so that the next check would notice
  // one.
  QCoreApplication::processEvents();
  EXPECT_FALSE(MediaCache::has(media.mediaId));
}

TEST_F(MediaTest, TheDiskCacheDropsTheLeastRecentlyUsedMedia) {
  const QString chat = sealedChat();
  const qint64 sealed = 1000 + ZvCrypto::kTagSize;
  // Two sealed items fit under the upper limit with 10 bytes to spare. The third passes it, and
  // the lower limit has room for just one.
  MediaCache::setLimits({.largestFile = 10'000, .trimAbove = 2 * sealed + 10, .trimTo = sealed + 10});
  std::vector<ChatMedia> medias;
  for (int i = 0; i < 3; ++i) {
    sendMedia(chat, "image", ZvCrypto::randomBytes(1000));
    medias.push_back(received(chat));
  }
  for (const ChatMedia& media : medias) {
    open(baraka(), chat, media);
    // Each file must be on disk before the next is opened, so the order of use is the order of the
    // list.
    ASSERT_TRUE(pumpUntil([&] { return MediaCache::has(media.mediaId); }));
  }
  ASSERT_TRUE(pumpUntil([&] { return !MediaCache::has(medias[0].mediaId) && !MediaCache::has(medias[1].mediaId); }));
  EXPECT_EQ(MediaCache::size(), sealed);

  restart(baraka());
  wait(baraka().core->load());
  // The one item left on disk opens without a request after the restart; medias[0] was trimmed and
  // costs the fourth.
  open(baraka(), chat, medias[2]);
  EXPECT_EQ(server_.count("api", "media"), 3);
  open(baraka(), chat, medias[0]);
  EXPECT_EQ(server_.count("api", "media"), 4);
}

TEST_F(MediaTest, FailuresComeBeforeAnyMessage) {
  // Neema alone holds this chat's key, so Amina is a member who cannot seal anything for it yet.
  const QString locked = conversation("direct", {&amina(), &neema()}, {&neema()});
  const QString chat = sealedChat();
  const std::optional<ZvCryptoException> noKey = failureOf<ZvCryptoException>(
      amina().core->sendMedia(amina().core->thread(locked), "image", "abc", "image/png"));
  ASSERT_TRUE(noKey.has_value());
  EXPECT_EQ(noKey->message(), QString(kKeyWaiting));
  // The missing key is noticed before the bytes leave the device, so no upload is made.
  EXPECT_EQ(server_.count("api", "upload"), 0);

  server_.stop();
  for (const QString kind : {"image", "sticker"}) {
    const std::optional<ApiException> offline = failureOf<ApiException>(
        amina().core->sendMedia(amina().core->thread(chat), kind, "abc", "image/png"));
    ASSERT_TRUE(offline.has_value());
    // Status 0 marks a request that got no answer at all, as opposed to an error sent by the
    // server.
    EXPECT_EQ(offline->status(), 0);
  }
  // A media send that fails at the upload leaves no trace: nothing waits in the outbox to be tried
  // again, and no half-sent message shows in the thread.
  EXPECT_TRUE(amina().core->outbox().empty());
  EXPECT_TRUE(amina().core->thread(chat)->messages.empty());
}

}  // namespace
}  // namespace zv
