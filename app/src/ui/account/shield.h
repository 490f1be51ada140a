#pragma once
// The scam shield's faces: the "New to you" bar over a direct chat that a stranger started, the warning box
// under a suspicious incoming text, and the tick box of the paying screens. The rules are in shield.h of
// the engine.
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QCheckBox;
class QLabel;

namespace zv {

class ZvPressable;

// A rose band across a direct chat that is new to the user, with "I know them", "Block" and "Report".
// It takes no room while the chat is not new or is blocked. `onChange` runs after every change of trust
// or block, and once after the first load of the trust.
class ShieldBar : public QWidget {
  Q_OBJECT
 public:
  ShieldBar(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::function<void()> onChange,
            QWidget* parent = nullptr);
  void setThread(ThreadPtr thread);
  // Shows or hides the bar by the rules, and sets its texts in the current language.
  void refresh();

  // The three buttons run these.
  void _trust();
  QCoro::Task<> _block();
  QCoro::Task<> _report();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> _loadTrust();

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  std::function<void()> onChange_;
  QLabel* title_;
  QLabel* text_;
  ZvPressable* know_;
  ZvPressable* block_;
  ZvPressable* report_;
};

// The warning box under a message: a shield icon and the text, on a rose tint.
class ShieldWarning : public QWidget {
  Q_OBJECT
 public:
  explicit ShieldWarning(QString text, QWidget* parent = nullptr);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
};

// The tick box that paying screens show before paying someone new: ticking it says the user knows the
// person. `onChange` gets the new state.
class ShieldPayTick : public QWidget {
  Q_OBJECT
 public:
  ShieldPayTick(const ChatThread& thread, bool ticked, std::function<void(bool)> onChange, QWidget* parent = nullptr);
  bool ticked() const;
  QCheckBox* box() const { return box_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCheckBox* box_;
};

// The direct chat with a person among the engine's conversations; null when there is none.
ThreadPtr directChatWith(const ChatCore& core, const QString& personId);

}  // namespace zv
