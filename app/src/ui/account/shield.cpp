/*
 * Warns the user about chats and payments with people they may not know. ShieldBar asks the shield
 * rules about its thread on every refresh and shows or hides itself by the answer; its buttons
 * change the trust, block the person or send a report. The owner hears of trust and block changes
 * through the bar's callback. ShieldWarning and ShieldPayTick are passive boxes that share the
 * bar's rose colours and label helpers, with the pay tick passing its state on through a callback.
 * Work that waits for a dialog or the server runs as coroutines, which check after each wait that
 * the bar still exists.
 */
#include "ui/account/shield.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "account/scam_shield.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kShieldIcon{0xf3ed};  // shield-halved
const QColor kRose(0xF4, 0x3F, 0x5E);

// Alpha runs from 0 to 255, so 0x66 is 102, or 40% opaque.
QColor rose(int alpha) {
  QColor color = kRose;
  color.setAlpha(alpha);
  return color;
}

// A warning box over the whole widget: a faint rose fill (`fill` its alpha) with a rose hairline.
void paintRoseBox(QWidget* widget, qreal radius, int fill) {
  QPainter p(widget);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  // The half-pixel inset centres the 1-pixel pen inside the edge pixels. On a widget 100 wide the
  // box runs from 0.5 to 99.5, and the line fills the first and last columns without being cut
  // off.
  box.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.fillPath(box, rose(fill));
  p.setPen(QPen(rose(0x66), 1));
  p.drawPath(box);
}

QLabel* shieldLabel(const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Plain text keeps a name that contains markup from being rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  return label;
}

void shieldInk(QWidget* widget, const QColor& color) {
  QPalette pal = widget->palette();
  // The colour becomes part of the widget's own palette, so it stays until this is called again;
  // ShieldBar::refresh does that for its title and text.
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  widget->setPalette(pal);
}

// A small outlined button with an optional icon.
class ShieldButton : public ZvPressable {
 public:
  ShieldButton(ZvIcon icon, Action action, QWidget* parent) : ZvPressable(std::move(action), parent), icon_(icon) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  void setLook(const QString& label, const QColor& color) {
    setText(label);
    setAccessibleName(label);
    color_ = color;
    // The fixed size policy takes the size from sizeHint, which depends on the label, so the
    // layout has to ask again after a new text.
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    const int textWidth = QFontMetrics(zvFont(12.5, QFont::DemiBold)).horizontalAdvance(text());
    // Must agree with the offsets in paintEvent. For a 60-pixel label the width is 84 without an
    // icon and 104 with one; painting starts the text at 12 or 32 and keeps 10 free on the right,
    // which leaves 62 pixels in both cases.
    return {textWidth + (icon_.isNull() ? 24 : 44), 32};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, stateWash(!isLight()));
    p.setPen(QPen(keyFocus() ? Zv::gold() : Zv::borderStrong(), keyFocus() ? 2 : 1));
    p.drawPath(shape);
    qreal x = 12;
    if (!icon_.isNull()) {
      paintIcon(p, QRectF(x, 0, 16, height()), icon_, 12, color_);
      x += 20;
    }
    p.setFont(zvFont(12.5, QFont::DemiBold));
    p.setPen(color_);
    p.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  ZvIcon icon_;
  QColor color_;
};

// The first piece of a name split at white space; "" for an empty name.
QString shieldFirstWord(const QString& name) {
  // Skipping empty parts makes value(0) return an empty string for a blank name instead of reading
  // past the end; "  Two Words " gives "Two".
  return name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(0);
}

}  // namespace

ThreadPtr directChatWith(const ChatCore& core, const QString& personId) {
  // An empty id is turned away first, so it can't match a record whose id text is empty too. After
  // that the first matching direct chat wins.
  if (personId.isEmpty()) return nullptr;
  for (const ThreadPtr& thread : core.conversations()) {
    if (thread->type() != QLatin1String("direct")) continue;
    if (const Json* other = thread->other(); other && valueText(*other, "id") == personId) return thread;
  }
  return nullptr;
}

// ---- ShieldBar ----

ShieldBar::ShieldBar(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::function<void()> onChange, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), onChange_(std::move(onChange)) {
  setObjectName("zvShieldBar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(10);
  auto* icon = new QLabel(this);
  icon->setFont(iconFont(kShieldIcon, 18));
  icon->setText(kShieldIcon.text());
  shieldInk(icon, kRose);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  title_ = shieldLabel(zvFont(14, QFont::Bold), this);
  text_ = shieldLabel(zvFont(12.5), this);
  column->addWidget(title_);
  column->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  // The handlers hold a guarded pointer, which turns null once the bar is destroyed.
  QPointer<ShieldBar> self(this);
  know_ = new ShieldButton({}, [self] {
    if (self) self->_trust();
  }, this);
  block_ = new ShieldButton(icons::ban, [self] {
    if (self) launch(self->_block());
  }, this);
  report_ = new ShieldButton(icons::flag, [self] {
    if (self) launch(self->_report());
  }, this);
  know_->setObjectName("zvShieldKnow");
  block_->setObjectName("zvShieldBlock");
  report_->setObjectName("zvShieldReport");
  buttons->addWidget(know_);
  buttons->addWidget(block_);
  buttons->addWidget(report_);
  buttons->addStretch();
  column->addSpacing(4);
  column->addLayout(buttons);
  row->addLayout(column, 1);
  // Comes last because refresh writes to the labels and the buttons created above.
  refresh();
}

void ShieldBar::setThread(ThreadPtr thread) {
  // A null thread is ignored and the bar keeps the one it has.
  if (!thread) return;
  thread_ = std::move(thread);
  refresh();
}

void ShieldBar::refresh() {
  // The null test must stay first, as the other two read the thread. A blocked chat hides the bar
  // even when the rules call it new.
  const bool shown = thread_ && !thread_->blocked() && shieldNew(*core_, *thread_);
  title_->setText(zv::tr("New to you", "Mgeni kwako"));
  text_->setText(zv::tr("You have never chatted with this person before, and they started this chat. Do not send "
                        "money, a PIN or SMS codes to someone you do not know.",
                        "Hujawahi kuchati na mtu huyu, na yeye ndiye ameanzisha chat hii. Usimtumie pesa, PIN wala "
                        "code za SMS mtu usiyemjua."));
  shieldInk(title_, Zv::text());
  shieldInk(text_, Zv::muted());
  // The casts hold because the constructor fills these three fields with ShieldButton objects; the
  // header knows only their base class.
  static_cast<ShieldButton*>(know_)->setLook(zv::tr("I know them", "Namjua"), Zv::text());
  static_cast<ShieldButton*>(block_)->setLook(zv::tr("Block", "Zuia"), Zv::bad());
  static_cast<ShieldButton*>(report_)->setLook(zv::tr("Report", "Ripoti"), Zv::text());
  // Runs after the texts are set, since showing the bar can call showEvent at once.
  setVisible(shown);
}

void ShieldBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A hidden bar gets no show event, so the trust is loaded from here only when the rules already
  // let the bar show.
  if (!ShieldTrust::loaded()) launch(_loadTrust());
}

QCoro::Task<> ShieldBar::_loadTrust() {
  QPointer<ShieldBar> self(this);
  co_await loadShieldTrust();
  // Only the callback runs here, not refresh, so the bar itself follows the loaded trust when the
  // owner calls refresh or setThread in answer.
  if (self && self->isVisible() && self->onChange_) self->onChange_();
}

void ShieldBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), rose(0x1F));
  p.fillRect(QRect(0, height() - 1, width(), 1), rose(0x55));
}

void ShieldBar::_trust() {
  // The trust is recorded first, so that both the owner's callback and refresh see the new state.
  shieldTrust(*core_, *thread_);
  if (onChange_) onChange_();
  refresh();
}

QCoro::Task<> ShieldBar::_block() {
  QPointer<ShieldBar> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  // Kept as a local because setThread may swap the bar's thread while the dialog is open; the
  // block must go to the person whom the dialog named.
  const ThreadPtr thread = thread_;
  const bool confirmed = co_await zvConfirm(
      this, icons::ban, trTitle("Block " + thread->name() + "?", "Mzuie " + thread->name() + "?"),
      zv::tr("They will not be able to message or call you.", "Hataweza kukutumia ujumbe wala kukupigia."),
      zv::tr("Block", "Zuia"));
  // Nothing is sent if the user declined, or if the bar was destroyed or hidden while the dialog
  // was open.
  if (!confirmed || !self || !self->isVisible()) co_return;
  QString failure;
  try {
    co_await core->block(thread, true);
  } catch (const ApiException& error) {
    failure = error.message();
  }
  // The bar may have gone during the request. The block is not undone by that; only the feedback
  // is dropped.
  if (!self) co_return;
  if (!failure.isEmpty()) {
    if (self->isVisible()) _say(self, failure);
    co_return;
  }
  // Reached only after a successful block, and even when the bar is hidden by now, so the owner
  // still learns of the change.
  if (self->onChange_) self->onChange_();
  self->refresh();
}

QCoro::Task<> ShieldBar::_report() {
  QPointer<ShieldBar> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const ThreadPtr thread = thread_;
  const bool confirmed = co_await zvConfirm(
      this, icons::flag, trTitle("Report as a trickster?", "Ripoti kama tapeli?"),
      zv::tr("The Zelvoran team looks at this account. Many reports from different people stop it.",
             "Timu ya Zelvoran itaikagua akaunti hii. Ripoti nyingi kutoka kwa watu tofauti zinaizuia."),
      zv::tr("Report", "Ripoti"));
  if (!confirmed || !self || !self->isVisible()) co_return;
  // Read after the dialog and used up before the next wait, so this raw pointer into the thread
  // isn't held while the coroutine is suspended.
  const Json* other = thread->other();
  Json request = Json::object();
  request["target_type"] = "user";
  // The id goes with the type the record gives it.
  request["target_id"] = other && other->contains("id") ? (*other)["id"] : Json(nullptr);
  request["reason"] = "Scam or fraud";
  request["details"] = "Reported from the scam shield bar of a new chat";
  QString said;
  try {
    co_await core->api().post(QStringLiteral("report"), std::move(request));
    said = zv::tr("Reported. Asante, the Zelvoran team will look at it.",
                  "Imeripotiwa. Asante, timu ya Zelvoran itaiangalia.");
  } catch (const ApiException& error) {
    said = error.message();
  }
  // Success and failure share this one message. A report changes neither trust nor block, so there
  // is no callback or refresh.
  if (self && self->isVisible()) _say(self, said);
}

// ---- ShieldWarning ----

ShieldWarning::ShieldWarning(QString text, QWidget* parent) : QWidget(parent) {
  setObjectName("zvShieldWarning");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  auto* icon = new QLabel(kShieldIcon.text(), this);
  icon->setFont(iconFont(kShieldIcon, 13));
  shieldInk(icon, kRose);
  row->addWidget(icon, 0, Qt::AlignTop);
  label_ = shieldLabel(zvFont(12.5), this);
  label_->setText(text);
  shieldInk(label_, Zv::screenText());
  row->addWidget(label_, 1);
}

// The label holds the only copy of the text.
QString ShieldWarning::text() const { return label_->text(); }

void ShieldWarning::paintEvent(QPaintEvent*) { paintRoseBox(this, 8, 0x26); }

// ---- ShieldPayTick ----

ShieldPayTick::ShieldPayTick(const ChatThread& thread, bool ticked, std::function<void(bool)> onChange, QWidget* parent)
    : QWidget(parent) {
  setObjectName("zvShieldPayTick");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  box_ = new QCheckBox(this);
  // Set before the signal is connected below, so the starting state doesn't reach onChange; only
  // later toggles do.
  box_->setChecked(ticked);
  // The box has no caption of its own, so it takes the title's wording as its accessible name.
  box_->setAccessibleName(zv::tr("You only started chatting recently", "Mmeanza kuchati hivi karibuni"));
  row->addWidget(box_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  auto* icon = new QLabel(kShieldIcon.text(), this);
  icon->setFont(iconFont(kShieldIcon, 13));
  shieldInk(icon, kRose);
  head->addWidget(icon);
  auto* title = shieldLabel(zvFont(14, QFont::Bold), this);
  title->setText(zv::tr("You only started chatting recently", "Mmeanza kuchati hivi karibuni"));
  shieldInk(title, Zv::text());
  head->addWidget(title, 1);
  column->addLayout(head);
  // The thread is read only here, for the name; no reference to it is kept after construction.
  const QString first = shieldFirstWord(thread.name());
  auto* text = shieldLabel(zvFont(12.5), this);
  text->setObjectName("zvShieldPayTickText");
  text->setText(zv::tr("People who ask strangers for money are often tricksters. Tick this only if you know " + first +
                           " and have called them on a number you already had.",
                       "Watu wanaoomba pesa kwa wasiowajua mara nyingi ni matapeli. Weka tiki tu kama unamjua " +
                           first + " na umempigia kwenye namba uliyokuwa nayo."));
  shieldInk(text, Zv::muted());
  column->addWidget(text);
  row->addLayout(column, 1);
  connect(box_, &QCheckBox::toggled, this, [onChange = std::move(onChange)](bool on) {
    if (onChange) onChange(on);
  });
}

// The check box itself holds the state, so this can't differ from what is on screen.
bool ShieldPayTick::ticked() const { return box_->isChecked(); }

void ShieldPayTick::paintEvent(QPaintEvent*) { paintRoseBox(this, 12, 0x1F); }

}  // namespace zv
