/*
 * Finds messages in one conversation and lets the user pick one from a sheet. Each edit of the
 * field runs the whole search again: the typed text becomes a needle, the thread's messages are
 * tested against it from last to first, and the matching positions replace the result rows. Rows
 * keep a position and an id, not text, so the thread is read again when a row is painted. A click
 * closes the layer with the row's id, which travels through the awaiting coroutine to its caller.
 * useChatSearch registers that coroutine as a neighbour entry.
 */
#include "ui/home/chat_search.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/kit/neighbours.h"
#include "base/dates.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "chat_core/snippet.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "base/text_lines.h"
#include "ui/kit/round_box.h"

namespace zv {

// Trimming comes before the length test, so " Ab " gives "ab" while "a " gives an empty needle.
// Callers take an empty needle to mean that no search is under way.
QString chatSearchNeedle(const QString& typed) {
  const QString needle = typed.trimmed().toLower();
  return needle.size() < 2 ? QString() : needle;
}

namespace {

// A missing key and a value that is not a string both read as empty text, so callers need no
// separate check.
QString payloadText(const ChatMessage& message, const char* key) {
  const Json* value = member(message.data, key);
  if (!value || !value->is_string()) return {};
  return QString::fromStdString(value->get<std::string>());
}

}  // namespace

bool chatSearchMatches(const ChatMessage& message, const QString& needle) {
  // The empty needle has to be refused here, since contains() finds an empty string in any text. A
  // message without an id is passed over because the id is what a picked row hands back.
  if (needle.isEmpty() || message.id.isEmpty()) return false;
  if (message.kind == u"deleted" || message.kind == u"system") return false;
  const QString question = payloadText(message, "q");
  const QString name = payloadText(message, "name");
  const QString file = message.media ? message.media->name : QString();
  // The common case, a plain text: no joined copy is made.
  if (question.isEmpty() && name.isEmpty() && file.isEmpty())
    return message.text.contains(needle, Qt::CaseInsensitive);
  // The spaces stop a match from forming where two fields meet: text "ab" and name "cd" are not
  // found by "bc".
  const QString joined = message.text + QLatin1Char(' ') + question + QLatin1Char(' ') + name + QLatin1Char(' ') + file;
  return joined.contains(needle, Qt::CaseInsensitive);
}

std::vector<std::size_t> searchChat(const ChatThread& thread, const QString& typed) {
  std::vector<std::size_t> out;
  const QString needle = chatSearchNeedle(typed);
  if (needle.isEmpty()) return out;
  // The test runs before the decrement, so the unsigned index never wraps: three messages are
  // visited as 2, 1, 0, and an empty list skips the loop.
  for (std::size_t i = thread.messages.size(); i-- > 0;)
    if (chatSearchMatches(thread.messages[i], needle)) out.push_back(i);
  return out;
}

namespace {

// A time on the same date as now shows the clock alone, other dates get the day label in front,
// and an invalid time gives empty text.
QString timeOf(const QDateTime& time, const QDateTime& now) {
  if (!time.isValid()) return {};
  if (time.date() == now.date()) return clock(time);
  return dayLabel(time, now) + QStringLiteral(", ") + clock(time);
}

enum SearchRole { IdRole = Qt::UserRole + 1, BelowRole };

// The matches as positions in the conversation's messages; a row's texts are made only when it is drawn.
class SearchResults : public QAbstractListModel {
 public:
  // The thread is dereferenced without a null check later on; searchInChat turns a null one away
  // before the sheet is built.
  SearchResults(ThreadPtr thread, QObject* parent) : QAbstractListModel(parent), thread_(std::move(thread)) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& row = rows_[std::size_t(index.row())];
    // Answered from the stored id before the message is looked up, so a click still yields its id
    // when the message is no longer at that position.
    if (role == IdRole) return row.id;
    // The engine may have changed the list since: a row shows its message only while it is still there.
    const ChatMessage* message =
        row.at < thread_->messages.size() && thread_->messages[row.at].id == row.id ? &thread_->messages[row.at] : nullptr;
    if (!message) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
      return message->text.isEmpty() ? snippetIn(*message, isSwahili()) : message->text;
    // now_ is taken once per search, so the rows of one result set are all dated against the same
    // moment.
    if (role == BelowRole) return message->senderName.value_or(QString()) + QStringLiteral("  ") + timeOf(message->time, now_);
    return {};
  }
  // Positions must come from a search of this same thread just before the call, as they index its
  // messages unchecked. The reset makes the view drop its selection and old indexes.
  void setMatches(const std::vector<std::size_t>& found) {
    beginResetModel();
    now_ = QDateTime::currentDateTime();
    rows_.clear();
    rows_.reserve(found.size());
    for (const std::size_t at : found) rows_.push_back({thread_->messages[at].id, at});
    endResetModel();
  }

 private:
  struct Row {
    QString id;
    std::size_t at;
  };
  ThreadPtr thread_;
  std::vector<Row> rows_;
  QDateTime now_;
};

// The title on at most two lines, the second cut with an ellipsis when the text goes on.
void paintTwoLines(QPainter& p, const QRectF& box, const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  qreal y = box.top();
  int drawnUpTo = 0;
  QList<QTextLine> lines;
  for (int i = 0; i < 2; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    line.setPosition(QPointF(0, y - box.top()));
    y += line.height();
    lines << line;
    // Counts the characters laid out so far. With 90 characters and two lines of 40 it ends at 80,
    // which is below 90, so the last line gets an ellipsis.
    drawnUpTo = line.textStart() + line.textLength();
  }
  layout.endLayout();
  const bool more = drawnUpTo < text.size();
  const QFontMetricsF metrics(font);
  p.setFont(font);
  for (int i = 0; i < lines.size(); ++i) {
    const QTextLine& line = lines[i];
    QString part = text.mid(line.textStart(), line.textLength());
    part.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool last = i == lines.size() - 1;
    // The ellipsis is added by hand because the laid-out line already fits the width and eliding
    // alone would leave it unmarked. elidedText then shortens the line if the extra character made
    // it too wide.
    if (last && more) part = metrics.elidedText(part.trimmed() + QChar(0x2026), Qt::ElideRight, box.width());
    // drawText at a point expects the baseline, hence the ascent added to the line's top.
    p.drawText(QPointF(box.left(), box.top() + line.y() + metrics.ascent()), part.trimmed());
  }
}

class SearchRowDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kHeight = 72;
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kHeight}; }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) p->fillRect(option.rect, Zv::hover());
    const QRectF box = QRectF(option.rect).adjusted(16, 10, -16, -8);
    p->setPen(Zv::text());
    // A 72 high row less 10 above and 8 below leaves 54: the title takes the top 40 and the sender
    // line is set against the bottom.
    paintTwoLines(*p, QRectF(box.left(), box.top(), box.width(), 40), index.data(Qt::DisplayRole).toString(),
                  zvFont(14.5));
    p->setPen(Zv::muted());
    p->setFont(zvFont(12));
    const QFontMetrics metrics(p->font());
    p->drawText(QRectF(box.left(), box.bottom() - metrics.height(), box.width(), metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                metrics.elidedText(oneLine(index.data(BelowRole).toString()), Qt::ElideRight, int(box.width())));
    p->setPen(QPen(Zv::border(), 1));
    // The integer rect's bottom() is its last pixel row, 71 for a row starting at 0, so adding 0.5
    // centres the one pixel line on it.
    p->drawLine(QPointF(option.rect.left() + 16, option.rect.bottom() + 0.5),
                QPointF(option.rect.right() - 16, option.rect.bottom() + 0.5));
    p->restore();
  }
};

// The sheet: the search field, the "nothing found" line and the results.
class _SearchSheet : public QWidget {
 public:
  explicit _SearchSheet(ThreadPtr thread, QWidget* parent = nullptr) : QWidget(parent), thread_(std::move(thread)) {
    setObjectName("zvChatSearchSheet");
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 18, 16, 12);
    column->setSpacing(10);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedSize(22, 22);
    icon->setFont(iconFont(icons::search, 15));
    icon->setText(icons::search.text());
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::dim().name()));
    fieldRow->addWidget(icon);
    field_ = new QLineEdit(this);
    field_->setObjectName("zvChatSearchField");
    noDraft(field_);
    field_->setPlaceholderText(zv::tr("Search in chat", "Tafuta kwenye chat"));
    field_->setFont(zvFont(15));
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    fieldRow->addWidget(field_, 1);
    column->addLayout(fieldRow);
    none_ = new QLabel(zv::tr("No messages found", "Hakuna ujumbe uliopatikana"), this);
    none_->setObjectName("zvChatSearchNone");
    none_->setTextFormat(Qt::PlainText);
    none_->setAlignment(Qt::AlignCenter);
    none_->setFont(zvFont(14));
    none_->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::muted().name()));
    none_->hide();
    column->addWidget(none_);
    results_ = new SearchResults(thread_, this);
    list_ = new QListView(this);
    list_->setObjectName("zvChatSearchResults");
    list_->setModel(results_);
    list_->setItemDelegate(new SearchRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // Holds because sizeHint gives the same size for every row; rows of differing height would be
    // laid out wrongly with this set.
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    column->addWidget(list_, 1);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& typed) {
      query_ = typed;
      redraw();
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
      ZvLayer::close(this, index.data(IdRole).toString());
    });
    // Runs last because it uses none_ and results_. With the query still empty it leaves the list
    // empty and the label hidden.
    redraw();
  }

  QLineEdit* field() const { return field_; }

  void redraw() {
    const std::vector<std::size_t> found = searchChat(*thread_, query_);
    // The label needs a usable needle as well as no matches, so a single typed letter does not
    // claim that nothing was found.
    none_->setVisible(!chatSearchNeedle(query_).isEmpty() && found.empty());
    results_->setMatches(found);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The box reaches 20 below the widget, the same as its radius, so the lower corners are
    // clipped away and only the top ones look round.
    paintRoundBox(p, QRectF(rect()).adjusted(0, 0, 0, 20), 20, Zv::panel());
  }

 private:
  ThreadPtr thread_;
  QString query_;
  QLineEdit* field_;
  QLabel* none_;
  SearchResults* results_;
  QListView* list_;
};

}  // namespace

// The thread is taken by value so that the coroutine holds its own pointer while suspended. The
// result is the picked message's id, or nullopt when there is no context, no thread or no pick.
QCoro::Task<std::optional<QString>> searchInChat(QWidget* context, ThreadPtr thread) {
  if (!context || !thread) co_return std::nullopt;
  QWidget* window = context->window();
  auto* sheet = new _SearchSheet(thread);
  // At most three quarters of the window high; as wide as a sheet reads well.
  sheet->setFixedSize(std::min(window->width(), 560), std::max(240, window->height() * 3 / 4));
  QPointer<QLineEdit> field(sheet->field());
  // Focus waits for the next turn of the event loop, since the sheet is not handed to the layer
  // until the lines below. The guarded pointer covers a field destroyed before then.
  QTimer::singleShot(0, field, [field] {
    if (field) field->setFocus();
  });
  const QVariant chosen = co_await ZvLayer::show(context, sheet, ZvLayer::Place::Bottom);
  const QString id = chosen.toString();
  if (id.isEmpty()) co_return std::nullopt;
  co_return id;
}

void useChatSearch() {
  // The lambda captures nothing, so its coroutine depends on no closure object after it suspends.
  // An invalid QVariant stands for no pick.
  setNeighbour(neighbour::searchInChat, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    const std::optional<QString> found = co_await searchInChat(context, std::move(args.thread));
    co_return found ? QVariant(*found) : QVariant();
  });
}

}  // namespace zv
