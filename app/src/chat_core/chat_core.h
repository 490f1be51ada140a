#pragma once
// The chat engine of one signed-in account. It lives from sign-in to sign-out; pending work checks
// the closed flag after every wait. One ChatThread per conversation id lives as long as the engine
// (or as long as a view holds it): loads and polls update it in place.
#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_keys.h"
#include "chat_core/message_index.h"
#include "chat_core/models.h"
#include "chat_core/seen_memory.h"
#include "net/json.h"

namespace zv {

class ApiException;
class ZeloApi;
struct BootstrapWork;
struct ReadingFrom;

using ThreadPtr = std::shared_ptr<ChatThread>;

// The optional parts of a media message.
struct MediaExtras {
  QString caption{};
  qint64 duration = 0;  // whole seconds, voice notes only
  bool forwarded = false;
  QString name{};       // files only
  bool viewOnce = false;
};

// The features the server offers this account.
struct ChatFeatures {
  bool speech = false;
  bool gifs = false;
  bool football = false;
  bool assistant = false;
};

class ChatCore : public std::enable_shared_from_this<ChatCore> {
 public:
  ChatCore(std::shared_ptr<ZeloApi> api, QString userId, QByteArray privateScalar);
  ~ChatCore();
  ChatCore(const ChatCore&) = delete;
  ChatCore& operator=(const ChatCore&) = delete;

  ZeloApi& api() const { return *api_; }
  const std::shared_ptr<ZeloApi>& apiHandle() const { return api_; }
  const QString& userId() const { return userId_; }

  // The signed-in user's server record; other parts update fields of it (the wallet balance).
  const Json& me() const { return me_; }
  Json& me() { return me_; }
  void setMe(Json me) { me_ = std::move(me); }
  // The profile's public key text; empty when the server has none.
  QString publicKey() const;
  const ChatFeatures& features() const { return features_; }
  const std::optional<Json>& announcement() const { return announcement_; }

  // The conversations, in the order they first arrived.
  const std::vector<ThreadPtr>& conversations() const { return order_; }
  // The conversation of an id; null when it is not loaded.
  ThreadPtr thread(const QString& id) const;
  // Not archived, newest first (by sort_at as text).
  std::vector<ThreadPtr> list() const;
  // Archived, newest first.
  std::vector<ThreadPtr> archived() const;
  // The direct chats of list() with a person who has a public key and is not an official account.
  std::vector<ThreadPtr> people() const;

  // Side caches riding on bootstrap and sync.
  const std::vector<Json>& calls() const { return calls_; }
  // The call history as the replies of ending and declining a call give it.
  void setCalls(std::vector<Json> calls) { calls_ = std::move(calls); }
  const std::vector<Json>& groupCalls() const { return groupCalls_; }
  const std::vector<Json>& statuses() const { return statuses_; }
  // The status list of a status action's reply, in place of the held one.
  void setStatuses(std::vector<Json> statuses) { statuses_ = std::move(statuses); }
  // Marks every held record of the status id as viewed, so the status row's ring follows.
  void markStatusViewed(const QString& id);
  const QHash<QString, Json>& michango() const { return michango_; }
  const QHash<QString, Json>& orders() const { return orders_; }
  const QHash<QString, Json>& debts() const { return debts_; }
  // Take in records with a text `id` (other entries are skipped) and give the ids taken in, in order.
  // Michango merge into the stored record; orders and debts replace it.
  QStringList keepMichango(const Json& list);
  QStringList keepMichango(Json&& list);
  QStringList keepOrders(const Json& list);
  QStringList keepOrders(Json&& list);
  QStringList keepDebts(const Json& list);
  QStringList keepDebts(Json&& list);
  // One debt under an id of the caller's choosing (a number id written out), replacing the record there.
  void keepDebt(const QString& id, Json record) { debts_.insert(id, std::move(record)); }
  // An order or a debt from a reply of its own (a write or a fetch): kept, and a poll asked before it
  // does not put the older copy back.
  void keepWrittenOrder(const QString& id, Json record);
  void keepWrittenDebt(const QString& id, Json record);

  // Sync cursors and stamps, echoed to the server.
  const QString& after() const { return after_; }
  const QString& since() const { return since_; }
  const QString& cs() const { return cs_; }
  const QString& ss() const { return ss_; }
  const QString& ks() const { return ks_; }

  // Opened chat keys, by conversation and key version.
  ChatKeys& keyCache() { return keys_; }
  const QByteArray& privateScalar() const { return scalar_; }
  // A message record of a conversation as a message, or none (see decodeMessage).
  std::optional<ChatMessage> _decode(ChatThread& thread, const Json& record);
  // The chat key of a conversation and key version; ZvCryptoException when there is none.
  QByteArray _key(const ChatThread& thread, int version);

  // Runs after every successful load.
  std::function<void()> afterLoad;
  // A load shows the list once the chats in sight are decoded; the other conversations' histories
  // come in after it, all at once, and this hears their ids.
  std::function<void(const QSet<QString>&)> onHistories;
  // Histories of the last load are still being decoded.
  bool decoding() const { return pending_ != nullptr; }
  // How many chats the list shows at once: a load decodes those first and shows the list once they
  // are in. Unset or 0: kChatsInSight.
  std::function<std::size_t()> chatsInSight;
  // Given the `incoming_call` object of a sync.
  std::function<void(const Json&)> onIncomingCall;

  // The full load (bootstrap). A failure of the request leaves the engine as it was.
  QCoro::Task<> load();
  // One poll (sync); `full` sends the stamps ss and ks instead of lite. Gives the ids of the
  // conversations that were added, removed or changed.
  QCoro::Task<QSet<QString>> check(bool full = false);
  // The conversation of an id that may not be loaded yet: show_chat, a full check, then a load.
  QCoro::Task<ThreadPtr> reopen(QString id);

  // Key distribution after every load and poll: shares my copy of the current key with members that
  // lack it, then rotates the keys of groups the server marked. Lets no failure out.
  QCoro::Task<> keyWork();
  QCoro::Task<> shareMissingKeys();
  QCoro::Task<> rekeyGroups();

  // Taking in replies; these change the engine at once and give the conversations touched.
  // What a worker read of one record of a poll's conversation list: its id, whether it asks for key
  // work, and whether it equals the held record it was compared with (`comparedWith`, null when none
  // was held).
  struct PolledChat {
    std::optional<QString> id;
    bool asks = false;
    bool same = false;
    std::shared_ptr<const Json> comparedWith;
  };
  // A complete list of conversation records: new ones are added, missing ones removed. With `polled`
  // (one entry per record, read on a worker), a record compared there with the record still held is
  // not compared again.
  QSet<QString> _chats(Json list, const std::vector<PolledChat>* polled = nullptr);
  // Message records (new ones, or new copies of held ones); moves `after` for every record.
  // Only records from load and sync move `after`: a sent message's id may lie beyond messages that others
  // stored meanwhile, which the next sync must still bring.
  QSet<QString> _ingest(const Json& list, bool moveCursor = true);
  // Everything of a bootstrap reply but the key work (the synchronous part of load), decoding here.
  void _takeBootstrap(Json reply);
  // The same with the histories split off the reply (bootstrap.h): those decoded are taken, and the
  // others are taken by _takePending once the workers finished them (`done`).
  void _takeBootstrap(Json reply, std::shared_ptr<BootstrapWork> work, QFuture<void> done = {});
  // What reading a bootstrap reply needs of this engine (readBootstrap): the reply's records are noted
  // in a copy of the device memory (as _chats does), and each job opens keys by the same trust as keys_.
  ReadingFrom _readingFrom(std::size_t inSight) const;
  // Once the reply is taken: takes the reading's device memory, or notes the reply again when the memory
  // changed meanwhile, and tells the reply's changed keys; its records settle sends (as _ingest does).
  void _takeReading(BootstrapWork& work);
  // Takes the histories of a load's work once all are decoded, for at most `budget` of this thread's
  // time: false while some are left. A work that is no longer the engine's (a later load replaced it)
  // counts as done. The ids taken are told in one go at the end.
  bool _takePending(const std::shared_ptr<BootstrapWork>& work,
                    std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());
  // The UI thread's time for one slice of _takePending: a frame goes on between slices.
  static constexpr std::chrono::milliseconds kTakeSlice{4};
  // Waits (without blocking) until the last load's histories are all taken.
  QCoro::Task<> _histories();
  // The parts of a sync reply taken before the key work, and those after it.
  QSet<QString> _takeSync(Json& reply, const std::vector<PolledChat>* polled = nullptr);
  QSet<QString> _takeSyncTail(const Json& reply);

  // Sending (send.cpp). A payload is sealed with the conversation's current key and posted once; the
  // server's copy comes back, or the waiting copy when it went into the offline outbox. None when the
  // reply holds no stored message: the next poll brings it.
  QCoro::Task<std::optional<ChatMessage>> _sendPayload(ThreadPtr thread, Json payload, QStringList mentions = {});
  QCoro::Task<std::optional<ChatMessage>> send(ThreadPtr thread, QString text, QStringList mentions = {},
                                               std::optional<Json> preview = std::nullopt,
                                               std::optional<ChatMessage> replyTo = std::nullopt);
  // The reply quote {id, s, n, x, t} of a message.
  Json _quote(const ChatThread& thread, const ChatMessage& message) const;
  int sendCounter() const { return sendCounter_; }

  // The offline outbox (outbox.cpp), kept in the setting "outbox_<user id>".
  const std::vector<Json>& outbox() const { return outbox_; }
  bool flushing() const { return flushing_; }
  // False after the last save of the outbox failed (or the stored outbox could not be read, so that a
  // save would write over it): its items live only as long as the app runs. Every poll tries again.
  bool outboxSaved() const { return outboxSaved_; }
  // A flush met a busy server (429, 502, 503, 504): no flush starts before this time (by `clock`).
  const std::optional<QDateTime>& flushAfter() const { return flushAfter_; }
  bool isWaiting(const ChatMessage& message) const;
  bool isFailed(const ChatMessage& message) const;
  QCoro::Task<> cancelWaiting(ThreadPtr thread, ChatMessage message);
  QCoro::Task<> retryWaiting(ChatMessage message);
  // Sends the waiting items, oldest first; does nothing while another flush runs.
  QCoro::Task<> flushOutbox();
  QCoro::Task<> _loadOutbox();
  QCoro::Task<> _saveOutbox();
  std::optional<ChatMessage> _showWaiting(ChatThread& thread, const Json& item);
  const Json* _outboxItem(const ChatMessage& message) const;

  // Media messages (media.cpp): bytes sealed on a worker and uploaded; opened bytes kept in memory.
  QCoro::Task<std::optional<ChatMessage>> sendMedia(ThreadPtr thread, QString kind, QByteArray bytes, QString mime,
                                                    MediaExtras extras = {});
  QCoro::Task<std::optional<ChatMessage>> sendPictureSticker(ThreadPtr thread, QByteArray png);
  // The media's bytes, opened. With `keep` false (view-once media) nothing is kept: neither the opened
  // bytes in memory nor the sealed bytes in the disk cache.
  QCoro::Task<QByteArray> openMedia(ThreadPtr thread, ChatMedia media, bool keep = true);
  bool isOpened(const ChatMedia& media) const { return opened_.contains(media.mediaId); }

  // ---- Operations on messages, conversations and side records (message_ops.cpp, hidden_updates.cpp,
  // chat_ops.cpp, side_records.cpp) ----

  // The time the edit, delete and view-count rules read; tests set their own.
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

  // New messages of a kind; each goes through _sendPayload. Stickers, polls, contacts and locations
  // wait in the offline outbox without a connection; announcements and game invitations fail.
  QCoro::Task<std::optional<ChatMessage>> sendSticker(ThreadPtr thread, QString stickerId);
  QCoro::Task<std::optional<ChatMessage>> sendPoll(ThreadPtr thread, QString question, QStringList options,
                                                   bool multiple);
  QCoro::Task<std::optional<ChatMessage>> sendContact(ThreadPtr thread, QString name, QString phone);
  QCoro::Task<std::optional<ChatMessage>> sendLocation(ThreadPtr thread, double lat, double lng, qint64 accuracy,
                                                       QString label);
  QCoro::Task<std::optional<ChatMessage>> sendNotice(ThreadPtr thread, QString text);
  // `game` is "drafti" or "bao".
  QCoro::Task<std::optional<ChatMessage>> sendGame(ThreadPtr thread, QString game);

  // Hidden updates: the side table changes at once and is put back when the post fails.
  QCoro::Task<> sendMove(ThreadPtr thread, ChatMessage game, GameSeats state, std::vector<int> path = {},
                         bool resign = false);
  QCoro::Task<> react(ThreadPtr thread, ChatMessage message, QString emoji);
  QCoro::Task<> vote(ThreadPtr thread, ChatMessage poll, int option);
  QCoro::Task<> confirmNotice(ThreadPtr thread, ChatMessage notice);

  // Post first; the local copy changes only after the server agreed.
  QCoro::Task<> edit(ThreadPtr thread, ChatMessage message, QString text);
  bool canEdit(const ChatMessage& message) const;
  // Sends the message to each target in turn; stops at the first failure.
  QCoro::Task<> forward(ThreadPtr source, ChatMessage message, std::vector<ThreadPtr> targets);
  static bool canForward(const ChatMessage& message);
  QCoro::Task<> deleteMessage(ThreadPtr thread, ChatMessage message, bool everyone);
  bool canDeleteForEveryone(const ChatMessage& message) const;
  // None unpins.
  QCoro::Task<> pinMessage(ThreadPtr thread, std::optional<ChatMessage> message);
  QCoro::Task<Json> messageInfo(ChatMessage message);
  // Channel view counts, at most every 20 seconds unless forced; true when they were asked for.
  QCoro::Task<bool> loadViews(ThreadPtr thread, bool force = false);
  // The whole history of a conversation, page after page, in the server's order. A server that
  // repeats a cursor, or sends more than historyPageCap pages, gives the unreadable-answer failure;
  // an engine closed meanwhile gives nothing.
  QCoro::Task<std::vector<ChatMessage>> allMessages(ThreadPtr thread);
  int historyPageCap = 20000;

  // Whole conversations. Post first, then mirror into the record; membership changes run a poll.
  QCoro::Task<> markRead(ThreadPtr thread);
  // Keys favorite, pinned, archived, unread (bool) and mute ("8h", "1w", "always", "off").
  QCoro::Task<> setChat(ThreadPtr thread, Json changes);
  QCoro::Task<> rename(ThreadPtr thread, QString name);
  QCoro::Task<> block(ThreadPtr thread, bool blocked);
  QCoro::Task<> leave(ThreadPtr thread);
  QCoro::Task<> deleteChat(ThreadPtr thread);
  QCoro::Task<> clearChat(ThreadPtr thread);
  // The server's reply unchanged: {conversation_id?, user {id, name, public_key?}}.
  QCoro::Task<Json> findUser(QString phone);
  QCoro::Task<ThreadPtr> openChatWith(Json found);
  // A conversation the server just made or opened: a poll, a load, then reopen.
  QCoro::Task<ThreadPtr> _opened(QString conversationId);
  // `clientRef` names one creation: sent again after a lost answer, it makes no second group.
  QCoro::Task<ThreadPtr> createGroup(QString title, std::vector<ThreadPtr> chats, QString clientRef);
  QCoro::Task<> addMembers(ThreadPtr group, std::vector<ThreadPtr> chats, bool history);
  QCoro::Task<> removeMember(ThreadPtr group, QString userId);
  QCoro::Task<> setAdmin(ThreadPtr group, QString userId, bool admin);
  // `action` is "make", "new" or "off"; gives the invite code, none when there is none.
  QCoro::Task<std::optional<QString>> invite(ThreadPtr group, QString action);
  QString inviteLink(const ChatThread& group, const QString& code) const;
  QCoro::Task<> disappearing(ThreadPtr thread, qint64 seconds);
  std::optional<QString> securityCode(const ChatThread& thread) const;

  // Michango records; each gives the kept (merged) record. Payments go through a money attempt
  // (money/michango_pay.h).
  struct MichangoPayState {
    QString contributionId;  // "" when the reply has none
    QString status;          // "pending" when the reply has none
    QString reason;
  };
  // `fields` may carry a `client_ref` that names one creation: sent again after a lost answer, it makes
  // no second card (the creation form sends it as a MoneyAttempt); without one, each call makes a card.
  QCoro::Task<Json> michangoCreate(Json fields);
  QCoro::Task<Json> michangoGet(QString id);
  QCoro::Task<Json> michangoReview(QString paymentId, bool accept);
  QCoro::Task<Json> michangoClose(QString id, bool open);
  // The state a payment prompt's reply tells; its record is kept when it has one.
  MichangoPayState michangoPayOf(const Json& reply);
  // Keeps the reply's `michango` when it is a map and gives whether it did; anything else leaves the
  // cache as it was (a money reply that lacks its record still tells that the money moved).
  bool keepMichangoOf(const Json& reply);
  // contributionId stays empty.
  QCoro::Task<MichangoPayState> michangoPromptStatus(QString contributionId);
  QCoro::Task<Json> michangoPledge(QString id, qint64 amount);
  // Keeps the reply's `michango` map and gives the merged record; ApiException when it is not a map.
  Json _keepOne(const Json& reply);
  Json _keepOne(Json&& reply);
  // Posts a Michango action and keeps the record of its reply.
  QCoro::Task<Json> _postKeepOne(QString action, Json request);
  QCoro::Task<Json> orderGet(QString id);
  QCoro::Task<Json> orderStep(QString id, QString to, QString reason = {});

  // The body of a payload: sealed under the current key when the conversation is end-to-end, else
  // the payload's JSON text.
  QString _body(const ChatThread& thread, const Json& payload);
  // Posts a hidden update as `send` with type "vote"; `turn` goes along when given. On any failure
  // `undo` puts the side table back before the failure is passed on.
  QCoro::Task<> _postUpdate(ThreadPtr thread, Json payload, std::function<void()> undo,
                            std::optional<QString> turn = std::nullopt);
  // Takes a conversation out of the list (left or deleted).
  void _drop(const ThreadPtr& thread);

  // Sealing with a conversation's chat keys, for calls, live locations and scheduled messages.
  QString sealFor(const ChatThread& thread, const Json& payload);
  Json openFor(const ChatThread& thread, const QString& senderId, const QString& envelope);
  QString sealSdp(const ChatThread& thread, const QString& type, const QString& sdp);
  Json openSdp(const ChatThread& thread, const QString& senderId, const QString& envelope);

  // What this device remembers of the account's chats (device_memory.cpp), kept in the setting
  // "sealed_<user id>": the conversations seen end-to-end, and every public key seen for each person.
  // A conversation once seen end-to-end stays so here, whatever later records say; a person's new
  // public key is told in their chats before any key is shared with it.
  const QSet<QString>& e2eSeen() const { return seen_.e2e; }
  // The public keys seen for a user, oldest first; the last is the current one.
  QStringList knownKeys(const QString& userId) const { return seen_.keys.value(userId); }
  QCoro::Task<> _loadDeviceMemory();
  QCoro::Task<> _saveDeviceMemory();
  // The chat keys kept from earlier runs (kept_keys.cpp): read once, before the first load opens any;
  // kept again after a load when what it holds changed.
  QCoro::Task<> _loadKeptKeys();
  void _keepKeys();
  QCoro::Task<> _saveKeptKeys(std::shared_ptr<const KeptKeys> keys);
  // Sign-out: from now on no save of the kept keys starts, and this resumes once the saves on their way
  // have ended, or after `bound`. A save whose write lands while saves are stopped removes the entry
  // again, so nothing it wrote outlives a clear of the keyring that did not wait for it.
  QCoro::Task<> stopKeepingKeys(std::chrono::milliseconds bound);
  // A sign-out that did not go through: saves go on, and what changed meanwhile is saved now.
  void keepKeysAgain();
  bool keepingKeys() const { return !keptStopped_; }
  // Whether a copy of the conversation's key wrapped by that public key may be opened: the current
  // key only from a member (or me), an older one from anyone this device knows.
  bool _trustsWrapper(const ChatThread& thread, bool current, const QString& wrappedBy) const;
  // The same rule as a plain copy, for workers; `publicKey` is mine as the server lists it.
  WrapperTrust _wrapperTrust(const QString& publicKey) const;

  bool closed() const { return closed_; }
  void close();

 private:
  struct Slot {
    ThreadPtr thread;
    MessageIndex index;
    bool keyWork = false;  // the record asks for a key share or a rotation
  };
  struct KeyShare {
    QString conversationId, userId, publicKey;
  };

  // Notes a conversation record in the device memory; true when the memory changed.
  bool _remember(ChatThread& thread);
  bool _rememberKey(const Json& person);
  void _markKept(ChatThread& thread) const;
  // The notices owed after taking in records: the end of end-to-end, and changed security codes.
  QSet<QString> _tellNotices();
  bool _notice(ChatThread& thread, const QString& tag, const QString& text);
  void _memoryChanged();
  ThreadPtr _revive(const QString& id, Json record);
  void _retire(const ThreadPtr& thread);
  std::vector<ThreadPtr> _sorted(bool archived) const;
  std::vector<ThreadPtr> _keyWorkThreads() const;
  std::vector<KeyShare> _sharesOf(const ChatThread& thread) const;
  std::vector<KeyShare> _rekeyMembers(const ChatThread& thread) const;
  QCoro::Task<bool> _share(ThreadPtr thread, KeyShare share);
  QCoro::Task<> _rotate(QString conversationId, int version, std::vector<KeyShare> members);
  QString _clientId();
  // The client id of a send: the one of the same send that failed before (its reply may have been
  // lost after the server stored it), else a new one.
  QString _clientIdFor(const QString& fingerprint);
  void _settled(const QString& fingerprint);
  void _storedByServer(const Json& record);
  void _storedByServer(const QString& clientId);
  // `fingerprint` names the send for a retry; empty, the payload names it.
  QCoro::Task<std::optional<ChatMessage>> _sendAt(ThreadPtr thread, Json payload, QStringList mentions, int version,
                                                  QString fingerprint = {});
  Json _sendRequest(const ChatThread& thread, const Json& payload, const QStringList& mentions,
                    const QString& clientId, int version);
  QCoro::Task<std::optional<ChatMessage>> _queue(ThreadPtr thread, Json request, ApiException failure);
  std::optional<ChatMessage> _sentCopy(const ChatThread& thread, const Json& reply, const QString& clientId);
  void _showOutbox();
  Json* _findItem(const QString& clientId);
  void _dropItem(const QString& clientId);
  void _listChanged(const ChatThread& thread);
  QCoro::Task<bool> _flushItem(Json item);
  void _keepOpened(const QString& mediaId, const QByteArray& bytes);
  QCoro::Task<QByteArray> _openSealed(ThreadPtr thread, ChatMedia media, bool keep);

  std::shared_ptr<ZeloApi> api_;
  QString userId_;
  QByteArray scalar_;
  ChatKeys keys_;
  Json me_ = Json::object();
  ChatFeatures features_;
  std::optional<Json> announcement_;

  std::vector<ThreadPtr> order_;
  QHash<QString, Slot> slots_;
  std::shared_ptr<BootstrapWork> pending_;  // the last load's histories still on workers
  QFuture<void> pendingDone_;
  bool trimAfterPoll_ = false;  // the first poll after a load gives its freed memory back too
  QHash<QString, std::weak_ptr<ChatThread>> retired_;  // dropped conversations a view may still hold

  QString after_, since_, cs_, ss_, ks_;
  std::vector<Json> calls_, groupCalls_, statuses_;
  QHash<QString, Json> michango_, orders_, debts_;
  // Records kept from a write, numbered; a poll asked before a write must not undo it.
  quint64 writes_ = 0;
  QHash<QString, quint64> michangoWrittenAt_, ordersWrittenAt_, debtsWrittenAt_;
  quint64 pollAskedAt_ = std::numeric_limits<quint64>::max();

  QSet<QString> sharing_;   // "conversation:user:public key" of shares sent or in flight
  QSet<QString> rekeying_;  // groups whose rotation runs now
  int sendCounter_ = 0;
  std::vector<Json> outbox_;
  bool outboxLoaded_ = false;
  bool outboxReading_ = false;  // the stored outbox is being read: saves wait for it
  bool outboxDirty_ = false;    // a save was asked for while reading
  bool outboxUnread_ = false;   // reading the stored outbox failed; it is read again before any save
  bool flushing_ = false;
  bool outboxSaved_ = true;
  std::optional<QDateTime> flushAfter_;
  int busyFlushes_ = 0;  // flushes in a row that met a busy server
  // Sends that failed, by what was sent: their client ids (and, for media, the uploaded payload and its
  // key version), so that the user's retry is stored once.
  struct Unsettled {
    QString clientId;
    std::optional<Json> payload;
    int version = 0;
    QDateTime at;
  };
  QHash<QString, Unsettled> unsettled_;
  QHash<QString, QByteArray> opened_;  // media id -> opened bytes
  std::deque<QString> openedOrder_;    // insertion order, first in first out
  SeenMemory seen_;  // its changed keys are told at the next _tellNotices
  QString myKey_;    // my public key, from my private scalar
  bool memoryLoaded_ = false;
  bool memoryReading_ = false;
  bool keptRead_ = false;
  bool keptStopped_ = false;  // a sign-out stopped the saves of the kept keys
  bool keptUnsaved_ = false;  // what is kept was not saved, or its save was taken back, while stopped
  int keptSaving_ = 0;        // saves of the kept keys whose write is on its way
  bool memoryDirty_ = false;
  bool closed_ = false;
};

}  // namespace zv
