#include "crypto_channel.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <memory>

#include <climits>

namespace zv::host {
namespace {

const ChannelValue* find(const ChannelMap& arguments, const std::string& key) {
  auto it = arguments.find(ChannelValue(key));
  return it == arguments.end() ? nullptr : &it->second;
}

struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// One derivation's input and outcome; the password and the key are wiped when it goes.
struct Derivation {
  ChannelBytes password, salt;
  int rounds = 0;
  int length = 0;
  ChannelBytes key;
  const char* code = nullptr;  // set when the derivation failed
  const char* message = nullptr;

  ~Derivation() {
    OPENSSL_cleanse(password.data(), password.size());
    OPENSSL_cleanse(key.data(), key.size());
  }

  void run() {
    std::unique_ptr<EVP_MD, MdFree> sha384(EVP_MD_fetch(nullptr, "SHA384", nullptr));
    if (!sha384) {
      code = "no_sha384";
      message = "SHA-384 is not available";
      return;
    }
    key.assign(static_cast<std::size_t>(length), 0);
    // Sizes go to the library as int; larger inputs cannot be derived.
    const bool fits = password.size() <= INT_MAX && salt.size() <= INT_MAX;
    static const unsigned char kEmpty = 0;
    const bool ok =
        fits && PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.empty() ? &kEmpty : password.data()),
                                  static_cast<int>(password.size()), salt.empty() ? &kEmpty : salt.data(),
                                  static_cast<int>(salt.size()), rounds, sha384.get(), length, key.data()) == 1;
    OPENSSL_cleanse(password.data(), password.size());
    if (!ok) {
      OPENSSL_cleanse(key.data(), key.size());
      key.clear();
      code = "pbkdf2_failed";
      message = "The key could not be made";
    }
  }

  void answer(MethodResult& result) {
    if (code)
      result.error(code, message);
    else
      result.success(ChannelValue(std::move(key)));
  }
};

}  // namespace

const ChannelBytes* BytesArgument(const ChannelMap& arguments, const std::string& key) {
  const ChannelValue* value = find(arguments, key);
  return value ? value->as<ChannelBytes>() : nullptr;
}

std::int64_t IntegerArgument(const ChannelMap& arguments, const std::string& key) {
  const ChannelValue* value = find(arguments, key);
  if (!value) return 0;
  if (const auto* v32 = value->as<std::int32_t>()) return *v32;
  if (const auto* v64 = value->as<std::int64_t>()) return *v64;
  return 0;
}

void HandleCryptoCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  const auto* arguments = call.arguments.as<ChannelMap>();
  if (call.method == "pbkdf2Sha384" && arguments) {
    DerivePbkdf2Sha384(*arguments, std::move(result));
    return;
  }
  result->notImplemented();
}

void DerivePbkdf2Sha384(const ChannelMap& arguments, std::unique_ptr<MethodResult> result) {
  const ChannelBytes* password = BytesArgument(arguments, "password");
  const ChannelBytes* salt = BytesArgument(arguments, "salt");
  const std::int64_t rounds = IntegerArgument(arguments, "rounds");
  const std::int64_t length = IntegerArgument(arguments, "length");

  // Unsigned wrap-around makes zero and negative values fail the same test as values over the bound.
  if (!password || !salt || static_cast<std::uint64_t>(rounds) - 1 > kMaxRounds - 1 ||
      static_cast<std::uint64_t>(length) - 1 > kMaxLength - 1) {
    result->error("bad_args", "password, salt, rounds and length are needed");
    return;
  }

  auto input = std::make_shared<Derivation>();
  input->password = *password;
  input->salt = *salt;
  input->rounds = static_cast<int>(rounds);
  input->length = static_cast<int>(length);
  if (!QCoreApplication::instance()) {
    input->run();
    input->answer(*result);
    return;
  }
  // The rounds take most of a second: they run on a pooled worker, and the answer comes back on the
  // application's thread, where calls are made. The application waits for the pool when it ends.
  auto pending = std::make_shared<std::unique_ptr<MethodResult>>(std::move(result));
  QThreadPool::globalInstance()->start([input, pending] {
    input->run();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [input, pending] { input->answer(**pending); }, Qt::QueuedConnection);
  });
}

}  // namespace zv::host
