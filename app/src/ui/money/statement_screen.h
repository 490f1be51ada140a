#pragma once
// One month of the wallet: the holder, the four totals and every movement, with a month to pick, the
// statement shared as text and saved as a CSV or text file.
#include <QPointer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QComboBox;

namespace zv {

class StatementEntriesView;

class WalletStatementScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit WalletStatementScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);

  const std::optional<Json>& statement() const { return statement_; }
  const std::optional<QString>& chosenMonth() const { return month_; }
  const QString& errorText() const { return error_; }
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  QComboBox* monthBox() const { return monthBox_; }
  StatementEntriesView* entriesView() const { return entries_; }
  void rebuild() override;

  // Loads the chosen month again, or first makes `month` the chosen one.
  QCoro::Task<> _load(std::optional<QString> month = std::nullopt);
  // Asks csv or txt, then saves.
  QCoro::Task<> _save();
  // Saves the statement as "csv" or "txt" through the desktop's save dialog.
  QCoro::Task<> saveAs(QString format);
  QString _text() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _build();
  void pickMonth(int index);
  // Asks again when the statement shown was asked for in another language than the app's.
  void followLanguage();

  std::shared_ptr<ChatCore> core_;
  std::optional<Json> statement_;
  std::optional<QString> month_;
  QString error_;
  QString askedIn_;  // the language of the last request
  quint64 asked_ = 0;  // the number of the last request; only its answer is shown
  bool loading_ = false;
  bool saving_ = false;
  QComboBox* monthBox_ = nullptr;
  StatementEntriesView* entries_ = nullptr;
};

// The entries painted as one list of fixed rows; only the rows in view are drawn.
class StatementEntriesView : public QWidget {
  Q_OBJECT
 public:
  explicit StatementEntriesView(std::vector<Json> entries, QWidget* parent = nullptr);
  int count() const { return static_cast<int>(rows_.size()); }
  QSize sizeHint() const override;
  static constexpr int kRowHeight = 70;

  struct Row {
    QString label, details, date, amount, balance;
    bool out = false;
  };
  const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Row> rows_;
};

}  // namespace zv
