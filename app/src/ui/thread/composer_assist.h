#pragma once
// What watches the composer text while the user types: the "@" mention list of a group and the link
// bar with the preview of the text's first link. The rules are plain functions; the two bars are views.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "chat_core/chat_core.h"
#include "net/json.h"

class QScrollArea;
class QVBoxLayout;

namespace zv {

class LinkPreviewCard;
class ToolButton;

// The wait after the last change before a link's preview is asked for.
inline constexpr int kPreviewWaitMs = 450;
// The mention list shows at most this many members (and the everyone row).
inline constexpr int kMentionMembers = 6;

// The text typed after an "@" up to the cursor (lower case) and the place of that "@".
struct MentionQuery {
  QString query;
  int at = 0;
};
// The "@" query that ends at the cursor: the "@" at the start or after white space, then 0 to 30
// characters without white space or "@". A cursor outside the text counts as its end.
std::optional<MentionQuery> mentionQuery(const QString& text, int cursor);

// The everyone row {id: "all", name}.
Json everyoneRow();
// The candidates for a query in a group: the everyone row when "all", "wote", "everyone" or "kila"
// starts with the query, then up to six members other than me with a name word starting with it.
std::vector<Json> mentionCandidates(const ChatThread& thread, const QString& myId, const QString& query);

// The composer text after picking `word` for the query at `query.at`: the rest of the word being typed
// goes, "@" + word + one space stand in its place. Gives the new text and the cursor after the space.
std::pair<QString, int> textWithMention(const QString& text, int cursor, const MentionQuery& query, const QString& word);

// The mentions a group message carries: each picked member (id, word) whose "@" + word is still in the
// text, in picking order, then "all" when the text holds @all or @wote. Nothing outside groups.
QStringList sentMentions(const std::vector<std::pair<QString, QString>>& picked, const QString& text, bool group);

// The list above the composer: one row per candidate; a tap picks it.
class MentionBox : public QWidget {
  Q_OBJECT
 public:
  MentionBox(std::shared_ptr<ChatCore> core, std::function<void(const Json&)> onPick, QWidget* parent = nullptr);
  void setCandidates(std::vector<Json> candidates);
  const std::vector<Json>& candidates() const { return candidates_; }
  // The row widget of a candidate, in order (for taps).
  QWidget* row(int index) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::shared_ptr<ChatCore> core_;
  std::function<void(const Json&)> onPick_;
  std::vector<Json> candidates_;
  QScrollArea* scroll_;
  QWidget* rows_;
  QVBoxLayout* column_;
};

// The bar above the composer while a preview is fetched ("Getting the preview..." and a close button)
// or shown (the preview card with its cross). Either close runs onClose.
class LinkBar : public QWidget {
  Q_OBJECT
 public:
  explicit LinkBar(std::function<void()> onClose, QWidget* parent = nullptr);
  // Loading, a preview, or neither (hidden).
  void showState(bool loading, const std::optional<Json>& preview);
  bool loading() const { return loading_; }
  LinkPreviewCard* card() const { return card_; }
  ToolButton* loadingClose() const { return close_; }
  QString loadingText() const;
  void rebuild();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<void()> onClose_;
  bool loading_ = false;
  QWidget* line_;
  class QLabel* label_;
  ToolButton* close_;
  LinkPreviewCard* card_ = nullptr;
  QVBoxLayout* column_;
  class QTimer* turn_;
};

}  // namespace zv
