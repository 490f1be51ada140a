#pragma once
// The invitation card of an event: a 1080 x 1350 portrait picture drawn from the record alone (cover
// photo in a ring, header, kind, title, date, venue, the QR code of the invite link, the answer line
// and the organiser's line). Pure drawing: safe on a worker thread.
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "net/json.h"

namespace zv {

inline constexpr int kInviteWidth = 1080;
inline constexpr int kInviteHeight = 1350;

// The heights of the column's text blocks (venue 0 when there is none).
struct InviteHeights {
  qreal header = 0, kind = 0, title = 0, date = 0, venue = 0, answer = 0;
};

// Where the column goes after the height budget: the photo radius (0 without a photo), the QR side
// (0 without a link), the column's height and its top.
struct InviteColumn {
  int photoRadius = 0;
  int qrSize = 0;
  qreal total = 0;
  qreal top = 0;
};

// The column's height for a photo radius and QR side.
qreal inviteTotal(const InviteHeights& heights, int photoRadius, int qrSize);
// Shrinks the QR code to 180, then the photo to 80, then the QR code to 130, 10 at a time, while the
// column is taller than 1090; centres a column that fits between 110 and 1200.
InviteColumn inviteColumn(const InviteHeights& heights, bool photo, bool link);

// A text block laid out in a box: at most `lines` lines, the last cut with "..." when more are needed.
struct InviteText {
  QStringList lines;
  qreal size = 0;
  qreal width = 0;
  qreal height = 0;     // lines x 1.12 x size
  int needed = 0;       // the lines the whole text needs
  QFont font;
  QColor colour;
};
struct InviteTextStyle {
  bool italic = false;
  int lines = 3;
  bool display = false;  // "PlusJakartaSans" instead of "Inter"
  qreal letterSpacing = 0;
  int weight = 600;
};
InviteText _text(const QString& text, QColor colour, qreal size, qreal width, InviteTextStyle style = {});

// The title's size: the first of 88, 82, ... 40 at which it takes at most 3 lines; else 40.
InviteText fitInviteTitle(const QString& title);

// The QR code of a text at level M and the smallest version that holds it: rows of modules, true for
// dark. Empty when the text cannot be encoded.
std::vector<std::vector<bool>> qrModules(const QString& text);

// The card and what it was drawn with (tests read the figures).
struct InviteCard {
  QImage image;
  InviteColumn column;
  qreal titleSize = 0;
  QRectF qr;  // where the QR code was drawn; empty without one
  QString header, kind, title, date, venue, answer, organiser;
  qreal organiserTop = 0;
};
InviteCard drawInviteCard(const Json& event, const QImage& photo, const std::optional<QString>& link);
// The card as PNG bytes; none when encoding gives nothing.
std::optional<QByteArray> inviteCardPng(const Json& event, const QImage& photo, const std::optional<QString>& link);

}  // namespace zv
