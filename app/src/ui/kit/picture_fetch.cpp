/*
 * One GET runs as a coroutine, with two signal connections that can abort it while the caller
 * waits. A finished, failed or aborted reply resumes at the same await, and the checks after it
 * turn anything but a 200 within the limit into an empty array.
 */
#include "ui/kit/picture_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

namespace zv {
namespace {

struct ReplyLaterDeleter {
  // The coroutine can resume from inside the reply's own finished signal, so the reply is left for
  // the event loop to delete.
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

}  // namespace

QCoro::Task<QByteArray> fetchPictureBytes(QUrl url, std::optional<QString> token, qint64 largest,
                                          std::chrono::milliseconds wait) {
  static auto* manager = new QNetworkAccessManager;  // outlives every request
  QNetworkRequest request{url};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("Accept-Encoding", "identity");
  if (token && !token->isEmpty()) request.setRawHeader("X-Zelvoran-Token", token->toUtf8());
  std::unique_ptr<QNetworkReply, ReplyLaterDeleter> reply(manager->get(request));
  QNetworkReply* raw = reply.get();
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, raw, &QNetworkReply::abort);
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, largest](qint64 received, qint64) {
    // Stops an oversized body while it is still arriving; exactly `largest` bytes pass.
    if (received > largest) raw->abort();
  });
  deadline.start(wait);
  co_await raw;
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (raw->error() != QNetworkReply::NoError || status != 200) co_return QByteArray();
  QByteArray bytes = raw->readAll();
  if (bytes.size() > largest) co_return QByteArray();
  co_return bytes;
}

}  // namespace zv
