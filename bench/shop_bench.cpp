// A shop of 2,000 products against the in-process fake server: the page drawn after the shop's reply,
// one scroll frame, and a plus tap (its row and the total drawn again). Pictures are decoded on workers;
// the counter shows how many decodes were started, none of them on the UI thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

#include "account/account_store.h"
#include "net/api.h"
#include "chat_core/chat_core.h"
#include "dev_server.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/kit/fonts.h"
#include "ui/shop/shop_screens.h"

namespace {

// 286 of these are seeded with a stock of 0 and 667 carry a picture.
constexpr int kProducts = 2000;
constexpr int kPhotos = 40;  // distinct pictures, shared by the products in turn
const QSize kViewSize(820, 900);

// Draws one circle on a coloured square and returns it as a data URI, so the product record holds
// the PNG itself. The hue moves by 37 degrees per index and wraps at 360: index 10 gives 370 % 360
// = 10. The 40 indexes in use all get different hues, so the pictures differ too.
std::string photoUri(int index) {
  QImage image(120, 120, QImage::Format_RGB32);
  image.fill(QColor::fromHsv((index * 37) % 360, 160, 220));
  QPainter painter(&image);
  painter.drawEllipse(20, 20, 80, 80);
  // Painting has to be finished before the image is saved below.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + bytes.toBase64().toStdString();
}

struct Shop {
  zv::dev::DevServer server;
  std::shared_ptr<zv::ChatCore> core;
  QString owner;
  // The record of the page opened last, kept so that it can be taken again without a request.
  zv::Json reply;
};

// Returns when the condition holds or after 20 seconds and does not say which, so the caller
// checks the result itself.
void pump(const std::function<bool()>& done) {
  QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Builds the server, its data and the signed-in core on the first call; later calls return the
// same one, so all three benchmarks here share its state, the carts included. The server starts
// before its address is read, and the world is filled before the session is added, because the
// buyer's id comes from there.
Shop& shop() {
  static Shop* made = [] {
    zv::loadAppFonts(QStringLiteral(ZV_BENCH_ASSETS_DIR));
    auto* s = new Shop;
    s->server.start();
    std::string buyer;
    s->server.withWorld([&](zv::dev::World& world) {
      buyer = world.addUser("+255712000001", "Amina", "pw").id;
      const std::string owner = world.addUser("+255712000002", "Baraka", "pw").id;
      s->owner = QString::fromStdString(owner);
      zv::dev::addShop(world, owner, "Duka Kubwa", "duka-kubwa");
      std::vector<std::string> photos;
      for (int i = 0; i < kPhotos; ++i) photos.push_back(photoUri(i));
      for (int i = 0; i < kProducts; ++i) {
        // Products 0, 7, 14 and so on are out of stock; the others have 50.
        const std::optional<long long> stock = i % 7 == 0 ? std::optional<long long>(0) : std::optional<long long>(50);
        zv::dev::Product& product =
            zv::dev::addProduct(world, owner, "Bidhaa namba " + std::to_string(i), 500 + i * 10, stock);
        // Every third product gets a picture. As 3 and 40 share no factor, all 40 pictures come
        // into use: product 39 takes picture 39, product 42 takes picture 2.
        if (i % 3 == 0) product.photo = photos[static_cast<std::size_t>(i) % photos.size()];
      }
    });
    // The token must be the one given to the API object below, or the server would not know the
    // buyer.
    s->server.addSession("tok-buyer", buyer);
    auto api = std::make_shared<zv::ZeloApi>(QStringLiteral("tok-buyer"), QString::fromStdString(s->server.baseUrl()));
    s->core = std::make_shared<zv::ChatCore>(api, QString::fromStdString(buyer), QByteArray(48, '\1'));
    s->core->me() = zv::Json{{"wallet", 100000}};
    return s;
  }();
  return *made;
}

// A loaded page in a shown window.
zv::ShopScreen* openPage() {
  auto* page = new zv::ShopScreen(shop().core, shop().owner);
  page->resize(kViewSize);
  page->show();
  // An error message ends the wait as well, so a refused load does not use up the whole deadline.
  pump([page] { return page->record().has_value() || !page->message().isEmpty(); });
  if (!page->record()) return page;
  shop().reply = *page->record();
  // The pictures in sight arrive before timing.
  QDeadlineTimer settle(800);
  while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return page;
}

void BM_ShopDrawnAfterTheReply(benchmark::State& state) {
  zv::ShopScreen* page = openPage();
  if (!page->record()) {
    state.SkipWithError("the shop did not load");
    return;
  }
  QImage frame(kViewSize * page->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Taking the kept reply again leaves the request and the server out of the time.
    page->_take(shop().reply);
    // No event loop runs inside this body, so the posted layout requests are delivered by hand;
    // the layout is then part of the time and done before the painting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPainter painter(&frame);
    page->render(&painter);
  }
  state.counters["products"] = kProducts;
  state.counters["decodes_on_workers"] = zv::ProductPhotos::instance().decodesBegun();
  delete page;
}
BENCHMARK(BM_ShopDrawnAfterTheReply)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ShopScrollFrame(benchmark::State& state) {
  zv::ShopScreen* page = openPage();
  QScrollArea* scroll = page->scrollArea();
  if (!scroll) {
    state.SkipWithError("the shop did not load");
    return;
  }
  QScrollBar* bar = scroll->verticalScrollBar();
  QWidget* viewport = scroll->viewport();
  QImage frame(viewport->size() * page->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  int at = 0;
  for (auto _ : state) {
    // Steps down 240 pixels a frame and goes back to the top when the next step would pass the
    // end: with a maximum of 1000 the positions are 240, 480, 720, 960, 0.
    at = at + 240 > bar->maximum() ? 0 : at + 240;
    bar->setValue(at);
    QPainter painter(&frame);
    viewport->render(&painter);
  }
  state.counters["rows_painted_last"] = page->rows() ? page->rows()->paintedRows() : 0;
  delete page;
}
BENCHMARK(BM_ShopScrollFrame)->Unit(benchmark::kMillisecond);

void BM_ShopPlusTap(benchmark::State& state) {
  zv::ShopScreen* page = openPage();
  zv::ShopRows* rows = page->rows();
  if (!rows) {
    state.SkipWithError("the shop did not load");
    return;
  }
  // Row 0 is passed over because product 0 is seeded without stock.
  int row = 1;
  for (auto _ : state) {
    // Plus up to the stock, then the cart is emptied outside the timing.
    if (!rows->plusEnabled(row)) {
      state.PauseTiming();
      zv::shopCarts().remove(shop().owner);
      // Cycles through 1 to 6 (6 % 6 + 1 is 1 again), the indexes between the empty products 0 and
      // 7.
      row = row % 6 + 1;
      state.ResumeTiming();
    }
    rows->tapPlus(row);
    // The row and the total are painted as the window would paint them.
    QCoreApplication::processEvents();
  }
  delete page;
}
BENCHMARK(BM_ShopPlusTap)->Unit(benchmark::kMicrosecond);

}  // namespace
