#include "ui/kit/card_parts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimerEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <unistd.h>

#include <qcoro/qcorofuture.h>

#include "base/private_files.h"
#include "zv/platform/plugins.h"
#include "ui/kit/controls.h"
#include "base/work_pool.h"

namespace zv {

QColor _ink(bool own) { return own ? QColor(Qt::white) : Zv::screenText(); }
QColor _soft(bool own) { return own ? QColor(255, 255, 255, 200) : Zv::muted(); }

QString shortestDecimal(double value) {
  char buffer[64];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  QString text = QString::fromLatin1(buffer, done.ptr - buffer);
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

std::optional<QUrl> mapLink(double lat, double lng) {
  if (!std::isfinite(lat) || !std::isfinite(lng) || lat < -90 || lat > 90 || lng < -180 || lng > 180)
    return std::nullopt;
  return QUrl(QStringLiteral("https://") + QLatin1String(kMapHost) + QStringLiteral("/maps/search/?api=1&query=") +
              shortestDecimal(lat) + QLatin1Char(',') + shortestDecimal(lng));
}

std::vector<MapGridPainter::Line> MapGridPainter::lines(QSizeF size) {
  std::vector<Line> out;
  const qreal w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return out;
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
  if (n <= 0) return {};
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  if (n < 1048576) return QString::number(static_cast<qint64>(std::floor(n / 1024.0 + 0.5))) + QStringLiteral(" KB");
  const double tenths = std::floor(n * 10.0 / 1048576.0 + 0.5);
  return QString::number(tenths / 10.0, 'f', 1) + QStringLiteral(" MB");
}

QString fileExtension(const QString& name) {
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
  seconds = std::max<qint64>(0, seconds);
  return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// Up to maxLines lines of the text in the width, the last one cut with an ellipsis.
QStringList cardLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList out;
  if (text.isEmpty() || width <= 0) return out;
  QTextLayout layout(text, font);
  layout.beginLayout();
  int start = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (out.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart());
      out << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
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
constexpr int kCardMaxText = 220;

}  // namespace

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
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardRow::setTexts(const QString& title, const QString& subtitle) {
  if (title == title_ && subtitle == subtitle_) return;
  title_ = title;
  subtitle_ = subtitle;
  updateGeometry();
  update();
}

void CardRow::setSpinning(bool spinning) {
  if (spinning == spinning_) return;
  spinning_ = spinning;
  if (spinning_) {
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
  const int width = kCardTile + 10 + std::min(natural + 2, kCardMaxText) + 8 + kCardTrailing;
  return {width, heightForWidth(width)};
}

QSize CardRow::minimumSizeHint() const { return {kCardTile + 10 + 40 + 8 + kCardTrailing, kCardTile}; }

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
  const QRectF tile(0, (height() - kCardTile) / 2.0, kCardTile, kCardTile);
  QPainterPath path;
  path.addRoundedRect(tile, 12, 12);
  p.fillPath(path, gradient_.over(tile));
  paintIcon(p, tile, icon_, 17, Qt::white);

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
    p.drawText(QRectF(x, y, inner, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += titleMetrics.height();
  }
  y += 2;
  p.setFont(rowSubtitleFont());
  p.setPen(_soft(own_));
  for (const QString& line : subLines) {
    p.drawText(QRectF(x, y, inner, subMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += subMetrics.height();
  }
  const QRectF mark(width() - kCardTrailing, (height() - kCardTrailing) / 2.0, kCardTrailing, kCardTrailing);
  if (spinning_) {
    p.setPen(QPen(_ink(own_), 2, Qt::SolidLine, Qt::RoundCap));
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

std::function<QDateTime()>& openedClock() {
  static std::function<QDateTime()> clock;
  return clock;
}

// Runs on a worker: sweep, then write the file anew. "" and the reason when it failed.
QString sweepAndWrite(const QString& folder, const QString& name, const QByteArray& bytes, const QDateTime& now) {
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (info.isSymLink() || info.lastModified().secsTo(now) > 600) {
      // A file another program holds (or may not be deleted) stays for a later sweep.
      (void)::unlink(QFile::encodeName(info.absoluteFilePath()).constData());
    }
  }
  const QString path = QDir(folder).filePath(name);
  // Replacing a file of that name: the old one (or a link planted there) goes, the new one is made anew.
  (void)::unlink(QFile::encodeName(path).constData());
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
  if (out.isEmpty() || out.count(QLatin1Char('.')) == out.size()) return QStringLiteral("file");
  // File systems take at most 255 bytes a name: a long one loses the end of its stem, not its extension.
  const QString extension = fileExtension(out).isEmpty() ? QString() : out.mid(out.lastIndexOf(QLatin1Char('.')));
  while (out.toUtf8().size() > 200 && out.size() > extension.size() + 1)
    out.remove(out.size() - extension.size() - 1, 1);
  return out;
}

void setOpenedClockForTests(std::function<QDateTime()> now) { openedClock() = std::move(now); }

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
  unhookPlayer(*player);
  player.reset();
}

}  // namespace zv
