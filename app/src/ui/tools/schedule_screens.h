#pragma once
// What the user sees of scheduled messages: the "Schedule a message" window with the chat's waiting
// items, and the bar of the open conversation that counts them. Also the hint row the broadcast
// screens share.
#include <QDate>
#include <QPointer>
#include <QSet>
#include <QTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "tools/scheduled.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/icons.h"

class QLabel;
class QPlainTextEdit;
class QTimer;
class QVBoxLayout;

namespace zv {

class ErrorLine;

// The waiting items of the schedule window, painted: each framed row holds the text (three lines at most,
// "..." when it did not open), its time, and Cancel, or a spinner while that item's cancel runs.
class _WaitingList : public QWidget {
  Q_OBJECT
 public:
  explicit _WaitingList(std::function<void(QString)> onCancel, QWidget* parent = nullptr);
  void setItems(const std::vector<ScheduledMessage>& items, const QSet<QString>& cancelling);
  QStringList ids() const;
  // The lines each row shows of its text, joined by "\n".
  QStringList shownTexts() const;
  // Where the Cancel of a row is; empty while its cancel runs.
  QRect cancelRect(int index) const;
  bool spinning(int index) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Row {
    ScheduledMessage item;
    bool cancelling = false;
    int advance = -1;   // the width of a one-line text; -1 for texts of several lines
    QStringList lines;  // laid out for the width
    int top = 0;
    int height = 0;
  };
  int layOut(int width, std::vector<Row>* rows) const;
  std::function<void(QString)> onCancel_;
  std::vector<Row> rows_;
  int laidFor_ = -1;
  mutable int hintFor_ = -1, hintHeight_ = 0;  // the last height asked for another width
  int hovered_ = -1;
  int angle_ = 0;
  QTimer* spin_ = nullptr;
};

// Pieces the chat-tool windows share (the money screens have a hint panel of their own).
namespace chat_tools {
// A hint row: the icon (12 px) at the top left, 8 px, the text (12.5 px), both muted, 10 px above.
QWidget* _hint(ZvIcon icon, const QString& text, QWidget* parent = nullptr);
}  // namespace chat_tools

// The body of the schedule window: the message, the day and the time, the lock hint, the error line,
// Schedule (a spinner while busy) and the chat's waiting items, each with Cancel.
class _ScheduleBody : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMessageMax = 4000;

  _ScheduleBody(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString text, QWidget* parent = nullptr);

  QPlainTextEdit* messageField() const { return text_; }
  QDate day() const { return day_; }
  QTime time() const { return time_; }
  void setDay(QDate day);
  void setTime(QTime time);
  bool busy() const { return busy_; }
  QString error() const { return errors_.error(); }
  const QSet<QString>& cancelling() const { return cancelling_; }
  // The ids of the rows of the waiting list, top to bottom.
  QStringList shownIds() const;

  QCoro::Task<> _submit();
  QCoro::Task<> _cancel(QString id);
  QCoro::Task<> _pickDay();
  QCoro::Task<> _pickTime();
  // Draws the fields, the action and the waiting list again from the state.
  void redraw();

 private:
  void setError(const QString& text, FormSend::Cause cause = nullptr);
  void _showError();
  void drawList();

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  QDate day_;
  QTime time_;
  bool busy_ = false;
  FormSend errors_{nullptr, [this] { _showError(); }};
  QSet<QString> cancelling_;
  QPlainTextEdit* text_ = nullptr;
  ZvPressable* dayField_ = nullptr;
  ZvPressable* timeField_ = nullptr;
  ErrorLine* errorLine_ = nullptr;
  QWidget* actionSlot_ = nullptr;
  QVBoxLayout* actionColumn_ = nullptr;
  QWidget* list_ = nullptr;
  CountBadge* count_ = nullptr;
  _WaitingList* rows_ = nullptr;
};

// Opens "Schedule a message" for the chat, starting with `text`. Gives the scheduled text (trimmed) after
// a success; nothing when the window was closed, or not shown because the chat allows no scheduling.
QCoro::Task<std::optional<QString>> showScheduleWindow(QWidget* context, std::shared_ptr<ChatCore> core,
                                                       ThreadPtr thread, QString text = {});

// The strip over the open conversation telling how many messages wait there; a tap opens the window.
// Takes no room while there are none. It loads when made, on every change of the store and for
// every other chat, and again 40 s after the next item is due (every 15 s while one is overdue).
class ScheduledBar : public ZvPressable {
  Q_OBJECT
 public:
  ScheduledBar(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  ~ScheduledBar() override;
  // Another chat: loads again when its id differs.
  void setThread(ThreadPtr thread);
  // Told whether the strip shows, after each redraw (the pane hides its slot with it).
  std::function<void(bool)> onShown;

  // The count text; empty while nothing is shown.
  QString countText() const;
  // The delay of the armed refresh, in milliseconds; none when no refresh is armed.
  std::optional<int> refreshDelay() const;
  // How many redraws after a load happened (tests).
  int redraws() const { return redraws_; }
  QCoro::Task<> _load();
  // Runs the armed refresh now (tests).
  void _fireRefresh();

 protected:
  void paintEvent(QPaintEvent*) override;
  QSize sizeHint() const override;

 private:
  void redraw();
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  QTimer* refresh_ = nullptr;
  int sequence_ = 0;
  int redraws_ = 0;
};

}  // namespace zv
