#pragma once
// Stickers: the built-in ones that every copy of the app draws itself from an id ("sw:" + a word
// sticker's key, "em:" + an emoji), the user's picture stickers (PNG media), and the sticker half of the
// composer's emoji and sticker panel.
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QScrollArea;

namespace zv {

struct WordSticker {
  const char* key;
  const char* text;  // the same in both languages
  QRgb from;         // gradient colour at the top left
  QRgb to;           // at the bottom right
};
const std::array<WordSticker, 16>& wordStickers();
// The 16 emoji stickers, in order.
const QStringList& emojiStickers();

// The lines of a word sticker's text: two when it has at least 10 characters and at least two words
// (the first line takes the first half of the words, rounded up), else one.
QStringList stickerLines(const QString& text);
// The tilt of the word sticker of row r (from 0), in degrees.
qreal stickerTilt(int row);
// The font of text made only of emoji (the colour emoji font first).
QFont emojiOnlyFont(qreal pixelSize);
// The font size of an emoji sticker drawn in a square of this side.
inline qreal emojiStickerFontSize(qreal size) { return 0.62 * size; }

// The measures of a word sticker for a square of side `size`.
struct WordStickerShape {
  int row = -1;
  QStringList lines;
  QSizeF outer;        // the white card, centred in the square before turning
  qreal outerRadius = 0;
  qreal margin = 0;    // white margin inside the outer card
  qreal innerRadius = 0;
  qreal textPad = 0;   // room at the inner card's left and right
  qreal fontSize = 0;  // before fitting
  qreal textScale = 1; // the text scaled down evenly to fit the inner card, never up
  qreal tilt = 0;
};
// The word sticker of a key; none for a key outside the table.
std::optional<WordStickerShape> wordStickerShape(const QString& key, qreal size);

// What an id draws: an emoji, a word sticker, or the fallback row.
enum class StickerKind { Emoji, Word, Unknown };
StickerKind stickerKind(const QString& id);

// Paints a built-in sticker into the square (cached as a picture per id, size and scale).
void paintSticker(QPainter& p, const QRectF& square, const QString& id);

// A built-in sticker in a size x size square; an unknown id shows a sticker icon and "Sticker".
class StickerView : public QWidget {
  Q_OBJECT
 public:
  StickerView(QString id, int size, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  StickerKind kind() const { return kind_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString id_;
  int size_;
  StickerKind kind_;
};

// A picture sticker of a message: the PNG fetched and decoded on a worker; a picture that does not
// decode shows the fallback row.
class PictureStickerView : public QWidget {
  Q_OBJECT
 public:
  PictureStickerView(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, int size,
                     QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }
  bool loaded() const { return !picture_.isNull(); }
  bool failed() const { return failed_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QCoro::Task<> _load();
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMedia media_;
  int size_;
  QPixmap picture_;
  bool failed_ = false;
};

// Gives PNG bytes of a new picture sticker, or nothing when the user gave up.
QCoro::Task<std::optional<QByteArray>> makeSticker(QWidget* context);

class StickerGrid;

// The sticker half of the emoji and sticker panel: "Make", my picture stickers (newest first), the 16
// word stickers and the 16 emoji stickers. Reloads my stickers when it opens, after making one and after
// removing one.
class StickerPanel : public QWidget {
  Q_OBJECT
 public:
  using StickerAction = std::function<void(QString)>;
  using PictureAction = std::function<void(QByteArray)>;
  StickerPanel(StickerAction onSticker, PictureAction onPicture, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {360, 230}; }

  StickerGrid* grid() const { return grid_; }
  // My sticker files as last read.
  const QStringList& files() const { return files_; }
  // What cell n is: "make", "file:" + path, or a built-in sticker id.
  QString cellAt(int n) const;
  int cellCount() const;
  // What a tap and a long press on cell n do.
  void tap(int n);
  void hold(int n);
  QCoro::Task<> reload();
  // Tests stand in for the sticker maker.
  std::function<QCoro::Task<std::optional<QByteArray>>(QWidget*)> maker;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<> _make();
  QCoro::Task<> _remove(QString file);
  QCoro::Task<> _send(QString file);
  StickerAction onSticker_;
  PictureAction onPicture_;
  QStringList files_;
  StickerGrid* grid_;
  QScrollArea* scroll_;
  int loads_ = 0;
};

// The painted cells of the sticker panel.
class StickerGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxCell = 92;
  explicit StickerGrid(StickerPanel* panel);
  int columns() const;
  qreal cellSide() const;
  QRectF cellRect(int n) const;
  int cellAt(QPoint point) const;  // -1 outside every cell
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // The pictures of my stickers, decoded on a worker.
  void setPictures(QHash<QString, QImage> pictures);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  StickerPanel* panel_;
  QHash<QString, QPixmap> pictures_;
  int pressed_ = -1;
  int holdTimer_ = 0;
  bool held_ = false;
};

}  // namespace zv
