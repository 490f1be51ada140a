/*
 * Shows four buttons, each of which builds a page and passes it to open(). That method finds the
 * navigator, closes the window holding the rows and shows the page. The rows share core_, and the
 * deletion page also gets the sign-out callback. Captions are set in retext(), once at
 * construction and again on a language change.
 */
#include "ui/account_tools/entry.h"

#include <QVBoxLayout>

#include "lang.h"
#include "ui/account_tools/account_pages.h"
#include "ui/account_tools/backup_screen.h"
#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/windows.h"

namespace zv {
// Named, not anonymous: unity builds put several files into one unit.
namespace entry_local {

constexpr ZvIcon kBoxArchiveIcon{0xf187};
constexpr ZvIcon kMobileIcon{0xf3cd};
constexpr ZvIcon kDownloadIcon{0xf019};
constexpr ZvIcon kRemoveUserIcon{0xf235};

}  // namespace entry_local
using namespace entry_local;

AccountToolRows::AccountToolRows(std::shared_ptr<ChatCore> core, std::function<QCoro::Task<>()> signOut,
                                 QWidget* parent)
    : QWidget(parent), core_(std::move(core)), signOut_(std::move(signOut)) {
  setObjectName("zvAccountTools");
  backup_ = new ZvWindowButton(QString(), [this] { open(new BackupScreen(core_)); }, ZvWindowButton::Kind::Plain,
                               kBoxArchiveIcon, this);
  backup_->setObjectName("zvOpenBackup");
  number_ = new ZvWindowButton(QString(), [this] { open(new ChangeNumberScreen(core_)); },
                               ZvWindowButton::Kind::Plain, kMobileIcon, this);
  number_->setObjectName("zvOpenChangeNumber");
  data_ = new ZvWindowButton(QString(), [this] { open(new MyDataScreen(core_)); }, ZvWindowButton::Kind::Plain,
                             kDownloadIcon, this);
  data_->setObjectName("zvOpenMyData");
  remove_ = new ZvWindowButton(QString(), [this] { open(new DeleteAccountScreen(core_, signOut_)); },
                               ZvWindowButton::Kind::Plain, kRemoveUserIcon, this);
  remove_->setObjectName("zvOpenDeleteAccount");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (QWidget* row : {static_cast<QWidget*>(backup_), static_cast<QWidget*>(number_), static_cast<QWidget*>(data_),
                       static_cast<QWidget*>(remove_)})
    column->addWidget(row);
  connect(&appLanguage(), &TextNotifier::changed, this, &AccountToolRows::retext);
  // Comes last because retext() dereferences all four buttons.
  retext();
}

void AccountToolRows::retext() {
  backup_->setText(zv::tr("Chat backup", "Backup ya chat"));
  number_->setText(zv::tr("Change number", "Badilisha namba"));
  data_->setText(zv::tr("Download my data", "Pakua data zangu"));
  remove_->setText(zv::tr("Delete my account", "Futa akaunti yangu"));
}

void AccountToolRows::open(ZvPage* page) {
  Navigator* nav = Navigator::of(this);
  // When of() finds nothing, the whole window is searched, so rows that sit beside the navigator
  // rather than inside it still reach it.
  if (!nav && window()) nav = window()->findChild<Navigator*>();
  if (!nav) {
    // The page was built with no parent argument, so dropping the pointer here would leak it.
    delete page;
    return;
  }
  // The navigator is looked up before this, while the rows are still in their window. After it
  // only the locals nav and page are used, so this widget need not outlive the close.
  closeZvWindow(this);
  nav->open(page);
}

}  // namespace zv
