#pragma once
// A community's members and leaders (titles, roles, removal) and attaching the user's groups and
// channels to it.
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

// The member rows as one painted list: only the rows in sight are drawn. A row holds the name and up to
// three lines under it: the title, the role, and the attendance when meetings were recorded.
class JumuiyaMemberList : public JumuiyaRowList {
  Q_OBJECT
 public:
  JumuiyaMemberList(std::function<void(Json)> onTap, QWidget* parent = nullptr);
  // Takes a `jumuiya_members` reply; the search stays.
  void setReply(const Json& reply);
  // The lines under a shown row's name.
  QStringList lines(int index) const;
  // Taps the shown row of a member id, as a click does.
  void tapMember(const QString& id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  int rowCount() const override { return int(rows_.size()); }
  // Names and titles are searched.
  bool rowMatches(int row, const QString& search) const override;
  int rowHeight(int row) const override;
  QString rowName(int row) const override { return rows_[std::size_t(row)].name; }

 private:
  struct Row {
    std::size_t index = 0;  // in members_
    QString id, name, haystack;
    QStringList lines;
    bool titled = false;
  };
  Json members_ = Json::array();
  std::vector<Row> rows_;
  std::function<void(Json)> onTap_;
};

class JumuiyaMembersScreen : public ZvPage {
  Q_OBJECT
 public:
  static constexpr int kTitleMax = 40;
  JumuiyaMembersScreen(std::shared_ptr<ChatCore> core, Json community, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _load();
  // Takes a `jumuiya_members` reply in place of the shown one.
  void showReply(Json reply);
  QCoro::Task<> _menu(Json member);
  QCoro::Task<> _title(Json member);
  QCoro::Task<> _set(Json member, QString change, std::optional<QString> title);

  const std::optional<Json>& reply() const { return reply_; }
  const QString& error() const { return error_; }
  JumuiyaMemberList* list() const { return list_; }
  QLineEdit* searchField() const { return search_; }
  int loads() const { return loads_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  Json community_;
  std::optional<Json> reply_;
  QString error_;
  int loads_ = 0;
  QLabel* title_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QLineEdit* search_ = nullptr;
  JumuiyaMemberList* list_ = nullptr;
  QLabel* errorLabel_ = nullptr;
};

class JumuiyaAttachScreen : public ZvPage {
  Q_OBJECT
 public:
  JumuiyaAttachScreen(std::shared_ptr<ChatCore> core, Json community, QWidget* parent = nullptr);
  void rebuild() override { _redraw(); }

  QCoro::Task<> _add();
  void tick(const QString& id, bool on);
  // Back: true once any chat was attached, else nothing.
  void back();

  const std::vector<ThreadPtr>& candidates() const { return list_; }
  const QStringList& chosen() const { return chosen_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }

 private:
  void _redraw();
  std::shared_ptr<ChatCore> core_;
  Json community_;
  std::vector<ThreadPtr> list_;
  QStringList chosen_;
  bool busy_ = false;
  bool attached_ = false;
  QString error_;
  QLabel* errorLabel_ = nullptr;
  BrandButton* add_ = nullptr;
};

}  // namespace zv
