// Identity keys: the PKCS#8 layout and its reader, the public-key text and its checks, pair keys.
#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include <array>

#include "zv_crypto/common.h"

namespace zv {

using namespace crypto;

namespace {

// The fixed runs of the 185-byte PKCS#8 layout around d, x and y.
constexpr std::array<unsigned char, 24> kHead = {0x30, 0x81, 0xB6, 0x02, 0x01, 0x00, 0x30, 0x10,
                                                 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02,
                                                 0x01, 0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22};
constexpr std::array<unsigned char, 11> kBeforeScalar = {0x04, 0x81, 0x9E, 0x30, 0x81, 0x9B,
                                                         0x02, 0x01, 0x01, 0x04, 0x30};
constexpr std::array<unsigned char, 6> kBeforePoint = {0xA1, 0x64, 0x03, 0x62, 0x00, 0x04};
static_assert(kHead.size() + kBeforeScalar.size() + kBeforePoint.size() + 3 * ZvCrypto::kScalarSize ==
              ZvCrypto::kPrivateKeySize);

template <std::size_t N>
void append(QByteArray& out, const std::array<unsigned char, N>& run) {
  out.append(reinterpret_cast<const char*>(run.data()), static_cast<qsizetype>(N));
}

// Zero would give the point at infinity, and n or more would repeat a smaller scalar's point.
bool inScalarRange(const BIGNUM* d) { return !BN_is_zero(d) && BN_cmp(d, curve().n) < 0; }

// d as a secret number, 1 <= d < n.
Bn checkedScalar(const QByteArray& scalar) {
  if (scalar.size() != ZvCrypto::kScalarSize) fail(kKeyUnreadable);
  Bn d = bnOf(scalar);
  // Set before the number is multiplied, so that the library takes its constant-time paths where
  // it has them.
  BN_set_flags(d.get(), BN_FLG_CONSTTIME);
  if (!inScalarRange(d.get())) fail(kKeyUnreadable);
  return d;
}

// The coordinates may be a shared secret, as in pairKey, so both are wiped when the pair goes.
struct Affine {
  ~Affine() {
    ZvCrypto::wipe(x);
    ZvCrypto::wipe(y);
  }
  QByteArray x, y;
};

Affine affineOf(const EC_POINT* point) {
  const Bn x(BN_new()), y(BN_new());
  BnCtx ctx = newBnCtx();
  // The point at infinity has no affine coordinates and ends here as an unreadable key.
  if (!x || !y || EC_POINT_get_affine_coordinates(curve().group, point, x.get(), y.get(), ctx.get()) != 1)
    fail(kKeyUnreadable);
  return {bytes48(x.get()), bytes48(y.get())};
}

QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// securityCode hashes the key texts as they stand, so another member order or spacing here would
// change the security code of the same key.
QString publicKeyText(const Affine& q) {
  return QStringLiteral(R"({"crv":"P-384","ext":true,"key_ops":[],"kty":"EC","x":"%1","y":"%2"})")
      .arg(base64Url(q.x), base64Url(q.y));
}

// A coordinate of the public-key text: base64url, any length, below p.
Bn coordinate(const Json& jwk, const char* name) {
  const std::string* text = textMember(jwk, name);
  if (!text) fail(kKeyUnreadable);
  const auto bytes = fromBase64Url(*text);
  if (!bytes) fail(kKeyUnreadable);
  Bn value = bnOf(*bytes);
  // A value of p or more would be a second spelling of a smaller coordinate. Leading zeros are
  // fine, since the comparison is by number.
  if (BN_cmp(value.get(), curve().p) >= 0) fail(kKeyUnreadable);
  return value;
}

// The checked point of a public-key text.
Point publicPoint(const QString& publicKey) {
  const auto jwk = parseObject(publicKey.toUtf8());
  if (!jwk) fail(kKeyUnreadable);
  // Only `crv`, `x` and `y` are read; the other members that publicKeyText writes may be missing.
  const std::string* crv = textMember(*jwk, "crv");
  if (!crv || *crv != "P-384") fail(kKeyUnreadable);
  const Bn x = coordinate(*jwk, "x");
  const Bn y = coordinate(*jwk, "y");
  const Curve& c = curve();
  Point point(EC_POINT_new(c.group));
  BnCtx ctx = newBnCtx();
  // pairKey multiplies a private scalar with this point, and a point off the curve could give
  // parts of that scalar away. The curve check can also return -1 for an error, hence the
  // comparison with 1.
  if (!point || EC_POINT_set_affine_coordinates(c.group, point.get(), x.get(), y.get(), ctx.get()) != 1 ||
      EC_POINT_is_on_curve(c.group, point.get(), ctx.get()) != 1)
    fail(kKeyUnreadable);
  return point;
}

// A cursor over DER bytes; running past the end, or a tag mismatch, fails as an unreadable key.
class DerReader {
 public:
  // Keeps a reference, so the bytes must outlive the reader.
  explicit DerReader(const QByteArray& bytes) : bytes_(bytes) {}

  void expect(unsigned char tag) {
    if (nextByte() != tag) fail(kKeyUnreadable);
  }
  // A length that must fit in what is left.
  qsizetype readLength() {
    const unsigned char first = nextByte();
    qsizetype length = first;
    // Below 0x80 the byte is the length itself; otherwise its low 7 bits count the length bytes
    // that follow, so 81 B6 reads as 182 and 82 01 00 as 256.
    if (first >= 0x80) {
      const int count = first & 0x7F;
      if (count > 4) fail(kKeyUnreadable);
      length = 0;
      for (int i = 0; i < count; ++i) length = (length << 8) | nextByte();
    }
    if (length > bytes_.size() - pos_) fail(kKeyUnreadable);
    return length;
  }
  // skip and take do not check `count`; it has to come from readLength, which has compared it with
  // what is left.
  void skip(qsizetype count) { pos_ += count; }
  QByteArray take(qsizetype count) {
    QByteArray out = bytes_.mid(pos_, count);
    pos_ += count;
    return out;
  }

 private:
  unsigned char nextByte() {
    if (pos_ >= bytes_.size()) fail(kKeyUnreadable);
    return static_cast<unsigned char>(bytes_[pos_++]);
  }

  const QByteArray& bytes_;
  qsizetype pos_ = 0;
};

// The 32-byte HKDF-SHA-384 output of the shared x coordinate, salt 48 zero bytes, info the wrap label.
QByteArray hkdf(const QByteArray& sharedX) {
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(kdf ? EVP_KDF_CTX_new(kdf) : nullptr, EVP_KDF_CTX_free);
  if (!ctx) fail(kCryptoUnavailable);
  unsigned char salt[ZvCrypto::kScalarSize] = {};
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA384"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(sharedX.constData()),
                                        static_cast<size_t>(sharedX.size())),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, sizeof salt),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(ZvCrypto::kChatKeyWrapLabel.data()),
                                        ZvCrypto::kChatKeyWrapLabel.size()),
      OSSL_PARAM_construct_end()};
  QByteArray key(ZvCrypto::kKeySize, Qt::Uninitialized);
  if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(key.data()), ZvCrypto::kKeySize, params) != 1)
    fail(kCryptoUnavailable);
  return key;
}

}  // namespace

ZvIdentity ZvCrypto::generateIdentity() {
  // Draw 384-bit numbers until one lies in 1..n-1.
  for (;;) {
    Secret scalar(randomBytes(kScalarSize));
    // Drawing again instead of reducing modulo n keeps every scalar equally likely. n lies just
    // under 2^384, so a second round is very rare.
    if (inScalarRange(bnOf(scalar.bytes()).get())) return identityOf(scalar.bytes());
  }
}

ZvIdentity ZvCrypto::identityOf(const QByteArray& scalar) {
  const Bn d = checkedScalar(scalar);
  const Affine q = affineOf(scalarTimes(d.get(), nullptr).get());
  QByteArray pkcs8;
  // With the full size reserved, no append moves the buffer and leaves a copy of the scalar in
  // freed memory.
  pkcs8.reserve(kPrivateKeySize);
  append(pkcs8, kHead);
  append(pkcs8, kBeforeScalar);
  pkcs8.append(scalar);
  append(pkcs8, kBeforePoint);
  pkcs8.append(q.x);
  pkcs8.append(q.y);
  return {publicKeyText(q), pkcs8};
}

// Enters the nested structures by reading tag and length, and steps over the versions and the
// algorithm identifier. Reading stops at the scalar, so the public point behind it is not looked
// at.
QByteArray ZvCrypto::privateScalar(const QByteArray& pkcs8) {
  DerReader der(pkcs8);
  der.expect(0x30);  // PrivateKeyInfo
  der.readLength();
  der.expect(0x02);  // version
  der.skip(der.readLength());
  der.expect(0x30);  // algorithm identifier
  der.skip(der.readLength());
  der.expect(0x04);  // privateKey
  der.readLength();
  der.expect(0x30);  // ECPrivateKey
  der.readLength();
  der.expect(0x02);  // version
  der.skip(der.readLength());
  der.expect(0x04);  // the scalar
  Secret raw(der.take(der.readLength()));

  // Any length is read as a number; it goes out as 48 bytes.
  qsizetype zeros = 0;
  while (zeros < raw.bytes().size() && raw.bytes()[zeros] == 0) ++zeros;
  // A 49-byte value with one leading zero has 48 digits and passes; 47 digits get one zero in
  // front.
  const qsizetype digits = raw.bytes().size() - zeros;
  if (digits > kScalarSize) fail(kKeyUnreadable);
  QByteArray scalar(kScalarSize - digits, '\0');
  scalar.append(raw.bytes().constData() + zeros, digits);
  // Called for its exception; the number it returns is dropped.
  checkedScalar(scalar);  // 1 <= d < n
  return scalar;
}

bool ZvCrypto::keyMatches(const QByteArray& pkcs8, const QString& publicKey) noexcept {
  try {
    Secret scalar(privateScalar(pkcs8));
    // Derives the public point from the scalar and compares points rather than texts, so member
    // order or padding in `publicKey` makes no difference.
    const Point mine = scalarTimes(checkedScalar(scalar.bytes()).get(), nullptr);
    const Point theirs = publicPoint(publicKey);
    BnCtx ctx = newBnCtx();
    // 0 means equal; 1 for different and -1 for an error both count as no match.
    return EC_POINT_cmp(curve().group, mine.get(), theirs.get(), ctx.get()) == 0;
  } catch (...) {
    return false;
  }
}

// Both sides reach the same key, since a·(b·G) equals b·(a·G). Only the x coordinate of the shared
// point goes into hkdf.
QByteArray ZvCrypto::pairKey(const QByteArray& scalar, const QString& publicKey) {
  const Point peer = publicPoint(publicKey);
  const Point shared = scalarTimes(checkedScalar(scalar).get(), peer.get());
  if (EC_POINT_is_at_infinity(curve().group, shared.get())) fail(kKeyUnreadable);
  const Affine s = affineOf(shared.get());
  return hkdf(s.x);
}

}  // namespace zv
