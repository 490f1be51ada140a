#pragma once
// Change notifiers for app-wide values other than texts (see TextNotifier in lang.h).
#include <QObject>

#include "net/json.h"

namespace zv {

class BoolNotifier : public QObject {
  Q_OBJECT
 public:
  explicit BoolNotifier(bool initial) : value_(initial) {}
  bool value() const { return value_; }
  void setValue(bool value);

 signals:
  void changed();

 private:
  bool value_;
};

class JsonNotifier : public QObject {
  Q_OBJECT
 public:
  explicit JsonNotifier(Json initial) : value_(std::move(initial)) {}
  const Json& value() const { return value_; }
  void setValue(Json value);

 signals:
  void changed();

 private:
  Json value_;
};

}  // namespace zv
