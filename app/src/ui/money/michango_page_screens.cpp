/*
 * Draws one Michango or money request in two forms, a full page and a card for a chat message,
 * both read from the record cache of the core under the record's id. The page draws what the cache
 * holds at once, then _load fetches and draws again unless the same record is already on screen;
 * confirming, rejecting, closing and reopening pass through _do, which ends in a redraw. The card
 * fetches only when its record is absent and later redraws when a change signal finds a different
 * record. Lists are painted by one row widget that can make its rows on demand. Coroutines hold a
 * QPointer to their widget and test it after a wait, because the widget may be closed meanwhile.
 */
#include "ui/money/michango_page_screens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <tuple>

#include "net/api.h"
#include "base/async.h"
#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/michango.h"
#include "money/michango_views.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/round_box.h"
#include "ui/money/michango_screens.h"
#include "ui/money/michango_tools_screens.h"
#include "ui/money/money_docs_screens.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/bubble_cards.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kMpMoney{0xf4c0};    // hand holding money
constexpr ZvIcon kMpReceipt{0xf543};  // receipt
constexpr ZvIcon kMpRefresh{0xf021};
constexpr ZvIcon kMpPeople{0xf0c0};
constexpr ZvIcon kMpHandshake{0xf2b5};
constexpr ZvIcon kMpTools{0xf7d9};
constexpr ZvIcon kMpRounds{0xf2f1};
constexpr ZvIcon kMpPay{0xf3d1};
constexpr ZvIcon kMpDetails{0xf05a};
constexpr ZvIcon kMpCheck{0xf00c};
constexpr ZvIcon kMpReject{0xf00d};
constexpr ZvIcon kMpLock{0xf023};

const QColor kMpInk(0x2a, 0x1c, 0x05);  // dark text on the gold header

// One glyph of the icon font, painted.
class MpGlyph : public QWidget {
 public:
  // The side is the fixed square of the widget and the size is that of the glyph inside it: a
  // panel heading asks for 18 and 14, the tile of a card for 38 and 17.
  MpGlyph(ZvIcon icon, int side, qreal size, QColor colour, QWidget* parent, bool tile = false)
      : QWidget(parent), icon_(icon), size_(size), colour_(std::move(colour)), tile_(tile) {
    setFixedSize(side, side);
    // The glyph is only painted, so its code is also kept as a dynamic property, which lets
    // outside code tell which icon this widget shows.
    setProperty("glyph", static_cast<uint>(icon.glyph));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (tile_) {
      p.setPen(Qt::NoPen);
      p.setBrush(Zv::avatar(5).over(rect()));
      p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    paintIcon(p, QRectF(rect()), icon_, size_, colour_);
  }

 private:
  ZvIcon icon_;
  qreal size_;
  QColor colour_;
  bool tile_;
};

// A rounded, bordered panel with an icon and a heading; the caller fills column().
class MpPanel : public QWidget {
 public:
  MpPanel(ZvIcon icon, const QString& heading, QWidget* parent, const char* name) : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 12, 14, 12);
    column_->setSpacing(8);
    // The heading line stays reachable through head() because a caller may add to it; the
    // contributions panel puts a note there and then a stretch.
    head_ = new QHBoxLayout;
    head_->setSpacing(8);
    head_->addWidget(new MpGlyph(icon, 18, 14, Zv::gold(), this));
    head_->addWidget(zvNamedLabel(heading, zvFont(15, QFont::Bold), Zv::screenText(), this, "zvPanelHeading", false));
    column_->addLayout(head_);
  }
  QVBoxLayout* column() const { return column_; }
  QHBoxLayout* head() const { return head_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Zv::border(), 1));
    p.setBrush(Zv::panel());
    // A one pixel pen is centred on its path, so the half pixel inset keeps the whole border
    // inside the widget; on the bare rect its outer half would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  }

 private:
  QVBoxLayout* column_;
  QHBoxLayout* head_ = nullptr;
};

// The header panel on the gold gradient.
class MpGoldPanel : public QWidget {
 public:
  explicit MpGoldPanel(QWidget* parent) : QWidget(parent) { setObjectName("zvMichangoHeader"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The gradient is made anew in each paint from the current rect, so it runs corner to corner
    // at whatever height the header's labels give the panel.
    QLinearGradient fill(rect().topLeft(), rect().bottomRight());
    fill.setColorAt(0, QColor(0xff, 0xd8, 0x7a));
    fill.setColorAt(1, QColor(0xf0, 0xa8, 0x2c));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 18, 18);
  }
};

// A small tinted pill with a text.
class MpPill : public QLabel {
 public:
  MpPill(const QString& text, QColor tint, QColor ink, QWidget* parent) : QLabel(text, parent), tint_(std::move(tint)) {
    setObjectName("zvMichangoPill");
    setTextFormat(Qt::PlainText);
    setFont(zvFont(11.5, QFont::Bold));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ink);
    setPalette(palette);
    // HexArgb writes the alpha into the colour. The plain name() form would drop it and make a
    // translucent ink opaque, such as the soft white used on one's own card.
    setStyleSheet(QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb)));
    setContentsMargins(9, 3, 9, 3);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner block ends this painter before QLabel::paintEvent opens its own on the same
      // widget, as two active painters on one widget are not allowed. The tint has to come first
      // so that the text lies over it.
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(tint_);
      p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    QLabel::paintEvent(event);
  }

 private:
  QColor tint_;
};

// A box with a soft tint behind one line.
QWidget* mpTintedLine(const QString& text, QColor ink, QColor tint, QWidget* parent, const char* name) {
  auto* box = new TintBox(tint, 10, parent);
  // The box and its label get different object names: a name of zvCardMine gives the box
  // zvCardMineBox, so a lookup by name finds the one that is meant.
  box->setObjectName(QStringLiteral("%1Box").arg(QString::fromLatin1(name)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(10, 7, 10, 7);
  row->addWidget(zvNamedLabel(text, zvFont(12.5, QFont::DemiBold), ink, box, name));
  return box;
}

// A task that is already complete, for callbacks that must return one even when their page is
// gone.
QCoro::Task<> mpNothing() { co_return; }

// Only the noun is returned, since the header draws the number on its own line above. Zero takes
// the plural form.
QString mpGivenLabel(qint64 n) { return n == 1 ? zv::tr("Person gave", "Mtu alitoa") : zv::tr("People gave", "Watu walitoa"); }

}  // namespace

// ---- _MichangoRows ----

_MichangoRows::_MichangoRows(int rowHeight, QWidget* parent) : QWidget(parent), rowHeight_(rowHeight) {
  setObjectName("zvMichangoRows");
  // The height follows from the number of rows and is set in setRows, so a layout may stretch the
  // widget sideways but not downwards.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMouseTracking(true);
}

// Takes finished rows. All flags in made_ are set, so rowAt never calls make_, which is cleared
// here along with whatever an earlier maker had captured.
void _MichangoRows::setRows(std::vector<Row> rows) {
  // The size is read here and in the assign below before the vector is moved from; after the move
  // it could no longer be relied on.
  const int count = static_cast<int>(rows.size());
  made_.assign(rows.size(), true);
  rows_ = std::move(rows);
  make_ = nullptr;
  count_ = count;
  setFixedHeight(count_ * rowHeight_);
  updateGeometry();
  update();
}

// Takes a count and a maker instead of rows. A count of 200 stores 200 blank rows with their flags
// unset, and the maker runs for a row only when rowAt first asks for it.
void _MichangoRows::setRows(int count, std::function<Row(int)> make) {
  // A negative count or a null maker gives an empty list, so rowAt cannot reach a null make_
  // through a valid index. The test has to stand before the maker is moved into make_.
  count_ = make ? std::max(0, count) : 0;
  make_ = std::move(make);
  rows_.assign(static_cast<size_t>(count_), Row());
  made_.assign(static_cast<size_t>(count_), false);
  setFixedHeight(count_ * rowHeight_);
  updateGeometry();
  update();
}

// Makes the row on first use and keeps it, so later paints and clicks see the same content. The
// index is not checked: callers must keep it within 0 and count_ - 1. The reference holds until
// the next setRows.
const _MichangoRows::Row& _MichangoRows::rowAt(int i) const {
  const auto at = static_cast<size_t>(i);
  if (!made_[at]) {
    rows_[at] = make_(i);
    made_[at] = true;
  }
  return rows_[at];
}

// Asking for the whole vector makes every row still missing, so on a long list this gives up the
// saving of the on-demand form; painting and clicks go through rowAt instead.
const std::vector<_MichangoRows::Row>& _MichangoRows::rows() const {
  for (int i = 0; i < count_; ++i) rowAt(i);
  return rows_;
}

QSize _MichangoRows::sizeHint() const { return {320, count_ * rowHeight_}; }

QRect _MichangoRows::rowBox(int i) const { return {0, i * rowHeight_, width(), rowHeight_}; }

// An index out of range or a row without a receipt gives a null rect, which contains no point, so
// hit tests can call this without checks of their own. Asking about a valid row makes it.
QRect _MichangoRows::receiptBox(int i) const {
  if (i < 0 || i >= count_ || !rowAt(i).receipt) return {};
  // With a width of 400 and rows of 54, row 2 gets its box at x 366 and y 108 + 11 = 119, which
  // leaves 2 pixels free at the right edge.
  return {width() - 34, i * rowHeight_ + (rowHeight_ - 32) / 2, 32, 32};
}

QRect _MichangoRows::rejectBox(int i) const {
  if (i < 0 || i >= count_ || !rowAt(i).review) return {};
  return {width() - 38, i * rowHeight_ + (rowHeight_ - 38) / 2, 38, 38};
}

// Derived from the reject box, so both exist or neither does. At a width of 400 reject starts at
// 362 and confirm at 316; each is 38 wide, which leaves a gap of 8 between them.
QRect _MichangoRows::confirmBox(int i) const {
  const QRect reject = rejectBox(i);
  return reject.isNull() ? QRect() : reject.translated(-46, 0);
}

void _MichangoRows::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect seen = event->rect();
  const int count = count_;
  // Only rows touching the exposed area are drawn, and so made. With rows of 54 and an exposed
  // area from 100 to 299, these are rows 1 to 5. An empty list gives a last index of -1 and the
  // loop does not run.
  const int first = std::max(0, seen.top() / rowHeight_);
  const int last = std::min(count - 1, seen.bottom() / rowHeight_);
  const QFont titleFont = zvFont(14, QFont::DemiBold), subFont = zvFont(12), amountFont = zvFont(14, QFont::Bold),
              statusFont = zvFont(11.5);
  const QFontMetrics titleMetrics(titleFont), subMetrics(subFont), amountMetrics(amountFont), statusMetrics(statusFont);
  // Counts the rows drawn by the latest paint only, which shows whether the clipping above works.
  painted_ = 0;
  for (int i = first; i <= last; ++i) {
    const Row& row = rowAt(i);
    ++painted_;
    const int top = i * rowHeight_;
    qreal x = 0;
    if (row.tile) {
      const QRectF tile(0, top + (rowHeight_ - 40) / 2.0, 40, 40);
      p.setPen(Qt::NoPen);
      p.setBrush(Zv::avatar(5).over(tile));
      p.drawRoundedRect(tile, 10, 10);
      paintIcon(p, tile, kMpMoney, 17, Qt::white);
      x = 52;
    } else {
      // The title serves as both the id and the name of the avatar, and an empty image is passed
      // as its picture. The text then starts at 46, the 34 of the avatar plus a gap of 12; the
      // tile branch does the same with 40 and 12.
      AvatarInfo avatar;
      avatar.id = row.title;
      avatar.name = row.title;
      avatar.size = 34;
      paintAvatar(p, QPointF(0, top + (rowHeight_ - 34) / 2.0), avatar, QImage());
      x = 46;
    }
    // The right limit for the texts moves inwards as icons take their place. The receipt and the
    // two review circles use the same edge, so a row can carry one or the other: claim rows set
    // review, contribution rows set receipt.
    qreal right = width();
    if (row.receipt) {
      const QRect box = receiptBox(i);
      paintIcon(p, QRectF(box), kMpReceipt, 15, Zv::gold());
      right = box.left() - 6;
    }
    if (row.review) {
      p.save();
      // The whole list is disabled when it is drawn during a running action. The circles are
      // painted rather than being child widgets, so their faded look has to be made by hand; save
      // and restore keep the opacity off the texts drawn next.
      if (!isEnabled()) p.setOpacity(0.45);
      for (const auto& [box, icon, colour] : {std::tuple{confirmBox(i), kMpCheck, Zv::ok()},
                                              std::tuple{rejectBox(i), kMpReject, Zv::bad()}}) {
        const QRectF round = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Zv::border(), 1));
        p.setBrush(Zv::surface2());
        p.drawEllipse(round);
        paintIcon(p, QRectF(box), icon, 15, colour);
      }
      p.restore();
      right = confirmBox(i).left() - 8;
    }
    // One width serves both right-hand texts, the wider of the two, and the title is cut to end
    // before it.
    int rightWidth = 0;
    if (!row.amount.isEmpty()) rightWidth = amountMetrics.horizontalAdvance(row.amount);
    if (!row.status.isEmpty()) rightWidth = std::max(rightWidth, statusMetrics.horizontalAdvance(row.status));
    // With both texts the row is split: at a height of 54 the amount sits on the bottom of 0 to 29
    // and the status hangs from the top of 29 to 54. A single text is centred over the full
    // height.
    const bool twoRight = !row.amount.isEmpty() && !row.status.isEmpty();
    if (!row.amount.isEmpty()) {
      p.setFont(amountFont);
      p.setPen(Zv::screenText());
      const QRectF box(right - rightWidth, top, rightWidth, twoRight ? rowHeight_ / 2.0 + 2 : rowHeight_);
      p.drawText(box, Qt::AlignRight | (twoRight ? Qt::AlignBottom : Qt::AlignVCenter), row.amount);
    }
    if (!row.status.isEmpty()) {
      p.setFont(statusFont);
      p.setPen(row.statusColour.isValid() ? row.statusColour : Zv::muted());
      const QRectF box(right - rightWidth, twoRight ? top + rowHeight_ / 2.0 + 2 : top, rightWidth,
                       twoRight ? rowHeight_ / 2.0 - 2 : rowHeight_);
      p.drawText(box, Qt::AlignRight | (twoRight ? Qt::AlignTop : Qt::AlignVCenter), row.status);
    }
    // What is left between icon and right-hand texts, less a gap of 10. At a width of 400 with a
    // receipt, an avatar and an amount 80 wide this is 360 - 80 - 10 - 46 = 224. In a very narrow
    // widget it stops at zero instead of turning negative.
    const int textWidth = std::max(0, static_cast<int>(right - rightWidth - 10 - x));
    const bool twoLines = !row.subtitle.isEmpty();
    p.setFont(titleFont);
    p.setPen(Zv::screenText());
    const QRectF titleBox(x, top, textWidth, twoLines ? rowHeight_ / 2.0 + 1 : rowHeight_);
    p.drawText(titleBox, Qt::AlignLeft | (twoLines ? Qt::AlignBottom : Qt::AlignVCenter),
               titleMetrics.elidedText(row.title, Qt::ElideRight, textWidth));
    if (twoLines) {
      p.setFont(subFont);
      p.setPen(Zv::muted());
      p.drawText(QRectF(x, top + rowHeight_ / 2.0 + 2, textWidth, rowHeight_ / 2.0 - 2), Qt::AlignLeft | Qt::AlignTop,
                 subMetrics.elidedText(row.subtitle, Qt::ElideRight, textWidth));
    }
  }
}

void _MichangoRows::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QPoint at = event->position().toPoint();
  const int i = at.y() / rowHeight_;
  // The release can come from outside the widget after a press inside it. The test on y is needed
  // besides the one on i, because integer division rounds towards zero: y = -5 would count as row
  // 0.
  if (at.y() < 0 || i >= count_) return;
  const Row row = rowAt(i);  // a copy: the handler may replace the rows
  // The icons are tested before the row itself, so a click on one never also counts as a click on
  // the row, even when its own handler is not set.
  if (row.receipt && receiptBox(i).contains(at)) {
    if (onReceipt) onReceipt(row);
  } else if (row.review && (confirmBox(i).contains(at) || rejectBox(i).contains(at))) {
    // The branch is entered only for a hit on one of the two circles, so a miss on confirm means
    // reject.
    if (onReview) onReview(row, confirmBox(i).contains(at));
  } else if (onRow) {
    onRow(row);
  }
}

// The icons are not widgets and cannot carry tooltips, so the text is chosen from the pointer
// position. A pointer below the last row needs no check, as the box functions return null rects
// for it.
bool _MichangoRows::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int i = help->pos().y() / rowHeight_;
    if (receiptBox(i).contains(help->pos()))
      QToolTip::showText(help->globalPos(), zv::tr("Receipt", "Risiti"), this);
    else if (confirmBox(i).contains(help->pos()))
      QToolTip::showText(help->globalPos(), zv::tr("Confirm", "Thibitisha"), this);
    else if (rejectBox(i).contains(help->pos()))
      QToolTip::showText(help->globalPos(), zv::tr("Reject", "Kataa"), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

// ---- MichangoBar ----

MichangoBar::MichangoBar(double progress, int height, QColor track, QColor fill, QWidget* parent)
    : QWidget(parent), progress_(std::clamp(progress, 0.0, 1.0)), track_(std::move(track)), fill_(std::move(fill)) {
  setObjectName("zvMichangoBar");
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MichangoBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const qreal r = height() / 2.0;
  p.setBrush(track_);
  p.drawRoundedRect(QRectF(rect()), r, r);
  // At zero only the track shows. Without this return the minimum width below would draw a dot for
  // a collection that has received nothing.
  if (progress_ <= 0) return;
  p.setBrush(fill_);
  // The fill is at least as wide as it is high, so its round ends keep their shape: 1 percent of a
  // bar 300 wide and 7 high would be 3 pixels and is drawn as 7. The constructor limits progress
  // to 1, so an exceeded target just fills the bar.
  p.drawRoundedRect(QRectF(0, 0, std::max<qreal>(height(), width() * progress_), height()), r, r);
}

// ---- MichangoScreen ----

MichangoScreen::MichangoScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), id_(std::move(id)) {
  setObjectName("zvMichangoScreen");
  setProperty("michango", id_);
  setAutoFillBackground(true);
  // Without a focus policy the page would not take the keyboard focus, and F5 in keyPressEvent
  // would not reach it.
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = flushColumn(this);
  QPointer<MichangoScreen> self(this);
  auto* bar = new PageBar(QString(), this, PageBarLook().withMargins({12, 10, 12, 10}));
  title_ = bar->title();
  auto* refresh = new ToolButton(kMpRefresh, zv::tr("Refresh", "Onyesha upya"), [self] {
    if (self) launch(self->_load());
  }, 16, Zv::text(), bar);
  refresh->setObjectName("zvMichangoRefresh");
  bar->addAction(refresh);
  outer->addWidget(bar);
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget(holder);
  // Together with the stretch of 100 against 1 on either side, the column takes nearly all the
  // width of a small window; past 640 it stops growing and the two side stretches share the rest,
  // which centres it.
  content->setMaximumWidth(640);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 8, 16, 24);
  column_->setSpacing(12);
  // This stretch stays last and holds the content at the top; redraw inserts the body before it at
  // index 0.
  column_->addStretch(1);
  centre->addStretch(1);
  centre->addWidget(content, 100);
  centre->addStretch(1);
  QScrollArea* scroll = zvScrollArea(holder, this);
  scroll->setObjectName("zvMichangoScroll");
  outer->addWidget(scroll, 1);
  // The first draw shows a cached record, or a spinner, without waiting for the network. Both
  // calls stand at the end because they use title_ and column_, which must exist by then.
  redraw();
  launch(_load());
}

QString MichangoScreen::title() const { return title_->text(); }

void MichangoScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

// Builds the whole body again from the cache, so loads and actions need not know which labels or
// buttons they affect. It shows one of three things: the record, the error of a failed load, or a
// spinner while neither is there.
void MichangoScreen::redraw() {
  if (body_) {
    body_->hide();
    body_->setParent(nullptr);
    // Detaching takes the old body out of the layout at once, while its deletion waits for the
    // event loop, so a button in it whose callback is still running is not destroyed underneath
    // that callback.
    body_->deleteLater();
    body_ = nullptr;
  }
  body_ = new QWidget(column_->parentWidget());
  body_->setObjectName("zvMichangoBody");
  auto* column = flushColumn(body_, 12);
  const auto found = core_->michango().constFind(id_);
  // Cleared first, so that when no record can be drawn, _load finds nothing to compare with and
  // draws the page again.
  drawn_.reset();
  if (found == core_->michango().cend() || !found->is_object()) {
    title_->setText(QStringLiteral("Michango"));
    // The error appears only when there is no record to show. With a cached record a failed load
    // leaves the record on the page, but error_ stays set and makes the next successful load
    // redraw.
    if (!error_.isEmpty()) {
      auto* line = zvNamedLabel(error_, zvFont(14), Zv::muted(), body_, "zvMichangoError");
      line->setAlignment(Qt::AlignCenter);
      column->addSpacing(40);
      column->addWidget(line);
    } else {
      column->addSpacing(40);
      column->addWidget(new ZvSpinner(40, 28, 3, body_), 0, Qt::AlignHCenter);
    }
  } else {
    // Drawn straight from the cache: nothing below waits or lets an action replace the record meanwhile.
    drawn_ = std::make_shared<const Json>(*found);
    // drawn_ is a copy of its own behind a shared pointer. The row makers keep that pointer and
    // read the copy in later paints, when the cache may already hold another version.
    _fill(column, drawn_);
    // Remembers whether this body was drawn after a successful load. The first draw usually is
    // not, so the first load redraws even for an equal record, which replaces the spinner in the
    // contributions panel.
    drawnLoaded_ = loaded_;
  }
  column_->insertWidget(0, body_);
}

// Lays out the body from top to bottom: header, payment panel, rounds, organiser tools,
// contributions and pledges. The states taken from the record and the viewer's id decide which
// parts appear, so the same record looks different to its organiser and to a member.
void MichangoScreen::_fill(QVBoxLayout* column, const std::shared_ptr<const Json>& shown) {
  const Json& record = *shown;
  const MichangoStates s = michangoStates(record, core_->userId());
  title_->setText(s.request ? zv::tr("Money request", "Ombi la pesa") : QStringLiteral("Michango"));
  QPointer<MichangoScreen> self(this);
  const qint64 target = _i(record, "target"), collected = _i(record, "collected");

  // Header on the gold gradient.
  auto* head = new MpGoldPanel(body_);
  auto* headColumn = new QVBoxLayout(head);
  headColumn->setContentsMargins(18, 16, 18, 16);
  headColumn->setSpacing(6);
  QColor soft = kMpInk;
  soft.setAlpha(190);
  headColumn->addWidget(
      zvNamedLabel(michangoHeaderLine(record, s), zvFont(12.5, QFont::DemiBold), soft, head, "zvMichangoHeadLine"));
  headColumn->addWidget(zvNamedLabel(_s(record, "title"), zvFont(21, QFont::Bold), kMpInk, head, "zvMichangoTitle"));
  if (const QString about = _s(record, "description"); !about.isEmpty())
    headColumn->addWidget(zvNamedLabel(about, zvFont(13.5), soft, head, "zvMichangoDescription"));
  headColumn->addWidget(
      zvNamedLabel(tsh(s.request ? target : collected), zvFont(28, QFont::Black), kMpInk, head, "zvMichangoAmount"));
  // The line explains the large figure above it, which is the amount asked for on a request and
  // the amount collected otherwise. A collection with a target below 1 has nothing to be measured
  // against and just reads as collected.
  QString under;
  if (s.request)
    under = s.paidRequest ? zv::tr("paid", "imelipwa")
                          : zv::tr(tsh(collected) + " paid so far", tsh(collected) + " imelipwa hadi sasa");
  else
    under = target < 1 ? zv::tr("collected", "zimekusanywa") : zv::tr("of " + tsh(target), "kati ya " + tsh(target));
  headColumn->addWidget(zvNamedLabel(under, zvFont(13), soft, head, "zvMichangoUnder"));
  if (s.progress) headColumn->addWidget(new MichangoBar(*s.progress, 7, QColor(255, 255, 255, 110), kMpInk, head));
  if (!s.request) {
    auto* figures = new QHBoxLayout;
    figures->setSpacing(8);
    const qint64 givers = _i(record, "contributors");
    // Inside this block the name shown means these three figures and hides the parameter of the
    // same name, which holds the record; code here that needs the record must use the local
    // reference.
    const std::pair<QString, QString> shown[] = {
        {QString::number(givers), mpGivenLabel(givers)},
        {s.stillNeeded ? tsh(*s.stillNeeded) : QStringLiteral("-"), zv::tr("Still needed", "Kinachohitajika")},
        {tsh(_i(record, "pledged")), zv::tr("Pledged by ", "Ahadi za ") + QString::number(_i(record, "pledgers"))},
    };
    int at = 0;
    for (const auto& [value, label] : shown) {
      auto* figure = new QVBoxLayout;
      figure->setSpacing(0);
      figure->addWidget(zvNamedLabel(value, zvFont(16, QFont::Bold), kMpInk, head,
                                     at == 0 ? "zvFigure0" : at == 1 ? "zvFigure1" : "zvFigure2"));
      figure->addWidget(zvNamedLabel(label, zvFont(11.5), soft, head,
                                     at == 0 ? "zvFigureLabel0" : at == 1 ? "zvFigureLabel1" : "zvFigureLabel2"));
      figures->addLayout(figure, 1);
      ++at;
    }
    headColumn->addLayout(figures);
    const QString deadline = _s(record, "deadline");
    if (!deadline.isEmpty() && !s.closed)
      headColumn->addWidget(zvNamedLabel(daysLeft(deadline), zvFont(13, QFont::Bold), kMpInk, head, "zvMichangoDays"));
  }
  column->addWidget(head);

  // Pay to.
  auto* payPanel = new MpPanel(kMpPay, zv::tr("Pay to", "Lipa kwa"), body_, "zvPayToPanel");
  payPanel->column()->addWidget(_payTo(this, _m(record, "pay"), payPanel));
  // The account to pay to is displayed to everyone, while the buttons depend on canPay. A request
  // offers only payment; a collection also offers a pledge, whose label changes once the viewer
  // has pledged at least 1.
  if (s.canPay) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* pay = new BrandButton(s.request ? zv::tr("Pay", "Lipa") : zv::tr("Contribute", "Changia"), [self] {
      if (self) launch(self->_contribute());
    }, payPanel);
    pay->setObjectName("zvMichangoPay");
    buttons->addWidget(pay, 1);
    if (!s.request) {
      const bool pledged = _i(_m(record, "mine"), "pledge") >= 1;
      auto* pledge = new ZvWindowButton(pledged ? zv::tr("Change pledge", "Badilisha ahadi") : zv::tr("Pledge", "Ahadi"),
                                        [self] {
                                          const std::optional<QString> mode = QStringLiteral("pledge");
                                          if (self) launch(self->_contribute(mode));
                                        },
                                        ZvWindowButton::Kind::Plain, kMpHandshake, payPanel);
      pledge->setObjectName("zvMichangoPledge");
      buttons->addWidget(pledge, 1);
    }
    payPanel->column()->addLayout(buttons);
  }
  column->addWidget(payPanel);

  // Handed to the organiser's tools and the payout box so that they can refresh this page after
  // their own work. They may outlast the page, hence the finished task when it is gone.
  std::function<QCoro::Task<>()> reload = [self]() -> QCoro::Task<> {
    return self ? self->_load() : mpNothing();
  };

  // Mchezo.
  if (const Json* upatu = member(record, "upatu"); upatu && upatu->is_object()) {
    // Appears only if the record has an upatu object; a missing or null entry adds no panel.
    auto* mchezo = new MpPanel(kMpRounds, QStringLiteral("Mchezo"), body_, "zvMchezoPanel");
    mchezo->column()->addWidget(new MchezoRounds(core_, record, [self] {
      if (self) launch(self->_load());
    }, mchezo));
    column->addWidget(mchezo);
  }

  // Organiser tools.
  if (s.organiser) {
    auto* tools = new MpPanel(kMpTools, zv::tr("Organiser tools", "Zana za mratibu"), body_, "zvOrganiserPanel");
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    int at = 0;
    // Fills two columns from left to right: the button with index 2 lands in row 1, column 0. The
    // index ends one past the last tool, so the close button takes the next free cell, for example
    // row 2, column 1 after five tools.
    for (QWidget* button : organiserToolButtons(this, core_, shown, reload, tools)) grid->addWidget(button, at / 2, at % 2), ++at;
    const QString closeLabel = s.closed    ? zv::tr("Reopen", "Fungua tena")
                               : s.request ? zv::tr("Cancel request", "Ghairi ombi")
                                           : zv::tr("Close", "Funga");
    auto* close = new ZvWindowButton(closeLabel, [self] {
      if (self) launch(self->_closeOrReopen());
    }, s.closed ? ZvWindowButton::Kind::Plain : ZvWindowButton::Kind::Danger, s.closed ? ZvIcon{0xf3c1} : icons::lock, tools);
    close->setObjectName("zvMichangoClose");
    // Setting acting_ does not redraw by itself, so the button turns grey only if a load redraws
    // the page during the action. The checks at the start of _closeOrReopen and _review are what
    // stop a second action.
    close->setEnabled(!acting_);
    grid->addWidget(close, at / 2, at % 2);
    tools->column()->addLayout(grid);

    const std::vector<const Json*> claimed = claimedContributions(record);
    if (!claimed.empty()) {
      const QString n = QString::number(claimed.size());
      tools->column()->addWidget(zvNamedLabel(zv::tr("To confirm (" + n + ")", "Ya kuthibitisha (" + n + ")"),
                                              zvFont(14, QFont::Bold), Zv::screenText(), tools, "zvToConfirm"));
      const QString label = _s(_m(record, "pay"), "label");
      tools->column()->addWidget(
          zvNamedLabel(zv::tr("Check your " + label + " messages for each payment before you confirm it.",
                              "Angalia ujumbe wa " + label + " kwa kila malipo kabla ya kuthibitisha."),
                       zvFont(12), Zv::muted(), tools, "zvToConfirmHint"));
      // These rows are built at once and hold their own strings, so unlike the contributions below
      // they need no hold on the record after this method returns.
      std::vector<_MichangoRows::Row> rows;
      rows.reserve(claimed.size());
      for (const Json* claimItem : claimed) {
        const Json& claim = *claimItem;
        _MichangoRows::Row row;
        row.title = _s(claim, "name") + " · " + tsh(_i(claim, "amount"));
        const QString reference = _s(claim, "reference");
        row.subtitle = reference.isEmpty() ? zv::tr("No transaction code", "Hakuna code ya muamala")
                                           : QStringLiteral("Code ") + reference;
        row.review = true;
        // The contribution's id travels with the row and comes back through onReview, so the
        // handler does not depend on row positions, which can change with the next redraw.
        row.key = valueText(claim, "id").value_or(QString());
        rows.push_back(std::move(row));
      }
      auto* list = new _MichangoRows(50, tools);
      list->setObjectName("zvClaimRows");
      list->setEnabled(!acting_);
      list->onReview = [self](const _MichangoRows::Row& row, bool accept) {
        if (self) launch(self->_review(row.key, accept));
      };
      list->setRows(std::move(rows));
      tools->column()->addWidget(list);
    }
    tools->column()->addWidget(new MichangoPayoutBox(core_, shown, reload, tools));
    column->addWidget(tools);
  }

  // Contributions.
  auto* given = new MpPanel(kMpPeople, s.request ? zv::tr("Payments", "Malipo") : zv::tr("Contributions", "Michango iliyotolewa"),
                            body_, "zvContributionsPanel");
  // The organiser does not get this note, whatever the setting says; for others anything but a
  // true value of show_amounts brings it up.
  if (!isTrue(record, "show_amounts") && !s.organiser) {
    QLabel* note = zvNamedLabel(zv::tr("amounts private", "kiasi ni siri"), zvFont(12), Zv::muted(), given,
                                "zvAmountsPrivate", false);
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    given->head()->addWidget(note);
  }
  given->head()->addStretch(1);
  // Until a load has succeeded the list is treated as unknown, even if the cache already holds a
  // record. Otherwise the page could claim that there are no contributions before it has asked.
  if (!loaded_) {
    given->column()->addWidget(new ZvSpinner(32, 22, 2.5, given), 0, Qt::AlignHCenter);
  } else {
    const std::vector<const Json*> listed = listedContributions(record);
    if (listed.empty()) {
      given->column()->addWidget(zvNamedLabel(
          s.request ? zv::tr("Not paid yet.", "Bado halijalipwa.")
                    : zv::tr("No contributions yet. Be the first!", "Bado hakuna michango. Kuwa wa kwanza!"),
          zvFont(13), Zv::muted(), given, "zvNoContributions"));
    } else {
      // Rows are made as they come into sight; `shown` keeps the record they point into.
      const bool organiser = s.organiser;
      // This runs in later paints, long after _fill has returned, so everything is captured by
      // value. The pointers in listed stay valid only because shown is captured with them.
      auto make = [shown, listed, organiser](int i) {
        const Json& c = *listed[static_cast<size_t>(i)];
        _MichangoRows::Row row;
        const bool mine = isTrue(c, "mine");
        row.title = mine ? zv::tr("You", "Wewe") : _s(c, "name");
        row.subtitle = contributionMethodLabel(_s(c, "method"));
        if (const QString reference = _s(c, "reference"); !reference.isEmpty()) row.subtitle += " · " + reference;
        // Presence is tested first, so a contribution that carries no amount leaves its right side
        // blank instead of showing a figure.
        if (member(c, "amount")) row.amount = tsh(_i(c, "amount"));
        const QString status = _s(c, "status");
        // Confirmed is the normal case and gets no status text, which leaves the amount centred on
        // its own. Of the other states, rejected and failed are coloured as bad and the rest are
        // muted.
        if (status != u"confirmed") {
          row.status = contributionStatusLabel(status);
          row.statusColour = status == u"rejected" || status == u"failed" ? Zv::bad() : Zv::muted();
        }
        // A receipt needs a confirmed payment and a viewer who is either the giver or the
        // organiser. One's own payment that still waits shows its status and no icon.
        row.receipt = status == u"confirmed" && (mine || organiser);
        row.key = valueText(c, "id").value_or(QString());
        return row;
      };
      auto* list = new _MichangoRows(54, given);
      list->setObjectName("zvContributionRows");
      list->onReceipt = [self](const _MichangoRows::Row& row) {
        if (self) launch(self->_receipt(row.key));
      };
      list->setRows(static_cast<int>(listed.size()), std::move(make));
      given->column()->addWidget(list);
    }
  }
  column->addWidget(given);

  // Pledges.
  const Json& pledges = [&]() -> const Json& {
    // The lambda returns a reference, so the empty fallback has to be static; a local one would be
    // gone before the loop below reads it.
    static const Json none = Json::array();
    const Json* list = member(record, "pledges");
    return list && list->is_array() ? *list : none;
  }();
  if (!pledges.empty()) {
    auto* promised = new MpPanel(kMpHandshake, zv::tr("Pledges", "Ahadi"), body_, "zvPledgesPanel");
    std::vector<const Json*> promises;
    // Entries that are not objects are dropped here, before the count is taken, so the row index
    // always matches an entry of promises rather than a position in the raw array.
    promises.reserve(pledges.size());
    for (const Json& p : pledges)
      if (p.is_object()) promises.push_back(&p);
    auto make = [shown, promises, me = core_->userId()](int i) {
      const Json& p = *promises[static_cast<size_t>(i)];
      _MichangoRows::Row row;
      // The check for an empty id matters: a pledge without a user_id yields an empty string,
      // which would equal an empty own id and be labelled as the viewer's.
      row.title = valueText(p, "user_id").value_or(QString()) == me && !me.isEmpty() ? zv::tr("You", "Wewe") : _s(p, "name");
      if (member(p, "amount"))
        row.subtitle = zv::tr("Paid " + tsh(_i(p, "paid")) + " of " + tsh(_i(p, "amount")),
                              "Amelipa " + tsh(_i(p, "paid")) + " kati ya " + tsh(_i(p, "amount")));
      // Whether a pledge is fulfilled is read from the record's own flag and not worked out from
      // the paid and promised amounts.
      const bool done = isTrue(p, "done");
      row.status = done ? zv::tr("Paid", "Imelipwa") : zv::tr("Pending", "Bado");
      row.statusColour = done ? Zv::ok() : Zv::muted();
      return row;
    };
    auto* list = new _MichangoRows(54, promised);
    list->setObjectName("zvPledgeRows");
    list->setRows(static_cast<int>(promises.size()), std::move(make));
    promised->column()->addWidget(list);
    column->addWidget(promised);
  }
}

QCoro::Task<> MichangoScreen::_load() {
  QPointer<MichangoScreen> self(this);
  // The core and the id are copied into the coroutine, since the page and its members may be
  // destroyed while the request runs.
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  bool failed = false;
  QString failure;
  try {
    co_await core->michangoGet(id);
  } catch (const ApiException& error) {
    // The failure is held in locals until the check on self, because the page may be gone. Only
    // API errors are turned into page text; any other exception leaves the coroutine.
    failed = true;
    failure = error.message();
  }
  if (!self) co_return;
  ++self->loadsEnded_;
  if (failed) {
    self->error_ = failure;
  } else {
    self->loaded_ = true;
    // A fetch that brought back what is already shown leaves the page as it is: a large record takes
    // a while to lay out again.
    const auto found = core->michango().constFind(id);
    // The redraw is skipped only if no error was pending, something is drawn, it was drawn after a
    // successful load, and the cached record equals it. A refresh with F5 that brings nothing new
    // therefore keeps the page and its list as they are.
    const bool same = self->error_.isEmpty() && self->drawn_ && self->drawnLoaded_ && found != core->michango().cend() &&
                      *found == *self->drawn_;
    self->error_.clear();
    if (same) co_return;
  }
  self->redraw();
}

QCoro::Task<> MichangoScreen::_contribute(std::optional<QString> mode) {
  QPointer<MichangoScreen> self(this);
  // Returns when the contribute screen is done. The load follows whether or not anything was paid
  // there, so a new payment or pledge appears without the user refreshing.
  co_await openContributeScreen(this, core_, id_, mode);
  if (!self) co_return;
  co_await self->_load();
}

// Carries out one action, reports the outcome and redraws. The target is a contribution id for
// confirm and reject, and the id of the Michango for the rest; any action other than the three
// named ones closes. It does not check acting_ itself, so its callers must do that first.
QCoro::Task<> MichangoScreen::_do(QString action, QString target) {
  QPointer<MichangoScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  QString message;
  acting_ = true;
  std::exception_ptr failure;
  try {
    if (action == u"confirm") {
      co_await core->michangoReview(target, true);
      message = zv::tr("Payment confirmed", "Malipo yamethibitishwa");
    } else if (action == u"reject") {
      co_await core->michangoReview(target, false);
      message = zv::tr("Payment rejected", "Malipo yamekataliwa");
    } else if (action == u"reopen") {
      co_await core->michangoClose(target, true);
      message = zv::tr("Reopened", "Imefunguliwa tena");
    } else {
      const Json closed = co_await core->michangoClose(target, false);
      // The closed record that comes back tells a request from a collection, so the wording does
      // not rely on the cache.
      message = _s(closed, "kind") == u"request" ? zv::tr("Request cancelled", "Ombi limeghairiwa")
                                                  : zv::tr("Michango closed", "Michango imefungwa");
    }
  } catch (...) {
    // Anything thrown is kept and shown after the check on self, as the message needs a living
    // page to appear on.
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Must be cleared before the redraw, because _fill reads it when it enables the close button and
  // the claim rows.
  self->acting_ = false;
  if (failure)
    _say(self.data(), failure);
  else
    _say(self.data(), message);
  self->redraw();
}

// Confirming goes ahead at once, while rejecting asks first because the member gets to see the
// result.
QCoro::Task<> MichangoScreen::_review(QString contributionId, bool accept) {
  if (acting_) co_return;
  QPointer<MichangoScreen> self(this);
  QString action = QStringLiteral("confirm");
  if (!accept) {
    action = QStringLiteral("reject");
    const bool sure = co_await zvConfirm(
        this, kMpReject, trTitle("Reject this payment?", "Kataa malipo haya?"),
        zv::tr("Do this only when the money did not reach you. The member sees that it was not confirmed.",
               "Fanya hivi tu kama pesa haikukufikia. Mwanachama ataona kwamba haikuthibitishwa."),
        zv::tr("Reject", "Kataa"));
    // acting_ is tested a second time because another action may have started while the question
    // was open. The confirm path has no wait between the first test and _do, so one test is enough
    // there.
    if (!self || !sure || self->acting_) co_return;
  }
  co_await self->_do(action, contributionId);
}

QCoro::Task<> MichangoScreen::_closeOrReopen() {
  if (acting_) co_return;
  QPointer<MichangoScreen> self(this);
  const QString id = id_;
  // The state comes from the cache at the moment of the press, not from the body as drawn. A
  // record missing there is read as an empty object.
  const MichangoStates s = michangoStates(core_->michango().value(id, Json::object()), core_->userId());
  if (s.closed) {
    const QString action = QStringLiteral("reopen");
    co_await _do(action, id);
    co_return;
  }
  bool sure = false;
  if (s.request)
    sure = co_await zvConfirm(this, icons::lock, trTitle("Cancel this request?", "Ghairi ombi hili?"),
                              zv::tr("It can no longer be paid. You can reopen it later.",
                                     "Halitaweza kulipwa tena. Unaweza kulifungua baadaye."),
                              zv::tr("Cancel request", "Ghairi ombi"));
  else
    sure = co_await zvConfirm(this, icons::lock, trTitle("Close this michango?", "Funga michango hii?"),
                              zv::tr("People can no longer contribute or pledge. You can reopen it later.",
                                     "Watu hawataweza kuchangia wala kuahidi. Unaweza kuifungua baadaye."),
                              zv::tr("Close", "Funga"));
  if (!self || !sure || self->acting_) co_return;
  const QString action = QStringLiteral("close");
  co_await self->_do(action, id);
}

QCoro::Task<> MichangoScreen::_receipt(QString contributionId) {
  // The row key is empty when a contribution has no id, and then there is no receipt to ask for.
  if (contributionId.isEmpty()) co_return;
  auto* page = new PaymentReceiptScreen(core_, contributionId, QStringLiteral("contribution"));
  // The page is pushed onto the navigator the caller lives in, if there is one; otherwise it opens
  // as a sub screen. Nothing of this widget is used after the wait, so no QPointer is needed here.
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(page);
  } else {
    co_await openSubScreen(this, page);
  }
}

QCoro::Task<> openMichangoScreen(QWidget* context, std::shared_ptr<ChatCore> core, QString id) {
  if (!context || !core) co_return;
  auto* screen = new MichangoScreen(std::move(core), std::move(id));
  if (Navigator* navigator = Navigator::of(context)) {
    co_await navigator->push(screen);
  } else {
    co_await openSubScreen(context, screen);
  }
}

// ---- MichangoCard ----

MichangoCard::MichangoCard(std::shared_ptr<ChatCore> core, QString id, bool own, QObject* changes, QWidget* parent)
    : RecordCard(300, 6, parent), core_(std::move(core)), id_(std::move(id)), own_(own) {
  setObjectName("zvMichangoCard");
  setProperty("michango", id_);
  // The sender is known only as a QObject, so the connection goes by signal and slot names. A
  // mistake in either name is not caught by the compiler; Qt only prints a warning at run time.
  // The connection ends when the card is destroyed.
  if (changes) connect(changes, SIGNAL(changed()), this, SLOT(_changed()));
  build();
}

void MichangoCard::_changed() {
  // Polls come every few seconds: only a record that changed is drawn again, once per turn of the loop.
  const auto found = core_->michango().constFind(id_);
  // A null pointer stands for a record that is not in the cache, so its arrival and its removal
  // can be told apart from no change.
  if (changedSince(found == core_->michango().cend() ? nullptr : &*found, drawn_)) redrawSoon();
}

QCoro::Task<> MichangoCard::_fetch() {
  QPointer<MichangoCard> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const QString id = id_;
  try {
    co_await core->michangoGet(id);
  } catch (...) {
    // Not shown: the loading line stays until the record reaches the cache some other way.
  }
  // The redraw comes after success and failure alike; build then finds either the record or
  // nothing and chooses what to show.
  if (self) self->redraw();
}

QCoro::Task<> MichangoCard::_open(bool details) {
  QPointer<MichangoCard> self(this);
  if (details)
    co_await openMichangoScreen(this, core_, id_);
  else
    co_await openContributeScreen(this, core_, id_);
  // The record may have changed while the other screen was open, so the card is drawn from the
  // cache again on return.
  if (self) self->redraw();
}

void MichangoCard::build() {
  const QColor ink = own_ ? QColor(Qt::white) : Zv::text();
  const QColor soft = own_ ? QColor(255, 255, 255, 200) : Zv::muted();
  const auto found = core_->michango().constFind(id_);
  if (found == core_->michango().cend() || !found->is_object()) {
    drawn_.reset();
    if (!fetchStarted_ && !id_.isEmpty()) {
      // One fetch per card. After a failed fetch the redraw leads back here with the record still
      // absent, and without this flag it would start the next request at once. It is set before
      // the launch, as the coroutine may run right away.
      fetchStarted_ = true;
      launch(_fetch());
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new ZvSpinner(14, 14, 2, this));
    row->addWidget(zvNamedLabel(zv::tr("Loading michango...", "Inapakia michango..."), zvFont(13), soft, this,
                                "zvMichangoLoading"),
                   1);
    column_->addLayout(row);
    return;
  }
  const Json record = *found;
  // Kept for _changed, which compares the cache with it to decide whether a redraw is due. It must
  // be the same version that the rest of this method draws.
  drawn_ = record;
  const MichangoStates s = michangoStates(record, core_->userId());
  const QString organiser = _s(_m(record, "organiser"), "name");
  const qint64 target = _i(record, "target"), collected = _i(record, "collected");
  QPointer<MichangoCard> self(this);

  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(new MpGlyph(kMpMoney, 38, 17, Qt::white, this, true), 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  names->addWidget(zvNamedLabel(s.request ? zv::tr("Money request", "Ombi la pesa") : QStringLiteral("Michango"),
                                zvFont(11.5), soft, this, "zvCardKind", false));
  QLabel* title = zvNamedLabel(_s(record, "title"), zvFont(15, QFont::Bold), ink, this, "zvCardTitle");
  // Limits the title to two lines so a long one cannot stretch the chat bubble: with a line
  // spacing of 20 the limit is 42 pixels, and what lies beyond is cut off. The description below
  // gets three lines in the same way.
  title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 2);
  names->addWidget(title);
  head->addLayout(names, 1);
  if (const QString pill = michangoPill(s); !pill.isEmpty()) {
    const QColor tint = s.paidRequest ? QColor(0x22, 0xc5, 0x5e, 60) : QColor(128, 128, 128, 60);
    head->addWidget(new MpPill(pill, tint, s.paidRequest ? (own_ ? QColor(Qt::white) : Zv::ok()) : soft, this), 0, Qt::AlignTop);
  }
  column_->addLayout(head);

  if (const QString about = _s(record, "description"); !about.isEmpty()) {
    QLabel* line = zvNamedLabel(about, zvFont(13), soft, this, "zvCardDescription");
    line->setMaximumHeight(QFontMetrics(line->font()).lineSpacing() * 3 + 2);
    column_->addWidget(line);
  }

  if (s.request) {
    column_->addWidget(zvNamedLabel(tsh(target), zvFont(22, QFont::Black), ink, this, "zvCardAmount", false));
    column_->addWidget(
        zvNamedLabel(requestLine(s, organiser), zvFont(13, QFont::DemiBold), soft, this, "zvCardRequestLine"));
  } else {
    // The amount and what it is out of share a line while they fit; the second goes under it otherwise.
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* amounts = new FlowLayout(nullptr, 0, Qt::AlignBottom);
    amounts->addWidget(zvNamedLabel(tsh(collected), zvFont(22, QFont::Black), ink, this, "zvCardAmount", false));
    amounts->addWidget(zvNamedLabel(
        QStringLiteral("  ") +
            (s.hasTarget ? zv::tr("of " + tsh(target), "kati ya " + tsh(target)) : zv::tr("collected", "zimekusanywa")),
        zvFont(12), soft, this, "zvCardOf", false));
    line->addLayout(amounts, 1);
    if (s.progress)
      line->addWidget(zvNamedLabel(QString::number(progressPercent(*s.progress)) + "%", zvFont(13, QFont::Bold), ink,
                                   this, "zvCardPercent", false),
                      0, Qt::AlignBottom);
    column_->addLayout(line);
  }
  // A collection with a target has a bar from the start. A request gets one only while partly
  // paid: 4000 collected of 10000 shows it, nothing collected or fully paid does not.
  if (s.hasTarget && (!s.request || (collected > 0 && !s.paidRequest)))
    column_->addWidget(new MichangoBar(s.progress.value_or(0), 6, own_ ? QColor(255, 255, 255, 70) : Zv::surface2(),
                                       own_ ? QColor(Qt::white) : Zv::gold(), this));

  if (!s.request) {
    auto* facts = new FlowLayout(12);
    facts->addWidget(
        zvNamedLabel(peopleCount(_i(record, "contributors")), zvFont(12), soft, this, "zvCardPeople", false));
    if (const qint64 pledged = _i(record, "pledged"); pledged > 0)
      facts->addWidget(zvNamedLabel(zv::tr(tsh(pledged) + " pledged", tsh(pledged) + " zimeahidiwa"), zvFont(12), soft,
                                    this, "zvCardPledged", false));
    if (const QString deadline = _s(record, "deadline"); !s.closed && !deadline.isEmpty())
      facts->addWidget(zvNamedLabel(daysLeft(deadline), zvFont(12), soft, this, "zvCardDays", false));
    column_->addLayout(facts);
  }

  if (const QString mine = michangoMyLine(record, s); !mine.isEmpty())
    column_->addWidget(mpTintedLine(mine, ink, own_ ? QColor(255, 255, 255, 40) : Zv::active(), this, "zvCardMine"));

  const QColor buttonColour = own_ ? QColor(Qt::white) : Zv::gold();
  // Only the organiser sees this link, and only while claims wait. It opens the page rather than
  // the payment form, since that is where claims are confirmed or rejected.
  if (const qint64 claims = _i(record, "claims"); s.organiser && claims > 0) {
    auto* link = new ZvCardButton(ZvIcon{0xf0f3}, claimsLinkText(claims), buttonColour, [self] {
      if (self) launch(self->_open(true));
    }, this, true);
    link->setObjectName("zvCardClaims");
    column_->addWidget(link, 0, Qt::AlignLeft);
  }

  auto* divider = new TintBox(own_ ? QColor(255, 255, 255, 90) : Zv::border(), 0, this);
  divider->setFixedHeight(1);
  column_->addWidget(divider);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  if (s.canPay) {
    auto* pay = new ZvCardButton(kMpPay, s.request ? zv::tr("Pay", "Lipa") : zv::tr("Contribute", "Changia"), buttonColour,
                                 [self] {
                                   if (self) launch(self->_open(false));
                                 },
                                 this, true);
    pay->setObjectName("zvCardPay");
    // Ignoring the width of the label lets the equal stretch factors split the row evenly, however
    // long the two texts are. When nothing can be paid, the details button fills the row alone.
    pay->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    buttons->addWidget(pay, 1);
  }
  auto* details = new ZvCardButton(kMpDetails, zv::tr("Details", "Maelezo"), buttonColour, [self] {
    if (self) launch(self->_open(true));
  }, this, true);
  details->setObjectName("zvCardDetails");
  details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  buttons->addWidget(details, 1);
  column_->addLayout(buttons);
}

void registerMichangoCard() {
  // The factory gets the message and its surroundings in args: mine selects the colours of an own
  // bubble, and changes is the object whose changed() signal drives the card's redraws.
  registerMessageCard(QStringLiteral("michango"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
    const QString id = valueText(args.message.data, "id").value_or(QString());
    // A message without an id, or a call without a core, yields no card, so the constructor can
    // rely on having both.
    if (id.isEmpty() || !args.core) return nullptr;
    return new MichangoCard(args.core, id, args.mine, args.changes, parent);
  });
}

}  // namespace zv
