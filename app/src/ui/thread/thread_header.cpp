/*
 * Draws the bar above an open conversation: picture, name, status line, and the call and menu
 * buttons. The constructor builds the widgets once, refresh fills them from a conversation, and
 * rebuild sets the tooltips, fonts and colours again. online_ is shared between them: refresh
 * stores it so that rebuild can pick the status colour without a conversation at hand. Taps leave
 * as signals, except on the back button, which calls the function given to the constructor.
 */
#include "ui/thread/thread_header.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "base/dates.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// No header line is wider than this many characters can fill.
constexpr qsizetype kLineChars = 400;
const QColor kHeaderVerifiedBlue(0x1d, 0x9b, 0xf0);

// The blue verified badge after the name of an official account.
class VerifiedBadge : public QWidget {
 public:
  explicit VerifiedBadge(QWidget* parent) : QWidget(parent) {
    setObjectName("zvVerifiedBadge");
    setFixedSize(16, 16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintIcon(p, rect(), ZvIcon{0xf058}, 14, kHeaderVerifiedBlue);  // circle-check
  }
};

}  // namespace

// ---- status line ----

namespace {

// A time that cannot be parsed gives an empty text, and refresh then hides the status line. The
// day label is compared with words of the language in use, so each branch looks for its own. Days
// before yesterday show without the clock time.
QString lastSeen(const QString& when) {
  const std::optional<QDateTime> time = parseIso(when);
  if (!time) return {};
  // The day is judged in the computer's own time zone: 22:30 UTC is already 01:30 of the next day
  // at UTC+3.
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

}  // namespace

// For a single person the order of the tests decides: official wins over typing, typing over
// online, and online over last_seen; with none of them the text is empty. A negative atMost means
// no limit on a group's names.
QString threadStatus(const ChatThread& thread, qsizetype atMost) {
  const QString type = thread.type();
  if (type == QLatin1String("group")) {
    QString names;
    bool first = true;
    for (const Json& person : thread.members()) {
      // Tested before a name is added, so names stay whole and the result can run past the limit:
      // at 398 of 400 characters one more name goes on, at 402 the loop stops.
      if (atMost >= 0 && names.size() >= atMost) break;
      if (!first) names += QStringLiteral(", ");
      first = false;
      if (has(person, "saved_name"))
        names += text(person, "saved_name").value_or(QString());
      else
        names += text(person, "name").value_or(QString());
    }
    return names;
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
  row->setContentsMargins(onBack_ ? 6 : 16, 10, 8, 10);
  row->setSpacing(10);
  if (onBack_) {
    back_ = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] {
      if (onBack_) onBack_();
    }, 18, std::nullopt, this);
    row->addWidget(back_);
  }
  avatar_ = new ZvAvatar(AvatarInfo{}, this);
  avatar_->setCursor(Qt::PointingHandCursor);
  // This object filters the events of the picture and the title area, so that eventFilter can turn
  // a click on either into infoRequested.
  avatar_->installEventFilter(this);
  row->addWidget(avatar_);

  // The title area is tappable as a whole.
  titles_ = new QWidget(this);
  titles_->setObjectName("zvThreadTitles");
  titles_->setCursor(Qt::PointingHandCursor);
  titles_->installEventFilter(this);
  auto* lines = flushColumn(titles_, 2);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(5);
  name_ = new OneLineLabel(titles_);
  name_->setObjectName("zvThreadName");
  name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  badge_ = new VerifiedBadge(titles_);
  badge_->hide();
  nameRow->addWidget(name_);
  nameRow->addWidget(badge_);
  // The stretch takes the spare width, so the badge stands right after a short name and not at the
  // far edge.
  nameRow->addStretch(1);
  status_ = new OneLineLabel(titles_);
  status_->setObjectName("zvThreadStatus");
  lines->addStretch();
  lines->addLayout(nameRow);
  lines->addWidget(status_);
  lines->addStretch();
  row->addWidget(titles_, 1);

  video_ = new ToolButton(icons::video, zv::tr("Video call", "Simu ya video"),
                          [this] { emit callRequested(QStringLiteral("video")); }, 17, std::nullopt, this);
  video_->setObjectName("zvVideoCall");
  voice_ = new ToolButton(icons::phone, zv::tr("Voice call", "Simu ya sauti"),
                          [this] { emit callRequested(QStringLiteral("voice")); }, 16, std::nullopt, this);
  voice_->setObjectName("zvVoiceCall");
  more_ = new ToolButton(icons::ellipsis, zv::tr("More options", "Chaguo zaidi"), [this] { emit menuRequested(); },
                         18, std::nullopt, this);
  more_->setObjectName("zvMoreOptions");
  row->addWidget(video_);
  row->addWidget(voice_);
  row->addWidget(more_);
  // Must come after the widgets are built, since rebuild checks only back_ for null.
  rebuild();
}

void ThreadHeader::refresh(const ChatThread& thread) {
  const Json* other = thread.other();
  online_ = other && isTrue(*other, "online");
  const bool official = other && isTrue(*other, "official");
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
  // setInfo is called only on a change. The group flag is equal to square and the size is fixed,
  // so neither needs comparing.
  const AvatarInfo& shown = avatar_->info();
  if (shown.id != info.id || shown.name != info.name || shown.address != info.address ||
      shown.online != info.online || shown.square != info.square)
    avatar_->setInfo(std::move(info));
  name_->setText(thread.name());
  badge_->setVisible(official);
  const QString status = threadStatus(thread, kLineChars);
  status_->setText(status);
  // With the line hidden, the stretches above and below centre the name alone.
  status_->setVisible(!status.isEmpty());
  status_->setColor(online_ ? Zv::ok() : Zv::muted());
  // Groups keep the call buttons; channels and official accounts have none.
  const bool calls = thread.type() != QLatin1String("channel") && !official;
  video_->setVisible(calls);
  voice_->setVisible(calls);
}

// Without an onBack function there is no button, and nothing happens. The margins repeat the
// constructor's: 6 on the left beside the button, 16 without it.
void ThreadHeader::setBackShown(bool shown) {
  if (!back_) return;
  back_->setVisible(shown);
  if (auto* row = qobject_cast<QHBoxLayout*>(layout())) row->setContentsMargins(shown ? 6 : 16, 10, 8, 10);
}

// Leaves the name and status texts alone; the status words change language only with the next
// refresh.
void ThreadHeader::rebuild() {
  if (back_) {
    back_->setToolTip(zv::tr("Back", "Rudi"));
    back_->setAccessibleName(back_->toolTip());
  }
  const std::pair<ToolButton*, QString> tips[] = {
      {video_, zv::tr("Video call", "Simu ya video")},
      {voice_, zv::tr("Voice call", "Simu ya sauti")},
      {more_, zv::tr("More options", "Chaguo zaidi")},
  };
  for (const auto& [button, tip] : tips) {
    button->setToolTip(tip);
    button->setAccessibleName(tip);
  }
  name_->setLineFont(zvFont(16, QFont::Bold));
  name_->setColor(Zv::text());
  status_->setLineFont(zvFont(12.5));
  status_->setColor(online_ ? Zv::ok() : Zv::muted());
  update();
}

bool ThreadHeader::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == avatar_ || watched == titles_) && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
    // The position is relative to the watched widget, so its own rect is the one to test. A
    // release outside it, or of another button, goes on to the normal handling.
    if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
      emit infoRequested();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ThreadHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Zv::panel());
  // Drawn after the fill, which would otherwise cover it: at height 68 the line is the pixel row
  // at y 67.
  p.fillRect(QRect(0, height() - 1, width(), 1), Zv::border());
}

}  // namespace zv
