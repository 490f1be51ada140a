#pragma once
// Secure storage in memory, for tests. Writes and deletes of chosen keys can be refused.
#include <QFuture>
#include <QPromise>
#include <QString>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

#include "zv/platform/plugins.h"

namespace zv::test {

class MemoryStorage final : public SecureStoragePlugin {
 public:
  std::map<QString, QString> entries;
  std::set<QString> refused;     // keys whose write or delete fails
  std::set<QString> unreadable;  // keys whose read fails, as in a locked keyring
  std::vector<std::pair<QString, QString>> written;  // every successful write, in order

  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (unreadable.count(key)) throw std::runtime_error("the keyring is locked");
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    // A copy: GCC 12 moves from a co_returned member.
    co_return QString(it->second);
  }

  QCoro::Task<bool> write(QString key, QString value) override {
    if (refused.count(key)) co_return false;
    entries[key] = value;
    written.emplace_back(key, value);
    co_return true;
  }

  QCoro::Task<bool> remove(QString key) override {
    if (refused.count(key)) co_return false;
    entries.erase(key);
    co_return true;
  }
};

// Storage whose reads of keys starting with a prefix wait until the test opens the gate.
class GatedStorage final : public SecureStoragePlugin {
 public:
  GatedStorage(std::shared_ptr<MemoryStorage> inner, QString prefix) : inner_(std::move(inner)), prefix_(std::move(prefix)) {
    gate_.start();
  }
  void open() { gate_.finish(); }
  // A gated read has started.
  bool reached() const { return reached_; }

  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (key.startsWith(prefix_)) {
      reached_ = true;
      co_await gate_.future();
    }
    co_return co_await inner_->read(key);
  }
  QCoro::Task<bool> write(QString key, QString value) override { return inner_->write(key, value); }
  QCoro::Task<bool> remove(QString key) override { return inner_->remove(key); }

 private:
  std::shared_ptr<MemoryStorage> inner_;
  QString prefix_;
  QPromise<void> gate_;
  bool reached_ = false;
};

// Storage whose writes of one key wait, once begun, until the test lets them go; each then lands.
class HeldWriteStorage final : public SecureStoragePlugin {
 public:
  HeldWriteStorage(std::shared_ptr<MemoryStorage> inner, QString key) : inner_(std::move(inner)), key_(std::move(key)) {
    gate_.start();
  }
  void release() { gate_.finish(); }
  // Held writes begun, and those that have landed since.
  int begun() const { return begun_; }
  int landed() const { return landed_; }

  QCoro::Task<std::optional<QString>> read(QString key) override { return inner_->read(key); }
  QCoro::Task<bool> write(QString key, QString value) override {
    if (key != key_) co_return co_await inner_->write(key, value);
    ++begun_;
    co_await gate_.future();
    const bool written = co_await inner_->write(key, value);
    ++landed_;
    co_return written;
  }
  QCoro::Task<bool> remove(QString key) override { return inner_->remove(key); }

 private:
  std::shared_ptr<MemoryStorage> inner_;
  QString key_;
  QPromise<void> gate_;
  int begun_ = 0;
  int landed_ = 0;
};

}  // namespace zv::test
