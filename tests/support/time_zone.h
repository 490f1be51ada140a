#pragma once
// Local time for tests: sets the process's time zone for one scope, whatever zone the machine has, and
// puts the old one back after it. Made before the application reads a local date.
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace zv::test {

// The app's home zone, East Africa Time (UTC+3, no daylight saving).
inline constexpr const char* kEastAfrica = "Africa/Dar_es_Salaam";

class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone = kEastAfrica)
      : had_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~TimeZoneScope() {
    if (had_)
      qputenv("TZ", saved_);
    else
      qunsetenv("TZ");
    tzset();
  }
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

 private:
  bool had_;
  QByteArray saved_;
};

}  // namespace zv::test
