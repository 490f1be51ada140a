// Every message card and every money screen, read back from what it draws, at the narrowest width the
// window gives it and at a middle one, in both languages and both looks: amounts are whole, nothing
// overlaps, widgets get the room they need and every text stands out from what lies under it. And
// every walked screen in each language shows that language's side of each text pair.
//
// The cards come from the card registry (each kind that has a card is walked with demo messages of
// it, as the user's own and as someone else's) and the screens from the screen registry, so a new
// kind or screen is walked without a change here. Cards and the main window are also seen after the
// user switches the look or the language while they are open.
#include <QApplication>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "base/app_time.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "demo_session.h"
#include "dev_server.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "looks_probe.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "run_demo.h"
#include "test_paths.h"
#include "account/scam_shield.h"
#include "ui/thread/message_layout.h"
#include "ui/kit/assets.h"
#include "ui/kit/controls.h"
#include "ui/games/drafti_screen.h"
#include "ui/games/game_cards.h"
#include "ui/kit/fonts.h"
#include "ui/kit/frame.h"
#include "ui/home/home_shell.h"
#include "ui/kit/pane_hook.h"
#include "ui/thread/media/photo_bubble.h"
#include "ui/money/michango_list_screens.h"
#include "ui/money/michango_page_screens.h"
#include "ui/money/michango_screens.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/money/send_money_screen.h"
#include "ui/money/statement_screen.h"
#include "ui/money/topup_screen.h"
#include "ui/money/withdraw_screen.h"
#include "ui/community/events_list.h"
#include "ui/community/jumuiya_screens.h"
#include "ui/home/people/channel_screens.h"
#include "ui/home/people/find_friends.h"
#include "ui/home/people/new_chat.h"
#include "ui/settings/devices_screen.h"
#include "ui/settings/profile_screen.h"
#include "ui/settings/report_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/shop/business_screens.h"
#include "ui/shop/daftari_ledger.h"
#include "ui/shop/daftari_screens.h"
#include "ui/shop/order_screens.h"
#include "ui/shop/shop_lists.h"
#include "ui/shop/shop_screens.h"
#include "ui/status/status_viewer.h"
#include "status/status_formats.h"
#include "home_actions.h"
#include "ui/tools/broadcast_screens.h"
#include "ui/tools/folder_screens.h"
#include "ui/tools/sos_screens.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/root.h"
#include "ui/startup.h"
#include "tools/live_shares.h"
#include "ui/kit/bubble_cards.h"
#include "ui/thread/bubble_layout.h"
#include "ui/thread/message_list.h"
#include "ui/thread/thread_header.h"
#include "ui/thread/thread_pane.h"
#include "ui/kit/tokens.h"
#include "account/vault.h"
#include "wait.h"

namespace zv {
namespace {

constexpr int kHeight = 860;
// The narrowest bubble: a window just wider than the phone layout, where the rail and the chat list
// take most of the width.
constexpr int kNarrowestBubbleWindow = kNarrowMax + 1;
// The narrowest screen: the smallest window, where screens open as whole pages.
constexpr int kNarrowestWindow = 400;
constexpr int kMiddleWindow = 1024;
// The window of a small laptop, and the one the app opens in.
constexpr int kSmallWindow = 800;
constexpr int kLaptopWindow = 1366;
constexpr std::chrono::milliseconds kSettleBound{15000};
// Words of a status, two lines wide in the narrowest window.
constexpr const char* kStatusWords = "Tunaenda Bagamoyo Jumamosi hii na familia yote. Karibuni mjiunge nasi safarini!";

struct Look {
  const char* language;
  const char* theme;
};
constexpr Look kLooks[] = {{"en", "light"}, {"en", "dark"}, {"sw", "light"}, {"sw", "dark"}};

QString nameOfLook(const Look& look) {
  return QStringLiteral("%1 %2").arg(QLatin1String(look.language), QLatin1String(look.theme));
}

void apply(const Look& look) {
  appLanguage().setValue(QString::fromLatin1(look.language));
  appTheme().setValue(QString::fromLatin1(look.theme));
  zvTheme(*qobject_cast<QApplication*>(QCoreApplication::instance()));
}

// Lets a widget's records and pictures come (no spinner left), and the widgets it replaced go.
void settle(QWidget* widget) {
  test::waitUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const ZvSpinner* spinner : widget->findChildren<ZvSpinner*>())
          if (spinner->isVisibleTo(widget)) return false;
        for (const PhotoBubble* photo : widget->findChildren<PhotoBubble*>())
          if (photo->isVisibleTo(widget) && photo->state() == PhotoBubble::State::Loading) return false;
        return true;
      },
      kSettleBound);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ZV_LOOKS_DUMP=<folder> keeps a picture of every view walked, to look at what a failure names.
void dump(QWidget* shown, const Look& look, const QString& where) {
  if (const QString folder = qEnvironmentVariable("ZV_LOOKS_DUMP"); !folder.isEmpty()) {
    QString file = nameOfLook(look) + " " + where + ".png";
    shown->grab().save(folder + "/" + file.replace(' ', '_').replace('/', '_'));
  }
}

// Both sides of every text pair chosen from from now on, until the watch is taken off.
std::shared_ptr<QStringList> watchKnownTexts() {
  auto known = std::make_shared<QStringList>();
  auto seen = std::make_shared<QSet<QString>>();
  watchTextPairs([known, seen](const QString& english, const QString& swahili) {
    static QMutex guard;
    QMutexLocker lock(&guard);
    for (const QString& side : {english, swahili})
      if (!seen->contains(side)) {
        seen->insert(side);
        known->append(side);
      }
  });
  return known;
}

// One message of a demo conversation, drawn as the user's own or as someone else's.
struct CardCase {
  std::shared_ptr<ChatCore> core;
  ThreadPtr thread;
  ChatMessage message;
  QString label;
};

// A screen and how to open it over a context.
struct ScreenCase {
  QString label;
  std::function<QCoro::Task<>(QWidget* context)> open;
  // What the user does once it shows, to open what is walked (a menu of the screen); none: the screen.
  std::function<void(QWidget* shown)> then{};
  // What the user does once it shows, to change it in place (a background chosen, an item stepped to).
  std::function<void(QWidget* shown)> turn{};
};

QCoro::Task<> openNamed(QWidget* context, QString name, NeighbourArgs args) {
  co_await openNeighbour(context, std::move(name), std::move(args));
}

QCoro::Task<> openPage(QWidget* context, std::function<ZvPage*()> make) {
  co_await openSubScreen(context, make());
}

QCoro::Task<> openAndMark(std::function<QCoro::Task<>(QWidget*)> open, QWidget* context, std::shared_ptr<bool> done) {
  co_await open(context);
  *done = true;
}

// The card of the one message of a list that stands out of its bubble.
QStringList outsideBubble(MessageListView* list, const QString& messageId) {
  const std::shared_ptr<const RowLayout> layout = list->layoutOf(messageId);
  auto* canvas = list->findChild<QAbstractScrollArea*>();
  if (!layout || !layout->framed() || !canvas) return {};
  const QRectF frame = layout->frame().translated(list->messageRect(messageId).topLeft());
  QStringList problems;
  for (QObject* child : canvas->viewport()->children()) {
    auto* card = qobject_cast<QWidget*>(child);
    if (!card || !card->isVisible()) continue;
    const QRectF at(card->mapTo(list, QPoint()), QSizeF(card->size()));
    if (!frame.adjusted(-1, -1, 1, 1).contains(at))
      problems << QStringLiteral("out of its bubble: %1 %2x%3 in a bubble %4x%5")
                      .arg(QString::fromLatin1(card->metaObject()->className()))
                      .arg(card->width())
                      .arg(card->height())
                      .arg(frame.width())
                      .arg(frame.height());
  }
  return problems;
}

// The texts of the one message's card that come near its bubble's sides (a card stands 8 px inside
// them; a text within 6 px touches the edge to the eye).
QStringList againstBubbleEdge(MessageListView* list, const QString& messageId) {
  constexpr qreal kClear = 6;
  const std::shared_ptr<const RowLayout> layout = list->layoutOf(messageId);
  auto* canvas = list->findChild<QAbstractScrollArea*>();
  if (!layout || !layout->framed() || !canvas) return {};
  const QRectF frame = layout->frame().translated(list->messageRect(messageId).topLeft());
  QStringList problems;
  for (const test::DrawnText& drawn : test::drawnTexts(list)) {
    if (drawn.icon || !drawn.by || drawn.colour.alpha() == 0 || drawn.text.trimmed().isEmpty()) continue;
    bool inCard = false;
    for (const QWidget* up = drawn.by; up && !inCard; up = up->parentWidget()) inCard = up->parentWidget() == canvas->viewport();
    const QRectF shows = drawn.box & drawn.room;
    if (!inCard || shows.isEmpty()) continue;
    const qreal left = shows.left() - frame.left(), right = frame.right() - shows.right();
    if (std::min(left, right) < kClear - 0.5)
      problems << QStringLiteral("against its bubble's edge: \"%1\" in %2, %3 px from the left and %4 from the right")
                      .arg(drawn.text, QString::fromLatin1(drawn.by->metaObject()->className()))
                      .arg(left, 0, 'f', 0)
                      .arg(right, 0, 'f', 0);
  }
  problems.removeDuplicates();
  return problems;
}

// What a walk looks at: a widget as the user sees it, in a look, and where it is.
using Visit = std::function<void(QWidget* shown, const Look& look, const QString& where, const QStringList& more)>;
using Cores = std::vector<std::shared_ptr<ChatCore>>;

class LooksWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The app's fonts and icons, as the program loads them.
    setAssetsRoot(QString::fromUtf8(test::assetsDir()));
    loadAppFonts(QString::fromUtf8(test::assetsDir()));
    Vault::setStorage(std::make_shared<test::MemoryStorage>());
    // Texts that follow the clock ("updated just now") keep their length while the walk goes on.
    time_ = new ManualTime;
    setAppTime(time_);
    server_ = new dev::DevServer;
    ASSERT_GT(server_->start(), 0);
    server_->withWorld([](dev::World& world) {
      const std::vector<dev::SeedPerson> people = dev::seedRunDemo(*server_, world, server_->baseUrl());
      // Baraka's words on each background a status can have, for the viewer to be seen on each.
      for (const StatusBackground& background : statusBackgrounds()) {
        dev::addStatusItem(world, people[1].userId, kStatusWords);
        dev::homeOf(world).statuses.back().background = background.text.toStdString();
      }
    });
    // The app's cards and screens, plugged in as the program does at start.
    useThreadPane();
    setMessageWarning(&shieldWarning);
    useGameCards();
    startup_ = new AppStartup(nullptr, QString::fromStdString(server_->baseUrl()));
  }
  static void TearDownTestSuite() {
    delete startup_;
    setPaneFactory(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    server_->stop();
    delete server_;
    Vault::setStorage(nullptr);
    setAppTime(nullptr);
    delete time_;
    setAssetsRoot(QString());
    apply({"sw", "light"});
  }
  void TearDown() override {
    QCoreApplication::processEvents();  // waits that ended resume before the engines close
    std::vector<std::weak_ptr<ChatCore>> closing;
    for (const auto& core : cores_) {
      core->close();
      closing.push_back(core);
    }
    cores_.clear();
    LiveShares::resetForTests();
    // Work still on its way (a sync, histories being read) ends on its next turn once its engine is
    // closed, and lets the engine go: left waiting at exit, it would hold the engine for good.
    EXPECT_TRUE(test::waitUntil([&] {
      return std::all_of(closing.begin(), closing.end(), [](const auto& core) { return core.expired(); });
    }, test::kWaitDeadline));
  }

  // Neema, Baraka and Zawadi (between them every kind of demo message), signed in as the app does in
  // the language of the moment: the server answers in it. Neema shares her place in the family group
  // from this device, so that her own running share shows its stop button.
  Cores signIn(const Look& look) {
    apply(look);
    for (const auto& core : cores_) core->close();
    cores_.clear();
    LiveShares::resetForTests();
    for (std::size_t demo : {0, 1, 2}) cores_.push_back(test::signInDemo(*server_, demo));
    const std::shared_ptr<ChatCore>& neema = cores_.front();
    test::wait(LiveShares::start(neema, chatNamed(*neema, QStringLiteral("Familia")), 60, GeoPosition{-6.78, 39.25, 10}));
    return cores_;
  }

  static ThreadPtr chatNamed(const ChatCore& core, const QString& name) {
    for (const ThreadPtr& thread : core.conversations())
      if (thread->name() == name) return thread;
    return nullptr;
  }

  // The main window of the first person, in a window of this width.
  static HomeShell* openHome(ZelvoranApp& root, int window, const std::shared_ptr<ChatCore>& core) {
    root.resize(window, kHeight);
    root.show();
    auto* shell = new HomeShell([](const QString&) {}, core, [] { return QCoro::Task<>(); }, QByteArray());
    shell->hooks.pollEvery = std::chrono::hours(1);
    root.navigator()->replaceAll(shell);
    EXPECT_TRUE(test::waitUntil([&] { return shell->loaded(); }));
    return shell;
  }

  // The width the shell gives the conversation pane in a window of this width.
  static int paneWidth(int window, const Cores& cores) {
    ZelvoranApp root;
    HomeShell* shell = openHome(root, window, cores.front());
    launch(shell->openChatById(chatNamed(*cores.front(), QStringLiteral("Familia"))->id()));
    MessageListView* list = nullptr;
    EXPECT_TRUE(test::waitUntil([&] {
      list = root.findChild<MessageListView*>();
      return list && list->isVisible();
    }));
    return list ? list->width() : 0;
  }

  // The demo messages of every kind whose card is plugged in (a few of each, told apart by their card's
  // identity), each as the user's own and as someone else's.
  static std::vector<CardCase> cardCases(const Cores& cores) {
    constexpr int kPerKind = 5;
    std::vector<CardCase> cases;
    for (const QString& kind : messageCardKinds()) {
      QSet<QString> walked;
      for (const auto& core : cores)
        for (const ThreadPtr& thread : core->conversations())
          for (const ChatMessage& message : thread->messages) {
            const MessageCardRule* rule = message.kind == kind ? cardRuleFor(message) : nullptr;
            if (!rule || walked.size() >= kPerKind) continue;
            const QString identity = rule->identity && !rule->identity(message).isEmpty() ? rule->identity(message)
                                                                                         : message.id;
            if (walked.contains(identity)) continue;
            walked.insert(identity);
            const QString me = core->userId();
            QString other = QStringLiteral("someone");
            for (const ChatMessage& earlier : thread->messages)
              if (earlier.senderId && *earlier.senderId != me) other = *earlier.senderId;
            const QString label = QStringLiteral("%1 %2 in %3").arg(kind, message.id, thread->name());
            CardCase theirs{core, thread, message, label + QStringLiteral(" (received)")};
            theirs.message.senderId = other;
            CardCase own{core, thread, message, label + QStringLiteral(" (own)")};
            own.message.senderId = me;
            cases.push_back(std::move(theirs));
            cases.push_back(std::move(own));
          }
      if (walked.isEmpty()) ADD_FAILURE() << "the demo world has no message of kind " << kind.toStdString() << " to walk";
    }
    return cases;
  }

  // The registered screens (only the money ones when asked), and the money screens that are reached
  // only from other screens.
  static std::vector<ScreenCase> screenCases(const Cores& cores, bool moneyOnly) {
    static const QStringList money{neighbour::wallet,      neighbour::sendMoney,   neighbour::myQr,
                                   neighbour::michangoList, "CreateMichangoScreen", "SplitBillScreen",
                                   "MchezoCreateScreen"};
    const std::shared_ptr<ChatCore> core = cores.front();
    const ThreadPtr family = chatNamed(*core, QStringLiteral("Familia"));
    NeighbourArgs args{core, family, family->messages.back(), {}, {}};
    args.extra = {{"user_id", cores[1]->userId()}, {"name", QStringLiteral("Baraka Mushi")}};
    std::vector<ScreenCase> cases;
    for (const QString& name : neighbourNames())
      if (!moneyOnly || money.contains(name)) cases.push_back({name, [name, args](QWidget* context) { return openNamed(context, name, args); }});
    const auto page = [](const char* label, std::function<ZvPage*()> make) {
      return ScreenCase{QString::fromLatin1(label), [make](QWidget* context) { return openPage(context, make); }};
    };
    cases.push_back(page("TopUpScreen", [core] { return new TopUpScreen(core, 0); }));
    cases.push_back(page("WithdrawScreen", [core] { return new WithdrawScreen(core, Json::object()); }));
    cases.push_back(page("WalletStatementScreen", [core] { return new WalletStatementScreen(core); }));
    for (auto at = core->michango().cbegin(); at != core->michango().cend(); ++at) {
      const QString id = at.key();
      const QString title = text(*at, "title").value_or(id);
      cases.push_back(page("MichangoScreen", [core, id] { return new MichangoScreen(core, id); }));
      cases.back().label += QStringLiteral(" of ") + title;
      cases.push_back(page("ContributeScreen", [core, id] { return new ContributeScreen(core, id); }));
      cases.back().label += QStringLiteral(" to ") + title;
    }
    return cases;
  }

  static ThreadPtr directWith(const ChatCore& core, const QString& userId) {
    for (const ThreadPtr& thread : core.conversations())
      if (const Json* other = thread->type() == QLatin1String("direct") ? thread->other() : nullptr;
          other && valueText(*other, "id") == userId)
        return thread;
    return nullptr;
  }

  // Every screen of the registry, and the pages and menus the app opens that it does not name: the
  // first person's, and the seller's pages of the third, who keeps the shop.
  static std::vector<ScreenCase> pageCases(const Cores& cores) {
    std::vector<ScreenCase> cases = screenCases(cores, false);
    const std::shared_ptr<ChatCore> core = cores.front(), seller = cores[2];
    const auto add = [&cases](const char* label, std::function<ZvPage*()> make) {
      cases.push_back({QString::fromLatin1(label), [make](QWidget* context) { return openPage(context, make); }});
    };
    const ThreadPtr baraka = directWith(*core, cores[1]->userId());
    EXPECT_TRUE(baraka) << "no chat with Baraka";
    add("SosAlertScreen", [baraka] { return new SosAlertScreen(baraka); });
    add("ShopScreen", [core, seller] { return new ShopScreen(core, seller->userId()); });
    for (auto at = core->orders().cbegin(); at != core->orders().cend(); ++at) {
      const QString id = at.key();
      const Json order = *at;
      add("OrderScreen", [core, id] { return new OrderScreen(core, id); });
      add("ReceiptScreen", [order] { return new ReceiptScreen(order); });
    }
    add("ShopOrdersScreen", [seller] { return new ShopOrdersScreen(seller); });
    add("BusinessScreen", [seller] { return new BusinessScreen(seller); });
    add("ShopLinkScreen", [seller] { return new ShopLinkScreen(seller); });
    add("DaftariScreen", [core] { return new DaftariScreen(core); });
    for (auto at = core->debts().cbegin(); at != core->debts().cend(); ++at) {
      const QString id = at.key();
      add("DebtScreen", [core, id] { return new DebtScreen(core, id); });
    }
    add("ProfileScreen", [core] { return new ProfileScreen(core); });
    add("SettingsScreen", [core] { return new SettingsScreen(core, [](const QString&) {}, [] { return QCoro::Task<>(); }); });
    add("DevicesScreen", [core] { return new DevicesScreen(core); });
    add("FoldersScreen", [core] { return new FoldersScreen(core); });
    add("BroadcastListsScreen", [core] { return new BroadcastListsScreen(core); });
    add("SosContactsScreen", [core] { return new SosContactsScreen(core); });
    add("ReportScreen", [core] { return new ReportScreen(core); });
    add("JumuiyaListScreen", [core] { return new JumuiyaListScreen(core); });
    add("EventsScreen", [core] { return new EventsScreen(core); });
    add("NewChatScreen", [core] { return new NewChatScreen(core); });
    add("NewGroupScreen", [core] { return new NewGroupScreen(core); });
    add("DiscoverChannelsScreen", [core] { return new DiscoverChannelsScreen(core); });
    add("FindFriendsScreen", [core] { return new FindFriendsScreen(core); });
    // The status screens on each background: the composer as the user picks it, and the viewer
    // stepped to Baraka's item on it.
    NeighbourArgs statusArgs{core, {}, {}, {}, {}};
    statusArgs.extra = {{"user_id", cores[1]->userId()}, {"name", QStringLiteral("Baraka Mushi")}};
    for (int i = 0; i < int(statusBackgrounds().size()); ++i) {
      const QString on = QStringLiteral(" on background %1").arg(i + 1);
      cases.push_back({neighbour::addStatus + on, [statusArgs](QWidget* context) { return openNamed(context, neighbour::addStatus, statusArgs); }});
      cases.back().turn = [i](QWidget* shown) {
        for (auto* swatch : shown->findChildren<QAbstractButton*>(QStringLiteral("zvStatusSwatch")))
          if (swatch->property("index").toInt() == i) swatch->click();
      };
      cases.push_back({neighbour::statusViewer + on, [statusArgs](QWidget* context) { return openNamed(context, neighbour::statusViewer, statusArgs); }});
      cases.back().turn = [background = statusBackgrounds()[std::size_t(i)].text](QWidget* shown) {
        auto* viewer = qobject_cast<StatusViewer*>(shown);
        if (!viewer || !viewer->items()) return;
        const std::vector<Json>& items = *viewer->items();
        const auto found = std::find_if(items.begin(), items.end(), [&](const Json& item) {
          return valueText(item, "background") == background;
        });
        if (found == items.end()) {
          ADD_FAILURE() << "Baraka has no status on " << background.toStdString();
          return;
        }
        const int at = int(found - items.begin());
        while (viewer->index() > at) viewer->_back();
        while (viewer->index() < at) viewer->_next();
      };
    }
    // The statement's "Save as a file" menu.
    add("WalletStatementScreen's save menu", [core] { return new WalletStatementScreen(core); });
    cases.back().then = [](QWidget* shown) {
      if (auto* save = shown->findChild<QAbstractButton*>(QStringLiteral("zvStatementSave"))) save->click();
    };
    return cases;
  }

  // Each card case as a bubble of the conversation pane of a window of this width, made in the first
  // look and then seen in each of them as the user switches.
  static void walkCards(const std::vector<CardCase>& cases, int window, int pane, const std::vector<Look>& looks,
                        const Visit& visit) {
    for (const CardCase& c : cases) {
      apply(looks.front());
      QWidget host;
      host.resize(window, kHeight);
      auto single = std::make_shared<ChatThread>(*c.thread);
      single->messages = {c.message};
      auto* list = new MessageListView(c.core, single, &host);
      list->setGeometry(window - pane, 0, pane, kHeight);
      host.show();
      for (const Look& look : looks) {
        apply(look);
        settle(list);
        visit(list, look, QStringLiteral("%1 in a window of %2").arg(c.label).arg(window),
              outsideBubble(list, c.message.id) + againstBubbleEdge(list, c.message.id));
      }
    }
  }

  // What shows over the root: the content of the newest window or menu over it, else the top page.
  static QWidget* onTop(ZelvoranApp& root, QWidget* base) {
    const QList<ZvLayer*> layers = root.findChildren<ZvLayer*>();
    for (auto at = layers.crbegin(); at != layers.crend(); ++at)
      for (QObject* child : (*at)->children())
        if (auto* content = qobject_cast<QWidget*>(child)) return content;
    QWidget* top = root.navigator()->top();
    return top != base ? top : nullptr;
  }

  // A window or menu over the app stands inside the app's window.
  static QStringList outsideWindow(QWidget* shown, QWidget* window) {
    if (!shown || shown->parentWidget() == nullptr || !qobject_cast<ZvLayer*>(shown->parentWidget())) return {};
    const QRect at(shown->mapTo(window, QPoint()), shown->size());
    if (window->rect().adjusted(-1, -1, 1, 1).contains(at)) return {};
    return {QStringLiteral("out of the window: %1 at %2,%3 %4x%5 in a window of %6x%7")
                .arg(QString::fromLatin1(shown->metaObject()->className()))
                .arg(at.x())
                .arg(at.y())
                .arg(at.width())
                .arg(at.height())
                .arg(window->width())
                .arg(window->height())};
  }

  // The texts of a window or menu over the app that come nearer its edges than a window's margin.
  static QStringList againstWindowEdge(QWidget* shown) {
    constexpr qreal kClear = 12;
    if (!shown || !qobject_cast<ZvLayer*>(shown->parentWidget())) return {};
    const QRectF edge(QPointF(), QSizeF(shown->size()));
    QStringList problems;
    for (const test::DrawnText& drawn : test::drawnTexts(shown)) {
      const QRectF shows = drawn.box & drawn.room;
      if (drawn.icon || drawn.colour.alpha() == 0 || drawn.text.trimmed().isEmpty() || shows.isEmpty()) continue;
      // What a scrolled view holds passes under its top and bottom: only its sides are held.
      bool scrolled = false, sideways = false;
      for (const QWidget* up = drawn.by; up && up != shown && !scrolled; up = up->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up) {
          scrolled = true;
          sideways = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        }
      qreal nearest = sideways ? kClear : std::min(shows.left() - edge.left(), edge.right() - shows.right());
      if (!scrolled) nearest = std::min({nearest, shows.top() - edge.top(), edge.bottom() - shows.bottom()});
      if (nearest < kClear - 0.5)
        problems << QStringLiteral("against its window's edge: \"%1\" in %2, %3 px from it")
                        .arg(drawn.text, drawn.by ? QString::fromLatin1(drawn.by->metaObject()->className()) : QString())
                        .arg(nearest, 0, 'f', 0);
    }
    problems.removeDuplicates();
    return problems;
  }

  // Shows each error line of a form (a label named for its error) with a refusal, as a failed send
  // does. False when the screen has none.
  static bool showErrorLines(QWidget* shown) {
    bool any = false;
    for (QLabel* line : shown->findChildren<QLabel*>()) {
      const QString name = line->objectName();
      if (!name.endsWith(QLatin1String("Error")) && name != QLatin1String("zvErrorLine")) continue;
      if (QWidget* holder = line->parentWidget(); holder != shown && !holder->isVisibleTo(shown)) continue;
      line->setText(zv::tr("No connection. Check your internet.", "Hakuna mtandao. Angalia internet yako."));
      line->show();
      any = true;
    }
    return any;
  }

  // Each screen opened over a page of the app's root in a window of this width, in each look, as the
  // app opens it: a whole page in a narrow window, a framed window over the app in a wide one. With
  // `errors`, a form is seen again with its error lines showing.
  static void walkScreens(const std::vector<ScreenCase>& cases, int window, const std::vector<Look>& looks,
                          const Visit& visit, bool errors = false) {
    for (const Look& look : looks) {
      apply(look);
      for (const ScreenCase& c : cases) {
        ZelvoranApp root;
        root.resize(window, kHeight);
        auto* base = new ZvPage;
        root.navigator()->replaceAll(base);
        root.show();
        auto done = std::make_shared<bool>(false);
        launch(openAndMark(c.open, base, done));
        QPointer<QWidget> shown;
        test::waitUntil(
            [&] {
              shown = onTop(root, base);
              return shown || *done;
            },
            kSettleBound);
        if (shown) settle(shown);
        if (shown && c.turn) {
          c.turn(shown);
          settle(shown);
        }
        if (shown && c.then) {
          QPointer<QWidget> under = shown;
          c.then(shown);
          test::waitUntil(
              [&] {
                shown = onTop(root, base);
                return shown != under;
              },
              kSettleBound);
          if (shown == under) ADD_FAILURE() << c.label.toStdString() << " opened nothing more";
          if (shown) settle(shown);
        }
        const QString where = QStringLiteral("%1 in a window of %2").arg(c.label).arg(window);
        // A screen that opens nothing, or closes at once, without more to go on is not looked at.
        if (shown) visit(shown, look, where, outsideWindow(shown, &root) + againstWindowEdge(shown));
        if (shown && errors && showErrorLines(shown)) {
          settle(shown);
          if (shown)
            visit(shown, look, where + QStringLiteral(" with its error line"),
                  outsideWindow(shown, &root) + againstWindowEdge(shown));
        }
        ZvLayer::closeAll(&root);
        while (root.navigator()->depth() > 1) root.navigator()->pop();
        test::waitUntil([&] { return *done; }, kSettleBound);
      }
    }
  }

  // The main window in a window of this width, the chat list and then a chat open in it, made in the
  // first look and then seen in each of them as the user switches.
  static void walkHome(int window, const Cores& cores, const std::vector<Look>& looks, const Visit& visit) {
    apply(looks.front());
    ZelvoranApp root;
    HomeShell* shell = openHome(root, window, cores.front());
    for (const char* chat : {"", "Marafiki"}) {
      if (*chat) launch(shell->openChatById(chatNamed(*cores.front(), QString::fromLatin1(chat))->id()));
      for (const Look& look : looks) {
        apply(look);
        settle(&root);
        const QString where = *chat ? QStringLiteral("the main window with %1 open").arg(QLatin1String(chat))
                                    : QStringLiteral("the main window");
        visit(&root, look, QStringLiteral("%1 in a window of %2").arg(where).arg(window), {});
      }
    }
  }

  // The main window in a window of this width with the first person's first chat open, the header of
  // each of their chats in turn, then the Me pane and the menus over the window, in each look.
  static void walkChats(int window, const Cores& cores, const std::vector<Look>& looks, const Visit& visit) {
    for (const Look& look : looks) {
      apply(look);
      ZelvoranApp root;
      HomeShell* shell = openHome(root, window, cores.front());
      for (const ThreadPtr& thread : cores.front()->conversations()) {
        launch(shell->openChatById(thread->id()));
        test::waitUntil([&] {
          auto* pane = root.findChild<ThreadPane*>();
          return pane && pane->isVisible() && pane->thread() && pane->thread()->id() == thread->id();
        }, kSettleBound);
        settle(&root);
        const QString where = QStringLiteral("with %1 open, %2 wide").arg(thread->name()).arg(window);
        if (thread == cores.front()->conversations().front())
          visit(&root, look, QStringLiteral("the main window ") + where, {});
        else if (auto* header = root.findChild<ThreadHeader*>())
          visit(header, look, QStringLiteral("the header ") + where, {});
        while (root.navigator()->depth() > 1) root.navigator()->pop();
      }
      const auto over = [&](const QString& what, const std::function<void()>& open) {
        open();
        QWidget* shown = nullptr;
        test::waitUntil([&] { return (shown = onTop(root, shell)) != nullptr; }, kSettleBound);
        if (!shown) {
          ADD_FAILURE() << what.toStdString() << " did not open";
          return;
        }
        settle(shown);
        visit(shown, look, QStringLiteral("%1 in a window of %2").arg(what).arg(window),
              outsideWindow(shown, &root) + againstWindowEdge(shown));
        ZvLayer::closeAll(&root);
        while (root.navigator()->depth() > 1) root.navigator()->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      };
      over(QStringLiteral("the Me pane"), [&] { shell->_showMe(); });
      over(QStringLiteral("the main menu"), [&] { launch(shell->_openMenu()); });
      over(QStringLiteral("a chat's menu"), [&] { launch(shell->_chatMenu(cores.front()->conversations().front()->id(), QPoint())); });
    }
  }

  static inline dev::DevServer* server_ = nullptr;
  static inline AppStartup* startup_ = nullptr;
  static inline ManualTime* time_ = nullptr;
  Cores cores_;
};

// The walk over every page, one language at a time: each is a suite of its own, so the two run side
// by side.
class PageLooksWalk : public LooksWalk {
 protected:
  void walkEveryPage(const char* language);
};
class EnglishPageLooksWalk : public PageLooksWalk {};
class SwahiliPageLooksWalk : public PageLooksWalk {};

TEST_F(LooksWalk, CardsAndMoneyScreensFitAndReadAtEveryWidthInBothLanguagesAndLooks) {
  const std::shared_ptr<QStringList> known = watchKnownTexts();
  const Visit check = [&](QWidget* shown, const Look& look, const QString& where, const QStringList& more) {
    dump(shown, look, where);
    const QStringList problems = test::looksProblems(shown, *known) + more;
    EXPECT_TRUE(problems.isEmpty()) << (nameOfLook(look) + ", " + where + ":\n  " + problems.join("\n  ")).toStdString();
  };
  for (const char* language : {"en", "sw"}) {
    // Made in the light look, then seen in the dark one as the user switches.
    const std::vector<Look> looks{{language, "light"}, {language, "dark"}};
    const Cores cores = signIn(looks.front());
    const int narrowestPane = paneWidth(kNarrowestBubbleWindow, cores), middlePane = paneWidth(kMiddleWindow, cores);
    ASSERT_GT(narrowestPane, 0);
    ASSERT_GT(middlePane, narrowestPane);
    const std::vector<CardCase> cards = cardCases(cores);
    walkCards(cards, kNarrowestBubbleWindow, narrowestPane, looks, check);
    walkCards(cards, kMiddleWindow, middlePane, looks, check);
    const std::vector<ScreenCase> screens = screenCases(cores, true);
    walkScreens(screens, kNarrowestWindow, looks, check);
    walkScreens(screens, kMiddleWindow, looks, check);
    walkHome(kNarrowestWindow, cores, looks, check);
    walkHome(kMiddleWindow, cores, looks, check);
  }
  watchTextPairs(nullptr);
}

// Every page and dialog: the registry's screens, the pages and menus reached from them and from the
// main window, every form also with its error line showing, and the main window with each chat's
// header, at a laptop's and a small window's width, in both looks, for each language. Texts read, fit,
// keep off their window's edge and are elided only where their widget cannot give them the room;
// controls stay inside their window.
// Faults the walk finds that are still open, each with what is wrong: a problem of a view whose name
// holds the first text, and whose own line holds the second, is left out. Mend one and take its line out.
struct OpenFault {
  const char* where;
  const char* problem;
};
const std::vector<OpenFault> kOpenFaults{
    // The info page's photo tiles crop a wider photo by standing it out of the tile.
    {"ContactInfoScreen", "sticks out: zv::PhotoBubble"},
    // A memory's photo is laid out narrower than it asks for while its picture comes.
    {"MemoriesScreen", "squeezed: zv::PhotoBubble"},
    // A settings row's long Swahili note is laid out wider than the row.
    {"SettingsScreen", "Ujumbe, simu na pesa zinaonekana hata Zelvoran ikiwa imefungwa"},
};

QStringList withoutOpenFaults(const QString& where, QStringList problems) {
  problems.removeIf([&](const QString& problem) {
    return std::any_of(kOpenFaults.begin(), kOpenFaults.end(), [&](const OpenFault& open) {
      return where.contains(QLatin1String(open.where)) && problem.contains(QLatin1String(open.problem));
    });
  });
  return problems;
}

void PageLooksWalk::walkEveryPage(const char* language) {
  const std::shared_ptr<QStringList> known = watchKnownTexts();
  const Visit check = [&](QWidget* shown, const Look& look, const QString& where, const QStringList& more) {
    dump(shown, look, where);
    const QStringList problems = withoutOpenFaults(where, test::looksProblems(shown, *known) + more);
    EXPECT_TRUE(problems.isEmpty()) << (nameOfLook(look) + ", " + where + ":\n  " + problems.join("\n  ")).toStdString();
  };
  const std::vector<Look> looks{{language, "light"}, {language, "dark"}};
  const Cores cores = signIn(looks.front());
  const std::vector<ScreenCase> pages = pageCases(cores);
  for (const int window : {kSmallWindow, kLaptopWindow}) {
    walkScreens(pages, window, looks, check, true);
    walkChats(window, cores, looks, check);
  }
  watchTextPairs(nullptr);
}

TEST_F(EnglishPageLooksWalk, EveryPageAndDialogFitsAndReadsInBothLooks) { walkEveryPage("en"); }

TEST_F(SwahiliPageLooksWalk, EveryPageAndDialogFitsAndReadsInBothLooks) { walkEveryPage("sw"); }

// The app's window as the program lays it out: a top-level window, the content view in it and the root
// in that. Windows and menus open over the top-level window, as they do in the program.
struct AppWindow {
  QWidget window;
  ZelvoranApp* root = nullptr;

  explicit AppWindow(int width) {
    auto* view = new QWidget(&window);
    view->setObjectName(QStringLiteral("zvContentView"));
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(view);
    root = new ZelvoranApp(view);
    auto* inner = new QVBoxLayout(view);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(root);
    window.resize(width, kHeight);
    window.show();
  }

  // The content of the newest window or menu over the app; null when none is open.
  QWidget* newest() {
    const QList<ZvLayer*> layers = window.findChildren<ZvLayer*>(Qt::FindDirectChildrenOnly);
    for (auto at = layers.crbegin(); at != layers.crend(); ++at)
      for (QObject* child : (*at)->children())
        if (auto* content = qobject_cast<QWidget*>(child); content && !(*at)->isHidden()) return content;
    return nullptr;
  }

  // Clicks the named button of `on` as the user does and gives the window or menu it opens over the
  // app once it has settled; null when nothing new opened.
  QWidget* tap(QWidget* on, const char* button) {
    QAbstractButton* found = nullptr;
    test::waitUntil([&] {
      found = on->findChild<QAbstractButton*>(QLatin1String(button));
      return found && found->isVisible() && found->isEnabled();
    }, kSettleBound);
    if (!found || !found->isVisible()) {
      ADD_FAILURE() << "no button " << button << " to tap";
      return nullptr;
    }
    const QPointer<QWidget> before = newest();
    QTest::mouseClick(found, Qt::LeftButton);
    QWidget* shown = nullptr;
    test::waitUntil([&] { return (shown = newest()) && shown != before; }, kSettleBound);
    if (!shown || shown == before) {
      ADD_FAILURE() << "tapping " << button << " opened nothing";
      return nullptr;
    }
    settle(shown);
    return shown;
  }
};

// A scroll bar in a window or menu over the app while what it scrolls would fit: grown by what the bar
// hides, the window or menu would still stand inside the app's window with 16 px to spare above and below.
QStringList needlessScrollBars(QWidget* shown, const QWidget* window) {
  QStringList problems;
  for (QScrollArea* area : shown->findChildren<QScrollArea*>()) {
    const QWidget* content = area->widget();
    if (!content || !area->isVisibleTo(shown) || !area->verticalScrollBar()->isVisibleTo(shown)) continue;
    // What it scrolls is laid out narrower beside the bar: it needs at least the height it has there.
    const int whole = content->hasHeightForWidth() ? content->heightForWidth(area->width()) : content->sizeHint().height();
    const int needs = std::max(content->height(), whole);
    const int hidden = needs - area->viewport()->height();
    if (hidden <= 0 || shown->height() + hidden > window->height() - 32) continue;
    // The entries it hides, whole or in part.
    QStringList cut;
    const QRect sight(area->viewport()->mapTo(shown, QPoint()), area->viewport()->size());
    for (const QWidget* entry : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (entry->isVisibleTo(content) && !sight.contains(QRect(entry->mapTo(shown, QPoint()), entry->size())))
        cut << QLatin1Char('"') + entry->accessibleName().replace(QLatin1Char('\n'), QLatin1String(" / ")) + QLatin1Char('"');
    problems << QStringLiteral("a scroll bar though it all fits: %1 hides %2 px of %3 in %4, which has room for them; "
                               "cut: %5")
                    .arg(QString::fromLatin1(area->metaObject()->className()) + '#' + area->objectName())
                    .arg(hidden)
                    .arg(needs)
                    .arg(QString::fromLatin1(shown->metaObject()->className()) + '#' + shown->objectName(),
                         cut.isEmpty() ? QStringLiteral("none") : cut.join(QStringLiteral(", ")));
  }
  return problems;
}

// Menus opened by the user from a page over the app's window, as the program lays it out.
class MenuLooksWalk : public LooksWalk {};

// The statement's "Save as a file" menu, reached as the user reaches it: the main menu's wallet, the
// wallet's statement, then the statement's button. Each entry shows whole, and no scroll bar shows
// where the entries fit.
TEST_F(MenuLooksWalk, StatementSaveMenuShowsEveryEntryWholeInBothLanguagesAndLooks) {
  const std::shared_ptr<QStringList> known = watchKnownTexts();
  for (const char* language : {"en", "sw"}) {
    const Cores cores = signIn({language, "light"});
    for (const int width : {kSmallWindow, kLaptopWindow})
      for (const char* theme : {"light", "dark"}) {
        const Look look{language, theme};
        apply(look);
        AppWindow app(width);
        HomeShell* shell = openHome(*app.root, width, cores.front());
        QWidget* menu = app.tap(shell, "zvHeadMenu");
        QWidget* wallet = menu ? app.tap(menu, "zvMenu_wallet") : nullptr;
        QWidget* statement = wallet ? app.tap(wallet, "zvWalletStatement") : nullptr;
        QWidget* save = statement ? app.tap(statement, "zvStatementSave") : nullptr;
        ASSERT_TRUE(save) << nameOfLook(look).toStdString() << " at " << width;
        const QString where = QStringLiteral("the statement's save menu in a window of %1").arg(width);
        dump(save, look, where);
        EXPECT_GE(save->findChildren<QAbstractButton*>(QStringLiteral("zvAction")).size(), 2) << where.toStdString();
        const QStringList problems = test::looksProblems(save, *known) + outsideWindow(save, &app.window) +
                                     againstWindowEdge(save) + needlessScrollBars(save, &app.window);
        EXPECT_TRUE(problems.isEmpty())
            << (nameOfLook(look) + ", " + where + ":\n  " + problems.join("\n  ")).toStdString();
        ZvLayer::closeAll(&app.window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
  }
  watchTextPairs(nullptr);
}

// Windows opened by the user over the app's window, as the program lays it out.
class WindowLooksWalk : public LooksWalk {};

// "Create Channel" and "Post to my area", reached as the user reaches them in a window of 1366 x 768
// and pressed empty: the error line shows, and the window grows with it, so that the main button
// stays whole and nothing scrolls while the window has room.
TEST_F(WindowLooksWalk, AFormPressedEmptyGrowsWithItsErrorLine) {
  const struct {
    const char* name;
    std::vector<const char*> path;  // the buttons tapped from the main menu on
    const char* button;
    const char* error;
  } cases[] = {
      {"Create Channel", {"zvMenu_channel"}, "zvChannelCreate", "Write the channel name."},
      {"Post to my area", {"zvMenu_mtaa", "zvMtaaWrite"}, "zvMtaaPostButton", "Write the post."},
  };
  const Cores cores = signIn({"en", "light"});
  for (const auto& c : cases) {
    AppWindow app(kLaptopWindow);
    HomeShell* shell = openHome(*app.root, kLaptopWindow, cores.front());
    app.window.resize(kLaptopWindow, 768);
    QWidget* shown = app.tap(shell, "zvHeadMenu");
    for (const char* step : c.path) shown = shown ? app.tap(shown, step) : nullptr;
    ASSERT_TRUE(shown) << c.name;
    auto* button = shown->findChild<QAbstractButton*>(QLatin1String(c.button));
    ASSERT_TRUE(button) << c.name;
    QTest::mouseClick(button, Qt::LeftButton);
    const auto said = [&] {
      for (const QLabel* label : shown->findChildren<QLabel*>())
        if (label->isVisibleTo(shown) && label->text() == QLatin1String(c.error)) return true;
      return false;
    };
    ASSERT_TRUE(test::waitUntil(said, kSettleBound)) << c.name << ": no error line";
    settle(shown);
    const QRect buttonAt(button->mapTo(shown, QPoint()), button->size());
    EXPECT_TRUE(shown->rect().contains(buttonAt))
        << c.name << ": the button at " << buttonAt.y() << "-" << buttonAt.bottom() << " of a window " << shown->height() << " high";
    const QStringList problems = outsideWindow(shown, &app.window) + needlessScrollBars(shown, &app.window);
    EXPECT_TRUE(problems.isEmpty()) << c.name << ":\n  " << problems.join("\n  ").toStdString();
    for (const QScrollArea* area : shown->findChildren<QScrollArea*>())
      EXPECT_FALSE(area->verticalScrollBar()->isVisibleTo(shown)) << c.name << ": a scroll bar";
    ZvLayer::closeAll(&app.window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Where `widget` lies in `shown`, and whether the scroll area it lies in shows it whole.
bool inSight(QWidget* shown, QWidget* widget) {
  const QRect at(widget->mapTo(shown, QPoint()), widget->size());
  if (!widget->isVisible() || !shown->rect().contains(at)) return false;
  for (QWidget* w = widget->parentWidget(); w && w != shown; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w))
      if (!QRect(area->viewport()->mapTo(shown, QPoint()), area->viewport()->size()).contains(at)) return false;
  return true;
}

// The first direct chat of a person.
ThreadPtr directChat(const ChatCore& core) {
  for (const ThreadPtr& thread : core.conversations())
    if (thread->other()) return thread;
  return nullptr;
}

// Send money to a contact, in a window over an app of 1366 x 768: "Mobile money" builds the form again
// with more rows, and an amount adds the fee rows. The window grows with them, so that Pay stays whole
// with no scroll bar, and the same after the language changes with the window open (every page then
// builds itself again).
TEST_F(WindowLooksWalk, AWindowKeepsFittingAfterItsContentIsBuiltAgain) {
  const Cores cores = signIn({"en", "light"});
  AppWindow app(kLaptopWindow);
  HomeShell* shell = openHome(*app.root, kLaptopWindow, cores.front());
  app.window.resize(kLaptopWindow, 768);
  const ThreadPtr chat = directChat(*cores.front());
  ASSERT_TRUE(chat);
  launch(openSubScreen(shell, new SendMoneyScreen(cores.front(), chat)));
  QWidget* shown = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (shown = app.newest()) != nullptr; }, kSettleBound));
  settle(shown);
  auto* phone = shown->findChild<QAbstractButton*>(QStringLiteral("zvSendPhoneChip"));
  ASSERT_TRUE(phone);
  QTest::mouseClick(phone, Qt::LeftButton);
  settle(shown);
  auto* amount = shown->findChild<QLineEdit*>(QStringLiteral("zvSendAmount"));
  ASSERT_TRUE(amount && amount->isVisible());
  QTest::keyClicks(amount, QStringLiteral("20000"));
  time_->advance(kSendQuoteDelay);  // the quote is asked once typing stops
  const auto payWhole = [&](const char* when, const char* pay) {
    QAbstractButton* button = nullptr;
    const bool quoted = test::waitUntil([&] {
      button = shown->findChild<QAbstractButton*>(QStringLiteral("zvSendButton"));
      return button && button->isVisible() && button->text().startsWith(QLatin1String(pay));
    }, kSettleBound);
    ASSERT_TRUE(quoted) << when << ": no quote on the button";
    settle(shown);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const QRect at(button->mapTo(shown, QPoint()), button->size());
    EXPECT_TRUE(inSight(shown, button))
        << when << ": Pay at " << at.y() << "-" << at.bottom() << " of a window " << shown->height() << " high";
    for (const QScrollArea* area : shown->findChildren<QScrollArea*>())
      EXPECT_FALSE(area->isVisibleTo(shown) && area->verticalScrollBar()->isVisibleTo(shown)) << when << ": a scroll bar";
    EXPECT_TRUE(outsideWindow(shown, &app.window).isEmpty()) << when;
  };
  payWhole("mobile money with an amount", "Pay TSh");
  appLanguage().setValue(QStringLiteral("sw"));
  payWhole("after the switch to Kiswahili", "Lipa TSh");
  EXPECT_EQ(shown->findChild<QLineEdit*>(QStringLiteral("zvSendAmount"))->text(), "20000");
  appLanguage().setValue(QStringLiteral("en"));
  ZvLayer::closeAll(&app.window);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A form in a window that has reached the room of the app and scrolls: pressed empty, its error line
// is scrolled into sight with its main button.
TEST_F(WindowLooksWalk, InAWindowThatScrollsTheErrorLineComesIntoSightWithTheButton) {
  const Cores cores = signIn({"en", "light"});
  const struct {
    const char* name;
    int width, height;
    const char* button;
    std::function<QWidget*(AppWindow&, HomeShell*)> open;
  } cases[] = {
      {"Request money", kLaptopWindow, 768, "zvCreateButton",
       [&](AppWindow& app, HomeShell* shell) -> QWidget* {
         launch(openSubScreen(shell, new CreateMichangoScreen(cores.front(), directChat(*cores.front()))));
         QWidget* shown = nullptr;
         test::waitUntil([&] { return (shown = app.newest()) != nullptr; }, kSettleBound);
         return shown;
       }},
      {"Post to my area", kSmallWindow, 600, "zvMtaaPostButton",
       [](AppWindow& app, HomeShell* shell) -> QWidget* {
         QWidget* menu = app.tap(shell, "zvHeadMenu");
         QWidget* board = menu ? app.tap(menu, "zvMenu_mtaa") : nullptr;
         return board ? app.tap(board, "zvMtaaWrite") : nullptr;
       }},
  };
  for (const auto& c : cases) {
    AppWindow app(c.width);
    HomeShell* shell = openHome(*app.root, c.width, cores.front());
    app.window.resize(c.width, c.height);
    QWidget* shown = c.open(app, shell);
    ASSERT_TRUE(shown) << c.name;
    settle(shown);
    auto* button = shown->findChild<QAbstractButton*>(QLatin1String(c.button));
    ASSERT_TRUE(button) << c.name;
    // The button as the user reaches it: scrolled to, then pressed.
    for (QWidget* w = button->parentWidget(); w; w = w->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QLabel* error = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
      for (QLabel* label : shown->findChildren<QLabel*>())
        if (label->objectName().endsWith(QLatin1String("Error")) && label->isVisibleTo(shown) && !label->text().isEmpty())
          error = label;
      return error != nullptr;
    }, kSettleBound)) << c.name << ": no error line";
    settle(shown);
    EXPECT_TRUE(inSight(shown, error)) << c.name << ": the error line \"" << error->text().toStdString() << "\" is out of sight";
    EXPECT_TRUE(inSight(shown, button)) << c.name << ": the button is out of sight";
    ZvLayer::closeAll(&app.window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The texts a widget shows: what it paints, line by line, and the whole text of its labels and buttons.
QStringList shownTexts(QWidget* shown) {
  QStringList texts;
  for (const test::DrawnText& drawn : test::drawnTexts(shown))
    if (!drawn.icon) texts << drawn.text.trimmed();
  for (const QLabel* label : shown->findChildren<QLabel*>())
    if (label->isVisibleTo(shown)) texts << label->text().trimmed();
  for (const QAbstractButton* button : shown->findChildren<QAbstractButton*>())
    if (button->isVisibleTo(shown)) texts << button->text().trimmed();
  texts.removeAll(QString());
  texts.removeDuplicates();
  return texts;
}

// What the people wrote: names of chats and people, and the texts of messages.
QSet<QString> writtenTexts(const Cores& cores) {
  QSet<QString> written;
  for (const auto& core : cores)
    for (const ThreadPtr& thread : core->conversations()) {
      written << thread->name();
      for (const ChatMessage& message : thread->messages) {
        written << message.text.trimmed();
        if (message.senderName) written << *message.senderName;
      }
    }
  return written;
}

TEST_F(LooksWalk, EachLanguageShowsItsOwnSideOfEveryPair) {
  // Every pair the texts were chosen from, in either language.
  QMutex guard;
  QSet<QPair<QString, QString>> pairs;
  watchTextPairs([&](const QString& english, const QString& swahili) {
    QMutexLocker lock(&guard);
    pairs.insert({english.trimmed(), swahili.trimmed()});
  });
  QHash<QString, QStringList> seen;  // language -> "where \t text"
  QSet<QString> written;
  for (const char* language : {"en", "sw"}) {
    const Look look{language, "light"};
    // Cards and the main window are made in the other language first, then switched to this one.
    const Look before{QLatin1String(language) == QLatin1String("sw") ? "en" : "sw", "light"};
    const Visit collect = [&](QWidget* shown, const Look& at, const QString& where, const QStringList&) {
      if (QLatin1String(at.language) != QLatin1String(language)) return;
      for (const QString& text : shownTexts(shown)) seen[language] << where + "\t" + text;
    };
    const Cores cores = signIn(look);
    written += writtenTexts(cores);
    const int pane = paneWidth(kMiddleWindow, cores);
    walkCards(cardCases(cores), kMiddleWindow, pane, {before, look}, collect);
    walkScreens(screenCases(cores, false), kMiddleWindow, {look}, collect);
    walkHome(kMiddleWindow, cores, {before, look}, collect);
  }
  watchTextPairs(nullptr);
  for (const char* language : {"en", "sw"}) {
    const bool swahili = QLatin1String(language) == QLatin1String("sw");
    QSet<QString> own, other;
    for (const auto& [english, kiswahili] : pairs) {
      own << (swahili ? kiswahili : english);
      if (english != kiswahili) other << (swahili ? english : kiswahili);
    }
    // A text is the other side when it is one, or begins with one that is a phrase or a heading ("...:").
    const auto otherSide = [&](const QString& text) -> QString {
      if (own.contains(text) || written.contains(text)) return {};
      if (other.contains(text)) return text;
      for (const QString& side : other)
        if ((side.endsWith(u':') || side.count(u' ') >= 2) && text.startsWith(side) && !own.contains(side))
          return side;
      return {};
    };
    QSet<QString> reported;
    for (const QString& entry : seen[language]) {
      const QString text = entry.section('\t', 1).remove(QChar(0x2026)).trimmed();
      const QString side = otherSide(text);
      if (side.isEmpty() || reported.contains(entry)) continue;
      reported.insert(entry);
      ADD_FAILURE() << "in " << language << ", " << entry.section('\t', 0, 0).toStdString() << " shows \""
                    << text.toStdString() << "\", the other language's \"" << side.toStdString() << "\"";
    }
  }
}

}  // namespace
}  // namespace zv
