/*
 * Asks the device for its position and lets the user turn it into a share. askLocation() checks
 * the location service, creates the window body and launches feedFix(), which waits for the
 * position and hands the outcome to setFix(). A good position is kept in position_, which lets
 * choose() act; a failure is shown or closes the window. The window answers with a map whose keys
 * are the contract between setFix(), choose() and askLocation(): "say" carries a message, "lat"
 * marks a choice, and neither means the window was just closed.
 */
#include "ui/thread/share_location.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantMap>
#include <cmath>

#include "base/async.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "base/text_cut.h"
#include "ui/kit/controls.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kShareLocationIcon{0xf3c5};  // location-dot
// One limit for the field, its counter and the final cut in choose(), so the three stay in step.
constexpr int kPlaceNameMax = 120;

QString notFoundText() {
  return zv::tr("Your location could not be found. Move near a window or outside, then try again.",
                "Mahali ulipo hapakupatikana. Sogea karibu na dirisha au nje, kisha ujaribu tena.");
}

// Hands the request's end to the window, when it is still open.
QCoro::Task<> feedFix(std::shared_ptr<GeolocationPlugin> geo, QPointer<LocationWindowBody> body) {
  GeoFix fix;
  try {
    // geo is held by value in this coroutine, so the plugin outlives the wait even after
    // askLocation() has returned.
    fix = co_await geo->locate(kShareFixWaitMs);
  } catch (...) {
    logException(std::current_exception());
    // An exception becomes an ordinary "not found", so setFix() still runs and the spinner does
    // not turn for ever.
    fix = GeoFix{std::nullopt, GeoError::NotFound};
  }
  // The user may have closed the window during the wait; the pointer is null then and the result
  // is dropped.
  if (body) body->setFix(fix);
}

}  // namespace

QString locationOffText() {
  return zv::tr("Turn on Location in your phone settings, then try again.",
                "Washa Location kwenye mipangilio ya simu, kisha ujaribu tena.");
}

QString locationRefusedText() {
  return zv::tr("Allow location for Zelvoran to share where you are.", "Ruhusu location kwa Zelvoran ili utume ulipo.");
}

LocationWindowBody::LocationWindowBody(bool liveOffered, QWidget* parent) : QWidget(parent) {
  setObjectName("zvLocationWindow");
  auto* column = flushColumn(this, 10);
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  spinner_ = new ZvSpinner(18, 14, 2, this);
  statusRow->addWidget(spinner_, 0, Qt::AlignTop);
  status_ = new QLabel(zv::tr("Finding where you are...", "Inatafuta ulipo..."), this);
  status_->setObjectName("zvLocationStatus");
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setFont(zvFont(13));
  statusRow->addWidget(status_, 1);
  column->addLayout(statusRow);

  auto* nameRow = new QHBoxLayout;
  name_ = new QLineEdit(this);
  name_->setObjectName("zvLocationName");
  name_->setPlaceholderText(zv::tr("Name of the place (optional)", "Jina la mahali (si lazima)"));
  limitField(name_, kPlaceNameMax);
  nameRow->addWidget(name_, 1);
  counter_ = new QLabel(this);
  counter_->setFont(zvFont(12));
  nameRow->addWidget(counter_);
  const auto count = [this] { counter_->setText(QStringLiteral("%1/%2").arg(name_->text().size()).arg(kPlaceNameMax)); };
  connect(name_, &QLineEdit::textChanged, this, count);
  // No text has changed yet, so this call writes the first "0/120".
  count();
  column->addLayout(nameRow);

  just_ = new BrandButton(zv::tr("Just this place", "Mahali hapa tu"), [this] { choose(0); }, this);
  just_->setObjectName("zvLocationJust");
  just_->setEnabled(false);
  column->addWidget(just_);
  if (liveOffered) {
    const struct {
      int minutes;
      QString label;
    } lives[] = {{15, zv::tr("Live for 15 minutes", "Moja kwa moja kwa dakika 15")},
                 {60, zv::tr("Live for 1 hour", "Moja kwa moja kwa saa 1")},
                 {480, zv::tr("Live for 8 hours", "Moja kwa moja kwa saa 8")}};
    for (const auto& live : lives) {
      // The table is local and gone by the time a button is pressed, so the lambda keeps its own
      // copy of the number.
      const int minutes = live.minutes;
      auto* button = new ZvWindowButton(live.label, [this, minutes] { choose(minutes); }, ZvWindowButton::Kind::Plain,
                                        ZvIcon{0xf124}, this);
      button->setObjectName(QStringLiteral("zvLocationLive%1").arg(minutes));
      // Unlike just_, these buttons are not disabled while the position is sought; choose()
      // ignores their taps until it is known.
      live_ << button;
      column->addWidget(button);
    }
    auto* note = new QLabel(zv::tr("Live keeps moving on their map while Zelvoran stays open on your phone.",
                                   "Moja kwa moja inasogea kwenye ramani yao wakati Zelvoran ikiwa wazi kwenye simu yako."),
                            this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(zvFont(12));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::muted().name()));
    column->addWidget(note);
  }
}

void LocationWindowBody::setFix(const GeoFix& fix) {
  spinner_->hide();
  if (fix.error == GeoError::Off || fix.error == GeoError::Refused) {
    // The message leaves by two ways: askLocation() reads failure_ when the request ended before
    // the window was shown, and the "say" entry when the window was already open.
    failure_ = fix.error == GeoError::Off ? locationOffText() : locationRefusedText();
    QVariantMap result;
    result.insert(QStringLiteral("say"), failure_);
    closeZvWindow(this, result);
    return;
  }
  // Not-a-number, infinite and out-of-range coordinates are refused along with a missing position.
  // The limits themselves pass: latitude 90 is usable, 90.1 is not.
  const bool usable = fix.position && std::isfinite(fix.position->latitude) && std::isfinite(fix.position->longitude) &&
                      std::abs(fix.position->latitude) <= 90 && std::abs(fix.position->longitude) <= 180;
  if (!usable) {
    // The window stays open with this text. position_ stays empty, so choose() goes on doing
    // nothing.
    status_->setText(notFoundText());
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::bad().name()));
    return;
  }
  position_ = *fix.position;
  // llround() has no defined result for a value that is not finite, so such an accuracy counts as
  // 0, as does a negative one; 12.6 shows as 13. Only the shown text is adjusted: choose() passes
  // accuracyMetres on as it came.
  const qint64 metres = std::llround(std::max(0.0, std::isfinite(position_->accuracyMetres) ? position_->accuracyMetres : 0.0));
  // Five decimals of a degree are about one metre of latitude.
  const QString where = QString::number(position_->latitude, 'f', 5) + QStringLiteral(", ") +
                        QString::number(position_->longitude, 'f', 5);
  status_->setText(zv::tr("Accurate to about %1 m · %2", "Usahihi wa takriban mita %1 · %2").arg(metres).arg(where));
  // Takes off the failure colour an earlier call may have set.
  status_->setStyleSheet(QString());
  just_->setEnabled(true);
}

void LocationWindowBody::choose(int minutes) {
  if (!position_) return;
  QVariantMap result;
  result.insert(QStringLiteral("lat"), position_->latitude);
  result.insert(QStringLiteral("lng"), position_->longitude);
  result.insert(QStringLiteral("acc"), position_->accuracyMetres);
  result.insert(QStringLiteral("minutes"), minutes);
  // Trimmed before it is cut, so spaces at the front do not use up the 120 characters.
  result.insert(QStringLiteral("label"), cutCodePoints(name_->text().trimmed(), kPlaceNameMax));
  closeZvWindow(this, result);
}

QCoro::Task<LocationAsked> askLocation(QWidget* screen, bool liveOffered) {
  LocationAsked asked;
  const std::shared_ptr<GeolocationPlugin> geo = hostPlugin<GeolocationPlugin>();
  // A host without a geolocation plugin is reported the same way as location switched off, and no
  // window opens.
  if (!geo || !geo->available()) {
    asked.say = locationOffText();
    co_return asked;
  }
  // The body has no parent, so this function owns it until it goes to showZvWindow(); the early
  // return below must delete it.
  auto* body = new LocationWindowBody(liveOffered);
  // The request starts at once and runs while the window is shown.
  launch(feedFix(geo, QPointer<LocationWindowBody>(body)));
  // A request refused at once ends here, without a window.
  if (!body->failure().isEmpty()) {
    asked.say = body->failure();
    delete body;
    co_return asked;
  }
  const QVariant answer = co_await showZvWindow(screen, trTitle("Share location", "Shiriki mahali ulipo"),
                                                kShareLocationIcon, Gradient{QColor(0xFF34D399), QColor(0xFF059669)},
                                                body);
  // An answer that is not a map turns into an empty one, so both key checks below miss and an
  // empty LocationAsked is returned.
  const QVariantMap map = answer.toMap();
  if (map.contains(QStringLiteral("say"))) {
    asked.say = map.value(QStringLiteral("say")).toString();
    co_return asked;
  }
  // The key is tested, not its value: latitude 0 is a real place on the equator.
  if (!map.contains(QStringLiteral("lat"))) co_return asked;
  LocationChoice choice;
  choice.position.latitude = map.value(QStringLiteral("lat")).toDouble();
  choice.position.longitude = map.value(QStringLiteral("lng")).toDouble();
  choice.position.accuracyMetres = map.value(QStringLiteral("acc")).toDouble();
  choice.minutes = map.value(QStringLiteral("minutes")).toInt();
  choice.label = map.value(QStringLiteral("label")).toString();
  asked.choice = choice;
  co_return asked;
}

}  // namespace zv
