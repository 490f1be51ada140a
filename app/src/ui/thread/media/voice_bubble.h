#pragma once
// The body of a voice message: play and pause, a waveform made from the media id that fills as it
// plays, the time, a speed chip (1x, 1.5x, 2x) and, where the server offers it, "Turn into text"
// after a one-time consent. The audio is opened into a file of the private per-user folder while it
// plays and deleted at its end.
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"

class QLabel;

namespace zv {

class AudioPlayer;
class VoiceChip;
class VoicePlayButton;
class VoiceWave;

class VoiceBubble : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 232;
  VoiceBubble(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, QString messageId, bool mine = false,
              QWidget* parent = nullptr);
  ~VoiceBubble() override;
  QSize sizeHint() const override { return {kWidth, heightForWidth(kWidth)}; }

  // A newer copy of the message (a waiting message gets its id).
  void setMessageId(const QString& messageId);

  bool busy() const { return busy_; }
  bool playing() const { return playing_; }
  int position() const { return position_; }
  double speed() const { return speed_; }
  bool transcribing() const { return transcribing_; }
  bool textShown() const;
  // The audio file while one is open; "" otherwise.
  QString file() const { return file_; }
  QString clockText() const;
  double progress() const;

  QWidget* playButton() const;
  QWidget* speedChip() const;
  QWidget* textChip() const;  // null when there is none
  QLabel* textBox() const { return textBox_; }

  QCoro::Task<> _press();
  void _cycleSpeed();
  QCoro::Task<> _toText();

 private:
  void _redraw();
  void _clean();
  void _ended();
  void _setRate();
  void _say(const QString& text);
  QCoro::Task<bool> _consent();
  QCoro::Task<> _readTexts();

  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMedia media_;
  QString messageId_;
  bool mine_;
  std::unique_ptr<AudioPlayer> player_;
  QString file_;
  bool busy_ = false;
  bool playing_ = false;
  int position_ = 0;
  double speed_ = 1.0;
  double playerRate_ = 1.0;  // the rate the player was last set to
  bool transcribing_ = false;
  bool showText_ = true;

  VoicePlayButton* play_;
  VoiceWave* wave_;
  VoiceChip* speedChip_;
  VoiceChip* textChip_;
  QLabel* textBox_;
};

}  // namespace zv
