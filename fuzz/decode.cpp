// Message records into messages. The first byte picks how the rest is used: as a whole record, as
// the plain body of a record, or as a payload sealed with the conversation's key (so that the
// payload reader is reached behind the seal too).
#include <cstddef>
#include <cstdint>

#include "chat_core/decode.h"
#include "zv_crypto/zv_crypto.h"

namespace {

struct Fixed {
  zv::ZvIdentity me = zv::ZvCrypto::generateIdentity();
  zv::ZvIdentity peer = zv::ZvCrypto::generateIdentity();
  QByteArray myScalar = zv::ZvCrypto::privateScalar(me.privateKey);
  QByteArray chatKey = zv::ZvCrypto::randomBytes(32);
  zv::Json plain{{"id", "c-1"}, {"type", "group"}, {"name", "Kikundi"}, {"e2e", false}};
  zv::Json sealed;
  Fixed() {
    sealed = plain;
    sealed["e2e"] = true;
    sealed["key_version"] = 1;
    sealed["wrapped_key"] = zv::ZvCrypto::wrapChatKey(chatKey, zv::ZvCrypto::privateScalar(peer.privateKey), me.publicKey);
    sealed["wrapped_by_key"] = peer.publicKey;
  }
};

const Fixed& fixed() {
  static const Fixed made;
  return made;
}

zv::Json record(const QString& body, const char* type) {
  return {{"id", "m-1"}, {"type", type}, {"sender_id", "u-2"}, {"sender_name", "Baraka"},
          {"created_at", "2024-05-01T09:30:00Z"}, {"body", body}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Fixed& k = fixed();
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const int mode = data[0] % 3;
  zv::ChatThread thread(mode == 2 ? k.sealed : k.plain);
  zv::ChatKeys keys;
  if (mode == 0) {
    const std::optional<zv::Json> parsed = zv::parseJson(rest);
    if (!parsed) return 0;
    (void)zv::decodeMessage(thread, *parsed, keys, k.myScalar);
    return 0;
  }
  if (mode == 1) {
    (void)zv::decodeMessage(thread, record(QString::fromUtf8(rest), "text"), keys, k.myScalar);
    return 0;
  }
  const std::optional<zv::Json> payload = zv::parseJson(rest);
  if (!payload) return 0;
  const QString body = zv::ZvCrypto::encryptMessage(k.chatKey, QStringLiteral("c-1"), QStringLiteral("u-2"), *payload, 1);
  (void)zv::decodeMessage(thread, record(body, "encrypted"), keys, k.myScalar);
  return 0;
}
