#pragma once
// The list of Michango and money requests (all chats or one), and the form that starts a Michango in a
// group or sends a money request in a direct chat.
#include <QDate>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "money/attempt.h"
#include "money/michango_views.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"
#include "ui/kit/money_field.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zv {

class BrandButton;
class FilterChipZv;
class SettingsSwitch;
class ZvPressable;
class _MichangoRows;

class MichangoListScreen : public ZvPage {
  Q_OBJECT
 public:
  // Without a conversation id: every record of the cache; with one: that chat's records only.
  MichangoListScreen(std::shared_ptr<ChatCore> core, std::optional<QString> conversationId = std::nullopt,
                     QWidget* parent = nullptr);
  QString title() const;
  // The rows as drawn, null when the list is empty.
  _MichangoRows* rows() const { return rows_; }

 private:
  std::shared_ptr<ChatCore> core_;
  std::optional<QString> conversationId_;
  QLabel* title_;
  _MichangoRows* rows_ = nullptr;
};

class CreateMichangoScreen : public ZvPage {
  Q_OBJECT
 public:
  CreateMichangoScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  bool request() const { return request_; }
  QString title() const;
  QLineEdit* titleField() const { return title_; }
  QLineEdit* targetField() const { return target_; }
  QLineEdit* perPersonField() const { return perPerson_; }  // null on a request
  QLineEdit* numberField() const { return number_; }
  QLineEdit* nameField() const { return name_; }
  QString description() const;
  void setDescription(const QString& text);
  const QString& network() const { return network_; }
  void setNetwork(const QString& code);
  const std::vector<FilterChipZv*>& chips() const { return chips_; }
  QString numberLabel() const;
  SettingsSwitch* showAmountsSwitch() const { return showAmounts_; }  // null on a request
  const std::optional<QDate>& closingDate() const { return deadline_; }
  void setClosingDate(const QDate& day);
  ZvPressable* dateButton() const { return dateButton_; }
  QString dateButtonText() const;
  BrandButton* button() const { return send_.button(); }
  bool busy() const { return send_.busy(); }
  const QString& errorText() const { return send_.error(); }
  MichangoForm form() const;

  QCoro::Task<> _create();
  QCoro::Task<> _pickDate();

 private:
  void _redraw();
  // The main button's label: sending the request, or starting the Michango.
  QString buttonText() const;

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  bool request_;
  QString network_ = QStringLiteral("mpesa");
  std::optional<QDate> deadline_;
  QLineEdit* title_ = nullptr;
  QLineEdit* descriptionLine_ = nullptr;
  QPlainTextEdit* descriptionBox_ = nullptr;
  QLineEdit* target_ = nullptr;
  QLineEdit* perPerson_ = nullptr;
  QLineEdit* number_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* numberLabel_ = nullptr;
  SettingsSwitch* showAmounts_ = nullptr;
  ZvPressable* dateButton_ = nullptr;
  QLabel* dateLabel_ = nullptr;
  std::vector<FilterChipZv*> chips_;
  // One card per attempt: a press after a lost answer sends the same body and reference again, and the
  // server makes no second card (see money/attempt.h).
  MoneySend send_{this, [this] { _redraw(); }};
  MoneyAttempt attempt_{QStringLiteral("michango_create")};
};

// Registers the Michango card, the list (with or without a chat) and the creation form with the
// screens that open them by name.
void useMichangoScreens();

}  // namespace zv
