/*
 * Builds the info page cards about who is in a conversation, the member or follower card and the
 * invite card, together with the member menu and the add-members window behind them. The card
 * builders read the thread and return null when the card does not apply to it or to the user's
 * role. A tap launches a coroutine that asks the user what is needed and then hands an engine call
 * to the page's _busy, which reports a failure and redraws. The page may close during any wait, so
 * callbacks and coroutines hold it by QPointer and test it before using it again, while the engine
 * and the thread are kept by shared pointers.
 */
#include "ui/home/info/member_cards.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/frame.h"
#include "ui/kit/screen_parts.h"
#include "ui/home/people/channel_screens.h"
#include "ui/settings/settings_parts.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"
#include "base/text_lines.h"

namespace zv {
namespace {

constexpr ZvIcon kMemberAdd{0xf234};
constexpr ZvIcon kInviteLinkIcon{0xf0c1};

// An absent id becomes an empty string, so a match between two ids only means something when one
// of them is known to be non-empty.
QString memberId(const Json& member) { return valueText(member, "id").value_or(QString()); }

// The name the user saved for this person wins over the member's own name; an empty saved name
// counts as none.
QString memberName(const Json& member) {
  const QString saved = text(member, "saved_name").value_or(QString());
  return saved.isEmpty() ? text(member, "name").value_or(QString()) : saved;
}

// Owners count here too, so both roles get the same badge in the member list.
bool runsRole(const Json& member) {
  const QString role = text(member, "role").value_or(QString());
  return role == u"owner" || role == u"admin";
}

QLabel* mutedText(const QString& words, QWidget* parent = nullptr) {
  auto* label = new QLabel(words, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(zvFont(13));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::muted().name(QColor::HexArgb)));
  return label;
}

// A tick row of the add-members window: avatar, name, and a check box at the end.
class TickRow : public ZvPressable {
 public:
  // The base gets an empty action: a tap only flips the checked state, and whoever needs the tick
  // listens to toggled. The name is stored with setText because paintEvent reads it back through
  // text().
  TickRow(AvatarInfo info, const QString& name, QWidget* parent) : ZvPressable({}, parent), info_(std::move(info)) {
    setText(name);
    setAccessibleName(name);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(50);
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
  }
  QSize sizeHint() const override { return {300, 50}; }

 protected:
  // Nothing is painted by the base class, so hover and checked state have to be drawn here to be
  // seen. The avatar gets a null image, as this row does no picture lookup.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) p.fillRect(rect(), Zv::hover());
    paintAvatar(p, QPointF(8, (height() - info_.size) / 2), info_, QImage());
    // The name runs from behind the avatar to 44 pixels before the right edge. With a 36 pixel
    // avatar in a 300 pixel row it starts at 8 + 36 + 12 = 56 and has 200 pixels, ending at 256;
    // the box starts at 268, which leaves a gap of 12.
    const int textLeft = 8 + int(info_.size) + 12;
    p.setPen(Zv::text());
    p.setFont(zvFont(14.5));
    p.drawText(QRectF(textLeft, 0, width() - textLeft - 44, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, width() - textLeft - 44));
    const QRectF box(width() - 32, height() / 2.0 - 10, 20, 20);
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    if (isChecked()) {
      p.fillPath(shape, Zv::gold());
      paintIcon(p, box, icons::check, 12, Zv::onBrand());
    } else {
      p.setPen(QPen(Zv::dim(), 1.6));
      p.drawPath(shape);
    }
  }

 private:
  AvatarInfo info_;
};

// A small pill button of the invite card.
ZvWindowButton* inviteButton(const QString& label, ZvWindowButton::Kind kind, const char* name, Action action,
                             QWidget* parent) {
  auto* button = new ZvWindowButton(label, std::move(action), kind, {}, parent);
  button->setObjectName(name);
  return button;
}

// This and the three functions below are coroutines that take their arguments by value, so the
// coroutine frame owns them while it waits. The lambdas given to _busy only call them; a lambda
// that was itself a coroutine would lose its captures once the lambda object was destroyed.
QCoro::Task<> runInvite(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString action) {
  co_await core->invite(std::move(thread), std::move(action));
}
QCoro::Task<> runSetAdmin(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString userId, bool admin) {
  co_await core->setAdmin(std::move(thread), std::move(userId), admin);
}
QCoro::Task<> runRemove(std::shared_ptr<ChatCore> core, ThreadPtr thread, QString userId) {
  co_await core->removeMember(std::move(thread), std::move(userId));
}
QCoro::Task<> runAdd(std::shared_ptr<ChatCore> core, ThreadPtr thread, std::vector<ThreadPtr> chats, bool history) {
  co_await core->addMembers(std::move(thread), std::move(chats), history);
}

}  // namespace

// Lower ranks come first in the list: the user 0, the owner 1, admins 2, everyone else 3. The user
// is tested before the role, so an owner looking at their own group gets 0, not 1. With an empty
// myId nobody is taken for the user.
int memberRank(const Json& member, const QString& myId) {
  if (!member.is_object()) return 3;
  if (!myId.isEmpty() && memberId(member) == myId) return 0;
  const QString role = text(member, "role").value_or(QString());
  return role == u"owner" ? 1 : role == u"admin" ? 2 : 3;
}

// Sorts pointers into the thread's member list and copies the entries only at the end, so each
// Json is copied once. Entries that are not objects are dropped, so the result can be shorter than
// members().
std::vector<Json> rankedMembers(const ChatThread& thread, const QString& myId) {
  std::vector<std::pair<int, const Json*>> ranked;
  const Json& members = thread.members();
  ranked.reserve(members.size());
  for (const Json& member : members)
    if (member.is_object()) ranked.emplace_back(memberRank(member, myId), &member);
  // The sort must be stable to keep the thread's order within a rank: Ann (member), Ben (admin),
  // the user, Cy (member) become the user, Ben, Ann, Cy.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Json> out;
  out.reserve(ranked.size());
  for (const auto& [rank, member] : ranked) out.push_back(*member);
  return out;
}

// The user's own entry reads "You" in place of a name; the menu and the avatar use memberName
// instead.
QString memberLabel(const Json& member, const QString& myId) {
  if (!myId.isEmpty() && memberId(member) == myId) return zv::tr("You", "Wewe");
  return memberName(member);
}

// Gives an empty string when the thread has no invite code, which _invite takes as "no link yet".
// For a channel with id 7 and code abc the result is the API base followed by
// /chat/dashboard?follow=7&code=abc; other types leave the form to the engine.
QString inviteLinkOf(const ChatCore& core, const ChatThread& thread) {
  const std::optional<QString> code = text(thread.data(), "invite_code");
  if (!code || code->isEmpty()) return {};
  if (thread.type() == u"channel")
    return core.api().base() + QStringLiteral("/chat/dashboard?follow=") + thread.id() + QStringLiteral("&code=") + *code;
  return core.inviteLink(thread, *code);
}

// ---- the member list ----

MemberList::MemberList(std::shared_ptr<ChatCore> core, std::vector<Json> members, std::function<void(Json)> onTap,
                       QWidget* parent)
    : TapRows(kRowHeight, false, parent), core_(std::move(core)), members_(std::move(members)),
      onTap_(std::move(onTap)) {
  setObjectName("zvMemberList");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Reserves kRowHeight for each row count() reports, so a layout cannot squeeze the list and cut
  // off its last rows.
  setMinimumHeight(count() * kRowHeight);
  setMouseTracking(true);
}

// Gives the labels in row order, as they are before paintRow puts them on one line and shortens
// them.
QStringList MemberList::labels() const {
  QStringList out;
  for (const Json& member : members_) out << memberLabel(member, core_->userId());
  return out;
}

// Looks the member up by id. The user's own id does nothing, so nobody opens a menu on themselves,
// and an unknown id is ignored. The return ends the loop at the first match, so a repeated id
// still calls onTap_ once.
void MemberList::tapMember(const QString& id) {
  for (const Json& member : members_)
    if (memberId(member) == id && id != core_->userId() && onTap_) return onTap_(member);
}

void MemberList::paintRow(QPainter& p, int index, const QRect& box) {
  const Json& member = members_[size_t(index)];
  const int top = box.top();
  const QFont nameFont = zvFont(14.5);
  const QFont badgeFont = zvFont(11, QFont::Bold);
  AvatarInfo info;
  info.id = memberId(member);
  info.name = memberName(member);
  info.address = text(member, "avatar_url");
  info.api = core_->apiHandle();
  info.size = 38;
  // The picture is asked for in device pixels: at a ratio of 2 that is 76, drawn into the 38 pixel
  // circle.
  const QImage picture = AvatarPictures::instance().lookup(info, 38 * int(devicePixelRatioF())).picture;
  paintAvatar(p, QPointF(14, top + (kRowHeight - 38) / 2.0), info, picture);
  // This is the right limit for the name. The badge is placed first and moves it left: in a 360
  // pixel row it starts at 346, and a badge text 40 wide makes a pill of 56, so the limit drops by
  // 66 to 280.
  int right = width() - 14;
  if (runsRole(member)) {
    p.setFont(badgeFont);
    const QString badge = zv::tr("Admin", "Msimamizi");
    const int w = QFontMetrics(badgeFont).horizontalAdvance(badge) + 16;
    const QRectF pill(right - w, top + (kRowHeight - 22) / 2.0, w, 22);
    QPainterPath shape;
    shape.addRoundedRect(pill, 11, 11);
    p.fillPath(shape, Zv::active());
    p.setPen(Zv::gold());
    p.drawText(pill, Qt::AlignCenter, badge);
    right -= w + 10;
  }
  p.setFont(nameFont);
  p.setPen(Zv::text());
  // The name starts at 64. With the limit at 280 it gets 216 pixels; in a very narrow row the
  // difference could turn negative, hence the clamp to 0 below.
  const int left = 14 + 38 + 12;
  p.drawText(QRect(left, top, std::max(0, right - left), kRowHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QFontMetrics(nameFont).elidedText(oneLine(memberLabel(member, core_->userId())), Qt::ElideRight,
                                               std::max(0, right - left)));
}

// Goes through tapMember rather than calling onTap_ directly, so the rule about the user's own row
// holds for real taps too.
void MemberList::tapRow(int index) { tapMember(memberId(members_[size_t(index)])); }

// ---- the cards ----

QWidget* _members(ContactInfoScreen& page) {
  // A channel admin gets a single row leading to the followers screen, and a group gets the full
  // list.
  const ThreadPtr& thread = page.thread();
  const std::shared_ptr<ChatCore>& core = page.core();
  // The row callbacks run long after this function returns, possibly when the page is already
  // deleted; the QPointer is null by then, where a captured reference would dangle.
  QPointer<ContactInfoScreen> self(&page);
  if (thread->type() == u"channel" && thread->isAdmin()) {
    // The stored member_count is preferred, and 0 is a valid value. When it is missing or negative
    // the length of the member list is shown: a count of -1 with 12 listed members gives 12.
    qint64 n = 0;
    if (const std::optional<qint64> count = wholeNumber(thread->data(), "member_count"); count && *count >= 0)
      n = *count;
    else
      n = qint64(thread->members().size());
    QWidget* row = page._row(icons::users, zv::tr("Followers", "Wafuasi"), [self] {
      if (!self) return;
      // A page inside a navigator pushes the followers screen there; a page without one opens it
      // as a sub screen.
      auto* screen = new ChannelFollowersScreen(self->core(), self->thread());
      if (Navigator* nav = Navigator::of(self))
        launch(nav->push(screen));
      else
        launch(openSubScreen(self, screen));
    });
    row->setObjectName("zvFollowersRow");
    return page._section(zv::tr("Followers", "Wafuasi"), {row}, QString::number(n));
  }
  // Direct chats end here, and so do channels the user does not administer: their followers are
  // not shown.
  if (thread->type() != u"group") return nullptr;
  QList<QWidget*> rows;
  if (thread->isAdmin()) {
    auto* add = new SettingsTextButton(kMemberAdd, zv::tr("Add members", "Ongeza wanachama"), Zv::gold(), [self] {
      if (self) launch(_addMembers(self));
    });
    add->setObjectName("zvAddMembers");
    rows << add;
  }
  std::vector<Json> members = rankedMembers(*thread, core->userId());
  // Read before the vector is moved into MemberList, which would leave nothing reliable to count.
  // It counts the rows really shown, without the entries rankedMembers dropped.
  const int n = int(members.size());
  rows << new MemberList(core, std::move(members), [self](Json member) {
    if (self) launch(_memberMenu(self, std::move(member)));
  });
  return page._section(zv::tr("Members", "Wanachama"), rows, QString::number(n));
}

// Takes the page pointer and the member by value because the coroutine outlives the tap that
// started it. Name, id and role are a snapshot from that moment; a redraw while the menu is open
// does not change them.
QCoro::Task<> _memberMenu(QPointer<ContactInfoScreen> page, Json member) {
  if (!page) co_return;
  const ThreadPtr thread = page->thread();
  const std::shared_ptr<ChatCore> core = page->core();
  const QString name = memberName(member);
  const QString id = memberId(member);
  const QString role = text(member, "role").value_or(QString());
  // Looks for an existing direct chat with this person. Without one directId stays empty and the
  // menu offers no message entry, as this menu does not start new chats.
  QString directId;
  for (const ThreadPtr& chat : core->list()) {
    const Json* other = chat->other();
    if (!id.isEmpty() && chat->type() == u"direct" && other && valueText(*other, "id") == id) {
      directId = chat->id();
      break;
    }
  }
  QList<ZvAction> actions;
  if (!directId.isEmpty())
    actions << ZvAction{QStringLiteral("chat"), icons::reply, zv::tr("Message " + name, "Mtumie " + name + " ujumbe")};
  // Admins may manage other admins, but nobody can demote or remove the owner from here. Without
  // these rights and without a direct chat the action list stays empty and the menu is given just
  // the name header.
  const bool manage = thread->isAdmin() && role != u"owner";
  if (manage) {
    // One action serves both directions; the label follows the current role, and the value to send
    // is worked out from the same role after the choice.
    actions << ZvAction{QStringLiteral("admin"), icons::user,
                        role == u"admin" ? zv::tr("Dismiss as admin", "Ondoa usimamizi")
                                         : zv::tr("Make group admin", "Mfanye msimamizi")};
    actions << ZvAction{QStringLiteral("remove"), icons::trash, zv::tr("Remove from group", "Mtoe kwenye group"), true};
  }
  auto* header = new QLabel(name);
  // Names are free text. Without this QLabel would guess the format and could render a name that
  // looks like markup instead of showing it as typed.
  header->setTextFormat(Qt::PlainText);
  header->setObjectName("zvMemberMenuName");
  header->setFont(zvFont(15, QFont::Bold));
  header->setContentsMargins(16, 10, 16, 6);
  ZvActionsOptions options;
  options.header = header;
  const std::optional<QString> chosen = co_await showZvActions(page, actions, options);
  // Three ways to end up with nothing to do: the page was deleted during the wait, it is finished
  // but not yet deleted, or the menu was dismissed.
  if (!page || page->isFinished() || !chosen) co_return;
  if (*chosen == u"chat") {
    // Closes the page with the chat's id, which openContactInfo hands to its caller as the
    // conversation to open.
    page->finish(directId);
  } else if (*chosen == u"admin") {
    // The new state is the opposite of the old: an admin gives false, a plain member gives true.
    const bool admin = role != u"admin" && role != u"owner";
    const std::function<QCoro::Task<>()> operation = [core, thread, id, admin] { return runSetAdmin(core, thread, id, admin); };
    QCoro::Task<> running = page->_busy(operation);
    co_await std::move(running);
  } else if (*chosen == u"remove") {
    const bool sure = co_await zvConfirm(page, icons::trash, trTitle("Remove " + name + "?", "Mtoe " + name + "?"),
                                         zv::tr("They will stop getting this group's messages.",
                                                "Hatapata tena jumbe za group hili."),
                                         zv::tr("Remove", "Toa"));
    // The confirmation was a second wait, so the earlier test of the page no longer counts and
    // must be repeated before _busy is called.
    if (!sure || !page || page->isFinished()) co_return;
    const std::function<QCoro::Task<>()> operation = [core, thread, id] { return runRemove(core, thread, id); };
    QCoro::Task<> running = page->_busy(operation);
    co_await std::move(running);
  }
}

// Offers the people the user has direct chats with, lets them be ticked in a window, and adds the
// ticked ones in one engine call after the window has closed.
QCoro::Task<> _addMembers(QPointer<ContactInfoScreen> page) {
  if (!page) co_return;
  const ThreadPtr thread = page->thread();
  const std::shared_ptr<ChatCore> core = page->core();
  QSet<QString> present;
  for (const Json& member : thread->members())
    if (member.is_object()) present.insert(memberId(member));
  std::vector<ThreadPtr> candidates;
  for (const ThreadPtr& chat : core->list()) {
    const Json* other = chat->other();
    // A candidate is a direct, unofficial chat with a known person who is not yet in the group.
    // With members 5 and 6 and direct chats with 5 and 8, only 8 is offered.
    if (chat->type() != u"direct" || chat->official() || !other || !other->is_object()) continue;
    const QString otherId = valueText(*other, "id").value_or(QString());
    if (otherId.isEmpty() || present.contains(otherId)) continue;
    candidates.push_back(chat);
  }
  auto* body = new QWidget;
  auto* column = flushColumn(body, 8);
  // Shared between the row callbacks, which write it, and this coroutine, which reads it after the
  // wait. It keeps the order in which people were ticked.
  auto chosen = std::make_shared<std::vector<ThreadPtr>>();
  auto withHistory = std::make_shared<bool>(false);  // the window's widgets are gone once it closes
  // No confirm button is made in this case, so nothing here closes the window with true and the
  // coroutine stops at the result test.
  if (candidates.empty()) {
    auto* none = mutedText(zv::tr("Everyone you chat with is already in this group",
                                  "Kila unayechati naye tayari yuko kwenye group hili"),
                           body);
    none->setObjectName("zvAddNone");
    column->addWidget(none);
  } else {
    auto* scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* rows = flushColumn(list);
    // Created before the rows because their callbacks switch it on and off; it gets its parent and
    // its place below them later. It starts disabled as nobody is ticked yet.
    auto* add = new BrandButton(zv::tr("Add", "Ongeza"));
    add->setObjectName("zvAddConfirm");
    add->setEnabled(false);
    QPointer<BrandButton> addButton(add);
    for (const ThreadPtr& chat : candidates) {
      AvatarInfo info;
      info.id = chat->id();
      info.name = chat->name();
      info.address = text(*chat->other(), "avatar_url");
      info.api = core->apiHandle();
      info.size = 36;
      auto* row = new TickRow(info, chat->name(), list);
      row->setObjectName("zvAddCandidate");
      row->setProperty("conversationId", chat->id());
      // Looking the chat up first keeps it in the list at most once. The button follows the list:
      // after two ticks and one untick it is still enabled, after the second untick it is not.
      QObject::connect(row, &QAbstractButton::toggled, row, [chosen, chat, addButton](bool on) {
        auto at = std::find(chosen->begin(), chosen->end(), chat);
        if (on && at == chosen->end()) chosen->push_back(chat);
        if (!on && at != chosen->end()) chosen->erase(at);
        if (addButton) addButton->setEnabled(!chosen->empty());
      });
      rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // Room for up to five rows of 50 pixels, the height of a TickRow: three candidates reserve
    // 150, eight reserve 250 and the others are reached by scrolling.
    scroll->setMinimumHeight(std::min(int(candidates.size()), 5) * 50);
    column->addWidget(scroll, 1);
    auto* switchRow = new QHBoxLayout;
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* title = new QLabel(zv::tr("Share the last month of messages", "Shiriki jumbe za mwezi uliopita"), body);
    title->setFont(zvFont(14, QFont::DemiBold));
    title->setWordWrap(true);
    words->addWidget(title);
    words->addWidget(mutedText(zv::tr("They also see the messages of the last 30 days. If off, they see messages from now on.",
                                      "Wataona pia jumbe za siku 30 zilizopita. Ikizimwa, wataona jumbe kuanzia sasa tu."),
                               body));
    switchRow->addLayout(words, 1);
    // Starts off, matching the false in withHistory; toggled fires only on a change, so the two
    // starting values have to agree.
    auto* history = new SettingsSwitch(false, body);
    history->setObjectName("zvShareHistory");
    QObject::connect(history, &QAbstractButton::toggled, history, [withHistory](bool on) { *withHistory = on; });
    switchRow->addWidget(history, 0, Qt::AlignVCenter);
    column->addLayout(switchRow);
    add->setParent(body);
    QPointer<QWidget> inside(body);
    // Closing with true is what marks the window as confirmed; the test after the wait accepts no
    // other result.
    add->setAction([inside] {
      if (inside) closeZvWindow(inside, true);
    });
    column->addWidget(add);
  }
  const QVariant result =
      co_await showZvWindow(page, trTitle("Add members", "Ongeza wanachama"), kMemberAdd, Zv::avatar(1), body);
  if (!page || page->isFinished() || result != QVariant(true) || chosen->empty()) co_return;
  const bool history = *withHistory;
  std::vector<ThreadPtr> picked = *chosen;
  // Named first: a capturing lambda made inside a co_await has its captures destroyed twice.
  const std::function<QCoro::Task<>()> operation = [core, thread, picked, history] {
    return runAdd(core, thread, picked, history);
  };
  QCoro::Task<> running = page->_busy(operation);
  co_await std::move(running);
}

QWidget* _invite(ContactInfoScreen& page) {
  // Group admins and channel owners get this card. A channel admin who is not the owner does not,
  // unlike the followers card, which any channel admin sees.
  const ThreadPtr& thread = page.thread();
  const bool group = thread->type() == u"group";
  if (!(group && thread->isAdmin()) && !(thread->type() == u"channel" && thread->isOwner())) return nullptr;
  const std::shared_ptr<ChatCore>& core = page.core();
  const QString link = inviteLinkOf(*core, *thread);
  QPointer<ContactInfoScreen> self(&page);
  // Makes a tap handler for one invite action: "make", "new" or "off". Engine and thread are
  // fetched from the page at the tap and captured by value, so the operation does not depend on
  // the page to hold them. The redraw by _busy then builds this card again from the changed code.
  auto run = [self](QString action) {
    return [self, action] {
      if (!self) return;
      std::shared_ptr<ChatCore> core = self->core();
      ThreadPtr thread = self->thread();
      launch(self->_busy([core, thread, action] { return runInvite(core, thread, action); }));
    };
  };
  QList<QWidget*> parts;
  // Without a link a group admin can create one here, while a channel owner just reads that there
  // is none.
  if (link.isEmpty()) {
    if (group) {
      auto* create = new SettingsTextButton(kInviteLinkIcon, zv::tr("Create invite link", "Tengeneza link ya mwaliko"), Zv::gold(),
                                            run(QStringLiteral("make")));
      create->setObjectName("zvCreateInvite");
      parts << create;
      auto* note = mutedText(zv::tr("People can join with a link, without being added",
                                    "Watu wanaweza kujiunga kwa link, bila kuongezwa"));
      note->setContentsMargins(14, 0, 14, 10);
      parts << note;
    } else {
      auto* none = mutedText(zv::tr("No invite link yet.", "Bado hakuna link ya mwaliko."));
      none->setObjectName("zvNoInvite");
      none->setContentsMargins(14, 0, 14, 12);
      parts << none;
    }
    return page._section(zv::tr("Invite link", "Link ya mwaliko"), parts);
  }
  auto* box = new QLabel(link);
  box->setObjectName("zvInviteLink");
  box->setTextFormat(Qt::PlainText);
  box->setWordWrap(true);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setFont(zvFont(13));
  box->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 10px;")
                         .arg(Zv::surface2().name(QColor::HexArgb), Zv::text().name(QColor::HexArgb)));
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(14, 0, 14, 12);
  column->setSpacing(8);
  box->setParent(holder);
  column->addWidget(box);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(inviteButton(zv::tr("Copy", "Kopi"), ZvWindowButton::Kind::Plain, "zvCopyInvite", [self, link] {
    // Copying needs only the captured link, so it works without the page; the notice does need it.
    // The link is the one this card was drawn with.
    QGuiApplication::clipboard()->setText(link);
    if (self) self->_say(zv::tr("Link copied", "Link imekopiwa"));
  }, holder));
  // Replacing the link or turning it off is offered for groups alone; a channel's card has just
  // the copy button.
  if (group) {
    buttons->addWidget(inviteButton(zv::tr("New link", "Link mpya"), ZvWindowButton::Kind::Plain, "zvNewInvite",
                                    run(QStringLiteral("new")), holder));
    buttons->addWidget(inviteButton(zv::tr("Turn off", "Zima"), ZvWindowButton::Kind::Danger, "zvInviteOff",
                                    run(QStringLiteral("off")), holder));
  }
  column->addLayout(buttons);
  if (group) {
    auto* warning = mutedText(zv::tr("Anyone with this link can join. Share it only with people you trust.",
                                     "Yeyote mwenye link hii anaweza kujiunga. Itume kwa watu unaowaamini tu."),
                              holder);
    warning->setObjectName("zvInviteWarning");
    column->addWidget(warning);
  }
  return page._section(zv::tr("Invite link", "Link ya mwaliko"), {holder});
}

}  // namespace zv
