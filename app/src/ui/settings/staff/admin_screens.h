#pragma once
// The staff pages: who counts as staff, the counts page, the problem reports and the Michango payouts.
// They keep nothing on the device: every page asks the server again when it opens or reloads.
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/screen_parts.h"

class QLabel;
class QVBoxLayout;

namespace zv {

class ChatCore;
class Navigator;

// The signed-in user is staff: the profile's `role` is "admin".
bool isAdmin(const ChatCore& core);

// Helpers of the staff pages.
namespace staff {
// Empty for null, else the value's text (a number gives its decimal text).
QString _str(const Json& value);
// A JSON number cut to a whole number; 0 for null. Anything else throws.
qint64 _i(const Json& value);
// A JSON list as its maps; null gives an empty list. Anything else throws.
std::vector<Json> _list(const Json& value);
// An ISO 8601 time as the chat list shows it, in local time; empty when it cannot be read.
QString _when(const Json& value);
// A small pill: the text (and icon) in the colour over the colour at alpha 36.
QWidget* _chip(const QString& text, const QColor& colour, ZvIcon icon = {}, QWidget* parent = nullptr);
}  // namespace staff

// What the staff pages share: loading one GET action, the spinner, the error with "Try again", the error
// line above the content, and reloading.
class _StaffPage : public ZvPage {
  Q_OBJECT
 public:
  _StaffPage(std::shared_ptr<ChatCore> core, QString action, ZvIcon icon, QWidget* parent = nullptr);
  void rebuild() override;
  // Loads the page's answer again; data already shown stays when it fails.
  QCoro::Task<> _load();
  bool hasData() const { return hasData_; }
  const QString& error() const { return error_; }

 protected:
  virtual QString title() const = 0;
  // Reads the answer into the page's state; throws when it cannot be read.
  virtual void take(const Json& reply) = 0;
  // Adds the page's own content.
  virtual void fill(QVBoxLayout* column) = 0;
  // The widget the page draws into (the page itself by default).
  virtual QWidget* host() { return this; }
  void keyPressEvent(QKeyEvent* event) override;

  std::shared_ptr<ChatCore> core_;
  QWidget* content_ = nullptr;

 private:
  void build();
  QString action_;
  ZvIcon icon_;
  bool hasData_ = false;
  QString error_;
};

// The counts page "Admin": how much work waits, and the way to the reports and the payouts. It closes
// with nothing or with a conversation (ThreadPtr) that the opener opens.
class AdminScreen : public _StaffPage {
  Q_OBJECT
 public:
  explicit AdminScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  void rebuild() override;
  const std::map<QString, qint64>& counts() const { return counts_; }
  qint64 total() const;
  // The navigator of the staff pages opened from here.
  Navigator* stack() const { return stack_; }
  // Opens a staff page over the counts and waits: nothing back reloads the counts, a conversation
  // closes this page with it.
  QCoro::Task<> _open(ZvPage* page);

 protected:
  QString title() const override;
  void take(const Json& reply) override;
  void fill(QVBoxLayout* column) override;
  QWidget* host() override { return root_; }

 private:
  Navigator* stack_;
  ZvPage* root_;
  std::map<QString, qint64> counts_;
};

// The problem reports, newest first; a tapped report opens its page.
class ReportsScreen : public _StaffPage {
  Q_OBJECT
 public:
  explicit ReportsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  const std::vector<Json>& reports() const { return reports_; }
  // Opens one report and waits: true reloads the list, a conversation closes the list with it.
  QCoro::Task<> _openReport(Json report);

  // The report's subject, translated on a Swahili screen.
  static QString _topic(const QString& subject);
  static QString _reportStatus(const QString& status);
  static QColor _reportColor(const QString& status);

 protected:
  QString title() const override;
  void take(const Json& reply) override;
  void fill(QVBoxLayout* column) override;

 private:
  std::vector<Json> reports_;
};

// One report: the message, the sender, reply in chat, call, and its status. Closes with nothing, with
// true (the status changed) or with a conversation.
class _ReportScreen : public ZvPage {
  Q_OBJECT
 public:
  _ReportScreen(std::shared_ptr<ChatCore> core, Json report, QWidget* parent = nullptr);
  void rebuild() override;
  const QString& busy() const { return busy_; }
  QCoro::Task<> _status(QString status);
  QCoro::Task<> _reply();
  void _call();
  // The "tel:" link of a phone: digits only, a leading 0 as 255.
  static QString _telLink(const QString& phone);

 private:
  void build();
  void setBusy(const QString& key);
  std::shared_ptr<ChatCore> core_;
  Json report_;
  QString busy_;
  QWidget* content_ = nullptr;
};

// The Michango payout requests and the payment gateway's state; staff mark them paid or reject them.
class PayoutsScreen : public _StaffPage {
  Q_OBJECT
 public:
  explicit PayoutsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  const std::vector<Json>& payouts() const { return payouts_; }
  const QString& busyId() const { return busy_; }
  QCoro::Task<> _paid(Json payout);
  QCoro::Task<> _reject(Json payout);
  // Sends the handling of one payout, then reloads.
  QCoro::Task<> _handle(Json payout, Json fields, QString done);
  // "TSh 1,234 to M-Pesa 0712 ...".
  static QString _to(const Json& payout);

 protected:
  QString title() const override;
  void take(const Json& reply) override;
  void fill(QVBoxLayout* column) override;

 private:
  QWidget* gatewayBox(const Json& tovirex);
  QWidget* card(const Json& payout);
  std::vector<Json> payouts_;
  Json tovirex_ = Json::object();
  QString busy_;
};

// A text asked in a window: the text trimmed, or nothing on Cancel.
QCoro::Task<std::optional<QString>> _ask(QWidget* context, ZvIcon icon, QString label, int max, QString button,
                                         QString title, int lines = 1);

}  // namespace zv
