#pragma once
// The money documents: the receipt of one payment (a phone transfer or a contribution), its text form,
// and the two small pieces the document screens share: the waiting view and share-or-copy of a text.
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QVBoxLayout;

namespace zv {

// Shown while nothing is loaded: a spinner, or after a failure the error with "Try again".
QWidget* _waiting(const QString& error, std::function<void()> retry, QWidget* parent = nullptr);
// Shares the text; the desktop has no share sheet, so it is copied and "Copied" is said over `context`
// while it is still shown.
void _shareText(QWidget* context, const QString& text);

// The receipt as text, one line feed after every line, in the current language.
QString receiptText(const Json& receipt);

class PaymentReceiptScreen : public ZvPage {
  Q_OBJECT
 public:
  // `kind` "transfer" reads a transfer's receipt; any other kind a contribution's.
  PaymentReceiptScreen(std::shared_ptr<ChatCore> core, QString id, QString kind, QWidget* parent = nullptr);

  const std::optional<Json>& receipt() const { return receipt_; }
  const QString& errorText() const { return error_; }
  QString title() const;
  QString _text() const;
  void rebuild() override;

  QCoro::Task<> _load();

 private:
  void _build();
  // Asks again when the receipt shown was asked for in another language than the app's.
  void followLanguage();

  std::shared_ptr<ChatCore> core_;
  QString id_;
  QString kind_;
  std::optional<Json> receipt_;
  QString error_;
  QString askedIn_;  // the language of the last request
  bool loading_ = false;
};

}  // namespace zv
