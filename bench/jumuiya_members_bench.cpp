// A community of 10,000 members: the member list drawn after the reply (target: under 100 ms), and one
// keystroke in its search, filtered and drawn (target: under 16 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "ui/community/jumuiya_members.h"
#include "ui/kit/fonts.h"

namespace {

using zv::Json;

constexpr int kMembersBenchCount = 10000;
const QSize kMembersBenchView(480, 860);

Json membersBenchReply() {
  const char* const names[] = {"Neema", "Baraka", "Zawadi", "Rehema", "Juma", "Amani", "Upendo", "Faraja"};
  const char* const titles[] = {"Mwenyekiti", "Katibu", "Mweka hazina", "Mzee wa kanisa", "Mwalimu"};
  Json members = Json::array();
  // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  for (int i = 0; i < kMembersBenchCount; ++i) {
    Json entry{{"id", "u" + std::to_string(i)},
               {"name", std::string(names[i % 8]) + " " + std::to_string(i)},
               {"role", i == 0 ? "owner" : (i % 97 == 0 ? "leader" : "member")},
               {"me", i == 0},
               {"attended", i % 13}};
    if (i % 5 == 0) entry["title"] = titles[i % 5 == 0 ? (i / 5) % 5 : 0];
    members.push_back(std::move(entry));
  }
#pragma GCC diagnostic pop
  return Json{{"my_role", "owner"}, {"meetings", 12}, {"members", std::move(members)}};
}

std::shared_ptr<zv::ChatCore> membersBenchCore() {
  static const auto made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    zv::appLanguage().setValue("sw");
    return std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  }();
  return made;
}

// From the reply to the first frame: the rows taken in, laid out and the visible ones painted.
void BM_JumuiyaMembersDrawnAfterReply(benchmark::State& state) {
  const Json reply = membersBenchReply();
  zv::JumuiyaMembersScreen screen(membersBenchCore(), Json{{"id", 1}});
  screen.resize(kMembersBenchView);
  screen.show();
  QCoreApplication::processEvents();
  QImage frame(kMembersBenchView, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    screen.showReply(reply);
    QCoreApplication::processEvents();
    screen.render(&frame);
  }
  state.counters["members"] = kMembersBenchCount;
}
BENCHMARK(BM_JumuiyaMembersDrawnAfterReply)->Unit(benchmark::kMillisecond);

// One keystroke in the search: the 10,000 rows filtered again and the frame drawn.
void BM_JumuiyaMembersSearchKeystroke(benchmark::State& state) {
  zv::JumuiyaMembersScreen screen(membersBenchCore(), Json{{"id", 1}});
  screen.resize(kMembersBenchView);
  screen.show();
  screen.showReply(membersBenchReply());
  QCoreApplication::processEvents();
  QImage frame(kMembersBenchView, QImage::Format_ARGB32_Premultiplied);
  const QString typed[] = {"m", "mw", "mwe", "mw"};
  int at = 0;
  for (auto _ : state) {
    screen.searchField()->setText(typed[at++ % 4]);
    QCoreApplication::processEvents();
    screen.render(&frame);
  }
  state.counters["shown"] = screen.list()->shownCount();
}
BENCHMARK(BM_JumuiyaMembersSearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
