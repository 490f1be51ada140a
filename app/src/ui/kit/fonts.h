#pragma once
#include <QString>

namespace zv {

inline constexpr const char* kFontText = "Inter";
inline constexpr const char* kFontTitle = "PlusJakartaSans";
inline constexpr const char* kFontIcons = "Font Awesome 6 Free";  // solid at weight 900, regular at 400

// Loads every font file in <assets>/fonts into the application; returns how many were loaded.
int loadAppFonts(const QString& assetsPath);

}  // namespace zv
