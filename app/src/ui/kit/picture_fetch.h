#pragma once
// Fetching a picture's bytes from an address: no redirect is followed, the bytes come as they are
// (pictures do not compress), and the fetch ends at a size limit and a time limit.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zv {

// The bytes, or empty on any failure, a status other than 200, more than `largest` bytes or no
// answer within `wait`. The token goes along only when given: callers decide whether the address is
// the server's own.
QCoro::Task<QByteArray> fetchPictureBytes(QUrl url, std::optional<QString> token, qint64 largest,
                                          std::chrono::milliseconds wait);

}  // namespace zv
