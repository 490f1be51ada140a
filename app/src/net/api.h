#pragma once
// ZeloApi: the one road from the app to the server. ApiException: every failed server call.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "net/json.h"

class QNetworkAccessManager;
class QNetworkRequest;

namespace zv {

// A failed server call: the text to show (in the language current when it was made), the HTTP
// status (0 = no usable connection) and whether the user must sign in again.
class ApiException : public std::exception {
 public:
  // The status of a refusal made on this device before any request; 0 stays "no connection".
  static constexpr int kRefusedHere = -1;

  ApiException(QString message, int status, bool signIn = false);

  // "No connection. Check your internet.", status 0.
  static ApiException noConnection();
  // "The server gave an answer that could not be read. Try again."
  static ApiException unreadable(int status);
  // The server's error text, else "Please sign in again."; status 401, signIn.
  static ApiException signInAgain(const std::optional<QString>& error = std::nullopt);
  // The server's error text, else "Something went wrong.".
  static ApiException failed(const std::optional<QString>& error, int status);
  // "This file is no longer available."
  static ApiException fileGone(int status);

  const QString& message() const noexcept { return message_; }
  int status() const noexcept { return status_; }
  bool signIn() const noexcept { return signIn_; }
  // An answer came but could not be read (made by unreadable()).
  bool unreadAnswer() const noexcept { return unreadAnswer_; }
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString message_;
  int status_;
  bool signIn_;
  bool unreadAnswer_ = false;
  QByteArray what_;
};

// Query entries after `action`, sent in this order.
using ApiQuery = std::vector<std::pair<QString, QString>>;

// The longest total waits of the operations.
struct ApiWaits {
  std::chrono::milliseconds call{30000};      // get, post, auth, version
  std::chrono::milliseconds bytes{120000};    // postBytes
  std::chrono::milliseconds transfer{300000}; // upload, download
  std::chrono::milliseconds small{10000};     // getBytes
};

// The largest bodies taken from the server; a reply that says or turns out to be larger is aborted
// and counts as unreadable.
struct ApiLimits {
  qint64 json = 8 * 1024 * 1024;    // replies of get, post, auth, version, postBytes, upload
  qint64 bytes = 16 * 1024 * 1024;  // getBytes
  qint64 media = 64 * 1024 * 1024;  // download, whatever the payload states
  qint64 large = 192 * 1024 * 1024; // getLarge: lists that carry their photos inline
};

// The server client. Operations may outlive the object: each keeps what it needs alive. Redirects are
// never followed (an answer 3xx is unreadable), so the token goes to the base origin only.
class ZeloApi {
 public:
  // `base` is the server's origin without a trailing slash; plain http is refused (std::invalid_argument)
  // for any host but loopback.
  explicit ZeloApi(std::optional<QString> token = std::nullopt, QString base = defaultBase());
  ~ZeloApi();
  ZeloApi(const ZeloApi&) = delete;
  ZeloApi& operator=(const ZeloApi&) = delete;

  // The build's origin; a local build (plain http on loopback) takes the port from ZV_DEV_PORT when set.
  static QString defaultBase();
  // `base` with the port `port` when base is plain http on loopback and port is a valid port number;
  // else `base` unchanged. An https origin never moves.
  static QString withDevPort(const QString& base, const QByteArray& port);

  const QString& base() const;
  // The language a request made now is sent in: the one the app shows ("sw" or "en").
  static QString language();
  const std::optional<QString>& token() const;
  void setWaits(const ApiWaits& waits);
  void setLimits(const ApiLimits& limits);
  // Whether the address is on the base origin (scheme, host and port): the only place the token goes.
  bool onBaseOrigin(const QString& url) const;

  // Signed-in actions on "api"; get and post are sent once more when the connection failed.
  QCoro::Task<Json> get(QString action, ApiQuery query = {});
  QCoro::Task<Json> post(QString action, Json body);
  // A get whose reply carries photos inline (the full status list): taken up to the large limit,
  // with the transfer wait.
  QCoro::Task<Json> getLarge(QString action, ApiQuery query = {});
  // Signing in on "app_auth", on a connection of its own; never repeated.
  QCoro::Task<Json> auth(QString action, Json body);
  QCoro::Task<Json> version();
  QCoro::Task<Json> postBytes(QString action, ApiQuery query, QByteArray bytes);
  // The server's media id of the uploaded bytes.
  QCoro::Task<QString> upload(QString conversationId, QByteArray bytes);
  // The body of a 200 reply; nullopt for anything else. Never fails and counts no data use.
  QCoro::Task<std::optional<QByteArray>> getBytes(QString action, ApiQuery query = {});
  // `statedSize`: the plain size the message gives, when it gives one (0: unknown); the download may
  // then be that large and a little more for the seal, within the media limit.
  QCoro::Task<QByteArray> download(QString mediaId, qint64 statedSize = 0);

  // The reply map of an answer to a signed-in or sign-in action, read as every call reads it (an
  // ApiException otherwise). Large bodies are read on a worker by the calls themselves.
  static Json readReply(int status, const QByteArray& body);

  // Data-use hook: (media, bytes). Unset until the month's counters are loaded.
  static inline std::function<void(bool media, qint64 bytes)> countBytes;

 private:
  struct State;
  struct Call;
  struct Response;
  struct Answer;
  using Client = std::shared_ptr<QNetworkAccessManager>;

  static Call _call(const char* endpoint, QString action, qint64 limit, ApiQuery query = {}, QByteArray body = {},
                    QByteArray contentType = {});
  static QByteArray _uri(const State& state, const Call& call);
  static std::vector<std::pair<QByteArray, QByteArray>> _headers(const State& state);
  static QNetworkRequest _request(const State& state, const Call& call);
  static Client _newClient();
  static QCoro::Task<Response> _send(Client client, std::shared_ptr<const State> state, Call call,
                                     std::chrono::milliseconds wait);
  static QCoro::Task<std::optional<Json>> _parse(QByteArray body, QByteArray encoding, qint64 limit);
  static Json _check(int status, std::optional<Json> reply);
  static QCoro::Task<Answer> _ok(Call call, Response response);
  static QCoro::Task<Answer> _twice(std::shared_ptr<const State> state, Call call,
                                    std::optional<std::chrono::milliseconds> wait = std::nullopt);
  static QCoro::Task<Answer> _once(std::shared_ptr<const State> state, Call call);
  static QCoro::Task<Answer> _onNewConnection(std::shared_ptr<const State> state, Call call,
                                              std::chrono::milliseconds wait);
  static QCoro::Task<Json> _replyOf(QCoro::Task<Answer> pending);
  static QCoro::Task<QString> _mediaId(QCoro::Task<Answer> pending);
  static QCoro::Task<std::optional<QByteArray>> _bytes(std::shared_ptr<const State> state, Call call);
  static QCoro::Task<QByteArray> _download(std::shared_ptr<const State> state, Call call);

  std::shared_ptr<State> state_;
};

}  // namespace zv
