#pragma once
// The bottom of an open conversation: the reply or edit bar, the text field with its buttons, and the
// sending of text messages (new, reply, edit). The composer text is the chat's draft while no edit runs.
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QLabel;
class QTimer;

namespace zv {

class LinkBar;
class MentionBox;
class OneLineLabel;
class RoundAction;
class ToolButton;
class VoiceNoteRow;
class ExpressionsPanel;


// The text field: grows from one to five lines, then scrolls. In a wide window Enter (without Shift)
// asks to send; every other Enter is a line break.
class ComposerField : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ComposerField(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // Whether the field ever had the cursor (focus); before that an emoji goes to the end of the text.
  bool hadCursor() const { return hadCursor_; }

 signals:
  void sendKey();
  void pressed();
  void focusChanged(bool focused);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fitLines();
  int lines_ = 1;
  bool hadCursor_ = false;
};

// The reply or edit bar above the text field.
class ComposeBar : public QWidget {
  Q_OBJECT
 public:
  explicit ComposeBar(std::function<void()> onCancel, QWidget* parent = nullptr);
  void show(const QString& title, const QString& detail);
  QString title() const;
  QString detail() const;
  ToolButton* cancelButton() const { return cancel_; }
  void rebuild();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  OneLineLabel* title_;
  OneLineLabel* detail_;
  ToolButton* cancel_;
};

class Composer : public QWidget {
  Q_OBJECT
 public:
  // Shows the chat's draft; when there is none, the stored drafts are read once and a draft that
  // arrives while the field is still empty is put in.
  Composer(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent = nullptr);
  ~Composer() override;

  // Another conversation object: both targets go and the field shows that chat's draft.
  void setThread(ThreadPtr thread);
  // Reads the conversation and the state again.
  void refresh();
  // Texts after a change of language.
  void rebuild();

  QString text() const;
  // Replaces the whole text (the draft follows unless an edit runs); the cursor goes to the end.
  void setText(const QString& text);
  bool hasText() const { return hasText_; }
  bool busy() const { return busy_; }
  void setBusy(bool busy);
  void focusField();

  const std::optional<ChatMessage>& replyTarget() const { return reply_; }
  const std::optional<ChatMessage>& editTarget() const { return edit_; }
  // A reply replaces an edit and the other way round.
  void startReply(const ChatMessage& message);
  void startEdit(const ChatMessage& message);
  void clearTargets();
  // The bar's cancel: an edit's text leaves the field; the chat's draft stays.
  void cancelTarget();

  bool attachOpen() const { return attachOpen_; }
  bool emojiOpen() const { return emojiOpen_; }
  void closePanels();
  // The emoji and sticker panel (shown while emojiOpen()).
  ExpressionsPanel* expressions() const { return expressions_; }
  // Puts an emoji into the text at the selection (or the end) with the cursor after it; the focus stays.
  void _emoji(const QString& emoji);
  // The sticker panel's sends: a built-in sticker id, and the PNG bytes of a picture sticker.
  std::function<void(QString)> onSticker;
  std::function<void(QByteArray)> onPictureSticker;

  // Sends the trimmed text as a new message (a reply when a reply target is set) or as the edit of the
  // edit target. A failure shows in the short bar and keeps the text and the targets.
  QCoro::Task<> _send();

  // The attach panel, shown under the composer row while attachOpen().
  void setAttachPanel(QWidget* panel);
  // The attach button runs this when set, in place of the attach panel.
  std::function<void()> onAttach;

  // Mentions and link previews while typing (composer_assist.h).
  // Recomputes the mention list from the "@" query at the cursor (groups only).
  void _mentionCheck();
  // Puts "@" + the candidate's word and a space in place of the query.
  void _pickMention(const Json& candidate);
  // Starts, reuses or drops the preview of the text's first link.
  void _linkCheck();
  // The bar's close: the link being shown or fetched gets no preview until the next send.
  void _dismissPreview();
  MentionBox* mentionBox() const { return mentionBox_; }
  LinkBar* linkBar() const { return linkBar_; }
  const std::vector<std::pair<QString, QString>>& pickedMentions() const { return picked_; }
  const QString& previewLink() const { return previewLink_; }
  const QString& dismissedLink() const { return dismissedLink_; }
  const std::optional<Json>& shownPreview() const { return shown_; }
  bool previewLoading() const { return loading_; }
  QTimer* previewTimer() const { return previewTimer_; }

  // After each of its sends: the pane remembers the message count.
  std::function<void()> onSent;

  ComposerField* field() const { return field_; }
  RoundAction* sendButton() const { return send_; }
  RoundAction* micButton() const { return mic_; }
  ToolButton* attachButton() const { return attach_; }
  ToolButton* emojiButton() const { return emoji_; }
  // The ready-made replies button of team accounts in direct chats; null otherwise.
  ToolButton* quickRepliesButton() const { return quickReplies_; }
  QCoro::Task<> _quickReplies();
  ComposeBar* bar() const { return bar_; }
  // The voice-note row, shown in place of the composer row while a note records or waits to be resent.
  VoiceNoteRow* voiceNotes() const { return voice_; }
  // The line shown instead of the composer where the user may not write; hidden otherwise.
  QLabel* notice() const { return notice_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _typed();
  void _composeBar();
  void _composer();
  void _buttons();
  void _fitFont();
  QCoro::Task<> _lateDraft();
  QCoro::Task<> _fetchPreview();
  // The preview of a link fetched for this composer or for another one.
  void _previewArrived(const QString& link, const std::optional<Json>& preview);
  void _showPreview();
  // After a send: mentions and the preview start over.
  void _clearAssist();

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  std::optional<ChatMessage> reply_;
  std::optional<ChatMessage> edit_;
  bool busy_ = false;
  bool hasText_ = false;
  bool attachOpen_ = false;
  bool emojiOpen_ = false;

  ComposeBar* bar_;
  QLabel* notice_;
  QWidget* row_;
  QWidget* box_;
  ToolButton* attach_;
  ComposerField* field_;
  ToolButton* emoji_;
  ToolButton* quickReplies_ = nullptr;
  RoundAction* send_;
  RoundAction* mic_;
  VoiceNoteRow* voice_;
  ExpressionsPanel* expressions_;
  QWidget* attachPanel_ = nullptr;

  MentionBox* mentionBox_;
  LinkBar* linkBar_;
  std::vector<std::pair<QString, QString>> picked_;  // user id (or "all") -> word, in picking order
  QString previewLink_;    // shown, fetched or waited for
  QString pendingLink_;    // the link the timer will fetch
  QString dismissedLink_;  // closed by the user until the next send
  std::optional<Json> shown_;
  bool loading_ = false;
  QTimer* previewTimer_;
};

}  // namespace zv
