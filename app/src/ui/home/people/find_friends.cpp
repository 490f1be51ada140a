/*
 * Turns typed phone numbers into two lists, people found on the server and numbers that were not,
 * and offers a chat or an invitation for them. _check cuts the text with _phones, posts it and
 * stores the answer in on_ and off_; _redraw then rebuilds the result area from these, with busy_,
 * error_ and opening_ deciding how buttons and messages look. _message closes the page with a
 * thread, while _sms falls back to _share, and _share to copying. A coroutine can outlast its
 * page, so after a wait it reaches the page only through a QPointer and a shown() test.
 */
#include "ui/home/people/find_friends.h"

#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/async.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/share_text.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/kit/page_bar.h"
#include "ui/home/people/channel_screens.h"
#include "ui/kit/windows.h"
#include "ui/kit/screen_parts.h"
#include "zv/platform/host_context.h"

namespace zv {
namespace {

constexpr ZvIcon kFriendsSms{0xf7cd};
constexpr std::chrono::milliseconds kFriendsShareWait{3000};

// Plain text is forced because the labels also show names and numbers from the server: a name such
// as "<b>Asha</b>" appears as typed instead of being read as markup. HexArgb keeps the colour's
// alpha in the style sheet.
QLabel* friendsLabel(const QString& words, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(words, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
  return label;
}

// The host's one answer to "share", or none once the wait ends.
class ShareOutcome {
 public:
  ShareOutcome() { promise_.start(); }
  QFuture<bool> future() { return promise_.future(); }
  void give(bool shared) {
    // The timer, the host's answer and the catch in hostShare can each call this, in any order.
    // exchange lets the first one through and drops the rest, so the promise gets one result and
    // finishes once. The result has to be added before finish(), as a finished promise takes no
    // more.
    if (given_.exchange(true)) return;
    promise_.addResult(shared);
    promise_.finish();
  }

 private:
  QPromise<bool> promise_;
  std::atomic_bool given_ = false;
};

// Asks the host to share a text; false when it has no share sheet, fails or does not answer in time.
QCoro::Task<bool> hostShare(QString text) {
  Messenger* messenger = hostMessenger();
  if (!messenger) co_return false;
  // Shared with both callbacks, so a host answer that comes after the wait has ended still finds a
  // live object and is simply dropped by give(). The timer, in contrast, is a local of this
  // coroutine and stops when the coroutine ends.
  auto outcome = std::make_shared<ShareOutcome>();
  QTimer wait;
  wait.setSingleShot(true);
  QObject::connect(&wait, &QTimer::timeout, [outcome] { outcome->give(false); });
  wait.start(kFriendsShareWait);
  try {
    ChannelMap arguments;
    arguments[ChannelValue(std::string("text"))] = ChannelValue(text.toStdString());
    messenger->send(kCryptoChannel, MethodCall{"share", std::move(arguments)},
                    [outcome](MethodAnswer answer) { outcome->give(answer.ok()); });
  } catch (...) {
    // Ends the wait at once when building or sending the call throws; otherwise the caller would
    // sit until the timer runs out.
    outcome->give(false);
  }
  co_return co_await outcome->future();
}

}  // namespace

// ---- reading numbers and the invitation ----

QString _key9(const QString& number) {
  QString digits;
  for (const QChar c : number)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  // The cut drops whatever stands before the last nine digits, so local and international forms
  // meet: "0712 345 678" and "+255 712 345 678" both give "712345678". Nine digits or fewer stay
  // whole.
  return digits.size() >= 10 ? digits.right(9) : digits;
}

QStringList _phones(const QString& typed) {
  // A space is not a separator, since numbers are often typed in groups: "0712 345 678" stays one
  // piece. A run of separators, such as a comma and a line break, counts as one cut.
  static const QRegularExpression cuts(QStringLiteral("[\\r\\n,;]+"));
  QStringList out;
  QSet<QString> seen;
  for (const QString& piece : typed.split(cuts, Qt::SkipEmptyParts)) {
    const QString number = piece.trimmed();
    // SkipEmptyParts does not catch a piece made of spaces, as in "0712345678, ,0755123456"; it
    // becomes empty only after trimming.
    if (number.isEmpty()) continue;
    QString digits;
    for (const QChar c : number)
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    // The same rule as _key9, as "more than nine" and "ten or more" are one test. Keep the two in
    // step, or numbers taken as different here could end up as the same address in _smsAddress.
    // With "0712 345 678, +255712345678" the second piece has the key of the first and is dropped,
    // and the first is kept in its typed form.
    const QString key = digits.size() > 9 ? digits.right(9) : digits;
    if (seen.contains(key)) continue;
    seen.insert(key);
    out << number;
  }
  return out;
}

QString _inviteText(const QString& base, const QString& userId) {
  // The id is encoded so that its characters cannot end or split the query: "a&b" becomes "a%26b".
  const QString link = base + QStringLiteral("/register?ref=") + QString::fromLatin1(QUrl::toPercentEncoding(userId));
  return zv::tr("Hi! I use Zelvoran for safe, private chats. Join me: " + link,
                "Habari! Ninatumia Zelvoran kuwasiliana kwa usalama. Jiunge nami: " + link);
}

QString _smsAddress(const QStringList& numbers, const QString& invite) {
  QStringList to;
  // "0712 345 678" becomes "+255712345678": the key has already lost the leading 0, so the country
  // code can go straight in front.
  for (const QString& number : numbers) to << QStringLiteral("+255") + _key9(number);
  // The invitation is encoded as a whole, including the link's own escapes, so "%26" turns into
  // "%2526". Decoding the body once gives back the link with "%26" intact. Without this, a "&" or
  // "#" in the text would cut the body short.
  return QStringLiteral("sms:") + to.join(QLatin1Char(',')) + QStringLiteral("?body=") +
         QString::fromLatin1(QUrl::toPercentEncoding(invite));
}

// ---- the screen ----

FindFriendsScreen::FindFriendsScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvFindFriends");
  fillPanel(this);
  auto* outer = flushColumn(this);
  const PageBarLook look = PageBarLook::tool().withSpacing(-1);
  auto* bar = new PageBar(QString(), this, look);
  title_ = bar->title();
  outer->addWidget(bar);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 4, 20, 20);
  column->setSpacing(8);
  intro_ = friendsLabel(QString(), zvFont(14), Zv::muted(), content);
  intro_->setWordWrap(true);
  column->addWidget(intro_);
  fieldLabel_ = friendsLabel(QString(), zvFont(12.5, QFont::Medium), Zv::muted(), content);
  column->addWidget(fieldLabel_);
  numbers_ = new QPlainTextEdit(content);
  numbers_->setObjectName("zvFriendsNumbers");
  numbers_->setFont(zvFont(15));
  numbers_->setPlaceholderText(QStringLiteral("0712 345 678\n0755 123 456"));
  numbers_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 12px; padding: 6px 10px; }")
                              .arg(Zv::surface().name(QColor::HexArgb), Zv::border().name(QColor::HexArgb)));
  // The field's height follows the font, between three and six lines plus 20 pixels. With a line
  // spacing of 20 that is 80 to 140 pixels; longer lists scroll inside the field.
  const int lineHeight = QFontMetrics(numbers_->font()).lineSpacing();
  numbers_->setMinimumHeight(3 * lineHeight + 20);
  numbers_->setMaximumHeight(6 * lineHeight + 20);
  column->addWidget(numbers_);
  note_ = friendsLabel(QString(), zvFont(12), Zv::muted(), content);
  note_->setWordWrap(true);
  column->addWidget(note_);
  // Button actions hold a QPointer rather than a bare this, so an action that runs after the page
  // is gone does nothing.
  QPointer<FindFriendsScreen> self(this);
  check_ = new BrandButton(QString(), [self] {
    if (self && !self->busy_) launch(self->_check());
  }, content);
  check_->setObjectName("zvFriendsCheck");
  column->addWidget(check_);
  errorLabel_ = friendsLabel(QString(), zvFont(13), Zv::bad(), content);
  errorLabel_->setObjectName("zvFriendsError");
  errorLabel_->setWordWrap(true);
  column->addWidget(errorLabel_);
  results_ = new QWidget(content);
  results_->setObjectName("zvFriendsResults");
  // _redraw fetches this layout with results_->layout() and fills it, so it must exist before the
  // first _redraw() at the end of the constructor.
  auto* resultColumn = new QVBoxLayout(results_);
  resultColumn->setContentsMargins(0, 8, 0, 0);
  resultColumn->setSpacing(6);
  column->addWidget(results_);
  column->addStretch(1);
  outer->addWidget(zvScrollArea(content, this), 1);
  _redraw();
}

QString FindFriendsScreen::_invite() const { return _inviteText(core_->api().base(), core_->userId()); }

// Sets every text anew, since rebuild() comes through here as well as each state change. The
// number field is not written to, so what the user typed survives a redraw.
void FindFriendsScreen::_redraw() {
  title_->setText(zv::tr("Find and invite friends", "Tafuta na alika marafiki"));
  intro_->setText(zv::tr("See who uses Zelvoran, and invite the others", "Ona nani anatumia Zelvoran, na waalike wengine"));
  fieldLabel_->setText(zv::tr("Phone numbers", "Namba za simu"));
  note_->setText(zv::tr("One or more numbers, on separate lines or with commas. Only the numbers are checked; nothing is saved.",
                        "Namba moja au zaidi, kila moja mstari wake au kwa koma. Namba zinakaguliwa tu; hakuna kinachohifadhiwa."));
  check_->setText(zv::tr("Check numbers", "Kagua namba"));
  check_->setBusy(busy_);
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());

  QLayout* holder = results_->layout();
  clearLayout(holder);
  // on_ is empty until a check has succeeded, which differs from a check that found nobody: the
  // first hides the whole area, the second shows the heading with a count of 0 and the "none"
  // line.
  results_->setVisible(on_.has_value());
  if (!on_) return;
  const auto heading = [this, holder](const QString& words, qint64 count, const char* name) {
    auto* row = new QWidget(results_);
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 2);
    line->setSpacing(8);
    line->addWidget(friendsLabel(words, zvFont(15, QFont::Bold), Zv::text(), row));
    line->addWidget(new CountBadge(count, true, true, row));
    line->addStretch(1);
    holder->addWidget(row);
  };
  heading(zv::tr("On Zelvoran", "Wako Zelvoran"), qint64(on_->size()), "zvFriendsOnHeading");
  if (on_->empty()) {
    QLabel* none = friendsLabel(zv::tr("None of these numbers use Zelvoran yet.",
                                       "Hakuna kati ya namba hizi anayetumia Zelvoran bado."),
                                zvFont(13.5), Zv::muted(), results_);
    none->setObjectName("zvFriendsNone");
    none->setWordWrap(true);
    holder->addWidget(none);
  }
  for (const Json& person : *on_) holder->addWidget(_onRow(person));
  heading(zv::tr("Not on Zelvoran yet", "Bado hawako Zelvoran"), qint64(off_.size()), "zvFriendsOffHeading");
  for (const QString& number : off_) holder->addWidget(_offRow(number));
  if (!off_.isEmpty()) {
    QPointer<FindFriendsScreen> self(this);
    // One button serves the whole of off_, as _sms puts all its numbers in a single address; only
    // the wording depends on there being one or more.
    auto* sms = new ZvWindowButton(off_.size() == 1 ? zv::tr("Invite by SMS", "Alika kwa SMS")
                                                    : zv::tr("Invite all by SMS", "Alika wote kwa SMS"),
                                   [self] {
                                     if (self) launch(self->_sms());
                                   },
                                   ZvWindowButton::Kind::Plain, kFriendsSms, results_);
    sms->setObjectName("zvFriendsSms");
    holder->addWidget(sms);
  }
}

QWidget* FindFriendsScreen::_onRow(const Json& person) {
  auto* row = new QWidget(results_);
  row->setObjectName("zvFriendOn");
  const QString id = valueText(person, "id").value_or(QString());
  row->setProperty("personId", id);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(10);
  const QString name = text(person, "name").value_or(QString());
  line->addWidget(new ZvAvatar(AvatarInfo{id, name, text(person, "avatar_url"), core_->apiHandle(), 42}, row));
  auto* words = new QVBoxLayout;
  words->setSpacing(1);
  QLabel* nameLabel = friendsLabel(name, zvFont(14.5, QFont::Bold), Zv::text(), row);
  // With the Ignored policy the name's own width does not count in the layout, so a long name
  // cannot widen the row and push the button out.
  nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  words->addWidget(nameLabel);
  words->addWidget(friendsLabel(text(person, "phone").value_or(QString()), zvFont(12), Zv::muted(), row));
  line->addLayout(words, 1);
  const bool held = valueText(person, "conversation_id").has_value();
  QPointer<FindFriendsScreen> self(this);
  // person is captured by value, and _message takes its own copy, because the row and on_ can both
  // be replaced while the chat is being opened.
  auto* open = new GoldButton(held ? zv::tr("Open chat", "Fungua chat") : zv::tr("Message", "Ujumbe"), [self, person] {
    if (self && !self->opening_) launch(self->_message(person));
  }, row);
  open->setObjectName("zvFriendOpen");
  // opening_ belongs to the page, not to the row: while one chat is opening, the buttons of all
  // rows are off, and only the row with the matching id shows as busy.
  open->setEnabled(!opening_);
  open->setBusy(opening_ && *opening_ == id);
  line->addWidget(open, 0, Qt::AlignVCenter);
  return row;
}

QWidget* FindFriendsScreen::_offRow(const QString& number) {
  auto* row = new QWidget(results_);
  row->setObjectName("zvFriendOff");
  row->setProperty("number", number);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(10);
  line->addWidget(new ZvAvatar(AvatarInfo{number, QString(), std::nullopt, nullptr, 42}, row));
  QLabel* shown = friendsLabel(number, zvFont(14.5, QFont::Bold), Zv::text(), row);
  shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(shown, 1);
  QPointer<FindFriendsScreen> self(this);
  // The invitation holds the user's own id and nothing of this number, so each row shares the same
  // text.
  auto* invite = new ZvCardButton(icons::share, zv::tr("Invite", "Alika"), Zv::text(), [self] {
    if (self) launch(self->_share());
  }, row, true);
  invite->setObjectName("zvFriendInvite");
  line->addWidget(invite, 0, Qt::AlignVCenter);
  return row;
}

QCoro::Task<> FindFriendsScreen::_check() {
  if (busy_) co_return;
  numbers_->clearFocus();
  const QStringList phones = _phones(numbers_->toPlainText());
  if (phones.isEmpty()) {
    error_ = zv::tr("Add at least one number.", "Ongeza angalau namba moja.");
    _redraw();
    co_return;
  }
  // Counted after _phones has dropped repeats: 201 typed numbers with one repeat make 200 and
  // pass, while 201 different ones are refused. Both refusals leave earlier results on the page.
  if (phones.size() > kMaxNumbers) {
    error_ = zv::tr("Check at most 200 numbers at a time.", "Kagua namba 200 tu kwa wakati mmoja.");
    _redraw();
    co_return;
  }
  QPointer<FindFriendsScreen> self(this);
  // Holds the core for the length of the request, even if the page and its own pointer go
  // meanwhile.
  std::shared_ptr<ChatCore> core = core_;
  busy_ = true;
  error_.clear();
  _redraw();
  Json list = Json::array();
  for (const QString& phone : phones) list.push_back(phone);
  Json body = Json::object();
  body["phones"] = std::move(list);
  std::exception_ptr failure;
  std::vector<Json> on;
  QStringList off;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("contacts_check"), std::move(body));
    // A reply that is no object, or has no "on", goes on as a null Json instead of a lookup of a
    // missing key.
    on = _l(reply.is_object() && reply.contains("on") ? reply["on"] : Json());
    const Json* numbers = member(reply, "off");
    if (numbers && numbers->is_array())
      for (const Json& number : *numbers) off << valueText(number).value_or(QString());
  } catch (...) {
    // The failure is only stored here and handled below, after the test that the page is still
    // there, so success and failure share that one test.
    failure = std::current_exception();
  }
  if (!self || !self->shown()) co_return;
  // A failed check changes only the error, so the lists of the last good check stay visible under
  // it.
  if (failure) {
    self->error_ = _why(failure);
  } else {
    self->on_ = std::move(on);
    self->off_ = std::move(off);
  }
  self->busy_ = false;
  self->_redraw();
}

QCoro::Task<> FindFriendsScreen::_message(Json person) {
  QPointer<FindFriendsScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  // A person without an id still sets opening_, to an empty text. What blocks the other buttons is
  // that it has a value, not what the value is.
  opening_ = valueText(person, "id").value_or(QString());
  _redraw();
  std::exception_ptr failure;
  ThreadPtr thread;
  try {
    const std::optional<QString> held = valueText(person, "conversation_id");
    // A conversation the core already holds is used directly, without a wait. If the id is absent
    // or the core gives no thread for it, openChatWith gets the person together with the id, or
    // with null in its place.
    if (held) thread = core->thread(*held);
    if (!thread) {
      Json found = Json::object();
      found["conversation_id"] = held ? Json(*held) : Json();
      found["user"] = person;
      thread = co_await core->openChatWith(std::move(found));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !self->shown()) co_return;
  if (!failure && thread) {
    // opening_ stays set on success, so no second chat can be started from the buttons while the
    // page closes.
    self->finish(QVariant::fromValue(thread));
    co_return;
  }
  if (failure) zv::_say(self.data(), _why(failure));
  self->opening_.reset();
  self->_redraw();
}

QCoro::Task<> FindFriendsScreen::_share() {
  QPointer<FindFriendsScreen> self(this);
  // Built before the wait because it reads core_ through the page, which may be gone afterwards.
  const QString invite = _invite();
  if (co_await hostShare(invite)) co_return;
  // Reached also when the host was merely too slow to answer. Copying needs nothing from the page,
  // so it comes before the page test; only the message below needs a page to appear on.
  const bool copied = shareText(invite);
  if (!self || !self->shown()) co_return;
  zv::_say(self.data(), copied ? zv::tr("Invite copied", "Mwaliko umekopiwa")
                               : zv::tr("Could not copy the invite", "Imeshindikana ku-copy mwaliko"));
}

QCoro::Task<> FindFriendsScreen::_sms() {
  if (off_.isEmpty()) co_return;
  // The address is already percent-encoded, hence fromEncoded below, which reads it as such.
  // toLatin1 loses nothing, as the address holds only ASCII: digits, fixed parts and escapes.
  const QString address = _smsAddress(off_, _invite());
  bool opened = false;
  // The opener says false when no program takes "sms:" links; the invitation is then copied.
  if (const auto opener = hostPlugin<UrlOpenerPlugin>()) opened = opener->open(QUrl::fromEncoded(address.toLatin1()));
  if (!opened && shown()) co_await _share();
}

}  // namespace zv
