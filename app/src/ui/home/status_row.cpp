/*
 * Turns the core's status list into a scrolling row of round tiles and rebuilds them when their
 * content or the language changes. storyTilesOf groups the items by user and puts the user's own
 * tile first; StatusRow::refresh compares that result with what it last showed and, on a
 * difference, replaces the tiles. Each tile paints itself from its entry and passes taps to the
 * callbacks refresh gave it, which open a person's statuses or add a new one. Nothing is shown
 * until refresh is first called.
 */
#include "ui/home/status_row.h"

#include <QHBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QtMath>

#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/icons.h"
#include "ui/kit/laid_text.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr qreal kStoryRing = 58;
// The avatar is 9 narrower than the ring, so 4.5 remain on each side: 2.5 of coloured rim, then 2
// of panel colour.
constexpr qreal kStoryAvatar = 49;
constexpr int kStoryTileWidth = 60;
constexpr int kStoryGap = 14;
// A tile takes half the gap on each side for its name, which may run wider than its ring.
constexpr int kStoryTileRoom = kStoryTileWidth + kStoryGap;
// Holds a tile of 86 plus the strip's margins of 6 above and 4 below, 96 in all, with 2 to spare.
constexpr int kStoryRowHeight = 98;
const QColor kStoryBlue = QColor::fromRgba(0xFF1D9BF0);

QLinearGradient storyGradient(const QRectF& box) {
  QLinearGradient g(box.topLeft(), box.bottomRight());
  g.setColorAt(0, QColor::fromRgba(0xFF7C5CFF));
  g.setColorAt(0.5, QColor::fromRgba(0xFFA855F7));
  g.setColorAt(1, QColor::fromRgba(0xFFF472B6));
  return g;
}

QString myStatusLabel() { return zv::tr("My status", "Status Yangu"); }

}  // namespace

std::vector<StoryTileEntry> storyTilesOf(const ChatCore& core) {
  std::vector<StoryTileEntry> tiles;
  bool mine = false;
  // Holds positions rather than pointers, because people may move its elements in memory as it
  // grows.
  QHash<QString, std::size_t> at;  // user id -> tile
  std::vector<StoryTileEntry> people;
  for (const Json& item : core.statuses()) {
    if (isTrue(item, "mine")) {
      // Own items make no tile here; they only decide which kind the first tile is.
      mine = true;
      continue;
    }
    // Items without a user id share the empty key and so end up in one tile.
    const QString userId = valueText(item, "user_id").value_or(QString());
    const bool unseen = !isTrue(item, "viewed");
    if (const auto found = at.constFind(userId); found != at.cend()) {
      // One unseen item is enough: a viewed item followed by an unviewed one gives false || true,
      // so the ring is fresh. Name, picture and official mark stay those of the person's first
      // item.
      people[*found].fresh = people[*found].fresh || unseen;
      continue;
    }
    StoryTileEntry tile;
    tile.userId = userId;
    tile.name = valueText(item, "name").value_or(QString());
    tile.avatarUrl = valueText(item, "avatar_url").value_or(QString());
    tile.official = isTrue(item, "official");
    // An official tile shows a fixed label, while name keeps the item's own text for the avatar
    // and for opening the viewer.
    tile.label = tile.official ? QStringLiteral("Zelvoran") : tile.name;
    tile.fresh = unseen;
    // Must come before push_back: the size is then the index the new tile will get, for example 2
    // for the third person.
    at.insert(userId, people.size());
    people.push_back(std::move(tile));
  }
  StoryTileEntry first;
  first.kind = mine ? StoryTileEntry::Kind::Mine : StoryTileEntry::Kind::AddOnly;
  first.userId = core.userId();
  first.label = myStatusLabel();
  first.name = valueText(core.me(), "name").value_or(QString());
  first.avatarUrl = valueText(core.me(), "avatar_url").value_or(QString());
  // The user's own ring has the gradient whenever there are own items, whether or not they were
  // viewed.
  first.fresh = mine;
  tiles.push_back(std::move(first));
  for (StoryTileEntry& person : people) tiles.push_back(std::move(person));
  return tiles;
}

// ---- _StoryTile ----

_StoryTile::_StoryTile(StoryTileEntry entry, std::shared_ptr<ZeloApi> api, std::function<void()> onTap,
                       std::function<void()> onBadge, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), api_(std::move(api)), onTap_(std::move(onTap)), onBadge_(std::move(onBadge)) {
  setObjectName("zvStoryTile");
  setFixedSize(kStoryTileRoom, 86);
  setCursor(Qt::PointingHandCursor);
  setToolTip(entry_.label);
  setAccessibleName(entry_.label);
  // paintEvent looks the picture up afresh each time, so a repaint is all that is needed. With
  // this as context, the connection ends with the tile.
  connect(&AvatarPictures::instance(), &AvatarPictures::settled, this, [this] { update(); });
}

QRectF _StoryTile::badgeRect() const {
  if (entry_.kind != StoryTileEntry::Kind::Mine) return {};
  // For a tile 74 wide, left is 8 and the badge runs from 47 to 71 across and from 39 to 63 down,
  // so it overhangs the ring by 5 on both sides.
  const qreal left = (width() - kStoryRing) / 2;
  return {left + kStoryRing - 19, kStoryRing - 19, 24, 24};
}

void _StoryTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF ring((width() - kStoryRing) / 2, 0, kStoryRing, kStoryRing);
  if (entry_.kind == StoryTileEntry::Kind::AddOnly) {
    QColor fill = Zv::gold();
    fill.setAlpha(30);
    p.setPen(QPen(Zv::gold(), 1.5));
    p.setBrush(fill);
    // Drawn 1 inside the ring so that the outer half of the 1.5 pen, 0.75, stays within the tile
    // and is not cut off at the top.
    p.drawEllipse(ring.adjusted(1, 1, -1, -1));
    paintIcon(p, ring, icons::plus, 22, Zv::gold());
  } else {
    // The rim: the status gradient, or plain grey once everything was seen.
    p.setPen(Qt::NoPen);
    if (entry_.fresh)
      p.setBrush(storyGradient(ring));
    else
      p.setBrush(Zv::borderStrong());
    p.drawEllipse(ring);
    p.setBrush(Zv::panel());
    p.drawEllipse(ring.adjusted(2.5, 2.5, -2.5, -2.5));
    const AvatarInfo avatar{entry_.userId, entry_.name,
                            entry_.avatarUrl.isEmpty() ? std::nullopt : std::optional<QString>(entry_.avatarUrl), api_,
                            kStoryAvatar};
    // The picture is requested in device pixels: at a ratio of 1.5, 49 becomes 73.5 and is rounded
    // up to 74.
    const int side = qMax(1, qCeil(kStoryAvatar * devicePixelRatioF()));
    paintAvatar(p, ring.center() - QPointF(kStoryAvatar / 2, kStoryAvatar / 2), avatar,
                AvatarPictures::instance().lookup(avatar, side).picture);
    if (entry_.kind == StoryTileEntry::Kind::Mine) {
      const QRectF badge = badgeRect();
      // The outline in panel colour separates the badge from the rim and avatar beneath it.
      p.setPen(QPen(Zv::panel(), 2));
      p.setBrush(Zv::gold());
      p.drawEllipse(badge);
      paintIcon(p, badge, icons::plus, 12, Zv::onBrand());
    } else if (entry_.official) {
      const QRectF badge(ring.right() - 17, ring.bottom() - 17, 20, 20);
      p.setPen(QPen(Zv::panel(), 2));
      p.setBrush(kStoryBlue);
      p.drawEllipse(badge);
      paintIcon(p, badge, icons::check, 10, Qt::white);
    }
  }
  p.setPen(Zv::muted());
  drawLaidText(p, QRectF(0, kStoryRing + 6, width(), 20), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
               zvFont(11.5), entry_.label, width());
}

void _StoryTile::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the tile cancels the tap.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  const QRectF badge = badgeRect();
  // The badge takes taps 4 beyond its edge and is tested before the tile's own tap. Without the
  // isEmpty test, the empty rectangle of other tiles would grow to 8 by 8 around the origin and
  // swallow taps in the top left corner.
  if (!badge.isEmpty() && badge.adjusted(-4, -4, 4, 4).contains(event->position())) {
    if (onBadge_) onBadge_();
    return;
  }
  if (onTap_) onTap_();
}

// ---- StatusRow ----

StatusRow::StatusRow(std::shared_ptr<ChatCore> core, std::function<void(QString, QString)> openStatus,
                     std::function<void()> addStatus, QWidget* parent)
    : QScrollArea(parent), core_(std::move(core)), openStatus_(std::move(openStatus)), addStatus_(std::move(addStatus)),
      strip_(new QWidget) {
  setObjectName("zvStatusRow");
  setFixedHeight(kStoryRowHeight);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  strip_->setAutoFillBackground(false);
  auto* line = new QHBoxLayout(strip_);
  // Half a gap here plus the half inside each tile's room makes a full gap of 14 at the ends, as
  // between tiles.
  line->setContentsMargins(kStoryGap / 2, 6, kStoryGap / 2, 4);
  line->setSpacing(0);
  // Stays the last item, since refresh inserts tiles by index before it, and so keeps a short row
  // to the left.
  line->addStretch(1);
  setWidget(strip_);
}

// Read from the strip's children, so there is no second list to keep in step; a tile given another
// parent drops out at once.
QList<_StoryTile*> StatusRow::tiles() const { return strip_->findChildren<_StoryTile*>(Qt::FindDirectChildrenOnly); }

void StatusRow::refresh() {
  std::vector<StoryTileEntry> entries = storyTilesOf(*core_);
  // An unchanged row keeps its tiles. The first call gets past this, because shown_ is empty while
  // storyTilesOf returns at least one entry.
  if (entries == shown_ && shownLanguage_ == appLanguage().value()) return;
  shown_ = entries;
  shownLanguage_ = appLanguage().value();
  auto* line = static_cast<QHBoxLayout*>(strip_->layout());
  for (_StoryTile* tile : tiles()) {
    line->removeWidget(tile);
    tile->hide();
    tile->setParent(nullptr);  // out of tiles() at once; it may be inside its own tap
    tile->deleteLater();
  }
  int at = 0;
  // The handlers capture copies of the callbacks, not the row itself, so they do not depend on its
  // lifetime.
  std::function<void()> add = addStatus_;
  for (const StoryTileEntry& entry : entries) {
    std::function<void()> onTap, onBadge;
    if (entry.kind == StoryTileEntry::Kind::AddOnly) {
      onTap = add;
    } else if (entry.kind == StoryTileEntry::Kind::Mine) {
      std::function<void(QString, QString)> open = openStatus_;
      const QString id = entry.userId;
      onTap = [open, id] {
        // The label is fetched at the tap, so the name passed on is in the language of that
        // moment.
        if (open) open(id, myStatusLabel());
      };
      onBadge = add;
    } else {
      std::function<void(QString, QString)> open = openStatus_;
      const QString id = entry.userId, name = entry.name;
      onTap = [open, id, name] {
        if (open) open(id, name);
      };
    }
    auto* tile = new _StoryTile(entry, core_->apiHandle(), std::move(onTap), std::move(onBadge), strip_);
    line->insertWidget(at++, tile);
  }
}

void StatusRow::paintEvent(QPaintEvent* event) {
  QScrollArea::paintEvent(event);
  // A scroll area's paint event belongs to its viewport, so the painter must open there. The half
  // pixel puts the line on the last row: at a height of 98 it covers 97 to 98.
  QPainter p(viewport());
  p.setPen(QPen(Zv::border(), 1));
  p.drawLine(QPointF(0, viewport()->height() - 0.5), QPointF(viewport()->width(), viewport()->height() - 0.5));
}

}  // namespace zv
