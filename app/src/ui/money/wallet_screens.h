#pragma once
// The wallet: the balance, top up / withdraw / my QR code, money on the way, the invite reward and the
// history, with the way to the monthly statement. It only reads; every movement is made on the pages it
// opens, and it loads again when one of them closes.
#include <QPointer>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"

class QVBoxLayout;

namespace zv {

// How one history entry is shown: its icon, whether it came in, and its title in the current language.
// A kind not known here is drawn with an outline circle, as money in when its amount is above 0, and
// titled with the kind's own text.
struct WalletEntryLook {
  ZvIcon icon;
  bool incoming = false;
  QString title;
};
WalletEntryLook walletEntryLook(const QString& kind, qint64 amount);
// `who`, `note` and the time label, the empty ones left out, joined by " · ".
QString walletEntrySubtitle(const Json& entry);
// base + "/register?ref=" + the user id as a query value.
QString walletInviteLink(const QString& base, const QString& userId);

class WalletScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit WalletScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);

  const std::optional<Json>& record() const { return record_; }
  const QString& errorText() const { return error_; }
  bool loading() const { return loading_; }
  void rebuild() override;

  QCoro::Task<> _load();
  // Opens a page over this one, waits until it closes, then loads again.
  QCoro::Task<> _go(ZvPage* page);
  void openTopUp();
  void openWithdraw();
  void openMyQr();
  void openStatement();
  void shareInvite();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _build();
  void addRecord(QVBoxLayout* column, const Json& record);

  std::shared_ptr<ChatCore> core_;
  std::optional<Json> record_;
  QString error_;
  bool loading_ = false;
};

// Registers the wallet under its neighbour name (main menu, attach panel, Me pane).
void useWalletScreens();

}  // namespace zv
