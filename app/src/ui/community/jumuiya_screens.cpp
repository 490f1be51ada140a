#include "ui/community/jumuiya_screens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "net/api.h"
#include "base/async.h"
#include "community/jumuiya.h"
#include "ui/community/jumuiya_edit.h"
#include "ui/community/jumuiya_home.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/layouts.h"
#include "ui/thread/text/link_screens.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kJumChurch{0xf51d};
constexpr ZvIcon kJumMosque{0xf678};
constexpr ZvIcon kJumSchool{0xf549};
constexpr ZvIcon kJumPiggy{0xf4d3};
constexpr ZvIcon kJumMapPin{0xf5a0};
constexpr ZvIcon kJumPeople{0xf0c0};
constexpr ZvIcon kJumLink{0xf0c1};
constexpr ZvIcon kJumShield{0xf3ed};
constexpr ZvIcon kJumRefresh{0xf2f9};

// A square with rounded corners: the gradient or the surface tint, and the icon in its middle.
class JumuiyaIconTile : public QWidget {
 public:
  JumuiyaIconTile(ZvIcon icon, const Gradient* gradient, int side, qreal radius, qreal iconSize, QWidget* parent)
      : QWidget(parent), icon_(icon), radius_(radius), iconSize_(iconSize) {
    if (gradient) gradient_ = *gradient;
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    if (gradient_) p.fillPath(path, gradient_->over(box));
    else p.fillPath(path, Zv::surface2());
    paintIcon(p, box, icon_, iconSize_, gradient_ ? QColor(Qt::white) : Zv::gold());
  }

 private:
  ZvIcon icon_;
  std::optional<Gradient> gradient_;
  qreal radius_;
  qreal iconSize_;
};

class JumuiyaRow : public ZvPressable {
 public:
  JumuiyaRow(std::function<void()> onTap, QWidget* parent) : ZvPressable(std::move(onTap), parent) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!underMouse() && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(path, Zv::hover());
  }
};

QWidget* jumuiyaBar(ZvPage* page, QLabel*& title, std::function<void()> refresh) {
  auto* bar = new QWidget(page);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 10, 12, 10);
  QPointer<ZvPage> self(page);
  auto* back = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [self] {
    if (self) self->finish();
  }, 17, Zv::text(), bar);
  back->setObjectName("zvJumuiyaBack");
  row->addWidget(back);
  title = zvTextLabel(QString(), Zv::titleFont(18), Zv::screenText(), bar, false);
  title->setObjectName("zvPageTitle");
  row->addWidget(title, 1);
  if (refresh) {
    auto* again = new ToolButton(kJumRefresh, zv::tr("Refresh", "Onyesha upya"), std::move(refresh), 16, Zv::text(), bar);
    again->setObjectName("zvJumuiyaRefresh");
    row->addWidget(again);
  }
  return bar;
}

ThreadPtr threadOf(const QVariant& value) {
  if (value.canConvert<ThreadPtr>()) return value.value<ThreadPtr>();
  return nullptr;
}

}  // namespace

std::pair<ZvIcon, QString> jumuiyaKindOf(const Json* kind) {
  static const ZvIcon kindIcons[6] = {kJumChurch, kJumMosque, kJumSchool, kJumPiggy, kJumMapPin, kJumPeople};
  const JumuiyaKind& entry = jumuiyaKindEntry(kind);
  const auto index = &entry - &jumuiyaKinds()[0];
  return {kindIcons[index], zv::tr(entry.english, entry.swahili)};
}

QCoro::Task<> _sync(std::shared_ptr<ChatCore> core) {
  try {
    co_await core->check();
  } catch (...) {
    // A quiet poll: the next one catches up.
  }
}

namespace jumuiya {

const Gradient& violet() {
  static const Gradient gradient{QColor(0x7C, 0x5C, 0xFF), QColor(0xA8, 0x55, 0xF7)};
  return gradient;
}

QWidget* _icon(ZvIcon icon, const Gradient* gradient, QWidget* parent) {
  return new JumuiyaIconTile(icon, gradient, 40, 12, 16, parent);
}

QWidget* _loading(const QString& error, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("zvJumuiyaLoading");
  auto* column = new QVBoxLayout(box);
  column->addStretch();
  if (error.isEmpty()) {
    column->addWidget(new ZvSpinner(40, 28, 3, box), 0, Qt::AlignCenter);
  } else {
    QLabel* text = zvTextLabel(error, zvFont(14), Zv::bad(), box);
    text->setObjectName("zvJumuiyaError");
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
  }
  column->addStretch();
  return box;
}

QLabel* _hint(const QString& text, QWidget* parent, Qt::Alignment align) {
  QLabel* label = zvTextLabel(text, zvFont(12.5), Zv::muted(), parent);
  label->setAlignment(align);
  return label;
}

QWidget* _head(const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(4, 18, 4, 6);
  column->addWidget(zvTextLabel(text, zvFont(14, QFont::Bold), Zv::muted(), box));
  return box;
}

QWidget* _bar(ZvPage* page, QLabel*& title, std::function<void()> refresh) {
  return jumuiyaBar(page, title, std::move(refresh));
}

QVBoxLayout* _scrollPage(ZvPage* page, QLabel*& title, std::function<void()> refresh, const QMargins& margins,
                         int spacing) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(jumuiyaBar(page, title, std::move(refresh)));
  auto* content = new QWidget;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(margins);
  body->setSpacing(spacing);
  column->addWidget(zvScrollArea(content, page), 1);
  return body;
}

QLineEdit* _search(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setMinimumHeight(40);
  field->setClearButtonEnabled(true);
  _searchGlass(field);
  return field;
}

QWidget* _tile(ZvIcon icon, const Gradient* gradient, int side, qreal radius, qreal iconSize, QWidget* parent) {
  return new JumuiyaIconTile(icon, gradient, side, radius, iconSize, parent);
}

QWidget* _row(QWidget* icon, const QString& title, const QString& subtitle, std::function<void()> onTap,
              QWidget* parent, bool danger) {
  auto* row = new JumuiyaRow(std::move(onTap), parent);
  row->setAccessibleName(title);
  row->setText(title);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(6, 8, 6, 8);
  line->setSpacing(12);
  icon->setParent(row);
  line->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* heading = zvTextLabel(title, zvFont(14.5, QFont::DemiBold), danger ? Zv::bad() : Zv::text(), row, false);
  heading->setObjectName("zvJumuiyaRowTitle");
  heading->setAttribute(Qt::WA_TransparentForMouseEvents);
  heading->setMinimumWidth(40);
  heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(heading);
  if (!subtitle.isEmpty()) {
    QLabel* under = zvTextLabel(subtitle, zvFont(12.5), Zv::muted(), row, false);
    under->setObjectName("zvJumuiyaRowSubtitle");
    under->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(under);
  }
  line->addLayout(texts, 1);
  return row;
}

}  // namespace jumuiya

ZvPage* makeJumuiyaHome(std::shared_ptr<ChatCore> core, const QString& id) { return new JumuiyaHomeScreen(std::move(core), id); }

ZvPage* makeJumuiyaEdit(std::shared_ptr<ChatCore> core) { return new JumuiyaEditScreen(std::move(core)); }

QCoro::Task<ThreadPtr> openJumuiya(QWidget* context, std::shared_ptr<ChatCore> core) {
  const QVariant result = co_await openSubScreen(context, new JumuiyaListScreen(std::move(core)));
  co_return threadOf(result);
}

QCoro::Task<ThreadPtr> openJumuiyaLink(QWidget* context, std::shared_ptr<ChatCore> core, QString text) {
  const QVariant result = co_await openSubScreen(context, new JumuiyaJoinScreen(std::move(core), jumuiyaCodeFrom(text)));
  co_return threadOf(result);
}

void useJumuiyaScreens() {
  setNeighbour(neighbour::openJumuiya, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    if (!args.core) co_return QVariant();
    const ThreadPtr thread = co_await openJumuiya(context, std::move(args.core));
    co_return thread ? QVariant::fromValue(thread) : QVariant();
  });
}

// ---- A painted list of rows

void JumuiyaRowList::setSearch(const QString& text) {
  const QString search = text.trimmed().toLower();
  if (search == search_) return;
  search_ = search;
  layoutRows();
}

QStringList JumuiyaRowList::names() const {
  QStringList out;
  for (const int row : shown_) out << rowName(row);
  return out;
}

void JumuiyaRowList::layoutRows() {
  const int count = rowCount();
  shown_.clear();
  tops_.clear();
  shown_.reserve(std::size_t(count));
  tops_.reserve(std::size_t(count) + 1);
  int top = 0;
  for (int i = 0; i < count; ++i) {
    if (!search_.isEmpty() && !rowMatches(i, search_)) continue;
    shown_.push_back(i);
    tops_.push_back(top);
    top += rowHeight(i);
  }
  tops_.push_back(top);
  rowsPlaced();
  setFixedHeight(top);
  update();
}

int JumuiyaRowList::rowAt(int y) const {
  if (shown_.empty() || y < 0) return -1;
  const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  const int index = int(it - tops_.begin()) - 1;
  return index >= 0 && index < shownCount() ? index : -1;
}

QRect JumuiyaRowList::rowRect(int shown) const {
  const int top = tops_[std::size_t(shown)];
  return QRect(0, top, width(), tops_[std::size_t(shown) + 1] - top);
}

std::pair<int, int> JumuiyaRowList::shownIn(const QRect& rect) const {
  const int first = std::max(0, rowAt(rect.top()));
  int end = first;
  while (end < shownCount() && tops_[std::size_t(end)] <= rect.bottom()) ++end;
  return {first, end};
}

// ---- The list

JumuiyaListScreen::JumuiyaListScreen(std::shared_ptr<ChatCore> core, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvJumuiyaList");
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  QPointer<JumuiyaListScreen> self(this);
  body_ = jumuiya::_scrollPage(this, title_, [self] {
    if (self) launch(self->_load());
  }, QMargins(16, 4, 16, 20), 4);
  _redraw();
  launch(_load());
}

void JumuiyaListScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    launch(_load());
    return;
  }
  ZvPage::keyPressEvent(event);
}

QCoro::Task<> JumuiyaListScreen::_load() {
  QPointer<JumuiyaListScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  ++loads_;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_list"), Json::object());
    if (!self || self->isFinished()) co_return;
    const Json* ready = member(reply, "ready");
    self->ready_ = !(ready && ready->is_boolean() && !ready->get<bool>());
    takeObjects(self->summaries_, reply, "list");
    self->error_.clear();
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  self->_redraw();
}

void JumuiyaListScreen::_redraw() {
  title_->setText(zv::tr("Communities", "Jumuiya"));
  clearLayout(body_);
  QWidget* content = body_->parentWidget();
  if (!summaries_) {
    body_->addWidget(jumuiya::_loading(error_, content), 1);
    return;
  }
  QLabel* intro = zvTextLabel(zv::tr("One home for your church, mosque, school, SACCOS or street: its announcements, "
                                     "groups, events and Michango.",
                                     "Sehemu moja ya kanisa, msikiti, shule, SACCOS au mtaa wako: matangazo, group, "
                                     "matukio na michango yake."),
                              zvFont(13), Zv::muted(), content);
  intro->setObjectName("zvJumuiyaIntro");
  body_->addWidget(intro);
  body_->addSpacing(8);
  QPointer<JumuiyaListScreen> self(this);
  if (ready_) {
    for (const Json& summary : *summaries_) {
      const auto [icon, label] = jumuiyaKindOf(member(summary, "kind"));
      const QString id = jumuiya::_s(member(summary, "id"));
      QWidget* row = jumuiya::_row(jumuiya::_icon(icon, nullptr, nullptr), jumuiya::_s(member(summary, "name")),
                                   label + QStringLiteral(" · ") + jumuiyaPeople(jumuiya::_i(member(summary, "people"))),
                                   [self, id] {
                                     if (self) launch(self->_home(id));
                                   },
                                   content);
      row->setObjectName("zvJumuiyaRow");
      row->setProperty("jumuiyaId", id);
      body_->addWidget(row);
    }
    QWidget* start = jumuiya::_row(jumuiya::_icon(icons::plus, &jumuiya::violet(), nullptr),
                                   zv::tr("Start a community", "Anzisha jumuiya"), QString(),
                                   [self] {
                                     if (self) launch(self->_start());
                                   },
                                   content);
    start->setObjectName("zvJumuiyaStart");
    body_->addWidget(start);
    QWidget* join = jumuiya::_row(jumuiya::_icon(kJumLink, &jumuiya::violet(), nullptr),
                                  zv::tr("Join with an invite link", "Jiunge kwa link ya mwaliko"), QString(),
                                  [self] {
                                    if (self) launch(self->_joinWithLink());
                                  },
                                  content);
    join->setObjectName("zvJumuiyaJoin");
    body_->addWidget(join);
  } else {
    QLabel* notReady = zvTextLabel(zv::tr("This is not ready yet. Try again later.",
                                          "Hii bado haijawa tayari. Jaribu tena baadaye."),
                                   zvFont(14), Zv::bad(), content);
    notReady->setObjectName("zvJumuiyaNotReady");
    body_->addWidget(notReady);
  }
  if (!error_.isEmpty()) {
    QLabel* failed = zvTextLabel(error_, zvFont(13.5), Zv::bad(), content);
    failed->setObjectName("zvJumuiyaError");
    body_->addSpacing(8);
    body_->addWidget(failed);
  }
  body_->addStretch();
}

QCoro::Task<> JumuiyaListScreen::_home(QString id) {
  QPointer<JumuiyaListScreen> self(this);
  const QVariant result = co_await openSubScreen(this, makeJumuiyaHome(core_, id));
  if (!self || self->isFinished()) co_return;
  if (const ThreadPtr thread = threadOf(result)) {
    self->finish(QVariant::fromValue(thread));
    co_return;
  }
  co_await self->_load();
}

QCoro::Task<> JumuiyaListScreen::_start() {
  QPointer<JumuiyaListScreen> self(this);
  const QVariant result = co_await openSubScreen(this, makeJumuiyaEdit(core_));
  if (!self || self->isFinished()) co_return;
  const QString id = result.typeId() == QMetaType::QString ? result.toString() : QString();
  if (!id.isEmpty()) {
    co_await self->_home(id);
    co_return;
  }
  co_await self->_load();
}

QCoro::Task<> JumuiyaListScreen::_joinWithLink() {
  QPointer<JumuiyaListScreen> self(this);
  auto* body = new QWidget;
  body->setObjectName("zvJumuiyaJoinWindow");
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(zvTextLabel(zv::tr("Paste the invite link a leader sent you.",
                                       "Bandika link ya mwaliko uliyotumiwa na kiongozi."),
                                zvFont(13), Zv::muted(), body));
  column->addWidget(zvTextLabel(zv::tr("Invite link", "Link ya mwaliko"), zvFont(13, QFont::DemiBold), Zv::text(), body));
  auto* field = new QLineEdit(body);
  field->setObjectName("zvJumuiyaLinkField");
  field->setMinimumHeight(40);
  column->addWidget(field);
  QPointer<QLineEdit> fieldGuard(field);
  const auto done = [fieldGuard] {
    if (fieldGuard) closeZvWindow(fieldGuard, fieldGuard->text().trimmed());
  };
  QObject::connect(field, &QLineEdit::returnPressed, body, done);
  auto* go = new ZvWindowButton(zv::tr("Continue", "Endelea"), done, ZvWindowButton::Kind::Primary, {}, body);
  go->setObjectName("zvJumuiyaContinue");
  column->addWidget(go);
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), [fieldGuard] {
    if (fieldGuard) closeZvWindow(fieldGuard);
  }, ZvWindowButton::Kind::Plain, {}, body);
  cancel->setObjectName("zvJumuiyaCancel");
  column->addWidget(cancel);
  // Focused once the window is up.
  QTimer::singleShot(0, field, [fieldGuard] {
    if (fieldGuard) fieldGuard->setFocus(Qt::OtherFocusReason);
  });
  const QVariant typed = co_await showZvWindow(this, trTitle("Join with an invite link", "Jiunge kwa link ya mwaliko"),
                                               kJumLink, jumuiya::violet(), body);
  if (!self || self->isFinished()) co_return;
  if (typed.typeId() != QMetaType::QString) co_return;
  const QString text = typed.toString();
  if (jumuiyaCodeFrom(text).isEmpty()) co_return;
  const ThreadPtr thread = co_await openJumuiyaLink(self, self->core_, text);
  if (!self || self->isFinished()) co_return;
  if (thread) {
    self->finish(QVariant::fromValue(thread));
    co_return;
  }
  co_await self->_load();
}

// ---- Joining

JumuiyaJoinScreen::JumuiyaJoinScreen(std::shared_ptr<ChatCore> core, QString code, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), code_(std::move(code)) {
  setObjectName("zvJumuiyaJoinScreen");
  setAutoFillBackground(true);
  body_ = jumuiya::_scrollPage(this, title_, {}, QMargins(20, 8, 20, 24), 8);
  _redraw();
  launch(_load());
}

QCoro::Task<> JumuiyaJoinScreen::_load() {
  QPointer<JumuiyaJoinScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  Json body = Json::object();
  body["code"] = code_.toStdString();
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_preview"), body);
    if (!self || self->isFinished()) co_return;
    const Json* inside = member(reply, "inside");
    if (inside && inside->is_boolean() && inside->get<bool>()) {
      co_await self->_home(jumuiya::_s(member(reply, "id")));
      co_return;
    }
    self->preview_ = reply;
  } catch (const ApiException& failure) {
    if (!self || self->isFinished()) co_return;
    self->error_ = failure.message();
  }
  self->_redraw();
}

QCoro::Task<> JumuiyaJoinScreen::_join() {
  QPointer<JumuiyaJoinScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  if (busy_) co_return;
  busy_ = true;
  error_.clear();
  _redraw();
  Json body = Json::object();
  body["code"] = code_.toStdString();
  try {
    const Json reply = co_await core->api().post(QStringLiteral("jumuiya_join"), body);
    co_await _sync(core);
    if (self && !self->isFinished()) co_await self->_home(jumuiya::_s(member(reply, "id")));
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) self->error_ = failure.message();
  }
  if (!self || self->isFinished()) co_return;
  self->busy_ = false;
  self->_redraw();
}

QCoro::Task<> JumuiyaJoinScreen::_home(QString id) {
  QPointer<JumuiyaJoinScreen> self(this);
  const QVariant result = co_await openSubScreen(this, makeJumuiyaHome(core_, id));
  if (!self || self->isFinished()) co_return;
  const ThreadPtr thread = threadOf(result);
  self->finish(thread ? QVariant::fromValue(thread) : QVariant());
}

void JumuiyaJoinScreen::_redraw() {
  clearLayout(body_);
  QWidget* content = body_->parentWidget();
  if (!preview_) {
    title_->setText(zv::tr("Communities", "Jumuiya"));
    body_->addWidget(jumuiya::_loading(error_, content), 1);
    return;
  }
  title_->setText(zv::tr("Join this community?", "Ujiunge na jumuiya hii?"));
  const Json& preview = *preview_;
  const auto [icon, label] = jumuiyaKindOf(member(preview, "kind"));
  body_->addSpacing(12);
  body_->addWidget(new JumuiyaIconTile(icon, &jumuiya::violet(), 72, 22, 28, content), 0, Qt::AlignHCenter);
  const auto centred = [this, content](const QString& text, const QFont& font, const QColor& ink, const char* name) {
    QLabel* line = zvTextLabel(text, font, ink, content);
    line->setAlignment(Qt::AlignCenter);
    line->setObjectName(QString::fromLatin1(name));
    body_->addWidget(line);
    return line;
  };
  centred(jumuiya::_s(member(preview, "name")), zvFont(22, QFont::ExtraBold), Zv::text(), "zvJumuiyaName");
  centred(label + QStringLiteral(" · ") + jumuiyaPeople(jumuiya::_i(member(preview, "people"))), zvFont(13), Zv::muted(),
          "zvJumuiyaNote");
  const QString description = jumuiya::_s(member(preview, "description"));
  if (!description.isEmpty()) centred(description, zvFont(14), Zv::text(), "zvJumuiyaDescription");
  auto* privacy = new QWidget(content);
  auto* privacyRow = new QHBoxLayout(privacy);
  privacyRow->setContentsMargins(0, 8, 0, 8);
  privacyRow->addStretch();
  auto* shield = new JumuiyaIconTile(kJumShield, nullptr, 20, 6, 11, privacy);
  privacyRow->addWidget(shield);
  privacyRow->addWidget(jumuiya::_hint(zv::tr("Its leaders will see your name, not your phone number.",
                                              "Viongozi wake wataona jina lako, si namba yako ya simu."),
                                       privacy));
  privacyRow->addStretch();
  body_->addWidget(privacy);
  if (!error_.isEmpty()) centred(error_, zvFont(13.5), Zv::bad(), "zvJumuiyaError");
  QPointer<JumuiyaJoinScreen> self(this);
  auto* join = new BrandButton(zv::tr("Join", "Jiunge"), [self] {
    if (self && !self->busy_) launch(self->_join());
  }, content);
  join->setObjectName("zvJumuiyaJoinButton");
  join->setBusy(busy_);
  join->setEnabled(!busy_);
  body_->addWidget(join);
  body_->addStretch();
}

}  // namespace zv
