// ZeloApi against the in-process fake server on 127.0.0.1.
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/api.h"
#include "dev_server.h"
#include "base/lang.h"
#include "qt_print.h"
#include "wait.h"

namespace zv {
namespace {

using dev::Control;
using dev::Reply;
using test::failureOf;
using test::wait;
using test::waitUntil;
using namespace std::chrono_literals;

constexpr char kProbeReply[] = R"({"success":true,"n":1})";

Reply raw(int status, std::string body, std::string contentType = "application/json") {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = std::move(contentType);
  return reply;
}

// One operation of the client, run to its end: the failure, or nullopt on success.
struct Operation {
  const char* name;
  const char* endpoint;
  const char* action;
  std::function<std::optional<ApiException>(ZeloApi&)> run;
};

const Operation kGet{"get", "api", "probe", [](ZeloApi& api) { return failureOf<ApiException>(api.get("probe")); }};
const Operation kPost{"post", "api", "probe",
                      [](ZeloApi& api) { return failureOf<ApiException>(api.post("probe", Json{{"pay", 500}})); }};
const Operation kAuth{"auth", "app_auth", "probe",
                      [](ZeloApi& api) { return failureOf<ApiException>(api.auth("probe", Json::object())); }};
const Operation kVersion{"version", "app_auth", "version",
                         [](ZeloApi& api) { return failureOf<ApiException>(api.version()); }};
const Operation kPostBytes{"postBytes", "api", "probe", [](ZeloApi& api) {
                             return failureOf<ApiException>(api.postBytes("probe", {}, QByteArray("\x01\x02", 2)));
                           }};
const Operation kUpload{"upload", "api", "upload",
                        [](ZeloApi& api) { return failureOf<ApiException>(api.upload("c1", "sealed")); }};
const Operation kDownload{"download", "api", "media",
                          [](ZeloApi& api) { return failureOf<ApiException>(api.download("m1")); }};

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");
    ZeloApi::countBytes = nullptr;
    server.addSession("tok-1", "u1");
    server.handle("api", "probe", [](const dev::Request&) { return raw(200, kProbeReply); });
    server.handle("app_auth", "probe", [](const dev::Request&) { return raw(200, kProbeReply); });
    server.handle("api", "upload", [](const dev::Request&) { return raw(200, R"({"success":true,"id":"m1"})"); });
    server.handle("api", "media", [](const dev::Request&) { return raw(200, "BYTES", "application/octet-stream"); });
    ASSERT_GT(server.start(), 0);
  }

  void TearDown() override {
    ZeloApi::countBytes = nullptr;
    appLanguage().setValue("sw");
  }

  std::unique_ptr<ZeloApi> client(std::optional<QString> token = QStringLiteral("tok-1")) {
    return std::make_unique<ZeloApi>(token, QString::fromStdString(server.baseUrl()));
  }

  // A client whose every wait is `wait`, for requests that are meant to time out.
  std::unique_ptr<ZeloApi> impatientClient(std::chrono::milliseconds wait = 250ms,
                                            const QString& token = QStringLiteral("tok-1")) {
    auto api = client(token);
    api->setWaits({wait, wait, wait, wait});
    return api;
  }

  dev::Request lastRequest() {
    const auto requests = server.requests();
    return requests.empty() ? dev::Request{} : requests.back();
  }

  dev::DevServer server;
};

TEST_F(ApiTest, BuildsTheAddressAndHeadersOfEveryOperation) {
  auto api = client();
  struct Case {
    std::function<void()> send;
    std::string method, target, contentType, body;
    bool asIs = false;  // bytes asked for without gzip
  };
  const std::vector<Case> cases = {
      {[&] { wait(api->get("probe", {{"after", "1"}, {"q", "a b&c=d+e/ü"}})); }, "GET",
       "/chat/api?action=probe&after=1&q=a%20b%26c%3Dd%2Be%2F%C3%BC", "", ""},
      {[&] { wait(api->post("probe", Json{{"b", 1}, {"a", "ñ"}})); }, "POST", "/chat/api?action=probe",
       "application/json", "{\"b\":1,\"a\":\"\xC3\xB1\"}"},
      {[&] { wait(api->auth("probe", Json{{"phone", "255700"}})); }, "POST", "/chat/app_auth?action=probe",
       "application/json", R"({"phone":"255700"})"},
      {[&] { wait(api->version()); }, "GET", "/chat/app_auth?action=version", "", ""},
      {[&] { wait(api->postBytes("probe", {{"conv", "c1"}}, QByteArray("\0\xFF", 2))); }, "POST",
       "/chat/api?action=probe&conv=c1", "application/octet-stream", std::string("\0\xFF", 2)},
      {[&] { wait(api->upload("c 1", "sealed")); }, "POST", "/chat/api?action=upload&conv=c%201",
       "application/octet-stream", "sealed"},
      {[&] { wait(api->download("m/1")); }, "GET", "/chat/api?action=media&id=m%2F1", "", "", true},
      {[&] { wait(api->getBytes("probe")); }, "GET", "/chat/api?action=probe", "", "", true},
  };
  for (const Case& c : cases) {
    c.send();
    dev::Request request = lastRequest();
    SCOPED_TRACE(c.target);
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.headers["content-type"], c.contentType);
    EXPECT_EQ(request.headers["accept"], "application/json");
    EXPECT_EQ(request.headers["accept-language"], "en");
    EXPECT_EQ(request.headers["cookie"], "zv_lang=en");
    EXPECT_EQ(request.headers["x-zelvoran-token"], "tok-1");
    if (c.asIs) {
      EXPECT_EQ(request.headers["accept-encoding"], "identity");
    } else {
      EXPECT_NE(request.headers["accept-encoding"].find("gzip"), std::string::npos);
    }
  }
}

TEST_F(ApiTest, WithoutATokenTheTokenHeaderIsLeftOut) {
  auto api = client(std::nullopt);
  wait(api->version());
  EXPECT_EQ(lastRequest().headers.count("x-zelvoran-token"), 0u);
  // The server refuses signed-in actions without a session.
  const auto failure = failureOf<ApiException>(api->get("probe"));
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->signIn());
  EXPECT_EQ(failure->status(), 401);
  EXPECT_EQ(lastRequest().headers.count("x-zelvoran-token"), 0u);
}

TEST_F(ApiTest, EachRequestSpeaksTheLanguageTheAppShowsThen) {
  auto api = client();
  wait(api->version());
  EXPECT_EQ(lastRequest().headers["accept-language"], "en");
  // Switched while the client lives: the next request, and its failure, are in the new language.
  appLanguage().setValue("sw");
  server.control("api", "probe", Control::answer(200, "{}"));
  const auto failure = failureOf<ApiException>(api->get("probe"));
  EXPECT_EQ(lastRequest().headers["accept-language"], "sw");
  EXPECT_EQ(lastRequest().headers["cookie"], "zv_lang=sw");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), "Kuna tatizo. Jaribu tena.");
}

TEST_F(ApiTest, SendsNoCookieButItsOwn) {
  server.handle("api", "cookie", [](const dev::Request&) {
    Reply reply = Reply::ok();
    reply.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    return reply;
  });
  auto api = client();
  wait(api->get("cookie"));
  wait(api->get("cookie"));
  EXPECT_EQ(lastRequest().headers["cookie"], "zv_lang=en");
}

TEST_F(ApiTest, ReadsTheReplyEnvelope) {
  const QString unreadable = "The server gave an answer that could not be read. Try again.";
  struct Case {
    int status;
    std::string body;
    QString message;  // empty: the call succeeds
    int wantStatus;
    bool signIn;
  };
  const std::vector<Case> cases = {
      {401, "<html>Unauthorized</html>", unreadable, 401, false},  // read before the status counts
      {200, R"({"success":true,"signin":true})", "Please sign in again.", 401, true},
      {401, R"({"success":true})", "Please sign in again.", 401, true},
      {401, R"({"error":"Signed out elsewhere"})", "Signed out elsewhere", 401, true},
      {403, R"({"signin":true,"error":"Account closed"})", "Account closed", 401, true},
      {200, R"({"success":"true"})", "Something went wrong.", 200, false},
      {200, R"({"success":1})", "Something went wrong.", 200, false},
      {200, R"({"success":false,"error":"Not allowed"})", "Not allowed", 200, false},
      {500, R"({"success":false,"error":"Busy"})", "Busy", 500, false},
      {500, R"({"success":true})", "", 500, false},
      {200, "[1,2]", unreadable, 200, false},
      {200, "7", unreadable, 200, false},
      {200, "null", unreadable, 200, false},
      {200, "", unreadable, 200, false},
      {200, "{\"error\":\"\xFF\"}", unreadable, 200, false},
      {404, "Not Found", unreadable, 404, false},
  };
  auto api = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    server.clearRequests();
    server.control("api", "probe", Control::answer(c.status, c.body));
    const auto failure = failureOf<ApiException>(api->get("probe"));
    EXPECT_EQ(server.count("api", "probe"), 1);  // an answer is never asked for again
    if (c.message.isEmpty()) {
      EXPECT_FALSE(failure);
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), c.message);
    EXPECT_EQ(failure->status(), c.wantStatus);
    EXPECT_EQ(failure->signIn(), c.signIn);
  }
}

TEST_F(ApiTest, GivesTheReplyMap) {
  server.handle("api", "echo", [](const dev::Request& request) {
    return Reply::ok({{"got", Json::parse(request.body)}, {"user", request.user}});
  });
  auto api = client();
  const Json reply = wait(api->post("echo", Json{{"text", QStringLiteral("Habari")}}));
  EXPECT_EQ(reply.dump(), R"({"success":true,"got":{"text":"Habari"},"user":"u1"})");
  EXPECT_EQ(wait(api->upload("c1", "x")), "m1");
}

TEST_F(ApiTest, FailureTextsInBothLanguages) {
  struct Case {
    std::function<ApiException()> make;
    QString english, swahili;
    int status;
    bool signIn;
  };
  const std::vector<Case> cases = {
      {[] { return ApiException::noConnection(); }, "No connection. Check your internet.",
       "Hakuna mtandao. Angalia internet yako.", 0, false},
      {[] { return ApiException::unreadable(502); }, "The server gave an answer that could not be read. Try again.",
       "Seva imetoa jibu lisiloweza kusomeka. Jaribu tena.", 502, false},
      {[] { return ApiException::signInAgain(); }, "Please sign in again.", "Tafadhali ingia tena.", 401, true},
      {[] { return ApiException::failed(std::nullopt, 200); }, "Something went wrong.", "Kuna tatizo. Jaribu tena.",
       200, false},
      {[] { return ApiException::fileGone(404); }, "This file is no longer available.", "Faili hili halipatikani tena.",
       404, false},
  };
  for (const Case& c : cases) {
    appLanguage().setValue("en");
    const ApiException english = c.make();
    appLanguage().setValue("sw");
    const ApiException swahili = c.make();
    EXPECT_EQ(english.message(), c.english);
    EXPECT_EQ(swahili.message(), c.swahili);
    EXPECT_STREQ(english.what(), c.english.toUtf8().constData());
    EXPECT_EQ(swahili.status(), c.status);
    EXPECT_EQ(swahili.signIn(), c.signIn);
  }
}

TEST_F(ApiTest, RetriesOnlyWhereNothingCanHappenTwice) {
  const Control timeout = Control::delayed(2s);
  const Control dropAfter = Control::dropped(Control::Drop::AfterReading);
  const Control dropBefore = Control::dropped(Control::Drop::BeforeReading);
  const Control busy = Control::answer(500, R"({"success":false,"error":"Busy"})");
  struct Case {
    Operation op;
    Control control;
    int arrivals;
    int status;
  };
  const std::vector<Case> cases = {
      {kGet, timeout, 2, 0},     {kPost, timeout, 1, 0},     {kPost, dropAfter, 1, 0},
      {kPost, dropBefore, 1, 0}, {kGet, busy, 1, 500},       {kPost, busy, 1, 500},
      {kAuth, timeout, 1, 0},    {kAuth, dropAfter, 1, 0},   {kVersion, timeout, 1, 0},
      {kPostBytes, timeout, 1, 0}, {kPostBytes, dropAfter, 1, 0}, {kUpload, timeout, 1, 0},
      {kDownload, timeout, 1, 0},
  };
  // A busy machine may read a request only after its client gave up on it: each case has a session of
  // its own and counts only the requests that came with its token.
  const auto arrivals = [this](const Operation& op, const std::string& token) {
    const auto requests = server.requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const dev::Request& request) {
      return request.token == token && request.endpoint == op.endpoint && request.action == op.action;
    }));
  };
  std::vector<std::string> tokens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op.name);
    const std::string token = "tok-case-" + std::to_string(tokens.size());
    tokens.push_back(token);
    server.addSession(token, "u1");
    // Only the cases that are meant to time out are impatient: on a busy machine the server's own answer
    // may take longer than a quarter second.
    auto api = impatientClient(c.status == 0 ? 250ms : 20s, QString::fromStdString(token));
    server.control(c.op.endpoint, c.op.action, c.control);
    const auto failure = c.op.run(*api);
    EXPECT_TRUE(waitUntil([&] { return arrivals(c.op, token) >= c.arrivals; }, test::kWaitDeadline));
    server.clearControls();
    EXPECT_EQ(arrivals(c.op, token), c.arrivals);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status(), c.status);
    if (c.status == 0) {
      EXPECT_EQ(failure->message(), "No connection. Check your internet.");
    }
  }
  // No case sent more later on.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(arrivals(cases[i].op, tokens[i]), cases[i].arrivals) << cases[i].op.name;
}

TEST_F(ApiTest, TheSecondTryOfAGetIsFinal) {
  auto api = impatientClient(500ms);
  server.control("api", "probe", Control::delayed(2s, 1));
  EXPECT_EQ(wait(api->get("probe")).dump(), kProbeReply);
  EXPECT_EQ(server.count("api", "probe"), 2);
  // A dropped connection is no failure either when the request can be sent again.
  server.control("api", "probe", Control::dropped(Control::Drop::BeforeReading, 1));
  EXPECT_EQ(wait(api->get("probe")).dump(), kProbeReply);
}

// A TLS server that answers in plain text: no connection gets as far as a request.
class BrokenTlsServer {
 public:
  BrokenTlsServer() {
    listener_.listen(QHostAddress::LocalHost);
    QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        ++connections;
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(listener_.serverPort()); }
  int connections = 0;

 private:
  QTcpServer listener_;
};

TEST_F(ApiTest, SendsAgainWhatCouldNotReachTheServer) {
  const std::vector<std::pair<Operation, int>> cases = {
      {kGet, 2}, {kPost, 2}, {kAuth, 1}, {kVersion, 1}, {kPostBytes, 1}, {kUpload, 1}, {kDownload, 1}};
  BrokenTlsServer tls;
  ZeloApi api(QStringLiteral("tok-1"), tls.base());
  for (const auto& [op, connections] : cases) {
    SCOPED_TRACE(op.name);
    tls.connections = 0;
    const auto failure = op.run(api);
    EXPECT_EQ(tls.connections, connections);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status(), 0);
  }
}

TEST_F(ApiTest, ConnectionRefusedIsNoConnection) {
  appLanguage().setValue("sw");
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
  closed.close();
  ZeloApi api(std::nullopt, base);
  const auto failure = failureOf<ApiException>(api.post("probe", Json::object()));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status(), 0);
  EXPECT_FALSE(failure->signIn());
  EXPECT_EQ(failure->message(), "Hakuna mtandao. Angalia internet yako.");
}

TEST_F(ApiTest, GetBytesNeverFails) {
  struct Case {
    Control control;
    std::optional<QByteArray> bytes;
  };
  const std::vector<Case> cases = {
      {Control::answer(200, "abc"), QByteArray("abc")},
      {Control::answer(200, ""), std::nullopt},
      {Control::answer(404, "abc"), std::nullopt},
      {Control::answer(401, R"({"signin":true})"), std::nullopt},
      {Control::delayed(2s), std::nullopt},
  };
  std::vector<qint64> counted;
  ZeloApi::countBytes = [&](bool, qint64 bytes) { counted.push_back(bytes); };
  auto api = impatientClient();
  for (const Case& c : cases) {
    server.control("api", "probe", c.control);
    EXPECT_EQ(wait(api->getBytes("probe")), c.bytes);
  }
  EXPECT_TRUE(counted.empty());
}

TEST_F(ApiTest, DownloadFailures) {
  struct Case {
    Control control;
    QString message;
    int status;
    bool signIn;
  };
  const std::vector<Case> cases = {
      {Control::answer(401, R"({"error":"Gone away"})"), "Please sign in again.", 401, true},
      {Control::answer(404, "{}"), "This file is no longer available.", 404, false},
      {Control::answer(500, ""), "This file is no longer available.", 500, false},
      {Control::delayed(2s), "No connection. Check your internet.", 0, false},
  };
  auto api = impatientClient();
  EXPECT_EQ(wait(api->download("m1")), QByteArray("BYTES"));
  for (const Case& c : cases) {
    server.control("api", "media", c.control);
    const auto failure = failureOf<ApiException>(api->download("m1"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), c.message);
    EXPECT_EQ(failure->status(), c.status);
    EXPECT_EQ(failure->signIn(), c.signIn);
  }
}

TEST_F(ApiTest, AnUploadWithoutAnIdIsUnreadable) {
  auto api = client();
  for (const char* body : {R"({"success":true})", R"({"success":true,"id":7})"}) {
    server.control("api", "upload", Control::answer(200, body));
    const auto failure = failureOf<ApiException>(api->upload("c1", "x"));
    ASSERT_TRUE(failure) << body;
    EXPECT_EQ(failure->message(), "The server gave an answer that could not be read. Try again.");
    EXPECT_EQ(failure->status(), 200);
  }
}

TEST_F(ApiTest, CountsDataUse) {
  auto api = client();
  wait(api->get("probe"));  // before the counters are loaded: not counted
  std::vector<std::pair<bool, qint64>> counted;
  ZeloApi::countBytes = [&](bool media, qint64 bytes) { counted.emplace_back(media, bytes); };
  const qint64 probe = std::string(kProbeReply).size();
  const qint64 uploaded = std::string(R"({"success":true,"id":"m1"})").size();

  wait(api->get("probe"));
  wait(api->post("probe", Json{{"a", 1}}));  // {"a":1}
  wait(api->postBytes("probe", {}, "1234"));
  wait(api->upload("c1", "123456"));
  wait(api->download("m1"));
  wait(api->getBytes("probe"));
  server.control("api", "probe", Control::answer(400, R"({"success":false})"));
  EXPECT_TRUE(failureOf<ApiException>(api->get("probe")));
  server.control("api", "media", Control::answer(404, "gone"));
  EXPECT_TRUE(failureOf<ApiException>(api->download("m1")));

  const std::vector<std::pair<bool, qint64>> expected = {
      {false, probe}, {false, 7 + probe}, {false, 4 + probe}, {true, 6 + uploaded}, {true, 5}, {false, 17}};
  EXPECT_EQ(counted, expected);
}

TEST_F(ApiTest, OperationsOutliveTheClient) {
  server.control("api", "probe", Control::delayed(100ms));
  auto api = client();
  QCoro::Task<Json> pending = api->get("probe");
  api.reset();
  EXPECT_EQ(wait(std::move(pending)).dump(), kProbeReply);
}

// A second origin on loopback: whatever reaches it was carried off by a redirect.
TEST_F(ApiTest, RedirectsAreNeverFollowedAndAreUnreadable) {
  dev::DevServer elsewhere;
  elsewhere.handle("api", "probe", [](const dev::Request&) { return raw(200, kProbeReply); });
  ASSERT_GT(elsewhere.start(), 0);
  const Operation kGetBytes{"getBytes", "api", "probe", [](ZeloApi& api) -> std::optional<ApiException> {
                              if (wait(api.getBytes("probe"))) return ApiException::failed(QString("bytes"), 200);
                              return ApiException::unreadable(302);
                            }};
  for (const int status : {301, 302, 303, 307, 308}) {
    for (const Operation& op : {kGet, kPost, kAuth, kVersion, kPostBytes, kUpload, kDownload, kGetBytes}) {
      SCOPED_TRACE(std::string(op.name) + " " + std::to_string(status));
      const std::string target = elsewhere.baseUrl() + "/chat/" + op.endpoint + "?action=" + op.action;
      server.handle(op.endpoint, op.action, [status, target](const dev::Request&) {
        Reply reply = raw(status, kProbeReply);
        reply.headers.emplace_back("Location", target);
        return reply;
      });
      server.clearRequests();
      auto api = client();
      const auto failure = op.run(*api);
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->message(), "The server gave an answer that could not be read. Try again.");
      EXPECT_EQ(server.requests().size(), 1u);  // an answer, never asked for again
    }
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A server that answers with a body of `size` bytes and no stated length, ended by closing.
class UnmeasuredServer {
 public:
  explicit UnmeasuredServer(qint64 size) : size_(size) {
    listener_.listen(QHostAddress::LocalHost);
    QObject::connect(&listener_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool()) return;
          socket->setProperty("answered", true);
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
          socket->write(QByteArray(size_, 'x'));
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(listener_.serverPort()); }

 private:
  qint64 size_;
  QTcpServer listener_;
};

TEST_F(ApiTest, AnswersLargerThanTheCallTakesAreAborted) {
  const ApiLimits limits{1000, 2000, 4000, 1500};
  const QString unreadable = "The server gave an answer that could not be read. Try again.";
  const std::string bigJson = R"({"success":true,"pad":")" + std::string(1200, 'a') + "\"}";
  struct Case {
    const char* name;
    std::function<void()> answer;
    std::function<std::optional<QString>(ZeloApi&)> run;  // the failure's text, or nullopt
    std::optional<QString> failure;
  };
  const auto onGet = [](ZeloApi& api) -> std::optional<QString> {
    const auto failure = failureOf<ApiException>(api.get("probe"));
    return failure ? std::optional(failure->message()) : std::nullopt;
  };
  const auto onLargeGet = [](ZeloApi& api) -> std::optional<QString> {
    const auto failure = failureOf<ApiException>(api.getLarge("probe"));
    return failure ? std::optional(failure->message()) : std::nullopt;
  };
  const auto onDownload = [](qint64 stated) {
    return [stated](ZeloApi& api) -> std::optional<QString> {
      const auto failure = failureOf<ApiException>(api.download("m1", stated));
      return failure ? std::optional(failure->message()) : std::nullopt;
    };
  };
  const auto media = [this](qint64 size) {
    return [this, size] {
      server.control("api", "media", Control::answer(200, std::string(static_cast<size_t>(size), 'm')));
    };
  };
  const std::vector<Case> cases = {
      {"json within", [&] { server.control("api", "probe", Control::answer(200, kProbeReply)); }, onGet, std::nullopt},
      {"json beyond", [&] { server.control("api", "probe", Control::answer(200, bigJson)); }, onGet, unreadable},
      {"large json within", [&] { server.control("api", "probe", Control::answer(200, bigJson)); }, onLargeGet,
       std::nullopt},
      {"large json beyond",
       [&] { server.control("api", "probe", Control::answer(200, bigJson + std::string(400, ' '))); }, onLargeGet,
       unreadable},
      {"media as stated", media(3000), onDownload(2990), std::nullopt},
      {"media beyond its stated size", media(3000), onDownload(100), unreadable},
      {"media within the cap, size unstated", media(4000), onDownload(0), std::nullopt},
      {"media beyond the cap", media(4001), onDownload(0), unreadable},
      {"media beyond the cap, stated larger", media(4001), onDownload(1000000), unreadable},
  };
  auto api = client();
  api->setLimits(limits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    c.answer();
    EXPECT_EQ(c.run(*api), c.failure);
    EXPECT_EQ(server.requests().size(), 1u);
  }
  server.control("api", "probe", Control::answer(200, std::string(2001, 'b')));
  EXPECT_EQ(wait(api->getBytes("probe")), std::nullopt);
  server.control("api", "probe", Control::answer(200, std::string(2000, 'b')));
  EXPECT_EQ(wait(api->getBytes("probe")), QByteArray(2000, 'b'));

  // Without a stated length the bytes are counted as they come.
  UnmeasuredServer unmeasured(5 * 1024 * 1024);
  ZeloApi far(QStringLiteral("tok-1"), unmeasured.base());
  far.setLimits(limits);
  const auto failure = failureOf<ApiException>(far.download("m1"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), unreadable);
  EXPECT_EQ(wait(far.getBytes("probe")), std::nullopt);
}

TEST_F(ApiTest, HostileRepliesAreUnreadable) {
  const QString unreadable = "The server gave an answer that could not be read. Try again.";
  const std::string deep = R"({"success":true,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string deepOpen = R"({"success":true,"x":)" + std::string(1000000, '[');
  auto api = client();
  for (const std::string& body : {deep, deepOpen}) {
    server.control("api", "probe", Control::answer(200, body));
    const auto failure = failureOf<ApiException>(api->get("probe"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), unreadable);
  }
  // A large reply is read whole (on a worker) and keeps its member order.
  Json big{{"success", true}, {"z", 1}, {"list", Json::array()}};
  for (int i = 0; i < 20000; ++i) big["list"].push_back({{"id", i}, {"name", "jina"}});
  ASSERT_GT(big.dump().size(), 256u * 1024);
  server.control("api", "probe", Control::answer(200, big.dump()));
  EXPECT_EQ(wait(api->get("probe")), big);
}

std::string gzipOf(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Replies come gzipped from the server (asked for, unpacked off the UI thread) or plain; a packed reply
// that is damaged, cut short, unpacks past the call's limit or uses an encoding never asked for is
// unreadable.
TEST_F(ApiTest, GzippedRepliesAreUnpackedWithinTheCallsLimit) {
  const QString unreadable = "The server gave an answer that could not be read. Try again.";
  const std::string reply = R"({"success":true,"n":1})";
  const std::string packed = gzipOf(reply);
  std::string damaged = packed;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  // Two megabytes of blanks pack into a few kilobytes: more than the 100 KB this call takes.
  const std::string bomb = gzipOf(R"({"success":true,"x":")" + std::string(2 * 1024 * 1024, ' ') + "\"}");
  struct Case {
    const char* what;
    std::string body;
    const char* encoding;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"gzip", packed, "gzip", true},
      {"gzip in capitals", packed, "GZIP", true},
      {"plain", reply, "", true},
      {"identity", reply, "identity", true},
      {"damaged", damaged, "gzip", false},
      {"cut short", packed.substr(0, packed.size() - 6), "gzip", false},
      {"unpacks past the limit", bomb, "gzip", false},
      {"never asked for", packed, "br", false},
  };
  auto api = client();
  api->setLimits({100 * 1024, 100 * 1024, 100 * 1024});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.body.size(), 100u * 1024);
    server.handle("api", "probe", [&c](const dev::Request&) {
      // A type the fake server does not pack again.
      Reply answer = raw(200, c.body, "application/x-probe");
      if (*c.encoding) answer.headers.emplace_back("Content-Encoding", c.encoding);
      return answer;
    });
    if (c.readable) {
      EXPECT_EQ(wait(api->get("probe")), Json::parse(reply));
    } else {
      const auto failure = failureOf<ApiException>(api->get("probe"));
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->message(), unreadable);
    }
  }
  // Bytes are asked for as they are: bytes sent packed all the same are refused, never taken as the file.
  server.handle("api", "media", [&](const dev::Request&) {
    Reply answer = raw(200, packed, "application/octet-stream");
    answer.headers.emplace_back("Content-Encoding", "gzip");
    return answer;
  });
  const auto packedMedia = failureOf<ApiException>(api->download("m1"));
  ASSERT_TRUE(packedMedia);
  EXPECT_EQ(packedMedia->message(), unreadable);
  server.handle("api", "probe", [&](const dev::Request&) {
    Reply answer = raw(200, packed, "application/octet-stream");
    answer.headers.emplace_back("Content-Encoding", "gzip");
    return answer;
  });
  EXPECT_EQ(wait(api->getBytes("probe")), std::nullopt);
}

TEST(ApiBase, TheTokenGoesToTheBaseOriginOnly) {
  const ZeloApi api(QStringLiteral("tok-1"), "http://127.0.0.1:8765");
  const std::vector<std::pair<const char*, bool>> cases = {
      {"http://127.0.0.1:8765/chat/avatars/u1.jpg", true}, {"http://127.0.0.1:8765/chat/../x", true},
      {"http://127.0.0.1:8766/chat/a.jpg", false},         {"https://127.0.0.1:8765/chat/a.jpg", false},
      {"http://127.0.0.2:8765/chat/a.jpg", false},         {"http://evil@127.0.0.1:8765/chat/a.jpg", false},
      {"http://127.0.0.1:8765@evil.example/chat", false},  {"//127.0.0.1:8765/chat", false},
      {"not a url at all", false}};
  for (const auto& [url, own] : cases) EXPECT_EQ(api.onBaseOrigin(url), own) << url;
  EXPECT_TRUE(ZeloApi(std::nullopt, "https://zelvoran.example").onBaseOrigin("https://zelvoran.example:443/chat/a"));
}

TEST(ApiBase, PlainHttpOnlyOnLoopback) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://zelvoran.example", true}, {"http://127.0.0.1:8765", true}, {"http://localhost:1", true},
      {"http://[::1]:8", true},           {"http://10.0.0.1", false},      {"http://zelvoran.example", false},
      {"ftp://127.0.0.1", false},         {"https://", false}};
  for (const auto& [base, allowed] : cases) {
    if (allowed) {
      EXPECT_NO_THROW(ZeloApi(std::nullopt, base)) << base;
    } else {
      EXPECT_THROW(ZeloApi(std::nullopt, base), std::invalid_argument) << base;
    }
  }
}

// The local port moves only a local origin, and only to a real port number.
TEST(ApiBase, TheDevPortMovesOnlyALoopbackOrigin) {
  const struct {
    const char* base;
    const char* port;
    const char* expected;
  } cases[] = {
      {"http://127.0.0.1:8765", "9000", "http://127.0.0.1:9000"},
      {"http://localhost:8765", "1", "http://localhost:1"},
      {"http://127.0.0.1:8765", "", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765", "0", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765", "65536", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765", "90x", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765", "+90", "http://127.0.0.1:8765"},
      {"http://127.0.0.1:8765", "80@evil.example", "http://127.0.0.1:8765"},
      {"https://zelvoran.example", "9000", "https://zelvoran.example"},
      {"http://zelvoran.example", "9000", "http://zelvoran.example"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZeloApi::withDevPort(QString::fromUtf8(c.base), QByteArray(c.port)), QString::fromUtf8(c.expected))
        << c.base << " " << c.port;
}

}  // namespace
}  // namespace zv
