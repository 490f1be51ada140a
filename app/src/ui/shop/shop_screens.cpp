/*
 * Shows a shop's page with its price list, cart, note and payment, and the product card drawn in a
 * chat. A card fetches its record into the shared product cache and, when tapped, opens the page
 * through `_orderProduct`. The page loads the shop record; its rows, total and order read the cart
 * kept per shop in `shopCarts()`, so a cart outlives the page. Pictures go through the single
 * `ProductPhotos` store: a paint asks `lookup`, which answers at once and starts a load on a miss,
 * and `settled` brings the repaint.
 */
#include "ui/shop/shop_screens.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "base/guard.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "ui/kit/controls.h"
#include "ui/shop/debt_forms.h"
#include "ui/shop/shop_parts.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/picture_fetch.h"
#include "ui/kit/round_box.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/icons.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/link_screens.h"
#include "ui/money/money_screens.h"
#include "ui/money/topup_screen.h"
#include "ui/kit/frame.h"
#include "ui/kit/bubble_cards.h"
#include "ui/thread/message_list.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "base/work_pool.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

constexpr ZvIcon kShopIcon{0xf54f};
constexpr ZvIcon kClockIcon{0xf017, true};
constexpr ZvIcon kPlaceIcon{0xf3c5};
constexpr ZvIcon kBagIcon{0xf290};
constexpr ZvIcon kTagIcon{0xf02b};
constexpr ZvIcon kRouteIcon{0xf5eb};
constexpr int kNoteMax = 300;
constexpr qint64 kPhotoLargest = 8 * 1024 * 1024;
constexpr int kPhotoWaitMs = 15000;
constexpr qint64 kPhotoRetryMs = 60000;
constexpr qint64 kFirstRetryMs = 2000;
constexpr qint64 kLongestRetryMs = 120000;
const QColor kAmber(0xFB, 0xBF, 0x24);

// A missing value and an empty one both come back as an empty string, so callers test `isEmpty()`
// alone to leave a line out.
QString textOf(const Json& record, std::string_view key) { return valueText(record, key).value_or(QString()); }


// On a worker: the picture cropped to a square of `side` pixels.
QImage decodeSquare(QByteArray bytes, int side) {
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  // Applies the turn stored in the picture's metadata. The reported size is the one before that
  // turn, which does no harm here since the target is square.
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  const QSize target(side, side);
  // Asks the decoder for a small picture straight away, which spares the memory of a full decode.
  // Expanding keeps the shorter side at `side`: 800x600 for a side of 100 becomes about 133x100.
  if (full.isValid() && !full.isEmpty()) reader.setScaledSize(full.scaled(target, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Brings the picture to the exact size when the reader gave no size beforehand or a turned or
  // differently rounded result; both sides are then at least `side`, which the crop below relies
  // on.
  image = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // Cuts equal parts off the longer side: 133x100 with a side of 100 starts at x = 16.
  return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

// On a worker: a data URI's Base64 part decoded, then as above.
QImage decodeDataPhoto(QByteArray base64, int side) {
  const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
  // Broken Base64 ends as a null image, which `_load` records as a failure like a failed download.
  if (!decoded) return {};
  return decodeSquare(*decoded, side);
}

// Turns a side in layout units into device pixels, rounded up so the picture is never stretched:
// 54 at a ratio of 1.25 is 67.5, so 68. The result is part of the picture key, so the code that
// asks and the code that listens must both use it.
int deviceSide(const QWidget* widget, int side) {
  return static_cast<int>(std::ceil(side * (widget ? widget->devicePixelRatioF() : 1.0)));
}


// A box in the gold gradient.
class GoldBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::avatar(5).over(rect()));
    p.drawRoundedRect(QRectF(rect()), 14, 14);
  }
};

}  // namespace

QUrl directionsLink(double lat, double lng, const QString& address) {
  // Not-a-number passes the range comparisons, as every comparison with it is false, so finiteness
  // is tested first. A bad pin gives an empty, invalid link, and the shop page then leaves the
  // button out.
  if (!std::isfinite(lat) || !std::isfinite(lng) || std::abs(lat) > 90 || std::abs(lng) > 180) return {};
  QUrl url(address);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("api"), QStringLiteral("1"));
  query.addQueryItem(QStringLiteral("destination"), shortestDecimal(lat) + u',' + shortestDecimal(lng));
  // Replaces any query the address already carried.
  url.setQuery(query);
  return url;
}

// ---- pictures

ProductPhotos& ProductPhotos::instance() {
  // Made on first use and kept until the process ends, so widgets may connect to it at any time.
  // The initialiser runs once, so the sign-out handler is added once too.
  static ProductPhotos* photos = [] {
    auto* made = new ProductPhotos;
    // Pictures fetched with the account's token belong to the account.
    onSignOut([made] { made->clear(); });
    return made;
  }();
  return *photos;
}

QString productPhotoKey(const QString& photo, int side) {
  // The side belongs to the key because pictures are kept already cropped and scaled: the same
  // photo at 54 and at 260 is two entries.
  const QString size = QString::number(side);
  // A data URI can be very long, so a hash and its length stand for it: a hash of 1a2b, 5000
  // characters and a side of 81 give `d1a2b.5000@81`.
  if (photo.startsWith(QLatin1String("data:image")))
    return QStringLiteral("d%1.%2@").arg(qHash(photo, 7), 0, 16).arg(photo.size()) + size;
  return photo + u'@' + size;
}

void ProductPhotos::clear() {
  images_.clear();
  loading_.clear();
  failedAt_.clear();
  // Loads still running compare their own number with this one and drop their result, so a picture
  // fetched for the earlier account cannot land in the emptied store.
  ++generation_;
}

// Never waits: gives the picture if it is held, otherwise an empty image, and starts a load unless
// one is running or has failed within the last minute. It is called on every paint, so each of
// these early returns prevents a repeated request. The caller repaints on `settled` and asks
// again.
QImage ProductPhotos::lookup(const std::shared_ptr<ChatCore>& core, const QString& photo, int side) {
  if (photo.isEmpty() || side <= 0) return {};
  const QString key = productPhotoKey(photo, side);
  // Returned as a copy, which shares the pixels, because a later insert may evict the entry and
  // delete the object behind the pointer.
  if (const QImage* image = images_.object(key)) return *image;
  if (loading_.contains(key)) return {};
  const auto failed = failedAt_.constFind(key);
  // A failure at time 100000 blocks new tries until 160000; after that the next paint starts one.
  // No timer does it.
  if (failed != failedAt_.cend() && appTime().nowMs() - *failed < kPhotoRetryMs) return {};
  // Has to come before the key is marked as loading: with no load to clear the mark, the picture
  // would stay blocked.
  if (!core) return {};
  loading_.insert(key);
  // The address, token and generation are read now, so the whole load belongs to the account that
  // was signed in when it began.
  launch(_load(key, photo, side, core->api().base(), core->api().token(), generation_));
  return {};
}

// Takes its arguments by value, since it goes on after `lookup` has returned. Both branches end in
// `image`; a null one means failure, whatever the cause. `decodes_` counts decodes started, not
// pictures kept.
QCoro::Task<> ProductPhotos::_load(QString key, QString photo, int side, QString base, std::optional<QString> token,
                                   quint64 generation) {
  QImage image;
  if (photo.startsWith(QLatin1String("data:image"))) {
    // Everything after the first comma is the payload. Without a comma the image stays null and
    // the load counts as failed.
    const qsizetype comma = photo.indexOf(u',');
    if (comma >= 0) {
      ++decodes_;
      image = co_await QtConcurrent::run(&workPool(), decodeDataPhoto, photo.mid(comma + 1).toLatin1(), side);
    }
  } else {
    const QUrl url = productPhotoUrl(photo, base);
    if (photoAddressAllowed(url)) {
      // The account token goes along only where `tokenGoesTo` agrees for this address and the
      // account's base; other hosts are asked without it.
      const std::optional<QString> sent = tokenGoesTo(url, base) ? token : std::nullopt;
      const QByteArray bytes = co_await fetchPictureBytes(url, sent, kPhotoLargest, std::chrono::milliseconds(kPhotoWaitMs));
      // Checked before decoding as well as after it, so a download that ends after a sign-out does
      // not occupy a worker.
      if (!bytes.isEmpty() && generation == generation_) {
        ++decodes_;
        image = co_await QtConcurrent::run(&workPool(), decodeSquare, bytes, side);
      }
    }
  }
  // Must stand before the first change to the maps: after `clear()` the same key may be loading
  // again for the new account, and removing its mark here would allow a second load beside it.
  if (generation != generation_) co_return;  // the account changed meanwhile
  loading_.remove(key);
  if (image.isNull()) {
    failedAt_.insert(key, appTime().nowMs());
  } else {
    failedAt_.remove(key);
    // The cost is in KiB and at least 1, so tiny pictures count too: 81x81 at 4 bytes a pixel is
    // 26244 bytes, cost 25. It is worked out before the image is moved away in the next statement.
    const int cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    // The cache owns the new object from here on, and deletes it at once if its cost alone is
    // above the cache's limit.
    images_.insert(key, new QImage(std::move(image)), cost);
  }
  // Sent after a failure too. The repaint that follows does not start the load again, because
  // `failedAt_` was written first.
  emit settled(key);
}

void paintProductPhoto(QPainter& painter, const QRectF& box, const QImage& picture) {
  // Save and restore keep the rounded clip from reaching what the caller paints next, such as the
  // following rows of the list.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The corners grow with the box but are never under 8: a box of 54 gets 8.64, one of 260 gets
  // 41.6, and anything below 50 gets 8.
  const qreal radius = std::max<qreal>(8, box.width() * 0.16);
  QPainterPath clip;
  clip.addRoundedRect(box, radius, radius);
  painter.setClipPath(clip);
  if (!picture.isNull()) {
    painter.drawImage(box, picture);
  } else {
    // No picture yet, a failed one and a product without a photo all look the same: a plain tile
    // with a tag.
    painter.fillRect(box, Zv::surface2());
    paintIcon(painter, box, kTagIcon, std::max<qreal>(14, box.width() * 0.32), Zv::dim());
  }
  painter.restore();
}

// With `shrinks` the side is an upper limit and the layout may give less, the height following the
// width; otherwise the widget is a fixed square. In both cases the picture is asked for at the
// full `side`.
ProductPhoto::ProductPhoto(std::shared_ptr<ChatCore> core, QString photo, int side, QWidget* parent, bool shrinks)
    : QWidget(parent), core_(std::move(core)), photo_(std::move(photo)), side_(side), shrinks_(shrinks) {
  if (shrinks_) {
    setMaximumSize(side_, side_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  } else {
    setFixedSize(side_, side_);
  }
  QPointer<ProductPhoto> self(this);
  connect(&ProductPhotos::instance(), &ProductPhotos::settled, this, [self](const QString& key) {
    // Every picture in the store sends `settled`, so the key is compared and only the widget
    // concerned repaints.
    if (self && key == productPhotoKey(self->photo_, deviceSide(self, self->side_))) self->update();
  });
}

bool ProductPhoto::showsPicture() const {
  // Not a plain query: `lookup` starts a load when the picture is missing.
  return !ProductPhotos::instance().lookup(core_, photo_, deviceSide(this, side_)).isNull();
}

void ProductPhoto::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int device = deviceSide(this, side_);
  // The largest square that fits, centred across and kept at the top: 240 wide and 200 high gives
  // a square of 200 starting at x = 20. The picture is still looked up at the full side, so a
  // changing width needs no new load.
  const qreal shown = std::min({width(), height(), side_});
  paintProductPhoto(p, QRectF((width() - shown) / 2, 0, shown, shown), ProductPhotos::instance().lookup(core_, photo_, device));
}

QWidget* productPhoto(std::shared_ptr<ChatCore> core, const QString& photo, int side, QWidget* parent) {
  return new ProductPhoto(std::move(core), photo, side, parent);
}

// ---- trust line

QString trustRatingText(const Json& record) {
  // Gives an empty string, meaning no rating to show, unless `rating` is an object with a count
  // above zero. An average of 4.5 from 12 reviews reads `4.5 (12)`; one that is missing or not
  // finite is shown as 0.0.
  const Json* rating = member(record, "rating");
  if (!rating || !rating->is_object()) return {};
  const qint64 count = shopWhole(*rating, "count");
  if (count <= 0) return {};
  const double average = number(*rating, "avg").value_or(0);
  return QString::number(std::isfinite(average) ? average : 0, 'f', 1) + QStringLiteral(" (") + QString::number(count) +
         u')';
}

// Lays out the verified mark and the rating, each only when the record has it. `colour` is for the
// rating; `verified` replaces the usual green of the mark, which a card on a coloured bubble
// needs.
QWidget* _trust(const Json& record, const QColor& colour, QWidget* parent, std::optional<QColor> verified) {
  auto* row = new QWidget(parent);
  row->setObjectName("zvShopTrust");
  // The rating goes under the verified mark when both do not fit on one line.
  auto* line = new FlowLayout(row, 10);
  line->setContentsMargins(0, 0, 0, 0);
  if (isTrue(record, "verified")) {
    auto* item = new QWidget(row);
    auto* itemLine = flushRow(item, 4);
    const QColor tick = verified.value_or(Zv::ok());
    itemLine->addWidget(shopIcon(kShopIcon, 11, tick, item));
    QLabel* text = zvTextLabel(zv::tr("Verified shop", "Duka lililothibitishwa"), zvFont(12), tick, item, false);
    text->setObjectName("zvShopVerified");
    itemLine->addWidget(text);
    line->addWidget(item);
  }
  const QString rating = trustRatingText(record);
  if (!rating.isEmpty()) {
    auto* item = new QWidget(row);
    auto* itemLine = flushRow(item, 4);
    itemLine->addWidget(shopIcon(ZvIcon{0xf005}, 11, kAmber, item));
    QLabel* text = zvTextLabel(rating, zvFont(12), colour, item, false);
    text->setObjectName("zvShopRating");
    itemLine->addWidget(text);
    line->addWidget(item);
  }
  // With neither item the row is still returned, so callers can add it without a test, but it is
  // flattened to take no height.
  if (line->count() == 0) row->setFixedHeight(0);
  return row;
}

// ---- the price list

ShopRows::ShopRows(ShopScreen* screen, std::shared_ptr<ChatCore> core, std::vector<const Json*> products,
                   QWidget* parent)
    : QWidget(parent), screen_(screen), core_(std::move(core)), products_(std::move(products)) {
  setObjectName("zvShopRows");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The height depends on the number of rows alone, so a row is found from a y position by one
  // division.
  setFixedHeight(count() * kRowHeight);
  QPointer<ShopRows> self(this);
  // A picture that arrives repaints what is in sight of the list.
  connect(&ProductPhotos::instance(), &ProductPhotos::settled, this, [self](const QString&) {
    if (self) self->update();
  });
}

QSize ShopRows::sizeHint() const { return {320, count() * kRowHeight}; }

int ShopRows::heightForWidth(int) const { return count() * kRowHeight; }

ShopRows::Trail ShopRows::trail(int row) const {
  // Stock is looked at first, so a priced product with none left reads as sold out and has no
  // buttons. A product without a price cannot be put in the cart from here.
  const Json& item = product(row);
  if (productStock(item) == 0) return Trail::SoldOut;
  if (productPrice(item) > 0) return Trail::Quantity;
  return Trail::AskShop;
}

// Read from the cart each time and not stored in the list, so the row, the total and the order
// cannot disagree.
int ShopRows::quantity(int row) const { return screen_ ? screen_->_cart().value(productId(product(row))) : 0; }

bool ShopRows::minusEnabled(int row) const { return trail(row) == Trail::Quantity && quantity(row) >= 1; }

bool ShopRows::plusEnabled(int row) const {
  const Json& item = product(row);
  // The limit stops only the plus button; minus has its own test, so a quantity that has reached
  // the limit can still be lowered.
  return trail(row) == Trail::Quantity && productOrderable(item) && quantity(row) < productLimit(item);
}

QRect ShopRows::rowRect(int row) const { return {0, row * kRowHeight, width(), kRowHeight}; }

QRect ShopRows::plusRect(int row) const { return {width() - 34, row * kRowHeight + (kRowHeight - 34) / 2, 34, 34}; }

QRect ShopRows::minusRect(int row) const {
  // From the right edge: plus 34, a gap of 36 for the number, minus 34. In a list 320 wide minus
  // starts at 216, the number's space at 250 and plus at 286. Painting and hit tests share these
  // rectangles.
  return {width() - 34 - 36 - 34, row * kRowHeight + (kRowHeight - 34) / 2, 34, 34};
}

void ShopRows::tapMinus(int row) {
  // Tests the button's state again, because the mouse handlers look only at position and also call
  // this for rows that show a text in place of buttons.
  if (row < 0 || row >= count() || !screen_ || !minusEnabled(row)) return;
  setCartQuantity(screen_->_cart(), product(row), quantity(row) - 1);
  screen_->lineChanged(row);
}

void ShopRows::tapPlus(int row) {
  if (row < 0 || row >= count() || !screen_ || !plusEnabled(row)) return;
  setCartQuantity(screen_->_cart(), product(row), quantity(row) + 1);
  // Must follow the cart change, as the screen works out the new total from the cart.
  screen_->lineChanged(row);
}

void ShopRows::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int row = at.y() / kRowHeight;
  // Cleared first, so a press outside the buttons cannot leave an earlier row armed for the next
  // release.
  pressed_ = -1;
  if (row < 0 || row >= count()) return;
  // Only remembers the row and which button it was, -1 for minus and 1 for plus; the cart changes
  // on release.
  if (minusRect(row).contains(at)) pressed_ = row, pressedButton_ = -1;
  if (plusRect(row).contains(at)) pressed_ = row, pressedButton_ = 1;
}

void ShopRows::mouseReleaseEvent(QMouseEvent* event) {
  const int row = pressed_;
  pressed_ = -1;
  if (row < 0 || row >= count()) return;
  const QPoint at = event->position().toPoint();
  // A tap counts only when it ends on the button where it began, so sliding off before letting go
  // cancels it.
  if (pressedButton_ < 0 && minusRect(row).contains(at)) tapMinus(row);
  if (pressedButton_ > 0 && plusRect(row).contains(at)) tapPlus(row);
}

void ShopRows::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect exposed = event->rect();
  // Only rows that touch the exposed area are drawn, and with them only their pictures are looked
  // up, so a long list does not load every photo at once. `painted_` tells how many rows the last
  // paint drew.
  const int first = std::max(0, exposed.top() / kRowHeight);
  const int last = std::min(count() - 1, exposed.bottom() / kRowHeight);
  // Has to match the size of the photo box drawn below, in device pixels, or the store would be
  // asked for a picture of another size.
  const int photoSide = deviceSide(this, 54);
  const QFont nameFont = zvFont(14.5, QFont::DemiBold);
  const QFont priceFont = zvFont(13);
  const QFont trailFont = zvFont(13, QFont::DemiBold);
  const QFont countFont = zvFont(15, QFont::Bold);
  const QFontMetrics nameMetrics(nameFont);
  painted_ = 0;
  for (int row = first; row <= last; ++row) {
    ++painted_;
    const Json& item = product(row);
    const int top = row * kRowHeight;
    const QRectF photoBox(0, top + (kRowHeight - 54) / 2.0, 54, 54);
    paintProductPhoto(p, photoBox, ProductPhotos::instance().lookup(core_, textOf(item, "photo"), photoSide));
    const Trail end = trail(row);
    int right = width();
    if (end == Trail::Quantity) {
      // `right` is where the name and price must end; each branch sets it to leave room for what
      // stands at the end of the row.
      right = minusRect(row).left() - 8;
      const int qty = quantity(row);
      const bool minusOn = minusEnabled(row), plusOn = plusEnabled(row);
      for (int side = 0; side < 2; ++side) {
        const QRect box = side == 0 ? minusRect(row) : plusRect(row);
        const bool on = side == 0 ? minusOn : plusOn;
        p.setPen(QPen(on ? Zv::gold() : Zv::border(), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(box).adjusted(1, 1, -1, -1));
        paintIcon(p, box, side == 0 ? ZvIcon{0xf068} : icons::plus, 13, on ? Zv::gold() : Zv::dim());
      }
      p.setFont(countFont);
      p.setPen(Zv::screenText());
      p.drawText(QRect(minusRect(row).right(), top, 36, kRowHeight), Qt::AlignCenter, QString::number(qty));
    } else {
      const QString label = end == Trail::SoldOut ? zv::tr("Sold out", "Imeisha") : zv::tr("Ask the shop", "Uliza duka");
      p.setFont(trailFont);
      p.setPen(end == Trail::SoldOut ? Zv::bad() : Zv::muted());
      const int labelWidth = QFontMetrics(trailFont).horizontalAdvance(label);
      p.drawText(QRect(width() - labelWidth - 2, top, labelWidth + 2, kRowHeight), Qt::AlignVCenter | Qt::AlignRight,
                 label);
      right = width() - labelWidth - 12;
    }
    const int textLeft = 66;
    // Never negative, even in a very narrow list. At 320 wide with buttons the text ends at 208,
    // so 142 is left for the name, which is cut with dots.
    const int room = std::max(0, right - textLeft);
    const qint64 price = productPrice(item);
    p.setFont(nameFont);
    p.setPen(Zv::screenText());
    const QString name = nameMetrics.elidedText(textOf(item, "name"), Qt::ElideRight, room);
    if (price > 0) {
      p.drawText(QRect(textLeft, top + 14, room, 22), Qt::AlignLeft | Qt::AlignVCenter, name);
      p.setFont(priceFont);
      p.setPen(Zv::muted());
      p.drawText(QRect(textLeft, top + 38, room, 20), Qt::AlignLeft | Qt::AlignVCenter, tsh(price));
    } else {
      // Without a price there is no second line, so the name is centred over the full height of
      // the row.
      p.drawText(QRect(textLeft, top, room, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
  }
}

// ---- the shop page

ShopScreen::ShopScreen(std::shared_ptr<ChatCore> core, QString shopId, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), shopId_(std::move(shopId)), note_(new QPlainTextEdit) {
  setObjectName("zvShopScreen");
  setAutoFillBackground(true);
  note_->setObjectName("zvShopNote");
  note_->setPlaceholderText(zv::tr("e.g. Where to deliver, which size", "mfano Wapi pa kuleta, saizi gani"));
  note_->setTabChangesFocus(true);
  // The handler holds a guarded pointer and keeps the text within its limit before measuring, so
  // the height fits the text that stays.
  QPointer<QPlainTextEdit> note(note_);
  const auto fit = [note] {
    if (!note) return;
    holdWithin(note.data(), kNoteMax);
    const int lineHeight = QFontMetrics(note->font()).lineSpacing();
    // A plain text document reports its height in lines, not pixels. The field grows from 2 to 4
    // lines and scrolls beyond that: 7 lines are shown as 4.
    const int lines = std::clamp(static_cast<int>(note->document()->size().height()), 2, 4);
    note->setFixedHeight(lines * lineHeight + 18);
  };
  connect(note_, &QPlainTextEdit::textChanged, note_, fit);
  fit();
  money_.watch({note_});
  _build();
  launch(_load());
}

ShopScreen::~ShopScreen() {
  // While the page waits, or after a failed load, the note sits in no layout and has no parent to
  // delete it. Once it has one, Qt deletes it with the parent, and deleting it here too is avoided
  // by this test.
  if (!note_->parent()) delete note_;
}

// Creates an empty cart for the shop when there is none, so the reference can be written to.
ShopCart& ShopScreen::_cart() { return shopCarts()[shopId_]; }

qint64 ShopScreen::_total() const {
  if (!record_) return 0;
  // Searches instead of using `_cart()`, since a const method should not add an empty cart just by
  // reading the total.
  const auto cart = shopCarts().constFind(shopId_);
  return cart == shopCarts().cend() ? 0 : cartTotal(*cart, byId_);
}

void ShopScreen::rebuild() {
  // The note leaves the tree first, so that tearing down the old layout cannot take the typed text
  // with it.
  note_->setParent(nullptr);
  dropLayout(this);
  // These pointed into the old layout. With `scroll_` null, `_redraw` makes a new scroll area
  // instead of filling one that is going away.
  stack_ = nullptr;
  scroll_ = nullptr;
  _build();
}

void ShopScreen::_build() {
  setPalette(QPalette());
  auto* column = flushColumn(this);
  column->addWidget(new PageBar(zv::tr("Duka", "Duka"), this));
  stack_ = new QStackedWidget(this);
  column->addWidget(stack_, 1);
  _redraw();
}

// Shows one of two pages: without a record, a spinner or the message of a failed load; with one,
// the whole shop. It rebuilds everything, so changes to a single quantity go through `lineChanged`
// instead.
void ShopScreen::_redraw() {
  if (!stack_) return;
  ++redraws_;
  if (!record_) {
    auto* waiting = new QWidget;
    waiting->setObjectName("zvShopWaiting");
    auto* centre = new QVBoxLayout(waiting);
    centre->setContentsMargins(32, 32, 32, 32);
    centre->addStretch();
    if (message_.isEmpty()) {
      centre->addWidget(new ZvSpinner(40, 28, 3, waiting), 0, Qt::AlignHCenter);
    } else {
      QLabel* text = zvTextLabel(message_, zvFont(14), Zv::muted(), waiting);
      text->setObjectName("zvShopMessage");
      text->setAlignment(Qt::AlignCenter);
      centre->addWidget(text);
    }
    centre->addStretch();
    while (stack_->count() > 0) {
      QWidget* old = stack_->widget(0);
      stack_->removeWidget(old);
      old->hide();
      // Deleted later and not at once, because a redraw may have been started by one of these
      // widgets. Hiding it keeps it from being painted until then.
      old->deleteLater();
    }
    stack_->addWidget(waiting);
    return;
  }
  int keep = 0;
  if (!scroll_) {
    while (stack_->count() > 0) {
      QWidget* old = stack_->widget(0);
      stack_->removeWidget(old);
      old->hide();
      old->deleteLater();
    }
    scroll_ = zvScrollArea(new QWidget);
    scroll_->setObjectName("zvShopScroll");
    stack_->addWidget(scroll_);
  } else {
    // Remembered before the content is replaced, so choosing another way to pay does not throw the
    // reader back to the top.
    keep = scroll_->verticalScrollBar()->value();
  }
  // The old content is about to be deleted, and the note would go with it if it were still its
  // child.
  note_->setParent(nullptr);
  // Cleared together before the old widgets go: `lineChanged` and `_showOrder` test these
  // pointers, and `walletChoice_` stays null when the wallet is off.
  rows_ = nullptr;
  total_ = nullptr;
  topUp_ = nullptr;
  place_ = nullptr;
  walletChoice_ = nullptr;
  deliveryChoice_ = nullptr;
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // One column, no wider than a phone held sideways, in the middle of a wide window.
  auto* holder = new QWidget;
  auto* across = new QHBoxLayout(holder);
  across->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget(holder);
  content->setObjectName("zvShopContent");
  content->setMaximumWidth(760);
  across->addStretch(1);
  // The large stretch gives the content nearly all the width until it reaches its maximum; the
  // rest is split between the sides. A window of 1000 leaves 760 for the content and 120 on each
  // side.
  across->addWidget(content, 1000);
  across->addStretch(1);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 28);
  column->setSpacing(10);
  _fillColumn(column, content);
  scroll_->setWidget(holder);
  holder->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  // Set after the new content is in place; a position beyond the new range is held to its end.
  scroll_->verticalScrollBar()->setValue(keep);
}

// Needs `record_` to be set. It adds the sections from top to bottom and fills the pointers that
// `_redraw` cleared. The products handed to the list point into `record_`, not into a copy.
void ShopScreen::_fillColumn(QVBoxLayout* column, QWidget* content) {
  const Json& record = *record_;
  QPointer<ShopScreen> self(this);
  // 1. name, category, trust line
  QLabel* name = zvTextLabel(textOf(record, "name"), zvFont(20, QFont::ExtraBold), Zv::screenText(), content);
  name->setObjectName("zvShopName");
  column->addWidget(name);
  const QString category = textOf(record, "category");
  if (!category.isEmpty()) column->addWidget(zvTextLabel(category, zvFont(13.5), Zv::muted(), content));
  column->addWidget(_trust(record, Zv::muted(), content));
  // 2. hours and place
  for (const auto& [key, icon] : {std::pair{"hours", kClockIcon}, std::pair{"place", kPlaceIcon}}) {
    const QString value = textOf(record, key);
    if (value.isEmpty()) continue;
    auto* line = new QWidget(content);
    auto* row = flushRow(line, 8);
    QLabel* mark = shopIcon(icon, 13, Zv::muted(), line);
    mark->setFixedWidth(16);
    row->addWidget(mark, 0, Qt::AlignTop);
    row->addWidget(zvTextLabel(value, zvFont(13.5), Zv::screenText(), line), 1);
    column->addWidget(line);
  }
  // 3. directions to an exact pin
  const Json* pin = member(record, "map");
  // A pin that is not marked exact gets no button, as directions to a rough position would
  // mislead.
  if (pin && pin->is_object() && isTrue(*pin, "exact")) {
    const std::optional<double> lat = number(*pin, "lat"), lng = number(*pin, "lng");
    const QUrl link = lat && lng ? directionsLink(*lat, *lng) : QUrl();
    if (link.isValid()) {
      auto* directions = new ZvWindowButton(zv::tr("Directions", "Maelekezo ya njia"), [link] {
        // The link is copied into the handler, and the opener is looked up at the time of the tap;
        // without one the tap does nothing.
        if (const auto opener = hostPlugin<UrlOpenerPlugin>()) opener->open(link);
      }, ZvWindowButton::Kind::Plain, kRouteIcon, content);
      directions->setObjectName("zvShopDirections");
      column->addWidget(directions);
    }
  }
  // 4. today's offer
  const QString offer = textOf(record, "offer");
  if (!offer.isEmpty()) {
    auto* box = new GoldBox(content);
    box->setObjectName("zvShopOffer");
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(14, 10, 14, 12);
    inner->setSpacing(2);
    // Dark on the gold, as on the brand's buttons: white does not read on its light end.
    inner->addWidget(zvTextLabel(zv::tr("Today's offer", "Ofa ya leo"), zvFont(11.5, QFont::DemiBold), Zv::onBrand(), box));
    inner->addWidget(zvTextLabel(offer, zvFont(15, QFont::Bold), Zv::onBrand(), box));
    column->addWidget(box);
  }
  // 5 and 6. the products
  std::vector<const Json*> products;
  if (const Json* list = member(record, "products"); list && list->is_array())
    for (const Json& product : *list)
      if (product.is_object()) products.push_back(&product);
  if (products.empty()) {
    QLabel* empty = zvTextLabel(zv::tr("This shop has no items yet. Ask in the chat.",
                                     "Duka hili bado halina bidhaa. Uliza kwenye chat."),
                              zvFont(13.5), Zv::muted(), content);
    empty->setObjectName("zvShopEmpty");
    column->addWidget(empty);
  } else {
    rows_ = new ShopRows(this, core_, std::move(products), content);
    column->addWidget(rows_);
  }
  // 7. reviews
  if (const Json* reviews = member(record, "reviews"); reviews && reviews->is_array() && !reviews->empty()) {
    column->addSpacing(6);
    column->addWidget(zvTextLabel(zv::tr("What customers say", "Wateja wanasemaje"), zvFont(15, QFont::Bold),
                                Zv::screenText(), content));
    for (const Json& review : *reviews) {
      if (!review.is_object()) continue;
      // Held between 0 and 5 because the number sets how many stars are written: 9 draws five and
      // a negative number none.
      const int stars = static_cast<int>(std::clamp<qint64>(shopWhole(review, "stars"), 0, 5));
      QString line = QString(stars, QChar(0x2605)) + QStringLiteral("  ") + textOf(review, "comment");
      const QString who = textOf(review, "name");
      if (!who.isEmpty()) line += QStringLiteral(" \u00b7 ") + who;
      QLabel* label = zvTextLabel(line, zvFont(13), Zv::screenText(), content);
      label->setObjectName("zvShopReview");
      column->addWidget(label);
    }
  }
  // 8. the note
  column->addSpacing(6);
  column->addWidget(zvTextLabel(zv::tr("Note to the shop (optional)", "Maelezo kwa duka (si lazima)"),
                              zvFont(13, QFont::DemiBold), Zv::screenText(), content));
  // Gives the kept note its new parent, which makes the layout its place again until the next
  // redraw takes it out.
  column->addWidget(note_);
  // 9. how to pay
  const bool wallet = walletOn(*core_);
  const auto choice = [&](const QString& key, const QString& title, const QString& under, const char* objectName) {
    auto* radio = new QRadioButton(title, content);
    radio->setObjectName(QString::fromLatin1(objectName));
    radio->setFont(zvFont(14, QFont::DemiBold));
    // Set before the signal is connected, so drawing the chosen option does not count as a choice
    // and cause another redraw.
    radio->setChecked(method_ == key);
    connect(radio, &QRadioButton::toggled, this, [self, key](bool on) {
      // Both buttons report when the choice moves from one to the other; only the one switched on
      // is acted upon.
      if (!on || !self) return;
      // After the click has been handled: the redraw replaces the button.
      QTimer::singleShot(0, self.data(), [self, key] {
        if (self) self->setMethod(key);
      });
    });
    column->addWidget(radio);
    QLabel* sub = zvTextLabel(under, zvFont(12.5), Zv::muted(), content);
    sub->setContentsMargins(26, 0, 0, 4);
    column->addWidget(sub);
    return radio;
  };
  if (wallet)
    walletChoice_ = choice(QStringLiteral("wallet"), zv::tr("Pay from wallet", "Lipa kutoka wallet"),
                           tsh(walletBalance(*core_)), "zvShopPayWallet");
  deliveryChoice_ = choice(QStringLiteral("delivery"), zv::tr("Pay on delivery", "Lipa unapopokea"),
                           zv::tr("Pay the shop when you receive the items", "Lipa duka utakapopokea bidhaa"),
                           "zvShopPayDelivery");
  // 10. first order and wallet
  if (isTrue(record, "first_order") && method_ == QLatin1String("wallet")) {
    QColor faint = Zv::bad();
    faint.setAlpha(28);
    auto* box = new TintBox(faint, 12, content);
    box->setObjectName("zvShopFirstOrder");
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(12, 10, 12, 10);
    inner->addWidget(zvTextLabel(
        zv::tr("This is your first order at this shop. Wallet money goes straight to the shop, so choose this only "
               "if you trust it.",
               "Hii ni oda yako ya kwanza kwenye duka hili. Pesa ya wallet inakwenda moja kwa moja kwa duka, hivyo "
               "chagua hii tu kama unaliamini."),
        zvFont(12.5), Zv::bad(), box));
    column->addWidget(box);
  }
  // 11. total
  auto* totalLine = new QWidget(content);
  auto* totalRow = new QHBoxLayout(totalLine);
  totalRow->setContentsMargins(0, 6, 0, 0);
  totalRow->addWidget(zvTextLabel(zv::tr("Total", "Jumla"), zvFont(15, QFont::DemiBold), Zv::screenText(), totalLine));
  totalRow->addStretch();
  total_ = zvTextLabel(tsh(_total()), zvFont(20, QFont::ExtraBold), Zv::screenText(), totalLine, false);
  total_->setObjectName("zvShopTotal");
  totalRow->addWidget(total_);
  column->addWidget(totalLine);
  // 12 to 14. error line, the notice of an order whose end is not known, top up, place order
  place_ = money_.addEnd(column, content, zv::tr("Place order", "Tuma oda"), QStringLiteral("zvShopPlace"), [self] {
    if (self) launch(self->_place());
  }, zvNamedLabel(QString(), zvFont(13), Zv::bad(), content, "zvShopError"));
  auto* topUp = new ZvWindowButton(zv::tr("Top up wallet", "Weka pesa kwenye wallet"), [self] {
    if (self) launch(self->_topUp());
  }, ZvWindowButton::Kind::Plain, {}, content);
  topUp->setObjectName("zvShopTopUp");
  topUp_ = topUp;
  // Offered only when paying by wallet with too little in it: a total of 12000 against a balance
  // of 7500 shows the button. `lineChanged` repeats this test after each change of quantity.
  topUp_->setVisible(method_ == QLatin1String("wallet") && walletBalance(*core_) < _total());
  // The place button is already in the column, so the top-up button is put in at its position to
  // stand just above it.
  column->insertWidget(column->indexOf(place_), topUp_);
  // Needs `place_` from above. It brings the state of the current attempt back onto the new
  // widgets after a redraw.
  _showOrder();
  // 15. what the server keeps
  QColor faintText = Zv::muted();
  faintText.setAlpha(170);
  column->addWidget(zvTextLabel(
      zv::tr("Unlike your messages, order details are not end-to-end encrypted: Zelvoran keeps them so the order "
             "can be followed.",
             "Tofauti na jumbe zako, maelezo ya oda hayana end-to-end encryption: Zelvoran inayahifadhi ili oda iweze "
             "kufuatiliwa."),
      zvFont(11.5), faintText, content));
  column->addStretch();
}

void ShopScreen::_showOrder() {
  if (place_) money_.show(attempt_, zv::tr("Place order", "Tuma oda"));
}

// Called after a row's quantity has changed in the cart. It updates that row, the total and the
// top-up button in place, which keeps the list and its pressed state; a full redraw would replace
// the list during its own mouse event.
void ShopScreen::lineChanged(int row) {
  money_.changed(cartCause());
  if (rows_) rows_->update(rows_->rowRect(row));
  const qint64 total = _total();
  if (total_) total_->setText(tsh(total));
  if (topUp_) topUp_->setVisible(method_ == QLatin1String("wallet") && walletBalance(*core_) < total);
}

void ShopScreen::setMethod(const QString& method) {
  if (method == method_) return;
  // The wallet can be switched off between drawing the button and the delayed call, so it is asked
  // again here.
  if (method == QLatin1String("wallet") && !walletOn(*core_)) return;
  method_ = method;
  money_.changed(&method_);
  _redraw();
}

// The page may close during the request, so the shop and core are copied and `self` is tested
// after it. Failures become the message shown in place of the shop; success ends in `_take`.
QCoro::Task<> ShopScreen::_load() {
  QPointer<ShopScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString shop = shopId_;
  ApiQuery query;
  query.emplace_back(QStringLiteral("user"), shop);
  Json reply;
  QString failure;
  try {
    reply = co_await core->api().get(QStringLiteral("business"), std::move(query));
  } catch (const ApiException& error) {
    failure = error.message();
  }
  if (!failure.isEmpty()) {
    if (self && !self->isFinished()) {
      self->message_ = failure;
      self->_redraw();
    }
    co_return;
  }
  const Json* business = member(reply, "business");
  if (!business || !business->is_object()) {
    if (self && !self->isFinished()) {
      self->message_ = zv::tr("This shop is not available.", "Duka hili halipatikani.");
      self->_redraw();
    }
    co_return;
  }
  // The cart is cleaned even when the page has closed meanwhile.
  cleanCart(shopCarts()[shop], *business);
  if (!self || self->isFinished()) co_return;
  self->_take(*business);
}

void ShopScreen::_take(const Json& business) {
  cleanCart(_cart(), business);
  record_ = business;
  // Built from `record_`, the copy that stays with the page, and not from `business`, which lives
  // only as long as the caller's reply.
  byId_ = productsById(*record_);
  // Wallet is preselected only for a customer who has ordered here before; on a first order it has
  // to be chosen by hand, and then the warning is shown.
  method_ = walletOn(*core_) && !isTrue(business, "first_order") ? QStringLiteral("wallet") : QStringLiteral("delivery");
  _redraw();
}

// Checks the form and builds the body, then leaves sending to `_send`. When an earlier attempt has
// an unknown end, the checks are passed over and the body stays an empty object.
QCoro::Task<> ShopScreen::_place() {
  // Stops a second tap while a request is running, and a tap before the shop has loaded.
  if (money_.busy() || !record_) co_return;
  Json body = Json::object();
  // An order whose end is not known is checked with what was sent then: the cart is not read.
  if (!attempt_.unknown()) {
    const qint64 total = _total();
    if (total <= 0) {
      // Tied to the cart with the same cause that `lineChanged` reports, so the two must stay in
      // step.
      money_.setError(zv::tr("Choose at least one item.", "Chagua angalau bidhaa moja."), cartCause());
      _showOrder();
      co_return;
    }
    if (method_ == QLatin1String("wallet")) {
      const qint64 balance = walletBalance(*core_);
      if (balance < total) {
        // About the items, the way to pay and the balance together: the whole form.
        const qint64 missing = total - balance;
        money_.setError(zv::tr("Your wallet has " + tsh(balance) + ". Top up " + tsh(missing) + " more.",
                               "Wallet yako ina " + tsh(balance) + ". Weka " + tsh(missing) + " zaidi."));
        _showOrder();
        co_return;
      }
    }
    // The total the customer saw goes into the body together with the items, the way to pay and
    // the note.
    body = orderBody(shopId_, _cart(), method_, note_->toPlainText(), total);
  }
  co_await _send(std::move(body));
}

// Works in two parts. What concerns the account, such as the cart, the kept order and the balance,
// is done even if the page closed during the request; only then is the page tested, told of the
// end and closed.
QCoro::Task<> ShopScreen::_send(Json body) {
  QPointer<ShopScreen> self(this);
  const QString shop = shopId_;
  const std::shared_ptr<ChatCore> core = core_;
  const MoneyReply sent = co_await money_.post(attempt_, core, std::move(body));
  if (sent.end == MoneyEnd::Done) {
    // The cart is emptied when it still holds what was ordered; one changed meanwhile is kept.
    const auto cart = shopCarts().constFind(shop);
    const Json* items = member(sent.content, "items");
    // A body is built from the present cart only to compare its `items` with those sent; the empty
    // way to pay, note and total play no part. It reads `sent.content`, which may come from an
    // earlier attempt.
    if (cart != shopCarts().constEnd() && items && orderBody(shop, *cart, {}, {}, 0)["items"] == *items)
      shopCarts().remove(shop);
    if (const Json* order = member(sent.reply, "order"); order && order->is_object()) {
      Json kept = *order;
      if (const std::optional<QString> id = valueText(kept, "id")) {
        // The id is written back as text, so the kept order carries the same id as the key it is
        // stored under.
        kept["id"] = *id;
        core->keepWrittenOrder(*id, std::move(kept));
      }
    }
    keepBalance(*core, sent.reply, "wallet");
    // The order stands whatever the check says: a failure here is only logged, since showing it would
    // invite a second order.
    try {
      co_await core->check();
    } catch (...) {
      logException(std::current_exception());
    }
  }
  // `end` runs only while the page lives, and only its agreement leads on to the message and to
  // closing; otherwise the page stays open.
  if (!self || self->isFinished() || !self->money_.end(sent)) co_return;
  // An answer to an order kept from an earlier attempt is that order, not a new one.
  _say(self.data(), doneText(zv::tr("Order sent to the shop", "Oda imetumwa kwa duka"), sent));
  // Comes last, as the page may not be used after it has finished.
  self->finish(true);
}

QCoro::Task<> ShopScreen::_topUp() {
  // Opens the top-up page for the missing amount and waits until it closes. The page's own
  // navigator is preferred, with the application's as the fallback.
  if (!record_) co_return;
  QPointer<ShopScreen> self(this);
  QPointer<Navigator> navigator(Navigator::of(this));
  if (!navigator) navigator = appNavigator();
  if (!navigator) co_return;
  // Never below zero: with 15000 in the wallet and a total of 12000 the page is opened with 0.
  const qint64 missing = std::max<qint64>(0, _total() - walletBalance(*core_));
  co_await navigator->push(new TopUpScreen(core_, missing));
  // Redrawn however the top-up ended, since the balance beside the wallet option and the top-up
  // button depend on it.
  if (self && !self->isFinished()) self->_redraw();
}

// ---- the product card

qint64 productRetryWaitMs(int failures) {
  if (failures <= 0) return 0;
  qint64 wait = kFirstRetryMs;
  for (int i = 1; i < failures && wait < kLongestRetryMs; ++i) wait *= 2;
  return std::min(wait, kLongestRetryMs);
}

ProductCard::ProductCard(std::shared_ptr<ChatCore> core, QString productId, bool mine, OrderAction order,
                         QWidget* parent)
    : QWidget(parent), core_(std::move(core)), id_(std::move(productId)), mine_(mine), order_(std::move(order)),
      column_(new QVBoxLayout(this)) {
  setObjectName("zvProductCard");
  setMaximumWidth(300);
  column_->setContentsMargins(2, 2, 2, 2);
  column_->setSpacing(5);
  // Draws from the cache if the product is known there, and starts the first fetch if it is
  // missing or stale.
  redraw();
}

QSize ProductCard::sizeHint() const {
  const int width = 284;
  return {width, heightForWidth(width)};
}

// The photo shrinks and the texts wrap with the width, so the height is asked of the layout for
// that width; the loading and other simple states may have a fixed height.
int ProductCard::heightForWidth(int width) const {
  return column_->hasHeightForWidth() ? column_->totalHeightForWidth(width) : column_->totalSizeHint().height();
}

QString ProductCard::buttonText() const { return button_ ? static_cast<QAbstractButton*>(button_)->text() : QString(); }

// False while a request runs or during the pause after a failure. Together with `needsFetch` it
// guards each start of `_load`, so frequent redraws do not turn into frequent requests.
bool ProductCard::fetchDue() const { return !loading_ && appTime().nowMs() >= nextTryMs_; }

bool ProductCard::needsFetch() const {
  const auto held = productCache().constFind(id_);
  // True for a product not in the cache and for one held too long. A stale one is still drawn
  // while the new answer is on its way.
  return held == productCache().cend() || !productFresh(*held, appTime().nowMs());
}

void ProductCard::onChanges() {
  // Drawn again only when a fetch is due; a fresh card stays as it is.
  if (needsFetch() && fetchDue()) redraw();
}

// Replaces the whole content with one of three states read from the cache: loading, no longer
// available, or the product. `_load` calls it again when it ends; by then the entry is fresh or a
// pause is set, so the two do not call each other without end.
void ProductCard::redraw() {
  if (needsFetch() && fetchDue()) launch(_load());
  // Cleared before the layout is emptied, because the loading and unavailable states have no
  // button and `buttonText` would read a deleted one.
  button_ = nullptr;
  clearLayout(column_);
  const auto held = productCache().constFind(id_);
  const QColor ink = _ink(mine_), soft = _soft(mine_);
  if (held == productCache().cend()) {
    auto* row = new QWidget(this);
    row->setObjectName("zvProductLoading");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(8);
    line->addWidget(new ZvSpinner(14, 12, 1.5, row));
    line->addWidget(zvTextLabel(zv::tr("Loading item...", "Inapakia bidhaa..."), zvFont(13), soft, row), 1);
    column_->addWidget(row);
    updateGeometry();
    return;
  }
  // An entry without a product is a remembered "not found", unlike a missing entry, which means no
  // answer has come yet.
  if (!held->product) {
    auto* row = new QWidget(this);
    row->setObjectName("zvProductGone");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(8);
    line->addWidget(shopIcon(kTagIcon, 14, soft, row));
    line->addWidget(zvTextLabel(zv::tr("This item is no longer available.", "Bidhaa hii haipatikani tena."),
                              zvFont(13), soft, row), 1);
    column_->addWidget(row);
    updateGeometry();
    return;
  }
  // A copy, as the cache entry can be replaced while the card is still in use.
  const Json product = *held->product;
  const QString photo = textOf(product, "photo");
  if (!photo.isEmpty()) column_->addWidget(new ProductPhoto(core_, photo, 260, this, true), 0, Qt::AlignHCenter);
  QLabel* name = zvTextLabel(textOf(product, "name"), zvFont(15, QFont::Bold), ink, this);
  name->setObjectName("zvProductName");
  column_->addWidget(name);
  const qint64 price = productPrice(product);
  QLabel* priceLine = zvTextLabel(price < 1 ? zv::tr("Ask the shop", "Uliza duka") : tsh(price),
                                zvFont(15, QFont::ExtraBold), mine_ ? QColor(Qt::white) : Zv::gold(), this);
  priceLine->setObjectName("zvProductPrice");
  column_->addWidget(priceLine);
  const Json* shopRecord = member(product, "shop");
  // A missing shop becomes an empty object, so the name and trust line below come out empty
  // without further tests.
  const Json shop = shopRecord && shopRecord->is_object() ? *shopRecord : Json::object();
  auto* shopLine = new QWidget(this);
  auto* shopRow = flushRow(shopLine, 6);
  shopRow->addWidget(shopIcon(kShopIcon, 11.5, soft, shopLine));
  const QFont shopFont = zvFont(12.5);
  QLabel* shopName = zvTextLabel(QFontMetrics(shopFont).elidedText(textOf(shop, "name"), Qt::ElideRight, 240),
                               shopFont, soft, shopLine, false);
  shopName->setObjectName("zvProductShop");
  shopRow->addWidget(shopName, 1);
  column_->addWidget(shopLine);
  // On an own message the verified mark takes the soft colour of the bubble; elsewhere nothing is
  // passed and the mark keeps its green.
  column_->addWidget(_trust(shop, soft, this, mine_ ? std::optional<QColor>(soft) : std::nullopt));
  if (productStock(product) == 0) {
    QLabel* soldOut = zvTextLabel(zv::tr("Sold out", "Imeisha"), zvFont(13, QFont::DemiBold), Zv::bad(), this);
    soldOut->setObjectName("zvProductSoldOut");
    column_->addWidget(soldOut);
  }
  // This `mine` comes from the product record and decides whether there is an order button.
  // `mine_` is a property of the card and picks its colours, so the two can differ.
  if (!isTrue(product, "mine")) {
    QColor line = Zv::border();
    if (mine_) {
      line = Qt::white;
      line.setAlphaF(0.24);
    }
    column_->addWidget(new Hairline(line, this));
    QPointer<ProductCard> self(this);
    // A product that cannot be ordered still gets the button, with a label that promises only a
    // look at the shop.
    const QString label = productOrderable(product) ? zv::tr("Order now", "Agiza sasa") : zv::tr("See the shop", "Ona duka");
    auto* button = new ZvCardButton(kBagIcon, label, mine_ ? QColor(Qt::white) : Zv::gold(), [self] {
      if (self) self->_order();
    }, this);
    button->setObjectName("zvProductOrder");
    button_ = button;
    column_->addWidget(button);
  }
  // The content has changed height, so the surrounding layout has to ask for the size again.
  updateGeometry();
}

void ProductCard::_order() {
  // Reads the cache at the time of the tap, so a record refreshed since the last drawing is the
  // one used. Nothing happens if the product has gone or no handler was given.
  const auto held = productCache().constFind(id_);
  if (held == productCache().cend() || !held->product || !order_) return;
  Json product = *held->product;
  // The record may lack its id; the handler gets one from the card, so it can tell which product
  // was meant.
  if (!member(product, "id")) product["id"] = id_;
  order_(product);
}

QCoro::Task<> ProductCard::_load() {
  // Set before the first wait, so a redraw during the request finds `fetchDue` false and starts no
  // second one.
  loading_ = true;
  ++fetches_;
  QPointer<ProductCard> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  ApiQuery query;
  query.emplace_back(QStringLiteral("id"), id);
  // Stays empty when no usable answer came. It is filled with a product, or with "gone" on a 404;
  // other errors and a reply without a product object count as failures and leave the cached entry
  // as it was.
  std::optional<ProductEntry> stored;
  try {
    const Json reply = co_await core->api().get(QStringLiteral("shop_product"), std::move(query));
    const Json* product = member(reply, "product");
    if (product && product->is_object()) stored = ProductEntry{appTime().nowMs(), *product};
  } catch (const ApiException& error) {
    if (error.status() == 404) stored = ProductEntry{appTime().nowMs(), std::nullopt};
  }
  // Stored before the card is tested, so the answer serves other cards of the same product even if
  // this one has been deleted.
  if (stored) productCache().insert(id, *stored);
  if (!self) co_return;
  self->loading_ = false;
  if (stored) {
    // An answer ends the series of failures, and a later failure starts again with the shortest
    // pause. "Gone" counts as an answer here.
    self->failures_ = 0;
    self->nextTryMs_ = 0;
  } else {
    // Asked again on a later drawing, after a pause that grows with each failure.
    ++self->failures_;
    self->nextTryMs_ = appTime().nowMs() + productRetryWaitMs(self->failures_);
  }
  self->redraw();
}

// ---- ordering from a chat

QCoro::Task<> _orderProduct(QPointer<QWidget> context, std::shared_ptr<ChatCore> core, Json product,
                            std::function<void()> closed) {
  // Without a shop id from `cartProduct`, or without a core, no page opens and `closed` is not
  // called.
  const std::optional<QString> shop = cartProduct(product);
  if (!shop || !core) co_return;
  // The widget may already be deleted by the time this runs, so the application's navigator stands
  // in for it.
  QPointer<Navigator> navigator(context ? Navigator::of(context) : nullptr);
  if (!navigator) navigator = appNavigator();
  if (!navigator) co_return;
  co_await navigator->push(new ShopScreen(core, *shop));
  // Runs only after the shop page has closed, which lets the chat redraw its cards with what
  // changed meanwhile.
  if (closed) closed();
}

void registerShopScreens() {
  // The handlers that are coroutines capture nothing and take `args` by value: a coroutine keeps
  // its parameters over a wait, but not the captures of a lambda that has been destroyed.
  setNeighbour(neighbour::newDebt, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    co_return co_await openDebtNewScreen(context, std::move(args.core), std::move(args.thread));
  });
  setNeighbour(neighbour::shop, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    const Json* other = args.thread ? args.thread->other() : nullptr;
    // Copied into a string of its own, since `other` points into the thread held by `args`.
    const QString shopId = other ? valueText(*other, "id").value_or(QString()) : QString();
    co_return co_await showPage(context, new ShopScreen(std::move(args.core), shopId), trTitle("Duka", "Duka"),
                                ZvIcon{0xf54e}, Zv::avatar(1));
  });
  linkScreenPages().shop = [](std::shared_ptr<ChatCore> core, QString shopId) -> ZvPage* {
    return new ShopScreen(std::move(core), shopId);
  };
  registerMessageCard(QStringLiteral("product"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
    const QString id = valueText(args.message.data, "id").value_or(QString());
    // A null widget means no card can be made for this message: without an id there is nothing to
    // fetch, and without a core nothing to fetch it with.
    if (id.isEmpty() || !args.core) return nullptr;
    // Guarded because the order runs until the shop page closes, and the message list may be
    // deleted before that.
    QPointer<MessageListView> list(args.list);
    const std::shared_ptr<ChatCore> core = args.core;
    auto order = [list, core](const Json& product) {
      // Made before the call: a capturing lambda must not be built in a coroutine's argument list.
      std::function<void()> closed = [list] {
        if (list) list->refresh();
      };
      launch(_orderProduct(QPointer<QWidget>(list.data()), core, product, std::move(closed)));
    };
    auto* card = new ProductCard(core, id, args.mine, std::move(order), parent);
    // Connected by name at run time, so renaming `changed()` or `onChanges()` still compiles but
    // leaves the card without updates. Qt drops the connection when either object is deleted.
    if (args.changes) QObject::connect(args.changes, SIGNAL(changed()), card, SLOT(onChanges()));
    return card;
  });
}

}  // namespace zv
