#pragma once
// The card of a link preview: a 56 x 56 thumbnail (or a link icon), then the title and the description
// in two lines each and the host in one. The message list paints it under a text; the composer's link
// bar shows it as a widget with a cross that drops the preview.
#include <QCache>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "net/json.h"

class QPainter;

namespace zv {

class ToolButton;

// A preview's texts laid out for a width, once; painting reuses them.
struct PreviewCardText {
  static constexpr qreal kThumb = 56;
  static constexpr qreal kRadius = 10;
  QStringList title;        // at most two lines, the last cut with an ellipsis
  QStringList description;  // likewise
  QString host;             // one line
  QFont titleFont, descriptionFont, hostFont;
  QString image;            // the data link of the thumbnail; "" for none
  qreal height = kThumb;
  qreal closeRoom = 8;      // right of the text column: a gap, or the cross's room
};

// Lays a preview map {host, title, description, image} out for a card of `width`.
PreviewCardText layPreviewCard(const Json& preview, qreal width, qreal scale = 1.0, bool withClose = false);
// Paints the card in `box`; the thumbnail comes from PreviewThumbs (asked for when missing).
void paintPreviewCard(QPainter& painter, const QRectF& box, const PreviewCardText& card, bool mine);

// Thumbnails of previews, decoded off the UI thread and kept scaled to their square. A picture that
// cannot be decoded is remembered as such and leaves its square empty.
class PreviewThumbs : public QObject {
  Q_OBJECT
 public:
  static PreviewThumbs& instance();
  // The thumbnail at `side` device pixels; null while it decodes (ready() follows) or when it failed.
  QPixmap thumb(const QString& image, int side);
  bool failed(const QString& image) const { return failed_.contains(keyOf(image)); }
  void clear();

 signals:
  void ready();

 private:
  static QString keyOf(const QString& image);
  QCoro::Task<> _decode(QString key, QByteArray base64, int side, quint64 generation);
  QCache<QString, QPixmap> pixmaps_{8 * 1024};  // by key and side, cost in KiB
  QSet<QString> decoding_;
  QSet<QString> failed_;
  quint64 generation_ = 0;
};

// The card as a widget: the tap action runs on a tap anywhere but the cross; the close action (when
// given) adds the cross with the tooltip "No preview".
class LinkPreviewCard : public QWidget {
  Q_OBJECT
 public:
  LinkPreviewCard(Json preview, bool mine, std::function<void()> onTap, std::function<void()> onClose,
                  QWidget* parent = nullptr);
  const Json& preview() const { return preview_; }
  const PreviewCardText& laid() const { return laid_; }
  ToolButton* closeButton() const { return close_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Json preview_;
  bool mine_;
  std::function<void()> onTap_;
  ToolButton* close_ = nullptr;
  PreviewCardText laid_;
};

}  // namespace zv
