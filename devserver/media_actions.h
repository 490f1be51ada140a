#pragma once
// The media actions of the fake server: `upload` (raw bytes for a conversation, query `conv`; gives the
// media `id`), `media` (query `id`; the bytes as uploaded, for members of that conversation) and
// `tool_transcribe` (raw audio with the query `conv`, `message`, `seconds`, `type`; gives `text`).
namespace zv::dev {

class DevServer;

void installMediaActions(DevServer& server);

}  // namespace zv::dev
