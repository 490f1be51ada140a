#pragma once
// The row of status tiles above the chat list of the chats tab: "My status" first, then one tile per
// person with current items, in the order each person first appears in the engine's status list.
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "chat_core/chat_core.h"

namespace zv {

// What one tile shows.
struct StoryTileEntry {
  enum class Kind { AddOnly, Mine, Person };
  Kind kind = Kind::Person;
  QString userId;
  QString label;     // under the tile
  QString name;      // the avatar's name, and the name the viewer opens with
  QString avatarUrl;
  bool fresh = false;     // an item not yet viewed: the gradient ring
  bool official = false;  // the blue verified badge
  bool operator==(const StoryTileEntry&) const = default;
};

// The tiles of the engine's status list, "My status" first.
std::vector<StoryTileEntry> storyTilesOf(const ChatCore& core);

class _StoryTile : public QWidget {
  Q_OBJECT
 public:
  _StoryTile(StoryTileEntry entry, std::shared_ptr<ZeloApi> api, std::function<void()> onTap,
             std::function<void()> onBadge, QWidget* parent = nullptr);
  const StoryTileEntry& entry() const { return entry_; }
  // The plus badge of "My status" with own items, in tile coordinates (empty otherwise).
  QRectF badgeRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  StoryTileEntry entry_;
  std::shared_ptr<ZeloApi> api_;
  std::function<void()> onTap_;
  std::function<void()> onBadge_;
};

class StatusRow : public QScrollArea {
  Q_OBJECT
 public:
  // `openStatus` gets the user id and the name to show; `addStatus` opens the composer.
  StatusRow(std::shared_ptr<ChatCore> core, std::function<void(QString, QString)> openStatus,
            std::function<void()> addStatus, QWidget* parent = nullptr);
  // Draws the tiles again when what they show changed.
  void refresh();
  QList<_StoryTile*> tiles() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<ChatCore> core_;
  std::function<void(QString, QString)> openStatus_;
  std::function<void()> addStatus_;
  QWidget* strip_;
  std::vector<StoryTileEntry> shown_;
  QString shownLanguage_;
};

}  // namespace zv
