/*
 * Shows the user's communities, lets them start one or join one by invite link, and hands a chosen
 * chat back to whoever opened the pages. The list page draws from its last loaded summaries and
 * opens the home, edit and join pages as sub screens. A chat travels as a ThreadPtr inside the
 * QVariant a page finishes with: the list and join pages finish with it in turn, until
 * openJumuiya() or openJumuiyaLink() unwraps it. The pages' coroutines can outlast their page, so
 * they hold a QPointer to it and check it after an await before touching members.
 */
#include "ui/community/jumuiya_screens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "community/jumuiya.h"
#include "ui/community/jumuiya_edit.h"
#include "ui/community/jumuiya_home.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/layouts.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kJumLink{0xf0c1};
constexpr ZvIcon kJumShield{0xf3ed};

// A page may finish with nothing or with another type, such as the edit page's string; both become
// null here, which callers read as no chat chosen.
ThreadPtr threadOf(const QVariant& value) {
  if (value.canConvert<ThreadPtr>()) return value.value<ThreadPtr>();
  return nullptr;
}

}  // namespace

ZvPage* makeJumuiyaHome(std::shared_ptr<ChatCore> core, const QString& id) { return new JumuiyaHomeScreen(std::move(core), id); }

ZvPage* makeJumuiyaEdit(std::shared_ptr<ChatCore> core) { return new JumuiyaEditScreen(std::move(core)); }

QCoro::Task<ThreadPtr> openJumuiya(QWidget* context, std::shared_ptr<ChatCore> core) {
  const QVariant result = co_await openSubScreen(context, new JumuiyaListScreen(std::move(core)));
  co_return threadOf(result);
}

QCoro::Task<ThreadPtr> openJumuiyaLink(QWidget* context, std::shared_ptr<ChatCore> core, QString text) {
  // The code is taken out of the text before the page is made, so the join page works with the
  // bare code only.
  const QVariant result = co_await openSubScreen(context, new JumuiyaJoinScreen(std::move(core), jumuiyaCodeFrom(text)));
  co_return threadOf(result);
}

void useJumuiyaScreens() {
  // Other pages reach the list through this neighbour entry, so it has to be set before one of
  // them asks for it.
  setNeighbour(neighbour::openJumuiya, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    const ThreadPtr thread = co_await openJumuiya(context, std::move(args.core));
    // A null thread is turned into an empty QVariant, since a QVariant holding a null pointer
    // would still count as valid.
    co_return thread ? QVariant::fromValue(thread) : QVariant();
  });
}

// ---- The list

JumuiyaListScreen::JumuiyaListScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvJumuiyaList");
  setAutoFillBackground(true);
  // The page itself must be able to take the focus, or F5 would not reach keyPressEvent().
  setFocusPolicy(Qt::StrongFocus);
  QPointer<JumuiyaListScreen> self(this);
  body_ = jumuiya::_scrollPage(this, title_, [self] {
    if (self) launch(self->_load());
  }, QMargins(16, 4, 16, 20), 4);
  // Drawn before the load, so the spinner stands while the first reply is awaited.
  _redraw();
  launch(_load());
}

void JumuiyaListScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

// Used by the constructor, the refresh button, F5 and the return from sub screens. A failed load
// changes only error_: summaries that came earlier stay on screen with the error under them, while
// a failed first load shows the error in place of the spinner.
QCoro::Task<> JumuiyaListScreen::_load() {
  QPointer<JumuiyaListScreen> self(this);
  // A copy of its own keeps the core alive for the request even if the page is deleted meanwhile.
  std::shared_ptr<ChatCore> core = core_;
  ++loads_;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_list"), Json::object());
    if (!self || self->isFinished()) co_return;
    const Json* ready = member(reply, "ready");
    // Only an explicit false means not ready; a reply with no "ready", or one that is not a
    // boolean, counts as ready.
    self->ready_ = !(ready && ready->is_boolean() && !ready->get<bool>());
    takeObjects(self->summaries_, reply, "list");
    self->error_.clear();
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  self->_redraw();
}

// Builds the whole body again from summaries_, ready_ and error_. The texts are looked up here
// too, so a rebuild after a change of language shows the new one.
void JumuiyaListScreen::_redraw() {
  title_->setText(zv::tr("Communities", "Jumuiya"));
  clearLayout(body_);
  QWidget* content = body_->parentWidget();
  // No summaries means that no list was taken yet. An empty list is different: it goes on to the
  // intro and the two action rows.
  if (!summaries_) {
    body_->addWidget(jumuiya::_loading(error_, content), 1);
    return;
  }
  QLabel* intro = zvTextLabel(zv::tr("One home for your church, mosque, school, SACCOS or street: its announcements, "
                                     "groups, events and Michango.",
                                     "Sehemu moja ya kanisa, msikiti, shule, SACCOS au mtaa wako: matangazo, group, "
                                     "matukio na michango yake."),
                              zvFont(13), Zv::muted(), content);
  intro->setObjectName("zvJumuiyaIntro");
  body_->addWidget(intro);
  body_->addSpacing(8);
  QPointer<JumuiyaListScreen> self(this);
  if (ready_) {
    for (const Json& summary : *summaries_) {
      const auto [icon, label] = jumuiyaKindOf(member(summary, "kind"));
      // The tap handler keeps its own copy of the id, because the next load may replace the
      // summaries this loop reads from.
      const QString id = jumuiya::_s(member(summary, "id"));
      QWidget* row = jumuiya::_row(jumuiya::_icon(icon, nullptr, nullptr), jumuiya::_s(member(summary, "name")),
                                   label + QStringLiteral(" · ") + jumuiyaPeople(jumuiya::_i(member(summary, "people"))),
                                   [self, id] {
                                     if (self) launch(self->_home(id));
                                   },
                                   content);
      row->setObjectName("zvJumuiyaRow");
      row->setProperty("jumuiyaId", id);
      body_->addWidget(row);
    }
    QWidget* start = jumuiya::_row(jumuiya::_icon(icons::plus, &jumuiya::violet(), nullptr),
                                   zv::tr("Start a community", "Anzisha jumuiya"), QString(),
                                   [self] {
                                     if (self) launch(self->_start());
                                   },
                                   content);
    start->setObjectName("zvJumuiyaStart");
    body_->addWidget(start);
    QWidget* join = jumuiya::_row(jumuiya::_icon(kJumLink, &jumuiya::violet(), nullptr),
                                  zv::tr("Join with an invite link", "Jiunge kwa link ya mwaliko"), QString(),
                                  [self] {
                                    if (self) launch(self->_joinWithLink());
                                  },
                                  content);
    join->setObjectName("zvJumuiyaJoin");
    body_->addWidget(join);
  } else {
    QLabel* notReady = zvTextLabel(zv::tr("This is not ready yet. Try again later.",
                                          "Hii bado haijawa tayari. Jaribu tena baadaye."),
                                   zvFont(14), Zv::bad(), content);
    notReady->setObjectName("zvJumuiyaNotReady");
    body_->addWidget(notReady);
  }
  // Reached only with a list already held, so this is the error of a later load, shown under the
  // rows.
  if (!error_.isEmpty()) {
    QLabel* failed = zvTextLabel(error_, zvFont(13.5), Zv::bad(), content);
    failed->setObjectName("zvJumuiyaError");
    body_->addSpacing(8);
    body_->addWidget(failed);
  }
  // Takes up the spare height, so a few rows stay at the top instead of spreading over the page.
  body_->addStretch();
}

// A chat chosen in the home closes the list as well and goes on to its opener. Without one the
// list stays and loads again, as its rows may have changed while the home was open.
QCoro::Task<> JumuiyaListScreen::_home(QString id) {
  QPointer<JumuiyaListScreen> self(this);
  const QVariant result = co_await openSubScreen(this, makeJumuiyaHome(core_, id));
  if (!self || self->isFinished()) co_return;
  if (const ThreadPtr thread = threadOf(result)) {
    self->finish(QVariant::fromValue(thread));
    co_return;
  }
  co_await self->_load();
}

QCoro::Task<> JumuiyaListScreen::_start() {
  QPointer<JumuiyaListScreen> self(this);
  const QVariant result = co_await openSubScreen(this, makeJumuiyaEdit(core_));
  if (!self || self->isFinished()) co_return;
  // The edit page gives a community's id as a string. The type is checked first, so a result of
  // another kind is not turned into text and taken for an id.
  const QString id = result.typeId() == QMetaType::QString ? result.toString() : QString();
  if (!id.isEmpty()) {
    // _home() finishes the page or loads the list itself, so no second load follows here.
    co_await self->_home(id);
    co_return;
  }
  co_await self->_load();
}

// Asks for the link in a small window, then opens the join page with it. The window's result tells
// the cases apart: Continue and Enter close it with the trimmed text, Cancel with no value.
QCoro::Task<> JumuiyaListScreen::_joinWithLink() {
  QPointer<JumuiyaListScreen> self(this);
  auto* body = new QWidget;
  body->setObjectName("zvJumuiyaJoinWindow");
  auto* column = flushColumn(body, 8);
  column->addWidget(zvTextLabel(zv::tr("Paste the invite link a leader sent you.",
                                       "Bandika link ya mwaliko uliyotumiwa na kiongozi."),
                                zvFont(13), Zv::muted(), body));
  column->addWidget(zvTextLabel(zv::tr("Invite link", "Link ya mwaliko"), zvFont(13, QFont::DemiBold), Zv::text(), body));
  auto* field = new QLineEdit(body);
  field->setObjectName("zvJumuiyaLinkField");
  field->setMinimumHeight(40);
  column->addWidget(field);
  // The window's handlers hold the field through this guard, so one that runs after the window is
  // gone does nothing.
  QPointer<QLineEdit> fieldGuard(field);
  const auto done = [fieldGuard] {
    if (fieldGuard) closeZvWindow(fieldGuard, fieldGuard->text().trimmed());
  };
  QObject::connect(field, &QLineEdit::returnPressed, body, done);
  auto* go = new ZvWindowButton(zv::tr("Continue", "Endelea"), done, ZvWindowButton::Kind::Primary, {}, body);
  go->setObjectName("zvJumuiyaContinue");
  column->addWidget(go);
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), [fieldGuard] {
    if (fieldGuard) closeZvWindow(fieldGuard);
  }, ZvWindowButton::Kind::Plain, {}, body);
  cancel->setObjectName("zvJumuiyaCancel");
  column->addWidget(cancel);
  // Focused once the window is up.
  QTimer::singleShot(0, field, [fieldGuard] {
    if (fieldGuard) fieldGuard->setFocus(Qt::OtherFocusReason);
  });
  const QVariant typed = co_await showZvWindow(this, trTitle("Join with an invite link", "Jiunge kwa link ya mwaliko"),
                                               kJumLink, jumuiya::violet(), body);
  if (!self || self->isFinished()) co_return;
  // No string means the window was closed without Continue or Enter, so the list stays as it is.
  if (typed.typeId() != QMetaType::QString) co_return;
  const QString text = typed.toString();
  // Continue on an empty field still gives a string, so that case ends here, as does text in which
  // no code is found.
  if (jumuiyaCodeFrom(text).isEmpty()) co_return;
  const ThreadPtr thread = co_await openJumuiyaLink(self, self->core_, text);
  if (!self || self->isFinished()) co_return;
  if (thread) {
    self->finish(QVariant::fromValue(thread));
    co_return;
  }
  // The join page closed without a chat, but the user may have joined, so the list is fetched
  // again.
  co_await self->_load();
}

// ---- Joining

JumuiyaJoinScreen::JumuiyaJoinScreen(std::shared_ptr<ChatCore> core, QString code, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), code_(std::move(code)) {
  setObjectName("zvJumuiyaJoinScreen");
  setAutoFillBackground(true);
  // The empty function means this page has no refresh button.
  body_ = jumuiya::_scrollPage(this, title_, {}, QMargins(20, 8, 20, 24), 8);
  _redraw();
  launch(_load());
}

// Fetches the preview for the code. Someone already inside is not asked to join: their home opens
// at once, and preview_ stays empty, so the spinner remains on the page beneath. A failure leaves
// preview_ empty too, and the redraw then shows the error in the spinner's place.
QCoro::Task<> JumuiyaJoinScreen::_load() {
  QPointer<JumuiyaJoinScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["code"] = code_.toStdString();
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_preview"), body);
    if (!self || self->isFinished()) co_return;
    const Json* inside = member(reply, "inside");
    // Only a true boolean skips the question; a missing or odd value leads to the preview.
    if (inside && inside->is_boolean() && inside->get<bool>()) {
      co_await self->_home(jumuiya::_s(member(reply, "id")));
      co_return;
    }
    self->preview_ = reply;
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  self->_redraw();
}

QCoro::Task<> JumuiyaJoinScreen::_join() {
  QPointer<JumuiyaJoinScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  if (busy_) co_return;
  // Set before the first await, so a second tap during the request finds it and stops at the check
  // above.
  busy_ = true;
  LayerSend sending(this);
  error_.clear();
  // Shows the button busy and takes away the error of an earlier try.
  _redraw();
  Json body = Json::object();
  body["code"] = code_.toStdString();
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_join"), body);
    // Polls before the home opens. _sync() swallows its failures, so a poll that fails cannot make
    // a finished join look like a failed one.
    co_await _sync(core);
    // Joined: the community's home opens over this page, which no longer holds its window.
    sending.went();
    if (self && !self->isFinished()) co_await self->_home(jumuiya::_s(member(reply, "id")));
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) self->error_ = failure.message();
  } catch (...) {
    // Failures other than an API error are logged as well, since the page shows only a text made
    // from them.
    logException(std::current_exception());
    if (self && !self->isFinished()) self->error_ = _errorText(std::current_exception());
  }
  // After a join, _home() has already finished the page and the coroutine ends here. Past this
  // point a try has normally failed: busy_ is cleared and the button can be pressed again.
  if (!self || self->isFinished()) co_return;
  self->busy_ = false;
  self->_redraw();
}

// Finishes this page with or without a chat, as there is nothing left to join. Leaving the home
// therefore leads back to the page that opened this one, not to the join question.
QCoro::Task<> JumuiyaJoinScreen::_home(QString id) {
  QPointer<JumuiyaJoinScreen> self(this);
  const QVariant result = co_await openSubScreen(this, makeJumuiyaHome(core_, id));
  if (!self || self->isFinished()) co_return;
  const ThreadPtr thread = threadOf(result);
  self->finish(thread ? QVariant::fromValue(thread) : QVariant());
}

void JumuiyaJoinScreen::_redraw() {
  clearLayout(body_);
  QWidget* content = body_->parentWidget();
  // Until a preview has come, the page is only the spinner or the load's error. Once there is one,
  // a failed join keeps it and puts the error above the button.
  if (!preview_) {
    title_->setText(zv::tr("Communities", "Jumuiya"));
    body_->addWidget(jumuiya::_loading(error_, content), 1);
    return;
  }
  title_->setText(zv::tr("Join this community?", "Ujiunge na jumuiya hii?"));
  const Json& preview = *preview_;
  const auto [icon, label] = jumuiyaKindOf(member(preview, "kind"));
  body_->addSpacing(12);
  body_->addWidget(jumuiya::_tile(icon, &jumuiya::violet(), 72, 22, 28, content), 0, Qt::AlignHCenter);
  // Adds each line to the body as it is called, so the order of the calls is the order on the
  // page.
  const auto centred = [this, content](const QString& text, const QFont& font, const QColor& ink, const char* name) {
    QLabel* line = zvTextLabel(text, font, ink, content);
    line->setAlignment(Qt::AlignCenter);
    line->setObjectName(QString::fromLatin1(name));
    body_->addWidget(line);
    return line;
  };
  centred(jumuiya::_s(member(preview, "name")), zvFont(22, QFont::ExtraBold), Zv::text(), "zvJumuiyaName");
  centred(label + QStringLiteral(" · ") + jumuiyaPeople(jumuiya::_i(member(preview, "people"))), zvFont(13), Zv::muted(),
          "zvJumuiyaNote");
  const QString description = jumuiya::_s(member(preview, "description"));
  if (!description.isEmpty()) centred(description, zvFont(14), Zv::text(), "zvJumuiyaDescription");
  auto* privacy = new QWidget(content);
  auto* privacyRow = new QHBoxLayout(privacy);
  privacyRow->setContentsMargins(0, 8, 0, 8);
  privacyRow->addStretch();
  QWidget* shield = jumuiya::_tile(kJumShield, nullptr, 20, 6, 11, privacy);
  privacyRow->addWidget(shield);
  privacyRow->addWidget(jumuiya::_hint(zv::tr("Its leaders will see your name, not your phone number.",
                                              "Viongozi wake wataona jina lako, si namba yako ya simu."),
                                       privacy));
  privacyRow->addStretch();
  body_->addWidget(privacy);
  if (!error_.isEmpty()) centred(error_, zvFont(13.5), Zv::bad(), "zvJumuiyaError");
  QPointer<JumuiyaJoinScreen> self(this);
  auto* join = new BrandButton(zv::tr("Join", "Jiunge"), [self] {
    if (self && !self->busy_) launch(self->_join());
  }, content);
  join->setObjectName("zvJumuiyaJoinButton");
  // Each redraw makes a new button, so its busy look and its enabled state have to be set again
  // from busy_.
  join->setBusy(busy_);
  join->setEnabled(!busy_);
  body_->addWidget(join);
  body_->addStretch();
}

}  // namespace zv
