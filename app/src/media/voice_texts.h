#pragma once
// What voice messages share: the waveform made from a media id, the time text, the file extension by
// mime type, and the texts of voice messages turned into text (the setting "voice_texts", at most 200,
// oldest out).
#include <QString>
#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zv {

inline constexpr int kVoiceBars = 26;
// Bar heights as fractions of the strip, each 0.1 to 1.0; the same for the same id every time.
std::array<double, kVoiceBars> voiceBars(const QString& mediaId);
// "0:07", "12:30".
QString voiceClock(int seconds);
// "webm", "ogg", "mp3" or "m4a" by the mime type.
QString voiceExtension(const QString& mime);

class VoiceTexts {
 public:
  static constexpr int kMax = 200;
  // Reads the stored texts at most once per run; a damaged value leaves the texts empty. Never fails.
  static QCoro::Task<> read();
  static std::optional<QString> get(const QString& messageId);
  static bool has(const QString& messageId) { return get(messageId).has_value(); }
  // Keeps a text (the newest), drops the oldest beyond 200 and saves without waiting.
  static void put(const QString& messageId, const QString& text);
  static int count();
  // Forgets the texts in memory and reads them again at the next use (sign-out; tests).
  static void forget();
  static void resetForTests() { forget(); }
};

}  // namespace zv
