#pragma once
// The Mtaa board's posts as one painted list: each tile is measured once per width and only the tiles
// in sight are drawn. The tile's buttons are hit-tested; one selectable label is laid over the body of
// the tile under the pointer, so a post's text can still be selected and copied.
#include <QAbstractScrollArea>
#include <QStaticText>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "net/json.h"
#include "ui/kit/icons.h"

class QTextEdit;

namespace zv {

struct MtaaCat;

// The icon of a category.
ZvIcon mtaaIconOf(const MtaaCat& cat);

class MtaaPostList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum class Action { Message, Report, Delete };
  using OnAction = std::function<void(Action, const Json& post)>;

  explicit MtaaPostList(OnAction onAction, QWidget* parent = nullptr);
  // The posts of a reply, in its order; the texts are made here (time-ago against the app's clock).
  void setPosts(const Json& posts);
  // While an author is being messaged every "Message" button is off.
  void setMessaging(bool on);

  int count() const { return static_cast<int>(tiles_.size()); }
  const Json& postAt(int index) const { return tiles_[static_cast<std::size_t>(index)].post; }
  QString nameAt(int index) const { return tile(index).name; }
  QString leaderAt(int index) const { return tile(index).leader; }
  QString infoAt(int index) const { return tile(index).info; }
  QString bodyAt(int index) const { return tile(index).body; }
  QString placeAt(int index) const { return tile(index).place; }
  bool hiddenAt(int index) const { return tile(index).hidden; }
  std::vector<Action> actionsAt(int index) const;
  bool actionEnabled(int index, Action action) const;
  // Brings a post into sight; the place of one of its buttons in the viewport (empty when it has none).
  void scrollToPost(int index);
  QRect actionRect(int index, Action action) const;
  QRect bodyRectAt(int index) const;
  // The text laid over the body under the pointer, and the post it covers (-1: none).
  QTextEdit* selector() const { return selector_; }
  int selectorPost() const { return selectorAt_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Painted {
    QStaticText name, leader, info, place;
  };
  struct Tile {
    Json post;
    const MtaaCat* cat = nullptr;
    QString name, leader, info, body, place;
    bool mine = false, hidden = false;
    int top = 0, height = 0;  // in the list, at the measured width
    int headHeight = 0, bodyHeight = 0;
    bool measured = false;  // the body's height is exact, not guessed from its length
    mutable std::shared_ptr<Painted> painted;  // laid out at the measured width when first drawn
  };
  struct Hit {
    int index = -1;
    Action action = Action::Report;
    bool operator==(const Hit&) const = default;
  };

  const Tile& tile(int index) const { return tiles_[static_cast<std::size_t>(index)]; }
  // Lays the tiles out at a width: guessed heights, exact ones for the tiles in sight.
  void measure(int width);
  void size(Tile& tile) const;
  // Measures a tile's body; true when its height changed.
  bool exact(Tile& tile);
  void restack();
  bool measureInSight();
  void measureSlice(quint64 run);
  void updateRange();
  int offset() const;
  // Tile rects in list coordinates.
  QRect tileRect(const Tile& tile) const;
  QRect bodyRect(const Tile& tile) const;
  QRect buttonRect(const Tile& tile, Action action) const;
  int indexAt(int listY) const;
  // The first tile that reaches down to listY or below it (count() when none).
  int firstFrom(int listY) const;
  Hit hitAt(const QPoint& viewportPos) const;
  Painted& paintedOf(const Tile& tile) const;
  void paintTile(QPainter& p, const Tile& tile, bool coverBody) const;
  void coverBody(int index);

  OnAction onAction_;
  std::vector<Tile> tiles_;
  int width_ = -1;  // the width the tiles were measured at
  int total_ = 0;
  int hiddenHeight_ = 0;
  struct Fonts {
    QFont name, line, info, body, note, button;
    int nameHeight = 0, lineHeight = 0, buttonHeight = 0;
  } fonts_;
  QStaticText labels_[3];
  mutable QStaticText hiddenNote_;
  quint64 measureRun_ = 0;
  int unmeasured_ = 0;  // tiles before this one are measured exactly (by the idle slices)
  bool messaging_ = false;
  Hit hover_, pressed_;
  QTextEdit* selector_ = nullptr;
  int selectorAt_ = -1;
};

}  // namespace zv
