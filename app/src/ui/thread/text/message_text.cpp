/*
 * Finds the links and @-mentions in a message and returns them as pieces over character positions.
 * messageMentions turns the payload's ids and the member list into a table of mention words;
 * textPieces looks those words up beside the links, sorts both kinds and drops overlaps. The
 * look-up is exact, so the words keep the case in which they were typed or saved.
 */
#include "ui/thread/text/message_text.h"

#include <algorithm>

#include "net/json_values.h"
#include "chat/links.h"

namespace zv {

// Trimming comes first, since leading white space would make the first section empty: "  Asha
// Juma" gives "Asha".
QString mentionName(const QString& name) {
  static const QRegularExpression space(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return {};
  return trimmed.section(space, 0, 0);
}

// The white space after the tag is only looked at, not taken, so in "@all @wote" it still counts
// as the space before the second tag.
const QRegularExpression& allTag() {
  static const QRegularExpression tag(QStringLiteral(R"((^|\s)@(all|wote)(?=$|[\s.,!?:;]))"),
                                      QRegularExpression::CaseInsensitiveOption |
                                          QRegularExpression::UseUnicodePropertiesOption);
  return tag;
}

bool mentionsAll(const QString& text) { return allTag().match(text).hasMatch(); }

std::vector<TextPiece> textPieces(const QString& text, const QHash<QString, bool>& mentions) {
  static const QRegularExpression tail(QStringLiteral(R"([.,!?;:)\]}]+$)"));
  std::vector<TextPiece> found;
  auto links = linkPattern().globalMatch(text);
  while (links.hasNext()) {
    const QRegularExpressionMatch match = links.next();
    QString link = match.captured();
    const QRegularExpressionMatch trailing = tail.match(link);
    if (trailing.hasMatch()) link.truncate(trailing.capturedStart());
    if (link.isEmpty()) continue;
    const int start = int(match.capturedStart());
    found.push_back({start, start + int(link.size()), link, false});
  }
  for (auto it = mentions.cbegin(); it != mentions.cend(); ++it) {
    const QString& word = it.key();
    // An empty word would be found at the same place without end.
    if (word.isEmpty()) continue;
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + word.size()))
      found.push_back({int(at), int(at + word.size()), QString(), it.value()});
  }
  if (found.empty()) return found;
  std::sort(found.begin(), found.end(), [](const TextPiece& a, const TextPiece& b) {
    if (a.start != b.start) return a.start < b.start;
    // The longer piece must come first to be kept: "@Alice" [0, 6) moves the cursor to 6, and
    // "@Ali" [0, 4) is then skipped.
    if (a.end != b.end) return a.end > b.end;
    return a.link > b.link;  // a link before a mention; then a fixed order
  });
  std::vector<TextPiece> kept;
  int cursor = 0;
  for (TextPiece& piece : found) {
    if (piece.start < cursor) continue;
    cursor = piece.end;
    kept.push_back(std::move(piece));
  }
  return kept;
}

QHash<QString, bool> messageMentions(const ChatThread& thread, const ChatMessage& message, const QString& myId,
                                     bool mine) {
  QHash<QString, bool> mentions;
  const Json* listed = member(message.data, "mn");
  if (!listed || !listed->is_array() || listed->empty()) return mentions;
  const Json& members = thread.members();
  for (const Json& entry : *listed) {
    const std::optional<QString> id = valueText(entry);
    if (!id) continue;
    if (*id == QLatin1String("all")) {
      // Each spelling gets its own key because textPieces matches exactly; the trim removes the
      // white space the pattern takes in front.
      auto all = allTag().globalMatch(message.text);
      while (all.hasNext()) mentions.insert(all.next().captured(0).trimmed(), !mine);
    }
    if (!members.is_array()) continue;
    for (const Json& person : members) {
      if (!person.is_object() || valueText(person, "id") != *id) continue;
      const QString first = mentionName(text(person, "name").value_or(QString()));
      if (!first.isEmpty()) mentions.insert(QLatin1Char('@') + first, *id == myId);
    }
  }
  return mentions;
}

}  // namespace zv
