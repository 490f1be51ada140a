#pragma once
// Helpers shared by the zv_crypto sources: owners for OpenSSL objects and key buffers, strict base64
// and JSON reading that never throws.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "zv_crypto/zv_crypto.h"

namespace zv::crypto {

// Throws the text; whatever the library queued on the way is dropped.
[[noreturn]] inline void fail(const char* text) {
  ERR_clear_error();
  throw ZvCryptoException(QString::fromUtf8(text));
}

struct BnFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// A key buffer that is wiped when it goes.
class Secret {
 public:
  explicit Secret(QByteArray bytes) : bytes_(std::move(bytes)) {}
  ~Secret() { ZvCrypto::wipe(bytes_); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const QByteArray& bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
};

// secp384r1 and its field prime, made once.
struct Curve {
  const EC_GROUP* group;
  const BIGNUM* p;
  const BIGNUM* n;
};
const Curve& curve();

Bn bnOf(const QByteArray& bytes);     // unsigned big-endian
QByteArray bytes48(const BIGNUM* n);  // left-padded to 48 bytes
BnCtx newBnCtx();
Point scalarTimes(const BIGNUM* d, const EC_POINT* point);  // d·point, or d·G when point is null

inline std::string_view viewOf(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Strict standard base64 (padding optional); nothing on any other character.
std::optional<QByteArray> fromBase64(std::string_view text);
// Base64url with or without padding.
std::optional<QByteArray> fromBase64Url(std::string_view text);
// A JSON object, or nothing when the text is not one.
std::optional<Json> parseObject(const QByteArray& utf8);
// The text member `key` of an object, or nothing.
const std::string* textMember(const Json& object, const char* key);

}  // namespace zv::crypto
