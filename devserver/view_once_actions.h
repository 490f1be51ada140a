#pragma once
// View-once media on the fake server: `view_once_open` {id, media} marks a message opened by the member
// who opened it (never by its sender). Later records carry `opened` for that member and for the sender,
// and the media is no longer handed to that member.
namespace zv::dev {

class DevServer;

void installViewOnceActions(DevServer& server);

}  // namespace zv::dev
