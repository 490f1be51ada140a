#pragma once
// GIFs on the fake server: `gifs` {q} lists the GIFs it serves itself whose words hold q (all for an
// empty q), each with `url` and `preview` under /dev/gifs/ on the address the client used.
#include <optional>
#include <string>

namespace zv::dev {

class DevServer;

void installGifActions(DevServer& server);
// The bytes of a served GIF by its name; none for an unknown name.
std::optional<std::string> servedGif(const std::string& name);

}  // namespace zv::dev
