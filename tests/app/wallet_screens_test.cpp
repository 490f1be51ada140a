// The wallet and the statement against the fake server's ledger: history rows, the dimmed withdraw,
// the balance written into the profile, the statement's months and totals, and saving it through a
// scripted save dialog.
#include <QImage>
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "ledger.h"
#include "money/amounts.h"
#include "money/statement.h"
#include "qt_print.h"
#include "statement_actions.h"
#include "ui/kit/frame.h"
#include "ui/money/statement_screen.h"
#include "ui/money/wallet_screens.h"
#include "wait.h"

namespace zv {
namespace {

using test::wait;

// The longest a test waits for a wallet or statement page to settle; a wait ends as soon as its
// condition holds.
constexpr std::chrono::seconds kWalletBound{15};

// Answers the app's file dialogs without a window. A save returns whatever savePlace holds, where
// no value means the user cancelled, and the suggested name and the number of calls are kept for
// the test to check. Opening files always returns an empty list.
class WalletSaveDialog : public FileSelectionPlugin {
 public:
  QCoro::Task<QStringList> openFiles(QString, QStringList, bool) override { co_return QStringList(); }
  QCoro::Task<std::optional<QString>> saveFile(QString, QString suggestedName) override {
    ++saves;
    suggested = suggestedName;
    // The place is not used up by a save: it answers later saves too, until the test sets another
    // or resets it.
    const std::optional<QString> place = savePlace;
    co_return place;
  }
  std::optional<QString> savePlace;
  QString suggested;
  int saves = 0;
};

// Tests put entries into the fake server's ledger with withWorld(), open a page in a real
// Navigator and compare what it shows with those entries. openWallet() and openStatement() return
// once the page has data or an error, so a test must still check which one it got.
class WalletScreens : public test::ChatFixture {
 protected:
  // The bridge gets the messenger and the plugins before any page opens, so pages meet the
  // scripted save dialog from the start. A plain page is opened first, so a wallet page that a
  // test finishes is not the navigator's only page.
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    plugins_.registerPlugin(FileSelectionPlugin::kName, files_);
    setHostBridge(&messenger_, &plugins_);
    nav_ = std::make_unique<Navigator>();
    nav_->resize(600, 900);
    nav_->open(new ZvPage);
    nav_->show();
  }
  void TearDown() override {
    nav_.reset();
    // Objects given to deleteLater() are destroyed here, while the bridge, the language and the
    // account they may use are still in place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setHostBridge(nullptr, nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }
  std::string aminaId() { return amina().id.toStdString(); }
  // The say bar is searched from the navigator's window, not from the page, and a hidden bar
  // counts as nothing said.
  QString said() const {
    const auto* bar = nav_->window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // The page is handed to the navigator, and tests keep only a plain pointer which they never
  // delete. When the time runs out the page is returned all the same, so callers check record()
  // themselves.
  WalletScreen* openWallet() {
    auto* page = new WalletScreen(amina().core);
    nav_->open(page);
    test::waitUntil([&] { return page->record().has_value() || !page->errorText().isEmpty(); }, kWalletBound);
    return page;
  }
  WalletStatementScreen* openStatement() {
    auto* page = new WalletStatementScreen(amina().core);
    nav_->open(page);
    // An earlier statement may still be there during a reload, so loading() must be over as well
    // before the page counts as settled.
    test::waitUntil([&] { return !page->loading() && (page->statement() || !page->errorText().isEmpty()); }, kWalletBound);
    return page;
  }
  // Pages build again after a load; the old widgets go at the next turn of the loop.
  static void dropOld() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // Collects the text of every label with this object name at any depth under the row, so a row
  // with no such label gives an empty list.
  static QStringList texts(QWidget* row, const char* name) {
    QStringList out;
    for (auto* label : row->findChildren<QLabel*>(QString::fromLatin1(name))) out << label->text();
    return out;
  }

  // The host bridge holds plain pointers to this messenger and to the registry below, so both must
  // live until TearDown has cleared it.
  Messenger messenger_;
  PluginRegistry plugins_;
  std::shared_ptr<WalletSaveDialog> files_ = std::make_shared<WalletSaveDialog>();
  std::unique_ptr<Navigator> nav_;
  QTemporaryDir folder_;
};

TEST_F(WalletScreens, EntryKindsAndSubtitles) {
  // For the known kinds the kind decides the direction, not the sign: "withdraw" with a positive
  // 5000 is still outgoing. An unknown kind such as "lottery" keeps its raw name as title and goes
  // by its amount: 300 is incoming, 0 and -5 are not.
  struct Case { const char* kind; qint64 amount; bool incoming; const char* title; };
  const Case cases[] = {
      {"topup", 1000, true, "Top up"},
      {"withdraw", 5000, false, "Withdrawn to your phone"},
      {"withdraw_back", 5000, true, "Withdrawal not sent, money back"},
      {"shop_refund", 100, false, "Order cancelled, money given back"},
      {"debt_in", 100, true, "A debt was paid to you"},
      {"lottery", 300, true, "lottery"},
      {"lottery", 0, false, "lottery"},
      {"lottery", -5, false, "lottery"},
  };
  for (const Case& c : cases) {
    const WalletEntryLook look = walletEntryLook(QString::fromLatin1(c.kind), c.amount);
    EXPECT_EQ(look.incoming, c.incoming) << c.kind << c.amount;
    EXPECT_EQ(look.title, QString::fromLatin1(c.title)) << c.kind;
  }
  appLanguage().setValue("sw");
  // The title is taken in the language set at the time of the call, so the switch just above is
  // enough.
  EXPECT_EQ(walletEntryLook(QStringLiteral("bonus"), 1).title, QStringLiteral("Zawadi ya mwaliko"));
  // A time that cannot be read is left out without an error, and the separator stands only between
  // parts that exist. With no other part, as in the next check, the whole subtitle is empty.
  EXPECT_EQ(walletEntrySubtitle(Json::parse(R"({"who": "Baraka", "note": "Vocha", "at": "bad"})")),
            QStringLiteral("Baraka · Vocha"));
  EXPECT_EQ(walletEntrySubtitle(Json::parse(R"({"at": "nope"})")), QString());
  // The code must be percent-encoded: a bare "&" would end the ref value, and the server would get
  // "a b" instead of "a b&c".
  EXPECT_EQ(walletInviteLink(QStringLiteral("https://x.tz"), QStringLiteral("a b&c")),
            QStringLiteral("https://x.tz/register?ref=a%20b%26c"));
}

TEST_F(WalletScreens, HistoryRowsTheDimmedWithdrawAndTheProfileBalance) {
  // No wallet money: withdraw is dimmed, and the empty history says so.
  server_.withWorld([&](dev::World& world) { dev::openWallet(world, aminaId()); });
  WalletScreen* empty = openWallet();
  dropOld();
  ASSERT_TRUE(empty->record());
  auto* withdraw = empty->findChild<QAbstractButton*>("zvWalletWithdraw");
  ASSERT_TRUE(withdraw);
  EXPECT_FALSE(withdraw->isEnabled());
  EXPECT_TRUE(empty->findChild<QLabel*>("zvWalletNothing"));
  // These two read the account's core and not the page, which shows that opening the wallet also
  // wrote its state into the profile.
  EXPECT_TRUE(walletOn(*amina().core));
  EXPECT_EQ(walletBalance(*amina().core), 0);
  empty->finish();

  server_.withWorld([&](dev::World& world) {
    dev::addEntry(world, aminaId(), "topup", 20000, "0712 000 001");
    dev::addEntry(world, aminaId(), "withdraw", -5000);
    dev::addEntry(world, aminaId(), "lottery", 0, "", "odd");
  });
  WalletScreen* page = openWallet();
  dropOld();
  // 20000 in, 5000 out and a zero entry leave 15000.
  EXPECT_EQ(walletBalance(*amina().core), 15000);
  EXPECT_TRUE(page->findChild<QAbstractButton*>("zvWalletWithdraw")->isEnabled());
  EXPECT_EQ(page->findChild<QLabel*>("zvWalletBalance")->text(), QStringLiteral("TSh 15,000"));
  EXPECT_TRUE(page->findChild<QLabel*>("zvWalletTestBadge"));  // the fake server runs in test mode
  QStringList amounts, titles;
  // Other rows of the page may carry the same object name, so the zvHistory property picks out the
  // history rows.
  for (QWidget* row : page->findChildren<QWidget*>("zvMoneyRow"))
    if (row->property("zvHistory").toBool()) {
      amounts << texts(row, "zvMoneyAmount");
      titles << texts(row, "zvMoneyTitle");
    }
  // Newest first, as the server sends them.
  EXPECT_EQ(amounts, (QStringList{"-TSh 0", "-TSh 5,000", "+TSh 20,000"}));
  EXPECT_EQ(titles, (QStringList{"lottery", "Withdrawn to your phone", "Top up"}));

  // A reload after money moved elsewhere shows the new balance and writes it into the profile.
  server_.withWorld([&](dev::World& world) { dev::addEntry(world, aminaId(), "receive", 1000, "Baraka"); });
  wait(page->_load());
  dropOld();
  // The reload built the page again. Without dropOld(), findChild could still return the old label
  // with TSh 15,000.
  EXPECT_EQ(page->findChild<QLabel*>("zvWalletBalance")->text(), QStringLiteral("TSh 16,000"));
  EXPECT_EQ(walletBalance(*amina().core), 16000);

  // Sharing the invite copies the message and says so.
  page->shareInvite();
  EXPECT_EQ(said(), QStringLiteral("Link copied"));
}

// Checks the fake server's own ledger with no screen involved, since the screen tests below take
// its statements as their source.
TEST_F(WalletScreens, TheFakeStatementAddsUpOverMonths) {
  server_.withWorld([&](dev::World& world) {
    dev::addEntry(world, aminaId(), "topup", 9000, "M-Pesa");
    dev::addEntry(world, aminaId(), "send", -1500, "Baraka", "=evil()");
    dev::seedStatementDemo(world, {aminaId()});
    const long long balance = *dev::walletOf(world, aminaId());
    const Json latest = dev::walletStatementOf(world, aminaId(), "", "en");
    ASSERT_TRUE(latest.is_object());
    ASSERT_EQ(latest["months"].size(), 3u);
    // The wallet starts from nothing, so the oldest month must open at 0. Each later month opens
    // with the closing sum of the one before.
    long long carried = 0;
    // Oldest month first: each month opens where the one before closed, and the last closes on the balance.
    for (int i = 2; i >= 0; --i) {
      const std::string month = latest["months"][static_cast<std::size_t>(i)]["value"];
      const Json statement = dev::walletStatementOf(world, aminaId(), month, "en");
      EXPECT_EQ(statement["opening"].get<long long>(), carried) << month;
      long long running = carried, in = 0, out = 0;
      for (const Json& entry : statement["entries"]) {
        // Each entry's balance is the sum right after it, so entries must come oldest first. From
        // an opening of 0, entries of 9000 and -1500 give balances 9000 and 7500, with 9000 in,
        // 1500 out and a closing of 7500. Out is added up as a positive number.
        const long long amount = entry["amount"];
        running += amount;
        (amount < 0 ? out : in) += amount < 0 ? -amount : amount;
        EXPECT_EQ(entry["balance"].get<long long>(), running) << month;
      }
      EXPECT_EQ(statement["in"].get<long long>(), in);
      EXPECT_EQ(statement["out"].get<long long>(), out);
      EXPECT_EQ(statement["closing"].get<long long>(), carried + in - out);
      carried = statement["closing"];
    }
    EXPECT_EQ(carried, balance);
    // An empty month, as asked for above, means the newest one.
    EXPECT_EQ(latest["month"], latest["months"][0]["value"]);
    // A thirteenth month and a value that is no month at all both give null rather than an empty
    // statement.
    EXPECT_TRUE(dev::walletStatementOf(world, aminaId(), "2026-13", "en").is_null());
    EXPECT_TRUE(dev::walletStatementOf(world, aminaId(), "../x", "en").is_null());
  });
}

TEST_F(WalletScreens, StatementMonthsAndTheSaveFlow) {
  server_.withWorld([&](dev::World& world) {
    dev::addEntry(world, aminaId(), "topup", 9000, "M-Pesa");
    dev::seedStatementDemo(world, {aminaId()});
  });
  WalletStatementScreen* page = openStatement();
  ASSERT_TRUE(page->statement());
  const QString latest = *page->chosenMonth();
  QComboBox* months = page->monthBox();
  ASSERT_TRUE(months);
  ASSERT_EQ(months->count(), 3);
  EXPECT_EQ(months->currentData().toString(), latest);
  EXPECT_EQ(page->entriesView()->count(), 1);
  // The totals sit on the theme's light wash, not on an opaque dark box.
  page->window()->show();
  QCoreApplication::processEvents();
  QWidget* openingBox = nullptr;
  // The page may hold more than one box of this name, so the one on screen is taken; a hidden box
  // has no place in the picture to measure.
  for (QWidget* box : page->findChildren<QWidget*>("zvStatementOpeningBox"))
    if (box->isVisible()) openingBox = box;
  ASSERT_TRUE(openingBox);
  const QImage shot = page->grab().toImage();
  // mapTo() counts in logical pixels but the picture is in device pixels. At a ratio of 2 the
  // point (4, 10) is pixel (8, 20), and without the factor the test would read another spot on
  // such a screen.
  const QPoint inBox = openingBox->mapTo(page, QPoint(4, openingBox->height() / 2)) * shot.devicePixelRatio();
  // qGray runs from 0 for black to 255 for white, so anything above 200 is a light background.
  EXPECT_GT(qGray(shot.pixel(inBox)), 200);

  // Picking the oldest month loads it; its history has two entries.
  const QString oldest = months->itemData(2).toString();
  wait(page->_load(oldest));
  EXPECT_EQ(*page->chosenMonth(), oldest);
  EXPECT_EQ(statementField(*page->statement(), "month"), oldest);
  ASSERT_EQ(page->entriesView()->count(), 2);
  EXPECT_EQ(page->entriesView()->row(1).amount, QStringLiteral("-TSh 6,500"));
  EXPECT_TRUE(page->entriesView()->row(1).out);

  // Cancelled: nothing said, nothing written, the button back.
  files_->savePlace.reset();
  wait(page->saveAs(QStringLiteral("csv")));
  // The suggested name carries the month now shown, not the latest one, and ends in the chosen
  // format.
  EXPECT_EQ(files_->suggested, QStringLiteral("Zelvoran-statement-") + oldest + QStringLiteral(".csv"));
  EXPECT_EQ(said(), QString());
  EXPECT_FALSE(page->saving());

  // A write that fails says so and leaves no file.
  const QString nowhere = folder_.filePath(QStringLiteral("missing/folder/s.csv"));
  files_->savePlace = nowhere;
  wait(page->saveAs(QStringLiteral("csv")));
  EXPECT_EQ(said(), QStringLiteral("The file could not be saved."));
  EXPECT_FALSE(QFile::exists(nowhere));

  // Saved: the CSV with its byte-order mark, the text without.
  const QString csvPath = folder_.filePath(QStringLiteral("s.csv"));
  files_->savePlace = csvPath;
  wait(page->saveAs(QStringLiteral("csv")));
  EXPECT_EQ(said(), QStringLiteral("Statement saved"));
  QFile csv(csvPath);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // The file must hold exactly the bytes statementBytes() makes for the same statement, so a
  // change made while writing would show.
  EXPECT_EQ(csv.readAll(), statementBytes(*page->statement(), QStringLiteral("csv")));
  const QString txtPath = folder_.filePath(QStringLiteral("s.txt"));
  files_->savePlace = txtPath;
  wait(page->saveAs(QStringLiteral("txt")));
  QFile txt(txtPath);
  ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
  // Compared with the bare UTF-8 text, so a byte-order mark in front would fail here.
  EXPECT_EQ(txt.readAll(), statementText(*page->statement()).toUtf8());
  // Cancelled, failed, CSV and text: each of the four saves asked the dialog exactly once.
  EXPECT_EQ(files_->saves, 4);
}

TEST_F(WalletScreens, TheStatementFollowsALanguageSwitchAtOnce) {
  server_.withWorld([&](dev::World& world) { dev::addEntry(world, aminaId(), "topup", 9000, "M-Pesa"); });
  WalletStatementScreen* page = openStatement();
  ASSERT_TRUE(page->statement());
  const QString month = *page->chosenMonth();
  ASSERT_EQ(page->entriesView()->count(), 1);
  EXPECT_EQ(page->entriesView()->row(0).label, "Top up");
  // Kiswahili chosen in Settings while the statement is open: it is asked again, and the server's
  // Swahili shows without closing the page.
  appLanguage().setValue("sw");
  // entriesView() is tested for null on every try, because the page builds its parts again during
  // the reload.
  ASSERT_TRUE(test::waitUntil([&] { return !page->loading() && page->entriesView() &&
                                           page->entriesView()->count() == 1 &&
                                           page->entriesView()->row(0).label == "Kuweka pesa"; }, kWalletBound));
  dropOld();
  EXPECT_EQ(*page->chosenMonth(), month);
  const QStringList months = {"Januari", "Februari", "Machi",    "Aprili",  "Mei",     "Juni",
                              "Julai",   "Agosti",   "Septemba", "Oktoba",  "Novemba", "Desemba"};
  // The expected name is worked out from the month value: "2026-03" gives "03", then index 2, so
  // the box must read "Machi 2026". The index is one less because the list starts at 0.
  EXPECT_EQ(page->monthBox()->currentText(), months.value(month.mid(5, 2).toInt() - 1) + " " + month.left(4));
  ASSERT_EQ(page->entriesView()->count(), 1);
  EXPECT_EQ(page->entriesView()->row(0).label, "Kuweka pesa");
}

TEST_F(WalletScreens, AFailedStatementLoadKeepsWhatWasShown) {
  server_.withWorld([&](dev::World& world) { dev::addEntry(world, aminaId(), "topup", 9000); });
  WalletStatementScreen* page = openStatement();
  ASSERT_TRUE(page->statement());
  // A copy, so that it can still be compared after the next load has had its chance to replace the
  // page's statement.
  const Json before = *page->statement();
  wait(page->_load(QStringLiteral("not-a-month")));
  EXPECT_FALSE(page->errorText().isEmpty());
  // A failed load sets the error but must not touch the statement, so the user keeps the rows
  // already on screen.
  EXPECT_EQ(*page->statement(), before);
  dropOld();
  EXPECT_TRUE(page->findChild<QLabel*>("zvStatementError"));
  // The next good load clears the error.
  wait(page->_load(statementField(before, "month")));
  EXPECT_TRUE(page->errorText().isEmpty());
}

// Two loads at once, the older answer arriving last: it is dropped and the newer rows stay. The older
// is asked in English, the newer (F5) after a switch to Kiswahili.
TEST_F(WalletScreens, AnOlderStatementAnswerArrivingLastIsDropped) {
  server_.withWorld([&](dev::World& world) { dev::addEntry(world, aminaId(), "topup", 9000, "M-Pesa"); });
  WalletStatementScreen* page = openStatement();
  ASSERT_TRUE(page->statement());
  // The next answer waits until the controls are cleared.
  server_.control("api", "wallet_statement", dev::Control::delayed(std::chrono::seconds(20), 1));
  // Counted before the first load, so the checks below see only the requests made from here on.
  // The 20 second delay is longer than kWalletBound, so the wait for the newer rows cannot be met
  // by the older answer.
  const int before = server_.count("api", "wallet_statement");
  // The load starts at this call, and the task is kept so that its end can be awaited later.
  QCoro::Task<> older = page->_load();
  // The older request must have reached the server before the language changes. Otherwise it could
  // go out in Kiswahili, or the newer one could take the delay meant for it.
  ASSERT_TRUE(test::waitUntil([&] { return server_.count("api", "wallet_statement") == before + 1; }, kWalletBound));
  appLanguage().setValue("sw");
  QTest::keyClick(page, Qt::Key_F5);
  const auto swahiliShown = [&] {
    return !page->loading() && page->entriesView() && page->entriesView()->count() == 1 &&
           page->entriesView()->row(0).label == "Kuweka pesa";
  };
  ASSERT_TRUE(test::waitUntil(swahiliShown, kWalletBound));
  // Releases the held English answer, now that the newer Swahili rows are on screen.
  server_.clearControls();
  // Waits until the older load has run to its end; checking sooner would pass before its answer
  // had a chance to overwrite anything.
  wait(std::move(older));
  QCoreApplication::processEvents();
  dropOld();
  EXPECT_TRUE(swahiliShown());
  // One request for the older load and one for the newer: the language switch and F5 together lead
  // to a single further request.
  EXPECT_EQ(server_.count("api", "wallet_statement"), before + 2) << "the dropped answer asks nothing again";
}

}  // namespace
}  // namespace zv
