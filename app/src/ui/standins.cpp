#include "ui/standins.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "api.h"
#include "async.h"
#include "chat_core/chat_core.h"
#include "lang.h"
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

QPushButton* languageButton(QWidget* parent, const SetLanguage& setLanguage) {
  auto* button = new QPushButton(parent);
  button->setObjectName("zvLanguage");
  button->setCursor(Qt::PointingHandCursor);
  QObject::connect(button, &QPushButton::clicked, parent, [setLanguage] {
    if (setLanguage) setLanguage(isSwahili() ? QStringLiteral("en") : QStringLiteral("sw"));
  });
  return button;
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
      title_(plainLabel(this)),
      who_(plainLabel(this)),
      language_(languageButton(this, setLanguage_)),
      signOutButton_(new QPushButton(this)) {
  setObjectName("zvHomeShell");
  title_->setFont(Zv::titleFont(28));
  signOutButton_->setObjectName("zvSignOut");
  connect(signOutButton_, &QPushButton::clicked, this, [this] {
    if (signOut_) launch(signOut_());
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(language_);
  buttons->addWidget(signOutButton_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(title_);
  layout->addWidget(who_);
  layout->addLayout(buttons);
  layout->addStretch();
  rebuild();
  // Opening starts as soon as the shell exists, like the rest of its state.
  QTimer::singleShot(0, this, [this] { launch(open()); });
}

HomeShell::~HomeShell() { ZvCrypto::wipe(privateKey_); }

void HomeShell::rebuild() {
  paintPage(this);
  title_->setText(QStringLiteral("Zelvoran"));
  who_->setText(text(core_->me(), "name").value_or(zv::tr("Loading…", "Inapakia…")));
  language_->setText(isSwahili() ? QStringLiteral("English") : QStringLiteral("Kiswahili"));
  signOutButton_->setText(zv::tr("Sign out", "Toka"));
}

QCoro::Task<> HomeShell::open() {
  QPointer<HomeShell> self(this);
  std::shared_ptr<ChatCore> core = core_;
  try {
    co_await core->load();
  } catch (...) {
    if (self) self->onProblem(std::current_exception());
    co_return;
  }
  if (!self || core->closed()) co_return;
  loaded_ = true;
  rebuild();
}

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
