// Per-chat drafts of each account: what is kept, when the setting is written, how a new run reads it back,
// and that accounts sharing a computer keep theirs apart.
#include <QFuture>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "chat/drafts.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "account/vault.h"
#include "wait.h"

namespace zv {
namespace {

class DraftsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDraftsForTest();
    Vault::setStorage(storage_);
  }
  void TearDown() override {
    resetDraftsForTest();
    Vault::setStorage(nullptr);
  }

  void store(const QString& text, const QString& key = "set_drafts_u1") { storage_->entries[key] = text; }
  // The stored map, members in any order.
  nlohmann::json stored(const QString& key = "set_drafts_u1") const {
    const auto entry = storage_->entries.find(key);
    if (entry == storage_->entries.end()) return {};
    return nlohmann::json::parse(entry->second.toStdString(), nullptr, false);
  }
  bool storedBecomes(const nlohmann::json& expected, const QString& key = "set_drafts_u1") {
    return QTest::qWaitFor([&] { return stored(key) == expected; }, 5000);
  }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
};

TEST_F(DraftsTest, KeepsVisibleTextAsTypedUpToFourThousandUnits) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
  struct Case {
    const char* what;
    QString typed;
    std::optional<QString> kept;
  };
  const Case cases[] = {
      {"plain", "Habari", QString("Habari")},
      {"kept untrimmed", "  tuonane \n", QString("  tuonane \n")},
      {"blanks remove", " \n\t ", std::nullopt},
      {"empty removes", "", std::nullopt},
      {"long text cut", QString(5000, 'a'), QString(4000, 'a')},
      {"a cut never splits a pair", QString(3999, 'a') + emoji + "b", QString(3999, 'a')},
  };
  for (const Case& c : cases) {
    keepDraft("u1", "c1", "something before");
    keepDraft("u1", "c1", c.typed);
    if (c.kept)
      EXPECT_EQ(chatDrafts("u1").value("c1"), *c.kept) << c.what;
    else
      EXPECT_FALSE(chatDrafts("u1").contains("c1")) << c.what;
  }
}

TEST_F(DraftsTest, TheWholeMapIsWrittenAfterAChangeAndAnUnchangedEntryWritesNothing) {
  keepDraft("u1", "c1", "moja");
  keepDraft("u1", "c2", "mbili");
  EXPECT_TRUE(draftSavePending());
  ASSERT_TRUE(storedBecomes({{"c1", "moja"}, {"c2", "mbili"}}));

  keepDraft("u1", "c1", "moja");
  keepDraft("u1", "c3", "  ");
  EXPECT_FALSE(draftSavePending());

  keepDraft("u1", "c1", "");
  EXPECT_TRUE(draftSavePending());
  EXPECT_TRUE(storedBecomes({{"c2", "mbili"}}));
}

TEST_F(DraftsTest, ARunReadsTheStoredDraftsOnceAndADraftTypedFirstWins) {
  store(R"({"c1":"stored one","c2":"stored two","c3":"   ","c4":5})");
  keepDraft("u1", "c2", "typed first");
  test::wait(loadDrafts("u1"));
  EXPECT_EQ(chatDrafts("u1").value("c1"), "stored one");
  EXPECT_EQ(chatDrafts("u1").value("c2"), "typed first");
  EXPECT_FALSE(chatDrafts("u1").contains("c3"));
  EXPECT_FALSE(chatDrafts("u1").contains("c4"));

  store(R"({"c9":"later"})");
  test::wait(loadDrafts("u1"));
  EXPECT_FALSE(chatDrafts("u1").contains("c9"));
}

TEST_F(DraftsTest, AnUnreadableSettingLeavesTheDraftsAsTheyWere) {
  const std::string deep = R"({"c1":)" + std::string(30000, '[') + std::string(30000, ']') + "}";
  for (const char* text : {"not json", "[\"a\"]", "\"text\"", "", deep.c_str()}) {
    resetDraftsForTest();
    keepDraft("u1", "c1", "mine");
    store(text);
    test::wait(loadDrafts("u1"));
    EXPECT_EQ(chatDrafts("u1").size(), 1) << std::string(text).substr(0, 40);
    EXPECT_EQ(chatDrafts("u1").value("c1"), "mine") << std::string(text).substr(0, 40);
  }
}

TEST_F(DraftsTest, ASecondReaderWaitsForTheFirstRead) {
  store(R"({"c1":"stored"})");
  auto gated = std::make_shared<test::GatedStorage>(storage_, "set_drafts_u1");
  Vault::setStorage(gated);
  QCoro::Task<> first = loadDrafts("u1");
  bool secondDone = false;
  QCoro::Task<> second = loadDrafts("u1");
  QCoro::Task<> afterSecond = second.then([&secondDone] { secondDone = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(secondDone);

  gated->open();
  test::wait(std::move(first));
  EXPECT_TRUE(QTest::qWaitFor([&] { return secondDone; }, 5000));
  EXPECT_EQ(chatDrafts("u1").value("c1"), "stored");
}

// Two accounts on one computer, in one group: each sees only its own unsent text, in memory and in
// storage, and gets it back after its sign-out.
TEST_F(DraftsTest, TwoAccountsOnOneStoreKeepTheirDraftsApart) {
  test::wait(loadDrafts("u1"));
  keepDraft("u1", "group", "Amina's plan");
  keepDraft("u1", "direct", "for Baraka");
  // Signed out before the save was due: written at once, then gone from memory.
  forgetDrafts("u1");
  EXPECT_TRUE(chatDrafts("u1").isEmpty());
  ASSERT_TRUE(storedBecomes({{"group", "Amina's plan"}, {"direct", "for Baraka"}}, "set_drafts_u1"));

  test::wait(loadDrafts("u2"));
  EXPECT_TRUE(chatDrafts("u2").isEmpty());
  keepDraft("u2", "group", "Neema's reply");
  ASSERT_TRUE(storedBecomes({{"group", "Neema's reply"}}, "set_drafts_u2"));
  EXPECT_EQ(stored("set_drafts_u1"), (nlohmann::json{{"group", "Amina's plan"}, {"direct", "for Baraka"}}));
  forgetDrafts("u2");

  // The first account signs in again, in this run and in the next.
  for (const bool restart : {false, true}) {
    if (restart) resetDraftsForTest();
    test::wait(loadDrafts("u1"));
    EXPECT_EQ(chatDrafts("u1").value("group"), "Amina's plan") << restart;
    EXPECT_EQ(chatDrafts("u1").size(), 2) << restart;
    EXPECT_TRUE(chatDrafts("u2").isEmpty()) << restart;
  }
}

// The drafts an earlier version kept for everyone go to the account whose session it kept, and to nobody
// else; the old setting is emptied only once they are stored as that account's.
TEST_F(DraftsTest, OldSharedDraftsGoOnlyToTheKeptSessionsAccount) {
  const QString old = R"({"group":"typed before the update"})";
  struct Case {
    const char* what;
    const char* heir;
    std::optional<QString> own;  // the account's stored drafts, if any
    bool refused;                // the account's setting cannot be written
    bool inherits;
  };
  const Case cases[] = {
      {"the kept session's account", "u1", std::nullopt, false, true},
      {"a fresh sign-in", "", std::nullopt, false, false},
      {"another account's session", "u2", std::nullopt, false, false},
      {"an account with drafts of its own", "u1", QString(R"({"direct":"mine"})"), false, false},
      {"a refused write", "u1", std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetDraftsForTest();
    storage_->entries.clear();
    storage_->refused.clear();
    store(old, "set_drafts");
    if (c.own) store(*c.own);
    if (c.refused) storage_->refused.insert("set_drafts_u1");
    inheritOldDrafts(c.heir);
    test::wait(loadDrafts("u1"));
    EXPECT_EQ(chatDrafts("u1").value("group"), c.inherits ? "typed before the update" : "");
    const bool moved = c.inherits && !c.refused;
    EXPECT_EQ(storage_->entries["set_drafts"], moved ? "{}" : old);
    if (moved) {
      EXPECT_EQ(stored(), (nlohmann::json{{"group", "typed before the update"}}));
    }
  }
}

}  // namespace
}  // namespace zv
