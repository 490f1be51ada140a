#include "ui/status/photo_edit.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "net/host_bridge.h"
#include "base/lang.h"
#include "ui/kit/fonts.h"
#include "base/text_lines.h"
#include "base/work_pool.h"

namespace zv {
namespace {

std::chrono::milliseconds g_jpegWait{10000};

// Nearest whole number, halves away from zero.
qreal roundAway(qreal value) { return std::round(value); }
int roundToInt(qreal value) { return static_cast<int>(std::lround(value)); }

constexpr std::array<qreal, 3> kStrokeFactor{0.004, 0.008, 0.016};
constexpr std::array<qreal, 3> kTextFactor{0.03, 0.045, 0.07};
constexpr qreal kLineHeight = 1.2;

QRectF spanned(const std::vector<QPointF>& points) {
  return QRectF(points.front(), points.back()).normalized();
}

void paintStroke(QPainter& canvas, const _Op& op, QPen pen) {
  const std::vector<QPointF>& p = op.points;
  if (op.tool == _Tool::highlight) {
    QColor colour = QColor::fromRgba(op.colour);
    colour.setAlpha(140);
    pen.setColor(colour);
    pen.setCapStyle(Qt::SquareCap);
    canvas.setCompositionMode(QPainter::CompositionMode_Multiply);
  }
  QPainterPath path(p.front());
  if (p.size() == 1) path.lineTo(p.front().x() + 0.1, p.front().y());  // a tap leaves a dot
  for (size_t i = 1; i + 1 < p.size(); ++i) path.quadTo(p[i], (p[i] + p[i + 1]) / 2);
  if (p.size() >= 2) path.lineTo(p.back());
  canvas.strokePath(path, pen);
}

void paintTextOp(QPainter& canvas, const _Op& op) {
  const QPainterPath letters = _letters(op);
  const QColor outline = op.colour == kNearBlack ? QColor(Qt::white) : QColor::fromRgba(kNearBlack);
  QPen outlinePen(outline, std::max(2.0, op.width / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  canvas.save();
  canvas.translate(op.textBox().topLeft());
  canvas.strokePath(letters, outlinePen);
  canvas.fillPath(letters, QColor::fromRgba(op.colour));
  canvas.restore();
}

QImage blankLike(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  if (!image.isNull()) image.fill(Qt::white);
  return image;
}

// The one answer of the host to "toJpeg", or empty bytes once it fails or the wait ends.
class JpegAnswer {
 public:
  JpegAnswer() { promise_.start(); }
  QFuture<QByteArray> future() { return promise_.future(); }
  void give(QByteArray bytes) {
    if (given_.exchange(true)) return;
    promise_.addResult(std::move(bytes));
    promise_.finish();
  }

 private:
  QPromise<QByteArray> promise_;
  std::atomic_bool given_ = false;
};

QCoro::Task<QByteArray> askJpeg(QByteArray png) {
  Messenger* messenger = hostMessenger();
  if (!messenger) co_return QByteArray();
  auto answer = std::make_shared<JpegAnswer>();
  QTimer wait;
  wait.setSingleShot(true);
  QObject::connect(&wait, &QTimer::timeout, [answer] { answer->give({}); });
  wait.start(g_jpegWait);
  try {
    const ChannelMap arguments{{"bytes", ChannelBytes(png.cbegin(), png.cend())}, {"quality", std::int32_t{85}}};
    MethodChannel(messenger, "zelvoran/crypto").invokeMethod("toJpeg", arguments, [answer](MethodAnswer reply) {
      const auto* bytes = reply.value.as<ChannelBytes>();
      if (reply.ok() && bytes && !bytes->empty())
        answer->give(QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
      else
        answer->give({});
    });
  } catch (...) {
    answer->give({});
  }
  co_return co_await answer->future();
}

}  // namespace

QString toolLabel(_Tool tool) {
  switch (tool) {
    case _Tool::pen: return zv::tr("Pen", "Kalamu");
    case _Tool::highlight: return zv::tr("Highlighter", "Kiangazio");
    case _Tool::arrow: return zv::tr("Arrow", "Mshale");
    case _Tool::box: return zv::tr("Box", "Kisanduku");
    case _Tool::text: return zv::tr("Text", "Maandishi");
    case _Tool::blur: return zv::tr("Hide", "Ficha");
    case _Tool::crop: return zv::tr("Cut", "Kata");
  }
  return {};
}

QString _cannotEdit() { return zv::tr("This photo cannot be edited.", "Picha hii haiwezi kuhaririwa."); }

const std::array<QRgb, 7>& editColours() {
  static constexpr std::array<QRgb, 7> colours{0xFFEF4444, 0xFFFACC15, 0xFF22C55E, 0xFF3B82F6,
                                               0xFFEC4899, 0xFFFFFFFF, kNearBlack};
  return colours;
}

qreal strokeWidthFor(_Tool tool, int size, int longSide) {
  const qreal m = tool == _Tool::highlight ? 3 : 1;
  return std::max<qreal>(2, roundAway(longSide * kStrokeFactor[std::clamp(size, 0, 2)] * m));
}

qreal textSizeFor(int size, int longSide) {
  return std::max<qreal>(16, roundAway(longSide * kTextFactor[std::clamp(size, 0, 2)]));
}

int pixelBlockFor(int longSide) { return std::max(10, roundToInt(longSide / 35.0)); }

_Op::_Op() {
  static std::atomic<quint64> next{1};
  serial_ = next.fetch_add(1, std::memory_order_relaxed);
}

_Op _Op::copyWith(std::optional<QPointF> at, std::optional<QString> newText) const {
  _Op copy;
  copy.tool = tool;
  copy.colour = colour;
  copy.width = width;
  copy.points = {at.value_or(points.empty() ? QPointF() : points.front())};
  copy.text = newText.value_or(text);
  return copy;
}

QFont textFontFor(qreal size) {
  needFace(QString::fromLatin1(kFontText), QFont::Bold);
  QFont font(QString::fromLatin1(kFontText));
  font.setPixelSize(std::max(1, roundToInt(size)));
  font.setWeight(QFont::Bold);
  font.setKerning(true);
  return font;
}

QSizeF _Op::textSize() const {
  if (!measured_) {
    const QFontMetricsF metrics(textFontFor(width));
    measured_ = QSizeF(metrics.horizontalAdvance(oneLine(text)), width * kLineHeight);
  }
  return *measured_;
}

QRectF _Op::textBox() const {
  const QPointF at = points.empty() ? QPointF() : points.front();
  const QSizeF size = textSize();
  return QRectF(at.x(), at.y() - size.height() / 2, size.width(), size.height());
}

QPainterPath _letters(const _Op& op) {
  const QFont font = textFontFor(op.width);
  const QFontMetricsF metrics(font);
  const qreal lineHeight = op.width * kLineHeight;
  const qreal baseline = (lineHeight - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
  QPainterPath path;
  path.addText(QPointF(0, baseline), font, oneLine(op.text));  // one line, as measured
  return path;
}

ArrowShape arrowShape(const _Op& op) {
  const QPointF a = op.points.front();
  const QPointF b = op.points.back();
  const qreal theta = std::atan2(b.y() - a.y(), b.x() - a.x());
  const qreal head = 4 * op.width;
  const auto back = [&](qreal angle, qreal length) {
    return b - length * QPointF(std::cos(angle), std::sin(angle));
  };
  return {QLineF(a, back(theta, 0.6 * head)), {b, back(theta - 0.45, head), back(theta + 0.45, head)}};
}

void _paintOp(QPainter& canvas, const _Op& op) {
  if (op.points.empty()) return;
  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor::fromRgba(op.colour), op.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (op.tool) {
    case _Tool::pen:
    case _Tool::highlight:
      paintStroke(canvas, op, pen);
      break;
    case _Tool::arrow: {
      const ArrowShape shape = arrowShape(op);
      canvas.setPen(pen);
      canvas.drawLine(shape.shaft);
      canvas.setPen(Qt::NoPen);
      canvas.setBrush(QColor::fromRgba(op.colour));
      canvas.drawPolygon(shape.head.data(), int(shape.head.size()));
      break;
    }
    case _Tool::box:
      canvas.setPen(pen);
      canvas.setBrush(Qt::NoBrush);
      canvas.drawRect(spanned(op.points));
      break;
    case _Tool::text:
      paintTextOp(canvas, op);
      break;
    case _Tool::blur:
    case _Tool::crop:
      break;
  }
  canvas.restore();
}

void _paintPhoto(QPainter& canvas, const QImage& image, const std::vector<_Op>& ops) {
  canvas.drawImage(QPointF(0, 0), image);
  for (const _Op& op : ops) _paintOp(canvas, op);
}

QImage decodeNow(const QByteArray& bytes) {
  try {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    const QSize header = reader.size();
    const int w = header.width(), h = header.height();
    if (w < 1 || h < 1) return {};
    if (std::max(w, h) > kEditLongest) {
      reader.setScaledSize(w >= h ? QSize(kEditLongest, std::max(1, roundToInt(qreal(h) * kEditLongest / w)))
                                  : QSize(std::max(1, roundToInt(qreal(w) * kEditLongest / h)), kEditLongest));
    }
    QImage frame = reader.read();
    if (frame.isNull()) return {};
    const qreal s = std::min<qreal>(1, qreal(kEditLongest) / std::max(frame.width(), frame.height()));
    const int nw = std::max(1, roundToInt(frame.width() * s));
    const int nh = std::max(1, roundToInt(frame.height() * s));
    QImage base = blankLike(QSize(nw, nh));
    if (base.isNull()) return {};
    QPainter canvas(&base);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(QRect(0, 0, nw, nh), frame);
    return base;
  } catch (...) {
    return {};
  }
}

QImage renderNow(const QImage& image, const std::vector<_Op>& ops, std::optional<QRectF> crop, bool turn) {
  try {
    if (image.isNull()) return {};
    const QRectF r = crop.value_or(QRectF(image.rect()));
    const int w = std::max(1, roundToInt(r.width()));
    const int h = std::max(1, roundToInt(r.height()));
    QImage out = blankLike(turn ? QSize(h, w) : QSize(w, h));
    if (out.isNull()) return {};
    QPainter canvas(&out);
    if (turn) {  // a quarter clockwise: (x, y) lands at (h - y, x)
      canvas.translate(h, 0);
      canvas.rotate(90);
    }
    canvas.setClipRect(QRectF(0, 0, w, h));
    canvas.translate(-r.left(), -r.top());
    _paintPhoto(canvas, image, ops);
    return out;
  } catch (...) {
    return {};
  }
}

QImage pixelateNow(const QImage& image, const std::vector<_Op>& ops, QRect rect) {
  try {
    QImage full = renderNow(image, ops);
    if (full.isNull()) return {};
    const int block = pixelBlockFor(std::max(full.width(), full.height()));
    const int cols = std::max(1, roundToInt(qreal(rect.width()) / block));
    const int rows = std::max(1, roundToInt(qreal(rect.height()) / block));
    // One averaged pixel per block, stretched back without filtering: hard square blocks.
    const QImage small = full.copy(rect).scaled(cols, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull()) return {};
    QPainter canvas(&full);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.drawImage(QRectF(rect), small);
    canvas.end();
    return full;
  } catch (...) {
    return {};
  }
}

QByteArray encodePngNow(const QImage& image, const std::vector<_Op>& ops) {
  try {
    const QImage rendered = renderNow(image, ops);
    if (rendered.isNull()) return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A light zlib level: a photo's grain barely packs smaller at the slow ones, which take 3 to 4 times longer.
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(80);
    if (!writer.write(rendered)) return {};
    return png;
  } catch (...) {
    return {};
  }
}

QCoro::Task<QImage> _decode(QByteArray bytes) { co_return co_await QtConcurrent::run(&workPool(), decodeNow, bytes); }

// Qt 6 draws text on any thread, so text ops go to the worker with the rest.
QCoro::Task<QImage> _render(QImage image, std::vector<_Op> ops, std::optional<QRectF> crop, bool turn) {
  co_return co_await QtConcurrent::run(&workPool(), renderNow, image, ops, crop, turn);
}

QCoro::Task<QImage> _pixelate(QImage image, std::vector<_Op> ops, QRect rect) {
  co_return co_await QtConcurrent::run(&workPool(), pixelateNow, image, ops, rect);
}

PhotoResult untouchedResult(const QByteArray& input) {
  const bool png = input.size() >= 2 && quint8(input[0]) == 0x89 && quint8(input[1]) == 0x50;
  return {input, png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg")};
}

QCoro::Task<std::optional<PhotoResult>> finalEncoding(QImage base, std::vector<_Op> ops) {
  const QByteArray png = co_await QtConcurrent::run(&workPool(), encodePngNow, base, ops);
  base = QImage();
  if (png.isEmpty()) co_return std::nullopt;
  PhotoResult result{png, QStringLiteral("image/png")};
  QByteArray jpeg = co_await askJpeg(png);
  if (!jpeg.isEmpty()) result = {std::move(jpeg), QStringLiteral("image/jpeg")};
  co_return result;
}

void setJpegWaitForTesting(std::chrono::milliseconds wait) { g_jpegWait = wait; }

void PhotoEdit::append(_Op op) {
  ops_.push_back(std::move(op));
  steps_.push_back(_Step{});
}

void PhotoEdit::replace(int index, _Op op) {
  if (index < 0 || index >= int(ops_.size())) return;
  steps_.push_back(_Step{index, ops_[index], false, std::nullopt, std::nullopt});
  ops_[index] = std::move(op);
}

void PhotoEdit::remove(int index) {
  if (index < 0 || index >= int(ops_.size())) return;
  steps_.push_back(_Step{index, ops_[index], true, std::nullopt, std::nullopt});
  ops_.erase(ops_.begin() + index);
}

void PhotoEdit::takeBake(QImage newBase) {
  steps_.push_back(_Step{-1, std::nullopt, false, std::move(base_), std::move(ops_)});
  base_ = std::move(newBase);
  ops_.clear();
  _trim();
}

void PhotoEdit::_trim() {
  const auto holdsBase = [](const _Step& step) { return step.base.has_value(); };
  while (std::count_if(steps_.begin(), steps_.end(), holdsBase) > kBakeSnapshots) {
    const auto oldest = std::find_if(steps_.begin(), steps_.end(), holdsBase);
    steps_.erase(steps_.begin(), oldest + 1);
  }
}

bool PhotoEdit::undo() {
  if (steps_.empty()) return false;
  _Step step = std::move(steps_.back());
  steps_.pop_back();
  if (step.base) {
    base_ = std::move(*step.base);
    ops_ = step.ops ? std::move(*step.ops) : std::vector<_Op>{};
  } else if (step.index == -1) {
    if (!ops_.empty()) ops_.pop_back();
  } else if (step.removed) {
    ops_.insert(ops_.begin() + std::min<int>(step.index, int(ops_.size())), std::move(*step.op));
  } else if (step.index < int(ops_.size())) {
    ops_[step.index] = std::move(*step.op);
  }
  return true;
}

void PhotoEdit::release() {
  base_ = QImage();
  ops_.clear();
  steps_.clear();
}

}  // namespace zv
