#pragma once
// The event cover and its picture cache, and answering an event from a screen.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "net/json.h"

namespace zv {

class ChatCore;

// Sends an answer (eventRsvp): the record is kept in eventsCache and the confirmation shows in the
// short bar of `context` while it is still shown. A failure passes through and keeps nothing.
QCoro::Task<Json> eventRsvp(QWidget* context, std::shared_ptr<ChatCore> core, QString id, QString answer,
                            qint64 people);

// Cover pictures of events, fetched once per address with the account token and decoded on a worker
// at the size they are shown; a failed address is asked again only after a minute.
class EventCovers : public QObject {
  Q_OBJECT
 public:
  static EventCovers& instance();
  // The picture at `size` device pixels; null while it loads or when it cannot be had.
  QImage lookup(const std::shared_ptr<ChatCore>& core, const QString& coverUrl, QSize size);
  void clear();
  int fetchesBegun() const { return fetches_; }

 signals:
  void settled(const QString& url);

 private:
  EventCovers() = default;
  QCoro::Task<> _fetch(QString url, std::optional<QString> token, quint64 generation);
  QCoro::Task<> _decode(QString url, QByteArray bytes, QSize size, quint64 generation);
  QCache<QString, QImage> images_{16 * 1024};   // by address and size; cost in KiB
  QCache<QString, QByteArray> bytes_{8 * 1024};  // by address
  QSet<QString> loading_;
  QHash<QString, QSet<QString>> waiting_;        // address -> sizes ("w x h") to decode
  QHash<QString, qint64> failedAt_;
  quint64 generation_ = 0;
  int fetches_ = 0;
};

// The cover (`_cover`): the picture of `cover_url` cropped to fill, or the pink-to-violet placeholder
// with the kind's icon, with rounded corners.
class EventCover : public QWidget {
  Q_OBJECT
 public:
  EventCover(std::shared_ptr<ChatCore> core, const Json& record, qreal height = 130, qreal radius = 12,
             QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool showsPicture() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap placeholder() const;
  std::shared_ptr<ChatCore> core_;
  QString url_;
  char32_t glyph_;
  bool regular_;
  qreal height_, radius_;
};

}  // namespace zv
