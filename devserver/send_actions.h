#pragma once
// Money between the two people of a direct chat, withdrawals and receipts on the fake server, on the
// one ledger:
// - `transfer_start` without `michango` (the chat form {amount, phone, to_phone, note, conv}): a phone
//   transfer to the other person's number, followed by `transfer_status` like a Michango transfer (the
//   payer's number scripts it the same way, and it moves on by the clock too); no wallet moves.
// - `wallet_quote` {kind "withdraw", amount}: the payout fee, 1.1 % raised to a whole shilling.
// - `wallet_withdraw` {amount, password}: the password is checked, the amount leaves the wallet at once
//   ("withdraw", status "pending"); an amount ending in 999 has its payout fail and comes back at once
//   as "withdraw_back".
// - `transfer_receipt` {t}: the payer's own transfer; `michango_receipt` {c}: the payer's own
//   contribution, or any contribution of a Michango to its organiser.
#include <string>

#include "dev_server.h"

namespace zv::dev {

struct World;

// The payout limits the wallet record carries.
inline constexpr double kPayoutPercent = 1.1;
inline constexpr long long kPayoutMin = 1000;

// The other member of a direct chat the user is in; "" when there is none.
std::string chatPayeeOf(World& world, const std::string& userId, const std::string& conversationId);
Reply chatTransferStart(World& world, const Request& request);
// 1.1 % of the amount in exact decimals, raised to a whole shilling, never above the amount.
long long payoutFee(long long amount);

void installSendActions(DevServer& server);

}  // namespace zv::dev
