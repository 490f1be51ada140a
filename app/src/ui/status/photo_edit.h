#pragma once
// The photo editor's engine: marks kept as vector ops over one raster base, bakes that paint the ops into
// a new base (cut, turn, hide), the undo history and the final encoding. No widgets here.
#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QPainterPath>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QPainter;
class QPen;

namespace zv {

// What the editor closes with: the encoded picture and its type, "image/png" or "image/jpeg".
struct PhotoResult {
  QByteArray bytes;
  QString mime;
};

// The tools in chip order; the last two leave no op but bake at once.
enum class _Tool { pen, highlight, arrow, box, text, blur, crop };
inline constexpr int kToolCount = 7;
QString toolLabel(_Tool tool);

// The longest side of the editing base.
inline constexpr int kEditLongest = 1600;
// Undo keeps at most this many base snapshots.
inline constexpr int kBakeSnapshots = 6;
inline constexpr QRgb kNearBlack = 0xFF111111;

// The colours of new marks, red first (the default).
const std::array<QRgb, 7>& editColours();
// The stroke width of a new op at a size index (0 small, 1 medium, 2 large) for a base of this long side.
qreal strokeWidthFor(_Tool tool, int size, int longSide);
// The font size of a new text.
qreal textSizeFor(int size, int longSide);
// The side of a hide block for a base of this long side.
int pixelBlockFor(int longSide);

// "This photo cannot be edited."
QString _cannotEdit();

// One mark. Never changed once in the op list; edits put a new op in its place.
struct _Op {
  _Op();
  _Tool tool = _Tool::pen;
  QRgb colour = 0xFFEF4444;
  qreal width = 2;  // stroke width, or the font size of a text
  std::vector<QPointF> points;
  QString text;

  _Op copyWith(std::optional<QPointF> at = std::nullopt, std::optional<QString> newText = std::nullopt) const;
  // The laid-out size of the text, measured at first use and kept.
  QSizeF textSize() const;
  // The text's box: its point is the left end of the line at the line's vertical middle.
  QRectF textBox() const;
  // Copies of one op are the same op; an op made by copyWith is a new one.
  bool sameAs(const _Op& other) const { return serial_ == other.serial_; }

 private:
  quint64 serial_;
  mutable std::optional<QSizeF> measured_;
};

// One undo entry: an op appended or a bake (index -1), or an op replaced or removed at index.
struct _Step {
  int index = -1;
  std::optional<_Op> op;
  bool removed = false;
  std::optional<QImage> base;            // a bake: the base before it
  std::optional<std::vector<_Op>> ops;   // a bake: the ops before it
};

// The arrow's two parts: the shaft line, and the head triangle (tip first).
struct ArrowShape {
  QLineF shaft;
  std::array<QPointF, 3> head;
};
ArrowShape arrowShape(const _Op& op);

// The font of a text op; measuring and painting both use it.
QFont textFontFor(qreal size);
// The glyph outlines of the op's text on one line, its box's top-left corner at (0, 0).
QPainterPath _letters(const _Op& op);
void _paintOp(QPainter& canvas, const _Op& op);
void _paintPhoto(QPainter& canvas, const QImage& image, const std::vector<_Op>& ops);

// The editing base of encoded bytes: at most 1600 px on its long side, transparency on white. A null image
// when the bytes are no picture, a side is zero, or the picture is past the reader's allocation limit.
QImage decodeNow(const QByteArray& bytes);
// The ops painted into the image, cut to crop and turned a quarter clockwise when asked.
QImage renderNow(const QImage& image, const std::vector<_Op>& ops, std::optional<QRectF> crop = std::nullopt,
                 bool turn = false);
// The ops painted in and the rectangle covered by hard square blocks.
QImage pixelateNow(const QImage& image, const std::vector<_Op>& ops, QRect rect);
// PNG bytes of the ops painted into the image; empty when encoding fails.
QByteArray encodePngNow(const QImage& image, const std::vector<_Op>& ops);

// The same, off the UI thread. A failure gives a null image.
QCoro::Task<QImage> _decode(QByteArray bytes);
QCoro::Task<QImage> _render(QImage image, std::vector<_Op> ops, std::optional<QRectF> crop = std::nullopt,
                            bool turn = false);
QCoro::Task<QImage> _pixelate(QImage image, std::vector<_Op> ops, QRect rect);

// The result of Done with nothing changed: the input bytes, typed by their first two bytes.
PhotoResult untouchedResult(const QByteArray& input);
// The result of an edit: PNG, replaced by the host's JPEG when it answers "toJpeg" with bytes. Nothing when
// rendering or encoding fails.
QCoro::Task<std::optional<PhotoResult>> finalEncoding(QImage base, std::vector<_Op> ops);
// How long the host may take over "toJpeg" before the PNG leaves as it is.
void setJpegWaitForTesting(std::chrono::milliseconds wait);

// The editor data: base, ops, undo steps and the busy flag, with the bake and undo.
class PhotoEdit {
 public:
  explicit PhotoEdit(QImage base) : base_(std::move(base)) {}

  const QImage& base() const { return base_; }
  const std::vector<_Op>& ops() const { return ops_; }
  const std::vector<_Step>& steps() const { return steps_; }
  int width() const { return base_.width(); }
  int height() const { return base_.height(); }
  int longSide() const { return std::max(width(), height()); }
  bool busy() const { return busy_; }
  void setBusy(bool busy) { busy_ = busy; }

  // Appends an op and its step.
  void append(_Op op);
  // Replaces the op at index with another and records the old one.
  void replace(int index, _Op op);
  // Removes the op at index and records it.
  void remove(int index);
  // Takes a finished bake: the old base and ops go into a step, the new base starts with no ops.
  void takeBake(QImage newBase);
  // Keeps at most six base snapshots; ops committed before the oldest kept bake stay painted in.
  void _trim();
  // Removes the newest step and applies it; false when there was none.
  bool undo();
  // Frees the base and every snapshot.
  void release();

 private:
  QImage base_;
  std::vector<_Op> ops_;
  std::vector<_Step> steps_;
  bool busy_ = false;
};

}  // namespace zv
