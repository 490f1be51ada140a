/*
 * Builds two forms that start shared money arrangements among the members of a thread: splitting a
 * bill and starting a Mchezo. Each constructor makes its text fields once and copies the members
 * into the page's own state; _build lays the page out, and later choices change that state, report
 * it to send_ and redraw. Sending runs from the button to _split or _create, which check the form
 * and make the JSON body, then through pesaSend and the form's MoneySend to pesa_group::_post. A
 * completed send closes the page with true.
 */
#include "ui/money/pesa_group_screens.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "base/guard.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/pesa_group.h"
#include "ui/kit/controls.h"
#include "ui/kit/day_pickers.h"
#include "ui/kit/form_column.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/icons.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr int kSplitTitleMax = 80;
constexpr int kSplitNumberMax = 16;
constexpr int kMchezoNameMax = 60;
// The latest day offered for the first round, counted from the core's current time.
constexpr int kMchezoDaysAhead = 180;
constexpr ZvIcon kPesaUp{0xf062};
constexpr ZvIcon kPesaDown{0xf063};

QLabel* pesaText(const QString& text, const QFont& font, const QColor& ink, QWidget* parent) {
  QLabel* label = formText(font, ink, parent);
  label->setText(text);
  return label;
}

// The app bar: back and the title.
QWidget* pesaBar(ZvPage* page, const QString& title) { return new PageBar(title, page); }

// A labelled text field, the field taken over by `parent`; an amount has "TSh " in front.
void pesaField(QVBoxLayout* column, QWidget* parent, const QString& label, QLineEdit* edit, bool money = false) {
  auto* caption = pesaText(label, zvFont(13, QFont::DemiBold), Zv::text(), parent);
  caption->setContentsMargins(0, 10, 0, 4);
  column->addWidget(caption);
  edit->setParent(parent);
  // setParent hides the field, so it must be shown again each time it moves into a new form.
  edit->show();
  if (!money) {
    column->addWidget(edit);
    return;
  }
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  line->addWidget(pesaText(QStringLiteral("TSh "), zvFont(14), Zv::muted(), parent));
  line->addWidget(edit, 1);
  column->addLayout(line);
}

// Takes the fields out of the old layout (keeping their texts) and deletes everything else.
void pesaClear(QWidget* page, std::initializer_list<QLineEdit*> fields) {
  // The fields have to be detached before dropLayout runs, since it would delete them with the
  // form that holds them. Hiding them first keeps a field without a parent from standing as a
  // window of its own.
  for (QLineEdit* field : fields) {
    field->hide();
    field->setParent(nullptr);
  }
  dropLayout(page);
}

// The page's column: the bar on top, then a scrolling form; gives the form's layout.
QVBoxLayout* pesaColumn(ZvPage* page, const QString& title, QWidget*& form) {
  page->setPalette(QPalette());
  auto* column = flushColumn(page);
  column->addWidget(pesaBar(page, title));
  form = new QWidget;
  form->setMaximumWidth(560);
  auto* formColumn = new QVBoxLayout(form);
  formColumn->setContentsMargins(16, 8, 16, 16);
  formColumn->setSpacing(0);
  column->addWidget(centredScroll(form, page), 1);
  return formColumn;
}

QString nameOf(const Json& person) { return valueText(person, "name").value_or(QString()); }

// The error line, the notice of a card whose end is not known yet, and the main button under them.
BrandButton* pesaButton(QVBoxLayout* column, QWidget* form, MoneySend& send, const QString& label, const QString& name,
                        Action action) {
  QLabel* error = pesaText(QString(), zvFont(13), Zv::bad(), form);
  error->setObjectName("zvPageError");
  error->setContentsMargins(0, 10, 0, 0);
  // addEnd places its widgets in the column itself, so the notice is then found by its object name
  // and the gap is inserted at the button's own index. That puts the 16 pixels between the
  // messages and the button.
  BrandButton* button = send.addEnd(column, form, label, name, std::move(action), error);
  if (auto* notice = form->findChild<QLabel*>(QStringLiteral("zvMoneyNotice"))) notice->setContentsMargins(0, 10, 0, 0);
  column->insertSpacing(column->indexOf(button), 16);
  column->addStretch();
  return button;
}

// Sends a form's card as its attempt through _post while the form is busy: the body and reference of
// the attempt again while its end is not known, whatever the form holds now. A refusal goes to the error
// line, a lost answer to the notice (the form keeps everything typed). True once done, while the page
// is still open.
QCoro::Task<bool> pesaSend(ZvPage* page, MoneySend* send, MoneyAttempt attempt, std::shared_ptr<ChatCore> core,
                           Json request) {
  const QPointer<ZvPage> self(page);
  // The action and the account are read before the moves below: core is moved into the sender and
  // the attempt into the call, so neither can be asked afterwards.
  const QString action = attempt.action();
  const QString account = core->userId();
  MoneyAttempt::Sender post = [core = std::move(core), action](Json body) {
    return pesa_group::_post(core, action, std::move(body));
  };
  const MoneyReply sent = co_await send->post(std::move(attempt), account, std::move(post), std::move(request));
  // send points at a member of the page, so the page must be known to be alive before end is
  // called on it. A page that was closed during the wait gets no message and reports false.
  if (!self || self->isFinished()) co_return false;
  co_return send->end(sent);
}

}  // namespace

namespace pesa_group {

QCoro::Task<Json> _post(std::shared_ptr<ChatCore> core, QString action, Json request) {
  Json reply = co_await core->api().post(action, std::move(request));
  // The reply may carry the created or changed record. It is wrapped in a list of one because
  // keepMichango takes a list; a reply without such an object is passed on untouched.
  if (const Json* record = member(reply, "michango"); record && record->is_object()) {
    Json list = Json::array();
    list.push_back(*record);
    core->keepMichango(list);
  }
  // By now the post has succeeded, so a failing check is logged and not thrown. Otherwise the
  // caller would take a completed request for a failed one. An exception from the post itself does
  // reach the caller.
  try {
    co_await core->check();
  } catch (...) {
    logException(std::current_exception());
  }
  co_return reply;
}

QLabel* _hint(const QString& text, QWidget* parent) {
  QLabel* label = pesaText(text, zvFont(12.5), Zv::muted(), parent);
  label->setContentsMargins(0, 6, 0, 0);
  return label;
}

QLabel* _label(const QString& text, QWidget* parent) {
  QLabel* label = pesaText(text, zvFont(14, QFont::Bold), Zv::text(), parent);
  label->setContentsMargins(0, 16, 0, 6);
  return label;
}

}  // namespace pesa_group

// ---- Splitting a bill ----

SplitBillScreen::SplitBillScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)), title_(new QLineEdit),
      total_(new QLineEdit), number_(new QLineEdit) {
  setObjectName("zvSplitBillScreen");
  setAutoFillBackground(true);
  if (thread_)
    for (const Json& person : thread_->members()) {
      // Entries without an id and the user's own entry are left out, and all the others start
      // picked. In a thread of four that includes the user, others_ holds three people and the
      // page opens with "3 + you".
      if (!person.is_object()) continue;
      const std::optional<QString> id = valueText(person, "id");
      if (!id || id->isEmpty() || *id == core_->userId()) continue;
      others_.push_back(person);
      picked_ << *id;
    }
  title_->setObjectName("zvSplitTitle");
  limitField(title_, kSplitTitleMax);
  title_->setPlaceholderText(QStringLiteral("Chakula cha jioni"));
  total_->setObjectName("zvSplitTotal");
  total_->setInputMethodHints(Qt::ImhDigitsOnly);
  total_->setPlaceholderText(QStringLiteral("60,000"));
  number_->setObjectName("zvSplitNumber");
  number_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  number_->setMaxLength(kSplitNumberMax);
  // Starts with the phone number from the user's own profile, or empty when there is none, and can
  // be changed before sending.
  number_->setText(valueText(core_->me(), "phone").value_or(QString()));
  QPointer<SplitBillScreen> self(this);
  connect(total_, &QLineEdit::textChanged, this, [self] {
    if (self) self->_redraw();
  });
  send_.watch({title_, total_, number_});
  _build();
}

SplitBillScreen::~SplitBillScreen() {
  // Fields that sit in a form are deleted by Qt with the page; this covers those left without a
  // parent.
  for (QLineEdit* field : {title_, total_, number_})
    if (!field->parent()) delete field;
}

void SplitBillScreen::rebuild() {
  // Just the widgets are replaced. The typed texts stay in the fields, and the picks, the network
  // and the attempt stay in the page, from where _build reads them again.
  pesaClear(this, {title_, total_, number_});
  _build();
}

QString SplitBillScreen::sharedText() const { return shared_ ? shared_->text() : QString(); }
// isHidden tells whether the line itself was hidden by _redraw. isVisible would also be false
// while the page is not on screen, and the text would then read as empty.
QString SplitBillScreen::shareText() const { return share_ && !share_->isHidden() ? share_->text() : QString(); }

void SplitBillScreen::setPicked(const QString& id, bool on) {
  // The zv:: prefix is needed: inside this method the plain name finds the member function, which
  // hides the free one.
  zv::setPicked(picked_, id, on);
  send_.changed(&picked_);
  _redraw();
}

void SplitBillScreen::setNetwork(const QString& code) {
  network_ = code;
  send_.changed(&network_);
  _redraw();
}

void SplitBillScreen::_build() {
  QWidget* form = nullptr;
  QVBoxLayout* column = pesaColumn(this, zv::tr("Split a bill", "Gawa bili"), form);
  QPointer<SplitBillScreen> self(this);
  pesaField(column, form, zv::tr("What was it for?", "Ilikuwa kwa ajili ya nini?"), title_);
  pesaField(column, form, zv::tr("Total you paid", "Jumla uliyolipa"), total_, true);
  shared_ = pesa_group::_label(QString(), form);
  shared_->setObjectName("zvSplitShared");
  column->addWidget(shared_);
  // The old boxes went away with the previous layout, so their pointers are dropped first. From
  // here on boxes_[i] belongs to others_[i], which _redraw relies on.
  boxes_.clear();
  for (const Json& person : others_) {
    const QString id = valueText(person, "id").value_or(QString());
    auto* row = new QWidget(form);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    line->addWidget(new ZvAvatar(AvatarInfo{id, nameOf(person), text(person, "avatar_url"), core_->apiHandle(), 36}, row));
    line->addWidget(pesaText(nameOf(person), zvFont(14), Zv::text(), row), 1);
    auto* box = new QCheckBox(row);
    // The state is set before the signal is connected, so filling the row does not count as a
    // choice by the user.
    box->setChecked(picked_.contains(id));
    connect(box, &QCheckBox::toggled, this, [self, id](bool on) {
      if (self) self->setPicked(id, on);
    });
    line->addWidget(box);
    boxes_.push_back(box);
    column->addWidget(row);
  }
  share_ = pesa_group::_hint(QString(), form);
  share_->setObjectName("zvSplitShare");
  column->addWidget(share_);
  column->addWidget(pesa_group::_label(zv::tr("Receive on", "Pokea kwa"), form));
  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  chips_.clear();
  for (const PayNetwork& network : kPayNetworks) {
    // Networks without the phone flag get no chip. _redraw goes through the same table with the
    // same test, so the two must change together or the wrong chip will be marked.
    if (!network.phone) continue;
    const QString code = QString::fromLatin1(network.code);
    auto* chip = new FilterChipZv(QString::fromUtf8(network.label), code == network_, [self, code] {
      if (self) self->setNetwork(code);
    }, form);
    chips->addWidget(chip);
    chips_.push_back(chip);
  }
  chips->addStretch();
  column->addLayout(chips);
  pesaField(column, form, zv::tr("Number", "Namba"), number_);
  pesaButton(column, form, send_, zv::tr("Split", "Gawa"), QStringLiteral("zvSplitButton"), [self] {
    if (self) launch(self->_split());
  });
  _redraw();
}

void SplitBillScreen::_redraw() {
  // The button is made near the end of _build, so its absence means the page is not laid out yet
  // and the labels below may not exist.
  if (!send_.button()) return;
  const int picked = static_cast<int>(picked_.size());
  shared_->setText(zv::tr("Shared with", "Imegawanywa na") + QStringLiteral("  ·  ") +
                   zv::tr(QString::number(picked) + " + you", QString::number(picked) + " + wewe"));
  for (std::size_t i = 0; i < boxes_.size() && i < others_.size(); ++i) {
    // Without the blocker, setChecked would emit toggled, which calls setPicked, which comes back
    // to this method. The boxes follow picked_ here, also when it was changed from code.
    const QSignalBlocker quiet(boxes_[i]);
    boxes_[i]->setChecked(picked_.contains(valueText(others_[i], "id").value_or(QString())));
  }
  const std::optional<qint64> total = parseAmount(total_->text());
  // A share is shown once the total can be read and at least one other person is picked.
  // splitShare is given the number of others, without the user.
  const bool shown = total && picked >= 1;
  if (shown) {
    const QString share = tsh(splitShare(*total, picked));
    share_->setText(zv::tr("Each person pays " + share + ".", "Kila mtu analipa " + share + "."));
  }
  share_->setVisible(shown);
  std::size_t index = 0;
  for (const PayNetwork& network : kPayNetworks) {
    // index moves on for networks that have a chip, not for each table entry, so a skipped network
    // does not shift the marks.
    if (!network.phone || index >= chips_.size()) continue;
    chips_[index++]->setSelected(network_ == QLatin1String(network.code));
  }
  send_.show(attempt_, zv::tr("Split", "Gawa"));
}

QCoro::Task<> SplitBillScreen::_split() {
  // A second press during a send, or one that arrives after the page has finished, starts nothing.
  if (send_.busy() || isFinished()) co_return;
  QPointer<SplitBillScreen> self(this);
  Json request;
  // A split whose end is not known is checked with what was sent then: the form is not read.
  if (!attempt_.unknown()) {
    const std::optional<qint64> total = parseAmount(total_->text());
    const QString failed = splitCheck(title_->text(), total, static_cast<int>(picked_.size()), number_->text(),
                                      amountRefusedText(total_->text()));
    // The first failed check ends the attempt before any request is made; the error is stored
    // first and _redraw then brings the page up to date.
    if (!failed.isEmpty()) {
      send_.setError(failed);
      _redraw();
      co_return;
    }
    Json members = Json::array();
    for (const QString& id : picked_) members.push_back(id.toStdString());
    request = Json::object();
    request["conv"] = (thread_ ? thread_->id() : QString()).toStdString();
    request["title"] = title_->text().trimmed().toStdString();
    // Dereferencing total depends on splitCheck having refused an empty one above. Keep that check
    // in place if its arguments change.
    request["total"] = *total;
    // The list holds the ids of the other people who were picked; the user is not in it, as the
    // constructor left that entry out.
    request["members"] = std::move(members);
    request["network"] = network_.toStdString();
    request["number"] = number_->text().trimmed().toStdString();
  }
  // request is still null when the attempt's end is unknown, as the stored body is sent again in
  // that case. attempt_ is passed as a copy, so the page keeps its own.
  const bool done = co_await pesaSend(this, &send_, attempt_, core_, std::move(request));
  // self comes first because the page may have been deleted during the wait. If the send was not
  // completed, the page stays open with everything typed still in it.
  if (!self || !done) co_return;
  _say(self.data(), zv::tr("Bill split", "Bili imegawanywa"));
  self->finish(true);
}

// ---- Starting a Mchezo ----

MchezoCreateScreen::MchezoCreateScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)), name_(new QLineEdit), amount_(new QLineEdit) {
  setObjectName("zvMchezoCreateScreen");
  setAutoFillBackground(true);
  // The first round is proposed for 24 hours from now by the core's clock, not the device's.
  start_ = core_->clock().addSecs(24 * 3600);
  // Unlike in the split, the user stays in the list, since everyone taking part collects once.
  // Members without an id are dropped, and the thread's order becomes the first proposal.
  if (thread_)
    for (const Json& person : thread_->members())
      if (person.is_object() && valueText(person, "id").value_or(QString()).size() > 0) order_.push_back(person);
  name_->setObjectName("zvMchezoName");
  limitField(name_, kMchezoNameMax);
  name_->setPlaceholderText(QStringLiteral("Mchezo wa Familia"));
  amount_->setObjectName("zvMchezoAmount");
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  amount_->setPlaceholderText(QStringLiteral("20,000"));
  QPointer<MchezoCreateScreen> self(this);
  connect(amount_, &QLineEdit::textChanged, this, [self] {
    if (self) self->_redraw();
  });
  send_.watch({name_, amount_});
  _build();
}

MchezoCreateScreen::~MchezoCreateScreen() {
  for (QLineEdit* field : {name_, amount_})
    if (!field->parent()) delete field;
}

void MchezoCreateScreen::rebuild() {
  // The order, the members left out, the start day and the draw flag are kept in the page, so the
  // new widgets show the same choices as the old ones.
  pesaClear(this, {name_, amount_});
  _build();
}

QStringList MchezoCreateScreen::orderIds() const {
  // One id is given for each entry of order_, in the same sequence, so an index into this list is
  // also an index into order_ and into the rows.
  QStringList ids;
  for (const Json& person : order_) ids << valueText(person, "id").value_or(QString());
  return ids;
}

// The number of these ids is the number of rounds shown, and the same ids are sent as the order,
// so what the page promises and what it sends come from one list.
QStringList MchezoCreateScreen::_members() const { return mchezoMembers(orderIds(), leftOut_); }

std::vector<MchezoCreateScreen::RowLook> MchezoCreateScreen::rows() const {
  std::vector<RowLook> out;
  const QStringList ids = orderIds();
  const std::vector<int> positions = mchezoPositions(ids, leftOut_, draw_);
  for (int i = 0; i < ids.size(); ++i) {
    RowLook look;
    // A position of zero or less leaves the number blank, while the row itself stays. Row indexes
    // thus go on matching order_, which the arrows need.
    look.position = positions[i] > 0 ? QString::number(positions[i]) : QString();
    look.name = ids[i] == core_->userId() ? zv::tr("You", "Wewe") : nameOf(order_[i]);
    look.taking = !leftOut_.contains(ids[i]);
    look.movable = !draw_;
    // With three members and no draw, the first row can go later, the middle one both ways and the
    // last one earlier. With the draw on, no row can be moved.
    look.earlier = !draw_ && i > 0;
    look.later = !draw_ && i + 1 < ids.size();
    out.push_back(look);
  }
  return out;
}

QString MchezoCreateScreen::potText() const { return pot_ && !pot_->isHidden() ? pot_->text() : QString(); }

void MchezoCreateScreen::setEvery(const QString& every) {
  every_ = every;
  send_.changed(&every_);
  _redraw();
}

void MchezoCreateScreen::setStart(const QDate& day) {
  // An invalid day leaves the start as it was. Otherwise the day is replaced and the time of day
  // kept, though the request carries the day alone.
  if (!day.isValid()) return;
  start_ = QDateTime(day, start_.time());
  send_.changed(&start_);
  _redraw();
}

void MchezoCreateScreen::setDraw(bool on) {
  draw_ = on;
  send_.changed(&draw_);
  // The rows are built again because the draw setting decides whether they have arrows and what
  // positions they show.
  _drawRows();
  _redraw();
}

void MchezoCreateScreen::setTaking(const QString& id, bool on) {
  // The set holds those who do not take part, so a member takes part until the box is cleared.
  if (on)
    leftOut_.remove(id);
  else
    leftOut_.insert(id);
  send_.changed(&leftOut_);
  _drawRows();
  _redraw();
}

void MchezoCreateScreen::_move(int index, int step) {
  // moveEntry returns false when it moved nothing, and then no change is reported and the rows
  // stay as they are.
  if (!moveEntry(order_, index, step)) return;
  send_.changed(&order_);
  _drawRows();
  _redraw();
}

void MchezoCreateScreen::_build() {
  QWidget* form = nullptr;
  QVBoxLayout* column = pesaColumn(this, zv::tr("Start a Mchezo", "Anzisha mchezo"), form);
  QPointer<MchezoCreateScreen> self(this);
  column->addWidget(pesaText(
      zv::tr("Everyone pays the same amount each round, and one member collects it all, in turn, until everyone has "
             "collected once. The money goes straight to that member's mobile money number.",
             "Kila mtu analipa kiasi kilekile kila mzunguko, na mwanachama mmoja anachukua chote, kwa zamu, hadi kila "
             "mtu achukue mara moja. Pesa zinaenda moja kwa moja kwenye namba ya pesa ya simu ya mwanachama huyo."),
      zvFont(13), Zv::muted(), form));
  pesaField(column, form, zv::tr("Name", "Jina"), name_);
  pesaField(column, form, zv::tr("Each person pays", "Kila mtu analipa"), amount_, true);
  column->addWidget(pesa_group::_label(zv::tr("Every", "Kila"), form));
  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  month_ = new FilterChipZv(zv::tr("Month", "Mwezi"), every_ == QLatin1String("monthly"), [self] {
    if (self) self->setEvery(QStringLiteral("monthly"));
  }, form);
  week_ = new FilterChipZv(zv::tr("Week", "Wiki"), every_ == QLatin1String("weekly"), [self] {
    if (self) self->setEvery(QStringLiteral("weekly"));
  }, form);
  chips->addWidget(month_);
  chips->addWidget(week_);
  chips->addStretch();
  column->addLayout(chips);
  column->addWidget(pesa_group::_label(zv::tr("First round is due on", "Mzunguko wa kwanza ni tarehe"), form));
  dateButton_ = new ZvWindowButton(shownDay(start_.date()), [self] {
    if (self) launch(self->_pickDay());
  }, ZvWindowButton::Kind::Plain, kDayPickIcon, form);
  dateButton_->setObjectName("zvMchezoDate");
  column->addWidget(dateButton_);
  column->addWidget(pesa_group::_label(zv::tr("Who collects when", "Nani anachukua lini"), form));
  auto* drawRow = new QWidget(form);
  auto* drawLine = new QHBoxLayout(drawRow);
  drawLine->setContentsMargins(0, 0, 0, 6);
  drawBox_ = new QCheckBox(drawRow);
  // Checked before connecting, so that building the page does not run setDraw.
  drawBox_->setChecked(draw_);
  connect(drawBox_, &QCheckBox::toggled, this, [self](bool on) {
    if (self) self->setDraw(on);
  });
  drawLine->addWidget(drawBox_, 0, Qt::AlignTop);
  auto* drawTexts = new QVBoxLayout;
  drawTexts->setSpacing(2);
  drawTexts->addWidget(pesaText(zv::tr("Draw the order", "Piga kura ya mpangilio"), zvFont(14), Zv::text(), drawRow));
  drawTexts->addWidget(pesaText(zv::tr("Zelvoran picks the order at random when it starts",
                                       "Zelvoran inachagua mpangilio kwa bahati inapoanza"),
                                zvFont(12.5), Zv::muted(), drawRow));
  drawLine->addLayout(drawTexts, 1);
  column->addWidget(drawRow);
  // This frame lasts until the next _build, while _drawRows empties and refills it. The list can
  // change without laying out the rest of the page.
  rowsBox_ = new QWidget(form);
  rowsBox_->setObjectName("zvMchezoRows");
  rowsBox_->setStyleSheet(QStringLiteral("#zvMchezoRows { border: 1px solid %1; border-radius: 12px; }")
                              .arg(Zv::border().name(QColor::HexArgb)));
  rowsColumn_ = new QVBoxLayout(rowsBox_);
  rowsColumn_->setContentsMargins(10, 4, 6, 4);
  rowsColumn_->setSpacing(0);
  column->addWidget(rowsBox_);
  pot_ = pesa_group::_hint(QString(), form);
  pot_->setObjectName("zvMchezoPot");
  column->addWidget(pot_);
  pesaButton(column, form, send_, zv::tr("Start Mchezo", "Anzisha mchezo"), QStringLiteral("zvMchezoButton"), [self] {
    if (self) launch(self->_create());
  });
  // _redraw does not touch the member rows, so both calls are needed. It also means that typing an
  // amount leaves the rows alone.
  _drawRows();
  _redraw();
}

void MchezoCreateScreen::_drawRows() {
  if (!rowsColumn_) return;
  // Taps reach here queued, never from inside a row, so the old rows may leave at once.
  clearLayout(rowsColumn_);
  // The callbacks below capture the id or the index by value, not the look, because looks_ is
  // replaced at the next drawing while a queued call may still be waiting.
  looks_ = rows();
  QPointer<MchezoCreateScreen> self(this);
  const QStringList ids = orderIds();
  for (int i = 0; i < static_cast<int>(looks_.size()); ++i) {
    const RowLook& look = looks_[i];
    const QString id = ids[i];
    auto* row = new QWidget(rowsBox_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    auto* box = new QCheckBox(row);
    box->setChecked(look.taking);
    // no
    connect(box, &QCheckBox::toggled, this, [self, id](bool on) {
      // Redrawing deletes this box: the change waits until its signal has returned.
      if (self)
        QMetaObject::invokeMethod(self.data(), [self, id, on] {
          if (self) self->setTaking(id, on);
        }, Qt::QueuedConnection);
    });
    line->addWidget(box);
    QLabel* position = pesaText(look.position, zvFont(14, QFont::Bold), Zv::text(), row);
    position->setMinimumWidth(18);
    line->addWidget(position);
    // The names of members left out are dimmed, but their rows stay so they can be taken in again.
    line->addWidget(pesaText(look.name, zvFont(14), look.taking ? Zv::text() : Zv::dim(), row), 1);
    if (look.movable) {
      // The move is queued because _move draws the rows again and so deletes this very button,
      // whose callback must have returned by then. The inner check covers a page that closes
      // before the queued call runs.
      auto* earlier = new ToolButton(kPesaUp, zv::tr("Earlier", "Mapema"), [self, i] {
        if (self) QMetaObject::invokeMethod(self.data(), [self, i] {
            if (self) self->_move(i, -1);
          }, Qt::QueuedConnection);
      }, 15, look.earlier ? Zv::text() : Zv::dim(), row);
      // At the ends of the list the arrow is disabled and dimmed but not left out, so the columns
      // of all rows line up.
      earlier->setEnabled(look.earlier);
      auto* later = new ToolButton(kPesaDown, zv::tr("Later", "Baadaye"), [self, i] {
        if (self) QMetaObject::invokeMethod(self.data(), [self, i] {
            if (self) self->_move(i, 1);
          }, Qt::QueuedConnection);
      }, 15, look.later ? Zv::text() : Zv::dim(), row);
      later->setEnabled(look.later);
      line->addWidget(earlier);
      line->addWidget(later);
    }
    rowsColumn_->addWidget(row);
  }
}

void MchezoCreateScreen::_redraw() {
  // Typing can reach this method through the amount field, so it returns until the build has made
  // the button and the widgets used below.
  if (!send_.button()) return;
  month_->setSelected(every_ == QLatin1String("monthly"));
  week_->setSelected(every_ == QLatin1String("weekly"));
  dateButton_->setText(shownDay(start_.date()));
  {
    // A toggled signal from here would run setDraw, which reports a change, builds the rows again
    // and calls this method once more.
    const QSignalBlocker quiet(drawBox_);
    drawBox_->setChecked(draw_);
  }
  const std::optional<qint64> amount = parseAmount(amount_->text());
  const qint64 n = _members().size();
  // There must be at least two members and a readable amount. With five members the line announces
  // 5 rounds, one for each member to collect.
  const bool shown = amount && n >= 2;
  if (shown) {
    const QString pot = tsh(mchezoPot(n, *amount));
    pot_->setText(zv::tr(QString::number(n) + " rounds. Each round one member collects " + pot + ".",
                         "Mizunguko " + QString::number(n) + ". Kila mzunguko mwanachama mmoja anachukua " + pot + "."));
  }
  pot_->setVisible(shown);
  send_.show(attempt_, zv::tr("Start Mchezo", "Anzisha mchezo"));
}

QCoro::Task<> MchezoCreateScreen::_pickDay() {
  QPointer<MchezoCreateScreen> self(this);
  // The picker offers today up to 180 days ahead, with the current start day selected. Today comes
  // from the core's clock, as the proposed start day does.
  const QDateTime now = core_->clock();
  const DayPick pick{.first = now.date(),
                     .last = now.addDays(kMchezoDaysAhead).date(),
                     .selected = start_.date(),
                     .calendarName = "zvMchezoCalendar",
                     .title = trTitle("First round is due on", "Mzunguko wa kwanza ni tarehe")};
  const std::optional<QDate> chosen = co_await pickDay(this, pick, Zv::avatar(1));
  // chosen is empty when no day was picked, and the page may have closed while the picker was
  // open; in each case the start day stays as it is.
  if (!self || self->isFinished() || !chosen) co_return;
  self->setStart(*chosen);
}

QCoro::Task<> MchezoCreateScreen::_create() {
  // Ignores a press while a send is running or after the page has finished.
  if (send_.busy() || isFinished()) co_return;
  QPointer<MchezoCreateScreen> self(this);
  Json request;
  // A Mchezo whose end is not known is checked with what was sent then: the form is not read.
  if (!attempt_.unknown()) {
    const std::optional<qint64> amount = parseAmount(amount_->text());
    const QStringList members = _members();
    const QString failed =
        mchezoCheck(name_->text(), amount, static_cast<int>(members.size()), amountRefusedText(amount_->text()));
    // A failed check is shown and nothing is sent. The amount is dereferenced further down, so
    // mchezoCheck has to go on refusing an empty one.
    if (!failed.isEmpty()) {
      send_.setError(failed);
      _redraw();
      co_return;
    }
    Json order = Json::array();
    for (const QString& id : members) order.push_back(id.toStdString());
    request = Json::object();
    request["conv"] = (thread_ ? thread_->id() : QString()).toStdString();
    request["title"] = name_->text().trimmed().toStdString();
    request["amount"] = *amount;
    request["every"] = every_.toStdString();
    request["start"] = _day(start_.date()).toStdString();
    // The order is sent with the draw flag on as well, so it also serves as the list of who takes
    // part.
    request["order"] = std::move(order);
    request["draw"] = draw_;
  }
  const bool done = co_await pesaSend(this, &send_, attempt_, core_, std::move(request));
  // The page may be gone after the wait, so self is tested before it is used. A send that was not
  // completed leaves the form open for another press.
  if (!self || !done) co_return;
  _say(self.data(), zv::tr("Mchezo started", "Mchezo umeanza"));
  self->finish(true);
}

void usePesaGroupScreens() {
  setNeighbour(QStringLiteral("SplitBillScreen"), [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    // Both forms need a core for the account and a thread for the members. If either is missing,
    // no page opens and the caller gets an empty value.
    if (!args.core || !args.thread) co_return QVariant();
    co_return co_await openSubScreen(context, new SplitBillScreen(std::move(args.core), std::move(args.thread)));
  });
  setNeighbour(QStringLiteral("MchezoCreateScreen"), [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core || !args.thread) co_return QVariant();
    co_return co_await openSubScreen(context, new MchezoCreateScreen(std::move(args.core), std::move(args.thread)));
  });
}

}  // namespace zv
