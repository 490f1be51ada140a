#include "ui/home/standin_services.h"

namespace zv {

QCoro::Task<std::optional<SosAlert>> SosWatch::due(std::shared_ptr<ChatCore>) { co_return std::nullopt; }

QCoro::Task<ThreadPtr> SosWatch::show(QWidget*, ThreadPtr) { co_return ThreadPtr(); }

}  // namespace zv
