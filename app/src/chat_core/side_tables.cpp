// What the side tables of a conversation say: reactions, poll results and the games played in it.
#include <algorithm>

#include "chat_core/models.h"

namespace zv {

namespace {

// Works out what a conversation's screens show from its side tables: reaction counts and reactors,
// poll results and the state of its games. `GameMoves` keeps `moves_` and `ids_` in step, index by
// index: moves with a message id come first, in id order, and moves still without one follow.
// `keepMove` feeds that list, and the game states are replayed from it at each call instead of
// being stored. Every method that changes the list relies on this layout.
bool isDecimal(const QString& id) {
  return !id.isEmpty() && std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// Orders decimal ids by value without converting them, so their length cannot overflow a number:
// "9" comes before "10", which a plain text comparison would reverse. If either id is not decimal,
// both are compared as text.
bool messageIdBefore(const QString& a, const QString& b) {
  if (isDecimal(a) && isDecimal(b)) {
    // Leading zeros do not change a value.
    QStringView left(a), right(b);
    while (left.size() > 1 && left.front() == u'0') left = left.mid(1);
    while (right.size() > 1 && right.front() == u'0') right = right.mid(1);
    // Without leading zeros the shorter number is the smaller one, and at equal length text order
    // is number order.
    if (left.size() != right.size()) return left.size() < right.size();
    return left.compare(right) < 0;
  }
  return a.compare(b) < 0;
}

std::size_t GameMoves::storedCount() const {
  // The first empty id marks the end of the stored moves; with none, the result is the whole
  // length.
  return static_cast<std::size_t>(std::find(ids_.cbegin(), ids_.cend(), QString()) - ids_.cbegin());
}

std::size_t GameMoves::placeFor(const QString& messageId) const {
  if (messageId.isEmpty()) return moves_.size();
  const auto stored = ids_.cbegin() + static_cast<std::ptrdiff_t>(storedCount());
  // With stored ids 5, 9 and 12, id 10 gets place 2, just before 12. The search stops at the
  // stored part, because the empty ids after it are not in order.
  const auto at = std::upper_bound(ids_.cbegin(), stored, messageId,
                                   [](const QString& id, const QString& other) { return messageIdBefore(id, other); });
  return static_cast<std::size_t>(at - ids_.cbegin());
}

// A move is known by its sender and `n`. A second copy never replaces the first one's content: it
// can only clear the pending mark and supply a missing message id.
void GameMoves::keep(DraftiCandidate move, const QString& messageId) {
  const auto same = std::find_if(moves_.begin(), moves_.end(), [&](const DraftiCandidate& kept) {
    return kept.senderId == move.senderId && kept.n == move.n;
  });
  if (same == moves_.end()) {
    const std::size_t at = placeFor(messageId);
    moves_.insert(moves_.begin() + static_cast<std::ptrdiff_t>(at), std::move(move));
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), messageId);
    return;
  }
  const auto index = static_cast<std::size_t>(same - moves_.begin());
  if (!move.pending) same->pending = false;
  if (messageId.isEmpty() || !ids_[index].isEmpty()) return;
  // The server's copy of a move of mine: it moves to its place among the stored ones.
  DraftiCandidate kept = std::move(*same);
  // Taken out of both lists before the new place is worked out, so the place is counted without
  // it. With ids 5, "", "" and id 7 arriving for the last move, the lists shrink to 5, "" and the
  // move goes in at 1, giving 5, 7, "".
  moves_.erase(same);
  ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(index));
  const std::size_t at = placeFor(messageId);
  moves_.insert(moves_.begin() + static_cast<std::ptrdiff_t>(at), std::move(kept));
  ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), messageId);
}

void GameMoves::dropUnstored(const std::string& senderId, int n) {
  // Starting behind the stored moves means a move that has a message id is never dropped.
  for (std::size_t i = storedCount(); i < moves_.size(); ++i) {
    if (moves_[i].senderId == senderId && moves_[i].n == n) {
      moves_.erase(moves_.begin() + static_cast<std::ptrdiff_t>(i));
      ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

std::vector<ReactionCount> ChatThread::reactionsOn(const QString& messageId, const QString& myId) const {
  std::vector<ReactionCount> counts;
  const auto table = reactions.constFind(messageId);
  if (table == reactions.cend()) return counts;
  for (const auto& [user, emoji] : *table) {
    // An empty emoji stands for no reaction and is not counted.
    if (emoji.isEmpty()) continue;
    const QString& text = emoji;  // a lambda may not name a structured binding in clang 14
    auto entry = std::find_if(counts.begin(), counts.end(), [&](const ReactionCount& c) { return c.emoji == text; });
    // Emojis are listed in the order in which the table first shows them.
    if (entry == counts.end()) entry = counts.insert(counts.end(), ReactionCount{emoji, 0, false});
    ++entry->count;
    entry->mine = entry->mine || user == myId;
  }
  return counts;
}

std::vector<Reactor> ChatThread::reactorsOn(const QString& messageId, const QString& myId) const {
  std::vector<Reactor> reactors;
  const auto table = reactions.constFind(messageId);
  if (table == reactions.cend()) return reactors;
  for (const auto& [user, emoji] : *table) {
    if (!emoji.isEmpty()) reactors.push_back({user, emoji});
  }
  std::stable_sort(reactors.begin(), reactors.end(), [&](const Reactor& a, const Reactor& b) {
    // My own reaction comes first and the rest are grouped by emoji; the stable sort keeps the
    // table's order within a group.
    if ((a.userId == myId) != (b.userId == myId)) return a.userId == myId;
    return a.emoji.compare(b.emoji) < 0;
  });
  return reactors;
}

PollState ChatThread::pollState(const ChatMessage& poll, const QString& myId) const {
  const Json* options = member(poll.data, "o");
  const int n = options && options->is_array() ? static_cast<int>(options->size()) : 0;
  PollState state;
  // Sized before the votes are looked up, so a poll without votes still has a zero for each
  // option.
  state.counts.assign(static_cast<std::size_t>(n), 0);
  const auto table = votes.constFind(poll.id);
  if (table == votes.cend()) return state;
  for (auto vote = table->cbegin(); vote != table->cend(); ++vote) {
    if (vote->empty()) continue;
    // Counts people, not choices: with three options and the votes {0, 2}, {2} and {}, there are 2
    // voters and the counts are 1, 0, 2.
    ++state.voters;
    for (const int option : *vote) {
      // A choice outside the options is ignored, though its voter is still counted.
      if (option >= 0 && option < n) ++state.counts[static_cast<std::size_t>(option)];
    }
  }
  state.mine = table->value(myId);
  return state;
}

const std::vector<DraftiCandidate>& ChatThread::movesOf(const ChatMessage& game) const {
  // Static because a reference is returned; it stands in for a game without moves.
  static const std::vector<DraftiCandidate> kNone;
  const auto table = moves.constFind(game.id);
  return table == moves.cend() ? kNone : table->list();
}

BaoState ChatThread::baoState(const ChatMessage& game) const {
  return Bao::play(game.senderId.value_or(QString()).toStdString(), movesOf(game));
}

DraftiState ChatThread::gameState(const ChatMessage& game) const {
  return Drafti::play(game.senderId.value_or(QString()).toStdString(), movesOf(game));
}

void ChatThread::keepMove(const QString& gameId, DraftiCandidate move, const QString& messageId) {
  // The first move of a game creates its list, so the game's own message need not be held yet.
  moves[gameId].keep(std::move(move), messageId);
}

}  // namespace zv
