#pragma once
// The pages of the app's own codes: the one QR scanner page (a notice in place of the camera on the
// desktop), "Scan to pay" and "Use on a computer" on top of it, and the pages a code leads to: approving
// a computer's sign-in, paying a user, and checking tickets in at an event's door.
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "money/amounts.h"
#include "money/attempt.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"
#include "ui/kit/money_field.h"

class QLineEdit;
class QStackedWidget;
class QTimer;

namespace zv {

class BrandButton;
class ShieldPayTick;
class TextLink;

// Haptic feedback; the desktop has none, so it does nothing unless a hook listens (tests).
enum class Haptic { Tick, Medium, Heavy };
std::function<void(Haptic)>& hapticHook();
void haptic(Haptic kind);

// The camera view: black, the frame that marks where to hold a code, the hint over its bottom, and the
// notice in place of the camera when there is none.
class ScanView : public QWidget {
  Q_OBJECT
 public:
  ScanView(QString hint, QString notice, QWidget* parent = nullptr);
  const QString& hint() const { return hint_; }
  const QString& notice() const { return notice_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString hint_;
  QString notice_;
};

// The full-page scanner. The handler gets the page and a code's text and answers whether the page is to
// close; codes are taken one at a time, and for the cool-down after each the page takes none.
class QrScanScreen : public ZvPage {
  Q_OBJECT
 public:
  using OnCode = std::function<QCoro::Task<bool>(QWidget* context, QString text)>;
  QrScanScreen(QString title, QString hint, OnCode onCode, QWidget* bottomPanel = nullptr, QWidget* parent = nullptr);

  // A detection of the camera: the texts of the codes in it ("" for a code without text).
  void _found(const QStringList& codes);
  bool busy() const { return busy_; }
  const QString& lastCode() const { return last_; }
  ScanView* view() const { return view_; }
  QWidget* bottomPanel() const { return bottom_; }
  std::chrono::milliseconds coolDown{2500};

 protected:
  void setHandler(OnCode onCode) { onCode_ = std::move(onCode); }

 private:
  QCoro::Task<> _take(QString text);
  void _coolDown();

  OnCode onCode_;
  ScanView* view_;
  QWidget* bottom_;
  bool busy_ = false;
  QString last_;
};

// Pushes the "Scan to pay" page on the navigator of `context`; completes when the page goes.
QCoro::Task<> openScanToPay(QWidget* context, std::shared_ptr<ChatCore> core);
// Pushes the "Use on a computer" page the same way.
QCoro::Task<> openUseOnComputer(QWidget* context, std::shared_ptr<ChatCore> core);
// The two pages' code handlers (the scanner runs them; tests call them directly).
QCoro::Task<bool> _payCodeFound(std::shared_ptr<ChatCore> core, QWidget* context, QString text);
QCoro::Task<bool> _signInCodeFound(std::shared_ptr<ChatCore> core, QWidget* context, QString text);

// Approves or refuses the sign-in of a computer for a token of its sign-in code (`link_approve`).
class ApproveComputerScreen : public ZvPage {
  Q_OBJECT
 public:
  ApproveComputerScreen(std::shared_ptr<ChatCore> core, QString token, QWidget* parent = nullptr);
  const QString& token() const { return token_; }
  bool busy() const { return send_.busy(); }
  const QString& errorText() const { return send_.error(); }
  QCoro::Task<> _answer(bool approve);

 private:
  void _redraw();

  std::shared_ptr<ChatCore> core_;
  QString token_;
  FormSend send_{this, [this] { _redraw(); }};
  TextLink* cancel_;
};

// Pays a user from the wallet (`wallet_payee`, then `wallet_send`); closes with true once paid.
class PayUserScreen : public ZvPage {
  Q_OBJECT
 public:
  PayUserScreen(std::shared_ptr<ChatCore> core, QString user, qint64 amount, QWidget* parent = nullptr);
  const QString& user() const { return user_; }
  const std::optional<Json>& payee() const { return payee_; }
  bool busy() const { return money_.busy(); }
  const QString& errorText() const { return money_.error(); }
  // The typed amount: parseAmount of the field, 0 when it gives none.
  qint64 typedAmount() const;
  QLineEdit* amountField() const { return amount_; }
  QLineEdit* noteField() const { return note_; }
  BrandButton* payButton() const { return money_.button(); }
  QWidget* topUpButton() const { return topUp_; }
  QWidget* notice() const { return notice_; }
  ShieldPayTick* shieldTick() const { return tick_; }
  void rebuild() override;

  QCoro::Task<> _load();
  QCoro::Task<> _pay();
  QCoro::Task<> _topUp();

 private:
  void _build();
  void _redraw();

  std::shared_ptr<ChatCore> core_;
  QString user_;
  MoneyAttempt attempt_{QStringLiteral("wallet_send")};
  std::optional<Json> payee_;
  bool failed_ = false;
  MoneySend money_{this, [this] { _redraw(); }};
  bool ticked_ = false;
  QStackedWidget* stack_;
  QLabel* loadLine_;
  QWidget* form_ = nullptr;
  QLineEdit* amount_;
  QLineEdit* note_;
  QLabel* balance_ = nullptr;
  QWidget* notice_ = nullptr;
  QWidget* topUp_ = nullptr;
  ShieldPayTick* tick_ = nullptr;
};

// The door of an event: every scanned ticket goes to `event_checkin`, and the verdict shows under the
// camera with the counts of the event.
class EventScanScreen : public QrScanScreen {
  Q_OBJECT
 public:
  EventScanScreen(std::shared_ptr<ChatCore> core, QString eventId, QWidget* parent = nullptr);
  const std::optional<Json>& check() const { return check_; }
  const QString& countsLine() const { return counts_; }
  // The verdict's text shown for the kept check ("" without one).
  QString verdictText() const;
  QString guestLine() const;
  QString timeLine() const;
  QCoro::Task<bool> _ticket(QWidget* context, QString code);

 private:
  void _redraw();

  std::shared_ptr<ChatCore> core_;
  QString eventId_;
  std::optional<Json> check_;
  QString counts_;
  QWidget* verdict_;
  QLabel* verdictIcon_;
  QLabel* verdictText_;
  QLabel* guest_;
  QLabel* time_;
  QLabel* countsLabel_;
};

// Registers the pay page and the computer sign-in page as the pages of their links.
void useScanScreens();

}  // namespace zv
