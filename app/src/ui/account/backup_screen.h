#pragma once
// The chat backup page: makes a password-locked backup file of the user's chats, and opens one into
// the read-only viewer.
#include <QPointer>
#include <memory>

#include <qcoro/qcorotask.h>

#include "account/backup_file.h"
#include "ui/account/tool_page.h"

class QListWidget;
class QProgressBar;
class QTimer;

namespace zv {

class AccountField;
class BrandButton;
class ChatCore;
class ZvWindowButton;

class BackupScreen : public ToolPage {
  Q_OBJECT
 public:
  explicit BackupScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  ~BackupScreen() override;

  bool busy() const { return busy_; }
  QString status() const;
  QString error() const;
  // The two buttons of the page run these; the cancel button stops a making.
  QCoro::Task<> _make();
  QCoro::Task<> _open();
  void cancel();
  // The chats to save, all ticked at first; none when all are ticked (then every listed chat goes in).
  std::optional<QSet<QString>> chosenChats() const;
  QListWidget* chatChoice() const { return chats_; }

 protected:
  void retext() override;

 private:
  void setBusy(bool busy);
  void setStatus(const QString& status);
  void showProgress();

  std::shared_ptr<ChatCore> core_;
  std::shared_ptr<BackupProgress> progress_;  // of the making that runs; null otherwise
  bool busy_ = false;
  bool opening_ = false;
  QLabel* intro_;
  AccountField* password_;
  AccountField* again_;
  QLabel* chatsHeading_;
  QListWidget* chats_;
  BrandButton* make_;
  QProgressBar* bar_;
  ZvWindowButton* cancel_;
  QLabel* status_;
  QLabel* openHeading_;
  AccountField* openPassword_;
  ZvWindowButton* choose_;
  QLabel* note_;
  QTimer* poll_;
};

}  // namespace zv
