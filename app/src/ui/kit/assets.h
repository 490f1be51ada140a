#pragma once
#include <QString>

namespace zv {

// The bundle's assets folder, set once at start.
void setAssetsRoot(const QString& path);
const QString& assetsRoot();
// An asset path as the app names it ("assets/img/logo.png") on disk.
QString assetFile(const QString& name);

}  // namespace zv
