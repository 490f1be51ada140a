#pragma once
// The info page of one conversation (a person, a group or a channel): avatar, name, status line, quick
// tiles, about text, the cards other screens add, the photos and videos, and the danger card. It changes
// things only through the chat-action handler it is given, the engine and the call switchboard; it
// closes with nothing, or with the id of a conversation to open.
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zv {

class ContactInfoScreen;

// The status line of a conversation: official, phone and presence, member or follower count.
QString infoStatusLine(const ChatThread& thread, const QDateTime& now = QDateTime::currentDateTime());
// The photo and video messages of a conversation (kind "image" or "video", with media), newest first.
std::vector<ChatMessage> infoMedia(const ChatThread& thread);

// The grid of photos and videos: three square cells a row. Only the cells in sight (and half a screen
// around them) are made; a photo cell is a PhotoBubble keyed by its media id, a video cell a dark tile
// that opens the video screen.
class InfoMediaGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumns = 3;
  static constexpr int kGap = 6;

  InfoMediaGrid(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::vector<ChatMessage> items,
                QWidget* parent = nullptr);
  int count() const { return int(items_.size()); }
  // The media ids of the cells made now.
  QStringList madeCells() const { return cells_.keys(); }
  // Makes the cells that are in sight and drops those far off.
  void fill();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {kColumns * 40, 0}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int cellSize(int width) const;
  QRect cellRect(int index) const;
  QWidget* makeCell(int index);
  void watchScroll();

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  std::vector<ChatMessage> items_;
  QHash<QString, QWidget*> cells_;  // media id -> cell
  QPointer<QScrollArea> scroll_;
};

// A card another screen adds to the page, in its slot: "encryption", "disappearing", "invite" or
// "members". It gives null when it does not apply to the conversation.
using InfoCard = std::function<QWidget*(ContactInfoScreen& page)>;
void setInfoCard(const QString& slot, InfoCard card);

class ContactInfoScreen : public ZvPage {
  Q_OBJECT
 public:
  using OnAction = std::function<QCoro::Task<>(ThreadPtr, QString)>;

  ContactInfoScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, OnAction onAction, QWidget* parent = nullptr);

  const std::shared_ptr<ChatCore>& core() const { return core_; }
  const ThreadPtr& thread() const { return thread_; }
  // The security code the user marked as checked for the other person; none at first.
  std::optional<QString> verifiedCode;

  bool _direct() const;
  QString _line() const;
  // Draws the page again from the engine, keeping the scroll position.
  void _redraw();
  // Runs the chat action and redraws; after "leave" the page closes when the chat is gone.
  QCoro::Task<> _act(QString name);
  // Runs an operation; a failure shows in the short bar; the page redraws either way.
  QCoro::Task<> _busy(std::function<QCoro::Task<>()> operation);
  void _say(const QString& text);
  void _say(std::exception_ptr error);

  // A rounded card with a small title (and a dimmer count) over its children.
  QWidget* _section(const QString& title, const QList<QWidget*>& children, const QString& count = {});
  // A row of a card: icon, label (red for danger) and an optional tap.
  QWidget* _row(ZvIcon icon, const QString& label, std::function<void()> onTap = {}, bool danger = false);

  InfoMediaGrid* mediaGrid() const { return grid_; }
  void rebuild() override { _redraw(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool shown() const { return !isFinished(); }
  QWidget* _head();
  QWidget* _quick();
  QWidget* _media();
  QWidget* _danger();
  static QCoro::Task<> _actOf(QPointer<ContactInfoScreen> self, OnAction onAction, ThreadPtr thread, QString name);

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  OnAction onAction_;
  QLabel* title_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  InfoMediaGrid* grid_ = nullptr;
};

// Pushes the page over `context` (a page of the navigator; a window without one) and gives what it
// closed with.
QCoro::Task<std::optional<QString>> openContactInfo(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread,
                                                   ContactInfoScreen::OnAction onAction);
// Registers the info page as the neighbour screen contactInfo.
void useContactInfo();

}  // namespace zv
