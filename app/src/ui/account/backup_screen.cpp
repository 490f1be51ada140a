/*
 * Builds the page that writes chosen chats to one password-locked file and opens such a file for
 * viewing. The constructor creates the widgets once without text; retext() fills in the wording
 * and can run again mid-work. Two coroutines do the work, _make() and _open(), and busy_ keeps one
 * from starting while the other works. A making shares a BackupProgress between the coroutine, the
 * reading and locking calls and the page: a timer polls it for the bar, and cancel(), closing or
 * destruction sets its cancelled flag. Both coroutines can outlive the page, so they check a
 * QPointer after waiting.
 */
#include "ui/account/backup_screen.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "base/guard.h"
#include "base/lang.h"
#include "ui/account/account_parts.h"
#include "ui/account/backup_view.h"
#include "ui/kit/user_files.h"

namespace zv {
// Named, not anonymous: unity builds put several files into one unit.
namespace backup_screen_local {

constexpr ZvIcon kFolderIcon{0xf07c};
// Compared with QString::size(), which counts UTF-16 units, so a character outside the basic plane
// counts as two. The number 8 is also written out in the field label and in the error text; change
// them together.
constexpr int kMinBackupPassword = 8;

QString backupFileName() { return QStringLiteral("Zelvoran-backup-") + _today() + QStringLiteral(".zelvoran"); }

QString couldNotMake() {
  return zv::tr("The backup could not be made. Try again.", "Backup haikuweza kutengenezwa. Jaribu tena.");
}

}  // namespace backup_screen_local
using namespace backup_screen_local;

BackupScreen::BackupScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ToolPage(parent), core_(std::move(core)), poll_(new QTimer(this)) {
  setObjectName("zvBackupScreen");
  QVBoxLayout* c = column();
  intro_ = addText(zvFont(14), "zvBackupIntro");
  password_ = _password(nullptr, {});
  password_->setObjectName("zvBackupPassword");
  again_ = _password(nullptr, {});
  again_->setObjectName("zvBackupAgain");
  c->addWidget(password_);
  c->addWidget(again_);
  // Every chat of the list is ticked; the user may leave some out.
  chatsHeading_ = addText(zvFont(13, QFont::DemiBold), "zvBackupChatsHeading");
  chats_ = new QListWidget;
  chats_->setObjectName("zvBackupChoice");
  chats_->setFont(zvFont(14));
  chats_->setUniformItemSizes(true);
  chats_->setSelectionMode(QAbstractItemView::NoSelection);
  // The list is read once, when the page is built, so a chat that appears later is not offered.
  // The thread id kept under Qt::UserRole is what chosenChats() hands on; the name is for display.
  for (const ThreadPtr& thread : core_->list()) {
    auto* item = new QListWidgetItem(thread->name(), chats_);
    item->setData(Qt::UserRole, thread->id());
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  // Thirty pixels a row plus 8, up to 180: one chat gives 38, five give 158, and six would give
  // 188, so from there the height stays at 180 and the list scrolls.
  chats_->setFixedHeight(std::min(180, 8 + 30 * std::max(1, chats_->count())));
  chatsHeading_->setVisible(chats_->count() > 0);
  chats_->setVisible(chats_->count() > 0);
  c->addWidget(chats_);
  make_ = new BrandButton(QString(), [this] { launch(_make()); });
  make_->setObjectName("zvMakeBackup");
  c->addWidget(make_);
  bar_ = new QProgressBar;
  bar_->setObjectName("zvBackupProgress");
  bar_->setTextVisible(false);
  bar_->setFixedHeight(6);
  bar_->hide();
  c->addWidget(bar_);
  status_ = addText(zvFont(13), "zvBackupStatus");
  status_->hide();
  cancel_ = new ZvWindowButton(QString(), [this] { cancel(); }, ZvWindowButton::Kind::Plain, icons::xmark);
  cancel_->setObjectName("zvCancelBackup");
  cancel_->hide();
  c->addWidget(cancel_);
  c->addWidget(makeErrorLine());
  c->addSpacing(12);
  openHeading_ = addText(zvFont(16, QFont::Bold), "zvOpenHeading");
  openPassword_ = _password(nullptr, {});
  openPassword_->setObjectName("zvOpenPassword");
  c->addWidget(openPassword_);
  choose_ = new ZvWindowButton(QString(), [this] { launch(_open()); }, ZvWindowButton::Kind::Plain, kFolderIcon);
  choose_->setObjectName("zvChooseBackup");
  c->addWidget(choose_);
  note_ = addText(zvFont(12), "zvOpenNote");
  c->addStretch();
  // Milliseconds. The timer runs while a backup is being made; setBusy() starts and stops it.
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, [this] { showProgress(); });
  // A closed page stops its making before the next conversation, and offers no file.
  connect(this, &ZvPage::finished, this, [this] {
    if (progress_) progress_->cancelled = true;
  });
  rebuild();
}

BackupScreen::~BackupScreen() {
  // A making still running stops before its next conversation, and offers no file.
  if (progress_) progress_->cancelled = true;
}

void BackupScreen::retext() {
  setTitle(zv::tr("Chat backup", "Backup ya chat"));
  intro_->setText(zv::tr(
      "Save your messages in one file, locked with a password you choose. Keep the password: nobody, not even "
      "Zelvoran, can open the file without it. It opens here or on the website.",
      "Hifadhi jumbe zako kwenye faili moja, lililofungwa kwa nenosiri unalochagua. Litunze nenosiri: hakuna mtu, "
      "hata Zelvoran, anayeweza kufungua faili bila hilo. Linafunguka hapa au kwenye tovuti."));
  setTextColor(intro_, Zv::text());
  chatsHeading_->setText(zv::tr("Chats in the backup", "Chats kwenye backup"));
  setTextColor(chatsHeading_, Zv::muted());
  password_->setLabel(zv::tr("Backup password (at least 8 characters)", "Nenosiri la backup (angalau herufi 8)"));
  again_->setLabel(zv::tr("The password again", "Nenosiri tena"));
  password_->restyle();
  again_->restyle();
  openPassword_->restyle();
  make_->setText(zv::tr("Make a backup", "Tengeneza backup"));
  cancel_->setText(zv::tr("Stop", "Simamisha"));
  setTextColor(status_, Zv::muted());
  openHeading_->setText(zv::tr("Open a backup", "Fungua backup"));
  setTextColor(openHeading_, Zv::text());
  openPassword_->setLabel(zv::tr("Backup password", "Nenosiri la backup"));
  choose_->setText(zv::tr("Choose the backup file", "Chagua faili la backup"));
  note_->setText(zv::tr("The file is opened on this device only.", "Faili linafunguliwa kwenye kifaa hiki tu."));
  setTextColor(note_, Zv::muted());
  // The progress text was written in the earlier language, so a running making writes it anew.
  if (progress_) showProgress();
}

// isVisible() is also false while the page itself is not shown, so this gives an empty string
// then, whatever text the label holds.
QString BackupScreen::status() const { return status_->isVisible() ? status_->text() : QString(); }

QString BackupScreen::error() const { return errorLine()->isVisible() ? errorLine()->text() : QString(); }

// Tells a making from an opening by progress_, so _make() must set progress_ before it calls this
// with true. While a file is being opened progress_ is null, and the bar, the Stop button and the
// timer stay off.
void BackupScreen::setBusy(bool busy) {
  busy_ = busy;
  make_->setBusy(busy);
  choose_->setEnabled(!busy);
  const bool making = busy && progress_;
  cancel_->setVisible(making);
  bar_->setVisible(making);
  if (making)
    poll_->start();
  else
    poll_->stop();
}

void BackupScreen::setStatus(const QString& status) {
  status_->setText(status);
  status_->setVisible(!status.isEmpty());
}

// No value means every chat, while an empty set means none is ticked, which _make() refuses. With
// five chats, five ticks give no value and four ticks give a set of four ids. An empty list also
// gives no value, since 0 equals 0.
std::optional<QSet<QString>> BackupScreen::chosenChats() const {
  QSet<QString> chosen;
  for (int i = 0; i < chats_->count(); ++i)
    if (chats_->item(i)->checkState() == Qt::Checked) chosen.insert(chats_->item(i)->data(Qt::UserRole).toString());
  if (chosen.size() == chats_->count()) return std::nullopt;
  return chosen;
}

// Raises the flag and returns at once; _make() does the tidying when its current wait ends. The
// button stays disabled until the next making enables it.
void BackupScreen::cancel() {
  if (progress_) progress_->cancelled = true;
  cancel_->setEnabled(false);
}

// The status line and the bar: the chats read, then the messages locked.
void BackupScreen::showProgress() {
  if (!progress_) return;
  const BackupProgress& p = *progress_;
  if (p.stage == BackupProgress::Stage::Reading) {
    const int done = p.chatsDone, total = p.chatsTotal;
    setStatus(zv::tr(QStringLiteral("Reading chats... %1 of %2").arg(done).arg(total),
                     QStringLiteral("Inasoma chats... %1 kati ya %2").arg(done).arg(total)));
    // The maximum is at least 1 because QProgressBar shows a range of 0 to 0 as an endless busy
    // bar.
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(std::min(done, std::max(total, 1)));
  } else {
    setStatus(zv::tr("Locking the backup...", "Inafunga backup..."));
    const qint64 total = std::max<qint64>(p.messagesTotal, 1);
    // The bar counts in thousandths: a count of messages may not fit its int range.
    bar_->setRange(0, 1000);
    // With 250 of 2000 messages locked this gives 125. The total is raised to at least 1 above,
    // which avoids a division by zero, and the cap keeps the value inside the range.
    bar_->setValue(int(std::min<qint64>(1000, p.messagesDone * 1000 / total)));
  }
}

QCoro::Task<> BackupScreen::_make() {
  QPointer<BackupScreen> self(this);
  if (busy_) co_return;
  const QString password = password_->text();
  if (password.size() < kMinBackupPassword) {
    setError(zv::tr("The backup password needs at least 8 characters.", "Nenosiri la backup linahitaji angalau herufi 8."));
    co_return;
  }
  if (again_->text() != password) {
    setError(zv::tr("The two passwords are not the same.", "Manenosiri mawili hayafanani."));
    co_return;
  }
  const std::optional<QSet<QString>> only = chosenChats();
  if (only && only->isEmpty()) {
    setError(zv::tr("Choose at least one chat.", "Chagua angalau chat moja."));
    co_return;
  }
  setError({});
  // The coroutine keeps its own reference, so the flag and the counts stay valid after the page is
  // destroyed. The destructor sets the flag through progress_, and the coroutine reads it here.
  auto progress = std::make_shared<BackupProgress>();
  progress_ = progress;
  cancel_->setEnabled(true);
  setBusy(true);
  showProgress();
  // Copied to a local because core_ goes away with the page.
  std::shared_ptr<ChatCore> core = core_;
  std::optional<QString> failure;
  bool saved = false;
  qint64 count = 0;
  try {
    BackupContents contents = co_await readBackupChats(core, progress, only);
    // Counted now, since contents is moved into lockBackup() below.
    count = contents.messageCount();
    // Takes the same way out as a cancel raised inside the calls: the handler below leaves failure
    // empty, so no error is shown.
    if (!self || progress->cancelled) throw BackupException(BackupException::Kind::Cancelled);
    self->showProgress();
    QByteArray file = co_await lockBackup(std::move(contents), password, progress);
    // A page closed or a making stopped meanwhile offers no file.
    if (self && !progress->cancelled) {
      // Stopped so that no further tick rewrites the status or the bar while the file is being
      // saved.
      self->poll_->stop();
      self->setStatus(zv::tr("Locking the backup...", "Inafunga backup..."));
      saved = co_await _saveFile(backupFileName(), std::move(file));
    }
  } catch (const BackupException& e) {
    if (e.kind() != BackupException::Kind::Cancelled) failure = e.message();
  } catch (const ApiException& e) {
    failure = e.message();
  } catch (...) {
    logException(std::current_exception());
    failure = couldNotMake();
  }
  // Nothing below may touch the page if it was destroyed during a wait.
  if (!self) co_return;
  if (saved) _say(self, zv::tr(QStringLiteral("Backup saved: %1 messages").arg(count),
                               QStringLiteral("Backup imehifadhiwa: jumbe %1").arg(count)));
  if (failure) self->setError(*failure);
  self->setBusy(false);
  self->progress_.reset();
  self->setStatus({});
}

QCoro::Task<> BackupScreen::_open() {
  QPointer<BackupScreen> self(this);
  if (busy_) co_return;
  // Read before the file picker opens, so later typing in the field does not change the password
  // used.
  const QString password = openPassword_->text();
  if (password.isEmpty()) {
    setError(zv::tr("Enter the backup password.", "Weka nenosiri la backup."));
    co_return;
  }
  std::optional<QString> path;
  try {
    path = co_await pickOneFile(zv::tr("Choose the backup file", "Chagua faili la backup"));
  } catch (...) {
    // The failure is only logged: path stays empty and the check below ends the opening quietly.
    logException(std::current_exception());
  }
  // busy_ is not set while the picker is open, so a making may have started meanwhile and is
  // checked for again. QFileInfo gives size 0 for a missing file as well as an empty one; both end
  // here without a message.
  if (!self || self->busy_ || !path || QFileInfo(*path).size() == 0) co_return;
  self->setError({});
  self->setBusy(true);
  self->setStatus(zv::tr("Opening the backup...", "Inafungua backup..."));
  std::optional<QString> failure;
  std::shared_ptr<const BackupContents> contents;
  try {
    const std::optional<QByteArray> bytes = co_await readWholeFile(*path, kBackupFileMax);
    // No bytes at all is reported as a file that is not a backup, whereas an empty result leaves
    // contents null and ends without an error.
    if (!bytes) throw BackupException(BackupException::Kind::NotBackup);
    if (!bytes->isEmpty()) {
      BackupContents opened = co_await openBackup(*bytes, password);
      contents = std::make_shared<const BackupContents>(std::move(opened));
    }
  } catch (const BackupException& e) {
    failure = e.message();
  } catch (...) {
    logException(std::current_exception());
    failure = BackupException(BackupException::Kind::Unreadable).message();
  }
  if (!self) co_return;
  if (failure) self->setError(*failure);
  Navigator* nav = Navigator::of(self);
  // A page closed during the wait opens no viewer, even if the backup was read.
  if (contents && nav && !self->isFinished()) {
    self->setStatus({});
    co_await nav->push(new BackupViewScreen(contents));
  }
  // The page may have been destroyed while the push was awaited, so it is checked once more; until
  // then it stays busy.
  if (!self) co_return;
  self->setBusy(false);
  self->setStatus({});
}

}  // namespace zv
