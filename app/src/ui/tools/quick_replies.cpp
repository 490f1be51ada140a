/*
 * Shows a team account's ready-made replies in a sheet where one can be picked, added or removed.
 * The list is read from the profile JSON in ChatCore on each use, so the sheet keeps no copy of
 * its own. Adding and removing each build a new list and hand it whole to _save(), which posts it,
 * writes the result into the profile and redraws. busy_ lets one save run at a time. Picking fills
 * in the name and closes the window with that text, which openQuickReplies() passes to its caller.
 */
#include "ui/tools/quick_replies.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/icons.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

// A tile of one reply: its full text (a tap uses it) and a bin button.
class ReplyTile : public QFrame {
 public:
  ReplyTile(const QString& reply, std::function<void()> use, std::function<void()> remove, bool busy, QWidget* parent)
      : QFrame(parent), use_(std::move(use)) {
    setObjectName("zvQuickReply");
    setStyleSheet(QStringLiteral("#zvQuickReply { border: 1px solid %1; border-radius: 12px; }")
                      .arg(Zv::border().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 6, 8);
    auto* label = new QLabel(reply, this);
    label->setObjectName("zvQuickReplyText");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(zvFont(14));
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::text().name(QColor::HexArgb)));
    row->addWidget(label, 1);
    auto* bin = new ToolButton(icons::trash, zv::tr("Remove this reply", "Ondoa jibu hili"), std::move(remove), 15,
                               Zv::bad(), this);
    bin->setObjectName("zvRemoveQuickReply");
    bin->setEnabled(!busy);
    row->addWidget(bin, 0, Qt::AlignTop);
  }
  void use() {
    if (use_) use_();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent*) override { use(); }

 private:
  std::function<void()> use_;
};

}  // namespace

// Only a JSON true counts. A missing key, null, 1 or "true" gives false, and the type is checked
// first because get<bool>() throws on other types.
bool isTeamAccount(const ChatCore& core) {
  const Json& me = core.me();
  return me.is_object() && me.contains("official") && me["official"].is_boolean() && me["official"].get<bool>();
}

// For a chat called "  Night Owls ", "Hi {name}!" becomes "Hi Night!". A blank name removes the
// placeholder and leaves "Hi !".
QString fillReply(const QString& reply, const QString& chatName) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  const QStringList words = chatName.trimmed().split(spaces, Qt::SkipEmptyParts);
  // replace() changes the string in place, so it works on a copy and the stored reply keeps its
  // placeholder.
  QString out = reply;
  return out.replace(QStringLiteral("{name}"), words.isEmpty() ? QString() : words.first());
}

// Gives exactly one string per entry, in the stored order, even for entries that are no texts. The
// position in this list is therefore the position in the profile, which _remove() relies on.
QStringList teamReplies(const ChatCore& core) {
  QStringList out;
  const Json& me = core.me();
  if (!me.is_object() || !me.contains("team_replies") || !me["team_replies"].is_array()) return out;
  for (const Json& entry : me["team_replies"]) {
    if (entry.is_string())
      out << QString::fromStdString(entry.get<std::string>());
    else
      out << valueText(entry).value_or(QString::fromStdString(entry.dump()));
  }
  return out;
}

_QuickReplies::_QuickReplies(std::shared_ptr<ChatCore> core, ThreadPtr thread, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), thread_(std::move(thread)), explain_(new QLabel(this)),
      list_(new QVBoxLayout), empty_(new QLabel(this)), field_(new QPlainTextEdit(this)), fieldLabel_(new QLabel(this)),
      error_(new QLabel(this)),
      add_(new ZvWindowButton(QString(), [this] { launch(_add()); }, ZvWindowButton::Kind::Primary, icons::plus, this)) {
  setObjectName("zvQuickReplies");
  for (QLabel* label : {explain_, empty_, fieldLabel_, error_}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(zvFont(13));
  }
  empty_->setObjectName("zvQuickRepliesEmpty");
  error_->setObjectName("zvQuickRepliesError");
  field_->setObjectName("zvQuickReplyField");
  add_->setObjectName("zvAddQuickReply");
  // Must follow the loop above, which gives all four labels the plain 13-point font.
  fieldLabel_->setFont(zvFont(13, QFont::DemiBold));
  // The field is two to four text lines high plus 14 pixels: with 17-pixel lines that is 48 to 82.
  const int line = QFontMetrics(field_->font()).lineSpacing();
  field_->setMinimumHeight(2 * line + 14);
  field_->setMaximumHeight(4 * line + 14);
  // The field refuses more than 500 characters.
  limitField(field_, kMaxReply);
  list_->setSpacing(8);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 0, 4, 4);
  column->setSpacing(10);
  column->addWidget(explain_);
  column->addLayout(list_);
  column->addWidget(empty_);
  column->addWidget(fieldLabel_);
  column->addWidget(field_);
  column->addWidget(error_);
  column->addWidget(add_);
  setMinimumWidth(360);
  redraw();
}

// Sets every text and colour again and builds new tiles from the profile. Tiles can't be kept
// across a change of the list, since each bin holds the index its reply had when the tile was
// made.
void _QuickReplies::redraw() {
  explain_->setText(zv::tr("Tap one to put it in the message box. {name} becomes their first name.",
                           "Gusa moja liingie kwenye kisanduku cha ujumbe. {name} itakuwa jina lake la kwanza."));
  explain_->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::muted().name(QColor::HexArgb)));
  clearLayout(list_);
  const QStringList replies = _replies();
  for (int i = 0; i < replies.size(); ++i) {
    const QString reply = replies[i];
    QPointer<_QuickReplies> self(this);
    list_->addWidget(new ReplyTile(
        reply, [self, reply] { if (self) self->_use(reply); },
        [self, i] { if (self && !self->busy_) launch(self->_remove(i)); }, busy_, this));
  }
  empty_->setText(zv::tr("No ready-made replies yet.", "Bado hakuna majibu tayari."));
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::muted().name(QColor::HexArgb)));
  empty_->setVisible(replies.isEmpty());
  fieldLabel_->setText(zv::tr("Add a reply", "Ongeza jibu"));
  field_->setPlaceholderText(zv::tr("Write a reply you use often", "Andika jibu unalotumia mara kwa mara"));
  error_->setText(errorText_);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::bad().name(QColor::HexArgb)));
  error_->setVisible(!errorText_.isEmpty());
  add_->setText(zv::tr("Add a reply", "Ongeza jibu"));
  add_->setEnabled(!busy_);
}

// Without a thread the name counts as empty. The text is kept in chosen as well as given to the
// window as its result.
void _QuickReplies::_use(const QString& reply) {
  const QString filled = fillReply(reply, thread_ ? thread_->name() : QString());
  chosen = filled;
  closeZvWindow(this, filled);
}

// Blank input and a running save are ignored. The typed text stays in the field until the save has
// succeeded, so after a failure it can be sent again without retyping.
QCoro::Task<> _QuickReplies::_add() {
  const QString typed = field_->toPlainText().trimmed();
  if (typed.isEmpty() || busy_) co_return;
  QPointer<_QuickReplies> self(this);
  QStringList list = _replies();
  list << typed;
  // The window stays while the new reply is on its way; once kept, it is no draft.
  LayerSend sending(this);
  co_await _save(std::move(list));
  // _save() empties errorText_ when it starts, so an empty text here means that this very save
  // went through. The sheet may have been closed during the wait, hence the check of self first.
  if (self && self->errorText_.isEmpty()) {
    self->field_->clear();
    sending.went();
  }
}

// The index is checked against the list as it is now, which may be shorter than when the tile was
// drawn.
QCoro::Task<> _QuickReplies::_remove(int at) {
  QStringList list = _replies();
  if (at < 0 || at >= list.size() || busy_) co_return;
  list.removeAt(at);
  co_await _save(std::move(list));
}

// Sends the complete list, not a change to it. On failure the profile is left as it was, so the
// redraw brings back the old tiles with the error below them.
QCoro::Task<> _QuickReplies::_save(QStringList list) {
  QPointer<_QuickReplies> self(this);
  // Held by the coroutine itself: the answer must still reach the profile when the sheet, and
  // core_ with it, is gone by then.
  std::shared_ptr<ChatCore> core = core_;
  busy_ = true;
  errorText_.clear();
  // Redrawn before the wait so that the add button and the bins are disabled while the request
  // runs.
  redraw();
  Json sent = Json::array();
  for (const QString& reply : list) sent.push_back(reply.toStdString());
  Json body = Json::object();
  body["replies"] = sent;
  QString error;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("team_replies_save"), std::move(body));
    const Json* stored = reply.is_object() && reply.contains("replies") ? &reply["replies"] : nullptr;
    // The list in the server's answer wins over the one sent. If the answer has no array under
    // "replies", the sent list is stored instead.
    core->me()["team_replies"] = stored && stored->is_array() ? *stored : sent;
  } catch (const ApiException& e) {
    error = e.message();
  } catch (...) {
    error = zv::tr("Something went wrong.", "Kuna tatizo. Jaribu tena.");
  }
  if (!self) co_return;
  self->busy_ = false;
  self->errorText_ = error;
  self->redraw();
}

QCoro::Task<std::optional<QString>> openQuickReplies(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  auto* sheet = new _QuickReplies(std::move(core), std::move(thread));
  const QVariant result = co_await showZvWindow(context, ZvWindowTitle::both("Ready-made replies", "Majibu tayari"),
                                                icons::reply, Zv::brand(), sheet);
  // A window closed without a pick gives no string and so no reply. The type decides, not the
  // content: an empty reply that was picked is still returned.
  if (result.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return result.toString();
}

}  // namespace zv
