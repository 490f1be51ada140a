#pragma once
// Paying another user on the fake server: `wallet_payee` (GET user: the payee record {id, name,
// avatar_url, phone, known}) and `wallet_send` {user, amount, note}: moves the amount from the sender's
// wallet to the payee's once per request, refusing an amount above the balance with the shortfall.
#include <string>

namespace zv::dev {

class DevServer;

void installWalletActions(DevServer& server);

// "TSh 1,500" for 1500, as the app writes amounts.
std::string tshText(long long amount);

}  // namespace zv::dev
