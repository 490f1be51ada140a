#pragma once
// The seller's orders list (`ShopOrdersScreen`) and "Shops near you" (`NearbyScreen`).
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"
#include "ui/kit/tap_rows.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zv {

class ZvPressable;

// One row of the seller's list as drawn.
struct ShopOrderRow {
  QString id;
  QString buyer;
  QString subtitle;
  QString status;
  bool open = false;
};

// The rows of the seller's orders, painted (a shop may have thousands): only rows in sight are drawn.
class _OrderRows : public ShopTapRows {
  Q_OBJECT
 public:
  using ShopTapRows::ShopTapRows;
  void setRows(std::vector<ShopOrderRow> rows);
  const std::vector<ShopOrderRow>& rows() const { return rows_; }

 protected:
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  QString rowId(int index) const override { return rows_[static_cast<std::size_t>(index)].id; }
  void paintRow(QPainter& p, int index, const QRect& box) override;

 private:
  std::vector<ShopOrderRow> rows_;
};

class ShopOrdersScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit ShopOrdersScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override {
    _makeRows();
    _build();
  }

  QCoro::Task<> _load();
  // "open" or "all"; redraws from the kept reply.
  void setFilter(const QString& filter);
  const QString& filter() const { return filter_; }
  const std::optional<Json>& reply() const { return reply_; }
  const QString& errorText() const { return error_; }
  // The orders the list shows now, in the reply's order.
  std::vector<const Json*> shown() const;
  // The rows drawn now.
  const std::vector<ShopOrderRow>& rows() const;
  // Keeps a reply of `shop_orders` as the screen's data and redraws.
  void keepReply(Json reply);
  // Opens the order of a row and loads the list again when it closes.
  QCoro::Task<> _openOrder(QString id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _build();
  // The rows of every order of the kept reply, made once per reply (and language), so a filter switch
  // only picks among them.
  void _makeRows();
  std::shared_ptr<ChatCore> core_;
  std::optional<Json> reply_;
  std::vector<ShopOrderRow> allRows_;
  QString filter_ = QStringLiteral("open");
  QString error_;
  QLabel* title_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QPointer<_OrderRows> rows_;
};

class NearbyScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kSearchMax = 60;
  static constexpr int kTypingPauseMs = 350;
  static constexpr int kCardBatch = 8;
  explicit NearbyScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  ~NearbyScreen() override;
  void rebuild() override { _draw(); }

  QLineEdit* searchField() const { return search_; }
  bool locating() const { return locating_; }
  const QString& locationNote() const { return note_; }
  const QString& errorText() const { return error_; }
  const std::optional<Json>& shops() const { return shops_; }
  const QString& category() const { return category_; }
  void setCategory(const QString& category);
  // The distinct categories in order of first sight; empty when fewer than two.
  QStringList categories() const;
  // The shops shown under the filter.
  std::vector<const Json*> shown() const;
  int requests() const { return counter_; }
  // Takes a reply of `shop_nearby` as the newest answer: the list, the filter back to all, no error.
  void takeShops(const Json& reply);
  const std::optional<QString>& opening() const { return opening_; }
  // How many of the shown shops have their card made: a batch at first, more as the list nears its end.
  int cardsMade() const { return static_cast<int>(made_); }

  QCoro::Task<> _locate();
  QCoro::Task<> _search();
  QCoro::Task<> _open(Json shop);

 private:
  void _typed();
  void _submitted();
  QCoro::Task<> _afterPause(int typing);
  void _draw();
  QWidget* _shop(const Json& shop, QWidget* parent);
  // Makes the next batch of cards; asked for when the end of the made cards comes near the view.
  void _moreCards();
  void _moreWhenNear();
  std::shared_ptr<ChatCore> core_;
  QLineEdit* search_ = nullptr;
  QLabel* title_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::optional<Json> shops_;
  QString category_;
  QString note_;
  bool locating_ = true;
  int counter_ = 0;
  int typing_ = 0;  // each change and each submit moves it on, so a pending search sees it was replaced
  QString error_;
  std::optional<QString> opening_;
  QPointer<QWidget> cards_;
  std::vector<const Json*> toMake_;  // the shown shops, pointing into shops_
  std::size_t made_ = 0;
  bool moreAsked_ = false;
};

// Plugs "Shops near you" into the main menu.
void useNearbyScreen();

}  // namespace zv
