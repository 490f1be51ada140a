#pragma once
// Money actions (and creates) on the fake server run once per attempt, and the books they keep balance.
//
// A request of a money action that carries a `client_ref` is done at most once per user, action and
// reference: the first reply that succeeded is kept with a digest of the request's content (the body
// without the reference, its members and the lines of its lists in any order), a repeat with the same
// content gets that reply again and moves nothing, and a repeat with other content is refused (409). A
// refusal is not kept, so the same reference may try again. A request without a reference runs every
// time, as it always did.
//
// The books: the money in all wallets, plus what the server keeps for someone (a Michango's money not
// yet paid out, wallet orders neither given back nor paid to their seller), plus the service's fees,
// equals the money that came in from phones less the money that went out to them. Every money action is
// checked against it when it has run.
#include <string>
#include <utility>

#include "dev_server.h"
#include "request_fields.h"

namespace zv::dev {

// Runs a money action once per reference, and checks the books afterwards.
Reply runMoneyOnce(World& world, const Request& request, WorldAction action);

// Runs a create (a group, a channel, a card that asks a group to pay: `michango_create`,
// `michango_split`, `michango_upatu_create`) once per user, action and `client_ref`: a repeat of the
// reference gets the first reply that succeeded, whatever else it carries (a group sent again holds a
// new key). A refusal is not kept; a request without a reference runs every time. The cards move no
// money, so there are no books to check after them.
Reply runCreateOnce(World& world, const Request& request, WorldAction action);

// Teaches the server a table of money actions, each run through runMoneyOnce.
template <std::size_t N>
void handleMoneyAll(DevServer& server, const std::pair<const char*, WorldAction> (&actions)[N]) {
  for (const auto& [name, action] : actions)
    server.handle("api", name, [&server, action = action](const Request& request) {
      return runMoneyOnce(server.world(), request, action);
    });
}

struct Books {
  long long wallets = 0;  // the sum of all wallets
  long long kept = 0;     // Michango money held for payout, wallet orders not given back nor paid out
  long long fees = 0;     // the service's share of the wallet orders paid to their sellers
  long long in = 0;       // money that came in from outside (top-ups, prompts)
  long long out = 0;      // money that went out (withdrawals, payouts)
  bool balanced() const { return wallets + kept + fees == in - out; }
};
Books booksOf(World& world);

// The money action after which the books first stopped balancing, as "after <action>"; "" when they
// balanced after every one.
std::string booksFault(World& world);

// Money that came in from outside without a wallet entry of its own (a prompt paid into a Michango, a
// seeded pot), and money that left without one (a payout).
void moneyCameIn(World& world, long long amount);
void moneyWentOut(World& world, long long amount);

}  // namespace zv::dev
