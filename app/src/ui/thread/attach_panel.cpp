/*
 * Decides what can be attached to a chat, shows the choices as a grid of badges, and picks and
 * shrinks the files to send. attachEntries builds the list for a thread, setEntries hands it to
 * the panel, _lay turns it into cells, and a click goes through choose to the callback given at
 * construction. File picking is separate from the panel: pickFiles uses the process-wide picker if
 * one is set and the host's file dialog if not. reducePhoto and the dialog report failure by
 * throwing, so their callers must be ready to catch.
 */
#include "ui/thread/attach_panel.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <stdexcept>

#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

bool isChannel(const ChatThread& thread) { return thread.type() == QLatin1String("channel"); }
bool isGroup(const ChatThread& thread) { return thread.type() == QLatin1String("group"); }
bool isDirect(const ChatThread& thread) { return thread.type() == QLatin1String("direct"); }

// One entry: a round gradient badge with the label centred under it.
class AttachCell : public QAbstractButton {
 public:
  AttachCell(const AttachEntry& entry, QWidget* parent) : QAbstractButton(parent), entry_(entry) {
    setObjectName(QStringLiteral("zvAttachEntry"));
    // Lets a cell be found by its entry id, as every cell shares the same object name.
    setProperty("entryId", entry.id);
    setText(entry.label);
    setToolTip(entry.label);
    setAccessibleName(entry.label);
    setCursor(Qt::PointingHandCursor);
    // _lay counts columns in steps of 96, which is this width plus the grid's spacing of 4, so the
    // two must change together.
    setFixedSize(92, 80);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the 92-pixel cell, the badge runs from x 23 to 69 and y 4 to 50; the label starts
    // below it at 54.
    const QRectF badge((width() - 46) / 2.0, 4, 46, 46);
    QLinearGradient fill(badge.topLeft(), badge.bottomRight());
    fill.setColorAt(0, entry_.colour.lighter(115));
    fill.setColorAt(1, entry_.colour.darker(115));
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? QBrush(entry_.colour.darker(130)) : QBrush(fill));
    painter.drawEllipse(badge);
    painter.setPen(Qt::white);
    painter.setFont(iconFont(entry_.icon, 20));
    painter.drawText(badge, Qt::AlignCenter, entry_.icon.text());
    painter.setPen(Zv::text());
    painter.setFont(zvFont(12));
    const QRectF label(0, 54, width(), height() - 54);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(entry_.label, Qt::ElideRight, width() - 4));
  }

 private:
  AttachEntry entry_;
};

// The static lives inside the function, so it is created on first use and does not depend on the
// start-up order of other files. It starts empty, which pickFiles reads as "use the dialog".
FilePicker& pickerHook() {
  static FilePicker picker;
  return picker;
}

QCoro::Task<QStringList> dialogPicker(PickKind kind) {
  const auto files = hostPlugin<FileSelectionPlugin>();
  // A host without the plugin is an error and not an empty pick, so callers can tell it from a
  // user who chose nothing.
  if (!files) throw std::runtime_error("no file selection is available");
  // Stays empty for kinds other than gallery and gif, so the dialog gets no name filter for them.
  QStringList filters;
  if (kind == PickKind::gallery)
    filters << zv::tr("Photos and videos", "Picha na video") +
                   QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.mp4 *.mov *.3gp *.webm *.mkv)");
  else if (kind == PickKind::gif)
    filters << QStringLiteral("GIF (*.gif)");
  co_return co_await files->openFiles(zv::tr("Choose a file", "Chagua faili"), filters, kind == PickKind::gallery);
}

}  // namespace

// Both the business flag and a non-empty id are required of the other person, so the shop entry is
// not offered without someone to open it for. Groups, channels and blocked chats are ruled out
// first.
bool isShopChat(const ChatThread& thread) {
  if (!isDirect(thread) || thread.blocked()) return false;
  const Json* other = thread.other();
  return other && isTrue(*other, "business") && !valueText(*other, "id").value_or(QString()).isEmpty();
}

// The order of the appends is the order on the panel, and the ids are what choose passes on, so an
// id must match its handler. A channel on desktop gets just document, gallery, gif, location and
// contact; elsewhere the camera is added. An official chat also loses the reminder, games and
// Pesa.
QList<AttachEntry> attachEntries(const ChatCore& core, const ChatThread& thread, bool desktop) {
  const bool channel = isChannel(thread), group = isGroup(thread), official = thread.official();
  QList<AttachEntry> entries;
  entries.append({QStringLiteral("document"), ZvIcon{0xf15b}, QStringLiteral("Document"), QColor(0x5b6cf0)});
  if (!desktop) entries.append({QStringLiteral("camera"), ZvIcon{0xf030}, zv::tr("Camera", "Kamera"), QColor(0xe0457b)});
  entries.append({QStringLiteral("gallery"), ZvIcon{0xf03e}, QStringLiteral("Gallery"), QColor(0x9b51e0)});
  entries.append({QStringLiteral("gif"), ZvIcon{0xf1c5}, QStringLiteral("GIF"), QColor(0xd4a017)});
  entries.append({QStringLiteral("location"), ZvIcon{0xf3c5}, QStringLiteral("Location"), QColor(0x27ae60)});
  entries.append({QStringLiteral("contact"), ZvIcon{0xf2bb, true}, QStringLiteral("Contact"), QColor(0x2d9cdb)});
  if (!channel) entries.append({QStringLiteral("poll"), ZvIcon{0xf681}, QStringLiteral("Poll"), QColor(0xf2994a)});
  if (!channel && !official && core.features().assistant)
    entries.append({QStringLiteral("reminder"), ZvIcon{0xf0f3}, zv::tr("Reminder", "Kikumbusho"), QColor(0x16a085)});
  if (group) entries.append({QStringLiteral("notice"), ZvIcon{0xf0a1}, zv::tr("Announcement", "Tangazo"), QColor(0xeb5757)});
  if (!channel && !official) entries.append({QStringLiteral("game"), ZvIcon{0xf11b}, zv::tr("Games", "Michezo"), QColor(0x6fcf97)});
  // Scheduling depends on sealedHere as well as on the chat type, so two direct chats can show
  // different panels.
  if (thread.sealedHere() && (isDirect(thread) || group))
    entries.append({QStringLiteral("schedule"), ZvIcon{0xf017, true}, zv::tr("Schedule", "Panga"), QColor(0x56ccf2)});
  if (!channel && !official) entries.append({QStringLiteral("pesa"), ZvIcon{0xf3d1}, QStringLiteral("Pesa"), QColor(0x219653)});
  if (isShopChat(thread)) entries.append({QStringLiteral("shop"), ZvIcon{0xf54e}, QStringLiteral("Duka"), QColor(0xbb6bd9)});
  if (group) entries.append({QStringLiteral("event"), ZvIcon{0xf274, true}, zv::tr("Event card", "Kadi ya tukio"), QColor(0xf2c94c)});
  if (!channel && walletOn(core)) entries.append({QStringLiteral("wallet"), ZvIcon{0xf555}, QStringLiteral("Wallet"), QColor(0x1abc9c)});
  return entries;
}

// The id "michango" serves both cases and only its label differs: a direct chat shows it as a
// money request, any other chat under its own name. A direct chat with debt gets send, michango
// and debt; a group with debt gets michango, split, mchezo and debt.
QList<ZvAction> pesaEntries(const ChatThread& thread, bool debt) {
  const bool direct = isDirect(thread);
  QList<ZvAction> entries;
  if (direct) entries.append({QStringLiteral("send"), ZvIcon{0xf1d8}, zv::tr("Send money", "Tuma pesa")});
  entries.append({QStringLiteral("michango"), ZvIcon{0xf4c0},
                  direct ? zv::tr("Request money", "Omba pesa") : QStringLiteral("Michango")});
  if (!direct) {
    entries.append({QStringLiteral("split"), ZvIcon{0xf543}, zv::tr("Split a bill", "Gawa bili")});
    entries.append({QStringLiteral("mchezo"), ZvIcon{0xf51e}, QStringLiteral("Mchezo")});
  }
  if (debt) entries.append({QStringLiteral("debt"), ZvIcon{0xf02d}, zv::tr("Daftari: write a debt", "Daftari: andika deni")});
  return entries;
}

// Goes by the text after the last dot, in lower case: "Report.PDF" is looked up as "pdf", and
// "a.tar.gz" as "gz", which is not in the table. Unlisted endings and names without a dot get
// application/octet-stream.
QString mimeOfName(const QString& name) {
  static const QHash<QString, QString> table = {
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"zip", "application/zip"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"apk", "application/vnd.android.package-archive"},
  };
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  return table.value(extension, QStringLiteral("application/octet-stream"));
}

// The endings are the same five video types the gallery filter in dialogPicker offers; a type
// added to one belongs in the other.
bool isVideoName(const QString& name) {
  const QString lower = name.toLower();
  for (const char* extension : {".mp4", ".mov", ".3gp", ".webm", ".mkv"})
    if (lower.endsWith(QLatin1String(extension))) return true;
  return false;
}

// Looks at the leading bytes and not at the file name, so a PNG named .jpg is still reported as
// PNG. A GIF is recognised only when gallery is true. Data of three bytes or fewer, and any other
// signature, is reported as JPEG.
QString photoMime(const QByteArray& bytes, bool gallery) {
  if (bytes.size() > 3) {
    const auto first = static_cast<unsigned char>(bytes[0]), second = static_cast<unsigned char>(bytes[1]);
    if (gallery && first == 0x47 && second == 0x49) return QStringLiteral("image/gif");
    if (first == 0x89 && second == 0x50) return QStringLiteral("image/png");
  }
  return QStringLiteral("image/jpeg");
}

// Only .mov and .webm get a type of their own; every other name is given video/mp4.
QString videoMime(const QString& name) {
  const QString lower = name.toLower();
  if (lower.endsWith(QLatin1String(".mov"))) return QStringLiteral("video/quicktime");
  if (lower.endsWith(QLatin1String(".webm"))) return QStringLiteral("video/webm");
  return QStringLiteral("video/mp4");
}

// A count of zero adds no part, so the joining word appears only when both kinds are present: 2
// and 1 give "2 photos and 1 video", 0 and 3 give "3 videos", and 0 and 0 give an empty text.
QString gallerySummary(int photos, int videos) {
  QStringList parts;
  if (photos == 1) parts << zv::tr("1 photo", "picha 1");
  else if (photos > 1) parts << zv::tr("%1 photos", "picha %1").arg(photos);
  if (videos == 1) parts << zv::tr("1 video", "video 1");
  else if (videos > 1) parts << zv::tr("%1 videos", "video %1").arg(videos);
  return parts.join(zv::tr(" and ", " na "));
}

// Replaces the picker for the whole process; setting an empty one brings the dialog back.
void setFilePicker(FilePicker picker) { pickerHook() = std::move(picker); }

QCoro::Task<QStringList> pickFiles(QWidget* context, PickKind kind) {
  if (pickerHook()) return pickerHook()(context, kind);
  return dialogPicker(kind);
}

// Returns the photo re-encoded with its longer side at most maxSide: 4000 x 3000 with a limit of
// 1600 becomes 1600 x 1200, and a smaller photo is not enlarged. Throws a message in the user's
// language when the file cannot be read, decoded or written.
PickedFile reducePhoto(const QString& path, int quality, int maxSide) {
  PickedFile picked{QFileInfo(path).fileName(), {}, false};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(zv::tr("This file could not be read.", "Faili hili halikuweza kusomwa.").toStdString());
  QByteArray bytes = file.readAll();
  const QString mime = photoMime(bytes, true);
  // A GIF keeps its frames: it is sent as it is.
  if (mime == QLatin1String("image/gif")) {
    picked.bytes = std::move(bytes);
    return picked;
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The rotation is applied to the pixels because the re-encoded picture no longer carries the
  // original's orientation mark.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) throw std::runtime_error(zv::tr("This picture could not be opened.", "Picha hii haikuweza kufunguliwa.").toStdString());
  if (std::max(image.width(), image.height()) > maxSide)
    image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray out;
  QBuffer target(&out);
  target.open(QIODevice::WriteOnly);
  // PNG stays PNG so its transparency survives; everything else that can be decoded is written as
  // JPEG, and quality applies only there.
  const bool png = mime == QLatin1String("image/png");
  QImageWriter writer(&target, png ? "png" : "jpeg");
  if (!png) writer.setQuality(quality);
  // JPEG has no transparency, so the alpha channel is dropped before writing.
  if (!png && image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);
  if (!writer.write(image)) throw std::runtime_error(zv::tr("This picture could not be opened.", "Picha hii haikuweza kufunguliwa.").toStdString());
  picked.bytes = std::move(out);
  return picked;
}

AttachPanel::AttachPanel(std::function<void(QString)> onChoose, QWidget* parent)
    : QWidget(parent), onChoose_(std::move(onChoose)) {
  setObjectName(QStringLiteral("zvAttachPanel"));
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(8, 10, 8, 10);
  grid_->setSpacing(4);
}

// Skips the rebuild when ids and labels match in order, so cells survive a repeated call; a change
// of icon or colour alone does not count. Otherwise columns_ is zeroed, because _lay returns early
// when the column count is unchanged and would keep the old cells.
void AttachPanel::setEntries(const QList<AttachEntry>& entries) {
  bool same = entries.size() == entries_.size();
  for (qsizetype i = 0; same && i < entries.size(); ++i)
    same = entries[i].id == entries_[i].id && entries[i].label == entries_[i].label;
  if (same && columns_ > 0) return;
  entries_ = entries;
  columns_ = 0;
  _lay();
}

// Only an id now on the panel reaches the callback; an unknown id, or a panel without a callback,
// does nothing.
void AttachPanel::choose(const QString& id) {
  for (const AttachEntry& entry : entries_)
    if (entry.id == id && onChoose_) {
      onChoose_(id);
      return;
    }
}

void AttachPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Runs on every resize, but the cells are rebuilt only when the number of columns changes.
  _lay();
}

void AttachPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Zv::panel());
  painter.setPen(Zv::border());
  painter.drawLine(rect().topLeft(), rect().topRight());
}

void AttachPanel::_lay() {
  // The entries flow left to right and wrap: as many 92-pixel cells as the width holds.
  const int columns = std::max(1, (width() - 16) / 96);
  if (columns == columns_) return;
  columns_ = columns;
  // takeAt hands the layout item to the caller and leaves its widget alive, so both are deleted
  // here.
  while (QLayoutItem* item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    auto* cell = new AttachCell(entries_[i], this);
    // The click handler holds a copy of the id, not a reference into entries_, which setEntries
    // may replace.
    const QString id = entries_[i].id;
    connect(cell, &QAbstractButton::clicked, this, [this, id] { choose(id); });
    // Row and column come from the index: with 4 columns, entry 5 lands in row 1, column 1,
    // counting from zero.
    grid_->addWidget(cell, int(i / columns), int(i % columns), Qt::AlignLeft | Qt::AlignTop);
  }
  grid_->setColumnStretch(columns, 1);
}

// Handles only the entries that have a screen of their own here; for any other id it returns
// without opening anything. The core, thread and id are taken by value, so they stay valid while
// the coroutine is suspended.
QCoro::Task<> openAttachScreen(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread, QString id) {
  static const QHash<QString, QString> screens = {{QStringLiteral("game"), neighbour::startGame},
                                                  {QStringLiteral("event"), neighbour::createEvent},
                                                  {QStringLiteral("shop"), neighbour::shop}};
  const QString name = screens.value(id);
  if (name.isEmpty()) co_return;
  NeighbourArgs args{std::move(core), std::move(thread), std::nullopt, {}};
  co_await openNeighbour(context, name, std::move(args));
}

}  // namespace zv
