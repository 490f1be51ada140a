// The crypto hot paths, each beside the bare OpenSSL operations it is made of.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

#include "zv_crypto/zv_crypto.h"

namespace {

using zv::Json;
using zv::ZvCrypto;

// Made once, as the program starts, and shared by the ZvCrypto and the bare benchmarks. AES-256
// takes exactly 32 bytes of key.
const QByteArray kChatKey = ZvCrypto::randomBytes(32);
// bareGcm sets no IV length, so this must keep GCM's default of 12 bytes. Sealing and opening both
// read it, which is why one can undo the other.
const QByteArray kIv = ZvCrypto::randomBytes(12);

// A chat payload of 200 bytes once written out.
Json payload200() {
  // The text starts empty so that the dump measures everything around it: 52 bytes here, which
  // leaves 148 for the filler. An 'a' needs no escaping, so each one adds exactly one byte.
  Json payload = {{"t", "text"}, {"x", ""}, {"cid", "c-1718200000-42"}, {"r", nullptr}};
  const std::size_t other = payload.dump().size();
  payload["x"] = std::string(200 - other, 'a');
  return payload;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Bare AES-256-GCM over a buffer: a fresh context, additional data, update, final, tag.
void bareGcm(bool encrypt, const unsigned char* in, int size, unsigned char* out, unsigned char* tag,
             const unsigned char* aad, int aadSize) {
  // Fetched on the first call and kept, so the provider lookup isn't repeated for each message.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0;
  EVP_CipherInit_ex2(ctx.get(), cipher, reinterpret_cast<const unsigned char*>(kChatKey.constData()),
                     reinterpret_cast<const unsigned char*>(kIv.constData()), encrypt, nullptr);
  // A null output marks the input as additional data. It has to go in before the payload; the next
  // update then overwrites n with the payload's own count.
  if (aadSize > 0) EVP_CipherUpdate(ctx.get(), nullptr, &n, aad, aadSize);
  EVP_CipherUpdate(ctx.get(), out, &n, in, size);
  // Opening needs the expected tag before the final step, which does the check. Sealing can read
  // its tag only after that step.
  if (!encrypt) EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag);
  // GCM writes no bytes here. On opening, a result other than 1 means the key, IV, additional
  // data, ciphertext or tag doesn't match.
  if (EVP_CipherFinal_ex(ctx.get(), out + n, &n) != 1) throw std::runtime_error("tag");
  if (encrypt) EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag);
}

void BM_MessageSeal(benchmark::State& state) {
  const Json payload = payload200();
  for (auto _ : state) benchmark::DoNotOptimize(ZvCrypto::encryptMessage(kChatKey, "c1", "u1", payload, 3));
}
BENCHMARK(BM_MessageSeal);

void BM_MessageOpen(benchmark::State& state) {
  // Sealed once outside the loop, so only opening is timed. The loop passes the same key, "c1" and
  // "u1" as the sealing did.
  const QString envelope = ZvCrypto::encryptMessage(kChatKey, "c1", "u1", payload200(), 3);
  for (auto _ : state) benchmark::DoNotOptimize(ZvCrypto::decryptMessage(kChatKey, "c1", "u1", envelope));
}
BENCHMARK(BM_MessageOpen);

// What opening is made of: AES-256-GCM decryption of the same bytes, then parsing the payload.
void BM_BareGcmOpenAndParse(benchmark::State& state) {
  const std::string plain = payload200().dump();
  // Sealing and opening must get the same additional data, or the final step fails and bareGcm
  // throws.
  const QByteArray aad("zv-msg-v2c1:u1");
  // GCM ciphertext is as long as its plaintext; the 16-byte tag is kept apart.
  std::string sealed(plain.size(), '\0');
  unsigned char tag[16];
  const auto* aadBytes = reinterpret_cast<const unsigned char*>(aad.constData());
  bareGcm(true, reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()),
          reinterpret_cast<unsigned char*>(sealed.data()), tag, aadBytes, int(aad.size()));
  std::string out(plain.size(), '\0');
  for (auto _ : state) {
    bareGcm(false, reinterpret_cast<const unsigned char*>(sealed.data()), int(sealed.size()),
            reinterpret_cast<unsigned char*>(out.data()), tag, aadBytes, int(aad.size()));
    benchmark::DoNotOptimize(Json::parse(out));
  }
}
BENCHMARK(BM_BareGcmOpenAndParse);

// Two key pairs, each in two forms: scalar and public key for ZvCrypto, and a parsed key for the
// bare OpenSSL calls. The parsed keys are owned here and freed with the struct.
struct Keys {
  QByteArray scalarA, scalarB;
  QString publicA, publicB;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkeyA{nullptr, EVP_PKEY_free}, pkeyB{nullptr, EVP_PKEY_free};
};

// Built on the first call and reused, so every caller works with the same two pairs.
const Keys& keys() {
  static const Keys made = [] {
    Keys k;
    const zv::ZvIdentity a = ZvCrypto::generateIdentity();
    const zv::ZvIdentity b = ZvCrypto::generateIdentity();
    k.scalarA = ZvCrypto::privateScalar(a.privateKey);
    k.scalarB = ZvCrypto::privateScalar(b.privateKey);
    k.publicA = a.publicKey;
    k.publicB = b.publicKey;
    // d2i_AutoPrivateKey moves the pointer past what it has read, so it works on a local one,
    // which is pointed at the second key before the next call.
    const auto* der = reinterpret_cast<const unsigned char*>(a.privateKey.constData());
    k.pkeyA.reset(d2i_AutoPrivateKey(nullptr, &der, a.privateKey.size()));
    der = reinterpret_cast<const unsigned char*>(b.privateKey.constData());
    k.pkeyB.reset(d2i_AutoPrivateKey(nullptr, &der, b.privateKey.size()));
    return k;
  }();
  return made;
}

void BM_ChatKeyWrap(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ZvCrypto::wrapChatKey(kChatKey, keys().scalarA, keys().publicB));
}
BENCHMARK(BM_ChatKeyWrap)->Unit(benchmark::kMicrosecond);

void BM_ChatKeyUnwrap(benchmark::State& state) {
  // A wraps for B, then B unwraps with A's public key: ECDH gives both sides the same secret.
  const QString envelope = ZvCrypto::wrapChatKey(kChatKey, keys().scalarA, keys().publicB);
  for (auto _ : state) benchmark::DoNotOptimize(ZvCrypto::unwrapChatKey(envelope, keys().scalarB, keys().publicA));
}
BENCHMARK(BM_ChatKeyUnwrap)->Unit(benchmark::kMicrosecond);

// What a wrap is made of: ECDH on parsed keys, HKDF-SHA-384, AES-256-GCM of 32 bytes.
void BM_BareEcdhHkdfGcm(benchmark::State& state) {
  static EVP_KDF* const hkdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  unsigned char salt[48] = {};
  const char info[] = "zelvoran-chat-key-wrap-v1";
  for (auto _ : state) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(keys().pkeyA.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    unsigned char shared[48];
    // Holds the buffer's capacity going in and the secret's real length coming out, which the key
    // parameter below uses.
    size_t sharedSize = sizeof shared;
    EVP_PKEY_derive_init(ctx.get());
    EVP_PKEY_derive_set_peer(ctx.get(), keys().pkeyB.get());
    EVP_PKEY_derive(ctx.get(), shared, &sharedSize);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> kctx(EVP_KDF_CTX_new(hkdf), EVP_KDF_CTX_free);
    // The parameters point at these buffers without copying them, so they are built after the
    // secret is derived and the buffers must outlive EVP_KDF_derive. The digest's length of 0
    // means "measure the string"; the info's size leaves out its closing NUL.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA384"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared, sharedSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, sizeof salt),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info), sizeof info - 1),
        OSSL_PARAM_construct_end()};
    unsigned char pair[32], out[32], tag[16];
    EVP_KDF_derive(kctx.get(), pair, sizeof pair, params);
    bareGcm(true, reinterpret_cast<const unsigned char*>(kChatKey.constData()), 32, out, tag, nullptr, 0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BareEcdhHkdfGcm)->Unit(benchmark::kMicrosecond);

// 16 × 1,048,576 = 16,777,216 bytes, which fits the int sizes bareGcm takes.
constexpr int kMediaSize = 16 << 20;

void BM_MediaSeal16MiB(benchmark::State& state) {
  const QByteArray data = ZvCrypto::randomBytes(kMediaSize);
  for (auto _ : state) benchmark::DoNotOptimize(ZvCrypto::encryptBytes(kChatKey, data));
  state.SetBytesProcessed(state.iterations() * kMediaSize);
}
BENCHMARK(BM_MediaSeal16MiB)->Unit(benchmark::kMillisecond);

// Bare AES-256-GCM of the same bytes into a freshly allocated buffer, as sealing returns one.
void BM_BareGcmSeal16MiB(benchmark::State& state) {
  const QByteArray data = ZvCrypto::randomBytes(kMediaSize);
  for (auto _ : state) {
    // Allocated inside the loop so that its cost is counted. The 16 extra bytes take the tag,
    // right after the ciphertext, and new[] without parentheses leaves the buffer unzeroed.
    std::unique_ptr<unsigned char[]> out(new unsigned char[kMediaSize + 16]);
    bareGcm(true, reinterpret_cast<const unsigned char*>(data.constData()), kMediaSize, out.get(),
            out.get() + kMediaSize, nullptr, 0);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * kMediaSize);
}
BENCHMARK(BM_BareGcmSeal16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
