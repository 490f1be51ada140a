#pragma once
// A full load's histories, decoded away from the UI thread: each conversation's message records are
// opened with its chat keys and read into messages and side tables on pooled workers, the chats the
// list shows first before the others. The UI thread only splits the reply and takes the results.
#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "chat_core/chat_keys.h"
#include "chat_core/message_index.h"
#include "chat_core/models.h"

namespace zv {

// One conversation: its record and records in; its decoded history and opened keys out.
struct HistoryJob {
  explicit HistoryJob(Json record) : thread(std::move(record)) {}
  ChatThread thread;           // the record; messages and side tables once decoded
  std::vector<Json> records;   // its message records, in the reply's order
  MessageIndex index;
  ChatKeys keys;               // the keys opened on the way
  Json listed;                 // a copy of the record for the list while the job waits (made on a worker)
  std::atomic_bool decoded = false;  // set by the worker last: after it, the job is the taker's
  bool taken = false;               // the engine took its history
};

struct BootstrapWork {
  BootstrapWork() = default;
  BootstrapWork(const BootstrapWork&) = delete;
  BootstrapWork& operator=(const BootstrapWork&) = delete;
  ~BootstrapWork();
  std::vector<std::unique_ptr<HistoryJob>> arrival;  // the conversations in the reply's order
  std::vector<HistoryJob*> inSight;  // the first chats of the list, by its ranking: decoded first
  std::vector<HistoryJob*> others;
  std::optional<QString> lastId;  // the id of the reply's last message record: the sync cursor
  QByteArray privateScalar;
  bool swahili = false;
  QHash<QString, QString> keyChanged;  // people whose public key changed (id -> name): told once taken
  QSet<QString> takenIds;              // histories taken after the list showed, told once all are in
  // Ends when the others are decoded (canceled when the work goes without them started).
  std::shared_ptr<QPromise<void>> othersDone = std::make_shared<QPromise<void>>();
};

// How many conversations at the top of the list are decoded before all others, when the list does
// not say how many rows it shows.
inline constexpr std::size_t kChatsInSight = 24;

// The record asks the key work for something: a member without the key, or a group to rotate.
bool asksKeyWork(const Json& record);

// Moves the conversation and message records out of the reply into one job per conversation.
// Records without a text id and messages of conversations the reply does not list are left out.
// The first `inSight` of the list, by its ranking, are apart; the others follow in the list's order.
std::shared_ptr<BootstrapWork> splitBootstrap(Json& reply, QByteArray privateScalar, bool swahili,
                                              std::size_t inSight = kChatsInSight);
// Decodes one job; safe on any thread (it touches only the job).
void decodeHistory(HistoryJob& job, const QByteArray& privateScalar, bool swahili);
// Starts the chats in sight on pooled workers. The first future ends when those are decoded, the
// second when the others are, which start with decodeOthers.
std::pair<QFuture<void>, QFuture<void>> decodeOnWorkers(std::shared_ptr<BootstrapWork> work);
// Starts the others, below the UI thread's priority. A load starts them once the list has shown:
// decoding a thousand chats takes every core, and the list's first paint is quicker without them.
void decodeOthers(std::shared_ptr<BootstrapWork> work);
// Copies the records of the jobs outside the first sight on workers, for the conversations to show
// while those jobs wait for theirs.
QFuture<void> copyRecordsOnWorker(std::shared_ptr<BootstrapWork> work);
// Every job here, one after another.
void decodeHere(BootstrapWork& work);

// Memory freed by a large reply, its records and parse stays in the malloc arenas of the threads that
// used it; a worker hands it back to the system.
void giveBackFreedMemory();
// Called once at start: freed memory at the top of an arena goes back to the system past 1 MiB, and
// blocks of 128 KiB or more are mapped apart. (glibc would raise both bounds after the first large
// block freed, and then keep megabytes of freed memory in every thread's arena.)
void boundHeldMemory();
// Lets go of the work on a worker: when it is the last hold, the records and jobs of a thousand chats
// are freed there rather than on the UI thread.
void releaseOnWorker(std::shared_ptr<BootstrapWork> work);

}  // namespace zv
