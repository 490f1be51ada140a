#pragma once
// The vocabulary of every chat screen: a conversation (`ChatThread`) is the server's record behind typed
// getters, its decoded messages and the side tables that hidden updates fill; a message (`ChatMessage`)
// is one decoded message; `ChatMedia` is its attachment.
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "games/bao.h"
#include "games/drafti.h"
#include "net/json.h"

namespace zv {

struct ChatMedia {
  QString mediaId{};
  std::optional<QString> iv{};  // base64
  QString mime{};               // "" when unknown
  int keyVersion = 0;           // the carrying message's chat-key version; 0 without end-to-end encryption
  qint64 duration = 0;          // seconds; 0 when unknown
  QString name = QStringLiteral("File");
  qint64 size = 0;              // bytes; 0 when unknown
};

// One decoded message. A value: a change makes a new message that takes the old one's place.
struct ChatMessage {
  QString id{};  // "" while it waits in the offline outbox
  QString conversationId{};
  std::optional<QString> senderId{};
  std::optional<QString> senderName{};
  QString kind{};
  QString text{};    // text, caption or label; "" when none
  QDateTime time{};  // when the server stored it, local time
  std::optional<QString> clientId{};
  std::optional<ChatMedia> media{};
  // The reply quote: the quoted sender's name, summary, message id, sender id and kind.
  std::optional<QString> replyName{}, replySnippet{}, replyId{}, replySender{}, replyKind{};
  bool forwarded = false;
  bool edited = false;
  // Came as plain text into a conversation this device knows as end-to-end: nobody's seal vouches for
  // it, so its sender is only the server's word.
  bool unsealed = false;
  Json data = Json::object();  // values of the kind; empty for most kinds

  // A one-line summary by kind, English in both languages.
  QString snippet() const;
};

// Text keys with values, in the order the keys were first set; setting a key again keeps its place.
template <class V>
class KeyedList {
 public:
  using Entry = std::pair<QString, V>;

  const V* find(const QString& key) const {
    const auto at = index_.constFind(key);
    return at == index_.cend() ? nullptr : &entries_[*at].second;
  }
  void set(const QString& key, V value) {
    if (const auto at = index_.constFind(key); at != index_.cend()) {
      entries_[*at].second = std::move(value);
      return;
    }
    index_.insert(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
  }
  auto begin() const { return entries_.cbegin(); }
  auto end() const { return entries_.cend(); }

 private:
  std::vector<Entry> entries_;
  QHash<QString, std::size_t> index_;
};

// Whether one server message id comes before another: decimal ids by value, others as texts.
bool messageIdBefore(const QString& a, const QString& b);

// A person record's chosen name for someone when it is a non-empty text, else their own name, else "".
QString personName(const Json& person);

// The moves of one game in replay order. Moves the server stored keep its message-id order, and my
// moves that it has not stored yet come after them; so every member replays the same game.
class GameMoves {
 public:
  const std::vector<DraftiCandidate>& list() const { return moves_; }
  // Keeps a move; `messageId` is the server's id of its message, "" for my move just made. A move of
  // the same sender and number is kept once: a later copy only clears the pending flag (when it is not
  // pending itself) and gives an unstored move its server id and place.
  void keep(DraftiCandidate move, const QString& messageId);
  // Drops a move of a sender and number that the server has not stored (its sending failed).
  void dropUnstored(const std::string& senderId, int n);

 private:
  std::size_t storedCount() const;
  std::size_t placeFor(const QString& messageId) const;

  std::vector<DraftiCandidate> moves_;
  std::vector<QString> ids_;  // the server's message id of each move; "" until stored
};

struct ReactionCount {
  QString emoji;
  int count = 0;
  bool mine = false;
};

struct Reactor {
  QString userId;
  QString emoji;
};

struct PollState {
  std::vector<int> counts;  // one entry per option
  int voters = 0;
  std::vector<int> mine;
};

// One conversation. The engine keeps one per conversation id and updates it in place.
class ChatThread {
 public:
  explicit ChatThread(Json record);

  // The conversation record as the server last sent it.
  const Json& data() const { return *record_; }
  // The same record, shared: a worker may read it while this conversation moves on to a newer one.
  std::shared_ptr<const Json> sharedData() const { return record_; }
  void setData(Json record) {
    record_ = std::make_shared<Json>(std::move(record));
    revision_ = nextRevision();
    readKeys();
  }
  // Changes with every new record, unique among all conversations: views cache what they read of it.
  quint64 revision() const { return revision_; }

  QString id() const;
  QString type() const;  // "direct", "group" or "channel"
  int keyVersion() const;
  const Json& members() const;  // a list, empty when absent
  const Json* other() const;    // the other person of a direct chat; null when none
  bool e2e() const;
  // End-to-end on this device: the record says so, or this device once saw it so (e2eKept). Messages
  // are sealed and opened by this, never by the record alone.
  bool sealedHere() const { return e2eKept || e2e(); }
  // Seen end-to-end before, and the record now says it is not.
  bool e2eDropped() const { return e2eKept && !e2e(); }
  QString name() const;
  qint64 unread() const;
  bool muted() const;
  QString sortAt() const;
  bool archived() const;
  bool isOwner() const;
  bool isAdmin() const;
  bool blocked() const;
  QString savedName() const;
  bool favorite() const;
  bool pinned() const;
  bool official() const;
  std::optional<QString> avatarUrl() const;
  bool markedUnread() const;
  bool hasKey() const;
  bool canPost() const;
  std::optional<QString> pinnedMessage() const;
  bool canPin() const;

  // A user's name as this conversation knows it; "" when unknown.
  QString nameOf(const QString& userId) const;
  // (emoji, count, mine) per distinct emoji, in the order the emojis first appear among the users.
  std::vector<ReactionCount> reactionsOn(const QString& messageId, const QString& myId) const;
  // (user, emoji) of every reaction: mine first, then by emoji.
  std::vector<Reactor> reactorsOn(const QString& messageId, const QString& myId) const;
  PollState pollState(const ChatMessage& poll, const QString& myId) const;
  BaoState baoState(const ChatMessage& game) const;
  DraftiState gameState(const ChatMessage& game) const;
  // Keeps a move of a game (see GameMoves::keep), making the game's list when missing.
  void keepMove(const QString& gameId, DraftiCandidate move, const QString& messageId = {});
  // Drops the messages and side tables; the record stays (a full load starts them over).
  void clearHistory();
  // Takes over the messages and side tables of another object (decoded on a worker).
  void takeHistory(ChatThread& from);
  // Gives up the record, leaving an empty object.
  Json takeData() {
    revision_ = nextRevision();
    // Moved out unless a worker still shares it.
    Json taken = record_.use_count() == 1 ? std::move(*record_) : Json(*record_);
    record_ = std::make_shared<Json>(Json::object());
    readKeys();
    return taken;
  }

  bool e2eKept = false;  // this device saw the conversation end-to-end (the engine sets it)
  std::vector<ChatMessage> messages;  // in the order the engine took them in
  QHash<QString, KeyedList<QString>> reactions;  // message id -> user id -> emoji ("" = withdrawn)
  QHash<QString, QString> reactorNames;          // user id -> name last seen on a reaction
  QHash<QString, qint64> views;                  // message id -> channel view count
  QDateTime viewsAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);  // UTC: no local-time lock
  QHash<QString, QSet<QString>> acks;            // announcement id -> users who acknowledged it
  QHash<QString, GameMoves> moves;               // game message id -> its moves
  QHash<QString, QHash<QString, std::vector<int>>> votes;  // poll id -> user id -> chosen options

 private:
  const std::vector<DraftiCandidate>& movesOf(const ChatMessage& game) const;
  static quint64 nextRevision();
  // Reads the texts that lists, lookups and sorting ask for most, once per record.
  void readKeys();

  std::shared_ptr<Json> record_;  // never null; changed only by replacing it
  quint64 revision_ = nextRevision();
  QString id_, type_, sortAt_;
};

// The people of a conversation record: the other person of a direct chat, else the members.
std::vector<const Json*> peopleOf(const ChatThread& thread);

}  // namespace zv
