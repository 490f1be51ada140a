/*
 * Runs two forms that each end by passing a thread to finish(). In the first, _go looks up a phone
 * number and opens a chat only if the reply says it was found; in the second, rows move threads in
 * and out of selected_, and _create sends the name with those threads to createGroup. Each _redraw
 * writes the labels, button state and error from the form's fields but leaves typed text alone. A
 * second send is refused while one is running, and after a wait the page is touched only through a
 * QPointer and a shown() test. A failure leaves the form open with its message.
 */
#include "ui/home/people/new_chat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "base/async.h"
#include "net/json.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/screen_parts.h"
#include "ui/settings/settings_parts.h"

namespace zv {
namespace {

// A failure as these pages say it: the server's or the crypto text, else the error's own.
QString newChatFailure(std::exception_ptr failure) {
  return _failureText(failure, zv::tr("Something went wrong.", "Kuna tatizo. Jaribu tena."));
}

QLabel* newLabel(const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return label;
}

// Hands the bar's title label back through title, because the bar is made without text and the
// page's _redraw fills it in. The bar itself is returned for pages that add an action to it.
PageBar* newTitleBar(ZvPage* page, QVBoxLayout* column, QLabel** title) {
  auto* bar = new PageBar(QString(), page, PageBarLook::tool());
  *title = bar->title();
  column->addWidget(bar);
  return bar;
}

void styleField(QLineEdit* field) {
  field->setFont(zvFont(15));
  field->setMinimumHeight(44);
  field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 12px;"
                                      " padding: 0 12px; }")
                           .arg(Zv::surface().name(QColor::HexArgb), Zv::border().name(QColor::HexArgb)));
}

// A candidate of the new group: a check box and the name on one line.
class CandidateRow : public ZvPressable {
 public:
  // ticked is fixed for the life of the row. A tap does not repaint this object with a new state:
  // it changes selected_, and the page's _redraw makes new rows from that.
  CandidateRow(const QString& name, bool ticked, Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setText(name);
    setAccessibleName(name);
    setProperty("ticked", ticked);
    ticked_ = ticked;
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {280, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) p.fillRect(rect(), Zv::hover());
    // The box is centred on the row's height: at 48 pixels it spans 14 to 34 from the top, and 16
    // to 36 from the left.
    const QRectF box(16, height() / 2.0 - 10, 20, 20);
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    if (ticked_) {
      p.fillPath(shape, Zv::gold());
      paintIcon(p, box, icons::check, 12, Zv::onBrand());
    } else {
      p.setPen(QPen(Zv::dim(), 1.6));
      p.drawPath(shape);
    }
    p.setPen(Zv::text());
    p.setFont(zvFont(14.5));
    // The name starts at 50 and leaves 10 pixels free on the right, which makes the 60. A row 280
    // wide has room for 220 pixels of name; a longer one ends in an ellipsis.
    const int room = width() - 60;
    p.drawText(QRectF(50, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, room));
  }

 private:
  bool ticked_ = false;
};

}  // namespace

// ---- new chat ----

NewChatScreen::NewChatScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvNewChatScreen");
  fillPanel(this);
  auto* column = flushColumn(this);
  newTitleBar(this, column, &title_);
  auto* form = new QVBoxLayout;
  form->setContentsMargins(20, 12, 20, 20);
  form->setSpacing(10);
  label_ = newLabel(zvFont(13, QFont::DemiBold), Zv::muted(), this);
  form->addWidget(label_);
  phone_ = new QLineEdit(this);
  phone_->setObjectName("zvNewChatPhone");
  phone_->setPlaceholderText(QStringLiteral("07XX XXX XXX"));
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  styleField(phone_);
  form->addWidget(phone_);
  QPointer<NewChatScreen> self(this);
  start_ = new BrandButton(QString(), [self] {
    if (self) launch(self->_go());
  }, this);
  start_->setObjectName("zvStartChat");
  form->addSpacing(6);
  form->addWidget(start_);
  // Enter leads to the same _go as the button but is not stopped when the button is disabled, so
  // the guard against a second send has to be the busy_ test inside _go.
  connect(phone_, &QLineEdit::returnPressed, this, [self] {
    if (self) launch(self->_go());
  });
  errorLine_ = new ErrorLine(this);
  errorLine_->setObjectName("zvNewChatError");
  errorLine_->setAlignment(Qt::AlignCenter);
  form->addWidget(errorLine_);
  form->addStretch(1);
  column->addLayout(form, 1);
  setFocusProxy(phone_);
  _redraw();
  // Queued, so the focus is set once control is back in the event loop and the constructor is
  // done. With phone_ as the context object, the call is dropped if the field is destroyed first.
  QMetaObject::invokeMethod(phone_, [self] {
    if (self) self->phone_->setFocus();
  }, Qt::QueuedConnection);
}

void NewChatScreen::_redraw() {
  title_->setText(zv::tr("New chat", "Chat mpya"));
  label_->setText(zv::tr("Phone number", "Namba ya simu"));
  start_->setText(zv::tr("Start chat", "Anzisha chat"));
  start_->setEnabled(!busy_);
  start_->setBusy(busy_);
  errorLine_->setError(error_);
}

QCoro::Task<> NewChatScreen::_go() {
  if (busy_) co_return;
  QPointer<NewChatScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  busy_ = true;
  error_.clear();
  _redraw();
  // Read before the first wait, as the field belongs to the page and may not exist after it.
  const QString phone = phone_->text().trimmed();
  QString failure;
  ThreadPtr thread;
  bool found = false;
  try {
    const Json reply = co_await core->findUser(phone);
    // The type is tested before the value is taken, so a reply with "found" missing or not a
    // boolean counts as "not found" instead of throwing.
    if (reply.is_object() && reply.contains("found") && reply["found"].is_boolean() && reply["found"].get<bool>()) {
      found = true;
      // The whole lookup reply is passed on, so the chat opens from what the server returned and
      // not from the typed number.
      thread = co_await core->openChatWith(reply);
    } else {
      // The message names the number as the reply gives it, which may be written differently from
      // what was typed.
      const QString quoted = reply.is_object() ? text(reply, "phone").value_or(QString()) : QString();
      failure = zv::tr(quoted + " is not on Zelvoran yet. Invite them to join.",
                       quoted + " bado hayupo kwenye Zelvoran. Mwalike ajiunge.");
    }
  } catch (...) {
    failure = newChatFailure(std::current_exception());
  }
  if (!self || !self->shown()) co_return;
  // found alone is not enough: the lookup may succeed and opening the chat then throw, which
  // leaves found true but failure filled. On success busy_ stays true, so nothing can be sent
  // again while the page closes.
  if (found && thread && failure.isEmpty()) {
    self->finish(QVariant::fromValue(thread));
    co_return;
  }
  self->busy_ = false;
  self->error_ = failure;
  self->_redraw();
}

// ---- new group ----

NewGroupScreen::NewGroupScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), clientRef_(clientRef()) {
  setObjectName("zvNewGroupScreen");
  fillPanel(this);
  auto* column = flushColumn(this);
  PageBar* bar = newTitleBar(this, column, &title_);
  QPointer<NewGroupScreen> self(this);
  auto* create = new SettingsTextButton({}, QString(), Zv::gold(), [self] {
    if (self) launch(self->_create());
  }, this);
  create->setObjectName("zvCreateGroup");
  create_ = create;
  bar->addAction(create_);
  auto* form = new QVBoxLayout;
  form->setContentsMargins(20, 8, 20, 8);
  form->setSpacing(6);
  label_ = newLabel(zvFont(13, QFont::DemiBold), Zv::muted(), this);
  form->addWidget(label_);
  name_ = new QLineEdit(this);
  name_->setObjectName("zvGroupName");
  limitField(name_, kNameMax);
  styleField(name_);
  form->addWidget(name_);
  count_ = newLabel(zvFont(11.5), Zv::dim(), this);
  count_->setObjectName("zvGroupNameCount");
  count_->setAlignment(Qt::AlignRight);
  form->addWidget(count_);
  // Counts the raw text in UTF-16 units, while _create trims it: " Family " shows 8/60 but is sent
  // as the six letters. An emoji outside the basic plane counts as two.
  connect(name_, &QLineEdit::textChanged, this, [self](const QString& now) {
    if (self) self->count_->setText(QString::number(now.size()) + QStringLiteral("/") + QString::number(kNameMax));
  });
  send_.watch({name_});
  errorLine_ = new ErrorLine(this);
  errorLine_->setObjectName("zvNewGroupError");
  form->addWidget(errorLine_);
  column->addLayout(form);
  auto* scroll = new QScrollArea(this);
  // The list takes the width of the viewport, so a name too long for it is shortened by
  // CandidateRow rather than scrolled sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget;
  auto* rows = new QVBoxLayout(list_);
  rows->setContentsMargins(4, 0, 4, 8);
  rows->setSpacing(0);
  scroll->setWidget(list_);
  scroll->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  // textChanged comes only with the first edit, so the starting count is written by hand.
  count_->setText(QStringLiteral("0/") + QString::number(kNameMax));
  _redraw();
}

void NewGroupScreen::toggle(const ThreadPtr& thread) {
  if (!thread) return;
  // Candidates are matched by ThreadPtr, not by name or id, so two people with the same name tick
  // separately. selected_ keeps the order of ticking: tick A, B, C, then untick and tick B, and it
  // holds A, C, B.
  auto at = std::find(selected_.begin(), selected_.end(), thread);
  if (at == selected_.end())
    selected_.push_back(thread);
  else
    selected_.erase(at);
  // The address of selected_ stands for the member list as a field of the form; _create uses the
  // same address for the "no member" error, so the two must stay the same.
  send_.changed(&selected_);
  ZvLayer::edited(this);
  _redraw();
}

void NewGroupScreen::_redraw() {
  title_->setText(zv::tr("New group", "Group mpya"));
  create_->setText(zv::tr("Create", "Unda"));
  create_->setEnabled(!send_.busy());
  // The word for "Create" differs in length between languages; this makes the layout ask for the
  // button's size again.
  create_->updateGeometry();
  label_->setText(zv::tr("Group name", "Jina la group"));
  errorLine_->setError(send_.error());
  QLayout* rows = list_->layout();
  clearLayout(rows);
  const std::vector<ThreadPtr> people = core_->people();
  if (people.empty()) {
    auto* none = newLabel(zvFont(14), Zv::muted(), list_);
    none->setObjectName("zvNoCandidates");
    none->setWordWrap(true);
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(20, 40, 20, 20);
    none->setText(zv::tr("Start a chat with someone first. A group can have people you already chat with.",
                         "Anzisha chat na mtu kwanza. Group inaweza kuwa na watu unaochati nao tayari."));
    rows->addWidget(none);
    // layout() returns a plain QLayout, which has no addStretch. The cast holds because the
    // constructor gives list_ a QVBoxLayout; another layout type there would break it here and at
    // the end.
    static_cast<QVBoxLayout*>(rows)->addStretch(1);
    return;
  }
  QPointer<NewGroupScreen> self(this);
  for (const ThreadPtr& person : people) {
    const bool ticked = std::find(selected_.begin(), selected_.end(), person) != selected_.end();
    auto* row = new CandidateRow(person->name(), ticked, [self, person] {
      // Taps are ignored while the group is being created, so the ticks on screen stay those that
      // were sent. toggle() itself makes no such test.
      if (self && !self->send_.busy()) self->toggle(person);
    }, list_);
    row->setObjectName("zvGroupCandidate");
    row->setProperty("conversationId", person->id());
    rows->addWidget(row);
  }
  static_cast<QVBoxLayout*>(rows)->addStretch(1);
}

QCoro::Task<> NewGroupScreen::_create() {
  if (send_.busy()) co_return;
  const QString name = name_->text().trimmed();
  // The name is checked before the members, so with both missing only the name is asked for.
  // Neither case reaches begin(), and the form stays ready for another try.
  if (name.isEmpty()) {
    send_.setError(zv::tr("Give your group a name.", "Ipe group yako jina."), name_);
    _redraw();
    co_return;
  }
  if (selected_.empty()) {
    send_.setError(zv::tr("Choose at least one member.", "Chagua angalau mwanachama mmoja."), &selected_);
    _redraw();
    co_return;
  }
  QPointer<NewGroupScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  // A copy, so the members of this request stay fixed and alive through the wait, whatever happens
  // to the page and its own list.
  std::vector<ThreadPtr> chosen = selected_;
  send_.begin();
  QString failure;
  ThreadPtr thread;
  try {
    thread = co_await core->createGroup(name, chosen, clientRef_);
  } catch (...) {
    failure = newChatFailure(std::current_exception());
  }
  if (!self || !self->shown()) co_return;
  // send_ is not stopped on this path, only after a failure, when the form has to accept a new
  // press.
  if (thread && failure.isEmpty()) {
    self->finish(QVariant::fromValue(thread));
    co_return;
  }
  self->send_.stop(failure);
}

}  // namespace zv
