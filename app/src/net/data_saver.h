#pragma once
// Low-data mode and this month's counts of the bytes the server client moves.
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

#include "base/notifiers.h"

namespace zv {

// Low-data mode; false at start.
BoolNotifier& dataSaverOn();
// JPEG quality and largest side of photos sent: 65 and 1280 in low-data mode, else 80 and 1600.
int photoQuality();
int photoMaxSide();

// Bytes moved this month, kept in the setting "data_use" as "yyyy-MM:media:other".
class DataUse {
 public:
  static const QString& month();
  static qint64 mediaBytes();
  static qint64 otherBytes();
  // Takes the stored counts when they belong to this month; never fails.
  static QCoro::Task<> load();
  // Counts n bytes; a new month starts from zero. The counts are saved 20 seconds after the first count
  // since the last save.
  static void add(bool media, qint64 n);

  // Tests: the clock that dates the counts and the one-shot delay before a save. Empty ones bring
  // back the real clock and a timer; the counts and any pending save are forgotten.
  using Clock = std::function<QDateTime()>;
  using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  static void setClockForTest(Clock clock, Delay delay);
};

// "1.5 MB" from 1,048,576 bytes up, else "12 KB".
QString megabytes(qint64 n);

// Reads the low-data switch, loads the month's counts and starts counting the server client's bytes.
QCoro::Task<> loadDataSaver();

}  // namespace zv
