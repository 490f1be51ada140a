#pragma once
// The full-screen photo editor: the canvas with its pointer handling, the tool chips, the colour and size
// dots, Cut, Turn, Undo and Done. It closes with a photo result, or with nothing.
#include <QImage>
#include <QMetaType>
#include <QPointF>
#include <QPointer>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/frame.h"
#include "ui/status/photo_edit.h"

class QLabel;
class QHBoxLayout;

namespace zv {

// Decodes the bytes and opens the editor over the context's page stack. An undecodable photo shows
// "This photo cannot be edited." in the context's short bar; nothing comes back then, nor when the
// editor is cancelled.
QCoro::Task<std::optional<PhotoResult>> editPhoto(QWidget* context, QByteArray bytes);

// One pointer's position over the canvas. The mouse is its own pointer; each touch point has its id.
struct _Pointer {
  int id = 0;
  QPointF position;
};

class _EditorCanvas;
class _BarButton;
class _DoneButton;
class _ToolChip;

class _PhotoEditor : public ZvPage {
  Q_OBJECT
 public:
  _PhotoEditor(QByteArray bytes, QImage image, QWidget* parent = nullptr);
  ~_PhotoEditor() override;

  // Pointer input over the canvas, in canvas coordinates.
  void _down(_Pointer event);
  void _move(_Pointer event);
  void _up(_Pointer event, bool cancelled = false);

  void _pickTool(_Tool tool);
  void _pickColour(QRgb colour);
  void _pickSize(int size);
  void _turn();
  void _undo();
  void _done();
  // Cuts to the pending rectangle; false when the editor is busy or the cut failed.
  QCoro::Task<bool> _applyCrop();
  // The bake: true when the base was replaced.
  QCoro::Task<bool> _change(std::optional<QRect> crop, std::optional<QRect> hide, bool turn = false);
  void _redraw();

  static QString _hint(_Tool tool);

  // What the canvas paints and tests read.
  const PhotoEdit& edit() const { return edit_; }
  _Tool tool() const { return tool_; }
  QRgb colour() const { return colour_; }
  int size() const { return size_; }
  const std::optional<QRectF>& cropRect() const { return crop_; }
  const std::optional<_Op>& currentOp() const { return current_; }
  int textIndex() const { return textIndex_; }
  QPointF textDrag() const { return textDrag_; }
  int redraws() const { return redraws_; }
  QWidget* canvas() const;
  qreal _scale() const;
  QPointF _origin() const;
  QPointF _toPhoto(QPointF screen) const;
  QRectF _bounds() const { return QRectF(0, 0, edit_.width(), edit_.height()); }

  void rebuild() override;

 private:
  QCoro::Task<> _askText(int index, QPointF at);
  QCoro::Task<> doneTask();
  void _snack(const QString& text);
  bool closed() const { return isFinished(); }
  void refreshControls();
  void buildOptions();
  void buildTexts();

  QByteArray input_;
  PhotoEdit edit_;
  _Tool tool_ = _Tool::pen;
  QRgb colour_ = editColours()[0];
  int size_ = 1;
  std::optional<int> pointer_;
  QPointF downPoint_;
  bool moved_ = false;
  std::optional<_Op> current_;
  int textIndex_ = -1;
  QPointF textDrag_;
  std::optional<QRectF> crop_;
  std::optional<QRectF> cropStart_;
  int cropHandle_ = 0;
  int redraws_ = 0;

  _EditorCanvas* canvas_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* hint_ = nullptr;
  _BarButton* cancel_ = nullptr;
  _BarButton* undo_ = nullptr;
  _BarButton* turn_ = nullptr;
  _DoneButton* doneButton_ = nullptr;
  QList<_ToolChip*> chips_;
  QWidget* options_ = nullptr;
  QHBoxLayout* optionsLayout_ = nullptr;
  std::optional<std::pair<_Tool, bool>> optionsShown_;  // the tool and whether a crop rectangle showed
};

// Paints the canvas: the base fitted into the area, the ops, the op being drawn and the crop shade.
class _EditorPainter {
 public:
  explicit _EditorPainter(const _PhotoEditor& editor) : editor_(editor) {}
  void paint(QPainter& painter, QSizeF area, const QImage& fittedBase) const;

 private:
  const _PhotoEditor& editor_;
};

}  // namespace zv

Q_DECLARE_METATYPE(zv::PhotoResult)
