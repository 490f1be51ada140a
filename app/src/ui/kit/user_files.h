#pragma once
// Saving and reading the user's files through the desktop's dialogs, with the disk work on a worker.
#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zv {

// Asks where to save with the desktop's save dialog (the name suggested, any file type) and writes
// the bytes there. False when the user cancelled: nothing is written. The write goes to a temporary
// file beside the chosen one that replaces it only once complete, so a failed write leaves no half
// file; failures of the dialog or the write are thrown.
QCoro::Task<bool> _saveFile(QString name, QByteArray bytes);
// The same write without the dialog, on a worker.
QCoro::Task<> writeWholeFile(QString path, QByteArray bytes);

// Lets the user pick one file of any type; none when nothing was picked.
QCoro::Task<std::optional<QString>> pickOneFile(QString title);
// The bytes of a file, read on a worker; none when it is larger than `limit`. Throws when it cannot
// be read.
QCoro::Task<std::optional<QByteArray>> readWholeFile(QString path, qint64 limit);

}  // namespace zv
