#include "zv/platform/plugins.h"

namespace zv {

Plugin::~Plugin() = default;
AudioPlayer::~AudioPlayer() = default;
VideoPlayer::~VideoPlayer() = default;

void PluginRegistry::registerPlugin(std::string name, std::shared_ptr<Plugin> plugin) {
  for (auto& entry : entries_) {
    if (entry.name == name) {
      entry.plugin = std::move(plugin);
      return;
    }
  }
  entries_.push_back({std::move(name), std::move(plugin)});
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

}  // namespace zv
