#include "calls.h"

#include "host_bridge.h"

namespace zv {

void callWindowOff() {
  Messenger* messenger = hostMessenger();
  if (!messenger) return;
  MethodChannel(messenger, "zelvoran/crypto").invokeMethod("callWindow", ChannelMap{{"on", false}}, nullptr);
}

}  // namespace zv
