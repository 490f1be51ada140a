#include "ui/home/me_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "async.h"
#include "chat_core/chat_core.h"
#include "lang.h"
#include "ui/account_tools/entry.h"
#include "ui/app_lock.h"
#include "ui/controls.h"
#include "ui/home/home_layout.h"

namespace zv {
namespace {

QLabel* centred(const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFont(font);
  return label;
}

}  // namespace

_MePane::_MePane(SetLanguage setLanguage, std::function<void()> changed, std::shared_ptr<ChatCore> core,
                 std::function<QCoro::Task<>()> signOut, bool shrink, QWidget* parent)
    : QWidget(parent),
      setLanguage_(std::move(setLanguage)),
      changed_(std::move(changed)),
      core_(std::move(core)),
      signOut_(std::move(signOut)),
      avatar_(new ZvAvatar(AvatarInfo{}, this)),
      name_(centred(Zv::titleFont(20), this)),
      phone_(centred(zvFont(13), this)),
      languageLabel_(new QLabel(this)),
      swahili_(new FilterChipZv(QStringLiteral("Kiswahili"), false, [this] { pickLanguage("sw"); }, this)),
      english_(new FilterChipZv(QStringLiteral("English"), false, [this] { pickLanguage("en"); }, this)),
      signOutButton_(new ZvWindowButton(QString(), [this] {
        if (signOut_) launch(signOut_());
      }, ZvWindowButton::Kind::Danger, icons::signOut, this)) {
  setObjectName("zvMePane");
  signOutButton_->setObjectName("zvSignOut");
  languageLabel_->setTextFormat(Qt::PlainText);
  languageLabel_->setFont(zvFont(14, QFont::DemiBold));
  auto* language = new QHBoxLayout;
  language->addWidget(languageLabel_);
  language->addStretch();
  language->addWidget(swahili_);
  language->addWidget(english_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 24, 20, 24);
  layout->setSpacing(6);
  if (!shrink) layout->addStretch();
  layout->addWidget(avatar_, 0, Qt::AlignHCenter);
  layout->addSpacing(8);
  layout->addWidget(name_);
  layout->addWidget(phone_);
  layout->addSpacing(16);
  layout->addLayout(language);
  layout->addSpacing(8);
  layout->addWidget(new AppLockRow(this));
  layout->addWidget(new AccountToolRows(core_, signOut_, this));
  layout->addSpacing(8);
  layout->addWidget(signOutButton_);
  layout->addStretch();
  // Shown in a window, the pane is no page of the navigator: it follows the language itself.
  connect(&appLanguage(), &TextNotifier::changed, this, [this] { redraw(); });
  redraw();
}

void _MePane::pickLanguage(const QString& code) {
  if (setLanguage_) setLanguage_(code);
  if (changed_) changed_();
}

void _MePane::redraw() {
  const Json& me = core_->me();
  const QString name = text(me, "name").value_or(QString());
  keepAvatar(avatar_, AvatarInfo{core_->userId(), name, text(me, "avatar_url"), core_->apiHandle(), 84});
  name_->setText(name);
  phone_->setText(text(me, "phone").value_or(QString()));
  setTextColor(name_, Zv::text());
  setTextColor(phone_, Zv::muted());
  setTextColor(languageLabel_, Zv::text());
  languageLabel_->setText(zv::tr("App language", "Lugha ya app"));
  swahili_->setSelected(isSwahili());
  english_->setSelected(!isSwahili());
  signOutButton_->setText(zv::tr("Log out", "Toka"));
}

}  // namespace zv
