#pragma once
// The body of a shared place: a painted map box with a pin, the label and the coordinates; a tap opens
// the place in the web map.
#include <QWidget>
#include <optional>

#include "chat_core/chat_core.h"

namespace zv {

class CardRow;

class LocationCard : public QWidget {
  Q_OBJECT
 public:
  LocationCard(ChatMessage message, bool own, QWidget* parent = nullptr);
  void setMessage(ChatMessage message);
  CardRow* row() const { return row_; }
  // The map link of the place; none without both coordinates.
  std::optional<QUrl> link() const;
  // What a tap does: opens the link in the browser.
  void _open();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh();
  ChatMessage message_;
  bool own_;
  CardRow* row_;
};

// "-6.80000, 39.28000"; "" without both coordinates.
QString coordinatesLine(const Json& data);

}  // namespace zv
