/*
 * Pairs a code point with a weight, so that an icon travels as a small value, and names the icons
 * to choose from. A caller hands such a value to paintIcon, which asks iconFont for the font and
 * draws the icon's text in the given colour. The two fields belong together: the weight picks the
 * face in which the glyph is looked up.
 */
#pragma once
// Icons: Font Awesome 6 Free glyphs, solid (weight 900) or regular (weight 400).
#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace zv {

struct ZvIcon {
  // Zero means no icon; paintIcon then returns before it touches the painter.
  char32_t glyph = 0;
  // False makes iconFont ask for QFont::Black, true for QFont::Normal.
  bool regular = false;
  bool isNull() const { return glyph == 0; }
  // The glyph as UTF-16; a code point such as 0xf007 lies below 0x10000 and so makes a single
  // QChar.
  QString text() const;
};

namespace icons {
inline constexpr ZvIcon none{};
inline constexpr ZvIcon user{0xf007};
inline constexpr ZvIcon users{0xf0c0};
inline constexpr ZvIcon xmark{0xf00d};
inline constexpr ZvIcon check{0xf00c};
inline constexpr ZvIcon circleCheck{0xf058};
inline constexpr ZvIcon arrowLeft{0xf060};
inline constexpr ZvIcon image{0xf03e, true};
inline constexpr ZvIcon images{0xf302, true};
inline constexpr ZvIcon palette{0xf53f};
inline constexpr ZvIcon trash{0xf2ed, true};
inline constexpr ZvIcon pen{0xf304};
inline constexpr ZvIcon penToSquare{0xf044, true};
inline constexpr ZvIcon faceSmile{0xf118, true};
inline constexpr ZvIcon reply{0xf3e5};
inline constexpr ZvIcon copy{0xf0c5, true};
inline constexpr ZvIcon share{0xf064};
inline constexpr ZvIcon thumbtack{0xf08d};
inline constexpr ZvIcon bell{0xf0f3, true};
inline constexpr ZvIcon bellSlash{0xf1f6, true};
inline constexpr ZvIcon lock{0xf023};
inline constexpr ZvIcon star{0xf005, true};
inline constexpr ZvIcon flag{0xf024, true};
inline constexpr ZvIcon ban{0xf05e};
inline constexpr ZvIcon warning{0xf071};
inline constexpr ZvIcon info{0xf05a};
inline constexpr ZvIcon plus{0xf067};
inline constexpr ZvIcon search{0xf002};
inline constexpr ZvIcon phone{0xf095};
inline constexpr ZvIcon video{0xf03d};
inline constexpr ZvIcon send{0xf1d8};
inline constexpr ZvIcon microphone{0xf130};
inline constexpr ZvIcon camera{0xf030};
inline constexpr ZvIcon gear{0xf013};
inline constexpr ZvIcon ellipsis{0xf142};
inline constexpr ZvIcon signOut{0xf2f5};
inline constexpr ZvIcon wallet{0xf555};
inline constexpr ZvIcon tag{0xf02b};
}  // namespace icons

// The icon font at a pixel size.
QFont iconFont(ZvIcon icon, qreal pixelSize);
// Draws the icon centred in box.
void paintIcon(QPainter& painter, const QRectF& box, ZvIcon icon, qreal pixelSize, const QColor& color);

}  // namespace zv
