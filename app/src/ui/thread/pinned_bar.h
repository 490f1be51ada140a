#pragma once
// The bar of the pinned message under the conversation header: a gold pin, "Pinned message" and the
// message's one-line preview; a tap jumps to it, the cross unpins it for those who may.
#include <QWidget>

#include "chat_core/models.h"

namespace zv {

class OneLineLabel;
class ToolButton;

class PinnedBar : public QWidget {
  Q_OBJECT
 public:
  explicit PinnedBar(QWidget* parent = nullptr);
  // Reads the conversation again; takes no room when nothing is pinned or the pinned message is not
  // among the loaded ones.
  void refresh(const ChatThread& thread);
  void rebuild();
  // The shown pinned message's id; "" while the bar takes no room.
  const QString& pinnedId() const { return id_; }
  const OneLineLabel* title() const { return title_; }
  const OneLineLabel* preview() const { return preview_; }
  ToolButton* unpinButton() const { return unpin_; }

 signals:
  void tapped(const QString& messageId);
  void unpinRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString id_;
  OneLineLabel* title_;
  OneLineLabel* preview_;
  ToolButton* unpin_;
};

}  // namespace zv
