#pragma once
// The debt ledger (Daftari) on the fake server. A seller writes a debt for the other person of a direct
// chat (`shop_debt_new`, "waiting"); the customer confirms it ("open") or says it is not theirs
// ("rejected") with `shop_debt_answer`; the customer pays from the wallet (`shop_debt_pay`, entries
// `debt` and `debt_in` on the ledger) or the seller records cash (`shop_debt_cash`, no wallet move);
// nothing left makes it "paid". The seller may remind (`shop_debt_remind`, then not again for a while)
// or cancel what is left (`shop_debt_cancel`). Every change posts a "debt" message in the chat; the
// records ride on bootstrap and sync (`debts`) and on `shop_debts` with the two totals.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world.h"

namespace zv::dev {

class DevServer;

struct DebtPayment {
  long long amount = 0;
  std::string method;  // "wallet" or "cash"
  std::string at;
};

struct Debt {
  std::string id;
  long long number = 0;
  std::string sellerId, customerId, conversationId;
  std::string status = "waiting";  // "open", "paid", "rejected", "cancelled"
  long long amount = 0;
  std::string note, dueOn, createdAt;
  std::vector<DebtPayment> payments;
  long long remindedAt = 0;  // the chat clock at the last reminder; 0 for none
  long long stamp = 0;       // the chat clock at the last change
  long long paid() const;
  long long left() const;
};

struct DebtWorld {
  std::map<std::string, Debt> debts;  // by id
  long long lastId = 0;
  long long remindPause = 60LL * 60 * 1000000;  // microseconds between two reminders of one debt
};

DebtWorld& debtsOf(World& world);

// A new waiting debt in the direct chat of the two, with its "debt" message from the seller.
Debt& addDebt(World& world, const std::string& sellerId, const std::string& customerId, long long amount,
              const std::string& note = {}, const std::string& dueOn = {});
// The debt as one of its two sides sees it.
nlohmann::ordered_json debtRecord(World& world, const Debt& debt, const std::string& viewerId);
// The user's debts changed after the clock value `since` (0: all of them), newest first.
nlohmann::ordered_json debtsFor(World& world, const std::string& userId, long long since);

void installDebtActions(DevServer& server);

// The demo's ledger: the greengrocer of the demo (the third account) has written debts for the first
// two: one waiting for the first to confirm, one open and past due, one half paid in cash.
// `userIds` are the demo accounts in their order.
void seedDemoDebts(World& world, const std::vector<std::string>& userIds);

}  // namespace zv::dev
