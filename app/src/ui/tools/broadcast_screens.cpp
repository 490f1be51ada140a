/*
 * Shows the saved broadcast lists, edits one list, and sends one text to the people of a list as
 * separate private messages. The lists page opens the other two pages through _open, which waits
 * for them to close and then redraws, so its rows follow what BroadcastLists holds by then. The
 * page coroutines hold a QPointer to their page and test it after a wait before they touch a
 * widget, because the page can be gone by the time an answer arrives. In the editor and on the
 * send page busy_ refuses a second start and locks the inputs while a request runs. A send first
 * asks the server which conversations may be reached, then sends to those one after the other.
 */
#include "ui/tools/broadcast_screens.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/text_cut.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/icons.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/tools/schedule_screens.h"
#include "ui/tools/tool_lists.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

// The icon constants hold code points of the icon font that paintIcon draws from.
constexpr ZvIcon kBroadcastBullhorn{0xf0a1};
constexpr ZvIcon kBroadcastShield{0xf3ed};
const Gradient kBroadcastGradient{QColor(0xFB, 0x92, 0x3C), QColor(0xEA, 0x58, 0x0C)};

// Shown as a hint by both the editor and the send page. The text only informs: who is really
// reached comes from the conversations named in the reply to tool_broadcast_start, which _send
// reads.
QString broadcastReach() {
  return zv::tr("It only reaches people who have written to you, so nobody gets messages from a stranger.",
                "Unawafikia tu watu waliowahi kukuandikia, ili mtu asipate ujumbe kutoka kwa asiyemjua.");
}

// The bar of a broadcast screen: back, then the title.
PageBar* broadcastBar(ZvPage* page, QString title, Action back) {
  return new PageBar(title, std::move(back), page, PageBarLook::tool());
}

// The orange tile with the bullhorn.
class BullhornTile : public QWidget {
 public:
  BullhornTile(int side, QWidget* parent) : QWidget(parent), side_(side) { setFixedSize(side, side); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, side_, side_);
    p.setPen(Qt::NoPen);
    p.setBrush(kBroadcastGradient.over(tile));
    // Corner and icon scale with the side, so the tile keeps its look at both sizes used here: 38
    // gives a radius of 11.4 and an icon of about 16, 42 gives 12.6 and about 17.6.
    p.drawRoundedRect(tile, side_ * 0.3, side_ * 0.3);
    paintIcon(p, tile, kBroadcastBullhorn, side_ * 0.42, Qt::white);
  }

 private:
  int side_;
};

// A list's row: a hover wash under the laid-out tile, words and edit button.
class BroadcastRow : public ZvPressable {
 public:
  using ZvPressable::ZvPressable;

 protected:
  void paintEvent(QPaintEvent*) override {
    // Without the pointer over it the row paints nothing of its own; the tile, labels and pen
    // button are child widgets that paint themselves on top of the wash.
    if (!underMouse()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Zv::hover());
    p.drawRoundedRect(QRectF(rect()), 12, 12);
  }
};

}  // namespace

// Walks _allChats in its order and keeps the first chat met for each person. With direct chats to
// the people 7, 9 and again 7, the result holds two chats, and the later one with 7 is dropped.
std::vector<ThreadPtr> _directChats(const ChatCore& core) {
  std::vector<ThreadPtr> people;
  QSet<QString> seen;
  for (ThreadPtr& thread : _allChats(core)) {
    if (thread->type() != QLatin1String("direct")) continue;
    const Json* other = thread->other();
    // The editor dereferences other() of each chat returned here without testing it, so a chat
    // that has no object there has to be dropped at this point.
    if (!other || !other->is_object()) continue;
    const auto official = other->find("official");
    // Only a boolean true marks an official account. A missing flag, or one of another type,
    // leaves the person on offer.
    if (official != other->end() && official->is_boolean() && official->get<bool>()) continue;
    const auto id = other->find("id");
    const QString person = id == other->end() ? QString() : valueText(*id).value_or(QString());
    // A person without a readable id cannot be stored in a list, since lists hold user ids; the
    // same id seen twice would give two tick boxes for one person.
    if (person.isEmpty() || seen.contains(person)) continue;
    seen.insert(person);
    people.push_back(std::move(thread));
  }
  return people;
}

QCoro::Task<> openBroadcasts(QWidget* context, std::shared_ptr<ChatCore> core) {
  if (!context || !core) co_return;
  co_await openSubScreen(context, new BroadcastListsScreen(std::move(core)));
}

void useBroadcasts() {
  setNeighbour(neighbour::openBroadcasts, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    // Without a core there is nothing to open, and the call still completes with an empty result.
    if (args.core) co_await openBroadcasts(context, std::move(args.core));
    co_return QVariant();
  });
}

// ---- Lists

BroadcastListsScreen::BroadcastListsScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvBroadcastLists");
  auto* bar = broadcastBar(this, zv::tr("Broadcast lists", "Orodha za matangazo"), [this] { finish(); });
  title_ = bar->title();
  QVBoxLayout* column = toolPageColumn(this, bar);
  body_ = new ToolListBody(this);
  column->addWidget(body_, 1);
  // The first rebuild draws the page with load_ as it starts out. A QCoro task begins to run as
  // soon as it is called, so _load comes last, when title_ and body_ exist for the rebuild it
  // makes.
  rebuild();
  launch(_load());
}

QCoro::Task<> BroadcastListsScreen::_load() {
  QPointer<BroadcastListsScreen> self(this);
  const ToolLoad loaded = co_await loadTool(BroadcastLists::load(core_), &BroadcastLists::ready);
  // The page can be closed and deleted during the load; from here on members are reached only
  // through self.
  if (!self) co_return;
  self->load_ = loaded;
  self->rebuild();
}

// Waits until the given page has closed and then draws the rows again. This is what makes a
// renamed, deleted or new list appear, since each row holds a copy of its list from the time it
// was drawn.
QCoro::Task<> BroadcastListsScreen::_open(ZvPage* screen) {
  QPointer<BroadcastListsScreen> self(this);
  co_await openSubScreen(this, screen);
  if (self && !self->isFinished()) self->rebuild();
}

void BroadcastListsScreen::rebuild() {
  // The title is set on each rebuild and not just in the constructor, so that it goes through
  // zv::tr again together with the rows.
  title_->setText(zv::tr("Broadcast lists", "Orodha za matangazo"));
  body_->showLoad(load_, "zvBroadcast", [this](QVBoxLayout* rows, QWidget* content) { fillLists(rows, content); });
}

void BroadcastListsScreen::fillLists(QVBoxLayout* rows, QWidget* content) {
  rows->addWidget(zvTextLabel(zv::tr("Send one message to many people. Each person gets it as a private message from "
                                     "you, and nobody sees the others.",
                                     "Tuma ujumbe mmoja kwa watu wengi. Kila mtu anaupata kama ujumbe binafsi kutoka "
                                     "kwako, na hakuna anayewaona wengine."),
                              zvFont(13.5), Zv::muted(), content));
  QPointer<BroadcastListsScreen> self(this);
  for (const BroadcastList& list : BroadcastLists::list()) {
    // The list is captured by value, so a click opens it as it was when this row was drawn,
    // whatever has happened to the stored lists since.
    auto* row = new BroadcastRow([self, list] {
      if (self) launch(self->_open(new BroadcastSendScreen(self->core_, list)));
    }, content);
    row->setObjectName("zvBroadcastRow");
    row->setAccessibleName(list.name);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(58);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(12);
    line->addWidget(new BullhornTile(38, row));
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    QLabel* name = zvTextLabel(list.name, zvFont(15, QFont::DemiBold), Zv::text(), row, false);
    // An explicit minimum width overrides the one the label derives from its text. Without it a
    // long name would widen the row and push the pen button out of view.
    name->setMinimumWidth(1);
    words->addWidget(name);
    QLabel* count = zvTextLabel(_broadcastPeople(int(list.users.size())), zvFont(12.5), Zv::muted(), row, false);
    count->setObjectName("zvBroadcastCount");
    words->addWidget(count);
    line->addLayout(words, 1);
    // The button lies inside the row but has its own action: a press on the pen edits the list, a
    // press elsewhere on the row opens the send page.
    auto* edit = new ToolButton(icons::pen, QStringLiteral("Edit"), [self, list] {
      if (self) launch(self->_open(new BroadcastListEditScreen(self->core_, list)));
    }, 14, std::nullopt, row);
    edit->setObjectName("zvBroadcastEdit");
    line->addWidget(edit);
    rows->addWidget(row);
  }
  ToolListBody::addNewButton(rows, content, zv::tr("New list", "Orodha mpya"), "zvNewBroadcast", [self] {
    // No list means a new one; the editor then leaves out the delete row and saves without an id.
    if (self) launch(self->_open(new BroadcastListEditScreen(self->core_, std::nullopt)));
  });
}

// ---- Editor

BroadcastListEditScreen::BroadcastListEditScreen(std::shared_ptr<ChatCore> core, std::optional<BroadcastList> list,
                                                 QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), list_(std::move(list)) {
  setObjectName("zvBroadcastEditScreen");
  fillPanel(this);
  // Gathered once, when the page opens. A chat that starts while the editor is open is not offered
  // until it is opened again.
  _people = _directChats(*core_);
  QSet<QString> offered;
  for (const ThreadPtr& thread : _people) offered.insert(valueText(*thread->other(), "id").value_or(QString()));
  // Preselects the stored people who are on offer, each once. With stored users 4, 7, 7, 9 and
  // only 4 and 7 offered, _picked becomes 4, 7. A save writes _picked, so what is filtered out
  // here is not written back.
  if (list_)
    for (const QString& user : list_->users)
      if (offered.contains(user) && !_picked.contains(user)) _picked << user;

  auto* bar = broadcastBar(this, list_ ? zv::tr("Edit list", "Badilisha orodha") : zv::tr("New list", "Orodha mpya"),
                           [this] { finish(); });
  bar->title()->setObjectName("zvBroadcastEditTitle");
  QVBoxLayout* column = toolPageColumn(this, bar);

  QVBoxLayout* form = nullptr;
  QWidget* body = toolForm(form);
  form->addWidget(zvTextLabel(zv::tr("List name", "Jina la orodha"), zvFont(12.5, QFont::Medium), Zv::muted(), body));
  _name = toolNameField(body, "zvBroadcastName", BroadcastLists::kNameMax,
                        zv::tr("e.g. Wateja wangu", "mfano: Wateja wangu"), list_ ? list_->name : QString());
  form->addWidget(_name);
  form->addSpacing(8);

  QPointer<BroadcastListEditScreen> self(this);
  // With nobody to offer, search_ and count_ stay null and rows_ stays empty, which is why refresh
  // and countText test those pointers.
  if (!_people.empty()) {
    search_ = _searchBox([self](const QString&) {
      if (self) self->refresh();
    }, body);
    form->addWidget(search_);
    count_ = zvTextLabel({}, zvFont(12.5), Zv::muted(), body, false);
    count_->setObjectName("zvBroadcastPicked");
    form->addWidget(count_);
    for (const ThreadPtr& thread : _people) {
      const Json& other = *thread->other();
      PersonRow person;
      person.userId = valueText(other, "id").value_or(QString());
      // Name and phone in lower case, joined by a space, so one search covers both. The needle is
      // put in lower case too: "ASH" finds a person named Asha, and a few digits find a number.
      person.haystack = (thread->name() + QLatin1Char(' ') + valueText(other, "phone").value_or(QString())).toLower();
      person.row = new QWidget(body);
      person.row->setObjectName("zvBroadcastPerson");
      auto* line = new QHBoxLayout(person.row);
      line->setContentsMargins(2, 4, 2, 4);
      line->setSpacing(12);
      line->addWidget(_avatar(*core_, *thread, person.row));
      QLabel* name = zvTextLabel(thread->name(), zvFont(15), Zv::text(), person.row, false);
      name->setMinimumWidth(1);
      line->addWidget(name, 1);
      person.tick = new QCheckBox(person.row);
      person.tick->setAccessibleName(thread->name());
      person.tick->setChecked(_picked.contains(person.userId));
      const QString userId = person.userId;
      // clicked is emitted for the user's clicks and not for setChecked. refresh can therefore set
      // all the boxes from _picked without starting toggle again, which toggled would do.
      QObject::connect(person.tick, &QCheckBox::clicked, this, [self, userId] {
        if (self) self->toggle(userId);
      });
      line->addWidget(person.tick);
      form->addWidget(person.row);
      // The stored copy holds plain pointers to the row and its box. Both are owned by the form
      // body, so the rows must not be deleted while rows_ still names them.
      rows_.push_back(person);
    }
  } else {
    QLabel* none = zvTextLabel(zv::tr("You have no chats yet. Start a chat with someone first.",
                                      "Bado huna chat. Anzisha chat na mtu kwanza."),
                               zvFont(14), Zv::muted(), body);
    none->setObjectName("zvBroadcastNoChats");
    form->addWidget(none);
  }
  form->addWidget(chat_tools::_hint(kBroadcastShield, broadcastReach(), body));
  save_ = addToolFormEnd(form, body, error_, zv::tr("Save", "Hifadhi"), "zvBroadcastSave", [self] {
    if (self) launch(self->_save());
  });
  if (list_) {
    // Only a stored list can be deleted. The busy test keeps the question from opening while a
    // save or a delete is running.
    form->addWidget(_dangerRow([self] {
      if (self && !self->busy_) launch(self->_delete());
    }, zv::tr("Delete this list", "Futa orodha hii"), {}, body));
  }
  form->addStretch();
  column->addWidget(zvScrollArea(body, this), 1);
  refresh();
  // The focus waits for the next turn of the event loop, when the constructor has returned and the
  // page can be put on screen. The guarded pointer covers a page that is gone before then. An
  // existing list opens without focus in the name.
  if (!list_) QTimer::singleShot(0, _name, [field = QPointer<QLineEdit>(_name)] {
    if (field) field->setFocus(Qt::OtherFocusReason);
  });
}

QString BroadcastListEditScreen::errorText() const { return error_->text(); }

QCheckBox* BroadcastListEditScreen::tickOf(const QString& userId) const {
  for (const PersonRow& row : rows_)
    if (row.userId == userId) return row.tick;
  return nullptr;
}

QStringList BroadcastListEditScreen::shownPeople() const {
  QStringList shown;
  // isHidden tells whether refresh hid the row itself. isVisible would also be false for each row
  // while the page is not on screen.
  for (const PersonRow& row : rows_)
    if (!row.row->isHidden()) shown << row.userId;
  return shown;
}

QString BroadcastListEditScreen::countText() const { return count_ ? count_->text() : QString(); }

// Adds or removes one person and lets refresh put the result on screen. At kMostPeople a further
// person is not added; the check box has already ticked itself on the click, and refresh takes
// that tick back because it sets each box from _picked.
void BroadcastListEditScreen::toggle(const QString& userId) {
  if (busy_) return;
  if (_picked.contains(userId))
    _picked.removeAll(userId);
  else if (_picked.size() < BroadcastLists::kMostPeople)
    _picked << userId;
  refresh();
}

// Brings the rows in line with _picked, busy_ and the search text. A row hidden by the search
// stays picked, so the number shown can be higher than the ticks in view, and a save includes
// hidden people.
void BroadcastListEditScreen::refresh() {
  const QString needle = search_ ? search_->text().trimmed().toLower() : QString();
  const bool full = _picked.size() >= BroadcastLists::kMostPeople;
  for (const PersonRow& row : rows_) {
    const bool ticked = _picked.contains(row.userId);
    row.tick->setChecked(ticked);
    // When the list is full only the unticked boxes are locked. The ticked ones stay usable, so
    // that someone can be taken out to make room.
    row.tick->setEnabled(!busy_ && (ticked || !full));
    row.row->setHidden(!needle.isEmpty() && !row.haystack.contains(needle));
  }
  if (count_) {
    const QString n = QString::number(_picked.size());
    count_->setText(zv::tr(n + " selected", "Umechagua " + n));
  }
}

void BroadcastListEditScreen::failed(const QString& failure) {
  setBusy(false);
  error_->setError(failure);
}

// busy_ is set before refresh runs, because refresh reads it to lock or free the tick boxes. The
// search field is left usable.
void BroadcastListEditScreen::setBusy(bool busy) {
  busy_ = busy;
  save_->setBusy(busy);
  _name->setEnabled(!busy);
  refresh();
}

QCoro::Task<> BroadcastListEditScreen::_save() {
  if (busy_) co_return;
  QPointer<BroadcastListEditScreen> self(this);
  const QString name = _name->text().trimmed();
  // Both checks come before setBusy, so a refused save leaves the form unlocked and needs no
  // clean-up.
  if (name.isEmpty()) {
    error_->setError(zv::tr("Give your list a name.", "Ipe orodha yako jina."));
    co_return;
  }
  if (_picked.isEmpty()) {
    error_->setError(zv::tr("Choose at least one person.", "Chagua angalau mtu mmoja."));
    co_return;
  }
  setBusy(true);
  error_->setError({});
  // Lives until the coroutine ends, so it spans the whole wait for the save.
  LayerSend sending(this);
  std::shared_ptr<ChatCore> core = core_;
  // A list without an id is saved as a new one. Core, id, name and picks are local copies in the
  // coroutine, so the request does not depend on the page that started it.
  const std::optional<QString> id = list_ ? std::optional<QString>(list_->id) : std::nullopt;
  const QStringList users = _picked;
  const QString failure = co_await toolAttempt(BroadcastLists::save(core, id, name, users));
  // If the page has closed meanwhile, the result is not reported, whether the save worked or not.
  if (!self || self->isFinished()) co_return;
  if (!failure.isEmpty()) co_return self->failed(failure);
  _say(self, zv::tr("List saved", "Orodha imehifadhiwa"));
  self->finish(true);
}

QCoro::Task<> BroadcastListEditScreen::_delete() {
  if (busy_ || !list_) co_return;
  QPointer<BroadcastListEditScreen> self(this);
  const bool sure = co_await zvConfirm(this, icons::trash, trTitle("Delete this list", "Futa orodha hii"),
                                       zv::tr("The people stay in your chats. Only the list goes.",
                                              "Watu wanabaki kwenye chat zako. Orodha tu ndiyo inaondoka."),
                                       zv::tr("Delete", "Futa"));
  // The question can stay open for a long time. By the answer the page may be closed or a save may
  // be running, so the conditions are tested again before anything is deleted.
  if (!sure || !self || self->isFinished() || self->busy_) co_return;
  self->setBusy(true);
  LayerSend sending(self);
  std::shared_ptr<ChatCore> core = self->core_;
  const QString id = self->list_->id;
  const QString failure = co_await toolAttempt(BroadcastLists::remove(core, id));
  if (!self || self->isFinished()) co_return;
  if (!failure.isEmpty()) co_return self->failed(failure);
  self->finish(true);
}

// ---- Sending

BroadcastSendScreen::BroadcastSendScreen(std::shared_ptr<ChatCore> core, BroadcastList list, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), list_(std::move(list)) {
  setObjectName("zvBroadcastSendScreen");
  auto* bar = broadcastBar(this, zv::tr("Send broadcast", "Tuma tangazo"), [this] { back(); });
  // Kept so that setBusy can lock the button during a send. The bar calls back() and not finish(),
  // since back() refuses while busy.
  backButton_ = bar->back();
  QVBoxLayout* column = toolPageColumn(this, bar);

  QVBoxLayout* form = nullptr;
  QWidget* body = toolForm(form);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(new BullhornTile(42, body));
  auto* words = new QVBoxLayout;
  QLabel* name = zvTextLabel(list_.name, zvFont(15.5, QFont::Bold), Zv::text(), body, false);
  name->setMinimumWidth(1);
  words->addWidget(name);
  words->addWidget(zvTextLabel(_broadcastPeople(int(list_.users.size())), zvFont(12.5), Zv::muted(), body, false));
  header->addLayout(words, 1);
  form->addLayout(header);
  form->addSpacing(10);

  form->addWidget(zvTextLabel(zv::tr("Message", "Ujumbe"), zvFont(12.5, QFont::Medium), Zv::muted(), body));
  text_ = new QPlainTextEdit(body);
  text_->setObjectName("zvBroadcastText");
  text_->setFont(zvFont(15));
  text_->setPlaceholderText(zv::tr("Type your message", "Andika ujumbe wako"));
  const int line = QFontMetrics(text_->font()).lineSpacing();
  // The field grows from four to eight lines, with 16 pixels on top: at a line spacing of 18 it is
  // 88 to 160 pixels high.
  text_->setMinimumHeight(line * 4 + 16);
  text_->setMaximumHeight(line * 8 + 16);
  form->addWidget(text_);
  counter_ = zvTextLabel(QStringLiteral("0/%1").arg(kTextMax), zvFont(12), Zv::muted(), body, false);
  counter_->setAlignment(Qt::AlignRight);
  form->addWidget(counter_);
  QPointer<BroadcastSendScreen> self(this);
  // The field holds at most kTextMax characters; longer text (a paste) is cut there.
  limitField(text_, kTextMax);
  QObject::connect(text_, &QPlainTextEdit::textChanged, this, [self] {
    if (!self) return;
    // Counts code points and not QChars, so an emoji stored as a surrogate pair adds one. Spaces
    // at the ends are counted here, though _send trims them: a text of "hi" with a space on each
    // side shows 4 and goes out as 2.
    self->counter_->setText(QStringLiteral("%1/%2").arg(countCodePoints(self->text_->toPlainText())).arg(kTextMax));
  });
  form->addWidget(chat_tools::_hint(kBroadcastShield, broadcastReach(), body));
  progress_ = zvTextLabel({}, zvFont(13, QFont::DemiBold), Zv::muted(), body, false);
  progress_->setObjectName("zvBroadcastProgress");
  progress_->setContentsMargins(0, 10, 0, 0);
  progress_->hide();
  form->addWidget(progress_);
  send_ = addToolFormEnd(form, body, error_, zv::tr("Send", "Tuma"), "zvBroadcastSend", [self] {
    if (self) launch(self->_send());
  });
  form->addStretch();
  column->addWidget(zvScrollArea(body, this), 1);
}

QString BroadcastSendScreen::errorText() const { return error_->text(); }

void BroadcastSendScreen::back() {
  if (!busy_) finish();
}

// Locks or frees all that could change the text, start a second send or leave the page, so each
// way out of _send that keeps the page open has to call this with false.
void BroadcastSendScreen::setBusy(bool busy) {
  busy_ = busy;
  // A running send cannot be left, not even by a click beside its window or Escape.
  ZvLayer::keepOpen(this, busy);
  send_->setBusy(busy);
  text_->setEnabled(!busy);
  if (backButton_) backButton_->setEnabled(!busy);
}

void BroadcastSendScreen::setProgress(const QString& text) {
  progress_->setText(text);
  progress_->setVisible(!text.isEmpty());
}

// Works in three steps: the server names the conversations, the core catches up, then the text
// goes to each conversation in turn. The text is read once at the start, and the sends run on to
// the end even if the page disappears.
QCoro::Task<> BroadcastSendScreen::_send() {
  if (busy_) co_return;
  QPointer<BroadcastSendScreen> self(this);
  const QString text = text_->toPlainText().trimmed();
  if (text.isEmpty()) {
    error_->setError(zv::tr("Write your message first.", "Andika ujumbe wako kwanza."));
    co_return;
  }
  setBusy(true);
  error_->setError({});
  // This reference keeps the core alive for the whole run; after a wait core_ may no longer exist.
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  // Only the list's id is sent. The server answers with the conversations to use and the number
  // skipped, and the message itself is not part of this request.
  body["id"] = list_.id.toStdString();
  BroadcastStart start;
  std::exception_ptr failure;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("tool_broadcast_start"), std::move(body));
    start = readBroadcastStart(reply);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (self && !self->isFinished()) {
      self->setBusy(false);
      self->error_->setError(toolFailure(failure));
    }
    co_return;
  }
  // An empty reply is no failure of the request, but there is nothing to send. The page stays open
  // with the text in place and says why.
  if (start.convs.isEmpty()) {
    if (self && !self->isFinished()) {
      self->setBusy(false);
      self->error_->setError(zv::tr(
          "Nobody on this list can get it yet. It only reaches people who have written to you.",
          "Hakuna kwenye orodha hii anayeweza kuupata bado. Unawafikia tu watu waliowahi kukuandikia."));
    }
    co_return;
  }
  try {
    // The reply can name conversations this device does not hold yet. Checking first gives the
    // core a chance to learn of them before thread() looks them up.
    co_await core->check();
  } catch (...) {
    // The sends below count whatever is still missing as failed.
  }
  int sent = 0, failed = 0;
  const QString total = QString::number(start.convs.size());
  if (self && !self->isFinished()) self->setProgress(QStringLiteral("0 / ") + total);
  // The sends are awaited one by one and each failure is caught on its own, so one bad
  // conversation does not stop the others. With three conversations, one unknown and one that
  // throws, the end is sent 1, failed 2, and the progress stops at "1 / 3", since it counts only
  // what was sent.
  for (const QString& id : start.convs) {
    const ThreadPtr thread = core->thread(id);
    if (!thread) {
      ++failed;
    } else {
      // Built anew in each round because the call below moves it away.
      Json payload = Json::object();
      payload["t"] = "text";
      payload["text"] = text.toStdString();
      try {
        co_await core->_sendPayload(thread, std::move(payload));
        ++sent;
      } catch (...) {
        ++failed;
      }
    }
    if (self && !self->isFinished()) self->setProgress(QString::number(sent) + QStringLiteral(" / ") + total);
  }
  if (!self || self->isFinished()) co_return;
  // The page closes even when some sends failed, so this summary is where the user learns of them,
  // together with those the server skipped.
  _say(self, broadcastSummary(sent, failed, start.skipped));
  self->finish(true);
}

}  // namespace zv
