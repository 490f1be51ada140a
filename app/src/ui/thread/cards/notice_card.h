#pragma once
// Announcements: the window that writes one, and the card that shows it with how many members have
// read it, the "I have read it" button and the sheet of who has and has not.
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QLabel;
class QPlainTextEdit;

namespace zv {

class BrandButton;

inline constexpr int kNoticeMax = 2000;

// The announcement window: the trimmed text, or none when cancelled, closed or blank.
QCoro::Task<std::optional<QString>> askNotice(QWidget* context);

// The readers of a notice as the card and the sheet count them.
struct NoticeReaders {
  std::vector<Json> others;  // the members but the sender, in member order
  int read = 0;              // how many of them confirmed
};
NoticeReaders noticeReaders(const ChatThread& thread, const ChatMessage& notice);

class NoticeCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 320;
  NoticeCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool mine,
             QWidget* parent = nullptr);
  void setMessage(ChatMessage message);

 public slots:
  // Counts again from the conversation (after a poll).
  void refresh();

 public:
  bool busy() const { return busy_; }
  QLabel* textLabel() const { return text_; }
  QLabel* countLine() const { return count_; }
  QLabel* confirmedLine() const { return confirmed_; }
  BrandButton* confirmButton() const { return button_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  // The others: the members of the conversation but the sender.
  std::vector<Json> _others() const;
  QCoro::Task<> _confirm();
  QCoro::Task<> _readers();

 private:
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMessage message_;
  bool mine_;
  bool busy_ = false;
  // The ids of the others, read again only when the conversation record changes.
  quint64 membersRevision_ = 0;
  QSet<QString> otherIds_;
  // The confirmations last counted (sharing the conversation's set until it changes) and the count.
  QSet<QString> countedAcks_;
  qsizetype read_ = 0;
  QLabel* header_;
  QLabel* text_;
  QLabel* count_;
  QLabel* confirmed_;
  BrandButton* button_;
};

}  // namespace zv
