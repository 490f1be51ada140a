#pragma once
// The sign-in endpoint on the fake server: sign-in (with an SMS code for an unconfirmed number or a
// device to confirm), registration, password recovery and logout, and `set_keys` for a new session.
#include <optional>
#include <string>

namespace zv::dev {

class DevServer;
struct Request;

void installAuthActions(DevServer& server);

// A phone number as the server keeps it: blanks and dashes go, and a local "07.." or "2557.." gains
// "+255". Anything else stays as typed.
std::string normalPhone(const std::string& typed);

// Sends a new SMS code to a number for a purpose ("register", "signin", "reset", "change"); the
// server's onSmsCode hears it. Call under the server's lock (inside a handler).
void sendSmsCode(DevServer& server, const std::string& phone, const std::string& purpose);
// The failure text for a typed code (in the request's language), none when it is right. A right code
// is used up, and too many wrong ones drop it. Call under the server's lock.
std::optional<std::string> smsCodeProblem(DevServer& server, const Request& request, const std::string& phone,
                                          const std::string& purpose, const std::string& typed);

// The last SMS code sent to a number (either form); "" when none is pending.
std::string lastSmsCode(DevServer& server, const std::string& phone);

}  // namespace zv::dev
