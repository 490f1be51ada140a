/*
 * Shows a shared place as a painted map box above a row with its label and coordinates, and opens
 * the map link on a left click. The coordinates are read from the message's data each time they
 * are needed, by one function that the text, the cursor and the link share. The constructor and
 * setMessage() both end in refresh(), which needs the row to exist.
 */
#include "ui/thread/cards/location_card.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "net/host_bridge.h"
#include "base/lang.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kLocationPinIcon{0xf3c5};       // location-dot
constexpr ZvIcon kLocationMapIcon{0xf279};       // map
constexpr ZvIcon kOutsideIcon{0xf35d};   // up-right-from-square

// A place counts only when both numbers are there and mapLink() accepts them. Coordinates that
// give no link are therefore not shown as text either.
std::optional<std::pair<double, double>> locationPlaceOf(const Json& data) {
  const std::optional<double> lat = number(data, "lat"), lng = number(data, "lng");
  if (!lat || !lng || !mapLink(*lat, *lng)) return std::nullopt;
  return std::make_pair(*lat, *lng);
}

// The map box: the gradient, the grid and the pin.
class LocationMapBox : public QWidget {
 public:
  explicit LocationMapBox(QWidget* parent) : QWidget(parent) {
    setFixedHeight(96);
    // Clicks pass through the box to the card, so a tap on the map opens the place like a tap on
    // the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // 220 wide where the bubble has the room; the card's full width in a narrower one.
  QSize sizeHint() const override { return {220, 96}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 10, 10);
    // Set before the filling, so that the gradient and the grid both end at the rounded corners.
    p.setClipPath(clip);
    QLinearGradient fill(rect().topLeft(), rect().bottomRight());
    fill.setColorAt(0, QColor(0xFF134E4A));
    fill.setColorAt(1, QColor(0xFF1E3A8A));
    p.fillRect(rect(), fill);
    MapGridPainter::paint(p, size());
    paintIcon(p, rect(), kLocationPinIcon, 34, QColor(0xFFFB7185));
  }
};

}  // namespace

QString coordinatesLine(const Json& data) {
  const auto place = locationPlaceOf(data);
  if (!place) return {};
  // Five decimals are a step of about one metre in latitude; -6.8 is written as -6.80000.
  return QString::number(place->first, 'f', 5) + QStringLiteral(", ") + QString::number(place->second, 'f', 5);
}

LocationCard::LocationCard(ChatMessage message, bool own, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), own_(own) {
  setObjectName("zvLocationCard");
  auto* column = flushColumn(this, 8);
  column->addWidget(new LocationMapBox(this));
  row_ = _cardRow(Gradient{QColor(0xFF34D399), QColor(0xFF059669)}, kLocationMapIcon, own_, QString(), QString(), kOutsideIcon,
                  13, this);
  column->addWidget(row_);
  refresh();
}

void LocationCard::setMessage(ChatMessage message) {
  message_ = std::move(message);
  refresh();
}

void LocationCard::refresh() {
  row_->setTexts(message_.text.isEmpty() ? zv::tr("Location", "Location") : message_.text, coordinatesLine(message_.data));
  // The hand shows only when a tap would do something: _open() returns early without a link.
  setCursor(link() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

std::optional<QUrl> LocationCard::link() const {
  const auto place = locationPlaceOf(message_.data);
  return place ? mapLink(place->first, place->second) : std::nullopt;
}

void LocationCard::_open() {
  const std::optional<QUrl> url = link();
  if (!url) return;
  // Not waited for: the browser takes over.
  if (const auto opener = hostPlugin<UrlOpenerPlugin>()) opener->open(*url);
}

void LocationCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _open();
}

}  // namespace zv
