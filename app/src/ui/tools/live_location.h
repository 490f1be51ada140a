#pragma once
// The live-location card, the body of "live" and "sos" messages, and the bar above the messages that
// reminds the user of their own running shares. Both read the live-share store and redraw on its changes.
#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "chat_core/chat_core.h"
#include "ui/kit/icons.h"

class QLabel;
class QPushButton;

namespace zv {

// What the card shows at a moment: worked out anew on every redraw.
struct LiveCardState {
  QString id;                     // the share id, "" when missing
  std::optional<QDateTime> until; // local time; none when empty or unreadable
  bool sos = false;
  bool ended = false;
  bool hasPlace = false;                   // the position's coordinates are known
  double lat = 0, lng = 0;
  bool canOpen = false;
  bool stop = false;                       // the own running share offers Stop
  bool notFound = false;                   // "sos" without coordinates in the message
  QString title;
  QString place;
  QString endLine;                         // "Until 10:30 · updated just now"; "" when ended
  QColor pin;
  ZvIcon pinIcon;
};

LiveCardState liveCardState(const ChatMessage& message, bool own, const QDateTime& now);

class LiveCard : public QWidget {
  Q_OBJECT
 public:
  LiveCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool own, QWidget* parent = nullptr);
  void setMessage(ChatMessage message);

  LiveCardState state() const;
  bool polling() const { return timer_.isActive(); }
  // Where the parts lie, for the width the card has now.
  QRect mapBox() const;
  QRect mapButton() const;
  QRect stopButton() const;  // empty when there is no stop button

  // The periodic step: stops for good once the share's end time passed, else reads positions.
  void _tick();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {kMinWidth, heightForWidth(kMinWidth)}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  static constexpr int kMinWidth = 230;
  static constexpr int kPollMs = 15000;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Layout {
    QRect banner, map, title, place, notFound, endLine, mapButton, stopButton;
    int height = 0;
  };
  Layout layoutFor(const LiveCardState& state, int width) const;
  void open(const LiveCardState& state);

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMessage message_;
  bool own_;
  QTimer timer_;
};

class LiveBar : public QWidget {
  Q_OBJECT
 public:
  explicit LiveBar(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void refresh();
  QPushButton* stopButton() const { return stop_; }
  QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::shared_ptr<ChatCore> core_;
  QLabel* icon_;
  QLabel* label_;
  QPushButton* stop_;
};

// Plugs the live card into the message list for "live" and "sos" messages.
void useLiveCards();

}  // namespace zv
