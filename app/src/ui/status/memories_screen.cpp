/*
 * Builds the page of messages from this day in earlier months and years. The constructor lays out
 * the fixed parts, draws the waiting state and starts _load, which fetches the reply, turns it
 * into groups with memoryGroups and draws again. _redraw rebuilds the list from _error and
 * _groups: an error text, a spinner, an empty notice, or a heading with cards for each group.
 * Cards come from _memory, and a tap on one finishes the page with the id of its chat. Records
 * that cannot be shown are dropped while grouping, so drawing never has to check for them.
 */
#include "ui/status/memories_screen.h"

#include <QDate>
#include <QFrame>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "chat_core/snippet.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/one_line_label.h"
#include "ui/kit/icons.h"
#include "ui/thread/media/photo_bubble.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr ZvIcon kMemoryHistory{0xf1da};
constexpr ZvIcon kMemoryCalendar{0xf133, true};

// One icon painted in a fixed box.
class MemoryIcon : public QWidget {
 public:
  MemoryIcon(ZvIcon icon, int side, QColor colour, QWidget* parent)
      : QWidget(parent), icon_(icon), colour_(colour) {
    setFixedSize(side, side);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The glyph takes 80% of the box, so a side of 44 gives a size of 35.2 and leaves a margin
    // around it.
    paintIcon(p, QRectF(rect()), icon_, width() * 0.8, colour_);
  }

 private:
  ZvIcon icon_;
  QColor colour_;
};

// The rounded card of a memory; a tap that no child took closes the screen with the chat.
class MemoryCard : public QFrame {
 public:
  MemoryCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap)) {
    setObjectName("zvMemoryCard");
    setCursor(Qt::PointingHandCursor);
    // The object name in the selector keeps the border and background off the child labels. The
    // colours are fixed as text here, so a card has to be built anew to take on other ones.
    setStyleSheet(QStringLiteral("#zvMemoryCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                      .arg(Zv::surface2().name(QColor::HexArgb), Zv::border().name(QColor::HexArgb)));
  }

 protected:
  // Accepting the press makes this card the receiver of the matching release; an ignored press
  // would pass on to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A finger or pointer that slid off the card before letting go does not count as a tap.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// The message text in as many lines as the width needs, at most eight, the last one cut with an
// ellipsis when more would follow.
class MemoryTextLabel : public QLabel {
 public:
  MemoryTextLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent)
      : QLabel(parent), full_(text) {
    setTextFormat(Qt::PlainText);
    // Wrapping stays off because lines() puts the breaks into the text itself; a second wrap by
    // the label could go past the line limit.
    setWordWrap(false);
    setFont(font);
    setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(ink.name(QColor::HexArgb)));
    // The width hint is ignored, so a long unbroken message cannot push the card wider than the
    // page.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(text);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const QString shown = lines(width());
    // setText changes the size hint and can cause another resize. At an unchanged width lines()
    // gives the same string, so this comparison ends the cycle.
    if (shown != text()) setText(shown);
  }

 private:
  static constexpr int kMemoryTextLines = 8;
  // Lays the full text out at the given width and returns the resulting lines joined with
  // newlines. It starts from full_ each time, never from the cut text on show, so widening the
  // window brings words back. Before a width is known the text is returned whole.
  QString lines(int width) const {
    if (width <= 0) return full_;
    QString text = full_;
    // QTextLayout breaks at a line separator but not at a newline. One character replaces one
    // character, so positions in the text stay the same.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      // With seven lines collected, the current one is the eighth and last, so the loop ends here
      // whether or not text remains.
      if (out.size() == kMemoryTextLines - 1) {
        const QString rest = text.mid(line.textStart());
        const bool more = line.textStart() + line.textLength() < text.size();
        QString last = text.mid(line.textStart(), line.textLength());
        last.remove(QChar::LineSeparator);
        // The whole remainder is elided, not just this line, with its breaks folded into spaces.
        // The added ellipsis makes sure the cut shows even where the folded remainder would fit
        // the width.
        if (more) last = fontMetrics().elidedText(rest.simplified() + QStringLiteral(" \u2026"), Qt::ElideRight, width);
        out << last;
        break;
      }
      QString one = text.mid(line.textStart(), line.textLength());
      // The separator that ended the line belongs to its range; left in, it would give a second
      // break after the join.
      one.remove(QChar::LineSeparator);
      out << one;
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
  }
  QString full_;
};

QString memoryMonth(int month) {
  static const char* const english[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  static const char* const swahili[] = {"Januari", "Februari", "Machi",    "Aprili",  "Mei",     "Juni",
                                        "Julai",   "Agosti",   "Septemba", "Oktoba",  "Novemba", "Desemba"};
  // Keeps the index below within the twelve names; any other month gives an empty string.
  if (month < 1 || month > 12) return {};
  return zv::tr(english[month - 1], swahili[month - 1]);
}

bool skippedMemory(const ChatMessage& message) {
  if (message.kind == QLatin1String("locked") || message.kind == QLatin1String("deleted") ||
      message.kind == QLatin1String("system"))
    return true;
  // Blankness counts against plain texts alone: a photo without a caption is still worth showing.
  return message.kind == QLatin1String("text") && message.text.trimmed().isEmpty();
}

QCoro::Task<QVariant> memoriesScreen(QWidget* context, NeighbourArgs args) {
  co_return co_await openSubScreen(context, new MemoriesScreen(std::move(args.core)));
}

}  // namespace

void useMemories() { setNeighbour(neighbour::memories, memoriesScreen); }

// Takes the day as written, with no time zone shift: "2023-05-14T23:30:00Z" becomes "14 May 2023"
// on any device.
QString _date(const QString& text) {
  static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})([T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$)"));
  const QRegularExpressionMatch match = iso.match(text.trimmed());
  if (!match.hasMatch()) return text;
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  // The pattern checks digits, not the calendar: "2023-02-30" matches but is no date, so it is
  // returned unchanged.
  if (!date.isValid()) return text;
  return QString::number(date.day()) + QLatin1Char(' ') + memoryMonth(date.month()) + QLatin1Char(' ') +
         QString::number(date.year());
}

QString memoryHeading(const Json& group) {
  if (group.is_object() && group.value("kind", Json()) == "month")
    return zv::tr("A month ago", "Mwezi mmoja uliopita");
  // A missing n, or one that cutWhole gives nothing for, counts as one year; an n of 3 reads "3
  // years ago".
  const qint64 n = group.is_object() && group.contains("n") ? cutWhole(group, "n").value_or(1) : 1;
  if (n == 1) return zv::tr("A year ago", "Mwaka mmoja uliopita");
  return zv::tr("%1 years ago", "Miaka %1 iliyopita").arg(n);
}

std::vector<MemoryGroup> memoryGroups(ChatCore& core, const Json& reply) {
  std::vector<MemoryGroup> out;
  // Must live as long as the references below, which point to it whenever the reply lacks a proper
  // array.
  const Json none = Json::array();
  const Json& groups = reply.is_object() && reply.contains("memories") && reply["memories"].is_array()
                           ? reply["memories"]
                           : none;
  for (const Json& group : groups) {
    if (!group.is_object()) continue;
    MemoryGroup kept;
    // contains() has to come first, since operator[] on a const object may not be asked for a
    // missing key.
    const Json& records = group.contains("messages") && group["messages"].is_array() ? group["messages"] : none;
    for (const Json& record : records) {
      if (!record.is_object()) continue;
      const std::optional<QString> conversation = valueText(record, "conversation_id");
      if (!conversation) continue;
      const ThreadPtr thread = core.thread(*conversation);
      if (!thread) continue;
      std::optional<ChatMessage> message;
      // The catch sits inside the loop, so one unreadable record does not cost the rest of its
      // group.
      try {
        message = core._decode(*thread, record);
      } catch (const std::exception&) {
        message.reset();  // a record that cannot be read is left out like one that cannot be opened
      }
      if (!message || skippedMemory(*message)) continue;
      kept.memories.push_back({thread, std::move(*message)});
    }
    // A group whose records were all left out is dropped, so no heading stands without cards and
    // an empty result means there is nothing to show.
    if (kept.memories.empty()) continue;
    kept.heading = memoryHeading(group);
    // A day that valueText gives nothing for is shown as its raw JSON text; a missing day leaves
    // the date empty.
    kept.date = _date(group.contains("day") ? valueText(group, "day").value_or(QString::fromStdString(group["day"].dump()))
                                            : QString());
    out.push_back(std::move(kept));
  }
  return out;
}

MemoriesScreen::MemoriesScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvMemoriesScreen");
  setAutoFillBackground(true);
  auto* column = flushColumn(this);
  QPointer<MemoriesScreen> self(this);
  column->addWidget(new PageBar(zv::tr("On this day", "Siku kama hii"), this));
  auto* body = new QWidget;
  auto* inner = new QVBoxLayout(body);
  inner->setContentsMargins(16, 4, 16, 24);
  inner->setSpacing(10);
  inner->addWidget(zvTextLabel(zv::tr("Your messages and photos from this day in the past. Only you see this, and it is "
                                      "opened on this device.",
                                      "Ujumbe na picha zako za siku kama ya leo zamani. Ni wewe tu unayeziona, na "
                                      "zinafunguliwa kwenye kifaa hiki."),
                               zvFont(13), Zv::muted(), body));
  auto* list = new QWidget(body);
  list_ = flushColumn(list, 10);
  inner->addWidget(list);
  inner->addStretch();
  column->addWidget(zvScrollArea(body, this), 1);
  // Needs list_ to be set already. With neither groups nor error yet, this draws the spinner that
  // stays until _load finishes.
  _redraw();
  launch(_load());
}

QCoro::Task<> MemoriesScreen::_load() {
  // The page can be closed while the request runs. The QPointer then turns null and is tested
  // before each use, while the local shared_ptr keeps the core alive for the rest of the
  // coroutine.
  QPointer<MemoriesScreen> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  Json reply;
  try {
    reply = co_await core->api().get(QStringLiteral("memories"));
  } catch (const ApiException& error) {
    if (self) {
      self->_error = error.message();
      self->_redraw();
    }
    co_return;
  }
  if (!self) co_return;
  std::vector<MemoryGroup> groups = memoryGroups(*core, reply);
  self->_groups = std::move(groups);
  self->_redraw();
}

void MemoriesScreen::_redraw() {
  clearLayout(list_);
  QWidget* host = list_->parentWidget();
  // Checked before _groups, which stays unset after a failed request; in the other order the
  // spinner would never go away.
  if (!_error.isEmpty()) {
    QLabel* text = zvTextLabel(_error, zvFont(14), Zv::muted(), host);
    text->setObjectName("zvMemoriesError");
    text->setAlignment(Qt::AlignCenter);
    list_->addSpacing(30);
    list_->addWidget(text);
    return;
  }
  // Unset means still loading, while a set but empty vector means the reply held nothing to show,
  // which is the next case.
  if (!_groups) {
    auto* ring = new ZvSpinner(40, 28, 3, host);
    ring->setObjectName("zvMemoriesLoading");
    list_->addSpacing(30);
    list_->addWidget(ring, 0, Qt::AlignHCenter);
    return;
  }
  if (_groups->empty()) {
    list_->addSpacing(30);
    list_->addWidget(new MemoryIcon(kMemoryCalendar, 44, Zv::dim(), host), 0, Qt::AlignHCenter);
    QLabel* text = zvTextLabel(zv::tr("Nothing from this day yet. Come back tomorrow, or a month after you start chatting.",
                                      "Bado hakuna kitu cha siku kama hii. Rudi kesho, au mwezi mmoja baada ya kuanza "
                                      "kuchat."),
                               zvFont(14), Zv::muted(), host);
    text->setObjectName("zvMemoriesEmpty");
    text->setAlignment(Qt::AlignCenter);
    list_->addWidget(text);
    return;
  }
  for (const MemoryGroup& group : *_groups) {
    auto* head = new QWidget(host);
    head->setObjectName("zvMemoryHead");
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    row->addWidget(new MemoryIcon(kMemoryHistory, 18, QColor(0xFFFF9F1C), head));
    QLabel* heading = zvTextLabel(group.heading, zvFont(15, QFont::ExtraBold), Zv::text(), head, false);
    heading->setObjectName("zvMemoryHeading");
    row->addWidget(heading);
    QLabel* date = zvTextLabel(group.date, zvFont(13), Zv::muted(), head, false);
    date->setObjectName("zvMemoryDate");
    row->addWidget(date);
    row->addStretch();
    list_->addWidget(head);
    for (const _Memory& memory : group.memories) list_->addWidget(_memory(memory));
  }
}

QWidget* MemoriesScreen::_memory(const _Memory& memory) {
  QPointer<MemoriesScreen> self(this);
  // The id is copied into the tap handler, so the handler does not depend on the memory reference
  // passed in here.
  const QString id = memory.thread->id();
  auto* card = new MemoryCard([self, id] {
    if (self) self->finish(id);
  }, list_->parentWidget());
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(0);
  const ChatMessage& message = memory.message;
  QString who;
  if (message.senderId && *message.senderId == core_->userId())
    who = zv::tr("You", "Wewe");
  else if (message.senderName && !message.senderName->isEmpty())
    who = *message.senderName;
  else
    who = memory.thread->name();
  // In a group the title names both chat and sender, such as "Choir · You"; in any other chat the
  // chat's name stands alone and the sender is not used.
  const QString place = memory.thread->type() == QLatin1String("group")
                            ? memory.thread->name() + QStringLiteral(" · ") + who
                            : memory.thread->name();
  auto* top = new QWidget(card);
  auto* row = flushRow(top, 8);
  // Cut with an ellipsis at the width the row leaves it, whatever the window's width.
  auto* title = new OneLineLabel(top);
  title->setObjectName("zvMemoryTitle");
  title->setLineFont(zvFont(14, QFont::Bold));
  title->setColor(Zv::text());
  title->setText(place);
  title->setMinimumWidth(40);
  title->setToolTip(place);
  row->addWidget(title, 1);
  // Shown in the device's local time, hours and minutes only, since the date stands in the group's
  // heading.
  QLabel* time = zvTextLabel(message.time.toLocalTime().toString(QStringLiteral("HH:mm")), zvFont(12), Zv::muted(), top, false);
  time->setObjectName("zvMemoryTime");
  row->addWidget(time);
  column->addWidget(top);
  // An image message without media does not count as a photo and falls through to its text or the
  // snippet below.
  const bool photo = message.kind == QLatin1String("image") && message.media.has_value();
  if (photo) {
    column->addSpacing(8);
    auto* bubble = new PhotoBubble(core_, memory.thread, *message.media, 260, card);
    bubble->setObjectName("zvMemoryPhoto");
    bubble->setMaximumHeight(260);
    column->addWidget(bubble, 0, Qt::AlignLeft);
  }
  // A photo with a caption shows both, and one without shows just the picture. A sticker's text is
  // passed over, so it gets the snippet line, as does any other message that has neither photo nor
  // text; no card is left without content.
  if (!message.text.isEmpty() && message.kind != QLatin1String("sticker")) {
    column->addSpacing(photo ? 8 : 6);
    auto* text = new MemoryTextLabel(message.text, zvFont(14), Zv::text(), card);
    text->setObjectName("zvMemoryText");
    column->addWidget(text);
  } else if (!photo) {
    column->addSpacing(6);
    QLabel* text = zvTextLabel(snippetIn(message, isSwahili()), zvFont(13), Zv::muted(), card);
    text->setObjectName("zvMemorySnippet");
    column->addWidget(text);
  }
  return card;
}

}  // namespace zv
