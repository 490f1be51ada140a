#pragma once
// The service's announcement above the search box: read from the bootstrap reply, hidden once the
// user closed that announcement (its id kept in the setting `announce_closed`).
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/home/home_state.h"

class QLabel;

namespace zv {

class ToolButton;

class AnnouncementBar : public QWidget {
  Q_OBJECT
 public:
  // `redraw` redraws the shell.
  AnnouncementBar(std::shared_ptr<ChatCore> core, HomeShellState& state, std::function<void()> redraw,
                  QWidget* parent = nullptr);
  // Shows or hides the bar from the engine and the state; the first call starts reading the setting.
  void refresh();
  // The close button: hides the bar at once and saves the id.
  void close();
  // The text form of the announcement's id, or none when there is no announcement.
  static std::optional<QString> idOf(const ChatCore& core);

  QLabel* titleLabel() const { return title_; }
  QLabel* bodyLabel() const { return body_; }
  ToolButton* closeButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  static QCoro::Task<> _read(QPointer<AnnouncementBar> self);
  static QCoro::Task<> _save(QString id);
  // Asks for the announcement again after the user switched language: the server gives it in the
  // language of the request, and the engine's copy was read in the one left.
  static QCoro::Task<> _readAgain(QPointer<AnnouncementBar> self);
  // The announcement shown: the one read again in the language of the moment, else the engine's.
  const std::optional<Json>& shown() const;
  static std::optional<QString> idOf(const std::optional<Json>& announcement);

  std::shared_ptr<ChatCore> core_;
  HomeShellState& state_;
  std::function<void()> redraw_;
  QLabel* title_;
  QLabel* body_;
  ToolButton* close_;
  std::optional<Json> again_;
  QString againIn_;  // the language it was read in
};

}  // namespace zv
