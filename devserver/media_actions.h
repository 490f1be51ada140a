#pragma once
// The media actions of the fake server: `upload` (raw bytes for a conversation, query `conv`; gives the
// media `id`) and `media` (query `id`; the bytes as uploaded, for members of that conversation).
namespace zv::dev {

class DevServer;

void installMediaActions(DevServer& server);

}  // namespace zv::dev
