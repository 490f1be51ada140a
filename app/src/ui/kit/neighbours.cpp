#include "ui/kit/neighbours.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "base/lang.h"
#include "ui/kit/controls.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

// Built on first use, so a part may register its screen from a static initialiser in any order.
QHash<QString, NeighbourScreen>& neighbourScreens() {
  static QHash<QString, NeighbourScreen> held;
  return held;
}

// Both texts are kept and zv::tr picks one at each lookup, so the static table does not fix the
// language of its first use.
struct StandInTitle {
  const char* english;
  const char* swahili;
};

// The title a stand-in shows for a screen; the name itself for one not listed.
QString standInTitle(const QString& name) {
  static const QHash<QString, StandInTitle> titles = {
      {neighbour::catchUp, {"What did I miss?", "Nimekosa nini?"}},
      {neighbour::michangoList, {"Michango and requests", "Michango na maombi"}},
      {neighbour::askRemind, {"Remind me", "Nikumbushe"}},
      {neighbour::translateMessage, {"Translate", "Tafsiri"}},
      {neighbour::openJumuiya, {"Communities", "Jumuiya"}},
      {neighbour::openDharura, {"Emergency", "Dharura"}},
      {neighbour::openBroadcasts, {"Broadcast lists", "Orodha za matangazo"}},
      {neighbour::reminders, {"Reminders", "Vikumbusho"}},
      {neighbour::football, {"Mpira", "Mpira"}},
      {neighbour::memories, {"On this day", "Siku kama hii"}},
      {neighbour::mtaa, {"Mtaa: my area", "Mtaa: eneo langu"}},
      {neighbour::nearby, {"Shops near you", "Maduka karibu nawe"}},
      {neighbour::wallet, {"Wallet", "Wallet"}},
      {neighbour::myQr, {"My QR code", "QR code yangu"}},
      {neighbour::statusViewer, {"Status", "Status"}},
      {neighbour::addStatus, {"New status", "Status mpya"}},
  };
  // "MtaaScreen" gives "Mtaa: my area" or its Swahili text; "ShopScreen" is not listed, so the
  // title is "ShopScreen" itself.
  const auto found = titles.constFind(name);
  if (found == titles.cend()) return name;
  return zv::tr(found->english, found->swahili);
}

QLabel* standInText(QWidget* parent) {
  auto* label = new QLabel(zv::tr("This screen comes in a later version of Zelvoran.",
                                  "Skrini hii itakuja kwenye toleo lijalo la Zelvoran."),
                           parent);
  label->setObjectName("zvStandInText");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(zvFont(14));
  label->setStyleSheet(QStringLiteral("color: %1").arg(Zv::muted().name()));
  return label;
}

// The page that stands in for a screen not built yet: its title, a line saying so, and a way back.
class StandInPage : public ZvPage {
 public:
  StandInPage(const QString& name, const QString& title) {
    setObjectName("zvStandIn");
    setProperty("screen", name);
    auto* column = flushColumn(this);
    auto* head = new QWidget(this);
    head->setMinimumHeight(60);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(10);
    // The lambda may hold a bare `this`: the button sits in the head, a child of the page, and so
    // dies with it.
    auto* back = new ToolButton(icons::arrowLeft, zv::tr("Back", "Rudi"), [this] { finish(); }, 18, std::nullopt, head);
    back->setObjectName("zvStandInBack");
    row->addWidget(back);
    auto* heading = new QLabel(title, head);
    heading->setObjectName("zvStandInTitle");
    // The title can be a raw screen name, so it is never read as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(zvFont(17, QFont::Bold));
    row->addWidget(heading, 1);
    column->addWidget(head);
    // One part of the free height goes above the text and two below, which puts it about a third
    // of the way down.
    column->addStretch(1);
    column->addWidget(standInText(this));
    column->addStretch(2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Zv::bg());
  }
};

}  // namespace

// A second registration replaces the first. An empty function removes the entry instead of being
// stored, otherwise neighbourNames() would list a name that has no screen.
void setNeighbour(const QString& name, NeighbourScreen screen) {
  if (screen)
    neighbourScreens().insert(name, std::move(screen));
  else
    neighbourScreens().remove(name);
}

QStringList neighbourNames() {
  QStringList names = neighbourScreens().keys();
  // QHash gives its keys in no fixed order.
  names.sort();
  return names;
}

QCoro::Task<QVariant> openNeighbour(QWidget* context, QString name, NeighbourArgs args) {
  // Without a context nothing opens, not even a registered screen.
  if (!context) co_return QVariant();
  // `screen` is a copy that lives in the coroutine frame until the screen closes. The table may
  // change meanwhile without destroying the function, or its captures, while its task still runs.
  if (const NeighbourScreen screen = neighbourScreens().value(name)) co_return co_await screen(context, std::move(args));
  const QString title = standInTitle(name);
  if (Navigator* navigator = Navigator::of(context)) {
    co_await navigator->push(new StandInPage(name, title));
    co_return QVariant();
  }
  auto* body = new QWidget;
  body->setObjectName("zvStandIn");
  body->setProperty("screen", name);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(standInText(body));
  co_await showZvWindow(context, title, icons::info, Zv::avatar(0), body);
  co_return QVariant();
}

}  // namespace zv
