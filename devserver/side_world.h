#pragma once
// The fake server's records beside the chats: Michango (contributions, money requests) and shop orders.
// Money is whole shillings; a user's wallet balance is the `wallet` field of their profile (User::extra).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world.h"

namespace zv::dev {

struct Contribution {
  std::string id;
  std::string userId;
  long long amount = 0;
  std::string method;  // "direct", "tovirex", "wallet", ...
  std::string status;  // "confirmed", "claimed", "pending", "rejected", "failed"
  std::string reference;
  std::string outcome{};  // a payment prompt's scripted end: "" approves, "fail" or "never"
  std::string name{};     // a payer not on the app, recorded by the organiser (userId is "")
  long long madeAt = 0;   // a payment prompt: the money clock when it was made (ledger.h); 0 when seeded
};

struct Michango {
  std::string id;
  std::string conversationId;
  std::string organiserId;
  std::string kind = "michango";  // or "request"
  std::string status = "open";    // or "closed"
  std::string title, description, deadline, createdAt;
  long long target = 0, suggested = 0;
  nlohmann::ordered_json pay = nlohmann::ordered_json::object();  // network, label, number, name, phone
  bool showAmounts = false;
  bool tovirex = false;
  bool autoPay = false;   // "Pay automatically": a transfer straight to the pay-to account
  bool toWallet = false;  // app payments go into the organiser's wallet instead of being held
  long long held = 0, available = 0;  // app payments kept for the organiser's payout
  std::string payerId;                // a request: who is asked to pay
  std::vector<Contribution> contributions;
  std::map<std::string, long long> pledges;  // user -> amount
  long long stamp = 0;                       // the chat clock at its last change
  // A Mchezo (kind "upatu"): title, amount, every, round, status and the `order` of collection.
  nlohmann::ordered_json upatu{};
  std::map<std::string, bool> autopay{};  // member -> pays their share from the wallet
  nlohmann::ordered_json split{};         // a split bill: total, share and the members who owe it
  std::string remindEvery = "off";        // automatic reminders: "off", "daily" or "weekly"
  bool remindSms = false;
  std::string remindNext{};      // the next automatic reminder, ISO-8601; "" when none
  long long lastRemind = 0;      // the chat clock of the last reminder sent by hand; 0 for none
};

// An automatic Michango payment through the mobile-money service: the payer's prompt ("collecting"),
// then "sending" to the pay-to account, then "delivered" or "failed".
struct MichangoTransfer {
  std::string id, userId, michangoId, phone;
  std::string toPhone, conversationId, note, at;  // a transfer to the other person of a direct chat
  long long amount = 0, total = 0;
  std::string status = "collecting";
  std::string reason;
  int asked = 0;         // status requests so far
  long long madeAt = 0;  // the money clock when it was made (ledger.h)
};

struct ShopOrder {
  std::string id;
  long long number = 0;
  std::string buyerId, sellerId, shopName;
  std::string status = "new";  // "new", "paid", "sent", "finished", "cancelled"
  std::string method = "delivery";  // or "wallet"
  bool refunded = false;
  bool paidOut = false;  // a wallet order's money, less the fee, went to the seller's wallet
  nlohmann::ordered_json items = nlohmann::ordered_json::array();  // {name, qty, price}
  long long total = 0, fee = 0;
  std::string note, cancelledBy, cancelReason, createdAt;
  long long stamp = 0;       // the clock at its last change, for the sync replies
  long long ratedStars = 0;  // the buyer's rating of the shop for this order; 0 until rated
  std::string ratedComment;
};

// A seller's shop, one per owner; its public page is /duka/<slug>.
struct Shop {
  std::string ownerId, name, slug;
  std::string category{}, hours{}, place{}, offer{};
  std::optional<std::pair<double, double>> pin{};  // lat, lng
  bool pinExact = false;
  bool verified = false;
  std::string about{};
  bool listed = false, hidden = false;
  bool linkOn = true;  // the public page /duka/<slug> is open
  double ratingAvg = 0;
  long long ratingCount = 0;
  nlohmann::ordered_json reviews = nlohmann::ordered_json::array();  // {stars, comment, name}
};

struct Product {
  std::string id, ownerId, name;
  long long price = 0;
  std::optional<long long> stock;  // none: not counted
  std::string photo;               // a data URI, a server path or ""
};

// One guest's answer to an event.
struct EventGuest {
  std::string rsvp;  // "yes", "maybe" or "no"
  long long people = 1;
  bool checkedIn = false;
  std::string checkedInAt;  // ISO-8601 UTC once let in at the door
  std::string via;          // "link" when the answer came through the invite link
  std::string ticket;       // "" while the guest holds none
};

struct GroupEvent {
  std::string id;
  std::string conversationId;
  std::string organiserId;
  std::string kind = "other";
  std::string kindLabel, title, startsAt, venue, description;
  std::string status = "open";  // or "cancelled"
  std::string michangoId;       // "" without contributions
  std::string inviteCode;       // "" while the invite link is off
  std::string cover;            // the cover picture's bytes; "" without one
  std::string coverType = "image/png";
  std::map<std::string, EventGuest> guests;  // by user id
};

// One photo of an event's shared album.
struct AlbumPhoto {
  long long id = 0;
  std::string byId;
  std::string at;     // ISO-8601
  std::string bytes;  // the photo as sent
  std::string type;   // "image/jpeg", "image/png" or "image/webp"
};

struct SideWorld {
  std::map<std::string, Michango> michango;  // by id
  long long lastMichangoId = 0;
  long long lastContributionId = 0;
  std::map<std::string, MichangoTransfer> transfers;  // by id
  long long lastTransferId = 0;
  std::map<std::string, ShopOrder> orders;  // by id
  long long lastOrderId = 0;
  std::map<std::string, Shop> shops;        // by owner id
  std::map<std::string, Product> products;  // by id
  long long lastProductId = 0;
  std::map<std::string, GroupEvent> events;  // by id
  long long lastEventId = 0;
  long long lastTicket = 0;
  std::map<std::string, std::vector<AlbumPhoto>> albums;  // by event id, oldest first
  long long lastAlbumPhotoId = 0;
  long long lastInvite = 0;
};

// The side records of the world, made at first use.
inline SideWorld& sidesOf(World& world) {
  if (!world.sides) world.sides = std::make_shared<SideWorld>();
  return *world.sides;
}

}  // namespace zv::dev
