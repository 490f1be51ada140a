#pragma once
// The chat background: a look map drawn behind a view.
#include <QImage>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/json.h"
#include "ui/kit/tokens.h"

namespace zv {

// What a look draws, decided from the map and, for a photo, the file on disk now.
struct WallpaperPlan {
  enum class Fill { Photo, Plain, Color, Gradient, Glow };
  enum class Pattern { None, Dots, Kanga };
  Fill fill = Fill::Glow;
  Pattern pattern = Pattern::Dots;
  QColor color;       // Color
  Gradient gradient;  // Gradient
  QString photo;      // Photo: the file
  int dimAlpha = 0;   // Photo: the black layer's alpha, 0..255
  bool operator==(const WallpaperPlan&) const;
};
WallpaperPlan planOf(const Json& look);

// Paints the plan over area. `photo` is the decoded picture (null while it loads or when it does not
// decode: the page colour stands in).
void paintWallpaper(QPainter& painter, const QRectF& area, const WallpaperPlan& plan, const QImage& photo = {});

// Draws a look behind its child. Without a look of its own it draws chatLook() and follows it.
class ChatWallpaper : public QWidget {
  Q_OBJECT
 public:
  explicit ChatWallpaper(QWidget* child = nullptr, std::optional<Json> look = std::nullopt, QWidget* parent = nullptr);
  void setLook(std::optional<Json> look);
  // The look drawn now.
  Json look() const;
  WallpaperPlan plan() const { return planOf(look()); }
  // Rounded corners and an inner border, for previews.
  void setFrame(qreal radius, QColor border = Qt::transparent, qreal borderWidth = 0);
  // True once the photo of the plan is decoded for the present size (or failed to decode).
  bool photoReady() const;
  // True once the picture of the present look and size is drawn. A large one is drawn on a worker
  // after it is first shown (the last picture, or the look's main colour, stands in meanwhile).
  bool pictureReady() const;
  // Before it shows: starts drawing the picture of the present look and size (pictureDrawn follows),
  // so that its first frame has it. True when there is nothing to wait for: drawn already, or a photo
  // look (its decoding starts where it shows).
  bool drawAhead();
  // Painted where it shows, with no picture of the page's size kept: for pages that seldom repaint
  // much of it (the sign-in pages). A photo look is still drawn ahead.
  void setPaintedInPlace(bool inPlace);

 signals:
  void photoSettled();
  void pictureDrawn();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString photoKey(const WallpaperPlan& plan) const;
  // `photo` is photoKey(plan).
  QString pictureKey(const WallpaperPlan& plan, const QString& photo) const;
  QCoro::Task<> _decode(QString path, QSize pixels, QString key);
  QCoro::Task<> _draw(QString key, WallpaperPlan plan, QImage photo, QSize size, qreal dpr);
  bool inPlace(const WallpaperPlan& plan) const { return inPlace_ && plan.fill != WallpaperPlan::Fill::Photo; }
  std::optional<Json> look_;
  bool inPlace_ = false;
  qreal radius_ = 0;
  QColor border_;
  qreal borderWidth_ = 0;
  QImage cache_;
  QString cacheKey_;
  QImage photo_;
  QString photoKey_;    // the photo_ belongs to this path, time and size
  QString decodingKey_;  // the decode in flight
  QString drawingKey_;   // the drawing in flight
};

}  // namespace zv
