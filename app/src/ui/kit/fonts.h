#pragma once
#include <QString>

#include "base/font_faces.h"

namespace zv {

// Loads every font file in <assets>/fonts into the application; returns how many were loaded. The app
// itself registers its faces when first needed (setFontFolder, needFace).
int loadAppFonts(const QString& assetsPath);

}  // namespace zv
