#pragma once
// Posting a status item: words on one of six gradients, or a photo with a caption. One status_post;
// its reply's list becomes the engine's statuses and the page closes with true.
#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zv {

class RoundAction;
class ToolButton;
class ZvIconButton;

// Registers the composer and the viewer under their neighbour names (the status row opens them).
void useStatusScreens();

// Gives the path of a picked picture, none when the user picked nothing; throws when picking failed.
using StatusPhotoPicker = std::function<QCoro::Task<std::optional<QString>>()>;
// The host's file dialog with a picture filter.
QCoro::Task<std::optional<QString>> pickStatusPhotoFromHost();

// What a picked file gave: the bytes, a refusal, or nothing usable.
struct StatusPicked {
  enum class Outcome { Taken, Png, TooBig, Unusable };
  Outcome outcome = Outcome::Unusable;
  QByteArray bytes;
};
// Reads a picked file (on a worker): its first bytes and size decide before the whole is read.
StatusPicked readStatusPhoto(const QString& path);

class AddStatusScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit AddStatusScreen(std::shared_ptr<ChatCore> core, StatusPhotoPicker picker = {}, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _pick();
  QCoro::Task<> _post();
  // Keeps picked bytes as the photo (the refusals of a pick are checked before).
  void takePhoto(QByteArray bytes);
  void removePhoto();
  void chooseBackground(int index);

  QPlainTextEdit* textField() const { return text_; }
  QLineEdit* captionField() const { return caption_; }
  RoundAction* postButton() const { return post_; }
  ToolButton* removeButton() const { return remove_; }
  const std::optional<QByteArray>& photo() const { return photo_; }
  int backgroundIndex() const { return background_; }
  bool posting() const { return posting_; }
  bool photoForm() const { return photo_.has_value(); }
  QWidget* swatches() const { return swatches_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _redraw();
  void _decodePreview();
  QCoro::Task<> _previewOf(QByteArray bytes, int maxSide, quint64 generation);

  std::shared_ptr<ChatCore> core_;
  StatusPhotoPicker picker_;
  QPlainTextEdit* text_;
  QLineEdit* caption_;
  int background_ = 0;
  std::optional<QByteArray> photo_;
  bool posting_ = false;
  QImage preview_;
  quint64 previewGeneration_ = 0;

  ToolButton* remove_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* captionCounter_ = nullptr;
  QWidget* photoView_ = nullptr;
  QWidget* captionRow_ = nullptr;
  QWidget* swatches_ = nullptr;
  ZvIconButton* gallery_ = nullptr;
  RoundAction* post_ = nullptr;
};

}  // namespace zv
