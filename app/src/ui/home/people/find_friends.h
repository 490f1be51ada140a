#pragma once
// Find friends: typed phone numbers checked against the server, the people on Zelvoran with a way into
// their chat, and the others with an invitation by SMS or copied.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;

// The numbers of a typed text: split at line breaks, commas and semicolons, trimmed, empty pieces
// dropped, and a later piece with the same key (see _key9) dropped. Kept as typed.
QStringList _phones(const QString& typed);
// The digits of a number; the last nine when it has ten or more.
QString _key9(const QString& number);
// The invitation: the text with the link base + "/register?ref=" + the user's id.
QString _inviteText(const QString& base, const QString& userId);
// "sms:" + "+255<key>" of every number joined by ",", then "?body=" and the invitation, encoded.
QString _smsAddress(const QStringList& numbers, const QString& invite);

class FindFriendsScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kMaxNumbers = 200;
  explicit FindFriendsScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  QPlainTextEdit* numbersField() const { return numbers_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  const std::optional<std::vector<Json>>& on() const { return on_; }
  const QStringList& off() const { return off_; }
  const std::optional<QString>& opening() const { return opening_; }
  QCoro::Task<> _check();
  QCoro::Task<> _message(Json person);
  QCoro::Task<> _share();
  QCoro::Task<> _sms();
  void rebuild() override { _redraw(); }

 private:
  void _redraw();
  QWidget* _onRow(const Json& person);
  QWidget* _offRow(const QString& number);
  QString _invite() const;
  bool shown() const { return !isFinished(); }
  std::shared_ptr<ChatCore> core_;
  bool busy_ = false;
  QString error_;
  std::optional<std::vector<Json>> on_;
  QStringList off_;
  std::optional<QString> opening_;
  QLabel* title_ = nullptr;
  QLabel* intro_ = nullptr;
  QLabel* fieldLabel_ = nullptr;
  QLabel* note_ = nullptr;
  QPlainTextEdit* numbers_ = nullptr;
  BrandButton* check_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QWidget* results_ = nullptr;
};

}  // namespace zv
