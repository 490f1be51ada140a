#pragma once
// A photo or video sent to be seen once: the card in the bubble (what it holds, whether it was opened;
// the receiver opens it once) and the full-screen viewer. The video lives as a private file only while
// the viewer shows it.
#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"

namespace zv {

class PhotoZoomView;
class VideoPlayer;
class ZvSpinner;

// The view-once messages opened during this run (never saved): they read as opened before the
// server's mark comes.
QSet<QString>& _openedHere();

class ViewOnceCard : public QWidget {
  Q_OBJECT
 public:
  ViewOnceCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool own,
               QWidget* parent = nullptr);
  // A newer copy of the message (the server's opened mark).
  void setMessage(ChatMessage message);
  bool opened() const;
  bool busy() const { return busy_; }
  bool video() const;
  // Only a receiver's unopened card with media reacts to a tap.
  bool tappable() const;
  QString title() const;
  QString subtitle() const;
  QColor ringColor() const;
  QSize sizeHint() const override;
  // The ring and a short start of the texts, which are cut with an ellipsis in a narrow bubble.
  QSize minimumSizeHint() const override { return {40 + 12 + 48, sizeHint().height()}; }

  // Fetches and opens the media once, marks it opened here and on the server, and shows the viewer.
  QCoro::Task<> _open();

 signals:
  // The viewer was shown (tests and the list hear it).
  void viewerShown(QWidget* viewer);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<ChatCore> core_;
  ThreadPtr thread_;
  ChatMessage message_;
  bool own_;
  bool busy_ = false;
  ZvSpinner* spinner_;
};

// The full-screen page of a view-once photo (zoomable) or video (played without controls). Closing it
// releases the player and deletes the video file.
class _ViewOnceViewer : public ZvPage {
  Q_OBJECT
 public:
  _ViewOnceViewer(QByteArray bytes, bool video, QWidget* parent = nullptr);
  ~_ViewOnceViewer() override;
  bool video() const { return video_; }
  PhotoZoomView* photo() const { return photo_; }
  VideoPlayer* player() const { return player_.get(); }
  // The video's file while it exists; "" otherwise.
  const QString& file() const { return file_; }
  bool closed() const { return closed_; }
  // Releases the player and deletes the file (closing does this).
  void release();

 private:
  QCoro::Task<> _play();
  QCoro::Task<> _showPhoto();
  QByteArray bytes_;
  bool video_;
  bool closed_ = false;
  std::unique_ptr<VideoPlayer> player_;
  QString file_;
  PhotoZoomView* photo_ = nullptr;
  QWidget* frames_ = nullptr;
  QWidget* waiting_ = nullptr;  // the white spinner until the player is held
};

// The name of a view-once video's file: "vo_" + the time in microseconds + ".mp4".
QString viewOnceFileName();

}  // namespace zv
