/*
 * Paints demo pictures with Qt and puts them into an event's album through addAlbumPhoto, one per
 * guest listed. The index picks the colours and the sun's place, so neighbouring photos look
 * different.
 */
#include "event_album_seed.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "event_album_actions.h"

namespace zv::dev {

std::string demoAlbumJpeg(int index, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  // Hues step by 47 degrees and wrap: index 8 gives 376, so 16.
  sky.setColorAt(0, QColor::fromHsv((index * 47) % 360, 120, 230));
  sky.setColorAt(1, QColor::fromHsv((index * 47 + 40) % 360, 200, 120));
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 221, 120));
  const qreal r = height / 7.0;
  // Five sun places, from 0.25 to 0.65 of the width, then over again.
  p.drawEllipse(QPointF(width * (0.25 + 0.1 * (index % 5)), height * 0.35), r, r);
  p.setBrush(QColor(40, 60, 40, 200));
  p.drawRect(QRectF(0, height * 0.75, width, height * 0.25));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return bytes.toStdString();
}

void seedDemoAlbum(World& world, const std::string& eventId, const std::vector<std::string>& guestIds) {
  int index = 0;
  for (const std::string& guest : guestIds) addAlbumPhoto(world, eventId, guest, demoAlbumJpeg(index++));
}

}  // namespace zv::dev
