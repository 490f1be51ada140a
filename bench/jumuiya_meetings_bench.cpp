// Attendance of a community of 10,000 members: one tick on the take screen and one keystroke in its
// search, each with the frame drawn (target: under 16 ms), and the attendance CSV built (target: under
// 100 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "community/jumuiya_meetings.h"
#include "base/lang.h"
#include "ui/community/jumuiya_meetings.h"
#include "ui/kit/fonts.h"

namespace {

using zv::Json;

constexpr int kMeetingsBenchCount = 10000;
const QSize kMeetingsBenchView(480, 860);

Json meetingsBenchMembers() {
  const char* const names[] = {"Neema", "Baraka", "Zawadi", "Rehema", "Juma", "Amani", "Upendo", "Faraja"};
  const char* const titles[] = {"Mwenyekiti", "Katibu", "Mweka hazina", "Mzee wa \"kanisa\"", "Mwalimu"};
  Json members = Json::array();
  for (int i = 0; i < kMeetingsBenchCount; ++i) {
    std::string id = "u", name = i % 50 == 0 ? "=" : "";
    id += std::to_string(i);
    name += names[i % 8];
    name += ' ';
    name += std::to_string(i);
    Json entry{{"id", id},
               {"name", name},
               {"role", i == 0 ? "owner" : (i % 97 == 0 ? "leader" : "member")},
               {"joined", "2024-01-05T10:00:00.000Z"},
               {"attended", i % 13}};
    if (i % 5 == 0) entry["title"] = titles[(i / 5) % 5];
    members.push_back(std::move(entry));
  }
  return members;
}

std::shared_ptr<zv::ChatCore> meetingsBenchCore() {
  static const auto made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    zv::appLanguage().setValue("sw");
    return std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  }();
  return made;
}

// The take screen with every member in and a third of them ticked, as when editing a large list.
struct TakeBench {
  TakeBench() : screen(meetingsBenchCore(), Json{{"id", 1}}, Json{{"id", 7}, {"title", "Ibada"}, {"held_on", "2024-03-07"}}) {
    QStringList present;
    for (int i = 0; i < kMeetingsBenchCount; i += 3) present << QStringLiteral("u%1").arg(i);
    screen.resize(kMeetingsBenchView);
    screen.show();
    screen.showMembers(meetingsBenchMembers(), present);
    QCoreApplication::processEvents();
  }
  zv::JumuiyaTakeScreen screen;
  QImage frame{kMeetingsBenchView, QImage::Format_ARGB32_Premultiplied};
};

// One tick of a row in sight: the present set and the count change and the frame is drawn.
void BM_JumuiyaTakeTick(benchmark::State& state) {
  TakeBench bench;
  const QString ids[] = {"u1", "u2", "u3", "u1", "u2", "u3"};
  int at = 0;
  for (auto _ : state) {
    bench.screen.list()->flip(ids[at++ % 6]);
    QCoreApplication::processEvents();
    bench.screen.render(&bench.frame);
  }
  state.counters["present"] = double(bench.screen.present().size());
}
BENCHMARK(BM_JumuiyaTakeTick)->Unit(benchmark::kMillisecond);

// One keystroke in the search: the 10,000 names filtered again and the frame drawn.
void BM_JumuiyaTakeSearchKeystroke(benchmark::State& state) {
  TakeBench bench;
  const QString typed[] = {"n", "ne", "nee", "ne"};
  int at = 0;
  for (auto _ : state) {
    bench.screen.searchField()->setText(typed[at++ % 4]);
    QCoreApplication::processEvents();
    bench.screen.render(&bench.frame);
  }
  state.counters["shown"] = bench.screen.list()->shownCount();
}
BENCHMARK(BM_JumuiyaTakeSearchKeystroke)->Unit(benchmark::kMillisecond);

// The attendance CSV of the members' reply, from the reply to the UTF-8 bytes.
void BM_JumuiyaAttendanceCsv(benchmark::State& state) {
  meetingsBenchCore();
  const Json reply{{"my_role", "owner"}, {"meetings", 12}, {"members", meetingsBenchMembers()}};
  qsizetype bytes = 0;
  for (auto _ : state) {
    const QByteArray csv = zv::jumuiyaAttendanceCsv(reply);
    bytes = csv.size();
    benchmark::DoNotOptimize(csv.constData());
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_JumuiyaAttendanceCsv)->Unit(benchmark::kMillisecond);

}  // namespace
