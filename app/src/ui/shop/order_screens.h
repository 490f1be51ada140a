#pragma once
// Shop orders as buyer and seller follow them: the card of an "order" message (OrderCard), the order
// screen with its steps and the cancel window (OrderScreen), rating the shop of a finished order
// (RateShopScreen) and the receipt passed on as text (ReceiptScreen). All of them draw from the order
// cache of ChatCore and keep no copy of their own, except the receipt, which draws the record it got.
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "community/events.h"
#include "net/json.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"

class QLabel;
class QPainter;
class QPlainTextEdit;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace zv {

class BrandButton;
class ZvPressable;

// An order record is read with _i (amounts) and _m (maps) of community/events.h.
// The state of an order in the current language; a status outside the known five as it came.
QString orderStatusText(const Json& order);
// How the order is paid, in the current language.
QString orderPayText(const Json& order);
// The icon of a status: clock, check in a circle, truck, chequered flag, ban sign, else a plain circle.
ZvIcon _stepIcon(const QString& status);
// "<qty> x <name>" with the quantity as the record holds it.
QString orderItemText(const Json& item);
// The local time of `created_at`; invalid when it does not parse.
QDateTime orderTime(const Json& order);

// A row with a label on the left and a value on the right; bold rows show both in the strong style.
QWidget* line(const QString& label, const QString& value, bool bold = false, QWidget* parent = nullptr);
// As line, with the value right-aligned and wrapping when long.
QWidget* pair(const QString& label, const QString& value, bool bold = false, QWidget* parent = nullptr);

// The card of an "order" message. It paints its lines, icons and buttons itself (a chat shows many of
// them while scrolling); its buttons take the pointer, Tab and Space like buttons and are offered to
// assistive tools as buttons.
class OrderCard : public QWidget {
  Q_OBJECT
 public:
  OrderCard(std::shared_ptr<ChatCore> core, QString id, bool mine, QWidget* parent = nullptr);
  ~OrderCard() override;
  const QString& id() const { return id_; }
  bool asked() const { return asked_; }
  bool loading() const { return loading_; }
  // A step is on its way to the server; the step buttons take no press meanwhile.
  bool stepping() const { return stepping_; }
  // The texts of the buttons shown, in order.
  QStringList buttonTexts() const;
  // Presses the button with this text; false when there is none.
  bool press(const QString& text);
  QStringList itemLines() const { return itemLines_; }
  // What the card shows in reading order: its text lines, then its buttons, each with its place.
  struct Piece {
    QString text;
    QRect rect;
    bool button = false;
    bool focused = false;  // the button the keyboard is on
  };
  QList<Piece> pieces() const;
  // Presses the piece at this index when it is a button.
  bool pressPiece(int index);
  void redraw();
  QCoro::Task<> _step(QString to);
  QCoro::Task<> _open(ZvPage* screen);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // What is painted, shaped and placed (in the source file).
  struct Sheet;

 public slots:
  // After a poll: drawn again when the cached record changed.
  void onChanges();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QCoro::Task<> _load();
  const Sheet& placed(int width) const;
  void paintSheet(QPainter& p) const;
  int buttonAt(QPointF point) const;
  void setHovered(int button);
  void setFocusButton(int button);
  void updateSpin();
  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool mine_;
  bool asked_ = false;
  bool loading_ = false;
  bool stepping_ = false;
  Json drawn_;
  QStringList itemLines_;
  std::unique_ptr<Sheet> sheet_;
  int hovered_ = -1;
  int pressed_ = -1;
  bool down_ = false;
  int focused_ = -1;
  bool keyFocus_ = false;
  QVariantAnimation* spin_ = nullptr;
  // The card as last painted, while it is on show, and what it was painted for.
  QPixmap picture_;
  std::size_t pictureStamp_ = 0;
};

class OrderScreen : public ZvPage {
  Q_OBJECT
 public:
  OrderScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  bool busy() const { return busy_; }
  QString title() const;
  QStringList buttonTexts() const;
  // Whether the button with this text takes taps now.
  bool buttonEnabled(const QString& text) const;
  bool press(const QString& text);
  // Every text the body shows, in order.
  QStringList texts() const;
  void rebuild() override;
  void redraw();
  QCoro::Task<> _load();
  QCoro::Task<> _step(QString to, QString reason = {});
  QCoro::Task<> _cancel();
  // What the cancel window does with its field when confirmed.
  QCoro::Task<> _cancelWith(QString field);

 private:
  QCoro::Task<> _rate();
  QCoro::Task<> _receipt();
  void setBusy(bool busy);
  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool busy_ = false;
  QLabel* title_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* body_ = nullptr;
  QList<QPointer<ZvPressable>> buttons_;
};

class RateShopScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kCommentMax = 200;
  RateShopScreen(std::shared_ptr<ChatCore> core, Json order, QWidget* parent = nullptr);
  int stars() const { return stars_; }
  void setStars(int stars);
  QPlainTextEdit* commentField() const { return comment_; }
  bool busy() const { return busy_; }
  QCoro::Task<> _save();

 private:
  void drawStars();
  std::shared_ptr<ChatCore> core_;
  Json order_;
  int stars_ = 0;
  bool busy_ = false;
  QPlainTextEdit* comment_ = nullptr;
  BrandButton* save_ = nullptr;
  QList<ZvPressable*> starButtons_;
};

class ReceiptScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit ReceiptScreen(Json order, QWidget* parent = nullptr);
  // The receipt as plain text, one line each, every line ended by a line break.
  QString _text() const;
  static QString textOf(const Json& order);
  QString title() const;
  // Every text the body shows, in order.
  QStringList texts() const;
  void _share();

 private:
  void _copy();
  Json order_;
  QWidget* body_ = nullptr;
};

// Plugs the order card into the conversation.
void registerOrderScreens();

}  // namespace zv
