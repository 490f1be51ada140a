#include "ui/home/me_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "async.h"
#include "chat_core/chat_core.h"
#include "lang.h"
#include "ui/community/events_screens.h"
#include "ui/controls.h"
#include "ui/home/home_layout.h"
#include "ui/money/michango_list_screens.h"
#include "ui/shop/business_screens.h"
#include "ui/shop/shop_lists.h"
#include "ui/settings/open_page.h"
#include "ui/settings/profile_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/root.h"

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
      }, ZvWindowButton::Kind::Danger, icons::signOut, this)),
      profileButton_(new ZvWindowButton(QString(), [this] { openProfile(); }, ZvWindowButton::Kind::Primary,
                                        icons::penToSquare, this)),
      settingsButton_(new ZvWindowButton(QString(), [this] { openSettings(); }, ZvWindowButton::Kind::Plain,
                                         icons::gear, this)) {
  profileButton_->setObjectName("zvEditProfile");
  settingsButton_->setObjectName("zvOpenSettings");
  eventsButton_ = new ZvWindowButton(QString(), [this] { openEvents(); }, ZvWindowButton::Kind::Plain,
                                     ZvIcon{0xf274, true}, this);
  eventsButton_->setObjectName("zvOpenEvents");
  michangoButton_ = new ZvWindowButton(QString(), [this] { openAccountPage(this, new MichangoListScreen(core_)); },
                                       ZvWindowButton::Kind::Plain, ZvIcon{0xf4c0}, this);
  michangoButton_->setObjectName("zvOpenMyMichango");
  businessButton_ = new ZvWindowButton(QString(), [this] { openBusiness(); }, ZvWindowButton::Kind::Plain,
                                       ZvIcon{0xf54e}, this);
  businessButton_->setObjectName("zvOpenBusiness");
  ordersButton_ = new ZvWindowButton(QString(), [this] { openAccountPage(this, new ShopOrdersScreen(core_)); },
                                     ZvWindowButton::Kind::Plain, ZvIcon{0xf290}, this);
  ordersButton_->setObjectName("zvOpenShopOrders");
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
  layout->addSpacing(8);
  layout->addWidget(profileButton_);
  layout->addWidget(settingsButton_);
  layout->addWidget(eventsButton_);
  layout->addWidget(michangoButton_);
  layout->addWidget(businessButton_);
  layout->addWidget(ordersButton_);
  layout->addSpacing(8);
  layout->addLayout(language);
  layout->addSpacing(8);
  layout->addWidget(signOutButton_);
  layout->addStretch();
  // Shown in a window, the pane is no page of the navigator: it follows the language itself.
  connect(&appLanguage(), &TextNotifier::changed, this, [this] { redraw(); });
  redraw();
}

void _MePane::openProfile() {
  std::function<void()> changed = changed_;
  QPointer<_MePane> self(this);
  openAccountPage(this, new ProfileScreen(core_), [changed, self](const QVariant& result) {
    if (result.toBool() != true) return;
    if (changed) changed();
    if (self) self->redraw();
  });
}

void _MePane::openSettings() {
  std::function<void()> changed = changed_;
  openAccountPage(this, new SettingsScreen(core_, setLanguage_, signOut_), [changed](const QVariant&) {
    if (changed) changed();
  });
}

void _MePane::openEvents() { openAccountPage(this, new EventsScreen(core_)); }

void _MePane::openBusiness() { openAccountPage(this, new BusinessScreen(core_)); }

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
  profileButton_->setText(zv::tr("Edit profile", "Hariri wasifu"));
  settingsButton_->setText(zv::tr("Settings", "Mipangilio"));
  eventsButton_->setText(zv::tr("Events", "Matukio"));
  michangoButton_->setText(zv::tr("My Michango", "Michango Yangu"));
  businessButton_->setText(zv::tr("Business profile", "Profile ya biashara"));
  ordersButton_->setText(zv::tr("My orders", "Oda zangu"));
}

}  // namespace zv
