/*
 * Draws a community's member list and lets the user change members, and offers a second page that
 * attaches existing chats to the community. On the members page a load posts for the list, hands
 * the reply to the painted rows and redraws. A tap on a row brings that member's JSON back to a
 * menu, whose choice is posted and followed by a fresh load, so the rows show what the server
 * answers. Both pages run their requests as coroutines, which check after each wait that the page
 * still exists and is unfinished before touching its fields.
 */
#include "ui/community/jumuiya_members.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "community/jumuiya.h"
#include "community/jumuiya_people.h"
#include "base/lang.h"
#include "ui/community/jumuiya_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kMembersPen{0xf304};
constexpr ZvIcon kMembersStar{0xf005};
constexpr ZvIcon kMembersUser{0xf007};
constexpr ZvIcon kMembersRemove{0xf503};
constexpr ZvIcon kMembersBadge{0xf2c1};
constexpr ZvIcon kMembersDots{0xf142};
constexpr ZvIcon kAttachUsers{0xf0c0};
constexpr ZvIcon kAttachTower{0xf519};

// Sizes in pixels shared by rowHeight and paintEvent. Both must add up the same lines and padding,
// or text would be drawn outside its row.
constexpr int kMemberAvatar = 40;
constexpr int kMemberNameLine = 22;
constexpr int kMemberSubLine = 18;
constexpr int kMemberPad = 10;

// Any role other than owner or leader, the empty one included, reads as a plain member. setReply
// relies on this when it asks with an empty string.
QString memberRoleText(const QString& role) {
  if (role == u"owner") return zv::tr("Started this community", "Ameanzisha jumuiya hii");
  if (role == u"leader") return zv::tr("Leader", "Kiongozi");
  return zv::tr("Member", "Mwanachama");
}

}  // namespace

// ---- The painted member rows

JumuiyaMemberList::JumuiyaMemberList(std::function<void(Json)> onTap, QWidget* parent)
    : JumuiyaRowList(parent), onTap_(std::move(onTap)) {
  setObjectName("zvJumuiyaMemberList");
  setCursor(Qt::PointingHandCursor);
  // paintEvent draws only avatars, text and icons and fills no background, so Qt must not assume
  // that it covers every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Rebuilds all rows from a reply, working out texts and search strings once so that painting and
// searching needn't read the JSON. If the reply has no member array, the rows are built again from
// the members already held, but with this reply's meeting count. Before any list has come, an
// empty array stands in, so the loop has something to size and walk.
void JumuiyaMemberList::setReply(const Json& reply) {
  const qint64 meetings = jumuiya::_i(member(reply, "meetings"));
  // A reply without the list keeps the members shown.
  if (const Json* members = member(reply, "members"); members && members->is_array())
    members_ = *members;
  else if (!members_.is_array())
    members_ = Json::array();
  // The three role texts are looked up once, before the loop, and picked by index: 0 for owner, 1
  // for leader, 2 for anything else.
  const QString roles[3] = {memberRoleText(QStringLiteral("owner")), memberRoleText(QStringLiteral("leader")),
                            memberRoleText(QString())};
  // The tail of the attendance line. With 12 meetings and 5 attended the row reads "Attended 5 of
  // 12"; with no meetings the line is left out altogether, not shown as 0 of 0.
  const QString of = meetings > 0 ? zv::tr(" of " + QString::number(meetings), " kati ya " + QString::number(meetings))
                                  : QString();
  const QString attended = zv::tr("Attended ", "Amehudhuria ");
  rows_.clear();
  rows_.reserve(members_.size());
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Json& entry = members_[i];
    if (!entry.is_object()) continue;
    Row row;
    // The place in members_, which can differ from the place in rows_ because entries that aren't
    // objects are skipped. For an object, a null and an object, the second row keeps index 2.
    row.index = i;
    row.id = jumuiya::_s(member(entry, "id"));
    row.name = jumuiya::_s(member(entry, "name"));
    const QString title = jumuiya::_s(member(entry, "title"));
    // Name and title share one lower-case string, so a search can match either, or run from the
    // end of the name across the space into the title.
    row.haystack = (row.name + u' ' + title).toLower();
    row.titled = !title.isEmpty();
    if (row.titled) row.lines << title;
    // The role line is added for each member, so a row has at least one line under the name; title
    // and attendance make it two or three.
    const QString role = jumuiya::_s(member(entry, "role"));
    row.lines << roles[role == u"owner" ? 0 : role == u"leader" ? 1 : 2];
    if (meetings > 0) row.lines << attended + QString::number(jumuiya::_i(member(entry, "attended"))) + of;
    rows_.push_back(std::move(row));
  }
  layoutRows();
}

// The comparison is case sensitive against lower-case text, so the search must come in lower case.
// An empty search matches every row.
bool JumuiyaMemberList::rowMatches(int row, const QString& search) const {
  return rows_[size_t(row)].haystack.contains(search);
}

// With the role line alone this is max(40, 22 + 18) + 20 = 60 pixels; with title, role and
// attendance it is 22 + 54 + 20 = 96. The avatar height is the floor for the inner part.
int JumuiyaMemberList::rowHeight(int row) const {
  const int lines = int(rows_[size_t(row)].lines.size());
  return std::max(kMemberAvatar, kMemberNameLine + kMemberSubLine * lines) + 2 * kMemberPad;
}

// The index counts shown rows, and rowOf turns it into a place in rows_. An index out of range
// gives an empty list.
QStringList JumuiyaMemberList::lines(int index) const {
  if (index < 0 || index >= shownCount()) return {};
  return rows_[size_t(rowOf(index))].lines;
}

// Looks among the shown rows only, so a member hidden by the search is not tapped. The callback
// gets the full JSON entry, not the painted row, because the menu and the title window read
// further fields from it.
void JumuiyaMemberList::tapMember(const QString& id) {
  for (int i = 0; i < shownCount(); ++i) {
    const Row& row = rows_[size_t(rowOf(i))];
    if (row.id != id) continue;
    if (onTap_) onTap_(members_[row.index]);
    return;
  }
}

void JumuiyaMemberList::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Only rows that meet the damaged area are drawn, which keeps scrolling cheap in a long list.
  const auto [first, end] = shownIn(event->rect());
  const QFont nameFont = zvFont(14.5, QFont::Bold);
  const QFont lineFont = zvFont(12.5);
  const QFont titleFont = zvFont(12.5, QFont::DemiBold);
  const QFontMetrics nameMetrics(nameFont);
  for (int i = first; i < end; ++i) {
    const Row& row = rows_[size_t(rowOf(i))];
    const QRect place = rowRect(i);
    const int top = place.top();
    const int height = place.height();
    AvatarInfo info;
    info.id = row.id;
    info.name = row.name;
    info.size = kMemberAvatar;
    // The avatar is centred in the row: in a row of 96 pixels it starts (96 - 40) / 2 = 28 below
    // the top. The text instead starts at the fixed padding.
    paintAvatar(p, QPointF(16, top + (height - kMemberAvatar) / 2.0), info, QImage());
    const int left = 16 + kMemberAvatar + 12;
    // Text begins at 16 + 40 + 12 = 68 and gives up 44 on the right for the dots, which start 40
    // from the edge. At a width of 360 that leaves 248, ending 4 pixels before the icon. In a very
    // narrow widget the room stops at 0 and doesn't go negative.
    const int room = std::max(0, width() - left - 44);
    int y = top + kMemberPad;
    p.setFont(nameFont);
    p.setPen(Zv::text());
    p.drawText(QRect(left, y, room, kMemberNameLine), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               nameMetrics.elidedText(oneLine(row.name), Qt::ElideRight, room));
    y += kMemberNameLine;
    for (int line = 0; line < row.lines.size(); ++line) {
      // Only the first line can be the title, and only when the member has one. Without this check
      // the role line of an untitled member would be painted gold.
      const bool title = row.titled && line == 0;
      p.setFont(title ? titleFont : lineFont);
      p.setPen(title ? Zv::gold() : Zv::muted());
      p.drawText(QRect(left, y, room, kMemberSubLine), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                 QFontMetrics(p.font()).elidedText(oneLine(row.lines[line]), Qt::ElideRight, room));
      y += kMemberSubLine;
    }
    paintIcon(p, QRectF(width() - 40, top, 28, height), kMembersDots, 15, Zv::muted());
  }
}

void JumuiyaMemberList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int index = rowAt(int(event->position().y()));
  if (index < 0) return;
  tapMember(rows_[size_t(rowOf(index))].id);
}

// ---- Members and leaders

JumuiyaMembersScreen::JumuiyaMembersScreen(std::shared_ptr<ChatCore> core, Json community, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), community_(std::move(community)) {
  setObjectName("zvJumuiyaMembersScreen");
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  auto* column = flushColumn(this);
  QPointer<JumuiyaMembersScreen> self(this);
  column->addWidget(jumuiya::_bar(this, title_, [self] {
    // Refresh waits for a first reply, as F5 does, so neither starts a second request beside the
    // one the constructor launched.
    if (self && self->reply_) launch(self->_load());
  }));
  title_->setText(zv::tr("Members and leaders", "Wanachama na viongozi"));
  loading_ = new QWidget(this);
  auto* loadingColumn = new QVBoxLayout(loading_);
  loadingColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(loading_, 1);
  content_ = new QWidget;
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(12, 4, 12, 20);
  column_->setSpacing(6);
  search_ = jumuiya::_search(content_);
  search_->setObjectName("zvJumuiyaMemberSearch");
  noDraft(search_);
  search_->setPlaceholderText(zv::tr("Search", "Tafuta"));
  QObject::connect(search_, &QLineEdit::textChanged, this, [self](const QString& text) {
    if (self) self->list_->setSearch(text);
  });
  column_->addWidget(search_);
  list_ = new JumuiyaMemberList([self](Json member) {
    if (self) launch(self->_menu(std::move(member)));
  }, content_);
  column_->addWidget(list_);
  errorLabel_ = zvTextLabel(QString(), zvFont(13.5), Zv::bad(), content_);
  errorLabel_->setObjectName("zvJumuiyaError");
  column_->addWidget(errorLabel_);
  column_->addStretch();
  auto* scroll = zvScrollArea(content_, this);
  scroll->setObjectName("zvJumuiyaMembersScroll");
  column->addWidget(scroll, 1);
  _redraw();
  launch(_load());
}

// F5 is consumed even when no reply is held yet; other keys go on to the base page.
void JumuiyaMembersScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    if (reply_) launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

// Posts for the members and hands the answer to showReply. A failure leaves reply_ alone: a page
// that already had a list keeps it and shows the error below, while one without shows the error in
// the loading area. The core is held by a local shared pointer, so it outlives the page if that is
// deleted during the wait.
QCoro::Task<> JumuiyaMembersScreen::_load() {
  QPointer<JumuiyaMembersScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["id"] = community_.contains("id") ? community_["id"] : Json();
  // Counts loads started, failed ones too.
  ++loads_;
  try {
    Json reply = co_await core->api().post(QStringLiteral("jumuiya_members"), body);
    if (!self || self->isFinished()) co_return;
    self->showReply(std::move(reply));
    co_return;
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  // Reached only after a failure, since the success path redraws through showReply and returns.
  self->_redraw();
}

// A reply that isn't an object is stored as an empty one, so the page still leaves its loading
// view. reply_ must be set before the redraw, which chooses the view by whether it holds a value.
void JumuiyaMembersScreen::showReply(Json reply) {
  reply_ = reply.is_object() ? std::move(reply) : Json::object();
  error_.clear();
  list_->setReply(*reply_);
  _redraw();
}

void JumuiyaMembersScreen::_redraw() {
  title_->setText(zv::tr("Members and leaders", "Wanachama na viongozi"));
  if (QWidget* refresh = findChild<QWidget*>(QStringLiteral("zvJumuiyaRefresh"))) refresh->setVisible(reply_.has_value());
  QWidget* scroll = findChild<QWidget*>(QStringLiteral("zvJumuiyaMembersScroll"));
  const bool ready = reply_.has_value();
  if (!ready) {
    // The loading view is built anew on each redraw without a reply, so that it carries the
    // current error text.
    clearLayout(static_cast<QVBoxLayout*>(loading_->layout()));
    loading_->layout()->addWidget(jumuiya::_loading(error_, loading_));
  }
  loading_->setVisible(!ready);
  if (scroll) scroll->setVisible(ready);
  errorLabel_->setText(error_);
  errorLabel_->setVisible(ready && !error_.isEmpty());
}

// Offers the actions that jumuiyaMemberMenu allows for the viewer's role, as given in the last
// reply, and this person. The JSON is taken by value because the coroutine still needs it after
// its waits, when the list may have replaced its own copy.
QCoro::Task<> JumuiyaMembersScreen::_menu(Json person) {
  QPointer<JumuiyaMembersScreen> self(this);
  if (!reply_) co_return;
  const QString myRole = jumuiya::_s(member(*reply_, "my_role"));
  const QString name = jumuiya::_s(member(person, "name"));
  QList<ZvAction> actions;
  for (const QString& id : jumuiyaMemberMenu(myRole, person)) {
    if (id == u"title") actions.push_back({id, kMembersPen, zv::tr("Member title", "Cheo")});
    else if (id == u"member") actions.push_back({id, kMembersUser, zv::tr("Make member", "Mfanye mwanachama")});
    else if (id == u"leader") actions.push_back({id, kMembersStar, zv::tr("Make leader", "Mfanye kiongozi")});
    else if (id == u"remove") actions.push_back({id, kMembersRemove, zv::tr("Remove", "Ondoa"), true});
  }
  ZvActionsOptions options;
  QLabel* header = zvTextLabel(name, zvFont(15, QFont::Bold), Zv::text(), nullptr);
  header->setObjectName("zvJumuiyaMenuName");
  options.header = header;
  const std::optional<QString> chosen = co_await showZvActions(this, actions, options);
  // Closing the menu without a choice gives no value and ends here.
  if (!chosen || !self || self->isFinished()) co_return;
  if (*chosen == u"title") {
    co_await self->_title(person);
  } else if (*chosen == u"remove") {
    // Removal is the one choice that asks for a confirmation. The page is checked again
    // afterwards, because it can close while the question is open.
    const bool sure = co_await zvConfirm(self, kMembersRemove, trTitle("Remove " + name + "?", "Mwondoe " + name + "?"),
                                         zv::tr("They leave the community and its announcements channel.",
                                                "Atatoka kwenye jumuiya na channel yake ya matangazo."),
                                         zv::tr("Remove", "Ondoa"), true);
    if (sure && self && !self->isFinished()) co_await self->_set(person, QStringLiteral("remove"), std::nullopt);
  } else if (*chosen == u"member" || *chosen == u"leader") {
    co_await self->_set(person, *chosen, std::nullopt);
  }
}

// Asks for a title in a small window and sends it through _set. Return and the Save button share
// one handler, which closes the window with the trimmed text as its result.
QCoro::Task<> JumuiyaMembersScreen::_title(Json person) {
  QPointer<JumuiyaMembersScreen> self(this);
  auto* body = new QWidget;
  body->setObjectName("zvJumuiyaTitleWindow");
  auto* column = flushColumn(body, 8);
  column->addWidget(zvTextLabel(jumuiya::_s(member(person, "name")), zvFont(15, QFont::Bold), Zv::text(), body));
  column->addWidget(zvTextLabel(zv::tr("Member title (optional)", "Cheo (si lazima)"), zvFont(13, QFont::DemiBold),
                                Zv::text(), body));
  auto* field = new QLineEdit(jumuiya::_s(member(person, "title")), body);
  field->setObjectName("zvJumuiyaTitleField");
  limitField(field, kTitleMax);
  field->setPlaceholderText(zv::tr("e.g. Mzee, Mwalimu, Mwenyekiti", "mfano: Mzee, Mwalimu, Mwenyekiti"));
  field->setMinimumHeight(40);
  column->addWidget(field);
  QPointer<QLineEdit> fieldGuard(field);
  const auto save = [fieldGuard] {
    if (fieldGuard) closeZvWindow(fieldGuard, fieldGuard->text().trimmed());
  };
  QObject::connect(field, &QLineEdit::returnPressed, body, save);
  auto* saveButton = new ZvWindowButton(zv::tr("Save", "Hifadhi"), save, ZvWindowButton::Kind::Primary, {}, body);
  saveButton->setObjectName("zvJumuiyaTitleSave");
  column->addWidget(saveButton);
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), [fieldGuard] {
    if (fieldGuard) closeZvWindow(fieldGuard);
  }, ZvWindowButton::Kind::Plain, {}, body);
  cancel->setObjectName("zvJumuiyaTitleCancel");
  column->addWidget(cancel);
  // Focus is set on the next turn of the event loop, after showZvWindow below has been called with
  // the field's window. Having the field as context drops the call if the field is gone by then.
  QTimer::singleShot(0, field, [fieldGuard] {
    if (fieldGuard) fieldGuard->setFocus(Qt::OtherFocusReason);
  });
  const QVariant typed = co_await showZvWindow(this, trTitle("Member title", "Cheo"), kMembersBadge, jumuiya::violet(), body);
  // Only a string result counts as Save. An empty string passes too, so saving a blank field sends
  // an empty title, whereas Cancel closes without a text and changes nothing.
  if (!self || self->isFinished() || typed.typeId() != QMetaType::QString) co_return;
  co_await self->_set(person, QStringLiteral("title"), typed.toString());
}

// Posts one change for one member, then reloads the whole list in place of editing the row. The
// title goes along only when the change is "title". On failure the message is shown and the list
// stays as it was.
QCoro::Task<> JumuiyaMembersScreen::_set(Json person, QString change, std::optional<QString> title) {
  QPointer<JumuiyaMembersScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["id"] = community_.contains("id") ? community_["id"] : Json();
  body["user"] = person.contains("id") ? person["id"] : Json();
  body["do"] = change.toStdString();
  if (change == u"title") body["title"] = title.value_or(QString()).toStdString();
  try {
    co_await core->api().post(QStringLiteral("jumuiya_member_set"), body);
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self, failure.message());
    co_return;
  }
  if (self && !self->isFinished()) co_await self->_load();
}

// ---- Attaching chats

JumuiyaAttachScreen::JumuiyaAttachScreen(std::shared_ptr<ChatCore> core, Json community, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), community_(std::move(community)) {
  setObjectName("zvJumuiyaAttachScreen");
  setAutoFillBackground(true);
  // Worked out once: the list does not follow the chats while the page is open.
  list_ = jumuiyaAttachable(*core_, community_);
  auto* column = flushColumn(this);
  QLabel* title = nullptr;
  QWidget* bar = jumuiya::_bar(this, title, {});
  title->setText(zv::tr("Add a group or channel", "Ongeza group au channel"));
  QPointer<JumuiyaAttachScreen> self(this);
  // Replaces the bar's back action, so that leaving this way goes through back() and reports
  // whether anything was attached.
  if (auto* back = bar->findChild<ZvPressable*>(QStringLiteral("zvJumuiyaBack"))) back->setAction([self] {
      if (self) self->back();
    });
  column->addWidget(bar);
  auto* content = new QWidget;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(16, 8, 16, 24);
  body->setSpacing(6);
  column->addWidget(zvScrollArea(content, this), 1);
  if (list_.empty()) {
    QLabel* none = zvTextLabel(zv::tr("You have no group or channel to add. Create one first from the menu.",
                                      "Huna group au channel ya kuongeza. Unda kwanza kupitia menyu."),
                               zvFont(14), Zv::muted(), content);
    none->setObjectName("zvJumuiyaNothingToAdd");
    body->addWidget(none);
    body->addStretch();
    // Returns before the button and error label are made. add_ stays null, which is how _redraw
    // knows there is no form to update.
    return;
  }
  for (const ThreadPtr& thread : list_) {
    auto* row = new QWidget(content);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    line->setSpacing(12);
    auto* box = new QCheckBox(row);
    box->setObjectName("zvJumuiyaAttachTick");
    // The chat id is kept on the box so that _redraw can match each box with chosen_.
    box->setProperty("chatId", thread->id());
    box->setAccessibleName(thread->name());
    const QString id = thread->id();
    QObject::connect(box, &QCheckBox::toggled, this, [self, id](bool on) {
      if (self) self->tick(id, on);
    });
    line->addWidget(box);
    line->addWidget(jumuiya::_tile(thread->type() == u"group" ? kAttachUsers : kAttachTower, nullptr, 32, 10, 14, row));
    QLabel* name = zvTextLabel(thread->name(), zvFont(14.5, QFont::DemiBold), Zv::text(), row, false);
    // An ignored width hint keeps a long chat name from widening the page; the label takes
    // whatever the row has left.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    body->addWidget(row);
  }
  body->addWidget(jumuiya::_hint(zv::tr("Everyone in the community will be able to join these without asking.",
                                        "Kila mtu kwenye jumuiya ataweza kujiunga bila kuomba."),
                                 content));
  errorLabel_ = zvTextLabel(QString(), zvFont(13.5), Zv::bad(), content);
  errorLabel_->setObjectName("zvJumuiyaError");
  body->addWidget(errorLabel_);
  add_ = new BrandButton(zv::tr("Add", "Ongeza"), [self] {
    if (self) launch(self->_add());
  }, content);
  add_->setObjectName("zvJumuiyaAdd");
  body->addWidget(add_);
  body->addStretch();
  _redraw();
}

// chosen_ keeps the order of ticking, which is also the order of sending, and holds an id at most
// once.
void JumuiyaAttachScreen::tick(const QString& id, bool on) {
  if (on && !chosen_.contains(id)) chosen_.push_back(id);
  if (!on) chosen_.removeAll(id);
  _redraw();
}

// Finishes with true once a chat has been attached, even if a later one failed, and with an empty
// value otherwise.
void JumuiyaAttachScreen::back() { finish(attached_ ? QVariant(true) : QVariant()); }

void JumuiyaAttachScreen::_redraw() {
  if (!add_) return;
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
  add_->setBusy(busy_);
  add_->setEnabled(!busy_ && !chosen_.isEmpty());
  for (QCheckBox* box : findChildren<QCheckBox*>(QStringLiteral("zvJumuiyaAttachTick"))) {
    const bool ticked = chosen_.contains(box->property("chatId").toString());
    if (box->isChecked() != ticked) {
      // Without the blocker, setChecked would emit toggled, which calls tick and so enters this
      // redraw again from within the loop.
      const QSignalBlocker quiet(box);
      box->setChecked(ticked);
    }
    box->setEnabled(!busy_);
  }
}

// Attaches the chosen chats one at a time and stops at the first failure. With A, B and C chosen
// and B failing, A is attached and unticked, while B and C stay chosen for the next press. busy_
// keeps a second press from starting another run.
QCoro::Task<> JumuiyaAttachScreen::_add() {
  if (chosen_.isEmpty() || busy_) co_return;
  QPointer<JumuiyaAttachScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  busy_ = true;
  LayerSend sending(this);
  error_.clear();
  _redraw();
  // The loop walks a copy, because chosen_ loses an id after each success.
  const QStringList order = chosen_;
  const Json id = community_.contains("id") ? community_["id"] : Json();
  bool attachedNow = false;
  std::optional<QString> failed;
  for (const QString& conv : order) {
    Json body = Json::object();
    body["id"] = id;
    body["conv"] = conv.toStdString();
    try {
      co_await core->api().post(QStringLiteral("jumuiya_attach"), body);
    } catch (const ApiException& failure) {
      failed = failure.message();
    } catch (...) {
      logException(std::current_exception());
      failed = _errorText(std::current_exception());
    }
    // If the page closes during a request, the chats not yet sent are left out.
    if (!self || self->isFinished()) co_return;
    if (failed) break;
    // Attached: a retry sends only the rest.
    attachedNow = true;
    self->attached_ = true;
    self->chosen_.removeAll(conv);
  }
  if (!failed) {
    self->busy_ = false;
    self->finish(true);
    co_return;
  }
  self->error_ = *failed;
  // attachedNow covers this run only, unlike attached_, which lasts as long as the page. After a
  // partial success the message is also announced, besides standing in the error label.
  if (attachedNow) _say(self, *failed);
  self->busy_ = false;
  self->_redraw();
}

}  // namespace zv
