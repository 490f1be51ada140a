/*
 * Gives message cards their text colours, short texts, painted parts and widgets, writes media
 * bytes into a private folder for opening, and lets video players go. The widgets measure and draw
 * through the same helpers, so the height told to a layout matches what is painted: CardRow wraps
 * its texts with cardLines() for both, CardButtonRows runs place() for both. A RecordCard owns one
 * column, which redraw() empties and has the subclass fill through build(). _openedFile() settles
 * folder, name and time first, then leaves the disk work to sweepAndWrite() on the pool.
 */
#include "ui/kit/card_parts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtMath>
#include <QtConcurrent/QtConcurrentRun>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

#include "base/private_files.h"
#include "zv/platform/plugins.h"
#include "ui/kit/controls.h"
#include "base/text_lines.h"
#include "ui/kit/layouts.h"
#include "base/work_pool.h"

namespace zv {

QColor _ink(bool own) { return own ? QColor(Qt::white) : Zv::screenText(); }
QColor _soft(bool own) { return own ? QColor(255, 255, 255, 200) : Zv::muted(); }

QString shortestDecimal(double value) {
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back to the same double, with
  // a point whatever the locale. A whole number comes out bare, so 5 becomes "5" here and "5.0"
  // below.
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  QString text = QString::fromLatin1(buffer, done.ptr - buffer);
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

std::optional<QUrl> mapLink(double lat, double lng) {
  // NaN compares false with all four bounds, so only isfinite() turns it away. The bounds
  // themselves pass.
  if (!std::isfinite(lat) || !std::isfinite(lng) || lat < -90 || lat > 90 || lng < -180 || lng > 180)
    return std::nullopt;
  return QUrl(QStringLiteral("https://") + QLatin1String(kMapHost) + QStringLiteral("/maps/search/?api=1&query=") +
              shortestDecimal(lat) + QLatin1Char(',') + shortestDecimal(lng));
}

std::vector<MapGridPainter::Line> MapGridPainter::lines(QSizeF size) {
  std::vector<Line> out;
  const qreal w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return out;
  // The steep lines start 18 apart on the top edge and lean 30 to the right; the flat ones rise by
  // 8. A 36 x 36 box gets two of each. Ends may lie outside the size, and paint() sets no clip.
  for (qreal x = 0; x < w; x += 18) out.push_back({{x, 0}, {x + 30, h}});
  for (qreal y = 0; y < h; y += 18) out.push_back({{0, y}, {w, y - 8}});
  return out;
}

void MapGridPainter::paint(QPainter& canvas, QSizeF size) {
  canvas.save();
  canvas.setPen(QPen(QColor(255, 255, 255, 22), 1));
  for (const Line& line : lines(size)) canvas.drawLine(line.from, line.to);
  canvas.restore();
}

QString fileSize(qint64 n) {
  // An empty text for zero or less lets fileSubLine() drop the part.
  if (n <= 0) return {};
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  // Rounds half up to whole KB: 1536 gives "2 KB", and 1048575 still gives "1024 KB".
  if (n < 1048576) return QString::number(static_cast<qint64>(std::floor(n / 1024.0 + 0.5))) + QStringLiteral(" KB");
  // Rounded half up to tenths first, so the formatting has nothing left to round: 1572864 gives 15
  // tenths, "1.5 MB". There is no larger unit.
  const double tenths = std::floor(n * 10.0 / 1048576.0 + 0.5);
  return QString::number(tenths / 10.0, 'f', 1) + QStringLiteral(" MB");
}

QString fileExtension(const QString& name) {
  // Only the last dot counts: "a.tar.gz" gives "GZ", while "notes.backup" gives nothing, as six
  // characters are too many.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  const QString ext = name.mid(dot + 1);
  return ext.size() >= 1 && ext.size() <= 5 ? ext.toUpper() : QString();
}

QString fileSubLine(const QString& name, qint64 bytes) {
  QStringList parts;
  for (const QString& part : {fileExtension(name), fileSize(bytes)})
    if (!part.isEmpty()) parts << part;
  return parts.join(QStringLiteral(" · "));
}

QString _clock(qint64 seconds) {
  // A negative time shows as "0:00". Minutes have no cap, so 3725 s gives "62:05".
  seconds = std::max<qint64>(0, seconds);
  return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// Up to maxLines lines of the text in the width, the last one cut with an ellipsis. Each written line
// starts a new line; no line given back holds a line break.
QStringList cardLines(const QString& written, const QFont& font, int width, int maxLines) {
  QStringList out;
  if (written.isEmpty() || width <= 0) return out;
  const QString text = brokenLines(written);
  QTextLayout layout(text, font);
  layout.beginLayout();
  int start = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width must be set before the line's start and length are read, since setting it is what
    // breaks the text.
    line.setLineWidth(width);
    // The last allowed line takes all the text still left, not just what the layout put on it, so
    // the ellipsis appears only when that rest is too wide. simplified() turns the breaks in it
    // into spaces. maxLines must be at least 1 for this test to match.
    if (out.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart());
      out << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
    start = line.textStart() + line.textLength();
  }
  layout.endLayout();
  (void)start;
  return out;
}

QFont rowTitleFont() { return zvFont(14.5, QFont::DemiBold); }
QFont rowSubtitleFont() { return zvFont(12.5); }
constexpr int kCardTile = 42;
constexpr int kCardTrailing = 18;
// The widest text sizeHint() asks room for; a longer one wraps, and is cut after its second line.
constexpr int kCardMaxText = 220;

}  // namespace

void paintIconTile(QPainter& p, const QRectF& tile, const Gradient& fill, qreal radius, ZvIcon icon, qreal iconSize) {
  QPainterPath path;
  path.addRoundedRect(tile, radius, radius);
  p.fillPath(path, fill.over(tile));
  paintIcon(p, tile, icon, iconSize, Qt::white);
}

IconTile::IconTile(int side, Gradient fill, qreal radius, ZvIcon icon, qreal iconSize, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius), icon_(icon), iconSize_(iconSize) {
  setFixedSize(side, side);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintIconTile(p, QRectF(rect()), fill_, radius_, icon_, iconSize_);
}

// ---- RecordCard ----

RecordCard::RecordCard(int widest, int spacing, QWidget* parent) : QWidget(parent), widest_(widest) {
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The column stays empty here: build() belongs to the subclass, which does not exist yet while
  // this constructor runs. A redraw() has to follow before the card shows anything.
  column_ = flushColumn(this, spacing);
}

QSize RecordCard::sizeHint() const { return {widest_, heightForWidth(widest_)}; }

QSize RecordCard::narrowest() const {
  const int width = column_->minimumSize().width();
  return {width, heightForWidth(width)};
}

int RecordCard::heightForWidth(int width) const {
  // A layout whose parts have no height for width answers -1 to heightForWidth(), so the plain
  // hint stands in then.
  return column_->hasHeightForWidth() ? column_->heightForWidth(width) : column_->sizeHint().height();
}

void RecordCard::redraw() {
  // build() counts on an empty column, so clearing comes first. The new parts may need another
  // size, which updateGeometry() passes on to the parent layout.
  clearLayout(column_);
  build();
  updateGeometry();
}

void RecordCard::redrawSoon() {
  if (redrawQueued_) return;
  redrawQueued_ = true;
  // Waiting for the event loop lets the handler that asked finish before the column is rebuilt.
  // With the card as context, the call is dropped if the card is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before drawing, so a request made during build() queues another round instead of
    // being lost.
    redrawQueued_ = false;
    redraw();
  });
}

bool RecordCard::changedSince(const Json* now, const std::optional<Json>& drawn) {
  // Compares contents, not pointers. No record now and none drawn counts as unchanged; a record
  // that came or went counts as changed.
  return now ? !drawn || *drawn != *now : drawn.has_value();
}

// ---- CardTextButton ----

CardTextButton::CardTextButton(ZvIcon icon, QString label, QColor colour, int height, Action action, QWidget* parent)
    : ZvPressable(std::move(action), parent), icon_(icon), colour_(colour) {
  setText(std::move(label));
  setFixedHeight(height);
}

// The icon takes the height less 14 after a margin of 4, the label starts 2 further on.
QSize CardTextButton::sizeHint() const {
  return {qCeil(QFontMetricsF(zvFont(13, QFont::DemiBold)).horizontalAdvance(text())) + height(), height()};
}

void CardTextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (underMouse() || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(stateWash(false));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  // Set after the wash, so only the icon and the label fade.
  p.setOpacity(isEnabled() ? 1.0 : 0.5);
  paintIcon(p, QRectF(4, 0, height() - 14, height()), icon_, 13, colour_);
  p.setFont(zvFont(13, QFont::DemiBold));
  p.setPen(colour_);
  // At height 30 the icon's box runs from 4 to 20 and the label starts at 24; sizeHint() adds 30
  // to the label's width, which leaves 6 after it.
  const int left = height() - 6;
  p.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- CardButtonRows ----

namespace {
constexpr int kButtonRowsDivider = 9;  // the room above the first row; the divider runs through its middle
}  // namespace

CardButtonRows::CardButtonRows(QColor divider, ButtonSpread spread, int hintWidth, QWidget* parent)
    : QWidget(parent), divider_(divider), spread_(spread), hintWidth_(hintWidth) {}

void CardButtonRows::add(QWidget* button) {
  // setParent() hides a widget that moves to a new parent, and nothing here shows it again, so
  // buttons belong in before this widget is first shown. They get their places at the next resize.
  button->setParent(this);
  items_.push_back(button);
}

void CardButtonRows::resizeEvent(QResizeEvent*) { place(width(), true); }

void CardButtonRows::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // With 9 of room the line fills y from 4 to 5, a whole pixel row, so it stays sharp.
  p.fillRect(QRectF(0, kButtonRowsDivider / 2.0 - 0.5, width(), 1), divider_);
}

// Breaks the buttons into rows and gives the total height; it moves them only when `move` is set,
// so measuring has no side effect. Three buttons of 90 x 30 in a width of 220 with the default
// spread: two fit (188), a third would need 286. The first two land at x 0 and 130, the third at y
// 43, and the height is 73.
int CardButtonRows::place(int width, bool move) const {
  int top = kButtonRowsDivider;
  std::vector<QWidget*> row;
  int sum = 0, rowHeight = 0;
  const auto flush = [&] {
    if (row.empty()) return;
    const int count = int(row.size());
    int gap = 0, x = 0;
    if (spread_.around) {
      // One gap more than there are buttons, so the ends get room too: two of 90 in 220 leave 40,
      // giving gaps of 13 and buttons at 13 and 116. A lone button ends up centred.
      gap = std::max(0, width - sum) / (count + 1);
      x = gap;
    } else if (count > 1) {
      gap = std::max(spread_.gap, (width - sum) / (count - 1));
    }
    for (QWidget* item : row) {
      const QSize hint = item->sizeHint();
      if (move) item->setGeometry(x, top, std::min(hint.width(), width), hint.height());
      x += hint.width() + gap;
    }
    top += rowHeight + spread_.rowGap;
    row.clear();
    sum = rowHeight = 0;
  };
  for (QWidget* item : items_) {
    const QSize hint = item->sizeHint();
    // The gaps counted include the one before the new button. A button wider than the whole width
    // still gets a row, where it is cut to that width.
    if (!row.empty() && sum + hint.width() + spread_.gap * int(row.size()) > width) flush();
    row.push_back(item);
    sum += hint.width();
    rowHeight = std::max(rowHeight, hint.height());
  }
  flush();
  return std::max(0, top - spread_.rowGap);
}

// ---- CardRow ----

CardRow::CardRow(Gradient gradient, ZvIcon icon, bool own, QString subtitle, QString title, ZvIcon trailing,
                 qreal trailingSize, QWidget* parent)
    : QWidget(parent),
      gradient_(std::move(gradient)),
      icon_(icon),
      own_(own),
      subtitle_(std::move(subtitle)),
      title_(std::move(title)),
      trailing_(trailing),
      trailingSize_(trailingSize) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Clicks pass through to the widget beneath, so the row never takes a tap meant for the card.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardRow::setTexts(const QString& title, const QString& subtitle) {
  if (title == title_ && subtitle == subtitle_) return;
  title_ = title;
  subtitle_ = subtitle;
  // New texts can change both the width asked for and the number of lines; update() is needed as
  // well, since an unchanged size brings no repaint.
  updateGeometry();
  update();
}

void CardRow::setSpinning(bool spinning) {
  if (spinning == spinning_) return;
  spinning_ = spinning;
  if (spinning_) {
    // A step of 24 degrees each 40 ms makes a full turn in 15 steps, 600 ms. The timer exists only
    // while spinning, and 0 means there is none.
    spinTimer_ = startTimer(40);
  } else if (spinTimer_) {
    killTimer(spinTimer_);
    spinTimer_ = 0;
  }
  update();
}

void CardRow::timerEvent(QTimerEvent* event) {
  if (event->timerId() != spinTimer_) return QWidget::timerEvent(event);
  angle_ = (angle_ + 24) % 360;
  update();
}

int CardRow::textWidth(int width) const { return std::max(40, width - kCardTile - 10 - 8 - kCardTrailing); }

QSize CardRow::sizeHint() const {
  const int natural = std::max(QFontMetrics(rowTitleFont()).horizontalAdvance(title_),
                               QFontMetrics(rowSubtitleFont()).horizontalAdvance(subtitle_));
  // The 2 extra pixels keep a text that just fits from wrapping. A text 100 wide gives 42 + 10 +
  // 102 + 8 + 18 = 180, from which textWidth() gets 102 back.
  const int width = kCardTile + 10 + std::min(natural + 2, kCardMaxText) + 8 + kCardTrailing;
  return {width, heightForWidth(width)};
}

QSize CardRow::minimumSizeHint() const { return {kCardTile + 10 + 40 + 8 + kCardTrailing, kCardTile}; }

// Must count lines, fonts and the gap of 2 exactly as paintEvent() does, or the texts would be cut
// or sit off centre. It never goes below the tile.
int CardRow::heightForWidth(int width) const {
  const int inner = textWidth(width);
  int height = cardLines(title_, rowTitleFont(), inner, 2).size() * QFontMetrics(rowTitleFont()).height();
  if (!subtitle_.isEmpty())
    height += 2 + cardLines(subtitle_, rowSubtitleFont(), inner, 2).size() * QFontMetrics(rowSubtitleFont()).height();
  return std::max(kCardTile, height);
}

void CardRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintIconTile(p, QRectF(0, (height() - kCardTile) / 2.0, kCardTile, kCardTile), gradient_, 12, icon_, 17);

  const int inner = textWidth(width());
  const QStringList titleLines = cardLines(title_, rowTitleFont(), inner, 2);
  const QStringList subLines = cardLines(subtitle_, rowSubtitleFont(), inner, 2);
  const QFontMetrics titleMetrics(rowTitleFont()), subMetrics(rowSubtitleFont());
  int textHeight = titleLines.size() * titleMetrics.height();
  if (!subLines.isEmpty()) textHeight += 2 + subLines.size() * subMetrics.height();
  qreal y = (height() - textHeight) / 2.0;
  const qreal x = kCardTile + 10;
  p.setFont(rowTitleFont());
  p.setPen(_ink(own_));
  for (const QString& line : titleLines) {
    p.drawText(QRectF(x, y, inner, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += titleMetrics.height();
  }
  y += 2;
  p.setFont(rowSubtitleFont());
  p.setPen(_soft(own_));
  for (const QString& line : subLines) {
    p.drawText(QRectF(x, y, inner, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += subMetrics.height();
  }
  const QRectF mark(width() - kCardTrailing, (height() - kCardTrailing) / 2.0, kCardTrailing, kCardTrailing);
  if (spinning_) {
    p.setPen(QPen(_ink(own_), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise, so the negated start makes the
    // three-quarter ring turn clockwise. The inset of 1 keeps the 2 wide pen inside the mark.
    p.drawArc(mark.adjusted(1, 1, -1, -1), -angle_ * 16, 270 * 16);
  } else {
    paintIcon(p, mark, trailing_, trailingSize_, _soft(own_));
  }
}

CardRow* _cardRow(Gradient gradient, ZvIcon icon, bool own, QString subtitle, QString title, ZvIcon trailing,
                  qreal trailingSize, QWidget* parent) {
  return new CardRow(std::move(gradient), icon, own, std::move(subtitle), std::move(title), trailing, trailingSize,
                     parent);
}

namespace {

// Empty unless a test sets it; _openedFile() then uses the current time. Returned by reference so
// that the setter can replace it.
std::function<QDateTime()>& openedClock() {
  static std::function<QDateTime()> clock;
  return clock;
}

// Runs on a worker: sweep, then write the file anew. "" and the reason when it failed.
QString sweepAndWrite(const QString& folder, const QString& name, const QByteArray& bytes, const QDateTime& now) {
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    // A link goes whatever its age, because its time would be that of its target; unlink() removes
    // the link and not the target. A file of exactly 600 s stays, as does one dated in the future.
    if (info.isSymLink() || info.lastModified().secsTo(now) > 600) {
      // A file another program holds (or may not be deleted) stays for a later sweep.
      (void)::unlink(QFile::encodeName(info.absoluteFilePath()).constData());
    }
  }
  const QString path = QDir(folder).filePath(name);
  // Replacing a file of that name: the old one (or a link planted there) goes, the new one is made anew.
  (void)::unlink(QFile::encodeName(path).constData());
  // An empty path carries the failure back from the worker, and _openedFile() throws for it.
  return writeNewPrivateFile(path, bytes) ? path : QString();
}

}  // namespace

QString openedFolder() {
  const QString base = privateFilesFolder();
  if (base.isEmpty()) return {};
  const QString folder = base + QStringLiteral("/shown");
  return makePrivateFolder(folder) ? folder : QString();
}

QString openedName(const QString& name) {
  static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
  QString out = name;
  for (QChar& c : out)
    if (c.unicode() < 0x20 || unsafe.contains(c)) c = QLatin1Char('_');
  // "." and ".." would name folders instead of a file, so names made only of dots are replaced as
  // a whole.
  if (out.isEmpty() || out.count(QLatin1Char('.')) == out.size()) return QStringLiteral("file");
  // File systems take at most 255 bytes a name: a long one loses the end of its stem, not its extension.
  const QString extension = fileExtension(out).isEmpty() ? QString() : out.mid(out.lastIndexOf(QLatin1Char('.')));
  // Counts UTF-8 bytes but removes one UTF-16 unit at a time from the end of the stem, keeping at
  // least one. 300 letters and ".pdf" shrink to 196 letters and ".pdf".
  while (out.toUtf8().size() > 200 && out.size() > extension.size() + 1)
    out.remove(out.size() - extension.size() - 1, 1);
  return out;
}

void setOpenedClockForTests(std::function<QDateTime()> now) { openedClock() = std::move(now); }

// Name and bytes are taken by value because the coroutine outlives the call that started it, and
// references could dangle across the co_await.
QCoro::Task<QString> _openedFile(QString name, QByteArray bytes) {
  const QString folder = openedFolder();
  if (folder.isEmpty()) throw std::runtime_error("the opened-media folder could not be made private");
  const QDateTime now = openedClock() ? openedClock()() : QDateTime::currentDateTime();
  const QString path = co_await QtConcurrent::run(&workPool(), sweepAndWrite, folder, openedName(name), bytes, now);
  if (path.isEmpty()) throw std::runtime_error("the file could not be written");
  co_return path;
}

void unhookPlayer(VideoPlayer& player) {
  player.onChanged = nullptr;
  player.onFrame = nullptr;
}

void dropPlayer(std::unique_ptr<VideoPlayer>& player) {
  if (!player) return;
  // Unhooked before it is destroyed, so nothing the player reports on its way out reaches a view
  // that may be going too.
  unhookPlayer(*player);
  player.reset();
}

}  // namespace zv
