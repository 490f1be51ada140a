#pragma once
// One Michango, money request or Mchezo in full (MichangoScreen), its card in a chat (MichangoCard), and
// the painted rows both the page and the list of records use, so thousands of rows stay cheap.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/frame.h"

class QLabel;
class QVBoxLayout;

namespace zv {

// Rows painted in one widget: only the rows in sight are drawn. A row leads with a person's avatar or a
// gold tile, then its title and subtitle, and at the right an amount over a status; a row may carry a
// receipt button, or a confirm and a reject button. While the widget is disabled those buttons are dimmed
// and take no taps.
class _MichangoRows : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    QString title, subtitle, amount, status;
    QColor statusColour;
    bool tile = false;     // the gold money tile in place of an avatar
    bool receipt = false;  // a receipt button at the right end
    bool review = false;   // confirm and reject buttons at the right end
    QString key;           // what a tap or a button is about
  };
  _MichangoRows(int rowHeight, QWidget* parent = nullptr);
  void setRows(std::vector<Row> rows);
  // `count` rows made by `make` when first drawn or asked for, so a long list costs little to open.
  void setRows(int count, std::function<Row(int)> make);
  int count() const { return count_; }
  const Row& rowAt(int i) const;
  // Every row, all made.
  const std::vector<Row>& rows() const;
  // A tap on a row, and a tap on its receipt button.
  std::function<void(const Row&)> onRow, onReceipt;
  // A tap on confirm (true) or reject (false).
  std::function<void(const Row&, bool)> onReview;
  // The buttons' boxes in row i, for taps and tests; empty where row i has no such button.
  QRect receiptBox(int i) const;
  QRect confirmBox(int i) const;
  QRect rejectBox(int i) const;
  QRect rowBox(int i) const;
  QSize sizeHint() const override;
  int paints() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int rowHeight_;
  int count_ = 0;
  std::function<Row(int)> make_;
  mutable std::vector<Row> rows_;
  mutable std::vector<bool> made_;
  int painted_ = 0;  // rows painted by the last paint
};

// The thin rounded progress bar of the card and the page.
class MichangoBar : public QWidget {
  Q_OBJECT
 public:
  MichangoBar(double progress, int height, QColor track, QColor fill, QWidget* parent = nullptr);
  double progress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double progress_;
  QColor track_, fill_;
};

class MichangoScreen : public ZvPage {
  Q_OBJECT
 public:
  MichangoScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent = nullptr);
  const QString& id() const { return id_; }
  const QString& errorText() const { return error_; }
  bool loaded() const { return loaded_; }
  int loadsEnded() const { return loadsEnded_; }
  QString title() const;
  void redraw();
  void rebuild() override { redraw(); }

  QCoro::Task<> _load();
  QCoro::Task<> _contribute(std::optional<QString> mode = std::nullopt);
  QCoro::Task<> _review(QString contributionId, bool accept);
  QCoro::Task<> _closeOrReopen();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Runs one action ("confirm", "reject", "close", "reopen") on a contribution or the record, and tells
  // how it went.
  QCoro::Task<> _do(QString action, QString target);
  QCoro::Task<> _receipt(QString contributionId);
  void _fill(QVBoxLayout* column, const std::shared_ptr<const Json>& shown);

  std::shared_ptr<ChatCore> core_;
  QString id_;
  QString error_;
  bool loaded_ = false;
  bool acting_ = false;
  int loadsEnded_ = 0;
  QLabel* title_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  // The record the body shows, if it shows one; one copy shared with the panels that keep it.
  std::shared_ptr<const Json> drawn_;
  bool drawnLoaded_ = false;   // the body was drawn after a load, with the contributions in place
};

// Pushes the page over `context` (as a sub screen where there is no page stack) and waits until it closes.
QCoro::Task<> openMichangoScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id);

// The card of a chat's michango message; the record is read from the cache at every redraw and fetched
// at most once in the card's life when it is not there.
class MichangoCard : public RecordCard {
  Q_OBJECT
 public:
  MichangoCard(std::shared_ptr<ChatCore> core, QString id, bool own, QObject* changes = nullptr,
               QWidget* parent = nullptr);
  bool fetchStarted() const { return fetchStarted_; }
  // As narrow as the narrowest bubble: lines wrap and labels shorten, amounts stay whole.
  QSize minimumSizeHint() const override { return narrowest(); }

 private slots:
  void _changed();

 private:
  QCoro::Task<> _fetch();
  QCoro::Task<> _open(bool details);
  void build() override;

  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool own_;
  bool fetchStarted_ = false;
  std::optional<Json> drawn_;
};

// Registers the card for messages of kind "michango".
void registerMichangoCard();

}  // namespace zv
