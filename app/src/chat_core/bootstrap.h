#pragma once
// A full load's histories, decoded away from the UI thread: each conversation's message records are
// opened with its chat keys and read into messages and side tables on pooled workers, the chats the
// list shows first before the others. A load splits and reads the reply on workers too; the UI thread
// takes the results.
#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "chat_core/chat_keys.h"
#include "chat_core/message_index.h"
#include "chat_core/models.h"
#include "chat_core/seen_memory.h"

namespace zv {

// One conversation: its record and records in; its decoded history and opened keys out.
struct HistoryJob {
  explicit HistoryJob(Json record) : thread(std::move(record)) {}
  // A person of the record with a public key, as it lists them (`record`: in the job's record, for the
  // reading only).
  struct Person {
    QString id, key;
    const Json* record;
  };
  ChatThread thread;           // the record; messages and side tables once decoded
  std::vector<Json> records;   // its message records, in the reply's order
  // Read from the record by readJob (on a worker), so that the UI thread need not walk a thousand records.
  QString id;
  int rank = 0;
  QString sortAt;
  bool archived = false;
  bool e2e = false;
  bool asks = false;  // asksKeyWork
  std::vector<Person> people;
  QStringList mine;  // the client ids of my records among its messages (read for a load only)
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
  std::shared_ptr<const KeptKeys> kept;  // keys kept from earlier runs, for every job's cache
  QSet<QString> takenIds;  // histories taken after the list showed, told once all are in
  // The engine's device memory with the reply noted (readBootstrap), the version it was copied at, and
  // whether noting changed it.
  SeenMemory seen;
  quint64 seenFrom = 0;
  bool seenChanged = false;
  // Ends when the chats in sight are decoded: started by decodeOnWorkers, or by a load's reading.
  QFuture<void> inSightDone;
  bool decoding = false;
  QFuture<void> copied;  // a load's copies of the records out of sight (copyRecordsOnWorker)
  // Ends when a load's reading has noted the others too: their keys' trust is set, and `seen` is whole.
  QFuture<void> othersNoted;
  // What noting the others needs, kept between the two steps of a load's reading.
  struct Noting;
  std::shared_ptr<Noting> noting;
  // Ends when the others are decoded (canceled when the work goes without them started).
  std::shared_ptr<QPromise<void>> othersDone = std::make_shared<QPromise<void>>();
};

// What reading a reply needs of the engine, taken on the UI thread.
struct ReadingFrom {
  QByteArray privateScalar;
  bool swahili = false;
  std::size_t inSight = 0;
  QString userId;
  QString myKey;    // my public key from my private scalar
  SeenMemory seen;  // a copy of the engine's device memory
  std::shared_ptr<const KeptKeys> kept;  // the engine's keys kept from earlier runs
};

// How many conversations at the top of the list are decoded before all others, when the list does
// not say how many rows it shows.
inline constexpr std::size_t kChatsInSight = 24;

// The record asks the key work for something: a member without the key, or a group to rotate.
bool asksKeyWork(const Json& record);

// Moves the conversation and message records out of the reply into one job per conversation, reads
// each job's record (readJob) and sets apart the first `inSight` of the list, by its ranking; the
// others follow in the list's order. Records without a text id and messages of conversations the
// reply does not list are left out.
std::shared_ptr<BootstrapWork> splitBootstrap(Json& reply, QByteArray privateScalar, bool swahili,
                                              std::size_t inSight = kChatsInSight);
// A reading of a load's reply: split as above, with each job's record noted in a copy of the device
// memory (`work.seen`), which also says how far each job trusts the copies of its keys. Safe on any
// thread; it touches only the reply and the work.
std::shared_ptr<BootstrapWork> readBootstrap(Json& reply, ReadingFrom from);
// The same on workers, the records read on several. The future ends once the chats in sight are noted
// and decoding, with the copies for the others begun (copyRecordsOnWorker); the others are noted
// after it (`othersNoted`). The reply is the workers' until the future ends.
QFuture<std::shared_ptr<BootstrapWork>> readOnWorker(std::shared_ptr<Json> reply, ReadingFrom from);
// Reads what a load needs of a job's record into the job, and the client ids of my records when `me`
// is set; safe on any thread (it touches only the job).
void readJob(HistoryJob& job, const QString& me = {});
// Notes a job's record in a device memory; true when it changed.
bool noteJob(SeenMemory& seen, const HistoryJob& job, const QString& me);
// Decodes one job; safe on any thread (it touches only the job).
void decodeHistory(HistoryJob& job, const QByteArray& privateScalar, bool swahili);
// Starts the chats in sight on pooled workers, unless a load's reading started them. The first future
// ends when those are decoded, the second when the others are, which start with decodeOthers.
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
// Called once at start, before any worker runs: freed memory at the top of an arena goes back to the
// system past 1 MiB, blocks of 128 KiB or more are mapped apart, and the workers share four arenas.
// (glibc would raise both bounds after the first large block freed, and give each of the many workers
// an arena of its own, each keeping megabytes of freed memory.)
void boundHeldMemory();
// Lists of records at least this long are freed on a worker (freeOnWorker) once taken in or replaced.
inline constexpr std::size_t kFreeAwayFrom = 512;

}  // namespace zv
