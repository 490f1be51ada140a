/*
 * Lists public channels to follow and the followers of one channel, and lets a follower be
 * promoted, demoted or removed. Both pages work alike: a load coroutine fetches JSON, stores the
 * list or an error text in the page, and a redraw builds the widgets from that state, so network
 * code never touches rows directly. An empty optional means no list has arrived yet, which is
 * different from an empty list. A page can close during any await, so each coroutine keeps its own
 * reference to the core and checks a QPointer before it uses the page again. The title and body
 * must exist before the first redraw.
 */
#include "ui/home/people/channel_screens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "net/api.h"
#include "base/async.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/avatar_pictures.h"
#include "ui/kit/layouts.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kCompass{0xf14e};
constexpr ZvIcon kRotate{0xf2f1};
constexpr ZvIcon kChevron{0xf054};
constexpr ZvIcon kShieldSmall{0xf3ed};
constexpr ZvIcon kUserMinus{0xf503};

// Names and descriptions from the server pass through here. Plain text is forced because QLabel
// otherwise guesses the format and would render markup found in a name. The colour is written with
// its alpha, so translucent theme colours survive the style sheet.
QLabel* peopleLabel(const QString& words, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
  auto* label = new QLabel(words, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  return label;
}

// The column of a channel page under its bar: back, the title, and Refresh; gives the title's label.
QVBoxLayout* channelPageColumn(ZvPage* page, QLabel*& title, Action refresh) {
  fillPanel(page);
  auto* column = flushColumn(page);
  // The bar starts with an empty title: the caller's redraw fills it through the label handed back
  // in title, so the wording follows the current language. A redraw before this call would use a
  // null label.
  auto* bar = new PageBar(QString(), page, PageBarLook::tool());
  column->addWidget(bar);
  title = bar->title();
  auto* button =
      new ToolButton(kRotate, zv::tr("Refresh", "Onyesha upya"), std::move(refresh), 16, std::nullopt, page);
  button->setObjectName("zvRefresh");
  bar->addAction(button);
  return column;
}

// The stretches on both sides keep the spinner centred at any width.
QWidget* goldSpinner(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->addStretch(1);
  auto* spinner = new ZvSpinner(40, 28, 3, holder);
  spinner->setObjectName("zvLoading");
  row->addWidget(spinner);
  row->addStretch(1);
  return holder;
}

// The body of a channel page under its bar; the page takes the keys (F5 loads again).
QWidget* channelBody(ZvPage* page, QVBoxLayout* column) {
  auto* body = new QWidget(page);
  // The redraws cast this widget's layout back to QVBoxLayout without a check, so the layout type
  // here must not change alone.
  auto* inner = new QVBoxLayout(body);
  inner->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body, 1);
  page->setFocusPolicy(Qt::StrongFocus);
  return body;
}

// F5 runs the page's load; false for every other key.
bool reloadKey(QKeyEvent* event, const Action& load) {
  if (event->key() != Qt::Key_F5) return false;
  load();
  return true;
}

}  // namespace

// ---- shared pieces ----

QString _why(std::exception_ptr failure) {
  // The translated sentence is the fallback handed to _errorText for a failure that has no message
  // of its own.
  return _errorText(failure, zv::tr("Something went wrong.", "Kuna tatizo limetokea."));
}

// Null gives an empty list. One bad entry rejects the whole list rather than being skipped; the
// loads call this inside their try, so the throw becomes the page's error text and the previous
// list stays.
std::vector<Json> _l(const Json& value) {
  std::vector<Json> out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw std::runtime_error("not a list");
  out.reserve(value.size());
  for (const Json& entry : value) {
    if (!entry.is_object()) throw std::runtime_error("a list entry is not a map");
    out.push_back(entry);
  }
  return out;
}

// The sign is taken off first so that it never counts as a digit: -123 stays "-123" and does not
// become "-,123".
QString _n(qint64 count) {
  const bool negative = count < 0;
  QString digits = QString::number(negative ? -count : count);
  // Works from the right so that earlier positions stay valid after an insert. For 1234567 the
  // commas go in at 4 and then at 1, giving "1,234,567"; for 100 the start position is 0 and
  // nothing is inserted.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return negative ? QStringLiteral("-") + digits : digits;
}

QString followersText(qint64 count) {
  if (count == 1) return zv::tr("1 follower", "Mfuasi 1");
  return zv::tr(_n(count) + " followers", "Wafuasi " + _n(count));
}

QWidget* _empty(ZvIcon icon, const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("zvEmpty");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 40, 24, 24);
  column->setSpacing(14);
  auto* mark = new QLabel(box);
  // 68 device pixels at a ratio of 2 make a 34-pixel mark, which is why the painting below uses 34
  // as its size.
  QPixmap picture(68, 68);
  picture.setDevicePixelRatio(2);
  picture.fill(Qt::transparent);
  {
    // The inner block ends the painter before the label takes the pixmap; a pixmap should not be
    // handed on while a painter is still active on it.
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(0, 0, 34, 34), icon, 34, Zv::dim());
  }
  mark->setPixmap(picture);
  mark->setAlignment(Qt::AlignCenter);
  column->addWidget(mark);
  auto* words = peopleLabel(text, zvFont(14), Zv::muted(), box);
  words->setObjectName("zvEmptyText");
  words->setAlignment(Qt::AlignCenter);
  words->setWordWrap(true);
  column->addWidget(words);
  column->addStretch(1);
  return box;
}

// The retry action is moved into the button, so it lives as long as this box. Callers pass an
// action that checks its page through a QPointer.
QWidget* _failed(const QString& text, Action retry, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("zvFailed");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 40, 24, 24);
  column->setSpacing(12);
  auto* words = peopleLabel(text, zvFont(14), Zv::muted(), box);
  words->setObjectName("zvFailedText");
  words->setAlignment(Qt::AlignCenter);
  words->setWordWrap(true);
  column->addWidget(words);
  auto* again = new ZvWindowButton(zv::tr("Try again", "Jaribu tena"), std::move(retry), ZvWindowButton::Kind::Plain, {}, box);
  again->setObjectName("zvTryAgain");
  column->addWidget(again);
  column->addStretch(1);
  return box;
}

GoldButton::GoldButton(QString label, Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  // With a fixed policy the layout gives the button exactly its size hint, so a long channel title
  // cannot squeeze it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GoldButton::sizeHint() const {
  // 14 pixels of room on each side of the label, but at least 72 wide: a 30-pixel label gives 58
  // and so 72, a 60-pixel one gives 88. The bold 13 font must match the one in paintEvent, or the
  // text may not fit.
  return {std::max(72, QFontMetrics(zvFont(13, QFont::Bold)).horizontalAdvance(text()) + 28), 32};
}

void GoldButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The radius is half of the 32-pixel height, which makes the ends fully round.
  shape.addRoundedRect(QRectF(rect()), 16, 16);
  // A page disables all its Follow buttons while one request runs. The busy one stays at full
  // strength, so it stands out from the others at half opacity. The opacity also applies to the
  // label drawn below.
  p.setOpacity(isEnabled() || busy() ? 1.0 : 0.5);
  p.fillPath(shape, Zv::gold());
  p.fillPath(shape, stateWash(false));
  // The light look's gold is deep enough for text of its own: white reads on it, black does not.
  const QColor ink = isLight() ? QColor(Qt::white) : Zv::onBrand();
  // The spinner takes the place of the label, but the size hint still measures the text, so the
  // row does not shift when the button turns busy.
  if (busy()) {
    paintSpinner(p, QRectF(rect()).center(), 13, 2, ink);
    return;
  }
  p.setPen(ink);
  p.setFont(zvFont(13, QFont::Bold));
  p.drawText(rect(), Qt::AlignCenter, text());
}

namespace {

// What a list page shows before its first list: the spinner while it loads, else the failure with a retry.
void showNotYet(QVBoxLayout* holder, QWidget* body, const QString& error, Action retry) {
  // An empty error is read as "still loading", so a load has to clear the error before it redraws;
  // otherwise a retry would keep showing the old failure instead of the spinner.
  holder->addWidget(error.isEmpty() ? goldSpinner(body) : _failed(error, std::move(retry), body));
  holder->addStretch(1);
}

}  // namespace

// ---- the channel directory ----

DiscoverChannelsScreen::DiscoverChannelsScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvDiscoverChannels");
  // No pull-down on a desktop: the button and F5 run the same load.
  QPointer<DiscoverChannelsScreen> self(this);
  // This sets title_, and channelBody sets body_; the redraw below uses both. The actions hold a
  // QPointer because they can outlive the page.
  QVBoxLayout* column = channelPageColumn(this, title_, [self] {
    if (self) launch(self->_load());
  });
  body_ = channelBody(this, column);
  _redraw();
  launch(_load());
}

void DiscoverChannelsScreen::keyPressEvent(QKeyEvent* event) {
  if (!reloadKey(event, [this] { launch(_load()); })) ZvPage::keyPressEvent(event);
}

// Clears the error, redraws, fetches, then stores and redraws again. A list that is already there
// stays visible during the fetch and after a failure, because _redraw looks at the error only when
// channels_ is empty of a value.
QCoro::Task<> DiscoverChannelsScreen::_load() {
  QPointer<DiscoverChannelsScreen> self(this);
  // Held in the coroutine frame, so the core outlives the request even when the page, with its own
  // reference, is destroyed meanwhile.
  std::shared_ptr<ChatCore> core = core_;
  error_.clear();
  _redraw();
  std::exception_ptr failure;
  std::optional<std::vector<Json>> got;
  try {
    const Json reply = co_await core->api().get(QStringLiteral("discover"));
    // A reply without the list leaves the channels shown as they were.
    if (hasValue(reply, "channels")) got = _l(*member(reply, "channels"));
  } catch (...) {
    failure = std::current_exception();
  }
  // The page may have been deleted or finished during the await. From here on members are reached
  // through self, since this may dangle.
  if (!self || !self->shown()) co_return;
  // Three outcomes: a failure keeps the old list, a list replaces it, and a reply without one
  // gives an empty list only if none was shown before, so the spinner cannot stay for good.
  if (failure)
    self->error_ = _why(failure);
  else if (got || !self->channels_)
    self->channels_ = std::move(got).value_or(std::vector<Json>());
  self->_redraw();
}

// Follows a channel and finishes the page with its thread as the result. The channel is taken by
// value because the redraw below discards the row it came from, and the frame needs its copy
// across the awaits.
QCoro::Task<> DiscoverChannelsScreen::_follow(Json channel) {
  QPointer<DiscoverChannelsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString id = valueText(channel, "id").value_or(QString());
  // Set before the redraw, which reads it to disable every Follow button and to put the spinner on
  // this one. It also makes further clicks do nothing until the reset below.
  following_ = id;
  _redraw();
  std::exception_ptr failure;
  ThreadPtr thread;
  try {
    Json request = Json::object();
    request["conv"] = id;
    const Json reply = co_await core->api().post(QStringLiteral("follow"), std::move(request));
    // The server may name another conversation than the channel id. With id "a1" and a reply
    // holding conversation_id "c9", the thread of "c9" is opened; with a missing or empty value,
    // or a reply that is not a map, it stays "a1".
    QString conversationId = id;
    if (const std::optional<QString> given = reply.is_object() ? valueText(reply, "conversation_id") : std::nullopt;
        given && !given->isEmpty())
      conversationId = *given;
    thread = co_await jumuiyaThread(core, conversationId);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !self->shown()) co_return;
  // Reset on both paths; after a failure the redraw then makes the buttons usable again for
  // another try.
  self->following_.reset();
  if (failure) {
    zv::_say(self, _why(failure));
    self->_redraw();
    co_return;
  }
  // Shown on the window rather than on this page, because the page finishes on the next line.
  zv::_say(self->window(), zv::tr("You follow this channel now", "Sasa unafuata channel hii"));
  self->finish(QVariant::fromValue(thread));
}

QWidget* DiscoverChannelsScreen::_channel(const Json& channel) {
  auto* row = new QWidget;
  row->setObjectName("zvChannelRow");
  const QString id = valueText(channel, "id").value_or(QString());
  row->setProperty("channelId", id);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 8, 16, 8);
  line->setSpacing(12);
  AvatarInfo info;
  info.id = id;
  info.name = text(channel, "title").value_or(QString());
  info.size = 44;
  info.group = true;
  line->addWidget(new ZvAvatar(info, row), 0, Qt::AlignVCenter);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  auto* title = peopleLabel(info.name, zvFont(15, QFont::Bold), Zv::text(), row);
  title->setObjectName("zvChannelTitle");
  title->setMinimumWidth(40);
  // With an ignored width hint a long title cannot widen the row and push the Follow button out;
  // the label takes what the layout leaves, down to 40 pixels.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  words->addWidget(title);
  // A missing count is passed as null and reads as 0. With 1200 followers and the description
  // "News" the line becomes "1,200 followers · News"; a description of blanks adds nothing.
  QString sub = followersText(_i(channel.contains("followers") ? channel["followers"] : Json()));
  const QString about = text(channel, "description").value_or(QString()).trimmed();
  if (!about.isEmpty()) sub += QStringLiteral(" · ") + about;
  auto* subLine = peopleLabel(sub, zvFont(12.5), Zv::muted(), row);
  subLine->setObjectName("zvChannelLine");
  subLine->setWordWrap(true);
  // Two lines of text plus 2 pixels; a longer description is cut there, so one channel cannot fill
  // the page.
  subLine->setMaximumHeight(QFontMetrics(zvFont(12.5)).lineSpacing() * 2 + 2);
  words->addWidget(subLine);
  line->addLayout(words, 1);
  QPointer<DiscoverChannelsScreen> self(this);
  // The click checks following_ itself too, so a second follow cannot start while one is running,
  // whatever state the button is in.
  auto* follow = new GoldButton(zv::tr("Follow", "Fuata"), [self, channel] {
    if (self && !self->following_) launch(self->_follow(channel));
  }, row);
  follow->setObjectName("zvFollow");
  follow->setEnabled(!following_);
  follow->setBusy(following_ && *following_ == id);
  line->addWidget(follow, 0, Qt::AlignVCenter);
  return row;
}

// Rebuilds the whole body in one of three forms: not loaded yet, loaded but empty, or the rows.
// Building the rows anew is also how a change of following_ reaches the buttons.
void DiscoverChannelsScreen::_redraw() {
  title_->setText(zv::tr("Find channels", "Tafuta channel"));
  clearLayout(body_->layout());
  auto* holder = static_cast<QVBoxLayout*>(body_->layout());
  if (!channels_) return showNotYet(holder, body_, error_, [self = QPointer<DiscoverChannelsScreen>(this)] {
    if (self) launch(self->_load());
  });
  if (channels_->empty()) {
    holder->addWidget(_empty(kCompass,
                             zv::tr("There are no public channels to follow yet. Create the first one from the menu at the top.",
                                    "Bado hakuna channel za wazi za kufuata. Unda ya kwanza kupitia menyu iliyo juu."),
                             body_));
    return;
  }
  auto* scroll = new QScrollArea(body_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 4, 0, 4);
  rows->setSpacing(0);
  for (const Json& channel : *channels_) rows->addWidget(_channel(channel));
  rows->addStretch(1);
  scroll->setWidget(list);
  scroll->viewport()->setAutoFillBackground(false);
  holder->addWidget(scroll, 1);
}

// ---- followers ----

FollowerList::FollowerList(std::shared_ptr<ChatCore> core, const std::vector<Json>& followers,
                           std::function<void(Json)> onTap, QWidget* parent)
    : TapRows(kRowHeight, false, parent), core_(std::move(core)), onTap_(std::move(onTap)) {
  // Each row is worked out once here, so painting and searching do not read those fields from the
  // JSON again. rows_ does not change afterwards; a search changes only shown_.
  setObjectName("zvFollowerList");
  const QString me = core_->userId();
  rows_.reserve(followers.size());
  for (const Json& follower : followers) {
    Row row;
    row.follower = follower;
    row.id = valueText(follower, "id").value_or(QString());
    const QString name = text(follower, "name").value_or(QString());
    // The search text comes from the real name, not from the title. If your name is "Asha", your
    // row reads "You" but is found by "ash".
    row.lower = name.toLower();
    row.role = text(follower, "role").value_or(QString());
    // The check for an empty id keeps a follower without an id from being taken for the user when
    // the user id is empty as well.
    const bool mine = !row.id.isEmpty() && row.id == me;
    row.title = mine ? zv::tr("You", "Wewe") : name;
    // Your own row and the owner's do not open a card, so _card never has to offer changing either
    // of them.
    row.locked = mine || row.role == u"owner";
    rows_.push_back(std::move(row));
  }
  setNeedle(QString());
}

// shown_ holds positions in rows_, in their original order. With rows Asha, Juma and Hashim the
// needle " ASH " is trimmed and lower-cased to "ash" and gives 0 and 2; an empty needle gives all
// of them.
void FollowerList::setNeedle(const QString& text) {
  const QString needle = text.trimmed().toLower();
  shown_.clear();
  shown_.reserve(rows_.size());
  for (int i = 0; i < int(rows_.size()); ++i)
    if (needle.isEmpty() || rows_[size_t(i)].lower.contains(needle)) shown_.push_back(i);
  // The list does not scroll itself: it is as tall as its rows, 5 matches making 300 pixels, and
  // the scroll area around it moves it. The explicit update is needed when the matches change but
  // their number, and so the height, does not.
  setFixedHeight(shownCount() * kRowHeight);
  update();
}

QStringList FollowerList::titles() const {
  QStringList out;
  for (const int index : shown_) out << rows_[size_t(index)].title;
  return out;
}

// The index counts the shown rows, not rows_, so it means another follower after each search. Out
// of range gives false.
bool FollowerList::locked(int index) const {
  return index >= 0 && index < shownCount() && rows_[size_t(shown_[size_t(index)])].locked;
}

void FollowerList::tapFollower(const QString& id) {
  for (const int index : shown_) {
    const Row& row = rows_[size_t(index)];
    if (row.id == id) {
      // Three conditions must hold: the row is not locked, taps are not switched off by a running
      // change, and there is a callback. A follower hidden by the search is not found at all.
      if (!row.locked && taps_ && onTap_) onTap_(row.follower);
      return;
    }
  }
}

void FollowerList::paintRow(QPainter& p, int index, const QRect& box) {
  // Two steps: the painted position gives an entry of shown_, and that gives the row. The index is
  // not checked here, so it has to be below rowCount().
  const Row& row = rows_[size_t(shown_[size_t(index)])];
  const int top = box.top();
  const QFont titleFont = zvFont(14.5, QFont::Bold);
  const QFont roleFont = zvFont(12.5);
  AvatarInfo info;
  info.id = row.id;
  info.name = text(row.follower, "name").value_or(QString());
  info.address = text(row.follower, "avatar_url");
  info.api = core_->apiHandle();
  info.size = 42;
  const QImage picture = AvatarPictures::instance().lookup(info, 42 * int(devicePixelRatioF())).picture;
  paintAvatar(p, QPointF(16, top + (kRowHeight - 42) / 2.0), info, picture);
  const int left = 16 + 42 + 12;
  // An open row keeps 40 pixels free for the chevron, a locked one a plain 16-pixel margin. At a
  // width of 400 with left at 70 that leaves 290 or 314; the max keeps a very narrow list from a
  // negative width.
  const int room = std::max(0, width() - left - (row.locked ? 16 : 40));
  p.setFont(titleFont);
  p.setPen(Zv::text());
  p.drawText(QRect(left, top + 10, room, 22), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(titleFont).elidedText(row.title, Qt::ElideRight, room));
  const bool runs = row.role == u"owner" || row.role == u"admin";
  p.setFont(roleFont);
  p.setPen(runs ? Zv::gold() : Zv::muted());
  p.drawText(QRect(left, top + 32, room, 18), Qt::AlignVCenter | Qt::AlignLeft, ChannelFollowersScreen::_role(row.role));
  if (!row.locked) paintIcon(p, QRectF(width() - 34, top, 20, kRowHeight), kChevron, 11, Zv::dim());
}

// Goes through the id so that a click passes the same checks as tapFollower.
void FollowerList::tapRow(int index) { tapFollower(rows_[size_t(shown_[size_t(index)])].id); }

ChannelFollowersScreen::ChannelFollowersScreen(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), thread_(std::move(thread)) {
  setObjectName("zvChannelFollowers");
  QPointer<ChannelFollowersScreen> self(this);
  QVBoxLayout* column = channelPageColumn(this, title_, [self] {
    if (self) launch(self->_load());
  });
  progress_ = new QWidget(this);
  progress_->setObjectName("zvProgress");
  progress_->setFixedHeight(3);
  // A plain QWidget paints no background by itself; filling it from the palette's Window colour is
  // what makes this a gold strip.
  progress_->setAutoFillBackground(true);
  QPalette gold = progress_->palette();
  gold.setColor(QPalette::Window, Zv::gold());
  progress_->setPalette(gold);
  progress_->hide();
  column->addWidget(progress_);
  body_ = channelBody(this, column);
  _redraw();
  launch(_load());
}

// For 1200, "Habari" and true the text is "1,200 people in Habari. Make someone an admin so they
// can post with you."
QString ChannelFollowersScreen::introText(qint64 count, const QString& channel, bool owner) {
  QString out = count == 1 ? zv::tr("1 person in " + channel + ".", "Mtu 1 kwenye " + channel + ".")
                           : zv::tr(_n(count) + " people in " + channel + ".", "Watu " + _n(count) + " kwenye " + channel + ".");
  if (owner)
    out += QStringLiteral(" ") + zv::tr("Make someone an admin so they can post with you.",
                                        "Mfanye mtu admin ili achapishe pamoja nawe.");
  return out;
}

QString ChannelFollowersScreen::_role(const QString& role) {
  if (role == u"owner") return zv::tr("Owner", "Mmiliki");
  if (role == u"admin") return QStringLiteral("Admin");
  // Any other role, including a missing one, reads as a follower.
  return zv::tr("Follower", "Mfuasi");
}

void ChannelFollowersScreen::keyPressEvent(QKeyEvent* event) {
  if (!reloadKey(event, [this] { launch(_load()); })) ZvPage::keyPressEvent(event);
}

// Unlike the directory, this redraws at the start only when there is no list yet, so a reload
// leaves the rows and the typed search alone until the answer is there.
QCoro::Task<> ChannelFollowersScreen::_load() {
  QPointer<ChannelFollowersScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString id = thread_->id();
  error_.clear();
  if (!followers_) _redraw();
  std::exception_ptr failure;
  std::optional<std::vector<Json>> got;
  try {
    Json request = Json::object();
    request["conv"] = id;
    const Json reply = co_await core->api().post(QStringLiteral("channel_followers"), std::move(request));
    // A reply without the list leaves the followers shown as they were.
    if (hasValue(reply, "followers")) got = _l(*member(reply, "followers"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !self->shown()) co_return;
  if (failure) {
    self->error_ = _why(failure);
    // With a list on screen a failed reload changes nothing visible; the error text is drawn only
    // in place of a first list.
    if (!self->followers_) self->_redraw();
    co_return;
  }
  if (got || !self->followers_) self->followers_ = std::move(got).value_or(std::vector<Json>());
  // The new number no longer equals drawn_, which is what tells _redraw to rebuild the rows
  // instead of taking its short way out.
  ++self->loads_;
  self->_redraw();
}

void ChannelFollowersScreen::_filter() {
  // list_ is null while the body shows the spinner or a failure. When it is set, search_ and none_
  // exist too, because _redraw creates them before it.
  if (!list_) return;
  list_->setNeedle(search_->text());
  const bool none = list_->shownCount() == 0;
  none_->setVisible(none);
  list_->setVisible(!none);
}

void ChannelFollowersScreen::_redraw() {
  title_->setText(zv::tr("Followers", "Wafuasi"));
  progress_->setVisible(busy_);
  if (list_) list_->setTaps(!busy_);
  // A redraw that only shows the progress keeps the list and the search as they are.
  if (followers_ && list_ && drawn_ == loads_) {
    // The count, name and ownership are read again, since the thread can change without a new
    // follower list.
    intro_->setText(introText(qint64(followers_->size()), thread_->name(), thread_->isOwner()));
    return;
  }
  // Read before the layout is cleared, because the search box goes away with it.
  const QString needle = search_ ? search_->text() : QString();
  clearLayout(body_->layout());
  // These widgets were just removed from the page; the null pointers make _filter, the accessors
  // and the next redraw treat them as absent.
  list_ = nullptr;
  search_ = nullptr;
  intro_ = nullptr;
  auto* holder = static_cast<QVBoxLayout*>(body_->layout());
  if (!followers_) return showNotYet(holder, body_, error_, [self = QPointer<ChannelFollowersScreen>(this)] {
    if (self) launch(self->_load());
  });
  // Recorded only once there is a list to draw. From now on redraws with the same number keep the
  // widgets.
  drawn_ = loads_;
  auto* head = new QWidget(body_);
  auto* headColumn = new QVBoxLayout(head);
  headColumn->setContentsMargins(16, 4, 16, 8);
  headColumn->setSpacing(10);
  intro_ = peopleLabel(introText(qint64(followers_->size()), thread_->name(), thread_->isOwner()), zvFont(13.5),
                       Zv::muted(), head);
  intro_->setObjectName("zvFollowersIntro");
  intro_->setWordWrap(true);
  headColumn->addWidget(intro_);
  QPointer<ChannelFollowersScreen> self(this);
  search_ = _searchBox([self](const QString&) {
    if (self) self->_filter();
  }, head);
  search_->setPlaceholderText(zv::tr("Search followers...", "Tafuta wafuasi..."));
  headColumn->addWidget(search_);
  holder->addWidget(head);
  scroll_ = new QScrollArea(body_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inside = new QWidget;
  auto* rows = flushColumn(inside);
  none_ = _empty(icons::users, zv::tr("No results", "Hakuna matokeo"), inside);
  rows->addWidget(none_);
  // The busy check is needed besides setTaps: the reload inside _card builds a new list, whose
  // taps are on by default, while the change is still running.
  list_ = new FollowerList(core_, *followers_, [self](Json follower) {
    if (self && !self->busy_) launch(self->_card(std::move(follower)));
  }, inside);
  rows->addWidget(list_);
  rows->addStretch(1);
  scroll_->setWidget(inside);
  holder->addWidget(scroll_, 1);
  if (!needle.isEmpty()) search_->setText(needle);
  // Called directly so that the "No results" box is hidden even when there is no needle to
  // restore.
  _filter();
}

namespace {

// The arguments are taken by value, so the coroutine frame owns them while the request runs. The
// reply is dropped; a failure reaches the caller as an exception.
QCoro::Task<> postFollowerChange(std::shared_ptr<ChatCore> core, QString action, Json request) {
  co_await core->api().post(std::move(action), std::move(request));
}

}  // namespace

// Shows one follower's card, waits for a choice, confirms a removal, posts the change and reloads
// the list. The card only returns a word, "admin", "unadmin" or "remove"; the work happens here
// after it closed.
QCoro::Task<> ChannelFollowersScreen::_card(Json follower) {
  QPointer<ChannelFollowersScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString name = text(follower, "name").value_or(QString());
  // The first word of the name, for the short button label: "  Asha Juma" gives "Asha". A blank
  // name leaves an empty list, for which value(0) gives an empty string instead of failing.
  const QString first = name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(0);
  const QString id = valueText(follower, "id").value_or(QString());
  const bool isAdmin = text(follower, "role").value_or(QString()) == u"admin";
  const bool iOwn = thread_->isOwner();
  // Only the owner may remove an admin; an ordinary follower can be removed by anyone who can open
  // this card.
  const bool canRemove = isAdmin ? iOwn : true;
  const QString channel = thread_->name();

  auto* body = new QWidget;
  auto* column = flushColumn(body, 8);
  AvatarInfo info;
  info.id = id;
  info.name = name;
  info.address = text(follower, "avatar_url");
  info.api = core->apiHandle();
  info.size = 76;
  column->addWidget(new ZvAvatar(info, body), 0, Qt::AlignHCenter);
  auto* big = peopleLabel(name, zvFont(19, QFont::Bold), Zv::text(), body);
  big->setAlignment(Qt::AlignCenter);
  column->addWidget(big);
  auto* line = new QLabel(body);
  line->setObjectName("zvFollowerLine");
  // Rich text is used for the two colours in one line, so the words, which include the channel's
  // name, are escaped before they go in.
  line->setTextFormat(Qt::RichText);
  line->setAlignment(Qt::AlignCenter);
  line->setWordWrap(true);
  line->setFont(zvFont(13));
  QString rich;
  if (isAdmin)
    rich = QStringLiteral("<span style=\"color:%1\">%2</span> · ")
               .arg(Zv::gold().name(), zv::tr("Channel admin", "Admin wa channel").toHtmlEscaped());
  rich += QStringLiteral("<span style=\"color:%1\">%2</span>")
              .arg(Zv::muted().name(), zv::tr("Follows " + channel, "Anafuata " + channel).toHtmlEscaped());
  line->setText(rich);
  column->addWidget(line);
  QPointer<QWidget> inside(body);
  // Makes the action of a card button. It keeps the bare pointer, which works because the callers
  // pass string literals; a temporary string would be gone by the time of the click.
  auto choice = [inside](const char* result) {
    return [inside, result] {
      if (inside) closeZvWindow(inside, QString::fromLatin1(result));
    };
  };
  int offered = 0;
  if (iOwn) {
    auto* role = isAdmin ? new ZvWindowButton(zv::tr("Remove as channel admin", "Ondoa kama admin wa channel"),
                                              choice("unadmin"), ZvWindowButton::Kind::Plain, kShieldSmall, body)
                         : new ZvWindowButton(zv::tr("Make channel admin", "Mfanye admin wa channel"), choice("admin"),
                                              ZvWindowButton::Kind::Primary, kShieldSmall, body);
    role->setObjectName("zvFollowerRole");
    column->addWidget(role);
    if (!isAdmin) {
      auto* note = peopleLabel(zv::tr("They can post in the channel", "Anaweza kuchapisha kwenye channel"), zvFont(12.5),
                               Zv::muted(), body);
      note->setAlignment(Qt::AlignCenter);
      column->addWidget(note);
    }
    ++offered;
  }
  if (canRemove) {
    auto* remove = new ZvWindowButton(zv::tr("Remove " + first + " from the channel", "Mwondoe " + first + " kwenye channel"),
                                      choice("remove"), ZvWindowButton::Kind::Danger, kUserMinus, body);
    remove->setObjectName("zvFollowerRemove");
    column->addWidget(remove);
    ++offered;
  }
  // The owner always gets two buttons, and another admin gets one for a plain follower. Zero is
  // left for someone who is not the owner looking at an admin, who sees the reason instead of an
  // empty card.
  if (offered == 0) {
    auto* only = peopleLabel(zv::tr("Only the owner of the channel can change an admin.",
                                    "Ni mmiliki wa channel tu anayeweza kubadilisha admin."),
                             zvFont(13), Zv::muted(), body);
    only->setObjectName("zvFollowerOnlyOwner");
    only->setAlignment(Qt::AlignCenter);
    only->setWordWrap(true);
    column->addWidget(only);
  }
  const QVariant result = co_await showZvWindow(this, ZvWindowTitle(name), icons::user, Zv::avatar(0), body);
  if (!self || !self->shown()) co_return;
  const QString chosen = result.toString();
  // Closing the card without a choice gives no text and ends here, before anything was marked
  // busy.
  if (chosen.isEmpty()) co_return;
  if (chosen == u"remove") {
    const bool sure = co_await zvConfirm(
        self, kUserMinus, trTitle("Remove " + name + "?", "Mwondoe " + name + "?"),
        zv::tr(name + " stops getting posts from " + channel + ". They can follow again if the channel is public.",
               name + " hatapata tena machapisho ya " + channel + ". Anaweza kufuata tena kama channel ni ya wazi."),
        zv::tr("Remove", "Ondoa"));
    // The page is checked again because it may have closed while the question was open.
    if (!sure || !self || !self->shown()) co_return;
  }
  // Set after the last question, so cancelling never leaves the page busy. The redraw shows the
  // strip and switches taps off without rebuilding the list.
  self->busy_ = true;
  self->_redraw();
  Json request = Json::object();
  request["conv"] = self->thread_->id();
  request["user_id"] = id;
  QString action = QStringLiteral("group_remove");
  // Both role changes use one action and differ in the flag: "admin" sends true, "unadmin" sends
  // false. A removal sends no flag.
  if (chosen != u"remove") {
    action = QStringLiteral("group_role");
    request["admin"] = chosen == u"admin";
  }
  // The failure is kept and handled after the catch, once the page is known to be still there.
  std::exception_ptr failure;
  try {
    co_await postFollowerChange(core, action, std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !self->shown()) co_return;
  if (failure) {
    zv::_say(self, _why(failure));
  } else {
    zv::_say(self, chosen == u"remove" ? zv::tr(name + " was removed", name + " ameondolewa")
                   : chosen == u"admin" ? zv::tr(name + " is now an admin", name + " sasa ni admin")
                                        : zv::tr(name + " is no longer an admin", name + " si admin tena"));
    try {
      // Syncs the conversations before the reload. The change itself has already succeeded, so a
      // failure here is not reported as one.
      co_await core->check();
    } catch (...) {
      // The reload below still runs.
    }
    // Awaited rather than launched, so the page stays busy until the new list is in.
    if (self && self->shown()) co_await self->_load();
  }
  if (!self || !self->shown()) co_return;
  // Reached after success and failure alike, so the rows can be tapped again.
  self->busy_ = false;
  self->_redraw();
}

}  // namespace zv
