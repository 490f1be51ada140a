/*
 * Tells the message list how to draw three kinds of message. Each kind is registered with a
 * function that builds its widget and one that brings an existing widget up to date with a newer
 * copy of the message.
 */
#include "ui/thread/stickers/expression_cards.h"

#include <QObject>
#include <QPointer>

#include "net/json_values.h"
#include "ui/thread/cards/notice_card.h"
#include "ui/thread/stickers/stickers.h"
#include "ui/kit/bubble_cards.h"
#include "ui/thread/media/view_once.h"

namespace zv {

void useExpressionCards() {
  // A static local is initialised once, on the first call, so calling this function again
  // registers nothing twice.
  static const bool once = [] {
    registerMessageCard(
        QStringLiteral("sticker"),
        [](const CardArgs& args, QWidget* parent) -> QWidget* {
          // Media wins over the id. A message with neither gives StickerView an empty id.
          if (args.message.media) return new PictureStickerView(args.core, args.thread, *args.message.media, 150, parent);
          return new StickerView(valueText(args.message.data, "id").value_or(QString()), 140, parent);
        },
        // A sticker is its id or its media: a newer copy changes nothing.
        [](QWidget*, const CardArgs&) {});
    registerMessageCard(
        QStringLiteral("viewonce"),
        [](const CardArgs& args, QWidget* parent) -> QWidget* {
          return new ViewOnceCard(args.core, args.thread, args.message, args.mine, parent);
        },
        [](QWidget* card, const CardArgs& args) {
          // A widget of another class makes the cast null, and the update is skipped.
          if (auto* once = qobject_cast<ViewOnceCard*>(card)) once->setMessage(args.message);
        });
    registerMessageCard(
        QStringLiteral("notice"),
        [](const CardArgs& args, QWidget* parent) -> QWidget* {
          // The connection below names its signal and slot as text, which Qt resolves at run time:
          // renaming changed() or refresh() would still compile, but the card would no longer
          // refresh. Qt drops the connection when either object is destroyed.
          auto* card = new NoticeCard(args.core, args.thread, args.message, args.mine, parent);
          // Other members' confirmations come with the polls.
          if (args.changes) QObject::connect(args.changes, SIGNAL(changed()), card, SLOT(refresh()));
          return card;
        },
        [](QWidget* card, const CardArgs& args) {
          if (auto* notice = qobject_cast<NoticeCard*>(card)) notice->setMessage(args.message);
        });
    return true;
  }();
  (void)once;
}

}  // namespace zv
