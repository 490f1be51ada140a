/*
 * Builds the account pane: the user's avatar, name, phone and about text, a language switch, and a
 * column of rows that open pages or start actions. The constructor makes the widgets and lays them
 * out, but the row labels and the user's details come from redraw(), which reads the user from
 * ChatCore and runs again when the app language changes. Some rows hand a new page to
 * openAccountPage; others find the navigator, close the surrounding window and then launch a
 * coroutine, in that order. Changes made from here are reported to the owner through changed_.
 */
#include "ui/home/me_pane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/async.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "ui/community/events_list.h"
#include "ui/kit/frame.h"
#include "ui/home/first_run.h"
#include "ui/home/home_layout.h"
#include "ui/money/michango_list_screens.h"
#include "ui/shop/shop_lists.h"
#include "ui/kit/neighbours.h"
#include "ui/settings/open_page.h"
#include "ui/settings/profile_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/shop/business_screens.h"
#include "ui/shop/daftari_ledger.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kMeUserPen{0xf4ff};
constexpr ZvIcon kMeHandCoin{0xf4c0};
constexpr ZvIcon kMeCalendarCheck{0xf274};
constexpr ZvIcon kMeStore{0xf54e};
constexpr ZvIcon kMeReceipt{0xf543};
constexpr ZvIcon kMeBook{0xf02d};
constexpr ZvIcon kMeKey{0xf084};
constexpr ZvIcon kMeChevron{0xf054};

QLabel* meCentred(const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Names and about texts come from users, so markup in them is shown literally and not rendered
  // as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFont(font);
  return label;
}

// The colours are written as 0xRRGGBB with no alpha byte. QColor::fromRgb ignores alpha and gives
// an opaque colour, so 0x7C5CFF is solid and not fully transparent.
Gradient meGradient(QRgb from, QRgb to) { return Gradient{QColor::fromRgb(from), QColor::fromRgb(to)}; }

// The navigator the pane's pages go on: the pane's own, or the one of its window's parent.
Navigator* meNavigator(QWidget* from) {
  // The nearest navigator wins; failing that, the search goes down through the children of the
  // top-level window. The result can still be null, and callers have to allow for that.
  Navigator* nav = Navigator::of(from);
  if (!nav && from->window()) nav = from->window()->findChild<Navigator*>();
  return nav;
}

// Everything is passed by value so that it lives in the coroutine's own frame: the pane that
// started it may be gone while the page is open. With no navigator nothing opens and `after` is
// not run; otherwise `after` runs once the awaited call has finished.
QCoro::Task<> meNeighbour(QPointer<Navigator> nav, QString name, std::shared_ptr<ChatCore> core,
                          std::function<void()> after) {
  if (!nav) co_return;
  NeighbourArgs args;
  args.core = core;
  co_await openNeighbour(nav, name, std::move(args));
  if (after) after();
}

// Takes its arguments by value for the same reason as meNeighbour, but reports nothing back when
// it ends.
QCoro::Task<> meDaftari(QPointer<Navigator> nav, std::shared_ptr<ChatCore> core) {
  if (!nav) co_return;
  co_await openDaftariScreen(nav, core);
}

}  // namespace

// ---- _MeRow ----

_MeRow::_MeRow(ZvIcon icon, Gradient gradient, Action action, bool danger, QWidget* parent)
    : ZvPressable(std::move(action), parent), icon_(icon), gradient_(gradient), danger_(danger) {
  setCursor(Qt::PointingHandCursor);
  // The row stretches to the column's width, while its height stays at the 54 of sizeHint().
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// paintEvent draws label_, so the row has to be repainted here; the accessible name gives screen
// readers the same words.
void _MeRow::setLabel(const QString& label) {
  label_ = label;
  setText(label);
  setAccessibleName(label);
  update();
}

QSize _MeRow::sizeHint() const { return {320, 54}; }

// In a row 320 by 54 the tile spans x 12 to 48 and y 9 to 45, and the label starts at 62. The
// label ends at 284, leaving room for the chevron at 290 to 308; a danger row has no chevron, so
// its label may run on to 308.
void _MeRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  paintHover(p, box.adjusted(4, 2, -4, -2), 12);
  const QRectF tile(box.left() + 12, box.center().y() - 18, 36, 36);
  p.setPen(Qt::NoPen);
  p.setBrush(gradient_.over(tile));
  p.drawRoundedRect(tile, 10, 10);
  paintIcon(p, tile, icon_, 15, Qt::white);
  const qreal left = tile.right() + 14;
  const qreal right = box.right() - (danger_ ? 12 : 36);
  const QFont font = zvFont(15, QFont::DemiBold);
  p.setFont(font);
  p.setPen(danger_ ? Zv::bad() : Zv::text());
  // In a very narrow row right - left can fall below zero, so the width given to the eliding is
  // held at zero or more.
  p.drawText(QRectF(left, box.top(), right - left, box.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetricsF(font).elidedText(label_, Qt::ElideRight, qMax<qreal>(0, right - left)));
  if (!danger_) paintIcon(p, QRectF(box.right() - 30, box.center().y() - 9, 18, 18), kMeChevron, 12, Zv::dim());
}

// ---- _MePane ----

_MePane::_MePane(SetLanguage setLanguage, std::function<void()> changed, std::shared_ptr<ChatCore> core,
                 std::function<QCoro::Task<>()> signOut, bool shrink, QWidget* parent, QByteArray privateKey)
    : QWidget(parent),
      setLanguage_(std::move(setLanguage)),
      changed_(std::move(changed)),
      core_(std::move(core)),
      signOut_(std::move(signOut)),
      privateKey_(std::move(privateKey)),
      avatar_(new ZvAvatar(AvatarInfo{}, this)),
      name_(meCentred(Zv::titleFont(20), this)),
      phone_(meCentred(zvFont(13), this)),
      about_(meCentred(zvFont(13), this)),
      languageLabel_(new QLabel(this)),
      footer_(meCentred(zvFont(12), this)),
      swahili_(new FilterChipZv(QStringLiteral("Kiswahili"), false, [this] { pickLanguage("sw"); }, this)),
      english_(new FilterChipZv(QStringLiteral("English"), false, [this] { pickLanguage("en"); }, this)) {
  setObjectName("zvMePane");
  // The language changes at once.
  noDraft(swahili_);
  noDraft(english_);
  QFont title = Zv::titleFont(20);
  title.setWeight(QFont::ExtraBold);
  name_->setFont(title);
  name_->setObjectName("zvMeName");
  phone_->setObjectName("zvMePhone");
  about_->setObjectName("zvMeAbout");
  footer_->setObjectName("zvMeFooter");
  avatar_->setCursor(Qt::PointingHandCursor);
  // Clicks on the avatar are picked up in eventFilter().
  avatar_->installEventFilter(this);
  languageLabel_->setTextFormat(Qt::PlainText);
  languageLabel_->setFont(zvFont(14, QFont::DemiBold));

  // Makes a row and appends it to rows_. The order of the calls below is therefore the order on
  // screen, as the layout loop walks rows_ from first to last.
  const auto row = [this](const char* objectName, ZvIcon icon, Gradient gradient, Action action, bool danger = false) {
    auto* made = new _MeRow(icon, gradient, std::move(action), danger, this);
    made->setObjectName(objectName);
    rows_ << made;
    return made;
  };
  profile_ = row("zvEditProfile", kMeUserPen, meGradient(0x7C5CFF, 0xA855F7), [this] { openProfile(); });
  michango_ = row("zvOpenMyMichango", kMeHandCoin, meGradient(0xF59E0B, 0xEAB308),
                  [this] { openAccountPage(this, new MichangoListScreen(core_)); });
  events_ = row("zvOpenEvents", kMeCalendarCheck, meGradient(0xEC4899, 0xF472B6), [this] { openEvents(); });
  business_ = row("zvOpenBusiness", kMeStore, meGradient(0x0EA5E9, 0x38BDF8), [this] { openBusiness(); });
  orders_ = row("zvOpenShopOrders", kMeReceipt, meGradient(0x14B8A6, 0x2DD4BF),
                [this] { openAccountPage(this, new ShopOrdersScreen(core_)); });
  daftari_ = row("zvOpenDaftari", kMeBook, meGradient(0x8B5CF6, 0x6366F1), [this] {
    // The navigator is looked up while the pane is still in its window, and held in a QPointer so
    // that its deletion is noticed before the coroutine uses it.
    QPointer<Navigator> nav = meNavigator(this);
    closeZvWindow(this);
    launch(meDaftari(nav, core_));
  });
  wallet_ = row("zvOpenWallet", icons::wallet, meGradient(0x16A34A, 0x22C55E), [this] { openWallet(); });
  settings_ = row("zvOpenSettings", icons::gear, meGradient(0x64748B, 0x94A3B8), [this] { openSettings(); });
  recovery_ = row("zvMakeRecoveryCode", kMeKey, meGradient(0xD97706, 0xF59E0B), [this] { makeRecoveryCode(); });
  // Without a signOut_ callback the row is still shown, but a press does nothing.
  signOutRow_ = row("zvSignOut", icons::signOut, meGradient(0xDC2626, 0xEF4444), [this] {
    if (signOut_) launch(signOut_());
  }, true);

  // Holds the whole column, so the same content can either fill the pane directly or sit inside a
  // scroll area.
  auto* content = new QWidget(this);
  content->setObjectName("zvMeContent");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 24, 12, 24);
  column->setSpacing(4);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  column->addWidget(name_);
  column->addWidget(phone_);
  about_->setContentsMargins(28, 0, 28, 0);
  column->addWidget(about_);
  column->addSpacing(10);
  auto* divider = new QFrame(content);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  // HexArgb keeps the border colour's alpha in the style sheet; the plain #RRGGBB form would lose
  // it.
  divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Zv::border().name(QColor::HexArgb)));
  column->addWidget(divider);
  auto* language = new QHBoxLayout;
  language->setContentsMargins(12, 10, 12, 10);
  language->addWidget(languageLabel_);
  language->addStretch();
  language->addWidget(swahili_);
  language->addWidget(english_);
  column->addLayout(language);
  // The rows were made as children of the pane and move to the content here, so that they scroll
  // with it.
  for (_MeRow* made : rows_) {
    made->setParent(content);
    column->addWidget(made);
  }
  column->addSpacing(16);
  column->addWidget(footer_);
  for (QWidget* part : std::initializer_list<QWidget*>{avatar_, name_, phone_, about_, languageLabel_, footer_, swahili_, english_})
    part->setParent(content);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // With `shrink` the content sits in the pane's own layout, so the pane's size hint follows the
  // content's. Otherwise the content scrolls.
  if (shrink) {
    outer->addWidget(content);
  } else {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's width, which is needed because the horizontal scroll
    // bar is off and anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll);
  }
  // Shown in a window, the pane is no page of the navigator: it follows the language itself.
  connect(&appLanguage(), &TextNotifier::changed, this, [this] { redraw(); });
  // Has to come after all the widgets exist, since it writes to each row; until now the rows have
  // had no labels.
  redraw();
}

// The result arrives later, when the pane may already be deleted, so the callback owns a copy of
// changed_ and watches the pane through a QPointer. Only a true result counts; closing the page
// with an empty result changes nothing. The pane is checked after changed() has run, because that
// call may itself remove it.
void _MePane::openProfile() {
  std::function<void()> changed = changed_;
  QPointer<_MePane> self(this);
  openAccountPage(this, new ProfileScreen(core_), [changed, self](const QVariant& result) {
    if (result.toBool() != true) return;
    if (changed) changed();
    if (self) self->redraw();
  });
}

// Unlike the profile page, any result calls changed(), whatever its value. The callback captures a
// copy and not the pane, so it stays valid if the pane goes first.
void _MePane::openSettings() {
  std::function<void()> changed = changed_;
  openAccountPage(this, new SettingsScreen(core_, setLanguage_, signOut_), [changed](const QVariant&) {
    if (changed) changed();
  });
}

void _MePane::openEvents() { openAccountPage(this, new EventsScreen(core_)); }

void _MePane::openBusiness() { openAccountPage(this, new BusinessScreen(core_)); }

void _MePane::openWallet() { openNeighbourScreen(neighbour::wallet, true); }

// `redrawAfter` does not call redraw() itself; it hands a copy of changed_ to the coroutine, which
// calls it when the page is done. core_ is read after the window is closed, so closeZvWindow must
// not delete the pane before it returns.
void _MePane::openNeighbourScreen(const QString& name, bool redrawAfter) {
  QPointer<Navigator> nav = meNavigator(this);
  std::function<void()> after;
  if (redrawAfter) after = changed_;  // the balance shown is fresh again
  closeZvWindow(this);
  launch(meNeighbour(nav, name, core_, std::move(after)));
}

void _MePane::makeRecoveryCode() {
  QPointer<Navigator> nav = meNavigator(this);
  // The recovery code dialog needs a widget to belong to: the navigator if there is one, else the
  // pane's window. It is chosen before the close, while the pane's place in the window is still
  // known.
  QWidget* context = nav ? static_cast<QWidget*>(nav.data()) : window();
  closeZvWindow(this);
  launch(offerRecoveryCode(context, core_, privateKey_));
}

// The language is set before the owner is told, so that whatever changed_ redraws already uses the
// new one. The chips are not marked here; redraw() sets them from the current language.
void _MePane::pickLanguage(const QString& code) {
  if (setLanguage_) setLanguage_(code);
  if (changed_) changed_();
}

// Opens the profile on the release of a click, and returns true so that the avatar does not handle
// the event as well. Its other events pass through untouched.
bool _MePane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == avatar_ && event->type() == QEvent::MouseButtonRelease) {
    openProfile();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Safe to repeat at any time: it reads the user anew and overwrites what was shown. Missing fields
// become empty strings.
void _MePane::redraw() {
  const Json& me = core_->me();
  const QString name = text(me, "name").value_or(QString());
  keepAvatar(avatar_, AvatarInfo{core_->userId(), name, text(me, "avatar_url"), core_->apiHandle(), 84});
  name_->setText(name);
  phone_->setText(text(me, "phone").value_or(QString()));
  const QString about = text(me, "about").value_or(QString());
  about_->setText(about);
  // An empty about text is hidden, so the layout leaves no blank line for it.
  about_->setVisible(!about.isEmpty());
  setTextColor(name_, Zv::text());
  setTextColor(phone_, Zv::muted());
  setTextColor(about_, Zv::muted());
  setTextColor(footer_, Zv::dim());
  setTextColor(languageLabel_, Zv::text());
  languageLabel_->setText(zv::tr("App language", "Lugha ya app"));
  // Both chips are set from the same test, so exactly one is selected.
  swahili_->setSelected(isSwahili());
  english_->setSelected(!isSwahili());
  profile_->setLabel(zv::tr("Edit profile", "Hariri wasifu"));
  michango_->setLabel(zv::tr("My Michango", "Michango Yangu"));
  events_->setLabel(zv::tr("Events", "Matukio"));
  business_->setLabel(zv::tr("Business profile", "Profile ya biashara"));
  orders_->setLabel(zv::tr("My shop orders", "Oda za duka langu"));
  daftari_->setLabel(QStringLiteral("Daftari la madeni"));
  // The wallet can be switched on or off between redraws, so the row is always made and merely
  // hidden. The balance is read only while the wallet is on.
  const bool wallet = walletOn(*core_);
  wallet_->setVisible(wallet);
  if (wallet) wallet_->setLabel(QStringLiteral("Wallet · ") + tsh(walletBalance(*core_)));
  settings_->setLabel(QStringLiteral("Settings"));
  // The wording depends on whether the user's data says a code was already made; the row's action
  // is the same in both cases.
  recovery_->setLabel(recoveryCodeMade(me)
                          ? zv::tr("Make a new recovery code", "Tengeneza recovery code mpya")
                          : zv::tr("Make a recovery code", "Tengeneza recovery code"));
  signOutRow_->setLabel(zv::tr("Log out", "Toka"));
  footer_->setText(QStringLiteral("Powered by Fenwarik Marduvel"));
}

}  // namespace zv
