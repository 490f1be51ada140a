// The attach panel's flows of the conversation pane: media, polls, contacts, money and the shop.
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/async.h"
#include "net/data_saver.h"
#include "chat/desktop_alerts.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "shop/business.h"
#include "ui/kit/controls.h"
#include "ui/thread/stickers/gif_picker.h"
#include "ui/thread/cards/contact_card.h"
#include "ui/thread/cards/poll_card.h"
#include "ui/kit/neighbours.h"
#include "ui/thread/cards/notice_card.h"
#include "ui/tools/schedule_screens.h"
#include "ui/thread/attach_panel.h"
#include "tools/live_shares.h"
#include "ui/thread/composer.h"
#include "ui/thread/share_location.h"
#include "ui/thread/thread_attach.h"
#include "ui/kit/tokens.h"
#include "base/work_pool.h"

namespace zv {
namespace {

// Whether the user has a business profile; any failure counts as no.
QCoro::Task<bool> hasBusiness(std::shared_ptr<ChatCore> core) {
  // An answer already known, yes or no, is used as it is; only an unknown one waits for
  // myBusiness.
  if (const std::optional<bool> known = hasShopKnown(*core)) co_return *known;
  const std::optional<Json> record = co_await myBusiness(core);
  co_return record.has_value();
}

// Runs on the work pool for documents and videos. A failed open throws, and the exception comes
// out where the caller awaits the future.
QByteArray readWhole(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(zv::tr("This file could not be read.", "Faili hili halikuweza kusomwa.").toStdString());
  return file.readAll();
}

// Videos keep their file's bytes, while every other name is taken for a photo and put through
// reducePhoto. This runs on the work pool, so the photo settings come in as arguments.
PickedFile readGalleryItem(QString path, int quality, int side) {
  if (isVideoName(path)) return PickedFile{QFileInfo(path).fileName(), readWhole(path), true};
  return reducePhoto(path, quality, side);
}

// Sends the files one after the other, in the order of the list. The next file is read only after
// the sendMedia before it has finished, so this loop holds one file's bytes at a time. An
// exception from reading or sending leaves the loop, and the later files are not sent.
QCoro::Task<> sendGalleryItems(std::shared_ptr<ChatCore> core, ThreadPtr thread, QStringList paths, bool viewOnce,
                               QPointer<QObject> alive) {
  // Read once before the loop, so all photos of a batch get the same settings even when those are
  // changed meanwhile.
  const int quality = photoQuality(), side = photoMaxSide();
  for (const QString& path : paths) {
    // Checked before each item: once the ThreadAttach is gone the rest is not sent, though an item
    // already on its way is not stopped here.
    if (!alive) co_return;
    const PickedFile item = co_await QtConcurrent::run(&workPool(), readGalleryItem, path, quality, side);
    MediaExtras extras;
    extras.viewOnce = viewOnce;
    if (item.video)
      co_await core->sendMedia(thread, QStringLiteral("video"), item.bytes, videoMime(item.name), extras);
    else
      co_await core->sendMedia(thread, QStringLiteral("image"), item.bytes, photoMime(item.bytes, true), extras);
  }
}

// Like the other small senders here, this takes everything by value: a coroutine keeps its
// parameters in its own frame, so it can run on after the lambda that called it is destroyed.
QCoro::Task<> sendDocumentBytes(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString name, QByteArray bytes) {
  MediaExtras extras;
  extras.name = name;
  co_await core->sendMedia(thread, QStringLiteral("file"), bytes, mimeOfName(name), extras);
}

// The bytes go out unchanged as an image of type image/gif, without the reducePhoto step of
// gallery pictures.
QCoro::Task<> sendGifBytes(std::shared_ptr<ChatCore> core, ThreadPtr thread, QByteArray bytes) {
  co_await core->sendMedia(thread, QStringLiteral("image"), bytes, QStringLiteral("image/gif"));
}

QCoro::Task<> sendPollNow(std::shared_ptr<ChatCore> core, ThreadPtr thread, NewPoll poll) {
  co_await core->sendPoll(thread, poll.question, poll.options, poll.multiple);
}

QCoro::Task<> sendContactNow(std::shared_ptr<ChatCore> core, ThreadPtr thread, PickedContact contact) {
  co_await core->sendContact(thread, contact.name, contact.phone);
}

QCoro::Task<> sendPlaceNow(std::shared_ptr<ChatCore> core, ThreadPtr thread, LocationChoice place) {
  // A negative accuracy is sent as 0, and 12.6 metres as 13.
  co_await core->sendLocation(thread, place.position.latitude, place.position.longitude,
                              std::llround(std::max(0.0, place.position.accuracyMetres)), place.label);
}

QCoro::Task<> startLiveNow(std::shared_ptr<ChatCore> core, ThreadPtr thread, LocationChoice place) {
  co_await LiveShares::start(core, thread, place.minutes, place.position, QStringLiteral("live"), place.label);
}

QCoro::Task<> sendNoticeNow(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString words) {
  co_await core->sendNotice(thread, words);
}

// The strip at the top of a shop's chat.
class ShopRow : public QWidget {
 public:
  ShopRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("zvShopRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(ZvIcon{0xf54e}.text(), this);
    icon->setFont(iconFont(ZvIcon{0xf54e}, 15));
    icon->setStyleSheet(QStringLiteral("color: %1").arg(Zv::gold().name()));
    row->addWidget(icon);
    label_ = new QLabel(this);
    label_->setFont(zvFont(13, QFont::DemiBold));
    row->addWidget(label_, 1);
    auto* arrow = new QLabel(ZvIcon{0xf054}.text(), this);
    arrow->setFont(iconFont(ZvIcon{0xf054}, 12));
    row->addWidget(arrow);
    rebuild();
  }
  void rebuild() { label_->setText(zv::tr("Duka: see the items and order", "Duka: ona bidhaa na uagize")); }
  QLabel* label() const { return label_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must land inside the row, so dragging off it before letting go cancels the tap.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  QLabel* label_;
};

}  // namespace

// The slots belong to the pane and become the parents of the bars put into them. A slot must
// already have a layout; a null slot just gets no bar. refresh comes last because it uses panel_
// without a check.
ThreadAttach::ThreadAttach(std::shared_ptr<ChatCore> core, ThreadPtr thread, AttachHooks hooks, QObject* parent)
    : QObject(parent), core_(std::move(core)), thread_(std::move(thread)), hooks_(std::move(hooks)) {
  Composer* composer = hooks_.composer;
  panel_ = new AttachPanel([this](QString id) { launch(attach(std::move(id))); }, composer);
  composer->setAttachPanel(panel_);
  if (QWidget* slot = hooks_.barSlot(QStringLiteral("shop"))) {
    shopRow_ = new ShopRow([this] { launch(openShop()); }, slot);
    slot->layout()->addWidget(shopRow_);
  }
  if (QWidget* slot = hooks_.barSlot(QStringLiteral("scheduled"))) {
    auto* bar = new ScheduledBar(core_, thread_, slot);
    bar->onShown = [slot](bool shown) { slot->setVisible(shown); };
    slot->layout()->addWidget(bar);
  }
  refresh(thread_);
}

// Must run when the pane changes conversation, since the flows send to thread_. The scheduled bar
// is found again through its slot, as no pointer to it is kept; its visibility is left to its
// onShown callback.
void ThreadAttach::refresh(ThreadPtr thread) {
  thread_ = std::move(thread);
  panel_->setEntries(attachEntries(*core_, *thread_, kDesktop()));
  if (QWidget* slot = hooks_.barSlot(QStringLiteral("shop"))) slot->setVisible(isShopChat(*thread_));
  // Without a shop slot shopRow_ is null, and the cast then gives null too.
  if (auto* row = dynamic_cast<ShopRow*>(shopRow_)) row->rebuild();
  if (QWidget* slot = hooks_.barSlot(QStringLiteral("scheduled")))
    if (auto* bar = slot->findChild<ScheduledBar*>()) bar->setThread(thread_);
}

// The number of messages before and after tells whether the work added one: 12 before and 13 after
// calls onSent, 12 and 12 does not. The pane may close or move to another conversation during the
// wait, so onSent also needs this object alive and thread_ unchanged.
QCoro::Task<> ThreadAttach::_sendWork(std::function<QCoro::Task<>()> work) {
  QPointer<ThreadAttach> self(this);
  // A copy of the pointer, so that both counts come from the same conversation even when refresh
  // has replaced thread_.
  const ThreadPtr thread = thread_;
  const std::size_t before = thread->messages.size();
  co_await hooks_.busy(std::move(work));
  // The sent message (or the waiting one) shows at once.
  if (self && self->thread_ == thread && thread->messages.size() != before && self->hooks_.composer->onSent)
    self->hooks_.composer->onSent();
}

// Entries with a method of their own are handed over and end there; the others run in the branches
// below. An id that matches none only closes the panels.
QCoro::Task<> ThreadAttach::attach(QString id) {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  if (id == QLatin1String("document")) co_return co_await sendDocument();
  if (id == QLatin1String("gallery")) co_return co_await sendGallery();
  if (id == QLatin1String("gif")) co_return co_await sendGif();
  if (id == QLatin1String("poll")) co_return co_await createPoll();
  if (id == QLatin1String("contact")) co_return co_await shareContact();
  if (id == QLatin1String("location")) co_return co_await shareLocation();
  if (id == QLatin1String("pesa")) co_return co_await pesa();
  if (id == QLatin1String("shop")) co_return co_await openShop();
  // Taken before the windows open, so the result goes to the conversation in which the entry was
  // chosen.
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  if (id == QLatin1String("notice")) {
    const std::optional<QString> words = co_await askNotice(hooks_.pane);
    if (!self || !words) co_return;
    // The lambda only calls sendNoticeNow and is no coroutine itself. If it were, it would read
    // its captures from the function object, which may be gone by the time it resumes.
    std::function<QCoro::Task<>()> work = [core, thread, text = *words] { return sendNoticeNow(core, thread, text); };
    co_await self->_sendWork(std::move(work));
  } else if (id == QLatin1String("game") || id == QLatin1String("event")) {
    co_await openAttachScreen(hooks_.pane, core, thread, id);
    if (self && self->hooks_.composer->onSent) self->hooks_.composer->onSent();
  } else if (id == QLatin1String("reminder")) {
    NeighbourArgs args{core, thread, std::nullopt, {}};
    const QVariant text = co_await openNeighbour(hooks_.pane, QStringLiteral("writeReminder"), std::move(args));
    // An answer that is not a string leaves the draft as it is.
    if (self && text.typeId() == QMetaType::QString) self->hooks_.composer->setText(text.toString());
  } else if (id == QLatin1String("schedule")) {
    // The window gets the text as it stands, but the comparison is trimmed: "Habari " counts as
    // "Habari". If the text is changed in the window, or in the composer meanwhile, the two differ
    // and the draft stays.
    const QString typed = hooks_.composer->text().trimmed();
    const std::optional<QString> text = co_await showScheduleWindow(hooks_.pane, core, thread, hooks_.composer->text());
    // The composer empties only when it still holds the text that was scheduled.
    if (self && text && self->hooks_.composer->text().trimmed() == typed && text->trimmed() == typed)
      self->hooks_.composer->setText(QString());
  } else if (id == QLatin1String("wallet")) {
    NeighbourArgs args{core, thread, std::nullopt, {}};
    co_await openNeighbour(hooks_.pane, QStringLiteral("WalletScreen"), std::move(args));
  }
}

QCoro::Task<> ThreadAttach::createPoll() {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  // The pane can go away while the window is open, so self is checked before members are used
  // again. The other flows that open a window follow the same rule.
  const std::optional<NewPoll> poll = co_await askPoll(hooks_.pane);
  if (!self || !poll) co_return;
  std::function<QCoro::Task<>()> work = [core = core_, thread = thread_, made = *poll] {
    return sendPollNow(core, thread, made);
  };
  co_await self->_sendWork(std::move(work));
}

QCoro::Task<> ThreadAttach::shareContact() {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  const std::optional<PickedContact> contact = co_await pickContact(hooks_.pane, core_, thread_);
  if (!self || !contact) co_return;
  std::function<QCoro::Task<>()> work = [core = core_, thread = thread_, picked = *contact] {
    return sendContactNow(core, thread, picked);
  };
  co_await self->_sendWork(std::move(work));
}

QCoro::Task<> ThreadAttach::shareLocation() {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  const LocationAsked asked = co_await askLocation(hooks_.pane, thread_->type() != QLatin1String("channel"));
  if (!self) co_return;
  // A message to show ends the flow, even if a choice came with it.
  if (!asked.say.isEmpty()) {
    self->hooks_.say(asked.say);
    co_return;
  }
  if (!asked.choice) co_return;
  const LocationChoice place = *asked.choice;
  std::function<QCoro::Task<>()> work;
  // With 15 minutes the place starts a live share through LiveShares; with 0 it is sent once as a
  // plain location.
  if (place.minutes > 0)
    work = [core = core_, thread = thread_, place] { return startLiveNow(core, thread, place); };
  else
    work = [core = core_, thread = thread_, place] { return sendPlaceNow(core, thread, place); };
  co_await self->_sendWork(std::move(work));
}

// Reached both from the panel's entry and from the shop row. The redraw does not depend on what
// was done in the shop, as the screen's result is not read.
QCoro::Task<> ThreadAttach::openShop() {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  co_await openAttachScreen(hooks_.pane, core_, thread_, QStringLiteral("shop"));
  if (self) self->hooks_.redraw();
}

// Offers the money entries and opens the screen of the chosen one. The debt flag is true only for
// a user with a business, in a direct chat that is not blocked and whose other person has an id.
QCoro::Task<> ThreadAttach::pesa() {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  bool debt = false;
  const Json* other = thread->other();
  // These tests need no waiting and come first, so hasBusiness, which may have to wait, runs only
  // when they all pass.
  if (thread->type() == QLatin1String("direct") && !thread->blocked() && other &&
      !valueText(*other, "id").value_or(QString()).isEmpty()) {
    try {
      debt = co_await hasBusiness(core);
    } catch (...) {
      // Not knowing only hides the debt entry.
      debt = false;
    }
  }
  if (!self) co_return;
  auto* header = new QLabel(QStringLiteral("Pesa"));
  header->setFont(zvFont(15, QFont::DemiBold));
  ZvActionsOptions options;
  options.header = header;
  const std::optional<QString> chosen = co_await showZvActions(hooks_.pane, pesaEntries(*thread, debt), options);
  if (!self || !chosen) co_return;
  // The debt window returns without a redraw, while the screens below redraw the pane when they
  // close.
  if (*chosen == QLatin1String("debt")) {
    NeighbourArgs args{core, thread, std::nullopt, {}};
    co_await openNeighbour(hooks_.pane, neighbour::newDebt, std::move(args));
    co_return;
  }
  static const QHash<QString, QString> screens = {{"send", "SendMoneyScreen"},
                                                  {"michango", "CreateMichangoScreen"},
                                                  {"split", "SplitBillScreen"},
                                                  {"mchezo", "MchezoCreateScreen"}};
  NeighbourArgs args{core, thread, std::nullopt, {}};
  co_await openNeighbour(hooks_.pane, screens.value(*chosen), std::move(args));
  if (self) self->hooks_.redraw();
}

// Has three answers: none stops the send, false sends normally, true sends as view once. Outside a
// direct chat it answers at once, without a window.
QCoro::Task<std::optional<bool>> ThreadAttach::askViewOnce(bool isVideo) {
  if (thread_->type() != QLatin1String("direct")) co_return false;
  auto* header = new QLabel(isVideo ? zv::tr("Send video", "Tuma video") : zv::tr("Send photo", "Tuma picha"));
  header->setFont(zvFont(15, QFont::DemiBold));
  ZvActionsOptions options;
  options.header = header;
  QList<ZvAction> entries = {{QStringLiteral("send"), ZvIcon{0xf1d8}, zv::tr("Send", "Tuma")},
                             {QStringLiteral("once"), ZvIcon{0xf06e}, zv::tr("Send as view once", "Tuma ya kuona mara moja")}};
  // No member is used after this wait, so no QPointer is needed here; the caller checks its own.
  const std::optional<QString> chosen = co_await showZvActions(hooks_.pane, entries, options);
  if (!chosen) co_return std::nullopt;
  co_return *chosen == QLatin1String("once");
}

// Narrows the picked paths step by step, asks once for the whole batch, and then sends what is
// left as one piece of work, so the busy hook is entered a single time.
QCoro::Task<> ThreadAttach::sendGallery() {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  QStringList paths;
  try {
    paths = co_await pickFiles(hooks_.pane, PickKind::gallery);
  } catch (...) {
    if (self) self->hooks_.sayFailure(std::current_exception());
    co_return;
  }
  if (!self || paths.isEmpty()) co_return;
  // The list is cut before the videos are measured, so paths past the limit do not move up into
  // the places of videos left out.
  if (paths.size() > kMaxGalleryItems) {
    hooks_.say(zv::tr("Only the first 30 are sent.", "Zinatumwa 30 za kwanza tu."));
    paths = paths.mid(0, kMaxGalleryItems);
  }
  QStringList kept;
  int leftOut = 0, videos = 0;
  for (const QString& path : paths) {
    if (isVideoName(path)) {
      // Only videos are measured, since photos go through reducePhoto. A video of exactly
      // kMaxAttachBytes passes. One that no longer exists has size 0 and is kept here; readWhole
      // then throws when it cannot open it.
      if (QFileInfo(path).size() > kMaxAttachBytes) {
        ++leftOut;
        continue;
      }
      ++videos;
    }
    kept << path;
  }
  if (leftOut > 0)
    hooks_.say(zv::tr("Files can be at most 40 MB. %1 left out.", "Faili liwe MB 40 au chini. %1 zimeachwa.").arg(leftOut));
  if (kept.isEmpty()) co_return;
  bool viewOnce = false;
  // Only a single item can be sent as view once; with more, viewOnce stays false and the user just
  // confirms the batch.
  if (kept.size() == 1) {
    const std::optional<bool> once = co_await askViewOnce(videos == 1);
    if (!self || !once) co_return;
    viewOnce = *once;
  } else {
    // Of 5 kept items with 2 videos, the summary gets 3 photos and 2 videos.
    const QString summary = gallerySummary(int(kept.size()) - videos, videos);
    auto* header = new QLabel(zv::tr("Send %1?", "Tuma %1?").arg(summary));
    header->setObjectName(QStringLiteral("zvGalleryHeader"));
    header->setFont(zvFont(15, QFont::DemiBold));
    ZvActionsOptions options;
    options.header = header;
    QList<ZvAction> entries = {{QStringLiteral("send"), ZvIcon{0xf1d8}, zv::tr("Send", "Tuma")}};
    const std::optional<QString> chosen = co_await showZvActions(hooks_.pane, entries, options);
    if (!self || !chosen) co_return;
  }
  QPointer<QObject> alive(self.data());
  std::function<QCoro::Task<>()> work = [core = core_, thread = thread_, kept, viewOnce, alive] {
    return sendGalleryItems(core, thread, kept, viewOnce, alive);
  };
  co_await self->_sendWork(std::move(work));
}

QCoro::Task<> ThreadAttach::sendDocument() {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  QStringList paths;
  try {
    paths = co_await pickFiles(hooks_.pane, PickKind::document);
  } catch (...) {
    if (self) self->hooks_.sayFailure(std::current_exception());
    co_return;
  }
  if (!self || paths.isEmpty()) co_return;
  const QString path = paths.first();
  // Measured before reading, so a file already over the limit is not loaded at all.
  if (QFileInfo(path).size() > kMaxAttachBytes) {
    hooks_.say(zv::tr("Files can be at most 40 MB.", "Faili liwe MB 40 au chini."));
    co_return;
  }
  QByteArray bytes;
  try {
    bytes = co_await QtConcurrent::run(&workPool(), readWhole, path);
  } catch (...) {
    if (self) self->hooks_.sayFailure(std::current_exception());
    co_return;
  }
  if (!self || bytes.isEmpty()) co_return;
  // The file may have grown since it was measured.
  if (bytes.size() > kMaxAttachBytes) {
    hooks_.say(zv::tr("Files can be at most 40 MB.", "Faili liwe MB 40 au chini."));
    co_return;
  }
  // QByteArray shares its data when copied, so passing the bytes through the capture and the
  // parameters does not multiply them in memory.
  std::function<QCoro::Task<>()> work = [core = core_, thread = thread_, name = QFileInfo(path).fileName(), bytes] {
    return sendDocumentBytes(core, thread, name, bytes);
  };
  co_await self->_sendWork(std::move(work));
}

QCoro::Task<> ThreadAttach::sendGif() {
  QPointer<ThreadAttach> self(this);
  hooks_.composer->closePanels();
  const std::optional<QByteArray> bytes = co_await pickGif(hooks_.pane, core_);
  if (!self || !bytes) co_return;
  std::function<QCoro::Task<>()> work = [core = core_, thread = thread_, gif = *bytes] {
    return sendGifBytes(core, thread, gif);
  };
  co_await self->_sendWork(std::move(work));
}

// ---- the pane's sticker sends ----

namespace {

// The parameters are this coroutine's own copies, so they can be moved on while the captures of
// the calling lambda stay whole.
QCoro::Task<> sendBuiltInSticker(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString id) {
  co_await core->sendSticker(std::move(thread), std::move(id));
}

QCoro::Task<> sendPictureStickerNow(std::shared_ptr<ChatCore> core, ThreadPtr thread, QByteArray png) {
  co_await core->sendPictureSticker(std::move(thread), std::move(png));
}

}  // namespace

// No window is awaited before the send, so members can be used without a QPointer; _sendWork holds
// its own for the wait.
QCoro::Task<> ThreadAttach::sendSticker(QString id) {
  hooks_.composer->closePanels();
  std::function<QCoro::Task<>()> work = [core = core_, thread = thread_, id] { return sendBuiltInSticker(core, thread, id); };
  co_await _sendWork(std::move(work));
}

QCoro::Task<> ThreadAttach::sendPictureSticker(QByteArray png) {
  hooks_.composer->closePanels();
  std::function<QCoro::Task<>()> work = [core = core_, thread = thread_, png] {
    return sendPictureStickerNow(core, thread, png);
  };
  co_await _sendWork(std::move(work));
}

}  // namespace zv
