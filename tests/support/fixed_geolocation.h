/*
 * Answers permission and position requests from public fields that a test sets beforehand, and
 * notes the number of requests and the last wait and accuracy asked for.
 */
#pragma once
// A geolocation source for tests: a fixed answer, and a record of what was asked.
#include <optional>

#include "zv/platform/plugins.h"

namespace zv::test {

class FixedGeolocation : public GeolocationPlugin {
 public:
  bool on = true;
  Permission given = Permission::Granted;
  // Given by requestPermission() only; permission() goes on answering `given` after the asking.
  Permission afterAsking = Permission::Granted;
  // Left empty, requests end without a position.
  std::optional<GeoPosition> position;
  int permissionAsks = 0;
  int positionAsks = 0;
  int askedWaitMs = 0;
  std::optional<Accuracy> askedAccuracy;

  bool available() const override { return on; }
  Permission permission() const override { return given; }
  QCoro::Task<Permission> requestPermission() override {
    ++permissionAsks;
    const Permission answer = afterAsking;
    co_return answer;
  }
  QCoro::Task<std::optional<GeoPosition>> currentPosition(int timeoutMs) override {
    // Passes through positionAt, so this call also raises positionAsks and records Medium.
    co_return co_await positionAt(timeoutMs, Accuracy::Medium);
  }
  QCoro::Task<std::optional<GeoPosition>> positionAt(int timeoutMs, Accuracy accuracy) override {
    ++positionAsks;
    askedWaitMs = timeoutMs;
    askedAccuracy = accuracy;
    const std::optional<GeoPosition> answer = position;
    co_return answer;
  }
};

}  // namespace zv::test
