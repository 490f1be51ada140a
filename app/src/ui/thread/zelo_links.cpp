/*
 * Sends a tapped link to the right place: openLink offers the completed URL to openZeloLink first,
 * and only a false answer lets it go on to the host's URL opener.
 */
#include "ui/thread/zelo_links.h"

#include <QPointer>

#include "api.h"
#include "app_codes.h"
#include "host_bridge.h"
#include "lang.h"
#include "links.h"
#include "ui/account/scan_screens.h"
#include "ui/frame.h"
#include "ui/root.h"
#include "zv/platform/plugins.h"

namespace zv {

QCoro::Task<bool> openZeloLink(QWidget* context, std::shared_ptr<ChatCore> core, QUrl link) {
  if (!link.isValid() || !onSiteHost(link, core->api().base())) co_return false;
  const ZeloCode code = readZeloCode(link.toString());
  if (code.empty()) co_return false;
  // The navigator is taken before any wait.
  Navigator* nav = context ? Navigator::of(context) : nullptr;
  if (!nav) nav = appNavigator();
  // With no navigator no screen can open, yet the answer is true, which keeps the app's own code
  // out of the browser.
  if (!nav) co_return true;
  if (code.pay)
    co_await nav->push(new PayUserScreen(core, *code.pay, code.amount));
  else
    co_await nav->push(new ApproveComputerScreen(core, *code.t));
  co_return true;
}

QCoro::Task<> openLink(QWidget* context, std::shared_ptr<ChatCore> core, QString link) {
  QPointer<QWidget> view(context);
  const QUrl url(linkFull(link), QUrl::TolerantMode);
  if (!url.isValid() || url.scheme().isEmpty()) co_return;
  const bool ours = co_await openZeloLink(context, core, url);
  if (ours) co_return;
  bool opened = false;
  if (const auto opener = hostPlugin<UrlOpenerPlugin>()) opened = opener->open(url);
  // `opened` is also false when the host has no opener; the message needs the tapped view still
  // there and visible.
  if (!opened && view && view->isVisible())
    _say(view, zv::tr("This link could not be opened.", "Link hii haikuweza kufunguliwa."));
}

}  // namespace zv
