// The followers page and a large group's info page: 10,000 followers read from the reply, made into
// rows and painted; one keystroke of the follower search (filter and repaint); and opening the info
// page of a group with 10,000 members (built, laid out, painted).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/home/info/contact_info.h"
#include "ui/home/people/channel_screens.h"

namespace {

using zv::Json;

constexpr int kPeople = 10000;
const QSize kView(460, 760);

std::shared_ptr<zv::ChatCore> groupsEngine() {
  static const auto made = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "u0", QByteArray());
  return made;
}

const char* const kFirst[] = {"Neema", "Baraka", "Zawadi", "Juma", "Asha", "Rehema", "Hamisi", "Upendo"};
const char* const kLast[] = {"Mushi", "Mwakyusa", "Kimaro", "Said", "Mollel", "Swai"};

Json people(const char* ownerRole) {
  Json list = Json::array();
  // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  for (int i = 0; i < kPeople; ++i) {
    std::string name = kFirst[i % 8];
    name.append(" ").append(kLast[i % 6]).append(" ").append(std::to_string(i));
    list.push_back(Json{{"id", "u" + std::to_string(i)},
                        {"name", name},
                        {"role", i == 0 ? ownerRole : (i % 50 == 0 ? "admin" : "member")}});
  }
#pragma GCC diagnostic pop
  return list;
}

// The reply read, the rows made, the first screen painted.
void BM_FollowersOpen(benchmark::State& state) {
  const Json reply{{"followers", people("owner")}};
  QImage frame(kView, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QScrollArea view;
    view.resize(kView);
    auto* list = new zv::FollowerList(groupsEngine(), zv::_l(reply["followers"]), {});
    view.setWidget(list);
    view.show();
    view.render(&frame);
    benchmark::DoNotOptimize(list->shownCount());
    state.PauseTiming();
    view.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FollowersOpen)->Unit(benchmark::kMillisecond);

// One keystroke of the search: types "mollel" and erases it, filtering and repainting each time.
void BM_FollowersFilter(benchmark::State& state) {
  QScrollArea view;
  view.resize(kView);
  auto* list = new zv::FollowerList(groupsEngine(), zv::_l(people("owner")), {});
  view.setWidget(list);
  view.show();
  QImage frame(kView, QImage::Format_ARGB32_Premultiplied);
  const QString word = QStringLiteral("mollel");
  int step = 0;
  for (auto _ : state) {
    const int at = step++ % (2 * word.size());
    list->setNeedle(at < word.size() ? word.left(at + 1) : word.left(2 * word.size() - at - 1));
    view.render(&frame);
  }
}
BENCHMARK(BM_FollowersFilter)->Unit(benchmark::kMillisecond);

// The info page of a group of 10,000 where the user is an admin: members card and all.
void BM_BigGroupInfoOpens(benchmark::State& state) {
  groupsEngine()->_chats(Json::array({Json{{"id", "g1"}, {"type", "group"}, {"title", "Wakazi wa Mtaa"},
                                           {"role", "admin"}, {"members", people("admin")}}}));
  const zv::ThreadPtr group = groupsEngine()->thread("g1");
  QImage frame(kView, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    zv::ContactInfoScreen page(groupsEngine(), group, {});
    page.resize(kView);
    page.show();
    QApplication::processEvents();
    page.render(&frame);
    state.PauseTiming();
    page.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BigGroupInfoOpens)->Unit(benchmark::kMillisecond);

}  // namespace
