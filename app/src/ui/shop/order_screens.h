#pragma once
// Shop orders as buyer and seller follow them: the order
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

}  // namespace zv
