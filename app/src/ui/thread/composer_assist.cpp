/*
 * Turns the composer text and cursor into a mention query, the query into candidate rows, and a
 * picked row back into new text with a cursor place. mentionQuery lower-cases what was typed, and
 * the matching in mentionCandidates relies on that. The two widgets hold none of these rules: they
 * draw what setCandidates or showState hands them and report taps through callbacks given at
 * construction. A tap that can remove the widget it came from is passed on by a zero timer, once
 * the mouse handler has returned.
 */
#include "ui/thread/composer_assist.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/icons.h"
#include "ui/thread/cards/link_preview_card.h"
#include "ui/thread/text/message_text.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

// In pixels; a longer list scrolls inside this height.
constexpr int kMentionBoxMax = 230;

bool isEveryone(const Json& candidate) { return valueText(candidate, "id") == QLatin1String("all"); }

// Whether a member record is mine: its id, as text, is my id. Text ids are compared in place.
bool isMine(const Json& person, const std::string& me) {
  // A record without an id counts as mine only when my own id is empty too.
  const auto it = person.find("id");
  if (it == person.end()) return me.empty();
  if (it->is_string()) return it->get_ref<const std::string&>() == me;
  // An id that is not a JSON string, such as a number, goes through valueText; if that gives
  // nothing it compares as empty.
  return valueText(*it).value_or(QString()).toStdString() == me;
}

// Only A to Z change, whatever the locale; other bytes pass through untouched.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether a word of the name (split at single spaces, lower case) starts with the lower-case query.
// ASCII names are read in place; others through a lower-cased copy.
bool nameMatches(const std::string& name, const std::string& query, const QString& queryText) {
  // One byte from 0x80 up means UTF-8 beyond ASCII, and then the whole name is judged by the
  // QString path, which also answers "no" for it.
  for (const char c : name) {
    // The cast matters where char is signed: such bytes would be negative there and the test would
    // never hold.
    if (static_cast<unsigned char>(c) >= 0x80) {
      for (const QString& word : QString::fromStdString(name).toLower().split(QLatin1Char(' ')))
        if (word.startsWith(queryText)) return true;
      return false;
    }
  }
  // For "Asha Juma" and "ju" the first try fails at start 0, the space is found at 4, and the
  // second try at start 5 matches.
  std::size_t start = 0;
  while (true) {
    // Keeps name[start + i] inside the name. start is at most name.size(), even after a trailing
    // space, so the subtraction cannot wrap.
    if (name.size() - start >= query.size()) {
      std::size_t i = 0;
      while (i < query.size() && lowerAscii(name[start + i]) == query[i]) ++i;
      // An empty query gets here without comparing anything, so a bare "@" matches every name, an
      // empty one included.
      if (i == query.size()) return true;
    }
    const std::size_t space = name.find(' ', start);
    if (space == std::string::npos) return false;
    start = space + 1;
  }
}

// One row of the mention list; a tap picks it.
class MentionRow : public QWidget {
 public:
  // Builds one of two looks: a badge with "@all" over the row's name, or an avatar with the
  // member's name. The core is needed only for the avatar.
  MentionRow(const Json& candidate, const std::shared_ptr<ChatCore>& core, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName("zvMentionRow");
    setCursor(Qt::PointingHandCursor);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(10);
    const QString name = valueText(candidate, "name").value_or(QString());
    if (isEveryone(candidate)) {
      auto* badge = new QWidget(this);
      badge->setFixedSize(32, 32);
      // The badge is a plain widget whose painting is done in eventFilter, which spares a class of
      // its own.
      badge->installEventFilter(this);
      badge_ = badge;
      line->addWidget(badge);
      auto* lines = new QVBoxLayout;
      lines->setSpacing(0);
      auto* title = new QLabel(QStringLiteral("@all"), this);
      title->setTextFormat(Qt::PlainText);
      title->setFont(zvFont(14, QFont::DemiBold));
      auto* detail = new QLabel(name, this);
      detail->setTextFormat(Qt::PlainText);
      detail->setFont(zvFont(11.5));
      detail->setStyleSheet(QStringLiteral("color: %1").arg(Zv::muted().name()));
      lines->addWidget(title);
      lines->addWidget(detail);
      line->addLayout(lines, 1);
    } else {
      const QString id = valueText(candidate, "id").value_or(QString());
      // A member without a name gets "?" in the avatar, while the label beside it stays empty.
      line->addWidget(new ZvAvatar(
          AvatarInfo{id, name.isEmpty() ? QStringLiteral("?") : name, text(candidate, "avatar_url"), core->apiHandle(), 32},
          this));
      auto* label = new QLabel(name, this);
      // QLabel guesses rich text by default; a name that holds tags must show as it was typed.
      label->setTextFormat(Qt::PlainText);
      label->setFont(zvFont(14));
      line->addWidget(label, 1);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // badge_ stays null in member rows, so this branch runs for the everyone row alone. Returning
    // true ends the badge's paint event here.
    if (watched == badge_ && event->type() == QEvent::Paint) {
      QPainter p(badge_);
      p.setRenderHint(QPainter::Antialiasing);
      const QRectF box(0, 0, 32, 32);
      QLinearGradient fill(box.topLeft(), box.bottomRight());
      fill.setColorAt(0, QColor(0x22, 0xD3, 0xEE));
      fill.setColorAt(1, QColor(0x25, 0x63, 0xEB));
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawEllipse(box);
      paintIcon(p, box, icons::users, 14, Qt::white);
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The row keeps getting mouse events while the button is held, so the position tells a tap
    // from a drag that ended elsewhere. The timer's context is the parent, not the row, so the
    // pick still runs if the row is gone by then.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
      // The pick rebuilds the list, and this row with it: run it from the event loop.
      QTimer::singleShot(0, parentWidget(), onTap_);
    }
  }
  void enterEvent(QEnterEvent*) override {
    hover_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hover_ = false;
    update();
  }
  void paintEvent(QPaintEvent*) override {
    if (!hover_) return;
    QPainter p(this);
    p.fillRect(rect(), Zv::hover());
  }

 private:
  std::function<void()> onTap_;
  QWidget* badge_ = nullptr;
  bool hover_ = false;
};

}  // namespace

// Only the text before the cursor is searched. An "@" inside a word, as in "a@b", starts no query
// because white space or the start of the text must come before it.
std::optional<MentionQuery> mentionQuery(const QString& text, int cursor) {
  // Compiled once, as this may run on each change of the text. The Unicode option widens \s beyond
  // the ASCII spaces.
  static const QRegularExpression pattern(QStringLiteral(R"((^|\s)@([^\s@]{0,30})$)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  if (cursor < 0 || cursor > text.size()) cursor = int(text.size());
  const QString before = text.left(cursor);
  const QRegularExpressionMatch match = pattern.match(before);
  if (!match.hasMatch()) return std::nullopt;
  const QString typed = match.captured(2);
  // For "hi @Ju" with the cursor at 6 this gives "ju" and 6 - 2 - 1 = 3. The place is counted from
  // the text as typed, since lower-casing can change a length.
  return MentionQuery{typed.toLower(), int(before.size() - typed.size() - 1)};
}

// Has the same "id" and "name" keys as a member record, so MentionBox can take both kinds. Built
// anew on each call, so the name follows the current language.
Json everyoneRow() {
  return Json{{"id", "all"}, {"name", zv::tr("Everyone in the group", "Kila mtu kwenye group").toStdString()}};
}

std::vector<Json> mentionCandidates(const ChatThread& thread, const QString& myId, const QString& query) {
  std::vector<Json> out;
  // An empty query starts all four words, so a bare "@" offers the row too; the break keeps it to
  // a single row.
  for (const char* word : {"all", "wote", "everyone", "kila"}) {
    if (QLatin1String(word).startsWith(query)) {
      out.push_back(everyoneRow());
      break;
    }
  }
  const Json& members = thread.members();
  if (!members.is_array()) return out;
  const std::string me = myId.toStdString();
  // Converted once here, because nameMatches compares the bytes of each name with it.
  const std::string lowered = query.toStdString();
  int taken = 0;
  for (const Json& person : members) {
    if (!person.is_object() || isMine(person, me)) continue;
    const auto name = person.find("name");
    // Stands in for a missing or non-text name, so that words can refer to a string without
    // copying. Such a member matches only the empty query.
    static const std::string none;
    const std::string& words = name != person.end() && name->is_string() ? name->get_ref<const std::string&>() : none;
    if (!nameMatches(words, lowered, query)) continue;
    out.push_back(person);
    // Counts members alone; the everyone row does not use up a place.
    if (++taken == kMentionMembers) break;
  }
  return out;
}

std::pair<QString, int> textWithMention(const QString& text, int cursor, const MentionQuery& query, const QString& word) {
  if (cursor < 0 || cursor > text.size()) cursor = int(text.size());
  // With "hi @Juma", the cursor at 6 and the query at 3, restAt moves to 8, so picking "Asha"
  // gives "hi @Asha " with the cursor at 9. White space already there is kept after the added
  // space.
  int restAt = cursor;
  while (restAt < text.size() && !text.at(restAt).isSpace()) ++restAt;
  const QString head = text.left(query.at) + QLatin1Char('@') + word + QLatin1Char(' ');
  return {head + text.mid(restAt), int(head.size())};
}

QStringList sentMentions(const std::vector<std::pair<QString, QString>>& picked, const QString& text, bool group) {
  QStringList ids;
  if (!group) return ids;
  for (const auto& [id, word] : picked) {
    // "all" is decided from the text below, so a typed @all counts without a pick and a picked one
    // that was deleted does not.
    if (id == QLatin1String("all")) continue;
    // A member picked twice is listed once, at the place of the first pick.
    if (text.contains(QLatin1Char('@') + word) && !ids.contains(id)) ids << id;
  }
  if (mentionsAll(text)) ids << QStringLiteral("all");
  return ids;
}

// ---- MentionBox ----

MentionBox::MentionBox(std::shared_ptr<ChatCore> core, std::function<void(const Json&)> onPick, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), onPick_(std::move(onPick)) {
  setObjectName("zvMentionBox");
  auto* outer = new QVBoxLayout(this);
  // The one pixel on top leaves room for the border line drawn in paintEvent.
  outer->setContentsMargins(0, 1, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rows_ = new QWidget;
  // Neither the rows nor the viewport fill themselves, so the panel colour painted by the box
  // shows through.
  rows_->setAutoFillBackground(false);
  column_ = new QVBoxLayout(rows_);
  column_->setContentsMargins(0, 4, 0, 4);
  column_->setSpacing(0);
  scroll_->setWidget(rows_);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);
  hide();
}

void MentionBox::setCandidates(std::vector<Json> candidates) {
  candidates_ = std::move(candidates);
  clearLayout(column_);
  // Starts with the column's own margins, 4 above and 4 below the rows.
  int height = 8;
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    // Each row's callback holds its own copy, because a pick can replace candidates_ while the
    // callback still runs.
    const Json candidate = candidates_[i];
    auto* row = new MentionRow(candidate, core_, [this, candidate] {
      if (onPick_) onPick_(candidate);
    }, rows_);
    column_->addWidget(row);
    height += row->sizeHint().height();
  }
  // The extra 1 is the outer top margin. Three rows of 44 give 8 + 132 + 1 = 141; six would give
  // 273 and are cut to 230, with scrolling.
  setFixedHeight(qMin(kMentionBoxMax, height + 1));
  setVisible(!candidates_.empty());
}

// Gives null for an index outside the list.
QWidget* MentionBox::row(int index) const {
  QLayoutItem* item = column_->itemAt(index);
  return item ? item->widget() : nullptr;
}

void MentionBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::panel());
  p.fillRect(QRect(0, 0, width(), 1), Zv::border());
}

// ---- LinkBar ----

LinkBar::LinkBar(std::function<void()> onClose, QWidget* parent) : QWidget(parent), onClose_(std::move(onClose)) {
  setObjectName("zvLinkBar");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(12, 8, 12, 4);
  column_->setSpacing(0);
  line_ = new QWidget(this);
  auto* row = flushRow(line_, 8);
  // An empty widget that only reserves the place and carries the angle; the arc is drawn by
  // LinkBar::paintEvent.
  auto* spinner = new QWidget(line_);
  spinner->setFixedSize(16, 16);
  spinner->setObjectName("zvLinkBarSpinner");
  row->addWidget(spinner);
  label_ = new QLabel(line_);
  label_->setTextFormat(Qt::PlainText);
  row->addWidget(label_, 1);
  close_ = new ToolButton(icons::xmark, QString(), [this] {
    if (onClose_) onClose_();
  }, 15, std::nullopt, line_);
  close_->setObjectName("zvLinkBarClose");
  row->addWidget(close_);
  column_->addWidget(line_);
  // The small gold spinner turns while the bar waits.
  turn_ = new QTimer(this);
  turn_->setInterval(60);
  // Twelve steps of 30 degrees make a turn in about 720 ms. The spinner is not opaque, so updating
  // it also repaints the bar beneath, where the arc is.
  connect(turn_, &QTimer::timeout, spinner, [spinner] {
    spinner->setProperty("angle", (spinner->property("angle").toInt() + 30) % 360);
    spinner->update();
  });
  // Fills in the texts and colours, so label_ and close_ must exist by now.
  rebuild();
  hide();
}

QString LinkBar::loadingText() const { return label_->text(); }

void LinkBar::rebuild() {
  label_->setText(zv::tr("Getting the preview...", "Inatafuta hakikisho..."));
  label_->setFont(zvFont(12.5));
  label_->setStyleSheet(QStringLiteral("color: %1").arg(Zv::muted().name()));
  close_->setToolTip(zv::tr("No preview", "Bila hakikisho"));
  close_->setAccessibleName(close_->toolTip());
}

void LinkBar::showState(bool loading, const std::optional<Json>& preview) {
  loading_ = loading;
  // The old card goes on every call, even for the same preview. It is hidden at once, so it takes
  // no room in the layout while its deletion waits for the event loop.
  if (card_) {
    card_->hide();
    card_->deleteLater();
    card_ = nullptr;
  }
  line_->setVisible(loading);
  if (loading)
    turn_->start();
  else
    turn_->stop();
  // Loading wins: a preview passed along with it is not shown.
  if (!loading && preview) {
    // The cross runs onClose_ from the event loop, because closing can lead back here and drop the
    // card whose handler is still running.
    card_ = new LinkPreviewCard(*preview, false, nullptr, [this] {
      if (onClose_) QTimer::singleShot(0, this, onClose_);
    }, this);
    column_->addWidget(card_);
  }
  setVisible(loading || card_ != nullptr);
}

void LinkBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::panel());
  p.fillRect(QRect(0, 0, width(), 1), Zv::border());
  if (!loading_) return;
  auto* spinner = line_->findChild<QWidget*>("zvLinkBarSpinner");
  if (!spinner) return;
  // Moves the spinner's place from line_ to the bar's own coordinates; the inset of 2 keeps the
  // round pen inside the 16 pixel square.
  const QRectF box = QRectF(spinner->geometry().translated(line_->pos())).adjusted(2, 2, -2, -2);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Zv::gold(), 2, Qt::SolidLine, Qt::RoundCap));
  const int angle = spinner->property("angle").toInt();
  // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus makes it turn
  // clockwise. The span of 270 leaves a quarter open.
  p.drawArc(box, -angle * 16, 270 * 16);
}

}  // namespace zv
