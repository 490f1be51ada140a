/*
 * Shows a document message as one row and, on a left click, fetches its bytes, gets a local file
 * path for them and hands that path to the desktop. The click runs from mouseReleaseEvent()
 * through open() into the coroutine _open(), which sets the busy state, waits twice and then
 * clears it. While busy_ is set, open() returns at once, so two opens of one card do not overlap.
 * A setMessage() during an open changes the row, but the open goes on with the media it started
 * with.
 */
#include "ui/thread/cards/file_card.h"

#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "chat/desktop_alerts.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "ui/kit/frame.h"
#include "ui/kit/card_parts.h"

namespace zv {
namespace {

constexpr ZvIcon kFileDocumentIcon{0xf15b, true};  // file
constexpr ZvIcon kFileDownloadIcon{0xf019};

// A message without media gives an empty ChatMedia, so the row can still be filled; open() tests
// the media itself before _open() dereferences it.
ChatMedia fileMediaOf(const ChatMessage& message) { return message.media.value_or(ChatMedia{}); }

}  // namespace

FileCard::FileCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool own, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), message_(std::move(message)), own_(own) {
  setObjectName("zvFileCard");
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 2, 0, 2);
  const ChatMedia media = fileMediaOf(message_);
  row_ = _cardRow(Gradient{QColor(0xFF7C5CFF), QColor(0xFFA855F7)}, kFileDocumentIcon, own_,
                  fileSubLine(media.name, media.size), media.name, kFileDownloadIcon, 15, this);
  column->addWidget(row_);
}

// The 4 are the column's top and bottom margins, 2 each.
QSize FileCard::sizeHint() const { return row_->sizeHint() + QSize(0, 4); }

void FileCard::setMessage(ChatMessage message) {
  message_ = std::move(message);
  const ChatMedia media = fileMediaOf(message_);
  row_->setTexts(media.name, fileSubLine(media.name, media.size));
}

void FileCard::setBusy(bool busy) {
  busy_ = busy;
  setEnabled(!busy);
  row_->setSpinning(busy);
}

void FileCard::open() {
  if (busy_ || !message_.media) return;
  launch(_open());
}

void FileCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
}

QCoro::Task<> FileCard::_open() {
  QPointer<FileCard> self(this);
  // Copied before the first wait: the card may be destroyed or given another message while the
  // coroutine is suspended, so later steps use these locals and test self before touching the
  // card.
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const ChatMedia media = *message_.media;
  setBusy(true);
  QString path;
  try {
    const QByteArray bytes = co_await core->openMedia(thread, media);
    path = co_await _openedFile(media.name, bytes);
    const auto opener = hostPlugin<UrlOpenerPlugin>();
    // The opener says no when the desktop has no program for the file's kind.
    const bool opened = opener && opener->open(QUrl::fromLocalFile(path));
    if (!opened && self)
      _say(self, kDesktop() ? zv::tr("No program on this computer opens this kind of file.",
                                     "Hakuna programu kwenye kompyuta hii inayofungua faili la aina hii.")
                            : zv::tr("No app on this phone opens this kind of file.",
                                     "Hakuna app kwenye simu hii inayofungua faili la aina hii."));
  } catch (const ApiException& error) {
    if (self) _say(self, error.message());
  } catch (...) {
    if (self) _say(self, zv::tr("This file could not be opened.", "Faili hili halikuweza kufunguliwa."));
  }
  if (!self) co_return;
  // Cleared before the signal, so a slot may call open() again. The path is still sent when no
  // program took the file.
  self->setBusy(false);
  emit self->opened(path);
}

}  // namespace zv
