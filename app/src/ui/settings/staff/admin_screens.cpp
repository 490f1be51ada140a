/*
 * Shows how much work waits for an admin, and holds the value readers, chip, text window and page
 * base for staff pages. The base page runs one cycle: _load() fetches the reply for action_,
 * take() turns it into fields, and rebuild() replaces content_ through build(), which calls fill()
 * once data has arrived. hasData_ and error_ choose between spinner, error and content. The counts
 * page keeps its own Navigator and pushes the reports and payouts pages over itself; how such a
 * page closes decides whether the counts reload or the whole admin screen finishes.
 */
#include "ui/settings/staff/admin_screens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "base/dates.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/text_fields.h"
#include "zv_crypto/zv_crypto.h"
#include "ui/kit/neighbours.h"
#include "ui/settings/settings_parts.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {

namespace admin_local {

constexpr ZvIcon kGauge{0xf625};
constexpr ZvIcon kBug{0xf188};
constexpr ZvIcon kMoney{0xf4c0};
constexpr ZvIcon kArrow{0xf054};
constexpr ZvIcon kRotate{0xf2f1};

class StaffChip : public QWidget {
 public:
  StaffChip(QString text, QColor colour, ZvIcon icon, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), colour_(std::move(colour)), icon_(icon) {
    setObjectName("zvStaffChip");
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QString text() const { return text_; }
  QSize sizeHint() const override {
    // The added width matches the offsets in paintEvent. Without an icon the words start at x 10
    // and stop 8 before the edge, so 20 leaves 2 to spare; with an icon they start at 28, and 38
    // leaves the same 2.
    const int words = QFontMetrics(zvFont(12, QFont::DemiBold)).horizontalAdvance(text_);
    return {words + (icon_.isNull() ? 20 : 38), 24};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor wash = colour_;
    // The pill is the text colour at 36 of 255, about 14% opaque, so one colour serves both the
    // words and their background.
    wash.setAlpha(36);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(pill, wash);
    qreal x = 10;
    if (!icon_.isNull()) {
      paintIcon(p, QRectF(x, 0, 14, height()), icon_, 11, colour_);
      x += 18;
    }
    p.setFont(zvFont(12, QFont::DemiBold));
    p.setPen(colour_);
    p.drawText(QRectF(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

 private:
  QString text_;
  QColor colour_;
  ZvIcon icon_;
};

// A row of the counts page: icon, title and subtitle, the count and an arrow.
class CountRow : public ZvPressable {
 public:
  CountRow(ZvIcon icon, const QString& title, const QString& sub, qint64 count, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon) {
    setText(title);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    // Room for the painted parts: the icon ends at x 42 and the arrow starts 28 from the right
    // edge.
    row->setContentsMargins(52, 12, 34, 12);
    row->setSpacing(8);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(settingsLabel(title, zvFont(15, QFont::DemiBold), Zv::text(), this));
    words->addWidget(settingsLabel(sub, zvFont(12.5), Zv::muted(), this));
    row->addLayout(words, 1);
    // Zero or a negative count gets no badge, so the row stays plain when nothing waits.
    if (count > 0) {
      auto* badge = new CountBadge(count, false, false, this);
      badge->setObjectName("zvCountBadge");
      row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    for (auto* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 64}); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintCard(p, Zv::surface());
    paintIcon(p, QRectF(14, 0, 28, height()), icon_, 18, Zv::gold());
    paintIcon(p, QRectF(width() - 28, 0, 16, height()), kArrow, 12, Zv::muted());
  }

 private:
  ZvIcon icon_;
};

}  // namespace admin_local
using namespace admin_local;

// The match is exact. When text() finds no role it gives an empty optional, which equals no
// string, so the answer is false.
bool isAdmin(const ChatCore& core) { return text(core.me(), "role") == QStringLiteral("admin"); }

// ---- helpers ----

namespace staff {

// Gives some text for whatever JSON arrives: null becomes empty, and a value that is neither plain
// nor boolean falls through to its JSON source, so a list may show as [1,2].
QString _str(const Json& value) {
  if (value.is_null()) return {};
  if (const std::optional<QString> plain = valueText(value)) return *plain;
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  return QString::fromStdString(value.dump());
}

// Null counts as 0, but any other value that is not a number throws, even the string "5". In
// take() such a throw fails the whole load and ends up as the page's error.
qint64 _i(const Json& value) {
  if (value.is_null()) return 0;
  if (!value.is_number()) throw std::runtime_error("not a number");
  // An unsigned value above the qint64 maximum is capped there, since a plain conversion would
  // turn it negative.
  if (value.is_number_integer()) return value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())
                                            ? std::numeric_limits<qint64>::max()
                                            : value.get<qint64>();
  // Fractions drop toward zero: 2.9 gives 2 and -2.9 gives -2. The bound of 9.2e18 lies just under
  // 2^63 (about 9.22e18), so the cast below stays within qint64; infinities and NaN throw as well.
  const double number = std::trunc(value.get<double>());
  if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) throw std::runtime_error("number out of range");
  return static_cast<qint64>(number);
}

// Null gives an empty list and any other non-list throws, but entries that are not objects are
// dropped silently: [{"id":1}, 5, null] yields one item. The result can therefore be shorter than
// the reply's list.
std::vector<Json> _list(const Json& value) {
  std::vector<Json> out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw std::runtime_error("not a list");
  for (const Json& item : value)
    if (item.is_object()) out.push_back(item);
  return out;
}

QString _when(const Json& value) {
  const QString stamp = _str(value);
  if (stamp.isEmpty()) return {};
  // A stamp that neither format can read gives an empty string, not an error. The time is turned
  // into local time before formatting, so 10:00 UTC is passed on as 13:00 on a device at UTC+3.
  QDateTime at = QDateTime::fromString(stamp, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(stamp, Qt::ISODate);
  if (!at.isValid()) return {};
  return listTime(at.toLocalTime());
}

QWidget* _chip(const QString& text, const QColor& colour, ZvIcon icon, QWidget* parent) {
  return new StaffChip(text, colour, icon, parent);
}

}  // namespace staff
using namespace staff;

// ---- the shared page ----

_StaffPage::_StaffPage(std::shared_ptr<ChatCore> core, QString action, ZvIcon icon, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), action_(std::move(action)), icon_(icon) {
  // Without a focus policy the page could not take keyboard focus for F5. The first load is left
  // to the subclass constructor, because loading calls title() and take(), which a base
  // constructor cannot reach in the subclass.
  setFocusPolicy(Qt::StrongFocus);
}

void _StaffPage::rebuild() {
  delete content_;
  content_ = nullptr;
  build();
}

void _StaffPage::keyPressEvent(QKeyEvent* event) {
  // F5 reloads, as pulling the list down does on a phone.
  if (event->key() == Qt::Key_F5) {
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

QCoro::Task<> _StaffPage::_load() {
  // The page may be destroyed while the request runs, so after the co_await its members are
  // reached only through self. The local core pointer keeps the core alive for the same stretch.
  QPointer<_StaffPage> self(this);
  std::shared_ptr<ChatCore> core = core_;
  error_.clear();
  // Redraws before the request: a first load shows the spinner, while a reload keeps the old data
  // on screen because hasData_ stays true.
  rebuild();
  std::exception_ptr failure;
  try {
    const Json reply = co_await core->api().get(action_);
    if (!self || self->isFinished()) co_return;
    self->take(reply);
    // Set only after take() returns, so a reply that take() rejects never counts as data. The
    // exception is kept for after the try block, where one check for a closed page covers success
    // and failure alike.
    self->hasData_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || self->isFinished()) co_return;
  if (failure) self->error_ = _errorText(failure);
  self->rebuild();
}

void _StaffPage::build() {
  QWidget* into = host();
  // The host outlives content_, so its layout is made on the first build and reused by later ones.
  if (!into->layout()) {
    auto* holder = new QVBoxLayout(into);
    holder->setContentsMargins(0, 0, 0, 0);
  }
  content_ = new QWidget(into);
  into->layout()->addWidget(content_);
  QVBoxLayout* column = settingsPageFrame(content_, title(), [this] { finish(); });
  // The reload button in the top bar.
  if (auto* bar = content_->layout()->itemAt(0)->widget(); bar && bar->layout()) {
    QPointer<_StaffPage> self(this);
    auto* reload = new ToolButton(kRotate, zv::tr("Reload", "Pakia upya"), [self] {
      if (self) launch(self->_load());
    }, 15, Zv::muted(), bar);
    reload->setObjectName("zvStaffReload");
    bar->layout()->addWidget(reload);
  }
  // Returning early here means fill() runs only after a take() has succeeded, so subclasses need
  // not handle missing data there.
  if (!hasData_) {
    // Waiting: a spinner, or the error with "Try again".
    column->addStretch();
    if (error_.isEmpty()) {
      auto* spinner = new ZvSpinner(40, 28, 3, content_);
      spinner->setObjectName("zvStaffSpinner");
      column->addWidget(spinner, 0, Qt::AlignHCenter);
    } else {
      auto* icon = new QLabel(content_);
      icon->setFont(iconFont(icon_, 34));
      icon->setText(icon_.text());
      icon->setAlignment(Qt::AlignCenter);
      QPalette pal = icon->palette();
      pal.setColor(QPalette::WindowText, Zv::muted());
      icon->setPalette(pal);
      column->addWidget(icon);
      auto* failure = settingsLabel(error_, zvFont(14), Zv::text(), content_);
      failure->setObjectName("zvStaffError");
      failure->setAlignment(Qt::AlignCenter);
      column->addWidget(failure);
      QPointer<_StaffPage> self(this);
      auto* retry = new ZvWindowButton(zv::tr("Try again", "Jaribu tena"), [self] {
        if (self) launch(self->_load());
      }, ZvWindowButton::Kind::Primary, {}, content_);
      retry->setObjectName("zvStaffRetry");
      column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    return;
  }
  // A failed reload lands here: the error goes above the data from the last good load.
  if (!error_.isEmpty()) {
    auto* line = settingsLabel(error_, zvFont(13.5, QFont::DemiBold), Zv::bad(), content_);
    line->setObjectName("zvStaffError");
    column->addWidget(line);
  }
  fill(column);
  column->addStretch();
}

// ---- the counts page ----

AdminScreen::AdminScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : _StaffPage(std::move(core), QStringLiteral("admin_counts"), kGauge, parent),
      stack_(new Navigator(this)),
      root_(new ZvPage) {
  setObjectName("zvAdminScreen");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  root_->setObjectName("zvAdminCounts");
  stack_->open(root_);
  // Must come last: the coroutine runs up to its first co_await at once, and its rebuild() already
  // walks stack_.
  launch(_load());
}

void AdminScreen::rebuild() {
  _StaffPage::rebuild();
  // The staff pages over the counts sit on the page's own navigator.
  for (int i = 1; i < stack_->depth(); ++i) stack_->page(i)->rebuild();
}

QString AdminScreen::title() const { return QStringLiteral("Admin"); }

qint64 AdminScreen::total() const {
  qint64 sum = 0;
  // Adds every key of the reply, also those without a row here. With reports 2, payments 1 and
  // another key at 4, the summary says 7 while the badges show 2 and 1.
  for (const auto& [key, count] : counts_) sum += count;
  return sum;
}

void AdminScreen::take(const Json& reply) {
  // Filled aside and moved in at the end, so a bad value that throws halfway leaves the earlier
  // counts whole. A reply without counts gives an empty map and a total of 0.
  std::map<QString, qint64> counts;
  if (const auto found = reply.find("counts"); found != reply.end() && !found->is_null()) {
    if (!found->is_object()) throw std::runtime_error("counts is not a map");
    for (const auto& [key, value] : found->items()) counts[QString::fromStdString(key)] = _i(value);
  }
  counts_ = std::move(counts);
}

void AdminScreen::fill(QVBoxLayout* column) {
  const qint64 sum = total();
  auto* summary = settingsLabel(sum != 0 ? QString::number(sum) + zv::tr(" waiting for you", " vinakusubiri")
                                         : zv::tr("Nothing waits for you.", "Hakuna kinachokusubiri."),
                                Zv::titleFont(17), Zv::text(), content_);
  summary->setObjectName("zvAdminSummary");
  column->addWidget(summary);
  column->addSpacing(6);
  const auto count = [this](const char* key) {
    const auto it = counts_.find(QString::fromLatin1(key));
    return it == counts_.end() ? 0 : it->second;
  };
  QPointer<AdminScreen> self(this);
  auto* reports = new CountRow(kBug, zv::tr("Reports", "Ripoti"),
                               zv::tr("What people sent with Report a problem", "Walichotuma watu kwa Ripoti tatizo"),
                               count("reports"), [self] {
                                 if (self) launch(self->_open(new ReportsScreen(self->core_)));
                               }, content_);
  reports->setObjectName("zvAdminReports");
  column->addWidget(reports);
  auto* payouts = new CountRow(kMoney, zv::tr("Payouts", "Malipo"),
                               zv::tr("Michango organisers waiting for their money", "Waandaaji wa michango wanaosubiri pesa zao"),
                               count("payments"), [self] {
                                 if (self) launch(self->_open(new PayoutsScreen(self->core_)));
                               }, content_);
  payouts->setObjectName("zvAdminPayouts");
  column->addWidget(payouts);
  column->addSpacing(6);
  auto* note = settingsLabel(zv::tr("The counts also include reported users and statuses, and wallet payouts that failed. "
                                    "Those, and the other admin pages, are on the website (Admin).",
                                    "Idadi hizi zinajumuisha pia watumiaji na status zilizoripotiwa, na malipo ya wallet "
                                    "yaliyoshindwa. Hayo, na kurasa nyingine za admin, yako kwenye tovuti (Admin)."),
                             zvFont(12.5), Zv::muted(), content_);
  note->setObjectName("zvAdminNote");
  column->addWidget(note);
}

QCoro::Task<> AdminScreen::_open(ZvPage* page) {
  QPointer<AdminScreen> self(this);
  const QVariant result = co_await stack_->push(page);
  if (!self || self->isFinished()) co_return;
  // A page that closes with a thread ends this screen too and passes the thread on to whoever
  // opened it. Closing without a result reloads the counts, which may have changed meanwhile; any
  // other result does neither.
  if (result.canConvert<ThreadPtr>() && result.value<ThreadPtr>()) {
    self->finish(result);
    co_return;
  }
  if (!result.isValid()) co_await self->_load();
}

// ---- the text window ----

QCoro::Task<std::optional<QString>> _ask(QWidget* context, ZvIcon icon, QString label, int max, QString button,
                                         QString title, int lines) {
  auto* body = new QWidget;
  auto* layout = flushColumn(body, 8);
  auto* caption = settingsLabel(label, zvFont(12.5, QFont::Medium), Zv::muted(), body);
  layout->addWidget(caption);
  // A max of 0 or less still allows one character.
  const qsizetype limit = qMax(1, max);
  QWidget* field = nullptr;
  // Hides which kind of field was built, so the confirm button below reads either one the same
  // way.
  std::function<QString()> value;
  if (lines <= 1) {
    auto* line = new QLineEdit(body);
    limitField(line, limit);
    line->setAccessibleName(label);
    line->setMinimumHeight(44);
    line->setFont(zvFont(15));
    // Enter confirms in the one-line field only; in the larger box it starts a new line, and Tab
    // moves on to the buttons.
    QObject::connect(line, &QLineEdit::returnPressed, line, [line] { closeZvWindow(line, line->text().trimmed()); });
    value = [line] { return line->text(); };
    field = line;
  } else {
    auto* box = new QPlainTextEdit(body);
    box->setAccessibleName(label);
    box->setFont(zvFont(15));
    box->setTabChangesFocus(true);
    // Grows from one line to `lines` lines, and takes no more than the limit.
    const int lineHeight = box->fontMetrics().lineSpacing();
    // The height is fixed from the start: with a line spacing of 20 and 4 lines it is 98, and
    // longer text scrolls.
    box->setFixedHeight(lineHeight * lines + 18);
    limitField(box, limit);
    value = [box] { return box->toPlainText(); };
    field = box;
  }
  field->setObjectName("zvAskField");
  layout->addWidget(field);
  auto* go = new ZvWindowButton(button, nullptr, ZvWindowButton::Kind::Primary, {}, body);
  go->setObjectName("zvAskGo");
  // Set after construction because the handler needs the button's own pointer to find the window
  // to close.
  go->setAction([go, value] { closeZvWindow(go, value().trimmed()); });
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), nullptr, ZvWindowButton::Kind::Plain, {}, body);
  cancel->setObjectName("zvAskCancel");
  cancel->setAction([cancel] { closeZvWindow(cancel); });
  layout->addWidget(go);
  layout->addWidget(cancel);
  // The body is not in a window yet, so focus waits for the next turn of the event loop. With
  // field as the context, the call is dropped if the field is gone by then.
  QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
  const QVariant answer = co_await showZvWindow(context, ZvWindowTitle(title), icon, Zv::avatar(0), body);
  // Cancelling closes without a string and gives nullopt. Confirming an empty or blank field gives
  // an empty string instead, so callers must tell the two apart.
  if (answer.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return answer.toString();
}

}  // namespace zv
