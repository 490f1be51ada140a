// zv_call_peer: one copy of the app for the tests that call across processes. It signs in as the user
// it is given (token and user id as arguments, the private key in hex on the first line of its input),
// opens the home shell offscreen with the host's Linux plugins (calls on test media with
// ZELVORAN_CALL_MEDIA=test), and then takes one command a line on its input:
//   call CHAT voice|video    place a call from the chat
//   accept | end             swipe Accept, or press End, on the call screen
//   group CHAT voice|video [CALL]   start or join the chat's group call
//   leave                    press Leave on the group call screen
//   move ADDRESS             the machine moves to another loopback address (a network change)
//   quit
// Four times a second it writes a line of JSON with what its calls show and how many sound buffers and
// pictures came in and went out.
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include <gst/gst.h>

#include "net/api.h"
#include "base/async.h"
#include "calls/call_manager.h"
#include "criticals.h"
#include "calls/group_call.h"
#include "net/host_bridge.h"
#include "net/json.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "ui/calls/call_screen.h"
#include "ui/kit/frame.h"
#include "ui/calls/group_call_screen.h"
#include "ui/home/first_run.h"
#include "ui/home/home_shell.h"
#include "account/vault.h"
#include "zv/platform/linux_plugins.h"

namespace zv {
namespace {

// Buffers that came in through a peer's receivers, by kind.
std::pair<std::uint64_t, std::uint64_t> received(const rtc::PeerPtr& peer) {
  std::uint64_t audio = 0, video = 0;
  if (!peer) return {0, 0};
  for (const rtc::TransceiverPtr& t : peer->transceivers()) {
    const rtc::TrackPtr track = t && t->receiver() ? t->receiver()->track() : nullptr;
    if (track) (track->kind() == rtc::MediaKind::Audio ? audio : video) += track->mediaCount();
  }
  return {audio, video};
}

std::uint64_t captured(const rtc::StreamPtr& stream, rtc::MediaKind kind) {
  std::uint64_t n = 0;
  if (stream)
    for (const rtc::TrackPtr& track : stream->tracks(kind)) n += track->mediaCount();
  return n;
}

class Peer : public QObject {
 public:
  Peer(std::shared_ptr<ChatCore> core, QByteArray key) : core_(std::move(core)) {
    nav_.resize(900, 700);
    nav_.show();
    auto* shell = new HomeShell([](const QString&) {}, core_, [] { return QCoro::Task<>(); }, std::move(key));
    shell->hooks.pollEvery = std::chrono::seconds(1);
    nav_.replaceAll(shell);
    shell_ = shell;
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, [this] { _read(); });
    connect(&report_, &QTimer::timeout, this, [this] { _report(); });
    report_.start(250);
  }

 private:
  void _read() {
    char chunk[512];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      input_->setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending_.append(chunk, int(n));
    for (int at; (at = pending_.indexOf('\n')) >= 0;) {
      const QString line = QString::fromUtf8(pending_.left(at)).trimmed();
      pending_.remove(0, at + 1);
      _run(line.split(' ', Qt::SkipEmptyParts));
    }
  }

  void _run(const QStringList& words) {
    const QString command = words.value(0);
    bool ok = true;
    if (command == "call" && words.size() == 3) {
      calls().call(core_->thread(words[1]), words[2]);
    } else if (command == "accept") {
      auto* screen = qobject_cast<CallScreen*>(nav_.top());
      auto* accept = screen ? screen->findChild<call_ui::SwipeButton*>("zvCallAccept") : nullptr;
      ok = accept;
      if (accept) QTest::mouseClick(accept, Qt::LeftButton, {}, accept->restCenter());
    } else if (command == "end") {
      auto* screen = qobject_cast<CallScreen*>(nav_.top());
      auto* end = screen ? screen->findChild<call_ui::CallControl*>("zvCallEnd") : nullptr;
      ok = end;
      if (end) end->click();
    } else if (command == "group" && words.size() >= 3) {
      std::optional<QString> callId;
      if (words.size() > 3) callId = words[3];
      launch(openGroupCall(shell_, core_, core_->thread(words[1]), callId, words[2]));
    } else if (command == "leave") {
      auto* screen = qobject_cast<GroupCallScreen*>(nav_.top());
      auto* leave = screen ? screen->findChild<QAbstractButton*>("zvGroupCallLeave") : nullptr;
      ok = leave;
      if (leave) leave->click();
    } else if (command == "move" && words.size() == 2) {
      ok = moveTestAddressForTest(hostPlugin<WebRtcPlugin>(), words[1].toStdString());
    } else if (command == "quit") {
      QCoreApplication::quit();
    } else {
      ok = false;
    }
    std::printf("%s\n", dumpJson(Json{{"done", command.toStdString()}, {"ok", ok}}).constData());
    std::fflush(stdout);
  }

  void _report() const {
    Json out = Json::object();
    out["loaded"] = shell_ && shell_->loaded();
    if (const CallPtr call = calls().current()) {
      const auto [audioIn, videoIn] = received(call->peer());
      out["call"] = Json{{"id", call->callId().value_or(QString()).toStdString()},
                         {"status", call->status().toStdString()},
                         {"screen", qobject_cast<CallScreen*>(nav_.top()) != nullptr},
                         {"ringing", call->ringing()},
                         {"connected", call->connected()},
                         {"reconnecting", call->reconnecting()},
                         {"ended", call->ended()},
                         {"remoteShowing", call->remoteShowing()},
                         {"audioIn", audioIn},
                         {"videoIn", videoIn},
                         {"audioOut", captured(call->localStream(), rtc::MediaKind::Audio)},
                         {"videoOut", captured(call->localStream(), rtc::MediaKind::Video)}};
    }
    if (const GroupCallPtr call = GroupCall::current()) {
      Json peers = Json::array();
      for (const auto& [id, peer] : call->peers()) {
        const auto [audioIn, videoIn] = received(peer->connection);
        peers.push_back(Json{{"id", id.toStdString()},
                             {"state", peer->state.toStdString()},
                             {"audioIn", audioIn},
                             {"videoIn", videoIn},
                             {"picture", peer->renderer && peer->renderer->hasPicture()}});
      }
      out["group"] = Json{{"id", call->callId().value_or(QString()).toStdString()},
                          {"screen", qobject_cast<GroupCallScreen*>(nav_.top()) != nullptr},
                          {"cam", call->cam()},
                          {"people", call->people().size()},
                          {"peers", std::move(peers)},
                          {"audioOut", captured(call->stream(), rtc::MediaKind::Audio)},
                          {"videoOut", captured(call->stream(), rtc::MediaKind::Video)}};
    }
    std::printf("%s\n", dumpJson(out).constData());
    std::fflush(stdout);
  }

  std::shared_ptr<ChatCore> core_;
  Navigator nav_;
  QPointer<HomeShell> shell_;
  QSocketNotifier* input_;
  QTimer report_;
  QByteArray pending_;
};

}  // namespace
}  // namespace zv

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  zv::test::makeCriticalsFatal();
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: zv_call_peer BASE TOKEN USER (private key in hex on the input)\n");
    return 2;
  }
  // The key line is read a byte at a time: the commands after it are read from the same descriptor.
  QByteArray line;
  for (char c = 0; ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n';) line.append(c);
  const QByteArray scalar = QByteArray::fromHex(line.trimmed());
  if (scalar.isEmpty()) return 2;
  // Qt Multimedia's device list (the ring's sound output) starts every device provider of rank; the
  // Vulkan one, on a machine without a Vulkan device, leaks the text of its error. Calls have no use for it.
  gst_init(nullptr, nullptr);
  if (GstPluginFeature* vulkan = gst_registry_lookup_feature(gst_registry_get(), "vulkandeviceprovider")) {
    gst_plugin_feature_set_rank(vulkan, GST_RANK_NONE);
    gst_object_unref(vulkan);
  }
  zv::PluginRegistry plugins;
  zv::registerLinuxPlugins(plugins);
  zv::setHostBridge(nullptr, &plugins);
  zv::Vault::setStorage(std::make_shared<zv::test::MemoryStorage>());
  zv::appLanguage().setValue("en");
  zv::firstRunQuestions() = false;
  auto api = std::make_shared<zv::ZeloApi>(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[1]));
  auto core = std::make_shared<zv::ChatCore>(api, QString::fromUtf8(argv[3]), scalar);
  int rc = 0;
  {
    zv::Peer peer(core, QByteArray());
    rc = app.exec();
    if (const zv::GroupCallPtr held = zv::GroupCall::current()) held->end();
    if (const zv::CallPtr held = zv::calls().current()) held->hangUp();
  }
  // The work that still holds the signed-in core takes its last steps before the program ends, as it
  // would in the app: the calls' (a wait for candidates, the leave, closing connections) and the
  // screens' (a wait for a page that has just gone, which goes on in the next turn of the loop). Within a
  // bound; whatever still holds the core after it is a leak.
  const QDeadlineTimer deadline(20000);
  while (core.use_count() > 1 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  core->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  zv::Vault::setStorage(nullptr);
  zv::setHostBridge(nullptr, nullptr);
  return rc;
}
