#pragma once
// The app's own font families and their bundled faces. A face is registered the first time a font asks
// for it, not all at start: every registration opens and reads its file. A family the system already
// has is taken from the system and never registered a second time.
#include <QString>
#include <QStringList>

namespace zv {

inline constexpr const char* kFontText = "Inter";
inline constexpr const char* kFontTitle = "PlusJakartaSans";
inline constexpr const char* kFontIcons = "Font Awesome 6 Free";  // solid at weight 900, regular at 400

// The folder of the bundled font files; nothing is registered yet.
void setFontFolder(const QString& folder);
// Makes a face of one of the app's families ready for a font of that weight and slant: the bundled face
// nearest to it is registered, unless it is already or the system has the family. Widgets derive bold
// and italic from the text font without asking, so the text family's faces come all at once. Other
// families are left alone. Safe on any thread.
void needFace(const QString& family, int weight, bool italic = false);
// The bundled files registered by needFace so far, in order.
QStringList registeredFaces();

}  // namespace zv
