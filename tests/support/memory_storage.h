#pragma once
// Secure storage in memory, for tests. Writes and deletes of chosen keys can be refused.
#include <QString>
#include <map>
#include <set>

#include "zv/platform/plugins.h"

namespace zv::test {

class MemoryStorage final : public SecureStoragePlugin {
 public:
  std::map<QString, QString> entries;
  std::set<QString> refused;  // keys whose write or delete fails

  QCoro::Task<std::optional<QString>> read(QString key) override {
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    // A copy: GCC 12 moves from a co_returned member.
    co_return QString(it->second);
  }

  QCoro::Task<bool> write(QString key, QString value) override {
    if (refused.count(key)) co_return false;
    entries[key] = value;
    co_return true;
  }

  QCoro::Task<bool> remove(QString key) override {
    if (refused.count(key)) co_return false;
    entries.erase(key);
    co_return true;
  }
};

}  // namespace zv::test
