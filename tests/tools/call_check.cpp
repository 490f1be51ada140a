// A check of this machine's call media, not shipped: two peers in this process joined over the
// machine's own addresses, with the real camera and microphone. One side sends picture and sound, the
// other picture only, so the sound is heard once, a little late, from the loudspeaker.
// Usage: zv_call_check [--test | --failing]   (test sources or a machine without devices)
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "zv/platform/linux_plugins.h"
#include "zv/platform/webrtc.h"

namespace {

using namespace zv::rtc;

// Paints a renderer's picture, fitted into the widget.
class Picture final : public QWidget {
 public:
  // A new frame only asks for a repaint, so frames that arrive faster than the widget paints are
  // skipped and the paint takes the renderer's current one.
  Picture(std::shared_ptr<VideoRenderer> renderer, QString title) : renderer_(std::move(renderer)), title_(title) {
    setMinimumSize(320, 240);
    connect(renderer_.get(), &VideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (renderer_->hasPicture()) {
      const QImage& frame = renderer_->frame();
      // Scales to the largest size that keeps the proportions, then centres it: a 640x480 frame in
      // a 400x240 widget becomes 320x240, drawn 40 pixels from the left.
      const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
      p.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), frame);
    }
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignTop | Qt::AlignLeft, title_);
  }

 private:
  std::shared_ptr<VideoRenderer> renderer_;
  QString title_;
};

// State of one run, owned by main(). The coroutine and the signal handlers hold a bare pointer to
// it, so it has to outlive the event loop. Peer a makes the offer and b answers; self shows the
// captured stream, atB what b receives and atA what a receives.
struct Check {
  std::shared_ptr<zv::WebRtcPlugin> stack;
  PeerPtr a, b;
  StreamPtr media;
  std::shared_ptr<VideoRenderer> self = std::make_shared<VideoRenderer>();
  std::shared_ptr<VideoRenderer> atB = std::make_shared<VideoRenderer>();
  std::shared_ptr<VideoRenderer> atA = std::make_shared<VideoRenderer>();
  QLabel* status = nullptr;
};

// Standard error keeps every message, while the label shows just the latest one and may still be
// null.
void say(Check* check, const QString& text) {
  std::fprintf(stderr, "call check: %s\n", qPrintable(text));
  if (check->status) check->status->setText(text);
}

// Candidates are not passed between the peers one by one, so each description is handed over only
// after gathering has put them in it. Gives up after 100 rounds of 50 ms, about 5 seconds, and
// returns what there is by then, or an empty description.
QCoro::Task<SessionDescription> gathered(PeerPtr peer) {
  for (int i = 0; i < 100 && peer->gatheringState() != GatheringState::Complete; ++i)
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  co_return peer->localDescription().value_or(SessionDescription{});
}

// Main() drops the returned task, so nobody would see an exception that left it: failures are
// caught and reported here.
QCoro::Task<> start(Check* check) {
  try {
    const auto missing = check->stack->missingElements();
    for (const auto& m : missing) say(check, QString("missing element: %1").arg(m.c_str()));
    const RtcMap config = {{"iceServers", RtcMap::array()}, {"sdpSemantics", "unified-plan"}};
    check->a = co_await check->stack->createPeerConnection(config);
    check->b = co_await check->stack->createPeerConnection(config);
    const RtcMap both = {{"audio", true},
                         {"video", {{"facingMode", "user"}, {"width", 640}, {"height", 480}, {"frameRate", 24}}}};
    const RtcMap soundOnly = {{"audio", true}};
    bool cameraFailed = false;
    try {
      check->media = co_await check->stack->getUserMedia(both);
    } catch (const MediaError& e) {
      say(check, QString("camera and microphone: %1 (%2)")
                     .arg(e.what())
                     .arg(e.reason() == MediaError::Reason::NoDevice ? "no device" : "refused or failed"));
      cameraFailed = true;
    }
    // C++ forbids co_await inside a catch handler, so the flag carries the failure out to here,
    // where sound alone is tried.
    if (cameraFailed) {
      try {
        check->media = co_await check->stack->getUserMedia(soundOnly);
      } catch (const MediaError& e) {
        say(check, QString("microphone: %1; going on without media").arg(e.what()));
        // An empty stream keeps the code below free of null checks; the transceiver gives the
        // offer an audio section although there is no track to send.
        check->media = std::make_shared<MediaStream>("none");
        check->a->addTransceiver(MediaKind::Audio, Direction::SendRecv);
      }
    }
    check->self->setSrcObject(check->media);
    for (const auto& t : check->media->tracks()) check->a->addTrack(t, check->media);
    // Added before b answers, so that the answer can carry its picture back.
    for (const auto& t : check->media->videoTracks()) check->b->addTrack(t, check->media);
    // The handlers go on firing after this coroutine has ended, so they copy the pointer instead
    // of referring to its frame. They are connected before the negotiation starts, which is when
    // tracks are announced.
    Check* c = check;
    QObject::connect(check->a.get(), &PeerConnection::track, [c](const TrackEvent& e) {
      if (e.track->kind() == MediaKind::Video) c->atA->setSrcObject(e.streams.front());
    });
    QObject::connect(check->b.get(), &PeerConnection::track, [c](const TrackEvent& e) {
      if (e.track->kind() == MediaKind::Video) c->atB->setSrcObject(e.streams.front());
    });
    QObject::connect(check->b.get(), &PeerConnection::connectionStateChanged, [c](ConnectionState s) {
      say(c, QString("connection: %1").arg(QString::fromLatin1(toString(s).data(), int(toString(s).size()))));
    });
    // The order matters: setting the local description starts the gathering that gathered() waits
    // for, and b needs the offer before it can create an answer.
    co_await check->a->setLocalDescription(co_await check->a->createOffer());
    co_await check->b->setRemoteDescription(co_await gathered(check->a));
    co_await check->b->setLocalDescription(co_await check->b->createAnswer());
    co_await check->a->setRemoteDescription(co_await gathered(check->b));
    say(check, "negotiated");
  } catch (const std::exception& e) {
    say(check, QString("failed: %1").arg(e.what()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Real devices are the default; when both flags are given the last one wins, and other arguments
  // are ignored.
  zv::WebRtcBackend backend = zv::WebRtcBackend::Real;
  for (int i = 1; i < argc; ++i) {
    if (QString(argv[i]) == "--test") backend = zv::WebRtcBackend::Test;
    if (QString(argv[i]) == "--failing") backend = zv::WebRtcBackend::Failing;
  }
  // Declared before the window and so destroyed after it, once the picture widgets have let go of
  // their renderers.
  Check check;
  check.stack = zv::makeLinuxWebRtc(backend);
  QWidget window;
  window.setWindowTitle("Zelvoran call check");
  auto* layout = new QVBoxLayout(&window);
  auto* row = new QWidget;
  auto* pictures = new QHBoxLayout(row);
  pictures->addWidget(new Picture(check.self, "camera"));
  pictures->addWidget(new Picture(check.atB, "received by the other peer"));
  pictures->addWidget(new Picture(check.atA, "sent back"));
  layout->addWidget(row);
  check.status = new QLabel("starting");
  layout->addWidget(check.status);
  window.show();
  // Runs in the first turn of the event loop, which the coroutine's timers and awaited calls need
  // to make progress.
  QTimer::singleShot(0, [&check] { start(&check); });
  const int rc = app.exec();
  // Each may be null when the window is closed early or the setup failed. The peers close first,
  // since they still send the stream's tracks.
  if (check.a) check.a->close();
  if (check.b) check.b->close();
  if (check.media) check.media->dispose();
  return rc;
}
