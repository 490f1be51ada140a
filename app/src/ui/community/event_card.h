#pragma once
// The event card in group chats, the event cover, and answering an event from a screen.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "net/json.h"

class QVBoxLayout;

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

// The card of an event message: a loading row until the record is in eventsCache, then the cover,
// kind, title, date, venue, counts, the answers while they are open, and the ticket, contribution and
// details buttons.
class EventCard : public QWidget {
  Q_OBJECT
 public:
  EventCard(std::shared_ptr<ChatCore> core, QString id, bool own, QWidget* parent = nullptr);
  const QString& eventId() const { return id_; }
  bool loading() const { return loading_; }
  // How many times the card was drawn (tests).
  int draws() const { return draws_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  // Draws the card again from eventsCache (a fetch starts when the record is missing).
  void redraw();
  void answer(const QString& key);
  void contribute();
  void _open(bool ticket = false);

 private:
  void build();
  void clearBody();
  void fetchLater();
  QCoro::Task<> _load();
  QCoro::Task<> _answer(QString key);
  QCoro::Task<> _contribute(QString michangoId);
  QCoro::Task<> _openScreen(bool ticket);

  std::shared_ptr<ChatCore> core_;
  QString id_;
  bool own_;
  bool loading_ = false;
  bool waitingRetry_ = false;
  int failures_ = 0;
  int draws_ = 0;
  bool redrawQueued_ = false;
  QVBoxLayout* column_;
};

// Plugs the card into the conversation's card registry for messages of kind "event".
void registerEventCard();

}  // namespace zv
