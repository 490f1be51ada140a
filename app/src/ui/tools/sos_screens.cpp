// The emergency road: hold, countdown, send, and the screens around it.
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "base/guard.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "tools/live_shares.h"
#include "tools/tools.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/icons.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/frame.h"
#include "ui/kit/tokens.h"
#include "ui/tools/sos_screens.h"
#include "account/vault.h"

namespace zv {
namespace {

constexpr qint64 kSosRecordHourMs = 60LL * 60 * 1000;
// Handed to positionAt in _send. The server has already been told by then, so this wait holds back
// only the messages to the contacts' chats.
constexpr int kSosFixWaitMs = 10000;
// toggle refuses a pick beyond this. The texts of the contacts page spell out the same 3 in both
// languages, so they have to change together with it.
constexpr int kSosPickMax = 3;
const QColor kSosRose(0xFFE11D48);
const QColor kSosDark(0xFF7F1D1D);

// openDharura shows this whenever the boot throws, whatever the cause was.
QString sosNoInternet() {
  return zv::tr("You have no internet, so the alert cannot go through Zelvoran. Call or send an SMS.",
                "Huna internet, kwa hiyo taarifa haiwezi kupita Zelvoran. Piga simu au tuma SMS.");
}

// Opens a page over the context: on its navigator when there is one, else as a framed window.
QCoro::Task<QVariant> sosOpen(QWidget* context, ZvPage* page) {
  // Either way the await ends when the page closes, and its result comes back to the caller; _held
  // relies on that. A null context skips the navigator lookup.
  if (Navigator* nav = context ? Navigator::of(context) : nullptr) co_return co_await nav->push(page);
  co_return co_await openSubScreen(context, page);
}

// Puts `next` in place of `page`, which closes with `result`.
void sosReplace(ZvPage* page, ZvPage* next, QVariant result = {}) {
  if (Navigator* nav = Navigator::of(page)) {
    // The navigator is looked up and given the next page while the old one is still in place; only
    // then does the old page finish.
    nav->open(next);
    page->finish(result);
    return;
  }
  // finish may take the window down with the page, so the window is held by a guarded pointer.
  // When it is gone nothing would own `next`, which the callers make without a parent, and it is
  // deleted here.
  QPointer<QWidget> anchor(page->window());
  page->finish(result);
  if (anchor) launch(openSubScreen(anchor, next));
  else delete next;
}

// The head of a page: back and a title.
QVBoxLayout* sosPageColumn(ZvPage* page, const QString& title, std::function<void()> back) {
  // The screens call their _build again to redraw, and Qt refuses a second layout on a widget that
  // still has one. The old layout has to go first.
  dropLayout(page);
  auto* column = flushColumn(page);
  column->addWidget(new PageBar(title, std::move(back), page));
  return column;
}

// A scrolling body under the head; gives its column.
QVBoxLayout* sosBody(ZvPage* page, QVBoxLayout* column) {
  auto* body = new QWidget;
  auto* inner = new QVBoxLayout(body);
  inner->setContentsMargins(16, 8, 16, 24);
  inner->setSpacing(8);
  // The stretch of 1 gives the scroll area all the height the bar leaves.
  column->addWidget(zvScrollArea(body, page), 1);
  return inner;
}

// Two chats named Mum and Dad give "Mum, Dad"; an empty list gives an empty string.
QString sosNamesOf(const std::vector<ThreadPtr>& people) {
  QStringList names;
  for (const ThreadPtr& thread : people) names << thread->name();
  return names.join(QStringLiteral(", "));
}

// Gives an empty string for a null thread, for a chat without data on the other person, and for a
// phone that is missing or not a string. SosFailedScreen leaves out the contacts for whom it is
// empty.
QString sosPhoneOf(const ThreadPtr& thread) {
  const Json* other = thread ? thread->other() : nullptr;
  if (!other || !other->is_object()) return {};
  const auto phone = other->find("phone");
  if (phone == other->end() || !phone->is_string()) return {};
  return QString::fromStdString(phone->get<std::string>());
}

// The red disc with its progress ring, drawn from the hold's value.
class SosHoldDisc : public QWidget {
 public:
  SosHoldDisc(QVariantAnimation* hold, QWidget* parent) : QWidget(parent), hold_(hold) {
    setFixedSize(220, 220);
    setObjectName("zvSosHold");
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The animation belongs to the page, not to the disc, so it is watched through a QPointer;
    // without it the disc draws as if not held.
    const double value = hold_ ? hold_->currentValue().toDouble() : 0;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The glow grows with the value.
    const double glow = (30 + 30 * value) / 3;
    QColor halo = kSosRose;
    halo.setAlpha(60);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    // The halo reaches 5 px past the disc at rest and 10 px at the end of the hold: value 0 gives
    // glow 10 and radius 93, value 1 gives glow 20 and radius 98.
    p.drawEllipse(centre, 88 + glow / 2, 88 + glow / 2);
    p.setBrush(kSosRose);
    p.drawEllipse(centre, 88, 88);
    QPen track(QColor(0x33E11D48), 8);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    // A ring of 200 px centred in the 220 px widget leaves 10 px on each side. Half of the 8 px
    // pen falls outside the rectangle, so the stroke is not cut off.
    const QRectF ring(centre.x() - 100, centre.y() - 100, 200, 200);
    p.drawEllipse(ring);
    QPen fill(kSosRose, 8, Qt::SolidLine, Qt::RoundCap);
    p.setPen(fill);
    // Qt counts arcs in sixteenths of a degree, from three o'clock and counterclockwise. The start
    // of 90 * 16 is therefore the top, and the minus sign runs the arc clockwise: value 0.25 spans
    // -1440, a quarter turn ending at three o'clock.
    p.drawArc(ring, 90 * 16, -int(360 * 16 * value));
    paintIcon(p, QRectF(centre.x() - 30, centre.y() - 50, 60, 50), icons::warning, 40, Qt::white);
    p.setPen(Qt::white);
    p.setFont(zvFont(13, QFont::Bold));
    p.drawText(QRectF(centre.x() - 80, centre.y() + 4, 160, 50), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               zv::tr("Hold to send", "Bonyeza na ushikilie kutuma"));
  }

 private:
  QPointer<QVariantAnimation> hold_;
};

// A tickable row of the contacts list.
class SosPickRow : public ZvPressable {
 public:
  using ZvPressable::ZvPressable;

 protected:
  void paintEvent(QPaintEvent*) override {
    // Only the hover and press shade is painted here. Whether the person is picked shows in the
    // tick label that _build puts into the row.
    if (!underMouse() && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::hover());
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }
};

}  // namespace

// The user id is part of the key, so accounts on one computer keep separate alerts. _send writes
// the record, _sosActive reads it and safeNow overwrites it with "null".
QString sosRecordSetting(const QString& userId) { return QStringLiteral("sos_") + userId; }

// Builds the message for a contact when no position was found. The alert holds for 3600 seconds
// from the given time, so one sent at 10:00 ends at 11:00, and both coordinates are null rather
// than left out.
Json sosPayloadWithoutPosition(const QDateTime& nowUtc) {
  Json payload = Json::object();
  payload["t"] = "sos";
  payload["id"] = "";
  payload["until"] = isoUtc(nowUtc.addSecs(3600)).toStdString();
  payload["lat"] = nullptr;
  payload["lng"] = nullptr;
  return payload;
}

QUrl sosSmsLink(const QString& number, const QString& body) {
  // These marks stay as they are, along with letters and digits; the rest becomes percent-encoded
  // UTF-8. "Emergency: I" turns into "Emergency%3A%20I", so a space, "&" or "#" in the text cannot
  // break up the link.
  const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
  const QString encoded = QString::fromLatin1(body.toUtf8().toPercentEncoding(kept));
  // The text is already encoded, so StrictMode is used: Qt then parses the link as given instead
  // of trying to repair it.
  return QUrl(QStringLiteral("sms:") + sosDialable(number) + QStringLiteral("?body=") + encoded, QUrl::StrictMode);
}

// Gives the stored alert while it is less than an hour old. A missing record, one of the wrong
// shape, and a failed read all count as no alert, so a storage error cannot keep the user from the
// hold button.
QCoro::Task<std::optional<Json>> _sosActive(std::shared_ptr<ChatCore> core) {
  try {
    const std::optional<QString> stored = co_await Vault::setting(sosRecordSetting(core->userId()));
    // With nothing stored the text "null" is parsed, the same text safeNow writes. Both cases give
    // a JSON null and end at the object check below.
    const std::optional<Json> record = parseJson(stored.value_or(QStringLiteral("null")).toUtf8());
    if (!record || !record->is_object()) co_return std::nullopt;
    const auto at = cutWhole(*record, "at");
    if (!at) co_return std::nullopt;
    const qint64 passed = appTime().wallNow().toMSecsSinceEpoch() - *at;
    // Whole minutes are compared: after 59 min 59 s the division gives 59 and the alert is still
    // active, after exactly 60 min it gives 60 and it is over.
    if (passed / 60000 >= 60) co_return std::nullopt;
    Json kept = *record;
    co_return kept;
  } catch (...) {
    co_return std::nullopt;
  }
}

// Chooses the page to open, in this order: failed when the tools cannot boot, contacts when none
// are chosen, the sent page when an alert is still active, else the hold button. It waits until
// that page closes, and each way out gives a null thread.
QCoro::Task<ThreadPtr> openDharura(QWidget* context, std::shared_ptr<ChatCore> core) {
  QPointer<QWidget> screen(context);
  // C++ allows no co_await inside a catch block, so the failure is noted in a flag and its page is
  // opened after the try.
  bool booted = true;
  try {
    co_await Tools::boot(core);
  } catch (...) {
    booted = false;
  }
  // The context may have been destroyed during the boot, and there is then nothing to open a page
  // over. The same check follows the read of the record.
  if (!screen) co_return ThreadPtr();
  if (!booted) {
    co_await sosOpen(screen, new SosFailedScreen(core, sosNoInternet()));
    co_return ThreadPtr();
  }
  // Asked only after the boot has succeeded, so that an empty list means no contacts chosen and
  // not a list still unloaded.
  if (Tools::sos().isEmpty()) {
    co_await sosOpen(screen, new SosContactsScreen(core));
    co_return ThreadPtr();
  }
  const std::optional<Json> active = co_await _sosActive(core);
  if (!screen) co_return ThreadPtr();
  // A running alert leads back to its own page, where it can be ended, instead of to the button
  // that would send a second one.
  if (active) {
    co_await sosOpen(screen, new SosSentScreen(core, *active));
    co_return ThreadPtr();
  }
  co_await sosOpen(screen, new DharuraScreen(core));
  co_return ThreadPtr();
}

// Registers openDharura under its neighbour key, so other screens can reach it without including
// this one. Without a core the handler opens nothing, and a null thread is passed on as an empty
// QVariant.
void useDharura() {
  setNeighbour(neighbour::openDharura, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    const ThreadPtr thread = co_await openDharura(context, std::move(args.core));
    if (!thread) co_return QVariant();
    co_return QVariant::fromValue(thread);
  });
}

// ---- Hold to send.

DharuraScreen::DharuraScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvDharuraScreen");
  setAutoFillBackground(true);
  _build();
}

// Runs from 0 to 1 over the hold, and is 0 as long as _build has not made the animation.
double DharuraScreen::holdValue() const { return hold_ ? hold_->currentValue().toDouble() : 0; }

// Runs in the constructor and again after the contacts page closes, each time putting new widgets
// in place of the old layout.
void DharuraScreen::_build() {
  QPointer<DharuraScreen> self(this);
  // The animation outlives a rebuild, so it is made and connected once, while the disc and the
  // labels are made anew.
  if (!hold_) {
    hold_ = new QVariantAnimation(this);
    hold_->setStartValue(0.0);
    hold_->setEndValue(1.0);
    hold_->setDuration(1500);
    connect(hold_, &QVariantAnimation::valueChanged, this, [self] {
      if (!self) return;
      if (self->disc_) self->disc_->update();
      self->_explain();
    });
    // Qt reports finished at the end of a backward run too, when a released ring has emptied. Only
    // a forward run that reached 1 counts as a full hold.
    connect(hold_, &QVariantAnimation::finished, this, [self] {
      if (self && self->hold_->direction() == QAbstractAnimation::Forward && self->holdValue() >= 1.0)
        launch(self->_held());
    });
  }
  QVBoxLayout* column = sosPageColumn(this, zv::tr("Emergency", "Dharura"), [self] {
    if (self) self->finish();
  });
  QVBoxLayout* inner = sosBody(this, column);
  explanation_ = zvTextLabel(QString(), zvFont(15), Zv::text(), this);
  explanation_->setObjectName("zvSosExplanation");
  // Must follow the assignment of the label, since _explain does nothing without one.
  _explain();
  inner->addWidget(explanation_);
  disc_ = new SosHoldDisc(hold_, this);
  // The disc only paints. Its mouse events are handled in eventFilter of this page.
  disc_->installEventFilter(this);
  inner->addWidget(disc_, 0, Qt::AlignHCenter);
  inner->addSpacing(10);
  inner->addWidget(_policeButton(this, false));
  auto* change = new ZvWindowButton(zv::tr("Change my emergency contacts", "Badilisha watu wangu wa dharura"), [self]() {
    if (!self) return;
    // The page goes in as a parameter and not as a capture: a coroutine copies its parameters into
    // its frame, while the captures of this temporary lambda would be gone after the first
    // suspension.
    launch([](QPointer<DharuraScreen> page) -> QCoro::Task<> {
      co_await sosOpen(page, new SosContactsScreen(page->core_));
      // The choice may have changed on the contacts page, so the page is built again, provided it
      // still exists.
      if (page) page->_build();
    }(self));
  }, ZvWindowButton::Kind::Plain, {}, this);
  change->setObjectName("zvSosChange");
  inner->addWidget(change);
  inner->addWidget(zvTextLabel(zv::tr("It needs internet, and your location only updates while Zelvoran is open. If nobody "
                                      "answers the police number, call someone you trust or go to the nearest police station.",
                                      "Inahitaji internet, na mahali ulipo panasasishwa tu Zelvoran ikiwa wazi. Polisi "
                                      "wasipopokea, mpigie mtu unayemwamini au nenda kituo cha polisi kilicho karibu."),
                               zvFont(12.5), Zv::muted(), this));
  inner->addStretch();
}

void DharuraScreen::_explain() {
  // The names as the chats have them now: worked out again on every redraw.
  if (!explanation_) return;
  explanation_->setText(zv::tr("Press and hold the button. ", "Bonyeza na ushikilie kitufe. ") +
                        sosNamesOf(Tools::sosPeople(*core_)) +
                        zv::tr(" will get an alert that rings even if they muted you, with your location for 1 hour.",
                               " watapata taarifa inayolia hata kama wamekuzima, pamoja na mahali ulipo kwa saa 1."));
}

// Turns the mouse events of the disc into the hold: a left press runs the ring forward, and
// letting go or leaving the disc runs it back. Whatever is not handled goes on to the base class.
bool DharuraScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == disc_ && hold_) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      hold_->pause();
      const QVariant from = hold_->currentValue();
      hold_->stop();
      hold_->setDirection(QAbstractAnimation::Forward);
      hold_->setCurrentTime(int(from.toDouble() * hold_->duration()));
      hold_->start();
      return true;
    }
    if (type == QEvent::MouseButtonRelease || type == QEvent::Leave || type == QEvent::UngrabMouse) {
      // Only a hold in progress is turned round. The mouse merely passing over the disc, or the
      // button coming up after a completed hold, finds no forward run and changes nothing.
      if (hold_->state() == QAbstractAnimation::Running && hold_->direction() == QAbstractAnimation::Forward) {
        // Pausing keeps the present time, so the ring shrinks from where it stood and does not
        // jump. Let go at 0.6, which is 900 ms in, it takes 900 ms to empty.
        hold_->pause();
        hold_->setDirection(QAbstractAnimation::Backward);
        hold_->resume();
      }
      // The release is used up here, while Leave and UngrabMouse still reach the disc.
      return type == QEvent::MouseButtonRelease;
    }
  }
  return ZvPage::eventFilter(watched, event);
}

// Empties the ring before the countdown opens, so the user who comes back must hold for the full
// time again. Then it waits for the countdown's result.
QCoro::Task<> DharuraScreen::_held() {
  QPointer<DharuraScreen> self(this);
  hold_->stop();
  hold_->setDirection(QAbstractAnimation::Forward);
  hold_->setCurrentTime(0);
  if (disc_) disc_->update();
  // A computer has no haptic impact.
  const QVariant result = co_await sosOpen(this, new SosCountdownScreen(core_));
  if (!self || self->isFinished()) co_return;
  // The countdown closes with true after an alert went out, and this page then closes too. Cancel
  // gives false and a failed alert an empty QVariant; in both cases this page stays.
  if (result.typeId() == QMetaType::Bool && result.toBool())
    self->finish();
  else
    self->_explain();
}

// ---- The countdown.

SosCountdownScreen::SosCountdownScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvSosCountdown");
  setAutoFillBackground(true);
  // autoFillBackground paints the Window role of the palette, so changing that colour is enough to
  // make the page dark.
  QPalette dark = palette();
  dark.setColor(QPalette::Window, kSosDark);
  setPalette(dark);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->addStretch(1);
  QLabel* head = zvTextLabel(zv::tr("Sending the alert", "Inatuma taarifa ya dharura"), zvFont(20), Qt::white, this);
  head->setAlignment(Qt::AlignCenter);
  column->addWidget(head);
  number_ = zvTextLabel(QString::number(left_), zvFont(96, QFont::Black), Qt::white, this, false);
  number_->setObjectName("zvSosSeconds");
  number_->setAlignment(Qt::AlignCenter);
  column->addWidget(number_);
  spinner_ = new ZvSpinner(60, 56, 5, this);
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  QPointer<SosCountdownScreen> self(this);
  cancel_ = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), [self] {
    if (self) self->cancel();
  }, ZvWindowButton::Kind::Plain, {}, this);
  cancel_->setObjectName("zvSosCancel");
  column->addWidget(cancel_);
  column->addStretch(1);
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &SosCountdownScreen::tick);
  // The page can also close without Cancel, for example with its window. Stopping the timer on
  // finished makes sure no later tick starts a send.
  connect(this, &ZvPage::finished, this, [self] {
    if (self) self->timer_.stop();
  });
  // The countdown starts with the construction of the page, not when it is first shown.
  timer_.start();
  _redraw();
}

// The number and Cancel give way to the spinner together, so Cancel cannot be seen once the send
// has begun.
void SosCountdownScreen::_redraw() {
  number_->setText(QString::number(left_));
  number_->setVisible(!sending_);
  spinner_->setVisible(sending_);
  cancel_->setVisible(!sending_);
}

// Takes one second off, and on reaching 0 sends in the same tick. The guard makes a late tick
// harmless: it does nothing during a send, on a closed page or at 0.
void SosCountdownScreen::tick() {
  if (sending_ || isFinished() || left_ <= 0) return;
  --left_;
  _redraw();
  if (left_ > 0) return;
  timer_.stop();
  launch(_send());
}

void SosCountdownScreen::cancel() {
  // While sending there is no way back: the alert's record and results must not be lost.
  if (sending_ || isFinished()) return;
  timer_.stop();
  // The result false tells _held that nothing was sent, so the hold page stays open.
  finish(false);
}

// Alerts the server first, then looks for a position, then writes to each contact's chat, and at
// the end stores the record and changes the page. A failure at the server stops it before any chat
// message goes out.
QCoro::Task<> SosCountdownScreen::_send() {
  if (sending_) co_return;
  QPointer<SosCountdownScreen> self(this);
  sending_ = true;
  _redraw();
  // The alert's record and results must not be lost: a window holding the page stays until they are in.
  LayerSend sending(this);
  // The page may be destroyed during an await. This copy keeps the core alive, and from here on
  // the page is reached only through `self`.
  std::shared_ptr<ChatCore> core = core_;
  Json reply;
  QString failure;
  try {
    reply = co_await core->api().post(QStringLiteral("tool_sos_alert"), Json::object());
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
    // An empty `failure` means success below, so an exception without a message has to be given a
    // text.
    if (failure.isEmpty()) failure = zv::tr("No connection. Check your internet.", "Hakuna mtandao. Angalia internet yako.");
  }
  if (!failure.isEmpty()) {
    if (self && !self->isFinished()) sosReplace(self, new SosFailedScreen(core, failure));
    co_return;
  }
  // The position is a bonus: without the plugin, the permission or a fix in time it stays empty,
  // and the alert goes out all the same.
  std::optional<GeoPosition> position;
  if (const auto geo = hostPlugin<GeolocationPlugin>()) {
    try {
      auto permission = geo->permission();
      // The user is asked only when the permission stands at Denied; one already granted goes
      // straight to the fix.
      if (permission == GeolocationPlugin::Permission::Denied) permission = co_await geo->requestPermission();
      if (permission == GeolocationPlugin::Permission::Granted)
        position = co_await geo->positionAt(kSosFixWaitMs, GeolocationPlugin::Accuracy::High);
    } catch (...) {
      position.reset();
    }
  }
  // Takes in only the contacts whose message went out, because the sent page names them and
  // safeNow later writes to exactly these.
  Json sent = Json::array();
  for (const ThreadPtr& thread : Tools::sosPeople(*core)) {
    // Each contact has a try of its own, so one failure is logged and the next person still gets
    // the alert.
    try {
      Json share = nullptr;
      if (position) {
        const Json started = co_await LiveShares::start(core, thread, 60, *position, QStringLiteral("sos"));
        const auto id = started.is_object() ? started.find("id") : started.end();
        // A share that came back without an id is stored as null. The contact still counts as
        // reached, but safeNow then has no id by which to stop it.
        share = id != started.end() ? *id : Json(nullptr);
      } else {
        const Json payload = sosPayloadWithoutPosition(appTime().wallNow().toUTC());
        const std::optional<ChatMessage> message = co_await core->_sendPayload(thread, payload);
        // A send can also fail by giving no message. Throwing takes that case to the catch below
        // and keeps the contact out of `sent`.
        if (!message) throw std::runtime_error("not sent");
      }
      Json entry = Json::object();
      // safeNow reads "conv" and "share" back, mainText reads "name". The name is kept as it was
      // at the time of the alert.
      entry["conv"] = thread->id().toStdString();
      entry["name"] = thread->name().toStdString();
      entry["share"] = share;
      sent.push_back(std::move(entry));
    } catch (...) {
      logException(std::current_exception());
    }
  }
  // With no contact reached the failed page opens, although the server call succeeded. No record
  // is written, so openDharura will not offer an alert to end.
  if (sent.empty()) {
    if (self && !self->isFinished())
      sosReplace(self, new SosFailedScreen(core, zv::tr("Your alert did not reach anyone.", "Taarifa yako haijamfikia mtu yeyote.")));
    co_return;
  }
  // The record is kept even when the screen has gone, so "I am safe now" can end what went out.
  const qint64 rang = cutWhole(reply, "rang").value_or(0);
  const qint64 people = cutWhole(reply, "people").value_or(0);
  Json record = Json::object();
  // Milliseconds since the epoch; _sosActive measures its hour from here.
  record["at"] = appTime().wallNow().toMSecsSinceEpoch();
  record["sent"] = sent;
  record["located"] = position.has_value();
  // True when fewer phones rang than there were people: 1 of 3 gives the warning on the sent page.
  // If the reply holds neither number both are 0, and there is no warning.
  record["quiet"] = rang < people;
  record["sms"] = cutWhole(reply, "sms").value_or(0);
  // A failed save is only logged. The sent page gets the record directly and can still end the
  // alert, but it could not be found again later.
  try {
    co_await Vault::saveSetting(sosRecordSetting(core->userId()), QString::fromStdString(record.dump()));
  } catch (...) {
    logException(std::current_exception());
  }
  // The result true travels back to _held, which closes the hold page beneath.
  if (self && !self->isFinished()) sosReplace(self, new SosSentScreen(core, record), true);
}

// ---- Contacts.

SosContactsScreen::SosContactsScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), picked_(Tools::sos()) {
  setObjectName("zvSosContacts");
  setAutoFillBackground(true);
  _build();
}

// Removing is tried before the limit is checked, so with three picked a person can still be
// unticked. A fourth pick changes nothing and only shows the notice.
void SosContactsScreen::toggle(const QString& id) {
  if (picked_.contains(id)) {
    picked_.removeAll(id);
  } else if (picked_.size() >= kSosPickMax) {
    _say(this, zv::tr("Choose up to 3 people.", "Chagua hadi watu 3."));
    return;
  } else {
    picked_ << id;
  }
  // The ticks are set while the rows are built, so a changed choice needs a rebuild.
  _build();
}

void SosContactsScreen::_build() {
  QPointer<SosContactsScreen> self(this);
  QVBoxLayout* column = sosPageColumn(this, zv::tr("Emergency contacts", "Watu wa dharura"), [self] {
    if (self && !self->busy_) self->finish();
  });
  QVBoxLayout* inner = sosBody(this, column);
  inner->addWidget(zvTextLabel(
      zv::tr("Choose up to 3 people you trust. When you press Emergency, their phones ring with your location. They get a "
             "message saying you chose them, and their phone rings and gets an SMS with your number once they have replied "
             "to you.",
             "Chagua hadi watu 3 unaowaamini. Ukibonyeza Dharura, simu zao zinalia na mahali ulipo. Watapata ujumbe kuwa "
             "umewachagua, na simu yao italia na kupata SMS yenye namba yako wakishakujibu."),
      zvFont(13), Zv::muted(), this));
  // Offers only direct chats that are not blocked, that hold data on the other person, and whose
  // account is not marked official.
  std::vector<ThreadPtr> candidates;
  for (const ThreadPtr& thread : core_->list()) {
    if (thread->type() != QLatin1String("direct") || thread->blocked()) continue;
    const Json* other = thread->other();
    if (!other || !other->is_object()) continue;
    const auto official = other->find("official");
    // A missing or non-boolean "official" counts as an ordinary person.
    if (official != other->end() && official->is_boolean() && official->get<bool>()) continue;
    candidates.push_back(thread);
  }
  if (candidates.empty())
    inner->addWidget(zvTextLabel(zv::tr("You have no chats yet. Start a chat with someone first.",
                                        "Bado huna chat. Anzisha chat na mtu kwanza."),
                                 zvFont(13), Zv::muted(), this));
  for (const ThreadPtr& thread : candidates) {
    const Json* other = thread->other();
    const QString id = valueText(*other, "id").value_or(QString());
    // The id is captured by value, since `toggle` rebuilds the page and the row may not outlast
    // its own click. Taps are ignored while a save runs.
    auto* row = new SosPickRow([self, id] {
      if (self && !self->busy_) self->toggle(id);
    }, this);
    row->setObjectName(QStringLiteral("zvSosPick_") + id);
    row->setCheckable(true);
    row->setChecked(picked_.contains(id));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    AvatarInfo info;
    info.id = id;
    info.name = thread->name();
    info.address = valueText(*other, "avatar_url");
    info.api = core_->apiHandle();
    info.size = 38;
    line->addWidget(new ZvAvatar(info, row));
    line->addWidget(zvTextLabel(thread->name(), zvFont(15), Zv::text(), row, false), 1);
    auto* tick = new QLabel(row);
    tick->setText(picked_.contains(id) ? QStringLiteral("\u2611") : QStringLiteral("\u2610"));
    tick->setFont(zvFont(20));
    line->addWidget(tick);
    row->setMinimumHeight(48);
    inner->addWidget(row);
  }
  // Set by a failed _save and cleared when the next one starts.
  if (!error_.isEmpty()) {
    QLabel* bad = zvTextLabel(error_, zvFont(13), Zv::bad(), this);
    bad->setObjectName("zvSosError");
    inner->addWidget(bad);
  }
  auto* save = new BrandButton(zv::tr("Save", "Hifadhi"), [self] {
    if (self && !self->busy_) launch(self->_save());
  }, this);
  save->setObjectName("zvSosSave");
  save->setBusy(busy_);
  inner->addWidget(save);
  inner->addStretch();
}

// Sends the choice to the server, keeps the list that comes back, and then writes to the people
// who are new on it. The page is locked by `busy_` meanwhile, which the rebuild shows on the Save
// button.
QCoro::Task<> SosContactsScreen::_save() {
  if (busy_) co_return;
  QPointer<SosContactsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  busy_ = true;
  error_.clear();
  _build();
  LayerSend sending(this);
  Json users = Json::array();
  for (const QString& id : picked_) users.push_back(id.toStdString());
  Json body = Json::object();
  body["users"] = users;
  try {
    // Tools gets the server's answer and not `picked_`, so this computer holds what the server
    // really stored.
    const Json reply = co_await core->api().post(QStringLiteral("tool_sos_contacts"), body);
    QStringList stored;
    const auto sos = reply.is_object() ? reply.find("sos") : reply.end();
    if (sos != reply.end() && sos->is_array())
      for (const Json& item : *sos)
        if (const auto id = valueText(item)) stored << *id;
    // Has to be read before the new list is written below, or nobody would look new. With a and b
    // before and b and c stored, only c gets the notice.
    const QStringList before = Tools::sos();
    QStringList fresh;
    for (const QString& id : stored)
      if (!before.contains(id)) fresh << id;
    Json list = Json::array();
    for (const QString& id : stored) list.push_back(id.toStdString());
    // Writing by key into JSON that is neither an object nor null throws, so other data is
    // replaced by an empty object first.
    if (!Tools::data().is_object()) Tools::data() = Json::object();
    Tools::data()["sos"] = list;
    const QString notice = zv::tr(
        "I chose you as my emergency contact on Zelvoran. If I press Emergency, your phone will ring with my location. "
        "Please reply to this message so the alert can ring your phone.",
        "Nimekuchagua kuwa mtu wangu wa dharura kwenye Zelvoran. Nikibonyeza Dharura, simu yako italia na mahali nilipo. "
        "Tafadhali jibu ujumbe huu ili taarifa iweze kuliza simu yako.");
    // The notice goes into the existing direct chat with that person. Where there is none, no
    // notice is sent and the person stays a contact.
    for (const QString& id : fresh) {
      ThreadPtr direct;
      for (const ThreadPtr& thread : core->list()) {
        const Json* other = thread->other();
        if (thread->type() == QLatin1String("direct") && other && valueText(*other, "id").value_or(QString()) == id) {
          direct = thread;
          break;
        }
      }
      if (!direct) continue;
      Json payload = Json::object();
      payload["t"] = "text";
      payload["text"] = notice.toStdString();
      // The contacts are saved by now, so a notice that fails is logged and does not turn the save
      // into an error.
      try {
        co_await core->_sendPayload(direct, payload);
      } catch (...) {
        logException(std::current_exception());
      }
    }
    // The save and the notices run to their end even when the page has gone; only the closing
    // message needs it.
    if (self) {
      _say(self, zv::tr("Contacts saved", "Watu wamehifadhiwa"));
      self->busy_ = false;
      self->finish(true);
    }
    co_return;
  } catch (const ApiException& error) {
    if (self) self->error_ = QString::fromUtf8(error.what());
  }
  // Reached only after a failure, since success returns above. The rebuild unlocks the page and
  // shows the error, with the picks kept for another try.
  if (self) {
    self->busy_ = false;
    self->_build();
  }
}

// ---- Sent.

SosSentScreen::SosSentScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), record_(std::move(record)) {
  setObjectName("zvSosSent");
  setAutoFillBackground(true);
  _build();
}

// Joins the names of those reached and adds whether they can see the location, as in "Mum, Dad got
// your alert." The record may come from storage, so each field is checked for its type, and a
// missing "located" counts as not found.
QString SosSentScreen::mainText() const {
  QStringList names;
  const auto sent = record_.find("sent");
  if (sent != record_.end() && sent->is_array())
    for (const Json& entry : *sent)
      if (entry.is_object()) names << valueText(entry, "name").value_or(QString());
  const QString joined = names.join(QStringLiteral(", "));
  const auto located = record_.find("located");
  if (located != record_.end() && located->is_boolean() && located->get<bool>())
    return joined + zv::tr(" got your alert. They can see your location for 1 hour while Zelvoran stays open.",
                           " wamepata taarifa yako. Wanaweza kuona mahali ulipo kwa saa 1 Zelvoran ikiwa wazi.");
  return joined + zv::tr(" got your alert. Your location could not be found, so it went without one. Tell them where you are.",
                         " wamepata taarifa yako. Mahali ulipo hapakupatikana. Waambie ulipo.");
}

void SosSentScreen::_build() {
  QPointer<SosSentScreen> self(this);
  QVBoxLayout* column = sosPageColumn(this, zv::tr("Alert sent", "Taarifa imetumwa"), [self] {
    // The page cannot be left by this button while safeNow is still telling people.
    if (self && !self->ending_) self->finish();
  });
  QVBoxLayout* inner = sosBody(this, column);
  QLabel* main = zvTextLabel(mainText(), zvFont(15), Zv::text(), this);
  main->setObjectName("zvSosSentText");
  inner->addWidget(main);
  // Shown only when the server reported at least one SMS.
  if (cutWhole(record_, "sms").value_or(0) > 0)
    inner->addWidget(zvTextLabel(zv::tr("People who have replied to you also get an SMS with your phone number.",
                                        "Watu waliowahi kukujibu pia wanapata SMS yenye namba yako ya simu."),
                                 zvFont(13), Zv::muted(), this));
  const auto quiet = record_.find("quiet");
  if (quiet != record_.end() && quiet->is_boolean() && quiet->get<bool>())
    inner->addWidget(zvTextLabel(zv::tr("Someone has not replied to you on Zelvoran yet, so their phone may not ring. Call them too.",
                                        "Kuna mtu hajakujibu bado kwenye Zelvoran, kwa hiyo simu yake inaweza isilie. Mpigie pia."),
                                 zvFont(13), Zv::muted(), this));
  inner->addWidget(_policeButton(this, false));
  auto* safe = new ZvWindowButton(zv::tr("I am safe now", "Niko salama sasa"), [self] {
    if (self && !self->ending_) launch(self->safeNow());
  }, ZvWindowButton::Kind::Safe, icons::check, this);
  safe->setObjectName("zvSosSafe");
  inner->addWidget(safe);
  // Closes the page but leaves the stored record alone, so openDharura leads back here until the
  // hour is over.
  auto* keep = new ZvWindowButton(zv::tr("Keep it on and close this", "Iache iendelee na ufunge hapa"), [self] {
    if (self && !self->ending_) self->finish();
  }, ZvWindowButton::Kind::Plain, {}, this);
  keep->setObjectName("zvSosKeep");
  inner->addWidget(keep);
  inner->addStretch();
}

// Ends the alert: clears the stored record, stops each live share, and sends every listed chat an
// "sos_end" message. Errors are logged and the rest goes on, so one contact cannot hold up the
// others.
QCoro::Task<> SosSentScreen::safeNow() {
  if (ending_) co_return;
  // Set before the first await, so a second tap finds it and returns. It is not reset, since the
  // page finishes at the end.
  ending_ = true;
  LayerSend sending(this);
  QPointer<SosSentScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  // The loop below awaits while walking through the entries, and the page may go meanwhile. It
  // therefore walks a copy and not the member.
  const Json record = record_;
  try {
    // Cleared first, so that opening the emergency again does not lead back to this alert even if
    // a later step fails.
    co_await Vault::saveSetting(sosRecordSetting(core->userId()), QStringLiteral("null"));
  } catch (...) {
    logException(std::current_exception());
  }
  // Counts the contacts who could not be told. A share that could not be stopped is logged but not
  // counted.
  int missed = 0;
  const auto sent = record.find("sent");
  if (sent != record.end() && sent->is_array()) {
    for (const Json& entry : *sent) {
      if (!entry.is_object()) continue;
      // Entries that went out without a position hold null here, as there is no live share to
      // stop.
      if (const auto share = valueText(entry, "share")) {
        try {
          co_await LiveShares::stop(core, *share);
        } catch (...) {
          logException(std::current_exception());
        }
      }
      // The chat may have gone from the list since the alert. Its share has been stopped above all
      // the same.
      const ThreadPtr thread = core->thread(valueText(entry, "conv").value_or(QString()));
      if (!thread) {
        ++missed;
        continue;
      }
      Json payload = Json::object();
      payload["t"] = "sos_end";
      try {
        const std::optional<ChatMessage> message = co_await core->_sendPayload(thread, payload);
        if (!message) ++missed;
      } catch (...) {
        ++missed;
        logException(std::current_exception());
      }
    }
  }
  if (!self) co_return;
  // With three contacts and one failed message the notice says "Could not tell 1 of them. Call
  // them."
  if (missed > 0)
    _say(self, zv::tr("Could not tell %1 of them. Call them.", "Hatukuweza kuwaambia %1 kati yao. Wapigie.").arg(missed));
  else
    _say(self, zv::tr("They were told you are safe", "Wameambiwa uko salama"));
  self->finish();
}

// ---- Failed.

SosFailedScreen::SosFailedScreen(std::shared_ptr<ChatCore> core, QString message, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), message_(std::move(message)) {
  setObjectName("zvSosFailed");
  setAutoFillBackground(true);
  _build();
}

// Offers the ways that need no alert: the police button, then a call and an SMS for each contact
// whose phone number is known.
void SosFailedScreen::_build() {
  QPointer<SosFailedScreen> self(this);
  QVBoxLayout* column = sosPageColumn(this, zv::tr("Alert not sent", "Taarifa haijatumwa"), [self] {
    if (self) self->finish();
  });
  QVBoxLayout* inner = sosBody(this, column);
  QLabel* text = zvTextLabel(message_, zvFont(15), Zv::text(), this);
  text->setObjectName("zvSosFailedText");
  inner->addWidget(text);
  inner->addWidget(_policeButton(this, true));
  const QString body = zv::tr("Emergency: I need help. Please call me.", "Dharura: Nahitaji msaada. Tafadhali nipigie.");
  for (const ThreadPtr& thread : Tools::sosPeople(*core_)) {
    const QString phone = sosPhoneOf(thread);
    // Without a number neither button could work, so the contact gets no row.
    if (phone.isEmpty()) continue;
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("zvSosReach_") + thread->id());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* call = new ZvWindowButton(thread->name(), [self, phone] {
      if (self) _call(self, phone);
    }, ZvWindowButton::Kind::Plain, icons::phone, row);
    line->addWidget(call, 1);
    auto* sms = new ZvWindowButton(QStringLiteral("SMS"), [self, phone, body] {
      const auto opener = hostPlugin<UrlOpenerPlugin>();
      // When no program takes the link, the notice gives the number to use on a phone.
      if (opener && opener->open(sosSmsLink(phone, body))) return;
      if (self)
        _say(self, zv::tr("No program on this computer sends SMS. Send it from a phone to ",
                          "Hakuna programu kwenye kompyuta hii inayotuma SMS. Tuma kwa simu kwa ") +
                       sosDialable(phone));
    }, ZvWindowButton::Kind::Plain, {}, row);
    line->addWidget(sms);
    inner->addWidget(row);
  }
  auto* again = new ZvWindowButton(zv::tr("Try again", "Jaribu tena"), [self] {
    if (self) launch(self->tryAgain());
  }, ZvWindowButton::Kind::Plain, {}, this);
  again->setObjectName("zvSosAgain");
  inner->addWidget(again);
  inner->addStretch();
}

// Starts the whole road again through openDharura, beginning with the boot, rather than repeating
// the failed call alone.
QCoro::Task<> SosFailedScreen::tryAgain() {
  std::shared_ptr<ChatCore> core = core_;
  // Looked up before finish, because afterwards this page may have no navigator or window to ask.
  // The cast gives both branches the same pointer type.
  QPointer<QWidget> under(Navigator::of(this) ? static_cast<QWidget*>(Navigator::of(this)) : window());
  finish();
  if (under) co_await openDharura(under, core);
}

}  // namespace zv
