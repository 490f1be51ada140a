// Voice notes from the composer with a fake recorder against the fake server: the microphone refused,
// the recording row and its time, too short under 1 s, a note sent with its whole seconds, cancel,
// a failed send kept for "Try again" (with its chat, across panes), and no recording file left behind.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "account/account_store.h"
#include "chat/drafts.h"
#include "fake_audio.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "base/notifiers.h"
#include "net/media_cache.h"
#include "base/private_files.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/thread/composer.h"
#include "ui/thread/thread_pane.h"
#include "ui/thread/voice_notes.h"
#include "ui/thread/media/photo_bubble.h"
#include "ui/thread/media/voice_bubble.h"
#include "ui/thread/message_list.h"
#include "account/vault.h"

namespace zv {
namespace {

using dev::Control;
using test::wait;

// Each test drives a real ThreadPane through its buttons, while a FakeAudioRecording stands in for
// the microphone and the fake server answers the uploads and sends. The recorder reads its time
// from now_, so a test sets the length of a note by moving that number between record() and
// stop(). Results are read back from the row, the say bar, the server's call counts and the
// private folder.
class VoiceNotesTest : public test::ChatFixture {
 protected:
  // The language is fixed to English because the tests compare whole English sentences. Storage,
  // drafts, folders and the host bridge are set before the pane is built, and the clock comes last
  // because row() reaches through pane_, which must exist by then.
  void SetUp() override {
    ChatFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
    resetDraftsForTest();
    clearAccountStores();
    setPrivateFilesFolderForTests(dir_.filePath("private"));
    MediaCache::setFolderForTests(dir_.filePath("media"));
    registry_.registerPlugin(AudioRecordingPlugin::kName, recording_);
    setHostBridge(nullptr, &registry_);
    chat_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    wait(amina().core->load());
    pane_ = std::make_unique<ThreadPane>(amina().core, amina().core->thread(chat_), &changes_, nullptr, nullptr, nullptr);
    pane_->resize(1000, 700);
    pane_->show();
    row().recorder().setClockForTests([this] { return now_; });
  }
  // The pane goes first, while the account core, the bridge and the folders it was built on are
  // still in place. The global settings are then put back, so that no later test finds a pointer
  // to this fixture's registry or a path in its temporary folder.
  void TearDown() override {
    pane_.reset();
    clearAccountStores();
    setHostBridge(nullptr, nullptr);
    setPrivateFilesFolderForTests(QString());
    MediaCache::setFolderForTests(QString());
    resetDraftsForTest();
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // The pane of another chat in place of the open one, as when another chat opens.
  void openPane(const QString& chat) {
    // The new pane is built before the assignment destroys the old one, so both exist for a
    // moment. The new pane has its own recorder, which is why the test clock is set again below.
    pane_ = std::make_unique<ThreadPane>(amina().core, amina().core->thread(chat), &changes_, nullptr, nullptr, nullptr);
    pane_->resize(1000, 700);
    pane_->show();
    row().recorder().setClockForTests([this] { return now_; });
  }
  Composer& composer() { return *pane_->composer(); }
  VoiceNoteRow& row() { return *composer().voiceNotes(); }
  // Gives an empty string both when there is no bar and when the bar is hidden, so an old message
  // that was hidden does not count as said.
  QString said() const {
    const auto* bar = pane_->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Recording starts some time after the click, so this waits for it and returns false if it has
  // not begun within 10 seconds.
  bool record() {
    QTest::mouseClick(composer().micButton(), Qt::LeftButton);
    return test::waitUntil([&] { return row().recording(); }, std::chrono::seconds(10));
  }
  // Stops with the button and waits until the stop (and any send) has ended.
  void stop(QWidget* button) {
    int ended = 0;
    // Connected before the click, so a change signalled during the click itself is counted.
    // Waiting for busy() to be false would not be enough alone, since it may still be false before
    // the stop has begun.
    const auto watch = QObject::connect(&row(), &VoiceNoteRow::changed, [&ended] { ++ended; });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return ended > 0 && !composer().busy(); }, std::chrono::seconds(20)));
    QObject::disconnect(watch);
  }
  // Counts only the "send" calls. Uploads are a separate call, so a note whose upload fails leaves
  // this number as it was.
  int sends() const { return server_.count("api", "send"); }
  // Looks at the private folder only; the media cache has a folder of its own beside it, so cached
  // media is not taken for a forgotten recording.
  QStringList leftFiles() const { return QDir(dir_.filePath("private")).entryList(QDir::Files); }

  QTemporaryDir dir_;
  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  std::shared_ptr<test::FakeAudioRecording> recording_ = std::make_shared<test::FakeAudioRecording>();
  PluginRegistry registry_;
  BoolNotifier changes_{false};
  std::unique_ptr<ThreadPane> pane_;
  QString chat_;
  // Milliseconds, as the recorder's clock reads them. The start value does not matter, only the
  // difference between start and stop.
  qint64 now_ = 1000;
};

TEST_F(VoiceNotesTest, ARefusedMicrophoneSaysSoAndShowsNoRow) {
  // Both rounds must end in the same message: first with the microphone refused, then with it
  // allowed but the input not starting.
  for (bool microphone : {false, true}) {
    recording_->microphone = microphone;
    recording_->starts = false;  // an input that does not start
    QTest::mouseClick(composer().micButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !said().isEmpty(); }));
    EXPECT_EQ(said(), "Allow the microphone to send voice messages.");
    EXPECT_FALSE(row().isVisible());
    EXPECT_TRUE(composer().field()->isVisible());
    // Without hiding the bar, the second round would find the first round's message and pass
    // without waiting for its own.
    pane_->findChild<QLabel*>("zvSayBar")->hide();
  }
  EXPECT_TRUE(leftFiles().isEmpty());
}

TEST_F(VoiceNotesTest, TooShortIsRefusedAndOneAndAHalfSecondsIsSentAsOne) {
  composer().setText("typed before");
  ASSERT_TRUE(record());
  EXPECT_TRUE(row().isVisible());
  EXPECT_FALSE(composer().field()->isVisible());
  EXPECT_EQ(row().timeLabel()->text(), "0:00");
  EXPECT_TRUE(recording_->path.startsWith(dir_.filePath("private") + "/r"));
  EXPECT_TRUE(recording_->path.endsWith(".m4a"));
  EXPECT_EQ(recording_->settings.bitRate, 48000);
  EXPECT_EQ(recording_->settings.sampleRate, 44100);
  EXPECT_EQ(recording_->settings.channels, 1);
  // 65000 ms is 65 seconds, shown as one minute and five seconds.
  now_ += 65000;
  EXPECT_EQ(row().timeText(), "1:05");
  // Takes back all but 900 ms: the clock goes from 1000 to 66000 and then to 1900, which leaves
  // the note 100 ms under the limit.
  now_ -= 65000 - 900;  // stopped at 0.9 s
  const int before = sends();
  stop(row().sendButton());
  EXPECT_EQ(said(), "That was too short. Record a little longer.");
  EXPECT_EQ(sends(), before);
  EXPECT_TRUE(leftFiles().isEmpty());
  EXPECT_TRUE(composer().field()->isVisible());

  ASSERT_TRUE(record());
  // 1500 ms must become a duration of 1 below: part seconds are cut off, where rounding to the
  // nearest would give 2.
  now_ += 1500;
  stop(row().sendButton());
  EXPECT_EQ(sends(), before + 1);
  const ChatMessage& sent = amina().core->thread(chat_)->messages.back();
  EXPECT_EQ(sent.kind, "voice");
  ASSERT_TRUE(sent.media);
  EXPECT_EQ(sent.media->duration, 1);
  EXPECT_EQ(sent.media->mime, "audio/mp4");
  // Opens the sent note again through the core and compares it with the fake's bytes, so a damaged
  // or shortened upload would show here.
  EXPECT_EQ(wait(amina().core->openMedia(amina().core->thread(chat_), *sent.media)), recording_->recorded);
  EXPECT_TRUE(leftFiles().isEmpty());
  // The text typed before recording must outlive both the refused note and the sent one, though
  // the field was hidden meanwhile.
  EXPECT_EQ(composer().text(), "typed before");
  EXPECT_TRUE(composer().field()->isVisible());
}

TEST_F(VoiceNotesTest, CancelThrowsTheRecordingAway) {
  ASSERT_TRUE(record());
  // Three seconds is long enough to send, so the unchanged send count comes from the cancel and
  // not from the length limit.
  now_ += 3000;
  const int before = sends();
  stop(row().cancelButton());
  EXPECT_EQ(sends(), before);
  EXPECT_EQ(said(), "");
  EXPECT_TRUE(leftFiles().isEmpty());
  EXPECT_FALSE(row().isVisible());
  // Closing the pane while recording throws the recording away too.
  ASSERT_TRUE(record());
  pane_.reset();
  // Waits, because the file may go a little after the pane. row() and composer() must not be used
  // from here on, as pane_ is empty.
  ASSERT_TRUE(test::waitUntil([&] { return leftFiles().isEmpty(); }));
}

TEST_F(VoiceNotesTest, ANoteWhoseSendFailedIsKeptUntilSentOrDropped) {
  // This answer stays in force for each upload until clearControls(), so the first retry below
  // fails as well.
  server_.control("api", "upload", Control::answer(500, R"({"success":false,"error":"Server busy"})"));
  ASSERT_TRUE(record());
  now_ += 2400;
  const int before = sends();
  stop(row().sendButton());
  EXPECT_EQ(said(), "Server busy");
  EXPECT_TRUE(row().holdsFailedNote());
  EXPECT_TRUE(row().retryButton()->isVisible());
  EXPECT_FALSE(composer().field()->isVisible());
  EXPECT_TRUE(leftFiles().isEmpty());  // kept in memory only

  QTest::mouseClick(row().retryButton(), Qt::LeftButton);
  // The note is still held after this failure, so the end of the attempt can be seen only by
  // busy() turning false.
  ASSERT_TRUE(test::waitUntil([&] { return !composer().busy(); }));
  EXPECT_TRUE(row().holdsFailedNote());  // the server still fails

  server_.clearControls();
  QTest::mouseClick(row().retryButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !row().holdsFailedNote() && !composer().busy(); }));
  // One more send in total, after three attempts: the two failed uploads never reached the send
  // call.
  EXPECT_EQ(sends(), before + 1);
  const ChatMessage& sent = amina().core->thread(chat_)->messages.back();
  EXPECT_EQ(sent.kind, "voice");
  EXPECT_EQ(sent.media->duration, 2);
  EXPECT_TRUE(composer().field()->isVisible());

  // Discard drops a failed note without sending it.
  server_.control("api", "upload", Control::answer(500, R"({"success":false,"error":"Server busy"})"));
  ASSERT_TRUE(record());
  // Exactly 1000 ms is the shortest note accepted. It gets as far as the failing upload and is
  // held, where 900 ms was refused as too short.
  now_ += 1000;
  stop(row().sendButton());
  ASSERT_TRUE(row().holdsFailedNote());
  QTest::mouseClick(row().discardButton(), Qt::LeftButton);
  EXPECT_FALSE(row().holdsFailedNote());
  EXPECT_TRUE(composer().field()->isVisible());
  EXPECT_EQ(sends(), before + 1);
}

TEST_F(VoiceNotesTest, AFailedNoteStaysWithItsChatWhenAnotherChatOpens) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  wait(amina().core->load());
  openPane(chat_);
  server_.control("api", "upload", Control::answer(500, R"({"success":false,"error":"Server busy"})"));
  ASSERT_TRUE(record());
  now_ += 3000;
  stop(row().sendButton());
  ASSERT_TRUE(row().holdsFailedNote());

  // Another chat opens in a pane of its own: the note is not shown there, and not lost.
  openPane(group);
  EXPECT_FALSE(row().holdsFailedNote());
  EXPECT_TRUE(composer().field()->isVisible());
  openPane(chat_);
  ASSERT_TRUE(row().holdsFailedNote());
  EXPECT_TRUE(row().retryButton()->isVisible());

  // A pane closed while the note is sent again: the failure keeps it for the next pane.
  server_.control("api", "upload", Control{.delay = std::chrono::milliseconds(300), .status = 500,
                                           .body = R"({"success":false,"error":"Server busy"})"});
  QTest::mouseClick(row().retryButton(), Qt::LeftButton);
  // The 300 ms delay keeps the retry unanswered while its pane is destroyed here, so the failure
  // arrives with no pane of that chat open.
  openPane(group);
  // The pane that began the retry is gone, so its end is watched in the shared store, which is
  // asked by chat.
  ASSERT_TRUE(test::waitUntil([&] { return !UnsentVoiceNotes::instance().sending(chat_); }));
  openPane(chat_);
  ASSERT_TRUE(row().holdsFailedNote());

  const int before = sends();
  server_.clearControls();
  QTest::mouseClick(row().retryButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !row().holdsFailedNote() && !composer().busy(); }));
  EXPECT_EQ(sends(), before + 1);
  // The 3000 ms measured in the first pane are still known after several panes and failures, so
  // the duration is kept with the note.
  EXPECT_EQ(amina().core->thread(chat_)->messages.back().media->duration, 3);
}

TEST_F(VoiceNotesTest, TheConversationDrawsPhotosAndVoiceMessagesWithTheirBodies) {
  QImage picture(320, 200, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  // The buffer must be open for writing before QImage can save into it; the PNG bytes then land in
  // png.
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  wait(baraka().core->load());
  wait(baraka().core->sendMedia(baraka().core->thread(chat_), "image", png, "image/png"));
  MediaExtras extras;
  extras.duration = 4;
  wait(baraka().core->sendMedia(baraka().core->thread(chat_), "voice", "voice", "audio/mp4", extras));
  wait(amina().core->check());
  // check() brings the new messages into the core; this signal, sent by hand, tells the open pane
  // to show them.
  emit changes_.changed();
  PhotoBubble* photo = nullptr;
  VoiceBubble* voice = nullptr;
  // The bubbles are looked up anew on each try, so no pointer is kept to one the list may have
  // replaced. A visible photo bubble is not enough: its state must also be Shown.
  ASSERT_TRUE(test::waitUntil([&] {
    photo = pane_->list()->findChild<PhotoBubble*>();
    voice = pane_->list()->findChild<VoiceBubble*>();
    return photo && voice && photo->isVisible() && voice->isVisible() && photo->state() == PhotoBubble::State::Shown;
  }));
  EXPECT_EQ(voice->clockText(), "0:04");
}

}  // namespace
}  // namespace zv
