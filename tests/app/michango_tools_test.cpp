// The organiser tools and the Mchezo rounds read from a record: round states and the auto-pay panel,
// who owes and the SMS flag, the reminder introductions, the payout panel, the shared list and the
// tool buttons.
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "account_actions.h"
#include "net/api.h"
#include "chat_fixture.h"
#include "base/lang.h"
#include "michango_actions.h"
#include "michango_tool_actions.h"
#include "michango_tools_seed.h"
#include "money/michango_tools.h"
#include "qt_print.h"
#include "side_world.h"
#include "staff_actions.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/settings/settings_parts.h"

namespace zv {
namespace {

// Fixture for the pure text and rule functions, which need no server or window. The display
// language is shared state, so SetUp puts it to English and TearDown back to Swahili. That lets a
// test switch to "sw" halfway and leave it there without affecting the next one.
class MichangoToolsText : public ::testing::Test {
 protected:
  void SetUp() override { appLanguage().setValue("en"); }
  void TearDown() override { appLanguage().setValue("sw"); }
  static Json j(const char* text) { return Json::parse(text); }
};

// Pins the order in which the state is decided: done first, then a round equal to the current one,
// then started, and Coming if none holds. So round 2 of 2 with done and started is Collected, not
// Current. Only a real true counts as done, as "yes" is ignored. A round of 2.9 is cut to 2, and a
// missing round reads as 0, which matches a current round of 0.
TEST_F(MichangoToolsText, RoundStatesTakeTheFirstThatHolds) {
  const struct {
    const char* entry;
    qint64 current;
    RoundState state;
  } cases[] = {
      {R"({"round":2,"done":true,"started":true})", 2, RoundState::Collected},
      {R"({"round":2,"started":true})", 2, RoundState::Current},
      {R"({"round":2.9})", 2, RoundState::Current},
      {R"({"round":3,"started":true})", 2, RoundState::Collecting},
      {R"({"round":3,"done":"yes"})", 2, RoundState::Coming},
      {R"({})", 1, RoundState::Coming},
      {R"({})", 0, RoundState::Current},
  };
  for (const auto& c : cases) EXPECT_EQ(roundState(j(c.entry), c.current), c.state) << c.entry;
  EXPECT_EQ(roundStateLabel(RoundState::Current), "This round");
  appLanguage().setValue("sw");
  EXPECT_EQ(roundStateLabel(RoundState::Collected), "Amechukua");
}

// The auto-pay panel needs a my_autopay that is really true or false; missing or null hides it.
// When it is false the member must also have a wallet. When it is true the panel shows even
// without one, so auto-pay can still be turned off. A cancelled Mchezo hides it in either case.
TEST_F(MichangoToolsText, AutopayPanelNeedsTheSettingAnOpenMchezoAndAWalletUnlessOn) {
  const struct {
    const char* upatu;
    bool wallet, shown;
  } cases[] = {
      {R"({})", true, false},
      {R"({"my_autopay":null})", true, false},
      {R"({"my_autopay":false})", true, true},
      {R"({"my_autopay":false})", false, false},
      {R"({"my_autopay":true})", false, true},
      {R"({"my_autopay":true,"status":"cancelled"})", true, false},
      {R"({"my_autopay":false,"status":"running"})", true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(autopayPanelShown(j(c.upatu), c.wallet), c.shown) << c.upatu << c.wallet;
}

TEST_F(MichangoToolsText, RoundLineAndDates) {
  // Fractions of a shilling are cut, so 5000.7 shows as 5,000. The order list has four entries,
  // but the bare 5 is not an object and is skipped, which gives "of 3".
  const Json upatu = j(R"({"amount":5000.7,"every":"weekly","round":2,"order":[{},{},5,{}]})");
  EXPECT_EQ(roundLine(upatu), "TSh 5,000 each, every week. Round 2 of 3.");
  // "daily" is not a period the line knows, so it falls back to "every month". A missing round and
  // a missing order both read as 0.
  EXPECT_EQ(roundLine(j(R"({"amount":100,"every":"daily"})")), "TSh 100 each, every month. Round 0 of 0.");
  appLanguage().setValue("sw");
  EXPECT_EQ(roundLine(upatu), "TSh 5,000 kila mtu, kila wiki. Mzunguko 2 kati ya 3.");
  // The day is taken as written, with no time zone conversion. 23:30Z on 31 December stays 31/12
  // although it is already January in Dar es Salaam, and 00:10+03:00 on the 9th stays the 9th
  // although it is still the 8th in UTC. Text that is not a date comes back unchanged.
  for (const auto& [in, out] : std::initializer_list<std::pair<QString, QString>>{
           {"2026-03-05", "5/3/2026"}, {"2026-12-31T23:30:00Z", "31/12/2026"}, {"2026-01-09T00:10:00+03:00", "9/1/2026"},
           {"next Friday", "next Friday"}, {"", ""}})
    EXPECT_EQ(roundDate(in), out) << in.toStdString();
}

// A request always has one person who owes, even with no pledges listed. Other kinds count the
// pledges that are not done and not the viewer's own. In the fourth row "a" and "c" count, while
// "b" is done, "x" is not an object and "me" is the viewer, so the answer is 2. A numeric user_id
// such as 7 still counts as someone else.
TEST_F(MichangoToolsText, OwingCountsOtherPeoplesOpenPledgesAndTheSmsFlagNeedsSomeone) {
  const struct {
    const char* record;
    qint64 owing;
  } cases[] = {
      {R"({"kind":"request"})", 1},
      {R"({"kind":"michango"})", 0},
      {R"({"pledges":[{"user_id":"me"}]})", 0},
      {R"({"pledges":[{"user_id":"a"},{"user_id":"b","done":true},{"user_id":"c","done":false},"x",{"user_id":"me"}]})", 2},
      {R"({"kind":"upatu","pledges":[{"user_id":7}]})", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(_owing(j(c.record), "me"), c.owing) << c.record;
  // The flag needs both the switch on and at least one person owing, so a switch left on cannot
  // ask for SMS to nobody.
  EXPECT_TRUE(remindSms(true, 1));
  EXPECT_FALSE(remindSms(true, 0));
  EXPECT_FALSE(remindSms(false, 3));
  // A request names its one payer, while other kinds ignore the name and give a count, with
  // separate wording for 1 and for more.
  EXPECT_EQ(remindRecipients(j(R"({"kind":"request"})"), 1, "Baraka"), "To Baraka");
  EXPECT_EQ(remindRecipients(j("{}"), 1, "x"), "To 1 person with an unpaid pledge");
  EXPECT_EQ(remindRecipients(j("{}"), 4, "x"), "To 4 people with an unpaid pledge");
  // With 0 SMS the tail is dropped instead of saying "with 0 SMS".
  EXPECT_EQ(remindSent(0), "Reminder sent");
  EXPECT_EQ(remindSent(3), "Reminder sent, with 3 SMS");
  appLanguage().setValue("sw");
  EXPECT_EQ(remindRecipients(j("{}"), 4, "x"), "Kwa watu 4 wenye ahadi ambazo hazijalipwa");
  EXPECT_EQ(remindSent(2), "Ukumbusho umetumwa, pamoja na SMS 2");
}

// A target adds the amount still needed and a deadline adds the closing date, joined by "and" in
// either language. The automatic text depends on the kind and the deadline: a request stops when
// it is paid, the others when the target is reached. Changing one piece can therefore alter
// several of these sentences.
TEST_F(MichangoToolsText, IntroductionsAreBuiltFromPiecesInBothLanguages) {
  const struct {
    const char* record;
    const char *remindEn, *remindSw, *autoEn, *autoSw;
  } cases[] = {
      {R"({})", "A friendly reminder appears in the chat.", "Ukumbusho wa kirafiki unaonekana kwenye chat.",
       "Zelvoran sends the reminder for you at 9:00 in the morning. It stops by itself when the target is reached, or "
       "when you close it.",
       "Zelvoran itatuma kikumbusho kwa niaba yako saa 3 asubuhi. Kitaacha chenyewe lengo likifikiwa, au ukikifunga."},
      {R"({"target":5000})", "A friendly reminder appears in the chat with how much is still needed.",
       "Ukumbusho wa kirafiki unaonekana kwenye chat, pamoja na kiasi kinachohitajika bado.", nullptr, nullptr},
      {R"({"deadline":"2026-03-05"})", "A friendly reminder appears in the chat and the closing date.",
       "Ukumbusho wa kirafiki unaonekana kwenye chat, pamoja na tarehe ya kufunga.",
       "Zelvoran sends the reminder for you at 9:00 in the morning. It stops by itself when the target is reached, on "
       "the closing date, or when you close it.",
       "Zelvoran itatuma kikumbusho kwa niaba yako saa 3 asubuhi. Kitaacha chenyewe lengo likifikiwa, siku ya kufunga, "
       "au ukikifunga."},
      {R"({"kind":"request","target":5000,"deadline":"2026-03-05"})",
       "A friendly reminder appears in the chat with how much is still needed and the closing date.",
       "Ukumbusho wa kirafiki unaonekana kwenye chat, pamoja na kiasi kinachohitajika bado na tarehe ya kufunga.",
       "Zelvoran sends the reminder for you at 9:00 in the morning. It stops by itself when the request is paid, on "
       "the closing date, or when you close it.",
       "Zelvoran itatuma kikumbusho kwa niaba yako saa 3 asubuhi. Kitaacha chenyewe ombi likishalipwa, siku ya "
       "kufunga, au ukikifunga."},
  };
  for (const auto& c : cases) {
    const Json record = j(c.record);
    // Set on each pass, because the previous row leaves the language at Swahili.
    appLanguage().setValue("en");
    EXPECT_EQ(remindIntro(record), c.remindEn);
    // The row with only a target has nullptr here, so its automatic text is not compared.
    if (c.autoEn) {
      EXPECT_EQ(autoRemindIntro(record), c.autoEn);
    }
    appLanguage().setValue("sw");
    EXPECT_EQ(remindIntro(record), c.remindSw);
    if (c.autoSw) {
      EXPECT_EQ(autoRemindIntro(record), c.autoSw);
    }
  }
}

// The checks run from the strictest down. Someone who is not the organiser sees nothing, whatever
// is held. Money that goes to a wallet gives only the hint. Otherwise the panel shows if tovirex
// is set, even with 0 held, or if anything at all is held.
TEST_F(MichangoToolsText, PayoutPanelConditionsStatesAndStart) {
  const struct {
    const char* record;
    PayoutBox kind;
  } cases[] = {
      {R"({"held":5000,"tovirex":true})", PayoutBox::None},
      {R"({"is_organiser":true,"to_wallet":true,"held":5000})", PayoutBox::WalletHint},
      {R"({"is_organiser":true,"held":0,"tovirex":true})", PayoutBox::Panel},
      {R"({"is_organiser":true,"held":0})", PayoutBox::None},
      {R"({"is_organiser":true,"held":10})", PayoutBox::Panel},
  };
  for (const auto& c : cases) EXPECT_EQ(payoutBoxKind(j(c.record)), c.kind) << c.record;
  // The smallest payout is 1,000 and the limit is inclusive.
  EXPECT_FALSE(payoutEnabled(999));
  EXPECT_TRUE(payoutEnabled(1000));
  // The reference is joined on only when there is one, so a paid entry without it leaves no
  // dangling dot.
  EXPECT_EQ(payoutStatus(j(R"({"status":"paid","reference":"QX1"})")).text, "Paid · QX1");
  EXPECT_EQ(payoutStatus(j(R"({"status":"paid"})")).text, "Paid");
  EXPECT_EQ(payoutStatus(j(R"({"status":"rejected"})")).tone, PayoutStatus::Tone::Bad);
  EXPECT_EQ(payoutStatus(j(R"({"status":"sending"})")).text, "Being paid");
  const Json me = j(R"({"phone":"0712000001","name":"Neema"})");
  const struct {
    const char* record;
    const char *network, *number, *name;
  } starts[] = {
      {R"({"pay":{"network":"lipa","phone":false,"number":"123456"}})", "mpesa", "0712000001", "Neema"},
      {R"({"pay":{"network":"airtel","phone":true,"number":"0688 111 222","name":"Duka"}})", "airtel", "0688 111 222", "Duka"},
      {R"({"pay":{"network":"bank","phone":true,"number":"1"}})", "mpesa", "1", "Neema"},
      {R"({})", "mpesa", "0712000001", "Neema"},
  };
  // Each field of the start values falls back on its own. With phone false, the till number 123456
  // is not offered and the organiser's own phone is used. With phone true the number is kept as
  // written, even when the network "bank" is not accepted and becomes "mpesa". A missing name
  // becomes the organiser's own.
  for (const auto& s : starts) {
    const PayoutStart start = payoutStart(j(s.record), me);
    EXPECT_EQ(start.network, s.network) << s.record;
    EXPECT_EQ(start.number, s.number) << s.record;
    EXPECT_EQ(start.name, s.name) << s.record;
  }
}

// The order of the keys matters as well as the set, since other tests pick buttons by index: 2 is
// the automatic reminder and 3 is sharing. A request has no add or share. Closing removes both
// reminder tools, which leaves a closed request with none.
TEST_F(MichangoToolsText, ToolButtonsByKindAndStatus) {
  const struct {
    const char* record;
    const char* keys;
  } cases[] = {
      {R"({"kind":"michango"})", "add remind auto share"},
      {R"({"kind":"upatu"})", "add remind auto share"},
      {R"({"kind":"request"})", "remind auto"},
      {R"({"kind":"request","status":"closed"})", ""},
      {R"({"kind":"michango","status":"closed"})", "add share"},
  };
  for (const auto& c : cases) {
    QStringList keys;
    for (const OrganiserTool& tool : organiserTools(j(c.record))) keys << tool.key;
    EXPECT_EQ(keys.join(' '), c.keys) << c.record;
  }
  for (const char* every : {"daily", "weekly"}) {
    // A record with no kind gets the same four tools as a michango, so index 2 is still the
    // automatic reminder.
    const auto tools = organiserTools(Json{{"auto_remind", Json{{"every", every}}}});
    EXPECT_EQ(tools[2].label, "Auto: on");
    EXPECT_TRUE(tools[2].gold);
  }
  // An empty auto_remind object and "off" both count as not running, so neither gives the "on"
  // label or the gold look.
  EXPECT_EQ(organiserTools(j(R"({"auto_remind":{}})"))[2].label, "Auto remind");
  EXPECT_FALSE(organiserTools(j(R"({"auto_remind":{"every":"off"}})"))[2].gold);
  appLanguage().setValue("sw");
  EXPECT_EQ(organiserTools(j(R"({"auto_remind":{"every":"daily"}})"))[2].label, "Kumbusha: imewashwa");
}

TEST_F(MichangoToolsText, TheSharedListOverItsEdges) {
  // With an empty pay object the label and number come out blank but their spaces stay, hence the
  // two spaces after "Pay to:". Sections with no entries leave out their headings too.
  const Json bare = j(R"({"title":"Harusi ya Juma","pay":{}})");
  EXPECT_EQ(michangoListText(bare), "MICHANGO: HARUSI YA JUMA\nCollected: TSh 0 from 0 people\n\nPay to:  \nContribute on Zelvoran.");
  appLanguage().setValue("sw");
  EXPECT_EQ(michangoListText(bare),
            "MICHANGO: HARUSI YA JUMA\nZimekusanywa: TSh 0 kutoka kwa watu 0\n\nLipa kwa:  \nChangia kwenye Zelvoran.");
  // Only confirmed contributions are listed, so Bakari (pending) and Dula (rejected) are missing,
  // and Chausiku, the later entry, comes before Asha. The total of 30,000 is the record's own
  // figure and not the sum of the listed lines. Eliya's pledge keeps its full 8,000 with the 3,000
  // paid in brackets, Fatma's is done and drops out, and entries without an amount show the name
  // alone.
  const Json full = j(R"({"title":"Ada","description":"Kwa shule","target":100000,"collected":30000,
    "contributors":1,"deadline":"2026-03-05",
    "contributions":[{"name":"Asha","amount":10000,"status":"confirmed"},{"name":"Bakari","amount":5000,"status":"pending"},
                     {"name":"Chausiku","status":"confirmed"},{"name":"Dula","amount":20000,"status":"rejected"}],
    "pledges":[{"name":"Eliya","amount":8000,"paid":3000},{"name":"Fatma","amount":2000,"done":true},{"name":"Gire"}],
    "pay":{"label":"M-Pesa","number":"0755 123 456","name":"Juma"}})");
  EXPECT_EQ(michangoListText(full),
            "MICHANGO: ADA\nKwa shule\nLengo: TSh 100,000\nZimekusanywa: TSh 30,000 kutoka kwa mtu 1\nInafungwa: 5 Mac\n\n"
            "WALIOCHANGA:\n1. Chausiku\n2. Asha - TSh 10,000\n\nAHADI (bado hazijalipwa):\n1. Eliya - TSh 8,000 (amelipa "
            "TSh 3,000)\n2. Gire\n\nLipa kwa: M-Pesa 0755 123 456 (Juma)\nChangia kwenye Zelvoran.");
  // The English list keeps the Swahili headings and adds an English gloss in brackets, so both
  // versions must be changed together.
  appLanguage().setValue("en");
  EXPECT_EQ(michangoListText(full),
            "MICHANGO: ADA\nKwa shule\nTarget: TSh 100,000\nCollected: TSh 30,000 from 1 person\nCloses: 5 Mar\n\n"
            "WALIOCHANGA (paid):\n1. Chausiku\n2. Asha - TSh 10,000\n\nAHADI (pledged, not yet paid):\n1. Eliya - TSh 8,000 "
            "(paid TSh 3,000)\n2. Gire\n\nPay to: M-Pesa 0755 123 456 (Juma)\nContribute on Zelvoran.");
  EXPECT_EQ(_shortDay("soon"), "soon");
  // The written day wins here too: this moment is already 2 August in UTC but shows as 1 August.
  EXPECT_EQ(_shortDay("2026-08-01T23:00:00-05:00"), "1 Aug");
}

// The tools against the fake server: Amina organises in a group with Baraka and Neema.
class ToolsPage : public test::ChatFixture {
 protected:
  // The group has to exist on the server before Amina's core loads. The blank ZvPage at the bottom
  // of the navigator gives the tests a page that nav_->top() can return and that can act as parent
  // for widgets built outside a page.
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    test::wait(amina().core->load());
    window_.resize(700, 900);
    nav_ = new Navigator(&window_);
    nav_->resize(700, 900);
    nav_->open(new ZvPage);
    window_.show();
  }
  // Pages are finished from the top down, and the short wait lets the event loop run deletions
  // that were put off. The navigator goes before the base fixture is torn down, since its pages
  // were given that fixture's cores. Deleting it also takes it out of window_, so it is not
  // deleted a second time.
  void TearDown() override {
    while (nav_ && nav_->depth() > 0) nav_->top()->finish();
    QTest::qWait(20);
    delete nav_.data();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }
  // Puts a michango organised by Amina straight into the fake server's world and returns its id.
  // fill runs after the defaults, so it can override any of them.
  QString record(const std::function<void(dev::Michango&)>& fill) {
    const QString id = server_.withWorld([&](dev::World& world) {
      dev::SideWorld& sides = dev::sidesOf(world);
      dev::Michango michango;
      michango.id = "mg" + std::to_string(++sides.lastMichangoId);
      michango.conversationId = group_.toStdString();
      michango.organiserId = amina().id.toStdString();
      michango.title = "Harusi";
      michango.pay = Json{{"network", "mpesa"}, {"label", "M-Pesa"}, {"number", "0755 123 456"}, {"phone", true}};
      fill(michango);
      // The id is copied before the record is moved into the map, because the moved-from string
      // can no longer be relied on.
      const std::string made = michango.id;
      sides.michango[made] = std::move(michango);
      return QString::fromStdString(made);
    });
    // Brings the new record into Amina's core, which is what cached() reads.
    test::wait(amina().core->michangoGet(id));
    return id;
  }
  // Amina's local copy, not the server's. After a change made directly in the world or by someone
  // else, call michangoGet first or this gives the old record.
  Json cached(const QString& id) { return amina().core->michango().value(id); }
  // Returns the page with its own type, so tests can go on calling members that ZvPage does not
  // have.
  template <class Page>
  Page* open(Page* page) {
    nav_->open(page);
    return page;
  }
  void press(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The page may be deleted once it finishes, so it is watched through a QPointer, and a page that
  // is gone counts as finished. Gives false after ten seconds.
  bool finishes(ZvPage* page) {
    QPointer<ZvPage> held(page);
    return test::waitUntil([&] { return !held || held->isFinished(); }, std::chrono::seconds(10));
  }
  // Text of the message bar, or an empty string while no bar has been made.
  QString said() const {
    auto* bar = window_.findChild<QLabel*>("zvSayBar");
    return bar ? bar->text() : QString();
  }
  // Walks the whole request log and keeps the last match, so repeated calls of one action give the
  // newest body. The result is a null Json if the action was never sent.
  Json lastBody(const std::string& action) {
    Json body;
    for (const dev::Request& r : server_.requests())
      if (r.action == action) body = Json::parse(r.body);
    return body;
  }

  QWidget window_;
  // A QPointer, because window_ is the navigator's parent and TearDown has to cope with it being
  // gone already.
  QPointer<Navigator> nav_;
  QString group_;
};

TEST_F(ToolsPage, ACashPaymentByNameRaisesTheTotalAndChecksSendNothing) {
  const QString id = record([](dev::Michango&) {});
  auto* page = open(new AddPaymentScreen(amina().core, cached(id)));
  EXPECT_EQ(page->who(), amina().id) << "the first member is preselected";
  EXPECT_EQ(page->whoField()->itemText(page->whoField()->count() - 1), "Someone not on Zelvoran");
  auto* button = page->findChild<BrandButton*>("zvAddPaymentButton");
  // Empty, zero and mixed text are all refused by the form itself; the count of 0 requests further
  // down covers these tries as well.
  for (const char* typed : {"", "0", "12a"}) {
    page->amountField()->setText(typed);
    test::wait(page->_submit());
    EXPECT_EQ(page->errorText(), "Enter the amount.") << typed;
  }
  page->setWho("other");
  // Spaces are accepted as thousands separators, so this is sent as 20000. With the amount valid,
  // the missing name is the next thing reported.
  page->amountField()->setText("20 000");
  test::wait(page->_submit());
  EXPECT_EQ(page->errorText(), "Write their name.");
  EXPECT_EQ(server_.count("api", "michango_add"), 0);
  page->nameField()->setText("  Mzee Ruvaso ");
  page->setMethod("cash");
  press(button);
  // The second click lands while the first request is still under way.
  press(button);
  ASSERT_TRUE(finishes(page));
  EXPECT_EQ(server_.count("api", "michango_add"), 1) << "a tap while busy sends nothing";
  const Json sent = lastBody("michango_add");
  EXPECT_EQ(sent["amount"], 20000);
  // Someone outside the app is sent with an empty user_id and a trimmed name.
  EXPECT_EQ(sent["user_id"], "");
  EXPECT_EQ(sent["name"], "Mzee Ruvaso");
  EXPECT_EQ(sent["method"], "cash");
  EXPECT_EQ(sent["reference"], "");
  EXPECT_EQ(said(), "Payment added");
  // No michangoGet is called here: adding the payment updates the cached record by itself.
  EXPECT_EQ(cached(id)["collected"], 20000);
  EXPECT_EQ(cached(id)["contributors"], 1);
  EXPECT_EQ(cached(id)["contributions"][0]["name"], "Mzee Ruvaso");
  // "Me" sends the organiser's id; the typed name goes along too.
  auto* again = open(new AddPaymentScreen(amina().core, cached(id)));
  again->nameField()->setText("x");
  again->setWho(amina().id);
  // isVisibleTo asks whether the field itself is hidden relative to the page, whatever the state
  // of the window.
  EXPECT_FALSE(again->nameField()->isVisibleTo(again));
  // A dot is also a thousands separator, so this is 5000 and not 5. Added to the earlier 20,000 it
  // gives the 25,000 checked below.
  again->amountField()->setText("5.000");
  again->codeField()->setText("qjk7");
  // setText does not emit textEdited but a key press does, so the code is filled in both ways and
  // must reach the server in capitals.
  QTest::keyClicks(again->codeField(), "h");
  test::wait(again->_submit());
  EXPECT_EQ(lastBody("michango_add")["user_id"], amina().id.toStdString());
  EXPECT_EQ(lastBody("michango_add")["reference"], "QJK7H");
  EXPECT_EQ(cached(id)["collected"], 25000);
}

TEST_F(ToolsPage, RemindersSendTheSmsFlagOnlyWhenSomeoneOwesAndTheServerLimitsThem) {
  // Both Baraka and the organiser have open pledges. The organiser's own is left out, which is why
  // the page says 1 person and one SMS is reported.
  const QString id = record([&](dev::Michango& m) {
    m.pledges[baraka().id.toStdString()] = 5000;
    m.pledges[amina().id.toStdString()] = 5000;
  });
  auto* page = open(new RemindScreen(amina().core, cached(id)));
  ASSERT_NE(page->smsSwitch(), nullptr);
  EXPECT_EQ(page->findChild<QLabel*>("zvRemindRecipients")->text(),
            "To 1 person with an unpaid pledge. SMS reach people even when they have no internet.");
  page->smsSwitch()->click();
  test::wait(page->_send());
  EXPECT_TRUE(page->isFinished());
  EXPECT_EQ(lastBody("michango_remind")["sms"], true);
  EXPECT_EQ(said(), "Reminder sent, with 1 SMS");
  // A second reminder within six hours is refused and the error shows.
  auto* second = open(new RemindScreen(amina().core, cached(id)));
  test::wait(second->_send());
  EXPECT_FALSE(second->isFinished());
  EXPECT_EQ(second->errorText(), "You can send one reminder every 6 hours.");
  // Nobody else owes: no switch, and sms goes as false even when it was on.
  const QString none = record([&](dev::Michango& m) { m.pledges[amina().id.toStdString()] = 5000; });
  auto* quiet = open(new RemindScreen(amina().core, cached(none)));
  EXPECT_EQ(quiet->smsSwitch(), nullptr);
  // Forces the flag on although the page has no switch. The body still carries false because
  // nobody owes.
  quiet->setSms(true);
  test::wait(quiet->_send());
  EXPECT_EQ(lastBody("michango_remind")["sms"], false);
  EXPECT_EQ(said(), "Reminder sent");
}

TEST_F(ToolsPage, AutomaticRemindersStartFromTheRecordAndShowTheNextOne) {
  const QString id = record([&](dev::Michango& m) { m.pledges[baraka().id.toStdString()] = 5000; });
  auto* page = open(new AutoRemindScreen(amina().core, cached(id)));
  EXPECT_EQ(page->every(), "off");
  EXPECT_FALSE(page->smsOn());
  EXPECT_EQ(page->nextLine(), nullptr);
  ASSERT_NE(page->smsSwitch(), nullptr);
  EXPECT_FALSE(page->smsSwitch()->isEnabled()) << "the switch waits for a schedule";
  page->setEvery("daily");
  page->setSms(true);
  test::wait(page->_save());
  EXPECT_TRUE(page->isFinished());
  EXPECT_EQ(said(), "Automatic reminders are on");
  const Json sent = lastBody("michango_auto_remind");
  EXPECT_EQ(sent["every"], "daily");
  EXPECT_EQ(sent["sms"], true);
  const Json remind = cached(id)["auto_remind"];
  EXPECT_EQ(remind["every"], "daily");
  ASSERT_TRUE(remind.contains("next"));
  EXPECT_NE(remind["next"].get<std::string>().find("T06:00:00.000Z"), std::string::npos) << "9:00 in Dar es Salaam";
  // A new page built from the cached record must show the saved schedule, which proves that the
  // values went to the server and back.
  auto* reopened = open(new AutoRemindScreen(amina().core, cached(id)));
  EXPECT_EQ(reopened->every(), "daily");
  EXPECT_TRUE(reopened->smsOn());
  ASSERT_NE(reopened->nextLine(), nullptr);
  EXPECT_TRUE(reopened->nextLine()->text().startsWith("Next reminder: "));
  EXPECT_EQ(organiserTools(cached(id))[2].label, "Auto: on");
  // The argument is in microseconds since 1970. Midnight UTC gives 06:00 the same day, while
  // exactly 06:00 gives the next day, so the result is always later than the time passed in. The
  // LL keeps the product, 21,600,000,000, from overflowing an int.
  EXPECT_EQ(dev::nextNineOClock(0), "1970-01-01T06:00:00.000Z");
  EXPECT_EQ(dev::nextNineOClock(6LL * 3600 * 1000000), "1970-01-02T06:00:00.000Z");
}

TEST_F(ToolsPage, APayoutNeedsAThousandCarriesNoAmountAndStaffMarkItPaid) {
  const QString low = record([](dev::Michango& m) {
    m.tovirex = true;
    m.held = 999;
    m.available = 999;
  });
  MichangoPayoutBox lowBox(amina().core, cached(low), {});
  ASSERT_NE(lowBox.payoutButton(), nullptr);
  EXPECT_FALSE(lowBox.payoutButton()->isEnabled());
  // Held and available differ on purpose: the label shows the 1,500 held, while the payout made
  // below is for the 1,000 available.
  const QString id = record([](dev::Michango& m) {
    m.tovirex = true;
    m.held = 1500;
    m.available = 1000;
  });
  MichangoPayoutBox box(amina().core, cached(id), {});
  ASSERT_NE(box.payoutButton(), nullptr);
  EXPECT_TRUE(box.payoutButton()->isEnabled());
  EXPECT_EQ(box.findChild<QLabel*>("zvPayoutHeld")->text(), "ready to pay out (TSh 1,500 after fees in total)");
  auto* page = open(new PayoutScreen(amina().core, cached(id)));
  // Too few digits, so the form stops it and no request goes out.
  page->numberField()->setText("0755 12");
  test::wait(page->_ask());
  EXPECT_EQ(page->errorText(), "Enter a Tanzanian number, for example 0755 123 456.");
  EXPECT_EQ(server_.count("api", "michango_payout"), 0);
  page->setNetwork("airtel");
  page->numberField()->setText("+255 755 123 456");
  test::wait(page->_ask());
  EXPECT_TRUE(page->isFinished());
  EXPECT_EQ(said(), "Payout requested");
  const Json sent = lastBody("michango_payout");
  // The client sends no amount; the server takes what is available, which is the 1,000 found in
  // the world below and the reason available drops to 0.
  EXPECT_FALSE(sent.contains("amount"));
  EXPECT_EQ(sent["phone"], "+255 755 123 456");
  EXPECT_EQ(sent["network"], "airtel");
  EXPECT_EQ(cached(id)["available"], 0);
  ASSERT_EQ(cached(id)["payouts"].size(), 1u);
  EXPECT_EQ(payoutStatus(cached(id)["payouts"][0]).text, "Being paid");
  // Staff mark it paid; the organiser's record shows it.
  const long long payoutId = server_.withWorld([&](dev::World& world) {
    // Neema needs to be staff before she posts the handling request, and the newest payout is the
    // one Amina has just asked for.
    dev::makeStaff(world, neema().id.toStdString());
    return dev::accountsOf(world).payouts.back().id;
  });
  EXPECT_EQ(server_.withWorld([&](dev::World& world) { return dev::accountsOf(world).payouts.back().amount; }), 1000);
  test::wait(neema().core->api().post(QStringLiteral("michango_payout_handle"),
                                      Json{{"id", payoutId}, {"paid", true}, {"reference", "PX99"}}));
  // Neema's request changes the server only, so Amina's copy is fetched again before its status is
  // read.
  test::wait(amina().core->michangoGet(id));
  EXPECT_EQ(payoutStatus(cached(id)["payouts"][0]).text, "Paid · PX99");
  // Nothing is left to pay out: the server refuses a second one.
  auto* again = open(new PayoutScreen(amina().core, cached(id)));
  // The number is valid this time, so the form lets it through and the refusal comes from the
  // server.
  again->numberField()->setText("0755 123 456");
  test::wait(again->_ask());
  EXPECT_FALSE(again->isFinished());
  EXPECT_FALSE(again->errorText().isEmpty());
}

TEST_F(ToolsPage, MchezoRoundsAndAutopay) {
  const QString id = server_.withWorld([&](dev::World& world) {
    // Baraka, Amina and Neema collect in that order, weekly from 5 March, with round 2 running.
    // Steps of seven days give the 5th, 12th and 19th. Round 1 is collected, round 2 is Amina's
    // and shows as "You", and round 3 is still coming.
    return QString::fromStdString(dev::addMchezo(world, group_.toStdString(), baraka().id.toStdString(), "Mchezo",
                                                 5000, "weekly", {baraka().id.toStdString(), amina().id.toStdString(),
                                                 neema().id.toStdString()}, "2026-03-05", 2));
  });
  test::wait(amina().core->michangoGet(id));
  int changes = 0;
  // Owned by the page it is given as parent, so the test does not delete it.
  auto& rounds = *new MchezoRounds(amina().core, cached(id), [&] { ++changes; }, nav_->top());
  EXPECT_EQ(rounds.findChild<QLabel*>("zvMchezoLine")->text(), "TSh 5,000 each, every week. Round 2 of 3.");
  QStringList names, dates, states;
  for (QLabel* l : rounds.findChildren<QLabel*>("zvMchezoName")) names << l->text();
  for (QLabel* l : rounds.findChildren<QLabel*>("zvMchezoDate")) dates << l->text();
  for (QLabel* l : rounds.findChildren<QLabel*>("zvMchezoState")) states << l->text();
  EXPECT_EQ(names.join(','), "Baraka,You,Neema");
  EXPECT_EQ(dates.join(','), "5/3/2026,12/3/2026,19/3/2026");
  EXPECT_EQ(states.join(','), "Collected,This round,Coming");
  // Amina has no wallet and auto-pay off: no panel.
  EXPECT_EQ(rounds.autopayPanel(), nullptr);
  // Auto-pay is switched on directly in the world, since Amina has no wallet and no panel to do it
  // from. Once it is on, the panel must appear even so.
  server_.withWorld([&](dev::World& world) {
    dev::sidesOf(world).michango.at(id.toStdString()).autopay[amina().id.toStdString()] = true;
  });
  test::wait(amina().core->michangoGet(id));
  // The widget works from the record it was given, so the newly fetched one has to be handed over.
  rounds.setRecord(cached(id));
  ASSERT_NE(rounds.autopayPanel(), nullptr);
  // Turning off asks nothing.
  test::wait(rounds._autopay(false, 5000));
  EXPECT_EQ(lastBody("michango_upatu_autopay")["on"], false);
  EXPECT_EQ(said(), "Auto-pay is off");
  // The callback runs once for the change; the earlier setRecord did not trigger it.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(cached(id)["upatu"]["my_autopay"], false);
  EXPECT_FALSE(rounds.busy());
}

TEST_F(ToolsPage, TheToolRowSharesTheListToTheClipboard) {
  const QString id = record([&](dev::Michango& m) {
    dev::Contribution paid;
    paid.id = "k1";
    paid.userId = baraka().id.toStdString();
    paid.amount = 3000;
    paid.method = "direct";
    // Only the contribution is added and no total is set, so the 3,000 from 1 person in the copied
    // text comes from this confirmed entry.
    paid.status = "confirmed";
    m.contributions.push_back(paid);
  });
  auto buttons = organiserToolButtons(nav_->top(), amina().core, cached(id), {});
  ASSERT_EQ(buttons.size(), 4u);
  // The list holds plain QWidget pointers. Index 3 is sharing, as in the key order "add remind
  // auto share".
  auto* share = static_cast<QAbstractButton*>(buttons[3]);
  EXPECT_EQ(share->text(), "Share list");
  share->click();
  // The message appears some time after the click, so the clipboard is read only once it has been
  // shown.
  ASSERT_TRUE(test::waitUntil([&] { return said() == "List copied"; }, std::chrono::seconds(5)));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("MICHANGO: HARUSI\nCollected: TSh 3,000 from 1 person"));
  for (QWidget* b : buttons) delete b;
}

TEST_F(ToolsPage, TheDemoMchezoShowsItsRoundsToolsAndPayout) {
  server_.withWorld([&](dev::World& world) {
    std::vector<dev::SeedPerson> people;
    // Neema goes first in the list, and it is through her core that the tools and the payout
    // button are looked for below.
    for (test::Person* p : {&neema(), &baraka(), &amina()}) people.push_back({p->id.toStdString(), {}, {}});
    dev::seedMichangoToolsDemo(world, people);
  });
  // Loaded after seeding, so that the demo records are in Neema's core when the loop looks for the
  // one of kind "upatu".
  test::wait(neema().core->load());
  QString id;
  for (const Json& record : neema().core->michango())
    if (record["kind"] == "upatu") id = QString::fromStdString(record["id"].get<std::string>());
  ASSERT_FALSE(id.isEmpty());
  auto* section = new MichangoToolsSection(nav_->top(), neema().core, id, nav_->top());
  EXPECT_NE(section->findChild<MchezoRounds*>(), nullptr);
  QStringList tools;
  for (QAbstractButton* b : section->findChildren<QAbstractButton*>())
    if (b->objectName().startsWith("zvTool_")) tools << b->objectName();
  // The section must show all four tools, which the demo Mchezo has only while it is open.
  EXPECT_EQ(tools.size(), 4);
  auto* payout = section->findChild<QAbstractButton*>("zvPayoutButton");
  ASSERT_NE(payout, nullptr);
  EXPECT_TRUE(payout->isEnabled());
}

}  // namespace
}  // namespace zv
