// Hidden updates: reactions, poll votes, acknowledgements and game moves. Each changes its side table
// at once, rides on a `send` of type "vote", and is put back when the post fails. The other members
// take it from their next poll.
#include <algorithm>
#include <exception>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

// The payloads, built outside the coroutines (GCC 12 cannot keep braced JSON in a coroutine frame).
Json reactPayload(const QString& messageId, const QString& emoji) {
  return Json{{"t", "react"}, {"m", messageId}, {"e", emoji}};
}

Json votePayload(const QString& pollId, const std::vector<int>& chosen) {
  Json options = Json::array();
  for (const int option : chosen) options.push_back(option);
  return Json{{"t", "vote"}, {"poll", pollId}, {"c", std::move(options)}};
}

Json ackPayload(const QString& messageId) { return Json{{"t", "ack"}, {"m", messageId}}; }

Json movePayload(const QString& gameId, int n, const std::vector<int>& path, bool resign) {
  Json payload{{"t", "move"}, {"g", gameId}, {"n", n}};
  if (resign) {
    payload["r"] = 1;
  } else {
    Json squares = Json::array();
    for (const int square : path) squares.push_back(square);
    payload["p"] = std::move(squares);
  }
  return payload;
}

// My choices after choosing an option again or anew.
std::vector<int> chosenAfter(std::vector<int> mine, int option, bool multiple) {
  const auto held = std::find(mine.begin(), mine.end(), option);
  if (!multiple) return held != mine.end() ? std::vector<int>{} : std::vector<int>{option};
  if (held != mine.end()) {
    mine.erase(held);
    return mine;
  }
  mine.push_back(option);
  std::sort(mine.begin(), mine.end());
  return mine;
}

// Who moves after me: the starter, or the opponent when I started; none when unknown.
std::optional<QString> nextPlayer(const GameSeats& state, const QString& me) {
  if (state.starter.empty()) return std::nullopt;
  const QString starter = QString::fromStdString(state.starter);
  if (starter != me) return starter;
  if (!state.opponent || state.opponent->empty()) return std::nullopt;
  return QString::fromStdString(*state.opponent);
}

// A reaction that goes nowhere.
QCoro::Task<> noReaction() { co_return; }

}  // namespace

QString ChatCore::_body(const ChatThread& thread, const Json& payload) {
  return thread.sealedHere() ? sealFor(thread, payload) : QString::fromUtf8(dumpJson(payload));
}

QCoro::Task<> ChatCore::_postUpdate(ThreadPtr thread, Json payload, std::function<void()> undo,
                                    std::optional<QString> turn) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    // The client id is taken before anything waits; a missing key fails here, before the post.
    const QString clientId = self->_clientId();
    Json request = Json::object();
    request["conv"] = thread->id();
    request["type"] = "vote";
    request["body"] = self->_body(*thread, payload);
    request["client_id"] = clientId;
    if (turn) request["turn"] = *turn;
    co_await self->api_->post(QStringLiteral("send"), std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  undo();
  std::rethrow_exception(failure);
}

QCoro::Task<> ChatCore::react(ThreadPtr thread, ChatMessage message, QString emoji) {
  // A message still in the outbox has no id on the server to react to.
  if (message.id.isEmpty()) return noReaction();
  const QString* held = thread->reactions[message.id].find(userId_);
  const QString before = held ? *held : QString();
  const QString now = emoji == before ? QString() : emoji;
  thread->reactions[message.id].set(userId_, now);
  std::function<void()> undo = [thread, id = message.id, me = userId_, before] {
    thread->reactions[id].set(me, before);
  };
  return _postUpdate(thread, reactPayload(message.id, now), std::move(undo));
}

QCoro::Task<> ChatCore::vote(ThreadPtr thread, ChatMessage poll, int option) {
  const std::vector<int> before = thread->votes[poll.id].value(userId_);
  const std::vector<int> now = chosenAfter(before, option, isTrue(poll.data, "m"));
  thread->votes[poll.id].insert(userId_, now);
  std::function<void()> undo = [thread, id = poll.id, me = userId_, before] { thread->votes[id].insert(me, before); };
  return _postUpdate(thread, votePayload(poll.id, now), std::move(undo));
}

QCoro::Task<> ChatCore::confirmNotice(ThreadPtr thread, ChatMessage notice) {
  auto self = shared_from_this();
  QSet<QString>& readers = thread->acks[notice.id];
  if (readers.contains(self->userId_)) co_return;
  readers.insert(self->userId_);
  std::function<void()> undo = [thread, id = notice.id, me = self->userId_] { thread->acks[id].remove(me); };
  co_await self->_postUpdate(thread, ackPayload(notice.id), std::move(undo));
}

QCoro::Task<> ChatCore::sendMove(ThreadPtr thread, ChatMessage game, GameSeats state, std::vector<int> path,
                                 bool resign) {
  auto self = shared_from_this();
  const std::string me = self->userId_.toStdString();
  const int n = state.n;
  DraftiCandidate move{me, n, resign ? std::vector<int>{} : path, resign, true};
  thread->keepMove(game.id, move);
  const std::optional<QString> turn = resign ? std::nullopt : nextPlayer(state, self->userId_);
  std::function<void()> undo = [thread, id = game.id, me, n] { thread->moves[id].dropUnstored(me, n); };
  co_await self->_postUpdate(thread, movePayload(game.id, n, path, resign), std::move(undo), turn);
  move.pending = false;
  thread->keepMove(game.id, std::move(move));
}

}  // namespace zv
