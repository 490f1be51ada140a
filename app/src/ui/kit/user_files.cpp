#include "ui/kit/user_files.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

#include "base/lang.h"
#include "net/host_bridge.h"
#include "zv_crypto/worker.h"

namespace zv {
// Named, not anonymous: unity builds put several files into one unit.
namespace user_files_local {

bool writeOnWorker(QString path, QByteArray bytes) {
  QSaveFile file(path);
  // Unbuffered, so a short write shows here: a failed flush inside commit() would not stop the
  // replacement, and the chosen file would become the half written one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw std::runtime_error("the file could not be made: " + file.errorString().toStdString());
  if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
    const std::string why = file.errorString().toStdString();
    file.cancelWriting();
    throw std::runtime_error("the file could not be written: " + why);
  }
  if (!file.commit()) throw std::runtime_error("the file could not be saved: " + file.errorString().toStdString());
  return true;
}

std::optional<QByteArray> readOnWorker(QString path, qint64 limit) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("the file could not be read: " + file.errorString().toStdString());
  if (file.size() > limit) return std::nullopt;
  // Read in pieces with a bound: a file may grow, or report no size (a pipe).
  QByteArray bytes;
  while (!file.atEnd()) {
    const QByteArray piece = file.read(1 << 20);
    if (piece.isEmpty()) break;
    bytes += piece;
    if (bytes.size() > limit) return std::nullopt;
  }
  if (file.error() != QFileDevice::NoError)
    throw std::runtime_error("the file could not be read: " + file.errorString().toStdString());
  return bytes;
}

}  // namespace user_files_local
using namespace user_files_local;

QCoro::Task<bool> _saveFile(QString name, QByteArray bytes) {
  const auto files = hostPlugin<FileSelectionPlugin>();
  if (!files) throw std::runtime_error("no save dialog is available");
  const std::optional<QString> place = co_await files->saveFile(zv::tr("Save", "Hifadhi"), name);
  if (!place || place->isEmpty()) co_return false;
  co_await writeWholeFile(*place, std::move(bytes));
  co_return true;
}

QCoro::Task<> writeWholeFile(QString path, QByteArray bytes) {
  auto writing = startOnWorker(&writeOnWorker, std::move(path), std::move(bytes));
  outcomeValue(co_await writing);
}

QCoro::Task<std::optional<QString>> pickOneFile(QString title) {
  const auto files = hostPlugin<FileSelectionPlugin>();
  if (!files) throw std::runtime_error("no file selection is available");
  const QStringList chosen = co_await files->openFiles(title, {}, false);
  if (chosen.isEmpty() || chosen.first().isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

QCoro::Task<std::optional<QByteArray>> readWholeFile(QString path, qint64 limit) {
  auto reading = startOnWorker(&readOnWorker, std::move(path), limit);
  co_return outcomeValue(co_await reading);
}

}  // namespace zv
