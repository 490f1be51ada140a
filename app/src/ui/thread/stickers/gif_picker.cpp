/*
 * Lets the user search the server's GIFs or pick one from the device, and returns the bytes.
 * pickGif() opens a GifScreen and waits for its result. The screen's coroutines store what they
 * learn in members such as results_, previews_ and downloading_, then call _redraw(), which builds
 * the view anew from them. Previews and chosen GIFs are fetched through fetchBounded(), which
 * checks addresses and limits size. The page can be destroyed during a wait, so each coroutine
 * tests its QPointer before touching members again.
 */
#include "ui/thread/stickers/gif_picker.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/thread/attach_panel.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "base/work_pool.h"

namespace zv {
namespace {

constexpr qint64 kMaxPreviewBytes = 4 * 1024 * 1024;
// Milliseconds for one request; fetchOnce() starts a new timer for each redirect it is called for.
constexpr int kFetchWait = 40000;

QImage decodeGifPreview(QByteArray bytes) {
  // Runs on the work pool, hence QImage rather than QPixmap, which is tied to the GUI thread. Only
  // the first frame of an animation is decoded. The picture is fitted into 160 by 160: 320 by 200
  // becomes 160 by 100.
  QImage image = QImage::fromData(bytes);
  if (image.isNull()) return image;
  return image.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray readGifFile(QString path) {
  QFile file(path);
  // An unreadable file comes back as no bytes, which _fromPhone() treats like nothing picked.
  if (!file.open(QIODevice::ReadOnly)) return {};
  // One byte past the limit is enough to tell a file that is too big.
  return file.read(kMaxGifBytes + 1);
}

constexpr int kMaxHops = 5;

// One GET bounded in time and size, redirects not followed; none when it fails or runs too long.
QCoro::Task<QPointer<QNetworkReply>> fetchOnce(QNetworkAccessManager* network, QUrl url, qint64 limit) {
  QNetworkRequest request{url};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Unpacked bytes only: the length the server states is then the body's real size.
  request.setRawHeader("Accept-Encoding", "identity");
  // The reply is a child of the network manager and can be destroyed with it during the wait; the
  // QPointer then turns null, which the caller checks.
  QPointer<QNetworkReply> reply = network->get(request);
  QNetworkReply* raw = reply.data();
  // Aborting finishes the reply with an error, so the wait below ends and fetchBounded() returns
  // none. A size equal to the limit still passes.
  auto stop = [raw, limit](qint64 known) {
    if (known > limit) raw->abort();
  };
  // A stated length over the limit stops the transfer before the body is read. The progress
  // handler below covers a length that is missing or too low.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, stop] {
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) stop(length.toLongLong());
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [stop](qint64 received, qint64) { stop(received); });
  // The reply is the timer's context, so the lambda cannot run once the reply is destroyed.
  QTimer::singleShot(kFetchWait, raw, [raw] { raw->abort(); });
  // A finished reply does not emit the signal again, so waiting for it here would never end.
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  // The deletion happens once control is back in the event loop, so the caller may read the reply
  // right after its await, but not after another wait.
  if (reply) reply->deleteLater();
  co_return reply;
}

// A plain GET bounded in time and size; none on any failure. Redirects are followed here, hop by hop,
// so each hop is checked against the one before it as the first address was checked.
QCoro::Task<std::optional<QByteArray>> fetchBounded(QNetworkAccessManager* network, QString address, qint64 limit) {
  if (!network || !gifAddressAllowed(address)) co_return std::nullopt;
  QUrl url(address);
  // Counts from 0 to 5, which allows the first request and five redirects; a sixth redirect leaves
  // the loop with none.
  for (int hop = 0; hop <= kMaxHops; ++hop) {
    const QPointer<QNetworkReply> reply = co_await fetchOnce(network, url, limit);
    if (!reply || reply->error() != QNetworkReply::NoError) co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200) {
      QByteArray body = reply->readAll();
      // The last word on size, taken from the bytes really received, whatever the signals reported
      // earlier.
      if (body.size() > limit) co_return std::nullopt;
      co_return body;
    }
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    // Other success codes, such as 204, fail here too, and so does a 3xx answer that names no
    // target.
    if (status < 300 || status > 399 || !target.isValid()) co_return std::nullopt;
    // A target may be relative: "/b.gif" keeps the scheme and host of the current address.
    const QUrl next = url.resolved(target.toUrl());
    if (!gifRedirectAllowed(url, next)) co_return std::nullopt;
    url = next;
  }
  co_return std::nullopt;
}

// One result: its preview, darkened with a spinner while it downloads.
class GifTile : public QAbstractButton {
 public:
  GifTile(QImage preview, bool loading, QWidget* parent) : QAbstractButton(parent), preview_(std::move(preview)) {
    setObjectName(QStringLiteral("zvGifTile"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(150, 150);
    if (loading) {
      auto* spinner = new ZvSpinner(150, 28, 3, this);
      spinner->setObjectName(QStringLiteral("zvGifTileSpinner"));
      spinner->move(0, 0);
    }
    loading_ = loading;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Zv::surface2());
    if (!preview_.isNull()) {
      // The preview is scaled to cover the tile and its middle is cut out. A 160 by 80 preview
      // becomes 300 by 150, and the drawn part starts at x = (300 - 150) / 2 = 75.
      const QImage shown = preview_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      painter.drawImage(rect(), shown, QRect((shown.width() - width()) / 2, (shown.height() - height()) / 2,
                                             width(), height()));
    }
    if (loading_) painter.fillRect(rect(), QColor(0, 0, 0, 140));
  }

 private:
  QImage preview_;
  bool loading_ = false;
};

}  // namespace

bool isGif(const QByteArray& bytes) { return bytes.size() > 6 && bytes.startsWith("GIF"); }

bool gifAddressAllowed(const QString& address) {
  const QUrl url(address);
  if (!url.isValid() || url.host().isEmpty()) return false;
  // The scheme is compared with the text as written, so one in capital letters is refused.
  if (address.startsWith(QLatin1String("https://"))) return true;
  if (!address.startsWith(QLatin1String("http://"))) return false;
  if (url.host() == QLatin1String("localhost")) return true;
  // QHostAddress reads literal addresses and looks up no names, so any host name other than
  // localhost gives a null address and is refused. Literal IPv4 and IPv6 loopback addresses pass.
  const QHostAddress host(url.host());
  return !host.isNull() && host.isLoopback();
}

bool gifRedirectAllowed(const QUrl& from, const QUrl& to) {
  if (!gifAddressAllowed(to.toString(QUrl::FullyEncoded))) return false;
  // Going up from http on loopback to https is allowed; the way down is not, even when the target
  // is on loopback.
  return !(from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"));
}

QCoro::Task<std::optional<QByteArray>> downloadGif(QNetworkAccessManager* network, QString address) {
  std::optional<QByteArray> body = co_await fetchBounded(network, address, kMaxGifBytes);
  if (!body || !isGif(*body)) co_return std::nullopt;
  co_return body;
}

QCoro::Task<std::optional<QByteArray>> pickGif(QWidget* context, std::shared_ptr<ChatCore> core) {
  auto* page = new GifScreen(std::move(core));
  QVariant result;
  if (Navigator* navigator = Navigator::of(context)) {
    result = co_await navigator->push(page);
  } else if (context) {
    // Outside a navigator the page sits in a window, which closes with the page's result.
    QObject::connect(page, &ZvPage::finished, page, [page](const QVariant& value) { closeZvWindow(page, value); });
    result = co_await showZvWindow(context, trTitle("GIFs", "GIF"), ZvIcon{0xf1c5}, Zv::avatar(5), page);
  } else {
    // Without a context there is nowhere to show the page. result stays invalid, so the type check
    // below returns none.
    delete page;
  }
  // The type tells a chosen GIF from a page that was closed without one.
  if (result.typeId() != QMetaType::QByteArray) co_return std::nullopt;
  co_return result.toByteArray();
}

GifScreen::GifScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), timer_(new QTimer(this)), network_(new QNetworkAccessManager(this)) {
  setObjectName(QStringLiteral("zvGifScreen"));
  setAutoFillBackground(true);
  timer_->setSingleShot(true);
  // Each keystroke calls start(), which begins the 350 ms again, so a word typed without longer
  // pauses leads to one search.
  timer_->setInterval(350);
  connect(timer_, &QTimer::timeout, this, [this] { launch(_load(search_ ? search_->text().trimmed() : QString())); });
  // Must come before the first _load(), which redraws at once into the layout made here.
  _build();
  if (core_->features().gifs) launch(_load(QString()));
}

GifScreen::~GifScreen() {
  // The aborts below resume waiting coroutines while this destructor still runs. The page's
  // QPointer is not null yet at that point, so closing_ is what tells them to leave the page
  // alone.
  timer_->stop();
  // Transfers still running end now, so nothing waits for a reply that will never finish.
  closing_ = true;
  for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
    if (!reply->isFinished()) {
      bool told = false;
      const QMetaObject::Connection heard = connect(reply, &QNetworkReply::finished, [&told] { told = true; });
      reply->abort();
      // The lambda holds a reference to the local flag, so the connection must be gone before the
      // flag goes out of scope.
      disconnect(heard);
      // A transfer not yet under way finishes silently when aborted: its waiter is told here.
      if (!told) emit reply->finished();
    }
    // Waiters hear of the end through a queued call, which would die with the reply: deliver it now.
    QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
  }
}

void GifScreen::rebuild() {
  const QString typed = search_ ? search_->text() : QString();
  dropLayout(this);
  // _build() makes a new field only when the server offers GIFs; otherwise the pointer has to stay
  // null, which the other methods check for.
  search_ = nullptr;
  _build();
  if (search_) {
    // Putting the old text back would emit textChanged and start a search the user did not ask
    // for.
    const QSignalBlocker quiet(search_);
    search_->setText(typed);
  }
}

void GifScreen::_build() {
  auto* column = flushColumn(this);
  QPointer<GifScreen> self(this);
  column->addWidget(
      new PageBar(zv::tr("GIFs", "GIF"), this, PageBarLook().withTitle(std::nullopt, QStringLiteral("zvPageTitle"))));
  if (core_->features().gifs) {
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("zvGifSearch"));
    noDraft(search_);
    search_->setPlaceholderText(zv::tr("Search GIFs", "Tafuta GIF"));
    connect(search_, &QLineEdit::textChanged, this, [this] { timer_->start(); });
    auto* around = new QWidget(this);
    auto* aroundRow = new QHBoxLayout(around);
    aroundRow->setContentsMargins(16, 0, 16, 8);
    aroundRow->addWidget(search_);
    column->addWidget(around);
  }
  auto* holder = new QWidget(this);
  body_ = new QVBoxLayout(holder);
  body_->setContentsMargins(0, 0, 0, 0);
  // Forgets the view of the earlier layout, so _redraw() does not try to delete it.
  bodyView_ = nullptr;
  column->addWidget(holder, 1);
  auto* device = new BrandButton(zv::tr("GIF from this device", "GIF kutoka kifaa hiki"), [self] {
    if (self) launch(self->_fromPhone());
  }, this);
  device->setObjectName(QStringLiteral("zvGifFromDevice"));
  auto* foot = new QWidget(this);
  auto* footRow = new QHBoxLayout(foot);
  footRow->setContentsMargins(16, 8, 16, 16);
  footRow->addWidget(device);
  column->addWidget(foot);
  _redraw();
}

void GifScreen::_redraw() {
  if (!body_) return;
  // Deleted later, not at once: a click on a tile reaches this line through _choose(), while that
  // tile, a child of the old view, is still sending its signal.
  if (bodyView_) bodyView_->deleteLater();
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("zvGifBody"));
  auto* inside = new QVBoxLayout(view);
  inside->setContentsMargins(16, 8, 16, 8);
  auto centred = [&](const QString& text, const char* name) {
    auto* label = new QLabel(text, view);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    inside->addStretch(1);
    inside->addWidget(label);
    inside->addStretch(1);
    return label;
  };
  if (!core_->features().gifs) {
    auto* badge = centred(QStringLiteral("GIF"), "zvGifBadge");
    badge->setFont(zvFont(22, QFont::Bold));
    badge->setStyleSheet(QStringLiteral("color: %1").arg(Zv::gold().name()));
    auto* line = new QLabel(zv::tr("Send a GIF from your device", "Tuma GIF kutoka kifaa chako"), view);
    line->setAlignment(Qt::AlignCenter);
    line->setFont(zvFont(15, QFont::Bold));
    // centred() leaves stretch, label, stretch. Inserting at count - 1 = 2 puts this line after
    // the label and before the last stretch; the note below then goes in at 3.
    inside->insertWidget(inside->count() - 1, line);
    auto* note = new QLabel(zv::tr("Pick an animated GIF from your phone or computer. It is encrypted before it is sent.",
                                   "Chagua GIF inayocheza kutoka kwenye simu au kompyuta yako. Inafichwa kwa "
                                   "encryption kabla ya kutumwa."),
                            view);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    inside->insertWidget(inside->count() - 1, note);
  } else if (busy_ && results_.empty()) {
    // The large spinner shows only while there are no results; during a later search the earlier
    // ones stay in sight.
    inside->addStretch(1);
    auto* spinner = new ZvSpinner(40, 28, 3, view);
    spinner->setObjectName(QStringLiteral("zvGifSpinner"));
    inside->addWidget(spinner, 0, Qt::AlignCenter);
    inside->addStretch(1);
  } else if (!error_.isEmpty() && results_.empty()) {
    // An error, too, is shown only when there are no results to keep on screen.
    centred(error_, "zvGifError");
  } else if (results_.empty()) {
    centred(zv::tr("No GIFs found", "Hakuna GIF zilizopatikana"), "zvGifEmpty");
  } else {
    auto* scroll = new QScrollArea(view);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* gridHolder = new QWidget;
    auto* grid = new QGridLayout(gridHolder);
    grid->setSpacing(6);
    // 32 is the two side margins of 16, and 156 a tile of 150 plus the gap of 6. A width of 500
    // gives 468 / 156 = 3 columns. The lower bound of 1 also keeps the divisions below from
    // dividing by zero.
    const int columns = std::max(1, (width() - 32) / 156);
    int index = 0;
    for (const Json& gif : results_) {
      const QString preview = valueText(gif, "preview").value_or(QString());
      const QString url = valueText(gif, "url").value_or(QString());
      if (!preview.isEmpty() && !previews_.contains(preview)) {
        // The null picture marks the address as asked for before the fetch starts, so the redraws
        // that follow do not launch it again. A failed preview keeps this entry and is not retried
        // by this page.
        previews_.insert(preview, QImage());
        launch(_preview(preview));
      }
      auto* tile = new GifTile(previews_.value(preview), !downloading_.isEmpty() && downloading_ == url, gridHolder);
      QPointer<GifScreen> self(this);
      // The entry is captured by value, because a new search replaces results_ while the tile may
      // still exist.
      connect(tile, &QAbstractButton::clicked, this, [self, gif] {
        if (self) launch(self->_choose(gif));
      });
      grid->addWidget(tile, index / columns, index % columns);
      ++index;
    }
    // An empty row and column past the last tile take the spare space, which keeps the tiles
    // together at the top left. Seven tiles in 3 columns end in row 2, and row 7 / 3 + 1 = 3
    // stretches.
    grid->setRowStretch(index / columns + 1, 1);
    grid->setColumnStretch(columns, 1);
    scroll->setWidget(gridHolder);
    inside->addWidget(scroll, 1);
  }
  bodyView_ = view;
  body_->addWidget(view);
}

QCoro::Task<> GifScreen::_preview(QString address) {
  QPointer<GifScreen> self(this);
  const std::optional<QByteArray> bytes = co_await fetchBounded(network_, address, kMaxPreviewBytes);
  if (!bytes || !self || self->closing_) co_return;
  // Decoding runs on the work pool so that large pictures do not block the interface. The page may
  // be gone afterwards, so it is checked once more.
  const QImage picture = co_await QtConcurrent::run(&workPool(), decodeGifPreview, *bytes);
  if (!self || self->closing_ || picture.isNull()) co_return;
  self->previews_.insert(address, picture);
  self->_redraw();
}

QCoro::Task<> GifScreen::_load(QString q) {
  QPointer<GifScreen> self(this);
  busy_ = true;
  error_.clear();
  _redraw();
  // A copy of the pointer keeps the core alive until the request ends, even when the page is
  // destroyed meanwhile.
  const std::shared_ptr<ChatCore> core = core_;
  Json reply;
  QString failure;
  try {
    ApiQuery query;
    query.emplace_back(QStringLiteral("q"), q);
    reply = co_await core->api().get(QStringLiteral("gifs"), std::move(query));
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    failure = zv::tr("GIFs could not be loaded right now.", "GIF hazikuweza kupakiwa sasa hivi.");
  }
  if (!self || self->isFinished()) co_return;
  // An answer is kept only when the field still holds the text it was asked for: once "cat" has
  // become "cats", the late answer for "cat" is dropped.
  const QString now = self->search_ ? self->search_->text().trimmed() : QString();
  if (!failure.isEmpty()) {
    self->error_ = failure;
  } else if (now == q) {
    // Entries that are not objects are skipped, since the grid reads named values from each. An
    // answer without a "gifs" array gives an empty list, shown as "No GIFs found".
    Json kept = Json::array();
    if (const Json* gifs = member(reply, "gifs"); gifs && gifs->is_array())
      for (const Json& gif : *gifs)
        if (gif.is_object()) kept.push_back(gif);
    self->results_ = std::move(kept);
  }
  self->busy_ = false;
  self->_redraw();
}

QCoro::Task<> GifScreen::_choose(Json gif) {
  const QString address = valueText(gif, "url").value_or(QString());
  // One download at a time: while downloading_ is set, taps on any tile are ignored.
  if (!downloading_.isEmpty() || !gifAddressAllowed(address)) co_return;
  QPointer<GifScreen> self(this);
  // _redraw() compares this address with each result's to decide which tile is darkened.
  downloading_ = address;
  _redraw();
  const std::optional<QByteArray> body = co_await downloadGif(network_, address);
  if (!self || self->closing_ || self->isFinished()) co_return;
  // Cleared on success and failure alike; otherwise no other tile could be chosen after a failed
  // download.
  self->downloading_.clear();
  if (body) {
    self->finish(*body);
    co_return;
  }
  zv::_say(self, zv::tr("This GIF could not be loaded. Try another one.", "GIF hii haikuweza kupakiwa. Jaribu nyingine."));
  self->_redraw();
}

QCoro::Task<> GifScreen::_fromPhone() {
  QPointer<GifScreen> self(this);
  QStringList paths;
  try {
    paths = co_await pickFiles(this, PickKind::gif);
  } catch (...) {
    // A picker that throws is treated as if the user had picked nothing.
    co_return;
  }
  if (!self || paths.isEmpty()) co_return;
  // Only the first path is used. It is read on the work pool, away from the interface.
  const QByteArray bytes = co_await QtConcurrent::run(&workPool(), readGifFile, paths.first());
  if (!self || self->isFinished() || bytes.isEmpty()) co_return;
  // The kind is checked before the size, so a large file that is no GIF gets the message about its
  // type. A file of exactly 15728640 bytes passes; a longer one arrives as 15728641 bytes, which
  // is enough to refuse it.
  if (!isGif(bytes)) {
    zv::_say(self, zv::tr("Choose a .gif file", "Chagua faili la .gif"));
  } else if (bytes.size() > kMaxGifBytes) {
    zv::_say(self, zv::tr("This GIF is too big. Choose one under 15 MB.", "GIF hii ni kubwa mno. Chagua iliyo chini ya MB 15."));
  } else {
    self->finish(bytes);
  }
}

}  // namespace zv
