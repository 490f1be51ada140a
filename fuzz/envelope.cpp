// Sealed texts from peers and the server: message envelopes, wrapped chat keys, public keys, plain
// payloads and push alerts. Each either opens or fails as its documented error.
#include <cstddef>
#include <cstdint>

#include "net/push.h"
#include "zv_crypto/zv_crypto.h"

namespace {

struct Fixed {
  QByteArray chatKey = QByteArray(32, '\x07');
  zv::ZvIdentity me = zv::ZvCrypto::generateIdentity();
  zv::ZvIdentity peer = zv::ZvCrypto::generateIdentity();
  QByteArray myScalar = zv::ZvCrypto::privateScalar(me.privateKey);
  QString pushKey = QString::fromLatin1(QByteArray(32, '\x09').toBase64());
};

const Fixed& fixed() {
  static const Fixed made;
  return made;
}

template <class F>
void guarded(F f) {
  try {
    f();
  } catch (const zv::ZvCryptoException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fixed& k = fixed();
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  guarded([&] { zv::ZvCrypto::keyVersionOf(text); });
  guarded([&] { (void)zv::ZvCrypto::decryptMessage(k.chatKey, QStringLiteral("c-1"), QStringLiteral("u-1"), text); });
  guarded([&] { zv::ZvCrypto::unwrapChatKey(text, k.myScalar, k.peer.publicKey); });
  guarded([&] { zv::ZvCrypto::pairKey(k.myScalar, text); });
  guarded([&] { (void)zv::ZvCrypto::decodePlain(text); });
  guarded([&] { zv::ZvCrypto::openWrappedKey(k.chatKey, text); });
  guarded([&] { (void)zv::openPushAlert(text, k.pushKey); });
  return 0;
}
