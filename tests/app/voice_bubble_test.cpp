// The voice body with a fake player against the fake server: the waveform and time, play and pause with
// the audio in the private folder, speed cycling, the end of playback, and voice to text with its
// one-time consent, the stored texts (at most 200) and their damaged form.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "fake_audio.h"
#include "net/host_bridge.h"
#include "base/lang.h"
#include "media/voice_texts.h"
#include "memory_storage.h"
#include "net/media_cache.h"
#include "base/private_files.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/thread/media/voice_bubble.h"
#include "account/vault.h"

namespace zv {
namespace {

using test::wait;

TEST(VoiceShapes, BarsClockAndExtension) {
  // The bars are derived from the message id: the same id gives the same waveform each time, and
  // the ids tried here give different ones. An empty id works too.
  const auto bars = voiceBars("m17");
  EXPECT_EQ(bars, voiceBars("m17"));
  EXPECT_NE(bars, voiceBars("m18"));
  for (double bar : bars) {
    // The lower bound keeps even the quietest bar visible.
    EXPECT_GE(bar, 0.1);
    EXPECT_LE(bar, 1.0);
  }
  EXPECT_NE(voiceBars(""), voiceBars("a"));
  // Minutes are not padded and seconds are: 65 gives 1:05, and 750 gives 12 minutes and 30
  // seconds.
  const std::pair<int, const char*> clocks[] = {{0, "0:00"}, {7, "0:07"}, {65, "1:05"}, {750, "12:30"}};
  for (const auto& [seconds, text] : clocks) EXPECT_EQ(voiceClock(seconds), text);
  // Parameters after the semicolon do not matter, and an empty type falls back to m4a.
  const std::pair<const char*, const char*> extensions[] = {
      {"audio/webm;codecs=opus", "webm"}, {"audio/ogg", "ogg"}, {"audio/mpeg", "mp3"},
      {"audio/mp4", "m4a"},               {"", "m4a"},          {"video/webm", "webm"}};
  for (const auto& [mime, extension] : extensions) EXPECT_EQ(voiceExtension(mime), extension) << mime;
}

// Fixture with three people in a group chat, where Amina sends and Baraka listens. Storage,
// private files, media cache and player are all replaced, so a test can look at each of them and
// nothing reaches the user's own folders or sound device.
class VoiceBubbleTest : public test::ChatFixture {
 protected:
  // Everything process-wide is replaced before the engines load. The stored texts are reset too,
  // since they are static and would carry over from an earlier test. Speech is switched on at the
  // server before load(), because a bubble offers its text chip only when the engine has loaded
  // that ability.
  void SetUp() override {
    ChatFixture::SetUp();
    // A fatal failure here keeps the test from running with paths in a folder that does not exist.
    ASSERT_TRUE(dir_.isValid());
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
    VoiceTexts::resetForTests();
    setPrivateFilesFolderForTests(dir_.filePath("private"));
    MediaCache::setFolderForTests(dir_.filePath("media"));
    registry_.registerPlugin(AudioPlaybackPlugin::kName, playback_);
    setHostBridge(nullptr, &registry_);
    server_.withWorld([](dev::World& world) { dev::chatsOf(world).speech = true; });
    chat_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    wait(amina().core->load());
    wait(baraka().core->load());
    window_.resize(500, 600);
    window_.show();
  }
  // Detaches the process-wide hooks while the registry, storage and folder they point to still
  // exist, as those are members destroyed after this.
  void TearDown() override {
    setHostBridge(nullptr, nullptr);
    setPrivateFilesFolderForTests(QString());
    MediaCache::setFolderForTests(QString());
    Vault::setStorage(nullptr);
    VoiceTexts::resetForTests();
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // Amina sends a voice message; Baraka's copy of it.
  ChatMessage sendVoice(const QByteArray& bytes, const QString& mime, qint64 seconds) {
    MediaExtras extras;
    extras.duration = seconds;
    wait(amina().core->sendMedia(amina().core->thread(chat_), "voice", bytes, mime, extras));
    // Baraka's engine has to fetch the message before his thread has it. The message is returned
    // by value, so it stays usable when the thread changes.
    wait(baraka().core->check());
    return baraka().core->thread(chat_)->messages.back();
  }
  // Builds Baraka's bubble for the message. The default id is a marker meaning the message's own
  // id, which leaves the empty string free to stand for a message not yet sent. window_ is the
  // parent and deletes the bubbles.
  VoiceBubble* bubble(const ChatMessage& message, const QString& id = "<message>") {
    auto* made = new VoiceBubble(baraka().core, baraka().core->thread(chat_), *message.media,
                                 id == "<message>" ? message.id : id, false, &window_);
    made->show();
    return made;
  }
  // The transcription requests the server has received so far, in order. Tests use the count to
  // show that no audio left the device.
  std::vector<dev::Request> transcribes() const {
    std::vector<dev::Request> out;
    for (const dev::Request& r : server_.requests())
      if (r.action == "tool_transcribe") out.push_back(r);
    return out;
  }
  static std::string query(const dev::Request& r, const std::string& key) {
    const auto it = r.query.find(key);
    return it == r.query.end() ? "<none>" : it->second;
  }
  QString chipLabel(VoiceBubble* b) const {
    auto* chip = qobject_cast<QAbstractButton*>(b->textChip());
    return chip ? chip->text() : "<none>";
  }
  // The dialog appears some time after the tap, so this polls for its button by name. The result
  // is null if no such button was ever made, and callers assert on it before clicking.
  ZvWindowButton* consentButton(const char* name) {
    ZvWindowButton* found = nullptr;
    test::waitUntil([&] { return (found = window_.findChild<ZvWindowButton*>(name)) && found->isVisible(); },
                    std::chrono::seconds(10));
    return found;
  }
  // Text of the message bar while it is on show, otherwise an empty string.
  QString said() const {
    const auto* bar = window_.findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }

  QTemporaryDir dir_;
  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  std::shared_ptr<test::FakeAudioPlayback> playback_ = std::make_shared<test::FakeAudioPlayback>();
  PluginRegistry registry_;
  QString chat_;
  QWidget window_;
};

TEST_F(VoiceBubbleTest, PlaysFromThePrivateFolderCyclesSpeedAndResetsAtTheEnd) {
  const QByteArray audio = "OggS-voice-bytes";
  const ChatMessage message = sendVoice(audio, "audio/ogg", 7);
  VoiceBubble* voice = bubble(message);
  EXPECT_EQ(voice->clockText(), "0:07");
  EXPECT_EQ(voice->playButton()->toolTip(), "Play");

  QTest::mouseClick(voice->playButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return voice->playing(); }));
  EXPECT_FALSE(voice->busy());
  // Kept in a local because the bubble clears its own path when playback ends, and the file's
  // removal is checked after that.
  const QString file = voice->file();
  // Playback at normal speed sends no rate call: "play" stands alone.
  EXPECT_EQ(playback_->log->calls, std::vector<QString>{"play:" + file});
  EXPECT_TRUE(file.startsWith(dir_.filePath("private") + "/v")) << file.toStdString();
  EXPECT_TRUE(file.endsWith(".ogg"));
  EXPECT_FALSE(file.startsWith(QDir::tempPath() + "/v"));
  QFile opened(file);
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  EXPECT_EQ(opened.readAll(), audio);
  // The audio is a decrypted private message, so neither the group nor others may read the file.
  EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  EXPECT_EQ(voice->playButton()->toolTip(), "Pause");

  // 1x, 1.5x, 2x, 1x; each change reaches the playing player at once.
  auto* speed = qobject_cast<QAbstractButton*>(voice->speedChip());
  EXPECT_EQ(speed->text(), "1x");
  // Four taps go once round the cycle and one step on, leaving 1.5x for the pause that follows.
  for (const char* label : {"1.5x", "2x", "1x", "1.5x"}) {
    QTest::mouseClick(speed, Qt::LeftButton);
    EXPECT_EQ(speed->text(), label);
  }
  EXPECT_EQ(playback_->log->calls,
            (std::vector<QString>{"play:" + file, "rate:1.5", "rate:2", "rate:1", "rate:1.5"}));
  // Pause and resume keep the speed; a rate the player refuses is ignored.
  QTest::mouseClick(voice->playButton(), Qt::LeftButton);
  EXPECT_FALSE(voice->playing());
  // The player now refuses to change its rate. Playback must still resume, and "resume" stays the
  // last call logged.
  playback_->log->rateFails = true;
  QTest::mouseClick(voice->playButton(), Qt::LeftButton);
  EXPECT_TRUE(voice->playing());
  EXPECT_EQ(playback_->log->calls.back(), "resume");
  EXPECT_EQ(voice->file(), file);
  // A speed changed while paused is the speed playback resumes at, 1x included.
  playback_->log->rateFails = false;
  QTest::mouseClick(voice->playButton(), Qt::LeftButton);
  // Two taps while paused take 1.5x through 2x to 1x. Nothing is sent to the player yet, so
  // "pause" is still the last call.
  QTest::mouseClick(speed, Qt::LeftButton);
  QTest::mouseClick(speed, Qt::LeftButton);
  EXPECT_EQ(speed->text(), "1x");
  EXPECT_EQ(playback_->log->calls.back(), "pause");
  QTest::mouseClick(voice->playButton(), Qt::LeftButton);
  // The player was last set to 1.5, so resuming has to send a rate of 1 as well. Leaving it out as
  // the default would play on at the old speed.
  EXPECT_EQ(std::vector<QString>(playback_->log->calls.end() - 2, playback_->log->calls.end()),
            (std::vector<QString>{"resume", "rate:1"}));

  // Positions arrive in milliseconds and are cut to whole seconds: 3,900 becomes 3, and the
  // progress is 3/7.
  playback_->player()->onPosition(3900);
  EXPECT_EQ(voice->position(), 3);
  EXPECT_EQ(voice->clockText(), "0:03");
  EXPECT_DOUBLE_EQ(voice->progress(), 3.0 / 7.0);
  // The end of playback rewinds the bubble to its full length and deletes the audio file, leaving
  // the private folder empty.
  playback_->player()->onEnd();
  EXPECT_FALSE(voice->playing());
  EXPECT_EQ(voice->position(), 0);
  EXPECT_EQ(voice->clockText(), "0:07");
  EXPECT_EQ(voice->file(), "");
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(QDir(dir_.filePath("private")).entryList(QDir::Files), QStringList());
}

TEST_F(VoiceBubbleTest, AFailedOpenSaysSoAndLeavesNoFile) {
  // A duration of 0 must give a progress of 0 and not a division by zero.
  const ChatMessage message = sendVoice("audio", "audio/mp4", 0);
  VoiceBubble* voice = bubble(message);
  EXPECT_EQ(voice->clockText(), "0:00");
  EXPECT_EQ(voice->progress(), 0);
  // One 404 for the media request, so the download fails before there is anything to play.
  server_.control("api", "media", dev::Control::answer(404, "{}", 1));
  QTest::mouseClick(voice->playButton(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !voice->busy(); }));
  EXPECT_FALSE(voice->playing());
  EXPECT_EQ(said(), "This file is no longer available.");
  EXPECT_EQ(voice->file(), "");
  // The player was never called.
  EXPECT_TRUE(playback_->log->calls.empty());
}

TEST_F(VoiceBubbleTest, TurnIntoTextAsksOnceAndPostsTheAudio) {
  const QByteArray audio = "aac-in-mp4-voice";
  // Sent without a type, so the request checked below must carry the fallback audio/mp4.
  const ChatMessage message = sendVoice(audio, "", 5);
  // No chip without a message id (still in the outbox).
  EXPECT_EQ(bubble(message, "")->textChip(), nullptr);
  VoiceBubble* voice = bubble(message);
  EXPECT_EQ(chipLabel(voice), "Turn into text");

  QTest::mouseClick(voice->textChip(), Qt::LeftButton);
  ZvWindowButton* cancel = consentButton("zvConsentCancel");
  ASSERT_TRUE(cancel);
  QTest::mouseClick(cancel, Qt::LeftButton);
  // Time for a wrongly sent request to reach the server before the list is checked for being
  // empty.
  QTest::qWait(100);
  EXPECT_TRUE(transcribes().empty());
  // Cancelling is not remembered as an answer, so the next tap asks again.
  EXPECT_EQ(storage_->entries.count("set_voice_text_ok"), 0u);
  EXPECT_FALSE(voice->transcribing());

  QTest::mouseClick(voice->textChip(), Qt::LeftButton);
  ZvWindowButton* go = consentButton("zvConsentContinue");
  ASSERT_TRUE(go);
  QTest::mouseClick(go, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return voice->textShown() && !voice->transcribing(); }));
  const auto sent = transcribes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(query(sent[0], "conv"), chat_.toStdString());
  EXPECT_EQ(query(sent[0], "message"), message.id.toStdString());
  EXPECT_EQ(query(sent[0], "seconds"), "5");
  EXPECT_EQ(query(sent[0], "type"), "audio/mp4");
  // The server receives the original audio bytes as the body, with the details in the query.
  EXPECT_EQ(sent[0].body, audio.toStdString());
  EXPECT_EQ(voice->textBox()->text(), "Habari, tutaonana kesho saa nne asubuhi.");
  EXPECT_EQ(chipLabel(voice), "Hide text");
  EXPECT_EQ(storage_->entries["set_voice_text_ok"], "yes");
  // The text is shown before its write to the storage has finished, so the entry is waited for.
  ASSERT_TRUE(test::waitUntil([&] { return storage_->entries.count("set_voice_texts") > 0; }));
  EXPECT_EQ(storage_->entries["set_voice_texts"],
            QString(R"({"%1":"Habari, tutaonana kesho saa nne asubuhi."})").arg(message.id));

  // A known text hides and shows without a request.
  QTest::mouseClick(voice->textChip(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !voice->textShown(); }));
  EXPECT_EQ(chipLabel(voice), "Turn into text");
  QTest::mouseClick(voice->textChip(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return voice->textShown(); }));
  EXPECT_EQ(transcribes().size(), 1u);

  // Another voice message later: no dialog. An empty transcript is said and not kept.
  server_.withWorld([](dev::World& world) { dev::chatsOf(world).transcriptText = "  "; });
  VoiceBubble* other = bubble(sendVoice("more audio", "audio/mp4", 2));
  QTest::mouseClick(other->textChip(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return transcribes().size() == 2 && !other->transcribing(); }));
  // The consent stored earlier covers other messages as well: the request went out without a
  // dialog.
  EXPECT_EQ(window_.findChild<ZvWindowButton*>("zvConsentContinue"), nullptr);
  EXPECT_EQ(said(), "No words were heard in this voice message.");
  EXPECT_FALSE(other->textShown());
  EXPECT_EQ(VoiceTexts::count(), 1);
}

TEST_F(VoiceBubbleTest, TheServerRefusesOutsidersAndTheTextChipNeedsSpeech) {
  const ChatMessage message = sendVoice("x", "audio/mp4", 1);
  // A valid user with a session of their own who is not in this chat, so the refusal is about
  // membership and not about signing in.
  auto outsider = server_.withWorld([](dev::World& world) {
    return world.addUser("+255799000000", "Outsider", "pw").id;
  });
  server_.addSession("tok-out", outsider);
  ZeloApi api(QStringLiteral("tok-out"), base_);
  const ApiQuery query{{"conv", chat_}, {"message", message.id}, {"seconds", "1"}, {"type", "audio/mp4"}};
  EXPECT_TRUE(test::failureOf<ApiException>(api.postBytes("tool_transcribe", query, "x")));
  EXPECT_EQ(wait(baraka().core->api().postBytes("tool_transcribe", query, "x"))["text"],
            "Habari, tutaonana kesho saa nne asubuhi.");
  // A member is refused as well when the message does not exist.
  const ApiQuery wrong{{"conv", chat_}, {"message", "999999"}, {"seconds", "1"}, {"type", "audio/mp4"}};
  EXPECT_TRUE(test::failureOf<ApiException>(baraka().core->api().postBytes("tool_transcribe", wrong, "x")));

  server_.withWorld([](dev::World& world) { dev::chatsOf(world).speech = false; });
  // The engine is restarted and loaded again so that it takes in the changed ability.
  restart(baraka());
  wait(baraka().core->load());
  EXPECT_EQ(bubble(message)->textChip(), nullptr);
  // The server enforces the switch too; hiding the chip is not the only barrier.
  EXPECT_TRUE(test::failureOf<ApiException>(baraka().core->api().postBytes("tool_transcribe", query, "x")));
}

TEST_F(VoiceBubbleTest, StoredTextsKeepTheNewest200AndADamagedValueStartsEmpty) {
  // Placed in the storage directly, as if an earlier run had left it, and so the oldest of all.
  storage_->entries["set_voice_texts"] = R"({"old":"kept earlier"})";
  wait(VoiceTexts::read());
  EXPECT_EQ(VoiceTexts::get("old"), "kept earlier");
  // With the one already there this makes 201 texts, one over the limit of 200.
  for (int i = 1; i <= 200; ++i) VoiceTexts::put(QString::number(i), "text " + QString::number(i));
  EXPECT_EQ(VoiceTexts::count(), 200);
  EXPECT_FALSE(VoiceTexts::has("old"));  // the 201st text pushed out the oldest
  EXPECT_EQ(VoiceTexts::get("200"), "text 200");
  // Writes finish later than put(), so this waits until the newest text is in the stored value
  // before parsing it.
  ASSERT_TRUE(test::waitUntil([&] { return storage_->entries["set_voice_texts"].contains(R"("200":"text 200")"); }));
  const Json stored = Json::parse(storage_->entries["set_voice_texts"].toStdString());
  EXPECT_EQ(stored.size(), 200u);
  EXPECT_FALSE(stored.contains("old"));
  EXPECT_EQ(stored.begin().key(), "1");

  // Three kinds of damage: text that is not JSON, JSON that is not an object, and an object whose
  // value is not a string.
  for (const char* damaged : {"not json", "[1,2]", "{\"a\": 5}"}) {
    // Drops the texts held in memory, so the count comes from the damaged value and not from what
    // was read before.
    VoiceTexts::resetForTests();
    storage_->entries["set_voice_texts"] = damaged;
    wait(VoiceTexts::read());
    EXPECT_EQ(VoiceTexts::count(), 0) << damaged;
  }
  VoiceTexts::resetForTests();
  // An unreadable entry must not make read() fail, although Vault itself throws in that case: the
  // texts simply start empty.
  storage_->unreadable.insert("set_voice_texts");
  wait(VoiceTexts::read());
  EXPECT_EQ(VoiceTexts::count(), 0);
}

}  // namespace
}  // namespace zv
