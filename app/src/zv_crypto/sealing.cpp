// AES-256-GCM and the sealed forms: key-wrap envelopes, message envelopes and media.
#include <openssl/evp.h>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "zv_crypto/common.h"
#include "zv_crypto/compact_json.h"
#include "zv_crypto/worker.h"

namespace zv {

using namespace crypto;

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* aes256Gcm() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (!cipher) fail(kCryptoUnavailable);
  return cipher;
}

const unsigned char* bytesOf(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}

// Shared start of seal and open. The library reads key and IV through bare pointers, without their
// lengths, so a short one would be read past its end; the sizes have to be checked before this
// call.
CipherCtx startGcm(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& additionalData) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int unused = 0;
  // Additional data goes in with no output buffer and before the first data byte, as GCM requires;
  // it is authenticated but not part of the result.
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), aes256Gcm(), bytesOf(key), bytesOf(iv), encrypt ? 1 : 0, nullptr) != 1 ||
      (!additionalData.isEmpty() &&
       (additionalData.size() > INT_MAX || EVP_CipherUpdate(ctx.get(), nullptr, &unused, bytesOf(additionalData),
                                                            static_cast<int>(additionalData.size())) != 1)))
    fail(kCryptoUnavailable);
  return ctx;
}

// Runs `size` bytes through the cipher, in pieces that fit the library's int counts.
bool cipherUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, qsizetype size) {
  // Pieces of 1 GiB stay below INT_MAX. GCM puts out as many bytes as it takes in, so any other
  // count is an error.
  constexpr qsizetype kPiece = qsizetype{1} << 30;
  for (qsizetype done = 0; done < size;) {
    const int piece = static_cast<int>(std::min(kPiece, size - done));
    int written = 0;
    if (EVP_CipherUpdate(ctx, out + done, &written, in + done, piece) != 1 || written != piece) return false;
    done += piece;
  }
  return true;
}

// Ciphertext followed by the tag. Key and IV lengths are the caller's to check.
QByteArray seal(const QByteArray& key, const QByteArray& iv, const QByteArray& data,
                const QByteArray& additionalData = {}) {
  CipherCtx ctx = startGcm(true, key, iv, additionalData);
  QByteArray out(data.size() + ZvCrypto::kTagSize, Qt::Uninitialized);
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  int tail = 0;
  if (!cipherUpdate(ctx.get(), outBytes, bytesOf(data), data.size()) ||
      EVP_CipherFinal_ex(ctx.get(), outBytes + data.size(), &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, ZvCrypto::kTagSize, outBytes + data.size()) != 1)
    fail(kCryptoUnavailable);
  return out;
}

// The plaintext of ciphertext ‖ tag; every length is checked here, and any failure throws `failText`.
QByteArray open(const QByteArray& key, const QByteArray& iv, const QByteArray& sealed, const QByteArray& additionalData,
                const char* failText) {
  // Rules out a negative size below; exactly the tag size is allowed and opens to empty data.
  if (key.size() != ZvCrypto::kKeySize || iv.size() != ZvCrypto::kIvSize || sealed.size() < ZvCrypto::kTagSize)
    fail(failText);
  const qsizetype size = sealed.size() - ZvCrypto::kTagSize;
  unsigned char tag[ZvCrypto::kTagSize];
  std::memcpy(tag, sealed.constData() + size, sizeof tag);
  CipherCtx ctx = startGcm(false, key, iv, additionalData);
  QByteArray plain(size, Qt::Uninitialized);
  auto* plainBytes = reinterpret_cast<unsigned char*>(plain.data());
  int tail = 0;
  // The tag has to be set before the final call, which compares it. Until that succeeds the
  // plaintext is unproven, so on failure it is wiped and not handed out.
  if (!cipherUpdate(ctx.get(), plainBytes, bytesOf(sealed), size) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, sizeof tag, tag) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), plainBytes + size, &tail) != 1) {
    ZvCrypto::wipe(plain);
    fail(failText);
  }
  return plain;
}

void requireKey(const QByteArray& key) {
  if (key.size() != ZvCrypto::kKeySize) fail(kKeyUnreadable);
}

// Broken UTF-8 becomes the replacement character instead of throwing. An indent of -1 writes no
// spaces, the form CompactScanner can read.
std::string compactJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

QString compact(const Json& value) { return QString::fromStdString(compactJson(value)); }

std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// {"v":1,"iv","ct"} around data sealed under the key with a fresh IV.
QString keyWrapEnvelope(const QByteArray& key, const QByteArray& data) {
  // A fresh IV for each envelope: GCM loses both secrecy and authenticity when one repeats under
  // the same key.
  const QByteArray iv = ZvCrypto::randomBytes(ZvCrypto::kIvSize);
  Json envelope;
  envelope["v"] = 1;
  envelope["iv"] = base64(iv);
  envelope["ct"] = base64(seal(key, iv, data));
  return compact(envelope);
}

struct Envelope {
  QByteArray iv, sealed;
};

std::optional<Envelope> decodeEnvelope(std::optional<std::string_view> iv, std::optional<std::string_view> ct) {
  if (!iv || !ct) return std::nullopt;
  auto ivBytes = fromBase64(*iv);
  auto sealed = fromBase64(*ct);
  if (!ivBytes || !sealed) return std::nullopt;
  return Envelope{std::move(*ivBytes), std::move(*sealed)};
}

// The decoded "iv" and "ct" of an envelope text, or nothing when the text is not one.
std::optional<Envelope> readEnvelope(const QString& text) {
  // The views taken by the scan point into this buffer, so it has to live until they are decoded.
  const QByteArray utf8 = text.toUtf8();
  std::optional<std::string_view> iv, ct;
  const bool compactForm =
      CompactScanner(viewOf(utf8)).scan([&](std::string_view name, std::string_view value, bool isText) {
        // Other members such as `v` are passed over. A repeated name overwrites the earlier value,
        // and an `iv` or `ct` that is not a text ends the quick reading.
        if (name != "iv" && name != "ct") return true;
        (name == "iv" ? iv : ct) = value;
        return isText;
      });
  // After a scan that gave up, `iv` and `ct` may be half filled; they are left unused and the
  // members are read afresh from the parsed object.
  if (compactForm) return decodeEnvelope(iv, ct);

  const auto object = parseObject(utf8);
  if (!object) return std::nullopt;
  const auto member = [&](const char* name) -> std::optional<std::string_view> {
    const std::string* value = textMember(*object, name);
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
  };
  return decodeEnvelope(member("iv"), member("ct"));
}

QByteArray openEnvelope(const QByteArray& key, const QString& text, const QByteArray& additionalData,
                        const char* failText) {
  // An unreadable envelope and a failed tag give the same text, so the caller sees one kind of
  // failure.
  const auto envelope = readEnvelope(text);
  if (!envelope) fail(failText);
  return open(key, envelope->iv, envelope->sealed, additionalData, failText);
}

// The message label, the conversation id, ":" and the sender id.
QByteArray messageData(const QString& conversationId, const QString& senderId) {
  // As additional data this ties a message to its place: sealed for one conversation and sender,
  // it does not open under another.
  QByteArray data;
  // A UTF-16 unit takes at most 3 bytes in UTF-8, so one allocation is enough.
  data.reserve(static_cast<qsizetype>(ZvCrypto::kMessageLabel.size()) + 3 * (conversationId.size() + senderId.size()) +
               1);
  data.append(ZvCrypto::kMessageLabel.data(), static_cast<qsizetype>(ZvCrypto::kMessageLabel.size()));
  data.append(conversationId.toUtf8()).append(':').append(senderId.toUtf8());
  return data;
}

}  // namespace

QByteArray ZvCrypto::aesGcm(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& data,
                            const QByteArray& additionalData) {
  // Opening reports wrong sizes as kCannotOpen, from open itself; sealing reports them as
  // kKeyUnreadable, and has to check them here because seal does not.
  if (!encrypt) return open(key, iv, data, additionalData, kCannotOpen);
  requireKey(key);
  if (iv.size() != kIvSize) fail(kKeyUnreadable);
  return seal(key, iv, data, additionalData);
}

QString ZvCrypto::wrapChatKey(const QByteArray& chatKey, const QByteArray& scalar, const QString& recipientKey) {
  requireKey(chatKey);
  const Secret pair(pairKey(scalar, recipientKey));
  return keyWrapEnvelope(pair.bytes(), chatKey);
}

QByteArray ZvCrypto::unwrapChatKey(const QString& envelope, const QByteArray& scalar, const QString& wrapperKey) {
  const auto parts = readEnvelope(envelope);
  // Checked before pairKey, so a malformed envelope costs no curve arithmetic, and what opens is
  // exactly one key long.
  if (!parts || parts->sealed.size() != kKeySize + kTagSize) fail(kCannotOpen);
  const Secret pair(pairKey(scalar, wrapperKey));
  return open(pair.bytes(), parts->iv, parts->sealed, {}, kCannotOpen);
}

// One scalar serves both steps: with `wrapperKey` it opens the old envelope, with
// `newRecipientKey` it makes the new one. The chat key itself stays the same, and this copy is
// wiped afterwards.
QString ZvCrypto::rewrapChatKey(const QString& envelope, const QByteArray& scalar, const QString& wrapperKey,
                                const QString& newRecipientKey) {
  const Secret chatKey(unwrapChatKey(envelope, scalar, wrapperKey));
  return wrapChatKey(chatKey.bytes(), scalar, newRecipientKey);
}

QString ZvCrypto::lockWithKey(const QByteArray& key, const QByteArray& data) {
  requireKey(key);
  return keyWrapEnvelope(key, data);
}

QByteArray ZvCrypto::openWrappedKey(const QByteArray& key, const QString& envelope) {
  // GCM cannot tell a wrong key from damaged data, so both are reported as kPasswordNotRight.
  return openEnvelope(key, envelope, {}, kPasswordNotRight);
}

QString ZvCrypto::encryptMessage(const QByteArray& chatKey, const QString& conversationId, const QString& senderId,
                                 const Json& payload, int keyVersion) {
  requireKey(chatKey);
  const QByteArray iv = randomBytes(kIvSize);
  const QByteArray plain = QByteArray::fromStdString(compactJson(payload));
  Json envelope;
  envelope["v"] = 2;
  // Version 0 is left out, and keyVersionOf reads a missing `k` as 0, so the two agree.
  if (keyVersion != 0) envelope["k"] = keyVersion;
  envelope["iv"] = base64(iv);
  envelope["ct"] = base64(seal(chatKey, iv, plain, messageData(conversationId, senderId)));
  return compact(envelope);
}

Json ZvCrypto::decryptMessage(const QByteArray& chatKey, const QString& conversationId, const QString& senderId,
                              const QString& envelope) {
  // `v` and `k` are not looked at here; the caller has to pick the chat key first, for which
  // keyVersionOf reads `k`.
  const QByteArray plain = openEnvelope(chatKey, envelope, messageData(conversationId, senderId), kCannotOpen);
  auto payload = parseObject(plain);
  if (!payload) fail(kCannotOpen);
  return std::move(*payload);
}

Json ZvCrypto::decodePlain(const QString& text) {
  auto payload = parseObject(text.toUtf8());
  if (!payload) fail(kCannotOpen);
  return std::move(*payload);
}

// Text that is not JSON gives 0, while JSON that is not an object, or a `k` that is neither number
// nor null, throws kCannotOpen.
int ZvCrypto::keyVersionOf(const QString& envelope) {
  const QByteArray utf8 = envelope.toUtf8();
  int version = 0;
  const bool compactForm =
      CompactScanner(viewOf(utf8)).scan([&](std::string_view name, std::string_view value, bool isText) {
        if (name != "k") return true;
        // 3000000000 does not fit an int: from_chars reports it, the scan gives up, and the full
        // reading below refuses it too.
        return !isText && std::from_chars(value.data(), value.data() + value.size(), version).ec == std::errc();
      });
  if (compactForm) return version;

  const std::optional<Json> parsed = parseJson(utf8);
  if (!parsed) return 0;
  const Json& value = *parsed;
  if (!value.is_object()) fail(kCannotOpen);
  const auto k = value.find("k");
  if (k == value.end() || k->is_null()) return 0;
  if (!k->is_number()) fail(kCannotOpen);
  // A fraction is cut toward zero, 2.9 to 2. The range is checked before the cast, since casting a
  // double that int cannot hold is undefined.
  const double whole = std::trunc(k->get<double>());
  if (!(whole >= INT_MIN && whole <= INT_MAX)) fail(kCannotOpen);
  return static_cast<int>(whole);
}

ZvSealedBytes ZvCrypto::encryptBytes(const QByteArray& chatKey, const QByteArray& data) {
  requireKey(chatKey);
  const QByteArray iv = randomBytes(kIvSize);
  // The IV is not part of the sealed bytes; decryptBytes needs both.
  return {QString::fromLatin1(iv.toBase64()), seal(chatKey, iv, data)};
}

QByteArray ZvCrypto::decryptBytes(const QByteArray& chatKey, const QString& iv, const QByteArray& sealed) {
  const auto ivBytes = fromBase64(iv.toStdString());
  if (!ivBytes) fail(kCannotOpen);
  return open(chatKey, *ivBytes, sealed, {}, kCannotOpen);
}

// Arguments are taken by value so that the coroutine holds its own across the wait, even if the
// caller's are gone by then.
QCoro::Task<ZvSealedBytes> ZvCrypto::encryptBytesOnWorker(QByteArray chatKey, QByteArray data) {
  const auto sealed = startOnWorker(&ZvCrypto::encryptBytes, chatKey, data);
  co_return outcomeValue(co_await sealed);
}

QCoro::Task<QByteArray> ZvCrypto::decryptBytesOnWorker(QByteArray chatKey, QString iv, QByteArray sealed) {
  const auto plain = startOnWorker(&ZvCrypto::decryptBytes, chatKey, iv, sealed);
  co_return outcomeValue(co_await plain);
}

}  // namespace zv
