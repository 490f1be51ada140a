#pragma once
// What the backup tests share: a host that derives keys cheaply, the same key computed here, and
// envelope files built by hand around chosen plain bytes.
#include <QByteArray>
#include <QString>
#include <openssl/evp.h>

#include <string>

#include "account/backup_file.h"
#include "net/json.h"
#include "zv/platform/channel.h"
#include "zv_crypto/zv_crypto.h"

namespace zv::test {

// The key the cheap host gives: SHA-384 of password, "|" and salt, cut to 32 bytes.
inline QByteArray backupQuickKey(const QByteArray& password, const QByteArray& salt) {
  QByteArray input = password + '|' + salt;
  unsigned char hash[EVP_MAX_MD_SIZE];
  size_t size = 0;
  EVP_Q_digest(nullptr, "SHA384", nullptr, input.constData(), std::size_t(input.size()), hash, &size);
  return QByteArray(reinterpret_cast<const char*>(hash), 32);
}

// The host's handler of the crypto channel with that derivation.
inline void backupQuickHost(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  if (call.method != "pbkdf2Sha384") return result->notImplemented();
  const auto& arguments = *call.arguments.as<ChannelMap>();
  const auto& password = *arguments.at("password").as<ChannelBytes>();
  const auto& salt = *arguments.at("salt").as<ChannelBytes>();
  const QByteArray key = backupQuickKey(QByteArray(reinterpret_cast<const char*>(password.data()), qsizetype(password.size())),
                                        QByteArray(reinterpret_cast<const char*>(salt.data()), qsizetype(salt.size())));
  result->success(ChannelBytes(key.cbegin(), key.cend()));
}

// An envelope around plain bytes sealed with a key; `fields` change or add envelope members.
inline QByteArray backupFileAround(const QByteArray& plain, const QByteArray& key, const QByteArray& salt,
                                   const QByteArray& iv, bool gzip, const Json& fields = Json::object()) {
  const QByteArray packed = gzip ? gzipBytes(plain, kBackupGzipLevel) : plain;
  const std::string_view label = ZvCrypto::kBackupLabel;
  const QByteArray sealed =
      ZvCrypto::aesGcm(true, key, iv, packed, QByteArray(label.data(), qsizetype(label.size())));
  Json file{{"app", "Zelvoran backup"}, {"v", 1}, {"kdf", "PBKDF2-SHA-384"}, {"rounds", kBackupRounds},
            {"gzip", gzip}, {"salt", salt.toBase64().toStdString()}, {"iv", iv.toBase64().toStdString()},
            {"ct", sealed.toBase64().toStdString()}};
  for (const auto& [name, value] : fields.items()) file[name] = value;
  return dumpJson(file);
}

}  // namespace zv::test
