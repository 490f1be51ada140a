#pragma once
// The call tune's helpers: the two host methods that measure and cut a song, where a new song's
// 30 seconds start, and how the tune record's switches read.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

// A host method that failed, was not answered in time, or is not implemented by this host.
struct TuneHostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr double kTuneSeconds = 30;
// The largest song file taken (25 MiB; exactly that size is accepted).
inline constexpr qint64 kTuneFileMax = 26214400;
// The longest wait for the host to measure or cut a song.
inline constexpr std::chrono::milliseconds kTuneHostWait{20000};

// "tuneInfo" {path}: the song's length in seconds (0 when the host answers none).
QCoro::Task<double> tuneInfo(QString path);
// "cutTune" {path, start}: 30 seconds of the song from `start`, as WAV bytes.
QCoro::Task<QByteArray> cutTune(QString path, double start);

// Where a song of `length` seconds starts: 0 up to 30 s, else the whole seconds of 0.3 x length, but
// not past the whole seconds of (length - 30).
int tuneStartFor(double length);
// Whole minutes, a colon and two-digit seconds: 75 gives "1:15".
QString tuneMmss(int seconds);
// A switch of the tune record: false or 0 is off, anything else (absent too) is on.
bool tuneSwitchOn(const Json& record, const char* key);

}  // namespace zv
