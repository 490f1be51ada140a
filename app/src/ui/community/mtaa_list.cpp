/*
 * Shows board posts as one custom-painted scrolling list instead of a widget per post. A new reply
 * is turned into tiles of ready-made text, which are given guessed heights for the current width,
 * stacked from top to bottom and then measured exactly: those in sight at once, the rest in short
 * timer slices. Painting and hit-testing both search the stacked tops, so a height change must be
 * followed by a restack before either runs. Positions are kept in list coordinates and the scroll
 * offset is applied at the edges, on painting, mouse input and the rectangles handed out. A single
 * read-only text box lies over one post's body to make it selectable, and that tile then leaves
 * its own body undrawn.
 */
#include "ui/community/mtaa_list.h"

#include <QElapsedTimer>
#include <QTextEdit>
#include <QWheelEvent>
#include <QTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStaticText>
#include <algorithm>
#include <cmath>

#include "base/app_time.h"
#include "community/jumuiya.h"
#include "community/mtaa.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "base/text_lines.h"
#include "ui/kit/laid_text.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

// Indexed by a category's position in mtaaCats(), so the order and the number of entries must
// follow that table.
constexpr ZvIcon kMtaaCatIcons[7] = {{0xf0e7}, {0xf043}, {0xf3ed}, {0xf002}, {0xf0b1}, {0xf02b}, {0xf0a1}};
constexpr ZvIcon kMtaaListPin{0xf3c5};
constexpr ZvIcon kMtaaListCheck{0xf058};
constexpr ZvIcon kMtaaListBubble{0xf075, true};
constexpr ZvIcon kMtaaListFlag{0xf024, true};
constexpr ZvIcon kMtaaListBin{0xf2ed, true};

// The tile's measures: the list's side margins, the gap between tiles, the tile's padding and spacing.
constexpr int kMtaaSide = 16;
constexpr int kMtaaListTop = 4;
constexpr int kMtaaListBottom = 16;
constexpr int kMtaaGap = 10;
constexpr int kMtaaPadX = 14;
constexpr int kMtaaPadTop = 12;
constexpr int kMtaaPadBottom = 10;
constexpr int kMtaaSpacing = 6;
// Also the least height of a tile's head: a shorter block of name and info lines still takes 38
// pixels.
constexpr int kMtaaBadge = 38;
constexpr int kMtaaButtonHeight = 34;
// Applied to the whole tile in paintTile and again to the selector's ink in coverBody, so a hidden
// post's body keeps its shade when the selectable text takes over.
constexpr qreal kMtaaHiddenOpacity = 0.7;
// How long one idle slice of measuring may take, so a scroll frame is never held up for long.
constexpr qint64 kMtaaSliceNs = 1'500'000;

QFont mtaaNameFont() { return zvFont(14.5, QFont::Bold); }
QFont mtaaLineFont() { return zvFont(12.5, QFont::DemiBold); }
QFont mtaaInfoFont() { return zvFont(12.5); }
QFont mtaaBodyFont() { return zvFont(14); }
QFont mtaaNoteFont() { return zvFont(12, QFont::DemiBold); }
QFont mtaaButtonFont() { return zvFont(13.5, QFont::DemiBold); }

// The rectangle is 1 << 20 high so that the wrapped text never runs out of room, and the width is
// at least 1 even when a narrow window makes it negative. An empty text counts as one line.
int mtaaWrapped(const QFontMetrics& metrics, int width, const QString& text) {
  if (text.isEmpty()) return metrics.height();
  return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, text).height();
}

QString mtaaHiddenNote() {
  return zv::tr("Hidden after reports. The Zelvoran team will look at it.",
                "Limefichwa baada ya kuripotiwa. Timu ya Zelvoran italiangalia.");
}

ZvIcon mtaaActionIcon(MtaaPostList::Action action) {
  switch (action) {
    case MtaaPostList::Action::Message: return kMtaaListBubble;
    case MtaaPostList::Action::Report: return kMtaaListFlag;
    case MtaaPostList::Action::Delete: return kMtaaListBin;
  }
  return kMtaaListFlag;
}

// The selectable body: a wheel turn over it scrolls the board, and never zooms the text.
class BodySelector : public QTextEdit {
 public:
  using QTextEdit::QTextEdit;

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

QString mtaaActionLabel(MtaaPostList::Action action) {
  switch (action) {
    case MtaaPostList::Action::Message: return zv::tr("Message", "Tuma ujumbe");
    case MtaaPostList::Action::Report: return zv::tr("Report", "Ripoti");
    case MtaaPostList::Action::Delete: return zv::tr("Delete", "Futa");
  }
  return {};
}

QColor mtaaActionInk(MtaaPostList::Action action) {
  switch (action) {
    case MtaaPostList::Action::Message: return Zv::gold();
    case MtaaPostList::Action::Report: return Zv::muted();
    case MtaaPostList::Action::Delete: return Zv::bad();
  }
  return Zv::muted();
}

// The 36 extra pixels are a 14 pixel icon, a 6 pixel gap and 8 pixels on either side. paintTile
// centres the icon and label on the same sum, so the two must change together.
int mtaaButtonWidth(MtaaPostList::Action action) {
  return QFontMetrics(mtaaButtonFont()).horizontalAdvance(mtaaActionLabel(action)) + 36;
}

// A missing key or a value of another type counts as false; the number 1 or the text "true" does
// not set the flag.
bool mtaaFlag(const Json& post, const char* key) {
  const Json* value = member(post, key);
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

// The index comes from pointer subtraction, so cat must be an element of mtaaCats() itself; a copy
// of one would give a meaningless index.
ZvIcon mtaaIconOf(const MtaaCat& cat) { return kMtaaCatIcons[&cat - &mtaaCats()[0]]; }

MtaaPostList::MtaaPostList(OnAction onAction, QWidget* parent) : QAbstractScrollArea(parent), onAction_(std::move(onAction)) {
  setObjectName("zvMtaaList");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Without tracking, move events come only while a button is held, and neither the hover wash nor
  // the selectable body would follow the pointer.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
  verticalScrollBar()->setSingleStep(40);
  zvThinBar(verticalScrollBar());
  // A read-only text over the body under the pointer, so that it can be selected; it breaks lines as
  // the body is drawn, a word too long for the card at the card's edge.
  selector_ = new BodySelector(viewport());
  selector_->setObjectName("zvMtaaSelectable");
  selector_->setReadOnly(true);
  selector_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  selector_->setFrameShape(QFrame::NoFrame);
  selector_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  selector_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  selector_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // With the default margin the selectable text would sit a few pixels away from the drawn body
  // and jump when it takes over.
  selector_->document()->setDocumentMargin(0);
  selector_->setContentsMargins(0, 0, 0, 0);
  selector_->setFocusPolicy(Qt::NoFocus);
  selector_->setFont(mtaaBodyFont());
  selector_->setAttribute(Qt::WA_TranslucentBackground);
  selector_->viewport()->setAutoFillBackground(false);
  selector_->viewport()->setCursor(Qt::IBeamCursor);
  selector_->hide();
  // Fonts and line heights are kept here so that painting a tile builds no font metrics of its
  // own.
  fonts_.name = mtaaNameFont();
  fonts_.line = mtaaLineFont();
  fonts_.info = mtaaInfoFont();
  fonts_.body = mtaaBodyFont();
  fonts_.note = mtaaNoteFont();
  fonts_.button = mtaaButtonFont();
  fonts_.nameHeight = QFontMetrics(fonts_.name).height();
  fonts_.lineHeight = QFontMetrics(fonts_.line).height();
  fonts_.buttonHeight = QFontMetrics(fonts_.button).height();
}

// Replaces all tiles. The selector, hover and press states hold tile indexes, so they are reset
// along with the old tiles.
void MtaaPostList::setPosts(const Json& posts) {
  tiles_.clear();
  selector_->hide();
  selectorAt_ = -1;
  hover_ = pressed_ = Hit{};
  // Static, because who below is a reference and needs an object that outlives the expression
  // choosing it.
  static const Json kNoAuthor = Json::object();
  // Read once, so the ages of all posts in a reply are counted from the same moment.
  const QDateTime now = appTime().wallNow();
  // The labels are made anew with each reply and stored by the enum's value; labels_ has three
  // places, so another action needs a larger array as well as an entry here.
  for (const Action action : {Action::Message, Action::Report, Action::Delete}) {
    QStaticText& label = labels_[static_cast<int>(action)];
    label = QStaticText(mtaaActionLabel(action));
    label.setTextFormat(Qt::PlainText);
    label.prepare(QTransform(), fonts_.button);
  }
  if (posts.is_array()) {
    tiles_.reserve(posts.size());
    for (const Json& post : posts) {
      // Skipped entries get no tile, so a tile's index can be lower than the post's index in the
      // reply.
      if (!post.is_object()) continue;
      Tile tile;
      tile.post = post;
      const Json* author = member(post, "author");
      const Json& who = author && author->is_object() ? *author : kNoAuthor;
      tile.cat = &mtaaCat(jumuiya::_s(member(post, "category")));
      tile.name = jumuiya::_s(member(who, "name"));
      tile.leader = jumuiya::_s(member(who, "leader"));
      tile.mine = mtaaFlag(post, "mine");
      tile.hidden = mtaaFlag(post, "hidden");
      QStringList info{tile.cat->label()};
      const QString ago = _ago(jumuiya::_s(member(post, "at")), now);
      if (!ago.isEmpty()) info << ago;
      const Json* km = member(post, "km");
      // The distance is left out for the user's own posts and when it is not a number. A full info
      // line reads category, age and distance, with dots between.
      if (!tile.mine && km && km->is_number()) info << mtaaDistance(km->get<double>());
      tile.info = info.join(QStringLiteral(" · "));
      tile.body = jumuiya::_s(member(post, "body"));
      const Json* place = member(post, "place");
      if (place && place->is_string()) tile.place = jumuiya::_s(place);
      tiles_.push_back(std::move(tile));
    }
  }
  // Forces measure() past its early return, since the new tiles need heights even when the width
  // is unchanged.
  width_ = -1;
  measure(viewport()->width());
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void MtaaPostList::setMessaging(bool on) {
  if (messaging_ == on) return;
  messaging_ = on;
  viewport()->update();
}

std::vector<MtaaPostList::Action> MtaaPostList::actionsAt(int index) const {
  if (tile(index).mine) return {Action::Delete};
  return {Action::Message, Action::Report};
}

// False for an action the post does not offer, such as Delete on another person's post, and for
// Message while messaging_ is set. Painting, the cursor and the click all ask here, so they agree.
bool MtaaPostList::actionEnabled(int index, Action action) const {
  const std::vector<Action> actions = actionsAt(index);
  if (std::find(actions.begin(), actions.end(), action) == actions.end()) return false;
  return !(action == Action::Message && messaging_);
}

// With an unchanged width the heights still hold, but the viewport's height may have changed, so
// the scroll range is refreshed anyway.
void MtaaPostList::measure(int width) {
  if (width == width_ || width <= 0) {
    updateRange();
    return;
  }
  width_ = width;
  // Slices still queued for the previous layout compare their run with this number and stop.
  ++measureRun_;
  const int inner = width - 2 * kMtaaSide - 2 * kMtaaPadX;
  const QFontMetrics name(mtaaNameFont()), line(mtaaLineFont()), body(mtaaBodyFont()), note(mtaaNoteFont());
  hiddenHeight_ = mtaaWrapped(note, inner, mtaaHiddenNote());
  // A first guess of each body's height from its length; the tiles in sight are measured exactly now,
  // the others a slice at a time while the app is idle.
  const double perLine = std::max(1.0, inner / (body.averageCharWidth() * 1.1));
  for (Tile& tile : tiles_) {
    tile.measured = false;
    // The prepared lines were elided for the old width, so they are dropped and made again at the
    // next paint.
    tile.painted.reset();
    tile.headHeight = name.height() + 2 + (tile.leader.isEmpty() ? 0 : line.height() + 2) + line.height();
    // With 300 pixels inside and an average character of 8, perLine is about 34, so a body of 100
    // characters is guessed at 3 lines. An empty body counts as one character and gets one line.
    const int lines = static_cast<int>(std::ceil(std::max<qsizetype>(tile.body.size(), 1) / perLine));
    tile.bodyHeight = lines * body.lineSpacing();
    size(tile);
  }
  restack();
  measureInSight();
  unmeasured_ = 0;
  // The list is the timer's context object, so a pending slice is dropped when the list is
  // destroyed.
  QTimer::singleShot(0, this, [this, run = measureRun_] { measureSlice(run); });
  if (selectorAt_ >= 0) coverBody(selectorAt_);
}

// Adds up the same blocks, in the same order, as paintTile draws. A head of 40 and a body of 51,
// with no place and no note, give 12 + 40 + 6 + 51 + 6 + 34 + 10 = 159. A change in one function
// must be made in the other, or the buttons overlap the text.
void MtaaPostList::size(Tile& tile) const {
  int h = kMtaaPadTop + std::max(kMtaaBadge, tile.headHeight) + kMtaaSpacing + tile.bodyHeight;
  if (!tile.place.isEmpty()) h += kMtaaSpacing + fonts_.lineHeight;
  if (tile.hidden) h += kMtaaSpacing + hiddenHeight_;
  h += kMtaaSpacing + kMtaaButtonHeight + kMtaaPadBottom;
  tile.height = h;
}

// False means that nothing has to move: either the tile was measured before or the guess gave the
// right height. Callers restack only on true.
bool MtaaPostList::exact(Tile& tile) {
  if (tile.measured) return false;
  tile.measured = true;
  const int inner = width_ - 2 * kMtaaSide - 2 * kMtaaPadX;
  const int before = tile.height;
  // Measured as drawLaidText lays it out, so the body takes the room it is drawn in.
  const qreal laid = laidTextHeight(fonts_.body, kWrapLongWords, std::max(inner, 1), tile.body, viewport());
  tile.bodyHeight = tile.body.isEmpty() ? QFontMetrics(fonts_.body).height() : static_cast<int>(std::ceil(laid));
  size(tile);
  return tile.height != before;
}

// Gives the tiles rising tops, which the binary searches rely on. Heights of 100 and 80 give tops
// 4 and 114 and a total of 204 - 10 + 16 = 210: the gap after the last tile is replaced by the
// bottom margin.
void MtaaPostList::restack() {
  int y = kMtaaListTop;
  for (Tile& tile : tiles_) {
    tile.top = y;
    y += tile.height + kMtaaGap;
  }
  total_ = tiles_.empty() ? 0 : y - kMtaaGap + kMtaaListBottom;
  updateRange();
}

bool MtaaPostList::measureInSight() {
  if (tiles_.empty() || width_ <= 0) return false;
  // From the first tile in sight down: the top of that tile stays, what is below it may move.
  bool changed = false;
  // A changed tile is restacked at once because the next tile's top decides whether it is still in
  // sight; one that shrinks can bring further tiles into view.
  for (int index = firstFrom(offset()); index < count(); ++index) {
    Tile& shown = tiles_[static_cast<std::size_t>(index)];
    if (shown.top > offset() + viewport()->height()) break;
    if (exact(shown)) {
      changed = true;
      restack();
    }
  }
  return changed;
}

void MtaaPostList::measureSlice(quint64 run) {
  if (run != measureRun_) return;
  QElapsedTimer clock;
  clock.start();
  // The first tile in sight keeps its place on the screen while tiles above it change height.
  const int anchor = std::min(firstFrom(offset()), count() - 1);
  // How far the view starts below the anchor's top. At offset 500 and top 480 it is 20; if the
  // tiles above grow by 30, the top becomes 510 and the bar is set to 530.
  const int anchorShift = tiles_.empty() ? 0 : offset() - tile(anchor).top;
  bool changed = false;
  // The time is checked between tiles, so a single very long body can take longer than the slice.
  while (unmeasured_ < count() && clock.nsecsElapsed() < kMtaaSliceNs) {
    // exact() stands first so that it runs for each tile; after || it would be skipped once
    // changed is true.
    changed = exact(tiles_[static_cast<std::size_t>(unmeasured_)]) || changed;
    ++unmeasured_;
  }
  if (changed) {
    restack();
    // Set after restack(), because the bar clamps its value to the range and the old range may be
    // too short.
    if (anchor >= 0) verticalScrollBar()->setValue(tile(anchor).top + anchorShift);
    if (selectorAt_ >= 0 && selector_->isVisible()) coverBody(selectorAt_);
    viewport()->update();
  }
  if (unmeasured_ < count()) QTimer::singleShot(0, this, [this, run] { measureSlice(run); });
}

void MtaaPostList::updateRange() {
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  // Shrinking the range can lower the bar's value, which comes back through scrollContentsBy and
  // may measure and restack again from inside this call. Content shorter than the viewport gives a
  // range of 0.
  bar->setRange(0, std::max(0, total_ - viewport()->height()));
}

int MtaaPostList::offset() const { return verticalScrollBar()->value(); }

QRect MtaaPostList::tileRect(const Tile& tile) const {
  return QRect(kMtaaSide, tile.top, width_ - 2 * kMtaaSide, tile.height);
}

QRect MtaaPostList::bodyRect(const Tile& tile) const {
  const int y = tile.top + kMtaaPadTop + std::max(kMtaaBadge, tile.headHeight) + kMtaaSpacing;
  return QRect(kMtaaSide + kMtaaPadX, y, width_ - 2 * kMtaaSide - 2 * kMtaaPadX, tile.bodyHeight);
}

// Walks the buttons from the left, so the order here must be that of actionsAt. An action the post
// does not offer gives an empty rectangle, which contains no point.
QRect MtaaPostList::buttonRect(const Tile& tile, Action action) const {
  const int y = tile.top + tile.height - kMtaaPadBottom - kMtaaButtonHeight;
  // Starts 8 pixels to the left of the text edge to make up for the button's inner margin, so the
  // first icon lines up with the body.
  int x = kMtaaSide + kMtaaPadX - 8;
  for (const Action shown : tile.mine ? std::vector<Action>{Action::Delete} : std::vector<Action>{Action::Message, Action::Report}) {
    const int w = mtaaButtonWidth(shown);
    if (shown == action) return QRect(x, y, w, kMtaaButtonHeight);
    x += w + 6;
  }
  return {};
}

// Finds the first tile starting below listY and steps back one. With tiles at 4 and 114, the first
// 100 high, 50 gives index 0, while 108 lies in the gap and gives -1.
int MtaaPostList::indexAt(int listY) const {
  const auto after = std::upper_bound(tiles_.begin(), tiles_.end(), listY,
                                      [](int y, const Tile& tile) { return y < tile.top; });
  if (after == tiles_.begin()) return -1;
  const int index = static_cast<int>(after - tiles_.begin()) - 1;
  const Tile& found = tile(index);
  return listY < found.top + found.height ? index : -1;
}

// Unlike indexAt, a position in the gap gives the tile after it: 108 in that example gives 1. Past
// the last tile the result is count(), so callers must check it before using it as an index.
int MtaaPostList::firstFrom(int listY) const {
  const auto after = std::upper_bound(tiles_.begin(), tiles_.end(), listY,
                                      [](int y, const Tile& tile) { return y < tile.top; });
  if (after == tiles_.begin()) return 0;
  const int index = static_cast<int>(after - tiles_.begin()) - 1;
  return listY < tile(index).top + tile(index).height ? index : index + 1;
}

// Reports a button that is switched off too; callers ask actionEnabled before acting on the hit.
MtaaPostList::Hit MtaaPostList::hitAt(const QPoint& viewportPos) const {
  const QPoint at = viewportPos + QPoint(0, offset());
  const int index = indexAt(at.y());
  if (index < 0) return {};
  for (const Action action : actionsAt(index))
    if (buttonRect(tile(index), action).contains(at)) return {index, action};
  return {};
}

// Moves the list no further than needed: a tile above the view goes to its top edge, one below to
// its bottom edge. As QRect::bottom() is the last row inside, a bottom of 699 in a 400 pixel
// viewport gives 699 - 400 + 1 = 300.
void MtaaPostList::scrollToPost(int index) {
  if (index < 0 || index >= count()) return;
  const QRect box = tileRect(tile(index));
  QScrollBar* bar = verticalScrollBar();
  if (box.top() < bar->value()) bar->setValue(box.top());
  else if (box.bottom() > bar->value() + viewport()->height()) bar->setValue(box.bottom() - viewport()->height() + 1);
}

QRect MtaaPostList::actionRect(int index, Action action) const {
  if (index < 0 || index >= count()) return {};
  return buttonRect(tile(index), action).translated(0, -offset());
}

QRect MtaaPostList::bodyRectAt(int index) const {
  if (index < 0 || index >= count()) return {};
  return bodyRect(tile(index)).translated(0, -offset());
}

void MtaaPostList::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const QRect dirty = event->rect();
  const int top = offset() + dirty.top(), bottom = offset() + dirty.bottom();
  // Starts at the last tile whose top is at or above the dirty area, since that tile may reach
  // down into it.
  const auto first = std::upper_bound(tiles_.begin(), tiles_.end(), top,
                                      [](int y, const Tile& tile) { return y < tile.top; });
  int index = first == tiles_.begin() ? 0 : static_cast<int>(first - tiles_.begin()) - 1;
  p.translate(0, -offset());
  for (; index < count() && tile(index).top <= bottom; ++index)
    paintTile(p, tile(index), index == selectorAt_ && selector_->isVisible());
}

// Fills the tile's cache on first use, which is why painted is mutable. The widths come from
// width_, so measure() must clear the cache when that changes.
MtaaPostList::Painted& MtaaPostList::paintedOf(const Tile& tile) const {
  if (tile.painted) return *tile.painted;
  // The one-line texts laid out once for the measured width, so a scroll frame only draws glyphs; the
  // body is kept laid out by drawLaidText.
  auto made = std::make_shared<Painted>();
  const int inner = width_ - 2 * kMtaaSide - 2 * kMtaaPadX;
  const int headWidth = inner - kMtaaBadge - 10;
  const auto line = [](const QFont& font, const QString& text, int width) {
    QStaticText out(QFontMetrics(font).elidedText(oneLine(text), Qt::ElideRight, width));
    out.setTextFormat(Qt::PlainText);
    out.prepare(QTransform(), font);
    return out;
  };
  made->name = line(fonts_.name, tile.name, headWidth);
  // The 20 pixels are the 14 pixel icon and 6 pixel gap that paintTile leaves before this text, as
  // also for the place line.
  if (!tile.leader.isEmpty()) made->leader = line(fonts_.line, tile.leader, headWidth - 20);
  made->info = line(fonts_.info, tile.info, headWidth);
  if (!tile.place.isEmpty()) made->place = line(fonts_.line, tile.place, inner - 20);
  tile.painted = made;
  return *made;
}

void MtaaPostList::paintTile(QPainter& p, const Tile& tile, bool coverBody) const {
  // Derived from the tile's address, so the tile passed in must be the element inside tiles_, not
  // a copy.
  const int index = static_cast<int>(&tile - tiles_.data());
  const Painted& texts = paintedOf(tile);
  p.save();
  if (tile.hidden) p.setOpacity(kMtaaHiddenOpacity);
  // The half pixel inset puts the one pixel border on pixel centres, which keeps straight edges
  // sharp and inside the tile.
  const QRectF box = QRectF(tileRect(tile)).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, 14, 14);
  p.fillPath(path, Zv::surface());
  p.setPen(QPen(Zv::border(), 1));
  p.drawPath(path);

  const int left = kMtaaSide + kMtaaPadX;
  const int inner = width_ - 2 * kMtaaSide - 2 * kMtaaPadX;
  int y = tile.top + kMtaaPadTop;
  // The badge, then the author, the leader line and the info line beside it.
  const QRectF badge(left, y, kMtaaBadge, kMtaaBadge);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(tile.cat->colour));
  p.drawEllipse(badge);
  paintIcon(p, badge, mtaaIconOf(*tile.cat), 15, Qt::white);
  const int headLeft = left + kMtaaBadge + 10;
  const int lineHeight = fonts_.lineHeight;
  int hy = y;
  p.setFont(fonts_.name);
  p.setPen(Zv::text());
  p.drawStaticText(headLeft, hy, texts.name);
  hy += fonts_.nameHeight + 2;
  if (!tile.leader.isEmpty()) {
    paintIcon(p, QRectF(headLeft, hy, 14, lineHeight), kMtaaListCheck, 12, Zv::ok());
    p.setFont(fonts_.line);
    p.setPen(Zv::ok());
    p.drawStaticText(headLeft + 20, hy, texts.leader);
    hy += lineHeight + 2;
  }
  p.setFont(fonts_.info);
  p.setPen(Zv::muted());
  p.drawStaticText(headLeft, hy, texts.info);
  y += std::max(kMtaaBadge, tile.headHeight) + kMtaaSpacing;

  // The selector's background is transparent, so drawing the body here as well would put the same
  // text down twice.
  if (!coverBody) {
    // Wrapped, a word too long for the card broken at its edge, and broken at the writer's line breaks,
    // as the body was measured.
    p.setPen(Zv::text());
    drawLaidText(p, QRectF(left, y, inner, tile.bodyHeight), Qt::AlignLeft | Qt::AlignTop | kWrapLongWords,
                 fonts_.body, tile.body);
  }
  y += tile.bodyHeight;
  if (!tile.place.isEmpty()) {
    y += kMtaaSpacing;
    paintIcon(p, QRectF(left, y, 14, lineHeight), kMtaaListPin, 12, Zv::muted());
    p.setFont(fonts_.line);
    p.setPen(Zv::muted());
    p.drawStaticText(left + 20, y, texts.place);
    y += lineHeight;
  }
  if (tile.hidden) {
    y += kMtaaSpacing;
    p.setFont(fonts_.note);
    p.setPen(Zv::bad());
    // One note is shared by all hidden tiles and laid out again only when the inner width differs
    // from the last one used.
    if (hiddenNote_.textWidth() != inner) {
      hiddenNote_ = QStaticText(mtaaHiddenNote());
      hiddenNote_.setTextFormat(Qt::PlainText);
      hiddenNote_.setTextWidth(inner);
    }
    p.drawStaticText(left, y, hiddenNote_);
  }

  // The buttons, drawn as the app's compact card buttons.
  p.setFont(fonts_.button);
  for (const Action action : actionsAt(index)) {
    const QRect button = buttonRect(tile, action);
    const bool enabled = actionEnabled(index, action);
    if (enabled && (hover_ == Hit{index, action})) {
      QPainterPath wash;
      wash.addRoundedRect(QRectF(button), 10, 10);
      p.fillPath(wash, Zv::hover());
    }
    QColor ink = mtaaActionInk(action);
    // Scales the ink's own alpha, so an ink that is already translucent fades in proportion.
    if (!enabled) ink.setAlphaF(ink.alphaF() * 0.4);
    const QStaticText& label = labels_[static_cast<int>(action)];
    const int textWidth = static_cast<int>(label.size().width());
    const int start = button.left() + (button.width() - textWidth - 20) / 2;
    paintIcon(p, QRectF(start, button.top(), 14, button.height()), mtaaActionIcon(action), 12.5, ink);
    p.setPen(ink);
    p.drawStaticText(start + 20, button.top() + (button.height() - fonts_.buttonHeight) / 2, label);
  }
  p.restore();
}

void MtaaPostList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  measure(viewport()->width());
}

// When measuring changed a height, tiles below have moved by other amounts than dy, so shifting
// the old pixels would leave them wrong; the selector is placed again and everything is repainted.
void MtaaPostList::scrollContentsBy(int, int dy) {
  if (measureInSight()) {
    if (selectorAt_ >= 0 && selector_->isVisible()) coverBody(selectorAt_);
    viewport()->update();
    return;
  }
  // Scrolling the viewport moves its children too: the selectable text stays on its own post's body.
  viewport()->scroll(0, dy);
}

// Also called for the post already covered, to follow a new position or size. The text is then not
// set again, which keeps the user's selection.
void MtaaPostList::coverBody(int index) {
  const Tile& covered = tile(index);
  const QRect body = bodyRect(covered).translated(0, -offset());
  QColor ink = Zv::text();
  if (covered.hidden) ink.setAlphaF(ink.alphaF() * kMtaaHiddenOpacity);
  // None of the look's border and padding of text boxes: the text lies where the body is drawn.
  selector_->setStyleSheet(
      QStringLiteral("QTextEdit { color: %1; background: transparent; border: none; border-radius: 0; padding: 0; }")
          .arg(ink.name(QColor::HexArgb)));
  // Each kind of line break starts a line, as in the drawn body.
  if (selectorAt_ != index) selector_->setPlainText(covered.body);
  selector_->setGeometry(body.adjusted(0, 0, 0, 4));
  // Taken before selectorAt_ changes. The repaint draws the body of the tile just left and removes
  // that of the tile now covered.
  const bool moved = selectorAt_ != index;
  selectorAt_ = index;
  selector_->show();
  if (moved) viewport()->update();
}

void MtaaPostList::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const Hit hit = hitAt(pos);
  if (!(hit == hover_)) {
    hover_ = hit;
    viewport()->setCursor(hit.index >= 0 && actionEnabled(hit.index, hit.action) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
  }
  // Not while a button is held, so a drag that started elsewhere does not move the selectable text
  // to another post.
  if (event->buttons() == Qt::NoButton) {
    const QPoint at = pos + QPoint(0, offset());
    const int index = indexAt(at.y());
    // Nothing here hides the selector when the pointer leaves a body; it stays, with its
    // selection, until another body is entered or setPosts runs.
    if (index >= 0 && index != selectorAt_ && bodyRect(tile(index)).contains(at)) coverBody(index);
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void MtaaPostList::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = hitAt(event->position().toPoint());
    if (pressed_.index >= 0) {
      event->accept();
      return;
    }
  }
  QAbstractScrollArea::mousePressEvent(event);
}

// A click counts only when the release falls on the same button of the same post as the press, and
// that button is enabled at that moment. Sliding off before letting go cancels it.
void MtaaPostList::mouseReleaseEvent(QMouseEvent* event) {
  const Hit pressed = pressed_;
  pressed_ = Hit{};
  if (event->button() == Qt::LeftButton && pressed.index >= 0 && hitAt(event->position().toPoint()) == pressed &&
      actionEnabled(pressed.index, pressed.action)) {
    event->accept();
    // Copied, because the handler may call setPosts, which clears the tiles and would leave a
    // reference dangling.
    const Json post = tile(pressed.index).post;
    if (onAction_) onAction_(pressed.action, post);
    return;
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void MtaaPostList::leaveEvent(QEvent* event) {
  // Repaints only when a button was under the pointer, since the hover wash is the only drawing
  // that depends on it.
  if (hover_.index >= 0) {
    hover_ = Hit{};
    viewport()->update();
  }
  QAbstractScrollArea::leaveEvent(event);
}

}  // namespace zv
