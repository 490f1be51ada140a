// Message text: the mention check of the composer in a group of 10,000 members, one keystroke at a
// time, and scrolling 20,000 texts with links, mentions and link previews from the bottom to the top.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "net/api.h"
#include "ui/thread/composer_assist.h"
#include "ui/thread/message_list.h"

namespace {

using zv::ChatMessage;
using zv::Json;

constexpr int kMembers = 10000;
constexpr int kMessages = 20000;
constexpr int kScrollStep = 240;
const QSize kViewSize(820, 900);

std::shared_ptr<zv::ChatCore> groupCore(int members) {
  static const char* first[] = {"Amina", "Baraka", "Neema", "Zawadi", "Daudi", "Esther", "Juma", "Rehema", "Salim",
                                "Upendo"};
  static const char* last[] = {"Mushi", "Said", "Joseph", "Mrema", "Kimaro", "Temba", "Swai", "Njau"};
  Json list = Json::array();
  // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  for (int i = 0; i < members; ++i)
    list.push_back(Json{{"id", "u" + std::to_string(i)},
                        {"name", std::string(first[i % 10]) + " " + last[(i / 10) % 8] + " " + std::to_string(i)}});
#pragma GCC diagnostic pop
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "u0", QByteArray());
  core->_chats(Json::array({Json{{"id", "g"}, {"type", "group"}, {"e2e", true}, {"members", list}}}));
  return core;
}

// Typing "@" then a name letter by letter, and a query nobody matches (the whole list is read).
void BM_MentionCheckPerKeystroke(benchmark::State& state) {
  const auto core = groupCore(kMembers);
  const zv::ThreadPtr thread = core->thread("g");
  const QStringList typed = {"Habari @", "Habari @u", "Habari @up", "Habari @upe", "Habari @xq", "Habari @xqz",
                             "Habari @kila", "Habari @Mrema"};
  std::vector<double> checks;
  for (auto _ : state) {
    for (const QString& text : typed) {
      const auto start = std::chrono::steady_clock::now();
      std::vector<Json> found;
      if (const auto query = zv::mentionQuery(text, int(text.size())))
        found = zv::mentionCandidates(*thread, core->userId(), query->query);
      benchmark::DoNotOptimize(found);
      checks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(checks.begin(), checks.end());
  state.counters["max_ms"] = checks.empty() ? 0 : checks.back();
  state.counters["over_2ms"] =
      static_cast<double>(checks.end() - std::upper_bound(checks.begin(), checks.end(), 2.0));
}
BENCHMARK(BM_MentionCheckPerKeystroke)->Unit(benchmark::kMicrosecond);

QString thumbLink() {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(QColor(0x7C, 0x3A, 0xED));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 70);
  return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Every text has links and mentions; with `previews`, every third one carries a link preview, every
// sixth with a thumbnail.
zv::ThreadPtr linkChat(const std::shared_ptr<zv::ChatCore>& core, bool previews) {
  static const QString words[] = {
      QStringLiteral("@Amina angalia www.zelvoran.co.tz/ratiba na https://habari.co.tz/leo?id=4."),
      QStringLiteral("Bei mpya (https://duka.co.tz/bidhaa/7) @all tafadhali someni kabla ya kikao."),
      QStringLiteral("@Baraka @Neema: kiungo cha mkutano ni https://meet.zelvoran.co.tz/k/abc-def, saa nne."),
      QStringLiteral("Tazama www.example.com/a, www.example.com/b na www.example.com/c kisha mniambie."),
  };
  const QString thumb = thumbLink();
  zv::ThreadPtr thread = core->thread("g");
  thread->messages.clear();
  thread->messages.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    ChatMessage m;
    m.id = QString::number(i + 1);
    m.senderId = QStringLiteral("u%1").arg(i % 5);
    m.senderName = QStringLiteral("Mtu %1").arg(i % 5);
    m.kind = QStringLiteral("text");
    m.text = words[i % 4];
    m.time = QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(i * 300LL);
    m.data["mn"] = Json::array({"u0", "u1", "all"});
    if (previews && i % 3 == 0)
      m.data["lp"] = Json{{"url", "https://habari.co.tz/leo?id=4"}, {"host", "habari.co.tz"},
                          {"title", "Habari za leo: mvua kubwa yanyesha Dar es Salaam na mikoa ya jirani"},
                          {"description", "Mamlaka ya hali ya hewa imetoa tahadhari kwa wakazi wa pwani."},
                          {"image", i % 6 == 0 ? Json(thumb.toStdString()) : Json(nullptr)}};
    thread->messages.push_back(std::move(m));
  }
  return thread;
}

// CPU time in milliseconds: of the process (all its threads), or of the calling thread alone. On a busy
// machine the wall time of a frame also counts the time other programs had the processor; the UI
// thread's own time shows what the frame cost it.
double cpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

void frameCounters(benchmark::State& state, std::vector<double> frames, const std::string& prefix) {
  std::sort(frames.begin(), frames.end());
  double total = 0;
  for (const double f : frames) total += f;
  state.counters[prefix + "mean_ms"] = frames.empty() ? 0 : total / static_cast<double>(frames.size());
  state.counters[prefix + "p99_ms"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
  state.counters[prefix + "max_ms"] = frames.empty() ? 0 : frames.back();
  state.counters[prefix + "over_8ms"] =
      static_cast<double>(frames.end() - std::upper_bound(frames.begin(), frames.end(), 8.0));
}

// One pass from the bottom to the top, a frame per step; reports the frame times, by the clock, by the
// processor (all threads) and by the UI thread's own processor time.
void BM_ScrollTextsWithLinks(benchmark::State& state) {
  const auto engine = groupCore(40);
  const zv::ThreadPtr thread = linkChat(engine, state.range(0) != 0);
  QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> frames, cpuFrames, uiFrames;
  for (auto _ : state) {
    state.PauseTiming();
    zv::MessageListView view(engine, thread);
    view.resize(kViewSize);
    view.show();
    view.render(&frame);
    QCoreApplication::processEvents();  // the first thumbnail decodes
    QScrollBar* bar = view.findChild<QAbstractScrollArea*>()->verticalScrollBar();
    state.ResumeTiming();
    while (bar->value() > 0) {
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = cpuMs(), uiStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
      bar->setValue(bar->value() - kScrollStep);
      view.render(&frame);
      uiFrames.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - uiStart);
      cpuFrames.push_back(cpuMs() - cpuStart);
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["frames"] = static_cast<double>(frames.size());
  frameCounters(state, frames, "");
  frameCounters(state, cpuFrames, "cpu_");
  frameCounters(state, uiFrames, "ui_cpu_");
}
BENCHMARK(BM_ScrollTextsWithLinks)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);

}  // namespace
