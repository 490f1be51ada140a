#pragma once
// The main menu behind the chat list's header: its entries and their conditions, the popup that shows
// them, and the two windows the shell owns (creating a channel and starting a call).
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/icons.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zv {

// The menu's width, and the icon of channels in it.
inline constexpr int kMainMenuWidth = 290;
inline constexpr ZvIcon kMainBullhorn{0xf0a1};

class ErrorLine;

// What the menu is built from, read anew each time it opens.
struct MenuFlags {
  QString tab;
  bool football = false;
  bool wallet = false;
  qint64 balance = 0;
  bool admin = false;
};
MenuFlags menuFlagsOf(const ChatCore& core, const QString& tab);

// One menu entry; a divider has an empty value.
struct _MenuEntry {
  QString value;
  ZvIcon icon;
  int colour = 0;  // index of the badge gradient (Zv::avatar)
  QString label;
  bool divider() const { return value.isEmpty(); }
};
std::vector<_MenuEntry> mainMenuEntries(const MenuFlags& flags);

// A menu row, 48 high: a rounded square in a gradient with the white icon, then the label.
class _MenuRow : public ZvPressable {
  Q_OBJECT
 public:
  _MenuRow(const _MenuEntry& entry, Action action, QWidget* parent = nullptr);
  QString value() const { return value_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString value_;
  ZvIcon icon_;
  int colour_;
};

// The popup: the rows in order, closing with the chosen value. Rows are named "zvMenu_<value>".
class MainMenu : public QWidget {
  Q_OBJECT
 public:
  explicit MainMenu(const std::vector<_MenuEntry>& entries, QWidget* parent = nullptr);
  QStringList values() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* list_;
};

// Direct chats of the list that can be called: not blocked, and not with an official account.
std::vector<ThreadPtr> callableChats(const ChatCore& core);

// The new-call window's body: one painted row per callable chat (avatar, name, voice and video buttons),
// or a line saying there is nobody to call. `call` gets the chat and "voice" or "video"; the window closes.
class NewCallBody : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 56;
  NewCallBody(const ChatCore& core, std::function<void(ThreadPtr, QString)> call, QWidget* parent = nullptr);
  int rows() const { return int(rows_.size()); }
  QStringList names() const;
  // A tap on a row's voice or video button.
  void press(int row, const QString& kind);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Row {
    std::weak_ptr<ChatThread> thread;
    AvatarInfo avatar;
    QString name;
  };
  // The button under a point: (row, "voice" or "video"), or row -1.
  std::pair<int, QString> _hit(QPoint at) const;
  std::vector<Row> rows_;
  std::function<void(ThreadPtr, QString)> call_;
  std::pair<int, QString> hover_{-1, {}};
};

// The create-channel window's body. It closes its window with the new conversation's id.
class CreateChannelForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNameMax = 60;
  static constexpr int kDescriptionMax = 300;
  explicit CreateChannelForm(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* descriptionField() const { return description_; }
  bool isPrivate() const { return private_; }
  void choosePrivate(bool on);
  bool busy() const { return send_.busy(); }
  const QString& error() const { return send_.error(); }
  QCoro::Task<> _submit();

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  // Made once for the form: a press after a lost answer makes no second channel.
  const QString clientRef_;
  bool private_ = false;
  // The body of a window, not a page: its send begins and stops here.
  FormSend send_{nullptr, [this] { _redraw(); }};
  QLineEdit* name_ = nullptr;
  QLabel* nameCount_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QLabel* descriptionCount_ = nullptr;
  ZvPressable* publicRow_ = nullptr;
  ZvPressable* privateRow_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  BrandButton* create_ = nullptr;
};

}  // namespace zv
