// Random bytes, security and recovery codes, and the in-process PBKDF2 derivations.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QStringList>

#include <atomic>
#include <climits>
#include <mutex>

#include "zv_crypto/common.h"
#include "zv_crypto/random_source.h"

namespace zv {

using namespace crypto;

namespace {

constexpr int kSecurityGroups = 12;
constexpr int kRecoverySymbols = 20;
constexpr int kRecoveryGroup = 4;
constexpr int kRecoveryBatch = 32;
// Bytes from 240 on are skipped so that every symbol of the 30 is equally likely.
constexpr int kRecoveryByteLimit = 240;
// 240 is 8 times 30, so the accepted bytes 0 to 239 hit each symbol exactly 8 times; an alphabet
// of another size would upset this and stops the build.
static_assert(ZvCrypto::kRecoveryAlphabet.size() == 30 && kRecoveryByteLimit % 30 == 0);
static_assert(ZvCrypto::kMessageLabel.size() == 9 && ZvCrypto::kChatKeyWrapLabel.size() == 25 &&
              ZvCrypto::kBackupLabel.size() == 18);

// The tests' stand-in for the random source; empty in the app.
std::mutex g_sourceLock;
testing_only::RandomSource g_source;
std::atomic_bool g_sourceSet = false;

std::optional<QByteArray> fromTestSource(qsizetype count) {
  // With no source set, this returns without touching the mutex. The source is looked at again
  // under the lock because it may have been emptied since the flag was read.
  if (!g_sourceSet.load(std::memory_order_acquire)) return std::nullopt;
  const std::lock_guard lock(g_sourceLock);
  if (!g_source) return std::nullopt;
  // Runs with the lock held, so a source must not call randomBytes or setRandomSource itself: the
  // mutex is not recursive.
  QByteArray out = g_source(count);
  if (out.size() != count) fail(kCryptoUnavailable);
  return out;
}

}  // namespace

void testing_only::setRandomSource(RandomSource source) {
  const std::lock_guard lock(g_sourceLock);
  g_source = std::move(source);
  g_sourceSet.store(static_cast<bool>(g_source), std::memory_order_release);
}

QByteArray ZvCrypto::randomBytes(qsizetype count) {
  if (count < 0 || count > INT_MAX) fail(kCryptoUnavailable);
  if (std::optional<QByteArray> fixed = fromTestSource(count)) return std::move(*fixed);
  QByteArray out(count, Qt::Uninitialized);
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    fail(kCryptoUnavailable);
  return out;
}

// Sorting the two keys first gives both sides the same code, whichever key each passes as A.
QString ZvCrypto::securityCode(const QString& publicKeyA, const QString& publicKeyB) {
  // QString orders by UTF-16 code units.
  const bool aFirst = publicKeyA < publicKeyB;
  const QByteArray text =
      (aFirst ? publicKeyA : publicKeyB).toUtf8() + '|' + (aFirst ? publicKeyB : publicKeyA).toUtf8();
  unsigned char hash[EVP_MAX_MD_SIZE];
  size_t hashSize = 0;
  if (EVP_Q_digest(nullptr, "SHA384", nullptr, text.constData(), static_cast<size_t>(text.size()), hash, &hashSize) !=
      1)
    fail(kCryptoUnavailable);
  QStringList groups;
  for (int i = 0; i < kSecurityGroups; ++i) {
    // Three bytes make a number up to 16777215, of which the last five decimal digits are kept: 01
    // 86 A5 is 100005 and gives "00005". Twelve groups use 36 of the 48 hash bytes.
    const unsigned value = hash[3 * i] << 16 | hash[3 * i + 1] << 8 | hash[3 * i + 2];
    groups << QStringLiteral("%1").arg(value % 100000, 5, 10, QLatin1Char('0'));
  }
  return groups.join(QLatin1Char(' '));
}

QString ZvCrypto::newRecoveryCode() {
  QString symbols;
  while (symbols.size() < kRecoverySymbols) {
    // About 30 of 32 bytes pass the limit, so one batch is usually enough for 20 symbols; if not,
    // the loop draws another. Byte 61 gives 61 % 30 = 1, the alphabet's second symbol.
    Secret batch(randomBytes(kRecoveryBatch));
    for (const char c : batch.bytes()) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= kRecoveryByteLimit || symbols.size() == kRecoverySymbols) continue;
      symbols += QLatin1Char(kRecoveryAlphabet[byte % kRecoveryAlphabet.size()]);
    }
  }
  QStringList groups;
  for (int i = 0; i < kRecoverySymbols; i += kRecoveryGroup) groups << symbols.mid(i, kRecoveryGroup);
  return groups.join(QLatin1Char('-'));
}

// Upper-cases before filtering, so "ab3k-9" and "AB3K9" clean to the same text; the dashes
// newRecoveryCode puts in drop out here.
QString ZvCrypto::cleanCode(const QString& typed) {
  QString clean;
  for (const QChar c : typed.toUpper()) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) clean += c;
  }
  return clean;
}

QByteArray ZvCrypto::pbkdf2Sha384(const QString& secret, const QByteArray& salt, int rounds) {
  // Wipes the UTF-8 copy on every way out, the throws included; the caller's own string is
  // untouched.
  const Secret password(secret.toUtf8());
  if (rounds < 1 || password.bytes().size() > INT_MAX || salt.size() > INT_MAX) fail(kCryptoUnavailable);
  QByteArray key(kKeySize, Qt::Uninitialized);
  if (PKCS5_PBKDF2_HMAC(password.bytes().constData(), static_cast<int>(password.bytes().size()),
                        reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()), rounds,
                        EVP_sha384(), kKeySize, reinterpret_cast<unsigned char*>(key.data())) != 1) {
    // The key is a plain array, not a Secret, because it is the return value, so the failing path
    // has to wipe it itself.
    wipe(key);
    fail(kCryptoUnavailable);
  }
  return key;
}

QByteArray ZvCrypto::pbkdf2(const QString& pin, const QByteArray& salt) { return pbkdf2Sha384(pin, salt, kPinRounds); }

QByteArray ZvCrypto::passwordKey(const QString& password, const QByteArray& salt) {
  return pbkdf2Sha384(password, salt, kPasswordRounds);
}

}  // namespace zv
