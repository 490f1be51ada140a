/*
 * Builds a form that posts a problem report to the server and closes itself once the post
 * succeeds. Edits go straight into members (topic_, message_, device_), and build() draws the
 * widgets from those members, so a rebuild loses nothing typed. refresh() brings chips and the
 * send button in line with that state. _send() runs as a coroutine that may outlive the page, so
 * after its wait it reaches the page only through a guarded pointer.
 */
#include "ui/settings/report_screen.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "chat_core/chat_core.h"
#include "base/lang.h"
#include "base/text_cut.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "ui/kit/text_fields.h"
#include "ui/settings/settings_parts.h"

namespace zv {

// The order here is the order of the chips. The first field is what a report carries as its topic,
// and the two texts are only shown, so rewording a label leaves the reports alone.
const std::array<ReportScreen::Topic, 5>& ReportScreen::topics() {
  static const std::array<Topic, 5> kTopics{{{"bug", "Something is not working", "Kitu hakifanyi kazi"},
                                             {"message", "Messages or calls", "Ujumbe au simu"},
                                             {"money", "Michango or payments", "Michango au malipo"},
                                             {"account", "My account", "Akaunti yangu"},
                                             {"idea", "Idea", "Wazo"}}};
  return kTopics;
}

// The report names the app it was sent from: this desktop program.
QString ReportScreen::deviceLine() { return QStringLiteral("Zelvoran desktop app"); }

ReportScreen::ReportScreen(std::shared_ptr<ChatCore> core, QWidget* parent) : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvReportScreen");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  build();
}

void ReportScreen::rebuild() {
  // Deleting the container also takes it out of the page's layout and destroys the field, box,
  // button and chips inside; build() then has to replace each of those pointers.
  delete content_;
  build();
}

void ReportScreen::build() {
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  QVBoxLayout* column = settingsPageFrame(content_, zv::tr("Report a problem", "Ripoti tatizo"), [this] { finish(); });
  // The old chips died with the previous container, and refresh() walks this list, so stale
  // pointers must go first.
  chips_.clear();
  auto* flow = new QWidget;
  auto* chipLines = new FlowLayout(flow, 8);
  chipLines->setContentsMargins(0, 0, 0, 0);
  for (const Topic& topic : topics()) {
    const QString value = QString::fromLatin1(topic.value);
    auto* chip = new FilterChipZv(zv::tr(QString::fromUtf8(topic.english), QString::fromUtf8(topic.swahili)),
                                  value == topic_, [this, value] { setTopic(value); });
    chip->setObjectName("zvReportTopic");
    chip->setProperty("topic", value);
    chipLines->addWidget(chip);
    chips_.append(chip);
  }
  column->addWidget(flow);
  column->addSpacing(6);

  field_ = new QPlainTextEdit(message_);
  field_->setObjectName("zvReportText");
  field_->setPlaceholderText(zv::tr("What happened?", "Nini kimetokea?"));
  field_->setAccessibleName(field_->placeholderText());
  field_->setFont(zvFont(15));
  const int line = QFontMetrics(field_->font()).lineSpacing();
  // Between five and ten text lines plus 20 for the edges: with a line spacing of 18 the field is
  // 110 to 200 high.
  field_->setMinimumHeight(5 * line + 20);
  field_->setMaximumHeight(10 * line + 20);
  auto* label = settingsLabel(zv::tr("What happened?", "Nini kimetokea?"), zvFont(13, QFont::DemiBold), Zv::muted());
  label->setBuddy(field_);
  column->addWidget(label);
  column->addWidget(field_);
  limitField(field_, kMessageMax);
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    message_ = field_->toPlainText();
    refresh();
  });

  deviceBox_ = new QCheckBox(zv::tr("Add that I am using the desktop app", "Ongeza kwamba natumia app ya kompyuta"));
  deviceBox_->setObjectName("zvReportDevice");
  deviceBox_->setFont(zvFont(14));
  deviceBox_->setChecked(device_);
  connect(deviceBox_, &QCheckBox::toggled, this, [this](bool on) { device_ = on; });
  column->addWidget(deviceBox_);
  column->addSpacing(8);

  sendButton_ = new BrandButton(zv::tr("Send", "Tuma"), [this] { launch(_send()); });
  sendButton_->setObjectName("zvSendButton");
  column->addWidget(sendButton_);
  column->addStretch();
  // Needs the chips and the send button to exist. It also makes a button built during a running
  // send busy again.
  refresh();
}

void ReportScreen::setTopic(const QString& value) {
  topic_ = value;
  refresh();
}

void ReportScreen::refresh() {
  for (FilterChipZv* chip : chips_) chip->setSelected(chip->property("topic").toString() == topic_);
  sendButton_->setBusy(sending_);
  sendButton_->setEnabled(!sending_ && !message_.trimmed().isEmpty());
}

QCoro::Task<> ReportScreen::_send() {
  const QString message = message_.trimmed();
  // sending_ is set before the first wait, so a second press meanwhile ends here.
  if (message.isEmpty() || sending_) co_return;
  sending_ = true;
  refresh();
  LayerSend sending(this);
  Json body = Json::object();
  body["topic"] = topic_.toStdString();
  // Trimming comes before the cut, so blank edges use up none of the 3000.
  body["message"] = cutCodePoints(message, kMessageMax).toStdString();
  if (device_) body["device"] = deviceLine().toStdString();
  QPointer<ReportScreen> self(this);
  // The coroutine's own share keeps the core alive if the page is closed during the post.
  std::shared_ptr<ChatCore> core = core_;
  try {
    co_await core->api().post(QStringLiteral("report_problem"), std::move(body));
  } catch (const ApiException& e) {
    if (!self) co_return;
    self->sending_ = false;
    self->refresh();
    _say(self, e);
    co_return;
  } catch (...) {
    // Other failures unlock the form too, then travel on to whoever runs the task.
    if (self) {
      self->sending_ = false;
      self->refresh();
    }
    throw;
  }
  if (!self) co_return;
  self->sending_ = false;
  // The short bar lives on the window, so it stays while the page goes.
  _say(self, zv::tr("Thank you. The Zelvoran team will look at it.", "Asante. Timu ya Zelvoran italiangalia."));
  self->finish();
}

}  // namespace zv
