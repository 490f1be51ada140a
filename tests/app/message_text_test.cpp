// Message text: links and mentions cut into pieces, the mention map of a message, the @all tag, the
// app's own codes, and app links read against the fake server (shops, products, pay and sign-in codes).
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "account/account_store.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "qt_print.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/tools/schedule_screens.h"
#include "ui/account/scan_screens.h"
#include "ui/kit/frame.h"
#include "ui/thread/bubble_layout.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_pane.h"
#include "ui/thread/text/app_links.h"
#include "ui/kit/link_screens.h"
#include "ui/thread/text/message_text.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

using test::wait;

// Pieces as "start-end:link" or "start-end:@" / "start-end:@me" for mentions.
QStringList piecesText(const QString& text, const QHash<QString, bool>& mentions) {
  QStringList out;
  for (const TextPiece& piece : textPieces(text, mentions)) {
    // A piece with an empty link counts as a mention, and `targetsMe` is looked at only then.
    const QString what = piece.link.isEmpty() ? (piece.targetsMe ? QStringLiteral("@me") : QStringLiteral("@"))
                                              : piece.link;
    out << QStringLiteral("%1-%2:%3").arg(piece.start).arg(piece.end).arg(what);
  }
  return out;
}

// Each case compares the whole list, so a missing, extra or reordered piece fails as well as a
// wrong offset.
TEST(MessageText, LinksAndMentionsCutIntoPieces) {
  struct Case {
    QString text;
    // The key is the mention as it stands in the text, with its "@"; the value says whether it
    // names the reader.
    QHash<QString, bool> mentions;
    QStringList pieces;
  };
  const std::vector<Case> cases = {
      // The full stop after a "www." link stays plain text.
      {"Soma www.habari.co.tz.", {}, {"5-21:www.habari.co.tz"}},
      // A link in parentheses ends before the closing one.
      {"(tazama https://a.tz/x)", {}, {"8-22:https://a.tz/x"}},
      {"Kweli https://a.tz/x!? na HTTP://B.TZ", {}, {"6-20:https://a.tz/x", "26-37:HTTP://B.TZ"}},
      {"hakuna kiungo, mail@a.tz", {}, {}},
      // Every occurrence of a mention, tinted when it names the reader.
      {"@Amina na @Baraka, @Amina!", {{"@Amina", true}, {"@Baraka", false}}, {"0-6:@me", "10-17:@", "19-25:@me"}},
      // Ann marks the first four characters of @Anna.
      {"@Anna amefika", {{"@Ann", false}}, {"0-4:@"}},
      // Of two mentions starting together the longer wins.
      {"@Anna amefika", {{"@Ann", false}, {"@Anna", true}}, {"0-5:@me"}},
      // A mention inside a link is dropped with the link kept whole.
      {"@Ann https://a.tz/@Ann", {{"@Ann", false}}, {"0-4:@", "5-22:https://a.tz/@Ann"}},
      {"", {{"@Ann", false}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(piecesText(c.text, c.mentions), c.pieces) << c.text.toStdString();
}

TEST(MessageText, MentionMapOfAMessage) {
  // The members cover the awkward shapes: a name with stray spaces, an id stored as a number, and
  // a member with no name at all.
  const ChatThread thread(Json{{"id", "g1"},
                               {"type", "group"},
                               {"members",
                                Json::array({Json{{"id", "u1"}, {"name", "  Amina  Juma "}},
                                             Json{{"id", "u2"}, {"name", "Ann"}}, Json{{"id", 7}, {"name", "Baraka"}},
                                             Json{{"id", "u4"}}})}});
  struct Case {
    const char* name;
    Json mn;  // null: no `mn`
    QString text;
    // True when the reader wrote the message. Each case is read as u1.
    bool mine;
    QHash<QString, bool> expected;
  };
  // A name in the text is not enough, since the first case has "@Amina @all" but no `mn` and gives
  // an empty map. Ids in `mn` are matched to members, and the mention is "@" plus the first word
  // of the name: "  Amina  Juma " gives "@Amina". For "all", each spelling found in the text
  // becomes a key, and its value is false in the reader's own message.
  const std::vector<Case> cases = {
      {"no mn", nullptr, "@Amina @all", false, {}},
      {"mn not a list", "u1", "@Amina", false, {}},
      {"empty mn", Json::array(), "@Amina", false, {}},
      {"my id and another's", Json::array({"u1", "u2"}), "@Amina @Ann", false, {{"@Amina", true}, {"@Ann", false}}},
      {"a number id", Json::array({7}), "@Baraka", false, {{"@Baraka", false}}},
      {"member without a name, unknown id", Json::array({"u4", "u9"}), "@u4", false, {}},
      {"all in others' message", Json::array({"all"}), "@all na @WOTE, njooni; x@all @allan", false,
       {{"@all", true}, {"@WOTE", true}}},
      {"all in my message", Json::array({"all"}), "@all", true, {{"@all", false}}},
  };
  for (const Case& c : cases) {
    ChatMessage message;
    message.kind = QStringLiteral("text");
    message.text = c.text;
    // A null case leaves the key out entirely, so it tests a message without `mn` and not one
    // whose `mn` is null.
    if (!c.mn.is_null()) message.data["mn"] = c.mn;
    EXPECT_EQ(messageMentions(thread, message, QStringLiteral("u1"), c.mine), c.expected) << c.name;
  }
}

TEST(MessageText, MentionsAllAndMentionName) {
  // The tag counts in either language and in any case, but only at the start of the text or after
  // white space. A letter or hyphen right after it spoils it, while a comma, full stop,
  // exclamation mark or line break does not.
  const std::vector<std::pair<QString, bool>> all = {
      {"@all", true},          {"njooni @all", true},       {"@Wote, njooni", true}, {"@ALL!", true},
      {"@all.", true},         {"line\n@wote\n", true},     {"x@all", false},        {"@allan", false},
      {"(@all)", false},       {"@al", false},              {"@all-", false},        {"", false},
  };
  for (const auto& [text, expected] : all) EXPECT_EQ(mentionsAll(text), expected) << text.toStdString();
  // Only the first word is kept, with a tab splitting words as a space does. A blank name gives an
  // empty word.
  const std::vector<std::pair<QString, QString>> names = {
      {"  Amina  Juma ", "Amina"}, {"Baraka\tJoseph", "Baraka"}, {"Neema", "Neema"}, {"   ", ""}, {"", ""}};
  for (const auto& [name, word] : names) EXPECT_EQ(mentionName(name), word) << name.toStdString();
}

// Takes the place of the system's link opener, so a test can read which addresses left the app and
// choose whether the opener accepts them.
class TappedLinkOpener : public UrlOpenerPlugin {
 public:
  // The address is noted before the answer is given, so a refused link is recorded too.
  bool open(const QUrl& url) override {
    opened << url.toString();
    return answer;
  }
  QStringList opened;
  bool answer = true;
};

// Keeps the result where the test can poll it. `out` stays empty while the link is still being
// followed, which tells "not ended yet" apart from "ended with false". The shared pointers are
// taken by value so that the suspended coroutine keeps them alive.
QCoro::Task<> runZeloLink(QWidget* context, std::shared_ptr<ChatCore> core, QUrl link,
                          std::shared_ptr<std::optional<bool>> out) {
  *out = co_await openZeloLink(context, core, link);
}

// The same for `openLink`, which hands back no result here, so a plain flag marks its end.
QCoro::Task<> runOpenLink(QWidget* context, std::shared_ptr<ChatCore> core, QString link, std::shared_ptr<bool> done) {
  co_await openLink(context, core, link);
  *done = true;
}

// Follows links against the fake server with two kinds of record kept apart: `opened_` lists
// screens opened inside the app, while `opener_->opened` lists addresses handed to the system.
class AppLinks : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    // The expected messages in these tests are English; `TearDown` puts Swahili back.
    appLanguage().setValue("en");
    // Carts live outside the fixture, so one filled by an earlier test would upset the cart
    // checks.
    clearAccountStores();
    plugins_.registerPlugin(UrlOpenerPlugin::kName, opener_);
    setHostBridge(nullptr, &plugins_);
    server_.withWorld([&](dev::World& world) {
      // The code is stored as "Baraka-Duka" while the links below write "baraka-duka", so finding
      // the shop must not depend on case.
      dev::addShop(world, baraka().id.toStdString(), "Duka la Baraka", "Baraka-Duka");
      dev::addShop(world, amina().id.toStdString(), "Duka la Amina", "amina");
      // The four products differ in what decides the cart: priced with stock 4, price 0, no stock
      // figure, and stock 0.
      priced_ = dev::addProduct(world, baraka().id.toStdString(), "Sukari", 3000, 4).id;
      free_ = dev::addProduct(world, baraka().id.toStdString(), "Zawadi", 0, 4).id;
      uncounted_ = dev::addProduct(world, baraka().id.toStdString(), "Unga", 2500, std::nullopt).id;
      soldOut_ = dev::addProduct(world, baraka().id.toStdString(), "Mafuta", 5000, 0).id;
    });
    // Each screen a link opens is recorded by name and argument, and closes again below.
    auto record = [this](QString what) {
      // Runs when the screen is made, so `opened_` holds screens in the order the links opened
      // them.
      opened_ << what;
      return new StandInScreen(QStringLiteral("Recorded"), what, QString());
    };
    linkScreens().shop = [record](std::shared_ptr<ChatCore>, QString id) { return record("Shop:" + id); };
    linkScreens().business = [record](std::shared_ptr<ChatCore>) { return record("Business"); };
    // The amount arrives as a number, so "a=12,500" in a link is recorded as 12500.
    linkScreens().payUser = [record](std::shared_ptr<ChatCore>, QString id, qint64 amount) {
      return record(QStringLiteral("Pay:%1:%2").arg(id).arg(amount));
    };
    linkScreens().approveComputer = [record](std::shared_ptr<ChatCore>, QString t) { return record("Approve:" + t); };
    // The navigator has to be shown, because `said` relies on `isVisible`, which is false for a
    // child of a hidden window.
    navigator_.resize(600, 600);
    navigator_.show();
    // The bottom page marks the resting state: any other page on top was opened by the link being
    // followed.
    home_ = new ZvPage;
    navigator_.open(home_);
  }

  void TearDown() override {
    // The recorders capture this fixture, so they must go before it is destroyed.
    linkScreens() = {};
    // The bridge holds a plain pointer to `plugins_`, a member that dies with the fixture.
    setHostBridge(nullptr, nullptr);
    clearAccountStores();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // The site's own address with a path and query.
  QString site(const QString& rest) const { return base_ + rest; }

  // Reads a link as the reader does, closing each screen it opens; its result.
  bool follow(const QString& link) {
    // A link that opens a screen ends only once that screen has closed, so just waiting would run
    // into the time limit. The polling condition therefore also closes whatever lies above the
    // home page.
    auto out = std::make_shared<std::optional<bool>>();
    launch(runZeloLink(home_, amina().core, QUrl(link), out));
    const bool ended = test::waitUntil([&] {
      // A finished page can still be on top at the next poll; the check keeps it from being
      // finished twice.
      if (navigator_.top() != home_ && navigator_.top() && !navigator_.top()->isFinished()) navigator_.top()->finish();
      return out->has_value();
    }, std::chrono::seconds(10));
    EXPECT_TRUE(ended) << link.toStdString();
    // After a timeout the optional is empty, so `ended` is tested before it is read.
    return ended && **out;
  }

  void openTapped(const QString& link) {
    // For links as tapped in a message, which may end in a screen, the browser or a notice. A
    // timeout leaves only this helper, and the caller's remaining checks still run.
    auto done = std::make_shared<bool>(false);
    launch(runOpenLink(home_, amina().core, link, done));
    ASSERT_TRUE(test::waitUntil([&] {
      if (navigator_.top() != home_ && navigator_.top() && !navigator_.top()->isFinished()) navigator_.top()->finish();
      return *done;
    }, std::chrono::seconds(10)));
  }

  // Empty both when no bar exists yet and when it is hidden. An old message still showing is
  // returned too, so tests that expect a new one hide the bar first.
  QString said() const {
    const auto* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  // A running total for the whole test; compare two readings to get the requests of one link.
  int lookups() const { return server_.count("api", "shop_contact") + server_.count("api", "shop_product"); }

  PluginRegistry plugins_;
  std::shared_ptr<TappedLinkOpener> opener_ = std::make_shared<TappedLinkOpener>();
  Navigator navigator_;
  ZvPage* home_ = nullptr;
  QStringList opened_;
  std::string priced_, free_, uncounted_, soldOut_;
};

TEST_F(AppLinks, TheTableOfTheAppsOwnLinks) {
  // The local name hides the fixture's method, hence `this->`.
  const QString baraka = this->baraka().id;
  const QString payee = QStringLiteral("0f8e2a4c-1b3d-4e5f-9a7b-c6d5e4f3a2b1");
  const QString product = QString::fromStdString(priced_);
  struct Case {
    QString link;
    bool handled;
    QStringList screens;
    // What `isZeloShopLink` says of the text alone. It is true even for a shop that does not
    // exist, and false for pay and sign-in links although the app handles those.
    bool shopLink;
    int lookups;
  };
  // Handled means the app took the link, not that a screen opened: "/duka/hakuna" costs one
  // request, opens nothing and still gives true. Pay and sign-in links are read from the address
  // itself and ask for no shop or product.
  const std::vector<Case> cases = {
      {site("/duka/baraka-duka"), true, {"Shop:" + baraka}, true, 1},
      {site("/duka/baraka-duka/bidhaa?x=1"), true, {"Shop:" + baraka}, true, 1},
      {site("/?shop=" + baraka), true, {"Shop:" + baraka}, true, 1},
      {site("/?product=" + product), true, {"Shop:" + baraka}, true, 1},
      // The reader's own shop opens the business screen, not the shop page.
      {site("/duka/amina"), true, {"Business"}, true, 1},
      // A shop or product that is not there ends quietly.
      {site("/duka/hakuna"), true, {}, true, 1},
      {site("/?product=p999"), true, {}, true, 1},
      {site("/?pay=" + payee + "&a=12,500"), true, {"Pay:" + payee + ":12500"}, false, 0},
      {site("/chat/link?t=ingia123"), true, {"Approve:ingia123"}, false, 0},
      // "duka" alone is no shop link; without a code it is an ordinary link.
      {site("/duka"), false, {}, false, 0},
      // A shop page with a pay code opens the shop.
      {site("/duka/baraka-duka?pay=" + payee), true, {"Shop:" + baraka}, true, 1},
      // Another host makes no request.
      {"https://example.com/duka/baraka-duka?product=" + product, false, {}, false, 0},
      {"https://www.example.com/?pay=" + payee, false, {}, false, 0},
  };
  for (const Case& c : cases) {
    opened_.clear();
    // The server's counts are not reset between cases, so each case is measured from here.
    const int before = lookups();
    EXPECT_EQ(follow(c.link), c.handled) << c.link.toStdString();
    EXPECT_EQ(opened_, c.screens) << c.link.toStdString();
    EXPECT_EQ(lookups() - before, c.lookups) << c.link.toStdString();
    EXPECT_EQ(isZeloShopLink(c.link), c.shopLink) << c.link.toStdString();
  }
  // Spaces around the address are ignored, but a path without the site's address is not a shop
  // link.
  EXPECT_TRUE(isZeloShopLink("  " + site("/?shop=7") + "  "));
  EXPECT_FALSE(isZeloShopLink("duka/baraka"));
}

TEST_F(AppLinks, PayAndSignInLinksOpenTheirRealPages) {
  useScanScreens();
  // With both recorders removed the links open the real pages, and `opened_` has to stay empty to
  // the end.
  linkScreens().payUser = nullptr;
  linkScreens().approveComputer = nullptr;
  const QString payee = baraka().id;
  const struct {
    QString link;
    const char* page;
  } cases[] = {{site("/chat/link?t=ingia9"), "zv::ApproveComputerScreen"},
               {site("/chat/dashboard?pay=" + payee + "&a=2,000"), "zv::PayUserScreen"}};
  for (const auto& c : cases) {
    auto out = std::make_shared<std::optional<bool>>();
    launch(runZeloLink(home_, amina().core, QUrl(c.link), out));
    // `follow` would close the page before it could be examined, so this test starts the link
    // itself and waits for the page to appear.
    ASSERT_TRUE(test::waitUntil([&] { return navigator_.top() != home_; }, std::chrono::seconds(10)));
    // Qt gives the class name with its namespace, hence the "zv::" in the table.
    EXPECT_STREQ(navigator_.top()->metaObject()->className(), c.page) << c.link.toStdString();
    // The cast gives null for the other page, so each of these two checks runs only in its own
    // case.
    if (auto* pay = qobject_cast<PayUserScreen*>(navigator_.top())) { EXPECT_EQ(pay->user(), payee); }
    if (auto* approve = qobject_cast<ApproveComputerScreen*>(navigator_.top())) { EXPECT_EQ(approve->token(), "ingia9"); }
    EXPECT_FALSE(out->has_value()) << "the link waits for its page";
    // Closed from inside the event loop, as a tap would close it.
    QPointer<ZvPage> page = navigator_.top();
    ASSERT_TRUE(test::waitUntil([&] {
      // The guarded pointer turns null once the page is deleted, which can happen between two
      // polls.
      if (page && !page->isFinished()) page->finish();
      return out->has_value();
    }, std::chrono::seconds(10)));
    EXPECT_TRUE(**out);
  }
  EXPECT_TRUE(opened_.isEmpty());
  EXPECT_EQ(lookups(), 0);
}

TEST_F(AppLinks, AProductGoesIntoItsShopsCartByPriceAndStock) {
  const QString baraka = this->baraka().id;
  const auto link = [&](const std::string& id) { return site("/?product=" + QString::fromStdString(id)); };
  EXPECT_TRUE(follow(link(free_)));       // price 0: the shop opens, the cart stays as it was
  EXPECT_TRUE(follow(link(soldOut_)));    // stock 0: likewise
  // Checked before the next links run, because those create the shop's cart.
  EXPECT_FALSE(shopCarts().contains(baraka));
  EXPECT_TRUE(follow(link(uncounted_)));  // no stock given: in it goes
  EXPECT_TRUE(follow(link(priced_)));
  // Carts are keyed by the shop owner's id and then by product id; each product followed for the
  // first time goes in with quantity 1.
  EXPECT_EQ(shopCarts().value(baraka),
            (ShopCart{{QString::fromStdString(uncounted_), 1}, {QString::fromStdString(priced_), 1}}));
  // A product already in the cart keeps its quantity.
  shopCarts()[baraka][QString::fromStdString(priced_)] = 3;
  EXPECT_TRUE(follow(link(priced_)));
  // Following the link again neither adds one, which would give 4, nor sets the quantity back to
  // 1.
  EXPECT_EQ(shopCarts().value(baraka).value(QString::fromStdString(priced_)), 3);
  // All five links opened the shop, whether or not the product went into the cart.
  EXPECT_EQ(opened_.count("Shop:" + baraka), 5);
  // Sign-out empties the carts.
  clearAccountStores();
  EXPECT_TRUE(shopCarts().isEmpty());
}

TEST_F(AppLinks, AFailedLookUpShowsItsMessageAndOpensNoBrowser) {
  server_.control("api", "shop_contact",
                  dev::Control::answer(500, R"({"success":false,"error":"Duka limefungwa"})", 1));
  openTapped(site("/duka/baraka-duka"));
  // The server's own error text reaches the reader word for word.
  EXPECT_EQ(said(), "Duka limefungwa");
  EXPECT_TRUE(opened_.isEmpty());
  // A failed look-up does not turn the app's link into an ordinary one, so nothing is passed to
  // the system.
  EXPECT_TRUE(opener_->opened.isEmpty());
}

TEST_F(AppLinks, OrdinaryLinksGoToTheBrowser) {
  struct Case {
    QString link;
    QStringList opened;
  };
  const std::vector<Case> cases = {
      {"www.habari.co.tz/leo", {"https://www.habari.co.tz/leo"}},
      {"HTTPS://Example.com/a?b=1", {"https://example.com/a?b=1"}},
      {site("/duka"), {site("/duka")}},
      // No scheme, or a web link without a host: nothing happens.
      {"habari.co.tz", {}},
      {"https://", {}},
  };
  for (const Case& c : cases) {
    opener_->opened.clear();
    openTapped(c.link);
    EXPECT_EQ(opener_->opened, c.opened) << c.link.toStdString();
  }
  // The incomplete links at the end of the table are dropped without a notice, unlike the refused
  // schemes in the next test.
  EXPECT_EQ(said(), "");
  EXPECT_EQ(lookups(), 0);
}

// Only web, mail and phone links reach the system; any other scheme a sender writes says it cannot be
// opened here.
TEST_F(AppLinks, TheTableOfLinkSchemes) {
  const QString cannot = "This link cannot be opened here.";
  struct Case {
    QString link;
    QStringList opened;
    QString said;
  };
  // An accepted link goes to the opener with no message; a refused one gives the message and never
  // reaches the opener. The scheme is matched whatever its case, as "MAILTO:" shows.
  const std::vector<Case> cases = {
      {"https://example.com/a", {"https://example.com/a"}, ""},
      {"http://example.com/a", {"http://example.com/a"}, ""},
      {"www.example.com", {"https://www.example.com"}, ""},
      {"mailto:a@b.tz", {"mailto:a@b.tz"}, ""},
      {"MAILTO:a@b.tz?subject=Habari", {"mailto:a@b.tz?subject=Habari"}, ""},
      {"tel:+255712345678", {"tel:+255712345678"}, ""},
      {"javascript:alert(1)", {}, cannot},
      {"file:///etc/passwd", {}, cannot},
      {"ftp://example.com/a", {}, cannot},
      {"smb://server/share", {}, cannot},
      {"data:text/html,habari", {}, cannot},
      {"zelvoran-pay://send?to=1", {}, cannot},
      {"intent://scan/#Intent;scheme=zxing;end", {}, cannot},
  };
  for (const Case& c : cases) {
    opener_->opened.clear();
    // The refused links follow one another with the same text, so a bar left showing would let a
    // silent case pass. It is null until the first message has been shown.
    QWidget* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
    if (bar) bar->hide();
    openTapped(c.link);
    EXPECT_EQ(opener_->opened, c.opened) << c.link.toStdString();
    EXPECT_EQ(said(), c.said) << c.link.toStdString();
  }
  // The app's own links still open their screens.
  openTapped(site("/duka/baraka-duka"));
  // `opened_` is not cleared in the loop, so this also proves that no link in the table opened a
  // shop screen; the request count below works the same way.
  EXPECT_EQ(opened_, QStringList{"Shop:" + baraka().id});
  EXPECT_EQ(lookups(), 1);

  // The message follows the language at the time of the tap. The English one may still be showing,
  // but its text differs and cannot satisfy the check.
  appLanguage().setValue("sw");
  openTapped("javascript:alert(1)");
  EXPECT_EQ(said(), "Link hii haiwezi kufunguliwa hapa.");
}

TEST_F(AppLinks, ALinkNobodyTakesSaysSo) {
  // The opener is there but refuses, so the reader must be told.
  opener_->answer = false;
  openTapped("https://example.com/x");
  EXPECT_EQ(said(), "This link could not be opened.");
  // Without any opener at all, the same.
  setHostBridge(nullptr, nullptr);
  QWidget* bar = navigator_.window()->findChild<QLabel*>("zvSayBar");
  // Both halves expect the same sentence, so the first has to be hidden before the second can
  // prove anything.
  if (bar) bar->hide();
  openTapped("https://example.com/y");
  EXPECT_EQ(said(), "This link could not be opened.");
}

TEST_F(AppLinks, ATappedLinkInTheConversationOpens) {
  const QString chat = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  // The thread is fetched from the core below, so loading has to end first.
  wait(amina().core->load());
  // The navigator owns the pane.
  auto* pane = new ThreadPane(amina().core, amina().core->thread(chat), nullptr, nullptr, nullptr, nullptr);
  navigator_.open(pane);
  // Emits the list's signal directly, which tests the pane's handling without having to hit the
  // link on screen. The signal returns nothing, so the test waits for the effect.
  emit pane->list()->linkTapped(QStringLiteral("www.habari.co.tz/leo"));
  ASSERT_TRUE(test::waitUntil([&] { return !opener_->opened.isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(opener_->opened, QStringList{"https://www.habari.co.tz/leo"});
  // The open link holds the engine until the shop screen has closed and it has ended. The pane's own
  // first load (the scheduled-message bar's) has ended before the count is taken.
  ASSERT_TRUE(test::waitUntil([&] {
    // A pane without the bar has no such load to wait for and counts as ready.
    auto* bar = pane->findChild<ScheduledBar*>();
    return !bar || bar->redraws() > 0;
  }, std::chrono::seconds(5)));
  // The baseline for the wait below: a link still being followed keeps its own share of the core
  // and raises this count.
  const long held = amina().core.use_count();
  emit pane->list()->linkTapped(site("/duka/baraka-duka"));
  ASSERT_TRUE(test::waitUntil([&] {
    if (navigator_.top() != pane && navigator_.top() && !navigator_.top()->isFinished()) navigator_.top()->finish();
    // A recorded screen shows only that the link began. The pane back on top shows the screen has
    // closed, and the count back at `held` shows the coroutine has let go of the core.
    return opened_.size() == 1 && navigator_.top() == pane && amina().core.use_count() == held;
  }, std::chrono::seconds(5)));
  EXPECT_EQ(opened_, QStringList{"Shop:" + baraka().id});
}

TEST(MessageTextBubble, ALinkPreviewIsACardUnderTheText) {
  ChatMessage m;
  m.id = QStringLiteral("1");
  m.senderId = QStringLiteral("u2");
  m.kind = QStringLiteral("text");
  m.text = QStringLiteral("Soma https://habari.tz/leo");
  m.time = QDateTime::currentDateTime();
  // The preview has a null image, so the card has to be laid out from its text alone.
  m.data["lp"] = Json{{"url", "https://habari.tz/leo"}, {"host", "habari.tz"}, {"title", "Habari"},
                      {"description", "Za leo"}, {"image", nullptr}};
  RowInput input;
  // Only a pointer is stored, so the message must outlive the input.
  input.message = &m;
  RowMetrics metrics;
  metrics.itemWidth = 600;
  metrics.widthLimit = 420;
  const RowLayout row = RowLayout::make(input, metrics);
  ASSERT_TRUE(row.has(RowLayout::Part::LinkPreview));
  const QRectF card = row.rect(RowLayout::Part::LinkPreview);
  // The card has its own bounds: at least 56 high, and at most 260 wide although the row allows
  // 420.
  EXPECT_GE(card.height(), 56);
  EXPECT_LE(card.width(), 260);
  // A tap in the middle of the card must give the preview's address, which is what gets opened.
  const RowLayout::Hit hit = row.hit(card.center());
  EXPECT_EQ(hit.kind, RowLayout::Hit::Kind::LinkPreview);
  EXPECT_EQ(hit.value, "https://habari.tz/leo");
  // The image is as wide as the row and as high as its layout. No pixels are compared; the step
  // only runs the painting code. The painter is declared after the image and so is destroyed
  // before it, as Qt requires.
  QImage image(600, int(row.height()), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  row.paint(painter, {});
}

}  // namespace
}  // namespace zv
