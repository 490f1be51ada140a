// The emergency fields of the tool data, dialling, and the watch over incoming alerts.
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include "base/app_time.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/guard.h"
#include "tools/tools.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/system_alert.h"
#include "ui/kit/tokens.h"
#include "ui/tools/sos_screens.h"
#include "ui/kit/screen_parts.h"
#include "account/vault.h"
#include "net/host_bridge.h"

namespace zv {
namespace {

// The list of shown alerts runs from oldest to newest and is cut from the front, so the 31st id
// pushes out the first.
constexpr int kSosSeenMax = 30;
constexpr qint64 kSosHourMs = 60LL * 60 * 1000;
// With the 700 ms timer the tenth and last buzz comes about 7 seconds after the page is built.
constexpr int kSosBuzzMax = 10;
constexpr ZvIcon kSosPinIcon{0xf3c5};
constexpr ZvIcon kSosShieldIcon{0xf132};

// What the watch knows of one conversation's loaded messages, kept until they change.
struct SosScan {
  // Messages read so far. Together with lastId it tells whether the list has merely grown at its
  // end.
  std::size_t count = 0;
  QString lastId;
  // An index into the thread's messages, or -1 for none. It holds as long as the part already read
  // keeps its order.
  int alertAt = -1;  // the last "sos" or "sos_end"
  bool wrote = false;  // the signed-in user has written here
};

// Shared by the polls and the alert page, and tied to one account at a time through loadedFor. The
// scans are keyed by the conversation's address and do not keep it alive.
struct SosWatchState {
  QStringList seen;
  QString loadedFor;
  bool storedRead = false;  // the stored list was read for loadedFor
  // Set for as long as show() is running; due() hands out nothing meanwhile.
  bool open = false;
  std::unordered_map<const ChatThread*, SosScan> scans;
};

// Built on first use. Callers get a reference to the same object, so a change made during a
// co_await is visible to the code that resumes.
SosWatchState& sosWatchState() {
  static SosWatchState state;
  return state;
}

}  // namespace

// One icon, centred in its box.
class SosIconView : public QWidget {
 public:
  SosIconView(ZvIcon icon, int size, QColor colour, QWidget* parent) : QWidget(parent), icon_(icon), size_(size), colour_(colour) {
    setFixedHeight(size + 8);
    // Clicks go through to whatever lies beneath the icon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(rect()), icon_, size_, colour_);
  }

 private:
  ZvIcon icon_;
  int size_;
  QColor colour_;
};

namespace {

// A button of the dark red alert page: filled white with a rose-red label, outlined in white, or a
// bare label in white at 70 %.
class SosPageButton : public ZvPressable {
 public:
  enum class Look { Filled, Outlined, Bare };
  SosPageButton(const QString& label, Action action, Look look, ZvIcon icon, QWidget* parent)
      : ZvPressable(std::move(action), parent), look_(look), icon_(icon) {
    setText(label);
    setAccessibleName(label);
    setFixedHeight(54);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return windowButtonSize(text(), icon_); }

 protected:
  // The top 8 pixels are the gap to the button above, so a click there does not count. Keep the 8
  // in step with the box in paintEvent.
  bool hitButton(const QPoint& pos) const override { return pos.y() >= 8 && rect().contains(pos); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0, 8, 0, 0);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    QColor ink = Qt::white;
    if (look_ == Look::Filled) {
      p.fillPath(shape, Qt::white);
      ink = QColor::fromRgba(kSosRose);
    } else if (look_ == Look::Outlined) {
      QPainterPath edge;
      // The inset is half of the 1.5 pen, which keeps the stroke inside the box; the radius
      // shrinks by the same amount, from 14 to 13.25.
      edge.addRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 13.25, 13.25);
      p.strokePath(edge, QPen(Qt::white, 1.5));
    } else {
      ink.setAlphaF(0.7f);
    }
    p.fillPath(shape, stateWash(look_ != Look::Filled));
    if (keyFocus()) p.strokePath(shape, QPen(Zv::gold(), 2));
    paintWindowButtonLabel(p, box, text(), icon_, ink);
  }

 private:
  static constexpr QRgb kSosRose = 0xFFE11D48;
  Look look_;
  ZvIcon icon_;
};

// Both kinds count as an alert entry, so that an "sos_end" written after an "sos" takes its place
// as the last one and the alert is over.
bool sosKind(const QString& kind) { return kind == QLatin1String("sos") || kind == QLatin1String("sos_end"); }

// Brings the scan of a conversation up to date, reading only the messages added since the last look.
const SosScan& sosScanOf(const ChatThread& thread, const QString& me) {
  // A first look creates an empty entry, whose count of 0 leads to a full read below.
  SosScan& scan = sosWatchState().scans[&thread];
  const auto& messages = thread.messages;
  std::size_t from = 0;
  // The old part is taken as unchanged when the message at its end has the same id and the noted
  // alert is still of an alert kind. With count 5 and 7 messages now, just indexes 5 and 6 are
  // read. If older messages were put in front, index 4 holds another id and the scan starts over.
  // The size test comes first because it keeps both indexes in range.
  const bool grown = scan.count && messages.size() >= scan.count && messages[scan.count - 1].id == scan.lastId &&
                     (scan.alertAt < 0 || sosKind(messages[scan.alertAt].kind));
  if (grown) {
    from = scan.count;
  } else {
    scan = SosScan();
  }
  for (std::size_t i = from; i < messages.size(); ++i) {
    const ChatMessage& m = messages[i];
    // Later alerts overwrite earlier ones, which leaves the index of the last.
    if (sosKind(m.kind)) scan.alertAt = int(i);
    if (!scan.wrote && m.senderId && *m.senderId == me) scan.wrote = true;
  }
  scan.count = messages.size();
  scan.lastId = messages.empty() ? QString() : messages.back().id;
  return scan;
}

// The arguments are taken by value because they must outlive the caller's statement while the save
// is suspended. The ids are stored as a JSON array of strings, oldest first.
QCoro::Task<> sosSaveSeen(QString userId, QStringList seen) {
  Json list = Json::array();
  for (const QString& id : seen) list.push_back(id.toStdString());
  co_await Vault::saveSetting(SosWatch::seenSetting(userId), QString::fromStdString(list.dump()));
}

}  // namespace

// Gives an empty list when the data is no object or "sos" is missing or no array. Items without a
// text value are skipped; order and duplicates are kept.
QStringList Tools::sos() {
  QStringList ids;
  const Json& data = Tools::data();
  if (!data.is_object()) return ids;
  const auto found = data.find("sos");
  if (found == data.end() || !found->is_array()) return ids;
  for (const Json& item : *found)
    if (const auto id = valueText(item)) ids << *id;
  return ids;
}

// 112 stands in when the data is no object or holds no usable "police" value.
QString Tools::police() {
  const Json& data = Tools::data();
  if (data.is_object())
    if (const auto number = valueText(data, "police")) return *number;
  return QStringLiteral("112");
}

// The result follows the order of the stored ids, not that of the chat list. An id without a
// direct conversation is left out, so the result can be shorter than sos().
std::vector<ThreadPtr> Tools::sosPeople(const ChatCore& core) {
  std::vector<ThreadPtr> people;
  const QStringList ids = sos();
  if (ids.isEmpty()) return people;
  const std::vector<ThreadPtr> list = core.list();
  for (const QString& id : ids) {
    for (const ThreadPtr& thread : list) {
      if (thread->type() != QLatin1String("direct")) continue;
      const Json* other = thread->other();
      if (!other || valueText(*other, "id").value_or(QString()) != id) continue;
      people.push_back(thread);
      break;
    }
  }
  return people;
}

// Keeps ASCII digits and the signs +, * and #, so "+255 (0) 712-345" becomes "+2550712345".
// isDigit() also accepts the digits of other scripts, hence the limit of 128.
QString sosDialable(const QString& number) {
  QString kept;
  for (const QChar c : number)
    if (c.isDigit() && c.unicode() < 128) kept += c;
    else if (c == u'+' || c == u'*' || c == u'#') kept += c;
  return kept;
}

// True means that the opener took the link. A number with nothing dialable in it returns false
// without a message; a missing or failing opener shows the number to dial by hand, provided there
// is a context to show it on.
bool _call(QWidget* context, const QString& number) {
  const QString dial = sosDialable(number);
  if (dial.isEmpty()) return false;
  QUrl link;
  // The link is put together from parts because a parsed string would take the # of a number such
  // as *150# for the start of a fragment.
  link.setScheme(QStringLiteral("tel"));
  link.setPath(dial);
  const auto opener = hostPlugin<UrlOpenerPlugin>();
  if (opener && opener->open(link)) return true;
  if (context)
    _say(context, zv::tr("No program on this computer makes phone calls. Dial ", "Hakuna programu kwenye kompyuta hii "
                                                                              "inayopiga simu. Piga ") +
                      dial + zv::tr(" from a phone.", " kwa simu."));
  return false;
}

QWidget* _policeButton(QWidget* context, bool primary) {
  // Becomes null when the widget is destroyed; _call then merely has no place for its message. The
  // number is read again at the press, while the label keeps the one from when the button was
  // built.
  QPointer<QWidget> where(context);
  auto* button = new ZvWindowButton(zv::tr("Call the police: ", "Piga polisi: ") + Tools::police(), [where] {
    _call(where, Tools::police());
  }, primary ? ZvWindowButton::Kind::Danger : ZvWindowButton::Kind::Plain, icons::phone, context);
  button->setObjectName("zvSosPolice");
  return button;
}

// ---- The watch.

QString SosWatch::seenSetting(const QString& userId) { return QStringLiteral("sos_seen_") + userId; }

bool SosWatch::isOpen() { return sosWatchState().open; }

const QStringList& SosWatch::seen() { return sosWatchState().seen; }

// Assigns into the same static object, so references to it stay valid.
void SosWatch::resetForTests() { sosWatchState() = SosWatchState(); }

// Looks for one alert to raise: it settles the account, merges the stored ids, scans the direct
// conversations and marks the find as seen. The alert is marked before it is returned, so a caller
// that drops it will not get it from the next poll.
QCoro::Task<std::optional<SosAlert>> SosWatch::due(std::shared_ptr<ChatCore> core) {
  SosWatchState& state = sosWatchState();
  if (state.open || !core) co_return std::nullopt;
  const QString me = core->userId();
  // Another account has signed in. The seen ids belong to the former one, and so do the scans,
  // whose wrote flag was worked out for that user.
  if (state.loadedFor != me) {
    state.loadedFor = me;
    state.seen.clear();
    state.scans.clear();
    state.storedRead = false;
  }
  if (!state.storedRead) {
    // A list that cannot be read leaves the one in memory in use; the next poll reads again.
    try {
      const std::optional<QString> stored = co_await Vault::setting(seenSetting(me));
      // The account may have changed during the read; its list must not be filled with the ids of
      // the one before.
      if (sosWatchState().loadedFor == me) {
        QStringList merged;
        // Nothing stored counts as an empty list. Text that is no JSON array adds no ids but still
        // counts as read.
        const std::optional<Json> list = parseJson(stored.value_or(QStringLiteral("[]")).toUtf8());
        if (list && list->is_array())
          for (const Json& item : *list)
            if (const auto id = valueText(item)) merged << *id;
        // Ids noted while earlier reads failed go after the stored ones: they are newer, and the
        // cut below removes from the front.
        for (const QString& id : sosWatchState().seen)
          if (!merged.contains(id)) merged << id;
        while (merged.size() > kSosSeenMax) merged.removeFirst();
        sosWatchState().seen = merged;
        sosWatchState().storedRead = true;
      }
    } catch (...) {
      logException(std::current_exception());
    }
  }
  // Looked at again after the wait, during which an alert page may have opened or the account
  // changed.
  SosWatchState& now = sosWatchState();
  if (now.open || now.loadedFor != me) co_return std::nullopt;
  const QDateTime wall = appTime().wallNow();
  // The scans are cheap; the list order matters only when two conversations are due at once.
  std::optional<SosAlert> found;
  for (const ThreadPtr& thread : core->list()) {
    if (thread->type() != QLatin1String("direct")) continue;
    const SosScan& scan = sosScanOf(*thread, me);
    // An alert counts only in a conversation where the signed-in user has written at least once.
    if (scan.alertAt < 0 || !scan.wrote) continue;
    const ChatMessage& m = thread->messages[scan.alertAt];
    // A last entry of "sos_end" means the alert is over. A message without an id is passed over
    // because it could not be remembered as seen.
    if (m.kind != QLatin1String("sos") || !m.senderId || *m.senderId == me || m.id.isEmpty()) continue;
    if (now.seen.contains(m.id)) continue;
    // The division drops the remainder: 59 min 59 s gives 59 and is still raised, 60 min gives 60
    // and is not.
    if (!m.time.isValid() || m.time.msecsTo(wall) / 60000 >= 60) continue;
    found = SosAlert{thread, m};
    // Other due alerts stay unmarked and are left for later polls.
    break;
  }
  if (!found) co_return std::nullopt;
  // Noted before the save is awaited, so that a poll running in the meantime does not find the
  // same alert.
  now.seen << found->message.id;
  while (now.seen.size() > kSosSeenMax) now.seen.removeFirst();
  try {
    co_await sosSaveSeen(me, now.seen);
  } catch (...) {
    // Shown anyway: the list in memory keeps it from showing twice in this run.
    logException(std::current_exception());
  }
  co_return found;
}

// Returns the conversation when the user chose to see where the person is, and null after a plain
// close. Without a context no page is shown and the result is null too.
QCoro::Task<ThreadPtr> SosWatch::show(QWidget* context, ThreadPtr thread) {
  sosWatchState().open = true;
  QVariant result;
  try {
    Navigator* nav = context ? Navigator::of(context) : nullptr;
    if (nav)
      result = co_await nav->push(new SosAlertScreen(thread));
    else if (context)
      result = co_await openSubScreen(context, new SosAlertScreen(thread));
  } catch (...) {
    // Without this a failure to open the page would keep due() silent for the rest of the run.
    sosWatchState().open = false;
    throw;
  }
  sosWatchState().open = false;
  // finish() without a value leaves nothing that converts to a conversation, which is how Close
  // becomes null.
  if (result.canConvert<ThreadPtr>()) co_return result.value<ThreadPtr>();
  co_return ThreadPtr();
}

// ---- The alert screen.

SosAlertScreen::SosAlertScreen(ThreadPtr thread, QWidget* parent) : ZvPage(parent), thread_(std::move(thread)) {
  setObjectName("zvSosAlertScreen");
  // Qt paints the palette's Window colour over the widget's background only with this on.
  setAutoFillBackground(true);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, QColor(0xFF7F1D1D));
  setPalette(dark);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(8);
  // This stretch and the one after the name share the spare height, which centres the icon and
  // texts above the buttons.
  column->addStretch(1);
  column->addWidget(new SosIconView(icons::warning, 64, Qt::white, this));
  QLabel* head = zvTextLabel(zv::tr("Emergency", "Dharura"), zvFont(16), QColor(255, 255, 255, 178), this);
  head->setAlignment(Qt::AlignCenter);
  column->addWidget(head);
  const QString name = thread_ ? thread_->name() : QString();
  QLabel* who = zvTextLabel(name + QLatin1Char(' ') + zv::tr("needs help", "anahitaji msaada"), zvFont(26, QFont::ExtraBold),
                            Qt::white, this);
  who->setObjectName("zvSosAlertName");
  who->setAlignment(Qt::AlignCenter);
  column->addWidget(who);
  column->addStretch(1);
  QPointer<SosAlertScreen> self(this);
  auto* see = new SosPageButton(zv::tr("See where they are", "Ona alipo"), [self] {
    if (self) self->finish(QVariant::fromValue(self->thread_));
  }, SosPageButton::Look::Filled, kSosPinIcon, this);
  see->setObjectName("zvSosSee");
  column->addWidget(see);
  const Json* other = thread_ ? thread_->other() : nullptr;
  const auto phone = other ? valueText(*other, "phone") : std::nullopt;
  // The phone must be a JSON string; a number or another type gives no call button.
  const bool phoneIsText = other && other->is_object() && other->contains("phone") && (*other)["phone"].is_string();
  if (phoneIsText && phone && !phone->isEmpty()) {
    const QString number = *phone;
    auto* call = new SosPageButton(zv::tr("Call them", "Mpigie"), [self, number] {
      if (self) _call(self, number);
    }, SosPageButton::Look::Outlined, icons::phone, this);
    call->setObjectName("zvSosCallThem");
    column->addWidget(call);
  }
  auto* police = new SosPageButton(zv::tr("Call the police: ", "Piga polisi: ") + Tools::police(), [self] {
    // Read again at the press, with 112 in place of an empty number.
    const QString number = Tools::police().isEmpty() ? QStringLiteral("112") : Tools::police();
    if (self) _call(self, number);
  }, SosPageButton::Look::Outlined, kSosShieldIcon, this);
  police->setObjectName("zvSosPolice");
  column->addWidget(police);
  auto* close = new SosPageButton(zv::tr("Close", "Funga"), [self] {
    if (self) self->finish();
  }, SosPageButton::Look::Bare, {}, this);
  close->setObjectName("zvSosClose");
  column->addWidget(close);
  timer_.setInterval(700);
  connect(&timer_, &QTimer::timeout, this, &SosAlertScreen::buzz);
  timer_.start();
}

// Ticks 1 to 10 vibrate and play, and the eleventh stops the timer. Ticks count even where there
// is no system alert to use.
void SosAlertScreen::buzz() {
  ++buzzes_;
  if (buzzes_ > kSosBuzzMax) {
    timer_.stop();
    return;
  }
  if (const auto& alert = systemAlert()) {
    alert->vibrate();
    alert->play();
  }
}

}  // namespace zv
