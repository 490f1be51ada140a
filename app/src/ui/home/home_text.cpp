#include "ui/home/home_text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"

namespace zv {
namespace {

constexpr qint64 kHomeFontsSliceNs = 4'000'000;  // the UI thread's time between two turns of the loop

// The fonts the home screen's rows, tabs, header, chips and welcome pane draw with.
std::vector<QFont> homeFonts() {
  struct Text {
    qreal size;
    QFont::Weight weight;
  };
  static const Text texts[] = {
      {10, QFont::Bold},      {11, QFont::Medium},    {11, QFont::Bold},      {11.5, QFont::Normal},
      {12, QFont::Normal},    {12, QFont::DemiBold},  {12.5, QFont::Bold},    {13, QFont::Normal},
      {13, QFont::DemiBold},  {13.5, QFont::Normal},  {13.5, QFont::Medium},  {13.5, QFont::DemiBold},
      {14, QFont::Normal},    {14, QFont::DemiBold},  {14, QFont::Bold},      {14.5, QFont::Normal},
      {15, QFont::DemiBold},  {15, QFont::Bold},      {16, QFont::Normal},
  };
  // The font an edit field starts with, before it is given its own (the search box).
  std::vector<QFont> fonts{QApplication::font("QLineEdit")};
  for (const Text& text : texts) fonts.push_back(zvFont(text.size, text.weight));
  for (const int size : {20, 24}) fonts.push_back(Zv::titleFont(size));
  for (const int size : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22}) {
    fonts.push_back(iconFont(icons::lock, size));   // solid
    fonts.push_back(iconFont(icons::image, size));  // regular
  }
  return fonts;
}

// A font is made ready in three steps, which can fall in different turns: found and loaded, then a
// wrapped line measured (shaped), then drawn (its letters drawn once).
constexpr std::size_t kFontSteps = 3;

void readyFont(const QFont& font, QImage& scratch, std::size_t step) {
  static const QString sample = QStringLiteral("Habari Karibu Zelvoran 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ "
                                               "abcdefghijklmnopqrstuvwxyz .,:;!?'()-+%/@");
  if (step == 0) {
    QFontMetricsF(font).ascent();
    return;
  }
  if (step == 1) {
    QFontMetricsF(font).boundingRect(QRectF(0, 0, 160, 400), Qt::TextWordWrap, sample);
    return;
  }
  scratch.fill(Qt::transparent);
  QPainter painter(&scratch);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(2, scratch.height() - 8), sample);
}

}  // namespace

void readyHomeFonts(std::function<void()> done) {
  struct Progress {
    std::vector<QFont> fonts = homeFonts();
    std::size_t next = 0;  // the next step of all the fonts' steps
    QImage scratch{480, 40, QImage::Format_ARGB32_Premultiplied};
    std::function<void()> done;
  };
  auto progress = std::make_shared<Progress>();
  progress->done = std::move(done);
  auto* turns = new QTimer(QCoreApplication::instance());
  turns->setInterval(0);
  QObject::connect(turns, &QTimer::timeout, turns, [turns, progress] {
    QElapsedTimer slice;
    slice.start();
    const std::size_t steps = kFontSteps * progress->fonts.size();
    for (; progress->next < steps && slice.nsecsElapsed() < kHomeFontsSliceNs; ++progress->next)
      readyFont(progress->fonts[progress->next / kFontSteps], progress->scratch, progress->next % kFontSteps);
    if (progress->next < steps) {
      turns->start();  // the next turn counts from now: timers already due go first
      return;
    }
    turns->stop();
    turns->deleteLater();
    if (progress->done) progress->done();
  });
  turns->start();
}

}  // namespace zv
