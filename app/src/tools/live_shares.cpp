/*
 * Runs live-location sharing from one process-wide state: the user's own share records, the latest
 * position seen per share, and the times that limit how often it sends and reads. Own records are
 * read from the user's setting before a start, tick or stop touches them, and written back
 * afterwards. Positions are sealed for the conversation before they go to the server, and opened
 * again when a poll brings them back. Code here runs on one thread, but each co_await lets other
 * operations in, so several steps set their marks before waiting and read the state again after
 * it.
 */
#include "tools/live_shares.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "net/api.h"
#include "base/app_time.h"
#include "base/guard.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "account/vault.h"

namespace zv {
namespace {

struct LiveState {
  std::vector<Json> mine;              // own-share records {id, conv, until}
  std::optional<QString> loadedUser;   // whose records `mine` holds
  QHash<QString, LiveSeen> seen;       // share id -> latest state
  QHash<QString, QDateTime> polled;    // conversation id -> last read
  // Starting at the epoch lets the first tick pass the time check.
  QDateTime lastSent = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  bool busy = false;
};

LiveState& live() {
  static LiveState state;
  return state;
}

QDateTime liveNow() { return appTime().wallNow(); }

QString recordId(const Json& record) { return valueText(record, "id").value_or(QString()); }

// The end time of a record; the epoch when it does not parse.
QDateTime recordUntil(const Json& record) {
  // Because of the epoch fallback, a record without a readable end counts as ended: mine() leaves
  // it out and the next save drops it.
  const std::optional<QString> until = valueText(record, "until");
  const std::optional<QDateTime> parsed = until ? parseIso(*until) : std::nullopt;
  return parsed ? *parsed : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

Json positionMap(const GeoPosition& position) {
  Json map = Json::object();
  map["lat"] = LiveShares::_round6(position.latitude);
  map["lng"] = LiveShares::_round6(position.longitude);
  // An accuracy the source did not give counts as 0.
  const double acc = std::isfinite(position.accuracyMetres) ? std::clamp(position.accuracyMetres, 0.0, 1e9) : 0.0;
  map["acc"] = static_cast<qint64>(std::llround(acc));
  return map;
}

LiveSeen runningEntry(const Json& position, const QDateTime& at) {
  LiveSeen entry;
  entry.active = true;
  // Read back from the map that was sent, so the user's own entry shows the same rounded values
  // others receive.
  entry.lat = number(position, "lat").value_or(0);
  entry.lng = number(position, "lng").value_or(0);
  entry.acc = wholeNumber(position, "acc").value_or(0);
  entry.at = at;
  return entry;
}

// A share once known to have ended stays ended for the run: a read or an update that was under way when
// it ended must not bring it back.
void setRunning(const QString& id, const LiveSeen& entry) {
  const auto known = live().seen.constFind(id);
  if (known != live().seen.constEnd() && !known->active) return;
  live().seen.insert(id, entry);
}

void dropRecord(const QString& id) {
  std::erase_if(live().mine, [&](const Json& record) { return recordId(record) == id; });
}

// A save that fails is logged; the store still tells its listeners, since the change holds in memory.
QCoro::Task<> saveLogged(std::shared_ptr<ChatCore> core) {
  try {
    co_await LiveShares::_save(core);
  } catch (...) {
    logException(std::current_exception());
    LiveShares::changes().bump();
  }
}

// Clears the busy flag of an attempt however it ends.
struct BusyMark {
  // The mark lives in the coroutine's frame, so it is cleared on an early co_return and on an
  // exception alike.
  BusyMark() { live().busy = true; }
  ~BusyMark() { live().busy = false; }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;
};

QCoro::Task<std::optional<GeoPosition>> liveFix() {
  const std::shared_ptr<GeolocationPlugin> geo = hostPlugin<GeolocationPlugin>();
  // A host without a location plugin gives no position, which tick treats like a failed fix.
  if (!geo) co_return std::nullopt;
  const GeoFix fix = co_await geo->locate(LiveShares::kFixWaitMs);
  co_return fix.position;
}

}  // namespace

void LiveChanges::bump() {
  ++value_;
  emit changed();
}

LiveChanges& LiveShares::changes() {
  static LiveChanges notifier;
  return notifier;
}

const QHash<QString, LiveSeen>& LiveShares::seen() { return live().seen; }

QString LiveShares::settingName(const QString& userId) { return QStringLiteral("live_") + userId; }

// Six decimals: 1.23456789 becomes 1.234568.
double LiveShares::_round6(double value) { return std::round(value * 1e6) / 1e6; }

std::vector<Json> LiveShares::mine() {
  std::vector<Json> out;
  const QDateTime now = liveNow();
  for (const Json& record : live().mine)
    if (recordUntil(record) > now) out.push_back(record);
  return out;
}

bool LiveShares::isMine(const QString& id) {
  // A record without an id reads as the empty text, so an empty id could otherwise match it.
  if (id.isEmpty()) return false;
  const std::vector<Json> running = mine();
  return std::any_of(running.begin(), running.end(), [&](const Json& record) { return recordId(record) == id; });
}

QCoro::Task<> LiveShares::_load(std::shared_ptr<ChatCore> core) {
  const QString user = core->userId();
  if (live().loadedUser == user) co_return;
  // The user is marked and the old records cleared before the wait. A second call for the same
  // user then returns at once, even while the read is still under way, and a share started
  // meanwhile lands in a list that belongs to this user.
  live().loadedUser = user;
  live().mine.clear();
  std::optional<QString> stored;
  try {
    stored = co_await Vault::setting(settingName(user));
  } catch (...) {
    // Storage that cannot be read now (a locked keyring) is tried again next time.
    logException(std::current_exception());
    // The mark is taken back only if it is still this user's; another account may have set its own
    // during the wait.
    if (live().loadedUser == user) live().loadedUser.reset();
    co_return;
  }
  if (live().loadedUser != user) co_return;  // another account loaded meanwhile
  const std::optional<Json> list = parseJson(stored.value_or(QStringLiteral("[]")).toUtf8());
  if (!list || !list->is_array()) co_return;
  std::vector<Json> records;
  for (const Json& item : *list) {
    // One entry that is no object rejects the whole stored list, leaving just the shares started
    // during the read.
    if (!item.is_object()) co_return;
    records.push_back(item);
  }
  // Shares started while the setting was read come after the stored ones.
  records.insert(records.end(), live().mine.begin(), live().mine.end());
  live().mine = std::move(records);
}

QCoro::Task<> LiveShares::_save(std::shared_ptr<ChatCore> core) {
  // Ended records are pruned first, so memory and the setting hold the same list. The whole list
  // is written each time, which is why callers load before they change it.
  live().mine = mine();
  Json list = Json::array();
  for (const Json& record : live().mine) list.push_back(record);
  const QString text = QString::fromUtf8(dumpJson(list));
  co_await Vault::saveSetting(settingName(core->userId()), text);
  changes().bump();
}

QCoro::Task<Json> LiveShares::start(std::shared_ptr<ChatCore> core, ThreadPtr thread, int minutes, GeoPosition position,
                                    QString kind, QString label) {
  // Without this, the save below would replace the stored shares with the new one alone.
  co_await _load(core);
  const Json place = positionMap(position);
  Json request = Json::object();
  request["conv"] = thread->id();
  request["minutes"] = minutes;
  request["body"] = core->sealFor(*thread, place);
  const Json reply = co_await core->api().post(QStringLiteral("tool_live_start"), std::move(request));
  const std::optional<QString> id = valueText(reply, "id");
  const Json* until = member(reply, "until");
  // A record needs both an id and an end, so a reply lacking either is refused before anything is
  // kept.
  if (!id || id->isEmpty() || !until) throw ApiException::unreadable(200);

  // Taken after the reply, so shares added or stopped during the request are respected.
  std::vector<Json> records = mine();
  Json record = Json::object();
  // The id is kept as the server's own JSON value, number or text, and tick sends it back in that
  // form. Comparisons and the seen map use its text.
  record["id"] = *member(reply, "id");
  record["conv"] = thread->id();
  record["until"] = *until;
  records.push_back(record);
  live().mine = std::move(records);
  // The server holds the share now: a save that fails here must not keep its message from the chat.
  co_await saveLogged(core);
  live().seen.insert(*id, runningEntry(place, liveNow()));

  Json payload = Json::object();
  payload["t"] = kind;
  payload["id"] = *member(reply, "id");
  payload["until"] = *until;
  payload["lat"] = place["lat"];
  payload["lng"] = place["lng"];
  if (kind == QLatin1String("live")) payload["label"] = label;
  co_await core->_sendPayload(thread, std::move(payload));
  // A copy: GCC 12 may move from a co_returned object.
  co_return Json(reply);
}

QCoro::Task<> LiveShares::tick(std::shared_ptr<ChatCore> core) {
  co_await _load(core);
  // Nothing waits between this check and the busy mark below, so two ticks cannot both get
  // through.
  if (live().busy || mine().empty()) co_return;
  const QDateTime now = liveNow();
  // secsTo gives whole seconds: 24.9 s counts as 24 and is too early, 25 s passes.
  if (live().lastSent.secsTo(now) <= 24) co_return;
  BusyMark busy;
  // Set before the position is asked for, so an attempt that finds none also waits its turn before
  // the next.
  live().lastSent = now;
  const std::optional<GeoPosition> fix = co_await liveFix();
  if (!fix || core->closed()) co_return;
  const Json place = positionMap(*fix);
  // The loop runs over a copy, so dropping a record here or in a stop during a wait does not
  // disturb it.
  for (const Json& record : mine()) {
    const QString conv = valueText(record, "conv").value_or(QString());
    const auto& list = core->conversations();
    const auto found = std::find_if(list.begin(), list.end(), [&](const ThreadPtr& t) { return t->id() == conv; });
    if (found == list.end()) continue;
    // The thread pointer is copied out because the conversation list may change during the
    // request, which would leave the iterator invalid.
    const ThreadPtr thread = *found;
    const QString id = recordId(record);
    const Json* given = member(record, "id");
    if (!given) continue;
    try {
      Json request = Json::object();
      request["id"] = *given;
      request["body"] = core->sealFor(*thread, place);
      const Json reply = co_await core->api().post(QStringLiteral("tool_live_update"), std::move(request));
      if (isTrue(reply, "ended")) {
        // The server's word that a share ended removes the record and marks it ended, so
        // setRunning refuses later positions for it.
        dropRecord(id);
        live().seen.insert(id, LiveSeen{});
      } else {
        setRunning(id, runningEntry(place, liveNow()));
      }
    } catch (...) {
      // One share's failure leaves the others to go on.
    }
  }
  // One save after the loop covers every dropped record, prunes those that ran out meanwhile, and
  // tells the listeners.
  co_await saveLogged(core);
}

QCoro::Task<> LiveShares::poll(std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  const QString conv = thread->id();
  const QDateTime now = liveNow();
  const auto last = live().polled.constFind(conv);
  if (last != live().polled.constEnd() && last->secsTo(now) <= 14) co_return;
  // Marked before the request, so a second poll during the wait, or one soon after a failure, is
  // held back too.
  live().polled.insert(conv, now);
  Json reply;
  try {
    Json request = Json::object();
    request["conv"] = conv;
    reply = co_await core->api().post(QStringLiteral("tool_live_get"), std::move(request));
  } catch (...) {
    co_return;
  }
  const Json* shares = member(reply, "shares");
  if (shares && shares->is_array()) {
    for (const Json& share : *shares) {
      const std::optional<QString> id = valueText(share, "id");
      if (!share.is_object() || !id) continue;
      if (!isTrue(share, "active")) {
        // An ended share is recorded even if it was not known before, which keeps a late update
        // from showing it as running.
        live().seen.insert(*id, LiveSeen{});
        continue;
      }
      try {
        const std::optional<QString> body = valueText(share, "body");
        const std::optional<QString> sender = valueText(share, "user_id");
        if (!body || !sender) continue;
        const Json opened = core->openFor(*thread, *sender, *body);
        const std::optional<double> lat = number(opened, "lat"), lng = number(opened, "lng");
        // A position off the globe, such as a latitude of 91, is skipped and the share keeps its
        // earlier state.
        if (!lat || !lng || std::abs(*lat) > 90 || std::abs(*lng) > 180) continue;
        // No accuracy counts as 0, but one that is present and unusable discards the whole
        // position. The 1e12 limit keeps llround in range.
        std::optional<qint64> acc = 0;
        if (hasValue(opened, "acc")) {
          const std::optional<double> given = number(opened, "acc");
          if (!given || !std::isfinite(*given) || std::abs(*given) > 1e12) continue;
          acc = std::llround(*given);
        }
        const std::optional<QString> updated = valueText(share, "updated_at");
        const std::optional<QDateTime> at = updated ? parseIso(*updated) : std::nullopt;
        LiveSeen entry;
        entry.active = true;
        entry.lat = *lat;
        entry.lng = *lng;
        entry.acc = *acc;
        // Without a readable update time, the moment of reading stands in for it.
        entry.at = at ? at->toLocalTime() : liveNow();
        setRunning(*id, entry);
      } catch (...) {
        // A body that does not open keeps the share's earlier state.
      }
    }
  }
  changes().bump();
}

QCoro::Task<> LiveShares::stop(std::shared_ptr<ChatCore> core, QString id) {
  // The stored records must be in memory first, or the one to end could not be dropped and the
  // save would write a list without the others.
  co_await _load(core);
  dropRecord(id);
  // Marked ended before the first wait that follows, so a tick or poll already under way cannot
  // bring the share back through setRunning.
  live().seen.insert(id, LiveSeen{});
  co_await saveLogged(core);
  try {
    Json request = Json::object();
    request["id"] = id;
    co_await core->api().post(QStringLiteral("tool_live_stop"), std::move(request));
  } catch (...) {
    // Ended here all the same.
  }
}

QCoro::Task<> LiveShares::stopAll(std::shared_ptr<ChatCore> core) {
  co_await _load(core);
  // The shares are stopped one after another from a copy, since each stop edits the stored list.
  // Those whose time has run out are not in it and send no request.
  for (const Json& record : mine()) co_await stop(core, recordId(record));
}

void LiveShares::resetForTests() { live() = LiveState{}; }

}  // namespace zv
