#pragma once
// End-to-end cryptography: identity keys on P-384, pair keys, chat-key wrapping, message and media
// sealing, security and recovery codes. Every operation is static and keeps no key.
#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <string>
#include <string_view>

#include "net/json.h"

namespace zv {

// Texts of ZvCryptoException that this file throws.
inline constexpr char kKeyUnreadable[] = "This key could not be read.";
inline constexpr char kPasswordNotRight[] = "This password could not unlock your messages.";
inline constexpr char kCannotOpen[] = "This could not be opened.";
inline constexpr char kCryptoUnavailable[] = "Encryption is not working on this device.";

// A crypto failure; the message is the text to show the user.
class ZvCryptoException : public std::exception {
 public:
  explicit ZvCryptoException(const QString& message) : message_(message), utf8_(message.toStdString()) {}
  // The text for the user, in the current language; what() keeps the English text.
  QString message() const;
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

struct ZvIdentity {
  QString publicKey;      // JWK text
  QByteArray privateKey;  // 185-byte PKCS#8
};

struct ZvSealedBytes {
  QString iv;         // base64 of the 12-byte IV
  QByteArray sealed;  // ciphertext followed by the 16-byte tag
};

class ZvCrypto {
 public:
  ZvCrypto() = delete;

  // Fixed labels, the same in every client.
  static constexpr std::string_view kMessageLabel = "zv-msg-v2";
  static constexpr std::string_view kChatKeyWrapLabel = "zelvoran-chat-key-wrap-v1";
  static constexpr std::string_view kBackupLabel = "zelvoran-backup-v1";

  static constexpr int kKeySize = 32;     // chat, pair and password keys
  static constexpr int kScalarSize = 48;  // private scalars and coordinates
  static constexpr int kIvSize = 12;
  static constexpr int kTagSize = 16;
  static constexpr int kPrivateKeySize = 185;
  static constexpr int kPinRounds = 150000;
  static constexpr int kPasswordRounds = 600000;
  static constexpr std::string_view kRecoveryAlphabet = "ABCDEFGHJKMNPQRSTVWXYZ23456789";

  // Keys and codes.
  static QByteArray randomBytes(qsizetype count);
  static ZvIdentity generateIdentity();
  // The identity of a given 48-byte scalar d, 1 <= d < n.
  static ZvIdentity identityOf(const QByteArray& scalar);
  // The private scalar of PKCS#8 bytes, as 48 big-endian bytes.
  static QByteArray privateScalar(const QByteArray& pkcs8);
  static bool keyMatches(const QByteArray& pkcs8, const QString& publicKey) noexcept;
  static QByteArray pairKey(const QByteArray& scalar, const QString& publicKey);
  static QString securityCode(const QString& publicKeyA, const QString& publicKeyB);
  static QString newRecoveryCode();
  static QString cleanCode(const QString& typed);
  static QByteArray pbkdf2(const QString& pin, const QByteArray& salt);
  static QByteArray passwordKey(const QString& password, const QByteArray& salt);
  // PBKDF2-HMAC-SHA-384 of the text's UTF-8 bytes, 32 bytes out.
  static QByteArray pbkdf2Sha384(const QString& secret, const QByteArray& salt, int rounds);

  // Sealing. Opening failures throw ZvCryptoException(kCannotOpen).
  static QByteArray aesGcm(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& data,
                           const QByteArray& additionalData = {});
  static QString wrapChatKey(const QByteArray& chatKey, const QByteArray& scalar, const QString& recipientKey);
  static QByteArray unwrapChatKey(const QString& envelope, const QByteArray& scalar, const QString& wrapperKey);
  static QString rewrapChatKey(const QString& envelope, const QByteArray& scalar, const QString& wrapperKey,
                               const QString& newRecipientKey);
  static QString lockWithKey(const QByteArray& key, const QByteArray& data);
  static QByteArray openWrappedKey(const QByteArray& key, const QString& envelope);
  static QString encryptMessage(const QByteArray& chatKey, const QString& conversationId, const QString& senderId,
                                const Json& payload, int keyVersion);
  static Json decryptMessage(const QByteArray& chatKey, const QString& conversationId, const QString& senderId,
                             const QString& envelope);
  static Json decodePlain(const QString& text);
  static int keyVersionOf(const QString& envelope);
  static ZvSealedBytes encryptBytes(const QByteArray& chatKey, const QByteArray& data);
  static QByteArray decryptBytes(const QByteArray& chatKey, const QString& iv, const QByteArray& sealed);
  // The same two on a background worker.
  static QCoro::Task<ZvSealedBytes> encryptBytesOnWorker(QByteArray chatKey, QByteArray data);
  static QCoro::Task<QByteArray> decryptBytesOnWorker(QByteArray chatKey, QString iv, QByteArray sealed);

  // Overwrites the bytes with zeros when this array is their only owner, then empties it.
  static void wipe(QByteArray& bytes) noexcept;
};

}  // namespace zv
