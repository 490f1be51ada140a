#pragma once
// A community's attendance lists for its owner and leaders: the recorded meetings, taking or editing
// the attendance of one, and saving everyone's attendance as a CSV file.
#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/community/jumuiya_parts.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zv {

class BrandButton;
class ZvWindowButton;

// The members as painted checkbox rows, only those in sight drawn: the box, the name on one line and
// the title under it when there is one. A click or Space on a row flips its tick.
class JumuiyaTickList : public JumuiyaRowList {
  Q_OBJECT
 public:
  // `isTicked` answers for a member id; `onTick` is told of each flip.
  JumuiyaTickList(std::function<bool(const QString&)> isTicked, std::function<void(const QString&, bool)> onTick,
                  QWidget* parent = nullptr);
  void setMembers(const Json& members);
  QString idAt(int index) const;
  // Flips the tick of a shown member, as a click does; false when the member is not shown.
  bool flip(const QString& id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  int rowCount() const override { return int(rows_.size()); }
  // Only names are searched.
  bool rowMatches(int row, const QString& search) const override;
  int rowHeight(int row) const override;
  QString rowName(int row) const override { return rows_[std::size_t(row)].name; }
  void rowsPlaced() override;

 private:
  struct Row {
    QString id, name, title, lowered;
  };
  std::vector<Row> rows_;
  int current_ = -1;  // the shown row Space flips
  std::function<bool(const QString&)> isTicked_;
  std::function<void(const QString&, bool)> onTick_;
};

class JumuiyaMeetingsScreen : public ZvPage {
  Q_OBJECT
 public:
  JumuiyaMeetingsScreen(std::shared_ptr<ChatCore> core, Json community, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  // Opens the take screen for a meeting, or for a new list; reloads when it closes, however it closed.
  QCoro::Task<> _take(std::optional<Json> meeting);
  QCoro::Task<> _export();

  const std::optional<Json>& meetings() const { return meetings_; }
  const QString& error() const { return error_; }
  bool exporting() const { return exporting_; }
  int loads() const { return loads_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  Json community_;
  std::optional<Json> meetings_;
  QString error_;
  bool exporting_ = false;
  int loads_ = 0;
  QVBoxLayout* body_ = nullptr;
  QLabel* title_ = nullptr;
};

class JumuiyaTakeScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kNameMax = 60;
  JumuiyaTakeScreen(std::shared_ptr<ChatCore> core, Json community, std::optional<Json> meeting = std::nullopt,
                    QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  QCoro::Task<> _save();
  QCoro::Task<> _delete();
  QCoro::Task<> _pickDay();
  // Takes the members and the present ids of the list, in place of the form's loading view.
  void showMembers(const Json& members, const QStringList& present);
  void tick(const QString& id, bool on);
  void setDay(QDate day);
  // The day text, YYYY-MM-DD.
  QString _dayText() const;

  bool ready() const { return ready_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  const QStringList& present() const { return present_; }
  QDate day() const { return day_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* searchField() const { return search_; }
  JumuiyaTickList* list() const { return list_; }
  QLabel* countLabel() const { return count_; }
  BrandButton* saveButton() const { return save_; }

 private:
  void _redraw();
  void _count();
  std::shared_ptr<ChatCore> core_;
  Json community_;
  std::optional<Json> meeting_;
  bool ready_ = false;
  bool busy_ = false;
  QString error_;
  QStringList present_;     // in the order ticked
  QSet<QString> presentSet_;
  QDate day_;
  QLabel* title_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* scroll_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* dayLabel_ = nullptr;
  QLineEdit* name_ = nullptr;
  ZvWindowButton* dayButton_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* count_ = nullptr;
  JumuiyaTickList* list_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  BrandButton* save_ = nullptr;
  QWidget* deleteRow_ = nullptr;
};

}  // namespace zv
