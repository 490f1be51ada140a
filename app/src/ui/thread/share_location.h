#pragma once
// The share-location window of the attach panel: it asks for the device's position, shows how it goes,
// and gives back the position with a place name and 0 minutes (just this place) or the minutes of a
// live share.
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "zv/platform/plugins.h"

class QLabel;
class QLineEdit;

namespace zv {

class ZvSpinner;
class ZvPressable;

struct LocationChoice {
  GeoPosition position;
  int minutes = 0;  // 0: just this place
  QString label;    // trimmed, at most 120 characters
};

// What the window came to: a choice, a message for the short bar (location off, refused), or nothing
// (closed).
struct LocationAsked {
  std::optional<LocationChoice> choice;
  QString say;
};

// How long the window waits for a position.
inline constexpr int kShareFixWaitMs = 20000;

// The texts of the failures found before or while finding the position.
QString locationOffText();
QString locationRefusedText();

class LocationWindowBody : public QWidget {
  Q_OBJECT
 public:
  LocationWindowBody(bool liveOffered, QWidget* parent = nullptr);
  // The position request ended. Off and refused close the window with their message.
  void setFix(const GeoFix& fix);
  // Closes the window with the position and the minutes; does nothing before the position is known.
  void choose(int minutes);

  QLabel* status() const { return status_; }
  QLineEdit* name() const { return name_; }
  ZvPressable* justThisPlace() const { return just_; }
  QList<ZvPressable*> liveButtons() const { return live_; }
  bool known() const { return position_.has_value(); }
  // The message of an off or refused request; "" while there is none.
  const QString& failure() const { return failure_; }

 private:
  QLabel* status_;
  ZvSpinner* spinner_;
  QLabel* counter_;
  QLineEdit* name_;
  ZvPressable* just_;
  QList<ZvPressable*> live_;
  std::optional<GeoPosition> position_;
  QString failure_;
};

// Checks the location service, starts the position request and shows the window over `screen`.
QCoro::Task<LocationAsked> askLocation(QWidget* screen, bool liveOffered);

}  // namespace zv
