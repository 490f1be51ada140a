#pragma once
// What the rest of the app uses of the call switchboard.

namespace zv {

// Asks the host to take its native call window down ("callWindow" {on: false}). Every answer,
// including "not implemented", is swallowed; nothing waits for it.
void callWindowOff();

}  // namespace zv
