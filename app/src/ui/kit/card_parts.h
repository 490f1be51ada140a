#pragma once
// What the message cards share: their text colours, the icon-tile row, the record card with its text
// buttons and their rows, the painted map grid, the map link, the size text, the opened-media folder
// and letting a video player go.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

class QPainter;
class QVBoxLayout;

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

// A rounded tile filled with the gradient, a white icon in its middle.
void paintIconTile(QPainter& p, const QRectF& tile, const Gradient& fill, qreal radius, ZvIcon icon, qreal iconSize);

// A square widget `side` wide that is such a tile.
class IconTile : public QWidget {
 public:
  IconTile(int side, Gradient fill, qreal radius, ZvIcon icon, qreal iconSize, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Gradient fill_;
  qreal radius_;
  ZvIcon icon_;
  qreal iconSize_;
};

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

// A card drawn as one column from a record, and drawn again from scratch when the record changes. It
// is as tall as its column at a width.
class RecordCard : public QWidget {
  Q_OBJECT
 public:
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // Empties the column and builds it again.
  void redraw();

 protected:
  // `widest`: the width the card asks for; `spacing`: the room between the column's parts.
  RecordCard(int widest, int spacing, QWidget* parent);
  // Fills the empty column.
  virtual void build() = 0;
  // Draws again in the next turn of the loop: once, however often it is asked for until then.
  void redrawSoon();
  // Whether the record now held (null: none) is not the one last drawn (none: nothing drawn yet).
  static bool changedSince(const Json* now, const std::optional<Json>& drawn);
  // The column at its narrowest, as tall as it is then: the minimum of a card that narrows with the
  // narrowest bubble (texts wrap or shorten, buttons take more rows).
  QSize narrowest() const;

  QVBoxLayout* column_;

 private:
  int widest_;
  bool redrawQueued_ = false;
};

// A text button with an icon in front, `height` tall; faded while disabled.
class CardTextButton : public ZvPressable {
  Q_OBJECT
 public:
  CardTextButton(ZvIcon icon, QString label, QColor colour, int height, Action action, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ZvIcon icon_;
  QColor colour_;
};

// How CardButtonRows lays out a row: `gap` is the least room between two buttons and `rowGap` the room
// between rows; `around` gives every button the same room on both sides, else the row runs from edge
// to edge.
struct ButtonSpread {
  int gap = 8;
  int rowGap = 4;
  bool around = false;
};

// The buttons at a card's foot under a divider, spread over the width; a button that does not fit
// starts a new row.
class CardButtonRows : public QWidget {
 public:
  CardButtonRows(QColor divider, ButtonSpread spread, int hintWidth, QWidget* parent);
  void add(QWidget* button);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override { return {hintWidth_, place(hintWidth_, false)}; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  int place(int width, bool move) const;
  QColor divider_;
  ButtonSpread spread_;
  int hintWidth_;
  std::vector<QWidget*> items_;
};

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
