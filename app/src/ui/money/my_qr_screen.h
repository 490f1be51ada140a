#pragma once
// The user's pay QR code: the pay link with an optional fixed amount, drawn as a QR code others scan
// to pay into the user's wallet, with a button that copies the link.
#include <memory>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;

namespace zv {

class QrCodeView;

// Registers the screen under its neighbour name, so the main menu and the wallet open it.
void useMyQr();

class MyQrScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit MyQrScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  ~MyQrScreen() override;
  void rebuild() override { _build(); }

  // The pay link for the current fixed amount.
  QString _link() const;
  qint64 amount() const { return amount_; }
  QLineEdit* amountField() const { return amountField_; }
  QrCodeView* qrCode() const { return qr_; }
  QLabel* amountLine() const { return amountLine_; }
  // Says why a typed amount is not taken; hidden while there is nothing to say.
  QLabel* amountError() const { return amountError_; }
  void copyLink();

 private:
  void _build();
  void _redraw();

  std::shared_ptr<ChatCore> core_;
  qint64 amount_ = 0;
  QLineEdit* amountField_;
  QrCodeView* qr_ = nullptr;
  QLabel* amountLine_ = nullptr;
  QLabel* amountError_ = nullptr;
};

}  // namespace zv
