/*
 * Builds small widgets that screens share, turns exceptions into text to show, and opens pages
 * over other pages. An empty text stands for no failure both in what _failureMessage gives and in
 * what ErrorLine::setError takes, where it hides the line. The two functions that open a page
 * choose the surface at the time of the call, and openSubScreen also waits for the page's result
 * and deletes the page when it finds nowhere to show it.
 */
#include "ui/kit/screen_parts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "base/lang.h"
#include "net/api.h"
#include "zv_crypto/zv_crypto.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {

void fillWith(QWidget* widget, const QColor& colour) {
  // Without this a plain child widget does not paint its Window colour, and the palette set below
  // would not show.
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
}

void fillPanel(QWidget* widget) { fillWith(widget, Zv::panel()); }

// The content is a child of the page but is put into no layout here; placing it is left to the
// caller, who fills it through `column`.
QWidget* newPageContent(QWidget* page, QVBoxLayout*& column) {
  fillPanel(page);
  auto* content = new QWidget(page);
  column = flushColumn(content);
  return content;
}

std::vector<ThreadPtr> _allChats(const ChatCore& core) {
  std::vector<ThreadPtr> all = core.conversations();
  std::vector<std::pair<QString, ThreadPtr>> keyed;
  keyed.reserve(all.size());
  // Each key is read once, not at each comparison. The move is only a cast here: the pointer is
  // emptied inside emplace_back, after sortAt() has been called through it.
  for (ThreadPtr& thread : all) keyed.emplace_back(thread->sortAt(), std::move(thread));
  // Keys compare as text, highest first: "9", "2", "10" is a sorted order. Equal keys keep the
  // order conversations() gave.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  all.clear();
  for (auto& [key, thread] : keyed) all.push_back(std::move(thread));
  return all;
}

AvatarInfo _avatarInfo(const ChatCore& core, const ChatThread& thread, qreal size) {
  AvatarInfo info;
  info.id = thread.id();
  info.name = thread.name();
  info.address = thread.avatarUrl();
  info.api = core.apiHandle();
  info.size = size;
  // Anything but "direct" counts as a group, an empty or unfamiliar type included.
  const bool group = thread.type() != QLatin1String("direct");
  info.square = group;
  info.group = group;
  return info;
}

ZvAvatar* _avatar(const ChatCore& core, const ChatThread& thread, QWidget* parent) {
  return new ZvAvatar(_avatarInfo(core, thread), parent);
}

void _searchGlass(QLineEdit* field) {
  // 28 pixels at a ratio of 2 make 14 logical units, which is why the icon is painted in a 14 by
  // 14 box. The ratio is set before the painter starts so that its coordinates follow it.
  QImage glass(28, 28, QImage::Format_ARGB32_Premultiplied);
  glass.setDevicePixelRatio(2);
  glass.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is turned into a pixmap.
    QPainter p(&glass);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(0, 0, 14, 14), icons::search, 14, Zv::muted());
  }
  field->addAction(QIcon(QPixmap::fromImage(glass)), QLineEdit::LeadingPosition);
  noDraft(field);
}

QLineEdit* _searchBox(std::function<void(QString)> onChange, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName("zvSearchBox");
  field->setPlaceholderText(zv::tr("Search", "Tafuta"));
  field->setFont(zvFont(15));
  field->setClearButtonEnabled(true);
  _searchGlass(field);
  // textChanged also fires when code sets the text, not only on typing, so onChange hears of both.
  QObject::connect(field, &QLineEdit::textChanged, field, [onChange](const QString& text) {
    if (onChange) onChange(text);
  });
  return field;
}

QWidget* _dangerRow(Action action, QString label, QString note, QWidget* parent) {
  class DangerRow : public ZvPressable {
   public:
    DangerRow(Action action, QString label, QString note, QWidget* parent)
        : ZvPressable(std::move(action), parent), label_(std::move(label)), note_(std::move(note)) {
      setObjectName("zvDangerRow");
      setCursor(Qt::PointingHandCursor);
      // The box painted below is 15 less than the widget's height: 35 of 50 without a note, 51 of
      // 66 with one. In the 51, the label takes 6 to 26 and the note 26 to 46.
      setMinimumHeight(note_.isEmpty() ? 50 : 66);
      setAccessibleName(label_);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      // The top 14 pixels are left unpainted as a gap to what stands above, so the row needs no
      // spacing of its own there.
      const QRectF box = QRectF(rect()).adjusted(0.5, 14.5, -0.5, -0.5);
      p.setPen(QPen(Zv::border(), 1));
      p.setBrush(underMouse() ? Zv::hover() : QColor(Qt::transparent));
      p.drawRoundedRect(box, 14, 14);
      paintIcon(p, QRectF(box.left() + 12, box.top(), 20, note_.isEmpty() ? box.height() : 30), icons::trash, 15,
                Zv::bad());
      p.setPen(Zv::bad());
      p.setFont(zvFont(14.5, QFont::DemiBold));
      p.drawText(QRectF(box.left() + 42, box.top() + (note_.isEmpty() ? 0 : 6), box.width() - 54,
                        note_.isEmpty() ? box.height() : 20),
                 Qt::AlignVCenter | Qt::AlignLeft, label_);
      if (!note_.isEmpty()) {
        p.setPen(Zv::muted());
        p.setFont(zvFont(12.5));
        p.drawText(QRectF(box.left() + 42, box.top() + 26, box.width() - 54, 20), Qt::AlignVCenter | Qt::AlignLeft,
                   note_);
      }
    }

   private:
    QString label_, note_;
  };
  return new DangerRow(std::move(action), std::move(label), std::move(note), parent);
}

QString _errorText(std::exception_ptr error) {
  return _errorText(error, zv::tr("Something went wrong. Try again.", "Kuna tatizo. Jaribu tena."));
}

// The exception can only be told apart by throwing it again. A null pointer or any other type
// gives `otherwise`, but a server message is returned as it is, even when empty.
QString _errorText(std::exception_ptr error, const QString& otherwise) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return e.message();
  } catch (...) {
  }
  return otherwise;
}

// The first handler that matches wins, so the two specific types must stay ahead of
// std::exception. A null failure, an unknown type and an empty message all end as `otherwise`.
QString _failureText(std::exception_ptr failure, const QString& otherwise) {
  QString text;
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    text = error.message();
  } catch (const ZvCryptoException& error) {
    text = error.message();
  } catch (const std::exception& error) {
    text = QString::fromUtf8(error.what());
  } catch (...) {
  }
  return text.isEmpty() ? otherwise : text;
}

QCoro::Task<QString> _failureMessage(QCoro::Task<> work) {
  QString failure;
  try {
    // The task keeps an exception thrown in the work and throws it again here, so the handlers
    // must stand around the await.
    co_await std::move(work);
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const ZvCryptoException& error) {
    failure = error.message();
  }
  co_return failure;
}

QHBoxLayout* chipLine(const std::vector<ChipChoice>& choices, const QString& chosen,
                      std::function<void(const QString&)> choose, QWidget* parent, int gap) {
  auto* line = new QHBoxLayout;
  line->setSpacing(gap);
  for (const ChipChoice& choice : choices) {
    // The key is copied because `choice` refers into the caller's vector, which may be gone by the
    // time of a tap. `choose` is called without a check, so it must hold a function. If `chosen`
    // matches no key, no chip is lit.
    auto* chip = new FilterChipZv(choice.label, choice.key == chosen, [choose, key = choice.key] { choose(key); }, parent);
    chip->setObjectName(choice.name);
    line->addWidget(chip);
  }
  line->addStretch();
  return line;
}

QString _notReady() {
  return zv::tr("This is not ready yet. Try again later.", "Hii bado haijawa tayari. Jaribu tena baadaye.");
}

ErrorLine::ErrorLine(QWidget* parent) : QLabel(parent) {
  setObjectName("zvErrorLine");
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setFont(zvFont(13.5));
  setContentsMargins(0, 10, 0, 0);
  hide();
}

void ErrorLine::setError(const QString& text) {
  // The colour is set again at each call, so an error shown after a change of look gets the
  // current red.
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Zv::bad());
  setPalette(palette);
  setText(text);
  setVisible(!text.isEmpty());
}

// Takes over the screen: it is deleted when there is no window or no navigator, and the result is
// then an empty QVariant, so callers must not touch the screen afterwards.
QCoro::Task<QVariant> openSubScreen(QWidget* context, ZvPage* screen, bool dismissible) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) {
    delete screen;
    co_return QVariant();
  }
  // A window of exactly kNarrowMax still takes the page path.
  if (window->width() > kNarrowMax) {
    // A framed window over the app, closing with whatever the screen finishes with.
    auto* frame = new QWidget;
    frame->setObjectName("zvSubScreen");
    // 90% of the window's height, at most 560: a window 600 high gives 540, one 700 high gives
    // 560.
    frame->setFixedSize(460, std::min(560, int(window->height() * 0.9)));
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(0, 0, 0, 0);
    // Adding the screen to the frame's layout makes it a child of the frame, so it is deleted
    // along with the frame.
    inside->addWidget(screen);
    fillPanel(frame);
    QObject::connect(screen, &ZvPage::finished, frame, [frame](const QVariant& result) { ZvLayer::close(frame, result); });
    co_return co_await ZvLayer::show(window, frame, ZvLayer::Place::Center, {}, dismissible);
  }
  Navigator* stack = Navigator::of(context);
  // The context may lie outside the navigator, so any navigator within the same window will do.
  if (!stack) stack = window->findChild<Navigator*>();
  if (!stack) {
    delete screen;
    co_return QVariant();
  }
  co_return co_await stack->push(screen);
}

void openViewerPage(QWidget* from, ZvPage* viewer) {
  if (Navigator* navigator = from ? Navigator::of(from) : nullptr) {
    navigator->open(viewer);
    return;
  }
  // In a window of its own the viewer is deleted as it closes, whether the user closes it or it
  // finishes; pointers to it are invalid from then on.
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(viewer, &ZvPage::finished, viewer, &QWidget::close);
  viewer->resize(900, 700);
  viewer->show();
}

// ---- Chips

_Chip::_Chip(QString label, bool selected, Action action, ZvIcon icon, QString tooltip, QWidget* parent)
    : ZvPressable(std::move(action), parent), label_(std::move(label)), selected_(selected), icon_(icon) {
  setObjectName("zvFolderChip");
  setCursor(Qt::PointingHandCursor);
  if (!tooltip.isEmpty()) setToolTip(tooltip);
  // A chip with only an icon has no label to be read out, so its tooltip serves as the name.
  setAccessibleName(label_.isEmpty() ? tooltip : label_);
  setText(label_);
}

// Keep these numbers in step with paintEvent: 28 and 22 are twice its side padding of 14 and 11. A
// label 50 wide with an icon gives 28 + 50 + 12 + 6 = 96, an icon alone 22 + 12 = 34. A label
// counts for at most 180, and what does not fit is elided when painted.
QSize _Chip::sizeHint() const {
  const QFontMetrics metrics(zvFont(13, QFont::DemiBold));
  int width = label_.isEmpty() ? 22 : 28;
  if (!label_.isEmpty()) width += std::min(metrics.horizontalAdvance(label_), 180);
  if (!icon_.isNull()) width += 12 + (label_.isEmpty() ? 0 : 6);
  return {width, metrics.height() + 14};
}

void _Chip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = box.height() / 2;
  QColor ink;
  if (selected_) {
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::brand().over(box));
    ink = Zv::onBrand();
  } else {
    p.setPen(QPen(Zv::border(), 1));
    p.setBrush(Zv::surface());
    ink = Zv::muted();
  }
  p.drawRoundedRect(box, radius, radius);
  p.setPen(Qt::NoPen);
  // The same shape is drawn a second time with this brush, over the ground but under the icon and
  // label.
  p.setBrush(stateWash(selected_ ? false : Zv::surface().lightness() < 128));
  p.drawRoundedRect(box, radius, radius);
  const qreal side = label_.isEmpty() ? 11 : 14;
  QRectF inner = box.adjusted(side, 0, -side, 0);
  if (!icon_.isNull()) {
    paintIcon(p, QRectF(inner.right() - 12, inner.top(), 12, inner.height()), icon_, 12, ink);
    // Takes the icon and its gap out of the space, so the label is centred in what is left and
    // cannot run under the icon.
    inner.setRight(inner.right() - 12 - (label_.isEmpty() ? 0 : 6));
  }
  if (!label_.isEmpty()) {
    p.setPen(ink);
    p.setFont(zvFont(13, QFont::DemiBold));
    p.drawText(inner, Qt::AlignCenter, p.fontMetrics().elidedText(label_, Qt::ElideRight, int(inner.width())));
  }
}

}  // namespace zv
