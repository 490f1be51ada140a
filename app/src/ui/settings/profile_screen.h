#pragma once
// The profile editor: first and last name, the about text and the photo; the phone number is shown.
// It closes with true after a successful save.
#include <QImage>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/frame.h"
#include "ui/kit/windows.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zv {

class BrandButton;
class ChatCore;

// Asks the user for a picture file; nothing when they cancel.
using ProfilePhotoPicker = std::function<QCoro::Task<std::optional<QString>>()>;

// The longest data URL a photo may travel as.
inline constexpr int kProfilePhotoUrlMax = 600000;
// Files larger than this are not read at all.
inline constexpr qint64 kProfilePhotoFileMax = 40 * 1024 * 1024;

// "data:image/png;base64,..." for bytes that start 0x89 0x50 (4 bytes at least), else "data:image/jpeg;...".
QString profilePhotoDataUrl(const QByteArray& bytes);

// A picked picture made ready to send, or why it cannot be used.
struct PreparedPhoto {
  enum class Problem { None, Unusable, TooBig };
  Problem problem = Problem::None;
  QByteArray bytes;  // JPEG, at most 512 x 512, quality 82
  QImage preview;    // the picture cropped to a square, for the round preview
};
// Reads, decodes and scales a picture file; runs on a worker.
PreparedPhoto prepareProfilePhoto(const QString& path, int previewSide);

class ProfilePicture;

class ProfileScreen : public ZvPage {
  Q_OBJECT
 public:
  // The picker defaults to the desktop's file dialog.
  explicit ProfileScreen(std::shared_ptr<ChatCore> core, ProfilePhotoPicker picker = {}, QWidget* parent = nullptr);

  // The photo to send: none = unchanged, "" = remove, else the data URL.
  const std::optional<QString>& newPhoto() const { return photo_; }
  const QString& error() const { return error_; }
  bool saving() const { return saving_; }

  // The entries of the photo menu as things stand.
  QList<ZvAction> photoActions() const;
  QCoro::Task<> _photoMenu();
  // Asks the picker for a file and takes it as the new photo.
  QCoro::Task<> _pick();
  // Takes a data URL (with its preview) as the new photo, or refuses it when too long.
  void takePhoto(const QString& dataUrl, const QImage& preview);
  void removePhoto();
  QCoro::Task<> _save();
  void rebuild() override;

 private:
  void build();
  void refresh();
  void setError(const QString& text);

  std::shared_ptr<ChatCore> core_;
  ProfilePhotoPicker picker_;
  std::optional<QString> photo_;
  QImage preview_;
  bool saving_ = false;
  QString error_;
  // Typed texts survive a rebuild.
  QString first_, last_, about_;
  QWidget* content_ = nullptr;
  ProfilePicture* picture_ = nullptr;
  QLineEdit* firstField_ = nullptr;
  QLineEdit* lastField_ = nullptr;
  QPlainTextEdit* aboutField_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  BrandButton* saveButton_ = nullptr;
};

}  // namespace zv
