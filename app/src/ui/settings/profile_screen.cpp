/*
 * Edits the user's names, about text and photo, and sends them together in one post. Typing is
 * written to first_, last_ and about_ at once, so rebuild() can replace the widgets and fill them
 * again from the members. photo_ has three states: unset leaves the server's picture alone, empty
 * means removed, and anything else is the data URL of a new picture. A picked file goes from
 * _pick() through prepareProfilePhoto() on the work pool to takePhoto(), and stays in memory until
 * _save().
 */
#include "ui/settings/profile_screen.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "chat/desktop_alerts.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/account/account_parts.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/settings/settings_parts.h"
#include "base/work_pool.h"

namespace zv {

namespace {

constexpr int kPictureSide = 110;
// The longest side, in pixels, of the photo that is sent; smaller pictures are not enlarged.
constexpr int kPhotoSide = 512;
constexpr int kPhotoQuality = 82;
constexpr int kNameMax = 60;
constexpr int kAboutMax = 140;
// Pictures with more pixels than this are not decoded.
constexpr qint64 kPhotoPixelsMax = 100LL * 1000 * 1000;

QString unusablePhotoText() {
  return zv::tr("This photo cannot be used. Choose a JPG or PNG picture.",
                "Picha hii haiwezi kutumika. Chagua picha ya JPG au PNG.");
}

QString tooBigPhotoText() {
  return zv::tr("This photo is too big. Choose another one.", "Picha hii ni kubwa mno. Chagua nyingine.");
}

// Scales until the shorter side fits, then cuts the middle out. A 512 by 256 image with side 110
// becomes 220 by 110 and is cut from x = 55. A null image or a side below 1 gives a null image.
QImage squareCover(const QImage& image, int side) {
  if (image.isNull() || side < 1) return {};
  const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
}

}  // namespace

QString profilePhotoDataUrl(const QByteArray& bytes) {
  // Tells PNG by the first two bytes of its signature and labels everything else JPEG, as the
  // output of prepareProfilePhoto() is. The size test keeps the indexing in range.
  const bool png = bytes.size() >= 4 && quint8(bytes[0]) == 0x89 && quint8(bytes[1]) == 0x50;
  return QStringLiteral("data:image/") + (png ? QStringLiteral("png") : QStringLiteral("jpeg")) +
         QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

// Runs on a worker thread, so it touches no widgets and hands everything back in the result. The
// cheap checks come first: file size before reading, pixel count before decoding.
PreparedPhoto prepareProfilePhoto(const QString& path, int previewSide) {
  PreparedPhoto out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    out.problem = PreparedPhoto::Problem::Unusable;
    return out;
  }
  if (file.size() > kProfilePhotoFileMax) {
    out.problem = PreparedPhoto::Problem::TooBig;
    return out;
  }
  QByteArray bytes = file.readAll();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Applies the rotation stored in the file, since the JPEG written below does not carry that tag.
  // The scaled size set later refers to the unrotated picture, which does no harm as the limit is
  // square: 4000 by 3000 decodes at 512 by 384 and turns into 384 by 512.
  reader.setAutoTransform(true);
  // Usually known from the header without decoding; it is invalid when the format cannot tell.
  const QSize full = reader.size();
  // The product is taken in 64 bits, as 70000 by 70000 would overflow an int. A 12000 by 9000
  // picture has 108 million pixels and is refused.
  if (full.isValid() && qint64(full.width()) * full.height() > kPhotoPixelsMax) {
    out.problem = PreparedPhoto::Problem::TooBig;
    return out;
  }
  // Large pictures decode straight at the size they are sent at.
  if (full.isValid() && (full.width() > kPhotoSide || full.height() > kPhotoSide))
    reader.setScaledSize(full.scaled(kPhotoSide, kPhotoSide, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) {
    out.problem = PreparedPhoto::Problem::Unusable;
    return out;
  }
  // Catches pictures whose size was not known before decoding, for which no scaled size was set.
  if (image.width() > kPhotoSide || image.height() > kPhotoSide)
    image = image.scaled(kPhotoSide, kPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // JPEG has no transparency: see-through parts become white.
  QImage flat(image.size(), QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, so it must be filled before drawing on it.
  flat.fill(Qt::white);
  {
    // The inner block ends the painter before the image is read by the writer.
    QPainter p(&flat);
    p.drawImage(0, 0, image);
  }
  QBuffer encoded(&out.bytes);
  encoded.open(QIODevice::WriteOnly);
  QImageWriter writer(&encoded, "jpeg");
  writer.setQuality(kPhotoQuality);
  if (!writer.write(flat)) {
    // The writer fills out.bytes directly, so a failed write could leave part of a picture there.
    out.bytes.clear();
    out.problem = PreparedPhoto::Problem::Unusable;
    return out;
  }
  // Made from the flattened image, so the preview shows the same white background as the photo
  // sent.
  out.preview = squareCover(flat, previewSide);
  return out;
}

// The round picture: the picked photo, or the avatar; a camera badge on its lower right edge.
class ProfilePicture : public ZvPressable {
 public:
  // The avatar covers the whole button and lets the mouse through, so that clicks reach the button
  // itself.
  ProfilePicture(Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvProfilePicture");
    setFixedSize(kPictureSide, kPictureSide);
    avatar_ = new ZvAvatar(AvatarInfo{}, this);
    avatar_->setObjectName("zvProfileAvatar");
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->setGeometry(rect());
  }
  ZvAvatar* avatar() const { return avatar_; }
  void setPhoto(const QImage& photo) {
    photo_ = photo;
    // Child widgets are drawn over their parent, so the avatar must be hidden for the photo
    // painted by this widget to be seen. A null photo brings it back.
    avatar_->setVisible(photo.isNull());
    update();
  }
  bool showsPhoto() const { return !photo_.isNull(); }

 protected:
  // Draws the picked photo, clipped to a circle. The badge is not drawn here, because the avatar
  // child would cover it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!photo_.isNull()) {
      QPainterPath circle;
      circle.addEllipse(QRectF(rect()));
      p.setClipPath(circle);
      p.drawImage(QRectF(rect()), photo_);
      p.setClipping(false);
    }
  }
  void paintBadge(QPainter& p) const {
    // On the 110 pixel picture the badge spans 76 to 108; its 3 pixel ring reaches 1.5 further and
    // still fits.
    const QRectF badge(width() - 34, height() - 34, 32, 32);
    p.setPen(QPen(Zv::panel(), 3));
    p.setBrush(Zv::gold());
    p.drawEllipse(badge);
    paintIcon(p, badge, icons::camera, 13, Qt::white);
  }
 private:
  friend class ProfilePictureBadge;
  ZvAvatar* avatar_;
  QImage photo_;
};

// The camera badge, a child above the avatar.
class ProfilePictureBadge : public QWidget {
 public:
  explicit ProfilePictureBadge(ProfilePicture* picture) : QWidget(picture), picture_(picture) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The area is copied once, which is enough because the picture has a fixed size.
    setGeometry(picture->rect());
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    picture_->paintBadge(p);
  }

 private:
  ProfilePicture* picture_;
};

ProfileScreen::ProfileScreen(std::shared_ptr<ChatCore> core, ProfilePhotoPicker picker, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), picker_(picker ? std::move(picker) : ProfilePhotoPicker(pickPhotoFile)) {
  setObjectName("zvProfileScreen");
  // The members are filled before build(), which creates the fields from them.
  const Json& me = core_->me();
  first_ = text(me, "first_name").value_or(QString());
  last_ = text(me, "last_name").value_or(QString());
  about_ = text(me, "about").value_or(QString());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  build();
}

// The chosen photo, the error and the saving state live outside content_, and the refresh() that
// ends build() puts them back on the new widgets.
void ProfileScreen::rebuild() {
  delete content_;
  build();
}

void ProfileScreen::build() {
  // Everything hangs on one inner widget, so that a rebuild replaces it whole.
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  QVBoxLayout* column = settingsPageFrame(content_, zv::tr("Edit profile", "Hariri wasifu"), [this] { finish(); });

  picture_ = new ProfilePicture([this] { launch(_photoMenu()); }, nullptr);
  new ProfilePictureBadge(picture_);
  column->addWidget(picture_, 0, Qt::AlignHCenter);
  auto* change = new SettingsTextButton({}, zv::tr("Change photo", "Badilisha picha"), Zv::gold(),
                                        [this] { launch(_photoMenu()); });
  change->setObjectName("zvChangePhoto");
  column->addWidget(change, 0, Qt::AlignHCenter);

  auto field = [&](const QString& label, QWidget* edit) {
    auto* title = settingsLabel(label, zvFont(13, QFont::DemiBold), Zv::muted());
    title->setBuddy(edit);
    column->addSpacing(4);
    column->addWidget(title);
    column->addWidget(edit);
  };
  firstField_ = new QLineEdit(first_);
  firstField_->setObjectName("zvFirstName");
  lastField_ = new QLineEdit(last_);
  lastField_->setObjectName("zvLastName");
  for (QLineEdit* edit : {firstField_, lastField_}) {
    limitField(edit, kNameMax);
    edit->setMinimumHeight(44);
    edit->setFont(zvFont(15));
  }
  field(zv::tr("First name", "Jina la kwanza"), firstField_);
  field(zv::tr("Last name", "Jina la mwisho"), lastField_);
  // Connected once the first text is in place: refresh() uses the error label and the save button,
  // which are created further down, so a change signal must not arrive before then.
  connect(firstField_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    first_ = typed;
    refresh();
  });
  connect(lastField_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    last_ = typed;
    refresh();
  });

  aboutField_ = new QPlainTextEdit(about_);
  aboutField_->setObjectName("zvAbout");
  aboutField_->setFont(zvFont(15));
  aboutField_->setTabChangesFocus(true);
  // Keeps the box between one and three lines high: with a line spacing of 18 that is 38 to 74
  // pixels.
  const int line = QFontMetrics(aboutField_->font()).lineSpacing();
  aboutField_->setMinimumHeight(line + 20);
  aboutField_->setMaximumHeight(3 * line + 20);
  field(zv::tr("About", "Kuhusu"), aboutField_);
  limitField(aboutField_, kAboutMax);
  // No refresh() here, since nothing it updates depends on the about text.
  connect(aboutField_, &QPlainTextEdit::textChanged, this, [this] { about_ = aboutField_->toPlainText(); });

  column->addSpacing(6);
  column->addWidget(settingsLabel(zv::tr("Phone number", "Namba ya simu"), zvFont(13, QFont::DemiBold), Zv::muted()));
  // Shown as a plain label: the number is not edited here and _save() does not send it.
  auto* phone = settingsLabel(text(core_->me(), "phone").value_or(QString()), zvFont(15), Zv::text());
  phone->setObjectName("zvProfilePhone");
  column->addWidget(phone);

  errorLabel_ = settingsLabel(QString(), zvFont(13.5), Zv::bad());
  errorLabel_->setObjectName("zvProfileError");
  column->addWidget(errorLabel_);
  column->addSpacing(8);
  saveButton_ = new BrandButton(zv::tr("Save", "Hifadhi"), [this] { launch(_save()); });
  saveButton_->setObjectName("zvSaveButton");
  column->addWidget(saveButton_);
  column->addStretch();
  refresh();
}

// Brings the picture, the error line and the save button in line with the members. It does nothing
// before the first build(), when the widgets do not exist.
void ProfileScreen::refresh() {
  if (!picture_) return;
  const Json& me = core_->me();
  std::optional<QString> address = text(me, "avatar_url");
  // An empty photo_ means removed, so the server's address is held back and the avatar shows as it
  // will without a picture.
  if (photo_ && photo_->isEmpty()) address.reset();
  const QString name = first_ + QLatin1Char(' ') + last_;
  keepAvatar(picture_->avatar(), AvatarInfo{core_->userId(), name, address, core_->apiHandle(), kPictureSide});
  picture_->setPhoto(photo_ && !photo_->isEmpty() ? preview_ : QImage());
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
  saveButton_->setBusy(saving_);
}

void ProfileScreen::setError(const QString& text) {
  error_ = text;
  refresh();
}

// Removal is offered for a newly picked photo, or for a server picture not yet marked as removed.
// After removePhoto() photo_ is set but empty, both tests fail and the entry disappears.
QList<ZvAction> ProfileScreen::photoActions() const {
  QList<ZvAction> actions{{"gallery", icons::images, zv::tr("Choose a photo", "Chagua picha")}};
  if (!kDesktop()) actions.append({"camera", icons::camera, zv::tr("Take a photo", "Piga picha")});
  const bool picked = photo_ && !photo_->isEmpty();
  const bool onServer = text(core_->me(), "avatar_url").has_value() && !(photo_ && photo_->isEmpty());
  if (picked || onServer) actions.append({"remove", icons::trash, zv::tr("Remove photo", "Ondoa picha"), true});
  return actions;
}

QCoro::Task<> ProfileScreen::_photoMenu() {
  QPointer<ProfileScreen> self(this);
  ZvActionsOptions options;
  // On a wide window the menu opens under the picture.
  if (picture_) options.at = picture_->mapToGlobal(QPoint(0, picture_->height() + 6));
  const std::optional<QString> choice = co_await showZvActions(this, photoActions(), options);
  // The page may be gone after the wait, so the work goes on through self; no choice means the
  // menu was dismissed.
  if (!self || !choice) co_return;
  // There is no camera here: a picture from the camera is a picture file too.
  if (*choice == QLatin1String("gallery") || *choice == QLatin1String("camera")) {
    co_await self->_pick();
  } else if (*choice == QLatin1String("remove")) {
    self->removePhoto();
  }
}

QCoro::Task<> ProfileScreen::_pick() {
  QPointer<ProfileScreen> self(this);
  std::optional<QString> path;
  try {
    path = co_await picker_();
  } catch (const std::exception&) {
    if (self) self->setError(unusablePhotoText());
    co_return;
  }
  // Cancelling leaves the earlier photo and any error message as they were.
  if (!self || !path || path->isEmpty()) co_return;
  // The preview is made in device pixels to stay sharp: 110 at a ratio of 1.25 is 137.5, rounded
  // up to 138. The ratio is read here because the worker must not touch the widget.
  const int side = qCeil(kPictureSide * devicePixelRatioF());
  // Reading, decoding and encoding happen off the GUI thread, and the path is copied for the
  // worker.
  const PreparedPhoto ready = co_await QtConcurrent::run(&workPool(), prepareProfilePhoto, *path, side);
  if (!self) co_return;
  switch (ready.problem) {
    case PreparedPhoto::Problem::TooBig:
      self->setError(tooBigPhotoText());
      co_return;
    case PreparedPhoto::Problem::Unusable:
      self->setError(unusablePhotoText());
      co_return;
    case PreparedPhoto::Problem::None:
      break;
  }
  self->takePhoto(profilePhotoDataUrl(ready.bytes), ready.preview);
}

void ProfileScreen::takePhoto(const QString& dataUrl, const QImage& preview) {
  // The limit is on the data URL, not the JPEG: base64 turns 3 bytes into 4 characters, so 300000
  // bytes become 400000 characters plus the prefix. A refused photo leaves the earlier choice in
  // place.
  if (dataUrl.size() > kProfilePhotoUrlMax) {
    setError(tooBigPhotoText());
    return;
  }
  photo_ = dataUrl;
  preview_ = preview;
  // Clears any earlier message and, through refresh(), shows the new preview.
  setError(QString());
}

void ProfileScreen::removePhoto() {
  // Sets an empty string and does not reset the optional: _save() then sends an empty avatar,
  // while an unset one would leave the picture unchanged.
  photo_ = QString();
  preview_ = QImage();
  refresh();
}

QCoro::Task<> ProfileScreen::_save() {
  // A second press while a post is under way is ignored, so saving_ has to be cleared on each way
  // out after the post.
  if (saving_) co_return;
  // The first name is the one required field, and spaces alone do not count. Trimming affects what
  // is sent, not what stands in the fields.
  const QString first = first_.trimmed();
  if (first.isEmpty()) {
    setError(zv::tr("Write your first name.", "Andika jina lako la kwanza."));
    co_return;
  }
  saving_ = true;
  setError(QString());
  LayerSend sending(this);
  Json body = Json::object();
  body["first_name"] = first.toStdString();
  body["last_name"] = last_.trimmed().toStdString();
  body["about"] = about_.trimmed().toStdString();
  // The key is left out when the photo was not touched, which keeps a change of name from
  // resending the picture.
  if (photo_) body["avatar"] = photo_->toStdString();
  QPointer<ProfileScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("profile"), std::move(body));
    // Done before the page is checked, so the core gets the saved profile even when the page was
    // closed during the post.
    if (const auto me = reply.find("me"); me != reply.end() && me->is_object()) core->setMe(*me);
    if (!self) co_return;
    self->saving_ = false;
    // Closes the page with true as its result, telling the opener that something was saved.
    self->finish(true);
  } catch (const ApiException& e) {
    if (!self) co_return;
    self->saving_ = false;
    self->setError(e.message());
  } catch (...) {
    // Other exceptions free the button first, or saving_ would block further attempts, and then
    // travel on to the caller.
    if (self) {
      self->saving_ = false;
      self->refresh();
    }
    throw;
  }
}

}  // namespace zv
