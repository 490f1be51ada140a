#include "ui/thread/media/media_cards.h"

#include "ui/thread/media/photo_bubble.h"
#include "ui/thread/media/voice_bubble.h"
#include "ui/kit/bubble_cards.h"

namespace zv {

void useMediaBodies() {
  static const bool once = [] {
    registerMessageCard(
        QStringLiteral("image"),
        [](const CardArgs& args, QWidget* parent) -> QWidget* {
          if (!args.message.media) return nullptr;
          return new PhotoBubble(args.core, args.thread, *args.message.media, args.maxWidth, parent);
        },
        // A photo body is its media: a newer copy of the message changes nothing in it.
        [](QWidget*, const CardArgs&) {});
    registerMessageCard(
        QStringLiteral("voice"),
        [](const CardArgs& args, QWidget* parent) -> QWidget* {
          if (!args.message.media) return nullptr;
          return new VoiceBubble(args.core, args.thread, *args.message.media, args.message.id, args.mine, parent);
        },
        // A waiting message gets its id once sent; playback goes on.
        [](QWidget* card, const CardArgs& args) {
          if (auto* voice = qobject_cast<VoiceBubble*>(card)) voice->setMessageId(args.message.id);
        });
    return true;
  }();
  (void)once;
}

}  // namespace zv
