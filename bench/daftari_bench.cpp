// The debt ledger with 5,000 debts: a reply taken and the screen drawn (target under 150 ms), and a
// switch between the two tabs, laid out and painted (target under 16 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/kit/fonts.h"
#include "ui/shop/daftari_ledger.h"

namespace {

// Both the screen and the image it is rendered into take this size, so a rendered frame fills the
// image exactly.
const QSize kLedgerView(820, 900);

std::string withNumber(const char* head, int number) {
  std::string out(head);
  out += std::to_string(number);
  return out;
}

std::shared_ptr<zv::ChatCore> ledgerCore() {
  // No server answers: the screen's own load fails at once, and the ledger is handed in.
  auto api = std::make_shared<zv::ZeloApi>(QStringLiteral("tok"), QStringLiteral("http://127.0.0.1:9"));
  return std::make_shared<zv::ChatCore>(api, QStringLiteral("u1"), QByteArray(48, '\1'));
}

// Turns the event loop for the whole of ms, even when nothing is left to handle, so replies and
// timers due within that time are taken in before the caller goes on.
void settleLedger(int ms) {
  QDeadlineTimer done(ms);
  while (!done.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// No event loop runs inside the timed part, so the events that a change has posted, layout
// requests among them, are delivered here by hand. That puts the cost of the layout into the
// measured time, before the render.
void paintLedger(QWidget* screen, QImage& frame) {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QPainter painter(&frame);
  screen->render(&painter);
}

// Role, status, amount and names repeat with different periods, so the rows are mixed but the same
// in every run. Row 42 has number 142, role customer (42 % 3 is 0), status paid (42 % 5 is 2),
// amount 3000, Duka 11 and Mteja 42.
zv::Json bigLedger() {
  const char* statuses[] = {"waiting", "open", "paid", "rejected", "cancelled"};
  zv::Json debts = zv::Json::array();
  for (int i = 0; i < 5000; ++i)
    debts.push_back(zv::Json{{"id", withNumber("d", i)},
                             {"number", 100 + i},
                             {"role", i % 3 == 0 ? "customer" : "seller"},
                             {"status", statuses[i % 5]},
                             {"amount", 1000 * (1 + i % 40)},
                             {"paid", 0},
                             {"left", 1000 * (1 + i % 40)},
                             {"note", "Sukari na mchele"},
                             {"shop", {{"name", withNumber("Duka ", i % 31)}}},
                             {"customer", {{"name", withNumber("Mteja ", i % 97)}}}});
  // The summary is written in, not added up from the rows.
  return zv::Json{{"debts", std::move(debts)}, {"summary", {{"owed_to_me", 1234000}, {"i_owe", 56000}}}};
}

void BM_DaftariReplyDrawn(benchmark::State& state) {
  zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
  const zv::Json reply = bigLedger();
  QImage frame(kLedgerView, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    auto* screen = new zv::DaftariScreen(ledgerCore());
    screen->resize(kLedgerView);
    screen->show();
    settleLedger(50);
    // keepLedger is given its own copy to move from, so the reply stays whole for the next pass.
    // The copying of 5,000 debts falls in the paused time.
    zv::Json copy = reply;
    state.ResumeTiming();
    screen->keepLedger(std::move(copy));
    paintLedger(screen, frame);
    state.PauseTiming();
    delete screen;
    // Objects handed to deleteLater() wait for a DeferredDelete event. Sending those events here
    // clears them before the next pass and outside the timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DaftariReplyDrawn)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DaftariTabSwitch(benchmark::State& state) {
  zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
  auto* screen = new zv::DaftariScreen(ledgerCore());
  screen->resize(kLedgerView);
  screen->show();
  settleLedger(300);
  // The ledger is taken and painted once before the loop, so the loop times the switches alone.
  screen->keepLedger(bigLedger());
  QImage frame(kLedgerView, QImage::Format_ARGB32_Premultiplied);
  paintLedger(screen, frame);
  bool owe = false;
  for (auto _ : state) {
    owe = !owe;
    screen->setTab(owe ? QStringLiteral("owe") : QStringLiteral("mine"));
    paintLedger(screen, frame);
  }
  // Counts the rows of the last tab set: owe is true on odd passes, so after 40 passes that is
  // "mine".
  state.counters["rows"] = static_cast<double>(screen->rows().size());
  delete screen;
}
BENCHMARK(BM_DaftariTabSwitch)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
