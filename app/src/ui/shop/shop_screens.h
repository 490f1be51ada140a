#pragma once
// The buyer's shop: the shop page with its cart (ShopScreen), the card of a shared product
// (ProductCard), product pictures, the trust line of a shop, and ordering a product from a chat.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "money/attempt.h"
#include "shop/shop_cart.h"
#include "ui/kit/frame.h"
#include "ui/kit/money_field.h"

class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace zv {

class BrandButton;

// The web map whose directions page "Directions" opens (query: api=1, destination=lat,lng).
inline constexpr const char* kDirectionsAddress = "https://www.google.com/maps/dir/";
// The directions page for a pin; invalid when a coordinate is not a real latitude or longitude.
QUrl directionsLink(double lat, double lng, const QString& address = QString::fromLatin1(kDirectionsAddress));

// Product pictures, decoded on a worker at the size they are shown and kept per account. Server
// pictures carry the account token only when they are under the server's base address.
class ProductPhotos : public QObject {
  Q_OBJECT
 public:
  static ProductPhotos& instance();
  // The picture at `side` device pixels; null while it loads or when it cannot be had.
  QImage lookup(const std::shared_ptr<ChatCore>& core, const QString& photo, int side);
  void clear();
  int decodesBegun() const { return decodes_; }

 signals:
  void settled(const QString& key);

 private:
  ProductPhotos() = default;
  QCoro::Task<> _load(QString key, QString photo, int side, QString base, std::optional<QString> token,
                      quint64 generation);
  QCache<QString, QImage> images_{32 * 1024};  // cost in KiB
  QSet<QString> loading_;
  QHash<QString, qint64> failedAt_;
  quint64 generation_ = 0;
  int decodes_ = 0;
};

// The key a picture is kept under at a size.
QString productPhotoKey(const QString& photo, int side);

// A product picture (`productPhoto`): a square with rounded corners, a tag on a plain tile while there
// is no picture.
class ProductPhoto : public QWidget {
  Q_OBJECT
 public:
  // A photo that shrinks stays square and is at most `side` wide, as wide as its room.
  ProductPhoto(std::shared_ptr<ChatCore> core, QString photo, int side = 54, QWidget* parent = nullptr,
               bool shrinks = false);
  QSize sizeHint() const override { return {side_, side_}; }
  bool hasHeightForWidth() const override { return shrinks_; }
  int heightForWidth(int width) const override { return std::min(width, side_); }
  bool showsPicture() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::shared_ptr<ChatCore> core_;
  QString photo_;
  int side_;
  bool shrinks_;
};
QWidget* productPhoto(std::shared_ptr<ChatCore> core, const QString& photo, int side = 54, QWidget* parent = nullptr);
// Paints a product picture (or its placeholder) into a square.
void paintProductPhoto(QPainter& painter, const QRectF& box, const QImage& picture);

// The trust line of a shop record: "Verified shop" and the rating, either possibly absent. The rating is
// in `colour`, the verified mark in `verified` (the success colour when none).
QWidget* _trust(const Json& record, const QColor& colour, QWidget* parent = nullptr,
                std::optional<QColor> verified = std::nullopt);
// The rating text: "4.5 (12)"; empty without ratings.
QString trustRatingText(const Json& record);

class ShopRows;

class ShopScreen : public ZvPage {
  Q_OBJECT
 public:
  ShopScreen(std::shared_ptr<ChatCore> core, QString shopId, QWidget* parent = nullptr);
  ~ShopScreen() override;

  const QString& shopId() const { return shopId_; }
  const std::optional<Json>& record() const { return record_; }
  // Why the shop cannot be shown; once it is, the order's error.
  const QString& message() const { return record_ ? money_.error() : message_; }
  const QString& method() const { return method_; }
  bool busy() const { return money_.busy(); }
  QPlainTextEdit* noteField() const { return note_; }
  ShopRows* rows() const { return rows_; }
  BrandButton* placeButton() const { return place_; }
  QLabel* totalLabel() const { return total_; }
  QWidget* topUpButton() const { return topUp_; }
  QRadioButton* walletChoice() const { return walletChoice_; }
  QRadioButton* deliveryChoice() const { return deliveryChoice_; }
  const MoneyAttempt& attempt() const { return attempt_; }
  int redraws() const { return redraws_; }
  QScrollArea* scrollArea() const { return scroll_; }

  ShopCart& _cart();
  qint64 _total() const;
  void setMethod(const QString& method);
  void rebuild() override;

  QCoro::Task<> _load();
  // What the load does with a shop's record: the cart cleaned, the method chosen, the page drawn.
  void _take(const Json& business);
  QCoro::Task<> _place();
  // Sends the order (or checks the one whose end is not known) and shows how it ended.
  QCoro::Task<> _send(Json body);
  // A line's quantity changed: its row and the total are drawn again, nothing else.
  void lineChanged(int row);

 private:
  void _build();
  void _redraw();
  void _fillColumn(QVBoxLayout* column, QWidget* content);
  // Draws the order's error line, the notice of an order whose end is not known and the button.
  void _showOrder();
  // The cart is kept under the shop's id: an error about the items names that.
  FormSend::Cause cartCause() const { return &shopId_; }
  QCoro::Task<> _topUp();

  std::shared_ptr<ChatCore> core_;
  QString shopId_;
  std::optional<Json> record_;
  QHash<QString, const Json*> byId_;  // the record's products
  QString message_;  // why the shop cannot be shown
  QString method_ = QStringLiteral("delivery");
  MoneyAttempt attempt_{QStringLiteral("shop_order_place")};
  // Drawn in place: a redraw of the page would take the note from under the typing.
  MoneySend money_{this, [this] { _showOrder(); }};
  int redraws_ = 0;
  QPlainTextEdit* note_;
  QStackedWidget* stack_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  ShopRows* rows_ = nullptr;
  QLabel* total_ = nullptr;
  QWidget* topUp_ = nullptr;
  BrandButton* place_ = nullptr;
  QRadioButton* walletChoice_ = nullptr;
  QRadioButton* deliveryChoice_ = nullptr;
};

// The price list of a shop page: painted rows (picture, name, price, and the quantity buttons, "Sold out"
// or "Ask the shop"); only the rows in sight are painted.
class ShopRows : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 74;
  ShopRows(ShopScreen* screen, std::shared_ptr<ChatCore> core, std::vector<const Json*> products,
           QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  int count() const { return static_cast<int>(products_.size()); }
  const Json& product(int row) const { return *products_[static_cast<std::size_t>(row)]; }
  // What the right of a row shows.
  enum class Trail { SoldOut, Quantity, AskShop };
  Trail trail(int row) const;
  bool minusEnabled(int row) const;
  bool plusEnabled(int row) const;
  int quantity(int row) const;
  QRect minusRect(int row) const;
  QRect plusRect(int row) const;
  QRect rowRect(int row) const;
  // A tap on a row's button, as a click would do it.
  void tapMinus(int row);
  void tapPlus(int row);
  int paintedRows() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<ShopScreen> screen_;
  std::shared_ptr<ChatCore> core_;
  std::vector<const Json*> products_;
  int pressed_ = -1;
  int pressedButton_ = 0;  // -1 minus, +1 plus
  int painted_ = 0;
};

// The card of a "product" message: fetched into the product cache, then the picture, name, price, shop,
// trust line and the order button.
class ProductCard : public QWidget {
  Q_OBJECT
 public:
  using OrderAction = std::function<void(const Json& product)>;
  ProductCard(std::shared_ptr<ChatCore> core, QString productId, bool mine, OrderAction order,
              QWidget* parent = nullptr);
  bool loading() const { return loading_; }
  int fetches() const { return fetches_; }
  QWidget* orderButton() const { return button_; }
  QString buttonText() const;
  // Draws the card from the cache, fetching first when nothing fresh is held (and no pause after a
  // failure is running).
  void redraw();
  QCoro::Task<> _load();
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 public slots:
  // After a poll: drawn again when a fetch is due.
  void onChanges();

 private:
  void _order();
  bool fetchDue() const;
  bool needsFetch() const;
  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool mine_;
  OrderAction order_;
  bool loading_ = false;
  int fetches_ = 0;
  int failures_ = 0;
  qint64 nextTryMs_ = 0;
  QVBoxLayout* column_;
  QWidget* button_ = nullptr;
};

// How long a product whose fetch failed (not a 404) waits before a drawing asks again: doubling from
// 2 s up to 2 minutes.
qint64 productRetryWaitMs(int failures);

// Ordering a product from a chat: an orderable product goes into its shop's cart at 1 unless it is there,
// then the shop page opens; `closed` runs when it closes.
QCoro::Task<> _orderProduct(QPointer<QWidget> context, std::shared_ptr<ChatCore> core, Json product,
                            std::function<void()> closed);

// Plugs the product card into the conversation and the shop page into the link opener.
void registerShopScreens();

}  // namespace zv
