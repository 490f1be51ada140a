#pragma once
// The organiser's tools of a Michango and the rounds of a Mchezo: the rounds with the auto-pay panel,
// recording a payment received outside the app, reminders now and on a schedule, the payout panel and
// its request page, sharing the contributors list, and the row of tool buttons that opens them.
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "money/attempt.h"
#include "ui/kit/frame.h"
#include "ui/kit/money_field.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;
class FilterChipZv;
class SettingsSwitch;

// The error line under a form: nothing for "", else the text in the danger colour.
QLabel* _errorText(const QString& text, QWidget* parent = nullptr);
// A bold section label.
QLabel* _label(const QString& text, QWidget* parent = nullptr);
// A small muted explanatory line.
QLabel* _hintText(const QString& text, QWidget* parent = nullptr);

// Pushes a tool page over `context`, waits until it closes (saved or backed out), then runs `reload`.
QCoro::Task<> openToolPage(QWidget* context, ZvPage* page, std::function<QCoro::Task<>()> reload);

// The rounds of a Mchezo record (its `upatu` map) and the user's auto-pay panel. It keeps no copy of the
// record: `setRecord` redraws from the record the Michango screen holds.
class MchezoRounds : public QWidget {
  Q_OBJECT
 public:
  MchezoRounds(std::shared_ptr<ChatCore> core, Json record, std::function<void()> onChange,
               QWidget* parent = nullptr);
  void setRecord(Json record);
  bool busy() const { return busy_; }
  // The auto-pay panel, or null when it is not shown.
  QWidget* autopayPanel() const { return panel_; }
  QCoro::Task<> _autopay(bool on, qint64 amount);

 private:
  void _draw();
  std::shared_ptr<ChatCore> core_;
  Json record_;
  std::function<void()> onChange_;
  bool busy_ = false;
  QWidget* panel_ = nullptr;
};

class AddPaymentScreen : public ZvPage {
  Q_OBJECT
 public:
  AddPaymentScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent = nullptr);
  QComboBox* whoField() const { return who_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* amountField() const { return amount_; }
  QLineEdit* codeField() const { return code_; }
  const QString& who() const { return whoValue_; }
  void setWho(const QString& value);
  const QString& method() const { return method_; }
  void setMethod(const QString& method);
  const QString& errorText() const { return money_.error(); }
  bool busy() const { return money_.busy(); }
  QCoro::Task<> _submit();

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  Json v_;
  std::vector<Json> members_;
  QString whoValue_, method_ = QStringLiteral("direct");
  MoneySend money_{this, [this] { _redraw(); }};
  MoneyAttempt attempt_{QStringLiteral("michango_add")};
  QComboBox* who_;
  QLineEdit *name_, *amount_, *code_;
  QWidget* nameBox_;
  FilterChipZv *direct_, *cash_;
};

// What the two reminder pages share: the record, drawn again when it comes anew from the server (until
// the page has sent something itself), the "Also send an SMS" switch, and the error line with the main
// button at the end.
class _ReminderPage : public ZvPage {
  Q_OBJECT
 public:
  bool smsOn() const { return sms_; }
  SettingsSwitch* smsSwitch() const { return switch_; }
  const QString& errorText() const { return error_; }

 protected:
  _ReminderPage(std::shared_ptr<ChatCore> core, Json record, const char* name, const QString& title, QWidget* parent);
  // Draws the page into body_.
  virtual void _draw() = 0;
  // Draws the page for the first time and asks for the record anew; the last step of a page's constructor.
  void _open();
  // The SMS switch with its words (`who`: who gets the texts), at the end of the column.
  void _smsRow(QVBoxLayout* column, QLabel* who, const char* switchName);
  // The error line and the main button, which does nothing while busy.
  void _end(QVBoxLayout* column, const QString& label, const char* buttonName, Action press);
  // Posts the page's request while the page is busy, and keeps the record of the reply (then checks for
  // news quietly when `check`). The reply, once it came while the page is open; else the failure shows.
  QCoro::Task<std::optional<Json>> _post(QString action, Json request, bool check);

  std::shared_ptr<ChatCore> core_;
  Json record_;
  bool sms_ = false, busy_ = false, acted_ = false;
  QString error_;
  QWidget* body_ = nullptr;
  SettingsSwitch* switch_ = nullptr;

 private:
  QCoro::Task<> _refresh();
};

class RemindScreen : public _ReminderPage {
  Q_OBJECT
 public:
  RemindScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent = nullptr);
  void setSms(bool on);
  QString introText() const;
  QCoro::Task<> _send();

 private:
  void _draw() override;
};

class AutoRemindScreen : public _ReminderPage {
  Q_OBJECT
 public:
  AutoRemindScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent = nullptr);
  const QString& every() const { return every_; }
  void setEvery(const QString& every);
  void setSms(bool on);
  // The "Next reminder" line, or null.
  QLabel* nextLine() const { return next_; }
  QCoro::Task<> _save();

 private:
  void _draw() override;
  QString every_;
  QLabel* next_ = nullptr;
};

// The organiser's payout panel; nothing, a wallet hint, or the panel with its payout rows.
class MichangoPayoutBox : public QWidget {
  Q_OBJECT
 public:
  MichangoPayoutBox(std::shared_ptr<ChatCore> core, Json record, std::function<QCoro::Task<>()> reload,
                    QWidget* parent = nullptr);
  // Takes the record as given, shared rather than copied.
  MichangoPayoutBox(std::shared_ptr<ChatCore> core, std::shared_ptr<const Json> record,
                    std::function<QCoro::Task<>()> reload, QWidget* parent = nullptr);
  // The Payout button, or null when the panel is not shown.
  QAbstractButton* payoutButton() const { return button_; }

 private:
  std::shared_ptr<ChatCore> core_;
  std::shared_ptr<const Json> record_;
  std::function<QCoro::Task<>()> reload_;
  QAbstractButton* button_ = nullptr;
};

class PayoutScreen : public ZvPage {
  Q_OBJECT
 public:
  PayoutScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent = nullptr);
  const QString& network() const { return network_; }
  void setNetwork(const QString& code);
  QLineEdit* numberField() const { return number_; }
  QLineEdit* nameField() const { return name_; }
  const QString& errorText() const { return money_.error(); }
  bool busy() const { return money_.busy(); }
  QCoro::Task<> _ask();

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  Json v_;
  QString network_;
  MoneySend money_{this, [this] { _redraw(); }};
  MoneyAttempt attempt_{QStringLiteral("michango_payout")};
  QString askLabel_;
  QLineEdit *number_, *name_;
  std::vector<FilterChipZv*> chips_;
};

// Shares the contributors list (fetching the full record first when it has no `contributions`); where
// there is no share sheet the list goes to the clipboard with "List copied".
QCoro::Task<> shareMichangoList(QWidget* context, std::shared_ptr<ChatCore> core, Json record);

// The organiser's tool buttons for the latest copy of the record, in order.
std::vector<QWidget*> organiserToolButtons(QWidget* context, std::shared_ptr<ChatCore> core, const Json& record,
                                           std::function<QCoro::Task<>()> reload, QWidget* parent = nullptr);
// The same for a record taken as given, shared by the buttons rather than copied.
std::vector<QWidget*> organiserToolButtons(QWidget* context, std::shared_ptr<ChatCore> core,
                                           std::shared_ptr<const Json> record, std::function<QCoro::Task<>()> reload,
                                           QWidget* parent = nullptr);

// The Mchezo rounds and the organiser's tools of one cached record, drawn from the cache and drawn again
// after every tool (the record fetched anew first). Empty for a member of a plain Michango.
class MichangoToolsSection : public QWidget {
  Q_OBJECT
 public:
  MichangoToolsSection(QWidget* context, std::shared_ptr<ChatCore> core, QString id, QWidget* parent = nullptr);
  QCoro::Task<> _load();

 private:
  void _draw();
  QPointer<QWidget> context_;
  std::shared_ptr<ChatCore> core_;
  QString id_;
};

}  // namespace zv
