// The Mtaa board with 1,000 posts: the board drawn after the reply (target: under 100 ms), and one
// scroll frame over it (target: under 8 ms): as on screen, and with the whole board painted again.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "ui/community/mtaa_screens.h"
#include "ui/kit/fonts.h"

namespace {

using zv::Json;

constexpr int kMtaaBenchPosts = 1000;
constexpr int kMtaaBenchStep = 120;
const QSize kMtaaBenchView(480, 860);

const char* const kMtaaBenchCats[] = {"umeme", "maji", "usalama", "potea", "kazi", "mauzo", "tangazo", "other"};
const char* const kMtaaBenchBodies[] = {
    "Umeme umekatika Sinza Mori tangu saa 3 asubuhi. TANESCO wanasema utarudi jioni.",
    "Tahadhari: vibaka wameonekana karibu na kituo cha daladala usiku. Tembeeni wawili wawili na mwenye taa.",
    "Nauza friji ndogo, bado iko vizuri.",
    "Maji yatakatwa kesho kuanzia saa 2 asubuhi hadi saa 10 jioni kwa ajili ya matengenezo ya bomba kuu la "
    "mtaa. Hifadhini maji ya kutosha leo usiku.",
};

Json mtaaBenchPosts() {
  Json posts = Json::array();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (int i = 0; i < kMtaaBenchPosts; ++i) {
    const QString who = QString::number(i % 40);
    Json author{{"id", (QStringLiteral("u") + who).toStdString()}, {"name", (QStringLiteral("Mkazi ") + who).toStdString()}};
    if (i % 7 == 0) author["leader"] = "Mwenyekiti wa mtaa";
    Json post{{"id", i + 1},
              {"author", std::move(author)},
              {"category", kMtaaBenchCats[i % 8]},
              {"body", kMtaaBenchBodies[i % 4]},
              {"place", i % 3 ? "Sinza Mori, karibu na sokoni" : ""},
              {"km", (i % 50) / 10.0},
              {"mine", i % 11 == 0},
              {"at", now.addSecs(-i * 97LL).toString(Qt::ISODateWithMs).toStdString()},
              {"hidden", i % 13 == 0}};
    posts.push_back(std::move(post));
  }
  return posts;
}

std::shared_ptr<zv::ChatCore> mtaaBenchCore() {
  static const auto made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    zv::appLanguage().setValue("sw");
    return std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  }();
  return made;
}

QAbstractScrollArea* mtaaBenchList(QWidget& board) {
  return board.findChild<QAbstractScrollArea*>(QStringLiteral("zvMtaaList"));
}

// From the reply to the first frame: the posts taken in, laid out and painted.
void BM_MtaaBoardDrawnAfterReply(benchmark::State& state) {
  const Json posts = mtaaBenchPosts();
  zv::MtaaScreen board(mtaaBenchCore());
  board.resize(kMtaaBenchView);
  board.show();
  QCoreApplication::processEvents();
  QImage frame(kMtaaBenchView, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    board.showPosts(posts);
    QCoreApplication::processEvents();
    board.render(&frame);
    state.PauseTiming();
    board.showPosts(std::nullopt);  // the next load starts from the spinner
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["posts"] = kMtaaBenchPosts;
}
BENCHMARK(BM_MtaaBoardDrawnAfterReply)->Unit(benchmark::kMillisecond);

// The board with its posts measured (the tiles out of sight are measured while the app is idle).
struct MtaaBenchBoard {
  zv::MtaaScreen board{mtaaBenchCore()};
  QAbstractScrollArea* list = nullptr;
  MtaaBenchBoard() {
    board.resize(kMtaaBenchView);
    board.show();
    board.showPosts(mtaaBenchPosts());
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 500) QCoreApplication::processEvents();
    list = mtaaBenchList(board);
  }
  // The next scroll position, back to the top at the end.
  int step(int at) const { return at + kMtaaBenchStep > list->verticalScrollBar()->maximum() ? 0 : at + kMtaaBenchStep; }
};

// One scroll step as on screen: the list moves and the window repaints what came into sight.
void BM_MtaaBoardScrollFrame(benchmark::State& state) {
  MtaaBenchBoard bench;
  if (!bench.list) return state.SkipWithError("no list");
  int at = 0;
  for (auto _ : state) {
    at = bench.step(at);
    bench.list->verticalScrollBar()->setValue(at);
    QCoreApplication::processEvents();
  }
  state.counters["scroll_range"] = bench.list->verticalScrollBar()->maximum();
}
BENCHMARK(BM_MtaaBoardScrollFrame)->Unit(benchmark::kMillisecond);

// The same step with the whole board painted again, the upper bound of a frame.
void BM_MtaaBoardScrollFrameWhole(benchmark::State& state) {
  MtaaBenchBoard bench;
  if (!bench.list) return state.SkipWithError("no list");
  QImage frame(kMtaaBenchView, QImage::Format_ARGB32_Premultiplied);
  int at = 0;
  for (auto _ : state) {
    at = bench.step(at);
    bench.list->verticalScrollBar()->setValue(at);
    QCoreApplication::processEvents();
    bench.board.render(&frame);
  }
}
BENCHMARK(BM_MtaaBoardScrollFrameWhole)->Unit(benchmark::kMillisecond);

}  // namespace
