#include "chat_core/bootstrap.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <string>
#include <unordered_map>

#include "chat_core/decode.h"
#include "chat/chat_list.h"
#include "net/json_values.h"
#include "base/work_pool.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {

namespace {

constexpr int kDecodeNice = 10;  // steps below the main thread's priority

// The text of a record's member when it is a JSON string; null otherwise.
const std::string* stringAt(const Json& record, std::string_view key) {
  const Json* value = member(record, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The chats the list shows at the top, by its ranking, apart from the others: those below them in the
// list's order, so that the next rows are decoded first, then the archived ones.
void splitBySight(BootstrapWork& work, std::size_t inSight) {
  struct Ranked {
    int rank;
    const QString* sortAt;
    HistoryJob* job;
  };
  std::vector<Ranked> listed;
  for (const auto& job : work.arrival)
    if (!job->archived) listed.push_back({job->rank, &job->sortAt, job.get()});
  // Ties keep the reply's order, as the list does.
  std::stable_sort(listed.begin(), listed.end(), [](const Ranked& a, const Ranked& b) {
    return ranksBefore(a.rank, *a.sortAt, b.rank, *b.sortAt);
  });
  inSight = std::min(inSight, listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) (i < inSight ? work.inSight : work.others).push_back(listed[i].job);
  for (const auto& job : work.arrival)
    if (job->archived) work.others.push_back(job.get());
}

// The threads that decode the chats out of sight run below the UI thread's priority: when the machine
// is busy, the UI thread still gets its turn at once. Each is lowered once, to a set distance from the
// main thread (a thread started by a lowered one starts lowered already).
void yieldToTheUiThread() {
  thread_local const bool lowered = [] {
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int main = getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));  // the main thread's
    const int now = getpriority(PRIO_PROCESS, self);
    const int wanted = std::min(main + kDecodeNice, 19);
    return errno == 0 && (now >= wanted || setpriority(PRIO_PROCESS, self, wanted) == 0);
  }();
  (void)lowered;
}

// The pools of the decoding, each leaving one core for the UI thread: the chats in sight at the
// UI thread's own priority, the others lower. They wait for their workers when the process ends.
QThreadPool& decodePool(bool inSight) {
  static QThreadPool first, rest;
  static const bool sized = [] {
    for (QThreadPool* pool : {&first, &rest}) pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    return true;
  }();
  (void)sized;
  return inSight ? first : rest;
}

}  // namespace

BootstrapWork::~BootstrapWork() { ZvCrypto::wipe(privateScalar); }

namespace {

// Moves the records into their jobs; nothing is read of them yet.
std::shared_ptr<BootstrapWork> splitRecords(Json& reply, QByteArray privateScalar, bool swahili) {
  auto work = std::make_shared<BootstrapWork>();
  work->privateScalar = std::move(privateScalar);
  work->swahili = swahili;
  if (!reply.is_object()) return work;
  std::unordered_map<std::string, HistoryJob*> byId;
  if (const auto list = reply.find("conversations"); list != reply.end() && list->is_array()) {
    for (Json& record : *list) {
      const std::string* id = stringAt(record, "id");
      if (!id) continue;
      if (const auto held = byId.find(*id); held != byId.end()) {
        held->second->thread.setData(std::move(record));  // a later copy of the same record wins
        continue;
      }
      const std::string key = *id;
      work->arrival.push_back(std::make_unique<HistoryJob>(std::move(record)));
      byId.emplace(key, work->arrival.back().get());
    }
    list->clear();
  }
  if (const auto list = reply.find("messages"); list != reply.end() && list->is_array()) {
    for (auto record = list->rbegin(); record != list->rend() && !work->lastId; ++record)
      if (record->is_object()) work->lastId = valueText(*record, "id");
    for (Json& record : *list) {
      if (!record.is_object()) continue;
      HistoryJob* job = nullptr;
      if (const std::string* conversation = stringAt(record, "conversation_id")) {
        const auto held = byId.find(*conversation);
        job = held == byId.end() ? nullptr : held->second;
      } else if (const std::optional<QString> conversation = valueText(record, "conversation_id")) {
        const auto held = byId.find(conversation->toStdString());
        job = held == byId.end() ? nullptr : held->second;
      }
      if (job) job->records.push_back(std::move(record));
    }
    list->clear();
  }
  return work;
}

}  // namespace

void readJob(HistoryJob& job, const QString& me) {
  const ChatThread& thread = job.thread;
  job.id = thread.id();
  job.rank = rankOf(thread);
  job.sortAt = thread.sortAt();
  job.archived = thread.archived();
  job.e2e = thread.e2e();
  job.asks = asksKeyWork(thread.data());
  job.people.clear();
  for (const Json* person : peopleOf(thread)) {
    std::optional<QString> id = valueText(*person, "id");
    QString key = text(*person, "public_key").value_or(QString());
    if (id && !id->isEmpty() && !key.isEmpty()) job.people.push_back({std::move(*id), std::move(key), person});
  }
  job.mine.clear();
  if (me.isEmpty()) return;
  for (const Json& record : job.records)
    if (valueText(record, "sender_id") == me)
      if (std::optional<QString> clientId = valueText(record, "client_id")) job.mine.append(std::move(*clientId));
}

bool noteJob(SeenMemory& seen, const HistoryJob& job, const QString& me) {
  bool changed = seen.noteSealed(job.id, job.e2e);
  for (const HistoryJob::Person& person : job.people)
    changed = seen.noteKey(me, person.id, person.key, person.record) || changed;
  return changed;
}

std::shared_ptr<BootstrapWork> splitBootstrap(Json& reply, QByteArray privateScalar, bool swahili,
                                              std::size_t inSight) {
  std::shared_ptr<BootstrapWork> work = splitRecords(reply, std::move(privateScalar), swahili);
  for (const std::unique_ptr<HistoryJob>& job : work->arrival) readJob(*job);
  splitBySight(*work, inSight);
  return work;
}

struct BootstrapWork::Noting {
  QString me, myKey, publicKey;
  // The trust of the whole reply, for a chat in sight whose trust so far says no.
  std::promise<std::shared_ptr<const WrapperTrust>> whole;
};

namespace {

void decodeInSight(const std::shared_ptr<BootstrapWork>& work) {
  work->decoding = true;
  work->inSightDone = QtConcurrent::map(&decodePool(true), work->inSight, [work](HistoryJob* job) {
    decodeHistory(*job, work->privateScalar, work->swahili);
  });
  work->othersDone->start();
}

void noteJobs(BootstrapWork& work, const std::vector<HistoryJob*>& jobs, const QString& me) {
  for (HistoryJob* job : jobs) {
    work.seenChanged = noteJob(work.seen, *job, me) || work.seenChanged;
    job->thread.e2eKept = work.seen.e2e.contains(job->id);
    job->keys.textsInSwahili = work.swahili;
    job->keys.kept = work.kept;
  }
}

// The reply split and read, and the chats in sight noted. With `decode`, the records are read on
// several workers, the chats in sight start decoding, and the copies for the others begin.
std::shared_ptr<BootstrapWork> startReading(Json& reply, ReadingFrom from, bool decode) {
  std::shared_ptr<BootstrapWork> work = splitRecords(reply, std::move(from.privateScalar), from.swahili);
  work->kept = std::move(from.kept);
  const QString& me = from.userId;
  if (decode)  // this thread reads too: it is not one of the pool's
    QtConcurrent::blockingMap(&decodePool(true), work->arrival,
                              [&me](const std::unique_ptr<HistoryJob>& job) { readJob(*job, me); });
  else
    for (const std::unique_ptr<HistoryJob>& job : work->arrival) readJob(*job, me);
  splitBySight(*work, from.inSight);
  // The copies of the records out of sight start at once, below the decoding and the noting: they only
  // read the records, as the noting does.
  if (decode) work->copied = copyRecordsOnWorker(work);

  // Conversations once seen end-to-end stay so, and the people's public keys are noted (their changes
  // are told once the list is taken), before any key is opened or body read.
  auto noting = std::make_shared<BootstrapWork::Noting>();
  noting->me = me;
  noting->myKey = from.myKey;
  const Json* mine = member(reply, "me");
  noting->publicKey = mine && mine->is_object() ? text(*mine, "public_key").value_or(QString()) : QString();
  work->noting = noting;
  work->seenFrom = from.seen.version;
  work->seen = std::move(from.seen);
  if (work->seen.keys.isEmpty()) {  // a first start here: room for everyone at once
    std::size_t people = 0;
    for (const std::unique_ptr<HistoryJob>& job : work->arrival) people += job->people.size();
    work->seen.keys.reserve(static_cast<qsizetype>(people));
    work->seen.e2e.reserve(static_cast<qsizetype>(work->arrival.size()));
  }
  noteJobs(*work, work->inSight, me);
  if (decode) {
    // The chats in sight are decoded while the others are noted. They trust the copies of their keys
    // by what is noted so far; a copy that this does not trust waits for the whole reply's trust.
    using Whole = std::shared_ptr<const WrapperTrust>;
    const std::shared_future<Whole> whole = noting->whole.get_future().share();
    const WrapperTrust sofar{noting->myKey, noting->publicKey, work->seen.keys};
    for (HistoryJob* job : work->inSight)
      job->keys.trusts = [sofar, whole](const ChatThread& thread, bool current, const QString& wrappedBy) {
        if (sofar(thread, current, wrappedBy)) return true;
        try {
          return (*whole.get())(thread, current, wrappedBy);
        } catch (const std::future_error&) {  // the reading failed before it was done
          return false;
        }
      };
    decodeInSight(work);
  }
  return work;
}

// The others noted, and the trust of the whole reply given to them (and to the chats in sight that
// wait for it, or were not started).
void finishReading(BootstrapWork& work) {
  const std::shared_ptr<BootstrapWork::Noting> noting = std::move(work.noting);
  noteJobs(work, work.others, noting->me);
  const auto trust =
      std::make_shared<const WrapperTrust>(WrapperTrust{noting->myKey, noting->publicKey, work.seen.keys});
  noting->whole.set_value(trust);
  for (HistoryJob* job : work.others) job->keys.trusts = *trust;
  if (!work.decoding)
    for (HistoryJob* job : work.inSight) job->keys.trusts = *trust;
}

}  // namespace

std::shared_ptr<BootstrapWork> readBootstrap(Json& reply, ReadingFrom from) {
  std::shared_ptr<BootstrapWork> work = startReading(reply, std::move(from), false);
  finishReading(*work);
  return work;
}

QFuture<std::shared_ptr<BootstrapWork>> readOnWorker(std::shared_ptr<Json> reply, ReadingFrom from) {
  auto ready = std::make_shared<QPromise<std::shared_ptr<BootstrapWork>>>();
  ready->start();
  QFuture<std::shared_ptr<BootstrapWork>> future = ready->future();
  workPool().start([reply = std::move(reply), from = std::move(from), ready]() mutable {
    std::shared_ptr<BootstrapWork> work;
    try {
      work = startReading(*reply, std::move(from), true);
    } catch (...) {
      ready->setException(std::current_exception());
      ready->finish();
      return;
    }
    reply.reset();  // the caller's from here on
    const auto noted = std::make_shared<QPromise<void>>();
    noted->start();
    work->othersNoted = noted->future();
    ready->addResult(work);
    ready->finish();
    try {
      finishReading(*work);
    } catch (...) {
      noted->setException(std::current_exception());
    }
    noted->finish();
  });
  return future;
}

void decodeHistory(HistoryJob& job, const QByteArray& privateScalar, bool swahili) {
  if (job.decoded.load(std::memory_order_acquire)) return;
  for (const Json& record : job.records)
    if (std::optional<ChatMessage> message = decodeMessage(job.thread, record, job.keys, privateScalar, swahili))
      job.index.place(job.thread.messages, std::move(*message));
  job.records = {};
  job.decoded.store(true, std::memory_order_release);
}

std::pair<QFuture<void>, QFuture<void>> decodeOnWorkers(std::shared_ptr<BootstrapWork> work) {
  if (!work->decoding) decodeInSight(work);
  return {work->inSightDone, work->othersDone->future()};
}

void decodeOthers(std::shared_ptr<BootstrapWork> work) {
  const std::shared_ptr<QPromise<void>> done = work->othersDone;
  QtConcurrent::map(&decodePool(false), work->others, [work](HistoryJob* job) {
    yieldToTheUiThread();
    decodeHistory(*job, work->privateScalar, work->swahili);
  }).then(QtFuture::Launch::Sync, [done] { done->finish(); });
}

QFuture<void> copyRecordsOnWorker(std::shared_ptr<BootstrapWork> work) {
  // The decoding workers only read the records meanwhile. The copies are shared among the workers of
  // the lower pool: the chats in sight are decoded first.
  return QtConcurrent::map(&decodePool(false), work->others, [work](HistoryJob* job) {
    yieldToTheUiThread();
    if (!job->decoded.load(std::memory_order_acquire)) job->listed = job->thread.data();
  });
}

void decodeHere(BootstrapWork& work) {
  for (const auto& job : work.arrival) decodeHistory(*job, work.privateScalar, work.swahili);
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
  workPool().start([] { malloc_trim(0); });
#endif
}

void boundHeldMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 4);
#endif
}

}  // namespace zv
