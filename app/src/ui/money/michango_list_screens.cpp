/*
 * Provides two pages, a list of the michango and money requests of one chat or of all, and a form
 * that creates one, and registers how other screens open them. The form has two shapes, chosen
 * once from the type of the chat: a request in a direct chat, a michango otherwise. Its changes go
 * into the fields, network_ and deadline_, and _redraw brings the labels, chips and button in line
 * with them. Creating gathers the fields into a MichangoForm, checks it and posts it through
 * send_, where attempt_ carries an unsettled creation over to the next press.
 */
#include "ui/money/michango_list_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/michango.h"
#include "ui/kit/controls.h"
#include "ui/kit/day_pickers.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/money/michango_page_screens.h"
#include "ui/money/money_screens.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/settings/settings_parts.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// Given to limitField as the most each text may hold.
constexpr int kMaxTitle = 80, kMaxAbout = 500, kMaxHolder = 60;

// The page's bar: back and a title; gives the title label.
QLabel* mlBar(ZvPage* page, QVBoxLayout* outer) {
  // The bar starts without a title; the caller writes it into the label returned.
  auto* bar = new PageBar(QString(), page);
  outer->addWidget(bar);
  return bar->title();
}

QLineEdit* mlField(const QString& hint, int most, QWidget* parent, const char* name) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setPlaceholderText(hint);
  // Zero means no limit, as used for the amounts and the account number.
  if (most > 0) limitField(field, most);
  field->setMinimumHeight(40);
  return field;
}

// A label over a field.
QWidget* mlLabelled(const QString& label, QWidget* field, QWidget* parent, QLabel** labelOut = nullptr) {
  auto* box = new QWidget(parent);
  auto* column = flushColumn(box, 4);
  QLabel* top = zvNamedLabel(label, zvFont(12.5, QFont::DemiBold), Zv::muted(), box);
  column->addWidget(top);
  // The field was made with another parent; it moves into the box so that label and field are laid
  // out together.
  field->setParent(box);
  column->addWidget(field);
  // Handed out for a label whose words change later, as the one over the account number does with
  // the network.
  if (labelOut) *labelOut = top;
  return box;
}

}  // namespace

// ---- MichangoListScreen ----

MichangoListScreen::MichangoListScreen(std::shared_ptr<ChatCore> core, std::optional<QString> conversationId, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), conversationId_(std::move(conversationId)) {
  setObjectName("zvMichangoList");
  setAutoFillBackground(true);
  auto* outer = flushColumn(this);
  title_ = mlBar(this, outer);
  // Without a conversation the page covers all chats: it has another title, and each row also
  // names its chat.
  const bool all = !conversationId_;
  title_->setText(all ? zv::tr("My Michango", "Michango Yangu") : zv::tr("Michango and requests", "Michango na maombi"));
  QVBoxLayout* column = nullptr;
  outer->addWidget(readableColumn(column, this, {16, 8, 16, 24}, 0), 1);
  // Read once, as the page is built, and the rows below are made from this copy.
  const std::vector<Json> records = michangoListRecords(core_->michango(), conversationId_);
  if (records.empty()) {
    QLabel* none =
        zvNamedLabel(zv::tr("No michango or money requests yet.", "Bado hakuna michango wala maombi ya pesa."),
                     zvFont(14), Zv::muted(), this, "zvMichangoListEmpty");
    none->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(none);
    column->addStretch(1);
    // The empty page ends here, without a rows widget.
    return;
  }
  std::vector<_MichangoRows::Row> rows;
  rows.reserve(records.size());
  QHash<QString, QString> names;  // chat names, looked up once per chat
  for (const Json& record : records) {
    _MichangoRows::Row row;
    row.tile = true;
    row.title = _s(record, "title");
    QString chat;
    if (all) {
      const QString conversation = _s(record, "conversation_id");
      // A chat that is not found is remembered with an empty name, so it too is looked up just
      // once, however many records it has.
      auto known = names.find(conversation);
      if (known == names.end()) {
        const ThreadPtr thread = conversation.isEmpty() ? nullptr : core_->thread(conversation);
        known = names.insert(conversation, thread ? thread->name() : QString());
      }
      chat = *known;
    }
    row.subtitle = michangoListSubtitle(record, chat, all);
    // A request shows the amount asked for and any other kind what has come in so far. With a
    // target of 20,000 and 5,000 collected, a request shows 20,000 and a michango 5,000.
    row.amount = tsh(_i(record, _s(record, "kind") == u"request" ? "target" : "collected"));
    row.key = _s(record, "id");
    rows.push_back(std::move(row));
  }
  rows_ = new _MichangoRows(64, this);
  rows_->setObjectName("zvMichangoListRows");
  // The handler may outlive the page, so it holds a guarded pointer and tests it at each press.
  QPointer<MichangoListScreen> self(this);
  rows_->onRow = [self](const _MichangoRows::Row& row) {
    // A record without an id cannot be opened, so pressing its row does nothing.
    if (self && !row.key.isEmpty()) launch(openMichangoScreen(self.data(), self->core_, row.key));
  };
  rows_->setRows(std::move(rows));
  column->addWidget(rows_);
  column->addStretch(1);
}

QString MichangoListScreen::title() const { return title_->text(); }

// ---- CreateMichangoScreen ----

CreateMichangoScreen::CreateMichangoScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)),
      request_(thread_ && thread_->type() == QLatin1String("direct")) {
  // request_ is already settled by the initialisers: true only for a direct chat, so a form
  // without a thread takes the michango shape. The rest of the constructor, the texts and _create
  // all go by it.
  setObjectName("zvCreateMichango");
  setAutoFillBackground(true);
  auto* outer = flushColumn(this);
  QLabel* bar = mlBar(this, outer);
  bar->setText(title());
  QVBoxLayout* column = nullptr;
  outer->addWidget(readableColumn(column, this, {16, 8, 16, 24}, 12), 1);
  // The widget that holds the column; the fields and labels are made as its children.
  QWidget* host = column->parentWidget();
  QPointer<CreateMichangoScreen> self(this);

  title_ = mlField(request_ ? zv::tr("e.g. Lunch on Friday", "mfano Chakula cha Ijumaa")
                            : zv::tr("e.g. Harusi ya Ruvaso, Ada ya shule", "mfano Harusi ya Ruvaso, Ada ya shule"),
                   kMaxTitle, host, "zvCreateTitle");
  target_ = mlField(request_ ? QStringLiteral("20,000") : QStringLiteral("1,000,000"), 0, host, "zvCreateTarget");
  target_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // A request has no description box, per-person amount, date button or amounts switch, so the
  // code that reads or redraws these tests the pointer first.
  if (request_) {
    const QString name = thread_ ? thread_->name() : QString();
    column->addWidget(_hint(icons::info,
                            zv::tr(name + " gets a request card in this chat and can pay you from it.",
                                   name + " atapata kadi ya ombi kwenye chat hii na anaweza kukulipa kupitia hiyo."),
                            host));
    column->addWidget(mlLabelled(zv::tr("Amount", "Kiasi"), target_, host));
    column->addWidget(mlLabelled(zv::tr("What is it for?", "Ni ya nini?"), title_, host));
    descriptionLine_ = mlField(zv::tr("Anything they should know", "Chochote anachopaswa kujua"), kMaxAbout, host,
                               "zvCreateDescription");
    column->addWidget(mlLabelled(zv::tr("Note (optional)", "Maelezo (si lazima)"), descriptionLine_, host));
  } else {
    column->addWidget(mlLabelled(zv::tr("Title", "Jina"), title_, host));
    descriptionBox_ = new QPlainTextEdit(host);
    descriptionBox_->setObjectName("zvCreateDescription");
    descriptionBox_->setPlaceholderText(zv::tr("What the money is for", "Pesa ni ya nini"));
    const int line = QFontMetrics(descriptionBox_->font()).lineSpacing();
    // Between two and four lines tall, with 16 pixels to spare: a line spacing of 18 gives 52 to
    // 88.
    descriptionBox_->setMinimumHeight(line * 2 + 16);
    descriptionBox_->setMaximumHeight(line * 4 + 16);
    limitField(descriptionBox_, kMaxAbout);
    column->addWidget(mlLabelled(zv::tr("Purpose (optional)", "Lengo (si lazima)"), descriptionBox_, host));
    perPerson_ = mlField(QStringLiteral("50,000"), 0, host, "zvCreatePerPerson");
    perPerson_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(10);
    pair->addWidget(mlLabelled(zv::tr("Target (optional)", "Lengo (si lazima)"), target_, host), 1);
    pair->addWidget(mlLabelled(zv::tr("Per person (optional)", "Kwa mtu (si lazima)"), perPerson_, host), 1);
    column->addLayout(pair);
    auto* date = new ZvWindowButton(closingDateLabel(std::nullopt), [self] {
      if (self) launch(self->_pickDate());
    }, ZvWindowButton::Kind::Plain, ZvIcon{0xf133, true}, host);
    date->setObjectName("zvCreateDate");
    dateButton_ = date;
    column->addWidget(date);
  }

  column->addWidget(zvNamedLabel(zv::tr("Receive the money on", "Pokea pesa kupitia"), zvFont(14, QFont::Bold),
                                 Zv::screenText(), host));
  auto* chipRow = new QHBoxLayout;
  chipRow->setSpacing(6);
  auto* chipsBox = new QWidget(host);
  auto* chipGrid = new QGridLayout(chipsBox);
  chipGrid->setContentsMargins(0, 0, 0, 0);
  chipGrid->setSpacing(6);
  int at = 0;
  for (const PayNetwork& network : kPayNetworks) {
    const QString code = QString::fromLatin1(network.code);
    auto* chip = new FilterChipZv(QString::fromUtf8(network.label), code == network_, [self, code] {
      if (self) self->setNetwork(code);
    }, chipsBox);
    // The name carries the network's code, and _redraw finds the selected chip by it, so the
    // prefix must be the same in both places.
    chip->setObjectName("zvNetwork_" + code);
    chips_.push_back(chip);
    // Three chips to a row: the fifth, with `at` 4, goes to row 1, column 1.
    chipGrid->addWidget(chip, at / 3, at % 3);
    ++at;
  }
  chipRow->addWidget(chipsBox);
  chipRow->addStretch(1);
  column->addLayout(chipRow);

  const Json& me = core_->me();
  number_ = mlField(QString(), 0, host, "zvCreateNumber");
  // Filled in from the user's own profile as a start; both the number and the name below can be
  // changed.
  number_->setText(valueText(me, "phone").value_or(QString()));
  column->addWidget(mlLabelled(networkNumberLabel(network_), number_, host, &numberLabel_));
  numberLabel_->setObjectName("zvCreateNumberLabel");
  name_ = mlField(QString(), kMaxHolder, host, "zvCreateName");
  name_->setText(valueText(me, "name").value_or(QString()));
  column->addWidget(mlLabelled(zv::tr("Name on the account (optional)", "Jina la akaunti (si lazima)"), name_, host));
  column->addWidget(zvNamedLabel(zv::tr("People see it, so they know they are sending to the right person.",
                                        "Watu wataliona, ili wajue wanamtumia mtu sahihi."),
                                 zvFont(12), Zv::muted(), host));

  if (!request_) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(zvNamedLabel(zv::tr("Show amounts to everyone", "Onyesha kiasi kwa kila mtu"),
                                  zvFont(14, QFont::DemiBold), Zv::screenText(), host));
    words->addWidget(zvNamedLabel(
        zv::tr("Off: only you see who gave how much", "Ikizimwa: wewe tu ndiye utaona nani alitoa kiasi gani"),
        zvFont(12), Zv::muted(), host));
    row->addLayout(words, 1);
    showAmounts_ = new SettingsSwitch(true, host);
    showAmounts_->setObjectName("zvCreateShowAmounts");
    row->addWidget(showAmounts_, 0, Qt::AlignVCenter);
    column->addLayout(row);
  }

  column->addWidget(
      zvNamedLabel(zv::tr("Michango lists are kept encrypted on Zelvoran's servers so everyone sees the same "
                          "totals. They are not end-to-end encrypted like your messages.",
                          "Orodha za michango zinahifadhiwa kwa encryption kwenye seva za Zelvoran ili kila mtu "
                          "aone jumla zilezile. Hazina end-to-end encryption kama jumbe zako."),
                   zvFont(11.5), Zv::dim(), host, "zvCreateNote"));
  // Starts empty and is handed to send_ along with the button, as the place for error texts.
  QLabel* errorLine = zvNamedLabel(QString(), zvFont(13), Zv::bad(), host, "zvPageError");
  send_.addEnd(column, host, buttonText(), QStringLiteral("zvCreateButton"), [self] {
    if (self) launch(self->_create());
  }, errorLine);
  send_.watch({title_, target_, perPerson_, number_, name_});
  column->addStretch(1);
  // Has to come last, as it uses the chips, the number label and the button made above.
  _redraw();
}

QString CreateMichangoScreen::title() const {
  return request_ ? zv::tr("Request money", "Omba pesa") : zv::tr("Start Michango", "Anzisha Michango");
}

QString CreateMichangoScreen::buttonText() const {
  return request_ ? zv::tr("Send request", "Tuma ombi") : zv::tr("Start michango", "Anzisha michango");
}

// Just one of the two widgets exists, the box for a michango or the line for a request; with
// neither the text is empty.
QString CreateMichangoScreen::description() const {
  return descriptionBox_ ? descriptionBox_->toPlainText() : descriptionLine_ ? descriptionLine_->text() : QString();
}

void CreateMichangoScreen::setDescription(const QString& text) {
  if (descriptionBox_) descriptionBox_->setPlainText(text);
  if (descriptionLine_) descriptionLine_->setText(text);
}

void CreateMichangoScreen::setNetwork(const QString& code) {
  // An unknown code is ignored, and so is the present one, which keeps a second press on the same
  // chip from counting as an edit.
  if (!payNetwork(code.toStdString()) || code == network_) return;
  const QString myPhone = valueText(core_->me(), "phone").value_or(QString());
  // Must run before network_ is overwritten, because it needs both the old and the new network
  // along with the number typed so far.
  number_->setText(numberAfterNetworkSwap(network_, code, number_->text(), myPhone));
  network_ = code;
  // The member's address tells send_ which value changed; text fields are covered by watch, but
  // network_ is a plain string.
  send_.changed(&network_);
  // Tells the layer around the page that the user changed something, since pressing a chip is not
  // typing in a field.
  ZvLayer::edited(this);
  _redraw();
}

QString CreateMichangoScreen::numberLabel() const { return numberLabel_->text(); }

void CreateMichangoScreen::setClosingDate(const QDate& day) {
  // An invalid date leaves the former one in place, so this cannot be used to clear a date.
  if (!day.isValid()) return;
  deadline_ = day;
  send_.changed(&deadline_);
  ZvLayer::edited(this);
  _redraw();
}

QString CreateMichangoScreen::dateButtonText() const { return dateButton_ ? dateButton_->text() : QString(); }

// Takes the fields as typed, without parsing or trimming; judging them is left to
// michangoFormCheck. Fields that a request lacks get fixed values: an empty per-person amount and
// shown amounts.
MichangoForm CreateMichangoScreen::form() const {
  MichangoForm form;
  form.request = request_;
  form.title = title_->text();
  form.description = description();
  form.target = target_->text();
  form.perPerson = perPerson_ ? perPerson_->text() : QString();
  form.deadline = deadline_;
  form.network = network_;
  form.number = number_->text();
  form.name = name_->text();
  form.showAmounts = showAmounts_ ? showAmounts_->isChecked() : true;
  return form;
}

// Sets everything that depends on network_, deadline_ and the state of the sending. It derives all
// of it anew, so it can be called after any change and more than once.
void CreateMichangoScreen::_redraw() {
  for (FilterChipZv* chip : chips_) chip->setSelected(chip->objectName() == "zvNetwork_" + network_);
  numberLabel_->setText(networkNumberLabel(network_));
  // Networks that go by a phone number ask for a dialling keyboard; the others may need letters,
  // so they get the plain one.
  number_->setInputMethodHints(isPhoneNetwork(network_) ? Qt::ImhDialableCharactersOnly : Qt::ImhNone);
  if (dateButton_) dateButton_->setText(closingDateLabel(deadline_));
  send_.show(attempt_, buttonText());
  // Follows the busy state, so the button cannot be pressed again while a creation is on its way.
  send_.button()->setEnabled(!send_.busy());
}

QCoro::Task<> CreateMichangoScreen::_pickDate() {
  QPointer<CreateMichangoScreen> self(this);
  // The range depends on today and on the date already chosen. It stays in the coroutine through
  // the wait, so the answer is checked against the same bounds the picker was given.
  const ClosingDateRange range = closingDateRange(appTime().wallNow().date(), deadline_);
  const DayPick pick{.first = range.first,
                     .last = range.last,
                     .selected = range.start,
                     .calendarName = "zvClosingCalendar",
                     .doneName = "zvClosingPick",
                     .title = trTitle("Closing date", "Tarehe ya kufunga"),
                     .doneLabel = zv::tr("Choose", "Chagua"),
                     .doneIcon = icons::check};
  const std::optional<QDate> day = co_await pickDay(this, pick, Zv::avatar(5));
  // The page may have closed while the picker was open, and no day means that it was dismissed.
  if (!self || !day) co_return;
  // Only days the picker offered are taken.
  if (*day >= range.first && *day <= range.last) self->setClosingDate(*day);
}

QCoro::Task<> CreateMichangoScreen::_create() {
  // The button is disabled while busy, but this also stops a call that was already under way.
  // Without a thread there is no chat to create it in.
  if (send_.busy() || !thread_) co_return;
  QPointer<CreateMichangoScreen> self(this);
  Json body;
  // A creation whose end is not known is checked with what was sent then: the form is not read, and
  // what it holds stays as it is.
  if (!attempt_.unknown()) {
    const MichangoForm filled = form();
    const QString failed = michangoFormCheck(filled);
    // A failed check puts its text in the error line and ends before anything is posted, so
    // attempt_ is untouched.
    if (!failed.isEmpty()) {
      send_.setError(failed);
      _redraw();
      co_return;
    }
    body = michangoCreateBody(filled, thread_->id());
  }
  const std::shared_ptr<ChatCore> core = core_;
  // The sender holds its own reference to the core, not to the page, so it stays usable if the
  // page closes during the wait.
  MoneyAttempt::Sender create = [core](Json fields) { return core->michangoCreate(std::move(fields)); };
  // With an unsettled attempt the body is still null here, and post works from what attempt_ kept.
  const MoneyReply sent = co_await send_.post(attempt_, core->userId(), std::move(create), std::move(body));
  // A refusal shows its text; a lost answer leaves the form as it is, with the notice and "check again".
  if (!self || !self->send_.end(sent)) co_return;
  // Said before finish, while the page is still there to show it on.
  _say(self.data(), self->request_ ? zv::tr("Request sent", "Ombi limetumwa")
                                   : zv::tr("Michango started. Share it with the group!", "Michango imeanza. Iambie group!"));
  self->finish(true);
}

// ---- registration ----

void useMichangoScreens() {
  // Run this before anything asks for these pages: it registers the card and the two openers that
  // other screens reach by name.
  registerMichangoCard();
  // The lambda captures nothing: a coroutine keeps its parameters across a wait, but not the
  // captures of the lambda it was started from.
  setNeighbour(neighbour::michangoList, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    std::optional<QString> chat;
    // Without a thread the chat stays empty, and the page lists the records of all chats.
    if (args.thread) chat = args.thread->id();
    co_return co_await openSubScreen(context, new MichangoListScreen(std::move(args.core), std::move(chat)));
  });
  setNeighbour(QStringLiteral("CreateMichangoScreen"), [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    // Creating needs a chat to put the card in, so a missing thread ends here, while the list
    // above can do without one.
    if (!args.core || !args.thread) co_return QVariant();
    co_return co_await openSubScreen(context, new CreateMichangoScreen(std::move(args.core), std::move(args.thread)));
  });
}

}  // namespace zv
