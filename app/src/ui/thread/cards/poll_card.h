#pragma once
// The body of a poll message (question, options with marks, counts and bars, one tap to vote) and the
// window in which a new poll is written.
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/form_column.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class PollCard : public QWidget {
  Q_OBJECT
 public:
  PollCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool own, QWidget* parent = nullptr);
  // A newer copy of the message (after a poll or once a waiting poll is stored).
  void setMessage(ChatMessage message);
  // Where option i's tap area lies; empty when there is no such option.
  QRect rowRect(int option) const;
  // The bar colour of option i as drawn now.
  QColor barColor(int option) const;
  // Taps option i (what a click on its row does).
  void _vote(int option);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Geometry;
  Geometry measure(int width) const;
  QCoro::Task<> _send(int option);
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMessage message_;
  bool own_;
};

// The question and options of a new poll, as the window checks them: the first failing rule's text,
// or "" when it may be sent. Options are taken trimmed, the empty ones dropped.
QString checkPoll(const QString& question, const QStringList& options);

struct NewPoll {
  QString question;
  QStringList options;
  bool multiple = false;
};

// The window's body: question with counter, 2 to 10 option fields, the multiple switch, the error line.
class PollWindowBody : public QWidget {
  Q_OBJECT
 public:
  explicit PollWindowBody(QWidget* parent = nullptr);
  QLineEdit* question() const { return question_; }
  QList<QLineEdit*> options() const;
  QWidget* addButton() const { return add_; }
  QList<QWidget*> removeButtons() const;
  QCheckBox* multiple() const { return multiple_; }
  QString error() const;
  QWidget* sendButton() const { return send_; }
  void addOption();
  void removeOption(QWidget* row);
  // Checks; with no error keeps the poll and closes the window.
  void _done();
  const std::optional<NewPoll>& result() const { return result_; }

 private:
  void relabel();
  void _showError();
  QLineEdit* question_;
  QLabel* counter_;
  QVBoxLayout* rows_;
  QWidget* add_;
  QCheckBox* multiple_;
  QLabel* error_;
  QWidget* send_;
  std::optional<NewPoll> result_;
  // Declared last: its watch of the fields ends first.
  FormSend errors_{nullptr, [this] { _showError(); }};
};

// Opens the window over the conversation; the poll when the user sends it, nothing when closed.
QCoro::Task<std::optional<NewPoll>> askPoll(QWidget* context);

}  // namespace zv
