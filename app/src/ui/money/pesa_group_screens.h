#pragma once
// Money in a group: splitting a bill the user paid among the members, and starting a Mchezo (a
// rotating savings round). Both send one action, keep the record the reply carries and sync once.
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "money/attempt.h"
#include "net/json.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"
#include "ui/kit/money_field.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;
class FilterChipZv;
class ZvWindowButton;

namespace pesa_group {
// Posts `action`, keeps the reply's `michango` record, then syncs once; gives the reply, and passes on
// the failure of the post (an ApiException, or what failed on the way). The action already took effect
// by the sync, so a failed sync is only logged: the next poll brings the chat up to date. The forms send
// through it as a MoneyAttempt, so a card is made once however often its answer is lost.
QCoro::Task<Json> _post(std::shared_ptr<ChatCore> core, QString action, Json request);
// A muted hint line, 6 below the control above it.
QLabel* _hint(const QString& text, QWidget* parent = nullptr);
// A bold section label, 16 below the control above it and 6 above the next.
QLabel* _label(const QString& text, QWidget* parent = nullptr);
}  // namespace pesa_group

// Registers both screens under their neighbour names, so the chat's money menu opens them.
void usePesaGroupScreens();

class SplitBillScreen : public ZvPage {
  Q_OBJECT
 public:
  SplitBillScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  ~SplitBillScreen() override;

  QLineEdit* titleField() const { return title_; }
  QLineEdit* totalField() const { return total_; }
  QLineEdit* numberField() const { return number_; }
  BrandButton* button() const { return send_.button(); }
  const std::vector<Json>& others() const { return others_; }
  const QStringList& picked() const { return picked_; }
  const QString& network() const { return network_; }
  bool busy() const { return send_.busy(); }
  const QString& errorText() const { return send_.error(); }
  // The shown texts of the "Shared with" label and of the share line ("" when hidden).
  QString sharedText() const;
  QString shareText() const;
  // The member rows' boxes, in list order; the network chips in their order.
  const std::vector<QCheckBox*>& boxes() const { return boxes_; }
  const std::vector<FilterChipZv*>& chips() const { return chips_; }
  void setPicked(const QString& id, bool on);
  void setNetwork(const QString& code);
  void rebuild() override;

  QCoro::Task<> _split();

 private:
  void _build();
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  std::vector<Json> others_;
  QStringList picked_;
  QString network_ = QStringLiteral("mpesa");
  // One card per attempt: a press after a lost answer sends the same body and reference again.
  MoneySend send_{this, [this] { _redraw(); }};
  MoneyAttempt attempt_{QStringLiteral("michango_split")};
  QLineEdit* title_;
  QLineEdit* total_;
  QLineEdit* number_;
  QLabel* shared_ = nullptr;
  QLabel* share_ = nullptr;
  std::vector<QCheckBox*> boxes_;
  std::vector<FilterChipZv*> chips_;
};

class MchezoCreateScreen : public ZvPage {
  Q_OBJECT
 public:
  MchezoCreateScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  ~MchezoCreateScreen() override;

  QLineEdit* nameField() const { return name_; }
  QLineEdit* amountField() const { return amount_; }
  BrandButton* button() const { return send_.button(); }
  ZvWindowButton* dateButton() const { return dateButton_; }
  QCheckBox* drawBox() const { return drawBox_; }
  bool busy() const { return send_.busy(); }
  const QString& errorText() const { return send_.error(); }
  const QString& every() const { return every_; }
  QDate start() const { return start_.date(); }
  bool draw() const { return draw_; }
  // The member ids of `_order`, in its order.
  QStringList orderIds() const;
  QStringList _members() const;
  // What a row shows: its position ("" for none), its name, and whether its move buttons are on.
  struct RowLook {
    QString position;
    QString name;
    bool taking = true;
    bool movable = false;
    bool earlier = false;
    bool later = false;
  };
  std::vector<RowLook> rows() const;
  // The pot line, "" when hidden.
  QString potText() const;
  void setEvery(const QString& every);
  void setStart(const QDate& day);
  void setDraw(bool on);
  void setTaking(const QString& id, bool on);
  void _move(int index, int step);
  QCoro::Task<> _pickDay();
  void rebuild() override;

  QCoro::Task<> _create();

 private:
  void _build();
  void _redraw();
  void _drawRows();
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  std::vector<Json> order_;
  QSet<QString> leftOut_;
  QString every_ = QStringLiteral("monthly");
  QDateTime start_;
  bool draw_ = false;
  // One card per attempt: a press after a lost answer sends the same body and reference again.
  MoneySend send_{this, [this] { _redraw(); }};
  MoneyAttempt attempt_{QStringLiteral("michango_upatu_create")};
  QLineEdit* name_;
  QLineEdit* amount_;
  FilterChipZv* month_ = nullptr;
  FilterChipZv* week_ = nullptr;
  ZvWindowButton* dateButton_ = nullptr;
  QCheckBox* drawBox_ = nullptr;
  QWidget* rowsBox_ = nullptr;
  QVBoxLayout* rowsColumn_ = nullptr;
  std::vector<RowLook> looks_;
  QLabel* pot_ = nullptr;
};

}  // namespace zv
