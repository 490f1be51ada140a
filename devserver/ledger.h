#pragma once
// The fake server's one money ledger. A user has a wallet or none; a wallet is a list of entries (the
// wallet entry kinds: topup, withdraw, send, receive, michango, shop, shop_back, ...) with their times,
// and its balance is always their sum. The profile's `wallet` is read from here.
//
// Top-ups wait for the payer's PIN ("collecting") and settle as a provider's answer would arrive: at
// the second status request or about 8 s after they were made, whichever comes first, whether the app
// asks or not; a payer number ending in 000 fails, one ending in 999 never settles. The phone transfers
// of michango_pay_actions.h move on by the same clock, one step every 4 s.
// Money actions run once per `client_ref` and keep the books balanced (money_once.h).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dev_server.h"

namespace zv::dev {

struct LedgerEntry {
  std::string id;
  std::string kind;
  long long change = 0;  // + into the wallet, - out of it
  std::string who, note, at;
};

struct TopUpPayment {
  std::string id, userId, phone;
  long long amount = 0, total = 0;
  std::string status = "collecting";  // then "paid" or "failed"
  std::string outcome = "paid";       // how it settles: "paid", "failed" or "never"
  std::string reason, at;
  int asked = 0;                      // status requests so far
  long long madeAt = 0;               // the money clock when it was made
};

// The first successful reply to one reference, and the digest of the content it was for.
struct KeptReply {
  std::string digest;
  Reply reply;
};

struct LedgerWorld {
  std::map<std::string, std::vector<LedgerEntry>> wallets;  // by user id; absent: no wallet
  std::map<std::string, TopUpPayment> topUps;               // by id
  std::map<std::string, KeptReply> seen;                    // user, action and client_ref -> first reply
  long long moneyIn = 0, moneyOut = 0;  // what came in from phones and went out to them
  long long fees = 0;                   // the service's share of the wallet orders paid out
  std::string booksFault;               // the money action after which the books first failed
  int settleOn = 2;         // the status request, or the clock's step, that settles a top-up
  bool testMode = true;     // no real money moves
  long long lastId = 0;
  // The money clock: a prompt takes one step each `stepMicros` after it was made, as if asked. Without
  // `clock` it stands still, so that prompts settle only when asked (tests, which may set it to drive
  // it by hand); zv-devserver runs it on the wall clock (wallMicros).
  long long stepMicros = 4'000'000;
  std::function<long long()> clock;
  // Microseconds, by `clock`; 0 without one.
  long long now() const;
  // The steps a prompt made at `madeAt` has taken by the clock.
  int stepsSince(long long madeAt) const;
};

LedgerWorld& ledgerOf(World& world);

// The balance: the sum of the entries; none without a wallet. A `wallet` number written straight into
// a profile (older seeding) opens the wallet with it on first use.
std::optional<long long> walletOf(World& world, const std::string& userId);
// The sum of a wallet's entries as they stand; none without a wallet.
std::optional<long long> bookBalance(const LedgerWorld& ledger, const std::string& userId);
// Opens the wallet (empty) when there is none.
void openWallet(World& world, const std::string& userId);
// Adds one entry (opening the wallet when needed); gives the new balance. The kinds "topup", "bonus"
// and "withdraw_back" bring money in, "withdraw" takes it out; the others move it inside the books.
long long addEntry(World& world, const std::string& userId, const std::string& kind, long long change,
                   const std::string& who = {}, const std::string& note = {});
// Seeding and tests: one entry that brings the balance to `balance` (a top-up or a withdrawal).
void setWallet(World& world, const std::string& userId, long long balance);

// The fee of collecting an amount from a phone: 3 % + TSh 49.98, rounded up to whole shillings.
long long collectFee(long long amount);

// Microseconds since 1970 by the wall clock.
long long wallMicros();

// Settles the prompts whose time has come (top-ups and phone transfers), as their provider's answers
// arrive. The server runs it before every request, so whatever the app reads next shows them settled.
void settleDuePayments(World& world);

// `wallet`, `wallet_topup` and `wallet_topup_status`.
void installLedgerActions(DevServer& server);

}  // namespace zv::dev
