/*
 * Draws a poll message as one self-painted widget and runs the window in which a new poll is
 * written. The card keeps no tallies: painting asks the conversation for the poll state afresh,
 * and measure() gives painting, hit testing and size hints the same rectangles. A click goes from
 * mouseReleaseEvent through _vote to _send, which starts the request, repaints at once and reports
 * a failure. The window's body collects the option rows, checks them with checkPoll and closes
 * with a map, from which askPoll rebuilds the poll once the body no longer exists.
 */
#include "ui/thread/cards/poll_card.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/text_cut.h"
#include "ui/kit/controls.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "base/text_lines.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// The preferred width; the parent may give the card another one, so layout and painting go by
// width() instead.
constexpr int kPollWidth = 280;
// Must hold what paintEvent places in a row: text from 6 to 26, then the bar from 32 to 38, which
// leaves 6 pixels below it.
constexpr int kPollRowHeight = 44;
constexpr int kPollRowGap = 6;
constexpr ZvIcon kPollIcon{0xf681};  // square-poll-vertical
// Squares mark a poll with several answers, circles one with a single answer; the check and the
// dot stand for the user's own choice.
constexpr ZvIcon kSquareIcon{0xf0c8, true};
constexpr ZvIcon kSquareCheckIcon{0xf14a};
constexpr ZvIcon kCircleIcon{0xf111, true};
constexpr ZvIcon kCircleDotIcon{0xf192};
const QColor kPollViolet(0xFF8B7BFF);

// measure() wraps the question in this font and paintEvent draws it in the same one; if the two
// differed, the text would no longer fit the space kept for it.
QFont pollQuestionFont() { return zvFont(15, QFont::Bold); }
QFont pollSmallFont() { return zvFont(12); }
QFont pollOptionFont() { return zvFont(14); }

// Reads the options from the message's "o" array; a missing or different value gives an empty
// list, and so a card without rows. An entry that is not a string stays as an empty text, because
// an option is known by its index: dropping it would shift the later ones onto other counts and
// votes.
QStringList pollOptions(const ChatMessage& message) {
  QStringList out;
  const auto at = message.data.find("o");
  if (at == message.data.end() || !at->is_array()) return out;
  for (const Json& option : *at) out << (option.is_string() ? QString::fromStdString(option.get<std::string>()) : QString());
  return out;
}

// Takes the number of voters, not the sum of the option counts, so in a poll with several answers
// the counts may add up to more than this line says.
QString votesLine(int voters) {
  if (voters == 1) return zv::tr("1 vote", "Kura 1");
  return zv::tr(QString::number(voters) + QStringLiteral(" votes"), QStringLiteral("Kura ") + QString::number(voters));
}

}  // namespace

// Worked out anew by measure() whenever it is needed and never stored, so there is nothing to
// invalidate when the message or the width changes. The index in rows is the option's index.
struct PollCard::Geometry {
  int width = 0;
  QRect header, question, mode, footer;
  std::vector<QRect> rows;
  int height = 0;
};

PollCard::PollCard(std::shared_ptr<ChatCore> core, ThreadPtr thread, ChatMessage message, bool own, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), message_(std::move(message)), own_(own) {
  setObjectName("zvPollCard");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setCursor(Qt::PointingHandCursor);
}

// The new text may wrap differently or have other options, so the layout must ask for the height
// again; the separate update() repaints even when the size stays the same.
void PollCard::setMessage(ChatMessage message) {
  message_ = std::move(message);
  updateGeometry();
  update();
}

// Stacks the parts from top to bottom. With a question 20 high and two options: header at 0,
// question at 22, mode at 44, rows at 68 and 118, footer at 170, height 186.
PollCard::Geometry PollCard::measure(int width) const {
  Geometry g;
  g.width = width;
  int y = 0;
  g.header = QRect(0, y, g.width, 18);
  y += 18 + 4;
  const QString question = text(message_.data, "q").value_or(QString());
  // The height of 10000 only leaves room to wrap. An empty question still gets one line's height,
  // by the max below.
  const QRect bound = QFontMetrics(pollQuestionFont()).boundingRect(QRect(0, 0, g.width, 10000), Qt::TextWordWrap, question);
  g.question = QRect(0, y, g.width, std::max(bound.height(), QFontMetrics(pollQuestionFont()).height()));
  y += g.question.height() + 2;
  g.mode = QRect(0, y, g.width, 16);
  y += 16 + 8;
  const qsizetype options = pollOptions(message_).size();
  for (qsizetype i = 0; i < options; ++i) {
    g.rows.emplace_back(0, y, g.width, kPollRowHeight);
    y += kPollRowHeight + kPollRowGap;
  }
  // The last row has already added its gap of 6, so the footer lies 8 below it.
  y += 2;
  g.footer = QRect(0, y, g.width, 16);
  g.height = y + 16;
  return g;
}

QSize PollCard::sizeHint() const { return {kPollWidth, heightForWidth(kPollWidth)}; }

int PollCard::heightForWidth(int width) const { return measure(width).height; }

QRect PollCard::rowRect(int option) const {
  const Geometry g = measure(width());
  return option >= 0 && option < static_cast<int>(g.rows.size()) ? g.rows[static_cast<size_t>(option)] : QRect();
}

namespace {

// Gold for every option whose count is the poll's highest above 0, violet for the others.
QColor pollBarColor(const PollState& state, int option, bool own) {
  // On the user's own message the bars are white, whatever the counts. Otherwise ties share the
  // gold: counts of 3, 3 and 1 give gold, gold and violet.
  if (own) return Qt::white;
  const int top = state.counts.empty() ? 0 : *std::max_element(state.counts.begin(), state.counts.end());
  // The counts may be shorter than the option list; an option without an entry counts as 0.
  const int count = option >= 0 && option < static_cast<int>(state.counts.size()) ? state.counts[static_cast<size_t>(option)] : 0;
  return top > 0 && count == top ? Zv::gold() : kPollViolet;
}

}  // namespace

QColor PollCard::barColor(int option) const {
  return pollBarColor(thread_->pollState(message_, core_->userId()), option, own_);
}

void PollCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Measured at the actual width, as in mouseReleaseEvent, so that what is drawn and what is
  // clicked are the same rows.
  const Geometry g = measure(width());
  const bool multiple = isTrue(message_.data, "m");
  const PollState state = thread_->pollState(message_, core_->userId());
  const QStringList options = pollOptions(message_);
  const QColor ink = _ink(own_), soft = _soft(own_);

  paintIcon(p, QRectF(g.header.left(), g.header.top(), 16, 18), kPollIcon, 12, soft);
  p.setFont(pollSmallFont());
  p.setPen(soft);
  p.drawText(g.header.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, zv::tr("Poll", "Poll"));
  p.setFont(pollQuestionFont());
  p.setPen(ink);
  p.drawText(g.question, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text(message_.data, "q").value_or(QString()));
  p.setFont(pollSmallFont());
  p.setPen(soft);
  p.drawText(g.mode, Qt::AlignLeft | Qt::AlignVCenter,
             multiple ? zv::tr("Choose one or more", "Chagua moja au zaidi") : zv::tr("Choose one", "Chagua moja"));

  for (size_t i = 0; i < g.rows.size(); ++i) {
    const QRectF row = g.rows[i];
    const bool chosen = std::find(state.mine.begin(), state.mine.end(), static_cast<int>(i)) != state.mine.end();
    const int count = i < state.counts.size() ? state.counts[i] : 0;
    QPainterPath area;
    area.addRoundedRect(row, 10, 10);
    p.fillPath(area, own_ ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 0x0D));
    const QRectF mark(row.left() + 8, row.top() + 6, 18, 20);
    const ZvIcon markIcon = multiple ? (chosen ? kSquareCheckIcon : kSquareIcon) : (chosen ? kCircleDotIcon : kCircleIcon);
    const QColor markColor = own_ ? (chosen ? QColor(Qt::white) : soft) : (chosen ? Zv::gold() : Zv::muted());
    paintIcon(p, mark, markIcon, 15, markColor);
    const QRectF countBox(row.right() - 44, row.top() + 6, 36, 20);
    p.setFont(pollSmallFont());
    p.setPen(soft);
    p.drawText(countBox, Qt::AlignRight | Qt::AlignVCenter, QString::number(count));
    p.setFont(pollOptionFont());
    p.setPen(ink);
    // Lies between the mark and the count. In a row 280 wide the count box starts at 236, so the
    // label runs from 34 to 230 and longer text is elided.
    const QRectF label(row.left() + 34, row.top() + 6, countBox.left() - row.left() - 40, 20);
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(pollOptionFont()).elidedText(oneLine(options.value(static_cast<qsizetype>(i))),
                                                     Qt::ElideRight, static_cast<int>(label.width())));
    const QRectF track(row.left() + 8, row.bottom() - 12, row.width() - 16, 6);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 3, 3);
    p.fillPath(trackPath, own_ ? QColor(255, 255, 255, 61) : Zv::surface2());
    // The share is of the voters, not of all marks, so with several answers the bars can add up to
    // more than the full width. With 4 voters and a count of 3 it is 0.75, which fills 198 of a
    // 264 pixel track. No voters gives 0 instead of a division by zero, and the cap at 1 keeps the
    // bar inside its track.
    const double share = state.voters > 0 ? std::min(1.0, double(count) / state.voters) : 0.0;
    if (share > 0) {
      QPainterPath fill;
      fill.addRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), 3, 3);
      p.fillPath(fill, pollBarColor(state, static_cast<int>(i), own_));
    }
  }
  p.setFont(pollSmallFont());
  p.setPen(soft);
  p.drawText(g.footer, Qt::AlignLeft | Qt::AlignVCenter, votesLine(state.voters));
}

// The card has no child widgets for its options, so the click is matched against the measured
// rows. One in the gaps between them, or on the question, votes for nothing.
void PollCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const Geometry g = measure(width());
  for (size_t i = 0; i < g.rows.size(); ++i)
    if (g.rows[i].contains(event->position().toPoint())) {
      _vote(static_cast<int>(i));
      return;
    }
}

void PollCard::_vote(int option) {
  // A poll still waiting in the outbox has no id on the server: there is nothing to vote on yet.
  if (message_.id.isEmpty() || option < 0 || option >= pollOptions(message_).size()) return;
  // Not awaited here: _send handles its own errors and checks that the card still exists.
  launch(_send(option));
}

QCoro::Task<> PollCard::_send(int option) {
  // The card may be deleted while the request runs, for instance when its conversation closes.
  // After the co_await only this guarded pointer may be used, no longer the members.
  QPointer<PollCard> self(this);
  // The task starts running when it is created, not when it is awaited. That lets the repaint
  // below come between the local change and the server's answer.
  QCoro::Task<> voting = core_->vote(thread_, message_, option);
  update();  // the engine changed its table before the request left
  try {
    co_await std::move(voting);
  } catch (const ApiException& error) {
    if (self) _say(self, error.message());
  } catch (...) {
    if (self) _say(self, zv::tr("Your vote was not sent.", "Kura yako haikutumwa."));
  }
  // Runs after success and failure alike, so the card shows whatever the conversation's poll state
  // has become.
  if (self) self->update();
}

QString checkPoll(const QString& question, const QStringList& options) {
  // The rules run in a fixed order and the first one broken gives the text: question, number of
  // options, then duplicates.
  if (question.trimmed().isEmpty()) return zv::tr("Write the poll question.", "Andika swali la kura.");
  QStringList kept;
  for (const QString& option : options)
    if (!option.trimmed().isEmpty()) kept << option.trimmed();
  // Counted after the blank ones are dropped, so three fields with one filled in still fail. The 2
  // goes with kOptionsMin below.
  if (kept.size() < 2) return zv::tr("Add at least two options.", "Weka angalau machaguo mawili.");
  QSet<QString> seen;
  for (const QString& option : kept) {
    // Compared without regard to case: "Yes" and " yes " are the same option, as the texts in kept
    // are already trimmed.
    const QString key = option.toLower();
    if (seen.contains(key)) return zv::tr("Each option must be different.", "Kila chaguo liwe tofauti.");
    seen.insert(key);
  }
  return {};
}

namespace {

constexpr int kQuestionMax = 200;
constexpr int kOptionMax = 100;
constexpr int kOptionsMin = 2;
constexpr int kOptionsMax = 10;

QLabel* pollWindowLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(zvFont(13, QFont::DemiBold));
  return label;
}

}  // namespace

PollWindowBody::PollWindowBody(QWidget* parent) : QWidget(parent) {
  setObjectName("zvPollWindow");
  auto* column = flushColumn(this, 8);
  auto* top = new QHBoxLayout;
  top->addWidget(pollWindowLabel(zv::tr("Question", "Swali"), this), 1);
  counter_ = new QLabel(this);
  counter_->setFont(zvFont(12));
  top->addWidget(counter_);
  column->addLayout(top);
  question_ = new QLineEdit(this);
  question_->setObjectName("zvPollQuestion");
  question_->setPlaceholderText(zv::tr("Ask something...", "Uliza kitu..."));
  limitField(question_, kQuestionMax);
  const auto count = [this] { counter_->setText(QStringLiteral("%1/%2").arg(countCodePoints(question_->text())).arg(kQuestionMax)); };
  connect(question_, &QLineEdit::textChanged, this, count);
  // textChanged comes only with a change, so the first "0/200" has to be set by hand.
  count();
  errors_.watch({question_});
  column->addWidget(question_);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(6);
  column->addLayout(rows_);
  auto* add = new ZvWindowButton(zv::tr("Add option", "Ongeza chaguo"), [this] { addOption(); },
                                 ZvWindowButton::Kind::Plain, icons::plus, this);
  add->setObjectName("zvPollAdd");
  add_ = add;
  column->addWidget(add_);
  multiple_ = new QCheckBox(zv::tr("Allow multiple answers", "Ruhusu majibu mengi"), this);
  multiple_->setObjectName("zvPollMultiple");
  column->addWidget(multiple_);
  auto* hint = new QLabel(zv::tr("People can choose more than one option", "Watu wanaweza kuchagua zaidi ya chaguo moja"), this);
  hint->setFont(zvFont(12));
  hint->setWordWrap(true);
  column->addWidget(hint);
  error_ = new QLabel(this);
  error_->setObjectName("zvPollError");
  error_->setTextFormat(Qt::PlainText);
  error_->setFont(zvFont(13));
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::bad().name()));
  error_->setWordWrap(true);
  error_->hide();
  column->addWidget(error_);
  auto* send = new BrandButton(zv::tr("Send poll", "Tuma poll"), [this] { _done(); }, this);
  send->setObjectName("zvPollSend");
  send_ = send;
  column->addWidget(send_);
  // Must come after add_ is created, since addOption ends in relabel(), which shows or hides that
  // button.
  for (int i = 0; i < kOptionsMin; ++i) addOption();
  question_->setFocus();
}

// The layout is the one record of the option rows. Their order there is the order of the options
// in the poll, and removeButtons() walks it the same way.
QList<QLineEdit*> PollWindowBody::options() const {
  QList<QLineEdit*> out;
  for (int i = 0; i < rows_->count(); ++i)
    if (QWidget* row = rows_->itemAt(i)->widget()) out << row->findChild<QLineEdit*>();
  return out;
}

QList<QWidget*> PollWindowBody::removeButtons() const {
  QList<QWidget*> out;
  for (int i = 0; i < rows_->count(); ++i)
    if (QWidget* row = rows_->itemAt(i)->widget()) out << row->findChild<ZvIconButton*>();
  return out;
}

// Asks isHidden, not isVisible: the latter is also false while the window itself is not shown, and
// an error already set would then read as none.
QString PollWindowBody::error() const { return error_->isHidden() ? QString() : error_->text(); }

void PollWindowBody::_showError() {
  error_->setText(errors_.error());
  error_->setVisible(!errors_.error().isEmpty());
}

void PollWindowBody::addOption() {
  // The button is hidden at 10 rows, but this method is public, so the limit is kept here too.
  if (rows_->count() >= kOptionsMax) return;
  auto* row = new QWidget(this);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* field = new QLineEdit(row);
  limitField(field, kOptionMax);
  errors_.watch({field});
  line->addWidget(field, 1);
  auto* remove = new ZvIconButton(icons::xmark, zv::tr("Remove", "Ondoa"), nullptr, std::nullopt, false, row);
  remove->setAction([this, row] { removeOption(row); });
  line->addWidget(remove);
  rows_->addWidget(row);
  relabel();
}

void PollWindowBody::removeOption(QWidget* row) {
  // Keeps at least two rows, and ignores a row that has already been taken out but is still
  // waiting for its deletion.
  if (rows_->count() <= kOptionsMin || rows_->indexOf(row) < 0) return;
  // Out of the layout first, so options() and relabel() no longer count it. Leaving the layout
  // does not hide a widget, hence hide().
  rows_->removeWidget(row);
  row->hide();
  // Deleted later because this runs from the click of a button inside the row, which must outlive
  // its own handler.
  row->deleteLater();
  errors_.changed(rows_);
  relabel();
}

// To be called after each change in the rows: with "Option 2" of three removed, the third becomes
// "Option 2". It also blocks removal at 2 rows and hides the add button at 10.
void PollWindowBody::relabel() {
  const QList<QLineEdit*> fields = options();
  for (int i = 0; i < fields.size(); ++i)
    fields[i]->setPlaceholderText(zv::tr(QStringLiteral("Option %1").arg(i + 1), QStringLiteral("Chaguo %1").arg(i + 1)));
  for (QWidget* remove : removeButtons()) remove->setEnabled(fields.size() > kOptionsMin);
  add_->setVisible(fields.size() < kOptionsMax);
}

void PollWindowBody::_done() {
  QStringList texts;
  for (QLineEdit* field : options()) texts << field->text();
  const QString problem = checkPoll(question_->text(), texts);
  errors_.setError(problem);
  // Also runs without a problem, to clear an error left by an earlier try.
  _showError();
  if (!problem.isEmpty()) return;
  NewPoll poll;
  poll.question = question_->text().trimmed();
  for (const QString& option : texts)
    if (!option.trimmed().isEmpty()) poll.options << option.trimmed();
  poll.multiple = multiple_->isChecked();
  result_ = poll;
  // The answer travels as plain values under these three keys, which askPoll reads back; a key
  // changed here must be changed there too.
  closeZvWindow(this, QVariantMap{{QStringLiteral("q"), poll.question},
                                  {QStringLiteral("o"), poll.options},
                                  {QStringLiteral("m"), poll.multiple}});
}

QCoro::Task<std::optional<NewPoll>> askPoll(QWidget* context) {
  auto* body = new PollWindowBody;
  const QVariant answer = co_await showZvWindow(context, trTitle("Create Poll", "Unda Poll"), kPollIcon,
                                                Zv::avatar(3), body);
  // The window closes with the poll itself: its body is gone by now.
  const QVariantMap map = answer.toMap();
  // A window closed without sending gives no map. A sent poll cannot be mistaken for that, as
  // _done puts in all three keys.
  if (map.isEmpty()) co_return std::nullopt;
  NewPoll poll;
  poll.question = map.value(QStringLiteral("q")).toString();
  poll.options = map.value(QStringLiteral("o")).toStringList();
  poll.multiple = map.value(QStringLiteral("m")).toBool();
  co_return poll;
}

}  // namespace zv
