#pragma once
// The debt ledger in chats: carrying out an action on a debt (debtAct), the screen of one debt
// (DebtScreen) and the chat card of a "debt" message (DebtCard). Both views hold only the debt's id and
// draw from the engine's debts at every redraw; the server's replies and the polls update that cache.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/shop/daftari_open.h"

class QLabel;
class QVBoxLayout;

namespace zv {

// Runs one action on a debt for the view `context`. "pay" and "cash" open the payment form and wait for
// it. "reject" and "cancel" ask first (in the danger look) and stop when the answer is no or the view is
// gone. Then the action is sent, its reply kept, and one poll brings the chat's new messages; "remind"
// says "Reminder sent". A refused or lost request shows in the short bar while the view is shown. Once
// the action went through, a failed poll after it is only logged: the action itself succeeded.
QCoro::Task<> debtAct(QWidget* context, std::shared_ptr<ChatCore> core, Json debt, QString action);

// One debt in full, for its seller or its customer.
class DebtScreen : public ZvPage {
  Q_OBJECT
 public:
  DebtScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent = nullptr);
  const QString& debtId() const { return id_; }
  QString title() const;
  // Whether an action started here is still running.
  bool acting() const { return acting_; }
  // Draws the screen again from the engine's debts.
  void redraw();
  void rebuild() override { redraw(); }
  // Runs debtAct with the record now cached under the id, then redraws while still shown.
  void _act(const QString& action);

 private:
  QCoro::Task<> _run(QString action);
  QCoro::Task<> _openDaftari();
  void fill(const Json& debt);

  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool acting_ = false;
  QLabel* title_;
  QWidget* body_ = nullptr;
  QVBoxLayout* column_;
};


// The one ledger request of an engine that cards missing their debt share: at most one GET shop_debts
// in flight per engine; `settled` is heard when it ends, answered or not.
class DebtLedgerLoads : public QObject {
  Q_OBJECT
 public:
  static DebtLedgerLoads& instance();
  // Starts the request unless one of this engine is in flight.
  void ask(const std::shared_ptr<ChatCore>& core);
  bool loading(const ChatCore* core) const { return inFlight_.contains(core); }
  int started() const { return started_; }

 signals:
  void settled(const zv::ChatCore* core);

 private:
  DebtLedgerLoads() = default;
  QCoro::Task<> _load(std::shared_ptr<ChatCore> core);
  QHash<const ChatCore*, bool> inFlight_;
  int started_ = 0;
};

// The card of a "debt" message: the record once cached, else "Loading debt..." while the ledger is
// asked for (once in the card's life). In the user's own bubble its texts are white.
class DebtCard : public RecordCard {
  Q_OBJECT
 public:
  // `changes`: the shell's notifier (signal changed()) fired after every poll; may be null.
  DebtCard(std::shared_ptr<ChatCore> core, QString id, bool mine, QObject* changes = nullptr,
           QWidget* parent = nullptr);
  const QString& debtId() const { return id_; }
  bool asked() const { return asked_; }
  bool loading() const { return !drawn_.has_value(); }
  bool acting() const { return acting_; }
  int draws() const { return draws_; }
  // As narrow as the narrowest bubble.
  QSize minimumSizeHint() const override { return narrowest(); }

  // Runs debtAct for an action of the card, then redraws.
  void act(const QString& action);
  // Opens the debt's screen, then redraws.
  void openDetails();

 private slots:
  void _changed();

 private:
  // Draws the card from the engine's debts.
  void build() override;
  QCoro::Task<> _run(QString action);
  QCoro::Task<> _details();

  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool mine_;
  bool asked_ = false;
  bool acting_ = false;
  int draws_ = 0;
  std::optional<Json> drawn_;  // the record last drawn; none while loading
};

// Plugs the card into the conversation's card registry for messages of kind "debt".
void registerDebtCard();

}  // namespace zv
