/*
 * Draws a settings page as a column of pressable rows, each leading to a page of its own. build()
 * makes everything visible inside content_, reading the profile from the chat core as it goes, and
 * rebuild() throws content_ away and runs build() again. A press creates the row's page and hands
 * it to open(), whose callback rebuilds this page, so the call tune row reads the profile afresh.
 */
#include "ui/settings/settings_standin.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "chat_core/chat_core.h"
#include "json_values.h"
#include "lang.h"
#include "ui/settings/call_tune_screen.h"
#include "ui/settings/devices_screen.h"
#include "ui/settings/open_page.h"
#include "ui/settings/report_screen.h"
#include "ui/settings/settings_parts.h"

namespace zv {

namespace {

// One settings row: an icon, the title with its note, a chevron.
class StandinRow : public ZvPressable {
 public:
  StandinRow(ZvIcon icon, const QString& title, const QString& sub, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon) {
    setText(title);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    // The margins keep the words clear of what paintEvent draws: the icon ends at x 40 and the
    // chevron starts 32 from the right edge. Change them together.
    row->setContentsMargins(52, 10, 36, 10);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(settingsLabel(title, zvFont(15, QFont::DemiBold), Zv::text(), this));
    words->addWidget(settingsLabel(sub, zvFont(12.5), Zv::muted(), this));
    row->addLayout(words, 1);
    // The row itself is the button, so presses on the words must fall through to it. This runs
    // last because findChildren sees only labels that already exist.
    for (auto* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 60}); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(card, stateWash(false));
    paintIcon(p, QRectF(12, 0, 28, height()), icon_, 17, Zv::gold());
    paintIcon(p, QRectF(width() - 32, 0, 20, height()), settingsIcons::chevron, 12, Zv::muted());
  }

 private:
  ZvIcon icon_;
};

}  // namespace

SettingsScreen::SettingsScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvSettingsScreen");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // build() adds to layout(), so the layout has to be set before this call.
  build();
}

void SettingsScreen::rebuild() {
  delete content_;
  build();
}

void SettingsScreen::open(ZvPage* page) {
  QPointer<SettingsScreen> self(this);
  openAccountPage(this, page, [self](const QVariant&) {
    if (self) self->rebuild();
  });
}

void SettingsScreen::build() {
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  QVBoxLayout* column = settingsPageFrame(content_, zv::tr("Settings", "Mipangilio"), [this] { finish(); });
  const Json& me = core_->me();
  const auto tune = me.find("tune");
  QString tuneSub = zv::tr("A song for your calls", "Wimbo wa simu zako");
  // Three cases: no tune object keeps the general note, a tune without a title reads "Your song",
  // and a tune titled "Malaika" shows "Malaika".
  if (tune != me.end() && tune->is_object()) {
    tuneSub = text(*tune, "title").value_or(QString());
    if (tuneSub.isEmpty()) tuneSub = zv::tr("Your song", "Wimbo wako");
  }
  const struct {
    const char* name;
    ZvIcon icon;
    QString title, sub;
    std::function<ZvPage*()> make;
  } rows[] = {
      {"zvRowCallTune", settingsIcons::music, zv::tr("Call tune", "Mlio wa simu"), tuneSub,
       [this] { return new CallTuneScreen(core_); }},
      {"zvRowDevices", settingsIcons::laptop, zv::tr("Linked devices", "Vifaa vilivyoingia"),
       zv::tr("Where your account is signed in", "Mahali akaunti yako imeingia"), [this] { return new DevicesScreen(core_); }},
      {"zvRowReport", settingsIcons::bug, zv::tr("Report a problem", "Ripoti tatizo"),
       zv::tr("Tell us what went wrong or what to improve", "Tuambie kilichoharibika au tuboreshe nini"),
       [this] { return new ReportScreen(core_); }},
  };
  for (const auto& row : rows) {
    // rows ends with this function, so the button's handler keeps its own copy of the factory. The
    // page is created only on a press.
    auto make = row.make;
    auto* button = new StandinRow(row.icon, row.title, row.sub, [this, make] { open(make()); }, content_);
    button->setObjectName(row.name);
    column->addWidget(button);
  }
  column->addStretch();
}

}  // namespace zv
