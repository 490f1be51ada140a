/*
 * Builds the settings page as one long column of rows and carries out what each row does. build()
 * draws everything from current state: the account data in the core, the app-wide notifiers, the
 * app lock and alerts_. Changes mostly run in a circle: a handler changes the state or asks the
 * server, and rebuild() then throws the content away and draws it again at the same scroll
 * position. Handlers and coroutines hold the page through a QPointer, because it can be gone by
 * the time they run.
 */
#include "ui/settings/settings_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QTimer>

#include "net/api.h"
#include "account/app_lock_store.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "net/data_saver.h"
#include "chat/desktop_alerts.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/local_settings.h"
#include "net/media_cache.h"
#include "account/vault.h"
#include "ui/account/scan_screens.h"
#include "ui/account/account_pages.h"
#include "ui/account/backup_screen.h"
#include "ui/account/app_lock.h"
#include "ui/settings/background_page.h"
#include "ui/settings/call_tune_screen.h"
#include "ui/settings/devices_screen.h"
#include "ui/settings/open_page.h"
#include "ui/settings/report_screen.h"
#include "ui/kit/frame.h"
#include "ui/settings/settings_parts.h"
#include "zv/platform/plugins.h"

namespace zv {

// Named, not anonymous: unity builds put several files into one unit.
namespace settings_screen_local {

namespace glyph {
// The values for music, laptop, bug and chevron also stand in settingsIcons in settings_parts.h; a
// change to one set does not reach the other.
constexpr ZvIcon language{0xf1ab};
constexpr ZvIcon sun{0xf185};
constexpr ZvIcon moon{0xf186};
constexpr ZvIcon bell{0xf0f3};
constexpr ZvIcon paperPlane{0xf1d8};
constexpr ZvIcon checkDouble{0xf560};
constexpr ZvIcon eye{0xf06e};
constexpr ZvIcon textHeight{0xf034};
constexpr ZvIcon link{0xf0c1};
constexpr ZvIcon piggyBank{0xf4d3};
constexpr ZvIcon chart{0xf201};
constexpr ZvIcon image{0xf03e};
constexpr ZvIcon music{0xf001};
constexpr ZvIcon laptop{0xf109};
constexpr ZvIcon desktop{0xf390};
constexpr ZvIcon lock{0xf023};
constexpr ZvIcon archive{0xf187};
constexpr ZvIcon simCard{0xf7c4};
constexpr ZvIcon fileDown{0xf56d};
constexpr ZvIcon userCross{0xf235};
constexpr ZvIcon bug{0xf188};
constexpr ZvIcon lifeRing{0xf1cd};
constexpr ZvIcon envelope{0xf0e0};
constexpr ZvIcon check{0xf00c};
constexpr ZvIcon exclamation{0xf12a};
constexpr ZvIcon chevron{0xf054};
}  // namespace glyph

// One row: the icon, the title and its sub text, then the trailing widget or a chevron when tappable.
class _Row : public ZvPressable {
 public:
  // onTap is copied into the base class, not moved, because tappable_ is worked out from it
  // afterwards. An empty action makes a plain information row: no keyboard focus, arrow cursor, no
  // wash and no chevron.
  _Row(ZvIcon icon, const QString& title, std::optional<QColor> color, Action onTap, const QString& sub,
       QWidget* trailing, QWidget* parent)
      : ZvPressable(onTap, parent), icon_(icon), color_(color), tappable_(static_cast<bool>(onTap)) {
    // paintEvent() does not draw the button's own text; the labels below show the title, and they
    // can wrap.
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(tappable_ ? Qt::StrongFocus : Qt::NoFocus);
    if (!tappable_) setCursor(Qt::ArrowCursor);
    auto* row = new QHBoxLayout(this);
    // The left 48 keeps the words clear of the icon, which paintEvent() draws between 10 and 38.
    row->setContentsMargins(48, 10, 10, 10);
    row->setSpacing(10);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* heading = settingsLabel(title, zvFont(15, QFont::DemiBold), color.value_or(Zv::text()), this);
    heading->setObjectName("zvRowTitle");
    words->addWidget(heading);
    if (!sub.isEmpty()) {
      auto* note = settingsLabel(sub, zvFont(12.5), Zv::muted(), this);
      note->setObjectName("zvRowSub");
      words->addWidget(note);
    }
    row->addLayout(words, 1);
    if (trailing) {
      trailing->setParent(this);
      row->addWidget(trailing, 0, Qt::AlignVCenter);
    } else if (tappable_) {
      // Holds room at the right edge for the chevron, which is painted and so unknown to the
      // layout.
      row->addSpacing(18);
    }
    hasTrailing_ = trailing != nullptr;
    // Clicks on the words must reach the row itself. This runs after the trailing widget has been
    // given its parent, so a mark, being a label, lets clicks through as well, while a switch is
    // no label and keeps its own.
    for (auto* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The layout's own wish, but at least 52 high, so a row with a title alone does not get thinner
  // than that.
  QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 52}); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (tappable_) {
      QPainterPath card;
      card.addRoundedRect(QRectF(rect()), 12, 12);
      p.fillPath(card, stateWash(!isLight()));
      if (keyFocus()) {
        p.setPen(QPen(Zv::gold(), 2));
        p.drawPath(card);
      }
    }
    paintIcon(p, QRectF(10, 0, 28, height()), icon_, 17, color_.value_or(Zv::muted()));
    // A trailing widget takes the chevron's place, so a tappable row with a switch or a mark shows
    // no chevron.
    if (tappable_ && !hasTrailing_) paintIcon(p, QRectF(width() - 26, 0, 18, height()), glyph::chevron, 12, Zv::muted());
  }

 private:
  ZvIcon icon_;
  std::optional<QColor> color_;
  bool tappable_;
  bool hasTrailing_ = false;
};

QLabel* sectionTitle(const QString& title) {
  auto* label = settingsLabel(title.toUpper(), zvFont(12, QFont::Bold), Zv::muted());
  label->setObjectName("zvSectionTitle");
  label->setContentsMargins(10, 14, 0, 0);
  return label;
}

// A mark at the end of a row: an icon in a colour.
QLabel* mark(ZvIcon icon, const QColor& color, const char* name) {
  // Has no parent yet; the row or layout that receives the mark takes it over.
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setFont(iconFont(icon, 15));
  label->setText(icon.text());
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  return label;
}

}  // namespace settings_screen_local
using namespace settings_screen_local;

// ---- the data-use row ----

_DataUseRow::_DataUseRow(QWidget* parent)
    : QWidget(parent),
      title_(settingsLabel(QString(), zvFont(15, QFont::DemiBold), Zv::text(), this)),
      sub_(settingsLabel(QString(), zvFont(12.5), Zv::muted(), this)),
      kept_(settingsLabel(QString(), zvFont(12.5), Zv::muted(), this)),
      free_(nullptr) {
  setObjectName("zvDataUseRow");
  title_->setObjectName("zvDataUseTitle");
  sub_->setObjectName("zvDataUseSub");
  kept_->setObjectName("zvDataUseCache");
  auto* button = new SettingsTextButton(ZvIcon{0xf2ed, true}, zv::tr("Free this space", "Futa nafasi hii"), Zv::gold(),
                                        [this] { freeSpace(); }, this);
  button->setObjectName("zvFreeSpace");
  // free_ must be set before redraw() at the end, which shows or hides it.
  free_ = button;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(48, 8, 10, 8);
  column->setSpacing(3);
  column->addWidget(title_);
  column->addWidget(sub_);
  column->addWidget(kept_);
  column->addWidget(free_, 0, Qt::AlignLeft);
  redraw();
}

void _DataUseRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown many times, but the cache is measured once for each row object. A
  // rebuild of the page makes a new row, and that one measures again.
  if (asked_) return;
  asked_ = true;
  // Measured once the row is drawn; the cache keeps itself small, so one listing is quick.
  QTimer::singleShot(0, this, &_DataUseRow::_measure);
}

void _DataUseRow::_measure() {
  // -1 stands for "not known". redraw() shows the cache line and its button only above 0, so an
  // unknown size and an empty cache look the same.
  qint64 bytes = -1;
  try {
    bytes = MediaCache::size();
  } catch (...) {
    bytes = -1;  // a failing measurement leaves the row without the cache lines
  }
  cache_ = bytes;
  redraw();
}

void _DataUseRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Starts at 8, the top margin of the column, and takes the title's height, so the icon stays
  // centred on the title even when that wraps to two lines.
  paintIcon(p, QRectF(10, 8, 28, title_->height()), glyph::chart, 17, Zv::muted());
}

void _DataUseRow::freeSpace() {
  try {
    MediaCache::clear();
  } catch (const std::exception& error) {
    _say(this, QString::fromUtf8(error.what()));
  }
  cache_ = 0;
  redraw();
}

void _DataUseRow::redraw() {
  const qint64 media = DataUse::mediaBytes();
  const qint64 other = DataUse::otherBytes();
  title_->setText(zv::tr("Data used this month: about ", "Data iliyotumika mwezi huu: karibu ") + megabytes(media + other));
  sub_->setText(zv::tr("Photos, voice and files: ", "Picha, sauti na faili: ") + megabytes(media) +
                zv::tr(". Messages and checks: ", ". Jumbe na ukaguzi: ") + megabytes(other) +
                zv::tr(". Counted on this device only.", ". Imehesabiwa kwenye kifaa hiki tu."));
  // The line and the button go together: with nothing kept there is nothing to free.
  const bool kept = cache_ > 0;
  kept_->setText(kept ? megabytes(cache_) + zv::tr(" of photos and files are kept on this device, still locked, so they are not downloaded again.",
                                                   " za picha na faili zimehifadhiwa kwenye kifaa hiki, bado zimefungwa, ili zisipakuliwe tena.")
                      : QString());
  kept_->setVisible(kept);
  free_->setVisible(kept);
}

// ---- the page ----

SettingsScreen::SettingsScreen(std::shared_ptr<ChatCore> core, SetLanguage setLanguage,
                               std::function<QCoro::Task<>()> onSignOut, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), setLanguage_(std::move(setLanguage)), onSignOut_(std::move(onSignOut)) {
  setObjectName("zvSettingsScreen");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Has to come before build(), which picks the alert rows by alerts_.
  _checkAlerts();
  build();
  // The chips of these settings follow their notifiers.
  for (TextNotifier* notifier : {&messageTextSize()})
    connect(notifier, &TextNotifier::changed, this, &SettingsScreen::rebuild);
  // With these connections a handler only has to set the notifier; the redraw follows from its
  // signal. The page is the receiver, so they end when it is destroyed.
  for (BoolNotifier* notifier : {&linkPreviewsOn(), &dataSaverOn()})
    connect(notifier, &BoolNotifier::changed, this, &SettingsScreen::rebuild);
}

void SettingsScreen::rebuild() {
  // The page keeps its place in the list.
  const int at = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  // Every row, chip and switch goes with the container, and scroll_ points into it too. That is
  // why the scroll position is read before this line, and why build() looks the scroll area up
  // again.
  delete content_;
  build();
  if (scroll_) {
    // A scroll bar clamps its value to its range, and new content has not been laid out yet.
    // Sizing it first gives the bar a range in which the old position fits; if the page got
    // shorter, the position ends at the new bottom.
    scroll_->widget()->adjustSize();
    scroll_->verticalScrollBar()->setValue(at);
  }
}

void SettingsScreen::_checkAlerts() {
  // The desktop's notification service stands for the permission: it is there or not yet known.
  if (kDesktop()) alerts_ = DesktopAlerts::ready() ? Alerts::Allowed : Alerts::NotAsked;
}

QCoro::Task<> SettingsScreen::_allowAlerts() {
  QPointer<SettingsScreen> self(this);
  // The desktop asks no permission; the service is looked for again.
  _checkAlerts();
  if (!self) co_return;
  self->rebuild();
  // Said only when the new look did not find the service; otherwise the rebuilt row with its check
  // mark is the answer.
  if (self->alerts_ != Alerts::Allowed)
    _say(self, zv::tr("Allow notifications for Zelvoran in your phone settings, under Apps.",
                      "Ruhusu taarifa za Zelvoran kwenye mipangilio ya simu, sehemu ya Apps."));
}

QCoro::Task<> SettingsScreen::_testAlert() {
  QPointer<SettingsScreen> self(this);
  // Holds the core for the length of the request, whatever happens to the page.
  std::shared_ptr<ChatCore> core = core_;
  try {
    co_await core->api().post(QStringLiteral("push_test"), Json::object());
  } catch (const ApiException& error) {
    // A closed page can still exist for a while, so both are asked: whether the object lives and
    // whether it has finished. Other kinds of exception are not caught here and pass to the task's
    // runner.
    if (self && !self->isFinished()) _say(self, error);
    co_return;
  }
  // The desktop has no push service: the alert shows here as a desktop notification.
  if (kDesktop())
    DesktopAlerts::show(QStringLiteral("Zelvoran"), zv::tr("This is a test alert.", "Hii ni taarifa ya majaribio."), QString(),
                        true);
  if (self && !self->isFinished())
    _say(self, zv::tr("Test alert sent. It should pop up in a few seconds.",
                      "Taarifa ya majaribio imetumwa. Itaonekana baada ya sekunde chache."));
}

// Sends one changed privacy value, such as {"read_receipts": false}, and takes the account data
// from the answer. On an API error nothing is redrawn, so the rows go on showing the last state
// the server confirmed.
QCoro::Task<> SettingsScreen::_privacy(Json change) {
  QPointer<SettingsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  Json reply;
  try {
    reply = co_await core->api().post(QStringLiteral("privacy"), std::move(change));
  } catch (const ApiException& error) {
    if (self && !self->isFinished()) _say(self, error);
    co_return;
  }
  // The core is updated even if the page has closed, since the setting did change. An answer
  // without a "me" object leaves the old data, and the rebuild then draws the old values.
  if (const auto me = reply.find("me"); me != reply.end() && me->is_object()) core->setMe(*me);
  if (self && !self->isFinished()) self->rebuild();
}

// Pass redraw as true when the opened page can change something written in a row here, as the call
// tune and the app lock do. The page's result value is not used.
void SettingsScreen::openPage(ZvPage* page, bool redraw) {
  QPointer<SettingsScreen> self(this);
  openAccountPage(this, page, [self, redraw](const QVariant&) {
    if (self && redraw) self->rebuild();
  });
}

void SettingsScreen::_open(const QString& page) {
  const auto opener = hostPlugin<UrlOpenerPlugin>();
  // The name becomes a path under the server's base address: "support" opens base + "/support".
  // Without an opener from the host nothing happens.
  if (opener) opener->open(QUrl(core_->api().base() + QLatin1Char('/') + page));
}

void SettingsScreen::build() {
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  QVBoxLayout* column = settingsPageFrame(content_, QStringLiteral("Settings"), [this] { finish(); });
  // settingsPageFrame() gives back only the column, so the scroll area is looked up by type;
  // rebuild() copes with none being found.
  scroll_ = content_->findChild<QScrollArea*>();
  column->setSpacing(2);
  // Read only while the rows are being built. No handler keeps this reference, because _privacy()
  // can replace the data later.
  const Json& me = core_->me();
  QPointer<SettingsScreen> self(this);

  // These helpers capture local variables by reference and must not outlive build(). Handlers that
  // run later capture `self` or plain values instead.
  const auto section = [&](const QString& title) { column->addWidget(sectionTitle(title)); };
  const auto row = [&](const char* name, ZvIcon icon, const QString& title, Action onTap, const QString& sub = {},
                       QWidget* trailing = nullptr, std::optional<QColor> color = std::nullopt) {
    auto* made = new _Row(icon, title, color, std::move(onTap), sub, trailing, content_);
    made->setObjectName(name);
    column->addWidget(made);
    return made;
  };
  // A label row with its chips under it.
  const auto choice = [&](const char* name, ZvIcon icon, const QString& title, const QString& current,
                          const std::vector<std::pair<QString, QString>>& options,
                          std::function<void(QString)> onChanged) {
    // An empty action: the row is only a heading here, and the chips below it take the clicks.
    auto* made = row(name, icon, title, {});
    auto* chips = new QWidget(content_);
    chips->setObjectName(QString::fromLatin1(name) + QStringLiteral("Chips"));
    noDraft(chips);  // a setting takes effect at once
    auto* line = new QHBoxLayout(chips);
    // Lines the chips up with the titles, which also start at 48.
    line->setContentsMargins(48, 0, 0, 6);
    line->setSpacing(6);
    for (const auto& [value, label] : options) {
      // The list of options is gone when build() ends, so each chip carries its own copy of its
      // value.
      const QString picked = value;
      // Picked by exact comparison: if the current value is not among the options, no chip is
      // marked.
      auto* chip = new FilterChipZv(label, value == current, [onChanged, picked] { onChanged(picked); }, chips);
      chip->setProperty("value", value);
      line->addWidget(chip);
    }
    line->addStretch();
    column->addWidget(chips);
    return made;
  };
  // A switch row; the switch moves only through `onChanged` and what it redraws.
  const auto toggle = [&](const char* name, ZvIcon icon, const QString& title, const QString& sub, bool on,
                          std::function<void(bool)> onChanged) {
    auto* knob = new SettingsSwitch(on);
    knob->setObjectName(QString::fromLatin1(name) + QStringLiteral("Switch"));
    noDraft(knob);
    // A checkable button has already flipped when `clicked` arrives, so the flip is undone before
    // the change is asked for. With `on` true, a click unchecks the switch, setChecked(true) puts
    // it back, and onChanged(false) is called. setChecked() emits `toggled` but not `clicked`, so
    // this does not call itself.
    QObject::connect(knob, &QAbstractButton::clicked, knob, [knob, on, onChanged] {
      knob->setChecked(on);
      onChanged(!on);
    });
    // A tap anywhere on the row is turned into a click on the switch, so both ways run the same
    // handler once.
    return row(name, icon, title, [knob] { knob->click(); }, sub, knob);
  };

  // Language and theme.
  section(zv::tr("Language", "Lugha"));
  choice("zvRowLanguage", glyph::language, zv::tr("App language", "Lugha ya app"), isSwahili() ? "sw" : "en",
         {{"sw", QStringLiteral("Kiswahili")}, {"en", QStringLiteral("English")}}, [self](const QString& code) {
           // The owner of the page does the switching; the page itself stores no language.
           if (self && self->setLanguage_) self->setLanguage_(code);
         });
  section(zv::tr("Theme", "Mwonekano"));
  choice("zvRowTheme", isLight() ? glyph::sun : glyph::moon, zv::tr("Theme", "Mwonekano"),
         isLight() ? "light" : "dark", {{"light", zv::tr("Light", "Mwanga")}, {"dark", zv::tr("Dark", "Giza")}},
         [](const QString& theme) {
           // The save runs on its own and is not waited for, so the new look does not depend on
           // how long storing takes.
           launch(Vault::saveSetting(QStringLiteral("theme"), theme));
           appTheme().setValue(theme);
         });

  // Alerts.
  section(zv::tr("Notifications", "Taarifa"));
  const QString popUp = zv::tr("Messages, calls and money pop up even when Zelvoran is closed",
                               "Ujumbe, simu na pesa zinaonekana hata Zelvoran ikiwa imefungwa");
  // NotAsked shows a plain row. Allowed adds a check mark and the test row. Blocked is the one
  // state in which the alert row itself can be tapped, to look for the service again.
  switch (alerts_) {
    case Alerts::NotAsked:
      row("zvRowAlerts", glyph::bell, zv::tr("Phone alerts on this device", "Taarifa za simu kwenye kifaa hiki"), {}, popUp);
      break;
    case Alerts::Allowed:
      row("zvRowAlerts", glyph::bell, zv::tr("Phone alerts on this device", "Taarifa za simu kwenye kifaa hiki"), {}, popUp,
          mark(glyph::check, Zv::ok(), "zvAlertsAllowed"));
      row("zvRowTestAlert", glyph::paperPlane, zv::tr("Send a test alert", "Tuma taarifa ya majaribio"), [self] {
        if (self) launch(self->_testAlert());
      });
      break;
    case Alerts::Blocked:
      row("zvRowAlerts", glyph::bell, zv::tr("Phone alerts on this device", "Taarifa za simu kwenye kifaa hiki"),
          [self] {
            if (self) launch(self->_allowAlerts());
          },
          zv::tr("Off: allow notifications for Zelvoran to see messages and calls when the app is closed",
                 "Zimezimwa: ruhusu taarifa za Zelvoran ili uone ujumbe na simu app ikiwa imefungwa"),
          mark(glyph::exclamation, Zv::bad(), "zvAlertsBlocked"));
      break;
  }

  // Privacy: only the server's answer moves the switch and the chips.
  section(zv::tr("Privacy", "Faragha"));
  // Only a real boolean true counts as on; a missing key or a value of another type draws the
  // switch as off.
  const auto receipts = me.find("read_receipts");
  toggle("zvRowReadReceipts", glyph::checkDouble, zv::tr("Read receipts", "Taarifa za kusomwa"),
         zv::tr("Show blue ticks when messages are read. If you turn this off, you will not see them from others either.",
                "Onyesha alama za bluu ujumbe ukisomwa. Ukizima, hutaziona kwa wengine pia."),
         receipts != me.end() && receipts->is_boolean() && receipts->get<bool>(), [self](bool on) {
           if (self) launch(self->_privacy(Json{{"read_receipts", on}}));
         });
  // The account data names this "last_seen_privacy", but the change is sent as "last_seen". The
  // option values must match the server's words, as they are both compared and sent; a missing
  // value counts as "everyone".
  QString lastSeen = text(me, "last_seen_privacy").value_or(QStringLiteral("everyone"));
  choice("zvRowLastSeen", glyph::eye, zv::tr("Who can see my last seen and online", "Nani anaona last seen na online yangu"),
         lastSeen,
         {{"everyone", zv::tr("Everyone", "Kila mtu")},
          {"contacts", zv::tr("My contacts", "Watu wangu")},
          {"nobody", zv::tr("Nobody", "Hakuna mtu")}},
         [self](const QString& value) {
           if (self) launch(self->_privacy(Json{{"last_seen", value.toStdString()}}));
         });

  // Chats.
  section(QStringLiteral("Chats"));
  choice("zvRowTextSize", glyph::textHeight, zv::tr("Message text size", "Ukubwa wa maandishi"), messageTextSize().value(),
         {{"small", zv::tr("Small", "Ndogo")}, {"medium", zv::tr("Medium", "Wastani")}, {"large", zv::tr("Large", "Kubwa")}},
         [](const QString& size) {
           messageTextSize().setValue(size);
           launch(Vault::saveSetting(QStringLiteral("text_size"), size));
         });
  toggle("zvRowLinkPreviews", glyph::link, zv::tr("Link previews", "Hakikisho la link"),
         zv::tr("Show the title and picture of a link you type. To get them, Zelvoran's server opens that link once, so it "
                "sees the link. It is not saved, and the message itself stays encrypted.",
                "Onyesha kichwa na picha ya link unayoandika. Ili kuvipata, server ya Zelvoran inafungua link hiyo mara moja, "
                "kwa hiyo inaiona link. Haihifadhiwi, na ujumbe wenyewe unabaki na encryption."),
         linkPreviewsOn().value(), [](bool on) {
           // Setting the notifier is what moves the switch, through the rebuild connected in the
           // constructor. The stored form is the word "on" or "off", not a boolean.
           linkPreviewsOn().setValue(on);
           launch(Vault::saveSetting(QStringLiteral("link_previews"), on ? QStringLiteral("on") : QStringLiteral("off")));
         });

  // Data.
  section(QStringLiteral("Data"));
  toggle("zvRowDataSaver", glyph::piggyBank, zv::tr("Low data mode", "Hali ya kuokoa bando"),
         zv::tr("Photos in chats load only when you tap them, and photos you send are made smaller. Good for small bundles.",
                "Picha kwenye chat zinapakuliwa ukizigusa tu, na picha unazotuma zinapunguzwa ukubwa. Nzuri kwa bando dogo."),
         dataSaverOn().value(), [](bool on) {
           dataSaverOn().setValue(on);
           launch(Vault::saveSetting(QStringLiteral("data_saver"), on ? QStringLiteral("on") : QStringLiteral("off")));
         });
  // New with each build, so the totals are read afresh and the cache is measured again once the
  // row is shown.
  auto* dataUse = new _DataUseRow(content_);
  column->addWidget(dataUse);

  // Look and sound.
  section(zv::tr("Look and sound", "Mwonekano na sauti"));
  row("zvRowBackground", glyph::image, zv::tr("Chat background", "Background ya chat"), [self] {
    if (self) self->openPage(new ChatBackgroundScreen);
  }, zv::tr("Patterns, a colour or your own photo", "Michoro, rangi au picha yako"));
  QString tuneSub = zv::tr("A song for your calls", "Wimbo wa simu zako");
  // Three cases: no tune object keeps the general line, a tune with a title shows that title, and
  // a tune whose title is missing or empty shows "Your song".
  if (const auto tune = me.find("tune"); tune != me.end() && tune->is_object()) {
    tuneSub = text(*tune, "title").value_or(QString());
    if (tuneSub.isEmpty()) tuneSub = zv::tr("Your song", "Wimbo wako");
  }
  row("zvRowCallTune", glyph::music, zv::tr("Call tune", "Mlio wa simu"), [self] {
    // Redraws on return, because the line under this row is taken from the tune.
    if (self) self->openPage(new CallTuneScreen(self->core_), true);
  }, tuneSub);

  // Security.
  section(zv::tr("Security", "Usalama"));
  row("zvRowDevices", glyph::laptop, zv::tr("Linked devices", "Vifaa vilivyoingia"), [self] {
    if (self) self->openPage(new DevicesScreen(self->core_));
  }, zv::tr("Where your account is signed in", "Mahali akaunti yako imeingia"));
  row("zvRowUseOnComputer", glyph::desktop, zv::tr("Use on a computer", "Tumia kwenye kompyuta"), [self] {
    if (self) launch(openUseOnComputer(self.data(), self->core_));
  }, zv::tr("Scan the QR code on the computer to sign in there", "Scan QR code iliyo kwenye kompyuta ili uingie huko"));
  row("zvRowAppLock", glyph::lock, zv::tr("App lock", "Kufuli ya app"), [self] {
    // Redraws on return, so that the On or Off text follows the lock's new state.
    if (self) self->openPage(new AppLockScreen, true);
  }, AppLock::isOn() ? zv::tr("On: a PIN opens Zelvoran on this phone", "Imewashwa: PIN inafungua Zelvoran kwenye simu hii")
                     : zv::tr("Off: ask for a PIN to open Zelvoran", "Imezimwa: omba PIN kufungua Zelvoran"));
  row("zvRowBackup", glyph::archive, zv::tr("Chat backup", "Backup ya chat"), [self] {
    if (self) self->openPage(new BackupScreen(self->core_));
  }, zv::tr("Save your messages in a locked file, or open one", "Hifadhi jumbe zako kwenye faili lililofungwa, au fungua moja"));

  // Account.
  section(zv::tr("Account", "Akaunti"));
  row("zvRowChangeNumber", glyph::simCard, zv::tr("Change number", "Badilisha namba"), [self] {
    if (self) self->openPage(new ChangeNumberScreen(self->core_));
  }, zv::tr("Move your account to a new phone number", "Hamisha akaunti yako kwenda namba mpya"));
  row("zvRowMyData", glyph::fileDown, zv::tr("Download my data", "Pakua data zangu"), [self] {
    if (self) self->openPage(new MyDataScreen(self->core_));
  }, zv::tr("What Zelvoran keeps about your account, in one file", "Kile Zelvoran inahifadhi kuhusu akaunti yako, kwenye faili moja"));
  row("zvRowDeleteAccount", glyph::userCross, zv::tr("Delete my account", "Futa akaunti yangu"), [self] {
    // The delete page gets the sign-out callback as well, the same one this page was given. The
    // colour passed below applies to both the icon and the title.
    if (self) self->openPage(new DeleteAccountScreen(self->core_, self->onSignOut_));
  }, {}, nullptr, Zv::bad());
  // Not built with row(), since there is nothing to tap; the lock stays level with the first line
  // when the text wraps.
  auto* note = new QWidget(content_);
  note->setObjectName("zvEncryptedNote");
  auto* noteLine = new QHBoxLayout(note);
  noteLine->setContentsMargins(12, 6, 10, 6);
  noteLine->setSpacing(10);
  noteLine->addWidget(mark(glyph::lock, Zv::muted(), "zvEncryptedLock"), 0, Qt::AlignTop);
  noteLine->addWidget(settingsLabel(zv::tr("Personal chats, groups, photos and calls are end-to-end encrypted, so only the "
                                           "people in the chat can read them.",
                                           "Chat binafsi, groups, picha na simu zimelindwa kwa encryption, hivyo watu walio "
                                           "kwenye chat tu ndio wanaoweza kuzisoma."),
                                    zvFont(12.5), Zv::muted(), note), 1);
  column->addWidget(note);

  // Help.
  section(zv::tr("Help and support", "Msaada"));
  row("zvRowReport", glyph::bug, zv::tr("Report a problem", "Ripoti tatizo"), [self] {
    if (self) self->openPage(new ReportScreen(self->core_));
  }, zv::tr("Tell us what went wrong or what to improve", "Tuambie kilichoharibika au tuboreshe nini"));
  row("zvRowHelp", glyph::lifeRing, zv::tr("Help Center", "Kituo cha msaada"), [self] {
    if (self) self->_open(QStringLiteral("support"));
  }, zv::tr("Answers to common questions", "Majibu ya maswali ya kawaida"));
  row("zvRowContact", glyph::envelope, zv::tr("Contact us", "Wasiliana nasi"), [self] {
    if (self) self->_open(QStringLiteral("contact"));
  });

  // The web pages, and the maker.
  auto* links = new QWidget(content_);
  links->setObjectName("zvSettingsLinks");
  auto* linkLine = new QHBoxLayout(links);
  linkLine->setContentsMargins(0, 12, 0, 0);
  linkLine->addStretch();
  const std::pair<const char*, QString> pages[] = {{"about", zv::tr("About Zelvoran", "Kuhusu Zelvoran")},
                                                   {"privacy", zv::tr("Privacy Policy", "Sera ya Faragha")},
                                                   {"terms", zv::tr("Terms of Service", "Vigezo na Masharti")}};
  for (const auto& [page, label] : pages) {
    const QString name = QString::fromLatin1(page);
    // An empty icon makes the button leave out the icon's room, so the label alone is centred. The
    // page name serves twice: as the path to open and in the object name, as in zvLink_about.
    auto* link = new SettingsTextButton(ZvIcon{}, label, Zv::gold(), [self, name] {
      if (self) self->_open(name);
    }, links);
    link->setObjectName(QStringLiteral("zvLink_") + name);
    linkLine->addWidget(link);
  }
  // With the stretch before the links, this keeps the group in the middle of the line.
  linkLine->addStretch();
  column->addWidget(links);
  auto* maker = settingsLabel(QStringLiteral("Powered by Fenwarik Marduvel"), zvFont(12), Zv::muted(), content_);
  maker->setObjectName("zvPoweredBy");
  maker->setAlignment(Qt::AlignCenter);
  column->addWidget(maker);
  // Takes up spare height, so on a tall window the rows stay together at the top.
  column->addStretch();
}

}  // namespace zv
