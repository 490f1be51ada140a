/*
 * Answers the settings and staff requests of the fake server, working on the world's users and on
 * the reports and payouts kept in AccountWorld. The settings handlers need only a known user,
 * while the staff handlers first run refuseNonStaff and return its refusal before reading or
 * changing a record. Reports and payouts are appended in order of creation, so walking the lists
 * backwards gives the newest first. A status string on each record drives both the waiting counts
 * and what may still be done with it. addPayout and seedStaffDemo fill the same lists from outside
 * the request path.
 */
#include "staff_actions.h"

#include <algorithm>

#include "account_actions.h"
#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

namespace {

// Both limits are in UTF-16 units as staffUnits counts them, and they are inclusive: a reference
// of 30 units passes and one of 31 is refused.
constexpr std::size_t kReferenceMax = 30;
constexpr std::size_t kNoteMax = 200;

// Any language other than "sw", an empty one included, gets the English text.
std::string staffSay(const Request& request, const char* english, const char* swahili) {
  return request.language == "sw" ? swahili : english;
}

// Takes the time from the chat world's tick(), the same source that privacy uses to stamp
// conversations.
std::string staffNow(World& world) { return isoOf(chatsOf(world).tick()); }

// Length in UTF-16 code units, as the client counts it.
std::size_t staffUnits(const std::string& text) {
  std::size_t units = 0;
  // Continuation bytes (10xxxxxx) add nothing, so each character is counted at its first byte. A
  // first byte of 0xF0 or more starts a four-byte character, which UTF-16 writes as a surrogate
  // pair: C3 A9 gives 1 unit, F0 9F 98 80 gives 2. The byte must be unsigned, as a negative char
  // would fail the 0xF0 comparison.
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  return units;
}

// Built with Reply::json because the reply carries the extra `signin` flag next to the error. It
// is the answer when the request's user is not in the world.
Reply staffSignInAgain() {
  return Reply::json(Json{{"success", false}, {"error", "Please sign in again."}, {"signin", true}}, 401);
}

bool isStaff(World& world, const std::string& userId) {
  const User* user = world.userById(userId);
  if (!user) return false;
  // The role sits in loosely typed JSON, so its type is checked before get<std::string>(), which
  // throws on anything but a string. A missing or non-string role simply means not staff.
  const auto role = user->extra.find("role");
  return role != user->extra.end() && role->is_string() && role->get<std::string>() == "admin";
}

// Gives nullopt when the handler may go on. The unknown user is tested first, so a lost session
// gets the 401 with the sign-in flag and only a known user without the role gets the 403.
std::optional<Reply> refuseNonStaff(World& world, const Request& request) {
  if (!world.userById(request.user)) return staffSignInAgain();
  if (isStaff(world, request.user)) return std::nullopt;
  return Reply::fail(staffSay(request, "Only Zelvoran staff can do this.", "Ni wafanyakazi wa Zelvoran tu wanaoweza kufanya hili."), 403);
}

// The English text of a report's topic, as staff see it.
std::string subjectOf(const std::string& topic) {
  // Keys are matched exactly, so "money" gives "Michango or payments", while an empty or unlisted
  // topic falls through to "Other".
  static const std::pair<const char*, const char*> kSubjects[] = {
      {"bug", "Something is not working"}, {"message", "Messages or calls"}, {"money", "Michango or payments"},
      {"account", "My account"},           {"idea", "Idea"}};
  for (const auto& [key, subject] : kSubjects)
    if (topic == key) return subject;
  return "Other";
}

// ---- settings ----

Reply pushTest(World& world, const Request& request) {
  if (!world.userById(request.user)) return staffSignInAgain();
  // No phone is listening here: the alert is only counted.
  return Reply::ok({{"sent", true}});
}

Reply privacy(World& world, const Request& request) {
  User* user = world.userById(request.user);
  if (!user) return staffSignInAgain();
  const Json body = bodyOf(request);
  // Exactly one key is accepted, so the either-or chain below cannot apply one change and silently
  // drop a second one sent along with it.
  if (body.size() != 1) return Reply::fail("Send one privacy change at a time");
  if (const auto lastSeen = body.find("last_seen"); lastSeen != body.end()) {
    // A value that is not a string becomes empty and then fails the check of the three choices, so
    // it gets the same error as an unknown word.
    const std::string value = lastSeen->is_string() ? lastSeen->get<std::string>() : std::string();
    if (value != "everyone" && value != "contacts" && value != "nobody") return Reply::fail("Unknown last seen choice");
    user->extra["last_seen_privacy"] = value;
  } else if (const std::optional<bool> receipts = flagAt(body, "read_receipts")) {
    // The read marks of every chat of the user change with it, both ways: their next sync brings them.
    if (readReceiptsOn(world, user->id) != *receipts) {
      // Reached only when the setting really changes. Repeating the value already in force leaves
      // the conversation stamps as they were.
      ChatWorld& chats = chatsOf(world);
      for (Conversation* conversation : chats.conversationsOf(user->id, true)) conversation->stamp = chats.tick();
    }
    // Stored after the comparison above, which needs the setting as it was before this request.
    user->extra["read_receipts"] = *receipts;
  } else {
    return Reply::fail("Unknown privacy change");
  }
  return Reply::ok({{"me", world.me(*user)}});
}

// ---- staff ----

long long waitingReports(const AccountWorld& accounts) {
  // Counts by status at the moment of asking, so a report that reportHandle sets back to "new" is
  // waiting again.
  return std::count_if(accounts.reports.begin(), accounts.reports.end(),
                       [](const ProblemReport& report) { return report.status == "new"; });
}

// Only "requested" counts as waiting. Of the three demo payouts, the ones set to "sending" and
// "paid" are left out.
long long waitingPayouts(const AccountWorld& accounts) {
  return std::count_if(accounts.payouts.begin(), accounts.payouts.end(),
                       [](const MichangoPayout& payout) { return payout.status == "requested"; });
}

Reply adminCounts(World& world, const Request& request) {
  if (auto refused = refuseNonStaff(world, request)) return *refused;
  // Reports and payouts are counted afresh on each call, whereas the number of failed wallet
  // payouts is a stored figure passed on as it is.
  const AccountWorld& accounts = accountsOf(world);
  return Reply::ok({{"counts",
                     {{"reports", waitingReports(accounts)},
                      {"payments", waitingPayouts(accounts)},
                      {"wallet_failed", accounts.failedWalletPayouts}}}});
}

Reply reports(World& world, const Request& request) {
  if (auto refused = refuseNonStaff(world, request)) return *refused;
  Json list = Json::array();
  const AccountWorld& accounts = accountsOf(world);
  // Newest first.
  for (auto it = accounts.reports.rbegin(); it != accounts.reports.rend(); ++it) {
    // The account's present name and phone win over those saved in the report. The saved ones are
    // used when the user no longer exists, and `user_id` is then null.
    const User* sender = world.userById(it->userId);
    list.push_back({{"id", it->id},
                    {"subject", subjectOf(it->topic)},
                    {"message", it->message},
                    {"status", it->status},
                    {"name", sender ? sender->name : it->name},
                    {"phone", sender ? sender->phone : it->phone},
                    {"at", it->createdAt},
                    {"user_id", sender ? Json(sender->id) : Json()}});
  }
  return Reply::ok({{"reports", list}});
}

Reply reportHandle(World& world, const Request& request) {
  if (auto refused = refuseNonStaff(world, request)) return *refused;
  const Json body = bodyOf(request);
  const std::string status = textAt(body, "status");
  // A report may go from any of these statuses to any other, so staff can also reopen one with
  // "new". The status is checked before the id is looked up.
  if (status != "answered" && status != "closed" && status != "new") return Reply::fail("Unknown report status");
  const long long id = numberOf(idAt(body, "id"));
  auto& list = accountsOf(world).reports;
  const auto report = std::find_if(list.begin(), list.end(), [id](const ProblemReport& r) { return r.id == id; });
  if (report == list.end()) return Reply::fail(staffSay(request, "This report is gone.", "Ripoti hii haipo tena."), 404);
  report->status = status;
  return Reply::ok();
}

// Shapes one payout for the staff list. The organiser's name is looked up at the time of the
// request, and `reference` and `note` are left out while empty, so a reader must allow for missing
// keys.
Json payoutRecord(World& world, const MichangoPayout& payout) {
  Json record = {{"id", payout.id},         {"status", payout.status}, {"amount", payout.amount},
                 {"to", payout.to},         {"account_name", payout.accountName},
                 {"michango", payout.michango}, {"organiser", userName(world, payout.organiserId)},
                 {"at", payout.at},         {"fee", payout.fee},       {"via_tovirex", payout.viaTovirex}};
  if (!payout.reference.empty()) record["reference"] = payout.reference;
  if (!payout.note.empty()) record["note"] = payout.note;
  return record;
}

Reply michangoPayouts(World& world, const Request& request) {
  if (auto refused = refuseNonStaff(world, request)) return *refused;
  const AccountWorld& accounts = accountsOf(world);
  Json list = Json::array();
  // Handled payouts are listed too, not only the waiting ones.
  for (auto it = accounts.payouts.rbegin(); it != accounts.payouts.rend(); ++it) list.push_back(payoutRecord(world, *it));
  return Reply::ok({{"payouts", list}, {"tovirex", accounts.tovirex}});
}

// Settles a payout as paid or rejected. Each check returns before the record is touched, so a
// refused request leaves the payout as it was.
Reply michangoPayoutHandle(World& world, const Request& request) {
  if (auto refused = refuseNonStaff(world, request)) return *refused;
  const Json body = bodyOf(request);
  const long long id = numberOf(idAt(body, "id"));
  const std::optional<bool> paid = flagAt(body, "paid");
  if (!paid) return Reply::fail("paid must be true or false");
  auto& list = accountsOf(world).payouts;
  const auto payout = std::find_if(list.begin(), list.end(), [id](const MichangoPayout& p) { return p.id == id; });
  if (payout == list.end()) return Reply::fail(staffSay(request, "This payout request is gone.", "Ombi hili la malipo halipo tena."), 404);
  // Only a "requested" payout can be settled here. One that is "sending", "paid" or "rejected"
  // gets a 409, so a second decision cannot overwrite the first one's reference or note.
  if (payout->status != "requested")
    return Reply::fail(staffSay(request, "This payout was already handled.", "Malipo haya yameshashughulikiwa."), 409);
  if (*paid) {
    // Trimmed before both tests, so a code of nothing but spaces counts as missing and outer
    // spaces do not use up the limit.
    const std::string reference = trimmed(textAt(body, "reference"));
    if (reference.empty())
      return Reply::fail(staffSay(request, "Enter the transaction code of the payout.", "Weka transaction ID ya malipo haya."));
    if (staffUnits(reference) > kReferenceMax) return Reply::fail("The transaction code is too long");
    payout->status = "paid";
    payout->reference = reference;
    // Once paid, the record holds no reason for refusal, and payoutRecord then sends no `note`.
    payout->note.clear();
  } else {
    const std::string note = trimmed(textAt(body, "note"));
    if (note.empty())
      return Reply::fail(staffSay(request, "Write why it cannot be paid. The organiser sees this.",
                                  "Andika kwa nini haiwezi kulipwa. Mwandaaji ataona hili."));
    if (staffUnits(note) > kNoteMax) return Reply::fail("The reason is too long");
    payout->status = "rejected";
    payout->note = note;
  }
  return Reply::ok();
}

}  // namespace

void installStaffActions(DevServer& server) {
  // Nothing in this table marks an action as staff only. A new staff handler has to call
  // refuseNonStaff itself.
  const std::pair<const char*, WorldAction> actions[] = {
      {"push_test", pushTest},
      {"privacy", privacy},
      {"admin_counts", adminCounts},
      {"reports", reports},
      {"report_handle", reportHandle},
      {"michango_payouts", michangoPayouts},
      {"michango_payout_handle", michangoPayoutHandle},
  };
  handleAll(server, actions);
}

// Writes the role that isStaff reads. An unknown user id is ignored without an error.
void makeStaff(World& world, const std::string& userId) {
  if (User* user = world.userById(userId)) user->extra["role"] = "admin";
}

long long addPayout(World& world, const std::string& organiserId, const std::string& title, long long amount,
                    const std::string& to, const std::string& accountName, const std::string& michangoId) {
  AccountWorld& accounts = accountsOf(world);
  MichangoPayout payout;
  // The counter is raised before use and not changed again in this call, so it still holds the new
  // record's id when it is returned.
  payout.id = ++accounts.lastPayoutId;
  payout.organiserId = organiserId;
  payout.michango = title;
  payout.michangoId = michangoId;
  payout.amount = amount;
  payout.to = to;
  payout.accountName = accountName;
  payout.at = staffNow(world);
  accounts.payouts.push_back(std::move(payout));
  return accounts.lastPayoutId;
}

void seedStaffDemo(World& world, const std::string& staffId, const std::string& firstUserId,
                   const std::string& secondUserId) {
  makeStaff(world, staffId);
  AccountWorld& accounts = accountsOf(world);
  // `userId` is a reference to one of the function's parameters, which is fine only because the
  // array does not outlive the call.
  const struct {
    const std::string& userId;
    const char* topic;
    const char* message;
    const char* status;
  } reportsToSeed[] = {
      {firstUserId, "money", "Nilichangia TSh 10,000 kwenye Harusi ya Asha lakini haionekani kwenye orodha.", "new"},
      {secondUserId, "idea", "Please add a dark theme for the chat list on the computer.", "new"},
      {secondUserId, "message", "Voice notes stop after a minute on my phone.", "answered"},
  };
  for (const auto& seed : reportsToSeed) {
    const User* sender = world.userById(seed.userId);
    // A missing user's report is skipped before an id is taken, so the ids stay without gaps. The
    // payouts below are added without such a check.
    if (!sender) continue;
    ProblemReport report;
    report.id = ++accounts.lastReportId;
    report.userId = seed.userId;
    report.topic = seed.topic;
    report.message = seed.message;
    report.device = "Zelvoran Android app";
    report.createdAt = staffNow(world);
    report.name = sender->name;
    report.phone = sender->phone;
    report.status = seed.status;
    accounts.reports.push_back(std::move(report));
  }
  addPayout(world, firstUserId, "Harusi ya Asha", 150000, "M-Pesa 0712 000 001", "Neema Joseph");
  // Ids are kept instead of references, and the records are found again after the last addPayout,
  // so nothing points into the list while it grows.
  const long long sending = addPayout(world, secondUserId, "Msiba wa Mzee Juma", 50000, "Airtel Money 0782 000 002", "Baraka Mushi");
  const long long paid = addPayout(world, firstUserId, "Ada ya shule", 80000, "Mixx by Yas 0652 000 001", "Neema Joseph");
  for (MichangoPayout& payout : accounts.payouts) {
    if (payout.id == sending) {
      payout.status = "sending";
      payout.fee = 1500;
    } else if (payout.id == paid) {
      payout.status = "paid";
      payout.viaTovirex = true;
      payout.reference = "TVX8K2M4Q1";
    }
  }
  accounts.tovirex = {{"ok", true}, {"mode", "test"}, {"balance", 420000}, {"business", "Zelvoran Ltd"}, {"can_payout", true}};
  // Set, not added to: seeding a second time leaves this at 1, though it appends the reports and
  // payouts again.
  accounts.failedWalletPayouts = 1;
}

}  // namespace zv::dev
