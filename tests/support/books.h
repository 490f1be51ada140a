#pragma once
// The fake server's books as tests check them: every wallet, plus what the server keeps for someone,
// equals the money that came in less the money that went out, now and after every money action.
#include <gtest/gtest.h>

#include <string>

#include "dev_server.h"
#include "money_once.h"

namespace zv::test {

inline ::testing::AssertionResult booksBalance(dev::DevServer& server) {
  return server.withWorld([](dev::World& world) -> ::testing::AssertionResult {
    const dev::Books books = dev::booksOf(world);
    const std::string fault = dev::booksFault(world);
    if (books.balanced() && fault.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "wallets " << books.wallets << " + kept " << books.kept << " against in " << books.in << " - out "
           << books.out << (fault.empty() ? "" : "; first unbalanced " + fault);
  });
}

}  // namespace zv::test
