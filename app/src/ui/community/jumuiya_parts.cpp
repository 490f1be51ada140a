/*
 * Builds the shared pieces of the community pages from kit widgets, and places the rows of the
 * painted lists. The tile, row and bar stay private here; pages get them through the functions of
 * jumuiya as plain widgets. The list part rests on layoutRows(), which filters the subclass's rows
 * by the search and records where each shown one starts. rowAt(), rowRect() and shownIn() answer
 * from that record, so a subclass has to lay out again whenever its rows or their heights change.
 */
#include "ui/community/jumuiya_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "community/jumuiya.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/round_box.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kJumChurch{0xf51d};
constexpr ZvIcon kJumMosque{0xf678};
constexpr ZvIcon kJumSchool{0xf549};
constexpr ZvIcon kJumPiggy{0xf4d3};
constexpr ZvIcon kJumMapPin{0xf5a0};
constexpr ZvIcon kJumPeople{0xf0c0};
constexpr ZvIcon kJumRefresh{0xf2f9};

// A square with rounded corners: the gradient or the surface tint, and the icon in its middle.
class JumuiyaIconTile : public QWidget {
 public:
  JumuiyaIconTile(ZvIcon icon, const Gradient* gradient, int side, qreal radius, qreal iconSize, QWidget* parent)
      : QWidget(parent), icon_(icon), radius_(radius), iconSize_(iconSize) {
    // Copied, so the caller's gradient need only live through this constructor. With none, the
    // optional stays empty, and paintEvent() takes that as the sign for the surface tint and the
    // gold icon.
    if (gradient) gradient_ = *gradient;
    setFixedSize(side, side);
    // Clicks fall through to the row underneath, so the tile belongs to its tap area.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    if (gradient_) p.fillPath(path, gradient_->over(box));
    else p.fillPath(path, Zv::surface2());
    paintIcon(p, box, icon_, iconSize_, gradient_ ? QColor(Qt::white) : Zv::gold());
  }

 private:
  ZvIcon icon_;
  std::optional<Gradient> gradient_;
  qreal radius_;
  qreal iconSize_;
};

class JumuiyaRow : public ZvPressable {
 public:
  JumuiyaRow(std::function<void()> onTap, QWidget* parent) : ZvPressable(std::move(onTap), parent) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // At rest nothing is painted and the page shows through; the tint comes only with hover or a
    // press.
    if (!underMouse() && !isDown()) return;
    QPainter p(this);
    paintRoundBox(p, QRectF(rect()), 12, Zv::hover());
  }
};

// The bar starts with an empty title and hands its label out through the reference, so the page
// can set the text on each redraw. An empty refresh function leaves the button out.
QWidget* jumuiyaBar(ZvPage* page, QLabel*& title, std::function<void()> refresh) {
  auto* bar = new PageBar(QString(), page,
                          PageBarLook().withMargins({12, 10, 12, 10}).withBack(Zv::text(), QStringLiteral("zvJumuiyaBack")));
  title = bar->title();
  if (refresh) {
    auto* again = new ToolButton(kJumRefresh, zv::tr("Refresh", "Onyesha upya"), std::move(refresh), 16, Zv::text(), bar);
    again->setObjectName("zvJumuiyaRefresh");
    bar->addAction(again);
  }
  return bar;
}


}  // namespace

std::pair<ZvIcon, QString> jumuiyaKindOf(const Json* kind) {
  static const ZvIcon kindIcons[6] = {kJumChurch, kJumMosque, kJumSchool, kJumPiggy, kJumMapPin, kJumPeople};
  const JumuiyaKind& entry = jumuiyaKindEntry(kind);
  // The entry's distance from the first one is its place in the kinds table: the third entry gives
  // 2 and so kJumSchool. This needs a reference into the table itself, not a copy, and kindIcons
  // in the same order with an icon for each entry.
  const auto index = &entry - &jumuiyaKinds()[0];
  return {kindIcons[index], zv::tr(entry.english, entry.swahili)};
}

// The core is taken by value, so the coroutine keeps it alive through the await even if the page
// that asked is gone.
QCoro::Task<> _sync(std::shared_ptr<ChatCore> core) {
  try {
    co_await core->check();
  } catch (...) {
    // A quiet poll: the next one catches up.
  }
}

namespace jumuiya {

const Gradient& violet() {
  // Built on the first call and kept until the program ends, so callers may hold its address.
  static const Gradient gradient{QColor(0x7C, 0x5C, 0xFF), QColor(0xA8, 0x55, 0xF7)};
  return gradient;
}

QWidget* _icon(ZvIcon icon, const Gradient* gradient, QWidget* parent) {
  return new JumuiyaIconTile(icon, gradient, 40, 12, 16, parent);
}

bool _startNamedSave(const QString& name, bool& busy, QString& error) {
  if (name.isEmpty()) {
    error = zv::tr("Give it a name.", "Lipe jina.");
    return false;
  }
  busy = true;
  error.clear();
  return true;
}

QWidget* _loading(const QString& error, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("zvJumuiyaLoading");
  auto* column = new QVBoxLayout(box);
  column->addStretch();
  if (error.isEmpty()) {
    column->addWidget(new ZvSpinner(40, 28, 3, box), 0, Qt::AlignCenter);
  } else {
    QLabel* text = zvTextLabel(error, zvFont(14), Zv::bad(), box);
    text->setObjectName("zvJumuiyaError");
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
  }
  column->addStretch();
  return box;
}

QLabel* _hint(const QString& text, QWidget* parent, Qt::Alignment align) {
  QLabel* label = zvTextLabel(text, zvFont(12.5), Zv::muted(), parent);
  label->setAlignment(align);
  return label;
}

QWidget* _head(const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(4, 18, 4, 6);
  column->addWidget(zvTextLabel(text, zvFont(14, QFont::Bold), Zv::muted(), box));
  return box;
}

QWidget* _bar(ZvPage* page, QLabel*& title, std::function<void()> refresh) {
  return jumuiyaBar(page, title, std::move(refresh));
}

QVBoxLayout* _scrollPage(ZvPage* page, QLabel*& title, std::function<void()> refresh, const QMargins& margins,
                         int spacing) {
  auto* column = flushColumn(page);
  column->addWidget(jumuiyaBar(page, title, std::move(refresh)));
  auto* content = new QWidget;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(margins);
  body->setSpacing(spacing);
  // The content widget is not returned: pages reach it as the column's parentWidget() and make
  // their rows its children.
  column->addWidget(zvScrollArea(content, page), 1);
  return body;
}

QLineEdit* _search(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setMinimumHeight(40);
  field->setClearButtonEnabled(true);
  _searchGlass(field);
  return field;
}

QWidget* _tile(ZvIcon icon, const Gradient* gradient, int side, qreal radius, qreal iconSize, QWidget* parent) {
  return new JumuiyaIconTile(icon, gradient, side, radius, iconSize, parent);
}

QWidget* _row(QWidget* icon, const QString& title, const QString& subtitle, std::function<void()> onTap,
              QWidget* parent, bool danger) {
  auto* row = new JumuiyaRow(std::move(onTap), parent);
  row->setAccessibleName(title);
  row->setText(title);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(6, 8, 6, 8);
  line->setSpacing(12);
  // Callers may pass an icon made without a parent; from here the row owns it.
  icon->setParent(row);
  line->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* heading = zvTextLabel(title, zvFont(14.5, QFont::DemiBold), danger ? Zv::bad() : Zv::text(), row, false);
  heading->setObjectName("zvJumuiyaRowTitle");
  // The labels let the mouse through, so a press on the text reaches the row.
  heading->setAttribute(Qt::WA_TransparentForMouseEvents);
  heading->setMinimumWidth(40);
  // Ignored drops the title's own width hint, so a long title cannot force the row wider than the
  // page; 40 pixels stay as the least.
  heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(heading);
  if (!subtitle.isEmpty()) {
    QLabel* under = zvTextLabel(subtitle, zvFont(12.5), Zv::muted(), row, false);
    under->setObjectName("zvJumuiyaRowSubtitle");
    under->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(under);
  }
  line->addLayout(texts, 1);
  return row;
}

QWidget* _chatRow(ZvIcon icon, const QString& title, const QString& subtitle, std::function<void()> onTap,
                  QWidget* parent, std::vector<QWidget*> actions, bool busy) {
  QWidget* row = _row(_icon(icon, nullptr, nullptr), title, subtitle, std::move(onTap), parent);
  // The cast holds because _row() gives its widget a QHBoxLayout; a change of layout there must be
  // followed here.
  auto* line = static_cast<QHBoxLayout*>(row->layout());
  if (busy) {
    auto* spinner = new ZvSpinner(24, 20, 2.4, row);
    spinner->setObjectName("zvJumuiyaRowSpinner");
    line->addWidget(spinner, 0, Qt::AlignVCenter);
    // The actions were handed over but get no place in a busy row, so they are disposed of here.
    // Deleting later keeps them valid until control is back in the event loop.
    for (QWidget* action : actions) action->deleteLater();
    return row;
  }
  for (QWidget* action : actions) {
    action->setParent(row);
    line->addWidget(action, 0, Qt::AlignVCenter);
  }
  return row;
}

}  // namespace jumuiya

// ---- A painted list of rows

void JumuiyaRowList::setSearch(const QString& text) {
  const QString search = text.trimmed().toLower();
  // Compared after trimming and lower-casing, so going from "asha" to " Asha " places nothing
  // again.
  if (search == search_) return;
  search_ = search;
  layoutRows();
}

QStringList JumuiyaRowList::names() const {
  QStringList out;
  for (const int row : shown_) out << rowName(row);
  return out;
}

// Rows of heights 56, 72 and 56 with the second filtered out give shown_ {0, 2} and tops_ {0, 56,
// 112}. The extra last top is the list's height and the lower edge of the last row. rowsPlaced()
// runs once both are complete, but before the widget takes its new height.
void JumuiyaRowList::layoutRows() {
  const int count = rowCount();
  shown_.clear();
  tops_.clear();
  shown_.reserve(std::size_t(count));
  tops_.reserve(std::size_t(count) + 1);
  int top = 0;
  for (int i = 0; i < count; ++i) {
    if (!search_.isEmpty() && !rowMatches(i, search_)) continue;
    shown_.push_back(i);
    tops_.push_back(top);
    top += rowHeight(i);
  }
  tops_.push_back(top);
  rowsPlaced();
  setFixedHeight(top);
  update();
}

int JumuiyaRowList::rowAt(int y) const {
  if (shown_.empty() || y < 0) return -1;
  // Finds the first top beyond y and steps back one. With tops {0, 56, 112}, y 55 gives 0 and y 56
  // gives 1; y 112 gives 2, which is past the two shown rows and becomes -1.
  const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  const int index = int(it - tops_.begin()) - 1;
  return index >= 0 && index < shownCount() ? index : -1;
}

// Takes an index among the shown rows, from 0 to shownCount() - 1, not a subclass row number.
QRect JumuiyaRowList::rowRect(int shown) const {
  const int top = tops_[std::size_t(shown)];
  return QRect(0, top, width(), tops_[std::size_t(shown) + 1] - top);
}

std::pair<int, int> JumuiyaRowList::shownIn(const QRect& rect) const {
  // A rectangle starting above the list begins at row 0. Its bottom() is the last pixel inside, so
  // a row starting right there counts: with tops {0, 56, 112}, pixels 40 to 55 give {0, 1} and 40
  // to 56 give {0, 2}. An empty list gives {0, 0}.
  const int first = std::max(0, rowAt(rect.top()));
  int end = first;
  while (end < shownCount() && tops_[std::size_t(end)] <= rect.bottom()) ++end;
  return {first, end};
}

}  // namespace zv
