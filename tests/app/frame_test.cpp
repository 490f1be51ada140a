#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "base/lang.h"
#include "qt_print.h"
#include "ui/kit/frame.h"

namespace zv {
namespace {

// Starts a task and records its value when it finishes.
template <class T>
std::shared_ptr<std::optional<T>> track(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  task.then([out](T value) { *out = std::move(value); });
  return out;
}

TEST(Navigator, PushedPagesReportTheirResult) {
  Navigator nav;
  auto* home = new ZvPage;
  nav.replaceAll(home);
  auto* details = new ZvPage;
  auto result = track(nav.push(details));
  EXPECT_EQ(nav.depth(), 2);
  EXPECT_EQ(nav.top(), details);
  details->finish(QString("chat-7"));
  QCoreApplication::processEvents();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(result->value().toString(), "chat-7");
  EXPECT_EQ(nav.top(), home);

  nav.pop();  // the last page stays
  EXPECT_EQ(nav.depth(), 1);
}

TEST(Navigator, ReplaceAllClosesEveryOtherPageWithNoResult) {
  Navigator nav;
  nav.replaceAll(new ZvPage);
  auto first = track(nav.push(new ZvPage));
  auto second = track(nav.push(new ZvPage));
  auto* signIn = new ZvPage;
  nav.replaceAll(signIn);
  QCoreApplication::processEvents();
  EXPECT_EQ(nav.depth(), 1);
  EXPECT_EQ(nav.top(), signIn);
  ASSERT_TRUE(first->has_value() && second->has_value());
  EXPECT_FALSE(first->value().isValid());
  EXPECT_FALSE(second->value().isValid());
}

TEST(ZvLayer, ClosesWithAResultOrWithNothingOnEscape) {
  QWidget window;
  window.resize(800, 600);
  auto* content = new QLabel("window");
  auto picked = track(ZvLayer::show(&window, content));
  EXPECT_EQ(content->parentWidget()->objectName(), "zvLayer");
  ZvLayer::close(content, 3);
  QCoreApplication::processEvents();
  ASSERT_TRUE(picked->has_value());
  EXPECT_EQ(picked->value().toInt(), 3);

  auto* other = new QLabel("menu");
  auto dismissed = track(ZvLayer::show(&window, other));
  QTest::keyClick(other->parentWidget(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  ASSERT_TRUE(dismissed->has_value());
  EXPECT_FALSE(dismissed->value().isValid());
}

// The app's window as it runs: a page stack whose home page takes the keyboard, shown and made active.
struct AppWindow {
  QWidget window;
  Navigator* nav = new Navigator;
  ZvPage* home = new ZvPage;
  AppWindow() {
    window.resize(1000, 700);
    (new QVBoxLayout(&window))->addWidget(nav);
    home->setFocusPolicy(Qt::StrongFocus);
    nav->replaceAll(home);
    window.show();
    QApplication::setActiveWindow(&window);
  }
};

// Escape as the user presses it: to the widget that has the keyboard.
void pressEscape(QWidget* window) {
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused ? focused : window, Qt::Key_Escape);
  QCoreApplication::processEvents();
}

// A window opened from another: each Escape closes one, and the keyboard goes back to what had it
// before each opened, last of all to the app's page; the window under keeps it when that widget goes.
TEST(ZvLayer, EachEscapeClosesOneWindowAndTheKeyboardComesBack) {
  AppWindow app;
  QWidget& window = app.window;
  ZvPage* page = app.home;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  page->setFocus();

  auto* wallet = new QWidget;
  auto* amount = new QLineEdit(wallet);
  auto first = track(ZvLayer::show(page, wallet));
  amount->setFocus();
  auto second = track(ZvLayer::show(amount, new QLabel("statement")));
  ASSERT_FALSE(amount->hasFocus());

  pressEscape(&window);
  ASSERT_TRUE(second->has_value());
  EXPECT_FALSE(first->has_value());
  EXPECT_TRUE(amount->hasFocus()) << "the window under got the keyboard back";
  // The window under builds itself again (it reloads once the other closed): the field goes.
  delete amount;
  QCoreApplication::processEvents();

  pressEscape(&window);
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE(page->hasFocus());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A page that gives the keyboard to its note as it is shown, past its title.
class NoteFirstPage : public ZvPage {
 public:
  NoteFirstPage() {
    auto* column = new QVBoxLayout(this);
    column->addWidget(title_);
    column->addWidget(note_);
  }
  QLineEdit* title_ = new QLineEdit(this);
  QPlainTextEdit* note_ = new QPlainTextEdit(this);

 protected:
  void showEvent(QShowEvent* event) override {
    ZvPage::showEvent(event);
    note_->setFocus();
  }
};

// A window or page opened on a text to write takes the keyboard in it, so the keys typed at once land
// there: in the field it gave the keyboard to as it was shown, else in its first field to write in (a
// search box is none); one with nothing to write takes the keyboard itself.
TEST(ZvLayer, AWindowOrPageOpenedOnATextToWriteTakesTheKeysTypedAtOnce) {
  AppWindow app;
  QWidget& window = app.window;
  Navigator* nav = app.nav;
  ZvPage* home = app.home;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Keys as the window system sends them: to whatever has the keyboard.
  const auto type = [&](const char* text) {
    for (const char* key = text; *key; ++key) QTest::keyClick(window.windowHandle(), *key);
  };

  auto* body = new QWidget;
  auto* fields = new QVBoxLayout(body);
  auto* search = new QLineEdit(body);
  noDraft(search);
  auto* name = new QLineEdit(body);
  fields->addWidget(search);
  fields->addWidget(name);
  auto shown = track(ZvLayer::show(home, body));
  type("Wazazi");
  EXPECT_EQ(name->text(), "Wazazi");
  EXPECT_EQ(search->text(), "");
  ZvLayer::closeAll(&window);
  QCoreApplication::processEvents();

  auto* page = new NoteFirstPage;
  nav->open(page);
  type("Asante");
  EXPECT_EQ(page->note_->toPlainText(), "Asante");
  EXPECT_EQ(page->title_->text(), "");
  auto* inLayer = new NoteFirstPage;
  auto layered = track(ZvLayer::show(page, inLayer));
  type("Sawa");
  EXPECT_EQ(inLayer->note_->toPlainText(), "Sawa");
  ZvLayer::closeAll(&window);
  QCoreApplication::processEvents();

  auto* plain = new ZvPage;
  plain->setFocusPolicy(Qt::StrongFocus);
  nav->open(plain);
  EXPECT_TRUE(plain->hasFocus());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A double-click whose first click closes a window, on its own button or beside it: the rest of it,
// which Qt sends to whatever lies under the pointer by then, reaches nothing there. The next click does.
TEST(ZvLayer, TheRestOfADoubleClickThatClosedAWindowReachesNothingUnderIt) {
  for (const bool onItsButton : {true, false}) {
    QWidget window;
    window.resize(800, 600);
    auto* under = new QPushButton("under", &window);
    under->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(under, &QPushButton::clicked);
    auto* content = new QWidget;
    content->setFixedSize(300, 200);
    auto* close = new QPushButton("Send", content);
    close->setGeometry(50, 80, 200, 40);
    QObject::connect(close, &QPushButton::clicked, content, [content] { ZvLayer::close(content, true); });
    auto closed = track(ZvLayer::show(&window, content));
    const QPoint spot = onItsButton ? close->mapTo(&window, close->rect().center()) : QPoint(20, 20);

    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, spot);
    QCoreApplication::processEvents();
    ASSERT_TRUE(closed->has_value()) << onItsButton;
    EXPECT_EQ(closed->value().isValid(), onItsButton);
    EXPECT_EQ(clicked.count(), 0) << onItsButton;
    EXPECT_FALSE(under->isDown()) << onItsButton;

    // Once the double-click time is over, a click at the same spot reaches what is under it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spot,
                      QGuiApplication::styleHints()->mouseDoubleClickInterval());
    EXPECT_EQ(clicked.count(), 1) << onItsButton;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Content asking for more width than it may take is centred at the width it has.
TEST(ZvLayer, ContentHeldNarrowerThanItAsksIsCentred) {
  class Wide : public QWidget {
   public:
    QSize sizeHint() const override { return {612, 400}; }
  };
  QWidget window;
  window.resize(1366, 768);
  auto* content = new Wide;
  content->setMaximumWidth(460);
  auto shown = track(ZvLayer::show(&window, content));
  EXPECT_EQ(content->width(), 460);
  EXPECT_LE(std::abs(content->geometry().center().x() - window.rect().center().x()), 1) << "left " << content->x();
  ZvLayer::closeAll(&window);
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown->has_value());
}

// Whether "Discard what you wrote?" is open over the window.
bool asking(QWidget* window) {
  for (QWidget* action : window->findChildren<QWidget*>("zvConfirmAction"))
    if (action->isVisible()) return true;
  return false;
}

// A window of fields, each case changing them one way: what the program fills in, what a search field
// holds and a field emptied since it was typed in are no draft, so Escape closes the window at once;
// what the user types, in a field made after the window opened too, or a choice the form tells of
// makes Escape ask first and leaves the window open. The window's own close with a result still closes
// it, and its question with it.
TEST(ZvLayer, EscapeAsksFirstOnlyWhereTheUserChangedAField) {
  appLanguage().setValue("en");
  QWidget window;
  window.resize(1000, 700);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const struct {
    const char* name;
    std::function<void(QWidget* form)> change;
    bool asks;
  } cases[] = {
      {"filled in",
       [](QWidget* form) {
         form->findChild<QLineEdit*>("name")->setText("Amina");
         form->findChild<QPlainTextEdit*>("note")->setPlainText("Habari");
       },
       false},
      {"searched", [](QWidget* form) { QTest::keyClicks(form->findChild<QLineEdit*>("search"), "Ami"); }, false},
      {"typed in a line", [](QWidget* form) { QTest::keyClicks(form->findChild<QLineEdit*>("name"), "A"); }, true},
      {"typed, then sent and emptied by the form",
       [](QWidget* form) {
         auto* note = form->findChild<QPlainTextEdit*>("note");
         QTest::keyClicks(note, "Habari");
         note->clear();
       },
       false},
      {"typed in a box", [](QWidget* form) { QTest::keyClicks(form->findChild<QPlainTextEdit*>("note"), "H"); }, true},
      {"typed in a field made later",
       [](QWidget* form) {
         auto* later = new QLineEdit(form);
         later->show();
         later->setFocus();
         QTest::keyClicks(later, "5000");
       },
       true},
      {"chose", [](QWidget* form) { ZvLayer::edited(form->findChild<QLineEdit*>("name")); }, true},
  };
  for (const auto& c : cases) {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* name = new QLineEdit(form);
    name->setObjectName("name");
    auto* note = new QPlainTextEdit(form);
    note->setObjectName("note");
    auto* search = new QLineEdit(form);
    search->setObjectName("search");
    noDraft(search);
    for (QWidget* field : {static_cast<QWidget*>(name), static_cast<QWidget*>(note), static_cast<QWidget*>(search)})
      column->addWidget(field);
    auto closed = track(ZvLayer::show(&window, form));
    c.change(form);
    QTest::keyClick(form->parentWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(asking(&window), c.asks) << c.name;
    EXPECT_EQ(!closed->has_value(), c.asks) << c.name;
    if (!c.asks) continue;
    ZvLayer::close(form, 5);
    QCoreApplication::processEvents();
    ASSERT_TRUE(closed->has_value()) << c.name;
    EXPECT_EQ(closed->value().toInt(), 5) << c.name;
    EXPECT_FALSE(asking(&window)) << c.name;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Say, ShowsTheErrorTextOrPlainText) {
  QWidget window;
  window.resize(800, 600);
  _say(&window, std::runtime_error("Balance too low."));
  auto* bar = window.findChild<QLabel*>("zvSayBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), "Balance too low.");
  EXPECT_EQ(bar->textFormat(), Qt::PlainText);
  _say(&window, QString("<b>Saved</b>"));
  EXPECT_EQ(bar->text(), "<b>Saved</b>");
  EXPECT_EQ(window.findChildren<QLabel*>("zvSayBar").size(), 1);

  appLanguage().setValue("en");
  _say(&window, std::exception_ptr(std::make_exception_ptr(42)));
  EXPECT_EQ(bar->text(), "Something went wrong.");
}

}  // namespace
}  // namespace zv
