/*
 * Builds the windows that open over a screen, with a ready-made yes-or-no question and a one-line
 * prompt on top. A body widget is wrapped in a frame and handed to ZvLayer::show, and the calling
 * coroutine waits there until something inside calls closeZvWindow, which climbs the parents to
 * the layer and passes a result back. The question and the prompt then judge the answer by the
 * type inside the QVariant, so closing without a value is told apart from a real answer. The frame
 * works out its own size from the body, the title and the room its parent has.
 */
#include "ui/kit/windows.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/paint_strips.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// Both the widest a window gets and the width assumed while the frame has no parent to measure
// against.
constexpr int kWindowWidth = 460;
constexpr int kBodyMargin = 20;

// The icon badge: 36 x 36, corners 11, the icon in white.
class Badge : public QWidget {
 public:
  Badge(ZvIcon icon, Gradient gradient, QWidget* parent) : QWidget(parent), icon_(icon), gradient_(gradient) {
    setObjectName("zvWindowBadge");
    setFixedSize(36, 36);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 11, 11);
    paintInStrips(p, rect(), [&] { p.fillPath(shape, gradient_.over(rect())); });
    paintIcon(p, rect(), icon_, 15, Qt::white);
  }

 private:
  ZvIcon icon_;
  Gradient gradient_;
};

// The header row, with a hairline under it.
class Header : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The line fills the header's own bottom pixel row, so the layout needs no extra room for it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), Zv::border());
  }
};

// The window itself: panel colour, corners 20, a hairline outline.
class WindowFrame : public QWidget {
 public:
  // The frame is made without a parent and builds all its children here. The title comes by
  // reference but is copied into the language handler below, because it has to outlast this call.
  WindowFrame(const ZvWindowTitle& title, ZvIcon icon, Gradient gradient, QWidget* body) : body_(body) {
    setObjectName("zvWindow");
    auto* header = new Header(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kBodyMargin, 14, 12, 14);
    row->setSpacing(12);
    row->addWidget(new Badge(icon, gradient, header));
    auto* titleLabel = new QLabel(title.text(), header);
    titleLabel->setObjectName("zvWindowTitle");
    // A title can hold a name somebody typed, so it is shown letter for letter and never read as
    // markup.
    titleLabel->setTextFormat(Qt::PlainText);
    // Wrapping makes the label's height depend on its width, which is why sizeHint asks the header
    // for its height at a given width.
    titleLabel->setWordWrap(true);
    const QFont font = Zv::titleFont(17, QFont::Bold);
    titleLabel->setFont(font);
    QPalette pal = titleLabel->palette();
    pal.setColor(QPalette::WindowText, Zv::text());
    titleLabel->setPalette(pal);
    row->addWidget(titleLabel, 1);
    auto* close = new ToolButton(icons::xmark, zv::tr("Close", "Funga"), nullptr, 15, Zv::muted(), header);
    close->setObjectName("zvWindowClose");
    // No result is passed, so whoever awaits the window gets an invalid QVariant, unlike the value
    // a button in the body gives.
    close->setAction([this] { closeZvWindow(this); });
    // An open window follows the app language.
    connect(&appLanguage(), &TextNotifier::changed, this, [titleLabel, close, title] {
      titleLabel->setText(title.text());
      close->setToolTip(zv::tr("Close", "Funga"));
      close->setAccessibleName(close->toolTip());
    });
    row->addWidget(close);

    auto* holder = new QWidget;
    auto* padded = new QVBoxLayout(holder);
    padded->setContentsMargins(kBodyMargin, kBodyMargin, kBodyMargin, kBodyMargin);
    padded->addWidget(body);
    // Takes up spare height, so that a short body stays at the top instead of being spread out.
    padded->addStretch(1);
    scroll_ = zvScrollArea(holder, this);

    auto* column = new QVBoxLayout(this);
    // One pixel on each side is left for the outline that paintEvent draws; the 2 in the sums of
    // sizeHint is this same pair of margins.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(scroll_, 1);
    header_ = header;
  }

  // The width is settled first, since the heights of the title and the body depend on it. With a
  // parent 1000 x 800 the width is min(460, 968) = 460 and the height stops at 680; with one 360
  // wide the width is 328.
  QSize sizeHint() const override {
    const QWidget* room = parentWidget();
    const int roomWidth = room ? room->width() - 32 : kWindowWidth;
    const int roomHeight = room ? room->height() : 800;
    // A body may ask for a narrower window through its "zvWindowWidth" property.
    const QVariant asked = body_->property("zvWindowWidth");
    // The property can only narrow the window: 380 gives 380, but 600 still gives 460. The next
    // line then keeps the result at 200 or more, even where the parent has less room.
    const int most = asked.isValid() ? qMin(kWindowWidth, asked.toInt()) : kWindowWidth;
    const int width = qMax(200, qMin(most, roomWidth));
    // Measured as if a scroll bar took its room, so that laying out never needs one when all fits.
    const int inner = width - 2 - 2 * kBodyMargin - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A body whose height follows its width must be asked at the inner width; its plain size hint
    // could be for another width and leave the window too short or too tall. At 460 the inner
    // width is 418 less the scroll bar.
    const int body = body_->hasHeightForWidth() ? body_->heightForWidth(inner) : body_->sizeHint().height();
    // A long title wraps: the header is as tall as its lines at the window's width.
    const int header = header_->hasHeightForWidth() ? header_->heightForWidth(width - 2) : header_->sizeHint().height();
    int wanted = 2 + header + body + 2 * kBodyMargin;
    // Never less than its own layout needs at that width: the window grows rather than squeeze.
    if (layout() && layout()->hasHeightForWidth()) wanted = std::max(wanted, layout()->totalHeightForWidth(width));
    // The cap of 85 % comes after the layout's minimum, so it wins over it; what does not fit is
    // left to the scroll area.
    return {width, qMin(wanted, int(roomHeight * 0.85))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The pen is centred on the path, so the half pixel inset puts the one pixel outline wholly
    // inside the widget. Without it half of the line would be cut off at the edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    p.setPen(QPen(Zv::border(), 1));
    p.setBrush(Zv::panel());
    paintInStrips(p, rect(), [&] { p.drawPath(shape); });
  }

 private:
  QWidget* body_;
  QWidget* header_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

// Plain text that wraps, with a line height of its own. Laying a text out shapes it anew, and a layout
// asks for the height at a few widths many times over: the heights are kept by width, and the lines of
// the width last drawn are kept for painting.
class Paragraph : public QWidget {
 public:
  // The text, font and line height are set only here, which is what lets both caches go by width
  // alone. A setter for one of them would have to empty heights_ and laid_.
  Paragraph(QString text, QFont font, QColor color, qreal lineHeight, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color), lineHeight_(lineHeight) {
    setObjectName("zvConfirmText");
    setAccessibleName(text_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  const QString& text() const { return text_; }
  bool hasHeightForWidth() const override { return true; }
  // Rounded up so that the last line is not clipped: three lines of 19.6 make 58.8, reported as
  // 59. At 32 widths the table is emptied as a whole, which keeps it small while a window is being
  // resized.
  int heightForWidth(int width) const override {
    if (const auto known = heights_.constFind(width); known != heights_.cend()) return *known;
    const int height = qCeil(laidAt(width).height);
    if (heights_.size() >= 32) heights_.clear();
    heights_.insert(width, height);
    return height;
  }
  QSize sizeHint() const override { return {360, heightForWidth(360)}; }
  // The height follows the width; the layout asks for it.
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color_);
    // The lines already carry their offset from the top of the widget, so each layout is drawn at
    // the origin.
    for (const auto& layout : laidAt(width()).layouts) layout->draw(&p, QPointF());
  }

 private:
  struct Laid {
    // No real width is -1, so the first request always lays the text out.
    int width = -1;
    std::vector<std::unique_ptr<QTextLayout>> layouts;  // one per paragraph
    qreal height = 0;
  };

  // The text laid out in width, kept until another width is asked for.
  const Laid& laidAt(int width) const {
    if (laid_.width == width) return laid_;
    // Replaces the layouts of the former width, so a reference returned earlier then shows the new
    // contents.
    laid_ = Laid{width, {}, 0};
    const QFontMetricsF metrics(font_);
    // The font must have its size set in pixels, as pixelSize() gives -1 for one set in points. A
    // size of 14 with a line height of 1.4 makes a step of 19.6.
    const qreal step = font_.pixelSize() * lineHeight_;
    // Half of the extra height goes above the glyphs, which centres them in their step; it turns
    // negative when the step is smaller than the font's own height.
    const qreal lead = (step - metrics.height()) / 2;
    qreal y = 0;
    // An empty paragraph still gets one line from QTextLayout, so a blank line in the text takes
    // up a full step.
    for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
      auto layout = std::make_unique<QTextLayout>(paragraph, font_);
      layout->beginLayout();
      for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // The width decides how much text this line takes, so it has to be set before the next
        // createLine.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + lead));
        y += step;
      }
      layout->endLayout();
      laid_.layouts.push_back(std::move(layout));
    }
    laid_.height = y;
    return laid_;
  }

  QString text_;
  QFont font_;
  QColor color_;
  qreal lineHeight_;
  mutable QHash<int, int> heights_;
  mutable Laid laid_;
};

}  // namespace

// Starts at `inside` itself and stops at the first layer found, so with one window over another
// only the inner one closes. A null widget, or one outside any layer, does nothing.
void closeZvWindow(QWidget* inside, QVariant result) {
  for (QWidget* w = inside; w; w = w->parentWidget()) {
    if (w->property("zvLayer").isValid()) {
      ZvLayer::close(w, std::move(result));
      return;
    }
  }
}

// The language is looked up at each call, so asking again after a change gives the new text. A
// fixed name holds the same string twice and stays as it is.
QString ZvWindowTitle::text() const { return zv::tr(english_, swahili_); }

QCoro::Task<QVariant> showZvWindow(QWidget* screen, ZvWindowTitle title, ZvIcon icon, Gradient gradient, QWidget* body) {
  co_return co_await ZvLayer::show(screen, new WindowFrame(title, icon, gradient, body));
}

QCoro::Task<bool> zvConfirm(QWidget* screen, ZvIcon icon, ZvWindowTitle title, QString text, QString actionLabel,
                            bool danger, QString cancelLabel) {
  auto* body = new QWidget;
  QVBoxLayout* layout = flushColumn(body);
  if (!text.isEmpty()) {
    layout->addWidget(new Paragraph(text, zvFont(14), Zv::muted(), 1.4, body));
    layout->addSpacing(8);
  }
  auto* yes = new ZvWindowButton(actionLabel, nullptr,
                                 danger ? ZvWindowButton::Kind::Danger : ZvWindowButton::Kind::Primary, {}, body);
  yes->setObjectName("zvConfirmAction");
  // The button serves as the starting point of the climb to the layer, so the handler needs no
  // pointer to the window, which does not exist yet.
  yes->setAction([yes] { closeZvWindow(yes, true); });
  auto* no = new ZvWindowButton(cancelLabel.isEmpty() ? zv::tr("Cancel", "Ghairi") : cancelLabel, nullptr,
                                ZvWindowButton::Kind::Plain, {}, body);
  no->setObjectName("zvConfirmCancel");
  no->setAction([no] { closeZvWindow(no, false); });
  layout->addWidget(yes);
  layout->addWidget(no);
  const QVariant answer = co_await showZvWindow(screen, title, icon, Zv::avatar(danger ? 1 : 0), body);
  // The type is checked first because toBool() also accepts other types. Closing without a value
  // gives no bool and so counts as a no.
  co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<std::optional<QString>> zvPrompt(QWidget* screen, ZvIcon icon, ZvWindowTitle title, QString fieldLabel,
                                             ZvPromptOptions options) {
  auto* body = new QWidget;
  QVBoxLayout* layout = flushColumn(body);
  auto* label = new QLabel(fieldLabel, body);
  label->setTextFormat(Qt::PlainText);
  label->setFont(zvFont(12.5, QFont::Medium));
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, Zv::muted());
  label->setPalette(pal);
  layout->addWidget(label);
  layout->addSpacing(6);
  auto* field = new QLineEdit(body);
  field->setObjectName("zvPromptField");
  field->setFont(zvFont(16));
  // The limit counts characters (code points): an emoji outside the basic plane is one, not two.
  limitField(field, qMax(1, options.max));
  field->setText(options.initial);
  field->setAccessibleName(fieldLabel);
  field->setMinimumHeight(48);
  // Enter and Save close with the raw text; trimming happens in one place, after the wait.
  QObject::connect(field, &QLineEdit::returnPressed, field, [field] { closeZvWindow(field, field->text()); });
  layout->addWidget(field);
  layout->addSpacing(8);
  auto* save = new ZvWindowButton(zv::tr("Save", "Hifadhi"), nullptr, ZvWindowButton::Kind::Primary, {}, body);
  save->setObjectName("zvPromptSave");
  save->setAction([field] { closeZvWindow(field, field->text()); });
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), nullptr, ZvWindowButton::Kind::Plain, {}, body);
  cancel->setObjectName("zvPromptCancel");
  cancel->setAction([cancel] { closeZvWindow(cancel); });
  layout->addWidget(save);
  layout->addWidget(cancel);
  // The field is not in a window yet, so focus waits for the event loop to run again. With the
  // field as context, the call is dropped if the field is gone by then.
  QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
  const QVariant answer = co_await showZvWindow(screen, title, icon, Zv::avatar(0), body);
  // Tells leaving from saving an empty line: a close without a value gives nullopt, while an empty
  // string comes back as an empty string.
  if (answer.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return answer.toString().trimmed();
}

// Exactly one of three ends takes the page: the navigator, a window, or the delete below when
// there is neither, so the caller must not use the pointer after handing it over.
QCoro::Task<QVariant> showPage(QWidget* screen, ZvPage* page, ZvWindowTitle title, ZvIcon icon, Gradient gradient) {
  QPointer<QWidget> context(screen);
  if (Navigator* navigator = Navigator::of(context)) co_return co_await navigator->push(page);
  if (context) co_return co_await showZvWindow(context, std::move(title), icon, gradient, page);
  delete page;
  co_return QVariant();
}

}  // namespace zv
