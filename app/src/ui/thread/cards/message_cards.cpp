/*
 * Registers a builder of card widgets for five kinds of message: poll, contact, location, file and
 * video. Each builder turns the CardArgs into a widget under the given parent. Poll, file and
 * video also pass an update function for a newer copy of the message.
 */
#include "ui/thread/cards/message_cards.h"

#include <QPointer>

#include "base/async.h"
#include "ui/thread/cards/contact_card.h"
#include "ui/thread/cards/file_card.h"
#include "ui/thread/cards/location_card.h"
#include "ui/thread/cards/poll_card.h"
#include "ui/thread/cards/video_screen.h"
#include "ui/kit/bubble_cards.h"
#include "ui/thread/message_list.h"

namespace zv {

void useMessageCards() {
  // The initializer of a static local runs once, so further calls of useMessageCards() register
  // nothing again.
  static const bool once = [] {
    registerMessageCard(
        QStringLiteral("poll"),
        [](const CardArgs& args, QWidget* parent) -> QWidget* {
          return new PollCard(args.core, args.thread, args.message, args.mine, parent);
        },
        [](QWidget* card, const CardArgs& args) {
          // The card arrives as a plain QWidget; one of another type gives null here and is left
          // as it is.
          if (auto* poll = qobject_cast<PollCard*>(card)) poll->setMessage(args.message);
        });
    registerMessageCard(QStringLiteral("contact"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
      // The callback may run long after this builder has returned, so it captures a guarded
      // pointer and a shared core by value and not args, which is a reference. The list is tested
      // on the tap and again when the chat's id arrives, since it may be gone by either time.
      QPointer<MessageListView> list(args.list);
      const std::shared_ptr<ChatCore> core = args.core;
      auto onMessage = [list, core](QString phone) {
        if (!list) return;
        // Made before the call: a capturing lambda must not be built in a coroutine's argument list.
        std::function<void(QString)> open = [list](QString id) {
          if (list) emit list->chatOpenRequested(id);
        };
        launch(_messageContact(list, core, std::move(phone), open));
      };
      return new ContactCard(args.message, args.mine, std::move(onMessage), parent);
    });
    registerMessageCard(QStringLiteral("location"), [](const CardArgs& args, QWidget* parent) -> QWidget* {
      return new LocationCard(args.message, args.mine, parent);
    });
    registerMessageCard(
        QStringLiteral("file"),
        [](const CardArgs& args, QWidget* parent) -> QWidget* {
          if (!args.message.media) return nullptr;
          return new FileCard(args.core, args.thread, args.message, args.mine, parent);
        },
        [](QWidget* card, const CardArgs& args) {
          if (auto* file = qobject_cast<FileCard*>(card)) file->setMessage(args.message);
        });
    registerMessageCard(
        QStringLiteral("video"),
        [](const CardArgs& args, QWidget* parent) -> QWidget* {
          // The media is dereferenced in the next line, so a message without it must leave here.
          if (!args.message.media) return nullptr;
          return new VideoCard(args.core, args.thread, *args.message.media, parent);
        },
        // A video card is its media: a newer copy of the message changes nothing in it.
        [](QWidget*, const CardArgs&) {});
    return true;
  }();
  (void)once;
}

}  // namespace zv
