#pragma once
// The read-only viewer of an opened backup: the list of its chats, or the messages of one chat.
// Both lists are painted and virtualised: only the rows in sight are measured and drawn, so a backup of
// a hundred thousand messages opens and scrolls at once.
#include <QAbstractScrollArea>
#include <QDateTime>
#include <memory>
#include <optional>
#include <vector>

#include "account/backup_file.h"
#include "ui/kit/frame.h"

class QLabel;
class QListView;

namespace zv {

// "d/M/yyyy HH:mm" in local time of an ISO time; "" when it does not parse.
QString backupTimeText(const QString& iso);

// Heights of many rows with sums by prefix (a Fenwick tree): set one, find the row at a height.
class RowHeights {
 public:
  void reset(std::vector<double> heights);
  std::size_t size() const { return heights_.size(); }
  double at(std::size_t row) const { return heights_[row]; }
  void set(std::size_t row, double height);
  // The sum of the heights of the rows before `row`.
  double top(std::size_t row) const;
  double total() const { return total_; }
  // The row that holds height y (clamped to the rows); 0 when there are none.
  std::size_t rowAt(double y) const;

 private:
  std::vector<double> heights_;
  std::vector<double> tree_;
  double total_ = 0;
};

// The messages of one chat, bottom-anchored: it opens at the last message, and rows measured late
// never move what the reader is looking at.
class BackupChatView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  BackupChatView(std::shared_ptr<const BackupContents> contents, int chat, QWidget* parent = nullptr);

  int rowCount() const { return int(heights_.size()); }
  // Rows measured so far (the others carry an estimate).
  int measuredCount() const { return measured_; }
  // The rows that meet the viewport, first and last; (-1, -1) when none.
  std::pair<int, int> rowsInSight() const;
  bool atBottom() const;
  void scrollToTop();
  void scrollToBottom();
  // Whether a message sits on the right (the account's own).
  bool onRight(int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  const BackupLine& line(int row) const;
  double estimate(int row) const;
  double measure(int row) const;
  // Measures the rows in sight and puts the view back on its anchor; then updates the scroll bar.
  void settle();
  void syncBar();
  void keepAnchor();
  double viewportHeight() const;

  std::shared_ptr<const BackupContents> contents_;
  int chat_;
  RowHeights heights_;
  std::vector<bool> isMeasured_;
  int measured_ = 0;
  int width_ = -1;            // the viewport width the heights are for
  double top_ = 0;            // the content offset at the viewport's top
  bool stickBottom_ = true;   // follows the bottom (until the reader scrolls away)
  int anchorRow_ = 0;         // else: the row at the top and the offset into it
  double anchorOffset_ = 0;
  bool syncing_ = false;
};

class BackupViewScreen : public ZvPage {
  Q_OBJECT
 public:
  // Without a chat index the page lists the chats; with one it shows that chat's messages.
  BackupViewScreen(std::shared_ptr<const BackupContents> contents, std::optional<int> chat = std::nullopt,
                   QWidget* parent = nullptr);
  void rebuild() override;
  std::optional<int> chat() const { return chat_; }
  QString title() const;
  // The header line of the chat list: name · phone · time.
  QString header() const;
  // Opens the viewer of one chat over this page.
  void openChat(int index);

 private:
  void build();

  std::shared_ptr<const BackupContents> contents_;
  std::optional<int> chat_;
  QWidget* content_ = nullptr;
};

}  // namespace zv
