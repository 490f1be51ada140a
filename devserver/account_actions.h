#pragma once
// The fake server's account pages: the profile, signed-in devices, problem reports and the call tune.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world.h"

namespace zv::dev {

class DevServer;

// One signed-in place of an account, known by its session token.
struct Device {
  long long id = 0;
  std::string userId;
  std::string name;
  std::string lastActive;  // ISO 8601 UTC
};

struct ProblemReport {
  long long id = 0;
  std::string userId, topic, message, device, createdAt;
  std::string name, phone;  // the sender as they were when sending; kept after the account is deleted
  std::string status = "new";  // "new", "answered" or "closed"
};

// An organiser's request to have a Michango's money paid out, handled by staff.
struct MichangoPayout {
  long long id = 0;
  std::string organiserId, michango, to, accountName, at;  // `michango`: the title staff see
  std::string michangoId;  // the record it pays out; "" for the demo's rows
  long long amount = 0, fee = 0;
  std::string status = "requested";  // "requested", "sending", "paid" or "rejected"
  bool viaTovirex = false;
  std::string reference, note;
};

struct AccountWorld {
  std::map<std::string, Device> devices;  // by session token
  long long lastDeviceId = 0;
  std::vector<ProblemReport> reports;     // kept for the staff pages
  long long lastReportId = 0;
  std::vector<MichangoPayout> payouts;    // also kept for the staff pages
  long long lastPayoutId = 0;
  nlohmann::ordered_json tovirex = nlohmann::ordered_json::object();  // the payment gateway's state
  long long failedWalletPayouts = 0;      // counted for staff, handled on the website
  std::map<std::string, std::string> tunes;  // user -> the tune's audio (WAV)
  struct Picture {
    std::string bytes, mime;
  };
  std::map<std::string, Picture> avatars;    // user -> profile photo
  long long lastAvatarVersion = 0;
};

// The account records of the world, made at first use.
AccountWorld& accountsOf(World& world);

// The device name the sign-in endpoint records for a client's `device` kind.
std::string deviceName(const std::string& kind);
// Records the device of a new session.
void addDevice(World& world, const std::string& token, const std::string& userId, const std::string& name);
// Notes that a session was used now.
void touchDevice(World& world, const std::string& token);

// A short WAV tune (a few seconds of tones), for demo data and tests.
std::string demoTuneWav();

void installAccountActions(DevServer& server);

// The demo account's extras: two more signed-in devices and a saved call tune.
void seedAccountDemo(DevServer& server, World& world, const std::string& userId);

}  // namespace zv::dev
