// Per-chat drafts: what is kept, when the setting is written, and how a new run reads it back.
#include <QFuture>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "drafts.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "vault.h"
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

  void store(const QString& text) { storage_->entries["set_drafts"] = text; }
  // The stored map, members in any order.
  nlohmann::json stored() const {
    const auto entry = storage_->entries.find("set_drafts");
    if (entry == storage_->entries.end()) return {};
    return nlohmann::json::parse(entry->second.toStdString(), nullptr, false);
  }
  bool storedBecomes(const nlohmann::json& expected) {
    return QTest::qWaitFor([&] { return stored() == expected; }, 5000);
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
    keepDraft("c1", "something before");
    keepDraft("c1", c.typed);
    if (c.kept)
      EXPECT_EQ(chatDrafts().value("c1"), *c.kept) << c.what;
    else
      EXPECT_FALSE(chatDrafts().contains("c1")) << c.what;
  }
}

TEST_F(DraftsTest, TheWholeMapIsWrittenAfterAChangeAndAnUnchangedEntryWritesNothing) {
  keepDraft("c1", "moja");
  keepDraft("c2", "mbili");
  EXPECT_TRUE(draftSavePending());
  ASSERT_TRUE(storedBecomes({{"c1", "moja"}, {"c2", "mbili"}}));

  keepDraft("c1", "moja");
  keepDraft("c3", "  ");
  EXPECT_FALSE(draftSavePending());

  keepDraft("c1", "");
  EXPECT_TRUE(draftSavePending());
  EXPECT_TRUE(storedBecomes({{"c2", "mbili"}}));
}

TEST_F(DraftsTest, ARunReadsTheStoredDraftsOnceAndADraftTypedFirstWins) {
  store(R"({"c1":"stored one","c2":"stored two","c3":"   ","c4":5})");
  keepDraft("c2", "typed first");
  test::wait(loadDrafts());
  EXPECT_EQ(chatDrafts().value("c1"), "stored one");
  EXPECT_EQ(chatDrafts().value("c2"), "typed first");
  EXPECT_FALSE(chatDrafts().contains("c3"));
  EXPECT_FALSE(chatDrafts().contains("c4"));

  store(R"({"c9":"later"})");
  test::wait(loadDrafts());
  EXPECT_FALSE(chatDrafts().contains("c9"));
}

TEST_F(DraftsTest, AnUnreadableSettingLeavesTheDraftsAsTheyWere) {
  const std::string deep = R"({"c1":)" + std::string(30000, '[') + std::string(30000, ']') + "}";
  for (const char* text : {"not json", "[\"a\"]", "\"text\"", "", deep.c_str()}) {
    resetDraftsForTest();
    keepDraft("c1", "mine");
    store(text);
    test::wait(loadDrafts());
    EXPECT_EQ(chatDrafts().size(), 1) << std::string(text).substr(0, 40);
    EXPECT_EQ(chatDrafts().value("c1"), "mine") << std::string(text).substr(0, 40);
  }
}

TEST_F(DraftsTest, ASecondReaderWaitsForTheFirstRead) {
  store(R"({"c1":"stored"})");
  auto gated = std::make_shared<test::GatedStorage>(storage_, "set_drafts");
  Vault::setStorage(gated);
  QCoro::Task<> first = loadDrafts();
  bool secondDone = false;
  QCoro::Task<> second = loadDrafts();
  QCoro::Task<> afterSecond = second.then([&secondDone] { secondDone = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(secondDone);

  gated->open();
  test::wait(std::move(first));
  EXPECT_TRUE(QTest::qWaitFor([&] { return secondDone; }, 5000));
  EXPECT_EQ(chatDrafts().value("c1"), "stored");
}

}  // namespace
}  // namespace zv
