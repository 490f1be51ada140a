#pragma once
// A position source for tests: gives the fix it is told to, at once, and counts the requests.
#include <chrono>

#include <qcoro/qcorotimer.h>

#include "zv/platform/plugins.h"

namespace zv::test {

class FakeGeolocation final : public GeolocationPlugin {
 public:
  static GeoFix at(double lat, double lng, double accuracy = 10) {
    return GeoFix{GeoPosition{lat, lng, accuracy}, GeoError::None};
  }

  GeoFix next = at(-6.8, 39.28);
  int asked = 0;
  int lastWaitMs = 0;
  bool hold = false;  // while set, requests wait (as a slow fix does)

  bool available() const override { return next.error != GeoError::Off; }
  QCoro::Task<std::optional<GeoPosition>> currentPosition(int timeoutMs) override {
    const GeoFix fix = co_await locate(timeoutMs);
    co_return fix.position;
  }
  QCoro::Task<GeoFix> locate(int timeoutMs) override {
    ++asked;
    lastWaitMs = timeoutMs;
    while (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return GeoFix(next);
  }
};

}  // namespace zv::test
