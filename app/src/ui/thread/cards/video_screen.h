#pragma once
// Chat videos: the card in the bubble and the full-screen player behind it. The screen plays through
// the video-playback plugin; other screens (the info page's media, stickers, view-once) open it too.
#include <QImage>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"

class QLabel;
class QStackedLayout;

namespace zv {

class SaveToPhoneButton;
class ToolButton;
class VideoPlayer;

class VideoCard : public QWidget {
  Q_OBJECT
 public:
  VideoCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {240, 150}; }
  // What a tap does: pushes the video screen.
  void open();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMedia media_;
};

// The seek bar: the played part, the buffered part and the rest; a tap or a drag seeks.
class VideoSeekBar : public QWidget {
  Q_OBJECT
 public:
  explicit VideoSeekBar(QWidget* parent = nullptr);
  void setParts(double played, double buffered);
  QSize sizeHint() const override { return {200, 16}; }

 signals:
  void seekTo(double fraction);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  double played_ = 0, buffered_ = 0;
};

class VideoScreen : public ZvPage {
  Q_OBJECT
 public:
  VideoScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media, QWidget* parent = nullptr);
  ~VideoScreen() override;

  // The player once playback started; null before, after a failure and after closing.
  VideoPlayer* player() const { return player_.get(); }
  // The written file; "" until written.
  const QString& file() const { return file_; }
  const QString& error() const { return error_; }
  SaveToPhoneButton* saveButton() const { return save_; }
  ToolButton* playButton() const { return play_; }
  VideoSeekBar* seekBar() const { return seek_; }
  QLabel* clock() const { return clock_; }
  // Plays a paused video, pauses a playing one.
  void toggle();
  // Releases the player and deletes the file (closing does this).
  void release();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<> _load();
  void redraw();
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMedia media_;
  std::unique_ptr<VideoPlayer> player_;
  QString file_;
  QString error_;
  bool closed_ = false;
  QStackedLayout* stack_;
  QWidget* spinner_;
  QLabel* errorLabel_;
  QWidget* video_;
  QWidget* view_;
  ToolButton* play_;
  VideoSeekBar* seek_;
  QLabel* clock_;
  SaveToPhoneButton* save_;
};

// "video-<number>.<extension>": the extension by the mime type, the number a stable hash of the media id.
QString videoFileName(const ChatMedia& media);

// Pushes the screen on the navigator of `from` (a window of its own where there is none).
VideoScreen* openVideoScreen(QWidget* from, std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMedia media);

}  // namespace zv
