/*
 * Builds the demo wedding of one group. The Michango is stored first so that the event can carry
 * its id; then the event gets its texts, start time and painted cover and goes to addEvent, which
 * gives it an id and posts its card.
 */
#include "event_seed.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "chat_world.h"
#include "event_actions.h"
#include "side_world.h"

namespace zv::dev {

std::string demoCoverPng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, QColor(0xF4, 0xA2, 0x61));
  gradient.setColorAt(1, QColor(0x8E, 0x3B, 0x8C));
  p.fillRect(image.rect(), gradient);
  p.setPen(QPen(QColor(255, 236, 179), width / 60.0));
  p.setBrush(Qt::NoBrush);
  const qreal r = height / 5.0;
  // The centres lie 1.1 radii apart, less than two, so the rings overlap: at height 500 the radius
  // is 100 and the centres are 110 apart.
  p.drawEllipse(QPointF(width / 2.0 - r * 0.55, height / 2.0), r, r);
  p.drawEllipse(QPointF(width / 2.0 + r * 0.55, height / 2.0), r, r);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

GroupEvent& seedDemoWedding(World& world, const std::string& conversationId, const std::string& organiserId) {
  SideWorld& sides = sidesOf(world);
  Michango michango;
  michango.id = "mg" + std::to_string(++sides.lastMichangoId);
  michango.conversationId = conversationId;
  michango.organiserId = organiserId;
  michango.title = "Harusi ya Neema na Juma";
  michango.description = "Michango ya harusi";
  michango.target = 3000000;
  michango.suggested = 50000;
  // Milliseconds times 1000, as the time is passed on in microseconds.
  michango.createdAt = isoOf(QDateTime::currentMSecsSinceEpoch() * 1000);
  // Copied out because the next line moves the record away, and the event still needs the id.
  const std::string michangoId = michango.id;
  sides.michango[michangoId] = std::move(michango);

  GroupEvent wedding;
  wedding.conversationId = conversationId;
  wedding.organiserId = organiserId;
  wedding.kind = "harusi";
  wedding.title = "Harusi ya Neema na Juma";
  // Three weeks ahead, at four in the afternoon local time.
  const QDateTime start(QDate::currentDate().addDays(21), QTime(16, 0));
  // The text names no time zone; it is the local time built above.
  wedding.startsAt = start.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
  wedding.venue = "Diamond Jubilee Hall, Dar es Salaam";
  wedding.description = "Karibuni wote tusherehekee pamoja.";
  wedding.michangoId = michangoId;
  wedding.inviteCode = "harusi-neema";
  wedding.cover = demoCoverPng();
  return addEvent(world, std::move(wedding));
}

}  // namespace zv::dev
