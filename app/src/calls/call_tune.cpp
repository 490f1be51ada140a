/*
 * Asks the host platform to measure and cut songs, and holds the small arithmetic around a tune.
 * Both host calls go through askTuneHost, which turns a callback into an awaitable answer and
 * every failure into a TuneHostError. The rest are plain functions without shared state.
 */
#include "calls/call_tune.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

#include <qcoro/qcorofuture.h>

#include "net/host_bridge.h"
#include "zv/platform/host_context.h"

namespace zv {

namespace {

// The one answer of a host call: the host's, or none once the wait ends.
class TuneHostOutcome {
 public:
  TuneHostOutcome() { promise_.start(); }
  QFuture<std::optional<MethodAnswer>> future() { return promise_.future(); }
  // The reply, the timeout and a failed send can all get here. The exchange lets the first one
  // through, as a promise must be finished only once.
  void give(std::optional<MethodAnswer> answer) {
    if (given_.exchange(true)) return;
    promise_.addResult(std::move(answer));
    promise_.finish();
  }

 private:
  QPromise<std::optional<MethodAnswer>> promise_;
  std::atomic_bool given_ = false;
};

QCoro::Task<MethodAnswer> askTuneHost(std::string method, ChannelMap arguments) {
  Messenger* messenger = hostMessenger();
  if (!messenger) throw TuneHostError(method + ": no host to ask");
  // Shared with the callbacks, because the host may still reply after the timeout, when this
  // coroutine is gone.
  auto outcome = std::make_shared<TuneHostOutcome>();
  QTimer wait;
  wait.setSingleShot(true);
  QObject::connect(&wait, &QTimer::timeout, [outcome] { outcome->give(std::nullopt); });
  wait.start(kTuneHostWait);
  try {
    messenger->send(kCryptoChannel, MethodCall{method, std::move(arguments)},
                    [outcome](MethodAnswer answer) { outcome->give(std::move(answer)); });
  } catch (...) {
    // Finishes the future, so a failed send surfaces below as "no answer" at once and not after
    // the full wait.
    outcome->give(std::nullopt);
  }
  const std::optional<MethodAnswer> answer = co_await outcome->future();
  if (!answer) throw TuneHostError(method + ": no answer");
  if (answer->kind == MethodAnswer::Kind::NotImplemented) throw TuneHostError(method + ": not implemented");
  if (answer->kind == MethodAnswer::Kind::Error) throw TuneHostError(method + ": " + answer->code);
  co_return *answer;
}

}  // namespace

QCoro::Task<double> tuneInfo(QString path) {
  ChannelMap arguments;
  arguments[ChannelValue(std::string("path"))] = ChannelValue(path.toStdString());
  std::string method = "tuneInfo";
  const MethodAnswer answer = co_await askTuneHost(std::move(method), std::move(arguments));
  const ChannelValue& value = answer.value;
  double seconds = 0;
  // The channel may carry a whole number as a 32 or 64 bit integer, so each form is tried. Null
  // leaves 0.
  if (const auto* real = value.as<double>()) seconds = *real;
  else if (const auto* small = value.as<std::int32_t>()) seconds = *small;
  else if (const auto* large = value.as<std::int64_t>()) seconds = double(*large);
  else if (!value.isNull()) throw TuneHostError("tuneInfo: not a number");
  // NaN, infinity and negative lengths all become 0.
  co_return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

QCoro::Task<QByteArray> cutTune(QString path, double start) {
  ChannelMap arguments;
  arguments[ChannelValue(std::string("path"))] = ChannelValue(path.toStdString());
  arguments[ChannelValue(std::string("start"))] = ChannelValue(start);
  std::string method = "cutTune";
  const MethodAnswer answer = co_await askTuneHost(std::move(method), std::move(arguments));
  const auto* bytes = answer.value.as<ChannelBytes>();
  if (!bytes || bytes->empty()) throw TuneHostError("cutTune: no audio");
  co_return QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
}

int tuneStartFor(double length) {
  // Written as a negation so that NaN also gives 0.
  if (!(length > kTuneSeconds)) return 0;
  // 200 s gives min(60, 170) = 60. 40 s gives min(12, 10) = 10, which leaves exactly 30 s to play.
  return int(std::min(std::floor(0.3 * length), std::floor(length - kTuneSeconds)));
}

QString tuneMmss(int seconds) {
  // Negative input shows as 0:00. Minutes are not padded: 605 gives 10:05.
  seconds = std::max(seconds, 0);
  return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool tuneSwitchOn(const Json& record, const char* key) {
  if (!record.is_object()) return true;
  const auto it = record.find(key);
  if (it == record.end()) return true;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  // Null, text, lists and objects count as on.
  return true;
}

}  // namespace zv
