#pragma once
// Stand-ins of the wallet's pages until the wallet screens arrive: the top-up page, opened for an amount.
#include <memory>
#include <optional>

#include "chat_core/chat_core.h"
#include "ui/frame.h"

class QLineEdit;

namespace zv {

// The amount a top-up page starts with: rounded up to whole hundreds and at least 1,000; none below 1.
std::optional<qint64> topUpStartAmount(qint64 amount);

// The page that tops the wallet up from mobile money (a stand-in: it shows the amount to add).
class TopUpScreen : public ZvPage {
  Q_OBJECT
 public:
  TopUpScreen(std::shared_ptr<ChatCore> core, qint64 amount, QWidget* parent = nullptr);
  QLineEdit* amountField() const { return amount_; }

 private:
  std::shared_ptr<ChatCore> core_;
  QLineEdit* amount_;
};

}  // namespace zv
