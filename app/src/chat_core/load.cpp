// The full load (bootstrap) and finding a conversation that is not loaded yet.
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/bootstrap.h"
#include "chat_core/chat_core.h"
#include "chat_core/reply_fields.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/step_clock.h"
#include "base/work_pool.h"

namespace zv {

using reply::listAt;
using reply::objectsOf;

namespace {
constexpr std::chrono::milliseconds kOthersAfter{20};  // about a frame
}  // namespace

void ChatCore::_takeBootstrap(Json reply) {
  const std::shared_ptr<BootstrapWork> work = readBootstrap(reply, _readingFrom(kChatsInSight));
  decodeHere(*work);
  _takeBootstrap(std::move(reply), work);
  _takeReading(*work);
}

namespace {

// The decoded history of a job into its conversation, after messages that came in meanwhile (sent).
void takeJobHistory(ChatThread& thread, MessageIndex& index, HistoryJob& job) {
  std::vector<ChatMessage> meanwhile = std::move(thread.messages);
  thread.takeHistory(job.thread);
  index = std::move(job.index);
  for (ChatMessage& message : meanwhile) index.place(thread.messages, std::move(message));
  job.taken = true;
}

}  // namespace

ReadingFrom ChatCore::_readingFrom(std::size_t inSight) const {
  return {scalar_, isSwahili(), inSight, userId_, myKey_, seen_, keys_.kept};
}

void ChatCore::_takeReading(BootstrapWork& work) {
  bool changed = work.seenChanged;
  if (seen_.version == work.seenFrom) {
    seen_ = std::move(work.seen);
  } else {  // the memory changed while the reply was read: the reply is noted again, in it
    changed = false;
    for (const std::unique_ptr<HistoryJob>& job : work.arrival) {
      changed = seen_.noteSealed(job->id, job->e2e) || changed;
      // The reading's records went to the conversations: a person is named as their conversation says now.
      const ThreadPtr held = thread(job->id);
      const std::vector<const Json*> listed = held ? peopleOf(*held) : std::vector<const Json*>{};
      for (const HistoryJob::Person& person : job->people) {
        const auto record = std::find_if(listed.begin(), listed.end(), [&](const Json* entry) {
          return valueText(*entry, "id") == person.id;
        });
        const Json* named = record == listed.end() ? nullptr : *record;
        changed = seen_.noteKey(userId_, person.id, person.key, named) || changed;
      }
    }
  }
  work.seen = {};
  if (changed) _memoryChanged();
  if (!unsettled_.isEmpty())
    for (const std::unique_ptr<HistoryJob>& job : work.arrival)
      for (const QString& clientId : job->mine) _storedByServer(clientId);
  // The reply's changed keys are told in its conversations, taken by now.
  _tellNotices();
}

void ChatCore::_takeBootstrap(Json reply, std::shared_ptr<BootstrapWork> work, QFuture<void> done) {
  steps::Timed timed("take reply");
  // The conversations start over, but each id keeps its object for the views that hold it.
  std::vector<ThreadPtr> previous = std::move(order_);
  order_.clear();
  slots_.clear();
  for (const ThreadPtr& thread : previous) {
    thread->clearHistory();
    retired_.insert(thread->id(), thread);
  }
  keys_.clear();

  // A reply without a part leaves what the engine held of it: a reload never blanks a shown list.
  if (const Json* me = member(reply, "me"); me && me->is_object()) me_ = *me;
  features_ = {isTrue(reply, "speech"), isTrue(reply, "gifs"), isTrue(reply, "football"), isTrue(reply, "assistant")};
  const Json* announcement = member(reply, "announcement");
  announcement_ = announcement && announcement->is_object() ? std::optional<Json>(*announcement) : std::nullopt;
  const auto holds = [&reply](std::string_view key) {
    const Json* list = member(reply, key);
    return list && list->is_array();
  };
  if (holds("calls")) calls_ = objectsOf(listAt(reply, "calls"));
  if (holds("statuses")) statuses_ = objectsOf(listAt(reply, "statuses"));
  if (holds("michango")) {
    michango_.clear();
    keepMichango(listAt(reply, "michango"));
  }
  if (holds("orders")) {
    orders_.clear();
    keepOrders(listAt(reply, "orders"));
  }
  if (holds("debts")) {
    debts_.clear();
    keepDebts(listAt(reply, "debts"));
  }

  // The histories were decoded from the records on workers: only the results are taken here. A job
  // still on a worker keeps its record (the conversation gets a copy) until _takePending.
  pending_.reset();
  bool waiting = false;
  order_.reserve(work->arrival.size());
  slots_.reserve(static_cast<qsizetype>(work->arrival.size()));
  for (const std::unique_ptr<HistoryJob>& job : work->arrival) {
    const bool decoded = job->decoded.load(std::memory_order_acquire);
    const QString& id = job->id;
    Json record = decoded                     ? job->thread.takeData()
                  : !job->listed.is_null() ? std::move(job->listed)
                                           : Json(job->thread.data());
    const ThreadPtr thread = _revive(id, std::move(record));
    // As the device memory will be once the reading is taken (_takeReading).
    thread->e2eKept = job->e2e || seen_.e2e.contains(id);
    Slot& slot = slots_[id];
    slot.keyWork = job->asks;
    if (decoded) {
      takeJobHistory(*thread, slot.index, *job);
      keys_.absorb(job->keys);
    } else {
      waiting = true;
    }
  }
  if (waiting) {
    pending_ = work;
    pendingDone_ = done;
  }
  if (work->lastId) after_ = *work->lastId;
  _tellNotices();
  since_ = text(reply, "server_time").value_or(QString());
  previous.clear();
  retired_.removeIf([](const auto& entry) { return entry.value().expired(); });
}

bool ChatCore::_takePending(const std::shared_ptr<BootstrapWork>& work, std::chrono::nanoseconds budget) {
  if (!work || work != pending_) return true;
  steps::Timed timed("take histories");
  QElapsedTimer clock;
  clock.start();
  for (const std::unique_ptr<HistoryJob>& job : work->arrival) {
    if (job->taken) continue;
    if (std::chrono::nanoseconds(clock.nsecsElapsed()) >= budget) return false;
    decodeHistory(*job, work->privateScalar, work->swahili);  // nothing left to do once the workers ran
    const QString& id = job->id;
    const auto slot = slots_.find(id);
    if (slot == slots_.end()) {  // dropped meanwhile
      job->taken = true;
      continue;
    }
    takeJobHistory(*slot->thread, slot->index, *job);
    keys_.absorb(job->keys);
    work->takenIds.insert(id);
  }
  pending_.reset();
  pendingDone_ = {};
  return true;
}

QCoro::Task<> ChatCore::_histories() {
  auto self = shared_from_this();
  while (self->pending_ && !self->closed_) {
    std::shared_ptr<BootstrapWork> work = self->pending_;
    QFuture<void> done = self->pendingDone_;
    co_await done;
    // A slice at a time, each in a turn of its own, so that frames are drawn in between; the rows of
    // the chats taken are told in one more.
    do {
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));
      if (self->closed_) co_return;
    } while (!self->_takePending(work, kTakeSlice));
    if (work->takenIds.isEmpty()) {
      freeOnWorker(std::move(work));
      continue;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (self->closed_) co_return;
    const QSet<QString> taken = std::exchange(work->takenIds, {});
    freeOnWorker(std::move(work));
    if (self->onHistories && !taken.isEmpty()) self->onHistories(taken);
  }
  if (!self->closed_) {
    giveBackFreedMemory();
    self->trimAfterPoll_ = true;
    self->_keepKeys();
  }
}

QCoro::Task<> ChatCore::load() {
  auto self = shared_from_this();
  // Records are read against what this device remembers: it is read while the reply is on its way.
  QCoro::Task<> memory = self->_loadDeviceMemory();
  QCoro::Task<> kept = self->_loadKeptKeys();
  std::optional<Json> answer;
  std::exception_ptr failed;
  try {
    answer = co_await self->api_->get(QStringLiteral("bootstrap"));
  } catch (...) {
    failed = std::current_exception();
  }
  co_await memory;
  co_await kept;
  if (failed) std::rethrow_exception(failed);
  if (self->closed_ || !answer) co_return;
  // The reply is split and its records read and noted on workers, where keys are opened and messages
  // decoded, the chats in sight first. The UI thread takes the results. The list shows once those in
  // sight are in; the others follow.
  auto held = std::make_shared<Json>(std::move(*answer));
  answer.reset();
  const std::size_t shown = self->chatsInSight ? self->chatsInSight() : 0;
  std::shared_ptr<BootstrapWork> work =
      co_await readOnWorker(held, self->_readingFrom(shown > 0 ? shown : kChatsInSight));
  if (self->closed_) co_return;
  Json reply = std::move(*held);
  held.reset();
  const QFuture<void> inSight = work->inSightDone;
  const QFuture<void> copied = work->copied;
  co_await inSight;
  co_await copied;
  if (self->closed_) co_return;
  self->_takeBootstrap(std::move(reply), work, work->othersDone->future());
  // The list is filled and drawn in the turns after the take, while the others are noted; they start
  // decoding once it has shown.
  QTimer::singleShot(kOthersAfter, [work] {
    work->othersNoted.then(QtFuture::Launch::Sync, [work] { decodeOthers(work); });
  });
  const QFuture<void> noted = work->othersNoted;
  co_await noted;
  if (self->closed_) co_return;
  {
    steps::Timed timed("take reading");
    self->_takeReading(*work);
  }
  freeOnWorker(std::move(work));
  launch(self->_histories());
  co_await self->_loadOutbox();
  if (self->closed_) co_return;
  self->_showOutbox();
  co_await self->keyWork();
  if (self->closed_) co_return;
  if (self->afterLoad) self->afterLoad();
  launch(self->flushOutbox());
}

QCoro::Task<ThreadPtr> ChatCore::reopen(QString id) {
  auto self = shared_from_this();
  if (ThreadPtr held = self->thread(id)) co_return held;
  try {
    Json request = Json::object();
    request["conv"] = id;
    co_await self->api_->post(QStringLiteral("show_chat"), std::move(request));
  } catch (const ApiException&) {
    co_return ThreadPtr();
  }
  if (self->closed_) co_return ThreadPtr();
  co_await self->check(true);
  if (self->closed_) co_return ThreadPtr();
  if (!self->thread(id)) co_await self->load();
  co_return self->closed_ ? ThreadPtr() : self->thread(id);
}

}  // namespace zv
