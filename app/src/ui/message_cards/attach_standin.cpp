/*
 * Runs the attach menu of a chat: it offers the choices, opens the form for the one taken, sends
 * what was filled in and then tells the composer through `sent`. It is one coroutine with several
 * waits, and the pane may go away during any of them, so the pane is held in a QPointer and tested
 * after a wait before it is used again. An exception from a form or a send ends in one handler,
 * which shows it on the pane and skips `sent`.
 */
#include "ui/message_cards/attach_standin.h"

#include "lang.h"
#include "ui/frame.h"
#include "ui/community/events_screens.h"
#include "ui/games/drafti_screen.h"
#include "ui/message_cards/contact_card.h"
#include "ui/message_cards/poll_card.h"
#include "ui/notice/notice_card.h"
#include "ui/windows.h"

namespace zv {

QCoro::Task<> attachStandIn(QWidget* pane, std::shared_ptr<ChatCore> core, ThreadPtr thread, std::function<void()> sent) {
  QPointer<QWidget> screen(pane);
  // The ids are matched by the chain of comparisons below, so a new entry needs a branch there
  // too.
  QList<ZvAction> actions = {
      {QStringLiteral("poll"), ZvIcon{0xf681}, zv::tr("Poll", "Poll")},
      {QStringLiteral("contact"), ZvIcon{0xf2bb, true}, zv::tr("Contact", "Contact")},
      {QStringLiteral("game"), ZvIcon{0xf11b}, zv::tr("Game", "Mchezo")},
  };
  // Event cards and announcements are made in groups only.
  if (thread && thread->type() == QLatin1String("group")) {
    actions.append({QStringLiteral("event"), ZvIcon{0xf274, true}, zv::tr("Event card", "Kadi ya tukio")});
    actions.append({QStringLiteral("notice"), ZvIcon{0xf0a1}, zv::tr("Announcement", "Tangazo")});
  }
  const std::optional<QString> chosen = co_await showZvActions(pane, actions);
  // No choice means that the menu was dismissed.
  if (!screen || !chosen) co_return;
  try {
    if (*chosen == QLatin1String("event")) {
      auto* form = new CreateEventScreen(core, thread);
      if (Navigator* navigator = Navigator::of(screen)) {
        co_await navigator->push(form);
      } else {
        // Without a navigator around the pane, the same form becomes the body of a window.
        co_await showZvWindow(screen, trTitle("Event card", "Kadi ya tukio"), ZvIcon{0xf274, true}, Zv::avatar(1), form);
      }
      // The card arrives with the next check; nothing was sent from the composer.
      co_return;
    } else if (*chosen == QLatin1String("game")) {
      co_await startGame(screen, core, thread);
    } else if (*chosen == QLatin1String("poll")) {
      const std::optional<NewPoll> poll = co_await askPoll(screen);
      // An empty answer means the user backed out of the form, so nothing is sent and `sent` does
      // not run.
      if (!screen || !poll) co_return;
      co_await core->sendPoll(thread, poll->question, poll->options, poll->multiple);
    } else if (*chosen == QLatin1String("notice")) {
      const std::optional<QString> words = co_await askNotice(screen);
      if (!screen || !words) co_return;
      co_await core->sendNotice(thread, *words);
    } else if (*chosen == QLatin1String("contact")) {
      const std::optional<PickedContact> contact = co_await pickContact(screen, core, thread);
      if (!screen || !contact) co_return;
      co_await core->sendContact(thread, contact->name, contact->phone);
    }
  } catch (const std::exception& error) {
    if (screen) _say(screen, error);
    co_return;
  }
  if (screen && sent) sent();
}

}  // namespace zv
