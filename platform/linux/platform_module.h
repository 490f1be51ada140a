#pragma once
// A module of the platform layer: a shared library beside the app library that registers plugins
// when it is loaded. It is loaded the first time one of its plugins is used, so its libraries (and
// what they pull in) are mapped only then.
#include <QFuture>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "zv/platform/plugins.h"

namespace zv {

class PlatformModule {
 public:
  explicit PlatformModule(QString path) : path_(std::move(path)) {}

  // Its plugin of the kind, loading the module now on this thread when it is not loaded yet; null when
  // the module cannot be loaded or has no such plugin.
  template <class T>
  std::shared_ptr<T> get() {
    return load() ? plugins_.get<T>() : nullptr;
  }
  // Its plugin of the kind once loaded, or null when it is not loaded yet.
  template <class T>
  std::shared_ptr<T> getIfLoaded() const {
    return state_ == State::Loaded ? plugins_.get<T>() : nullptr;
  }
  // The same as get, with the library opened on a worker thread while this one goes on.
  template <class T>
  static QCoro::Task<std::shared_ptr<T>> getSoon(std::shared_ptr<PlatformModule> module) {
    const bool loaded = co_await loadSoon(module);
    co_return loaded ? module->plugins_.template get<T>() : nullptr;
  }

  const QString& path() const { return path_; }

 private:
  enum class State { Pending, Loaded, Failed };
  bool load();
  static QCoro::Task<bool> loadSoon(std::shared_ptr<PlatformModule> module);
  // Runs the module's entry on this thread once its library is open; `failure` is why it is not.
  bool finish(const QString& failure);

  QString path_;
  State state_ = State::Pending;
  std::optional<QFuture<QString>> opening_;  // the library being opened on a worker
  PluginRegistry plugins_;
};

}  // namespace zv
