#pragma once
// The device's short alert: the sound theme's alert sound through the host's audio player, or the
// display's bell when the theme has none. Vibration does nothing on a computer. Tests put a fake in its
// place.
#include <memory>

namespace zv {

class SystemAlert {
 public:
  virtual ~SystemAlert() = default;
  virtual void play() = 0;
  virtual void vibrate() {}
};

// The app's one; replaceable (tests count the plays).
std::shared_ptr<SystemAlert>& systemAlert();

}  // namespace zv
