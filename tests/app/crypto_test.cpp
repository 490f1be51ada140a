/*
 * Exercises ZvCrypto's functions for P-384 identities, pair keys, sealed envelopes, media bytes
 * and codes, with fixed vectors on one side and damaged input on the other. The usual path is to
 * build a good value, change one thing in it, run the call inside errorOf() and compare the text
 * it returns with the expected error constant. Earlier tests draw fresh random keys and IVs, so
 * they check lengths, shapes and round trips. The tests near the end feed the random source from
 * fixed bytes, so they can compare whole outputs. The application language is shared state, which
 * the exception test sets back to English.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>

#include "fixed_random.h"
#include "base/lang.h"
#include "qt_print.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

// Fixed keys. A is the P-384 key of RFC 6979 A.2.6; its public point and everything derived from
// the two keys below were computed with independent big-integer code.
const QByteArray kScalarA = QByteArray::fromHex(
    "6b9d3dad2e1b8c1c05b19875b6659f4de23c3b667bf297ba9aa47740787137d896d5724e4c70a825f872c9ea60d2edf5");
// 185 bytes of DER, and later tests rely on these offsets: length bytes at 2, 26 and 29, the
// scalar's tag and length at 33 and 34, the 48-byte scalar at 35 to 82, a fixed run of six bytes
// at 83, and the 97-byte uncompressed point from 88 (04, x, y) to the end. The last of the six
// fixed bytes is also the point's leading 04.
const QByteArray kPrivateKeyA = QByteArray::fromHex(
    "3081b6020100301006072a8648ce3d020106052b8104002204819e30819b0201010430"
    "6b9d3dad2e1b8c1c05b19875b6659f4de23c3b667bf297ba9aa47740787137d896d5724e4c70a825f872c9ea60d2edf5"
    "a16403620004"
    "ec3a4e415b4e19a4568618029f427fa5da9a8bc4ae92e02e06aae5286b300c64def8f0ea9055866064a254515480bc13"
    "8015d9b72d7d57244ea8ef9ac0c621896708a59367f9dfb9f54ca84b3f1c9db1288b231c3ae0d4fe7344fd2533264720");
// The exact text matters, not just the values: member order, the empty key_ops and unpadded
// base64url are compared as a string. 48 bytes make 64 characters, so a full-length coordinate
// needs no padding anyway.
const QString kPublicKeyA =
    QStringLiteral(R"({"crv":"P-384","ext":true,"key_ops":[],"kty":"EC",)"
                   R"("x":"7DpOQVtOGaRWhhgCn0J_pdqai8SukuAuBqrlKGswDGTe-PDqkFWGYGSiVFFUgLwT",)"
                   R"("y":"gBXZty19VyROqO-awMYhiWcIpZNn-d-59UyoSz8cnbEoiyMcOuDU_nNE_SUzJkcg"})");
const QByteArray kScalarB = QByteArray::fromHex(
    "0beb646634ba87735d77ae4809a0ebea865535de4c1e1dcb692e84708e81a5af62e528c38b2a81b35309668d73524d9f");
const QString kPublicKeyB =
    QStringLiteral(R"({"crv":"P-384","ext":true,"key_ops":[],"kty":"EC",)"
                   R"("x":"ligb-N1eBSXKBJwEjTRdMIKWjRD-31xaygxk5kZal-pc4Qyd_sIXl0FXEHIfQ3ki",)"
                   R"("y":"RHaIupRwjrbi5NWfarbX7f-TAdJJ_knDMJZlX11QL609ODuRxeftqitxTMmdV0PK"})");
// 32 bytes that pairKey must return for A's scalar with B's public key and for B's scalar with
// A's. Tests also pass it to lockWithKey to seal what wrapChatKey would refuse.
const QByteArray kPairKeyAB = QByteArray::fromHex("b09583ca00444caa167dadbb08907db2ce6f339f808642fed694a2b1b0949cfe");
const QString kSecurityCodeAB =
    QStringLiteral("90507 25236 34910 69224 84748 37983 87922 05021 23504 40988 32850 86264");

// The public key of d = 197, whose x coordinate starts with a zero byte.
const QString kShortX = QStringLiteral("TRBLJu5WcfcsEMmGhB0-ZdKF4lFhYbe6o0GxJjG54ytvDViW2EMcUdXZOjfLyQ4");
// The y that belongs to kShortX. Combined with A's x it gives a point off the curve, which the
// wrapper key case uses.
const QString kShortXY = QStringLiteral("8RoeP4t7kFOO5CzADuk0puLuJVQWB9j7ZceosR4viGhTiG7vOGXskzIAufJVmfKf");

// Writes the members in the same order as kPublicKeyA. The three-argument arg() fills the places
// in one pass, so a value is never searched for further place markers.
QString jwk(const QString& crv, const QString& x, const QString& y) {
  return QStringLiteral(R"({"crv":"%1","ext":true,"key_ops":[],"kty":"EC","x":"%2","y":"%3"})").arg(crv, x, y);
}

// A missing member reads as null here, and get then throws, so a wrong key name fails the test
// instead of giving empty text.
QString memberOf(const QString& jsonText, const char* key) {
  return QString::fromStdString(Json::parse(jsonText.toStdString())[key].get<std::string>());
}

// Names come back in the order Json holds them. The callers expect v before iv before ct, which is
// not alphabetical, so this depends on Json keeping the order of the parsed text.
std::vector<std::string> memberNames(const QString& jsonText) {
  const Json value = Json::parse(jsonText.toStdString());
  std::vector<std::string> names;
  for (const auto& item : value.items()) names.push_back(item.key());
  return names;
}

// The (English) text of the ZvCryptoException that f throws, or what else happened.
QString errorOf(const std::function<void()>& f) {
  // Success is reported as text too, so one comparison covers both outcomes and a call that
  // wrongly succeeds shows up as "no exception" in the failure output.
  try {
    f();
  } catch (const ZvCryptoException& e) {
    return QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    // The prefix keeps an exception of another type from passing as the expected error, even if
    // its text is the same.
    return QStringLiteral("other exception: ") + QString::fromUtf8(e.what());
  }
  return QStringLiteral("no exception");
}

// The envelope itself stays as it was; the edit works on a parsed copy, which text() turns back
// into a string. One good envelope can therefore serve many cases.
Json edited(const QString& envelope, const std::function<void(Json&)>& edit) {
  Json value = Json::parse(envelope.toStdString());
  edit(value);
  return value;
}

QString text(const Json& value) { return QString::fromStdString(value.dump()); }

// Needs at least one byte. In sealed data the last byte belongs to the GCM tag, so the ciphertext
// stays intact and only authentication can notice the change.
QByteArray flippedLastByte(QByteArray bytes) {
  bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
  return bytes;
}

std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }
// Qt's decoder skips characters outside the alphabet by default, so this is for well-formed
// values. The strictness of ZvCrypto's own reader is tested separately, by passing it the raw
// text.
QByteArray fromBase64(const Json& value) {
  return QByteArray::fromBase64(QByteArray::fromStdString(value.get<std::string>()));
}

// Only the scalar goes in, so the public point inside the private key and the public key text must
// both be computed from it. Comparing hex keeps a mismatch readable in the test output.
TEST(ZvCryptoIdentity, FixedScalarGivesTheExactLayoutAndPublicKeyText) {
  const ZvIdentity identity = ZvCrypto::identityOf(kScalarA);
  EXPECT_EQ(identity.privateKey.size(), ZvCrypto::kPrivateKeySize);
  EXPECT_EQ(identity.privateKey.toHex(), kPrivateKeyA.toHex());
  EXPECT_EQ(identity.publicKey, kPublicKeyA);
  EXPECT_EQ(ZvCrypto::privateScalar(identity.privateKey).toHex(), kScalarA.toHex());
  EXPECT_TRUE(ZvCrypto::keyMatches(identity.privateKey, identity.publicKey));
}

TEST(ZvCryptoIdentity, OpenSslReadsThePrivateKeyLayout) {
  // d2i_AutoPrivateKey moves the pointer it is given past what it read, hence a separate variable
  // instead of the array's own pointer.
  const auto* der = reinterpret_cast<const unsigned char*>(kPrivateKeyA.constData());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_AutoPrivateKey(nullptr, &der, kPrivateKeyA.size()),
                                                          EVP_PKEY_free);
  ASSERT_NE(key, nullptr);
  // An uncompressed P-384 point takes 1 + 48 + 48 = 97 bytes, the same count that right(97) cuts
  // from the end of the fixed key.
  unsigned char point[97];
  size_t size = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &size), 1);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(point), int(size)).toHex(), kPrivateKeyA.right(97).toHex());
}

TEST(ZvCryptoIdentity, GeneratedPairsAreFreshAndConsistent) {
  const ZvIdentity first = ZvCrypto::generateIdentity();
  const ZvIdentity second = ZvCrypto::generateIdentity();
  ASSERT_EQ(first.privateKey.size(), ZvCrypto::kPrivateKeySize);
  // The bytes before the scalar (0 to 34) and the six after it (83 to 88) are the same for any key
  // of this layout; only the scalar and the two coordinates vary.
  EXPECT_EQ(first.privateKey.left(35), kPrivateKeyA.left(35));
  EXPECT_EQ(first.privateKey.mid(83, 6), kPrivateKeyA.mid(83, 6));
  EXPECT_NE(first.privateKey, second.privateKey);
  const QByteArray scalar = ZvCrypto::privateScalar(first.privateKey);
  EXPECT_EQ(scalar, first.privateKey.mid(35, 48));
  // Computing the public key again from the extracted scalar proves that the two halves of the
  // generated pair belong together, which the size and layout checks alone would not.
  EXPECT_EQ(ZvCrypto::identityOf(scalar).publicKey, first.publicKey);
  EXPECT_TRUE(ZvCrypto::keyMatches(first.privateKey, first.publicKey));
  EXPECT_FALSE(ZvCrypto::keyMatches(first.privateKey, second.publicKey));
  // Unreadable text on either side makes keyMatches answer false; an exception here would fail the
  // test.
  EXPECT_FALSE(ZvCrypto::keyMatches(first.privateKey, QStringLiteral("not a key")));
  EXPECT_FALSE(ZvCrypto::keyMatches(QByteArray("junk"), first.publicKey));
}

TEST(ZvCryptoIdentity, PrivateKeyReaderRefusesOtherShapes) {
  // Cuts the key at each length from 0 to 184, so the cut falls inside headers, the scalar and the
  // point in turn. A reader that looked past the end or ignored a missing tail would show up here.
  for (int size = 0; size < ZvCrypto::kPrivateKeySize; ++size) {
    EXPECT_EQ(errorOf([&] { ZvCrypto::privateScalar(kPrivateKeyA.left(size)); }), kKeyUnreadable) << size;
  }
  const QByteArray n = QByteArray::fromHex(
      "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973");
  const struct {
    const char* what;
    int offset;
    QByteArray bytes;
  } cases[] = {
      {"outer tag", 0, "\x31"},
      {"inner scalar tag", 33, "\x02"},
      {"length of five bytes", 1, "\x85"},
      {"scalar zero", 35, QByteArray(48, '\0')},
      {"scalar n", 35, n},
  };
  // Each case overwrites bytes in place, so the total size stays 185 and the refusal must come
  // from the content. The last two mark the ends of the scalar range: valid values run from 1 to n
  // - 1, so both 0 and n must fail.
  for (const auto& c : cases) {
    QByteArray key = kPrivateKeyA;
    key.replace(c.offset, c.bytes.size(), c.bytes);
    EXPECT_EQ(errorOf([&] { ZvCrypto::privateScalar(key); }), kKeyUnreadable) << c.what;
  }
}

// The fixed key with its scalar field (tag, length, bytes) replaced; the enclosing lengths follow.
QByteArray withScalarField(const QByteArray& field) {
  QByteArray key = kPrivateKeyA;
  // Replaces 50 bytes: the tag, the length and the 48 scalar bytes.
  key.replace(33, 50, field);
  const int delta = static_cast<int>(field.size()) - 50;
  // The outer sequence, the octet string and the inner sequence all enclose the scalar, so each
  // length moves by the same delta. A 47-byte scalar makes a 49-byte field and a delta of -1: b6,
  // 9e and 9b become b5, 9d and 9a. The lengths stay above 127, so their 81 prefix remains right.
  for (const int at : {2, 26, 29}) key[at] = static_cast<char>(key[at] + delta);
  return key;
}

TEST(ZvCryptoIdentity, PrivateKeyReaderTakesScalarsOfOtherLengths) {
  // 47 bytes, and 49 with a leading zero, both give the 48-byte scalar.
  const QByteArray small = QByteArray(1, '\0') + kScalarA.mid(1);
  // The length byte 2f is 47. The reader must put the dropped zero back in front, because pairKey
  // takes scalars of exactly 48 bytes.
  EXPECT_EQ(ZvCrypto::privateScalar(withScalarField(QByteArray("\x04\x2f") + small.mid(1))).toHex(), small.toHex());
  // The explicit count of 3 is needed because the literal ends in a zero byte, at which the plain
  // constructor would stop.
  EXPECT_EQ(ZvCrypto::privateScalar(withScalarField(QByteArray("\x04\x31\x00", 3) + kScalarA)).toHex(),
            kScalarA.toHex());
  // With 01 in front the 49 bytes are a number above the group order, so the extra byte may be
  // dropped only when it is zero.
  EXPECT_EQ(errorOf([] { ZvCrypto::privateScalar(withScalarField(QByteArray("\x04\x31\x01", 3) + kScalarA)); }),
            kKeyUnreadable);
}

// pairKey serves as the probe: it has to read the public key before it can derive anything, and
// B's scalar is valid, so a failure comes from the key under test. A 47-byte x arises when the
// leading zero byte is left off; its 63 characters may also carry one "=". In the case of y moved
// by one, only the last character changes, from g to h, which leaves a well-formed number that is
// no longer on the curve.
TEST(ZvCryptoPublicKey, AcceptsValidPointsOnly) {
  const QString xA = memberOf(kPublicKeyA, "x");
  const QString yA = memberOf(kPublicKeyA, "y");
  const struct {
    const char* what;
    QString key;
    bool accepted;
  } cases[] = {
      {"the key as written", kPublicKeyA, true},
      {"47-byte x", jwk("P-384", kShortX, kShortXY), true},
      {"47-byte x with padding", jwk("P-384", kShortX + "=", kShortXY), true},
      {"another curve", jwk("P-256", xA, yA), false},
      {"y moved by one", jwk("P-384", xA, "gBXZty19VyROqO-awMYhiWcIpZNn-d-59UyoSz8cnbEoiyMcOuDU_nNE_SUzJkch"), false},
      {"x equal to p", jwk("P-384", "__________________________________________7_____AAAAAAAAAAD_____", yA), false},
      {"x not base64url", jwk("P-384", "*" + xA.mid(1), yA), false},
      {"x a number", QStringLiteral(R"({"crv":"P-384","x":7,"y":"%1"})").arg(yA), false},
      {"y missing", QStringLiteral(R"({"crv":"P-384","x":"%1"})").arg(xA), false},
      {"crv missing", QStringLiteral(R"({"x":"%1","y":"%2"})").arg(xA, yA), false},
      {"a JSON array", QStringLiteral("[1,2]"), false},
      {"not JSON", QStringLiteral("{crv"), false},
  };
  for (const auto& c : cases) {
    const QString error = errorOf([&] { ZvCrypto::pairKey(kScalarB, c.key); });
    EXPECT_EQ(error, c.accepted ? QStringLiteral("no exception") : QString(kKeyUnreadable)) << c.what;
  }
}

// Diffie-Hellman gives both sides the same secret, so either member can derive the key from their
// own scalar and the other's public key. Both results are held against one fixed value, since two
// equal but wrong results would otherwise pass.
TEST(ZvCryptoPairKey, BothSidesDeriveTheSameKnownKey) {
  EXPECT_EQ(ZvCrypto::pairKey(kScalarA, kPublicKeyB).toHex(), kPairKeyAB.toHex());
  EXPECT_EQ(ZvCrypto::pairKey(kScalarB, kPublicKeyA).toHex(), kPairKeyAB.toHex());
  // A 47-byte scalar is refused, not padded; privateScalar is the place where lengths are
  // normalised.
  EXPECT_EQ(errorOf([] { ZvCrypto::pairKey(kScalarA.left(47), kPublicKeyB); }), kKeyUnreadable);
}

TEST(ZvCryptoChatKeys, WrapOpensForBothMembersOnly) {
  const QByteArray chatKey = ZvCrypto::randomBytes(32);
  const QString envelope = ZvCrypto::wrapChatKey(chatKey, kScalarA, kPublicKeyB);
  const Json value = Json::parse(envelope.toStdString());
  // Dumping the parsed value must give back the same characters, so there is no stray whitespace.
  // The next check fixes the member order as v, iv, ct.
  EXPECT_EQ(value.dump(), envelope.toStdString());  // compact
  EXPECT_EQ(text(value), QStringLiteral(R"({"v":1,"iv":"%1","ct":"%2"})")
                             .arg(QString::fromStdString(value["iv"].get<std::string>()),
                                  QString::fromStdString(value["ct"].get<std::string>())));
  // A 12-byte IV is 16 base64 characters. The 32-byte chat key plus the 16-byte tag is 48 bytes,
  // or 64 characters.
  EXPECT_EQ(value["iv"].get<std::string>().size(), 16u);
  EXPECT_EQ(value["ct"].get<std::string>().size(), 64u);

  EXPECT_EQ(ZvCrypto::unwrapChatKey(envelope, kScalarB, kPublicKeyA), chatKey);
  // The sender can open its own envelope as well, since the pair key is the same seen from either
  // side.
  EXPECT_EQ(ZvCrypto::unwrapChatKey(envelope, kScalarA, kPublicKeyB), chatKey);
  const ZvIdentity third = ZvCrypto::generateIdentity();
  const QByteArray thirdScalar = ZvCrypto::privateScalar(third.privateKey);
  // The third identity derives a different pair key with A, so the failure is one of opening
  // (kCannotOpen), not of reading a key.
  EXPECT_EQ(errorOf([&] { ZvCrypto::unwrapChatKey(envelope, thirdScalar, kPublicKeyA); }), kCannotOpen);

  // B passes on the key A wrapped for B; the newcomer opens it with B's public key.
  const QString passedOn = ZvCrypto::rewrapChatKey(envelope, kScalarB, kPublicKeyA, third.publicKey);
  // The rewrapped envelope is sealed under the pair key of B and the newcomer, so the newcomer
  // must name B, not A, as the wrapper to open it.
  EXPECT_NE(passedOn, envelope);
  EXPECT_EQ(ZvCrypto::unwrapChatKey(passedOn, thirdScalar, kPublicKeyB), chatKey);
}

TEST(ZvCryptoChatKeys, UnwrapRefusesDamagedEnvelopes) {
  const QByteArray chatKey = ZvCrypto::randomBytes(32);
  const QString envelope = ZvCrypto::wrapChatKey(chatKey, kScalarA, kPublicKeyB);
  // Properly sealed under the pair key, but 31 and 33 bytes long.
  const QString shortKey = ZvCrypto::lockWithKey(kPairKeyAB, chatKey.left(31));
  // The tag on both odd-length envelopes is valid, so decryption succeeds and only a check of the
  // opened length can refuse them.
  const QString longKey = ZvCrypto::lockWithKey(kPairKeyAB, chatKey + 'x');
  const struct {
    const char* what;
    QString envelope;
    QString wrapper;
    const char* error;
  } cases[] = {
      {"tampered tag", text(edited(envelope, [](Json& e) { e["ct"] = base64(flippedLastByte(fromBase64(e["ct"]))); })),
       kPublicKeyA, kCannotOpen},
      {"short IV", text(edited(envelope, [](Json& e) { e["iv"] = base64(fromBase64(e["iv"]).left(11)); })), kPublicKeyA,
       kCannotOpen},
      {"key of 31 bytes", shortKey, kPublicKeyA, kCannotOpen},
      {"key of 33 bytes", longKey, kPublicKeyA, kCannotOpen},
      {"ct not base64", text(edited(envelope, [](Json& e) { e["ct"] = "@@@@"; })), kPublicKeyA, kCannotOpen},
      {"iv missing", text(edited(envelope, [](Json& e) { e.erase("iv"); })), kPublicKeyA, kCannotOpen},
      {"not JSON", QStringLiteral("{\"v\":1,"), kPublicKeyA, kCannotOpen},
      {"wrapper key off the curve", envelope, jwk("P-384", memberOf(kPublicKeyA, "x"), kShortXY), kKeyUnreadable},
  };
  // Damage to the envelope and a bad wrapper key are told apart: the first gives kCannotOpen, the
  // second kKeyUnreadable, even though the envelope in that last case is intact.
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { ZvCrypto::unwrapChatKey(c.envelope, kScalarB, c.wrapper); }), c.error) << c.what;
  }
  // Wrapping checks the chat key's length before anything is sent on: 16 bytes are refused, where
  // 32 are needed.
  EXPECT_EQ(errorOf([&] { ZvCrypto::wrapChatKey(chatKey.left(16), kScalarA, kPublicKeyB); }), kKeyUnreadable);
}

// A key version of 0 is written by leaving out "k", and reading an envelope without "k" gives 0
// again. A non-zero version stands right after "v", before the IV.
TEST(ZvCryptoMessages, EnvelopeMembersAndKeyVersion) {
  const QByteArray key = ZvCrypto::randomBytes(32);
  const Json payload = {{"t", "text"}, {"x", "Habari, dunia 👋"}, {"n", 3}};
  const QString plain = ZvCrypto::encryptMessage(key, "c1", "u1", payload, 0);
  const QString versioned = ZvCrypto::encryptMessage(key, "c1", "u1", payload, 3);

  EXPECT_EQ(memberNames(plain), (std::vector<std::string>{"v", "iv", "ct"}));
  EXPECT_EQ(memberNames(versioned), (std::vector<std::string>{"v", "k", "iv", "ct"}));
  EXPECT_TRUE(versioned.startsWith(QStringLiteral(R"({"v":2,"k":3,"iv":")")));

  EXPECT_EQ(ZvCrypto::keyVersionOf(plain), 0);
  EXPECT_EQ(ZvCrypto::keyVersionOf(versioned), 3);
  EXPECT_EQ(ZvCrypto::decryptMessage(key, "c1", "u1", versioned), payload);
}

TEST(ZvCryptoMessages, AdditionalDataIsLabelConversationAndSender) {
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QByteArray iv = ZvCrypto::randomBytes(12);
  // Seals by hand, so decryptMessage is held to this exact additional data: "zv-msg-v2" directly
  // followed by the conversation, a colon and the sender. If encryptMessage and decryptMessage
  // both changed the format together, round trips would still pass, but this test would fail.
  const QByteArray sealed = ZvCrypto::aesGcm(true, key, iv, R"({"t":"text"})", "zv-msg-v2c-7:u-9");
  const Json envelope = {{"v", 2}, {"iv", base64(iv)}, {"ct", base64(sealed)}};
  EXPECT_EQ(ZvCrypto::decryptMessage(key, "c-7", "u-9", text(envelope)), Json({{"t", "text"}}));
}

TEST(ZvCryptoMessages, OpeningFailsOnEveryChange) {
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QString envelope = ZvCrypto::encryptMessage(key, "c1", "u1", {{"t", "text"}}, 0);
  // Starts from the same good envelope each time, so each case differs from it in one way.
  const auto change = [&](const std::function<void(Json&)>& edit) { return text(edited(envelope, edit)); };
  const struct {
    const char* what;
    QByteArray key;
    QString conversation, sender, envelope;
  } cases[] = {
      {"tampered tag", key, "c1", "u1",
       change([](Json& e) { e["ct"] = base64(flippedLastByte(fromBase64(e["ct"]))); })},
      {"wrong conversation", key, "c2", "u1", envelope},
      {"wrong sender", key, "c1", "u2", envelope},
      {"ids moved across the colon", key, "c1:u", "1", envelope},
      {"wrong key", ZvCrypto::randomBytes(32), "c1", "u1", envelope},
      {"short key", key.left(16), "c1", "u1", envelope},
      {"short IV", key, "c1", "u1", change([](Json& e) { e["iv"] = base64(fromBase64(e["iv"]).left(8)); })},
      {"long IV", key, "c1", "u1", change([](Json& e) { e["iv"] = base64(fromBase64(e["iv"]) + "1234"); })},
      {"ciphertext shorter than a tag", key, "c1", "u1", change([](Json& e) { e["ct"] = base64("short"); })},
      {"iv a number", key, "c1", "u1", change([](Json& e) { e["iv"] = 12; })},
      {"not JSON", key, "c1", "u1", QStringLiteral("sealed?")},
      {"payload not an object", key, "c1", "u1", ZvCrypto::encryptMessage(key, "c1", "u1", Json::array({1}), 0)},
  };
  // One error stands for every failure, whether it lies in the key, the ids, the encoding or the
  // opened payload. Moving the ids across the colon changes "c1:u1" to "c1:u:1", so the tag no
  // longer fits. The array payload is sealed correctly and is refused only after it has been
  // decrypted.
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { ZvCrypto::decryptMessage(c.key, c.conversation, c.sender, c.envelope); }), kCannotOpen)
        << c.what;
  }
}

TEST(ZvCryptoMessages, EnvelopesInOtherJsonSpellingsOpen) {
  const QByteArray key = ZvCrypto::randomBytes(32);
  const Json payload = {{"t", "text"}, {"x", "a/b"}};
  QString envelope;
  do {  // a ciphertext with a "/" in its base64
    // Each call draws a new IV and so gives a new ciphertext, which is why repeating it eventually
    // yields a slash.
    envelope = ZvCrypto::encryptMessage(key, "c1", "u1", payload, 2);
  } while (!envelope.contains('/'));
  QString spaced = envelope;
  // Base64 contains neither commas nor colons, so these replacements touch only the JSON structure
  // and leave the sealed values alone.
  spaced.replace(QStringLiteral(","), QStringLiteral(", ")).replace(QStringLiteral(":"), QStringLiteral(" : "));
  const QString escaped = QString(envelope).replace(QStringLiteral("/"), QStringLiteral("\\/"));
  const QString unicode = QString(envelope).replace(QStringLiteral("\"ct\""), QStringLiteral("\"\\u0063t\""));
  for (const QString& spelling : {spaced, escaped, unicode}) {
    EXPECT_EQ(ZvCrypto::decryptMessage(key, "c1", "u1", spelling), payload) << spelling.toStdString();
    EXPECT_EQ(ZvCrypto::keyVersionOf(spelling), 2) << spelling.toStdString();
  }
}

TEST(ZvCryptoLocking, Base64IsReadStrictly) {
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QByteArray data("ten bytes!");
  QString locked;
  std::string ct;  // 26 bytes: one "="
  // 10 bytes of data and a 16-byte tag make 26 bytes, hence 36 characters ending in one "=". The
  // loop waits for a "+" or "/", because without one the URL alphabet version would equal the
  // original and would open.
  do {
    locked = ZvCrypto::lockWithKey(key, data);
    ct = Json::parse(locked.toStdString())["ct"].get<std::string>();
  } while (ct.find_first_of("+/") == std::string::npos);
  ASSERT_EQ(ct.back(), '=');
  std::string urlAlphabet = ct;
  std::replace(urlAlphabet.begin(), urlAlphabet.end(), '+', '-');
  std::replace(urlAlphabet.begin(), urlAlphabet.end(), '/', '_');
  const std::string bare = ct.substr(0, ct.size() - 1);
  const struct {
    const char* what;
    std::string ct;
    bool opens;
  } cases[] = {
      {"padded", ct, true},
      {"without padding", bare, true},
      {"one padding too many", ct + "=", false},
      {"padding inside", bare.substr(0, 8) + "=" + bare.substr(8), false},
      {"a space inside", bare.substr(0, 8) + " " + bare.substr(8), false},
      {"a line break at the end", ct + "\n", false},
      {"URL alphabet", urlAlphabet, false},
  };
  for (const auto& c : cases) {
    const QString envelope = text(edited(locked, [&](Json& e) { e["ct"] = c.ct; }));
    EXPECT_EQ(errorOf([&] { ZvCrypto::openWrappedKey(key, envelope); }),
              c.opens ? QStringLiteral("no exception") : QString(kPasswordNotRight))
        << c.what;
  }
}

// Text that does not parse counts as version 0, and so does {"k":01}, since JSON allows no leading
// zero. Text that parses but holds an unusable value fails: a string, a number beyond the range of
// int (99999999999 is above 2147483647) or a document that is not an object. A fraction is cut
// off, so 2.9 gives 2.
TEST(ZvCryptoMessages, KeyVersionOfOtherShapes) {
  const struct {
    const char* envelope;
    int version;  // -1: fails
  } cases[] = {
      {"not json", 0},
      {R"({"v":2})", 0},
      {R"({"k":null})", 0},
      {R"({"k":7})", 7},
      {R"({"k":2.9})", 2},
      {R"({ "k" : 4 })", 4},
      {R"({"k":01})", 0},
      {R"({"k":"3"})", -1},
      {R"({"k":1e300})", -1},
      {R"({"k":99999999999})", -1},
      {"[1]", -1},
  };
  for (const auto& c : cases) {
    if (c.version < 0) {
      EXPECT_EQ(errorOf([&] { ZvCrypto::keyVersionOf(c.envelope); }), kCannotOpen) << c.envelope;
    } else {
      EXPECT_EQ(ZvCrypto::keyVersionOf(c.envelope), c.version) << c.envelope;
    }
  }
}

TEST(ZvCryptoMessages, DecodePlainTakesObjectsOnly) {
  EXPECT_EQ(ZvCrypto::decodePlain(R"({"t":"text","x":"hi"})"), Json({{"t", "text"}, {"x", "hi"}}));
  EXPECT_EQ(errorOf([] { ZvCrypto::decodePlain("[]"); }), kCannotOpen);
  EXPECT_EQ(errorOf([] { ZvCrypto::decodePlain("hello"); }), kCannotOpen);
}

// Texts from peers and the server nested deeper than any real one fail as their documented error.
TEST(ZvCryptoHostile, DeepNestingFailsAsUnreadable) {
  // These brackets are never closed, while deepEnvelope below is balanced and well formed. Its
  // arrays sit inside an object, which puts it one level above kJsonDepthMax.
  const QString deep = QStringLiteral(R"({"crv":"P-384","x":)") + QString(20000, u'[');
  const QString deepEnvelope = QStringLiteral(R"({"v":2,"k":3,"z":)") + QString(kJsonDepthMax, u'[') +
                               QString(kJsonDepthMax, u']') + u'}';
  const QByteArray key = ZvCrypto::randomBytes(32);
  const struct {
    const char* what;
    std::function<void()> run;
    const char* error;
  } cases[] = {
      {"public key", [&] { ZvCrypto::pairKey(kScalarA, deep); }, kKeyUnreadable},
      {"wrapped key", [&] { ZvCrypto::unwrapChatKey(deep, kScalarA, kPublicKeyB); }, kCannotOpen},
      {"message", [&] { ZvCrypto::decryptMessage(key, "c-1", "u-1", deepEnvelope); }, kCannotOpen},
      {"plain payload", [&] { ZvCrypto::decodePlain(deep); }, kCannotOpen},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.run), c.error) << c.what;
  // The text does contain "k":3, so a result of 0 shows that the depth limit stopped the reading.
  EXPECT_EQ(ZvCrypto::keyVersionOf(deepEnvelope), 0);  // unread: the message then fails to open
}

TEST(ZvCryptoLocking, LockedDataOpensWithItsKeyOnly) {
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QByteArray data = ZvCrypto::generateIdentity().privateKey;
  const QString locked = ZvCrypto::lockWithKey(key, data);
  // The sealed form holds the 185-byte private key and the 16-byte tag, 201 bytes together.
  EXPECT_EQ(fromBase64(Json::parse(locked.toStdString())["ct"]).size(), 185 + 16);
  EXPECT_EQ(ZvCrypto::openWrappedKey(key, locked), data);
  const struct {
    const char* what;
    QByteArray key;
    QString envelope;
  } failures[] = {
      {"wrong key", ZvCrypto::randomBytes(32), locked},
      {"short key", key.left(31), locked},
      {"short IV", key, text(edited(locked, [](Json& e) { e["iv"] = base64(fromBase64(e["iv"]).left(4)); }))},
      {"undecodable", key, text(edited(locked, [](Json& e) { e["ct"] = "not base64!"; }))},
      {"not JSON", key, QStringLiteral("locked")},
  };
  // Unlike message and chat key envelopes, these failures are all reported as kPasswordNotRight,
  // including broken JSON and base64.
  for (const auto& c : failures) {
    EXPECT_EQ(errorOf([&] { ZvCrypto::openWrappedKey(c.key, c.envelope); }), kPasswordNotRight) << c.what;
  }
}

TEST(ZvCryptoMedia, SealedBytesOpenWithTheirIvOnly) {
  const QByteArray key = ZvCrypto::randomBytes(32);
  const QByteArray data = ZvCrypto::randomBytes(100000);
  const ZvSealedBytes sealed = ZvCrypto::encryptBytes(key, data);
  // The IV is returned apart from the data as base64 text, 16 characters for 12 bytes, while the
  // sealed part is raw bytes with the tag at the end.
  EXPECT_EQ(sealed.iv.size(), 16);
  EXPECT_EQ(sealed.sealed.size(), data.size() + 16);
  EXPECT_EQ(ZvCrypto::decryptBytes(key, sealed.iv, sealed.sealed), data);
  const ZvSealedBytes empty = ZvCrypto::encryptBytes(key, {});
  // Empty data is valid input: the result is the tag alone, which still authenticates and opens to
  // nothing.
  EXPECT_EQ(empty.sealed.size(), 16);
  EXPECT_EQ(ZvCrypto::decryptBytes(key, empty.iv, empty.sealed), QByteArray());

  QByteArray changed = sealed.sealed;
  changed[5000] = static_cast<char>(changed[5000] ^ 0x80);
  // Decoded, cut to 11 bytes and encoded again, so the text is proper base64 and only the IV's
  // length is wrong.
  const QString shortIv = QString::fromLatin1(QByteArray::fromBase64(sealed.iv.toLatin1()).left(11).toBase64());
  const struct {
    const char* what;
    QString iv;
    QByteArray sealed;
  } failures[] = {
      {"a changed byte", sealed.iv, changed},
      {"short IV", shortIv, sealed.sealed},
      {"IV not base64", QStringLiteral("????????????????"), sealed.sealed},
      {"shorter than a tag", sealed.iv, sealed.sealed.left(15)},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(errorOf([&] { ZvCrypto::decryptBytes(key, c.iv, c.sealed); }), kCannotOpen) << c.what;
  }
}

TEST(ZvCryptoAesGcm, MatchesKnownAnswer) {
  // GCM test case 14 of McGrew and Viega: zero key, IV and plaintext.
  const QByteArray sealed = ZvCrypto::aesGcm(true, QByteArray(32, '\0'), QByteArray(12, '\0'), QByteArray(16, '\0'));
  EXPECT_EQ(sealed.toHex(), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  EXPECT_EQ(ZvCrypto::aesGcm(false, QByteArray(32, '\0'), QByteArray(12, '\0'), sealed), QByteArray(16, '\0'));
}

TEST(ZvCryptoCodes, SecurityCodeOfTwoKnownKeys) {
  // The code must not depend on who computes it, since two people compare it from opposite sides.
  // Hence both argument orders are checked against one value.
  EXPECT_EQ(ZvCrypto::securityCode(kPublicKeyA, kPublicKeyB), kSecurityCodeAB);
  EXPECT_EQ(ZvCrypto::securityCode(kPublicKeyB, kPublicKeyA), kSecurityCodeAB);
  const QString own = ZvCrypto::securityCode(kPublicKeyA, kPublicKeyA);
  // Twelve groups of five digits with single spaces between them, also when both keys are the
  // same.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^(\\d{5} ){11}\\d{5}$")).match(own).hasMatch()) << own.toStdString();
}

TEST(ZvCryptoCodes, RecoveryCodesUseTheWholeAlphabetInGroups) {
  // The class holds 30 symbols: 22 letters without I, L, O and U, and the digits 2 to 9. Five
  // groups of four and four dashes make 24 characters.
  const QRegularExpression shape(QStringLiteral("^[A-HJKMNP-TV-Z2-9]{4}(-[A-HJKMNP-TV-Z2-9]{4}){4}$"));
  QSet<QChar> seen;
  QSet<QString> codes;
  for (int i = 0; i < 300; ++i) {
    const QString code = ZvCrypto::newRecoveryCode();
    ASSERT_EQ(code.size(), 24);
    ASSERT_TRUE(shape.match(code).hasMatch()) << code.toStdString();
    for (const QChar c : code) seen.insert(c);
    codes.insert(code);
  }
  seen.remove(QLatin1Char('-'));
  // 300 codes carry 6000 symbols, so the chance that one of the 30 never appears is negligible. A
  // missing symbol therefore points to a fault in how they are picked.
  EXPECT_EQ(seen.size(), 30);
  EXPECT_EQ(codes.size(), 300);
}

// Look-alikes are kept as typed: "o0 l1" becomes "O0L1", with no mapping between O and 0 or L and
// 1. Anything that is not a letter or digit is dropped, wherever it stands.
TEST(ZvCryptoCodes, CleanCodeKeepsUpperCaseLettersAndDigits) {
  const struct {
    const char* typed;
    const char* clean;
  } cases[] = {
      {"abcd-efgh-jkmn-pqrs-tv23", "ABCDEFGHJKMNPQRSTV23"},
      {" ab cd\t-ef_gh ", "ABCDEFGH"},
      {"o0 l1", "O0L1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ZvCrypto::cleanCode(QString::fromUtf8(c.typed)), c.clean) << c.typed;
}

// The expected keys fix each derivation's parameters: another round count or hash would give
// another key for the same PIN or password, and data locked under the old key would no longer
// open.
TEST(ZvCryptoCodes, PinAndPasswordDerivationsAtTheirRoundCounts) {
  const QByteArray salt("saltsaltsaltsalt");
  EXPECT_EQ(ZvCrypto::pbkdf2("1234", salt).toHex(), "4d0f119e9c6fde0e6b184c7baa5d678b31487a1d7698204d4364aad96f4bf9dc");
  EXPECT_EQ(ZvCrypto::passwordKey("correct horse", salt).toHex(),
            "33fc12aad76793b6d65fd378451462c9b06aed77b43be73acdf96c04234c7a4b");
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Every random draw from fixed bytes: the whole sealed forms and codes are known in advance. The
// expected texts were computed with an independent AES-GCM, ECDH and HKDF implementation.
const QByteArray kFixedKey(32, '\x11');
// Twelve bytes, exactly one IV, so a call that draws more than that would run out. In base64 they
// read AAECAwQFBgcICQoL, which appears in the expected results below.
const QByteArray kFixedIv = QByteArray::fromHex("000102030405060708090a0b");

// Consecutive byte values: counting(1, 48) runs from 01 to 30 in hex and serves as a valid scalar.
QByteArray counting(int from, int count) {
  QByteArray out;
  for (int i = 0; i < count; ++i) out.append(static_cast<char>(from + i));
  return out;
}

TEST(ZvCryptoException, TheDevicesOwnTextsComeInBothLanguages) {
  const struct {
    const char* english;
    const char* swahili;
  } cases[] = {
      {kCannotOpen, "Hii haikuweza kufunguliwa."},
      {kCryptoUnavailable, "Usimbaji fiche haufanyi kazi kwenye kifaa hiki."},
      {kPasswordNotRight, kPasswordNotRight},  // English in both languages
      {kKeyUnreadable, kKeyUnreadable},
  };
  for (const auto& c : cases) {
    const ZvCryptoException error{QString::fromUtf8(c.english)};
    // The same exception object is asked in both languages, so message() must look up the language
    // when called, not when the exception is made. what() stays English, which is why errorOf()
    // can compare it.
    appLanguage().setValue("sw");
    EXPECT_EQ(error.message(), c.swahili);
    // Also leaves the language on English for the tests that follow.
    appLanguage().setValue("en");
    EXPECT_EQ(error.message(), c.english);
    EXPECT_STREQ(error.what(), c.english);
  }
}

TEST(ZvCryptoFixedRandom, SealedFormsAreExactByteForByte) {
  {
    // Each block has its own FixedRandom, so each sealing starts again at the first of the twelve
    // bytes.
    test::FixedRandom random(kFixedIv);
    EXPECT_EQ(ZvCrypto::lockWithKey(kFixedKey, "secret data"),
              R"({"v":1,"iv":"AAECAwQFBgcICQoL","ct":"YIbVYR7XFZB1zLJMw02jcLoJnm0DlGwFV7Gc"})");
  }
  {
    test::FixedRandom random(kFixedIv);
    EXPECT_EQ(ZvCrypto::encryptMessage(kFixedKey, "c1", "u1", Json{{"t", "text"}, {"text", "hi"}}, 3),
              R"({"v":2,"k":3,"iv":"AAECAwQFBgcICQoL","ct":"aMHCMUGBQZFszPGz5tuSXr2DOkp9HHBSE5gc4h5lcfXur3F7MQwswg=="})");
  }
  {
    test::FixedRandom random(kFixedIv);
    const ZvSealedBytes sealed = ZvCrypto::encryptBytes(kFixedKey, "media bytes");
    EXPECT_EQ(sealed.iv, "AAECAwQFBgcICQoL");
    EXPECT_EQ(sealed.sealed.toHex(), "7e86d27a1a83578d60dda03ef0185325d82306cca17c130de8038b");
  }
  {
    const QString theirKey =
        QStringLiteral(R"({"crv":"P-384","ext":true,"key_ops":[],"kty":"EC",)"
                       R"("x":"Y-9_2AoQ2bFi0t29Wjtxx_a4w9M6X58apR56ubnJ6Vtnsdamo1KaCF6AGblPcp4-",)"
                       R"("y":"UCfE9Y-zymIE4KgmYR65ReIMpSxg7WDzKQXlvm8YKGNORmHrwiUL8SS9bQ_UCs0D"})");
    test::FixedRandom random(kFixedIv);
    EXPECT_EQ(ZvCrypto::wrapChatKey(QByteArray(32, '\x22'), counting(1, 48), theirKey),
              R"({"v":1,"iv":"AAECAwQFBgcICQoL","ct":"Fn3UgEpc01Z5BWP0F/dpUUrHWQCTzGL1k+3pHpPCplHnKCPNrqATR3P1akkLgVgZ"})");
    // Wrapping draws only the IV; the pair key comes entirely from the two given keys.
    EXPECT_EQ(random.used(), 12);
  }
}

TEST(ZvCryptoFixedRandom, IdentitiesAndRecoveryCodesComeFromTheDrawnBytes) {
  {
    // A first draw at or above the group order is thrown away; the second becomes the scalar.
    test::FixedRandom random(QByteArray(48, '\xff') + counting(1, 48));
    const ZvIdentity identity = ZvCrypto::generateIdentity();
    // Two draws of 48 bytes: 48 bytes of ff exceed the group order, so the scalar comes from the
    // second draw.
    EXPECT_EQ(random.used(), 96);
    EXPECT_EQ(identity.publicKey,
              R"({"crv":"P-384","ext":true,"key_ops":[],"kty":"EC",)"
              R"("x":"x28ig92pXNSbDtnnM9KQRHTjchbxJOE9LJq0zwECHEmtnKuz0Ll0ma7y8KsxP6Ao",)"
              R"("y":"Jrwfg0UbXIlip1yv9zWI1EAKYpZDYVT7NDw5PpEEimx7y63IPNil8m_q6IMVb5Kh"})");
    EXPECT_EQ(ZvCrypto::privateScalar(identity.privateKey), counting(1, 48));
  }
  {
    // Bytes from 240 on are skipped; the rest pick symbols modulo 30.
    QByteArray stream = QByteArray::fromHex("f0ff1d1e3b00") + counting(100, 26);
    test::FixedRandom random(stream);
    // Traced: f0 and ff are skipped; 1d, 1e, 3b and 00 are 29, 30, 59 and 0, which modulo 30 give
    // 29, 0, 29 and 0, so "9A9A". Then 100 to 115 give 10 to 25, "MNPQ" to "2345". Stopping at 240
    // = 8 x 30 gives each symbol equal odds.
    EXPECT_EQ(ZvCrypto::newRecoveryCode(), "9A9A-MNPQ-RSTV-WXYZ-2345");
    // The twentieth symbol is found at byte 22, yet 32 are used up, so the bytes are drawn in
    // blocks and not one at a time.
    EXPECT_EQ(random.used(), 32);
  }
  // Too few bytes from the source is a failure, never a short salt or IV.
  test::FixedRandom shortStream(QByteArray(4, 'x'));
  // The IV needs 12 bytes and the source has 4.
  EXPECT_THROW(ZvCrypto::lockWithKey(kFixedKey, "data"), ZvCryptoException);
}

}  // namespace
}  // namespace zv
