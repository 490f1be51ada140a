/*
 * Draws the page of one community from a single fetched record and runs the actions started from
 * it. _load fetches the record, _redraw throws the body away and builds it again from record_ and
 * opening_, and taps on the rows start coroutines. Most of those post or show another screen and
 * then go through _load, so the page changes by reading the server's answer again and not by
 * editing record_. Opening a chat, leaving, or coming back from a delete closes the page instead.
 * The page can be closed while a coroutine waits, so a QPointer to it is tested after a wait
 * before its members are used.
 */
#include "ui/community/jumuiya_home.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "community/jumuiya.h"
#include "community/jumuiya_people.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "ui/community/events_screens.h"
#include "ui/community/jumuiya_edit.h"
#include "ui/community/jumuiya_meetings.h"
#include "ui/community/jumuiya_members.h"
#include "ui/community/jumuiya_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/link_screens.h"
#include "ui/money/michango_page_screens.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kHomeBullhorn{0xf0a1};
constexpr ZvIcon kHomeUsers{0xf0c0};
constexpr ZvIcon kHomeTower{0xf519};
constexpr ZvIcon kHomeXmark{0xf00d};
constexpr ZvIcon kHomePlus{0x2b};
constexpr ZvIcon kHomeClipboard{0xf46d};
constexpr ZvIcon kHomeCalendar{0xf073};
constexpr ZvIcon kHomeHeartHand{0xf4be};
constexpr ZvIcon kHomeCopy{0xf0c5};
constexpr ZvIcon kHomeRotate{0xf2f1};
constexpr ZvIcon kHomeUsersGear{0xf509};
constexpr ZvIcon kHomePen{0xf304};
constexpr ZvIcon kHomeSignOut{0xf2f5};

// A bold gold word that acts when tapped.
class HomeTextButton : public ZvPressable {
 public:
  // The label doubles as the accessible name, since the text is painted by hand. The fixed size
  // policy keeps a layout from stretching the button past sizeHint, so the hover fill stays close
  // to the word.
  HomeTextButton(QString label, Action action) : ZvPressable(std::move(action)) {
    setText(std::move(label));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // Measured with the same bold 14 font that paintEvent draws with, plus 10 pixels on either side.
  // Change both together, or the centred word may be cut off.
  QSize sizeHint() const override {
    return {QFontMetrics(zvFont(14, QFont::Bold)).horizontalAdvance(text()) + 20, 34};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (underMouse() || isDown()) p.fillRect(rect(), Zv::hover());
    p.setFont(zvFont(14, QFont::Bold));
    p.setPen(Zv::gold());
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// Shared by jumuiyaThread, for a conversation that is not found, and by _open, for failures that
// carry no text for the user.
QString cannotOpen() { return zv::tr("This chat could not be opened.", "Chat hii haikuweza kufunguliwa."); }

}  // namespace

// Both the invite box and _copy build the link here, so the text shown and the text copied agree.
QString jumuiyaLink(const ChatCore& core, const QString& code) {
  return core.api().base() + QStringLiteral("/chat/dashboard?jumuiya=") + code;
}

// The core is taken by value so that it stays alive through the waits, even when the screen that
// asked is gone.
QCoro::Task<ThreadPtr> jumuiyaThread(std::shared_ptr<ChatCore> core, QString conversationId) {
  co_await core->check();
  if (!core->thread(conversationId)) co_await core->load();
  ThreadPtr thread = core->thread(conversationId);
  // Thrown as an ApiException so that _open shows this text through the same handler as a server
  // refusal. A returned thread is therefore never null.
  if (!thread) throw ApiException(cannotOpen(), 0);
  co_return thread;
}

ZvPage* makeJumuiyaMeetings(std::shared_ptr<ChatCore> core, const Json& community) {
  return new JumuiyaMeetingsScreen(std::move(core), community);
}

// The first _redraw runs before anything has arrived and shows the loading state; _load replaces
// it later. _scrollPage has to come before both, because it gives body_ and title_, which _redraw
// writes to at once.
JumuiyaHomeScreen::JumuiyaHomeScreen(std::shared_ptr<ChatCore> core, QString id, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), id_(std::move(id)) {
  setObjectName("zvJumuiyaHomeScreen");
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  QPointer<JumuiyaHomeScreen> self(this);
  body_ = jumuiya::_scrollPage(this, title_, [self] {
    if (self && self->record_) launch(self->_load());
  }, QMargins(16, 4, 16, 24), 4);
  _redraw();
  launch(_load());
}

void JumuiyaHomeScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    // F5 is consumed either way, but it reloads only when a record is already on the page, the
    // same condition the refresh action above uses.
    if (record_) launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

// A failed reload leaves the earlier record_ in place, so the page keeps its content. error_ is
// drawn only while there is no record at all.
QCoro::Task<> JumuiyaHomeScreen::_load() {
  QPointer<JumuiyaHomeScreen> self(this);
  // A copy held by the coroutine itself: the request may still be running after the screen and its
  // core_ are gone.
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["id"] = id_.toStdString();
  // Counts loads that were started, whether they succeed or not.
  ++loads_;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_home"), body);
    if (!self || self->isFinished()) co_return;
    // An answer that is not an object becomes an empty one. record_ then has a value, the page
    // leaves its loading state, and the code below can rely on looking up members in an object.
    self->record_ = reply.is_object() ? reply : Json::object();
    self->error_.clear();
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  self->_redraw();
}

// The id goes back in the JSON type the record used: a record with the number 12 sends 12, not
// "12". Without a record, or with a null id, the text the page was opened with is sent.
Json JumuiyaHomeScreen::_communityId() const {
  const Json id = record_ ? memberOrNull(*record_, "id") : Json();
  return id.is_null() ? Json(id_.toStdString()) : id;
}

// Everything below the title bar is made anew on each call, so no row may be remembered between
// calls. The handlers capture ids and entries by value, because record_ can be replaced by a
// reload while a row still waits for its tap.
void JumuiyaHomeScreen::_redraw() {
  clearLayout(body_);
  QWidget* content = body_->parentWidget();
  // The refresh control belongs to the page frame and not to body_, so it survives clearLayout and
  // is looked up by its object name. It stays hidden until there is something to refresh.
  if (QWidget* refresh = findChild<QWidget*>(QStringLiteral("zvJumuiyaRefresh"))) refresh->setVisible(record_.has_value());
  if (!record_) {
    title_->setText(zv::tr("Communities", "Jumuiya"));
    body_->addWidget(jumuiya::_loading(error_, content), 1);
    return;
  }
  const Json& record = *record_;
  const QString role = jumuiya::_s(member(record, "role"));
  const bool manages = jumuiyaManages(role);
  const QString name = jumuiya::_s(member(record, "name"));
  // The room for the name is the page width less 140 pixels, but at least 120. A page 400 wide
  // gives 260; one 200 wide would give 60 and gets 120.
  title_->setText(QFontMetrics(title_->font()).elidedText(name, Qt::ElideRight, std::max(120, width() - 140)));
  QPointer<JumuiyaHomeScreen> self(this);

  // Header.
  const auto [kindIcon, kindLabel] = jumuiyaKindOf(member(record, "kind"));
  auto* header = new QWidget(content);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(4, 12, 4, 8);
  headerRow->setSpacing(14);
  headerRow->addWidget(jumuiya::_tile(kindIcon, &jumuiya::violet(), 52, 16, 22, header), 0, Qt::AlignVCenter);
  auto* headerTexts = new QVBoxLayout;
  headerTexts->setSpacing(2);
  QLabel* nameLabel = zvTextLabel(name, zvFont(20, QFont::ExtraBold), Zv::text(), header);
  nameLabel->setObjectName("zvJumuiyaHomeName");
  headerTexts->addWidget(nameLabel);
  QLabel* note = zvTextLabel(kindLabel + QStringLiteral(" · ") + jumuiyaPeople(jumuiya::_i(member(record, "people"))),
                             zvFont(13), Zv::muted(), header);
  note->setObjectName("zvJumuiyaHomeNote");
  headerTexts->addWidget(note);
  headerRow->addLayout(headerTexts, 1);
  body_->addWidget(header);

  const QString description = jumuiya::_s(member(record, "description"));
  if (!description.isEmpty()) {
    QLabel* words = zvTextLabel(description, zvFont(14.5), Zv::text(), content);
    words->setObjectName("zvJumuiyaHomeDescription");
    body_->addWidget(words);
  }

  // Announcements.
  const Json* announce = member(record, "announce");
  if (announce && !announce->is_null()) {
    const QString channel = jumuiya::_s(announce);
    // The last argument marks the row while its chat is being opened. The test for an empty
    // opening_ is needed because an empty channel id would otherwise equal the idle opening_ and
    // mark the row for no reason.
    QWidget* row = jumuiya::_chatRow(kHomeBullhorn, zv::tr("Announcements", "Matangazo"),
                            manages ? zv::tr("You can post here", "Unaweza kuandika hapa")
                                    : zv::tr("From the leaders", "Kutoka kwa viongozi"),
                            [self, channel] {
                              // No entry is passed, so _open skips the join request and goes
                              // straight to finding the conversation.
                              if (self) launch(self->_open(channel, std::nullopt));
                            },
                            content, {}, !opening_.isEmpty() && opening_ == channel);
    row->setObjectName("zvJumuiyaAnnounce");
    row->setProperty("chatId", channel);
    body_->addWidget(row);
  }

  // Attached groups and channels.
  body_->addWidget(jumuiya::_head(zv::tr("Groups and channels", "Group na channel"), content));
  const Json chats = jumuiya::_l(member(record, "chats"));
  if (chats.empty()) {
    QLabel* none = jumuiya::_hint(zv::tr("None yet.", "Bado hakuna."), content);
    none->setObjectName("zvJumuiyaNoChats");
    body_->addWidget(none);
  }
  for (const Json& chat : chats) {
    const QString chatId = jumuiya::_s(member(chat, "id"));
    const bool group = jumuiya::_s(member(chat, "kind")) == u"group";
    std::vector<QWidget*> actions;
    // The Join button and a tap on the row itself call _open with the same entry, so both join
    // first when the user is not in. The button only makes that visible.
    if (!isTrue(chat, "in")) {
      auto* join = new HomeTextButton(zv::tr("Join", "Jiunge"), [self, chatId, chat] {
        if (self) launch(self->_open(chatId, chat));
      });
      join->setObjectName("zvJumuiyaChatJoin");
      actions.push_back(join);
    }
    if (manages) {
      auto* remove = new ToolButton(kHomeXmark, zv::tr("Remove", "Ondoa"), [self, chatId] {
        // The record is tested at the time of the tap because _communityId prefers the id found in
        // it. After the post, _act reloads, and that is what takes the row off the page.
        if (!self || !self->record_) return;
        Json body = Json::object();
        body["id"] = self->_communityId();
        body["conv"] = chatId.toStdString();
        launch(self->_act(QStringLiteral("jumuiya_detach"), std::move(body)));
      }, 14, Zv::muted());
      remove->setObjectName("zvJumuiyaChatRemove");
      actions.push_back(remove);
    }
    QWidget* row = jumuiya::_chatRow(group ? kHomeUsers : kHomeTower, jumuiya::_s(member(chat, "title")),
                            jumuiyaPeople(jumuiya::_i(member(chat, "people"))),
                            [self, chatId, chat] {
                              if (self) launch(self->_open(chatId, chat));
                            },
                            content, std::move(actions), !opening_.isEmpty() && opening_ == chatId);
    row->setObjectName("zvJumuiyaChat");
    row->setProperty("chatId", chatId);
    body_->addWidget(row);
  }

  // Adds one action row under a fixed object name. Capturing this is fine here because push is
  // called only while _redraw runs; the handlers passed in outlive it and must use self. With
  // danger set, the icon gets no violet colour and the row is drawn as a dangerous one.
  const auto push = [self, this](const char* name, ZvIcon icon, const QString& title, const QString& subtitle,
                                  std::function<void()> onTap, bool danger = false) {
    QWidget* row = jumuiya::_row(jumuiya::_icon(icon, danger ? nullptr : &jumuiya::violet(), nullptr), title, subtitle,
                                 std::move(onTap), body_->parentWidget(), danger);
    row->setObjectName(QString::fromLatin1(name));
    body_->addWidget(row);
  };
  if (manages) {
    push("zvJumuiyaAttach", kHomePlus, zv::tr("Add a group or channel", "Ongeza group au channel"), QString(), [self] {
      // The true means that the page reloads only when the attach screen closes with true; backing
      // out of it costs no request.
      if (self && self->record_) launch(self->_push(new JumuiyaAttachScreen(self->core_, *self->record_), true));
    });
    push("zvJumuiyaAttendance", kHomeClipboard, zv::tr("Attendance", "Mahudhurio"), QString(), [self] {
      // Here the page reloads whatever the attendance screen closes with.
      if (self && self->record_) launch(self->_push(makeJumuiyaMeetings(self->core_, *self->record_), false));
    });
  } else if (const qint64 meetings = jumuiya::_i(member(record, "meetings")); meetings > 0) {
    // Members who do not manage get their own tally instead of the attendance row: 3 attended out
    // of 5 reads "You attended 3 of 5". With no meetings the line is left out, so "0 of 0" is not
    // shown.
    const QString a = QString::number(jumuiya::_i(member(record, "attended"))), m = QString::number(meetings);
    QLabel* attended = jumuiya::_hint(zv::tr("You attended " + a + " of " + m, "Umehudhuria " + a + " kati ya " + m), content);
    attended->setObjectName("zvJumuiyaAttended");
    body_->addWidget(attended);
  }

  // Events and Michango.
  const Json events = jumuiya::_l(member(record, "events"));
  // Unlike the groups section, which says "None yet.", events and Michango leave out their heading
  // when the list is empty.
  if (!events.empty()) body_->addWidget(jumuiya::_head(zv::tr("Events", "Matukio"), content));
  for (const Json& event : events) {
    const QString eventId = jumuiya::_s(member(event, "id"));
    QWidget* row = jumuiya::_chatRow(kHomeCalendar, jumuiya::_s(member(event, "title")), jumuiyaWhen(member(event, "at")), [self, eventId] {
      if (self) launch(self->_event(eventId));
    }, content);
    row->setObjectName("zvJumuiyaEvent");
    body_->addWidget(row);
  }
  const Json michango = jumuiya::_l(member(record, "michango"));
  if (!michango.empty()) body_->addWidget(jumuiya::_head(QStringLiteral("Michango"), content));
  for (const Json& entry : michango) {
    const QString michangoId = jumuiya::_s(member(entry, "id"));
    const Json* target = member(entry, "target");
    // A missing or null target leaves the second line empty. A target of 0 is not null, so it
    // still goes through tsh and is shown as an amount.
    QWidget* row = jumuiya::_chatRow(kHomeHeartHand, jumuiya::_s(member(entry, "title")),
                            target && !target->is_null() ? tsh(jumuiya::_i(target)) : QString(), [self, michangoId] {
                              if (self) launch(self->_michango(michangoId));
                            }, content);
    row->setObjectName("zvJumuiyaMichango");
    body_->addWidget(row);
  }

  // Invitations and the managers' rows.
  if (manages) {
    body_->addWidget(jumuiya::_head(zv::tr("Invite people", "Alika watu"), content));
    const Json* code = member(record, "invite_code");
    // Without an invite code the link is empty, which also disables the copy button below.
    const QString link = code && !code->is_null() ? jumuiyaLink(*core_, jumuiya::_s(code)) : QString();
    auto* box = new QFrame(content);
    box->setObjectName("zvJumuiyaInviteBox");
    box->setStyleSheet(QStringLiteral("#zvJumuiyaInviteBox{border:1px solid %1;border-radius:12px;}").arg(Zv::border().name()));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 10, 10, 10);
    QLabel* linkLabel = zvTextLabel(link, zvFont(12.5), Zv::text(), box);
    linkLabel->setObjectName("zvJumuiyaInviteLink");
    linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Room for two lines of the link plus 4 pixels: a line spacing of 17 gives 38.
    linkLabel->setMaximumHeight(QFontMetrics(linkLabel->font()).lineSpacing() * 2 + 4);
    boxRow->addWidget(linkLabel, 1);
    auto* copy = new ZvCardButton(kHomeCopy, QStringLiteral("Copy"), Zv::gold(), [self] {
      if (self) self->_copy();
    }, box, true);
    copy->setObjectName("zvJumuiyaCopy");
    copy->setEnabled(!link.isEmpty());
    boxRow->addWidget(copy, 0, Qt::AlignVCenter);
    body_->addWidget(box);
    body_->addWidget(jumuiya::_hint(zv::tr("Anyone with this link can join. Send it in your existing WhatsApp or SMS group.",
                                  "Yeyote mwenye link hii anaweza kujiunga. Itume kwenye group lako la WhatsApp au kwa SMS."),
                           content));
    push("zvJumuiyaNewLink", kHomeRotate, zv::tr("Make a new link", "Tengeneza link mpya"),
         zv::tr("The old link stops working.", "Link ya zamani itaacha kufanya kazi."), [self] {
           if (!self || !self->record_) return;
           Json body = Json::object();
           body["id"] = self->_communityId();
           // The new code is not taken from the reply. _act reloads the record, and the redraw
           // puts the new link in the box.
           launch(self->_act(QStringLiteral("jumuiya_invite_new"), std::move(body)));
         });
    push("zvJumuiyaMembers", kHomeUsersGear, zv::tr("Members and leaders", "Wanachama na viongozi"), QString(), [self] {
      if (self && self->record_) launch(self->_push(new JumuiyaMembersScreen(self->core_, *self->record_), false));
    });
    push("zvJumuiyaEdit", kHomePen, zv::tr("Edit community", "Badilisha jumuiya"), QString(), [self] {
      if (self) launch(self->_edit());
    });
  }
  // An owner gets no leave row; the edit screen is where an owner can delete the community.
  if (role != u"owner") {
    push("zvJumuiyaLeave", kHomeSignOut, zv::tr("Leave this community", "Ondoka kwenye jumuiya hii"), QString(), [self] {
      if (self) launch(self->_leave());
    }, true);
  }
  body_->addStretch();
}

// Reads the code from the record at the time of the tap, so after a reload the current link is
// copied. With no record or no code the clipboard is left alone and nothing is said.
void JumuiyaHomeScreen::_copy() {
  if (!record_) return;
  const Json* code = member(*record_, "invite_code");
  if (!code || code->is_null()) return;
  QGuiApplication::clipboard()->setText(jumuiyaLink(*core_, jumuiya::_s(code)));
  _say(this, zv::tr("Copied", "Imekopiwa"));
}

// The id and entry are taken by value because the _redraw below replaces the very row whose
// handler passed them in.
QCoro::Task<> JumuiyaHomeScreen::_open(QString id, std::optional<Json> chat) {
  // opening_ is also the lock: while one chat is being opened, taps on this or another chat do
  // nothing. It is set before the first wait, so two quick taps cannot both get through.
  if (!opening_.isEmpty()) co_return;
  QPointer<JumuiyaHomeScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  opening_ = id;
  _redraw();
  std::optional<QString> failed;
  try {
    if (chat && !isTrue(*chat, "in")) {
      Json body = Json::object();
      body["conv"] = id.toStdString();
      body["invite_code"] = jumuiya::_s(member(*chat, "code")).toStdString();
      // A group is joined, while any other kind is followed; both requests carry the same body
      // with the entry's own code.
      const QString action = jumuiya::_s(member(*chat, "kind")) == u"group" ? QStringLiteral("group_join")
                                                                            : QStringLiteral("follow");
      co_await core->api().post(action, body);
    }
    const ThreadPtr thread = co_await jumuiyaThread(core, id);
    if (self && !self->isFinished()) {
      // On success the page closes and hands the thread to whoever opened it. If the page was
      // closed in the meantime, the thread is dropped and the test after the handlers ends the
      // coroutine; a join already made stays made.
      self->opening_.clear();
      self->finish(QVariant::fromValue(thread));
      co_return;
    }
  } catch (const ApiException& failure) {
    failed = failure.message();
  } catch (...) {
    failed = cannotOpen();
  }
  if (!self || self->isFinished()) co_return;
  if (failed) _say(self, *failed);
  self->opening_.clear();
  self->_redraw();
}

// When the post fails, the server's message is shown and there is no reload, so the page stays as
// it was.
QCoro::Task<> JumuiyaHomeScreen::_act(QString action, Json body) {
  QPointer<JumuiyaHomeScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  try {
    co_await core->api().post(action, body);
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self, failure.message());
    co_return;
  }
  if (self && !self->isFinished()) co_await self->_load();
}

QCoro::Task<> JumuiyaHomeScreen::_leave() {
  QPointer<JumuiyaHomeScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  if (!record_) co_return;
  Json body = Json::object();
  // Built before the question is asked, because this may no longer exist once the user has
  // answered.
  body["id"] = _communityId();
  const bool sure = co_await zvConfirm(
      this, kHomeSignOut, trTitle("Leave this community?", "Ondoka kwenye jumuiya hii?"),
      zv::tr("You leave its announcements channel. The groups you joined stay in your chats.",
             "Utatoka kwenye channel yake ya matangazo. Group ulizojiunga nazo zinabaki kwenye chats zako."),
      zv::tr("Leave", "Ondoka"), true);
  if (!sure || !self || self->isFinished()) co_return;
  try {
    co_await core->api().post(QStringLiteral("jumuiya_leave"), body);
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self, failure.message());
    co_return;
  }
  // Works on the core alone and runs before the page is tested, so the chats are synced after
  // leaving even if the user closed the page during the request.
  co_await _sync(core);
  if (!self || self->isFinished()) co_return;
  _say(self, zv::tr("You left the community", "Umeondoka kwenye jumuiya"));
  self->finish();
}

QCoro::Task<> JumuiyaHomeScreen::_edit() {
  QPointer<JumuiyaHomeScreen> self(this);
  if (!record_) co_return;
  const QVariant result = co_await openSubScreen(this, new JumuiyaEditScreen(core_, *record_));
  if (!self || self->isFinished()) co_return;
  // The edit screen closes with empty text after a delete. The type has to be tested as well:
  // closing without a result gives an invalid QVariant, whose toString() is also empty, and that
  // must not close this page. A save, or going back, ends in a reload.
  if (result.typeId() == QMetaType::QString && result.toString().isEmpty()) {
    self->finish();
    co_return;
  }
  co_await self->_load();
}

QCoro::Task<> JumuiyaHomeScreen::_push(ZvPage* page, bool onTrue) {
  QPointer<JumuiyaHomeScreen> self(this);
  const QVariant result = co_await openSubScreen(this, page);
  if (!self || self->isFinished()) co_return;
  // Only a real bool counts. toBool() alone would also turn a non-empty text result into true.
  if (onTrue && !(result.typeId() == QMetaType::Bool && result.toBool())) co_return;
  co_await self->_load();
}

// Reloads after the event screen closes, whatever was done there; _michango follows the same
// pattern.
QCoro::Task<> JumuiyaHomeScreen::_event(QString id) {
  QPointer<JumuiyaHomeScreen> self(this);
  co_await openEventScreen(this, core_, id, false);
  if (self && !self->isFinished()) co_await self->_load();
}

QCoro::Task<> JumuiyaHomeScreen::_michango(QString id) {
  QPointer<JumuiyaHomeScreen> self(this);
  co_await openMichangoScreen(this, core_, id);
  if (self && !self->isFinished()) co_await self->_load();
}

}  // namespace zv
