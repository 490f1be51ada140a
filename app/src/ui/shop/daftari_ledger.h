#pragma once
// The ledger of debts between a shop and its customers ("Daftari la madeni"): two totals, a tab for the
// debts the user wrote as seller and one for the debts the user owes, painted rows that open the debt.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "shop/daftari.h"
#include "ui/kit/frame.h"
#include "ui/shop/daftari_open.h"
#include "ui/kit/tap_rows.h"

class QLabel;
class QScrollArea;

namespace zv {

// The rows of one tab, painted: only rows in sight are drawn, so a ledger of thousands stays quick.
class _DebtRows : public ShopTapRows {
  Q_OBJECT
 public:
  using ShopTapRows::ShopTapRows;
  void setRows(const std::vector<DaftariRow>* rows);
  const std::vector<DaftariRow>& rows() const;

 protected:
  int rowCount() const override { return static_cast<int>(rows().size()); }
  QString rowId(int index) const override { return rows()[static_cast<std::size_t>(index)].id; }
  void paintEvent(QPaintEvent* event) override;

 private:
  const std::vector<DaftariRow>* rows_ = nullptr;
};

class DaftariScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit DaftariScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override;

  QCoro::Task<> _load();
  // "mine" or "owe"; only redraws.
  void setTab(const QString& tab);
  const QString& tab() const { return tab_; }
  const std::optional<Json>& ledger() const { return ledger_; }
  const QString& errorText() const { return error_; }
  // The rows drawn now.
  const std::vector<DaftariRow>& rows() const;
  _DebtRows* rowsView() const { return rowsView_; }
  // Keeps a ledger reply as the screen's data and redraws (the first one may change the tab).
  void keepLedger(Json reply);
  // Opens a row's debt and loads the ledger again on return.
  QCoro::Task<> _openDebt(QString id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _build();
  void _fillRows();

  std::shared_ptr<ChatCore> core_;
  std::optional<Json> ledger_;
  DaftariTabs tabs_;
  QString tab_ = QStringLiteral("mine");
  QString error_;
  QLabel* title_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<_DebtRows> rowsView_;
  QPointer<QLabel> empty_;
  QWidget* chipMine_ = nullptr;
  QWidget* chipOwe_ = nullptr;
};

}  // namespace zv
