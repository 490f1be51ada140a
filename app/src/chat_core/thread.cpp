// The typed getters of a conversation record, and names as a conversation knows them.
#include <atomic>
#include <climits>

#include "chat_core/models.h"
#include "net/json_values.h"

namespace zv {

namespace {

const QString kDirect = QStringLiteral("direct");
const QString kChannel = QStringLiteral("channel");

QString textOr(const Json& object, std::string_view key) { return text(object, key).value_or(QString()); }

}  // namespace

// A saved name wins only when it holds something: {saved_name: "", name: "Asha"} gives "Asha".
// With neither text present the result is an empty string, not a placeholder.
QString personName(const Json& person) {
  if (auto saved = text(person, "saved_name"); saved && !saved->isEmpty()) return *saved;
  return textOr(person, "name");
}

// The pointers lead into the thread's own record and own nothing, so they must not outlive that
// record. A direct conversation yields one person at most, and entries that are not maps are
// skipped.
std::vector<const Json*> peopleOf(const ChatThread& thread) {
  std::vector<const Json*> out;
  if (thread.type() == u"direct") {
    if (const Json* other = thread.other(); other && other->is_object()) out.push_back(other);
    return out;
  }
  for (const Json& person : thread.members())
    if (person.is_object()) out.push_back(&person);
  return out;
}

ChatThread::ChatThread(Json record) : record_(std::make_shared<Json>(std::move(record))) { readKeys(); }

// Copies three texts out of the record so that id(), type() and sortAt() need no lookup. After a
// change to one of them in the record this has to run again, or those getters go on giving the old
// text.
void ChatThread::readKeys() {
  id_ = textOr(data(), "id");
  type_ = textOr(data(), "type");
  sortAt_ = textOr(data(), "sort_at");
}

// One counter serves all conversations, so a number is not handed out twice in a run, even to two
// callers at once. The first is 1.
quint64 ChatThread::nextRevision() {
  static std::atomic<quint64> last{0};
  return ++last;
}

QString ChatThread::id() const { return id_; }

QString ChatThread::type() const { return type_; }

int ChatThread::keyVersion() const {
  // The range is checked before the cast, so a version of 3000000000 reads as 0 and not as a
  // wrapped negative number.
  const qint64 version = cutWhole(data(), "key_version").value_or(0);
  return version >= INT_MIN && version <= INT_MAX ? static_cast<int>(version) : 0;
}

const Json& ChatThread::members() const {
  // Static, because the method returns a reference: a local empty list would be gone before the
  // caller could loop over it.
  static const Json kNone = Json::array();
  const Json* list = member(data(), "members");
  return list && list->is_array() ? *list : kNone;
}

const Json* ChatThread::other() const {
  const Json* person = member(data(), "other");
  return person && person->is_object() ? person : nullptr;
}

bool ChatThread::e2e() const { return isTrue(data(), "e2e"); }

QString ChatThread::name() const {
  if (type() != kDirect) return textOr(data(), "title");
  const Json* person = other();
  // The placeholder is for a direct conversation without a person map. A person who is there but
  // has no names gives an empty string.
  return person ? personName(*person) : QStringLiteral("Deleted account");
}

qint64 ChatThread::unread() const { return cutWhole(data(), "unread").value_or(0); }

// Only the presence of a value is asked; the time in it is not compared with the clock.
bool ChatThread::muted() const { return hasValue(data(), "muted_until"); }

QString ChatThread::sortAt() const { return sortAt_; }

bool ChatThread::archived() const { return isTrue(data(), "archived"); }

bool ChatThread::isOwner() const { return text(data(), "my_role") == QStringLiteral("owner"); }

bool ChatThread::isAdmin() const { return isOwner() || text(data(), "my_role") == QStringLiteral("admin"); }

bool ChatThread::blocked() const { return isTrue(data(), "blocked"); }

QString ChatThread::savedName() const {
  const Json* person = other();
  return person ? textOr(*person, "saved_name") : QString();
}

bool ChatThread::favorite() const { return isTrue(data(), "favorite"); }

bool ChatThread::pinned() const { return isTrue(data(), "pinned"); }

bool ChatThread::official() const {
  const Json* person = other();
  return person && isTrue(*person, "official");
}

std::optional<QString> ChatThread::avatarUrl() const {
  const Json* person = other();
  return person ? text(*person, "avatar_url") : std::nullopt;
}

bool ChatThread::markedUnread() const { return isTrue(data(), "marked_unread"); }

bool ChatThread::hasKey() const { return !sealedHere() || hasValue(data(), "wrapped_key"); }

bool ChatThread::canPost() const {
  if (type() != kChannel || isAdmin()) return true;
  // Posting in a channel is closed to ordinary members unless the record says false outright; a
  // missing or non-boolean value keeps it closed.
  const Json* onlyAdmins = member(data(), "only_admins_post");
  return onlyAdmins && onlyAdmins->is_boolean() && !onlyAdmins->get<bool>();
}

std::optional<QString> ChatThread::pinnedMessage() const { return text(data(), "pinned_message"); }

bool ChatThread::canPin() const { return type() == kDirect || isAdmin(); }

void ChatThread::clearHistory() {
  messages.clear();
  reactions.clear();
  reactorNames.clear();
  views.clear();
  viewsAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
  acks.clear();
  moves.clear();
  votes.clear();
}

void ChatThread::takeHistory(ChatThread& from) {
  messages = std::move(from.messages);
  reactions = std::move(from.reactions);
  reactorNames = std::move(from.reactorNames);
  views = std::move(from.views);
  viewsAt = from.viewsAt;
  acks = std::move(from.acks);
  moves = std::move(from.moves);
  votes = std::move(from.votes);
  // Moved-from containers are left in an unspecified state and viewsAt was merely copied, so the
  // source is reset to a known empty history. It must be another thread: given itself, this step
  // would wipe the history.
  from.clearHistory();
}

// In a direct conversation the other person is tried first, then the member list, and last the
// names that came with reactions. Those last names go with clearHistory(), so an id known only
// from there has no name afterwards.
QString ChatThread::nameOf(const QString& userId) const {
  if (type() == kDirect) {
    if (const Json* person = other(); person && valueText(*person, "id") == userId) return name();
  }
  for (const Json& person : members()) {
    if (person.is_object() && valueText(person, "id") == userId) return personName(person);
  }
  return reactorNames.value(userId);
}

}  // namespace zv
