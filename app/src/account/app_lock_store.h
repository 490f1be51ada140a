#pragma once
// The app lock's store: the PIN record in secure storage (setting "applock"), the locked flag, the
// wrong-PIN count, the lock delay and the biometric unlock. Class-level state, static operations;
// everything runs on the UI thread, the PIN key is derived on a worker.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "base/notifiers.h"

namespace zv {

class LocalAuthPlugin;

class AppLock {
 public:
  AppLock() = delete;

  static constexpr int kMaxWrong = 10;
  static constexpr int kDefaultDelay = 60;
  static constexpr int kSaltSize = 16;

  // The decoded record, or none while the lock is off.
  static const std::optional<Json>& record();
  static bool isOn() { return record().has_value(); }
  // True while the lock screen is up.
  static BoolNotifier& locked();
  // True from the tenth wrong PIN until the account is signed out: the keypad covers the app meanwhile,
  // whatever `locked` says.
  static BoolNotifier& signingOut();
  // True while signing out waits to try again after a try that did not finish.
  static BoolNotifier& signOutFailed();
  // Run after the tenth wrong PIN; start-up points it at the sign-out of whoever is signed in. It gives
  // whether this device is signed out; a false (or a failure) is tried again until it gives true.
  static std::function<QCoro::Task<bool>()> onTooManyWrong;

  // Reads the record. A stored map starts the app locked; anything else, or a failure, leaves it off.
  // A stored count at the limit (the app closed before its sign-out finished) starts it covered as
  // well, until resumeSignOut runs. Never fails.
  static QCoro::Task<> load();
  // Carries on a sign-out that the tenth wrong PIN started before the app closed; start-up calls it once
  // onTooManyWrong points at the session. Does nothing otherwise.
  static void resumeSignOut();
  // Whether the PIN opens the lock. The try is counted in storage before the key is derived, so a
  // check cut short still counts; a storage failure on the way is passed on and nothing is unlocked.
  static QCoro::Task<bool> check(QString pin);
  // A new record with a fresh salt; does not change locked.
  static QCoro::Task<> turnOn(QString pin, int delay, bool bio);
  // Stores "null" first: a refused write leaves the lock on, stored and in memory.
  static QCoro::Task<> turnOff();
  static QCoro::Task<> setDelay(int seconds);
  static QCoro::Task<> setBio(bool on);

  static bool bio();
  // The record's delay in seconds (0 when missing).
  static int delay();
  // 10 minus the stored wrong count.
  static int wrongLeft();
  // Whether the device can unlock with a biometric; any failure gives false.
  static QCoro::Task<bool> canBio();
  static QCoro::Task<bool> tryBio();
  static bool bioBusy() { return bioBusy_; }

  // The app went to the background / came back.
  static void hidden();
  static void shown();

  // Test seams. The clock counts milliseconds that only go forward (system clock changes do not move
  // it); the call check tells whether a one-to-one call is current. Null restores the default.
  using Clock = std::function<std::chrono::milliseconds()>;
  static void setClock(Clock clock);
  static void setCallCheck(std::function<bool()> inCall);
  static void setAuth(std::shared_ptr<LocalAuthPlugin> auth);
  // The first wait before a sign-out that did not finish is tried again; each later wait doubles, up to
  // a minute. Zero restores the default.
  static void setSignOutRetry(std::chrono::milliseconds first);
  // Forgets the record and every flag, without touching storage.
  static void resetForTests();

 private:
  static QCoro::Task<> _save();
  // Runs onTooManyWrong until it gives true, turns the lock off, then uncovers the app. One at a time.
  static QCoro::Task<> _signOutUntilDone();
  static std::chrono::milliseconds now();
  static std::shared_ptr<LocalAuthPlugin> auth();

  static std::optional<Json> record_;
  // Moves on whenever the record is loaded, replaced or dropped, so a check that outlived its record
  // leaves the new one alone.
  static quint64 generation_;
  static std::optional<std::chrono::milliseconds> hiddenAt_;
  static bool bioBusy_;
  static quint64 signOutRun_;
  static bool signOutRunning_;
};

}  // namespace zv
