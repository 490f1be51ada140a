/*
 * Signs people in and out, registers accounts, resets passwords and stores key material on the
 * fake server. Most flows take two requests: the first puts an SMS code under the phone number in
 * the world's smsCodes, tagged with a purpose, and the second brings the code back to be checked
 * and used up. A password reset adds a third step, joined to the second by a reset token. Sign-in,
 * verification and reset all finish in session(), which issues the token the client uses from then
 * on. The code helpers and normalPhone are free functions, so other actions can share them.
 */
#include "auth_actions.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <random>

#include "account_actions.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

// The fifth wrong try drops the code: tries one to four get the "not right" text, the fifth gets
// "Too many wrong codes", and after that even the right digits fail until a new code is sent.
constexpr int kMaxWrongCodes = 5;
constexpr std::size_t kMinPassword = 8;

// Only the exact language "sw" gives Swahili; an empty or other value falls back to English.
std::string say(const Request& request, const char* english, const char* swahili) {
  return request.language == "sw" ? swahili : english;
}

// A missing field and one of the wrong type both read as "", so handlers need just one emptiness
// check and do not throw on odd input.
std::string field(const Json& body, const char* name) {
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts. The string "true", the number 1 and a missing field all read as false.
bool flag(const Json& body, const char* name) {
  const auto it = body.find(name);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Length in UTF-16 code units, as the client counts it.
std::size_t utf16Length(const std::string& text) {
  std::size_t units = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so each character counts once at its lead
  // byte. A lead byte from 0xF0 starts a four-byte character, which takes a surrogate pair in
  // UTF-16: "é" is two bytes and one unit, an emoji of four bytes is two units.
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  return units;
}

// The digits are built as text, not as a number, so leading zeros stay and the length is exactly
// count.
std::string randomDigits(std::size_t count) {
  static std::random_device device;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += char('0' + digit(device));
  return out;
}

std::string newToken() {
  static std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::uniform_int_distribution<int> nibble(0, 15);
  std::string out;
  // 40 hex digits of 4 bits each make a 160-bit token. No check for duplicates is made; a clash is
  // too unlikely to matter.
  for (int i = 0; i < 40; ++i) out += kHex[nibble(device)];
  return out;
}

Reply wrongSignIn(const Request& request) {
  return Reply::fail(say(request, "Wrong phone number or password.", "Namba ya simu au nenosiri si sahihi."));
}

Reply shortPassword(const Request& request) {
  return Reply::fail(say(request, "Password must be at least 8 characters.", "Nenosiri iwe na angalau herufi 8."));
}

Reply noPhone(const Request& request) {
  return Reply::fail(say(request, "Enter your phone number.", "Weka namba yako ya simu."));
}

// One method per action, with no state of its own beyond the server reference. Whatever must last
// from one request to the next lives in the World, so a single instance can serve all the
// handlers.
class AuthActions {
 public:
  explicit AuthActions(DevServer& server) : server_(server) {}

  Reply login(const Request& request);
  Reply registerAccount(const Request& request);
  Reply registerVerify(const Request& request);
  Reply forgotSend(const Request& request);
  Reply forgotVerify(const Request& request);
  Reply forgotReset(const Request& request);
  Reply logout(const Request& request);
  Reply setKeys(const Request& request);

 private:
  World& world() { return server_.world(); }
  void sendCode(const std::string& phone, const std::string& purpose);
  std::optional<std::string> codeProblem(const Request& request, const std::string& phone, const std::string& purpose,
                                         const std::string& typed);
  Json session(User& user, const Json& body);
  void endSessions(User& user);

  DevServer& server_;
};

void AuthActions::sendCode(const std::string& phone, const std::string& purpose) {
  sendSmsCode(server_, phone, purpose);
}

std::optional<std::string> AuthActions::codeProblem(const Request& request, const std::string& phone,
                                                    const std::string& purpose, const std::string& typed) {
  return smsCodeProblem(server_, request, phone, purpose, typed);
}

// A new session: token, user id and, when the account has keys, its locked private key.
Json AuthActions::session(User& user, const Json& body) {
  const std::string token = newToken();
  // The token is recorded in three places: the server's sessions, the device list and the user's
  // own list. The last is what endSessions walks, so a token missing there would outlive a
  // password reset.
  server_.addSession(token, user.id);
  addDevice(world(), token, user.id, deviceName(field(body, "device")));
  user.sessions.push_back(token);
  Json out{{"token", token}, {"user_id", user.id}};
  if (!user.privateKeyWrapped.empty())
    out["keys"] = {{"key_salt", user.keySalt}, {"private_key_wrapped", user.privateKeyWrapped}};
  return out;
}

void AuthActions::endSessions(User& user) {
  // The server forgets the tokens before the list is cleared, because the list is the only record
  // here of which tokens belong to the user.
  for (const std::string& token : user.sessions) server_.removeSession(token);
  user.sessions.clear();
}

Reply AuthActions::login(const Request& request) {
  const Json body = bodyOf(request);
  const std::string phone = normalPhone(field(body, "phone"));
  User* user = world().userByPhone(phone);
  // An unknown number and a wrong password get the same reply, so the answer does not tell which
  // of the two was wrong.
  if (phone.empty() || !user || user->password != field(body, "password")) return wrongSignIn(request);
  // The password was right but the number was never confirmed: the client is sent to the verify
  // step, and register_verify accepts this code because the purpose is "register".
  if (!user->confirmed) {
    sendCode(phone, "register");
    return Reply::ok({{"step", "verify"}, {"phone", phone}});
  }
  if (user->askCodeOnSignIn) {
    const std::string code = field(body, "code");
    // The first request carries no code and so triggers the SMS; the client then repeats the whole
    // sign-in with the code added. With "resend" set, a code in the same request is ignored and a
    // new one replaces it.
    if (flag(body, "resend") || code.empty()) {
      sendCode(phone, "signin");
      return Reply::ok({{"step", "code"}, {"phone", phone}});
    }
    if (auto problem = codeProblem(request, phone, "signin", code)) return Reply::fail(*problem);
    // One right code settles the question for the account, so later sign-ins need the password
    // alone until something sets the flag again.
    user->askCodeOnSignIn = false;
  }
  return Reply::ok(session(*user, body));
}

Reply AuthActions::registerAccount(const Request& request) {
  const Json body = bodyOf(request);
  const std::string phone = normalPhone(field(body, "phone"));
  const std::string password = field(body, "password");
  if (phone.empty()) return noPhone(request);
  if (utf16Length(password) < kMinPassword) return shortPassword(request);
  if (!flag(body, "terms"))
    return Reply::fail(say(request, "Please agree to the Terms of Service and Privacy Policy.",
                           "Tafadhali kubali Vigezo na Masharti pamoja na Sera ya Faragha."));
  User* user = world().userByPhone(phone);
  // Only a confirmed account blocks the number. An unconfirmed one is taken up again below, so
  // somebody who never received the code can simply register once more.
  if (user && user->confirmed)
    return Reply::fail(say(request, "This number already has an account. Sign in instead.",
                           "Namba hii tayari ina akaunti. Ingia badala yake."),
                       409);
  if (!user) {
    user = &world().addUser(phone, "", password);
    user->confirmed = false;
  }
  // For a reused unconfirmed account the newest password wins; register_verify compares against
  // this one.
  user->password = password;
  sendCode(phone, "register");
  return Reply::ok({{"phone", phone}});
}

Reply AuthActions::registerVerify(const Request& request) {
  const Json body = bodyOf(request);
  const std::string phone = normalPhone(field(body, "phone"));
  User* user = world().userByPhone(phone);
  // The password is checked before the code, so a wrong password neither uses up the code nor
  // counts as a wrong try.
  if (phone.empty() || !user || user->password != field(body, "password")) return wrongSignIn(request);
  if (auto problem = codeProblem(request, phone, "register", field(body, "code"))) return Reply::fail(*problem);
  user->confirmed = true;
  return Reply::ok(session(*user, body));
}

// Tells nobody whether a number has an account: a code goes out only when it has one.
Reply AuthActions::forgotSend(const Request& request) {
  const std::string phone = normalPhone(field(bodyOf(request), "phone"));
  if (phone.empty()) return noPhone(request);
  if (world().userByPhone(phone)) sendCode(phone, "reset");
  return Reply::ok({{"phone", phone}});
}

Reply AuthActions::forgotVerify(const Request& request) {
  const Json body = bodyOf(request);
  const std::string phone = normalPhone(field(body, "phone"));
  // A number without an account has no pending "reset" code, so it gets the same "not right" text
  // as a mistyped code.
  if (auto problem = codeProblem(request, phone, "reset", field(body, "code"))) return Reply::fail(*problem);
  User* user = world().userByPhone(phone);
  if (!user) return Reply::fail(say(request, "Something went wrong.", "Kuna tatizo. Jaribu tena."));
  const std::string token = newToken();
  // The code is used up by now, so this token is what lets forgotReset know that the check was
  // passed. It is tied to the user id, and forgotReset compares that id with the account of the
  // phone number sent.
  world().resetTokens[token] = user->id;
  Json out{{"reset_token", token}};
  // With these two values the client can try to recover the private key and send it back locked
  // under the new password.
  if (!user->recoveryWrapped.empty()) {
    out["recovery_wrapped"] = user->recoveryWrapped;
    out["recovery_salt"] = user->recoverySalt;
  }
  return Reply::ok(out);
}

// A new password. With the private key locked again under it (after a recovery) the keys stay;
// without, the old key material cannot be opened any more and goes, so that the client makes new keys.
Reply AuthActions::forgotReset(const Request& request) {
  const Json body = bodyOf(request);
  User* user = world().userByPhone(normalPhone(field(body, "phone")));
  const auto reset = world().resetTokens.find(field(body, "reset_token"));
  // The order matters: the end() test must come before reset->second is read.
  if (!user || reset == world().resetTokens.end() || reset->second != user->id)
    return Reply::fail(say(request, "This reset has expired. Ask for a new code.",
                           "Muda wa kubadilisha umeisha. Omba code mpya."));
  const std::string password = field(body, "password");
  if (utf16Length(password) < kMinPassword) return shortPassword(request);
  const std::string wrapped = field(body, "private_key_wrapped");
  const std::string salt = field(body, "key_salt");
  // The wrapped key and its salt belong together: both or neither. One without the other could not
  // be opened later.
  if (wrapped.empty() != salt.empty())
    return Reply::fail(say(request, "The new key is incomplete.", "Ufunguo mpya haujakamilika."));
  // The token goes only after all checks have passed, so a password that is too short can be
  // corrected and sent again with the same token.
  world().resetTokens.erase(reset);
  // A wrapped private key is kept only if the account still has a public key to match it;
  // otherwise the whole set is cleared.
  if (!wrapped.empty() && !user->publicKey.empty()) {
    user->privateKeyWrapped = wrapped;
    user->keySalt = salt;
  } else {
    user->publicKey.clear();
    user->privateKeyWrapped.clear();
    user->keySalt.clear();
    user->recoveryWrapped.clear();
    user->recoverySalt.clear();
    user->recoverySetAt.clear();
  }
  user->password = password;
  // The reset code went to this number by SMS, which proves it just as registration does.
  user->confirmed = true;
  // Old sessions must end before the new one is made; in the other order the fresh token would be
  // removed as well.
  endSessions(*user);
  return Reply::ok(session(*user, body));
}

Reply AuthActions::logout(const Request& request) {
  // Signing out without a token succeeds and changes nothing, so a client that has already lost
  // its session gets no error.
  if (request.token.empty()) return Reply::ok();
  server_.removeSession(request.token);
  // The token is searched for in every user's list, which needs no known user and keeps the lists
  // in step with the server's sessions.
  for (auto& [id, user] : world().users) {
    auto& tokens = user.sessions;
    tokens.erase(std::remove(tokens.begin(), tokens.end(), request.token), tokens.end());
  }
  return Reply::ok();
}

Reply AuthActions::setKeys(const Request& request) {
  const Json body = bodyOf(request);
  User* user = world().userById(request.user);
  const std::string publicKey = field(body, "public_key");
  const std::string wrapped = field(body, "private_key_wrapped");
  const std::string salt = field(body, "key_salt");
  // All three parts are required before anything is written, so a failed request leaves the old
  // keys whole.
  if (!user || publicKey.empty() || wrapped.empty() || salt.empty())
    return Reply::fail(say(request, "The keys are incomplete.", "Funguo hazijakamilika."));
  // A recovery wrap locks the old private key: it cannot open the new one.
  if (publicKey != user->publicKey) {
    user->recoveryWrapped.clear();
    user->recoverySalt.clear();
    user->recoverySetAt.clear();
  }
  // With an unchanged public key only the locking is replaced, and the recovery wrap stays because
  // it still opens the same private key.
  user->publicKey = publicKey;
  user->privateKeyWrapped = wrapped;
  user->keySalt = salt;
  return Reply::ok();
}

}  // namespace

void sendSmsCode(DevServer& server, const std::string& phone, const std::string& purpose) {
  const std::string code = randomDigits(6);
  // There is one pending code per number, whatever its purpose: a new one replaces the old and
  // starts again at zero wrong tries. A "reset" code sent after a "signin" code therefore makes
  // the first one useless.
  server.world().smsCodes[phone] = SmsCode{code, purpose, 0};
  if (server.onSmsCode) server.onSmsCode(phone, code);
}

// Checks a typed code against the last one sent for this purpose.
std::optional<std::string> smsCodeProblem(DevServer& server, const Request& request, const std::string& phone,
                                          const std::string& purpose, const std::string& typed) {
  auto& codes = server.world().smsCodes;
  const auto it = codes.find(phone);
  // A code sent for another purpose is refused like a wrong one, but it stays pending and no try
  // is counted.
  if (it == codes.end() || it->second.purpose != purpose)
    return say(request, "This code is not right. Check it and try again.", "Code hii si sahihi. Ikague ujaribu tena.");
  if (it->second.code == typed) {
    codes.erase(it);
    return std::nullopt;
  }
  if (++it->second.wrongTries >= kMaxWrongCodes) {
    codes.erase(it);
    return say(request, "Too many wrong codes. Ask for a new code.", "Code nyingi zimekosewa. Omba code mpya.");
  }
  return say(request, "This code is not right. Check it and try again.", "Code hii si sahihi. Ikague ujaribu tena.");
}

// Gives the different ways of typing a number one form, since accounts and codes are looked up by
// it. "0700 000-000" loses its blank and dash, has 10 digits starting with 0 and becomes
// "+255700000000"; "255700000000" has 12 digits and gets just the "+". A number that already has
// the "+" is not all digits and passes through.
std::string normalPhone(const std::string& typed) {
  std::string phone;
  for (const char c : typed)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '-') phone += c;
  const bool digits = !phone.empty() && std::all_of(phone.begin(), phone.end(), [](unsigned char c) {
    return std::isdigit(c);
  });
  if (digits && phone.size() == 10 && phone[0] == '0') return "+255" + phone.substr(1);
  if (digits && phone.size() == 12 && phone.rfind("255", 0) == 0) return "+" + phone;
  return phone;
}

std::string lastSmsCode(DevServer& server, const std::string& phone) {
  return server.withWorld([&](World& world) {
    // Looking does not use the code up, and the purpose is not considered.
    const auto it = world.smsCodes.find(normalPhone(phone));
    return it == world.smsCodes.end() ? std::string() : it->second.code;
  });
}

void installAuthActions(DevServer& server) {
  // Each handler holds a share of this object, so it lives as long as any of them does. The server
  // itself is held by reference and must outlive them.
  auto actions = std::make_shared<AuthActions>(server);
  const struct {
    const char* endpoint;
    const char* action;
    Reply (AuthActions::*run)(const Request&);
  } table[] = {
      {"app_auth", "login", &AuthActions::login},
      {"app_auth", "register", &AuthActions::registerAccount},
      {"app_auth", "register_verify", &AuthActions::registerVerify},
      {"app_auth", "forgot_send", &AuthActions::forgotSend},
      {"app_auth", "forgot_verify", &AuthActions::forgotVerify},
      {"app_auth", "forgot_reset", &AuthActions::forgotReset},
      {"app_auth", "logout", &AuthActions::logout},
      {"api", "set_keys", &AuthActions::setKeys},
  };
  for (const auto& entry : table) {
    // The member pointer is copied, because the table is gone once this function returns.
    auto run = entry.run;
    server.handle(entry.endpoint, entry.action,
                  [actions, run](const Request& request) { return (actions.get()->*run)(request); });
  }
}

}  // namespace zv::dev
