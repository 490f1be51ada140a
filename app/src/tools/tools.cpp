/*
 * Holds one tool_boot reply for the whole process, together with the user id it was fetched for.
 * boot answers with a copy of it only while that id matches and `ready` is true; otherwise it
 * posts a new request and replaces both.
 */
#include "tools/tools.h"

#include "net/api.h"
#include "chat_core/chat_core.h"

namespace zv {
namespace {

struct ToolStore {
  Json data = Json::object();
  QString userId;
};

ToolStore& toolState() {
  static ToolStore tools;
  return tools;
}

}  // namespace

Json& Tools::data() { return toolState().data; }

const QString& Tools::userId() { return toolState().userId; }

bool Tools::isReady(const Json& boot) {
  if (!boot.is_object()) return false;
  const auto ready = boot.find("ready");
  return ready != boot.end() && ready->is_boolean() && ready->get<bool>();
}

QCoro::Task<Json> Tools::boot(std::shared_ptr<ChatCore> core, bool fresh) {
  if (!fresh && toolState().userId == core->userId() && isReady(toolState().data)) {
    Json kept = toolState().data;  // a copy: GCC 12 may move from what a co_return names
    co_return kept;
  }
  Json reply = co_await core->api().post(QStringLiteral("tool_boot"), Json::object());
  // An empty map fails isReady, so the next boot asks again.
  if (!reply.is_object()) reply = Json::object();
  toolState().data = reply;
  toolState().userId = core->userId();
  co_return reply;
}

}  // namespace zv
