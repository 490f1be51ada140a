#pragma once
// Paying into a Michango or a money request on the fake server, on the one ledger:
// - `wallet_pay`: debits the payer ("michango" or "request" entry) and credits the organiser
//   ("michango_in", "request_in") for a request or a record paid into the organiser's wallet; any other
//   record keeps the money for the organiser (`held` and `available`).
// - `michango_pay` / `michango_pay_status`: a payment prompt. By the payer's number: ending in 000 it is
//   declined at once; 998 fails; 999 never settles; any other is approved. It settles at the first
//   status request, or on the money clock as a top-up does, whether anyone asks or not. An approved
//   prompt counts like a wallet payment, without the wallet.
// - `michango_claim`: "I have paid"; a member's claim waits for the organiser, the organiser's own
//   counts at once.
// - `transfer_quote` (the fee in whole shillings, as charged), `transfer_start` with `michango` and `transfer_status`: an
//   automatic payment straight to the pay-to account. It is "collecting" until the first status
//   request or 4 s after it was made, "sending" until the second or 8 s, then "delivered", which adds a
//   confirmed payment (method "auto"); no wallet moves. By the number: 000 fails on the phone, 997
//   fails without a reason, 999 stays collecting and 998 stays sending. A transfer in a direct chat
//   (send_actions.h) moves on the same way.
#include <string>

namespace zv::dev {

class DevServer;
struct World;

void installMichangoPayActions(DevServer& server);

// The fee of a transfer through the mobile-money service: 2.5 % + TSh 99.50 worked in exact cents,
// raised to whole shillings. The quote and the charge both use it.
long long transferFee(long long amount);

// Moves on the transfers and settles the payment prompts whose time has come, whether anyone asks
// about them or not (ledger.h).
void settleDueTransfers(World& world);

}  // namespace zv::dev
