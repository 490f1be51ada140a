#include "account/app_lock_store.h"

#include <QRegularExpression>
#include <algorithm>
#include <ctime>
#include <stdexcept>

#include <openssl/crypto.h>
#include <qcoro/qcorotimer.h>

#include "base/async.h"
#include "calls/call_manager.h"
#include "base/guard.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "account/native_kdf.h"
#include "account/vault.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

const QString kSetting = QStringLiteral("applock");

AppLock::Clock& clockHook() {
  static AppLock::Clock clock;
  return clock;
}

std::function<bool()>& callHook() {
  static std::function<bool()> inCall;
  return inCall;
}

constexpr std::chrono::milliseconds kRetryFirst{2000};
constexpr std::chrono::milliseconds kRetryMost{60000};

std::chrono::milliseconds& retryFirst() {
  static std::chrono::milliseconds first = kRetryFirst;
  return first;
}

std::shared_ptr<LocalAuthPlugin>& authHandle() {
  static std::shared_ptr<LocalAuthPlugin> handle;
  return handle;
}

// Time since boot, suspend included: it never goes back when the system clock is set back, and a
// laptop asleep in the background still counts as time away.
std::chrono::milliseconds sinceBoot() {
#ifdef CLOCK_BOOTTIME
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
    return std::chrono::seconds(ts.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::nanoseconds(ts.tv_nsec));
#endif
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// The stored count; missing, negative or unreadable counts as 0.
int wrongOf(const Json& record) {
  const std::optional<qint64> n = wholeNumber(record, "wrong");
  if (!n || *n < 0) return 0;
  return int(qMin<qint64>(*n, 1000000));
}

// Strict standard Base64 of at least one byte; nullopt for anything else.
std::optional<QByteArray> base64Of(const Json& record, std::string_view key) {
  const std::optional<QString> value = text(record, key);
  if (!value || value->isEmpty()) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(value->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty() || value->toLatin1() != decoded.decoded.toBase64()) return std::nullopt;
  return decoded.decoded;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool knownDelay(int seconds) { return seconds == 0 || seconds == 60 || seconds == 300 || seconds == 1800; }

}  // namespace

std::optional<Json> AppLock::record_;
quint64 AppLock::generation_ = 0;
std::optional<std::chrono::milliseconds> AppLock::hiddenAt_;
bool AppLock::bioBusy_ = false;
quint64 AppLock::signOutRun_ = 0;
bool AppLock::signOutRunning_ = false;
std::function<QCoro::Task<bool>()> AppLock::onTooManyWrong;

const std::optional<Json>& AppLock::record() { return record_; }

BoolNotifier& AppLock::locked() {
  static auto* notifier = new BoolNotifier(false);
  return *notifier;
}

BoolNotifier& AppLock::signingOut() {
  static auto* notifier = new BoolNotifier(false);
  return *notifier;
}

BoolNotifier& AppLock::signOutFailed() {
  static auto* notifier = new BoolNotifier(false);
  return *notifier;
}

QCoro::Task<> AppLock::load() {
  record_.reset();
  ++generation_;
  std::optional<Json> loaded;
  try {
    const std::optional<QString> stored = co_await Vault::setting(kSetting);
    std::optional<Json> value = parseJson(stored.value_or(QStringLiteral("null")).toUtf8());
    if (value && value->is_object()) loaded = std::move(*value);
  } catch (...) {
    // An unreadable setting leaves the lock off, without a message.
    loaded.reset();
  }
  record_ = std::move(loaded);
  ++generation_;
  locked().setValue(record_.has_value());
  if (record_ && wrongOf(*record_) >= kMaxWrong) signingOut().setValue(true);
}

void AppLock::resumeSignOut() {
  if (record_ && wrongOf(*record_) >= kMaxWrong) launch(_signOutUntilDone());
}

QCoro::Task<> AppLock::_save() {
  // Named first: GCC 12 mishandles temporaries of a conditional inside co_await.
  QString text = QStringLiteral("null");
  if (record_) text = QString::fromUtf8(dumpJson(*record_));
  co_await Vault::saveSetting(kSetting, text);
}

QCoro::Task<bool> AppLock::check(QString pin) {
  if (!record_) co_return true;
  const quint64 generation = generation_;
  const int before = wrongOf(*record_);
  // The try counts before the slow derivation starts: quitting in the middle gives no free try.
  (*record_)["wrong"] = before + 1;
  co_await _save();
  bool right = false;
  if (before < kMaxWrong && generation == generation_ && record_) {
    const std::optional<QByteArray> salt = base64Of(*record_, "salt");
    const std::optional<QByteArray> hash = base64Of(*record_, "hash");
    // A record whose salt or hash cannot be read opens with no PIN.
    if (salt && hash) {
      QByteArray key = co_await pinKey(pin, *salt);
      right = sameBytes(key, *hash);
      ZvCrypto::wipe(key);
    }
  }
  if (generation != generation_ || !record_) co_return right;  // turned off or replaced meanwhile
  if (right) {
    (*record_)["wrong"] = 0;
    hiddenAt_.reset();
    locked().setValue(false);
    try {
      co_await _save();
    } catch (...) {
      // Unlocked all the same; the count is put back on the next save.
      logException(std::current_exception());
    }
    co_return true;
  }
  // The lock stays on, stored with its full count, until the sign-out is done: an app closed meanwhile
  // starts covered and signs out again.
  if (before + 1 >= kMaxWrong) co_await _signOutUntilDone();
  co_return false;
}

QCoro::Task<> AppLock::_signOutUntilDone() {
  if (signOutRunning_) co_return;
  signOutRunning_ = true;
  // Covered first: nothing of the account shows until it is signed out.
  signingOut().setValue(true);
  const quint64 run = ++signOutRun_;
  std::chrono::milliseconds wait = retryFirst();
  for (;;) {
    // Taken anew on each try: a session made meanwhile brings its own sign-out.
    const auto signOut = onTooManyWrong;
    bool done = false;
    try {
      if (signOut) done = co_await signOut();
    } catch (...) {
      logException(std::current_exception());
    }
    if (done) break;
    signOutFailed().setValue(true);
    co_await QCoro::sleepFor(wait);
    if (run != signOutRun_) co_return;  // reset by a test meanwhile
    wait = std::min(wait * 2, kRetryMost);
  }
  // A session's sign-out turns the lock off itself; with nobody signed in it is done here.
  if (record_) {
    try {
      co_await turnOff();
    } catch (...) {
      logException(std::current_exception());
    }
  }
  if (run != signOutRun_) co_return;
  signOutRunning_ = false;
  signOutFailed().setValue(false);
  signingOut().setValue(false);
}

QCoro::Task<> AppLock::turnOn(QString pin, int delay, bool bio) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{4,8}$"));
  if (!digits.match(pin).hasMatch()) throw std::invalid_argument("the PIN is not 4 to 8 digits");
  if (!knownDelay(delay)) throw std::invalid_argument("unknown lock delay");
  const QByteArray salt = ZvCrypto::randomBytes(kSaltSize);
  QByteArray key = co_await pinKey(pin, salt);
  Json record = Json::object();
  record["salt"] = QString::fromLatin1(salt.toBase64());
  record["hash"] = QString::fromLatin1(key.toBase64());
  record["delay"] = delay;
  record["wrong"] = 0;
  record["bio"] = bio;
  ZvCrypto::wipe(key);
  // Stored first: a refused write leaves the lock as it was.
  const QString text = QString::fromUtf8(dumpJson(record));
  co_await Vault::saveSetting(kSetting, text);
  record_ = std::move(record);
  ++generation_;
}

QCoro::Task<> AppLock::turnOff() {
  const QString off = QStringLiteral("null");
  co_await Vault::saveSetting(kSetting, off);
  record_.reset();
  ++generation_;
  hiddenAt_.reset();
  locked().setValue(false);
}

QCoro::Task<> AppLock::setDelay(int seconds) {
  if (!record_) co_return;
  if (!knownDelay(seconds)) throw std::invalid_argument("unknown lock delay");
  (*record_)["delay"] = seconds;
  co_await _save();
}

QCoro::Task<> AppLock::setBio(bool on) {
  if (!record_) co_return;
  (*record_)["bio"] = on;
  co_await _save();
}

bool AppLock::bio() { return record_ && isTrue(*record_, "bio"); }

int AppLock::delay() {
  if (!record_) return 0;
  const std::optional<qint64> n = wholeNumber(*record_, "delay");
  return n && *n > 0 ? int(qMin<qint64>(*n, 1 << 30)) : 0;
}

int AppLock::wrongLeft() { return kMaxWrong - (record_ ? wrongOf(*record_) : 0); }

std::shared_ptr<LocalAuthPlugin> AppLock::auth() {
  if (!authHandle()) authHandle() = hostPlugin<LocalAuthPlugin>();
  return authHandle();
}

QCoro::Task<bool> AppLock::canBio() {
  try {
    const auto handle = auth();
    co_return handle && handle->available() && handle->canCheckBiometrics() && !handle->enrolledKinds().isEmpty();
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> AppLock::tryBio() {
  if (!bio() || bioBusy_) co_return false;
  bioBusy_ = true;
  bool ok = false;
  try {
    const auto handle = auth();
    if (handle) ok = co_await handle->authenticate(zv::tr("Unlock Zelvoran", "Fungua Zelvoran"));
  } catch (...) {
    ok = false;
  }
  if (ok) {
    hiddenAt_.reset();
    locked().setValue(false);
    if (record_) {
      (*record_)["wrong"] = 0;
      try {
        co_await _save();
      } catch (...) {
        logException(std::current_exception());
      }
    }
  }
  bioBusy_ = false;
  co_return ok;
}

std::chrono::milliseconds AppLock::now() { return clockHook() ? clockHook()() : sinceBoot(); }

void AppLock::hidden() {
  if (bioBusy_) return;
  // A second report of the same trip to the background (minimised, then unmapped) keeps the first mark.
  if (!hiddenAt_) hiddenAt_ = now();
}

void AppLock::shown() {
  if (bioBusy_) return;
  const bool on = record_.has_value();
  const auto at = hiddenAt_;
  hiddenAt_.reset();
  if (!on || !at) return;
  const bool inCall = callHook() ? callHook()() : calls().current() != nullptr;
  if (inCall) return;
  const auto away = std::chrono::duration_cast<std::chrono::seconds>(now() - *at).count();
  if (away >= delay()) locked().setValue(true);
}

void AppLock::setClock(Clock clock) { clockHook() = std::move(clock); }
void AppLock::setCallCheck(std::function<bool()> inCall) { callHook() = std::move(inCall); }
void AppLock::setAuth(std::shared_ptr<LocalAuthPlugin> auth) { authHandle() = std::move(auth); }
void AppLock::setSignOutRetry(std::chrono::milliseconds first) {
  retryFirst() = first.count() > 0 ? first : kRetryFirst;
}

void AppLock::resetForTests() {
  record_.reset();
  ++generation_;
  hiddenAt_.reset();
  bioBusy_ = false;
  onTooManyWrong = nullptr;
  locked().setValue(false);
  signingOut().setValue(false);
  signOutFailed().setValue(false);
  ++signOutRun_;
  signOutRunning_ = false;
  retryFirst() = kRetryFirst;
}

}  // namespace zv
