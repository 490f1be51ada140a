/*
 * Shows the server's announcement in a gold-tinted box until the user closes it. Everything meets
 * in refresh(), which picks the announcement, compares its id with the closed one and shows or
 * hides the bar. The closed id and the mark that it was read live in the shared home state, so a
 * new bar neither reads the setting again nor brings back a closed announcement. The waits for
 * settings and network hold the bar weakly, as it may be gone when they end. After a language
 * switch the announcement is fetched again and that copy is preferred while its language lasts.
 */
#include "ui/home/announcement_bar.h"

#include <QCache>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "base/async.h"
#include "net/api.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/icons.h"
#include "ui/kit/paint_strips.h"
#include "ui/kit/tokens.h"
#include "account/vault.h"

namespace zv {
namespace {

constexpr ZvIcon kAnnounceBullhorn{0xf0a1};
// The key under which the closed id is stored; with another key, announcements closed earlier
// would show again.
constexpr char kAnnounceClosedSetting[] = "announce_closed";

// Paints the bullhorn in gold.
class BullhornMark : public QWidget {
 public:
  explicit BullhornMark(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, rect(), kAnnounceBullhorn, 16, Zv::gold());
  }
};

// A wrapped label whose measures are kept, for all such labels, by text, font and width: the window's
// layouts ask for its height at a width again and again, a label measures its whole text for each
// question, and it finds its size hints by measuring at several widths (a new home screen shows the
// same announcement).
class WrapLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return measured(kSizeHint, [this] { return QLabel::sizeHint(); }); }
  QSize minimumSizeHint() const override {
    return measured(kMinimumSizeHint, [this] { return QLabel::minimumSizeHint(); });
  }
  int heightForWidth(int width) const override {
    return measured(width, [this, width] { return QSize(0, QLabel::heightForWidth(width)); }).height();
  }

 private:
  static constexpr int kSizeHint = -2, kMinimumSizeHint = -3;  // widths are never negative

  template <class Measure>
  QSize measured(int what, Measure measure) const {
    // One cache for all these labels, holding up to 64 sizes. It has no lock, which suits widgets,
    // as they live on the GUI thread.
    static QCache<QString, QSize> kept(64);
    // Holds what the measure depends on, parted by a control character. The text comes last, so
    // nothing inside it can be mistaken for another part. The colour is left out, as it does not
    // change the size.
    const QString key = QString::number(what) + QChar(0x1f) + font().key() + QChar(0x1f) +
                        QString::number(int(wordWrap())) + QChar(0x1f) + text();
    if (const QSize* found = kept.object(key)) return *found;
    const QSize made = measure();
    // The cache owns the stored copy and may drop it at once, so the local value is returned and
    // not the cached one.
    kept.insert(key, new QSize(made));
    return made;
  }
};

}  // namespace

// The state is kept by reference and must outlive the bar. The bar starts hidden and needs a
// refresh() to appear.
AnnouncementBar::AnnouncementBar(std::shared_ptr<ChatCore> core, HomeShellState& state, std::function<void()> redraw,
                                 QWidget* parent)
    : QWidget(parent), core_(std::move(core)), state_(state), redraw_(std::move(redraw)),
      title_(new WrapLabel(this)), body_(new WrapLabel(this)),
      close_(new ToolButton(icons::xmark, QString(), [this] { close(); }, 15, std::nullopt, this)) {
  setObjectName("zvAnnouncementBar");
  title_->setObjectName("zvAnnouncementTitle");
  body_->setObjectName("zvAnnouncementBody");
  close_->setObjectName("zvAnnouncementClose");
  for (QLabel* label : {title_, body_}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  title_->setFont(zvFont(14, QFont::Bold));
  body_->setFont(zvFont(13));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 6, 12, 4);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 10, 6, 10);
  row->setSpacing(10);
  row->addWidget(new BullhornMark(this), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(title_);
  texts->addWidget(body_);
  row->addLayout(texts, 1);
  row->addWidget(close_, 0, Qt::AlignTop);
  outer->addLayout(row);
  hide();
  connect(&appLanguage(), &TextNotifier::changed, this, [this] { launch(_readAgain(QPointer<AnnouncementBar>(this))); });
}

std::optional<QString> AnnouncementBar::idOf(const ChatCore& core) { return idOf(core.announcement()); }

// The copy fetched after a switch counts only in its own language. If it was read in Swahili and
// the user goes to English, the core's announcement shows until the English reply is in.
const std::optional<Json>& AnnouncementBar::shown() const {
  return again_ && againIn_ == appLanguage().value() ? again_ : core_->announcement();
}

// No value means there is no announcement; an empty text means there is one without a usable id.
// An id that has no plain text form is compared by its JSON text.
std::optional<QString> AnnouncementBar::idOf(const std::optional<Json>& announcement) {
  if (!announcement) return std::nullopt;
  const Json* id = announcement->is_object() && announcement->contains("id") ? &(*announcement)["id"] : nullptr;
  if (!id || id->is_null()) return QString();
  return valueText(*id).value_or(QString::fromStdString(id->dump()));
}

void AnnouncementBar::refresh() {
  if (!state_._announceRead) {
    // Set before the read starts, because the read ends by calling refresh() again and must not
    // start another.
    state_._announceRead = true;
    launch(_read(QPointer<AnnouncementBar>(this)));
  }
  const std::optional<QString> id = idOf(shown());
  // While the closed id is still unknown the bar stays hidden; otherwise an announcement closed in
  // an earlier run would flash up until the setting is read.
  if (!id || !state_._closedAnnouncement || *state_._closedAnnouncement == *id) {
    hide();
    return;
  }
  const Json& announcement = *shown();
  title_->setText(valueText(announcement, "title").value_or(QString()));
  const QString body = valueText(announcement, "body").value_or(QString());
  body_->setText(body);
  // An empty body is hidden so that the layout leaves no gap for it under the title.
  body_->setVisible(!body.isEmpty());
  const QString titleSheet = QStringLiteral("color: %1;").arg(Zv::text().name(QColor::HexArgb));
  const QString bodySheet = QStringLiteral("color: %1;").arg(Zv::muted().name(QColor::HexArgb));
  if (title_->styleSheet() != titleSheet) title_->setStyleSheet(titleSheet);  // polished only when it changes
  if (body_->styleSheet() != bodySheet) body_->setStyleSheet(bodySheet);
  close_->setToolTip(zv::tr("Close", "Funga"));
  close_->setAccessibleName(close_->toolTip());
  show();
}

void AnnouncementBar::close() {
  const std::optional<QString> id = idOf(shown());
  if (!id) return;
  // The id is remembered before anything is drawn or saved, so the bar goes at once without
  // waiting for the store. Only this id is closed: after closing "7", an announcement "8" still
  // shows.
  state_._closedAnnouncement = *id;
  refresh();
  if (redraw_) redraw_();
  launch(_save(*id));
}

QCoro::Task<> AnnouncementBar::_read(QPointer<AnnouncementBar> self) {
  QString stored;
  try {
    stored = (co_await Vault::setting(QString::fromLatin1(kAnnounceClosedSetting))).value_or(QString());
  } catch (...) {
    stored.clear();  // a failed read counts as nothing closed
  }
  if (!self) co_return;
  // Closed meanwhile: the closing wins over what was stored.
  if (!self->state_._closedAnnouncement) self->state_._closedAnnouncement = stored;
  self->refresh();
  if (self->redraw_) self->redraw_();
}

QCoro::Task<> AnnouncementBar::_readAgain(QPointer<AnnouncementBar> self) {
  // Read from the bar before the first wait, so the caller must pass a living one. The shared
  // pointer then keeps the core alive even if the bar goes during the request.
  const std::shared_ptr<ChatCore> core = self->core_;
  const QString language = ZeloApi::language();  // the one the read is sent in
  Json reply;
  try {
    reply = co_await core->api().get(QStringLiteral("bootstrap"));
  } catch (...) {
    co_return;  // the one shown stays
  }
  // Read in a language the user has left meanwhile: the read after the next switch shows.
  if (!self || language != appLanguage().value()) co_return;
  const Json* found = member(reply, "announcement");
  // A reply without an announcement object changes nothing; the one shown stays.
  if (!found || !found->is_object()) co_return;
  self->again_ = *found;
  // Stored together with the copy, since shown() trusts the copy only with its matching language.
  self->againIn_ = language;
  self->refresh();
  if (self->redraw_) self->redraw_();
}

// Needs only the id, so saving goes on even if the bar is destroyed meanwhile.
QCoro::Task<> AnnouncementBar::_save(QString id) {
  try {
    co_await Vault::saveSetting(QString::fromLatin1(kAnnounceClosedSetting), id);
  } catch (...) {
    // Not saved: the bar stays hidden for this run only.
  }
}

void AnnouncementBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Follows the outer margins of 12, 6, 12 and 4 with half a pixel more, so the edge, 1 wide,
  // falls on whole pixels and stays sharp. Changed margins must be changed here too.
  const QRectF box = QRectF(rect()).adjusted(12.5, 6.5, -12.5, -4.5);
  QColor fill = Zv::gold();
  fill.setAlpha(24);
  QColor edge = Zv::gold();
  edge.setAlpha(110);
  p.setPen(QPen(edge, 1));
  p.setBrush(fill);
  paintInStrips(p, box, [&] { p.drawRoundedRect(box, 14, 14); });
}

}  // namespace zv
