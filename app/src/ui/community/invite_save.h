#pragma once
// Saving an event's invitation card into the user's photos, with the outcome in the short bar.
#include <QImage>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"

class QWidget;

namespace zv {

class ChatCore;

// The cover photo of `cover_url` through `event_cover` (its query without `action`); none when it
// cannot be had or read.
QCoro::Task<std::optional<QImage>> inviteCover(std::shared_ptr<ChatCore> core, QString coverUrl);
// Makes the card (fetch, drawing and encoding off the UI thread) and saves it with saveToGallery.
// True when it was saved.
QCoro::Task<bool> saveInviteCard(QWidget* context, std::shared_ptr<ChatCore> core, Json event);

}  // namespace zv
