#include "platform_module.h"

#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

// Opens the library and lets it prepare what else it will need; empty, or why it could not be opened.
// Runs on any thread.
QString openLibrary(const QString& path) {
  QLibrary library(path);
  if (!library.load()) {
    const QString why = library.errorString();
    return why.isEmpty() ? QStringLiteral("it could not be loaded") : why;
  }
  if (auto prepare = reinterpret_cast<PlatformModulePrepare>(library.resolve(kPlatformModulePrepare))) prepare();
  return {};
}

}  // namespace

bool PlatformModule::load() {
  if (state_ != State::Pending) return state_ == State::Loaded;
  // A load already under way on a worker is waited for rather than started twice.
  return finish(opening_ ? opening_->result() : openLibrary(path_));
}

QCoro::Task<bool> PlatformModule::loadSoon(std::shared_ptr<PlatformModule> module) {
  if (module->state_ != State::Pending) co_return module->state_ == State::Loaded;
  if (!module->opening_) module->opening_ = QtConcurrent::run(openLibrary, module->path_);
  const QFuture<QString> opening = *module->opening_;
  const QString failure = co_await opening;
  co_return module->finish(failure);
}

bool PlatformModule::finish(const QString& failure) {
  if (state_ != State::Pending) return state_ == State::Loaded;
  PlatformModuleEntry entry = nullptr;
  QString why = failure;
  if (why.isEmpty()) {
    QLibrary library(path_);  // already open: this only finds it again
    if (library.load()) entry = reinterpret_cast<PlatformModuleEntry>(library.resolve(kPlatformModuleEntry));
    if (!entry) why = QStringLiteral("it has no entry point");
  }
  if (!entry) {
    qWarning("Zelvoran: the module %s could not be loaded: %s", qPrintable(path_), qPrintable(why));
    state_ = State::Failed;
    return false;
  }
  entry(&plugins_);
  state_ = State::Loaded;
  return true;
}

}  // namespace zv
