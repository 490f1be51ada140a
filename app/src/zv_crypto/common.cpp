/*
 * Turns bytes into curve numbers and points and back, and reads base64 and JSON text for the key
 * and sealing code. The OpenSSL helpers throw through fail() and hand results back in owning
 * pointers or byte arrays, so callers need no clean-up on errors. The text readers return nothing
 * instead, which leaves the choice of error to the caller. The curve work shares one group, built
 * on the first call of curve().
 */
#include "zv_crypto/common.h"

#include "base/lang.h"

#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <array>
#include <climits>
#include <cstdint>

namespace zv {

QString ZvCryptoException::message() const {
  // The texts of this code's own; the two of the key format stay English in both languages.
  if (message_ == QLatin1String(kCannotOpen)) return zv::tr(message_, QStringLiteral("Hii haikuweza kufunguliwa."));
  if (message_ == QLatin1String(kCryptoUnavailable))
    return zv::tr(message_, QStringLiteral("Usimbaji fiche haufanyi kazi kwenye kifaa hiki."));
  return message_;
}

}  // namespace zv

namespace zv::crypto {

const Curve& curve() {
  // The static is set up once, even with several threads calling; if set-up throws, the next call
  // tries again. The group is kept for the whole run, and n points into it.
  static const Curve made = [] {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp384r1);
    BIGNUM* p = BN_new();
    if (!group || !p || EC_GROUP_get_curve(group, p, nullptr, nullptr, nullptr) != 1) {
      EC_GROUP_free(group);
      BN_free(p);
      fail(kCryptoUnavailable);
    }
    return Curve{group, p, EC_GROUP_get0_order(group)};
  }();
  return made;
}

Bn bnOf(const QByteArray& bytes) {
  if (bytes.size() > INT_MAX) fail(kKeyUnreadable);
  Bn n(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()), nullptr));
  if (!n) fail(kCryptoUnavailable);
  return n;
}

QByteArray bytes48(const BIGNUM* n) {
  QByteArray out(ZvCrypto::kScalarSize, Qt::Uninitialized);
  // Fails when the number needs more than 48 bytes, so nothing is cut off; a shorter one gets
  // leading zeros.
  if (BN_bn2binpad(n, reinterpret_cast<unsigned char*>(out.data()), ZvCrypto::kScalarSize) != ZvCrypto::kScalarSize)
    fail(kKeyUnreadable);
  return out;
}

BnCtx newBnCtx() {
  BnCtx ctx(BN_CTX_secure_new());
  if (!ctx) fail(kCryptoUnavailable);
  return ctx;
}

Point scalarTimes(const BIGNUM* d, const EC_POINT* point) {
  const Curve& c = curve();
  Point result(EC_POINT_new(c.group));
  if (!result) fail(kCryptoUnavailable);
  BnCtx ctx = newBnCtx();
  // The place of the scalar decides: as the third argument it multiplies the curve's generator, as
  // the fifth the given point.
  const int ok = point ? EC_POINT_mul(c.group, result.get(), nullptr, point, d, ctx.get())
                       : EC_POINT_mul(c.group, result.get(), d, nullptr, nullptr, ctx.get());
  if (ok != 1) fail(kKeyUnreadable);
  return result;
}

namespace {

using Base64Table = std::array<signed char, 256>;

constexpr Base64Table base64Table(char c62, char c63) {
  Base64Table table{};
  for (auto& value : table) value = -1;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<signed char>(i);
    table['a' + i] = static_cast<signed char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<signed char>(52 + i);
  table[static_cast<unsigned char>(c62)] = 62;
  table[static_cast<unsigned char>(c63)] = 63;
  return table;
}

constexpr Base64Table kStandard = base64Table('+', '/');
constexpr Base64Table kUrl = base64Table('-', '_');

// Padding may be left out; when present it must make the length a multiple of 4. Any character
// outside the alphabet, whitespace included, refuses the text.
std::optional<QByteArray> decode(std::string_view text, const Base64Table& table) {
  // "TQ==" loses both signs and decodes as "TQ" to one byte; "TQ=" is not a multiple of 4, keeps
  // its sign and is refused by the table.
  if (text.size() % 4 == 0) {
    for (int pad = 0; pad < 2 && !text.empty() && text.back() == '='; ++pad) text.remove_suffix(1);
  }
  // One left-over character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  const std::size_t tail = text.size() % 4;
  QByteArray out(static_cast<qsizetype>(text.size() / 4 * 3 + (tail ? tail - 1 : 0)), Qt::Uninitialized);
  char* next = out.data();
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int value = table[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    // Old bits run off the top of the 32; only the lowest `count` bits, at most 12, still matter.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      *next++ = static_cast<char>(bits >> count);
    }
  }
  return out;
}

}  // namespace

std::optional<QByteArray> fromBase64(std::string_view text) { return decode(text, kStandard); }

std::optional<QByteArray> fromBase64Url(std::string_view text) { return decode(text, kUrl); }

std::optional<Json> parseObject(const QByteArray& utf8) {
  std::optional<Json> value = parseJson(utf8);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

const std::string* textMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  // Points into `object`, so it is good only as long as that lives unchanged.
  return &it->get_ref<const std::string&>();
}

}  // namespace zv::crypto

namespace zv {

void ZvCrypto::wipe(QByteArray& bytes) noexcept {
  // On a shared buffer data() would detach first and the zeros would land in a fresh copy, so only
  // a sole owner's bytes are overwritten.
  if (!bytes.isEmpty() && bytes.isDetached()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
  bytes.clear();
}

}  // namespace zv
