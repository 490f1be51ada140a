#pragma once
// The attach panel above the composer: the doors from a chat to documents, pictures, GIFs, polls,
// contacts, money, the shop, event cards and the wallet. Also the rules the panel's sends follow.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/icons.h"
#include "ui/kit/windows.h"

class QGridLayout;

namespace zv {

struct AttachEntry {
  QString id;
  ZvIcon icon;
  QString label;
  QColor colour;
};

// A direct chat with a business that has an id, not blocked.
bool isShopChat(const ChatThread& thread);
// The panel's entries for the chat, in order; `desktop` leaves the camera out.
QList<AttachEntry> attachEntries(const ChatCore& core, const ChatThread& thread, bool desktop);
// The money menu's entries; `debt`: the user has a business profile and the chat allows a debt.
QList<ZvAction> pesaEntries(const ChatThread& thread, bool debt);

// Limits of the media sends.
inline constexpr qint64 kMaxAttachBytes = 41943040;
inline constexpr int kMaxGalleryItems = 30;

// The mime type of a document by its name's extension.
QString mimeOfName(const QString& name);
// A gallery item is a video by its name.
bool isVideoName(const QString& name);
// A picture's mime type by its first bytes; GIF only counts for gallery items.
QString photoMime(const QByteArray& bytes, bool gallery);
// A gallery video's mime type by its name.
QString videoMime(const QString& name);
// "2 photos and 1 video" / "picha 2 na video 1".
QString gallerySummary(int photos, int videos);

// A picked file: its name and bytes (empty when it could not be read).
struct PickedFile {
  QString name;
  QByteArray bytes;
  bool video = false;
};
enum class PickKind { gallery, document, gif };
// Gives the chosen file paths (none when the user cancels). Tests put their own in.
using FilePicker = std::function<QCoro::Task<QStringList>(QWidget* context, PickKind kind)>;
void setFilePicker(FilePicker picker);
QCoro::Task<QStringList> pickFiles(QWidget* context, PickKind kind);
// Reads a picture for sending: turned upright and reduced to `maxSide` on a worker; a PNG stays PNG and a
// GIF is not touched. Throws a plain failure for an unreadable or undecodable file.
PickedFile reducePhoto(const QString& path, int quality, int maxSide);

class AttachPanel : public QWidget {
  Q_OBJECT
 public:
  explicit AttachPanel(std::function<void(QString)> onChoose, QWidget* parent = nullptr);
  void setEntries(const QList<AttachEntry>& entries);
  const QList<AttachEntry>& entries() const { return entries_; }
  // Presses the entry of an id, as a tap does.
  void choose(const QString& id);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _lay();
  std::function<void(QString)> onChoose_;
  QList<AttachEntry> entries_;
  QGridLayout* grid_;
  int columns_ = 0;
};

// The screens the panel opens without sending: "event", "wallet", "shop" (with the other person's id) and
// "game". Waits until the screen closes.
QCoro::Task<> openAttachScreen(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread, QString id);

}  // namespace zv
