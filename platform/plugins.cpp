/*
 * Shared plugin code: position lookup, audio sniffing and a name-keyed registry. The geolocation
 * methods all rest on available(), permission() and currentPosition(), adding only error codes or
 * default behaviour. Audio detection looks at leading bytes alone, and the registry holds one
 * entry per name.
 */
#include "zv/platform/plugins.h"

#include <stdexcept>

namespace zv {

Plugin::~Plugin() = default;
AudioPlayer::~AudioPlayer() = default;
VideoPlayer::~VideoPlayer() = default;

QCoro::Task<GeoFix> GeolocationPlugin::locate(int timeoutMs) {
  GeoFix fix;
  // Off is reported without awaiting anything; once available, any empty position becomes
  // NotFound, whatever the cause.
  if (!available()) {
    fix.error = GeoError::Off;
    co_return fix;
  }
  fix.position = co_await currentPosition(timeoutMs);
  fix.error = fix.position ? GeoError::None : GeoError::NotFound;
  co_return fix;
}

QCoro::Task<GeolocationPlugin::Permission> GeolocationPlugin::requestPermission() { co_return permission(); }

// The accuracy argument is ignored here, so the result is the same as currentPosition() gives.
QCoro::Task<std::optional<GeoPosition>> GeolocationPlugin::positionAt(int timeoutMs, Accuracy) {
  co_return co_await currentPosition(timeoutMs);
}

void AudioPlayer::playBytes(const QByteArray&, const QString&, bool) {
  throw std::runtime_error("this player cannot play from memory");
}

QString audioFormatOf(const QByteArray& bytes) {
  // The length test comes first, so short input fails to match instead of comparing a truncated
  // slice.
  const auto at = [&](int offset, const char* magic) {
    return bytes.size() >= offset + int(qstrlen(magic)) && bytes.mid(offset, int(qstrlen(magic))) == magic;
  };
  if (at(0, "RIFF") && at(8, "WAVE")) return QStringLiteral("audio/wav");
  if (at(0, "OggS")) return QStringLiteral("audio/ogg");
  if (at(0, "fLaC")) return QStringLiteral("audio/flac");
  if (at(0, "ID3")) return QStringLiteral("audio/mpeg");
  // MP4 family: only the audio brands (M4A, M4B); video brands are refused.
  if (at(4, "ftyp") && (at(8, "M4A ") || at(8, "M4B "))) return QStringLiteral("audio/mp4");
  if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF) {
    const uchar second = uchar(bytes[1]);
    // 0xF1 & 0xF6 is 0xF0, so AAC; 0xFB gives 0xF2 and falls through to the MPEG test, where its
    // layer bits are non-zero.
    if ((second & 0xF6) == 0xF0) return QStringLiteral("audio/aac");  // ADTS: layer bits 00
    if ((second & 0xE0) == 0xE0 && (second & 0x06) != 0) return QStringLiteral("audio/mpeg");
  }
  return {};
}

void PluginRegistry::registerPlugin(std::string name, std::shared_ptr<Plugin> plugin) {
  // Replacing in place keeps the entry's position, so names() stays in order of first
  // registration.
  for (auto& entry : entries_) {
    if (entry.name == name) {
      entry.plugin = std::move(plugin);
      return;
    }
  }
  entries_.push_back({std::move(name), std::move(plugin)});
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

}  // namespace zv
