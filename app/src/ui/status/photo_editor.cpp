#include "ui/status/photo_editor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <cmath>

#include "base/async.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kUndoIcon{0xf2ea};        // rotate-left
constexpr ZvIcon kTurnIcon{0xf2f9};        // rotate-right
constexpr ZvIcon kHighlightIcon{0xf591};   // highlighter
constexpr ZvIcon kArrowIcon{0xf178};       // arrow-right-long
constexpr ZvIcon kBoxIcon{0xf0c8, true};   // square
constexpr ZvIcon kTextIcon{0xf031};        // font
constexpr ZvIcon kHideIcon{0xf070, true};  // eye-slash
constexpr ZvIcon kCropIcon{0xf565};        // crop-simple

constexpr int kMousePointer = -1;

struct ToolChipInfo {
  _Tool tool;
  ZvIcon icon;
};
constexpr std::array<ToolChipInfo, kToolCount> kTools{{{_Tool::pen, icons::pen},
                                                       {_Tool::highlight, kHighlightIcon},
                                                       {_Tool::arrow, kArrowIcon},
                                                       {_Tool::box, kBoxIcon},
                                                       {_Tool::text, kTextIcon},
                                                       {_Tool::blur, kHideIcon},
                                                       {_Tool::crop, kCropIcon}}};

QColor whiteAt(qreal opacity) {
  QColor white(Qt::white);
  white.setAlphaF(float(opacity));
  return white;
}

qreal distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

QRectF spannedBy(QPointF a, QPointF b) { return QRectF(a, b).normalized(); }

// The tools whose new ops take the colour and size dots.
bool hasDots(_Tool tool) {
  return tool == _Tool::pen || tool == _Tool::highlight || tool == _Tool::arrow || tool == _Tool::box ||
         tool == _Tool::text;
}

}  // namespace

// The canvas area: paints through _EditorPainter and passes every pointer's events to the editor.
class _EditorCanvas : public QWidget {
 public:
  explicit _EditorCanvas(_PhotoEditor* editor) : QWidget(editor), editor_(editor) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  // The base scaled to the view once, so a repaint during a stroke draws it without filtering again.
  void dropFitted() { fitted_ = QImage(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage& base = editor_->edit().base();
    if (base.isNull()) return;
    const qreal ratio = devicePixelRatioF();
    const qreal d = std::min(width() / qreal(base.width()), height() / qreal(base.height()));
    const QSize fittedSize(std::max(1, int(std::lround(base.width() * d * ratio))),
                           std::max(1, int(std::lround(base.height() * d * ratio))));
    if (fitted_.size() != fittedSize || fittedKey_ != base.cacheKey()) {
      fitted_ = base.scaled(fittedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      fitted_.setDevicePixelRatio(ratio);
      fittedKey_ = base.cacheKey();
    }
    _EditorPainter(*editor_).paint(painter, size(), fitted_);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    editor_->_down({kMousePointer, event->position()});
  }
  void mouseMoveEvent(QMouseEvent* event) override { editor_->_move({kMousePointer, event->position()}); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    editor_->_up({kMousePointer, event->position()});
  }
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        const bool cancelled = event->type() == QEvent::TouchCancel;
        for (const QEventPoint& point : touch->points()) {
          const _Pointer pointer{point.id(), point.position()};
          if (cancelled) {
            editor_->_up(pointer, true);
          } else if (point.state() == QEventPoint::Pressed) {
            editor_->_down(pointer);
          } else if (point.state() == QEventPoint::Updated) {
            editor_->_move(pointer);
          } else if (point.state() == QEventPoint::Released) {
            editor_->_up(pointer);
          }
        }
        event->accept();
        return true;
      }
      default:
        return QWidget::event(event);
    }
  }

 private:
  _PhotoEditor* editor_;
  QImage fitted_;
  qint64 fittedKey_ = 0;
};

// A top-bar icon: white when enabled, 30 % white when not.
class _BarButton : public ZvPressable {
 public:
  _BarButton(ZvIcon icon, Action action, QWidget* parent) : ZvPressable(std::move(action), parent), icon_(icon) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown())) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(whiteAt(isDown() ? 0.18 : 0.1));
      painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    paintIcon(painter, rect(), icon_, 18, isEnabled() ? QColor(Qt::white) : whiteAt(0.3));
  }

 private:
  ZvIcon icon_;
};

// Done: a round 42 px brand button with a check, or a spinner while busy.
class _DoneButton : public ZvPressable {
 public:
  _DoneButton(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setFixedSize(42, 42);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const Gradient brand{QColor(0xFF, 0xD3, 0x4E), QColor(0xFF, 0x9F, 0x1C)};
    painter.setPen(Qt::NoPen);
    painter.setBrush(brand.over(box));
    painter.drawEllipse(box);
    if (busy()) {
      paintSpinner(painter, box.center(), 18, 2.2, Zv::onBrand());
      return;
    }
    painter.setBrush(stateWash(false));
    painter.drawEllipse(box);
    paintIcon(painter, box, icons::check, 18, Zv::onBrand());
  }
};

// A tool chip: icon above label on a rounded tile, white for the current tool.
class _ToolChip : public ZvPressable {
 public:
  _ToolChip(_Tool tool, ZvIcon icon, _PhotoEditor* editor, QWidget* parent)
      : ZvPressable([editor, tool] { editor->_pickTool(tool); }, parent), tool_(tool), icon_(icon) {
    setFixedSize(72, 54);
    setCursor(Qt::PointingHandCursor);
  }
  _Tool tool() const { return tool_; }
  void setCurrent(bool current) {
    if (current_ == current) return;
    current_ = current;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(current_ ? QColor(Qt::white) : whiteAt(0.12));
    painter.drawRoundedRect(box, 12, 12);
    const QColor ink = current_ ? QColor(Qt::black) : QColor(Qt::white);
    paintIcon(painter, QRectF(box.left(), box.top() + 6, box.width(), 20), icon_, 16, ink);
    painter.setPen(ink);
    painter.setFont(zvFont(11, QFont::DemiBold));
    const QRectF labelBox(box.left() + 2, box.top() + 28, box.width() - 4, 16);
    painter.drawText(labelBox, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(toolLabel(tool_), Qt::ElideRight, int(labelBox.width())));
  }

 private:
  _Tool tool_;
  ZvIcon icon_;
  bool current_ = false;
};

// A colour dot: 28 px in its colour, a 3 px white ring when current.
class _ColourDot : public ZvPressable {
 public:
  _ColourDot(QRgb colour, bool current, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), colour_(colour), current_(current) {
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setToolTip(zv::tr("Colour", "Rangi"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal ring = current_ ? 3 : 1;
    const QRectF dot = QRectF(QPointF(4, 4), QSizeF(28, 28)).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
    painter.setBrush(QColor::fromRgba(colour_));
    painter.setPen(QPen(current_ ? QColor(Qt::white) : whiteAt(0.24), ring));
    painter.drawEllipse(dot);
  }

 private:
  QRgb colour_;
  bool current_;
};

// A size dot: a white dot of 6, 11 or 16 px in a 34 px circle, shaded when current.
class _SizeDot : public ZvPressable {
 public:
  _SizeDot(int size, bool current, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), size_(size), current_(current) {
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    static const std::array<std::pair<const char*, const char*>, 3> names{
        {{"Small", "Ndogo"}, {"Medium", "Wastani"}, {"Large", "Kubwa"}}};
    setToolTip(zv::tr(names[size].first, names[size].second));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (current_) {
      painter.setBrush(whiteAt(0.24));
      painter.drawEllipse(QRectF(rect()));
    }
    static constexpr std::array<qreal, 3> diameters{6, 11, 16};
    const qreal d = diameters[size_];
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(rect()).center(), d / 2, d / 2);
  }

 private:
  int size_;
  bool current_;
};

void _EditorPainter::paint(QPainter& painter, QSizeF area, const QImage& fittedBase) const {
  const PhotoEdit& edit = editor_.edit();
  const qreal w = edit.width(), h = edit.height();
  if (w <= 0 || h <= 0) return;
  const qreal d = std::min(area.width() / w, area.height() / h);
  if (d <= 0) return;
  painter.save();
  painter.translate((area.width() - w * d) / 2, (area.height() - h * d) / 2);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The fitted copy is drawn pixel for pixel, before the scale.
  if (!fittedBase.isNull()) painter.drawImage(QPointF(0, 0), fittedBase);
  painter.scale(d, d);
  painter.setClipRect(QRectF(0, 0, w, h));
  if (fittedBase.isNull()) painter.drawImage(QRectF(0, 0, w, h), edit.base());
  const std::vector<_Op>& ops = edit.ops();
  const QPointF drag = editor_.textDrag();
  for (int i = 0; i < int(ops.size()); ++i) {
    if (i == editor_.textIndex() && !drag.isNull()) {
      painter.save();
      painter.translate(drag);
      _paintOp(painter, ops[i]);
      painter.restore();
    } else {
      _paintOp(painter, ops[i]);
    }
  }
  if (const auto& op = editor_.currentOp()) {
    if (op->tool == _Tool::blur) {
      const QRectF r = spannedBy(op->points.front(), op->points.back());
      painter.fillRect(r, QColor(255, 255, 255, 0x33));
      painter.setPen(QPen(Qt::white, 2 / d));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(r);
    } else {
      _paintOp(painter, *op);
    }
  }
  if (const auto& crop = editor_.cropRect()) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shade;
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(QRectF(0, 0, w, h));
    shade.addRect(*crop);
    painter.fillPath(shade, QColor(0, 0, 0, 0x8C));
    painter.setPen(QPen(Qt::white, 2 / d));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*crop);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const QPointF corner : {crop->topLeft(), crop->topRight(), crop->bottomRight(), crop->bottomLeft()})
      painter.drawEllipse(corner, 8 / d, 8 / d);
  }
  painter.restore();
}

_PhotoEditor::_PhotoEditor(QByteArray bytes, QImage image, QWidget* parent)
    : ZvPage(parent), input_(std::move(bytes)), edit_(std::move(image)) {
  fillWith(this, Qt::black);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  cancel_ = new _BarButton(icons::xmark, [this] { finish(); }, this);
  title_ = new QLabel(this);
  title_->setFont(zvFont(17, QFont::Bold));
  title_->setStyleSheet(QStringLiteral("color: white;"));
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  undo_ = new _BarButton(kUndoIcon, [this] { _undo(); }, this);
  turn_ = new _BarButton(kTurnIcon, [this] { _turn(); }, this);
  doneButton_ = new _DoneButton([this] { _done(); }, this);
  bar->addWidget(cancel_);
  bar->addWidget(title_, 1);
  bar->addWidget(undo_);
  bar->addWidget(turn_);
  bar->addSpacing(4);
  bar->addWidget(doneButton_);
  column->addLayout(bar);

  canvas_ = new _EditorCanvas(this);
  column->addWidget(canvas_, 1);

  auto* chips = new QWidget;
  auto* chipRow = flushRow(chips, 2);
  for (const ToolChipInfo& info : kTools) {
    auto* chip = new _ToolChip(info.tool, info.icon, this, chips);
    chips_.append(chip);
    chipRow->addWidget(chip);
  }
  chipRow->addStretch();
  QScrollArea* chipScroll = zvScrollArea(chips, this);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  chipScroll->setFixedHeight(62);
  column->addWidget(chipScroll);

  options_ = new QWidget(this);
  options_->setFixedHeight(52);
  optionsLayout_ = new QHBoxLayout(options_);
  optionsLayout_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(options_);

  hint_ = new QLabel(this);
  hint_->setFont(zvFont(13));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);
  hint_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 70%);"));
  column->addWidget(hint_);

  connect(this, &ZvPage::finished, this, [this] { edit_.release(); });
  buildTexts();
  refreshControls();
}

_PhotoEditor::~_PhotoEditor() { edit_.release(); }

void _PhotoEditor::rebuild() {
  buildTexts();
  optionsShown_.reset();
  refreshControls();
  update();
}

void _PhotoEditor::buildTexts() {
  title_->setText(zv::tr("Edit photo", "Hariri picha"));
  cancel_->setToolTip(zv::tr("Cancel", "Ghairi"));
  undo_->setToolTip(zv::tr("Undo", "Rudisha"));
  turn_->setToolTip(zv::tr("Turn", "Zungusha"));
  doneButton_->setToolTip(zv::tr("Done", "Imekamilika"));
  for (_ToolChip* chip : chips_) chip->update();
}

QString _PhotoEditor::_hint(_Tool tool) {
  switch (tool) {
    case _Tool::pen: return zv::tr("Draw with your finger or the mouse.", "Chora kwa kidole au kwa mouse.");
    case _Tool::highlight:
      return zv::tr("Mark words or numbers to point them out.", "Weka alama kwenye maneno au namba kuzionyesha.");
    case _Tool::arrow:
      return zv::tr("Drag from where the arrow starts to what it points at.",
                    "Vuta kutoka mshale unapoanzia hadi unachokionyesha.");
    case _Tool::box: return zv::tr("Drag to put a box around something.", "Vuta kuweka kisanduku kuzunguka kitu.");
    case _Tool::text: return zv::tr("Tap where the words should go.", "Gusa mahali maneno yanapotakiwa kukaa.");
    case _Tool::blur:
      return zv::tr("Drag over what others should not see, like numbers or faces.",
                    "Vuta juu ya kile ambacho wengine hawapaswi kuona, kama namba au nyuso.");
    case _Tool::crop:
      return zv::tr("Drag over the part of the photo to keep.", "Vuta juu ya sehemu ya picha unayotaka kubaki nayo.");
  }
  return {};
}

void _PhotoEditor::refreshControls() {
  const bool busy = edit_.busy();
  undo_->setEnabled(!busy && (!edit_.steps().empty() || crop_));
  turn_->setEnabled(!busy);
  doneButton_->setBusy(busy);
  for (_ToolChip* chip : chips_) chip->setCurrent(chip->tool() == tool_);
  hint_->setText(_hint(tool_));
  buildOptions();
}

void _PhotoEditor::buildOptions() {
  const std::pair<_Tool, bool> shown{tool_, crop_.has_value()};
  const bool sameRow = optionsShown_ == shown;
  if (sameRow && tool_ != _Tool::crop) return;
  if (sameRow) {  // the Cut button only follows the busy flag
    for (auto* button : options_->findChildren<ZvPressable*>()) button->setEnabled(!edit_.busy());
    return;
  }
  optionsShown_ = shown;
  clearLayout(optionsLayout_);
  if (hasDots(tool_)) {
    auto* row = new QWidget;
    auto* dots = flushRow(row);
    dots->addStretch();
    for (QRgb colour : editColours())
      dots->addWidget(new _ColourDot(colour, colour == colour_, [this, colour] { _pickColour(colour); }, row));
    dots->addSpacing(10);
    for (int size = 0; size < 3; ++size)
      dots->addWidget(new _SizeDot(size, size == size_, [this, size] { _pickSize(size); }, row));
    dots->addStretch();
    QScrollArea* scroll = zvScrollArea(row, options_);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setAlignment(Qt::AlignCenter);
    optionsLayout_->addWidget(scroll);
  } else if (tool_ == _Tool::crop && crop_) {
    auto* cut = new ZvWindowButton(toolLabel(_Tool::crop), [this] { launch(_applyCrop()); },
                                   ZvWindowButton::Kind::Primary, kCropIcon, options_);
    cut->setObjectName(QStringLiteral("zvCut"));
    cut->setFixedWidth(140);
    cut->setEnabled(!edit_.busy());
    optionsLayout_->addStretch();
    optionsLayout_->addWidget(cut);
    optionsLayout_->addStretch();
  }
}

QWidget* _PhotoEditor::canvas() const { return canvas_; }

void _PhotoEditor::_redraw() {
  ++redraws_;
  refreshControls();
  canvas_->update();
}

void _PhotoEditor::_snack(const QString& text) {
  if (!closed()) _say(this, text);
}

qreal _PhotoEditor::_scale() const {
  const QSizeF view = canvas_->size();
  if (view.width() <= 0 || view.height() <= 0 || edit_.width() <= 0 || edit_.height() <= 0) return 1;
  return std::min(view.width() / edit_.width(), view.height() / edit_.height());
}

QPointF _PhotoEditor::_origin() const {
  const QSizeF view = canvas_->size();
  const qreal s = _scale();
  return {(view.width() - edit_.width() * s) / 2, (view.height() - edit_.height() * s) / 2};
}

QPointF _PhotoEditor::_toPhoto(QPointF screen) const {
  const QPointF p = (screen - _origin()) / _scale();
  return {std::clamp<qreal>(p.x(), 0, edit_.width()), std::clamp<qreal>(p.y(), 0, edit_.height())};
}

void _PhotoEditor::_down(_Pointer event) {
  if (edit_.busy() || pointer_ || canvas_->width() <= 0 || canvas_->height() <= 0) return;
  const qreal scale = _scale();
  const QPointF p = (event.position - _origin()) / scale;
  const qreal reach = 24 / scale;
  if (!_bounds().adjusted(-reach, -reach, reach, reach).contains(p)) return;
  const QPointF q = _toPhoto(event.position);
  pointer_ = event.id;
  downPoint_ = q;
  moved_ = false;
  textDrag_ = {};
  if (tool_ == _Tool::crop) {
    cropStart_ = crop_;
    cropHandle_ = 0;
    if (crop_) {
      const std::array<QPointF, 4> corners{crop_->topLeft(), crop_->topRight(), crop_->bottomRight(),
                                           crop_->bottomLeft()};
      qreal best = 28 / scale;
      for (int i = 0; i < 4; ++i) {
        const qreal far = distance(corners[i], q);
        if (far < best) {
          best = far;
          cropHandle_ = i + 2;
        }
      }
      if (cropHandle_ == 0 && crop_->contains(q)) cropHandle_ = 1;
    }
    _redraw();
    return;
  }
  if (tool_ == _Tool::text) {
    textIndex_ = -1;
    const qreal grab = 12 / scale;
    const std::vector<_Op>& ops = edit_.ops();
    for (int i = int(ops.size()) - 1; i >= 0; --i) {
      if (ops[i].tool == _Tool::text && ops[i].textBox().adjusted(-grab, -grab, grab, grab).contains(q)) {
        textIndex_ = i;
        break;
      }
    }
    _redraw();
    return;
  }
  _Op op;
  op.tool = tool_;
  op.colour = colour_;
  op.width = strokeWidthFor(tool_, size_, edit_.longSide());
  op.points = {q};
  current_ = std::move(op);
  _redraw();
}

void _PhotoEditor::_move(_Pointer event) {
  if (!pointer_ || *pointer_ != event.id) return;
  const QPointF q = _toPhoto(event.position);
  if (!moved_ && distance(q, downPoint_) * _scale() > 6) moved_ = true;
  if (current_) {
    if (distance(q, current_->points.back()) < 1.5) return;
    current_->points.push_back(q);
  } else if (tool_ == _Tool::text) {
    if (textIndex_ < 0 || !moved_) return;
    textDrag_ = q - downPoint_;
  } else if (tool_ == _Tool::crop) {
    if (!moved_) return;
    if (cropHandle_ == 0 || !cropStart_) {
      crop_ = spannedBy(downPoint_, q);
    } else if (cropHandle_ == 1) {
      QRectF moved = cropStart_->translated(q - downPoint_);
      moved.moveLeft(std::clamp<qreal>(moved.left(), 0, edit_.width() - moved.width()));
      moved.moveTop(std::clamp<qreal>(moved.top(), 0, edit_.height() - moved.height()));
      crop_ = moved;
    } else {
      const std::array<QPointF, 4> opposite{cropStart_->bottomRight(), cropStart_->bottomLeft(),
                                            cropStart_->topLeft(), cropStart_->topRight()};
      crop_ = spannedBy(q, opposite[cropHandle_ - 2]);
    }
  } else {
    return;
  }
  _redraw();
}

void _PhotoEditor::_up(_Pointer event, bool cancelled) {
  if (!pointer_ || *pointer_ != event.id) return;
  pointer_.reset();
  const qreal s = 8 / _scale();
  std::optional<_Op> op = std::move(current_);
  current_.reset();
  if (op) {
    const QRectF r = spannedBy(op->points.front(), op->points.back());
    const bool stroke = op->tool == _Tool::pen || op->tool == _Tool::highlight;
    const bool counts = !cancelled && (stroke || r.width() >= s || r.height() >= s);
    if (counts && op->tool == _Tool::blur) {
      const QRect whole = QRect(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                                QPoint(int(std::ceil(r.right())) - 1, int(std::ceil(r.bottom())) - 1))
                              .intersected(QRect(0, 0, edit_.width(), edit_.height()));
      if (whole.width() > 4 && whole.height() > 4) launch(_change(std::nullopt, whole));
    } else if (counts) {
      edit_.append(std::move(*op));
    }
  } else if (tool_ == _Tool::text) {
    const int index = textIndex_;
    const QPointF drag = textDrag_;
    textIndex_ = -1;
    textDrag_ = {};
    if (!cancelled && index >= 0 && moved_ && index < int(edit_.ops().size())) {
      const _Op& old = edit_.ops()[index];
      edit_.replace(index, old.copyWith(old.points.front() + drag));
    }
    if (!cancelled && !moved_) launch(_askText(index, downPoint_));
  } else if (tool_ == _Tool::crop) {
    if (crop_) *crop_ = crop_->intersected(_bounds());
    if (crop_ && (crop_->width() < s || crop_->height() < s))
      crop_ = cropHandle_ >= 1 && cropHandle_ <= 5 ? cropStart_ : std::nullopt;
  } else {
    return;
  }
  _redraw();
}

QCoro::Task<> _PhotoEditor::_askText(int index, QPointF at) {
  QPointer<_PhotoEditor> self(this);
  std::optional<_Op> op;
  if (index >= 0 && index < int(edit_.ops().size())) op = edit_.ops()[index];
  ZvPromptOptions options;
  options.initial = op ? op->text : QString();
  options.max = 80;
  const std::optional<QString> answer = co_await zvPrompt(this, kTextIcon, trTitle("Text", "Maandishi"),
                                                          zv::tr("Type here", "Andika hapa"), options);
  if (!answer || !self || closed()) co_return;
  const std::vector<_Op>& ops = edit_.ops();
  if (index >= int(ops.size()) || (op && !ops[index].sameAs(*op))) co_return;
  if (!op) {
    if (answer->isEmpty()) co_return;
    _Op text;
    text.tool = _Tool::text;
    text.colour = colour_;
    text.width = textSizeFor(size_, edit_.longSide());
    text.points = {at};
    text.text = *answer;
    edit_.append(std::move(text));
  } else if (answer->isEmpty()) {
    edit_.remove(index);
  } else if (*answer != op->text) {
    edit_.replace(index, op->copyWith(std::nullopt, *answer));
  } else {
    co_return;
  }
  _redraw();
}

QCoro::Task<bool> _PhotoEditor::_change(std::optional<QRect> crop, std::optional<QRect> hide, bool turn) {
  if (edit_.busy()) co_return false;
  QPointer<_PhotoEditor> self(this);
  edit_.setBusy(true);
  refreshControls();
  std::optional<QRectF> cut;
  if (crop) cut = QRectF(*crop);
  QImage made;
  if (hide)
    made = co_await _pixelate(edit_.base(), edit_.ops(), *hide);
  else
    made = co_await _render(edit_.base(), edit_.ops(), cut, turn);
  if (!self || closed()) co_return false;  // the new image goes with this frame
  if (made.isNull()) {
    edit_.setBusy(false);
    _snack(_cannotEdit());
    refreshControls();
    co_return false;
  }
  edit_.takeBake(std::move(made));
  crop_.reset();
  edit_.setBusy(false);
  canvas_->dropFitted();
  _redraw();
  co_return true;
}

QCoro::Task<bool> _PhotoEditor::_applyCrop() {
  if (!crop_) co_return true;
  const QRectF c = *crop_;
  const QRect r = QRect(QPoint(int(std::lround(c.left())), int(std::lround(c.top()))),
                        QPoint(int(std::lround(c.right())) - 1, int(std::lround(c.bottom())) - 1))
                      .intersected(QRect(0, 0, edit_.width(), edit_.height()));
  if (r.width() >= 1 && r.height() >= 1 && r != QRect(0, 0, edit_.width(), edit_.height()))
    co_return co_await _change(r, std::nullopt);
  crop_.reset();
  _redraw();
  co_return true;
}

void _PhotoEditor::_pickTool(_Tool tool) {
  if (pointer_) return;
  tool_ = tool;
  crop_.reset();
  _redraw();
}

void _PhotoEditor::_pickColour(QRgb colour) {
  colour_ = colour;
  optionsShown_.reset();
  refreshControls();
}

void _PhotoEditor::_pickSize(int size) {
  size_ = std::clamp(size, 0, 2);
  optionsShown_.reset();
  refreshControls();
}

void _PhotoEditor::_turn() {
  if (edit_.busy() || pointer_) return;
  crop_.reset();
  launch(_change(std::nullopt, std::nullopt, true));
}

void _PhotoEditor::_undo() {
  if (edit_.busy() || pointer_) return;
  if (crop_) {
    crop_.reset();
  } else if (edit_.undo()) {
    canvas_->dropFitted();
  }
  _redraw();
}

void _PhotoEditor::_done() {
  if (edit_.busy() || pointer_) return;
  launch(doneTask());
}

QCoro::Task<> _PhotoEditor::doneTask() {
  QPointer<_PhotoEditor> self(this);
  if (crop_) {
    const bool cut = co_await _applyCrop();
    if (!cut) co_return;
  }
  if (!self || closed()) co_return;
  if (edit_.steps().empty()) {
    finish(QVariant::fromValue(untouchedResult(input_)));
    co_return;
  }
  edit_.setBusy(true);
  refreshControls();
  std::optional<PhotoResult> result = co_await finalEncoding(edit_.base(), edit_.ops());
  if (!self || closed()) co_return;
  if (!result) {
    edit_.setBusy(false);
    _snack(_cannotEdit());
    refreshControls();
    co_return;
  }
  finish(QVariant::fromValue(*result));
}

QCoro::Task<std::optional<PhotoResult>> editPhoto(QWidget* context, QByteArray bytes) {
  QPointer<Navigator> stack = context ? Navigator::of(context) : nullptr;
  QPointer<QWidget> barHost = context ? context->window() : nullptr;
  QImage image = co_await _decode(bytes);
  if (image.isNull()) {
    if (barHost) _say(barHost, _cannotEdit());
    co_return std::nullopt;
  }
  if (!stack) co_return std::nullopt;
  const QVariant result = co_await stack->push(new _PhotoEditor(std::move(bytes), std::move(image)));
  if (!result.canConvert<PhotoResult>()) co_return std::nullopt;
  co_return result.value<PhotoResult>();
}

}  // namespace zv
