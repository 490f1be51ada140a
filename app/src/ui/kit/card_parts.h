#pragma once
// What the message cards share: their text colours, the icon-tile row, the painted map grid, the map
// link, the size text, the opened-media folder and letting a video player go.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

class QPainter;

namespace zv {

class VideoPlayer;

// The main and the secondary text colour of a card: white (at alpha 200 for the secondary one) in the
// user's own bubble, else the screen's text and muted colours.
QColor _ink(bool own);
QColor _soft(bool own);

// The web map service behind mapLink.
inline constexpr const char* kMapHost = "www.google.com";
// A web map search for the point; none when a coordinate is not a real latitude or longitude.
std::optional<QUrl> mapLink(double lat, double lng);
// A number in its shortest decimal form that reads back to the same value ("5.0", "-6.8").
QString shortestDecimal(double value);

// The slanted grid of the map box: white lines at alpha 22 that depend on the size only.
struct MapGridPainter {
  struct Line {
    QPointF from, to;
  };
  static std::vector<Line> lines(QSizeF size);
  static void paint(QPainter& canvas, QSizeF size);
};

// The size text of a whole number of bytes ("" for none, "3 KB", "1.5 MB").
QString fileSize(qint64 bytes);
// The extension shown on a file card: after the last dot, upper case, 1 to 5 characters; else "".
QString fileExtension(const QString& name);
// The file card's sub-line: the extension and the size text, the empty ones left out.
QString fileSubLine(const QString& name, qint64 bytes);
// "1:15" for 75 s.
QString _clock(qint64 seconds);

// The row of a 42 px icon tile, a title over an optional subtitle, and a trailing mark (an icon, or a
// spinner while busy). It takes only the width it needs.
class CardRow : public QWidget {
  Q_OBJECT
 public:
  CardRow(Gradient gradient, ZvIcon icon, bool own, QString subtitle, QString title, ZvIcon trailing,
          qreal trailingSize, QWidget* parent = nullptr);
  void setTexts(const QString& title, const QString& subtitle);
  void setSpinning(bool spinning);
  bool spinning() const { return spinning_; }
  const QString& title() const { return title_; }
  const QString& subtitle() const { return subtitle_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void timerEvent(QTimerEvent*) override;

 private:
  int textWidth(int width) const;
  Gradient gradient_;
  ZvIcon icon_;
  bool own_;
  QString subtitle_, title_;
  ZvIcon trailing_;
  qreal trailingSize_;
  bool spinning_ = false;
  int spinTimer_ = 0;
  int angle_ = 0;
};

CardRow* _cardRow(Gradient gradient, ZvIcon icon, bool own, QString subtitle, QString title, ZvIcon trailing,
                  qreal trailingSize = 15, QWidget* parent = nullptr);

// The opened-media folder: a folder of the private per-user folder (0700).
QString openedFolder();
// The name a file gets there: path and control characters become "_", an empty name or one of only
// dots becomes "file".
QString openedName(const QString& name);
// Writes the bytes into the opened-media folder (0600, made anew without following a link, replacing a
// file of that name) after deleting the files there older than 600 s (files that cannot be deleted are
// left); gives the file's path. Throws std::runtime_error when the file cannot be written.
QCoro::Task<QString> _openedFile(QString name, QByteArray bytes);
// Tests move the clock of the sweep.
void setOpenedClockForTests(std::function<QDateTime()> now);

// Cuts a video player's calls back into its view (frames, changes): before the view lets it go, or when
// the view went while it started.
void unhookPlayer(VideoPlayer& player);
// Unhooks the player, if there is one, and lets it go.
void dropPlayer(std::unique_ptr<VideoPlayer>& player);

}  // namespace zv
