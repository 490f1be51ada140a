#pragma once
// The GIF page: a search over the server's GIFs (when it offers them) and a GIF file from this device.
// It gives the chosen GIF's bytes.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"
#include "ui/kit/frame.h"

class QLineEdit;
class QNetworkAccessManager;
class QTimer;
class QVBoxLayout;

namespace zv {

inline constexpr qint64 kMaxGifBytes = 15728640;

// More than 6 bytes starting with "GIF".
bool isGif(const QByteArray& bytes);
// A GIF or preview address that may be fetched: https, or plain http on loopback.
bool gifAddressAllowed(const QString& address);
// A redirect of such a fetch that may be followed: to an allowed address, and never from https down to
// plain http.
bool gifRedirectAllowed(const QUrl& from, const QUrl& to);
// A plain GET without the server's headers, 40 s at most. None unless the status is 200 and the body is a
// GIF of at most 15 MiB; the transfer stops as soon as it is known to be bigger.
QCoro::Task<std::optional<QByteArray>> downloadGif(QNetworkAccessManager* network, QString address);

// Pushes the GIF page over `context`; the chosen GIF's bytes, or none when the user goes back.
QCoro::Task<std::optional<QByteArray>> pickGif(QWidget* context, std::shared_ptr<ChatCore> core);

class GifScreen : public ZvPage {
  Q_OBJECT
 public:
  explicit GifScreen(std::shared_ptr<ChatCore> core, QWidget* parent = nullptr);
  ~GifScreen() override;
  void rebuild() override;

  QCoro::Task<> _load(QString q);
  QCoro::Task<> _choose(Json gif);
  QCoro::Task<> _fromPhone();

  QLineEdit* searchField() const { return search_; }
  QTimer* searchTimer() const { return timer_; }
  const Json& results() const { return results_; }
  bool busy() const { return busy_; }
  const QString& error() const { return error_; }
  const QString& downloading() const { return downloading_; }
  QNetworkAccessManager* network() const { return network_; }

 private:
  void _build();
  void _redraw();
  QCoro::Task<> _preview(QString address);

  std::shared_ptr<ChatCore> core_;
  QLineEdit* search_ = nullptr;
  QTimer* timer_;
  QNetworkAccessManager* network_;
  QVBoxLayout* body_ = nullptr;
  QWidget* bodyView_ = nullptr;
  Json results_ = Json::array();
  bool busy_ = false;
  bool closing_ = false;  // set while the page is destroyed: running transfers end without touching it
  QString error_;
  QString downloading_;
  QHash<QString, QImage> previews_;  // decoded previews by address; a null picture failed
};

}  // namespace zv
