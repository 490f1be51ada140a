#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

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
