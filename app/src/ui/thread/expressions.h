#pragma once
// The emoji and sticker panel under the composer row: the Emoji and Stickers chips over the emoji grid
// or the sticker panel. The chosen tab stays while the pane lives.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QScrollArea;
class QStackedLayout;

namespace zv {

class FilterChipZv;
class StickerPanel;

// The 50 emoji of the grid, in order.
const QStringList& panelEmoji();

// The text after an emoji goes in, and where the cursor then stands (UTF-16 units). A selection with
// both ends at 0 or more is replaced (an empty one is the cursor); without one the emoji is appended.
struct EmojiInsert {
  QString text;
  int cursor = 0;
};
EmojiInsert insertEmoji(const QString& text, int selectionStart, int selectionEnd, const QString& emoji);

// The painted grid of emoji: 210 high and scrolling, cells at most 46 wide.
class EmojiGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxCell = 46;
  explicit EmojiGrid(std::function<void(QString)> onEmoji, QWidget* parent = nullptr);
  int columns() const;
  QRectF cellRect(int n) const;
  int cellAt(QPoint point) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {360, heightForWidth(360)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<void(QString)> onEmoji_;
};

class ExpressionsPanel : public QWidget {
  Q_OBJECT
 public:
  ExpressionsPanel(std::function<void(QString)> onEmoji, std::function<void(QString)> onSticker,
                   std::function<void(QByteArray)> onPicture, QWidget* parent = nullptr);
  bool stickersTab() const { return stickers_; }
  void setStickersTab(bool on);
  FilterChipZv* emojiChip() const { return emojiChip_; }
  FilterChipZv* stickersChip() const { return stickersChip_; }
  EmojiGrid* emojiGrid() const { return grid_; }
  StickerPanel* stickerPanel() const { return stickerPanel_; }
  void rebuild();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _redraw();
  bool stickers_ = false;
  FilterChipZv* emojiChip_;
  FilterChipZv* stickersChip_;
  QScrollArea* emojiScroll_;
  EmojiGrid* grid_;
  StickerPanel* stickerPanel_;
  QStackedLayout* stack_;
};

}  // namespace zv
