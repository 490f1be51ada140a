#pragma once
// The two screens that start a conversation: a direct chat by phone number, and a new end-to-end
// group of people the user already chats with. Each closes with the conversation it opened.
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;
class ErrorLine;
class ZvPressable;

class NewChatScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit NewChatScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  QLineEdit* phoneField() const { return phone_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  QCoro::Task<> _go();
  void rebuild() override { _redraw(); }

 private:
  void _redraw();
  bool shown() const { return !isFinished(); }
  std::shared_ptr<ChatCore> core_;
  bool busy_ = false;
  QString error_;
  QLabel* title_ = nullptr;
  QLabel* label_ = nullptr;
  QLineEdit* phone_ = nullptr;
  BrandButton* start_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
};

class NewGroupScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kNameMax = 60;
  explicit NewGroupScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  QLineEdit* nameField() const { return name_; }
  bool busy() const { return send_.busy(); }
  const QString& error() const { return send_.error(); }
  const std::vector<ThreadPtr>& selected() const { return selected_; }
  // Ticks or unticks a candidate, as a tap on its row does.
  void toggle(const ThreadPtr& thread);
  QCoro::Task<> _create();
  void rebuild() override { _redraw(); }

 private:
  void _redraw();
  bool shown() const { return !isFinished(); }
  std::shared_ptr<ChatCore> core_;
  std::vector<ThreadPtr> selected_;
  // Made once for the form: a press after a lost answer makes no second group.
  const QString clientRef_;
  FormSend send_{this, [this] { _redraw(); }};
  QLabel* title_ = nullptr;
  ZvPressable* create_ = nullptr;
  QLabel* label_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* count_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  QWidget* list_ = nullptr;
};

}  // namespace zv
