/*
 * Builds the board of nearby posts and the page for writing one. The board asks for the position,
 * sends it with the chosen category to mtaa_list and keeps the reply in posts_; _redraw then turns
 * posts_, message_ and category_ into a list, a message, a spinner or an empty text. Taps in the
 * list come back as actions that start _message, _report or _delete. The writing page sends its
 * form to mtaa_post and finishes with true, on which the board reloads. The coroutines hold a
 * QPointer to their page and test it after a wait, because the page can go away meanwhile.
 */
#include "ui/community/mtaa_screens.h"

#include "base/text_cut.h"
#include "ui/community/mtaa_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/app_time.h"
#include "base/async.h"
#include "community/jumuiya.h"
#include "community/mtaa.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kMtaaRefresh{0xf2f9};
constexpr ZvIcon kMtaaPen{0xf304};
constexpr ZvIcon kMtaaFlag{0xf024, true};
constexpr ZvIcon kMtaaBin{0xf2ed, true};
// Counted in code points, both by the counter under the field and by the cut before sending, so an
// emoji that QString stores as two units counts once.
constexpr int kMtaaPostMax = 1000;
constexpr int kMtaaAreaMax = 80;

// An empty refresh function leaves the button out; the writing page passes {} for this.
QWidget* mtaaTopBar(ZvPage* page, const QString& title, std::function<void()> refresh) {
  auto* bar = new PageBar(title, page, PageBarLook().withMargins({12, 10, 12, 10}));
  if (refresh) {
    auto* again = new ToolButton(kMtaaRefresh, zv::tr("Refresh", "Onyesha upya"), std::move(refresh), 16, Zv::text(), bar);
    again->setObjectName("zvMtaaRefresh");
    bar->addAction(again);
  }
  return bar;
}

// Hands the row back through the reference so that the caller can refill it on each redraw. The
// scroll area owns the strip and the strip owns its layout, so the row's parentWidget() later
// gives the parent for new chips.
QScrollArea* mtaaChipStrip(QHBoxLayout*& row, QWidget* parent) {
  auto* strip = new QWidget;
  row = new QHBoxLayout(strip);
  row->setContentsMargins(16, 4, 16, 4);
  row->setSpacing(8);
  auto* scroll = new QScrollArea(parent);
  scroll->setWidget(strip);
  // Lets the strip follow the width of its chips when they are replaced; otherwise it would keep
  // the size it had while empty.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFixedHeight(52);
  zvThinBar(scroll->horizontalScrollBar());
  scroll->setStyleSheet(QStringLiteral("background: transparent"));
  return scroll;
}

}  // namespace

void useMtaaScreens() {
  // The lambda captures nothing and takes its arguments by value: a coroutine keeps its parameters
  // in its frame, but not the captures of the closure that started it. The result is what the
  // board finishes with, such as the thread from _message.
  setNeighbour(neighbour::mtaa, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    // Without a core there is nothing to load from, so no page opens and the caller gets an empty
    // QVariant.
    if (!args.core) co_return QVariant();
    co_return co_await openSubScreen(context, new MtaaScreen(std::move(args.core)));
  });
}

// ---- The board

MtaaScreen::MtaaScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvMtaaScreen");
  setAutoFillBackground(true);
  auto* column = flushColumn(this);
  // The callbacks below hold this weak pointer, which turns null when the page is destroyed, so a
  // late call does nothing.
  QPointer<MtaaScreen> self(this);
  column->addWidget(mtaaTopBar(this, zv::tr("Mtaa", "Mtaa"), [self] {
    if (self) launch(self->_load());
  }));
  QLabel* line = zvTextLabel(zv::tr("What is happening near you: posts from people within about 5 km.",
                                    "Kinachoendelea karibu nawe: matangazo ya watu walio ndani ya takriban km 5."),
                             zvFont(13), Zv::muted(), this);
  line->setContentsMargins(16, 0, 16, 4);
  column->addWidget(line);
  column->addWidget(mtaaChipStrip(chips_, this));
  auto* content = new QWidget;
  body_ = new QVBoxLayout(content);
  body_->setContentsMargins(16, 4, 16, 16);
  body_->setSpacing(10);
  // state_ and list_ share the column with equal stretch, and _redraw shows one of them at a time,
  // so the visible one gets all the free height.
  state_ = zvScrollArea(content, this);
  state_->setObjectName("zvMtaaState");
  column->addWidget(state_, 1);
  // The post arrives by reference, but the three coroutines take it by value, so their copy lasts
  // across their waits even if the list drops the entry.
  list_ = new MtaaPostList([self](MtaaPostList::Action action, const Json& post) {
    if (!self) return;
    switch (action) {
      case MtaaPostList::Action::Message: launch(self->_message(post)); break;
      case MtaaPostList::Action::Report: launch(self->_report(post)); break;
      case MtaaPostList::Action::Delete: launch(self->_delete(post)); break;
    }
  }, this);
  column->addWidget(list_, 1);
  QLabel* note = zvTextLabel(zv::tr("Your location is used only to find your area and is not saved. A post shows its "
                                    "area, never your exact place.",
                                    "Mahali ulipo panatumika kupata eneo lako tu na hapahifadhiwi. Tangazo linaonyesha "
                                    "eneo, si mahali halisi ulipo."),
                             zvFont(11.5), Zv::dim(), this);
  note->setObjectName("zvMtaaNote");
  note->setContentsMargins(16, 4, 16, 4);
  column->addWidget(note);
  auto* write = new BrandButton(zv::tr("Write a post", "Andika tangazo"), [self] {
    if (self) launch(self->_write());
  }, this);
  write->setObjectName("zvMtaaWrite");
  auto* writeRow = new QHBoxLayout;
  writeRow->setContentsMargins(16, 6, 16, 14);
  writeRow->addWidget(write);
  column->addLayout(writeRow);
  // Must come after chips_, body_, state_ and list_ are set, since _redraw uses all four without a
  // null check.
  _redraw();
  launch(_load());
}

// Clearing message_ matters because _redraw ranks it above the posts: a leftover error would hide
// the new list.
void MtaaScreen::showPosts(std::optional<Json> posts) {
  posts_ = std::move(posts);
  postsDirty_ = true;
  message_.clear();
  _redraw();
}

void MtaaScreen::pickCategory(const QString& key) {
  // The key is copied before the load starts, because the load redraws at once and clears the
  // chips, and the reference may point into the callback of one of them.
  category_ = key;
  launch(_load());
}

// Goes back to the spinner, waits for the position, then waits for the posts. A failure at either
// wait ends as text in message_.
QCoro::Task<> MtaaScreen::_load() {
  QPointer<MtaaScreen> self(this);
  // This copy keeps the core alive while a call on it is awaited, even if the page and its core_
  // are gone by then.
  std::shared_ptr<ChatCore> core = core_;
  // Numbers the loads so that the latest wins. If a category is picked while run 1 waits, run 2
  // starts and loadRun_ becomes 2; run 1 sees the difference after its wait and leaves without
  // touching the page, so its older reply cannot replace the newer one.
  const quint64 run = ++loadRun_;
  posts_.reset();
  postsDirty_ = true;
  message_.clear();
  _redraw();
  const std::pair<std::optional<AreaPosition>, QString> found = co_await _locate();
  const std::optional<AreaPosition>& area = found.first;
  const QString& why = found.second;
  if (!self || self->isFinished() || self->loadRun_ != run) co_return;
  if (!area) {
    // When the position is empty, the second half of the pair carries the reason, which is put
    // before the general sentence.
    self->message_ = why + QLatin1Char(' ') +
                     zv::tr("Mtaa needs your location to show your area.",
                            "Mtaa unahitaji mahali ulipo ili kuonyesha eneo lako.");
    self->_redraw();
    co_return;
  }
  Json body = Json::object();
  body["lat"] = area->lat;
  body["lng"] = area->lng;
  // An empty category stands for all kinds. Reading it after the wait is still right for this run,
  // since pickCategory starts a newer run whenever it sets the category.
  body["cat"] = self->category_.toStdString();
  try {
    const Json reply = co_await core->api().post(QStringLiteral("mtaa_list"), body);
    if (!self || self->isFinished() || self->loadRun_ != run) co_return;
    // A reply without the list leaves the posts shown as they were.
    takeObjects(self->posts_, reply, "posts");
    self->postsDirty_ = true;
  } catch (const ApiException& failure) {
    if (!self || self->isFinished() || self->loadRun_ != run) co_return;
    self->message_ = failure.message();
  }
  self->_redraw();
}

// Rebuilds the chips and picks the view by rank: message_ first, then the spinner while posts_ is
// unset, then the empty text or the list. An unset posts_ and an empty array therefore differ: the
// first means not loaded, the second that nothing was found.
void MtaaScreen::_redraw() {
  QPointer<MtaaScreen> self(this);
  clearLayout(chips_);
  QWidget* strip = chips_->parentWidget();
  noDraft(strip);  // a filter of what the board shows
  auto* all = new FilterChipZv(zv::tr("All", "Zote"), category_.isEmpty(), [self] {
    if (self) self->pickCategory(QString());
  }, strip);
  all->setObjectName("zvMtaaChip");
  all->setProperty("key", QString());
  chips_->addWidget(all);
  for (const MtaaCat& cat : mtaaCats()) {
    const QString key = QString::fromLatin1(cat.key);
    // The key is captured by value, as the loop's own copy is gone by the time of a tap.
    auto* chip = new FilterChipZv(cat.label(), category_ == key, [self, key] {
      if (self) self->pickCategory(key);
    }, strip);
    chip->setObjectName("zvMtaaChip");
    chip->setProperty("key", key);
    chips_->addWidget(chip);
  }
  chips_->addStretch();

  // The posts go to the painted list (measured again only when they changed); the other states are
  // shown in the body instead.
  const bool listed = !message_.isEmpty() ? false : posts_ && !posts_->empty();
  if (postsDirty_) {
    // listed is true only when posts_ has a value, so the dereference holds. In the other states
    // the list is emptied, and old rows do not stay behind in the hidden widget.
    list_->setPosts(listed ? *posts_ : Json::array());
    postsDirty_ = false;
  }
  // Passed on at each redraw, not only with new posts, because _message redraws just to show that
  // a chat is being opened or no longer is.
  list_->setMessaging(messaging_.has_value());
  list_->setVisible(listed);
  state_->setVisible(!listed);
  clearLayout(body_);
  if (listed) return;
  QWidget* content = body_->parentWidget();
  if (!message_.isEmpty()) {
    QLabel* text = zvTextLabel(message_, zvFont(14), Zv::muted(), content);
    text->setObjectName("zvMtaaMessage");
    text->setAlignment(Qt::AlignCenter);
    body_->addSpacing(30);
    body_->addWidget(text);
  } else if (!posts_) {
    auto* spinner = new ZvSpinner(40, 28, 3, content);
    spinner->setObjectName("zvMtaaSpinner");
    body_->addSpacing(30);
    body_->addWidget(spinner, 0, Qt::AlignHCenter);
  } else {
    QLabel* text = zvTextLabel(!category_.isEmpty()
                                   ? zv::tr("No posts of this kind near you.", "Hakuna matangazo ya aina hii karibu nawe.")
                                   : zv::tr("Nothing near you yet. Be the first to write a post for your area.",
                                            "Bado hakuna kitu karibu nawe. Kuwa wa kwanza kuandika tangazo la eneo lako."),
                               zvFont(14), Zv::muted(), content);
    text->setObjectName("zvMtaaEmpty");
    text->setAlignment(Qt::AlignCenter);
    body_->addSpacing(30);
    body_->addWidget(text);
  }
  body_->addStretch();
}

// Looks for a direct thread with the author among the known conversations and asks the core for a
// new chat only when there is none. In both cases the page finishes with the thread, so showing it
// is left to whoever awaits the board.
QCoro::Task<> MtaaScreen::_message(Json post) {
  QPointer<MtaaScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  // messaging_ stays set until the chat is found or has failed, so a second tap during the wait
  // does nothing.
  if (messaging_) co_return;
  messaging_ = jumuiya::_s(member(post, "id"));
  _redraw();
  try {
    const Json* author = member(post, "author");
    // An author that is missing or not an object is read as this empty one, so the lookups below
    // need no extra checks. It is static so that the reference stays valid across the wait.
    static const Json kNoAuthor = Json::object();
    const Json& who = author && author->is_object() ? *author : kNoAuthor;
    const QString authorId = jumuiya::_s(member(who, "id"));
    ThreadPtr found;
    for (const ThreadPtr& thread : core->conversations()) {
      if (thread->type() != QLatin1String("direct")) continue;
      const Json* other = thread->other();
      // An empty author id is kept from matching, as it could otherwise equal that of a thread
      // whose other side has no id.
      if (other && !authorId.isEmpty() && jumuiya::_s(member(*other, "id")) == authorId) found = thread;
    }
    if (!found) {
      Json user = Json::object();
      user["id"] = authorId.toStdString();
      user["name"] = jumuiya::_s(member(who, "name")).toStdString();
      const Json* key = member(who, "public_key");
      user["public_key"] = key && key->is_string() ? *key : Json();
      Json request = Json::object();
      // Null because the search found no thread to name; the user's details go along instead.
      request["conversation_id"] = nullptr;
      request["user"] = std::move(user);
      found = co_await core->openChatWith(std::move(request));
    }
    if (self && !self->isFinished() && found) {
      self->messaging_.reset();
      self->finish(QVariant::fromValue(found));
      co_return;
    }
  } catch (...) {
    // After an error the code runs on to the lines below, which release messaging_ and redraw, so
    // that the next tap on a post works again.
    if (self && !self->isFinished()) _say(self, std::current_exception());
  }
  if (!self || self->isFinished()) co_return;
  self->messaging_.reset();
  self->_redraw();
}

// Asks first, then tells the server. posts_ is not changed, so the post stays on the board at
// least until the next load.
QCoro::Task<> MtaaScreen::_report(Json post) {
  QPointer<MtaaScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const bool sure = co_await zvConfirm(
      this, kMtaaFlag, trTitle("Report this post?", "Uripoti tangazo hili?"),
      zv::tr("Report posts that are false, rude, scams or not for this area. Three reports hide a post until the "
             "Zelvoran team looks at it.",
             "Ripoti matangazo ya uongo, matusi, utapeli au yasiyo ya eneo hili. Ripoti tatu zinaficha tangazo mpaka "
             "timu ya Zelvoran iliangalie."),
      zv::tr("Report", "Ripoti"));
  // The page may close while the question is open, so self is tested along with the answer.
  if (!sure || !self || self->isFinished()) co_return;
  Json body = Json::object();
  body["id"] = member(post, "id") ? *member(post, "id") : Json();
  body["reason"] = "Reported from Mtaa";
  try {
    co_await core->api().post(QStringLiteral("mtaa_report"), body);
    if (self && !self->isFinished())
      _say(self, zv::tr("Thank you. The post was reported.", "Asante. Tangazo limeripotiwa."));
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self, failure);
  }
}

// The post leaves posts_ only after the server call has succeeded, so a failed call keeps the
// board as it was.
QCoro::Task<> MtaaScreen::_delete(Json post) {
  QPointer<MtaaScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const bool sure = co_await zvConfirm(this, kMtaaBin, trTitle("Delete this post?", "Ufute tangazo hili?"),
                                       zv::tr("It goes from the board for everyone.", "Linaondoka ubaoni kwa kila mtu."),
                                       zv::tr("Delete", "Futa"));
  if (!sure || !self || self->isFinished()) co_return;
  const Json id = member(post, "id") ? *member(post, "id") : Json();
  Json body = Json::object();
  body["id"] = id;
  try {
    co_await core->api().post(QStringLiteral("mtaa_delete"), body);
    if (!self || self->isFinished()) co_return;
    // Looked at after the wait, since a load started meanwhile may have unset the posts; then
    // there is nothing to filter and the spinner stays.
    if (self->posts_) {
      Json kept = Json::array();
      for (const Json& entry : *self->posts_) {
        const Json* entryId = member(entry, "id");
        // With ids 4, 7 and 9 and a deletion of 7, entries 4 and 9 are kept. An entry without an
        // id is kept too. Deleting the last post leaves an empty array, not an unset one, so the
        // empty text appears and not the spinner.
        if (!(entryId && *entryId == id)) kept.push_back(entry);
      }
      self->posts_ = std::move(kept);
      self->postsDirty_ = true;
    }
    self->_redraw();
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) _say(self, failure);
  }
}

QCoro::Task<> MtaaScreen::_write() {
  QPointer<MtaaScreen> self(this);
  const QVariant result = co_await openSubScreen(this, new MtaaWrite(core_));
  if (!self || self->isFinished()) co_return;
  // _post finishes its page with true after a successful send. The type is tested first because
  // toBool would also turn a nonzero number or most non-empty strings into true.
  if (result.typeId() == QMetaType::Bool && result.toBool()) {
    _say(self, zv::tr("Posted to your area", "Limewekwa kwenye eneo lako"));
    co_await self->_load();
  }
}

// ---- Writing a post

MtaaWrite::MtaaWrite(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), post_(new QPlainTextEdit(this)), area_(new QLineEdit(this)) {
  setObjectName("zvMtaaWritePage");
  setAutoFillBackground(true);
  auto* column = flushColumn(this);
  column->addWidget(mtaaTopBar(this, zv::tr("Write a post", "Andika tangazo"), {}));
  auto* form = new QWidget;
  auto* inner = new QVBoxLayout(form);
  inner->setContentsMargins(16, 4, 16, 20);
  inner->setSpacing(8);
  inner->addWidget(zvTextLabel(zv::tr("What is it about?", "Linahusu nini?"), zvFont(13.5, QFont::DemiBold), Zv::text(), form));
  auto* chipBox = new QWidget(form);
  chips_ = flushRow(chipBox, 6);
  auto* chipScroll = new QScrollArea(form);
  chipScroll->setWidget(chipBox);
  chipScroll->setWidgetResizable(true);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setFixedHeight(48);
  zvThinBar(chipScroll->horizontalScrollBar());
  inner->addWidget(chipScroll);
  post_->setObjectName("zvMtaaPostField");
  post_->setPlaceholderText(QStringLiteral("Umeme umekatika Sinza Mori tangu saa 3 asubuhi..."));
  // The field's height follows the font: with a line spacing of 17 it may range from 17 * 4 + 16 =
  // 84 to 17 * 10 + 16 = 186 pixels.
  const int line = QFontMetrics(post_->font()).lineSpacing();
  post_->setMinimumHeight(line * 4 + 16);
  post_->setMaximumHeight(line * 10 + 16);
  post_->setAccessibleName(zv::tr("Your post", "Tangazo lako"));
  inner->addWidget(zvTextLabel(zv::tr("Your post", "Tangazo lako"), zvFont(13, QFont::DemiBold), Zv::text(), form));
  inner->addWidget(post_);
  counter_ = zvTextLabel(QString(), zvFont(11.5), Zv::muted(), form);
  counter_->setObjectName("zvMtaaCounter");
  counter_->setAlignment(Qt::AlignRight);
  inner->addWidget(counter_);
  QPointer<MtaaWrite> self(this);
  // At most 1000 characters: what goes past is cut.
  limitField(post_, kMtaaPostMax);
  connect(post_, &QPlainTextEdit::textChanged, this, [self] {
    if (self)
      self->counter_->setText(QStringLiteral("%1/%2").arg(countCodePoints(self->post_->toPlainText())).arg(kMtaaPostMax));
  });
  inner->addWidget(zvTextLabel(zv::tr("Area (optional)", "Eneo (si lazima)"), zvFont(13, QFont::DemiBold), Zv::text(), form));
  area_->setObjectName("zvMtaaAreaField");
  limitField(area_, kMtaaAreaMax);
  area_->setPlaceholderText(QStringLiteral("Sinza Mori, karibu na sokoni"));
  area_->setMinimumHeight(40);
  inner->addWidget(area_);
  inner->addWidget(zvTextLabel(zv::tr("People within about 5 km see it. Power, water and safety posts stay 2 to 3 days; "
                                      "others 14 days.",
                                      "Watu walio ndani ya takriban km 5 wanaliona. Matangazo ya umeme, maji na usalama "
                                      "yanakaa siku 2 hadi 3; mengine siku 14."),
                               zvFont(12.5), Zv::muted(), form));
  errorLine_ = zvTextLabel(QString(), zvFont(13), Zv::bad(), form);
  errorLine_->setObjectName("zvMtaaWriteError");
  inner->addWidget(errorLine_);
  button_ = new BrandButton(zv::tr("Post to my area", "Weka kwenye eneo langu"), [self] {
    // The busy test keeps a second press during a send from posting the same text twice.
    if (self && !self->send_.busy()) launch(self->_post());
  }, form);
  button_->setObjectName("zvMtaaPostButton");
  inner->addWidget(button_);
  send_.setEnd(errorLine_, button_);
  send_.watch({post_, area_});
  inner->addStretch();
  column->addWidget(zvScrollArea(form, this), 1);
  // The counter otherwise changes only on textChanged, which has not fired for the untouched
  // field.
  counter_->setText(QStringLiteral("0/%1").arg(kMtaaPostMax));
  _redraw();
}

// Tapping the chip that is already chosen only redraws; it does not count as an edit of the form.
// The comparison has to come before the assignment, which would make both sides equal.
void MtaaWrite::choose(const QString& key) {
  const bool changed = key != category_;
  category_ = key;
  if (changed) {
    send_.changed(&category_);
    ZvLayer::edited(this);
  }
  _redraw();
}

// There is no chip for all kinds here, unlike on the board: a post needs one category, and
// category_ starts with a value so that one is marked from the beginning.
void MtaaWrite::_redraw() {
  clearLayout(chips_);
  QPointer<MtaaWrite> self(this);
  QWidget* box = chips_->parentWidget();
  for (const MtaaCat& cat : mtaaCats()) {
    const QString key = QString::fromLatin1(cat.key);
    auto* chip = new FilterChipZv(cat.label(), category_ == key, [self, key] {
      if (self) self->choose(key);
    }, box);
    chip->setObjectName("zvMtaaWriteChip");
    chip->setProperty("key", key);
    chips_->addWidget(chip);
  }
  chips_->addStretch();
  send_.show(zv::tr("Post to my area", "Weka kwenye eneo langu"));
}

// Checks the text, waits for the position, then sends. Each failure ends in send_, through
// setError or stop, and leaves the page open with what was written; only success finishes it.
QCoro::Task<> MtaaWrite::_post() {
  QPointer<MtaaWrite> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString text = post_->toPlainText().trimmed();
  // The text is trimmed first, so one made only of spaces or line breaks is refused here, before
  // send_.begin() and before the location is asked for.
  if (text.isEmpty()) {
    send_.setError(zv::tr("Write the post.", "Andika tangazo."), post_);
    _redraw();
    co_return;
  }
  const QString place = area_->text().trimmed();
  send_.begin();
  const std::pair<std::optional<AreaPosition>, QString> found = co_await _locate();
  const std::optional<AreaPosition>& area = found.first;
  const QString& why = found.second;
  if (!self || self->isFinished()) co_return;
  if (!area) {
    self->send_.stop(why);
    co_return;
  }
  Json body = Json::object();
  body["category"] = self->category_.toStdString();
  // Holds the limit once more at the point of sending, on the trimmed text, whatever the field let
  // through.
  body["body"] = cutCodePoints(text, kMtaaPostMax).toStdString();
  body["place"] = place.toStdString();
  body["lat"] = area->lat;
  body["lng"] = area->lng;
  try {
    co_await core->api().post(QStringLiteral("mtaa_post"), body);
    if (self && !self->isFinished()) self->finish(true);
  } catch (...) {
    if (!self || self->isFinished()) co_return;
    self->send_.stop(_errorText(std::current_exception()));
  }
}

}  // namespace zv
