#pragma once
// Reading an opened chat payload. Internal to the decoder.
#include "chat_core/models.h"

namespace zv::payload {

// What a payload is read with: its conversation, the record that carried it, and that record's id.
struct Context {
  ChatThread& thread;
  const Json& record;
  const QString& recordId;
  int keyVersion;  // the envelope's, 0 without end-to-end encryption
};

// Fills the message's kind, text, data, media, forwarded mark and quote from the payload. A hidden
// update (reaction, vote, acknowledgement, game move) goes into the side tables instead: false.
bool read(const Context& context, const Json& payload, ChatMessage& message);

}  // namespace zv::payload
