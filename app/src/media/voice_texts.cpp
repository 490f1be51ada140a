/*
 * Derives a voice message's waveform, clock text and file extension from its id, length and mime
 * type, and keeps the texts made from such messages. Those texts live in one process-wide store, a
 * map plus a list of ids for age. Reading merges the saved setting into that store, and each put
 * updates the store first and then writes all of it back as one JSON object.
 */
#include "media/voice_texts.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/async.h"
#include "net/json.h"
#include "account/vault.h"

namespace zv {
namespace {

struct TextStore {
  QStringList order;  // oldest first
  QHash<QString, QString> texts;
  bool read = false;
};

TextStore& store() {
  static TextStore s;
  return s;
}

void keep(TextStore& s, const QString& id, const QString& text) {
  // An id must stand in the order only once: a leftover older entry, once trimmed, would remove
  // the text that was just kept.
  if (s.texts.contains(id)) s.order.removeOne(id);
  s.order.append(id);
  s.texts.insert(id, text);
  while (s.order.size() > VoiceTexts::kMax) s.texts.remove(s.order.takeFirst());
}

// The JSON is taken by value so that the coroutine owns it after put has returned.
QCoro::Task<> saveQuietly(QString json) {
  try {
    co_await Vault::saveSetting(QStringLiteral("voice_texts"), json);
  } catch (...) {
    // The next saved text writes them all again.
  }
}

}  // namespace

std::array<double, kVoiceBars> voiceBars(const QString& mediaId) {
  constexpr std::int64_t kTwo31 = 2147483648LL;
  std::int64_t seed = 7;
  // The remainder keeps the seed below 2^31, so neither this product nor the one in the loop
  // overflows 64 bits. For "A" the seed is 7 * 31 + 65 = 282.
  for (const QChar c : mediaId) seed = (seed * 31 + c.unicode()) % kTwo31;
  std::array<double, kVoiceBars> bars{};
  for (int i = 0; i < kVoiceBars; ++i) {
    seed = (seed * 16807) % 2147483647LL;
    const double wave = std::sin(i / 3.2);
    // With seed 282 the first bar's seed becomes 4739574, whose remainder by 70 is 14; the wave is
    // 0 there, so the height is 0.22 + 0.14 * 0.55 = 0.297.
    const double height = 0.22 + (static_cast<double>(seed % 70) / 100.0) * (0.55 + 0.45 * wave * wave);
    bars[static_cast<std::size_t>(i)] = std::clamp(height, 0.1, 1.0);
  }
  return bars;
}

QString voiceClock(int seconds) {
  // A negative length shows as 0:00. Minutes are not split into hours, so 3600 gives 60:00.
  seconds = std::max(0, seconds);
  return QString::number(seconds / 60) + QLatin1Char(':') + QString::number(seconds % 60).rightJustified(2, QLatin1Char('0'));
}

QString voiceExtension(const QString& mime) {
  if (mime.contains(QLatin1String("webm"))) return QStringLiteral("webm");
  if (mime.contains(QLatin1String("ogg"))) return QStringLiteral("ogg");
  if (mime.contains(QLatin1String("mpeg"))) return QStringLiteral("mp3");
  return QStringLiteral("m4a");
}

QCoro::Task<> VoiceTexts::read() {
  // A second caller returns here at once, even while the first still waits for the storage, so get
  // may give none for a stored text until then.
  if (store().read) co_return;
  store().read = true;  // before the read: several bubbles asking at once read the storage once
  try {
    const std::optional<QString> stored = co_await Vault::setting(QStringLiteral("voice_texts"));
    const std::optional<Json> parsed = parseJson(stored.value_or(QStringLiteral("{}")).toUtf8());
    if (!parsed || !parsed->is_object()) co_return;
    const Json& value = *parsed;
    TextStore& s = store();
    QStringList loaded;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!it.value().is_string()) continue;
      const QString id = QString::fromStdString(it.key());
      // A text found in this run before the read finished is newer and stays after the stored ones.
      if (s.texts.contains(id)) continue;
      loaded.append(id);
      s.texts.insert(id, QString::fromStdString(it.value().get<std::string>()));
    }
    s.order = loaded + s.order;
    while (s.order.size() > kMax) s.texts.remove(s.order.takeFirst());
  } catch (...) {
    // A storage that cannot be read leaves the texts as they are.
  }
}

std::optional<QString> VoiceTexts::get(const QString& messageId) {
  const auto it = store().texts.constFind(messageId);
  if (it == store().texts.cend()) return std::nullopt;
  return *it;
}

void VoiceTexts::put(const QString& messageId, const QString& text) {
  TextStore& s = store();
  keep(s, messageId, text);
  Json all = Json::object();
  for (const QString& id : s.order) all[id.toStdString()] = s.texts.value(id).toStdString();
  launch(saveQuietly(QString::fromStdString(all.dump())));
}

int VoiceTexts::count() { return static_cast<int>(store().order.size()); }

void VoiceTexts::forget() { store() = TextStore{}; }

}  // namespace zv
