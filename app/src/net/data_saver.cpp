/*
 * Keeps running counts of media and other bytes for the current month in one process-wide state,
 * beside a low-data switch that picks photo quality and size. loadDataSaver restores both from the
 * vault's settings, then hooks DataUse::add into ZeloApi. From then on a reported transfer updates
 * the counts and, if no save is pending, schedules a delayed one.
 */
#include "net/data_saver.h"

#include <QCoreApplication>
#include <QDate>
#include <QTimer>

#include "net/api.h"
#include "base/async.h"
#include "base/guard.h"
#include "account/vault.h"

namespace zv {
namespace {

constexpr std::chrono::milliseconds kSaveDelay = std::chrono::seconds(20);

struct Counts {
  QString month;
  qint64 media = 0;
  qint64 other = 0;
  bool savePending = false;
  int generation = 0;  // a pending save of an earlier test setup does nothing
  DataUse::Clock clock;
  DataUse::Delay delay;
};

Counts& counts() {
  static Counts state;
  return state;
}

QDateTime now() {
  const Counts& c = counts();
  return c.clock ? c.clock() : QDateTime::currentDateTime();
}

void later(std::chrono::milliseconds wait, std::function<void()> work) {
  const Counts& c = counts();
  if (c.delay)
    c.delay(wait, std::move(work));
  else
    QTimer::singleShot(wait, QCoreApplication::instance(), std::move(work));
}

QString currentMonth() { return now().date().toString(QStringLiteral("yyyy-MM")); }

QCoro::Task<> saveCounts() {
  const Counts& c = counts();
  try {
    co_await Vault::saveSetting(QStringLiteral("data_use"),
                                QStringLiteral("%1:%2:%3").arg(c.month).arg(c.media).arg(c.other));
  } catch (...) {
    // A lost save costs at most the last counts.
  }
}

}  // namespace

BoolNotifier& dataSaverOn() {
  // Allocated once and never deleted, so it outlives any static object that still uses it at exit.
  static auto* notifier = new BoolNotifier(false);
  return *notifier;
}

int photoQuality() { return dataSaverOn().value() ? 65 : 80; }
int photoMaxSide() { return dataSaverOn().value() ? 1280 : 1600; }

const QString& DataUse::month() { return counts().month; }
qint64 DataUse::mediaBytes() { return counts().media; }
qint64 DataUse::otherBytes() { return counts().other; }

QCoro::Task<> DataUse::load() {
  const QString now = currentMonth();
  try {
    const std::optional<QString> stored = co_await Vault::setting(QStringLiteral("data_use"));
    const QStringList parts = stored.value_or(QString()).split(QLatin1Char(':'));
    // A record of another month or shape is ignored, and the counts in memory stay as they are.
    if (parts.size() == 3 && parts[0] == now) {
      counts().media = parts[1].toLongLong();
      counts().other = parts[2].toLongLong();
    }
  } catch (...) {
    logException(std::current_exception());
  }
  counts().month = now;
}

void DataUse::add(bool media, qint64 n) {
  if (n <= 0) return;
  Counts& c = counts();
  const QString now = currentMonth();
  if (c.month != now) {
    c.month = now;
    c.media = c.other = 0;
  }
  (media ? c.media : c.other) += n;
  // Counts at 0, 5 and 19 seconds share the save due at 20, which writes the totals of that
  // moment.
  if (c.savePending) return;
  c.savePending = true;
  later(kSaveDelay, [generation = c.generation] {
    if (generation != counts().generation) return;
    // Cleared before the save starts, so bytes counted while it runs schedule another.
    counts().savePending = false;
    launch(saveCounts());
  });
}

void DataUse::setClockForTest(Clock clock, Delay delay) {
  Counts& c = counts();
  c.clock = std::move(clock);
  c.delay = std::move(delay);
  c.month.clear();
  c.media = c.other = 0;
  c.savePending = false;
  ++c.generation;
}

QString megabytes(qint64 n) {
  // 1,572,864 gives "1.5 MB"; 1,048,575 is just below the limit and rounds to "1024 KB".
  if (n >= 1048576) return QString::number(n / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
  return QString::number(n / 1024.0, 'f', 0) + QStringLiteral(" KB");
}

QCoro::Task<> loadDataSaver() {
  try {
    dataSaverOn().setValue(co_await Vault::setting(QStringLiteral("data_saver")) == QStringLiteral("on"));
  } catch (...) {
    logException(std::current_exception());
  }
  co_await DataUse::load();
  // Hooked in last because load assigns the stored totals instead of adding them: bytes counted
  // before it would be overwritten.
  ZeloApi::countBytes = &DataUse::add;
}

}  // namespace zv
