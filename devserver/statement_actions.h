#pragma once
// `wallet_statement`: one month of a wallet, read from the ledger. The months offered are those with
// entries; the opening balance is the sum of every earlier entry, the closing one opening + in - out,
// and each entry carries the balance right after it.
#include <string>
#include <vector>

#include "dev_server.h"

namespace zv::dev {

// The statement of `month` ("YYYY-MM"; empty: the latest month with entries, else this month) in the
// language given ("sw" or "en"); a null Json when the month is not of that form.
Json walletStatementOf(World& world, const std::string& userId, const std::string& month, const std::string& language);

// Demo history in the two months before this one, netting to nothing so the balances stay as seeded.
void seedStatementDemo(World& world, const std::vector<std::string>& userIds);

void installStatementActions(DevServer& server);

}  // namespace zv::dev
