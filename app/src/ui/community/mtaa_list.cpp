#include "ui/community/mtaa_list.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

#include "app_time.h"
#include "community/jumuiya.h"
#include "community/mtaa.h"
#include "lang.h"
#include "ui/controls.h"
#include "ui/tokens.h"

namespace zv {
namespace {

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
constexpr int kMtaaBadge = 38;
constexpr int kMtaaButtonHeight = 34;
constexpr qreal kMtaaHiddenOpacity = 0.7;

QFont mtaaNameFont() { return zvFont(14.5, QFont::Bold); }
QFont mtaaLineFont() { return zvFont(12.5, QFont::DemiBold); }
QFont mtaaInfoFont() { return zvFont(12.5); }
QFont mtaaBodyFont() { return zvFont(14); }
QFont mtaaNoteFont() { return zvFont(12, QFont::DemiBold); }
QFont mtaaButtonFont() { return zvFont(13.5, QFont::DemiBold); }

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

int mtaaButtonWidth(MtaaPostList::Action action) {
  return QFontMetrics(mtaaButtonFont()).horizontalAdvance(mtaaActionLabel(action)) + 36;
}

bool mtaaFlag(const Json& post, const char* key) {
  const Json* value = member(post, key);
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

ZvIcon mtaaIconOf(const MtaaCat& cat) { return kMtaaCatIcons[&cat - &mtaaCats()[0]]; }

MtaaPostList::MtaaPostList(OnAction onAction, QWidget* parent) : QAbstractScrollArea(parent), onAction_(std::move(onAction)) {
  setObjectName("zvMtaaList");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
  verticalScrollBar()->setSingleStep(40);
  selector_ = new QLabel(viewport());
  selector_->setObjectName("zvMtaaSelectable");
  selector_->setWordWrap(true);
  selector_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  selector_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  selector_->setContentsMargins(0, 0, 0, 0);
  selector_->setFont(mtaaBodyFont());
  selector_->setAttribute(Qt::WA_TranslucentBackground);
  selector_->setCursor(Qt::IBeamCursor);
  selector_->hide();
}

void MtaaPostList::setPosts(const Json& posts) {
  tiles_.clear();
  selector_->hide();
  selectorAt_ = -1;
  hover_ = pressed_ = Hit{};
  static const Json kNoAuthor = Json::object();
  const QDateTime now = appTime().wallNow();
  if (posts.is_array()) {
    tiles_.reserve(posts.size());
    for (const Json& post : posts) {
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
      if (!tile.mine && km && km->is_number()) info << mtaaDistance(km->get<double>());
      tile.info = info.join(QStringLiteral(" · "));
      tile.body = jumuiya::_s(member(post, "body"));
      const Json* place = member(post, "place");
      if (place && place->is_string()) tile.place = jumuiya::_s(place);
      tiles_.push_back(std::move(tile));
    }
  }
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

bool MtaaPostList::actionEnabled(int index, Action action) const {
  const std::vector<Action> actions = actionsAt(index);
  if (std::find(actions.begin(), actions.end(), action) == actions.end()) return false;
  return !(action == Action::Message && messaging_);
}

void MtaaPostList::measure(int width) {
  if (width == width_ || width <= 0) {
    updateRange();
    return;
  }
  width_ = width;
  const int inner = width - 2 * kMtaaSide - 2 * kMtaaPadX;
  const int headWidth = inner - kMtaaBadge - 10;
  const QFontMetrics name(mtaaNameFont()), line(mtaaLineFont()), info(mtaaInfoFont()), body(mtaaBodyFont()),
      note(mtaaNoteFont());
  const int hiddenHeight = mtaaWrapped(note, inner, mtaaHiddenNote());
  int y = kMtaaListTop;
  for (Tile& tile : tiles_) {
    tile.top = y;
    tile.infoHeight = mtaaWrapped(info, headWidth, tile.info);
    tile.headHeight = name.height() + 2 + (tile.leader.isEmpty() ? 0 : line.height() + 2) + tile.infoHeight;
    tile.bodyHeight = mtaaWrapped(body, inner, tile.body);
    tile.hiddenHeight = tile.hidden ? hiddenHeight : 0;
    int h = kMtaaPadTop + std::max(kMtaaBadge, tile.headHeight) + kMtaaSpacing + tile.bodyHeight;
    if (!tile.place.isEmpty()) h += kMtaaSpacing + line.height();
    if (tile.hidden) h += kMtaaSpacing + tile.hiddenHeight;
    h += kMtaaSpacing + kMtaaButtonHeight + kMtaaPadBottom;
    tile.height = h;
    y += h + kMtaaGap;
  }
  total_ = tiles_.empty() ? 0 : y - kMtaaGap + kMtaaListBottom;
  updateRange();
  if (selectorAt_ >= 0) coverBody(selectorAt_);
}

void MtaaPostList::updateRange() {
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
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

QRect MtaaPostList::buttonRect(const Tile& tile, Action action) const {
  const int y = tile.top + tile.height - kMtaaPadBottom - kMtaaButtonHeight;
  int x = kMtaaSide + kMtaaPadX - 8;
  for (const Action shown : tile.mine ? std::vector<Action>{Action::Delete} : std::vector<Action>{Action::Message, Action::Report}) {
    const int w = mtaaButtonWidth(shown);
    if (shown == action) return QRect(x, y, w, kMtaaButtonHeight);
    x += w + 6;
  }
  return {};
}

int MtaaPostList::indexAt(int listY) const {
  const auto after = std::upper_bound(tiles_.begin(), tiles_.end(), listY,
                                      [](int y, const Tile& tile) { return y < tile.top; });
  if (after == tiles_.begin()) return -1;
  const int index = static_cast<int>(after - tiles_.begin()) - 1;
  const Tile& found = tile(index);
  return listY < found.top + found.height ? index : -1;
}

MtaaPostList::Hit MtaaPostList::hitAt(const QPoint& viewportPos) const {
  const QPoint at = viewportPos + QPoint(0, offset());
  const int index = indexAt(at.y());
  if (index < 0) return {};
  for (const Action action : actionsAt(index))
    if (buttonRect(tile(index), action).contains(at)) return {index, action};
  return {};
}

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
  const auto first = std::upper_bound(tiles_.begin(), tiles_.end(), top,
                                      [](int y, const Tile& tile) { return y < tile.top; });
  int index = first == tiles_.begin() ? 0 : static_cast<int>(first - tiles_.begin()) - 1;
  p.translate(0, -offset());
  for (; index < count() && tile(index).top <= bottom; ++index)
    paintTile(p, tile(index), index == selectorAt_ && selector_->isVisible());
}

void MtaaPostList::paintTile(QPainter& p, const Tile& tile, bool coverBody) const {
  const int index = static_cast<int>(&tile - tiles_.data());
  p.save();
  if (tile.hidden) p.setOpacity(kMtaaHiddenOpacity);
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
  const int headWidth = inner - kMtaaBadge - 10;
  const QFontMetrics nameMetrics(mtaaNameFont()), lineMetrics(mtaaLineFont());
  int hy = y;
  p.setFont(mtaaNameFont());
  p.setPen(Zv::text());
  p.drawText(QRect(headLeft, hy, headWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             nameMetrics.elidedText(tile.name, Qt::ElideRight, headWidth));
  hy += nameMetrics.height() + 2;
  if (!tile.leader.isEmpty()) {
    paintIcon(p, QRectF(headLeft, hy, 14, lineMetrics.height()), kMtaaListCheck, 12, Zv::ok());
    p.setFont(mtaaLineFont());
    p.setPen(Zv::ok());
    p.drawText(QRect(headLeft + 20, hy, headWidth - 20, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lineMetrics.elidedText(tile.leader, Qt::ElideRight, headWidth - 20));
    hy += lineMetrics.height() + 2;
  }
  p.setFont(mtaaInfoFont());
  p.setPen(Zv::muted());
  p.drawText(QRect(headLeft, hy, headWidth, tile.infoHeight), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, tile.info);
  y += std::max(kMtaaBadge, tile.headHeight) + kMtaaSpacing;

  if (!coverBody) {
    p.setFont(mtaaBodyFont());
    p.setPen(Zv::text());
    p.drawText(QRect(left, y, inner, tile.bodyHeight), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, tile.body);
  }
  y += tile.bodyHeight;
  if (!tile.place.isEmpty()) {
    y += kMtaaSpacing;
    paintIcon(p, QRectF(left, y, 14, lineMetrics.height()), kMtaaListPin, 12, Zv::muted());
    p.setFont(mtaaLineFont());
    p.setPen(Zv::muted());
    p.drawText(QRect(left + 20, y, inner - 20, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lineMetrics.elidedText(tile.place, Qt::ElideRight, inner - 20));
    y += lineMetrics.height();
  }
  if (tile.hidden) {
    y += kMtaaSpacing;
    p.setFont(mtaaNoteFont());
    p.setPen(Zv::bad());
    p.drawText(QRect(left, y, inner, tile.hiddenHeight), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, mtaaHiddenNote());
  }

  // The buttons, drawn as the app's compact card buttons.
  p.setFont(mtaaButtonFont());
  const QFontMetrics buttonMetrics(mtaaButtonFont());
  for (const Action action : actionsAt(index)) {
    const QRect button = buttonRect(tile, action);
    const bool enabled = actionEnabled(index, action);
    if (enabled && (hover_ == Hit{index, action})) {
      QPainterPath wash;
      wash.addRoundedRect(QRectF(button), 10, 10);
      p.fillPath(wash, Zv::hover());
    }
    QColor ink = mtaaActionInk(action);
    if (!enabled) ink.setAlphaF(ink.alphaF() * 0.4);
    const QString label = mtaaActionLabel(action);
    const int textWidth = buttonMetrics.horizontalAdvance(label);
    const int start = button.left() + (button.width() - textWidth - 20) / 2;
    paintIcon(p, QRectF(start, button.top(), 14, button.height()), mtaaActionIcon(action), 12.5, ink);
    p.setPen(ink);
    p.drawText(QRect(start + 20, button.top(), textWidth + 2, button.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
  }
  p.restore();
}

void MtaaPostList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  measure(viewport()->width());
}

void MtaaPostList::scrollContentsBy(int, int dy) {
  if (selectorAt_ >= 0 && selector_->isVisible()) selector_->move(selector_->pos() + QPoint(0, dy));
  viewport()->scroll(0, dy);
}

void MtaaPostList::coverBody(int index) {
  const Tile& covered = tile(index);
  const QRect body = bodyRect(covered).translated(0, -offset());
  QColor ink = Zv::text();
  if (covered.hidden) ink.setAlphaF(ink.alphaF() * kMtaaHiddenOpacity);
  selector_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(ink.name(QColor::HexArgb)));
  selector_->setText(covered.body);
  selector_->setGeometry(body.adjusted(0, 0, 0, 4));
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
  if (event->buttons() == Qt::NoButton) {
    const QPoint at = pos + QPoint(0, offset());
    const int index = indexAt(at.y());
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

void MtaaPostList::mouseReleaseEvent(QMouseEvent* event) {
  const Hit pressed = pressed_;
  pressed_ = Hit{};
  if (event->button() == Qt::LeftButton && pressed.index >= 0 && hitAt(event->position().toPoint()) == pressed &&
      actionEnabled(pressed.index, pressed.action)) {
    event->accept();
    const Json post = tile(pressed.index).post;
    if (onAction_) onAction_(pressed.action, post);
    return;
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void MtaaPostList::leaveEvent(QEvent* event) {
  if (hover_.index >= 0) {
    hover_ = Hit{};
    viewport()->update();
  }
  QAbstractScrollArea::leaveEvent(event);
}

}  // namespace zv
