/*
 * Loads settings and data counts from in-memory storage and compares the app's global values with
 * what was stored. The loader tests put those globals at known values, run the load, copy the
 * results and put the globals back. The data-use tests drive loading, counting and saving, the
 * last with a replaced clock and delay. Because the storage, the values and the clock are global,
 * each test has to undo what it sets.
 */
#include <QCoreApplication>
#include <QDate>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "net/api.h"
#include "chat/chat_look.h"
#include "net/data_saver.h"
#include "base/local_settings.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "account/vault.h"
#include "wait.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

// Secure storage in memory whose reads of chosen keys fail.
class BrokenReads final : public SecureStoragePlugin {
 public:
  std::map<QString, QString> entries;
  std::set<QString> broken;

  // As this is a coroutine, the exception reaches whoever awaits the task, not the plain call.
  // That is how a locked keyring shows up in the loader.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (broken.count(key)) throw std::runtime_error("the keyring is locked");
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return it->second;
  }
  QCoro::Task<bool> write(QString key, QString value) override {
    entries[key] = value;
    co_return true;
  }
  QCoro::Task<bool> remove(QString key) override {
    entries.erase(key);
    co_return true;
  }
};

// These values have to agree with the ones the tables below expect for steps that did not run.
// Clearing countBytes lets a test see whether the load switched counting on.
void resetToStartingValues() {
  messageTextSize().setValue("medium");
  appTheme().setValue("light");
  linkPreviewsOn().setValue(true);
  dataSaverOn().setValue(false);
  chatLook().setValue(Json{{"wallpaper", "dots"}});
  ZeloApi::countBytes = nullptr;
}

// A copy of the globals after a load. The scale has a default so that rows of the failing-step
// table, which does not compare it, can leave it out.
struct Loaded {
  QString textSize;
  QString theme;
  bool linkPreviews;
  bool dataSaver;
  bool counting;
  QString look;
  double scale = 1.0;
};

// The results are copied before the second reset, which would otherwise wipe them. The load must
// end without throwing even when a read fails, as wait() would pass the exception on to the test.
Loaded loadFrom(std::shared_ptr<BrokenReads> storage) {
  resetToStartingValues();
  Vault::setStorage(storage);
  test::wait(loadLocalSettings());
  Loaded loaded{messageTextSize().value(), appTheme().value(), linkPreviewsOn().value(),
                dataSaverOn().value(),     bool(ZeloApi::countBytes), lookKind(chatLook().value()),
                messageTextScale()};
  resetToStartingValues();
  Vault::setStorage(nullptr);
  return loaded;
}

struct StopCase {
  const char* name;
  const char* brokenKey;  // "" for none
  Loaded expected;
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class LocalSettingsLoader : public ::testing::TestWithParam<StopCase> {};

TEST_P(LocalSettingsLoader, StopsAtTheFirstFailingStep) {
  const StopCase& c = GetParam();
  auto storage = std::make_shared<BrokenReads>();
  // Each stored value differs from its starting value, so every field tells whether its step ran.
  // When the link previews fail, for example, "large" and "dark" are already in place, while the
  // data saver, the counting and the look stay as they were.
  storage->entries = {{"set_text_size", "large"},
                      {"set_theme", "dark"},
                      {"set_link_previews", "off"},
                      {"set_data_saver", "on"},
                      {"set_wallpaper", R"({"wallpaper":"ocean"})"}};
  if (*c.brokenKey) storage->broken.insert(QString::fromLatin1(c.brokenKey));
  const Loaded got = loadFrom(storage);
  EXPECT_EQ(got.textSize, c.expected.textSize);
  EXPECT_EQ(got.theme, c.expected.theme);
  EXPECT_EQ(got.linkPreviews, c.expected.linkPreviews);
  EXPECT_EQ(got.dataSaver, c.expected.dataSaver);
  EXPECT_EQ(got.counting, c.expected.counting);
  EXPECT_EQ(got.look, c.expected.look);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LocalSettingsLoader,
    ::testing::Values(
        StopCase{"NothingFails", "", {"large", "dark", false, true, true, "ocean"}},
        // Everything after the first step keeps its starting value; byte counting stays off.
        StopCase{"TextSizeFails", "set_text_size", {"medium", "light", true, false, false, "dots"}},
        StopCase{"ThemeFails", "set_theme", {"large", "light", true, false, false, "dots"}},
        StopCase{"LinkPreviewsFail", "set_link_previews", {"large", "dark", true, false, false, "dots"}},
        // The data saver and the chat look swallow their own read failures and the loader goes on.
        StopCase{"DataSaverFails", "set_data_saver", {"large", "dark", false, false, true, "ocean"}},
        StopCase{"ChatLookFails", "set_wallpaper", {"large", "dark", false, true, true, "dots"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalSettings, StoredTextsAreTakenAsTheyAre) {
  struct Case {
    std::map<QString, QString> stored;
    Loaded expected;
  };
  // An unknown size such as "huge" is kept and drawn at scale 1.0, while "small" gives 0.9 and
  // "large" 1.15. Other values must match exactly: "Dark" leaves the theme light and "ON" leaves
  // the data saver off. A wallpaper that is a list or no JSON gives "dots".
  const Case cases[] = {
      {{}, {"medium", "light", true, false, true, "dots", 1.0}},
      {{{"set_text_size", "huge"}, {"set_theme", "Dark"}, {"set_link_previews", ""}},
       {"huge", "light", true, false, true, "dots", 1.0}},
      {{{"set_text_size", "small"}, {"set_data_saver", "ON"}, {"set_wallpaper", "[1,2]"}},
       {"small", "light", true, false, true, "dots", 0.9}},
      {{{"set_text_size", "large"}, {"set_wallpaper", "not json"}}, {"large", "light", true, false, true, "dots", 1.15}},
  };
  for (const Case& c : cases) {
    auto storage = std::make_shared<BrokenReads>();
    storage->entries = c.stored;
    const Loaded got = loadFrom(storage);
    EXPECT_EQ(got.textSize, c.expected.textSize);
    EXPECT_EQ(got.theme, c.expected.theme);
    EXPECT_EQ(got.linkPreviews, c.expected.linkPreviews);
    EXPECT_EQ(got.dataSaver, c.expected.dataSaver);
    EXPECT_EQ(got.look, c.expected.look);
    EXPECT_EQ(got.scale, c.expected.scale);
  }
}

TEST(DataUse, KeepsThisMonthsCountsAndCountsOn) {
  auto storage = std::make_shared<BrokenReads>();
  const QString month = QDate::currentDate().toString("yyyy-MM");
  storage->entries = {{"set_data_use", month + ":1000:2000"}};
  Vault::setStorage(storage);
  test::wait(DataUse::load());
  EXPECT_EQ(DataUse::month(), month);
  EXPECT_EQ(DataUse::mediaBytes(), 1000);
  EXPECT_EQ(DataUse::otherBytes(), 2000);
  // The flag picks the media count, so 1000 becomes 1024. Zero and negative sizes are ignored and
  // leave the other count at 2000.
  DataUse::add(true, 24);
  DataUse::add(false, 0);
  DataUse::add(false, -5);
  EXPECT_EQ(DataUse::mediaBytes(), 1024);
  EXPECT_EQ(DataUse::otherBytes(), 2000);

  storage->entries = {{"set_data_use", "1999-01:5:5"}};  // another month counts for nothing
  test::wait(DataUse::load());
  EXPECT_EQ(DataUse::mediaBytes(), 1024);
  Vault::setStorage(nullptr);

  // 1048576 is 1024 x 1024, the first size shown in MB. One byte less is still shown in KB and
  // rounds up to 1024, and 1536 is 1.5 KB, shown as 2.
  EXPECT_EQ(megabytes(1048576), "1.0 MB");
  EXPECT_EQ(megabytes(1048575), "1024 KB");
  EXPECT_EQ(megabytes(1536), "2 KB");
}

// The save waits 20 seconds on the injected clock and delay: ten counts within them make one write,
// and a count in a new month starts that month from zero.
TEST(DataUse, SavesOnceAfterTwentySecondsAndRollsOverAtTheMonth) {
  auto storage = std::make_shared<test::MemoryStorage>();
  Vault::setStorage(storage);
  // Thirty seconds before the month ends: the ten counts below move the clock by ten seconds in
  // all and so stay in March.
  QDateTime clock(QDate(2026, 3, 31), QTime(23, 59, 30));
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed;
  // The replaced delay only collects the work with its wait, and nothing runs until fire() is
  // called. Both functions refer to locals of this test.
  DataUse::setClockForTest([&] { return clock; },
                           [&](std::chrono::milliseconds wait, std::function<void()> work) {
                             delayed.emplace_back(wait, std::move(work));
                           });
  auto fire = [&] {
    // The list is moved out before anything runs, as work that asks for a new delay would add to
    // the vector being looped over.
    auto due = std::move(delayed);
    delayed.clear();
    for (auto& [wait, work] : due) work();
    QCoreApplication::processEvents();
  };
  test::wait(DataUse::load());
  EXPECT_EQ(DataUse::month(), "2026-03");
  for (int i = 0; i < 10; ++i) {
    // Even turns count as media and odd ones as other, five of each at 100 bytes, which gives the
    // "500:500" in the saved text.
    DataUse::add(i % 2 == 0, 100);
    clock = clock.addSecs(1);
  }
  ASSERT_EQ(delayed.size(), 1u);
  EXPECT_EQ(delayed[0].first, std::chrono::seconds(20));
  EXPECT_TRUE(storage->written.empty());
  fire();
  ASSERT_TRUE(QTest::qWaitFor([&] { return storage->written.size() == 1; }, 5000));
  EXPECT_EQ(storage->written[0], std::make_pair(QString("set_data_use"), QString("2026-03:500:500")));

  clock = QDateTime(QDate(2026, 4, 1), QTime(0, 0, 5));
  DataUse::add(false, 7);
  EXPECT_EQ(DataUse::month(), "2026-04");
  EXPECT_EQ(DataUse::mediaBytes(), 0);
  EXPECT_EQ(DataUse::otherBytes(), 7);
  // The first save has run, so a new count asks for a delay again.
  ASSERT_EQ(delayed.size(), 1u);
  fire();
  ASSERT_TRUE(QTest::qWaitFor([&] { return storage->written.size() == 2; }, 5000));
  EXPECT_EQ(storage->written[1].second, "2026-04:0:7");

  // Takes the replaced functions out while the clock and the list they refer to still exist.
  DataUse::setClockForTest(nullptr, nullptr);
  Vault::setStorage(nullptr);
}

}  // namespace
}  // namespace zv
