/*
 * Draws a shared contact as a card and runs the window that chooses which contact to share. The
 * card reads name and phone from its message each time they are needed, so size, painting and
 * clicks follow the current message, and an empty phone removes the whole button strip. For
 * sharing, pickContact builds entries from the user and the chat list, the window body filters
 * them through the list model, and a click hands a name and phone back as a map that the waiting
 * coroutine unpacks. Looking up a shared number and opening its chat is a separate coroutine.
 */
#include "ui/thread/cards/contact_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "base/text_lines.h"
#include "ui/kit/card_parts.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr int kContactWidth = 240;
constexpr int kContactTop = 50;
constexpr int kContactButtons = 40;
constexpr ZvIcon kContactChatIcon{0xf075, true};
constexpr ZvIcon kContactIcon{0xf2bb, true};  // address-card
// The display role carries the label, which for the user's own entry has a "(you)" suffix, so the
// plain name and the phone travel to the delegate under roles of their own.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kPhoneRole = Qt::UserRole + 2;

// Drops only the plain space character: "07 12" becomes "0712", while a tab or a no-break space
// stays. The argument is taken by value, so the caller's text keeps its spaces for display.
QString phoneWithoutSpaces(QString text) {
  text.remove(QLatin1Char(' '));
  return text;
}

QString withoutWhiteSpace(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!c.isSpace()) out += c;
  return out;
}

}  // namespace

ContactCard::ContactCard(ChatMessage message, bool own, MessageCallback onMessage, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), own_(own), onMessage_(std::move(onMessage)) {
  setObjectName("zvContactCard");
}

// The new name may change the preferred width and the new phone the height, so the layout is told
// as well as the painter.
void ContactCard::setMessage(ChatMessage message) {
  message_ = std::move(message);
  updateGeometry();
  update();
}

QString ContactCard::name() const { return text(message_.data, "name").value_or(QString()); }
QString ContactCard::phone() const { return text(message_.data, "phone").value_or(QString()); }

// The width is the name's width plus 62 (the 52 before the text and 10 to spare), held between 240
// and 300: a 200 pixel name gives 262, and a very long one stops at 300 and is elided when
// painted. The height is 50 without a phone, otherwise 50 + 1 + 40 = 91, the 1 being the divider.
QSize ContactCard::sizeHint() const {
  return {std::max(kContactWidth, std::min(300, 62 + QFontMetrics(zvFont(14.5, QFont::DemiBold)).horizontalAdvance(name()))),
          phone().isEmpty() ? kContactTop : kContactTop + 1 + kContactButtons};
}

QRect ContactCard::messageButton() const {
  if (phone().isEmpty()) return {};
  return QRect(0, kContactTop + 1, width() / 2, kContactButtons);
}

// Takes what the left half leaves, so an odd width loses no pixel: at 241 the message button is
// 120 wide and this one 121.
QRect ContactCard::callButton() const {
  if (phone().isEmpty()) return {};
  return QRect(width() / 2, kContactTop + 1, width() - width() / 2, kContactButtons);
}

void ContactCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  AvatarInfo avatar;
  avatar.id = phone();
  avatar.name = name();
  avatar.size = 42;
  paintAvatar(p, QPointF(0, 4), avatar, QImage());
  const int x = 52;
  const QFont nameFont = zvFont(14.5, QFont::DemiBold);
  p.setFont(nameFont);
  p.setPen(_ink(own_));
  p.drawText(QRect(x, 4, width() - x, 22), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetrics(nameFont).elidedText(oneLine(name()), Qt::ElideRight, width() - x));
  p.setFont(zvFont(12.5));
  p.setPen(_soft(own_));
  p.drawText(QRect(x, 26, width() - x, 18), Qt::AlignLeft | Qt::AlignVCenter, phone());
  // Without a phone the card is only as tall as its top part, and both button rectangles are
  // empty.
  if (phone().isEmpty()) return;
  p.fillRect(QRect(0, kContactTop, width(), 1), own_ ? QColor(255, 255, 255, 61) : Zv::border());
  const QColor button = own_ ? QColor(Qt::white) : Zv::gold();
  const auto drawButton = [&](const QRect& box, ZvIcon icon, const QString& label) {
    const QFont font = zvFont(13, QFont::DemiBold);
    const int labelWidth = QFontMetrics(font).horizontalAdvance(label);
    // Centres icon and label as one group: 14 for the icon, a gap of 6, then the label. A label 60
    // wide makes a group of 80, which starts 40 left of the centre.
    const int start = box.center().x() - (labelWidth + 20) / 2;
    paintIcon(p, QRectF(start, box.top(), 14, box.height()), icon, 13, button);
    p.setFont(font);
    p.setPen(button);
    p.drawText(QRect(start + 20, box.top(), labelWidth + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
  };
  drawButton(messageButton(), kContactChatIcon, zv::tr("Message", "Tuma ujumbe"));
  drawButton(callButton(), icons::phone, zv::tr("Call", "Piga simu"));
}

// An empty rectangle contains no point, so a card without a phone ignores clicks here with no test
// of its own.
void ContactCard::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (messageButton().contains(at)) _message();
  else if (callButton().contains(at)) _call();
}

void ContactCard::_message() {
  // Calling an empty std::function throws, so a card made without a callback must stop here.
  if (!phone().isEmpty() && onMessage_) onMessage_(phone());
}

void ContactCard::_call() {
  if (phone().isEmpty()) return;
  QUrl link;
  link.setScheme(QStringLiteral("tel"));
  link.setPath(phoneWithoutSpaces(phone()));
  const auto opener = hostPlugin<UrlOpenerPlugin>();
  // A missing opener and one that fails to open the link end in the same message.
  if (!opener || !opener->open(link))
    _say(this, zv::tr("No program on this computer makes phone calls.", "Hakuna programu kwenye kompyuta hii inayopiga simu."));
}

QCoro::Task<> _messageContact(QWidget* context, std::shared_ptr<ChatCore> core, QString phone,
                              std::function<void(QString)> onOpenChat) {
  // The widget can be destroyed while the coroutine is suspended. The QPointer then turns null, so
  // it is checked after each await before the screen or the callback is used. The phone and core
  // are held by value for the same reason.
  QPointer<QWidget> screen(context);
  try {
    const Json found = co_await core->findUser(phoneWithoutSpaces(phone));
    if (!screen) co_return;
    const auto foundFlag = found.find("found");
    // Only an explicit boolean false counts as a refusal. A reply with no "found" flag, or one of
    // another type, still goes on if it has a "user" object.
    const bool refused = foundFlag != found.end() && foundFlag->is_boolean() && !foundFlag->get<bool>();
    const auto user = found.find("user");
    if (refused || user == found.end() || !user->is_object()) {
      _say(screen, phone + zv::tr(" is not on Zelvoran yet.", " bado hayuko kwenye Zelvoran."));
      co_return;
    }
    const ThreadPtr chat = co_await core->openChatWith(found);
    if (screen && chat && onOpenChat) onOpenChat(chat->id());
  } catch (const std::exception& error) {
    if (screen) _say(screen, error);
  }
}

std::vector<ContactEntry> contactEntries(const ChatCore& core, const QString& here) {
  std::vector<ContactEntry> out;
  // Must run once label and phone are set. Label "Asha Juma" with phone "07 12" gives the key
  // "ashajuma0712", so a query may run from the name into the number: "juma 07" matches as
  // "juma07".
  const auto keyOf = [](ContactEntry& entry) {
    entry.key = withoutWhiteSpace((entry.label + entry.phone).toLower());
  };
  const QString myPhone = text(core.me(), "phone").value_or(QString());
  if (!myPhone.isEmpty()) {
    ContactEntry me;
    me.name = text(core.me(), "name").value_or(QString());
    me.label = me.name + zv::tr(" (you)", " (wewe)");
    me.phone = myPhone;
    keyOf(me);
    out.push_back(std::move(me));
  }
  for (const ThreadPtr& chat : core.list()) {
    if (chat->type() != QLatin1String("direct") || chat->id() == here || chat->archived()) continue;
    const Json* other = chat->other();
    const QString phone = other ? text(*other, "phone").value_or(QString()) : QString();
    if (phone.isEmpty()) continue;
    ContactEntry entry;
    entry.name = chat->name();
    entry.label = entry.name;
    entry.phone = phone;
    keyOf(entry);
    out.push_back(std::move(entry));
  }
  return out;
}

QString contactQuery(const QString& query) { return withoutWhiteSpace(query.trimmed().toLower()); }

// Returns positions in the full list, in its order, so the user's own entry stays first when it
// matches. A query of nothing but white space is reduced to empty and matches everything.
std::vector<int> filterContacts(const std::vector<ContactEntry>& entries, const QString& query) {
  const QString wanted = contactQuery(query);
  std::vector<int> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    if (wanted.isEmpty() || entries[i].key.contains(wanted)) out.push_back(static_cast<int>(i));
  return out;
}

ContactListModel::ContactListModel(std::vector<ContactEntry> entries, QObject* parent)
    : QAbstractListModel(parent), entries_(std::move(entries)) {
  shown_ = filterContacts(entries_, QString());
}

// The visible rows are replaced as a whole, so the change is wrapped in a model reset. Attached
// views then drop their old indexes instead of using rows that may be gone.
void ContactListModel::setQuery(const QString& query) {
  beginResetModel();
  shown_ = filterContacts(entries_, query);
  endResetModel();
}

int ContactListModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so a valid parent has zero rows.
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const {
  // entry() does not check its row, so the bounds are tested before it is called.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ContactEntry& e = entry(index.row());
  if (role == Qt::DisplayRole) return e.label;
  if (role == kNameRole) return e.name;
  if (role == kPhoneRole) return e.phone;
  return {};
}

namespace {

// One entry: the avatar, the label over the phone.
class ContactRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // 54 is the 38 pixel avatar with 8 above and below. The text area is also 38 high, filled by a
  // label line of 20 and a phone line of 18. The size is the same for every row, which the list
  // relies on when it is set to uniform item sizes.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 54}; }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) p->fillRect(option.rect, Zv::hover());
    const QString label = index.data(Qt::DisplayRole).toString();
    const QString phone = index.data(kPhoneRole).toString();
    AvatarInfo avatar;
    avatar.id = phone;
    avatar.name = index.data(kNameRole).toString();
    avatar.size = 38;
    paintAvatar(*p, QPointF(option.rect.left() + 8, option.rect.top() + 8), avatar, QImage());
    const QRect text = option.rect.adjusted(56, 8, -8, -8);
    const QFont labelFont = zvFont(14, QFont::DemiBold);
    p->setFont(labelFont);
    p->setPen(Zv::screenText());
    p->drawText(QRect(text.left(), text.top(), text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(labelFont).elidedText(label, Qt::ElideRight, text.width()));
    p->setFont(zvFont(12.5));
    p->setPen(Zv::muted());
    p->drawText(QRect(text.left(), text.top() + 20, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter, phone);
    p->restore();
  }
};

}  // namespace

ContactWindowBody::ContactWindowBody(std::vector<ContactEntry> entries, QWidget* parent) : QWidget(parent) {
  setObjectName("zvContactWindow");
  auto* column = flushColumn(this, 8);
  search_ = new QLineEdit(this);
  search_->setObjectName("zvContactSearch");
  noDraft(search_);
  search_->setPlaceholderText(zv::tr("Search name or number", "Tafuta jina au namba"));
  column->addWidget(search_);
  model_ = new ContactListModel(std::move(entries), this);
  list_ = new QListView(this);
  list_->setObjectName("zvContactList");
  list_->setModel(model_);
  list_->setItemDelegate(new ContactRowDelegate(list_));
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMinimumHeight(300);
  column->addWidget(list_, 1);
  empty_ = new QLabel(zv::tr("No one found.", "Hakuna aliyepatikana."), this);
  empty_->setObjectName("zvContactEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setFont(zvFont(13));
  column->addWidget(empty_);
  connect(search_, &QLineEdit::textChanged, this, [this] { _filter(); });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
  // The text signal has not fired yet, so this first call decides whether the list or the "No one
  // found" label shows. It needs the model, list and label to exist already.
  _filter();
  search_->setFocus();
}

void ContactWindowBody::_filter() {
  model_->setQuery(search_->text());
  const bool none = model_->rowCount() == 0;
  empty_->setVisible(none);
  list_->setVisible(!none);
}

// The row counts within the filtered list, not the full one. The plain name is sent rather than
// the label, so "(you)" does not end up in the shared contact.
void ContactWindowBody::pick(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const ContactEntry& entry = model_->entry(row);
  closeZvWindow(this, QVariantMap{{QStringLiteral("name"), entry.name}, {QStringLiteral("phone"), entry.phone}});
}

QCoro::Task<std::optional<PickedContact>> pickContact(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  auto* body = new ContactWindowBody(contactEntries(*core, thread ? thread->id() : QString()));
  const QVariant answer = co_await showZvWindow(context, trTitle("Share contact", "Tuma contact"), kContactIcon,
                                                Zv::avatar(4), body);
  const QVariantMap map = answer.toMap();
  // A pick always fills two keys, so an empty map, which is also what toMap() gives for an answer
  // of another type, means that nothing was chosen.
  if (map.isEmpty()) co_return std::nullopt;
  co_return PickedContact{map.value(QStringLiteral("name")).toString(), map.value(QStringLiteral("phone")).toString()};
}

}  // namespace zv
