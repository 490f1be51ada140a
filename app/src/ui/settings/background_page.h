#pragma once
// The chat background page: patterns, colours or the user's own photo, previewed and saved as the chat look.
#include <functional>
#include <optional>

#include "net/json.h"
#include "ui/kit/frame.h"

class QSlider;
class QVBoxLayout;

namespace zv {

class ChatWallpaper;

// Asks the user for a picture file; nothing when they cancel.
using PhotoPicker = std::function<QCoro::Task<std::optional<QString>>()>;

class ChatBackgroundScreen : public ZvPage {
  Q_OBJECT
 public:
  // The picker defaults to the host's file selection.
  explicit ChatBackgroundScreen(PhotoPicker picker = {}, QWidget* parent = nullptr);
  // The working copy of the look; only saving makes it the app's look.
  const Json& pick() const { return pick_; }
  void choosePattern(const QString& kind);
  void chooseColor(const QString& hex);
  void setDim(double dim);
  void rebuild() override;
  // The two save controls and the photo row run these.
  QCoro::Task<> _photo();
  QCoro::Task<> _save();

  static const QStringList& patterns();
  static const QStringList& swatches();

 private:
  void build();
  QWidget* topBar();
  QWidget* darkenRow();
  void refresh();

  PhotoPicker picker_;
  Json pick_;
  QWidget* content_ = nullptr;
  ChatWallpaper* preview_ = nullptr;
  QWidget* dimRow_ = nullptr;
  QSlider* dimSlider_ = nullptr;
};

}  // namespace zv
