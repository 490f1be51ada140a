/*
 * Shows the thread's pinned message as a clickable strip. refresh() looks the message up among the
 * loaded ones, remembers its id and shows or hides the bar. A left click then emits tapped with
 * that id and the cross emits unpinRequested; acting on either is left to the connected code.
 * rebuild() sets the texts, fonts and colours again without touching the chosen message.
 */
#include "ui/thread/pinned_bar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "base/lang.h"
#include "chat/previews.h"
#include "ui/kit/controls.h"
#include "ui/thread/thread_header.h"

namespace zv {
namespace {

// The pinned message among the loaded ones, newest first (a pin is most often recent); null when none.
const ChatMessage* pinnedIn(const ChatThread& thread, const QString& id) {
  // An empty id stands for "no pin": refresh() passes one when the thread has none.
  if (id.isEmpty()) return nullptr;
  for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

class PinMark : public QWidget {
 public:
  explicit PinMark(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintIcon(p, rect(), icons::thumbtack, 14, Zv::gold());
  }
};

}  // namespace

PinnedBar::PinnedBar(QWidget* parent) : QWidget(parent) {
  setObjectName("zvPinnedBar");
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 8, 6);
  row->setSpacing(10);
  row->addWidget(new PinMark(this));
  auto* lines = new QVBoxLayout;
  lines->setSpacing(1);
  title_ = new OneLineLabel(this);
  title_->setObjectName("zvPinnedTitle");
  preview_ = new OneLineLabel(this);
  preview_->setObjectName("zvPinnedPreview");
  lines->addWidget(title_);
  lines->addWidget(preview_);
  row->addLayout(lines, 1);
  unpin_ = new ToolButton(icons::xmark, zv::tr("Unpin", "Ondoa kubandika"), [this] { emit unpinRequested(); }, 14,
                          std::nullopt, this);
  unpin_->setObjectName("zvUnpin");
  row->addWidget(unpin_);
  // The labels get their texts, fonts and colours only there, so it must run after all three
  // children exist.
  rebuild();
  hide();
}

void PinnedBar::refresh(const ChatThread& thread) {
  const ChatMessage* pinned = pinnedIn(thread, thread.pinnedMessage().value_or(QString()));
  if (!pinned) {
    // With the id empty, mouseReleaseEvent() emits nothing.
    id_.clear();
    setVisible(false);
    return;
  }
  id_ = pinned->id;
  preview_->setText(listPreviewOf(*pinned));
  // The right to unpin is read at this moment; a later change of it shows after the next
  // refresh().
  unpin_->setVisible(thread.canPin());
  setVisible(true);
}

void PinnedBar::rebuild() {
  title_->setText(zv::tr("Pinned message", "Ujumbe uliobandikwa"));
  title_->setLineFont(zvFont(12, QFont::DemiBold));
  title_->setColor(Zv::gold());
  preview_->setLineFont(zvFont(13));
  preview_->setColor(Zv::text());
  unpin_->setToolTip(zv::tr("Unpin", "Ondoa kubandika"));
  unpin_->setAccessibleName(unpin_->toolTip());
  update();
}

void PinnedBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::panel());
  // One pixel along the bottom edge: at height 40 it is drawn at y = 39.
  p.fillRect(QRect(0, height() - 1, width(), 1), Zv::border());
}

void PinnedBar::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed even when the pointer has left it, so
  // dragging off the bar cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !id_.isEmpty())
    emit tapped(id_);
}

}  // namespace zv
