#pragma once
// Linked devices: where the account is signed in, the device in use marked; signing out one other
// device or all others.
#include <QDateTime>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/kit/frame.h"

class QVBoxLayout;

namespace zv {

class ChatCore;

class DevicesScreen : public ZvPage {
  Q_OBJECT
 public:
  enum class State { Loading, Failed, Shown };
  explicit DevicesScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);

  State state() const { return state_; }
  const Json& devices() const { return devices_; }
  const QString& failure() const { return failure_; }

  // GET devices: the list in the server's order.
  QCoro::Task<Json> _load();
  // Confirms, then signs out one device, or every other device when none is given; reloads on success.
  QCoro::Task<> _logout(std::optional<Json> device);
  // Loads the list again and shows it.
  QCoro::Task<> reload();
  void rebuild() override;

  // "HH:mm" for a time on now's date, else the day label, ", " and "HH:mm"; empty when unreadable.
  static QString _when(const Json& device, const QDateTime& now = QDateTime::currentDateTime());
  // The phone icon when the name holds "app" or "android" in any case.
  static bool looksLikePhone(const QString& name);

 private:
  void build();

  std::shared_ptr<ChatCore> core_;
  State state_ = State::Loading;
  Json devices_ = Json::array();
  QString failure_;
  quint64 generation_ = 0;
  QWidget* content_ = nullptr;
};

}  // namespace zv
