#pragma once
// Mpira: the football matches the server lists, score predictions before kick-off, the weekly table
// of the user's friends and the chat room of each match. The screen closes with the room's
// conversation when one is opened.
#include <QHash>
#include <QPointer>
#include <QSet>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace zv {

class FilterChipZv;
class ZvPressable;
class FootballHead;

// Registers the screen under its neighbour name, so the main menu opens it.
void useFootball();

class FootballScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit FootballScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);

  struct ScoreFields {
    QPointer<QLineEdit> home, away;
  };

  const std::optional<Json>& reply() const { return reply_; }
  const QString& loadError() const { return loadError_; }
  bool showTable() const { return showTable_; }
  std::optional<qint64> busyMatch() const { return busyMatch_; }
  // How many loads have ended, with a reply or an error.
  int loads() const { return loads_; }
  // The score fields of a match, made the first time its card was drawn; empty pointers before.
  ScoreFields scoreFields(qint64 matchId) const;
  void setShowTable(bool table);
  // Takes a `football_matches` reply as the last successful load (the benchmark feeds one directly).
  void take(Json reply);
  void rebuild() override;

  QCoro::Task<> _load();
  QCoro::Task<> _predict(qint64 matchId);
  QCoro::Task<> _room(qint64 matchId);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class FootballHead;
  void _build();
  void _redraw();
  void _markBusy();
  QWidget* _matches();
  QWidget* _match(const Json& match, QWidget* parent);
  // Asks for a side's logo (0 home, 1 away); the shield stays while there is none.
  void _team(FootballHead* head, int side, const std::optional<QString>& logo);
  QWidget* _tableRows();
  ScoreFields& _fieldsOf(qint64 matchId, const Json& mine);
  void _wantLogo(const QString& address, FootballHead* head, int side);
  QCoro::Task<> _fetchLogo(QString address);

  std::shared_ptr<ChatCore> core_;
  std::optional<Json> reply_;
  QString loadError_;
  bool showTable_ = false;
  std::map<qint64, ScoreFields> scoreFields_;
  std::optional<qint64> busyMatch_;
  int loads_ = 0;
  int scrolledTo_[2] = {0, 0};  // the matches' and the table's scroll place at the last redraw

  QLabel* title_ = nullptr;
  FilterChipZv* matchesChip_ = nullptr;
  FilterChipZv* tableChip_ = nullptr;
  QVBoxLayout* holder_ = nullptr;
  QPointer<QWidget> body_;
  QPointer<QStackedWidget> tabs_;
  QLabel* footer_ = nullptr;
  std::map<qint64, std::vector<QPointer<ZvPressable>>> matchButtons_;
  struct LogoWaiter {
    QPointer<FootballHead> head;
    int side = 0;
  };
  QHash<QString, QList<LogoWaiter>> logoWaiters_;
  QSet<QString> logosFailed_;
};

}  // namespace zv
