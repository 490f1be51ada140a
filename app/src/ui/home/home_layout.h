#pragma once
// The pieces of the home shell's two layouts: the rail's tab buttons, the bottom navigation's buttons,
// the tab title, the welcome pane and the plain conversation pane.
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

#include "chat_core/chat_core.h"
#include "ui/kit/controls.h"
#include "ui/kit/pane_hook.h"

class QLabel;

namespace zv {

class ChatWallpaper;

// The tabs in their order; "me" is last and is not on the rail.
const QStringList& homeTabs();
// The tab's label as the rail, the navigation and the title show it ("Chats" for an unknown key).
QString tabLabel(const QString& key);
ZvIcon tabIcon(const QString& key);

// The app icon in a rounded square.
class LogoTile : public QWidget {
  Q_OBJECT
 public:
  explicit LogoTile(int side, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int side_;
  QPixmap icon_;
};

// A tab of the rail: its icon, a highlight with a gold bar when current, the unread badge at the top right.
class RailTab : public ZvPressable {
  Q_OBJECT
 public:
  RailTab(QString key, Action action, QWidget* parent = nullptr);
  const QString& key() const { return key_; }
  void setState(bool current, int unread);
  bool current() const { return current_; }
  const CountBadge* badge() const { return badge_; }
  QSize sizeHint() const override { return {56, 52}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QString key_;
  bool current_ = false;
  CountBadge* badge_;
};

// A button of the bottom navigation: an icon (or the user's avatar) over the label, the badge above.
class NavTab : public ZvPressable {
  Q_OBJECT
 public:
  NavTab(QString key, Action action, QWidget* parent = nullptr);
  const QString& key() const { return key_; }
  void setState(bool current, int unread, const QString& label);
  bool current() const { return current_; }
  const CountBadge* badge() const { return badge_; }
  // The me button shows this avatar in place of an icon.
  ZvAvatar* avatar() const { return avatar_; }
  QSize sizeHint() const override { return {64, 58}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRectF iconBox() const;
  QString key_;
  bool current_ = false;
  CountBadge* badge_;
  ZvAvatar* avatar_ = nullptr;
};

// The wide layout's title: the tab's name over "All caught up" or "<n> unread".
class TabTitle : public QWidget {
  Q_OBJECT
 public:
  explicit TabTitle(QWidget* parent = nullptr);
  void setTab(const QString& tab, int unread);
  QString heading() const;
  QString line() const;

 private:
  QLabel* heading_;
  QLabel* line_;
};

// Plain text that wraps at its width and measures its height for a width exactly.
class WrapText : public QWidget {
  Q_OBJECT
 public:
  WrapText(const QFont& font, Qt::Alignment alignment, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);
  // The width of the text on one line.
  int oneLineWidth() const;
  // Its pane gives it a fixed size from heightForWidth: layouts above it need not ask (asking makes
  // every layout of the window measure its wrapped texts again).
  bool hasHeightForWidth() const override { return false; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  int flags() const { return static_cast<int>(alignment_) | Qt::TextWordWrap; }
  QString text_;
  mutable std::optional<std::pair<int, int>> measured_;  // width, height there
  mutable std::optional<int> oneLine_;
  QColor color_;
  Qt::Alignment alignment_;
};

// Shown beside the list while no conversation is open, on the chat background.
class WelcomePane : public QWidget {
  Q_OBJECT
 public:
  explicit WelcomePane(QWidget* parent = nullptr);
  void rebuild();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _fit();
  ChatWallpaper* wallpaper_;
  WrapText* heading_;
  WrapText* text_;
  QLabel* lockIcon_;
  WrapText* lockLine_;
};

// The pane that stands in for the conversation view: the chat's name.
class PlainPane : public QWidget {
  Q_OBJECT
 public:
  explicit PlainPane(PaneArgs args, QWidget* parent = nullptr);
  void setThread(ThreadPtr thread);
  const ThreadPtr& thread() const { return args_.thread; }

 private:
  void redraw();
  PaneArgs args_;
  QLabel* name_;
};

// The pane of an open conversation: the registered maker's, or else a plain pane.
MadePane makePane(PaneArgs args);

}  // namespace zv
