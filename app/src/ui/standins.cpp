/*
 * Builds a centred page with the account's avatar, name and phone number, two language chips and a
 * sign-out button. The constructor lays the widgets out, and rebuild() fills them from whatever
 * the core holds at that moment, so the page can show before the account is there. A zero-delay
 * timer then starts open(), which waits for the core to load and calls rebuild() a second time. A
 * failed load goes to onProblem(), which either signs out or shows the error.
 */
#include "ui/standins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "api.h"
#include "async.h"
#include "chat_core/chat_core.h"
#include "lang.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/tokens.h"
#include "zv_crypto.h"

namespace zv {
namespace {

QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

void paintPage(QWidget* page) {
  page->setAutoFillBackground(true);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, Zv::bg());
  pal.setColor(QPalette::WindowText, Zv::text());
  page->setPalette(pal);
}

}  // namespace

HomeShell::HomeShell(SetLanguage setLanguage, std::shared_ptr<ChatCore> core, std::function<QCoro::Task<>()> signOut,
                     QByteArray privateKey, QWidget* parent)
    : ZvPage(parent),
      setLanguage_(std::move(setLanguage)),
      core_(std::move(core)),
      signOut_(std::move(signOut)),
      privateKey_(std::move(privateKey)),
      avatar_(new ZvAvatar(AvatarInfo{}, this)),
      title_(plainLabel(this)),
      who_(plainLabel(this)),
      swahili_(new FilterChipZv(QStringLiteral("Kiswahili"), false, [this] { pickLanguage("sw"); }, this)),
      english_(new FilterChipZv(QStringLiteral("English"), false, [this] { pickLanguage("en"); }, this)),
      signOutButton_(new ZvWindowButton(QString(), [this] {
        if (signOut_) launch(signOut_());
      }, ZvWindowButton::Kind::Plain, icons::signOut, this)) {
  setObjectName("zvHomeShell");
  title_->setFont(Zv::titleFont(28));
  signOutButton_->setObjectName("zvSignOut");
  signOutButton_->setFixedWidth(240);
  auto* chips = new QHBoxLayout;
  chips->addStretch();
  chips->addWidget(swahili_);
  chips->addWidget(english_);
  chips->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(avatar_, 0, Qt::AlignCenter);
  layout->addWidget(title_);
  layout->addWidget(who_);
  layout->addSpacing(12);
  layout->addLayout(chips);
  layout->addWidget(signOutButton_, 0, Qt::AlignCenter);
  layout->addStretch();
  // The account is not loaded by this page yet, so a missing name shows as the loading title until
  // open() gets here again.
  rebuild();
  // Opening starts as soon as the shell exists, like the rest of its state.
  QTimer::singleShot(0, this, [this] { launch(open()); });
}

// Only hands the code on. The chips are not switched here: rebuild() selects them from
// isSwahili().
void HomeShell::pickLanguage(const char* code) {
  if (setLanguage_) setLanguage_(QString::fromLatin1(code));
}

HomeShell::~HomeShell() { ZvCrypto::wipe(privateKey_); }

void HomeShell::rebuild() {
  paintPage(this);
  const Json& me = core_->me();
  const QString name = text(me, "name").value_or(QString());
  avatar_->setInfo(AvatarInfo{core_->userId(), name, std::nullopt, nullptr, 72});
  title_->setText(name.isEmpty() ? zv::tr("Loading…", "Inapakia…") : name);
  who_->setText(text(me, "phone").value_or(QString()));
  who_->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::muted().name(QColor::HexArgb)));
  swahili_->setSelected(isSwahili());
  english_->setSelected(!isSwahili());
  signOutButton_->setText(zv::tr("Sign out", "Toka"));
}

QCoro::Task<> HomeShell::open() {
  // The page may be deleted during the load. The guard tells, and the local shared pointer keeps
  // the core alive until the wait is over.
  QPointer<HomeShell> self(this);
  std::shared_ptr<ChatCore> core = core_;
  try {
    co_await core->load();
  } catch (...) {
    if (self) self->onProblem(std::current_exception());
    co_return;
  }
  // A session closed during the load leaves loaded_ false and the widgets as they were.
  if (!self || core->closed()) co_return;
  loaded_ = true;
  rebuild();
}

// Rethrows the error to sort it by type. Anything but an ApiException passes through to the
// caller.
void HomeShell::onProblem(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    if (e.signIn()) {
      if (signOut_) launch(signOut_());
      return;
    }
    _say(this, e);
  }
}

QCoro::Task<> HomeShell::openChatById(QString) { co_return; }

}  // namespace zv
