#pragma once
// Link previews on the fake server.
namespace zv::dev {

class DevServer;

// `link_preview` {url}: a made-up preview of an http(s) page named after its host, with a small
// thumbnail. The fake server never opens the link; anything else gets the preview null.
void installLinkActions(DevServer& server);

}  // namespace zv::dev
