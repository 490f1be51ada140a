// Money amounts, the app's own codes and the scam shield's rules, from their tables of edge cases.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <limits>

#include "net/api.h"
#include "account/app_codes.h"
#include "chat_core/chat_core.h"
#include "net/json.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "money/amounts.h"
#include "qt_print.h"
#include "account/scam_shield.h"
#include "ui/thread/text/app_links.h"
#include "account/vault.h"
#include "wait.h"

namespace zv {
namespace {

// Checks small functions, mostly one table row at a time: writing and reading amounts, recognising
// pay codes, sign-in tokens and shop links in text, and deciding when a chat is new or a message
// deserves a warning. The amount functions answer for the same text and must agree: parseAmount()
// gives the value, amountTooLarge() tells too much from no amount, and amountRefusedText() picks
// the line to show. Where a core is needed it is built on a local address and only its profile, id
// or clock is used. The language, the shield's trust and the vault's storage are shared by the
// whole program, so tests set or reset what they depend on.
TEST(Amounts, TshWritesWholeShillingsWithGroups) {
  const struct {
    double amount;
    const char* text;
  } cases[] = {{0, "TSh 0"},         {999, "TSh 999"},           {1000, "TSh 1,000"},  {1234567, "TSh 1,234,567"},
               {999.5, "TSh 1,000"}, {-2500, "-TSh 2,500"},      {-0.4, "-TSh 0"},     {1234.6, "TSh 1,235"},
               {2.5, "TSh 3"},       {-2.5, "-TSh 3"},           {NAN, "TSh 0"},       {INFINITY, "TSh 0"}};
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and rounding comes before
  // grouping: 999.5 becomes 1,000 with its comma. The sign is that of the amount before rounding,
  // hence "-TSh 0" for -0.4. NaN and infinity are written as 0.
  for (const auto& c : cases) EXPECT_EQ(tsh(c.amount), QString(c.text)) << c.amount;
  EXPECT_EQ(tsh(5000), "TSh 5,000");
  EXPECT_EQ(tsh(qint64(-1500)), "-TSh 1,500");
  // The smallest qint64 has no positive counterpart in the same type, so negating it to get the
  // digits would overflow. The full digits are expected all the same.
  EXPECT_EQ(tsh(std::numeric_limits<qint64>::min()), "-TSh 9,223,372,036,854,775,808");
}

TEST(Amounts, ParseAmountTakesOneToNineDigits) {
  const struct {
    const char* text;
    // Zero is no amount, however many zeros are typed, so the smallest value returned is 1. The
    // largest is 999,999,999; a tenth digit gives no value, with or without commas.
    std::optional<qint64> amount;
  } cases[] = {{"20,000", 20000},       {"  1 500  ", 1500},     {"0", std::nullopt},       {"000", std::nullopt},
               {"", std::nullopt},      {"-500", std::nullopt},  {"12a", std::nullopt},     {"999999999", 999999999},
               {"1234567890", std::nullopt}, {"1,234,567,890", std::nullopt}, {"1.500", 1500}, {"1.5", std::nullopt},
               {"2.500", 2500},         {"2,500", 2500},         {"\xd9\xa3", std::nullopt}, {"5\t000", 5000}};
  // Read as UTF-8 because some rows hold escaped bytes beyond ASCII. The text is printed on
  // failure to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(parseAmount(QString::fromUtf8(c.text)), c.amount) << c.text;
}

// Too much is told apart from nothing typed, at any length and without reading it as a number.
TEST(Amounts, AnAmountAboveTheLargestIsToldApart) {
  const struct {
    const char* text;
    // Leading zeros do not count: "0000000001" has ten digits but is 1, while "00001000000000" is
    // 1,000,000,000 without its zeros and so too much. Text with a sign or a letter is not an
    // amount at all and therefore not too large either.
    bool tooLarge;
  } cases[] = {{"999999999", false},          {"999,999,999", false},         {"1000000000", true},
               {"1,000,000,000", true},       {"999999999999", true},         {"1.000.000.000", true},
               {" 12 345 678 901 ", true},    {"0000000001", false},          {"00001000000000", true},
               {"0000000000", false},         {"", false},                    {"-1000000000", false},
               {"1000000000a", false},        {"123456789012345678901234567890", true},
               {"\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa3", false}};
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    // The longest rows hold more digits than a qint64 can, so the answer has to come from counting
    // digits and not from converting them.
    EXPECT_EQ(amountTooLarge(text), c.tooLarge) << c.text;
    // Never both: an amount is taken, too much, or no amount.
    if (c.tooLarge) { EXPECT_EQ(parseAmount(text), std::nullopt) << c.text; }
  }
  // Digits far beyond any number type.
  EXPECT_TRUE(amountTooLarge(QString(100000, QLatin1Char('9'))));
  // The two texts are built in the language set at the moment of the call, so it is set before
  // each one.
  appLanguage().setValue("en");
  EXPECT_EQ(amountTooLargeText(), "That is too much. The most is TSh 999,999,999.");
  appLanguage().setValue("sw");
  EXPECT_EQ(amountTooLargeText(), "Ni nyingi mno. Kiwango cha juu ni TSh 999,999,999.");
}

// White space, a comma or a dot joins digits only before a group of exactly three; any other dot or
// comma starts a part in cents, which is refused with its own line and never joined into the amount.
TEST(Amounts, SeparatorsStandOnlyBetweenGroupsOfThree) {
  // The values index the array lines below, so both must stay in the same order.
  enum Line { Own, Whole, TooMuch };
  const struct {
    const char* text;
    std::optional<qint64> amount;
    // Rows that name no line get Own. This includes the accepted amounts: for them
    // amountRefusedText() is expected to return the caller's own line, since it finds neither
    // cents nor too much.
    Line line = Own;
  } cases[] = {
      // Thousands, read as they always were.
      {"20,000", 20000}, {"1.500", 1500}, {"60.000", 60000}, {"1 500 000", 1500000}, {"15000", 15000},
      {"1,234,567", 1234567}, {"1.000.000", 1000000}, {"999,999,999", 999999999}, {"1500,000", 1500000},
      // White space of every kind, inside and around.
      {"1\xc2\xa0" "500", 1500}, {"20\xe2\x80\xaf" "000", 20000}, {"5\t000", 5000}, {" \xc2\xa0" "7 000\n", 7000},
      // A part in cents, or a separator before other than three digits: refused, never joined.
      {"1.5", std::nullopt, Whole}, {"2,500.75", std::nullopt, Whole}, {"2500.00", std::nullopt, Whole},
      {"10,50", std::nullopt, Whole}, {"79.85", std::nullopt, Whole}, {"2,500.50", std::nullopt, Whole},
      {"1,5000", std::nullopt, Whole}, {"5.", std::nullopt, Whole}, {".5", std::nullopt, Whole},
      {"1.500.5", std::nullopt, Whole}, {"1 500,5", std::nullopt, Whole},
      // Separators that mix a comma and a dot, or follow a first group of 0: a part in cents, never joined.
      {"2,500.750", std::nullopt, Whole}, {"2.500,750", std::nullopt, Whole}, {"1,500.000", std::nullopt, Whole},
      {"0.500", std::nullopt, Whole}, {"0,500", std::nullopt, Whole}, {"00.500", std::nullopt, Whole},
      {"0.000", std::nullopt, Whole}, {"0 500", std::nullopt}, {"0500", 500}, {"10.500", 10500},
      // A long number with cents is not too much: its cents are what is wrong.
      {"1234567890.50", std::nullopt, Whole}, {"1,000,000,000.5", std::nullopt, Whole},
      {"1,000,000,000", std::nullopt, TooMuch}, {"1 000 000 000", std::nullopt, TooMuch},
      // Neither: white space that parts other groups, a separator with no digit before it, other signs.
      {"12 34", std::nullopt}, {"1  500", std::nullopt}, {",500", std::nullopt}, {"1.5a", std::nullopt},
      {".", std::nullopt}, {"", std::nullopt}, {"-1.5", std::nullopt},
  };
  appLanguage().setValue("en");
  // Own is the text handed in by the caller; the other two come from the amounts code in English,
  // which is why the language is set first.
  const QString lines[] = {"Enter the amount.", "Whole shillings only, without cents.",
                           "That is too much. The most is TSh 999,999,999."};
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    // All three functions read the same text in each row, so a change to the grouping rules in one
    // that the others do not follow shows here. For "1500,000" the value is 1500000, as the first
    // group may be longer than three digits, while "12 34" gives no value and no special line.
    EXPECT_EQ(parseAmount(text), c.amount) << c.text;
    // Cents are looked at before size: "1234567890.50" is not reported as too large, although its
    // whole part has ten digits.
    EXPECT_EQ(amountTooLarge(text), c.line == TooMuch) << c.text;
    EXPECT_EQ(amountRefusedText(text, "Enter the amount."), lines[c.line]) << c.text;
  }
  appLanguage().setValue("sw");
  EXPECT_EQ(amountRefusedText("2,500.75"), "Shilingi kamili tu, bila senti.");
  // Without a second argument the caller's own line is empty, so text that is no amount gives "".
  EXPECT_EQ(amountRefusedText("abc"), "");
}

TEST(Amounts, WalletStateComesFromTheProfile) {
  // Needs an api object to be built, but nothing in this test sends a request.
  auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(QStringLiteral("tok"), "http://127.0.0.1:1"),
                                         QStringLiteral("me"), QByteArray());
  const struct {
    Json me;
    bool on;
    // Only a number turns the wallet on: null, a missing entry and the string "500" leave it off
    // with a balance of 0. The number 0 is a wallet that is on and empty. A fraction is cut and
    // not rounded, so 12500.9 gives 12500.
    qint64 balance;
  } cases[] = {{Json::object(), false, 0},
               {Json{{"wallet", nullptr}}, false, 0},
               {Json{{"wallet", "500"}}, false, 0},
               {Json{{"wallet", 0}}, true, 0},
               {Json{{"wallet", 12500.9}}, true, 12500}};
  for (const auto& c : cases) {
    // Replaces the whole profile, which lets one core serve all rows without anything left from
    // the row before.
    core->setMe(c.me);
    EXPECT_EQ(walletOn(*core), c.on) << c.me.dump();
    EXPECT_EQ(walletBalance(*core), c.balance) << c.me.dump();
  }
}

// Lower case and 36 characters long with its hyphens. The rows below cut it to 35, lengthen it to
// 37 and turn it to upper case to make codes that must be refused.
constexpr char kPayId[] = "0f3a9c2e-1b4d-4e8f-9a7b-6c5d4e3f2a1b";

TEST(AppCodes, TheSiteHostIsThatOfTheServerAddressGiven) {
  // Without an argument the host is that of the built-in server address, in lower case.
  EXPECT_EQ(siteHost(), QUrl(ZeloApi::defaultBase()).host().toLower());
  EXPECT_EQ(siteHost("https://www.Zelvoran.co.tz"), "zelvoran.co.tz");
  EXPECT_EQ(siteHost("http://127.0.0.1:8123"), "127.0.0.1");
  EXPECT_EQ(siteHost("https://chat.example.tz/"), "chat.example.tz");
}

TEST(AppCodes, ReadZeloCodeReadsPayCodesAndSignInTokens) {
  const QString id = QString::fromLatin1(kPayId);
  // The host is an arbitrary one on purpose: a pay code is known by its id alone. Rows with
  // another scheme, or with only "?pay=", are read as well.
  const QString pay = QStringLiteral("https://any.example/chat/dashboard?pay=") + id;
  const struct {
    QString text;
    // 0 stands for no usable amount. A missing, wrong or ten-digit amount does not spoil the pay
    // code; it is still returned, with 0.
    qint64 amount;
    std::optional<QString> pay;
    // Read only when the path ends in exactly "/chat/link" and the value is not empty.
    // "/web/app/chat/link" is accepted, while "/chat/link/" and "/chat/links" are not.
    std::optional<QString> t;
  } cases[] = {
      {pay + "&a=5,000", 5000, id, std::nullopt},
      {pay + "&a=0", 0, id, std::nullopt},
      {pay + "&a=abc", 0, id, std::nullopt},
      {pay + "&a=1234567890", 0, id, std::nullopt},
      {pay, 0, id, std::nullopt},
      {"  " + pay + "&a=1.500 \n", 1500, id, std::nullopt},
      {"ftp://elsewhere/x?pay=" + id + "&a=7", 7, id, std::nullopt},
      {"?pay=" + id, 0, id, std::nullopt},
      // Not pay codes: upper case, 35 and 37 characters.
      {"https://h/chat/dashboard?pay=" + id.toUpper() + "&a=9", 0, std::nullopt, std::nullopt},
      {"https://h/chat/dashboard?pay=" + id.left(35), 0, std::nullopt, std::nullopt},
      {"https://h/chat/dashboard?pay=" + id + "a", 0, std::nullopt, std::nullopt},
      // A pay that fails falls through to the token.
      {"https://h/chat/link?pay=" + id.toUpper() + "&t=abc", 0, std::nullopt, QStringLiteral("abc")},
      {"https://h/chat/link?t=abc", 0, std::nullopt, QStringLiteral("abc")},
      {"https://h/web/app/chat/link?t=xyz", 0, std::nullopt, QStringLiteral("xyz")},
      {"https://h/chat/link/?t=abc", 0, std::nullopt, std::nullopt},
      {"https://h/chat/link?t=", 0, std::nullopt, std::nullopt},
      {"https://h/chat/link", 0, std::nullopt, std::nullopt},
      // Both: the pay code wins.
      {"https://h/chat/link?t=abc&pay=" + id + "&a=20", 20, id, std::nullopt},
      // A short pay with a token off the sign-in path, and a path that only looks like it.
      {"https://h/?pay=abc&t=x", 0, std::nullopt, std::nullopt},
      {"https://h/chat/links?t=tok", 0, std::nullopt, std::nullopt},
      {"https://h/pay?pay=" + id + "&a=1 250", 1250, id, std::nullopt},
      // An amount with cents opens with none, for the payer to type.
      {"https://h/pay?pay=" + id + "&a=2500.00", 0, id, std::nullopt},
      {"https://h/pay?pay=" + id + "&a=1.5", 0, id, std::nullopt},
      {"hello there", 0, std::nullopt, std::nullopt},
      {"http://[::1", 0, std::nullopt, std::nullopt},
      {"", 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const ZeloCode code = readZeloCode(c.text);
    EXPECT_EQ(code.amount, c.amount) << c.text.toStdString();
    EXPECT_EQ(code.pay, c.pay) << c.text.toStdString();
    EXPECT_EQ(code.t, c.t) << c.text.toStdString();
    // Whether a code is empty depends on the id and the token only; the amount has no say in it.
    EXPECT_EQ(code.empty(), !c.pay && !c.t);
  }
}

TEST(AppCodes, ShopLinksOfTheSiteOnly) {
  // The server of the engine is a second host of the site.
  const auto core = std::make_shared<ChatCore>(std::make_shared<ZeloApi>(QStringLiteral("tok"), "https://zelvoran.co.tz"),
                                               QStringLiteral("me"), QByteArray());
  const struct {
    const char* text;
    bool shop;
  } cases[] = {{"https://zelvoran.co.tz/duka/mama-amina", true},
               {"  https://WWW.Zelvoran.co.tz/duka/mama-amina/extra ", true},
               {"https://zelvoran.co.tz/duka", false},
               {"https://zelvoran.co.tz/duka/", false},
               {"https://zelvoran.co.tz/?shop=17", true},
               {"https://zelvoran.co.tz/x?product=p9", true},
               {"https://zelvoran.co.tz/x?product=", false},
               {"https://zelvoran.co.tz/chat/dashboard?pay=0f3a9c2e-1b4d-4e8f-9a7b-6c5d4e3f2a1b", false},
               {"https://evil.example/duka/mama-amina", false},
               {"https://zelvoran.co.tz.evil.example/duka/mama", false},
               {"/duka/mama-amina", false},
               {"http://127.0.0.1:8765/duka/mama-amina", true}};  // the build's own host
  for (const auto& c : cases) EXPECT_EQ(isZeloShopLink(QString::fromUtf8(c.text), core.get()), c.shop) << c.text;
}

// The shield's rules on records made by hand; the engine's clock is fixed.
class ShieldRules : public ::testing::Test {
 protected:
  // Runs before each test. The trust is static and would otherwise carry over from one test to the
  // next, turning an expected warning into none.
  void SetUp() override {
    appLanguage().setValue("en");
    ShieldTrust::_reset();
    // Reads now_ at each call, so the ages in the records below are measured from the fixture's
    // fixed time and not from the day the test runs.
    core_->clock = [this] { return now_; };
  }
  void TearDown() override {
    ShieldTrust::_reset();
    appLanguage().setValue("sw");
  }

  // A direct chat that Juma started a day ago, with the changes applied.
  ChatThread chat(const std::function<void(Json&)>& change = {}) const {
    // Every field here meets one condition for a new chat: direct, explicitly not started by me, a
    // day old, and with a person who has no saved name and is not official. A row that changes one
    // field therefore tests that condition alone.
    Json record{{"id", "c1"},
                {"type", "direct"},
                {"started_by_me", false},
                {"created_at", isoUtc(now_.addDays(-1))},
                {"other", {{"id", "p1"}, {"name", "Juma Mgeni"}}}};
    // Calling an empty std::function would throw, so chat() without an argument, or with {} as the
    // change, leaves the record as it is.
    if (change) change(record);
    return ChatThread(record);
  }
  // The sender is the other person of the record, p1, and so differs from the core's own id "me".
  ChatMessage incoming(const QString& words, const QString& kind = "text") const {
    return ChatMessage{.id = "m1", .conversationId = "c1", .senderId = QString("p1"), .kind = kind, .text = words};
  }

  QDateTime now_ = QDateTime::fromString("2026-03-20T12:00:00Z", Qt::ISODate);
  std::shared_ptr<ChatCore> core_ = std::make_shared<ChatCore>(
      std::make_shared<ZeloApi>(QStringLiteral("tok"), "http://127.0.0.1:1"), QStringLiteral("me"), QByteArray());
};

TEST_F(ShieldRules, NewOnlyForARecentChatAStrangerStarted) {
  // One hour short of 14 days, to stand against the row of exactly 14 days: the limit itself no
  // longer counts as new.
  const QString past13d23h = isoUtc(now_.addDays(-13).addSecs(-23 * 3600));
  const struct {
    const char* name;
    std::function<void(Json&)> change;
    // Only a clear false in started_by_me counts; a missing or null value makes the chat not new.
    // In the same way "known" must be the boolean true, so the number 1 leaves the chat new. A
    // date that is missing or cannot be read gives not new, while one in the future still does.
    bool isNew;
  } cases[] = {
      {"a stranger's chat of yesterday", {}, true},
      {"no started_by_me", [](Json& r) { r.erase("started_by_me"); }, false},
      {"started_by_me null", [](Json& r) { r["started_by_me"] = nullptr; }, false},
      {"started by me", [](Json& r) { r["started_by_me"] = true; }, false},
      {"exactly 14 days", [this](Json& r) { r["created_at"] = isoUtc(now_.addDays(-14)).toStdString(); }, false},
      {"13 days 23 hours", [&](Json& r) { r["created_at"] = past13d23h.toStdString(); }, true},
      {"in the future", [this](Json& r) { r["created_at"] = isoUtc(now_.addDays(3)).toStdString(); }, true},
      {"not a date", [](Json& r) { r["created_at"] = "yesterday"; }, false},
      {"no date", [](Json& r) { r.erase("created_at"); }, false},
      {"a group", [](Json& r) { r["type"] = "group"; }, false},
      {"a channel", [](Json& r) { r["type"] = "channel"; }, false},
      {"known", [](Json& r) { r["known"] = true; }, false},
      {"known as 1", [](Json& r) { r["known"] = 1; }, true},
      {"a saved name", [](Json& r) { r["other"]["saved_name"] = "Juma"; }, false},
      {"an official account", [](Json& r) { r["other"]["official"] = true; }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(shieldNew(*core_, chat(c.change)), c.isNew) << c.name;

  core_->setMe(Json{{"official", true}});
  EXPECT_FALSE(shieldNew(*core_, chat())) << "my own account is official";
  // Puts the ordinary profile back, so that the next check depends on the trust and not on the
  // official account.
  core_->setMe(Json::object());
  ShieldTrust::sent().insert("p1");  // told already: nothing is posted
  // Being in the map is what counts; the stored value 0 is trust too.
  ShieldTrust::trusted().insert("p1", 0);
  EXPECT_FALSE(shieldNew(*core_, chat())) << "trusted on this device";
}

TEST_F(ShieldRules, WarningsFollowThePatterns) {
  // Taken from the functions and not typed out, so the table checks which warning is chosen and
  // does not depend on its wording.
  const QString code = shieldCodeWarning(), trick = shieldTrickWarning();
  // One changed field is enough to make the chat no longer new.
  const auto notNew = [](Json& r) { r["started_by_me"] = true; };
  const struct {
    const char* text;
    bool newChat;
    // A request for a code comes before a trick: the row with both an OTP and a prize expects the
    // code warning. A phone number alone or a word for money alone gives none, but the two
    // together do. Outside a new chat only the requests for codes remain.
    std::optional<QString> warning;
  } cases[] = {
      {"Tuma pesa kwa namba hii haraka", true, trick},
      {"tuma kiasi cha elfu kumi kwenye number yangu", true, trick},
      {"Samahani nimetuma kimakosa, nirudishie tafadhali", true, trick},
      {"I sent 20000 to you by mistake", true, trick},
      {"please SEND IT BACK", true, trick},
      {"Umeshinda zawadi ya milioni!", true, trick},
      {"Mkopo wa haraka bila dhamana", true, trick},
      {"pay the registration fee first", true, trick},
      {"angalia https://bit.ly/3xYz", true, trick},
      {"open tinyurl.com/abc", true, trick},
      {"shorturl here", true, trick},
      {"Nitumie code uliyotumiwa", true, code},
      {"what is your PIN?", true, code},
      {"Send the OTP and claim your prize", true, code},
      {"namba yangu 0754 123 456 nitumie pesa", true, trick},
      {"0754-123-456, M-Pesa", true, trick},
      {"+255754123456 lipa", true, trick},
      {"nipigie 0754 123 456", true, std::nullopt},
      {"nina pesa kidogo", true, std::nullopt},
      {"+255 754 123 456 pesa", true, std::nullopt},  // a space after the country code
      {"spinach is green", true, std::nullopt},       // "pin" inside a word
      {"Habari za asubuhi", true, std::nullopt},
      // A chat that is not new: only requests for codes.
      {"nitumie code", false, code},
      {"tuma pesa kwa namba", false, std::nullopt},
      {"0754 123 456 pesa", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const ChatThread thread = c.newChat ? chat() : chat(notNew);
    EXPECT_EQ(shieldWarning(*core_, thread, incoming(QString::fromUtf8(c.text))), c.warning) << c.text;
  }
}

TEST_F(ShieldRules, NoWarningForMyOwnOtherKindsGroupsOrTrustedPeople) {
  const QString words = QStringLiteral("nitumie code uliyotumiwa");
  // The same words under my own id, so the sender is the only difference from the message that
  // warns.
  ChatMessage mine = incoming(words);
  mine.senderId = QStringLiteral("me");
  EXPECT_FALSE(shieldWarning(*core_, chat(), mine));
  EXPECT_FALSE(shieldWarning(*core_, chat(), incoming(words, "image")));
  EXPECT_FALSE(shieldWarning(*core_, chat(), incoming(QString())));
  EXPECT_FALSE(shieldWarning(*core_, chat([](Json& r) { r["type"] = "group"; }), incoming(words)));
  // In a chat that is merely not new this text would still warn, as the table above shows. A saved
  // name, or an official account in the next line, silences that warning too.
  EXPECT_FALSE(shieldWarning(*core_, chat([](Json& r) { r["other"]["saved_name"] = "Juma"; }), incoming(words)));
  EXPECT_FALSE(shieldWarning(*core_, chat([](Json& r) { r["other"]["official"] = true; }), incoming(words)));
  // The control for the lines above: unchanged, the words do bring a warning, so each silence
  // comes from the one thing that was changed and not from the text.
  EXPECT_TRUE(shieldWarning(*core_, chat(), incoming(words)));
}

TEST_F(ShieldRules, TrustLoadsOnceFromTheSetting) {
  auto storage = std::make_shared<test::MemoryStorage>();
  // Replaces the vault's storage with one in memory, whose entries the test can write and make
  // unreadable.
  Vault::setStorage(storage);
  storage->entries["set_shield_trusted"] = R"({"p1":"not a number","p2":1700.9,"7":5})";
  test::wait(loadShieldTrust());
  EXPECT_TRUE(ShieldTrust::loaded());
  // A value that is no number is kept as 0 and the person stays trusted. The default of -1 tells a
  // stored 0 from a missing entry.
  EXPECT_EQ(ShieldTrust::trusted().value("p1", -1), 0);
  // The fraction is cut off: 1700.9 becomes 1700.
  EXPECT_EQ(ShieldTrust::trusted().value("p2"), 1700);
  EXPECT_EQ(ShieldTrust::trusted().value("7"), 5);
  storage->entries["set_shield_trusted"] = R"({"p3":1})";
  // The setting has changed, but the second call must return without reading it, so trust gained
  // during the run is not overwritten.
  test::wait(loadShieldTrust());
  EXPECT_FALSE(ShieldTrust::trusted().contains("p3")) << "read once per run";

  // Also clears the mark that the trust was loaded; without this the broken text below would not
  // be read at all and the check would prove nothing.
  ShieldTrust::_reset();
  storage->entries["set_shield_trusted"] = "[not json";
  test::wait(loadShieldTrust());
  // Broken JSON still counts as loaded, with nobody trusted, so it is not tried again on each
  // call.
  EXPECT_TRUE(ShieldTrust::loaded());
  EXPECT_TRUE(ShieldTrust::trusted().isEmpty());
  ShieldTrust::_reset();
  storage->unreadable.insert("set_shield_trusted");
  test::wait(loadShieldTrust());  // a locked keyring ends the load quietly
  EXPECT_TRUE(ShieldTrust::trusted().isEmpty());
  // Takes the test's storage out of the shared vault, so that later tests do not find its entries.
  Vault::setStorage(nullptr);
}

}  // namespace
}  // namespace zv
