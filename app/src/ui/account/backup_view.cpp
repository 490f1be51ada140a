/*
 * Paints an opened backup without a widget per row: a page listing its chats, or a page with one
 * chat's messages. The chat view gives each message a guessed height and keeps the heights in a
 * Fenwick tree, which turns a scroll offset into a row and back in logarithmic time. Resizing and
 * scrolling both end in settle(), which measures the rows near the viewport, corrects the tree and
 * returns to the anchor before the scroll bar is set. measure() and paintEvent() must use the same
 * fonts, widths and paddings. Model, delegate, view and pages share one read-only contents object.
 */
#include "ui/account/backup_view.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/dates.h"
#include "base/lang.h"
#include "ui/account/account_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"

namespace zv {
// Named, not anonymous: unity builds put several files into one unit.
namespace backup_view_local {

constexpr ZvIcon kTowerIcon{0xf519};
constexpr ZvIcon kChevronIcon{0xf054};

constexpr double kListEdge = 12;      // above the first row and below the last
constexpr double kBubbleSide = 12;      // between a bubble and the side of the view
// Part of each row's height, below the bubble, so the heights add up to the content with nothing
// between rows.
constexpr double kRowGap = 6;        // between rows
// Padding included: the text itself gets at most 300 - 2 * 12 = 276.
constexpr double kBubbleMax = 300;
constexpr double kBubblePadX = 12;
constexpr double kBubblePadY = 8;
constexpr double kSystemMargin = 40;
constexpr double kSystemPad = 6;
constexpr int kChatRowHeight = 66;

// estimate(), measure() and paintEvent() all take their fonts from these four, so that a painted
// row fits the height measured for it.
QFont fromFont() { return zvFont(12, QFont::Bold); }
QFont bodyFont() { return zvFont(14.5); }
QFont timeFont() { return zvFont(11); }
QFont systemFont() { return zvFont(12); }

// A message text laid out in lines no wider than `width`: words wrap, and a word longer than a line
// breaks anywhere.
struct TextBox {
  double height = 0;
  double width = 0;
};

// Leaves the lines placed inside `layout`, so a caller can draw it straight after. The returned
// width is that of the widest line, often less than the width allowed; bubbles shrink to it.
TextBox layOutText(QTextLayout& layout, double width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  TextBox out;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, out.height));
    out.height += line.height();
    out.width = std::max(out.width, line.naturalTextWidth());
  }
  layout.endLayout();
  return out;
}

// QTextLayout does not start a new line at a newline character but does at a Unicode line
// separator; without this swap a message of several lines would run together.
QString shown(QString text) {
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

QString countText(qsizetype count) {
  return zv::tr(QString::number(count) + QStringLiteral(" messages"), QStringLiteral("Jumbe ") + QString::number(count));
}

// The chats of the backup, painted rows over a plain model.
class ChatsModel : public QAbstractListModel {
 public:
  explicit ChatsModel(std::shared_ptr<const BackupContents> contents, QObject* parent)
      : QAbstractListModel(parent), contents_(std::move(contents)) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(contents_->chats.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount({})) return {};
    const BackupChat& chat = contents_->chats[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return chat.name;
    return {};
  }

 private:
  std::shared_ptr<const BackupContents> contents_;
};

class ChatRowDelegate : public QStyledItemDelegate {
 public:
  ChatRowDelegate(std::shared_ptr<const BackupContents> contents, QObject* parent)
      : QStyledItemDelegate(parent), contents_(std::move(contents)) {}

  // The same height for each row, which the list's uniform item sizes count on.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), kChatRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const BackupChat& chat = contents_->chats[std::size_t(index.row())];
    const QRectF box = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) p->fillRect(box, Zv::hover());
    // A circle of 40, 16 from the left edge. Texts begin 12 after it, so in a row 360 wide they
    // run from 68 to 320.
    const QRectF badge(box.left() + 16, box.center().y() - 20, 40, 40);
    QPainterPath circle;
    circle.addEllipse(badge);
    p->fillPath(circle, Zv::surface2());
    // Any kind other than group or channel, also an unknown one, gets the single-user icon.
    const ZvIcon icon = chat.kind == u"group"     ? icons::users
                        : chat.kind == u"channel" ? kTowerIcon
                                                  : icons::user;
    paintIcon(*p, badge, icon, 16, Zv::gold());
    const double left = badge.right() + 12;
    const double right = box.right() - 40;
    p->setFont(zvFont(15, QFont::DemiBold));
    p->setPen(Zv::text());
    const QFontMetricsF nameMetrics(p->font());
    p->drawText(QRectF(left, box.top() + 12, right - left, 22), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                nameMetrics.elidedText(oneLine(chat.name), Qt::ElideRight, right - left));
    p->setFont(zvFont(13));
    p->setPen(Zv::muted());
    p->drawText(QRectF(left, box.top() + 34, right - left, 20), Qt::AlignLeft | Qt::AlignVCenter,
                countText(qsizetype(chat.messages.size())));
    paintIcon(*p, QRectF(box.right() - 36, box.top(), 20, box.height()), kChevronIcon, 13, Zv::dim());
    p->restore();
  }

 private:
  std::shared_ptr<const BackupContents> contents_;
};

QLabel* plainLabel(const QFont& font, QWidget* parent) {
  QLabel* label = accountLabel(parent, font);
  return label;
}

}  // namespace backup_view_local
using namespace backup_view_local;

QString backupTimeText(const QString& iso) {
  const std::optional<QDateTime> parsed = parseIso(iso);
  // An empty result lets callers go on: a message with an unreadable time is painted with a blank
  // time line.
  if (!parsed || !parsed->isValid()) return {};
  const QDateTime local = parsed->toLocalTime();
  const QDate day = local.date();
  return QStringLiteral("%1/%2/%3 ").arg(day.day()).arg(day.month()).arg(day.year()) + clock(local);
}

// ---- row heights ----

void RowHeights::reset(std::vector<double> heights) {
  heights_ = std::move(heights);
  const std::size_t n = heights_.size();
  // Index 0 stays unused: node i holds the sum of a block of rows that ends with row i - 1, as
  // long as the lowest set bit of i. Heights 10, 20, 30, 40 give nodes 10, 30, 30, 100.
  tree_.assign(n + 1, 0);
  total_ = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += heights_[i - 1];
    total_ += heights_[i - 1];
    // i & (~i + 1) is the lowest set bit of i; adding it gives the next node that covers this one,
    // as 6 + 2 = 8. Each node is complete when its turn comes, so one pass builds the tree.
    const std::size_t up = i + (i & (~i + 1));
    if (up <= n) tree_[up] += tree_[i];
  }
}

// Adds the difference to the nodes that cover the row: in a tree of four, row 1 changes nodes 2
// and 4. The row must exist.
void RowHeights::set(std::size_t row, double height) {
  const double change = height - heights_[row];
  if (change == 0) return;
  heights_[row] = height;
  total_ += change;
  for (std::size_t i = row + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += change;
}

double RowHeights::top(std::size_t row) const {
  double sum = 0;
  // Drops the lowest set bit each time: for row 3 it adds node 3 (row 2) and node 2 (rows 0 and
  // 1). A row past the end gives the total.
  for (std::size_t i = std::min(row, heights_.size()); i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

// Goes down from the largest power of two within n, skipping each block that ends at or before y.
// With heights 10, 20, 30, 40 and y = 35, node 4 (100) is too big, node 2 (30) is skipped with 5
// left, node 3 (30) is too big, so the answer is row 2.
std::size_t RowHeights::rowAt(double y) const {
  const std::size_t n = heights_.size();
  if (n == 0 || y <= 0) return 0;
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  std::size_t pos = 0;
  double left = y;
  for (; step > 0; step /= 2) {
    // Equality counts as past the block, so a y on the border belongs to the row below it.
    if (pos + step <= n && tree_[pos + step] <= left) {
      pos += step;
      left -= tree_[pos];
    }
  }
  // A y at or past the total skips all the rows and would give n.
  return std::min(pos, n - 1);
}

// ---- the messages of one chat ----

BackupChatView::BackupChatView(std::shared_ptr<const BackupContents> contents, int chat, QWidget* parent)
    : QAbstractScrollArea(parent), contents_(std::move(contents)), chat_(chat) {
  setObjectName("zvBackupChatView");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(40);
  // The chat index must be valid here; BackupViewScreen checks it before making this view.
  const std::size_t count = contents_->chats[std::size_t(chat_)].messages.size();
  isMeasured_.assign(count, false);
  std::vector<double> guesses(count);
  // No width is known yet, so these guesses use the fallback in estimate(); the first settle()
  // replaces them.
  for (std::size_t i = 0; i < count; ++i) guesses[i] = estimate(int(i));
  heights_.reset(std::move(guesses));
}

const BackupLine& BackupChatView::line(int row) const {
  return contents_->chats[std::size_t(chat_)].messages[std::size_t(row)];
}

double BackupChatView::viewportHeight() const { return viewport()->height(); }

// A guess from the text's length; the row is measured once it comes near the viewport.
double BackupChatView::estimate(int row) const {
  static const QFontMetricsF body(bodyFont()), from(fromFont()), time(timeFont()), system(systemFont());
  const BackupLine& l = line(row);
  const double width = width_ > 0 ? width_ : 400;
  // A message without a sender is a system line: centred text with no bubble, name or time.
  if (!l.from) {
    const double room = std::max(40.0, width - 2 * kSystemMargin);
    const double lines = std::max(1.0, std::ceil(l.text.size() * system.averageCharWidth() / room));
    return lines * system.lineSpacing() + 2 * kSystemPad + kRowGap;
  }
  // At a width of 400 this is min(300, 376) - 24 = 276; 100 characters averaging 8 wide then count
  // as ceil(800 / 276) = 3 lines. The floor of 40 keeps a very narrow view from giving a zero or
  // negative width.
  const double room = std::max(40.0, std::min(kBubbleMax, width - 2 * kBubbleSide) - 2 * kBubblePadX);
  const double lines = l.text.isEmpty() ? 0 : std::max(1.0, std::ceil(l.text.size() * body.averageCharWidth() / room));
  return 2 * kBubblePadY + from.height() + 2 + lines * body.lineSpacing() + 4 + time.height() + kRowGap;
}

// Adds up what paintEvent() draws, top to bottom: padding, name, 2, text, 4, time, padding, row
// gap. A change to one needs the same change in the other, or texts overlap or leave the bubble.
double BackupChatView::measure(int row) const {
  const BackupLine& l = line(row);
  const double width = viewport()->width();
  if (!l.from) {
    QTextLayout layout(shown(l.text), systemFont());
    return std::ceil(layOutText(layout, std::max(40.0, width - 2 * kSystemMargin)).height) + 2 * kSystemPad + kRowGap;
  }
  const double room = std::max(40.0, std::min(kBubbleMax, width - 2 * kBubbleSide) - 2 * kBubblePadX);
  double text = 0;
  if (!l.text.isEmpty()) {
    QTextLayout layout(shown(l.text), bodyFont());
    text = layOutText(layout, room).height;
  }
  return std::ceil(2 * kBubblePadY + QFontMetricsF(fromFont()).height() + 2 + text + 4 + QFontMetricsF(timeFont()).height()) +
         kRowGap;
}

void BackupChatView::settle() {
  const int width = viewport()->width();
  if (width != width_) {
    // Every height depends on the width: guesses again, measured as they come into sight.
    width_ = width;
    std::vector<double> guesses(heights_.size());
    for (std::size_t i = 0; i < guesses.size(); ++i) guesses[i] = estimate(int(i));
    heights_.reset(std::move(guesses));
    isMeasured_.assign(heights_.size(), false);
    measured_ = 0;
  }
  const double screen = viewportHeight();
  // Measured heights move the rows, which can bring unmeasured ones into the zone, so look again
  // until a pass changes nothing. The limit of four keeps the work bounded; rows still unmeasured
  // then wait for the next call.
  for (int pass = 0; pass < 4 && heights_.size() > 0; ++pass) {
    keepAnchor();
    // From half a screen above the viewport to half a screen below, so that a short scroll meets
    // rows already measured. kListEdge is taken off because row positions start below the top
    // margin.
    const std::size_t first = heights_.rowAt(top_ - kListEdge - screen / 2);
    const std::size_t last = heights_.rowAt(top_ - kListEdge + screen * 1.5);
    bool changed = false;
    for (std::size_t row = first; row <= last; ++row) {
      if (isMeasured_[row]) continue;
      isMeasured_[row] = true;
      ++measured_;
      const double height = measure(int(row));
      if (height != heights_.at(row)) {
        heights_.set(row, height);
        changed = true;
      }
    }
    if (!changed) break;
  }
  // The last pass may have changed heights after its own anchoring.
  keepAnchor();
  syncBar();
}

// Puts top_ where the anchor says: at the bottom, or the anchor row at its offset.
void BackupChatView::keepAnchor() {
  const double content = heights_.total() + 2 * kListEdge;
  const double most = std::max(0.0, content - viewportHeight());
  if (stickBottom_)
    top_ = most;
  else
    top_ = std::clamp(kListEdge + heights_.top(std::size_t(anchorRow_)) + anchorOffset_, 0.0, most);
}

void BackupChatView::syncBar() {
  const double content = heights_.total() + 2 * kListEdge;
  const int most = int(std::ceil(std::max(0.0, content - viewportHeight())));
  // Setting range or value can make Qt call scrollContentsBy(), which would take the rounded value
  // for a move by the reader, overwrite the anchor and call settle() again.
  syncing_ = true;
  verticalScrollBar()->setRange(0, most);
  verticalScrollBar()->setPageStep(std::max(1, int(viewportHeight())));
  verticalScrollBar()->setValue(int(std::lround(top_)));
  syncing_ = false;
  // The guarded scrollContentsBy() moves nothing, so the repaint is asked for here.
  viewport()->update();
}

void BackupChatView::scrollContentsBy(int, int) {
  if (syncing_) return;
  // The reader moved: the anchor becomes where they are.
  top_ = verticalScrollBar()->value();
  stickBottom_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
  if (!stickBottom_ && heights_.size() > 0) {
    anchorRow_ = int(heights_.rowAt(top_ - kListEdge));
    // Distance from the row's top to the viewport's top: with rows of 10, 20, 30, 40 and top_ =
    // 47, row 2 starts at 30 and the offset is 47 - 12 - 30 = 5. Within the top margin it is
    // negative.
    anchorOffset_ = top_ - kListEdge - heights_.top(std::size_t(anchorRow_));
  }
  settle();
}

void BackupChatView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  settle();
}

std::pair<int, int> BackupChatView::rowsInSight() const {
  if (heights_.size() == 0) return {-1, -1};
  const int first = int(heights_.rowAt(top_ - kListEdge));
  // One pixel less, so that a row starting just at the lower edge is not counted.
  const int last = int(heights_.rowAt(top_ - kListEdge + viewportHeight() - 1));
  return {first, last};
}

bool BackupChatView::atBottom() const {
  const double content = heights_.total() + 2 * kListEdge;
  // A pixel of slack, as scroll bar values are whole while content heights may not be. Content
  // shorter than the viewport counts as at the bottom.
  return top_ >= content - viewportHeight() - 1;
}

void BackupChatView::scrollToTop() {
  stickBottom_ = false;
  anchorRow_ = 0;
  // Brings the margin above row 0 into view: 12 + 0 - 12 gives top_ = 0.
  anchorOffset_ = -kListEdge;
  settle();
}

void BackupChatView::scrollToBottom() {
  stickBottom_ = true;
  settle();
}

bool BackupChatView::onRight(int row) const {
  const BackupLine& l = line(row);
  // An exact match of the sender's name with the account's name; a system line is never on the
  // right.
  return l.from && *l.from == contents_->accountName;
}

void BackupChatView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(viewport()->rect(), Zv::bg());
  if (heights_.size() == 0) return;
  const double width = viewport()->width();
  const double screen = viewportHeight();
  const QFont from = fromFont(), body = bodyFont(), time = timeFont(), system = systemFont();
  const QFontMetricsF fromMetrics(from), timeMetrics(time);
  // Starts at the row under the viewport's top and stops past its lower edge, so the number of
  // rows laid out depends on the screen, not on the chat's length.
  for (std::size_t row = heights_.rowAt(top_ - kListEdge); row < heights_.size(); ++row) {
    const double y = kListEdge + heights_.top(row) - top_;
    if (y > screen) break;
    const BackupLine& l = line(int(row));
    if (!l.from) {
      QTextLayout layout(shown(l.text), system);
      const TextBox laid = layOutText(layout, std::max(40.0, width - 2 * kSystemMargin));
      p.setPen(Zv::muted());
      const double left = (width - laid.width) / 2;
      // Lines are centred one by one.
      for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine textLine = layout.lineAt(i);
        textLine.setPosition(QPointF((laid.width - textLine.naturalTextWidth()) / 2, textLine.position().y()));
      }
      layout.draw(&p, QPointF(left, y + kSystemPad));
      continue;
    }
    const double room = std::max(40.0, std::min(kBubbleMax, width - 2 * kBubbleSide) - 2 * kBubblePadX);
    QTextLayout layout(shown(l.text), body);
    const TextBox laid = l.text.isEmpty() ? TextBox{} : layOutText(layout, room);
    const QString when = backupTimeText(l.at);
    const QString fromName = oneLine(*l.from);
    // As wide as the widest of text, name and time, but never over the room: a short text still
    // has space for its time, and a long name is shortened.
    const double inner = std::min(room, std::max({laid.width, fromMetrics.horizontalAdvance(fromName),
                                                  timeMetrics.horizontalAdvance(when)}));
    const double bubbleWidth = std::ceil(inner) + 2 * kBubblePadX;
    const double bubbleHeight = heights_.at(row) - kRowGap;
    const bool right = onRight(int(row));
    const QRectF bubble(right ? width - kBubbleSide - bubbleWidth : kBubbleSide, y, bubbleWidth, bubbleHeight);
    QPainterPath shape;
    shape.addRoundedRect(bubble, 14, 14);
    if (right) {
      // The tint is translucent (0x33 is 51 of 255, a fifth), so it needs the solid surface under
      // it.
      p.fillPath(shape, Zv::surface());
      QColor tint = Zv::gold();
      tint.setAlpha(0x33);
      p.fillPath(shape, tint);
    } else {
      p.fillPath(shape, Zv::surface());
    }
    double at = bubble.top() + kBubblePadY;
    p.setFont(from);
    p.setPen(Zv::gold());
    p.drawText(QRectF(bubble.left() + kBubblePadX, at, inner, fromMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fromMetrics.elidedText(fromName, Qt::ElideRight, inner));
    at += fromMetrics.height() + 2;
    p.setPen(Zv::text());
    if (!l.text.isEmpty()) layout.draw(&p, QPointF(bubble.left() + kBubblePadX, at));
    at += laid.height + 4;
    p.setFont(time);
    p.setPen(Zv::dim());
    p.drawText(QRectF(bubble.left() + kBubblePadX, at, inner, timeMetrics.height()), Qt::AlignRight | Qt::AlignVCenter, when);
  }
}

// ---- the screen ----

BackupViewScreen::BackupViewScreen(std::shared_ptr<const BackupContents> contents, std::optional<int> chat,
                                   QWidget* parent)
    : ZvPage(parent), contents_(std::move(contents)), chat_(chat) {
  setObjectName("zvBackupViewScreen");
  // Done before build(), which indexes the chats with this value. A bad index falls back to the
  // list of chats.
  if (chat_ && (*chat_ < 0 || std::size_t(*chat_) >= contents_->chats.size())) chat_.reset();
  flushColumn(this);
  build();
}

QString BackupViewScreen::title() const {
  return chat_ ? contents_->chats[std::size_t(*chat_)].name : QStringLiteral("Backup");
}

QString BackupViewScreen::header() const {
  return contents_->accountName + QStringLiteral(" · ") + contents_->accountPhone + QStringLiteral(" · ") +
         backupTimeText(contents_->madeAt);
}

void BackupViewScreen::rebuild() {
  // Deleting the widget also takes it out of the page's layout. A chat view made anew starts at
  // the last message again.
  delete content_;
  build();
}

void BackupViewScreen::openChat(int index) {
  if (index < 0 || std::size_t(index) >= contents_->chats.size()) return;
  // The new page shares the contents, which live until the last holder is gone.
  if (Navigator* nav = Navigator::of(this)) nav->open(new BackupViewScreen(contents_, index));
}

void BackupViewScreen::build() {
  QVBoxLayout* page;
  content_ = newPageContent(this, page);

  page->addWidget(new PageBar(title(), [this] { finish(); }, content_,
                              PageBarLook::tool().withTitle(Zv::text(), QStringLiteral("zvToolTitle"))));

  if (!chat_) {
    QLabel* header = plainLabel(zvFont(13), content_);
    header->setObjectName("zvBackupHeader");
    header->setContentsMargins(18, 0, 18, 8);
    header->setText(this->header());
    setTextColor(header, Zv::muted());
    page->addWidget(header);
    auto* list = new QListView(content_);
    list->setObjectName("zvBackupChats");
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setMouseTracking(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->viewport()->setAutoFillBackground(false);
    // The list does not take ownership of its model or delegate, so both get it as parent and go
    // with it on a rebuild.
    list->setModel(new ChatsModel(contents_, list));
    list->setItemDelegate(new ChatRowDelegate(contents_, list));
    connect(list, &QListView::clicked, this, [this](const QModelIndex& index) { openChat(index.row()); });
    page->addWidget(list, 1);
  } else if (contents_->chats[std::size_t(*chat_)].messages.empty()) {
    QLabel* empty = plainLabel(zvFont(14), content_);
    empty->setObjectName("zvBackupEmpty");
    empty->setAlignment(Qt::AlignCenter);
    empty->setText(zv::tr("No messages in this chat.", "Hakuna jumbe kwenye chat hii."));
    setTextColor(empty, Zv::muted());
    page->addWidget(empty, 1);
  } else {
    page->addWidget(new BackupChatView(contents_, *chat_, content_), 1);
  }
  // The cast counts on the column set by flushColumn() in the constructor, which must therefore
  // run before build().
  static_cast<QVBoxLayout*>(layout())->addWidget(content_);
}

}  // namespace zv
