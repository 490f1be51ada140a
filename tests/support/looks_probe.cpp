#include "looks_probe.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QLayout>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextItem>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/kit/fonts.h"

namespace zv::test {
namespace {

constexpr double kBound = 4.5;
constexpr double kLargeBound = 3.0;
constexpr double kMarkBound = 3.0;     // what shows a control's state, like any part of a control
constexpr qreal kSlack = 1.0;          // antialiasing and rounding, in pixels
constexpr qreal kVerticalSlack = 3.0;  // the font's ascent and descent reach beyond its glyphs
constexpr QChar kEllipsis(0x2026);

// A paint engine that draws nothing and keeps every text item it is given, with where it lands.
class TextRecorder : public QPaintEngine {
 public:
  TextRecorder(QWidget* root, std::vector<DrawnText>& out) : QPaintEngine(AllFeatures), root_(root), out_(out) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return User; }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawRects(const QRect*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawEllipse(const QRect&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}

  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    QPainter* p = painter();
    DrawnText drawn;
    drawn.text = item.text();
    const QTransform toRoot = state->transform();
    drawn.box = toRoot.mapRect(QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
    QWidget* by = dynamic_cast<QWidget*>(p->device());
    if (by && by != root_ && !root_->isAncestorOf(by)) by = nullptr;
    drawn.room = by ? QRectF(by->mapTo(root_, QPoint()), QSizeF(by->size())) : QRectF(root_->rect());
    // A widget shows only inside each widget that holds it (a card a list has scrolled half away).
    for (const QWidget* up = by ? by->parentWidget() : nullptr; up && (up == root_ || root_->isAncestorOf(up));
         up = up->parentWidget())
      drawn.room &= QRectF(up->mapTo(root_, QPoint()), QSizeF(up->size()));
    if (p->hasClipping()) drawn.room &= toRoot.mapRect(p->clipBoundingRect());
    QColor colour = p->pen().color();
    if (const QGradient* gradient = p->pen().brush().gradient(); gradient && !gradient->stops().isEmpty())
      colour = gradient->stops().front().second;
    colour.setAlphaF(colour.alphaF() * p->opacity());
    drawn.colour = colour;
    const QFont font = item.font();
    drawn.font = font;
    drawn.pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    drawn.weight = font.weight();
    drawn.icon = font.family() == QLatin1String(kFontIcons);
    drawn.by = by;
    out_.push_back(std::move(drawn));
  }

 private:
  QWidget* root_;
  std::vector<DrawnText>& out_;
};

// A device of the root's size and resolution that paints into the recorder.
class RecordingDevice : public QPaintDevice {
 public:
  RecordingDevice(QWidget* root, std::vector<DrawnText>& out) : root_(root), engine_(root, out) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return root_->width();
      case PdmHeight: return root_->height();
      case PdmWidthMM: return root_->widthMM();
      case PdmHeightMM: return root_->heightMM();
      case PdmNumColors: return root_->colorCount();
      case PdmDepth: return root_->depth();
      case PdmDpiX: return root_->logicalDpiX();
      case PdmDpiY: return root_->logicalDpiY();
      case PdmPhysicalDpiX: return root_->physicalDpiX();
      case PdmPhysicalDpiY: return root_->physicalDpiY();
      case PdmDevicePixelRatio: return int(root_->devicePixelRatio());
      case PdmDevicePixelRatioScaled: return int(root_->devicePixelRatio() * devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QWidget* root_;
  mutable TextRecorder engine_;
};

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor over(const QColor& top, QRgb under) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(a * top.redF() + (1 - a) * qRed(under) / 255.0),
                          float(a * top.greenF() + (1 - a) * qGreen(under) / 255.0),
                          float(a * top.blueF() + (1 - a) * qBlue(under) / 255.0));
}

bool hasWords(const QString& text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString nameOf(const QWidget* widget) {
  if (!widget) return QStringLiteral("?");
  QString name = QString::fromLatin1(widget->metaObject()->className());
  if (!widget->objectName().isEmpty()) name += QLatin1Char('#') + widget->objectName();
  return name;
}

// The amount of an elided text lost its end: the text stops on a digit, a separator or the currency.
bool amountCut(const QString& text) {
  const qsizetype dots = text.indexOf(QChar(0x2026));
  if (dots < 0) return false;
  const QString kept = text.left(dots).trimmed();
  if (kept.isEmpty()) return false;
  const QChar last = kept.back();
  return last.isDigit() || last == u',' || last == u'.' || kept.endsWith(QLatin1String("TSh"));
}

// Whether the whole of an elided text holds an amount; when the whole is not known, it may.
bool holdsAmount(const QString& whole) {
  static const QRegularExpression grouped(QStringLiteral("\\d{1,3}(,\\d{3})+"));
  return whole.isEmpty() || whole.contains(QLatin1String("TSh")) || grouped.match(whole).hasMatch();
}

bool isScrollViewport(const QWidget* widget) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
  return area && area->viewport() == widget;
}

bool inScrolledViewport(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  return parent && isScrollViewport(parent);
}

// What a widget says it shows whole: a label's or a button's text, else its accessible name.
QString ownText(const QWidget* widget) {
  if (!widget) return {};
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  return widget->accessibleName();
}

QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified(); }

// The room a widget could take beside it: the gap to a neighbour on its left or right, else up to
// its parent's edge (inside the layout's margins). None for what a scrolled view lays out itself.
qreal roomBeside(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  if (!parent || widget->isWindow() || isScrollViewport(parent)) return 0;
  const QRect at = widget->geometry();
  const QRect inside = parent->layout() ? parent->layout()->contentsRect() : parent->rect();
  qreal left = at.left() - inside.left(), right = inside.right() - at.right();
  for (const QObject* child : parent->children()) {
    const auto* other = qobject_cast<const QWidget*>(child);
    if (!other || other == widget || other->isWindow() || !other->isVisibleTo(parent)) continue;
    const QRect there = other->geometry();
    if (there.bottom() < at.top() || there.top() > at.bottom()) continue;  // above or below it
    if (there.right() < at.left()) left = std::min<qreal>(left, at.left() - there.right() - 1);
    if (there.left() > at.right()) right = std::min<qreal>(right, there.left() - at.right() - 1);
  }
  return std::max<qreal>(0, left) + std::max<qreal>(0, right);
}

// An elided text that its widget could show whole: the rest fits in the room beside the widget, or
// the widget elides it at the very width it asks for (so it asks for too little).
QString needlessElision(const DrawnText& text, const QStringList& known) {
  const QWidget* by = text.by;
  if (!by || isScrollViewport(by)) return {};
  const QString whole = wholeOf(text, known);
  if (whole.isEmpty()) return {};
  const QFontMetricsF metrics(text.font);
  const qreal more = metrics.horizontalAdvance(whole) - metrics.horizontalAdvance(text.text.left(text.text.indexOf(kEllipsis)));
  const qreal beside = roomBeside(by);
  const QSize hint = by->sizeHint();
  // Given less than it asks for, even a pixel, the widget was squeezed by its layout: with no room
  // beside it, the cut is the window's, not the widget's.
  const bool asked = hint.isValid() && by->width() >= hint.width() && by->width() - hint.width() <= kSlack &&
                     by->minimumWidth() != by->maximumWidth();
  if (more <= beside + kSlack)
    return QStringLiteral("elided with room: %1 in %2 (whole %3) needs %4 more, has %5 beside it")
        .arg(quoted(text.text), nameOf(by), quoted(whole))
        .arg(more, 0, 'f', 0)
        .arg(beside, 0, 'f', 0);
  if (asked)
    return QStringLiteral("elided at the width it asks for: %1 in %2 (whole %3), %4 wide")
        .arg(quoted(text.text), nameOf(by), quoted(whole))
        .arg(by->width());
  return {};
}

// A control the user cannot reach: outside the root, not counting what a scrolled view moves.
bool outsideRoot(const QWidget* widget, const QWidget* root) {
  for (const QWidget* up = widget; up && up != root; up = up->parentWidget())
    if (isScrollViewport(up)) return false;
  const QRect at(widget->mapTo(root, QPoint()), widget->size());
  return !root->rect().adjusted(-1, -1, 1, 1).contains(at);
}

void checkWidgets(QWidget* root, QStringList& problems) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (widget != root && (!widget->isVisibleTo(root) || widget->isWindow())) continue;
    // A text field places its own clear button.
    if (widget != root && qobject_cast<QLineEdit*>(widget->parentWidget())) continue;
    const QSize size = widget->size();
    // A widget whose height follows its width needs the height of its width (its smallest size
    // hint is the height at its narrowest, which a wider widget does not need).
    QSize needs = QLayout::closestAcceptableSize(widget, size);
    if (widget->hasHeightForWidth())
      needs.setHeight(std::max(widget->minimumHeight(), widget->heightForWidth(size.width())));
    if (needs.width() > size.width() + kSlack || needs.height() > size.height() + kSlack)
      problems << QStringLiteral("squeezed: %1 is %2x%3 but needs %4x%5")
                      .arg(nameOf(widget))
                      .arg(size.width())
                      .arg(size.height())
                      .arg(needs.width())
                      .arg(needs.height());
    const bool control = qobject_cast<QAbstractButton*>(widget) || widget->focusPolicy() != Qt::NoFocus;
    if (widget != root && control && outsideRoot(widget, root))
      problems << QStringLiteral("out of its window: %1 at %2,%3 %4x%5 in %6x%7")
                      .arg(nameOf(widget))
                      .arg(widget->mapTo(root, QPoint()).x())
                      .arg(widget->mapTo(root, QPoint()).y())
                      .arg(size.width())
                      .arg(size.height())
                      .arg(root->width())
                      .arg(root->height());
    if (widget == root || inScrolledViewport(widget)) continue;
    const QRect within = widget->parentWidget()->rect().adjusted(-1, -1, 1, 1);
    if (!within.contains(widget->geometry()))
      problems << QStringLiteral("sticks out: %1 at %2,%3 %4x%5 in %6 of %7x%8")
                      .arg(nameOf(widget))
                      .arg(widget->x())
                      .arg(widget->y())
                      .arg(size.width())
                      .arg(size.height())
                      .arg(nameOf(widget->parentWidget()))
                      .arg(widget->parentWidget()->width())
                      .arg(widget->parentWidget()->height());
  }
}

// What shows the state of a radio button, a check box or a switch, in the root's coordinates: the
// indicator of a radio button or check box, whose ring or border (or fill, when chosen) is its most
// distinct part; of a switch, its track where the knob is not.
struct Mark {
  QRect box;      // the mark, with what lies around it judged as its background
  QRect strokes;  // where its strokes lie
  QString part;
};

// A switch: a button that is on or off, drawn by the app as a track with a knob.
bool isSwitch(const QAbstractButton* button) {
  if (!button->isCheckable() || qobject_cast<const QRadioButton*>(button) || qobject_cast<const QCheckBox*>(button))
    return false;
  return QLatin1String(button->metaObject()->className()).contains(QLatin1String("Switch")) ||
         button->objectName().contains(QLatin1String("Switch"));
}

std::optional<Mark> markOf(const QAbstractButton* button, const QWidget* root) {
  const QPoint at = button->mapTo(root, QPoint());
  const bool radio = qobject_cast<const QRadioButton*>(button);
  if (radio || qobject_cast<const QCheckBox*>(button)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    option.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    if (indicator.isEmpty()) return std::nullopt;
    const QRect box = indicator.translated(at);
    return Mark{box, box, radio ? QStringLiteral("radio mark") : QStringLiteral("check box")};
  }
  if (!isSwitch(button)) return std::nullopt;
  // The knob rests at the left end when off and at the right end when on; the track's middle row
  // beyond it shows the state.
  const int side = button->height();
  const QRect track = button->isChecked() ? QRect(4, side / 2 - 1, button->width() - side - 4, 3)
                                          : QRect(side, side / 2 - 1, button->width() - side - 4, 3);
  return Mark{QRect(at, button->size()), track.translated(at), QStringLiteral("switch's track")};
}

// The part of a widget's box the widgets that hold it let show, in the root's coordinates.
QRect shownPart(const QWidget* widget, const QRect& box, const QWidget* root) {
  QRect shown = box;
  for (const QWidget* up = widget; up && up != root; up = up->parentWidget())
    shown &= QRect(up->mapTo(root, QPoint()), up->size());
  return shown & root->rect();
}

// The median of the pixels in a ring two pixels wide just outside a box.
std::optional<QRgb> pixelsAround(const QRect& box, const QImage& image) {
  std::vector<QRgb> ring;
  auto sample = [&](int x, int y) {
    if (image.rect().contains(x, y)) ring.push_back(image.pixel(x, y));
  };
  for (int x = box.left() - 2; x <= box.right() + 2; ++x)
    for (int y : {box.top() - 2, box.top() - 1, box.bottom() + 1, box.bottom() + 2}) sample(x, y);
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x : {box.left() - 2, box.left() - 1, box.right() + 1, box.right() + 2}) sample(x, y);
  if (ring.empty()) return std::nullopt;
  const auto middle = ring.begin() + static_cast<std::ptrdiff_t>(ring.size() / 2);
  std::nth_element(ring.begin(), middle, ring.end(),
                   [](QRgb a, QRgb b) { return luminance(QColor(a)) < luminance(QColor(b)); });
  return *middle;
}

// The contrast of a mark's strongest stroke against what is around it; nothing when it shows only in part.
std::optional<QString> faintMark(const QAbstractButton* button, const QWidget* root, const QImage& image) {
  const std::optional<Mark> mark = markOf(button, root);
  if (!mark || shownPart(button, mark->box, root) != mark->box) return std::nullopt;
  const std::optional<QRgb> under = pixelsAround(mark->box, image);
  if (!under) return std::nullopt;
  double best = 1;
  QRgb strongest = *under;
  for (int y = mark->strokes.top(); y <= mark->strokes.bottom(); ++y)
    for (int x = mark->strokes.left(); x <= mark->strokes.right(); ++x) {
      if (!image.rect().contains(x, y)) continue;
      const double ratio = contrastRatio(QColor(image.pixel(x, y)), QColor(*under));
      if (ratio > best) {
        best = ratio;
        strongest = image.pixel(x, y);
      }
    }
  if (best >= kMarkBound) return QString();
  return QStringLiteral("faint mark %1:1: the %2 of %3, %4, is %5 on %6")
      .arg(best, 0, 'f', 2)
      .arg(mark->part, nameOf(button), button->isChecked() ? QStringLiteral("chosen") : QStringLiteral("not chosen"),
           QColor(strongest).name(), QColor(*under).name());
}

// Marks of radio buttons, check boxes and switches that do not stand out from what is around them. A
// mark that a scrolled view holds out of sight is scrolled into it to be seen, and the view put back.
void checkMarks(QWidget* root, const QImage& image, QStringList& problems) {
  QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
  if (auto* self = qobject_cast<QAbstractButton*>(root)) buttons.prepend(self);
  for (QAbstractButton* button : buttons) {
    // An inactive control is not held to the bound.
    if ((button != root && !button->isVisibleTo(root)) || !button->isEnabled() || !markOf(button, root)) continue;
    std::optional<QString> faint = faintMark(button, root, image);
    QScrollArea* view = nullptr;
    for (QWidget* up = button->parentWidget(); up && up != root && !view; up = up->parentWidget())
      view = qobject_cast<QScrollArea*>(up);
    if (!faint && view && view->widget() && view->widget()->isAncestorOf(button)) {
      const int across = view->horizontalScrollBar()->value(), down = view->verticalScrollBar()->value();
      view->ensureWidgetVisible(button, 0, 0);
      faint = faintMark(button, root, root->grab().toImage());
      view->horizontalScrollBar()->setValue(across);
      view->verticalScrollBar()->setValue(down);
    }
    if (faint && !faint->isEmpty()) problems << *faint;
  }
}

}  // namespace

std::vector<DrawnText> drawnTexts(QWidget* root) {
  std::vector<DrawnText> out;
  RecordingDevice device(root, out);
  root->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
  return out;
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double textContrast(const DrawnText& text, const QImage& image) {
  const QRect box = text.box.toAlignedRect();
  // What lies under the part that shows: a text half under its holder's edge is not judged by what
  // covers the rest.
  const QRect shows = text.room.toAlignedRect().adjusted(-2, -2, 2, 2) & image.rect();
  std::vector<double> ratios;
  auto sample = [&](int x, int y) {
    if (!shows.contains(x, y)) return;
    const QRgb under = image.pixel(x, y);
    ratios.push_back(contrastRatio(over(text.colour, under), QColor(under)));
  };
  // A ring two pixels wide just outside the box.
  for (int x = box.left() - 2; x <= box.right() + 2; ++x)
    for (int y : {box.top() - 2, box.top() - 1, box.bottom() + 1, box.bottom() + 2}) sample(x, y);
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x : {box.left() - 2, box.left() - 1, box.right() + 1, box.right() + 2}) sample(x, y);
  if (ratios.empty()) return 21;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  return ratios[ratios.size() / 2];
}

bool largeText(const DrawnText& text) {
  return text.pixelSize >= 24 || (text.pixelSize >= 19 && text.weight >= QFont::Bold);
}

QString wholeOf(const DrawnText& text, const QStringList& known) {
  const qsizetype dots = text.text.indexOf(kEllipsis);
  if (dots <= 0) return {};
  const QString kept = oneLine(text.text.left(dots));
  if (kept.isEmpty()) return {};
  const QString own = oneLine(ownText(text.by));
  if (own.size() > kept.size() && own.startsWith(kept) && !own.contains(kEllipsis)) return own;
  QString best;
  for (const QString& candidate : known) {
    const QString line = oneLine(candidate);
    if (line.size() > kept.size() && line.startsWith(kept) && (best.isEmpty() || line.size() < best.size())) best = line;
  }
  return best;
}

QStringList looksProblems(QWidget* root, const QStringList& known) {
  QStringList problems;
  const std::vector<DrawnText> texts = drawnTexts(root);
  const QImage image = root->grab().toImage();
  std::vector<const DrawnText*> worded;
  for (const DrawnText& text : texts) {
    if (text.icon || !hasWords(text.text) || text.colour.alpha() == 0 || (text.box & text.room).isEmpty()) continue;
    worded.push_back(&text);
    const QRectF& box = text.box;
    const QRectF& room = text.room;
    // What a scrolled view holds passes under its top and bottom edges (and its sides, when it
    // scrolls sideways): only the edges it does not scroll past are held.
    bool scrolled = false, sideways = false;
    for (const QWidget* up = text.by; up && up != root && !scrolled; up = up->parentWidget())
      if (isScrollViewport(up)) {
        scrolled = true;
        sideways = static_cast<const QAbstractScrollArea*>(up->parentWidget())->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
      }
    if ((!sideways && (box.left() < room.left() - kSlack || box.right() > room.right() + kSlack)) ||
        (!scrolled && (box.top() < room.top() - kVerticalSlack || box.bottom() > room.bottom() + kVerticalSlack)))
      problems << QStringLiteral("cut: %1 in %2 needs %3x%4 at %5,%6, has %7x%8 at %9,%10")
                      .arg(quoted(text.text), nameOf(text.by))
                      .arg(box.width(), 0, 'f', 0)
                      .arg(box.height(), 0, 'f', 0)
                      .arg(box.left(), 0, 'f', 0)
                      .arg(box.top(), 0, 'f', 0)
                      .arg(room.width(), 0, 'f', 0)
                      .arg(room.height(), 0, 'f', 0)
                      .arg(room.left(), 0, 'f', 0)
                      .arg(room.top(), 0, 'f', 0);
    if (amountCut(text.text) && holdsAmount(wholeOf(text, known)))
      problems << QStringLiteral("amount cut: %1 in %2").arg(quoted(text.text), nameOf(text.by));
    else if (const QString needless = needlessElision(text, known); !needless.isEmpty())
      problems << needless;
    else if (text.text.contains(QChar(0x2026)) && qobject_cast<QAbstractButton*>(text.by))
      problems << QStringLiteral("button label cut: %1 in %2").arg(quoted(text.text), nameOf(text.by));
    if (text.by && !text.by->isEnabled()) continue;  // an inactive control is not held to the bound
    const double ratio = textContrast(text, image);
    if (ratio < (largeText(text) ? kLargeBound : kBound))
      problems << QStringLiteral("contrast %1:1: %2 in %3, colour %4")
                      .arg(ratio, 0, 'f', 2)
                      .arg(quoted(text.text), nameOf(text.by), text.colour.name(QColor::HexArgb));
  }
  for (std::size_t i = 0; i < worded.size(); ++i)
    for (std::size_t j = i + 1; j < worded.size(); ++j) {
      const DrawnText& a = *worded[i];
      const DrawnText& b = *worded[j];
      const QRectF shared = (a.box & a.room) & (b.box & b.room);
      if (shared.width() <= kSlack || shared.height() <= 0.4 * std::min(a.box.height(), b.box.height())) continue;
      if (a.text == b.text && (a.box.topLeft() - b.box.topLeft()).manhattanLength() < 3) continue;  // a shadow
      problems << QStringLiteral("overlap: %1 in %2 and %3 in %4")
                      .arg(quoted(a.text), nameOf(a.by), quoted(b.text), nameOf(b.by));
    }
  checkWidgets(root, problems);
  checkMarks(root, image, problems);
  problems.removeDuplicates();
  return problems;
}

}  // namespace zv::test
