/*
 * Lets a user mark a person as known and file a report against a person, a status or another kind
 * of target. Both actions read the JSON body and answer bad input with a failure before they store
 * anything. Known people are kept per user in the chat world, while reports go into one list in
 * the codes world, stamped from the chat clock.
 */
#include "shield_actions.h"

#include <algorithm>

#include "codes_world.h"
#include "home_actions.h"
#include "request_fields.h"

namespace zv::dev {
namespace {

Reply shieldKnown(World& world, const Request& request) {
  const std::string personId = textAt(bodyOf(request), "user_id");
  if (personId.empty() || !world.userById(personId)) return Reply::fail("User not found", 404);
  if (personId == request.user) return Reply::fail("That is you", 400);
  ChatWorld& chats = chatsOf(world);
  // insert() tells whether the person was new to the set, so a repeated call still succeeds but
  // does not touch the chat list again.
  if (chats.known[request.user].insert(personId).second) chats.touchList(request.user);
  return Reply::ok();
}

Reply reportUser(World& world, const Request& request) {
  const Json body = bodyOf(request);
  Report kept;
  kept.targetType = textAt(body, "target_type");
  const auto target = body.find("target_id");
  // The id may come as text or as a whole number. It is stored as sent, while the lookups below
  // use its text form.
  if (kept.targetType.empty() || target == body.end() || !(target->is_string() || target->is_number_integer()))
    return Reply::fail("target_type and target_id are needed");
  kept.reason = trimmed(textAt(body, "reason"));
  if (kept.reason.empty()) return Reply::fail("Choose a reason");
  if (kept.targetType == "user" && !world.userById(idAt(body, "target_id"))) return Reply::fail("User not found", 404);
  if (kept.targetType == "status") {
    const std::string statusId = idAt(body, "target_id");
    const auto& items = homeOf(world).statuses;
    const auto found = std::find_if(items.begin(), items.end(), [&](const StatusItem& item) { return item.id == statusId; });
    if (found == items.end()) return Reply::fail("This status is no longer there", 404);
    if (found->userId == request.user) return Reply::fail("You cannot report your own status");
  }
  CodesWorld& codes = codesOf(world);
  // The number is taken after the last check, so a refused report uses none: with lastId at 4, the
  // next kept report is "r5".
  kept.id = "r" + std::to_string(++codes.lastId);
  kept.reporterId = request.user;
  kept.targetId = *target;
  kept.details = textAt(body, "details");
  kept.createdAt = isoOf(chatsOf(world).tick());
  codes.reports.push_back(kept);
  return Reply::ok({{"report_id", kept.id}});
}

}  // namespace

void installShieldActions(DevServer& server) {
  static const std::pair<const char*, WorldAction> kActions[] = {{"shield_known", shieldKnown}, {"report", reportUser}};
  handleAll(server, kActions);
}

}  // namespace zv::dev
