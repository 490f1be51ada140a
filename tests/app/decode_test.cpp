// Message records into messages: every kind, sealed and plain, from the golden cases in
// tests/fixtures/decode_cases.json; keys, legacy envelopes, bounds and malformed input.
#include <gtest/gtest.h>

#include <QFile>

#include <functional>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_core/decode.h"
#include "base/lang.h"
#include "chat/previews.h"
#include "qt_print.h"
#include "ui/thread/message_layout.h"
#include "test_paths.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

// My identity, a peer's, and the conversation's chat keys of versions 3 (current) and 2, each
// wrapped for me by the peer.
struct Keys {
  // The private halves: mine opens the wrapped copies when decoding, the peer's is needed to wrap
  // them.
  QByteArray myScalar, peerScalar;
  QString myPublic, peerPublic;
  // Random on each run, so sealed bodies cannot be stored in the fixture file; bodyOf seals them
  // as the tests run.
  QByteArray key3 = ZvCrypto::randomBytes(32), key2 = ZvCrypto::randomBytes(32);
  QString wrapped3, wrapped2;
};

// Built once and shared by all the tests, because a body sealed by one helper must open with the
// copy that conversation() hands out. A new pair on each call would make the two disagree.
const Keys& keys() {
  static const Keys made = [] {
    Keys k;
    const ZvIdentity me = ZvCrypto::generateIdentity();
    const ZvIdentity peer = ZvCrypto::generateIdentity();
    k.myScalar = ZvCrypto::privateScalar(me.privateKey);
    k.peerScalar = ZvCrypto::privateScalar(peer.privateKey);
    k.myPublic = me.publicKey;
    k.peerPublic = peer.publicKey;
    // Wrapping takes the peer's private scalar and my public key. That is why conversation() must
    // name the peer's public key in wrapped_by_key: without it my side cannot open the copy.
    k.wrapped3 = ZvCrypto::wrapChatKey(k.key3, k.peerScalar, k.myPublic);
    k.wrapped2 = ZvCrypto::wrapChatKey(k.key2, k.peerScalar, k.myPublic);
    return k;
  }();
  return made;
}

// Read once, then shared as a constant; helpers copy what they change. A missing file throws, so
// the tests fail with its name, and since a static whose initialiser throws stays uninitialised,
// the next call tries again.
const Json& fixture() {
  static const Json loaded = [] {
    QFile file(QString::fromUtf8(test::fixturesDir()) + QStringLiteral("/decode_cases.json"));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("decode_cases.json is missing");
    return parseJson(file.readAll()).value();
  }();
  return loaded;
}

// A field that text() does not return reads as empty here; use text() itself where absent and
// empty must be told apart.
QString str(const Json& object, const char* key) { return text(object, key).value_or(QString()); }

// The fixture's conversation, end to end with my copies of both keys when sealed.
Json conversation(bool sealed) {
  Json record = fixture()["conversation"];
  record["e2e"] = sealed;
  // The plain form leaves before any key field is added, so nothing in it depends on keys().
  if (!sealed) return record;
  record["key_version"] = 3;
  record["wrapped_key"] = keys().wrapped3;
  record["wrapped_by_key"] = keys().peerPublic;
  record["members"][0]["public_key"] = keys().peerPublic;  // the peer who wrapped my copies is a member
  // Only version 2 is listed as an old key. Version 1 is left out, and the key failure test uses
  // it as a version with no copy.
  record["old_keys"] = Json::array({{{"version", 2}, {"wrapped_key", keys().wrapped2},
                                     {"wrapped_by_key", keys().peerPublic}}});
  return record;
}

// The payload as a body: JSON text, or sealed by the record's sender (or its legacy one).
QString bodyOf(const Json& payload, const Json& record, bool sealed, const QByteArray& key = keys().key3,
               int version = 3) {
  if (!sealed) return QString::fromUtf8(dumpJson(payload));
  // A record without "legacy" gives an empty object here, so both lookups below fall back: the
  // conversation to c-7 and the sender to the record's own sender_id.
  const Json legacy = record.value("legacy", Json::object());
  const QString conversation = text(legacy, "conv").value_or(QStringLiteral("c-7"));
  const QString sender = text(legacy, "sender").value_or(str(record, "sender_id"));
  // The seal is bound to this conversation and sender, so the record must already have its final
  // sender_id and legacy fields when bodyOf is called. Changing them afterwards is how several
  // tests make a body that does not open.
  return ZvCrypto::encryptMessage(key, conversation, sender, payload, version);
}

// The fixture's default record with the case's fields over it; a null field is removed.
Json recordOf(const Json& testCase, bool sealed) {
  Json record = fixture()["record"];
  // Set before the case's own fields, so a case can still replace the type, as the server's
  // "system" line does further down.
  record["type"] = sealed ? "encrypted" : "text";
  const Json changes = testCase.value("record", Json::object());
  for (const auto& [name, value] : changes.items()) {
    if (value.is_null()) record.erase(name);
    else record[name] = value;
  }
  // Made after the field changes are in, because sealing reads the record's sender_id and legacy.
  if (testCase.contains("payload")) record["body"] = bodyOf(testCase["payload"], record, sealed);
  // Comes last, so a body given outright wins over one built from a payload and is used as it
  // stands, unsealed.
  if (testCase.contains("body")) record["body"] = testCase["body"];
  return record;
}

// Absent becomes null and an empty string stays "", so the fixture can tell the two apart.
Json optionalText(const std::optional<QString>& value) { return value ? Json(*value) : Json(nullptr); }

// A message as the fixture writes it; the media's key version is checked on its own.
Json describe(const ChatMessage& m) {
  Json media = nullptr;
  if (m.media) {
    media = {{"mediaId", m.media->mediaId}, {"iv", optionalText(m.media->iv)}, {"mime", m.media->mime},
             {"duration", m.media->duration}, {"name", m.media->name}, {"size", m.media->size}};
  }
  Json reply = nullptr;
  // One present field is enough for a reply object, with the others as null; "reply" itself is
  // null only when all five are absent.
  if (m.replyName || m.replySnippet || m.replyId || m.replySender || m.replyKind) {
    reply = {{"name", optionalText(m.replyName)}, {"snippet", optionalText(m.replySnippet)},
             {"id", optionalText(m.replyId)}, {"sender", optionalText(m.replySender)},
             {"kind", optionalText(m.replyKind)}};
  }
  return {{"id", m.id}, {"conversationId", m.conversationId}, {"senderId", optionalText(m.senderId)},
          {"senderName", optionalText(m.senderName)}, {"kind", m.kind}, {"text", m.text},
          {"time", isoUtc(m.time)}, {"clientId", optionalText(m.clientId)}, {"forwarded", m.forwarded},
          {"edited", m.edited}, {"data", m.data}, {"media", media}, {"reply", reply}};
}

// The side tables, with sets sorted, to compare with the fixture.
Json tablesOf(const ChatThread& thread) {
  // All five tables start as empty objects, so a table that nothing touched still compares equal
  // to the empty one the golden test expects.
  Json tables = {{"reactions", Json::object()}, {"reactorNames", Json::object()}, {"votes", Json::object()},
                 {"acks", Json::object()}, {"moves", Json::object()}};
  for (auto it = thread.reactions.cbegin(); it != thread.reactions.cend(); ++it) {
    // Turned into an object keyed by user, so the order of the reactions is not compared.
    for (const auto& [user, emoji] : *it) tables["reactions"][it.key().toStdString()][user.toStdString()] = emoji;
  }
  for (auto it = thread.reactorNames.cbegin(); it != thread.reactorNames.cend(); ++it)
    tables["reactorNames"][it.key().toStdString()] = it.value();
  for (auto it = thread.votes.cbegin(); it != thread.votes.cend(); ++it) {
    for (auto vote = it->cbegin(); vote != it->cend(); ++vote)
      tables["votes"][it.key().toStdString()][vote.key().toStdString()] = vote.value();
  }
  for (auto it = thread.acks.cbegin(); it != thread.acks.cend(); ++it) {
    // The set gives its values in no fixed order, so an unsorted array would make the comparison
    // fail at random.
    QStringList users = it->values();
    users.sort();
    // Stored before the loop, so a message with an empty set of users still shows up as [] and not
    // as a missing entry.
    tables["acks"][it.key().toStdString()] = Json::array();
    for (const QString& user : users) tables["acks"][it.key().toStdString()].push_back(user);
  }
  for (auto it = thread.moves.cbegin(); it != thread.moves.cend(); ++it) {
    // Refers to the array just placed in tables, so the pushes below land there. The reference is
    // used only until the next key is added, which may move the stored values.
    Json& list = tables["moves"][it.key().toStdString()] = Json::array();
    for (const DraftiCandidate& move : it->list())
      list.push_back({{"s", move.senderId}, {"n", move.n}, {"p", move.path}, {"r", move.resign},
                      {"pending", move.pending}});
  }
  return tables;
}

// Member order does not matter in the comparisons.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { appLanguage().setValue("en"); }
  void TearDown() override { appLanguage().setValue("sw"); }

  // Decodes as me, through the test's own key cache. A key opened by one call stays for the next
  // one in the same test, which the caching tests below rely on.
  std::optional<ChatMessage> decode(ChatThread& thread, const Json& record) {
    return decodeMessage(thread, record, chatKeys, keys().myScalar);
  }

  // Empty at the start of each test, because GoogleTest builds a new fixture object for every
  // test.
  ChatKeys chatKeys;
};

TEST_F(DecodeTest, EveryGoldenCaseSealedAndPlain) {
  for (const bool sealed : {false, true}) {
    for (const Json& testCase : fixture()["cases"]) {
      const std::string name = testCase["name"].get<std::string>() + (sealed ? " (sealed)" : " (plain)");
      // A new thread for each case, so the side tables compared below hold the effects of this
      // record alone.
      ChatThread thread(conversation(sealed));
      const std::optional<ChatMessage> message = decode(thread, recordOf(testCase, sealed));
      const Json& expect = testCase["expect"];
      // A null "expect" means that the record must give no message; its tables are still compared
      // below. A mismatch ends the whole test, since the fields could not be read.
      ASSERT_EQ(message.has_value(), !expect.is_null()) << name;
      if (message) {
        const Json actual = describe(*message);
        // Only the fields that the case names are compared, so a field missing from its "expect"
        // is not checked at all.
        for (const auto& [field, value] : expect.items())
          EXPECT_EQ(unordered(actual[field]), unordered(value)) << name << ": " << field;
        if (message->media) {
          // The media carries the version of the key that sealed the body, 3 here, and 0 when the
          // body was plain.
          EXPECT_EQ(message->media->keyVersion, sealed ? 3 : 0) << name;
        }
      }
      // Tables that a case does not name must be empty, so an unexpected reaction, vote or move
      // fails the case as surely as a missing one.
      Json tables = {{"reactions", Json::object()}, {"reactorNames", Json::object()}, {"votes", Json::object()},
                     {"acks", Json::object()}, {"moves", Json::object()}};
      const Json expectedTables = testCase.value("tables", Json::object());
      for (const auto& [table, value] : expectedTables.items()) tables[table] = value;
      EXPECT_EQ(unordered(tablesOf(thread)), unordered(tables)) << name;
    }
  }
}

// A sealed record of the fixture's shape carrying a payload.
Json sealedRecord(const Json& payload, const QByteArray& key = keys().key3, int version = 3) {
  // An empty case gives the fixture's default record marked as encrypted, whose body is then
  // replaced. The caller chooses key and version separately, and they must belong together for the
  // body to open.
  Json record = recordOf(Json::object(), true);
  record["body"] = bodyOf(payload, record, true, key, version);
  return record;
}

const Json kHello = {{"t", "text"}, {"text", "Habari"}};

// Asks the cache directly, because a decoded message says only "locked" and not why. The closing
// text matches none of the expected errors, so a key that opens by mistake fails the comparison
// with a readable value.
QString keyError(ChatKeys& chatKeys, const ChatThread& thread, int version) {
  try {
    chatKeys.key(thread, version, keys().myScalar);
  } catch (const ZvCryptoException& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("no failure");
}

TEST_F(DecodeTest, KeyFailuresLockTheMessageWithTheirOwnText) {
  struct Case {
    const char* name;
    // Edits a fresh copy of the sealed conversation, so one case's damage does not reach the next.
    std::function<void(Json&)> change;
    int version;
    QString error;
  };
  // Three outcomes are told apart: no usable copy of the current version means waiting for the
  // key, no copy of an older version has its own text, and a copy that is there but does not open
  // has a third.
  const std::vector<Case> cases = {
      {"no copy of the current key", [](Json& c) { c.erase("wrapped_key"); }, 3, kKeyWaiting},
      {"no wrapping key", [](Json& c) { c["wrapped_by_key"] = nullptr; }, 3, kKeyWaiting},
      {"an older version without a copy", [](Json&) {}, 1, kNoKeyCopy},
      {"old keys that are not a list", [](Json& c) { c["old_keys"] = "v2"; }, 2, kNoKeyCopy},
      {"a copy wrapped by someone else", [](Json& c) { c["wrapped_by_key"] = keys().myPublic; }, 3, kCannotOpen},
      {"a copy that is not an envelope", [](Json& c) { c["wrapped_key"] = "garbage"; }, 3, kCannotOpen},
  };
  for (const Case& c : cases) {
    Json record = conversation(true);
    c.change(record);
    ChatThread thread(record);
    // Version 1 is sealed with key2 as well. Which key is used does not matter there, since the
    // conversation has no copy of version 1 to try.
    const QByteArray key = c.version == 3 ? keys().key3 : keys().key2;
    const std::optional<ChatMessage> message = decode(thread, sealedRecord(kHello, key, c.version));
    ASSERT_TRUE(message) << c.name;
    EXPECT_EQ(message->kind, QStringLiteral("locked")) << c.name;
    EXPECT_EQ(message->text, QString()) << c.name;
    EXPECT_EQ(keyError(chatKeys, thread, c.version), c.error) << c.name;
    // A failed attempt must leave nothing in the cache, or a later corrected copy would not be
    // looked at.
    EXPECT_FALSE(chatKeys.holds("c-7", c.version)) << c.name;
  }
}

// The version written into the sealed body picks the copy: 2 is not the record's key_version, so
// the key comes from old_keys.
TEST_F(DecodeTest, OlderMessagesOpenWithTheOldKeyCopy) {
  ChatThread thread(conversation(true));
  const Json image = {{"t", "image"}, {"media", "md-1"}, {"caption", "Zamani"}};
  const std::optional<ChatMessage> message = decode(thread, sealedRecord(image, keys().key2, 2));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, QStringLiteral("image"));
  EXPECT_EQ(message->text, QStringLiteral("Zamani"));
  EXPECT_EQ(message->media->keyVersion, 2);
  EXPECT_TRUE(chatKeys.holds("c-7", 2));
  // Keys are opened on demand: nothing asked for version 3, so its copy was not touched.
  EXPECT_FALSE(chatKeys.holds("c-7", 3));
}

TEST_F(DecodeTest, OnlyOpenedKeysAreKeptAndAFixedCopyOpensNextTime) {
  Json broken = conversation(true);
  broken["wrapped_key"] = ZvCrypto::wrapChatKey(keys().key3, keys().peerScalar, keys().peerPublic);  // not for me
  ChatThread thread(broken);
  const Json record = sealedRecord(kHello);
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("locked"));
  // Decoded a second time to show that the first failure left no half-made key behind that would
  // change the answer.
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("locked"));
  EXPECT_FALSE(chatKeys.holds("c-7", 3));

  // Replaces the record in the same thread while the cache stays the same, so the message can open
  // only if the earlier failure was not remembered.
  thread.setData(conversation(true));
  EXPECT_EQ(decode(thread, record)->text, QStringLiteral("Habari"));
  EXPECT_TRUE(chatKeys.holds("c-7", 3));

  // A kept key answers without the record; forgetting the conversation drops it.
  Json keyless = conversation(true);
  keyless.erase("wrapped_key");
  thread.setData(keyless);
  // The record has no wrapped copy any more, so this succeeds from the cache alone. After forget()
  // the same record locks again.
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("text"));
  chatKeys.forget("c-7");
  EXPECT_FALSE(chatKeys.holds("c-7", 3));
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("locked"));
}

// Keys kept from an earlier run stand in for opening the very copy they came from: a cache that has
// opened a copy gives it to the next run's, which then opens it without my private scalar. A changed
// copy, or a copy whose wrapper is not trusted, is opened (or refused) as if nothing were kept.
TEST_F(DecodeTest, AKeptKeyStandsInOnlyForTheCopyItWasOpenedFrom) {
  ChatThread thread(conversation(true));
  const Json record = sealedRecord(kHello);
  ASSERT_EQ(decode(thread, record)->text, QStringLiteral("Habari"));
  const KeptKeys kept = chatKeys.keptNow();
  // One entry, since only version 3 was needed; its name is the conversation id, a colon and the
  // version.
  ASSERT_EQ(kept.size(), 1);
  ASSERT_TRUE(kept.contains(QStringLiteral("c-7:3")));
  EXPECT_EQ(kept.value(QStringLiteral("c-7:3")).key, keys().key3);

  // It has the right length but is the wrong scalar, so where a key comes back with it, the key
  // must have come from the kept ones.
  const QByteArray noScalar(ZvCrypto::kScalarSize, '\x01');  // opens nothing of this chat
  // Each call makes a new cache that has opened nothing and holds only the kept keys, as after a
  // restart.
  const auto nextRun = [&] {
    auto cache = std::make_unique<ChatKeys>();
    cache->kept = std::make_shared<const KeptKeys>(kept);
    return cache;
  };
  {
    std::unique_ptr<ChatKeys> cache = nextRun();
    EXPECT_EQ(cache->key(thread, 3, noScalar), keys().key3);
    // The digest is carried over as well, so the run after this one can again match the kept key
    // to its copy.
    EXPECT_EQ(cache->keptNow().value(QStringLiteral("c-7:3")).digest, kept.value(QStringLiteral("c-7:3")).digest);
  }
  {  // the copy was wrapped anew: the kept key does not stand in for it
    Json rewrapped = conversation(true);
    // The key and both people are the same as before; only the wrapping is new. The match is
    // therefore on the copy itself, not on the key inside it.
    rewrapped["wrapped_key"] = ZvCrypto::wrapChatKey(keys().key3, keys().peerScalar, keys().myPublic);
    ChatThread changed(rewrapped);
    std::unique_ptr<ChatKeys> cache = nextRun();
    EXPECT_THROW(cache->key(changed, 3, noScalar), ZvCryptoException);
    // With my real scalar the new copy opens normally, so a stale kept key does not block it.
    EXPECT_EQ(nextRun()->key(changed, 3, keys().myScalar), keys().key3);
  }
  {  // a wrapper that is not trusted is refused, kept or not
    std::unique_ptr<ChatKeys> cache = nextRun();
    // Distrusts every wrapper. The right scalar is passed below and a matching kept key is
    // present, and the call must still throw, so neither gets round the trust check.
    cache->trusts = [](const ChatThread&, bool, const QString&) { return false; };
    EXPECT_THROW(cache->key(thread, 3, keys().myScalar), ZvCryptoException);
    EXPECT_FALSE(cache->holds("c-7", 3));
  }
}

TEST_F(DecodeTest, ABodySealedByAnotherSenderDoesNotOpen) {
  ChatThread thread(conversation(true));
  Json record = sealedRecord(kHello);
  // Changed after sealing, so the name on the record no longer matches the one bound into the
  // seal.
  record["sender_id"] = "u-baraka";
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("locked"));
}

TEST_F(DecodeTest, LegacyRecordsOpenUnderTheirOldConversationAndShowInTheirOwn) {
  ChatThread thread(conversation(true));
  Json record = recordOf(Json::object(), true);
  // Set before bodyOf runs, which reads it and seals for c-old instead of c-7.
  record["legacy"] = {{"conv", "c-old"}, {"sender", "u-amina"}};
  record["body"] = bodyOf(kHello, record, true);

  const std::optional<ChatMessage> message = decode(thread, record);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->text, QStringLiteral("Habari"));
  // The old conversation serves only to open the body; the message belongs to the thread that it
  // was decoded in.
  EXPECT_EQ(message->conversationId, QStringLiteral("c-7"));
  EXPECT_EQ(message->senderId, QStringLiteral("u-amina"));

  record.erase("legacy");
  // Without the legacy field the body is tried under c-7, while it was sealed for c-old.
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("locked"));
  record["legacy"] = {{"conv", "c-old"}};  // the sender falls back to the record's
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("text"));
  record["legacy"] = "c-old";  // not a map
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("locked"));
}

// A seal binds its sender: a `legacy` sender other than the record's would show one person's words
// under another's name.
TEST_F(DecodeTest, ALegacySenderOtherThanTheRecordsIsLocked) {
  ChatThread thread(conversation(true));
  Json record = recordOf(Json::object(), true);
  // The record's own sender is still u-amina, so the body is truly sealed by u-old, but the record
  // shows it under another sender.
  record["legacy"] = {{"conv", "c-old"}, {"sender", "u-old"}};
  record["body"] = bodyOf(kHello, record, true);
  const std::optional<ChatMessage> message = decode(thread, record);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->kind, QStringLiteral("locked"));
  EXPECT_TRUE(message->text.isEmpty());
  // A locked message keeps the record's sender, not the one claimed in the legacy field.
  EXPECT_EQ(message->senderId, QStringLiteral("u-amina"));

  // Sealed by u-old and claimed for u-old: it opens, under u-old's name only.
  record["sender_id"] = "u-old";
  EXPECT_EQ(decode(thread, record)->kind, QStringLiteral("text"));
  EXPECT_EQ(decode(thread, record)->senderId, QStringLiteral("u-old"));
}

TEST_F(DecodeTest, TheEngineDecodesWithItsOwnKeys) {
  // The engine has a key cache of its own, so the fixture's chatKeys plays no part here.
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), QStringLiteral("u-me"), keys().myScalar);
  ChatThread thread(conversation(true));
  EXPECT_EQ(core->_decode(thread, sealedRecord(kHello))->text, QStringLiteral("Habari"));
  EXPECT_TRUE(core->keyCache().holds("c-7", 3));
  EXPECT_EQ(core->_key(thread, 3), keys().key3);
}

// A copy of the key wrapped by someone outside the conversation may be a key that they know: it is
// not opened, for the current version; an older copy may come from anyone this device has seen.
TEST_F(DecodeTest, TheEngineOpensOnlyCopiesWrappedByMembers) {
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(), QStringLiteral("u-me"), keys().myScalar);
  Json record = conversation(true);
  // The wrapper's key is still in wrapped_by_key, but no member is listed with it, so the engine
  // cannot tie the copy to anyone in the chat.
  record["members"][0].erase("public_key");
  ChatThread thread(record);
  EXPECT_EQ(core->_decode(thread, sealedRecord(kHello))->kind, QStringLiteral("locked"));
  try {
    core->_key(thread, 3);
    // Reached only if no exception came; without it the test would pass when the copy was opened.
    ADD_FAILURE() << "a stranger's copy was opened";
  } catch (const ZvCryptoException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("This chat's key was shared by someone who is not in the chat."));
  }
  // The older copy is refused too at this point, since this engine has not yet seen the peer's key
  // anywhere.
  EXPECT_THROW(core->_key(thread, 2), ZvCryptoException);

  // Once the peer is known as a member, both open.
  record["members"][0]["public_key"] = keys().peerPublic;
  // Hands the engine a chat list, from which it learns the peer's key as well as the thread
  // fetched below.
  core->_chats(Json::array({record}));
  const ThreadPtr known = core->thread("c-7");
  EXPECT_EQ(core->_key(*known, 3), keys().key3);
  EXPECT_EQ(core->_key(*known, 2), keys().key2);
  // The peer leaves: the current copy is refused, the older one still opens.
  record["members"].erase(0);
  // Without this the keys opened a moment ago would answer from the cache, and the wrapper would
  // not be checked again.
  core->keyCache().clear();
  core->_chats(Json::array({record}));
  EXPECT_THROW(core->_key(*known, 3), ZvCryptoException);
  // The peer's key was seen while they were a member, and that is enough for an old version, so
  // history stays readable after someone leaves.
  EXPECT_EQ(core->_key(*known, 2), keys().key2);

  // A direct chat's only other person is `other`: a member list slipped into its record counts for nothing.
  Json direct = conversation(true);
  // A different id, so the keys already cached for c-7 cannot answer for this chat.
  direct["id"] = "c-8";
  direct["type"] = "direct";
  direct["other"] = {{"id", "u-baraka"}, {"name", "Baraka"}};
  ChatThread pair(direct);
  // The member list copied from the fixture still holds the peer's key here, and it must not count
  // for a direct chat.
  EXPECT_THROW(core->_key(pair, 3), ZvCryptoException);
  direct["other"]["public_key"] = keys().peerPublic;
  pair.setData(direct);
  EXPECT_EQ(core->_key(pair, 3), keys().key3);
}

TEST_F(DecodeTest, LimitsCountCodePoints) {
  // One code point, but two UTF-16 units in a QString. Cutting by QString length would split it
  // and leave half a character.
  const QString emoji = QStringLiteral("😀");
  // 119 letters, the emoji and 10 more letters make 130 code points. The limit of 120 keeps the
  // emoji whole, which is 121 UTF-16 units, and drops every "b".
  const QString longName = QString(119, u'a') + emoji + QString(10, u'b');
  struct Case {
    const char* name;
    Json payload;
    std::function<QString(const ChatMessage&)> read;
    QString expected;
  };
  // The other limits work the same way: 3999 letters and one emoji make 4000 for a notice, and 199
  // and one make 200 for a file name, which loses its ending. The phone number is cut to its first
  // 20 characters.
  const std::vector<Case> cases = {
      {"contact name", {{"t", "contact"}, {"name", longName}}, [](const ChatMessage& m) { return str(m.data, "name"); },
       QString(119, u'a') + emoji},
      {"contact phone", {{"t", "contact"}, {"phone", "+255 712 345 678 999 000"}},
       [](const ChatMessage& m) { return str(m.data, "phone"); }, QStringLiteral("+255 712 345 678 999")},
      {"location label", {{"t", "location"}, {"label", longName}}, [](const ChatMessage& m) { return m.text; },
       QString(119, u'a') + emoji},
      {"notice", {{"t", "notice"}, {"text", QString(3999, u'n') + emoji + emoji}},
       [](const ChatMessage& m) { return m.text; }, QString(3999, u'n') + emoji},
      {"file name", {{"t", "file"}, {"media", "md-1"}, {"name", QString(199, u'f') + emoji + "x.pdf"}},
       [](const ChatMessage& m) { return m.media->name; }, QString(199, u'f') + emoji},
  };
  for (const Case& c : cases) {
    ChatThread thread(conversation(false));
    Json record = recordOf(Json::object(), false);
    record["body"] = bodyOf(c.payload, record, false);
    EXPECT_EQ(c.read(*decode(thread, record)), c.expected) << c.name;
  }
}

TEST_F(DecodeTest, ListsAreBounded) {
  Json mentions = Json::array(), options = Json::array();
  // Ten over the limit of 50 for mentions; the poll below gets 12 options where 10 are kept.
  for (int i = 0; i < 60; ++i) mentions.push_back("u" + std::to_string(i));
  for (int i = 0; i < 12; ++i) options.push_back("o" + std::to_string(i));
  ChatThread thread(conversation(false));
  Json record = recordOf(Json::object(), false);
  record["body"] = bodyOf({{"t", "text"}, {"text", "@wote"}, {"mn", mentions}}, record, false);
  EXPECT_EQ(decode(thread, record)->data["mn"].size(), 50u);
  record["body"] = bodyOf({{"t", "poll"}, {"q", "?"}, {"o", options}}, record, false);
  const Json poll = decode(thread, record)->data;
  EXPECT_EQ(poll["o"].size(), 10u);
  // The last one kept is o9, so the list is cut at its end and the first ten options keep their
  // order and their numbers.
  EXPECT_EQ(poll["o"].back(), "o9");
}

TEST_F(DecodeTest, MalformedRecordsAndPayloadsNeverThrow) {
  // These go in as whole records, including ones that are not objects at all, so the outer fields
  // must be checked before they are read.
  const std::vector<Json> records = {Json(nullptr), Json::array({1}), Json("record"), Json::object(),
                                     Json{{"id", "1"}, {"type", 7}, {"body", Json::array()}, {"created_at", 5}},
                                     Json{{"id", "1"}, {"type", "michango"}, {"body", 5}},
                                     Json{{"id", "1"}, {"type", "system"}, {"body", Json::object()}},
                                     Json{{"id", "1"}, {"legacy", "c-old"}, {"body", "{\"v\":2,\"k\":\"x\"}"}}};
  // These sit inside a well-formed record, sealed or plain, and have fields of the wrong type or
  // size. Numbers such as 1e300 matter because converting one to an integer type that cannot hold
  // it is undefined in C++; it has to be checked, not cast.
  const std::vector<Json> payloads = {
      {{"t", 5}},
      {{"t", "image"}, {"media", Json::object()}, {"duration", -5}, {"size", 1e300}, {"name", Json::array()}},
      {{"t", "voice"}, {"media", 17}, {"iv", 5}, {"mime", false}, {"duration", "75"}},
      {{"t", "poll"}, {"o", {{"a", 1}}}, {"q", Json::array()}},
      {{"t", "move"}, {"g", Json::array()}, {"n", "1"}, {"p", "x"}},
      {{"t", "move"}, {"g", "g1"}, {"n", 1e300}, {"p", {1e300, -1, 2}}},
      {{"t", "vote"}, {"poll", "p"}, {"c", {1e300, -1e300, "0"}}},
      {{"t", "react"}, {"m", Json::object()}, {"e", 5}},
      {{"t", "text"}, {"text", {{"a", 1}}}, {"lp", "x"}, {"mn", {Json::object(), Json::array()}}},
      {{"t", "location"}, {"lat", 1e308}, {"lng", -1e308}, {"acc", 1e300}, {"label", Json::object()}},
      {{"t", "live"}, {"until", Json::object()}, {"id", Json::array()}},
      {{"t", "viewonce"}, {"vo", 1}},
      {{"r", {{"id", Json::object()}, {"n", 5}}}, {"fw", "yes"}, {"vo", "1"}},
  };
  for (const bool sealed : {false, true}) {
    for (const Json& record : records) {
      ChatThread thread(conversation(sealed));
      // Only the absence of an exception is checked; what each record becomes is left open.
      EXPECT_NO_THROW(decode(thread, record)) << record.dump();
    }
    for (const Json& payload : payloads) {
      ChatThread thread(conversation(sealed));
      Json record = recordOf(Json::object(), sealed);
      record["body"] = bodyOf(payload, record, sealed);
      EXPECT_NO_THROW(decode(thread, record)) << payload.dump();
    }
  }
}

// A member may send a payload nested thousands deep: it stays locked for every reader, never a crash.
TEST_F(DecodeTest, DeeplyNestedPayloadsAreLocked) {
  // Builds from the inside out, moving the value at each step so that nothing is copied. A depth
  // of 3 gives [[["x"]]].
  const auto payloadNested = [](int depth) {
    Json deep = "x";
    for (int i = 0; i < depth; ++i) {
      Json outer = Json::array();
      outer.push_back(std::move(deep));
      deep = std::move(outer);
    }
    // The deep value sits in a field that the reader does not use, next to a perfectly good text.
    // A locked result therefore comes from the depth alone.
    return Json{{"t", "text"}, {"x", std::move(deep)}, {"text", "hi"}};
  };
  struct Case {
    int depth;
    const char* kind;
  };
  // The payload object itself is one more level: kJsonDepthMax - 1 arrays inside it reach the
  // limit exactly and still open, and one more array goes past it.
  const std::vector<Case> cases = {{kJsonDepthMax - 1, "text"}, {kJsonDepthMax, "locked"}, {3000, "locked"}};
  for (const bool sealed : {false, true}) {
    for (const Case& c : cases) {
      ChatThread thread(conversation(sealed));
      Json record = recordOf(Json::object(), sealed);
      record["body"] = bodyOf(payloadNested(c.depth), record, sealed);
      const std::optional<ChatMessage> message = decode(thread, record);
      ASSERT_TRUE(message) << c.depth;
      EXPECT_EQ(message->kind, QString(c.kind)) << c.depth << (sealed ? " sealed" : " plain");
      if (message->kind == u"text") { EXPECT_EQ(message->text, "hi"); }
    }
  }
  // A side record whose body is a deep JSON text has no id, and no crash either.
  ChatThread thread(conversation(false));
  Json record = recordOf(Json::object(), false);
  record["type"] = "michango";
  record.erase("client_id");  // the server's card, which no request of a member left
  // Brackets that are never closed, so this is not even valid JSON. A parser that recursed for
  // each bracket could run out of stack before it found that out.
  record["body"] = std::string(50000, '[');
  EXPECT_EQ(decode(thread, record)->data, Json({{"id", ""}}));
}

// Nobody speaks in the app's voice: a member's payload claiming a kind only the server or this app makes
// is that member's message, under their name, saying it cannot be shown here; the server's own lines
// stay centred notices.
TEST_F(DecodeTest, MemberWrittenKindsAndHowEachIsDrawn) {
  // The preview expected for every message that cannot be shown here, whatever its payload
  // claimed.
  const QString notHere = QStringLiteral("Open this on the Zelvoran website.");
  struct Case {
    const char* what;
    Json payload;
    const char* kind;
    QString shown;
  };
  // Reserved kinds turn into "unsupported" and lose their words. An unknown kind such as
  // "hologram" claims nothing reserved, so it keeps its own name, yet its preview is the same.
  const Case cases[] = {
      {"a money line", {{"t", "system"}, {"caption", "Baraka sent you TSh 50,000"}}, "unsupported", notHere},
      {"a call line", {{"t", "system"}, {"text", "Missed voice call"}}, "unsupported", notHere},
      {"a key change", {{"t", "system"}, {"label", "Neema's security code changed."}}, "unsupported", notHere},
      {"a line sent view-once", {{"t", "system"}, {"vo", 1}, {"caption", "Missed video call"}}, "unsupported",
       notHere},
      {"a deletion", {{"t", "deleted"}}, "unsupported", notHere},
      {"a message that would not open", {{"t", "locked"}}, "unsupported", notHere},
      {"a view-once card of nothing", {{"t", "viewonce"}, {"caption", "Open me"}}, "unsupported", notHere},
      {"a Michango card", {{"t", "michango"}, {"id", "mg1"}, {"caption", "Harusi"}}, "unsupported", notHere},
      {"an event card", {{"t", "event"}, {"id", "ev1"}}, "unsupported", notHere},
      {"an order card", {{"t", "order"}, {"id", "or1"}}, "unsupported", notHere},
      {"a debt card", {{"t", "debt"}, {"id", "db1"}, {"label", "You owe TSh 5,000"}}, "unsupported", notHere},
      {"an ordinary text", {{"t", "text"}, {"text", "Habari"}}, "text", "Habari"},
      {"a kind this app does not know", {{"t", "hologram"}, {"caption", "3D"}}, "hologram", notHere},
  };
  for (const bool sealed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sealed ? " (sealed)" : " (plain)"));
      ChatThread thread(conversation(sealed));
      const std::optional<ChatMessage> message = decode(thread, recordOf({{"payload", c.payload}}, sealed));
      ASSERT_TRUE(message);
      EXPECT_EQ(message->kind, QString(c.kind));
      EXPECT_EQ(message->senderName, QString("Amina Juma"));
      // The last row is the message's own; rows such as a heading may come before it.
      EXPECT_EQ(listRows({*message}).back().kind, RowKind::Message) << "a bubble of its sender, not a notice";
      EXPECT_EQ(previewOf(*message), c.shown);
      if (message->kind == u"unsupported") {
        EXPECT_EQ(message->text, QString()) << "the claimed words go nowhere";
      }
    }
  }
  // The server's line, unsealed in its own record type, is the notice.
  ChatThread thread(conversation(true));
  // The case's type replaces "encrypted" and the null client_id removes that field, so this is a
  // plain server record inside a sealed conversation. The same words in a member's payload were
  // "unsupported" above.
  const std::optional<ChatMessage> line =
      decode(thread, recordOf({{"record", {{"type", "system"}, {"body", "Missed voice call"}, {"client_id", nullptr}}}}, true));
  ASSERT_TRUE(line);
  EXPECT_EQ(listRows({*line}).back().kind, RowKind::System);
  EXPECT_EQ(previewOf(*line), QString("Missed voice call"));
}

TEST(CallLine, SwahiliNamesTheCallsAndEnglishKeepsTheLine) {
  // The first letter of the call's kind may be either case, but "VIDEO" is not recognised. The
  // whole line must fit: a dot with no duration after it, or a trailing newline, leaves it
  // untouched. A line both missed and declined reads as missed.
  const std::vector<std::pair<QString, QString>> cases = {
      {"Missed video call", "Simu ya video uliyokosa"},
      {"Missed Voice call", "Simu ya sauti uliyokosa"},
      {"Voice call declined", "Simu ya sauti imekataliwa"},
      {"video call · 3:20", "Simu ya video · 3:20"},
      {"Video call", "Simu ya video"},
      {"Missed video call declined", "Simu ya video uliyokosa"},
      {"VIDEO call", "VIDEO call"},
      {"Video call ·", "Video call ·"},
      {"Video call declined\n", "Video call declined\n"},
      {"Amina joined the group", "Amina joined the group"},
  };
  for (const auto& [line, swahili] : cases) {
    appLanguage().setValue("sw");
    EXPECT_EQ(callLine(line), swahili) << line.toStdString();
    appLanguage().setValue("en");
    // English returns the line exactly as it came, even with a small first letter, so no tidying
    // is done there.
    EXPECT_EQ(callLine(line), line) << line.toStdString();
  }
  // A plain TEST has no TearDown, so the language that the other tests leave behind is put back by
  // hand.
  appLanguage().setValue("sw");
}

}  // namespace
}  // namespace zv
