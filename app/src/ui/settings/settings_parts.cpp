/*
 * Holds the shared building blocks of the account pages: a page frame, a label maker, a photo
 * chooser and two hand-painted buttons. A page calls settingsPageFrame() once on an empty widget
 * and adds its rows to the layout it gets back. The two buttons take clicks, focus and state from
 * ZvPressable and draw themselves entirely in paintEvent().
 */
#include "ui/settings/settings_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

#include "base/lang.h"
#include "net/host_bridge.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/round_box.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/layouts.h"

namespace zv {

namespace {
constexpr int kPageColumn = 560;
}

QLabel* settingsLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* label = formText(font, color, parent);
  label->setText(text);
  return label;
}

QCoro::Task<std::optional<QString>> pickPhotoFile() {
  const auto files = hostPlugin<FileSelectionPlugin>();
  // A missing chooser throws, since nullopt already means that the user cancelled.
  if (!files) throw std::runtime_error("no file selection is available");
  const QStringList filters{zv::tr("Pictures", "Picha") + QLatin1String(" (*.jpg *.jpeg *.png *.webp *.bmp *.gif)")};
  const QStringList chosen = co_await files->openFiles(zv::tr("Choose a photo", "Chagua picha"), filters, false);
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

qreal paintIconRoomText(QPainter& p, const QWidget& button, const QString& text, const QColor& ink) {
  const QFont font = zvFont(14.5, QFont::DemiBold);
  const int words = QFontMetrics(font).horizontalAdvance(text);
  // The 26 is the icon's 18 plus a gap of 8. On a button 200 wide with text 100 wide, x is 37, the
  // text runs from 63 to 163, and 37 stays free on both sides.
  const qreal x = (button.width() - words - 26) / 2.0;
  p.setFont(font);
  p.setPen(ink);
  p.drawText(QRectF(x + 26, 0, words + 2, button.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  return x;
}

QVBoxLayout* settingsPageFrame(QWidget* page, const QString& title, Action onBack) {
  fillPanel(page);
  auto* outer = flushColumn(page);

  const PageBarLook look = PageBarLook::tool()
                                .withBack(Zv::text(), QStringLiteral("zvBack"))
                                .withTitle(Zv::text(), QStringLiteral("zvPageTitle"));
  outer->addWidget(new PageBar(title, std::move(onBack), page, look));

  QVBoxLayout* column;
  // makeForm() fills in `column`, the layout inside the scrolled body; the stretch of 1 below
  // gives the scroll area all height the bar leaves.
  QWidget* body = makeForm(column, kPageColumn, {20, 12, 20, 20}, 10);
  outer->addWidget(centredScroll(body, page), 1);
  return column;
}

SettingsSwitch::SettingsSwitch(bool on, QWidget* parent) : ZvPressable({}, parent) {
  setCheckable(true);
  setChecked(on);
  setFixedSize(44, 24);
  // The look depends on the checked state, so a change made by code must repaint as well as a
  // click.
  connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath shape;
  shape.addRoundedRect(track, track.height() / 2, track.height() / 2);
  p.fillPath(shape, isChecked() ? Zv::gold() : Zv::markOff());
  if (!isEnabled()) p.setOpacity(0.5);
  // The track is 42 x 22 starting at 1, so the knob is 18 wide and sits at x = 3 when off and at
  // 43 - 2 - 18 = 23 when on.
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (keyFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Zv::muted(), 1.5));
    p.drawPath(shape);
  }
}

SettingsTextButton::SettingsTextButton(ZvIcon icon, QString label, QColor color, Action action, QWidget* parent)
    : ZvPressable(std::move(action), parent), icon_(icon), color_(std::move(color)) {
  setText(label);
  setAccessibleName(label);
  setFixedHeight(40);
}

QSize SettingsTextButton::sizeHint() const {
  // Must agree with paintEvent(): 24 for the icon and its gap, 28 for both sides. Text 100 wide
  // with an icon gives 152, which leaves 14 at each end.
  const int icon = icon_.isNull() ? 0 : 24;
  return {QFontMetrics(zvFont(14.5, QFont::DemiBold)).horizontalAdvance(text()) + icon + 28, 40};
}

void SettingsTextButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintRoundBox(p, QRectF(rect()), 12, stateWash(false));
  if (!isEnabled() || busy()) p.setOpacity(0.5);
  const QFont font = zvFont(14.5, QFont::DemiBold);
  const int textWidth = QFontMetrics(font).horizontalAdvance(text());
  const int iconWidth = icon_.isNull() ? 0 : 24;
  qreal x = (width() - textWidth - iconWidth) / 2.0;
  if (!icon_.isNull()) {
    paintIcon(p, QRectF(x, 0, 18, height()), icon_, 15, color_);
    x += iconWidth;
  }
  p.setFont(font);
  p.setPen(color_);
  p.drawText(QRectF(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  if (keyFocus()) {
    // Undoes the dimming above, so the focus ring is drawn at full strength on a busy button too.
    p.setOpacity(1);
    p.setPen(QPen(Zv::gold(), 2));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
  }
}

}  // namespace zv
