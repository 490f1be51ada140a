#pragma once
// The sign-in endpoint on the fake server: sign-in (with an SMS code for an unconfirmed number or a
// device to confirm), registration, password recovery and logout, and `set_keys` for a new session.
#include <string>

namespace zv::dev {

class DevServer;

void installAuthActions(DevServer& server);

// A phone number as the server keeps it: blanks and dashes go, and a local "07.." or "2557.." gains
// "+255". Anything else stays as typed.
std::string normalPhone(const std::string& typed);

// The last SMS code sent to a number (either form); "" when none is pending.
std::string lastSmsCode(DevServer& server, const std::string& phone);

}  // namespace zv::dev
