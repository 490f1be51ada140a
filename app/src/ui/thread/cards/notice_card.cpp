/*
 * Asks for the text of an announcement, shows it as a card with a count of its readers, and opens
 * a sheet that names them. The confirmations live in the shared thread, not in the card: refresh()
 * reads them from there and derives the count, the button and the "You confirmed" line. Whoever
 * changes the message, the thread or busy_ has to call refresh() afterwards. The card and the
 * sheet both take the members that count from noticeReaders(), so the sender is left out in both.
 */
#include "ui/thread/cards/notice_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/round_box.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kBullhorn{0xf0a1};
constexpr ZvIcon kClock{0xf017, true};

// The app's style sheet colours labels: a colour of our own goes through a style sheet too.
void colourLabel(QLabel* label, const QColor& color) {
  // HexArgb keeps the alpha: white at alpha 178 becomes "#b2ffffff". The shorter form of the name
  // would lose it and draw the soft colours solid.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(color.name(QColor::HexArgb)));
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Names and message texts are typed by people; without this, QLabel would guess the format and
  // could read a tag in them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  colourLabel(label, color);
  return label;
}

// A label that reports a tap. It takes the press, so the message list under it starts no hold.
class TapLabel : public QLabel {
 public:
  TapLabel(std::function<void()> onTap, QWidget* parent) : QLabel(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // A press of another button is left unaccepted and goes on to the parent, so a right click on
  // the label still reaches the widgets below.
  void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// The readers sheet: 60 % of the window high at first; dragging its handle makes it taller or shorter.
class ReadersSheet : public QWidget {
 public:
  // A window 900 high gives a sheet of 540 that can be pulled up to 860, which leaves 40 of the
  // window in view. Without a window fixed sizes are used. The top margin of 22 keeps the body
  // clear of the handle drawn at 8 to 12.
  ReadersSheet(QWidget* window, QWidget* body) : QWidget(nullptr) {
    setObjectName("zvReadersSheet");
    const int tall = window ? qRound(window->height() * 0.6) : 420;
    const int wide = window ? qMin(window->width(), 560) : 420;
    resize(wide, tall);
    setFixedSize(wide, tall);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 22, 0, 0);
    column->addWidget(zvScrollArea(body, this), 1);
    maxHeight_ = window ? window->height() - 40 : 800;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The box is drawn 20 taller than the widget, so its lower rounded corners fall outside and
    // the sheet meets the bottom edge with square ones.
    paintRoundBox(p, QRectF(rect()).adjusted(0, 0, 0, 20), 20, Zv::menu());
    paintRoundBox(p, QRectF(width() / 2.0 - 20, 8, 40, 4), 2, Zv::borderStrong());
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Only a press in the top 26 starts a drag. Positions are global because the sheet moves under
    // the pointer while it is dragged; -1 in dragFrom_ means no drag.
    if (event->position().y() < 26) dragFrom_ = event->globalPosition().y();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (dragFrom_ < 0) return;
    // Moving up makes the sheet taller: from y 500 to y 460 is a change of 40, so a height of 540
    // becomes 580.
    const int change = qRound(dragFrom_ - event->globalPosition().y());
    const int tall = std::clamp(height() + change, 160, maxHeight_);
    // dragFrom_ stays as it was when the height does not change. Movements of less than half a
    // pixel so add up, and at a limit the sheet waits until the pointer has come back to where it
    // stopped.
    if (tall == height()) return;
    dragFrom_ = event->globalPosition().y();
    // Keeps the bottom edge in place. QRect's bottom is top + height - 1: a top of 100 and a
    // height of 540 give 639, and a height of 580 then needs the top at 639 - 580 + 1 = 60.
    const QPoint bottom = geometry().bottomLeft();
    setFixedSize(width(), tall);
    move(bottom.x(), bottom.y() - tall + 1);
  }
  void mouseReleaseEvent(QMouseEvent*) override { dragFrom_ = -1; }

 private:
  qreal dragFrom_ = -1;
  int maxHeight_ = 800;
};

QWidget* readerRow(const QString& name, bool read, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(read ? "zvReaderRead" : "zvReaderWaiting");
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(10);
  auto* mark = new QLabel(row);
  mark->setFixedSize(20, 20);
  QPixmap icon(QSize(20, 20) * row->devicePixelRatioF());
  icon.setDevicePixelRatio(row->devicePixelRatioF());
  icon.fill(Qt::transparent);
  {
    // The block ends the painter before the label takes the pixmap, which must not be painted on
    // any more by then.
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(0, 0, 20, 20), read ? icons::circleCheck : kClock, 15, read ? Zv::ok() : Zv::muted());
  }
  mark->setPixmap(icon);
  line->addWidget(mark);
  auto* label = plainLabel(name, zvFont(14.5), Zv::screenText(), row);
  label->setProperty("readerName", name);
  line->addWidget(label, 1);
  return row;
}

}  // namespace

// Returns the trimmed text, or nothing when the window closes without one or the text is blank.
// The buttons do not return anything themselves: each closes the window, and the value given to
// closeZvWindow() comes back from the wait on showZvWindow().
QCoro::Task<std::optional<QString>> askNotice(QWidget* context) {
  auto* body = new QWidget;
  body->setObjectName("zvNoticeAsk");
  auto* layout = flushColumn(body, 8);
  auto* field = new QPlainTextEdit(body);
  field->setObjectName("zvNoticeField");
  field->setFont(zvFont(15));
  field->setPlaceholderText(QStringLiteral("Ibada ya Jumapili itaanza saa mbili asubuhi."));
  const int line = QFontMetrics(field->font()).lineSpacing();
  // The field grows from three to eight lines, with 16 for its own edges: a line spacing of 18
  // gives 70 to 160.
  field->setMinimumHeight(3 * line + 16);
  field->setMaximumHeight(8 * line + 16);
  limitField(field, kNoticeMax);
  layout->addWidget(field);
  auto* note = plainLabel(zv::tr("Each member gets an \"I have read it\" button. You see who has read it.",
                                 "Kila mwanachama anapata kitufe cha \"Nimesoma\". Utaona nani amesoma."),
                          zvFont(12.5), Zv::muted(), body);
  note->setObjectName("zvNoticeNote");
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), nullptr, ZvWindowButton::Kind::Plain, {}, body);
  cancel->setObjectName("zvNoticeCancel");
  // Set after the construction because the action needs the pointer to the button itself.
  cancel->setAction([cancel] { closeZvWindow(cancel); });
  auto* send = new ZvWindowButton(zv::tr("Send announcement", "Tuma tangazo"), nullptr, ZvWindowButton::Kind::Primary,
                                  {}, body);
  send->setObjectName("zvNoticeSend");
  send->setAction([send, field] { closeZvWindow(send, field->toPlainText()); });
  layout->addWidget(cancel);
  layout->addWidget(send);
  // The field is not in a shown window yet, so the focus is set from the event loop. Passing the
  // field as the timer's context cancels the call if the field is deleted first.
  QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
  const QVariant answer = co_await showZvWindow(context, trTitle("Announcement", "Tangazo"), kBullhorn,
                                                Zv::avatar(4), body);
  // Cancel closes without a value, so the answer is then not a string; this tells it apart from a
  // text that was sent.
  if (answer.typeId() != QMetaType::QString) co_return std::nullopt;
  const QString words = answer.toString().trimmed();
  if (words.isEmpty()) co_return std::nullopt;
  co_return words;
}

// Collects the members other than the sender and counts those who confirmed. With members A, B and
// C, A as the sender and confirmations from B and X, others holds B and C and read is 1: X is no
// member and does not count. Members without an id are skipped, and a member list that is no array
// gives an empty result.
NoticeReaders noticeReaders(const ChatThread& thread, const ChatMessage& notice) {
  NoticeReaders out;
  const QSet<QString> acks = thread.acks.value(notice.id);
  const QString sender = notice.senderId.value_or(QString());
  const Json& members = thread.members();
  if (!members.is_array()) return out;
  for (const Json& member : members) {
    if (!member.is_object()) continue;
    const QString id = valueText(member, "id").value_or(QString());
    if (id.isEmpty() || id == sender) continue;
    if (acks.contains(id)) ++out.read;
    out.others.push_back(member);
  }
  return out;
}

// ---- NoticeCard ----

NoticeCard::NoticeCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool mine,
                       QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), message_(std::move(message)), mine_(mine) {
  setObjectName("zvNoticeCard");
  setMaximumWidth(kMaxWidth);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The text wraps, so the card's height depends on its width; with this flag the parent layout
  // asks heightForWidth() for it.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  auto* icon = new QLabel(this);
  QPixmap horn(QSize(16, 16) * devicePixelRatioF());
  horn.setDevicePixelRatio(devicePixelRatioF());
  horn.fill(Qt::transparent);
  {
    QPainter p(&horn);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(0, 0, 16, 16), kBullhorn, 12, mine_ ? QColor(Qt::white) : Zv::gold());
  }
  icon->setPixmap(horn);
  head->addWidget(icon);
  header_ = plainLabel(zv::tr("ANNOUNCEMENT", "TANGAZO"), zvFont(11.5, QFont::Bold), _soft(mine_), this);
  header_->setObjectName("zvNoticeHeader");
  head->addWidget(header_, 1);
  column->addLayout(head);
  text_ = plainLabel(QString(), zvFont(15), _ink(mine_), this);
  text_->setObjectName("zvNoticeText");
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(text_);
  count_ = new TapLabel([this] { launch(_readers()); }, this);
  count_->setObjectName("zvNoticeCount");
  count_->setTextFormat(Qt::PlainText);
  QFont underlined = zvFont(13);
  underlined.setUnderline(true);
  count_->setFont(underlined);
  colourLabel(count_, _soft(mine_));
  column->addWidget(count_);
  confirmed_ = plainLabel(zv::tr("You confirmed", "Umethibitisha"), zvFont(13, QFont::DemiBold), Zv::ok(), this);
  confirmed_->setObjectName("zvNoticeConfirmed");
  column->addWidget(confirmed_);
  button_ = new BrandButton(zv::tr("I have read it", "Nimesoma"), [this] { launch(_confirm()); }, this);
  button_->setObjectName("zvNoticeConfirm");
  column->addWidget(button_);
  // Comes last because refresh() uses the labels and the button made above, and fills in the text
  // and the count.
  refresh();
}

void NoticeCard::setMessage(ChatMessage message) {
  // otherIds_ leaves out the sender, so a set built for another sender or notice no longer fits.
  // Dropping the stored revision keeps refresh() from taking it for current.
  if (message.senderId != message_.senderId || message.id != message_.id) membersRevision_ = 0;
  message_ = std::move(message);
  refresh();
}

std::vector<Json> NoticeCard::_others() const { return noticeReaders(*thread_, message_).others; }

// Brings the card in line with the thread. It runs often, so each costly part has its own test:
// the text is set when it differs, the members are walked when the thread's revision changed, and
// the confirmations are counted when their set changed.
void NoticeCard::refresh() {
  if (text_->text() != message_.text) {
    text_->setText(message_.text);
    updateGeometry();
  }
  const auto acks = thread_->acks.constFind(message_.id);
  // An empty set for a notice nobody has confirmed. It is a named local so that the reference
  // below has something to refer to and neither branch copies a set.
  const QSet<QString> none;
  const QSet<QString>& now = acks != thread_->acks.cend() ? *acks : none;
  if (membersRevision_ != thread_->revision()) {
    membersRevision_ = thread_->revision();
    otherIds_.clear();
    for (const Json& member : noticeReaders(*thread_, message_).others)
      otherIds_.insert(valueText(member, "id").value_or(QString()));
    countedAcks_ = now;
    // Forces the count below: the members changed, so the old number may be wrong even when the
    // confirmations are the same.
    read_ = -1;
  }
  // Counted again only when the confirmations changed: an unchanged set still shares its data with
  // the copy kept here, which makes the comparison immediate.
  if (read_ < 0 || !(now == countedAcks_)) {
    countedAcks_ = now;
    read_ = 0;
    // Adds 1 for a confirmation from a counted member and 0 for others. With B and X confirmed and
    // B and C counted, the card says "1 of 2".
    for (const QString& id : now) read_ += otherIds_.contains(id);
  }
  const qsizetype read = read_;
  const qsizetype others = otherIds_.size();
  const QString count = zv::tr(QStringLiteral("%1 of %2 have read it").arg(read).arg(others),
                               QStringLiteral("Wamesoma %1 kati ya %2").arg(read).arg(others));
  if (count_->text() != count) count_->setText(count);
  const bool confirmed = acks != thread_->acks.cend() && acks->contains(core_->userId());
  const bool showConfirmed = !mine_ && confirmed, showButton = !mine_ && !confirmed;
  // True when either widget is about to change: being hidden while it should show, or the reverse.
  // isHidden() is used because isVisible() is also false while a parent is not shown yet, which
  // would look like a change.
  const bool moved = confirmed_->isHidden() == showConfirmed || button_->isHidden() == showButton;
  confirmed_->setVisible(showConfirmed);
  button_->setVisible(showButton);
  button_->setEnabled(!busy_);
  button_->setBusy(busy_);
  if (moved) updateGeometry();
}

QSize NoticeCard::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

int NoticeCard::heightForWidth(int width) const {
  // Capped at kMaxWidth, as the card never gets wider: a height worked out for a wider line would
  // be too small for the wrapped text.
  return layout() ? layout()->totalHeightForWidth(qMin(width, int(kMaxWidth))) : 120;
}

// Sends my confirmation once. busy_ is set before the first wait, so a second tap returns at once,
// and the sender's own card never sends. The core, thread and message are held as locals because
// the card may be deleted or given another message during the send.
QCoro::Task<> NoticeCard::_confirm() {
  if (busy_ || mine_) co_return;
  QPointer<NoticeCard> self(this);
  busy_ = true;
  refresh();
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const ChatMessage message = message_;
  std::exception_ptr failure;
  try {
    // The engine adds my id before its first wait: the card reads "You confirmed" while the send runs.
    QCoro::Task<> sending = core->confirmNotice(thread, message);
    // Shows the confirmation before the send is over. The card needs no test here, since this
    // coroutine has not been suspended yet.
    refresh();
    co_await std::move(sending);
  } catch (...) {
    // Kept for later, so that success and failure share the one test below for a card that is
    // gone. It is thrown again there to choose between the server's message and the general one.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const ApiException& error) {
      _say(self, error.message());
    } catch (...) {
      _say(self, zv::tr("Not sent. Try again.", "Haikutumwa. Jaribu tena."));
    }
  }
  self->busy_ = false;
  // Reads the confirmations once more, so the card shows whatever the thread holds now that the
  // send has ended.
  self->refresh();
}

// Builds the list of readers in two groups and shows it in a sheet at the bottom of the window. A
// group without members gets no heading, so a notice nobody has read starts with "Not yet".
QCoro::Task<> NoticeCard::_readers() {
  // Taken when the sheet opens; it does not change while it shows.
  const NoticeReaders readers = noticeReaders(*thread_, message_);
  const QSet<QString> acks = thread_->acks.value(message_.id);
  const QString me = core_->userId();
  auto* body = new QWidget;
  body->setObjectName("zvReadersBody");
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 0, 20, 16);
  column->setSpacing(0);
  auto* title = plainLabel(zv::tr("Who has read it", "Waliosoma"), zvFont(17, QFont::Bold), Zv::screenText(), body);
  title->setObjectName("zvReadersTitle");
  column->addWidget(title);
  column->addSpacing(8);
  // Pointers into readers.others; they hold because readers is a constant local that is not
  // changed while the rows are built.
  std::vector<const Json*> read, waiting;
  for (const Json& member : readers.others)
    (acks.contains(valueText(member, "id").value_or(QString())) ? read : waiting).push_back(&member);
  const auto nameOf = [&](const Json& member) {
    const QString id = valueText(member, "id").value_or(QString());
    return id == me ? zv::tr("You", "Wewe") : thread_->nameOf(id);
  };
  const auto heading = [&](const QString& text, const char* name) {
    auto* label = plainLabel(text, zvFont(12.5, QFont::Bold), Zv::muted(), body);
    label->setObjectName(name);
    column->addSpacing(10);
    column->addWidget(label);
  };
  if (!read.empty()) {
    heading(zv::tr(QStringLiteral("Read it (%1)").arg(read.size()), QStringLiteral("Wamesoma (%1)").arg(read.size())),
            "zvReadersReadHeading");
    for (const Json* member : read) column->addWidget(readerRow(nameOf(*member), true, body));
  }
  if (!waiting.empty()) {
    heading(zv::tr(QStringLiteral("Not yet (%1)").arg(waiting.size()), QStringLiteral("Bado (%1)").arg(waiting.size())),
            "zvReadersWaitingHeading");
    for (const Json* member : waiting) column->addWidget(readerRow(nameOf(*member), false, body));
  }
  // Takes up the spare height, so a short list stays at the top of the sheet and its rows are not
  // spread out.
  column->addStretch(1);
  QWidget* window = this->window();
  auto* sheet = new ReadersSheet(window, body);
  // No line after this wait uses the card, so no guarded pointer is kept here as in _confirm().
  co_await ZvLayer::show(this, sheet, ZvLayer::Place::Bottom);
}

}  // namespace zv
