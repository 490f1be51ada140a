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
#include <QMutex>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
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
#include "ui/money/michango_page_screens.h"
#include "ui/money/michango_screens.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/money/statement_screen.h"
#include "ui/money/topup_screen.h"
#include "ui/money/withdraw_screen.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/root.h"
#include "ui/startup.h"
#include "tools/live_shares.h"
#include "ui/kit/bubble_cards.h"
#include "ui/thread/bubble_layout.h"
#include "ui/thread/message_list.h"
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
constexpr std::chrono::milliseconds kSettleBound{15000};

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
    server_->withWorld([](dev::World& world) { dev::seedRunDemo(*server_, world, server_->baseUrl()); });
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
              outsideBubble(list, c.message.id));
      }
    }
  }

  // Each screen opened over a page of the app's root in a window of this width, in each look, as the
  // app opens it: a whole page in a narrow window, a framed window over the app in a wide one.
  static void walkScreens(const std::vector<ScreenCase>& cases, int window, const std::vector<Look>& looks,
                          const Visit& visit) {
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
              if (auto* layer = root.findChild<ZvLayer*>(); layer && !layer->children().isEmpty())
                shown = qobject_cast<QWidget*>(layer->children().front());
              else if (root.navigator()->top() != base)
                shown = root.navigator()->top();
              return shown || *done;
            },
            kSettleBound);
        if (shown) settle(shown);
        // A screen that opens nothing, or closes at once, without more to go on is not looked at.
        if (shown) visit(shown, look, QStringLiteral("%1 in a window of %2").arg(c.label).arg(window), {});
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

  static inline dev::DevServer* server_ = nullptr;
  static inline AppStartup* startup_ = nullptr;
  static inline ManualTime* time_ = nullptr;
  Cores cores_;
};

TEST_F(LooksWalk, CardsAndMoneyScreensFitAndReadAtEveryWidthInBothLanguagesAndLooks) {
  const Visit check = [&](QWidget* shown, const Look& look, const QString& where, const QStringList& more) {
    // ZV_LOOKS_DUMP=<folder> keeps a picture of every view walked, to look at what a failure names.
    if (const QString folder = qEnvironmentVariable("ZV_LOOKS_DUMP"); !folder.isEmpty()) {
      QString file = nameOfLook(look) + " " + where + ".png";
      shown->grab().save(folder + "/" + file.replace(' ', '_'));
    }
    const QStringList problems = test::looksProblems(shown) + more;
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
