/*
 * Builds the input area under a chat: the text field, its buttons, the reply, edit and link
 * strips, the mention list, the voice row and the emoji panel. Each text change runs _typed(),
 * which stores the draft unless a message is being edited, then checks for a link and a mention.
 * _send() takes a copy of the chat and its targets, waits for the core, and clears the field only
 * if the text is still what went out. The coroutines outlive their pane, so after a wait they go
 * through a QPointer or use only locals and statics. The state sits in a few flags (busy, open
 * panels, text present) that _buttons() and _composer() turn into visible widgets.
 */
#include "ui/thread/composer.h"
#include "ui/thread/expressions.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <QTimer>

#include "account/account_store.h"
#include "base/async.h"
#include "net/json_values.h"
#include "chat/links.h"
#include "base/local_settings.h"
#include "chat/drafts.h"
#include "base/guard.h"
#include "base/lang.h"
#include "chat/previews.h"
#include "base/text_cut.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "ui/thread/text/message_text.h"
#include "ui/thread/composer_assist.h"
#include "ui/thread/thread_header.h"
#include "ui/thread/voice_notes.h"
#include "ui/tools/quick_replies.h"

namespace zv {
namespace {

constexpr ZvIcon kPaperclip{0xf0c6};
constexpr ZvIcon kSmile{0xf118, true};
constexpr ZvIcon kKeyboard{0xf11c, true};
constexpr ZvIcon kQuickReplyIcon{0xf4ad, true};
constexpr int kMaxLines = 5;
constexpr qsizetype kDraftUnits = 4000;

// Measures the whole window, not the pane, so a narrow chat column in a wide window still counts
// as wide.
bool wideWindow(const QWidget* widget) { return widget->window()->width() > kNarrowMax; }

// Lines the text takes at a width, counted up to `cap`.
int visualLines(const QString& text, const QFont& font, qreal width, int cap) {
  int lines = 0;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    // An empty paragraph still takes one line, so "a\n\nb" counts as 3. A width of zero or less,
    // as before the first layout, counts one line per paragraph, since nothing can be wrapped
    // there.
    if (paragraph.isEmpty() || width <= 0) {
      ++lines;
    } else {
      QTextLayout layout(paragraph, font);
      layout.beginLayout();
      // Each line needs its width set before the next one is created, because the layout continues
      // from where the last line ended.
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
      }
      layout.endLayout();
    }
    // Stopping at the cap keeps a long pasted text cheap: with a cap of 5, the paragraphs after
    // the fifth line are not laid out at all.
    if (lines >= cap) return cap;
  }
  return qMax(1, lines);
}

// Removes a chat's draft when it is the text just sent (drafts keep only the first 4000 units).
void dropSentDraft(const QString& userId, const QString& chatId, const QString& sent) {
  const QString draft = chatDrafts(userId).value(chatId);
  // The sent text is cut the same way before comparing: for a message of 5000 units the draft
  // holds the first 4000, which would not equal the whole text. A draft that differs was typed
  // later and stays.
  if (!draft.isEmpty() && draft == cutUnits(sent, kDraftUnits)) keepDraft(userId, chatId, QString());
}

// Links whose preview is being fetched, with the composers waiting for each: a link typed again meanwhile,
// in this pane or another, is not asked for twice, and every composer still there hears the answer.
QHash<QString, QList<QPointer<Composer>>>& previewWaiters() {
  // A key in this table means a fetch is under way, even if its list holds only closed panes. The
  // table is shared by all composers in the process, and _fetchPreview() adds and takes the
  // entries.
  static QHash<QString, QList<QPointer<Composer>>> waiting;
  return waiting;
}

// The rounded box around the text field: a gold border while the field has focus.
class ComposerBox : public QWidget {
 public:
  using QWidget::QWidget;
  void setFocused(bool focused) {
    focused_ = focused;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in from each edge, so the one-pixel border is drawn on whole pixels and is not
    // cut off at the widget's sides.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 22, 22);
    p.fillPath(shape, Zv::surface2());
    p.setPen(QPen(focused_ ? Zv::gold() : Zv::border(), focused_ ? 1.5 : 1));
    p.drawPath(shape);
  }

 private:
  bool focused_ = false;
};

}  // namespace

// ---- ComposerField ----

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("zvComposerField");
  setFrameShape(QFrame::NoFrame);
  // Tab moves on to the next control instead of typing a tab character.
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The fixed vertical policy makes the layout take the height from sizeHint(), so the field grows
  // only when fitLines() changes the line count.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit#zvComposerField { background: transparent; }"));
  connect(this, &QPlainTextEdit::textChanged, this, &ComposerField::fitLines);
}

QSize ComposerField::sizeHint() const {
  // With a line spacing of 20, a document margin of 4, three lines and no frame margins, the
  // height is 60 + 8 + 4 = 72.
  const qreal line = QFontMetricsF(font()).lineSpacing();
  const qreal margin = document()->documentMargin();
  const QMargins frame = contentsMargins();
  // A little room below the last line, so a line that fits never scrolls.
  const int height = qCeil(lines_ * line + 2 * margin) + 4 + frame.top() + frame.bottom();
  return {200, height};
}

void ComposerField::fitLines() {
  const qreal width = viewport()->width() - 2 * document()->documentMargin();
  const int lines = visualLines(toPlainText(), font(), width, kMaxLines);
  // A new height causes a resize, which calls this again; returning on an equal count ends that
  // loop and spares a layout pass on most keystrokes.
  if (lines == lines_) return;
  lines_ = lines;
  setVerticalScrollBarPolicy(lines_ >= kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  updateGeometry();
}

void ComposerField::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The count is at least 1, so 0 cannot match it and fitLines() goes past its early return.
    // Without this, a new font with the same number of lines would keep the old height.
    lines_ = 0;
    fitLines();
  }
}

void ComposerField::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Only the main Return key without Shift sends, and only in a wide window. The keypad's Enter,
    // Shift+Return and Return in a narrow window all fall through to the line break below.
    if (key == Qt::Key_Return && !(event->modifiers() & Qt::ShiftModifier) && wideWindow(this)) {
      event->accept();
      emit sendKey();
      return;
    }
    // Every other Enter is a plain line break.
    textCursor().insertText(QStringLiteral("\n"));
    ensureCursorVisible();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ComposerField::mousePressEvent(QMouseEvent* event) {
  // Sent before the base class handles the press, so the composer closes its open panels first and
  // the field then places the cursor.
  emit pressed();
  QPlainTextEdit::mousePressEvent(event);
}

void ComposerField::focusInEvent(QFocusEvent* event) {
  // Stays set once the field has had focus. Until then the cursor position was not chosen by the
  // user, and _emoji() appends at the end instead.
  hadCursor_ = true;
  QPlainTextEdit::focusInEvent(event);
  emit focusChanged(true);
}

void ComposerField::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  emit focusChanged(false);
}

void ComposerField::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  fitLines();
}

// ---- ComposeBar ----

ComposeBar::ComposeBar(std::function<void()> onCancel, QWidget* parent) : QWidget(parent) {
  setObjectName("zvComposeBar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(22, 8, 10, 4);
  row->setSpacing(8);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  title_ = new OneLineLabel(this);
  detail_ = new OneLineLabel(this);
  lines->addWidget(title_);
  lines->addWidget(detail_);
  row->addLayout(lines, 1);
  cancel_ = new ToolButton(icons::xmark, zv::tr("Cancel", "Ghairi"), std::move(onCancel), 16, std::nullopt, this);
  row->addWidget(cancel_);
  rebuild();
}

// This name hides QWidget::show() for callers holding a ComposeBar, so the bar is made visible
// with setVisible().
void ComposeBar::show(const QString& title, const QString& detail) {
  title_->setText(title);
  detail_->setText(detail);
  setVisible(true);
}

QString ComposeBar::title() const { return title_->text(); }
QString ComposeBar::detail() const { return detail_->text(); }

// Sets the fonts, colours and words that depend on theme and language. The constructor calls it
// too, so they are set in one place; the title and detail texts are left alone.
void ComposeBar::rebuild() {
  title_->setLineFont(zvFont(13, QFont::DemiBold));
  title_->setColor(Zv::gold());
  detail_->setLineFont(zvFont(13));
  detail_->setColor(Zv::muted());
  cancel_->setToolTip(zv::tr("Cancel", "Ghairi"));
  cancel_->setAccessibleName(cancel_->toolTip());
  update();
}

void ComposeBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // At a height of 44 the stripe runs from 10 to 38, leaving 6 below. The floor of 0 keeps a bar
  // lower than 16 from getting a negative height.
  const QRectF stripe(12, 10, 3, qMax(0, height() - 16));
  QPainterPath path;
  path.addRoundedRect(stripe, 1.5, 1.5);
  p.fillPath(path, Zv::gold());
}

// ---- Composer ----

Composer::Composer(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)) {
  setObjectName("zvComposer");
  auto* column = flushColumn(this);

  mentionBox_ = new MentionBox(core_, [this](const Json& candidate) { _pickMention(candidate); }, this);
  column->addWidget(mentionBox_);
  linkBar_ = new LinkBar([this] { _dismissPreview(); }, this);
  column->addWidget(linkBar_);
  previewTimer_ = new QTimer(this);
  // Single shot, and restarted by _linkCheck() on each change, so the fetch starts only after a
  // pause in typing.
  previewTimer_->setSingleShot(true);
  previewTimer_->setInterval(kPreviewWaitMs);
  connect(previewTimer_, &QTimer::timeout, this, [this] { launch(_fetchPreview()); });

  bar_ = new ComposeBar([this] { cancelTarget(); }, this);
  bar_->hide();
  column->addWidget(bar_);

  notice_ = new QLabel(this);
  notice_->setObjectName("zvComposerNotice");
  notice_->setTextFormat(Qt::PlainText);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setMargin(14);
  notice_->hide();
  column->addWidget(notice_);

  row_ = new QWidget(this);
  auto* line = new QHBoxLayout(row_);
  line->setContentsMargins(10, 8, 10, 10);
  line->setSpacing(8);
  auto* box = new ComposerBox(row_);
  box_ = box;
  auto* inBox = new QHBoxLayout(box_);
  inBox->setContentsMargins(4, 4, 4, 4);
  inBox->setSpacing(2);
  attach_ = new ToolButton(kPaperclip, zv::tr("Attach", "Ambatisha"), [this] {
    // A handler set from outside takes over the button; without one it toggles the panel given to
    // setAttachPanel(). The attach and emoji panels exclude each other, so opening one closes the
    // other.
    if (onAttach) {
      closePanels();
      onAttach();
      return;
    }
    attachOpen_ = !attachOpen_;
    if (attachOpen_) emojiOpen_ = false;
    _buttons();
  }, 18, std::nullopt, box_);
  field_ = new ComposerField(box_);
  emoji_ = new ToolButton(kSmile, zv::tr("Emojis", "Emoji"), [this] {
    emojiOpen_ = !emojiOpen_;
    if (emojiOpen_) {
      attachOpen_ = false;
      // The emoji panel stands in for the keyboard: the field gives up focus while the panel is
      // open and takes it back when it closes.
      field_->clearFocus();
    } else {
      field_->setFocus();
    }
    _buttons();
  }, 18, std::nullopt, box_);
  inBox->addWidget(attach_, 0, Qt::AlignBottom);
  inBox->addWidget(field_, 1, Qt::AlignVCenter);
  // Team accounts answer people in direct chats with ready-made replies.
  if (isTeamAccount(*core_) && thread_->type() == u"direct") {
    quickReplies_ = new ToolButton(kQuickReplyIcon, zv::tr("Ready-made replies", "Majibu tayari"),
                                   [this] { launch(_quickReplies()); }, 18, std::nullopt, box_);
    quickReplies_->setObjectName("zvQuickRepliesButton");
    inBox->addWidget(quickReplies_, 0, Qt::AlignBottom);
  }
  inBox->addWidget(emoji_, 0, Qt::AlignBottom);
  line->addWidget(box_, 1);
  send_ = new RoundAction(Gradient{Zv::gold(), Zv::gold().darker(112)}, icons::send, zv::tr("Send", "Tuma"),
                          [this] { launch(_send()); }, Zv::onBrand(), false, row_);
  send_->setObjectName("zvSendButton");
  mic_ = new RoundAction(Gradient{Zv::ok(), Zv::ok().darker(112)}, icons::microphone,
                         zv::tr("Record a voice message", "Rekodi ujumbe wa sauti"), [this] {
                           if (!busy_) launch(voice_->_startRecording());
                         }, Qt::white, false, row_);
  mic_->setObjectName("zvMicButton");
  line->addWidget(send_, 0, Qt::AlignBottom);
  line->addWidget(mic_, 0, Qt::AlignBottom);
  column->addWidget(row_);
  voice_ = new VoiceNoteRow(core_, thread_, nullptr, this);
  // The voice row shares the composer's busy flag in both directions, so a voice note and a text
  // message are not sent at the same time.
  voice_->isBusy = [this] { return busy_; };
  voice_->setBusy = [this](bool busy) { setBusy(busy); };
  voice_->onSent = [this] {
    if (onSent) onSent();
  };
  voice_->hide();
  column->addWidget(voice_);
  connect(voice_, &VoiceNoteRow::changed, this, &Composer::refresh);
  expressions_ = new ExpressionsPanel(
      [this](QString emoji) { _emoji(emoji); },
      [this](QString id) {
        if (onSticker) onSticker(id);
      },
      [this](QByteArray png) {
        if (onPictureSticker) onPictureSticker(png);
      },
      this);
  expressions_->hide();
  column->addWidget(expressions_);

  // The draft goes in before the listener, so it is not stored again.
  const QString draft = chatDrafts(core_->userId()).value(thread_->id());
  field_->setPlainText(draft);
  field_->moveCursor(QTextCursor::End);
  // Set by hand because the text listener is not connected yet; otherwise a restored draft would
  // show the microphone instead of the send button.
  hasText_ = !draft.trimmed().isEmpty();
  connect(field_, &QPlainTextEdit::textChanged, this, &Composer::_typed);
  connect(field_, &QPlainTextEdit::cursorPositionChanged, this, &Composer::_mentionCheck);
  connect(field_, &ComposerField::sendKey, this, [this] { launch(_send()); });
  connect(field_, &ComposerField::pressed, this, &Composer::closePanels);
  connect(field_, &ComposerField::focusChanged, this, [box](bool focused) { box->setFocused(focused); });

  rebuild();
  // An empty field may only mean that the stored drafts are not loaded yet, so they are loaded and
  // looked up once more.
  if (text().isEmpty()) launch(_lateDraft());
}

Composer::~Composer() = default;

QCoro::Task<> Composer::_lateDraft() {
  QPointer<Composer> self(this);
  co_await loadDrafts(core_->userId());
  // The pane may have closed during the load, and anything typed meanwhile wins over the stored
  // draft.
  if (!self || !self->text().isEmpty()) co_return;
  const QString draft = chatDrafts(self->core_->userId()).value(self->thread_->id());
  if (!draft.trimmed().isEmpty()) self->setText(draft);
}

void Composer::setThread(ThreadPtr thread) {
  if (!thread || thread == thread_) return;
  // The chat changes before the text does, since setText() runs _typed(), which stores the field
  // under the current chat's id. The edit target must be gone by then too, or it would hold back
  // draft storing.
  thread_ = std::move(thread);
  reply_.reset();
  edit_.reset();
  picked_.clear();
  dismissedLink_.clear();
  voice_->setThread(thread_);
  setText(chatDrafts(core_->userId()).value(thread_->id()));
  refresh();
}

void Composer::refresh() {
  // Goes first, because _buttons() asks whether the input row is visible before it shows a panel.
  _composer();
  _composeBar();
  _buttons();
  _fitFont();
}

void Composer::rebuild() {
  field_->setPlaceholderText(zv::tr("Type a message...", "Andika ujumbe..."));
  QPalette pal = field_->palette();
  pal.setColor(QPalette::Text, Zv::text());
  pal.setColor(QPalette::PlaceholderText, Zv::muted());
  field_->setPalette(pal);
  const auto name = [](QWidget* button, const QString& tip) {
    button->setToolTip(tip);
    button->setAccessibleName(tip);
  };
  name(attach_, zv::tr("Attach", "Ambatisha"));
  name(emoji_, zv::tr("Emojis", "Emoji"));
  name(send_, zv::tr("Send", "Tuma"));
  name(mic_, zv::tr("Record a voice message", "Rekodi ujumbe wa sauti"));
  QPalette muted = notice_->palette();
  muted.setColor(QPalette::WindowText, Zv::muted());
  notice_->setPalette(muted);
  notice_->setFont(zvFont(13));
  bar_->rebuild();
  linkBar_->rebuild();
  refresh();
}

QString Composer::text() const { return field_->toPlainText(); }

void Composer::setText(const QString& text) {
  // Replacing the text fires textChanged, so _typed() runs as if the user had typed: the draft is
  // stored (unless editing) and links and mentions are checked.
  field_->setPlainText(text);
  field_->moveCursor(QTextCursor::End);
}

void Composer::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  _buttons();
  // The row reads the flag through isBusy, so it is refreshed only after busy_ has its new value.
  voice_->refresh();
}

void Composer::focusField() {
  // Skipped while a notice or a voice recording has replaced the input row. Asking relative to
  // this widget gives the right answer even when the composer itself is not on screen yet.
  if (field_->isVisibleTo(this)) field_->setFocus();
}

void Composer::startReply(const ChatMessage& message) {
  // A reply and an edit exclude each other: setting one target drops the other.
  reply_ = message;
  edit_.reset();
  attachOpen_ = false;
  _composeBar();
  _buttons();
  focusField();
}

void Composer::startEdit(const ChatMessage& message) {
  edit_ = message;
  reply_.reset();
  // With the edit target set, the message text does not become the draft.
  setText(message.text);
  _composeBar();
  focusField();
}

void Composer::clearTargets() {
  reply_.reset();
  edit_.reset();
  _composeBar();
}

void Composer::cancelTarget() {
  // Emptied while edit_ is still set, so _typed() does not store the empty text and wipe the
  // chat's own draft. Cancelling a reply keeps what was typed.
  if (edit_) setText(QString());
  clearTargets();
}

void Composer::setAttachPanel(QWidget* panel) {
  attachPanel_ = panel;
  panel->hide();
  // Adding the panel to the layout makes it a child of the composer, which then owns it. It goes
  // in at the bottom of the column and stays hidden until the attach button opens it.
  if (auto* column = qobject_cast<QBoxLayout*>(layout())) column->addWidget(panel);
  _buttons();
}

void Composer::closePanels() {
  if (!attachOpen_ && !emojiOpen_) return;
  attachOpen_ = false;
  emojiOpen_ = false;
  _buttons();
}

void Composer::_emoji(const QString& emoji) {
  QTextCursor cursor = field_->textCursor();
  // Without an earlier focus, -1 for both ends tells insertEmoji() that there is no usable
  // position.
  const bool valid = field_->hadCursor();
  const EmojiInsert made = insertEmoji(text(), valid ? cursor.selectionStart() : -1,
                                       valid ? cursor.selectionEnd() : -1, emoji);
  // One edit in place: the selection (or the end) gives way to the emoji, and the undo stack keeps it.
  if (!valid) cursor.movePosition(QTextCursor::End);
  cursor.insertText(emoji);
  // Kept within the text, because QTextCursor refuses a position past the end and would leave the
  // cursor where it was.
  cursor.setPosition(qMin<int>(made.cursor, int(text().size())));
  field_->setTextCursor(cursor);
}

void Composer::_typed() {
  const bool has = !text().trimmed().isEmpty();
  // The buttons depend only on whether there is text, so they are updated when that flips, not on
  // every key. Spaces alone count as no text.
  if (has != hasText_) {
    hasText_ = has;
    _buttons();
  }
  if (!edit_) keepDraft(core_->userId(), thread_->id(), text());
  _linkCheck();
  _mentionCheck();
}

void Composer::_mentionCheck() {
  // Runs on text changes and on cursor moves, since moving into or out of an @word changes the
  // matches. The list is touched only when the candidates differ from those on show.
  if (thread_->type() != QLatin1String("group")) return;
  std::vector<Json> found;
  if (const auto query = mentionQuery(text(), field_->textCursor().anchor()))
    found = mentionCandidates(*thread_, core_->userId(), query->query);
  if (found.empty() && mentionBox_->candidates().empty()) return;
  if (found == mentionBox_->candidates()) return;
  mentionBox_->setCandidates(std::move(found));
}

void Composer::_pickMention(const Json& candidate) {
  const QString words = text();
  const int cursor = field_->textCursor().anchor();
  // The query is worked out again from the present text and cursor, as the list may be older than
  // both; with no mention at the cursor the pick does nothing.
  const auto query = mentionQuery(words, cursor);
  if (!query) return;
  const QString id = valueText(candidate, "id").value_or(QString());
  const QString word = id == QLatin1String("all") ? QStringLiteral("all")
                                                  : mentionName(valueText(candidate, "name").value_or(QString()));
  // One entry per member id: picking the same person again replaces the word, so sentMentions()
  // gets no duplicates.
  const auto same = std::find_if(picked_.begin(), picked_.end(), [&](const auto& pick) { return pick.first == id; });
  if (same != picked_.end())
    same->second = word;
  else
    picked_.emplace_back(id, word);
  const auto [changed, at] = textWithMention(words, cursor, *query, word);
  mentionBox_->setCandidates({});
  field_->setPlainText(changed);
  // setPlainText() puts the cursor at the start, so it is moved back to the place
  // textWithMention() gave.
  QTextCursor place = field_->textCursor();
  place.setPosition(qMin<int>(at, int(changed.size())));
  field_->setTextCursor(place);
  focusField();
}

void Composer::_linkCheck() {
  // Any change cancels the waiting fetch, so a link still being typed is not asked for at every
  // letter.
  previewTimer_->stop();
  const QString link = firstLink(text());
  const QString wanted = !link.isEmpty() && linkPreviewsOn().value() && !edit_ ? linkFull(link) : QString();
  if (!wanted.isEmpty() && wanted != dismissedLink_) {
    // Already shown or loading, so typing after the link neither flickers the strip nor starts a
    // second fetch.
    if (wanted == previewLink_) return;
    const auto cached = linkPreviewCache().constFind(wanted);
    // The cache also keeps fetches that gave no preview, as an empty optional. Such a link counts
    // as answered and is not fetched again from here.
    if (cached != linkPreviewCache().cend()) {
      previewLink_ = wanted;
      shown_ = *cached;
      loading_ = false;
      _showPreview();
      return;
    }
    pendingLink_ = wanted;
    previewTimer_->start();
    return;
  }
  // Reached with no link, previews switched off, an edit in progress or a dismissed link. Clearing
  // previewLink_ also makes _previewArrived() ignore an answer still on its way.
  previewLink_.clear();
  if (shown_ || loading_) {
    shown_.reset();
    loading_ = false;
    _showPreview();
  }
}

QCoro::Task<> Composer::_fetchPreview() {
  const QString link = pendingLink_;
  if (link.isEmpty()) co_return;
  previewLink_ = link;
  loading_ = true;
  shown_.reset();
  _showPreview();
  // A fetch of the same link still under way answers this wait too, even when its pane has closed.
  const bool asked = previewWaiters().contains(link);
  // The check above must come before this line, because operator[] creates the entry and every
  // link would then look already asked for.
  previewWaiters()[link].append(QPointer<Composer>(this));
  if (asked) co_return;
  const std::optional<Json> preview = co_await fetchLinkPreview(core_->apiHandle(), link);
  // After the wait only locals and the shared tables are used, since this composer may be gone.
  // take() removes the entry before the waiters are told, so a later request for the link can
  // start afresh.
  linkPreviewCache().insert(link, preview);
  for (const QPointer<Composer>& waiting : previewWaiters().take(link))
    if (waiting) waiting->_previewArrived(link, preview);
}

void Composer::_previewArrived(const QString& link, const std::optional<Json>& preview) {
  // The answer may come after the text has moved on to another link or the user has closed the
  // strip; it is in the cache by then, so nothing is lost.
  if (previewLink_ != link || dismissedLink_ == link) return;
  shown_ = preview;
  loading_ = false;
  _showPreview();
}

void Composer::_showPreview() { linkBar_->showState(loading_, shown_); }

void Composer::_dismissPreview() {
  // Remembered so that further typing does not bring the strip back and _send() leaves the preview
  // out. It holds until a send or a change of chat clears it, or another link is dismissed.
  dismissedLink_ = previewLink_;
  shown_.reset();
  loading_ = false;
  _showPreview();
}

void Composer::_clearAssist() {
  // Picks and dismissals belong to one message: after a send the same link may show its preview
  // again. Stopping the timer keeps a late fetch from reopening the strip over an empty field.
  picked_.clear();
  dismissedLink_.clear();
  previewLink_.clear();
  pendingLink_.clear();
  previewTimer_->stop();
  shown_.reset();
  loading_ = false;
  _showPreview();
  mentionBox_->setCandidates({});
}

void Composer::_composeBar() {
  if (edit_) {
    bar_->show(zv::tr("Edit message", "Hariri ujumbe"), edit_->text);
  } else if (reply_) {
    // A sender without a name (none, or an empty one) is shown by the chat's name.
    const QString name = reply_->senderName.value_or(QString());
    const QString title = reply_->senderId == core_->userId()
                              ? zv::tr("Replying to yourself", "Unajijibu")
                              : zv::tr("Replying to ", "Unamjibu ") + (name.isEmpty() ? thread_->name() : name);
    bar_->show(title, listPreviewOf(*reply_));
  } else {
    bar_->hide();
  }
}

void Composer::_composer() {
  QString notice;
  if (!thread_->canPost())
    notice = zv::tr("Only channel admins can post here.", "Wasimamizi wa channel tu ndio wanaoweza kuandika hapa.");
  else if (!thread_->hasKey())
    notice = zv::tr("This chat is waiting for its key from another member.",
                    "Chat hii inasubiri ufunguo wake kutoka kwa mwanachama mwingine.");
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
  // At most one of the two rows shows: the voice row while it is active, else the input row. A
  // notice hides both.
  row_->setVisible(notice.isEmpty() && !voice_->active());
  voice_->setVisible(notice.isEmpty() && voice_->active());
}

void Composer::_buttons() {
  send_->setVisible(hasText_);
  mic_->setVisible(!hasText_);
  for (RoundAction* button : {send_, mic_}) {
    button->setEnabled(!busy_);
    button->setBusy(busy_);
  }
  attach_->setEnabled(!busy_);
  emoji_->setIcon(emojiOpen_ ? kKeyboard : kSmile);
  // The open flag alone is not enough: when a notice or a recording hides the input row, its panel
  // hides too and comes back with the row.
  expressions_->setVisible(emojiOpen_ && row_->isVisibleTo(this));
  if (attachPanel_) attachPanel_->setVisible(attachOpen_ && row_->isVisibleTo(this));
}

void Composer::_fitFont() {
  const QFont font = zvFont(wideWindow(this) ? 14.5 : 16);
  // Runs on every resize, so an equal size is skipped; setting the font would send a font change
  // to the field and measure all its lines again.
  if (field_->font().pixelSize() != font.pixelSize()) field_->setFont(font);
}

void Composer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _fitFont();
}

void Composer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::panel());
  p.fillRect(QRect(0, 0, width(), 1), Zv::border());
}

QCoro::Task<> Composer::_send() {
  const QString raw = text();
  const QString words = raw.trimmed();
  if (words.isEmpty() || busy_) co_return;
  QPointer<Composer> self(this);
  // No wait lies between the busy check and this line, so a second Return or tap cannot send the
  // same text twice.
  setBusy(true);
  // Copied before the first wait: the pane may close or switch to another chat while the send
  // runs, and the message must still go to the chat it was written in.
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const std::optional<ChatMessage> reply = reply_;
  const std::optional<ChatMessage> edit = edit_;
  // A new message takes the checked preview of its link and the mentions still in its text.
  std::optional<Json> preview;
  QStringList mentions;
  if (!edit) {
    const QString link = linkFull(firstLink(words));
    // The preview comes only from the cache: a message sent before its link's fetch has finished
    // goes out without one, and the send does not wait for it.
    const auto cached = linkPreviewCache().constFind(link);
    if (!link.isEmpty() && link != dismissedLink_ && linkPreviewsOn().value() && cached != linkPreviewCache().cend() &&
        cached->has_value()) {
      if (auto clean = cleanLinkPreview(linkPreviewWire(**cached), words)) preview = linkPreviewWire(*clean);
    }
    mentions = sentMentions(picked_, words, thread->type() == QLatin1String("group"));
  }
  bool done = false;
  bool tooLate = false;
  bool editSent = false;
  std::exception_ptr failure;
  try {
    if (!edit) {
      co_await core->send(thread, words, mentions, preview, reply);
    } else if (core->canEdit(*edit)) {
      // An unchanged text ends the edit without a request. editSent stays false then, so the
      // chat's stored draft is kept.
      if (words != edit->text) {
        co_await core->edit(thread, *edit, words);
        editSent = true;
      }
    } else {
      tooLate = true;
    }
    done = true;
  } catch (const std::exception&) {
    // Kept to be shown once the pane is known to exist. After a failure the text and the reply or
    // edit target stay, so the user can try again. Anything not derived from std::exception is
    // only logged.
    failure = std::current_exception();
  } catch (...) {
    logException(std::current_exception());
  }
  // The text that went out is no draft any more, also when the pane closed or moved on meanwhile.
  if (done && !edit) dropSentDraft(core->userId(), thread->id(), raw);
  // A sent edit ends the chat's draft as a sent message does.
  if (done && editSent) keepDraft(core->userId(), thread->id(), QString());
  if (!self) co_return;
  if (tooLate) zv::_say(self, zv::tr("Messages can only be edited within 15 minutes.",
                                     "Ujumbe unaweza kuhaririwa ndani ya dakika 15 tu."));
  if (done) {
    self->reply_.reset();
    // Text typed while the send ran stays. Emptied while the edit target is still set, the field
    // leaves the chat's stored draft as it was.
    if (self->text() == raw) self->setText(QString());
    self->edit_.reset();
    self->_composeBar();
    self->_clearAssist();
    if (self->onSent) self->onSent();
  } else if (failure) {
    zv::_say(self, failure);
  }
  // Reached after success and failure alike, so the buttons do not stay locked. Focus comes after
  // it and is skipped if the input row is hidden.
  self->setBusy(false);
  self->focusField();
}

QCoro::Task<> Composer::_quickReplies() {
  QPointer<Composer> self(this);
  const std::optional<QString> reply = co_await openQuickReplies(this, core_, thread_);
  // Closing the list without a choice leaves the field as it was. A chosen reply replaces the
  // whole text but is not sent, so it can still be changed first.
  if (!self || !reply) co_return;
  self->field_->setPlainText(*reply);
  self->field_->moveCursor(QTextCursor::End);
  self->field_->setFocus();
}

}  // namespace zv
