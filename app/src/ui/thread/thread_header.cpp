#include "ui/thread/thread_header.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "dates.h"
#include "json_values.h"
#include "lang.h"
#include "ui/controls.h"

namespace zv {

// ---- OneLineLabel ----

OneLineLabel::OneLineLabel(QWidget* parent) : QWidget(parent), color_(Zv::text()) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OneLineLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void OneLineLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

void OneLineLabel::setLineFont(const QFont& font) {
  setFont(font);
  updateGeometry();
  update();
}

QSize OneLineLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize OneLineLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void OneLineLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color_);
  // One line: breaks inside the text count as blanks.
  QString line = text_;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, width());
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- status line ----

namespace {

QString lastSeen(const QString& when) {
  const std::optional<QDateTime> time = parseIso(when);
  if (!time) return {};
  const QDateTime local = time->toLocalTime();
  const QString day = dayLabel(local);
  const QString at = clock(local);
  if (isSwahili()) {
    if (day == QLatin1String("Leo")) return QStringLiteral("Alikuwa online leo saa ") + at;
    if (day == QLatin1String("Jana")) return QStringLiteral("Alikuwa online jana saa ") + at;
    return QStringLiteral("Alikuwa online ") + day;
  }
  if (day == QLatin1String("Today")) return QStringLiteral("Last seen today at ") + at;
  if (day == QLatin1String("Yesterday")) return QStringLiteral("Last seen yesterday at ") + at;
  return QStringLiteral("Last seen ") + day;
}

bool otherOnline(const ChatThread& thread) {
  const Json* other = thread.other();
  return other && isTrue(*other, "online");
}

}  // namespace

QString threadStatus(const ChatThread& thread) {
  const QString type = thread.type();
  if (type == QLatin1String("group")) {
    QStringList names;
    for (const Json& person : thread.members()) {
      if (has(person, "saved_name"))
        names << text(person, "saved_name").value_or(QString());
      else
        names << text(person, "name").value_or(QString());
    }
    return names.join(QStringLiteral(", "));
  }
  if (type == QLatin1String("channel")) {
    const QString count = QString::number(cutWhole(thread.data(), "member_count").value_or(0));
    return zv::tr(count + QStringLiteral(" followers"), QStringLiteral("Wafuasi ") + count);
  }
  const Json* other = thread.other();
  if (!other) return {};
  if (isTrue(*other, "official")) return zv::tr(QStringLiteral("Official account"), QStringLiteral("Akaunti rasmi"));
  const Json* typing = member(thread.data(), "typing");
  if (typing && typing->is_array() && !typing->empty())
    return zv::tr(QStringLiteral("typing..."), QStringLiteral("anaandika..."));
  if (isTrue(*other, "online")) return zv::tr(QStringLiteral("Online"), QStringLiteral("Yupo mtandaoni"));
  if (const std::optional<QString> seen = text(*other, "last_seen")) return lastSeen(*seen);
  return {};
}

// ---- ThreadHeader ----

ThreadHeader::ThreadHeader(std::shared_ptr<ChatCore> core, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), onBack_(std::move(onBack)) {
  setObjectName("zvThreadHeader");
  setMinimumHeight(68);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(onBack_ ? 6 : 16, 10, 12, 10);
  row->setSpacing(10);
  if (onBack_) {
    back_ = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] {
      if (onBack_) onBack_();
    }, 18, std::nullopt, this);
    row->addWidget(back_);
  }
  avatar_ = new ZvAvatar(AvatarInfo{}, this);
  row->addWidget(avatar_);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  name_ = new OneLineLabel(this);
  name_->setObjectName("zvThreadName");
  status_ = new OneLineLabel(this);
  status_->setObjectName("zvThreadStatus");
  titles->addStretch();
  titles->addWidget(name_);
  titles->addWidget(status_);
  titles->addStretch();
  row->addLayout(titles, 1);
  rebuild();
}

void ThreadHeader::refresh(const ChatThread& thread) {
  online_ = otherOnline(thread);
  const bool many = thread.type() != QLatin1String("direct");
  AvatarInfo info;
  info.id = thread.id();
  info.name = thread.name();
  info.address = thread.avatarUrl();
  info.api = core_ ? core_->apiHandle() : nullptr;
  info.size = 40;
  info.online = online_;
  info.square = many;
  info.group = many;
  const AvatarInfo& shown = avatar_->info();
  if (shown.id != info.id || shown.name != info.name || shown.address != info.address ||
      shown.online != info.online || shown.square != info.square)
    avatar_->setInfo(std::move(info));
  name_->setText(thread.name());
  const QString status = threadStatus(thread);
  status_->setText(status);
  status_->setVisible(!status.isEmpty());
  status_->setColor(online_ ? Zv::ok() : Zv::muted());
}

void ThreadHeader::setBackShown(bool shown) {
  if (!back_) return;
  back_->setVisible(shown);
  if (auto* row = qobject_cast<QHBoxLayout*>(layout())) row->setContentsMargins(shown ? 6 : 16, 10, 12, 10);
}

void ThreadHeader::rebuild() {
  if (back_) {
    back_->setToolTip(zv::tr("Back", "Rudi"));
    back_->setAccessibleName(back_->toolTip());
  }
  name_->setLineFont(zvFont(16, QFont::Bold));
  name_->setColor(Zv::text());
  status_->setLineFont(zvFont(12.5));
  status_->setColor(online_ ? Zv::ok() : Zv::muted());
  update();
}

void ThreadHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::panel());
  p.fillRect(QRect(0, height() - 1, width(), 1), Zv::border());
}

}  // namespace zv
