/*
 * Decides what happens to a link that was tapped or scanned: the app's own links open as pages
 * inside it, other web, mail and phone links go to the host's opener, and other schemes are
 * refused. openLink is the general way in and offers web links to openZeloLink first, going on to
 * the opener only when that returns false. Shop links are turned into a shop id through the API
 * before the page is pushed. Navigator and widget are held in QPointers, since either can
 * disappear during a wait.
 */
#include "ui/thread/text/app_links.h"

#include <QPointer>
#include <QUrlQuery>
#include <QWidget>

#include "account/account_store.h"
#include "net/api.h"
#include "account/app_codes.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "chat/links.h"
#include "ui/kit/frame.h"
#include "ui/kit/link_screens.h"
#include "ui/kit/neighbours.h"
#include "zv/platform/plugins.h"

namespace zv {
namespace {

// Which of the app's shop links a link is, by its path and query.
struct ShopLink {
  // Says how to read value: a slug, the user sent to look up a shop, or a product id. It stays
  // empty for None.
  enum class Kind { None, Slug, Shop, Product };
  Kind kind = Kind::None;
  QString value;
};

// The first match wins, path before query and shop before product: /duka/viatu?product=7 is the
// slug "viatu". Empty segments are skipped, so a doubled or trailing slash changes nothing. /duka
// with no name after it falls through to the query.
ShopLink shopLinkOf(const QUrl& link) {
  const QStringList segments = link.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.size() >= 2 && segments[0] == QLatin1String("duka")) return {ShopLink::Kind::Slug, segments[1]};
  const QUrlQuery query(link);
  const QString shop = query.queryItemValue(QStringLiteral("shop"), QUrl::FullyDecoded);
  if (!shop.isEmpty()) return {ShopLink::Kind::Shop, shop};
  const QString product = query.queryItemValue(QStringLiteral("product"), QUrl::FullyDecoded);
  if (!product.isEmpty()) return {ShopLink::Kind::Product, product};
  return {};
}

// Pushes a page on the navigator and waits until it closes; nothing when the navigator is gone.
QCoro::Task<> showPage(QPointer<Navigator> navigator, ZvPage* page) {
  if (!navigator) {
    // No navigator will take the page, so it is deleted here or it would leak.
    delete page;
    co_return;
  }
  co_await navigator->push(page);
}

// A product's price and stock allow it into a cart: a price above 0 and a stock that is not 0.
bool cartable(const Json& product) {
  const double price = number(product, "price").value_or(0);
  const Json* stock = member(product, "stock");
  // Only a stock that is the number 0 counts as sold out. A missing stock, or one that is not a
  // number, does not stop the product, while a missing price does because it counts as 0.
  const bool soldOut = stock && stock->is_number() && stock->get<double>() == 0;
  return price > 0 && !soldOut;
}

}  // namespace

bool _ours(const QUrl& link, const ChatCore* core) { return onSiteHost(link, core ? core->api().base() : QString()); }

// Makes the same two tests as openZeloLink, so a link accepted here takes the shop branch there.
bool isZeloShopLink(const QString& text, const ChatCore* core) {
  const QUrl link(text.trimmed(), QUrl::StrictMode);
  if (!link.isValid() || !_ours(link, core)) return false;
  return shopLinkOf(link).kind != ShopLink::Kind::None;
}

// Gives an id only for a shop the caller should open. For the user's own shop it shows the
// business page itself, waits until that closes and returns nothing, so no second page follows. An
// ApiException is left for openZeloLink to catch.
QCoro::Task<std::optional<QString>> _shopFrom(std::shared_ptr<ChatCore> core, Json query, QPointer<Navigator> navigator) {
  ApiQuery params;
  for (auto it = query.begin(); it != query.end(); ++it)
    params.emplace_back(QString::fromStdString(it.key()), valueText(it.value()).value_or(QString()));
  const Json reply = co_await core->api().get(QStringLiteral("shop_contact"), params);
  const Json* shop = member(reply, "shop");
  if (!shop || !shop->is_object()) co_return std::nullopt;
  if (isTrue(*shop, "mine")) {
    co_await showPage(navigator, makeBusinessScreen(core));
    co_return std::nullopt;
  }
  const std::optional<QString> id = valueText(*shop, "id");
  if (!id || id->isEmpty()) co_return std::nullopt;
  co_return *id;
}

// True means the link has been dealt with, even when that was only an error message or a shop that
// was not found. False leaves it to the caller, and openLink then hands it to the system.
QCoro::Task<bool> openZeloLink(QWidget* context, std::shared_ptr<ChatCore> core, QUrl link) {
  if (!core || !_ours(link, core.get())) co_return false;
  QPointer<QWidget> view(context);
  // The navigator is taken before the first wait; without one in the context's stack, the app's.
  QPointer<Navigator> navigator(context ? Navigator::of(context) : nullptr);
  if (!navigator) navigator = appNavigator();
  const ShopLink shopLink = shopLinkOf(link);
  if (shopLink.kind != ShopLink::Kind::None) {
    std::optional<QString> shopId;
    QString failure;
    try {
      if (shopLink.kind == ShopLink::Kind::Product) {
        ApiQuery params;
        params.emplace_back(QStringLiteral("id"), shopLink.value);
        const Json reply = co_await core->api().get(QStringLiteral("shop_product"), params);
        const Json* product = member(reply, "product");
        const Json* shop = product && product->is_object() ? member(*product, "shop") : nullptr;
        const std::optional<QString> owner = shop && shop->is_object() ? valueText(*shop, "id") : std::nullopt;
        if (owner && !owner->isEmpty()) {
          const std::optional<QString> productId = valueText(*product, "id");
          if (cartable(*product) && productId && !productId->isEmpty()) {
            ShopCart& cart = shopCarts()[*owner];
            // Added only when absent, so opening the same link again does not change what the cart
            // already holds for that product.
            if (!cart.contains(*productId)) cart.insert(*productId, 1);
          }
          // The shop opens even when the product could not go into the cart.
          shopId = owner;
        }
      } else {
        Json query = Json::object();
        query[shopLink.kind == ShopLink::Kind::Slug ? "slug" : "user"] = shopLink.value.toStdString();
        shopId = co_await _shopFrom(core, std::move(query), navigator);
      }
    } catch (const ApiException& error) {
      failure = error.message();
    }
    if (!failure.isEmpty()) {
      if (view) _say(view, failure);
      co_return true;
    }
    // Empty when no shop was found or when the user's own was already shown. The link still counts
    // as handled.
    if (shopId) co_await showPage(navigator, makeShopScreen(core, *shopId));
    co_return true;
  }
  // Not a shop link, so it is read as a code. The pay field is looked at first, and a link with
  // neither field ends in false.
  const ZeloCode code = readZeloCode(link.toString(QUrl::FullyEncoded));
  if (code.pay) {
    co_await showPage(navigator, makePayUserScreen(core, *code.pay, code.amount));
    co_return true;
  }
  if (code.t) {
    co_await showPage(navigator, makeApproveComputerScreen(core, *code.t));
    co_return true;
  }
  co_return false;
}

QCoro::Task<> openLink(QWidget* context, std::shared_ptr<ChatCore> core, QString link) {
  QPointer<QWidget> view(context);
  const QUrl url(linkFull(link.trimmed()), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) co_return;
  const QString scheme = url.scheme();  // lower case once parsed
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  // Asked of web links only, since mailto and tel addresses have no host.
  if (web && url.host().isEmpty()) co_return;
  // Whatever else a sender writes (scripts, files, other programs' schemes) is not handed to the system.
  if (!web && scheme != QLatin1String("mailto") && scheme != QLatin1String("tel")) {
    if (view && view->isVisible())
      _say(view, zv::tr("This link cannot be opened here.", "Link hii haiwezi kufunguliwa hapa."));
    co_return;
  }
  // When a page opens, this waits until it closes. The view may be gone by then, so it is checked
  // again before the last message.
  if (web && co_await openZeloLink(context, core, url)) co_return;
  bool opened = false;
  try {
    const auto opener = hostPlugin<UrlOpenerPlugin>();
    // A missing plugin, a refusal and an exception all end with opened false, and so in the same
    // message.
    opened = opener && opener->open(url);
  } catch (...) {
    opened = false;
  }
  if (!opened && view && view->isVisible())
    _say(view, zv::tr("This link could not be opened.", "Link hii haikuweza kufunguliwa."));
}

void useAppLinks() {
  setNeighbour(neighbour::scannedShopLink, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    const QString text = args.extra.value(QStringLiteral("link")).toString();
    if (!args.core || !isZeloShopLink(text, args.core.get())) co_return false;
    // The scanner goes first; the shop opens on the navigator that held it.
    QPointer<Navigator> nav = Navigator::of(context);
    // The navigator was looked up before this, while the scanner page was still in place to find
    // it from.
    if (ZvPage* page = ZvPage::of(context)) page->finish();
    // The navigator serves as the context because the scanner's widget is on its way out.
    if (nav) co_await openZeloLink(nav.data(), std::move(args.core), QUrl(text.trimmed()));
    co_return true;
  });
}

}  // namespace zv
