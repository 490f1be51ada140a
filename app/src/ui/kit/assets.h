#pragma once
#include <QImage>
#include <QString>

namespace zv {

// The bundle's assets folder, set once at start.
void setAssetsRoot(const QString& path);
const QString& assetsRoot();
// An asset path as the app names it ("assets/img/logo.png") on disk.
QString assetFile(const QString& name);
// A picture of the bundle, by Qt's own decoder for its kind (PNG): no image-format plugin is loaded to
// read it. A null image when it cannot be read.
QImage assetImage(const QString& name);
// Starts reading the picture on a worker: the next assetImage of it takes that result, waiting for it
// if need be.
void readAssetImageAhead(const QString& name);

}  // namespace zv
