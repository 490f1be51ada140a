#include "net/api.h"

#include <zlib.h>

#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include "base/config.h"
#include "base/lang.h"
#include "base/step_clock.h"
#include "base/work_pool.h"

namespace zv {

// ---- ApiException ----

ApiException::ApiException(QString message, int status, bool signIn)
    : message_(std::move(message)), status_(status), signIn_(signIn), what_(message_.toUtf8()) {}

ApiException ApiException::noConnection() {
  return {zv::tr(QStringLiteral("No connection. Check your internet."),
                 QStringLiteral("Hakuna mtandao. Angalia internet yako.")),
          0};
}

ApiException ApiException::unreadable(int status) {
  ApiException error(zv::tr(QStringLiteral("The server gave an answer that could not be read. Try again."),
                            QStringLiteral("Seva imetoa jibu lisiloweza kusomeka. Jaribu tena.")),
                     status);
  error.unreadAnswer_ = true;
  return error;
}

ApiException ApiException::signInAgain(const std::optional<QString>& error) {
  return {error.value_or(zv::tr(QStringLiteral("Please sign in again."), QStringLiteral("Tafadhali ingia tena."))),
          401, true};
}

ApiException ApiException::failed(const std::optional<QString>& error, int status) {
  return {error.value_or(zv::tr(QStringLiteral("Something went wrong."), QStringLiteral("Kuna tatizo. Jaribu tena."))),
          status};
}

ApiException ApiException::fileGone(int status) {
  return {zv::tr(QStringLiteral("This file is no longer available."), QStringLiteral("Faili hili halipatikani tena.")),
          status};
}

// ---- ZeloApi: the pieces ----

namespace {

// How a request ended on the wire.
enum class Transport {
  Answered,  // an HTTP reply came back whole
  Unsent,    // the connection could not be opened: the server cannot have seen the request
  Lost,      // timed out or broke after the request may have reached the server
  TooLarge,  // the answer was, or said it would be, larger than the call takes: aborted
};

// Replies at least this large are parsed on a worker, away from the UI thread.
constexpr qsizetype kParseOnWorkerFrom = 64 * 1024;
// What sealing adds to media bytes, with room to spare.
constexpr qint64 kSealRoom = 1024;

// A request body that can be read once. Qt sends a request again by itself when a connection closes
// before any answer; with a body that cannot be rewound it fails instead, so no POST goes out twice
// unless this client decides so.
class OneShotBody final : public QIODevice {
 public:
  explicit OneShotBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  qint64 bytesAvailable() const override { return data_.size() - pos_ + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* out, qint64 max) override {
    if (pos_ >= data_.size()) return -1;
    const qint64 n = std::min<qint64>(max, data_.size() - pos_);
    std::memcpy(out, data_.constData() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 pos_ = 0;
};

const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kBytes = QByteArrayLiteral("application/octet-stream");

struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

bool allowedBase(const QUrl& url) {
  if (url.scheme() == QLatin1String("https")) return !url.host().isEmpty();
  if (url.scheme() != QLatin1String("http")) return false;
  if (url.host() == QLatin1String("localhost")) return true;
  const QHostAddress host(url.host());
  return !host.isNull() && host.isLoopback();
}

bool isRedirect(int status) { return status >= 300 && status < 400; }

// A gzip body unpacked, or nothing when it is damaged or would unpack to more than `limit` bytes.
std::optional<QByteArray> gunzip(const QByteArray& packed, qint64 limit) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
  stream.avail_in = static_cast<uInt>(packed.size());
  // The gzip trailer states the unpacked size (modulo 4 GiB): one buffer of that size, when it is
  // within the limit, saves growing it step by step.
  QByteArray out;
  if (packed.size() >= 4) {
    const auto* tail = reinterpret_cast<const unsigned char*>(packed.constData() + packed.size() - 4);
    const qint64 stated = qint64(tail[0]) | qint64(tail[1]) << 8 | qint64(tail[2]) << 16 | qint64(tail[3]) << 24;
    if (stated <= limit) out.reserve(stated + 1);
  }
  int result = Z_OK;
  while (result == Z_OK) {
    const qsizetype used = out.size();
    const qsizetype room = std::min<qint64>(std::max<qsizetype>(out.capacity() - used, std::max<qsizetype>(packed.size() * 4, 64 * 1024)), limit + 1 - used);
    if (room <= 0) break;
    out.resize(used + room);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(room);
    result = inflate(&stream, Z_NO_FLUSH);
    out.resize(used + room - stream.avail_out);
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;  // the body ended early
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END || out.size() > limit) return std::nullopt;
  return out;
}

// The parsed reply, unpacked first when it came gzipped; shared so that the worker's value is handed
// over without a copy.
std::shared_ptr<Json> parseShared(QByteArray body, bool gzipped, qint64 limit) {
  if (gzipped) {
    std::optional<QByteArray> plain = gunzip(body, limit);
    if (!plain) return nullptr;
    body = std::move(*plain);
  }
  std::optional<Json> value = parseJson(body);
  return value ? std::make_shared<Json>(std::move(*value)) : nullptr;
}

bool couldNotConnect(QNetworkReply::NetworkError error, qint64 bodyBytesSent) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return true;
    case QNetworkReply::UnknownNetworkError:  // no route, among others: unsent while no byte went out
      return bodyBytesSent == 0;
    default:
      return false;
  }
}

}  // namespace

struct ZeloApi::State {
  QString base;
  std::optional<QString> token;
  ApiWaits waits;
  ApiLimits limits;
  Client client;
};

struct ZeloApi::Call {
  QString endpoint;
  QString action;
  ApiQuery query;
  QByteArray body;         // POST only
  QByteArray contentType;  // empty for GET
  qint64 limit = 0;        // the largest answer body taken
  bool asIs = false;       // bytes that do not compress: asked for without any content encoding
  bool isPost() const { return !contentType.isEmpty(); }
};

struct ZeloApi::Response {
  Transport transport = Transport::Lost;
  int status = 0;
  QByteArray body;
  QByteArray encoding{};  // the reply's Content-Encoding, lower case; empty when none
};

struct ZeloApi::Answer {
  int status = 0;
  Json reply;
};

ZeloApi::ZeloApi(std::optional<QString> token, QString base) : state_(std::make_shared<State>()) {
  if (!allowedBase(QUrl(base))) throw std::invalid_argument("the server address must be https, or http on loopback");
  state_->base = std::move(base);
  state_->token = std::move(token);
  state_->client = _newClient();
}

ZeloApi::~ZeloApi() = default;

QString ZeloApi::defaultBase() { return withDevPort(QString::fromUtf8(kBaseUrl), qgetenv("ZV_DEV_PORT")); }

QString ZeloApi::withDevPort(const QString& base, const QByteArray& port) {
  QUrl url(base);
  if (url.scheme() != QLatin1String("http") || !allowedBase(url) || port.isEmpty()) return base;
  bool number = false;
  const int value = port.toInt(&number);
  if (!number || value < 1 || value > 65535) return base;
  for (const char c : port)
    if (c < '0' || c > '9') return base;
  url.setPort(value);
  return url.toString(QUrl::StripTrailingSlash);
}
const QString& ZeloApi::base() const { return state_->base; }
QString ZeloApi::language() { return isSwahili() ? QStringLiteral("sw") : QStringLiteral("en"); }
const std::optional<QString>& ZeloApi::token() const { return state_->token; }
void ZeloApi::setWaits(const ApiWaits& waits) { state_->waits = waits; }
void ZeloApi::setLimits(const ApiLimits& limits) { state_->limits = limits; }

bool ZeloApi::onBaseOrigin(const QString& url) const {
  const QUrl base(state_->base);
  const QUrl other(url, QUrl::StrictMode);
  return other.isValid() && other.scheme() == base.scheme() && other.host() == base.host() &&
         other.port(other.scheme() == QLatin1String("https") ? 443 : 80) ==
             base.port(base.scheme() == QLatin1String("https") ? 443 : 80) &&
         other.userInfo().isEmpty();
}

ZeloApi::Call ZeloApi::_call(const char* endpoint, QString action, qint64 limit, ApiQuery query, QByteArray body,
                             QByteArray contentType) {
  return Call{QString::fromLatin1(endpoint), std::move(action), std::move(query), std::move(body),
              std::move(contentType), limit};
}

QByteArray ZeloApi::_uri(const State& state, const Call& call) {
  QByteArray query = "action=" + QUrl::toPercentEncoding(call.action);
  for (const auto& [key, value] : call.query)
    query += '&' + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
  return (state.base + QStringLiteral("/chat/") + call.endpoint).toUtf8() + '?' + query;
}

std::vector<std::pair<QByteArray, QByteArray>> ZeloApi::_headers(const State& state) {
  // The language the app shows as the request leaves: texts the server writes follow a switch at once.
  const QByteArray language = ZeloApi::language().toUtf8();
  std::vector<std::pair<QByteArray, QByteArray>> headers{
      {"Accept", "application/json"}, {"Accept-Language", language}, {"Cookie", "zv_lang=" + language}};
  if (state.token) headers.emplace_back("X-Zelvoran-Token", state.token->toUtf8());
  return headers;
}

QNetworkRequest ZeloApi::_request(const State& state, const Call& call) {
  QNetworkRequest request(QUrl::fromEncoded(_uri(state, call), QUrl::StrictMode));
  for (const auto& [name, value] : _headers(state)) request.setRawHeader(name, value);
  // Replies are asked for gzipped and unpacked here, on a worker: Qt would unpack them on the UI thread.
  // Pictures and sealed bytes gain nothing from gzip and come as they are.
  request.setRawHeader("Accept-Encoding", call.asIs ? "identity" : "gzip");
  // The cookie jar stays out: the one cookie is set above.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // A redirect would carry the token elsewhere: it is an answer like any other, and unreadable.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (call.isPost()) {
    request.setRawHeader("Content-Type", call.contentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, call.body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  }
  return request;
}

ZeloApi::Client ZeloApi::_newClient() {
  Client client(new QNetworkAccessManager(), LaterDeleter{});
  client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  return client;
}

// ---- ZeloApi: sending and reading ----

QCoro::Task<ZeloApi::Response> ZeloApi::_send(Client client, std::shared_ptr<const State> state, Call call,
                                              std::chrono::milliseconds wait) {
  const QNetworkRequest request = _request(*state, call);
  std::unique_ptr<QNetworkReply, LaterDeleter> reply;
  if (call.isPost()) {
    auto* body = new OneShotBody(call.body);
    reply.reset(client->post(request, body));
    body->setParent(reply.get());
  } else {
    reply.reset(client->get(request));
  }
  // The wait is a total wait: the reply is aborted when it runs out.
  QTimer deadline;
  deadline.setSingleShot(true);
  bool timedOut = false;
  bool tooLarge = false;
  qint64 bodyBytesSent = 0;
  QNetworkReply* raw = reply.get();
  QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &timedOut] {
    timedOut = true;
    raw->abort();
  });
  QObject::connect(raw, &QNetworkReply::uploadProgress, &deadline,
                   [&bodyBytesSent](qint64 sent, qint64) { bodyBytesSent = std::max(bodyBytesSent, sent); });
  // The body may be no larger than the call takes: checked against the length the answer states and
  // against the bytes as they come.
  const qint64 limit = call.limit;
  const auto overLimit = [raw, limit, &tooLarge](qint64 bytes) {
    if (bytes <= limit || tooLarge) return;
    tooLarge = true;
    raw->abort();  // may end the awaiting coroutine: nothing is touched after it
  };
  QObject::connect(raw, &QNetworkReply::metaDataChanged, &deadline, [raw, overLimit] {
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) overLimit(length.toLongLong());
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, &deadline,
                   [overLimit](qint64 received, qint64) { overLimit(received); });
  deadline.start(wait);
  co_await raw;
  deadline.stop();

  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (tooLarge) co_return Response{Transport::TooLarge, status.toInt(), {}};
  const QNetworkReply::NetworkError error = raw->error();
  // Network and proxy failures, and a reply that broke off: no usable answer.
  const bool broken = (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
                      error == QNetworkReply::ProtocolFailure;
  if (timedOut || !status.isValid() || broken) {
    const bool unsent = !timedOut && couldNotConnect(error, bodyBytesSent);
    co_return Response{unsent ? Transport::Unsent : Transport::Lost, 0, {}};
  }
  QByteArray body = raw->readAll();
  if (body.size() > call.limit) co_return Response{Transport::TooLarge, status.toInt(), {}};
  QByteArray encoding = raw->rawHeader("Content-Encoding").trimmed().toLower();
  if (encoding == "identity") encoding.clear();
  co_return Response{Transport::Answered, status.toInt(), std::move(body), std::move(encoding)};
}

// Small plain replies are read at once; gzipped and large ones on a worker, which gets the bytes only.
// A gzipped reply may unpack to no more than the call takes.
QCoro::Task<std::optional<Json>> ZeloApi::_parse(QByteArray body, QByteArray encoding, qint64 limit) {
  const bool gzipped = encoding == "gzip";
  if (!gzipped && !encoding.isEmpty()) co_return std::nullopt;  // never asked for
  if (!gzipped && body.size() < kParseOnWorkerFrom) co_return parseJson(body);
  const std::shared_ptr<Json> parsed = co_await QtConcurrent::run(&workPool(), &parseShared, body, gzipped, limit);
  if (!parsed) co_return std::nullopt;
  steps::Timed timed("hand over parse");
  co_return std::optional<Json>(std::move(*parsed));
}

QCoro::Task<ZeloApi::Answer> ZeloApi::_ok(Call call, Response response) {
  if (response.transport == Transport::TooLarge) throw ApiException::unreadable(response.status);
  if (response.transport != Transport::Answered) throw ApiException::noConnection();
  if (countBytes) countBytes(call.action == QLatin1String("upload"), call.body.size() + response.body.size());
  if (isRedirect(response.status)) throw ApiException::unreadable(response.status);
  std::optional<Json> reply = co_await _parse(response.body, response.encoding, call.limit);
  steps::Timed timed("check reply");
  co_return Answer{response.status, _check(response.status, std::move(reply))};
}

Json ZeloApi::_check(int status, std::optional<Json> reply) {
  if (isRedirect(status) || !reply || !reply->is_object()) throw ApiException::unreadable(status);
  if (status == 401 || isTrue(*reply, "signin")) throw ApiException::signInAgain(text(*reply, "error"));
  if (!isTrue(*reply, "success")) throw ApiException::failed(text(*reply, "error"), status);
  return std::move(*reply);
}

Json ZeloApi::readReply(int status, const QByteArray& body) {
  return _check(status, isRedirect(status) ? std::nullopt : parseJson(body));
}

// A get is sent once more after any failure of the connection; a post only when it cannot have
// reached the server, so that nothing is done twice.
QCoro::Task<ZeloApi::Answer> ZeloApi::_twice(std::shared_ptr<const State> state, Call call,
                                             std::optional<std::chrono::milliseconds> wait) {
  const std::chrono::milliseconds limit = wait.value_or(state->waits.call);
  const Response first = co_await _send(state->client, state, call, limit);
  const bool again = first.transport == Transport::Unsent || (first.transport == Transport::Lost && !call.isPost());
  if (!again) co_return co_await _ok(call, first);
  const Response second = co_await _send(state->client, state, call, limit);
  co_return co_await _ok(call, second);
}

QCoro::Task<ZeloApi::Answer> ZeloApi::_once(std::shared_ptr<const State> state, Call call) {
  const Response response = co_await _send(state->client, state, call, state->waits.call);
  co_return co_await _ok(call, response);
}

QCoro::Task<ZeloApi::Answer> ZeloApi::_onNewConnection(std::shared_ptr<const State> state, Call call,
                                                       std::chrono::milliseconds wait) {
  Client client = _newClient();
  const Response response = co_await _send(client, state, call, wait);
  client.reset();
  co_return co_await _ok(call, response);
}

QCoro::Task<Json> ZeloApi::_replyOf(QCoro::Task<Answer> pending) { co_return (co_await pending).reply; }

QCoro::Task<QString> ZeloApi::_mediaId(QCoro::Task<Answer> pending) {
  const Answer answer = co_await pending;
  std::optional<QString> id = text(answer.reply, "id");
  if (!id) throw ApiException::unreadable(answer.status);
  co_return *id;
}

QCoro::Task<std::optional<QByteArray>> ZeloApi::_bytes(std::shared_ptr<const State> state, Call call) {
  const Response response = co_await _send(state->client, state, call, state->waits.small);
  // Bytes asked for as they are and sent packed all the same are not the bytes.
  if (response.transport != Transport::Answered || response.status != 200 || response.body.isEmpty() ||
      !response.encoding.isEmpty())
    co_return std::nullopt;
  co_return response.body;
}

QCoro::Task<QByteArray> ZeloApi::_download(std::shared_ptr<const State> state, Call call) {
  const Response response = co_await _send(state->client, state, call, state->waits.transfer);
  if (response.transport == Transport::TooLarge) throw ApiException::unreadable(response.status);
  if (response.transport != Transport::Answered) throw ApiException::noConnection();
  if (isRedirect(response.status)) throw ApiException::unreadable(response.status);
  if (response.status == 401) throw ApiException::signInAgain();
  if (response.status != 200) throw ApiException::fileGone(response.status);
  if (!response.encoding.isEmpty()) throw ApiException::unreadable(response.status);
  if (countBytes) countBytes(true, response.body.size());
  co_return response.body;
}

// ---- ZeloApi: the operations ----

QCoro::Task<Json> ZeloApi::get(QString action, ApiQuery query) {
  return _replyOf(_twice(state_, _call("api", std::move(action), state_->limits.json, std::move(query))));
}

QCoro::Task<Json> ZeloApi::getLarge(QString action, ApiQuery query) {
  Call call = _call("api", std::move(action), state_->limits.large, std::move(query));
  return _replyOf(_twice(state_, std::move(call), state_->waits.transfer));
}

QCoro::Task<Json> ZeloApi::post(QString action, Json body) {
  return _replyOf(_twice(state_, _call("api", std::move(action), state_->limits.json, {}, dumpJson(body), kJson)));
}

QCoro::Task<Json> ZeloApi::auth(QString action, Json body) {
  Call call = _call("app_auth", std::move(action), state_->limits.json, {}, dumpJson(body), kJson);
  return _replyOf(_onNewConnection(state_, std::move(call), state_->waits.call));
}

QCoro::Task<Json> ZeloApi::version() {
  return _replyOf(_once(state_, _call("app_auth", QStringLiteral("version"), state_->limits.json)));
}

QCoro::Task<Json> ZeloApi::postBytes(QString action, ApiQuery query, QByteArray bytes) {
  Call call = _call("api", std::move(action), state_->limits.json, std::move(query), std::move(bytes), kBytes);
  return _replyOf(_onNewConnection(state_, std::move(call), state_->waits.bytes));
}

QCoro::Task<QString> ZeloApi::upload(QString conversationId, QByteArray bytes) {
  Call call = _call("api", QStringLiteral("upload"), state_->limits.json,
                    {{QStringLiteral("conv"), std::move(conversationId)}}, std::move(bytes), kBytes);
  return _mediaId(_onNewConnection(state_, std::move(call), state_->waits.transfer));
}

QCoro::Task<std::optional<QByteArray>> ZeloApi::getBytes(QString action, ApiQuery query) {
  Call call = _call("api", std::move(action), state_->limits.bytes, std::move(query));
  call.asIs = true;
  return _bytes(state_, std::move(call));
}

QCoro::Task<QByteArray> ZeloApi::download(QString mediaId, qint64 statedSize) {
  const qint64 cap = state_->limits.media;
  const qint64 limit = statedSize > 0 && statedSize < cap - kSealRoom ? statedSize + kSealRoom : cap;
  Call call = _call("api", QStringLiteral("media"), limit, {{QStringLiteral("id"), std::move(mediaId)}});
  call.asIs = true;
  return _download(state_, std::move(call));
}

}  // namespace zv
