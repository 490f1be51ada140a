/*
 * Lists the problem reports for staff and opens one at a time to answer, call or change its
 * status. ReportsScreen turns each entry of the answer into a ReportCard; a tap pushes a
 * _ReportScreen and waits for its result. That page draws itself from report_ and busy_, and its
 * actions set busy_, wait for the server and then either close with a result or show an error and
 * free the buttons. A result of true makes the list reload, while a conversation closes the list
 * too and travels on to whoever opened it.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/text_cut.h"
#include "zv_crypto/zv_crypto.h"
#include "ui/settings/staff/admin_screens.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/frame.h"
#include "ui/kit/screen_parts.h"
#include "ui/settings/settings_parts.h"
#include "zv/platform/plugins.h"

namespace zv {

namespace reports_local {

constexpr ZvIcon kInbox{0xf01c};
constexpr ZvIcon kComment{0xf075};
constexpr ZvIcon kPhone{0xf095};
constexpr ZvIcon kCheck{0xf00c};
constexpr ZvIcon kClose{0xf00d};
constexpr ZvIcon kReopen{0xf2ea};

// A report on the list: topic and status chip, the sender line, two lines of the message.
class ReportCard : public ZvPressable {
 public:
  ReportCard(const Json& report, Action action, QWidget* parent) : ZvPressable(std::move(action), parent) {
    setObjectName("zvReportCard");
    const QString status = staff::_str(report.value("status", Json()));
    // Remembered for paintEvent(), which gives new reports the highlighted surface.
    fresh_ = status == QLatin1String("new");
    const QString topic = ReportsScreen::_topic(staff::_str(report.value("subject", Json())));
    setText(topic);
    setAccessibleName(topic);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    auto* heading = settingsLabel(topic, zvFont(15, QFont::Bold), Zv::text(), this);
    heading->setObjectName("zvReportTopic");
    head->addWidget(heading, 1);
    head->addWidget(staff::_chip(ReportsScreen::_reportStatus(status), ReportsScreen::_reportColor(status), {}, this));
    column->addLayout(head);
    QStringList parts;
    for (const char* key : {"name", "phone"}) {
      const QString part = staff::_str(report.value(key, Json()));
      if (!part.isEmpty()) parts << part;
    }
    if (const QString when = staff::_when(report.value("at", Json())); !when.isEmpty()) parts << when;
    QString line = parts.join(QStringLiteral(" · "));
    // A report outlives its sender's account: a null user_id is the mark of a deleted one, and
    // _ReportScreen::build() uses the same test to hide the chat reply.
    if (report.value("user_id", Json()).is_null())
      line += QStringLiteral(" · ") + zv::tr("Account deleted", "Akaunti imefutwa");
    auto* who = settingsLabel(line, zvFont(12.5), Zv::muted(), this);
    who->setObjectName("zvReportWho");
    column->addWidget(who);
    auto* message = new QLabel(this);
    message->setObjectName("zvReportMessage");
    // The message is text written by a user, so anything in it that looks like markup is shown as
    // typed and not rendered.
    message->setTextFormat(Qt::PlainText);
    message->setFont(zvFont(13.5));
    message->setWordWrap(true);
    // Two lines at most, the rest cut with an ellipsis.
    const QString whole = staff::_str(report.value("message", Json()));
    // The full text is kept beside the label, because resizeEvent() overwrites the label's own
    // text with a shortened one and needs the original for the next width.
    message->setProperty("whole", whole);
    message->setText(whole);
    const int lineHeight = QFontMetrics(message->font()).lineSpacing();
    // Two lines plus 2 pixels of slack; with a line spacing of 17 that is 36. resizeEvent() tests
    // against the same limit, so the two must change together.
    message->setMaximumHeight(lineHeight * 2 + 2);
    QPalette pal = message->palette();
    pal.setColor(QPalette::WindowText, Zv::text());
    message->setPalette(pal);
    column->addWidget(message);
    // Lets taps on the words fall through to the card. It has to come last, since findChildren()
    // sees just the labels that already exist.
    for (auto* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool fresh() const { return fresh_; }
  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  // Works out the cut afresh for each width, starting from the whole message and not from what is
  // shown, so a card that gets wider can show more again.
  void resizeEvent(QResizeEvent* event) override {
    ZvPressable::resizeEvent(event);
    // The message's second line ends with an ellipsis when it goes on.
    auto* message = findChild<QLabel*>("zvReportMessage");
    const QString whole = message->property("whole").toString();
    const QFontMetrics metrics(message->font());
    // The lower bound of 40 keeps the measuring meaningful while the label has no real width yet.
    const int width = qMax(40, message->width());
    QString shown = whole;
    // Measures the message as it would wrap in a box of practically unlimited height. If it fits
    // the two lines it is shown untouched, with its own line breaks.
    if (metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, whole).height() > metrics.lineSpacing() * 2 + 2) {
      // Folds line breaks and runs of spaces into single spaces, as the loop below measures the
      // text as one continuous line.
      QString cut = whole.simplified();
      int firstLen = 0;
      while (firstLen < cut.size() && metrics.horizontalAdvance(cut.left(firstLen + 1)) <= width) ++firstLen;
      firstLen = int(cutUnits(cut, firstLen).size());  // whole characters only
      // Moves the break back to the last space, so a word isn't split. With "The call drops after"
      // and room for 13 characters, the last space is at 8, firstLen becomes 9, and the lines are
      // "The call" and "drops after". A first word too long for the line has no space to go back
      // to and is split where it stops fitting.
      const int space = cut.left(firstLen).lastIndexOf(QLatin1Char(' '));
      if (space > 0 && firstLen < cut.size()) firstLen = space + 1;
      // The explicit line break fixes the first line, so the second can be shortened on its own
      // with an ellipsis.
      shown = cut.left(firstLen).trimmed() + QLatin1Char('\n') + metrics.elidedText(cut.mid(firstLen), Qt::ElideRight, width);
    }
    // Setting a label's text asks for a new layout, so an unchanged text is left alone to avoid
    // needless passes during resizing.
    if (message->text() != shown) message->setText(shown);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCard(p, fresh_ ? Zv::active() : Zv::surface());
  }

 private:
  bool fresh_ = false;
};

// A button of the report page: filled in gold (the main one) or outlined; a spinner while its action runs.
class ReportButton : public ZvPressable {
 public:
  ReportButton(const QString& key, ZvIcon icon, const QString& label, bool filled, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon), filled_(filled) {
    // The key also ties the button to busy_: build() compares the two to decide which button
    // spins.
    setObjectName(QStringLiteral("zvReport_") + key);
    setText(label);
    setAccessibleName(label);
    setFixedHeight(46);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    // During an action build() disables all the buttons, including the one that runs. The busy
    // test keeps that one at full strength while the rest fade.
    if (!isEnabled() && !busy()) p.setOpacity(0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    const QColor ink = filled_ ? Zv::onBrand() : Zv::text();
    if (filled_) p.fillPath(shape, Zv::gold());
    else p.strokePath(shape, QPen(Zv::borderStrong(), 1.5));
    p.fillPath(shape, stateWash(filled_));
    const qreal x = paintIconRoomText(p, *this, text(), ink);
    // The spinner takes the icon's place at x, so the label doesn't move when the action starts.
    // Its centre is at x + 8, half of its size of 16.
    if (busy()) paintSpinner(p, QPointF(x + 8, height() / 2.0), 16, 2, ink);
    else paintIcon(p, QRectF(x, 0, 18, height()), icon_, 15, ink);
  }
  bool tapsWhileBusy() const override { return false; }

 private:
  ZvIcon icon_;
  bool filled_;
};

}  // namespace reports_local
using namespace reports_local;

// ---- the list ----

ReportsScreen::ReportsScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : _StaffPage(std::move(core), QStringLiteral("reports"), kInbox, parent) {
  setObjectName("zvReportsScreen");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Comes after the layout is set, and in this constructor, so that take() and fill() already
  // resolve to this class when the load calls them.
  launch(_load());
}

QString ReportsScreen::title() const { return zv::tr("Reports", "Ripoti"); }

// Subjects are matched by their exact English text, so a topic reworded elsewhere has to be
// changed in this table as well. An unknown subject is returned as it came.
QString ReportsScreen::_topic(const QString& subject) {
  if (!isSwahili()) return subject;
  static const std::pair<const char*, const char*> kTopics[] = {
      {"Something is not working", "Kuna kitu hakifanyi kazi"}, {"Messages or calls", "Ujumbe au simu"},
      {"Michango or payments", "Michango au malipo"},          {"My account", "Akaunti yangu"},
      {"Idea", "Wazo"},                                         {"Other", "Mengineyo"}};
  for (const auto& [english, swahili] : kTopics)
    if (subject == QLatin1String(english)) return QString::fromUtf8(swahili);
  return subject;
}

// Anything but "new" and "answered" reads as closed. _reportColor() splits the statuses the same
// way, so word and colour of a chip agree as long as both are changed together.
QString ReportsScreen::_reportStatus(const QString& status) {
  if (status == QLatin1String("new")) return zv::tr("New", "Mpya");
  if (status == QLatin1String("answered")) return zv::tr("Replied", "Imejibiwa");
  return zv::tr("Closed", "Imefungwa");
}

QColor ReportsScreen::_reportColor(const QString& status) {
  if (status == QLatin1String("new")) return Zv::gold();
  if (status == QLatin1String("answered")) return Zv::ok();
  return Zv::muted();
}

// _list() finishes before the assignment, so when it throws on a malformed answer the earlier
// reports stay in place.
void ReportsScreen::take(const Json& reply) { reports_ = staff::_list(reply.value("reports", Json())); }

void ReportsScreen::fill(QVBoxLayout* column) {
  if (reports_.empty()) {
    column->addStretch();
    auto* icon = settingsLabel(kInbox.text(), iconFont(kInbox, 34), Zv::muted(), content_);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* empty = settingsLabel(zv::tr("No reports yet.", "Bado hakuna ripoti."), zvFont(14), Zv::muted(), content_);
    empty->setObjectName("zvStaffEmpty");
    empty->setAlignment(Qt::AlignCenter);
    column->addWidget(empty);
    return;
  }
  QPointer<ReportsScreen> self(this);
  for (const Json& report : reports_) {
    // The tap action owns a copy, because reports_ is replaced by the next load while the
    // reference points into it.
    const Json record = report;
    column->addWidget(new ReportCard(record, [self, record] {
      if (self) launch(self->_openReport(record));
    }, content_));
  }
}

// Waits for the report page to close and acts on what it returns. Closing with the back button
// returns nothing, and then the list stays as it is.
QCoro::Task<> ReportsScreen::_openReport(Json report) {
  QPointer<ReportsScreen> self(this);
  Navigator* stack = Navigator::of(this);
  if (!stack) co_return;
  const QVariant result = co_await stack->push(new _ReportScreen(core_, std::move(report)));
  if (!self || self->isFinished()) co_return;
  // Both tests are needed: the type may fit while the pointer inside is null. A real conversation
  // is passed on as this page's own result, which AdminScreen::_open() in turn handles.
  if (result.canConvert<ThreadPtr>() && result.value<ThreadPtr>()) {
    self->finish(result);
  } else if (result.typeId() == QMetaType::Bool && result.toBool()) {
    co_await self->_load();
  }
}

// ---- one report ----

_ReportScreen::_ReportScreen(std::shared_ptr<ChatCore> core, Json report, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), report_(std::move(report)) {
  setObjectName("zvReportScreen");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Needs the layout set just above, because build() adds the content to layout().
  build();
}

// Throws away all the content and draws it again. Nothing is lost, as the page's state lives in
// report_ and busy_ and not in the widgets.
void _ReportScreen::rebuild() {
  delete content_;
  build();
}

// Takes the key of the button that should spin; an empty key enables all the buttons again.
void _ReportScreen::setBusy(const QString& key) {
  busy_ = key;
  rebuild();
}

// Keeps ASCII digits only, since isDigit() alone also accepts digits of other scripts. "0712 345"
// becomes 0712345, then 255712345, and gives "tel:+255712345"; a number already written as +255
// 712 345 gives the same link.
QString _ReportScreen::_telLink(const QString& phone) {
  QString digits;
  for (const QChar c : phone)
    if (c.isDigit() && c.unicode() < 128) digits += c;
  if (digits.startsWith(QLatin1Char('0'))) digits = QStringLiteral("255") + digits.mid(1);
  return QStringLiteral("tel:+") + digits;
}

void _ReportScreen::_call() {
  const auto opener = hostPlugin<UrlOpenerPlugin>();
  bool opened = false;
  try {
    // A missing opener, a refusal and an exception all end in the same message below. The null
    // test comes first, so open() is called only on an existing plugin.
    opened = opener && opener->open(QUrl(_telLink(staff::_str(report_.value("phone", Json())))));
  } catch (...) {
    opened = false;
  }
  if (!opened) _say(this, zv::tr("The call could not be started.", "Simu haikuweza kupigwa."));
}

// The new status doubles as the busy key, which is why the status buttons in build() are named
// "answered", "closed" and "new", just like the values sent.
QCoro::Task<> _ReportScreen::_status(QString status) {
  QPointer<_ReportScreen> self(this);
  // Holds the core through the request, since the page with its own pointer may be gone before the
  // reply comes.
  std::shared_ptr<ChatCore> core = core_;
  setBusy(status);
  LayerSend sending(this);
  Json body = Json::object();
  body["id"] = report_.value("id", Json());
  body["status"] = status.toStdString();
  std::exception_ptr failure;
  try {
    co_await core->api().post(QStringLiteral("report_handle"), std::move(body));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || self->isFinished()) co_return;
  if (failure) {
    _say(self, _errorText(failure));
    // Leaves the page open with its buttons enabled, so the same change can be tried again.
    self->setBusy(QString());
    co_return;
  }
  _say(self, status == QLatin1String("new") ? zv::tr("Report reopened", "Ripoti imefunguliwa tena")
                                            : zv::tr("Report updated", "Ripoti imesasishwa"));
  self->busy_.clear();
  // The true tells ReportsScreen::_openReport() to reload. report_ still holds the old status, but
  // the page closes, so busy_ is cleared without a rebuild.
  self->finish(true);
}

// Looks for an existing direct conversation with the sender first, which needs no request. Failing
// that, it finds the user by phone and opens a chat. Either way the page closes with the
// conversation and doesn't show it itself.
QCoro::Task<> _ReportScreen::_reply() {
  QPointer<_ReportScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  setBusy(QStringLiteral("reply"));
  const QString userId = staff::_str(report_.value("user_id", Json()));
  const QString phone = staff::_str(report_.value("phone", Json()));
  ThreadPtr thread;
  for (const ThreadPtr& candidate : core->conversations()) {
    // Only direct conversations count, so a group that the sender belongs to is not taken for a
    // private reply.
    if (candidate->type() != QLatin1String("direct")) continue;
    const Json* other = candidate->other();
    // other() can be null, so it is tested before use. Ids are compared as text, which lets a
    // number and its text form match.
    if (other && staff::_str(other->value("id", Json())) == userId) {
      thread = candidate;
      break;
    }
  }
  std::exception_ptr failure;
  // Kept apart from failure: a successful search that finds nobody gets its own message instead of
  // an error.
  bool missing = false;
  if (!thread) {
    try {
      QString plain = phone;
      // The search gets the number without spaces, "0712 345" as 0712345, while the message below
      // shows the phone as the report has it.
      plain.remove(QLatin1Char(' '));
      const Json found = co_await core->findUser(plain);
      // Checked between the two requests, so that no chat is opened for a page that has already
      // closed.
      if (!self || self->isFinished()) co_return;
      const auto user = found.find("user");
      // The order matters: the iterator is compared with end() before is_null() looks through it.
      if (!isTrue(found, "found") || user == found.end() || user->is_null())
        missing = true;
      else
        thread = co_await core->openChatWith(found);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!self || self->isFinished()) co_return;
  if (missing) {
    _say(self, zv::tr("%1 is not on Zelvoran yet.", "%1 bado hayuko kwenye Zelvoran.").arg(phone));
  } else if (failure) {
    QString message;
    // Rethrown just to learn its type: a ZvCryptoException brings its own message for the user,
    // other errors are worded by _errorText().
    try {
      std::rethrow_exception(failure);
    } catch (const ZvCryptoException& e) {
      message = e.message();
    } catch (...) {
      message = _errorText(failure);
    }
    _say(self, message);
  } else if (thread) {
    self->busy_.clear();
    // The conversation goes to ReportsScreen::_openReport(), which closes the list with it as
    // well.
    self->finish(QVariant::fromValue(thread));
    co_return;
  }
  // Reached after the messages above; frees the buttons because the page stays open.
  self->setBusy(QString());
}

void _ReportScreen::build() {
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  // Going back finishes without a result, so the list isn't reloaded when nothing was changed.
  QVBoxLayout* column = settingsPageFrame(content_, zv::tr("Report", "Ripoti"), [this] { finish(); });
  const QString status = staff::_str(report_.value("status", Json()));
  const QString phone = staff::_str(report_.value("phone", Json()));
  const bool deleted = report_.value("user_id", Json()).is_null();

  auto* card = new QWidget(content_);
  card->setObjectName("zvReportCardFull");
  fillWith(card, Zv::surface());
  auto* inside = new QVBoxLayout(card);
  inside->setContentsMargins(16, 14, 16, 14);
  inside->setSpacing(6);
  auto* topic = settingsLabel(ReportsScreen::_topic(staff::_str(report_.value("subject", Json()))), Zv::titleFont(19),
                              Zv::text(), card);
  topic->setObjectName("zvReportTopic");
  inside->addWidget(topic);
  auto* chipLine = new QHBoxLayout;
  auto* chip = staff::_chip(ReportsScreen::_reportStatus(status), ReportsScreen::_reportColor(status), {}, card);
  chip->setObjectName("zvReportStatus");
  chipLine->addWidget(chip);
  auto* name = settingsLabel(staff::_str(report_.value("name", Json())), zvFont(14, QFont::DemiBold), Zv::text(), card);
  name->setObjectName("zvReportName");
  chipLine->addWidget(name, 1);
  inside->addLayout(chipLine);
  QStringList parts;
  if (!phone.isEmpty()) parts << phone;
  if (const QString when = staff::_when(report_.value("at", Json())); !when.isEmpty()) parts << when;
  if (deleted) parts << zv::tr("Account deleted", "Akaunti imefutwa");
  auto* line = settingsLabel(parts.join(QStringLiteral(" · ")), zvFont(12.5), Zv::muted(), card);
  line->setObjectName("zvReportWho");
  inside->addWidget(line);
  auto* rule = new QFrame(card);
  rule->setFrameShape(QFrame::HLine);
  inside->addWidget(rule);
  auto* message = settingsLabel(staff::_str(report_.value("message", Json())), zvFont(14.5), Zv::text(), card);
  message->setObjectName("zvReportMessage");
  // Lets staff select and copy from the message, which the shortened one on the list card doesn't
  // allow.
  message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  inside->addWidget(message);
  column->addWidget(card);
  column->addSpacing(8);

  QPointer<_ReportScreen> self(this);
  // Captures by reference, which works because it is called only while build() runs. The actions
  // outlive it and therefore capture self by value, testing it when tapped.
  const auto button = [&](const QString& key, ZvIcon icon, const QString& label, bool filled, Action action) {
    auto* made = new ReportButton(key, icon, label, filled, std::move(action), content_);
    // One action at a time: while busy_ is set every button is disabled, and the one whose key
    // matches shows the spinner.
    made->setEnabled(busy_.isEmpty());
    if (!busy_.isEmpty() && busy_ == key) made->ZvPressable::setBusy(true);
    column->addWidget(made);
  };
  // A chat needs an account that still exists, and the phone is what _reply() searches by. A call
  // needs just the phone, so it stays available after the account is deleted.
  if (!deleted && !phone.isEmpty())
    button(QStringLiteral("reply"), kComment, zv::tr("Reply in chat", "Jibu kwenye chat"), true, [self] {
      if (self) launch(self->_reply());
    });
  if (!phone.isEmpty())
    button(QStringLiteral("call"), kPhone, zv::tr("Call", "Piga simu"), false, [self] {
      if (self) self->_call();
    });
  // A new report can be marked answered or closed; one that is already either can only go back to
  // new, and so can a report with an unknown status.
  if (status == QLatin1String("new")) {
    button(QStringLiteral("answered"), kCheck, zv::tr("Replied", "Imejibiwa"), false, [self] {
      if (self) launch(self->_status(QStringLiteral("answered")));
    });
    button(QStringLiteral("closed"), kClose, zv::tr("Close", "Funga"), false, [self] {
      if (self) launch(self->_status(QStringLiteral("closed")));
    });
  } else {
    button(QStringLiteral("new"), kReopen, zv::tr("Reopen", "Fungua tena"), false, [self] {
      if (self) launch(self->_status(QStringLiteral("new")));
    });
  }
}

}  // namespace zv
