/*
 * Answers the account requests of the dev server: profile edits, recovery keys, problem reports,
 * call tunes and signed-in devices. Most handlers need just the World, while the device handlers
 * also work on the server's sessions. Small facts about a user sit in the `extra` record, and
 * pictures, audio, reports and devices sit in the AccountWorld reached through accountsOf(), so a
 * photo or tune change has to write both places. The profile, recovery and tune changes make their
 * checks before the first write and then answer with meReply(), so a refused request leaves the
 * account as it was.
 */
#include "account_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "chat_world.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

constexpr std::size_t kNameMax = 60;
constexpr std::size_t kAboutMax = 140;
constexpr std::size_t kReportMax = 3000;
// Counts the whole data URL, prefix and Base64 included; 600000 characters of Base64 hold at most
// 450000 bytes of picture.
constexpr std::size_t kDataUrlMax = 600000;
constexpr std::size_t kTuneMax = 8 * 1024 * 1024;  // 30 s of CD-quality WAV fits

std::string sayIn(const Request& request, const char* english, const char* swahili) {
  return request.language == "sw" ? swahili : english;
}

// Length in UTF-16 code units, as the client counts it.
std::size_t unitsOf(const std::string& text) {
  // Continuation bytes (10xxxxxx) add nothing, so each character counts once, at its lead byte. A
  // lead byte of 0xF0 or more starts a four-byte character, which is a surrogate pair in UTF-16
  // and counts 2: "é" gives 1, an emoji such as a smiley gives 2.
  std::size_t units = 0;
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  return units;
}

// Standard Base64 with padding; none for anything else.
std::optional<std::string> fromBase64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  // Four characters of 6 bits make 24 bits, or three bytes. "TWE=" gives 19, 22, 4 and a pad, so n
  // is 0x4D6100, and with one pad only the first two bytes, "Ma", are written.
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the last group. Once a pad is seen the next
      // branch refuses any other character, so "TW=E" is rejected.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pads;
      } else if (pads > 0 || (v[k] = value(c)) < 0) {
        return std::nullopt;
      }
    }
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += char(n >> 16);
    if (pads < 2) out += char((n >> 8) & 0xFF);
    if (pads < 1) out += char(n & 0xFF);
  }
  return out;
}

std::string nowIso(World& world) { return isoOf(chatsOf(world).tick()); }

// Every conversation of the user changes, so that the other members' next poll brings the new name.
void touchConversationsOf(World& world, const std::string& userId) {
  ChatWorld& chats = chatsOf(world);
  for (Conversation* conversation : chats.conversationsOf(userId, true)) conversation->stamp = chats.tick();
}

// The answer is built from the user as it stands now, so callers finish their changes first.
Reply meReply(World& world, const User& user) { return Reply::ok({{"me", world.me(user)}}); }

// ---- profile ----

Reply profile(World& world, const Request& request) {
  User* user = world.userById(request.user);
  if (!user) return Reply::fail("Please sign in again.", 401);
  const Json body = bodyOf(request);
  const std::string first = trimmed(textAt(body, "first_name"));
  const std::string last = trimmed(textAt(body, "last_name"));
  const std::string about = trimmed(textAt(body, "about"));
  if (first.empty()) return Reply::fail(sayIn(request, "Write your first name.", "Andika jina lako la kwanza."));
  if (unitsOf(first) > kNameMax || unitsOf(last) > kNameMax || unitsOf(about) > kAboutMax)
    return Reply::fail(sayIn(request, "This text is too long.", "Maandishi haya ni marefu mno."));
  AccountWorld& accounts = accountsOf(world);
  // Three cases: no `avatar` key keeps the present photo, an empty text removes it, and a data URL
  // replaces it. The name fields are still unwritten here, so a refusal over the photo changes
  // nothing.
  if (const auto avatar = body.find("avatar"); avatar != body.end()) {
    if (!avatar->is_string()) return Reply::fail("avatar must be a text");
    const std::string url = avatar->get<std::string>();
    if (url.empty()) {
      accounts.avatars.erase(user->id);
      user->extra.erase("avatar_url");
    } else {
      static const std::pair<const char*, const char*> kKinds[] = {{"data:image/png;base64,", "image/png"},
                                                                   {"data:image/jpeg;base64,", "image/jpeg"}};
      // Stays null when neither prefix matches; the decoding below is then skipped and the request
      // gets the same refusal as broken Base64.
      const char* mime = nullptr;
      std::size_t head = 0;
      for (const auto& [prefix, kind] : kKinds)
        if (url.rfind(prefix, 0) == 0) {
          mime = kind;
          head = std::char_traits<char>::length(prefix);
        }
      // Tested before decoding, so an oversized photo costs no decoding work.
      if (url.size() > kDataUrlMax)
        return Reply::fail(sayIn(request, "This photo is too big. Choose another one.",
                                 "Picha hii ni kubwa mno. Chagua nyingine."));
      const auto bytes = mime ? fromBase64(url.substr(head)) : std::nullopt;
      if (!bytes || bytes->empty())
        return Reply::fail(sayIn(request, "This photo cannot be used. Choose a JPG or PNG picture.",
                                 "Picha hii haiwezi kutumika. Chagua picha ya JPG au PNG."));
      // Kept as decoded bytes beside their type, so that avatar() can send them as they are.
      accounts.avatars[user->id] = {*bytes, mime};
      // The version makes the address differ after each upload, so a client that caches by address
      // fetches the new photo. The counter is shared by all users; avatar() reads only `u`.
      user->extra["avatar_url"] = "api?action=avatar&u=" + user->id + "&v=" + std::to_string(++accounts.lastAvatarVersion);
    }
  }
  user->extra["first_name"] = first;
  user->extra["last_name"] = last;
  user->extra["about"] = about;
  // `name` is derived from the two parts and must be rebuilt whenever they change; without a last
  // name there is no trailing space.
  user->name = last.empty() ? first : first + " " + last;
  touchConversationsOf(world, user->id);
  return meReply(world, *user);
}

// The private key locked under a recovery code: kept with its salt, and from now on the profile says
// when it was set. Password recovery hands the pair out again.
Reply setRecovery(World& world, const Request& request) {
  User* user = world.userById(request.user);
  if (!user) return Reply::fail("Please sign in again.", 401);
  const Json body = bodyOf(request);
  const std::string wrapped = textAt(body, "recovery_wrapped");
  const std::string salt = textAt(body, "recovery_salt");
  // The two are stored together or not at all, because the locked key cannot be opened without the
  // salt it was locked with.
  if (wrapped.empty() || salt.empty()) return Reply::fail("recovery_wrapped and recovery_salt are needed", 400);
  user->recoveryWrapped = wrapped;
  user->recoverySalt = salt;
  user->recoverySetAt = nowIso(world);
  return meReply(world, *user);
}

Reply avatar(World& world, const Request& request) {
  AccountWorld& accounts = accountsOf(world);
  const auto it = accounts.avatars.find(queryValue(request, "u"));
  if (it == accounts.avatars.end()) return Reply::fail("Not found", 404);
  // A picture goes out as raw bytes with its own content type, not as JSON.
  Reply reply;
  reply.body = it->second.bytes;
  reply.contentType = it->second.mime;
  return reply;
}

// ---- problem reports ----

Reply reportProblem(World& world, const Request& request) {
  static const std::set<std::string> kTopics = {"bug", "message", "money", "account", "idea"};
  const Json body = bodyOf(request);
  const std::string topic = textAt(body, "topic");
  const std::string message = trimmed(textAt(body, "message"));
  if (!kTopics.count(topic)) return Reply::fail("Unknown topic");
  if (message.empty())
    return Reply::fail(sayIn(request, "Tell us what happened.", "Tuambie kilichotokea."));
  if (unitsOf(message) > kReportMax)
    return Reply::fail(sayIn(request, "This text is too long.", "Maandishi haya ni marefu mno."));
  AccountWorld& accounts = accountsOf(world);
  ProblemReport report;
  // Incremented before use, so the first report gets id 1.
  report.id = ++accounts.lastReportId;
  report.userId = request.user;
  report.topic = topic;
  report.message = message;
  report.device = textAt(body, "device");
  report.createdAt = nowIso(world);
  // An unknown sender is not refused: the report is still filed, with name and phone left empty.
  if (const User* sender = world.userById(request.user)) {
    report.name = sender->name;
    report.phone = sender->phone;
  }
  accounts.reports.push_back(std::move(report));
  // The id is read from the counter because `report` has already been moved into the list.
  return Reply::ok({{"id", accounts.lastReportId}});
}

// ---- call tune ----

// "1"/"0" in a query, 1/0 or true/false in a body; anything else is on.
bool onFrom(const std::string& text) { return text != "0" && text != "false"; }
bool onFrom(const Json& body, const char* key) {
  // A missing key, a null, a list or an object all count as on. Texts go to the overload above, so
  // "0" and "false" in a body switch off just as they do in a query.
  const auto it = body.find(key);
  if (it == body.end()) return true;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  return it->is_string() ? onFrom(it->get<std::string>()) : true;
}

void setTuneRecord(User& user, const std::string& title, bool forMe, bool forCallers) {
  // Replaces the whole record, so every caller must supply all three values. The audio is stored
  // apart in AccountWorld::tunes, and the two should exist together: tuneSave() writes both and
  // tuneDelete() erases both.
  user.extra["tune"] = {{"title", title}, {"for_me", forMe}, {"for_callers", forCallers}};
}

Reply noTune(const Request& request) {
  return Reply::fail(sayIn(request, "You have no call tune.", "Huna mlio wa simu."), 404);
}

// The caller's own tune; with `conv`, the tune that the other member of that direct chat lets callers hear.
Reply tune(World& world, const Request& request) {
  std::string owner = request.user;
  if (const std::string conv = queryValue(request, "conv"); !conv.empty()) {
    const MemberAccess access = memberAccess(world, conv, request.user);
    if (access.refusal) return *access.refusal;
    // Cleared so that a conversation that is not direct, or has no other member, leaves no owner.
    // Otherwise `owner` would still be the requester and their own tune would be played back as
    // someone else's.
    owner.clear();
    if (access.conversation->type == "direct")
      for (const ChatMember& member : access.conversation->members)
        if (member.userId != request.user) owner = member.userId;
    const User* other = world.userById(owner);
    // `for_callers` matters only on this path; users fetching their own tune get it whatever the
    // settings say. A tune that is switched off gives the same 404 as no tune at all.
    if (!other || !other->extra.contains("tune") || !onFrom(other->extra["tune"], "for_callers"))
      return noTune(request);
  }
  AccountWorld& accounts = accountsOf(world);
  const auto it = accounts.tunes.find(owner);
  if (it == accounts.tunes.end()) return noTune(request);
  Reply reply;
  reply.body = it->second;
  reply.contentType = "audio/wav";
  return reply;
}

Reply tuneSave(World& world, const Request& request) {
  User* user = world.userById(request.user);
  if (!user) return Reply::fail("Please sign in again.", 401);
  // The body is the audio itself, which is why the title and the two switches come from the query
  // here and from JSON in tuneSettings().
  const std::string& audio = request.body;
  // The length test must come first: compare() throws when its start position is past the end of
  // the text. 44 bytes is the size of the plain header that demoTuneWav() writes, with "RIFF" at
  // 0, a four-byte length, then "WAVE" at 8.
  if (audio.size() < 44 || audio.compare(0, 4, "RIFF") != 0 || audio.compare(8, 4, "WAVE") != 0)
    return Reply::fail(sayIn(request, "This song could not be used. Choose another one.",
                             "Wimbo huu haukuweza kutumika. Chagua mwingine."));
  if (audio.size() > kTuneMax)
    return Reply::fail(sayIn(request, "This song is too long.", "Wimbo huu ni mrefu mno."), 413);
  const std::string title = trimmed(queryValue(request, "title"));
  if (unitsOf(title) > 80) return Reply::fail(sayIn(request, "This text is too long.", "Maandishi haya ni marefu mno."));
  accountsOf(world).tunes[user->id] = audio;
  setTuneRecord(*user, title, onFrom(queryValue(request, "for_me")), onFrom(queryValue(request, "for_callers")));
  return meReply(world, *user);
}

Reply tuneSettings(World& world, const Request& request) {
  User* user = world.userById(request.user);
  if (!user) return Reply::fail("Please sign in again.", 401);
  // Needs both the record and the audio, since new settings alone would announce a tune that
  // cannot be played.
  if (!user->extra.contains("tune") || !accountsOf(world).tunes.count(user->id)) return noTune(request);
  const Json body = bodyOf(request);
  const std::string title = trimmed(textAt(body, "title"));
  if (unitsOf(title) > 80) return Reply::fail(sayIn(request, "This text is too long.", "Maandishi haya ni marefu mno."));
  // The record is rewritten in full, not merged: a switch missing from the body becomes on,
  // whatever it was before.
  setTuneRecord(*user, title, onFrom(body, "for_me"), onFrom(body, "for_callers"));
  return meReply(world, *user);
}

Reply tuneDelete(World& world, const Request& request) {
  User* user = world.userById(request.user);
  if (!user) return Reply::fail("Please sign in again.", 401);
  // Erasing something absent does nothing, so deleting twice succeeds both times.
  accountsOf(world).tunes.erase(user->id);
  user->extra.erase("tune");
  return meReply(world, *user);
}

// ---- devices ----

class DeviceActions {
 public:
  // Keeps a reference, so the server must outlive this object.
  explicit DeviceActions(DevServer& server) : server_(server) {}

  Reply list(const Request& request) {
    World& world = server_.world();
    Json devices = Json::array();
    // The server's sessions decide what is listed; a device record whose session is gone does not
    // appear.
    for (const std::string& token : server_.sessionsOf(request.user)) {
      const Device& device = recordOf(world, token, request.user);
      devices.push_back({{"id", device.id}, {"name", device.name}, {"current", token == request.token},
                         {"last_active", device.lastActive}});
    }
    // The device in use first, then the most recently used.
    std::stable_sort(devices.begin(), devices.end(), [](const Json& a, const Json& b) {
      // When exactly one of the two is current, it sorts first. Otherwise the times decide: ISO
      // 8601 UTC texts of one format sort as text in time order, so the greater text is the later
      // use. Equal times keep the order of the sessions.
      if (a["current"] != b["current"]) return a["current"].get<bool>();
      return a["last_active"].get<std::string>() > b["last_active"].get<std::string>();
    });
    return Reply::ok({{"devices", std::move(devices)}});
  }

  Reply logout(const Request& request) {
    World& world = server_.world();
    const Json body = bodyOf(request);
    // Tokens are gathered first and removed afterwards, so no session disappears while the list is
    // being walked.
    std::vector<std::string> going;
    // With `others` true, having no other session is a success with 0 signed out; the
    // single-device branch answers 404 when nothing matches.
    if (flagAt(body, "others").value_or(false)) {
      for (const std::string& token : server_.sessionsOf(request.user))
        if (token != request.token) going.push_back(token);
    } else {
      const auto id = wholeAt(body, "id");
      if (!id) return Reply::fail("id is needed");
      // Only the requester's own sessions are searched, so the id of another account's device is
      // simply not found.
      for (const std::string& token : server_.sessionsOf(request.user))
        if (recordOf(world, token, request.user).id == *id) going.push_back(token);
      if (going.empty()) return Reply::fail(sayIn(request, "This device is not signed in.", "Kifaa hiki hakijaingia."), 404);
      // Looking at the first entry is enough: each record gets a fresh id from addDevice(), so an
      // id matches one token at most.
      if (going.front() == request.token)
        return Reply::fail(sayIn(request, "Use Log out to leave this device.", "Tumia Toka kuondoka kwenye kifaa hiki."));
    }
    for (const std::string& token : going) {
      // A session is known in three places: the server, the device records and the user's own
      // list. All three must drop the token, or a signed-out device would linger in one of them.
      server_.removeSession(token);
      accountsOf(world).devices.erase(token);
      if (User* user = world.userById(request.user)) {
        auto& tokens = user->sessions;
        tokens.erase(std::remove(tokens.begin(), tokens.end(), token), tokens.end());
      }
    }
    return Reply::ok({{"signed_out", going.size()}});
  }

 private:
  // A session made without the sign-in endpoint gets a plain record when first listed.
  Device& recordOf(World& world, const std::string& token, const std::string& userId) {
    AccountWorld& accounts = accountsOf(world);
    if (!accounts.devices.count(token)) addDevice(world, token, userId, "Zelvoran");
    // The reference stays valid while other devices are added, because a std::map does not move
    // its elements.
    return accounts.devices[token];
  }

  DevServer& server_;
};

// 16-bit mono PCM at 16 kHz.
void putLe(std::string& out, std::uint32_t value, int bytes) {
  // Lowest byte first, as WAV files need: 16000 (0x3E80) in 4 bytes becomes 80 3E 00 00.
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

}  // namespace

AccountWorld& accountsOf(World& world) {
  if (!world.accounts) world.accounts = std::make_shared<AccountWorld>();
  return *world.accounts;
}

std::string deviceName(const std::string& kind) {
  if (kind == "windows") return "Zelvoran for Windows";
  if (kind == "linux") return "Zelvoran for Linux";
  if (kind == "android") return "Zelvoran Android app";
  if (kind == "ios") return "Zelvoran iPhone app";
  if (kind == "web") return "Chrome (web)";
  // Unknown kinds fall back to the plain name that recordOf() also uses.
  return "Zelvoran";
}

void addDevice(World& world, const std::string& token, const std::string& userId, const std::string& name) {
  AccountWorld& accounts = accountsOf(world);
  // Ids come from a counter and are not reused after a sign-out. Calling this again for a known
  // token replaces its record, with a new id.
  accounts.devices[token] = Device{++accounts.lastDeviceId, userId, name, nowIso(world)};
}

void touchDevice(World& world, const std::string& token) {
  // Looks at the pointer directly instead of calling accountsOf(), so that noting a use creates
  // nothing. Unknown tokens are ignored; recordOf() is what adds missing records.
  if (!world.accounts) return;
  const auto it = world.accounts->devices.find(token);
  if (it != world.accounts->devices.end()) it->second.lastActive = nowIso(world);
}

std::string demoTuneWav() {
  constexpr int kRate = 16000;
  // A short rising figure, twice.
  const double notes[] = {523.25, 659.25, 783.99, 1046.5, 783.99, 659.25, 523.25, 659.25, 783.99, 1046.5};
  // Ten notes of 4800 samples (0.3 s each) make 48000 samples: 3 seconds, or 96000 bytes.
  std::string pcm;
  for (const double frequency : notes)
    for (int i = 0; i < kRate * 3 / 10; ++i) {
      // Each note rises from silence over its first 400 samples (25 ms) and falls again over its
      // last 400. At i = 200 the factor is 0.5. Without this the jumps between notes would be
      // heard as clicks.
      const double fade = std::min(1.0, std::min(i, kRate * 3 / 10 - i) / 400.0);
      const auto sample = static_cast<std::int16_t>(9000 * fade * std::sin(2 * M_PI * frequency * i / kRate));
      // Going through the unsigned type keeps the 16-bit pattern of negative samples: -2 is
      // written as FE FF.
      putLe(pcm, static_cast<std::uint16_t>(sample), 2);
    }
  std::string wav = "RIFF";
  // The RIFF length leaves out its own field and the four letters before it: 44 header bytes less
  // 8 is 36, plus the samples, here 96036.
  putLe(wav, static_cast<std::uint32_t>(36 + pcm.size()), 4);
  wav += "WAVEfmt ";
  // Length of the format fields that follow, up to the "data" mark.
  putLe(wav, 16, 4);
  putLe(wav, 1, 2);  // PCM
  putLe(wav, 1, 2);  // mono
  putLe(wav, kRate, 4);
  // Bytes per second: 16000 samples of 2 bytes. The next two values are the bytes per sample frame
  // and the bits per sample; all three must change together with the sample format.
  putLe(wav, kRate * 2, 4);
  putLe(wav, 2, 2);
  putLe(wav, 16, 2);
  wav += "data";
  putLe(wav, static_cast<std::uint32_t>(pcm.size()), 4);
  return wav + pcm;
}

void installAccountActions(DevServer& server) {
  const std::pair<const char*, WorldAction> actions[] = {
      {"profile", profile},           {"avatar", avatar},       {"set_recovery", setRecovery},       {"report_problem", reportProblem},
      {"tune", tune},                 {"tune_save", tuneSave},  {"tune_settings", tuneSettings},
      {"tune_delete", tuneDelete},
  };
  handleAll(server, actions);
  // Both handlers hold a copy of the shared pointer, which keeps the object alive for as long as
  // either is registered.
  auto devices = std::make_shared<DeviceActions>(server);
  server.handle("api", "devices", [devices](const Request& request) { return devices->list(request); });
  server.handle("api", "device_logout", [devices](const Request& request) { return devices->logout(request); });
}

void seedAccountDemo(DevServer& server, World& world, const std::string& userId) {
  User* user = world.userById(userId);
  if (!user) return;
  // Sessions nobody holds: they only show in the list, and can be signed out.
  const std::pair<const char*, const char*> others[] = {{"demo-phone-", "Zelvoran Android app"},
                                                        {"demo-web-", "Chrome (web)"}};
  for (const auto& [prefix, name] : others) {
    // The user id in the token keeps the demo sessions of different accounts apart.
    const std::string token = prefix + userId;
    // The same three places that a logout clears are filled here, so these sessions can be signed
    // out like real ones.
    server.addSession(token, userId);
    user->sessions.push_back(token);
    addDevice(world, token, userId, name);
  }
  // Audio and record are set together, as tuneSave() does.
  accountsOf(world).tunes[userId] = demoTuneWav();
  setTuneRecord(*user, "Bongo Flava Mix", true, true);
}

}  // namespace zv::dev
