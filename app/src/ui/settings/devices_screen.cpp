/*
 * Fetches the account's signed-in devices, draws them as rows and signs out one or all others.
 * reload() gets the list through _load(), records the outcome in state_ with devices_ or failure_,
 * and calls rebuild(), so build() draws purely from stored members. A row's button or the button
 * below starts _logout(), which goes back through reload() once the server accepts. The coroutines
 * can outlive the page, so they hold it by QPointer and check that after waiting.
 */
#include "ui/settings/devices_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "base/dates.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/settings/settings_parts.h"
#include "ui/kit/windows.h"

namespace zv {

namespace {

// The outlined danger button under the rows.
class OutlinedDangerButton : public ZvPressable {
 public:
  // The label is kept as the button's text, which paintEvent() draws by hand, and also as the
  // accessible name for screen readers.
  OutlinedDangerButton(const QString& label, Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setText(label);
    setAccessibleName(label);
    setFixedHeight(46);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so insetting by half of the 1.5 width keeps the outline from
    // being cut off: a 200 by 46 button gets a box of 198.5 by 44.5.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(Zv::bad(), 1.5));
    p.setBrush(stateWash(false));
    p.drawRoundedRect(box, 14, 14);
    // The text is drawn first because the call returns the x at which the icon goes.
    const qreal x = paintIconRoomText(p, *this, text(), Zv::bad());
    paintIcon(p, QRectF(x, 0, 18, height()), icons::signOut, 15, Zv::bad());
  }
};

}  // namespace

DevicesScreen::DevicesScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvDevicesScreen");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout must be in place by now, since build() adds content_ to it through layout().
  build();
  launch(reload());
}

// A plain substring test on the lowercased name: "My App" matches, "Laptop" does not (it holds
// "apt", not "app"), and an empty name gives false.
bool DevicesScreen::looksLikePhone(const QString& name) {
  const QString lower = name.toLower();
  return lower.contains(QLatin1String("app")) || lower.contains(QLatin1String("android"));
}

// Takes both the time zone and the current day from `now`. With now at 09:00 in UTC+3, a stamp of
// 22:30 UTC the evening before becomes 01:30 on now's date, so the clock alone is returned.
QString DevicesScreen::_when(const Json& device, const QDateTime& now) {
  const std::optional<QString> stamp = text(device, "last_active");
  if (!stamp) return {};
  QDateTime at = QDateTime::fromString(*stamp, Qt::ISODateWithMs);
  // Second try for stamps that the format with milliseconds does not accept.
  if (!at.isValid()) at = QDateTime::fromString(*stamp, Qt::ISODate);
  if (!at.isValid()) return {};
  const QDateTime local = at.toTimeZone(now.timeZone());
  if (local.date() == now.date()) return clock(local);
  return listTime(local, now) + QStringLiteral(", ") + clock(local);
}

// Holds its own reference to the core, so the request can finish after the page is gone. A reply
// without a "devices" array gives an empty list, and entries that are not objects are dropped,
// which lets build() look up keys in each row without checking its type.
QCoro::Task<Json> DevicesScreen::_load() {
  std::shared_ptr<ChatCore> core = core_;
  const Json reply = co_await core->api().get(QStringLiteral("devices"));
  Json out = Json::array();
  if (const auto list = reply.find("devices"); list != reply.end() && list->is_array())
    for (const Json& device : *list)
      if (device.is_object()) out.push_back(device);
  co_return out;
}

QCoro::Task<> DevicesScreen::reload() {
  QPointer<DevicesScreen> self(this);
  // Numbers this load so that the latest one wins: if a second reload() starts while load 1 waits,
  // generation_ becomes 2 and the result of load 1 is thrown away.
  const quint64 mine = ++generation_;
  state_ = State::Loading;
  rebuild();
  try {
    Json list = co_await _load();
    // The page pointer is tested first, because generation_ cannot be read once the page is
    // destroyed.
    if (!self || self->generation_ != mine) co_return;
    self->devices_ = std::move(list);
    self->state_ = State::Shown;
  } catch (const ApiException& e) {
    // Failures need the same test, or an old load that fails late would replace the newer load's
    // list with an error.
    if (!self || self->generation_ != mine) co_return;
    self->failure_ = e.message();
    self->state_ = State::Failed;
  } catch (const std::exception& e) {
    if (!self || self->generation_ != mine) co_return;
    self->failure_ = QString::fromUtf8(e.what());
    self->state_ = State::Failed;
  }
  self->rebuild();
}

// Takes the device by value: the copy lives in the coroutine, while a reload during the
// confirmation may replace devices_ and delete the row that was clicked.
QCoro::Task<> DevicesScreen::_logout(std::optional<Json> device) {
  QPointer<DevicesScreen> self(this);
  const bool all = !device.has_value();
  const QString title = all ? zv::tr("Log out all other devices?", "Toka kwenye vifaa vingine vyote?")
                            : zv::tr("Log out this device?", "Toka kwenye kifaa hiki?");
  const QString words = all ? zv::tr("Every other phone and browser will need your password and an SMS code to sign in again.",
                                     "Kila simu na browser nyingine itahitaji nenosiri na code ya SMS ili kuingia tena.")
                            : text(*device, "name").value_or(QString());
  const bool yes = co_await zvConfirm(this, icons::signOut, ZvWindowTitle(title), words, zv::tr("Log out", "Toka"), true);
  // The page may have been destroyed or finished while the question was open; then nothing is
  // sent, even after a yes.
  if (!self || !yes || self->isFinished()) co_return;
  Json body = Json::object();
  if (all) {
    body["others"] = true;
  } else {
    const auto id = device->find("id");
    // The id goes back as the same JSON type it came in, number or string; a device without one
    // sends null.
    body["id"] = id != device->end() ? *id : Json();
  }
  std::shared_ptr<ChatCore> core = self->core_;
  try {
    co_await core->api().post(QStringLiteral("device_logout"), std::move(body));
  } catch (const ApiException& e) {
    // A refused request leaves the rows as they were and reports the error.
    if (self) _say(self, e);
    co_return;
  }
  if (self) co_await self->reload();
}

void DevicesScreen::rebuild() {
  // Deleting the inner widget takes its children with it and removes it from the layout, so
  // build() starts from an empty page.
  delete content_;
  build();
}

void DevicesScreen::build() {
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  QVBoxLayout* column = settingsPageFrame(content_, zv::tr("Linked devices", "Vifaa vilivyoingia"), [this] { finish(); });
  // Loading and Failed draw their own content and return, so the rows below are reached in the
  // Shown state alone.
  switch (state_) {
    case State::Loading: {
      column->addStretch();
      auto* spinner = new ZvSpinner(40, 28, 3, content_);
      spinner->setObjectName("zvDevicesSpinner");
      column->addWidget(spinner, 0, Qt::AlignHCenter);
      column->addStretch();
      return;
    }
    case State::Failed: {
      column->addStretch();
      auto* failure = settingsLabel(failure_, zvFont(14), Zv::muted());
      failure->setObjectName("zvDevicesFailure");
      failure->setAlignment(Qt::AlignCenter);
      column->addWidget(failure);
      column->addStretch();
      return;
    }
    case State::Shown:
      break;
  }
  bool others = false;
  // Read once so that all rows are measured against the same moment; the core's clock, when set,
  // replaces the system's.
  const QDateTime now = core_->clock ? core_->clock() : QDateTime::currentDateTime();
  for (const Json& device : devices_) {
    // The type is checked before get<bool>(), which throws on other types. A missing or
    // non-boolean flag counts as another device, so that row gets a sign-out button.
    const bool current = device.contains("current") && device["current"].is_boolean() && device["current"].get<bool>();
    const QString name = text(device, "name").value_or(QString());
    others = others || !current;
    auto* row = new QWidget;
    row->setObjectName("zvDeviceRow");
    row->setProperty("current", current);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 8, 0, 8);
    line->setSpacing(14);
    auto* icon = new QLabel(row);
    icon->setObjectName("zvDeviceIcon");
    const ZvIcon glyph = looksLikePhone(name) ? settingsIcons::mobile : settingsIcons::laptop;
    icon->setProperty("phone", looksLikePhone(name));
    icon->setFont(iconFont(glyph, 20));
    icon->setText(glyph.text());
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignCenter);
    QPalette pal = icon->palette();
    pal.setColor(QPalette::WindowText, current ? Zv::gold() : Zv::muted());
    icon->setPalette(pal);
    line->addWidget(icon);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* title = settingsLabel(name, zvFont(15, QFont::DemiBold), current ? Zv::gold() : Zv::text(), row);
    title->setObjectName("zvDeviceName");
    words->addWidget(title);
    const QString sub = current ? zv::tr("This device", "Kifaa hiki")
                                : zv::tr("Last active ", "Mara ya mwisho ") + _when(device, now);
    auto* subLabel = settingsLabel(sub, zvFont(13), Zv::muted(), row);
    subLabel->setObjectName("zvDeviceSub");
    words->addWidget(subLabel);
    line->addLayout(words, 1);
    if (!current) {
      // Captures the device by copy, not by reference into devices_, whose contents are replaced
      // on reload.
      auto* out = new ZvIconButton(icons::signOut, zv::tr("Log out", "Toka"), [this, device] { launch(_logout(device)); },
                                   Zv::bad(), false, row);
      out->setObjectName("zvDeviceLogout");
      line->addWidget(out);
    }
    column->addWidget(row);
  }
  // Left out when the list is empty or holds just the current device.
  if (others) {
    column->addSpacing(10);
    auto* all = new OutlinedDangerButton(zv::tr("Log out all other devices", "Toa vifaa vingine vyote"),
                                         [this] { launch(_logout(std::nullopt)); }, content_);
    all->setObjectName("zvLogoutOthers");
    column->addWidget(all);
  }
  column->addStretch();
}

}  // namespace zv
