#pragma once
// The sticker maker: a picked photo moved and zoomed inside a round or rounded-square shape, with
// optional words, made into a 400 x 400 PNG that goes to the sticker store and into the chat.
#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/frame.h"

class QPainter;
class QLineEdit;

namespace zv {

class BrandButton;
class FilterChipZv;

inline constexpr int kStickerSide = 400;
inline constexpr int kStickerWordsMax = 28;
inline constexpr int kStickerPhotoMax = 1200;

// Paints one sticker into the square (0, 0)..(side, side): the photo clipped to the shape, the white
// outline, and the trimmed words near the bottom. The same routine serves the preview and the PNG.
void _paintSticker(QPainter& p, const QImage& photo, QPointF offset, bool round, const QString& words, qreal side,
                   qreal scale);
// The font size the words get at this side: 0.125 x side, shrunk by 0.9 until they fit in two lines.
qreal stickerFontSize(const QString& words, qreal side);
// The lines the words are laid out in at that size: at most two, the second cut with "..." when more
// would be needed.
QStringList stickerWordLines(const QString& words, qreal fontSize, qreal side);
// PNG bytes of the 400 x 400 sticker; none when the photo is empty or the encoder gives nothing. Safe on
// a worker thread.
std::optional<QByteArray> stickerPng(QImage photo, QPointF offset, bool round, QString words, qreal scale);
// Keeps the photo covering the whole square: the offset bounded for a photo of this size at this scale.
QPointF stickerClamp(QPointF offset, qreal scale, QSize photo);
// Removes newlines, "<" and ">" from typed or pasted words.
QString stickerWordsFilter(const QString& typed);
// The twelve suggestion phrases, the same in both languages.
const QStringList& stickerSuggestions();

class StickerPreview;

// The maker page. Closes with the PNG bytes (a QByteArray) or nothing when the user goes back.
class _StickerMakerScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit _StickerMakerScreen(QImage photo, QWidget* parent = nullptr);
  ~_StickerMakerScreen() override;

  qreal scale() const { return _scale; }
  QPointF offset() const { return _offset; }
  bool isRound() const { return _round; }
  bool busy() const { return _busy; }
  QString words() const;
  const QImage& photo() const { return photo_; }
  QLineEdit* wordsField() const { return _words; }
  StickerPreview* preview() const { return preview_; }
  BrandButton* saveButton() const { return save_; }
  const QList<FilterChipZv*>& suggestionChips() const { return chips_; }
  FilterChipZv* roundChip() const { return roundChip_; }
  FilterChipZv* squareChip() const { return squareChip_; }

  // The offset bounded for this screen's photo.
  QPointF _clamp(QPointF offset, qreal scale) const { return stickerClamp(offset, scale, photo_.size()); }
  // A gesture on the preview: its start at a focal point, and each update with the scale factor since
  // the start and the focal point now (screen pixels).
  void gestureStart(QPointF focal);
  void gestureUpdate(qreal factor, QPointF focal);
  void setRound(bool round);
  void tapSuggestion(const QString& phrase);
  void save();
  // Tests stand in for the renderer (none: the PNG could not be made).
  std::function<std::optional<QByteArray>(QImage, QPointF, bool, QString, qreal)> renderer;

 private:
  QCoro::Task<> _save();
  void _redraw();
  QImage photo_;
  QLineEdit* _words = nullptr;
  qreal _scale = 1.0;
  QPointF _offset;
  bool _round = true;
  bool _busy = false;
  qreal _startScale = 1.0;
  QPointF _startOffset;
  QPointF _startFocal;
  StickerPreview* preview_ = nullptr;
  BrandButton* save_ = nullptr;
  FilterChipZv* roundChip_ = nullptr;
  FilterChipZv* squareChip_ = nullptr;
  QList<FilterChipZv*> chips_;
};

// The square preview of the maker: mouse drag pans, the wheel or a pinch zooms.
class StickerPreview : public QWidget {
  Q_OBJECT
 public:
  explicit StickerPreview(_StickerMakerScreen* screen);
  int side() const;
  QSize sizeHint() const override { return {side(), side()}; }
  // How many times it painted (tests check that nothing repaints without a change).
  int paints() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  _StickerMakerScreen* screen_;
  int paints_ = 0;
  qreal wheelFactor_ = 1.0;
  qreal pinchFactor_ = 1.0;
};

// The photo decoded for the maker, its longer side at most 1200; a null image when it is no picture.
QImage decodeStickerPhoto(const QByteArray& bytes);

}  // namespace zv
