#pragma once
// The emergency alert: the hold-to-send screen, its countdown and results, the emergency contacts, and
// the watch that takes over the window when an alert from someone else arrives.
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <unordered_map>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace zv {

class BrandButton;
class ZvPressable;

// Registers the emergency entry under its neighbour name, for the main menu.
void useDharura();

// The emergency road: tool data, then contacts, a recent alert or the hold screen. Always gives none.
QCoro::Task<ThreadPtr> openDharura(QWidget* context, std::shared_ptr<ChatCore> core);
// The stored alert record while it is less than an hour old.
QCoro::Task<std::optional<Json>> _sosActive(std::shared_ptr<ChatCore> core);
// The setting that keeps a user's alert record.
QString sosRecordSetting(const QString& userId);
// A number as dialled: digits, "+", "*" and "#" only.
QString sosDialable(const QString& number);
// Opens a "tel:" link to the number; when no program takes it, the short bar says so with the number.
bool _call(QWidget* context, const QString& number);
// The "sms:" link to a number with a prepared text.
QUrl sosSmsLink(const QString& number, const QString& body);
// The police button: filled rose-red when primary, else outlined.
QWidget* _policeButton(QWidget* context, bool primary = false);
// The "sos" payload of an alert without a position, ending an hour after `nowUtc`.
Json sosPayloadWithoutPosition(const QDateTime& nowUtc);

// Press and hold: 1.5 s of unbroken press fills the ring and opens the countdown.
class DharuraScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit DharuraScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override { _build(); }

  QWidget* holdButton() const { return disc_; }
  double holdValue() const;
  QLabel* explanation() const { return explanation_; }
  // Runs when the hold completes.
  QCoro::Task<> _held();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build();
  // The explanation with the emergency contacts' names as they are now.
  void _explain();
  std::shared_ptr<ChatCore> core_;
  QVariantAnimation* hold_ = nullptr;
  QWidget* disc_ = nullptr;
  QLabel* explanation_ = nullptr;
};

// Five seconds to cancel, then the alert goes out.
class SosCountdownScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit SosCountdownScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  int secondsLeft() const { return left_; }
  bool sending() const { return sending_; }
  QWidget* cancelButton() const { return cancel_; }
  // One tick of the 1-second timer (the timer calls it; tests too).
  void tick();
  void cancel();
  QCoro::Task<> _send();

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  int left_ = 5;
  bool sending_ = false;
  QTimer timer_;
  QLabel* number_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* cancel_ = nullptr;
};

// Up to three emergency contacts among the direct chats.
class SosContactsScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit SosContactsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override { _build(); }
  const QStringList& picked() const { return picked_; }
  // Ticks or unticks the person of this id.
  void toggle(const QString& id);
  QCoro::Task<> _save();
  const QString& error() const { return error_; }

 private:
  void _build();
  std::shared_ptr<ChatCore> core_;
  QStringList picked_;
  bool busy_ = false;
  QString error_;
};

// The alert went out: who got it, and "I am safe now".
class SosSentScreen : public ZvPage {
  Q_OBJECT
 public:
  SosSentScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent = nullptr);
  void rebuild() override { _build(); }
  QString mainText() const;
  QCoro::Task<> safeNow();

 private:
  void _build();
  std::shared_ptr<ChatCore> core_;
  Json record_;
  bool ending_ = false;
};

// The alert could not go out: the police, calls and texts through the phone, another try.
class SosFailedScreen : public ZvPage {
  Q_OBJECT
 public:
  SosFailedScreen(std::shared_ptr<ChatCore> core, QString message, QWidget* parent = nullptr);
  void rebuild() override { _build(); }
  const QString& message() const { return message_; }
  QCoro::Task<> tryAgain();

 private:
  void _build();
  std::shared_ptr<ChatCore> core_;
  QString message_;
};

// An alert from someone else, over the whole window: buzzes and sounds ten times.
class SosAlertScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit SosAlertScreen(ThreadPtr thread, QWidget* parent = nullptr);
  int buzzes() const { return buzzes_; }
  void buzz();

 private:
  ThreadPtr thread_;
  int buzzes_ = 0;
  QTimer timer_;
};

// An unseen incoming emergency alert.
struct SosAlert {
  ThreadPtr thread;
  ChatMessage message;
};

struct SosWatch {
  // The first unseen incoming alert, marked seen; none while an alert screen is open.
  static QCoro::Task<std::optional<SosAlert>> due(std::shared_ptr<ChatCore> core);
  // Shows the alert screen; gives the conversation the user chose to open, or none.
  static QCoro::Task<ThreadPtr> show(QWidget* context, ThreadPtr thread);
  static bool isOpen();
  static const QStringList& seen();
  static QString seenSetting(const QString& userId);
  static void resetForTests();
};

}  // namespace zv
