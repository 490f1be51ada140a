#pragma once
// Live-location shares: the user's own running shares (kept per user in the setting "live_<user id>"),
// the latest position seen for every share, own and others', and the sealed position updates. A store
// of class-level data with static operations; everything runs on the UI thread.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "zv/platform/plugins.h"

namespace zv {

// Counts the store's changes; every change adds one and tells the listeners, which read the store.
class LiveChanges : public QObject {
  Q_OBJECT
 public:
  int value() const { return value_; }
  void bump();

 signals:
  void changed();

 private:
  int value_ = 0;
};

// The latest known state of one share. An ended share keeps only active = false.
struct LiveSeen {
  bool active = false;
  double lat = 0, lng = 0;
  qint64 acc = 0;  // metres
  QDateTime at;    // local time of the position
};

class LiveShares {
 public:
  static LiveChanges& changes();
  static const QHash<QString, LiveSeen>& seen();

  // Starts a share on the server with the first position, keeps it, and sends its chat message of
  // `kind` ("live" or "sos"). Gives the server's reply. Server, connection and sealing failures reach the
  // caller; a failed local save after the server accepted is only logged.
  static QCoro::Task<Json> start(std::shared_ptr<ChatCore> core, ThreadPtr thread, int minutes, GeoPosition position,
                                 QString kind = QStringLiteral("live"), QString label = QString());
  // One position update for every running share, at most once per 25 s; called after each home poll.
  static QCoro::Task<> tick(std::shared_ptr<ChatCore> core);
  // Reads the newer positions of a conversation's shares, at most once per 15 s per conversation.
  static QCoro::Task<> poll(std::shared_ptr<ChatCore> core, ThreadPtr thread);
  // Ends an own share here at once, then tells the server (its answer is ignored).
  static QCoro::Task<> stop(std::shared_ptr<ChatCore> core, QString id);
  static QCoro::Task<> stopAll(std::shared_ptr<ChatCore> core);

  // The own-share records {id, conv, until} whose end lies ahead.
  static std::vector<Json> mine();
  static bool isMine(const QString& id);

  static QCoro::Task<> _load(std::shared_ptr<ChatCore> core);
  static QCoro::Task<> _save(std::shared_ptr<ChatCore> core);
  static double _round6(double value);

  // The name of the setting that keeps a user's own shares.
  static QString settingName(const QString& userId);
  // How long a position request may take, in milliseconds.
  static constexpr int kFixWaitMs = 15000;

  // Forgets everything (tests).
  static void resetForTests();
};

}  // namespace zv
