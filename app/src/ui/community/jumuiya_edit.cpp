/*
 * A form page that both starts a community and edits an existing one; whether record_ is set
 * decides the titles, the starting values and the request sent. The constructor builds the widgets
 * once, and from then on changes to kind_, error_ and busy_ reach them through _redraw. _save and
 * _delete are coroutines that the page may not outlive, so they keep their own hold on the core
 * and test a QPointer and isFinished after waiting, before touching the page. A successful request
 * closes the page through finish.
 */
#include "ui/community/jumuiya_edit.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "community/jumuiya.h"
#include "base/lang.h"
#include "ui/community/jumuiya_parts.h"
#include "ui/kit/controls.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"
#include "ui/kit/layouts.h"

namespace zv {
namespace {

constexpr ZvIcon kEditTrash{0xf1f8};

QLabel* editFieldLabel(const QString& text, QWidget* parent) {
  return zvTextLabel(text, zvFont(13, QFont::DemiBold), Zv::text(), parent);
}

}  // namespace

JumuiyaEditScreen::JumuiyaEditScreen(std::shared_ptr<ChatCore> core, std::optional<Json> record, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), record_(std::move(record)) {
  setObjectName("zvJumuiyaEditScreen");
  setAutoFillBackground(true);
  const Json noRecord = Json::object();
  // Starting values are read through this reference, so a new community takes the same path as an
  // existing one, with an empty object in place of the record.
  const Json& held = record_ ? *record_ : noRecord;
  const Json* kind = member(held, "kind");
  // A kind the table does not know starts as "church", like a new community.
  const bool known = kind && kind->is_string() && jumuiyaKindEntry(kind).key == kind->get_ref<const std::string&>();
  kind_ = known ? QString::fromStdString(kind->get<std::string>()) : QStringLiteral("church");

  auto* column = flushColumn(this);
  QLabel* title = nullptr;
  column->addWidget(jumuiya::_bar(this, title, {}));
  title->setText(record_ ? zv::tr("Edit community", "Badilisha jumuiya") : zv::tr("Start a community", "Anzisha jumuiya"));
  auto* content = new QWidget;
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(20, 8, 20, 24);
  body->setSpacing(8);
  column->addWidget(zvScrollArea(content, this), 1);

  body->addWidget(editFieldLabel(zv::tr("Name", "Jina"), content));
  name_ = new QLineEdit(jumuiya::_s(member(held, "name")), content);
  name_->setObjectName("zvJumuiyaNameField");
  limitField(name_, kNameMax);
  name_->setPlaceholderText(zv::tr("e.g. Kwaya ya Tumaini", "mfano: Kwaya ya Tumaini"));
  name_->setMinimumHeight(42);
  body->addWidget(name_);

  body->addWidget(jumuiya::_head(zv::tr("What kind", "Aina"), content));
  auto* chips = new QGridLayout;
  chips->setSpacing(8);
  QPointer<JumuiyaEditScreen> self(this);
  int index = 0;
  for (const JumuiyaKind& entry : jumuiyaKinds()) {
    const QString key = QString::fromLatin1(entry.key);
    auto* chip = new FilterChipZv(zv::tr(entry.english, entry.swahili), key == kind_, [self, key] {
      if (self) self->choose(key);
    }, content);
    chip->setObjectName("zvJumuiyaKind");
    // _redraw compares this property with kind_ to decide which chip is selected.
    chip->setProperty("kind", key);
    chips_.push_back(chip);
    // Three chips to a row: index 4 lands in row 1, column 1.
    chips->addWidget(chip, index / 3, index % 3, Qt::AlignLeft);
    ++index;
  }
  body->addLayout(chips);

  body->addWidget(editFieldLabel(zv::tr("Description (optional)", "Maelezo (si lazima)"), content));
  description_ = new QPlainTextEdit(content);
  description_->setObjectName("zvJumuiyaDescriptionField");
  description_->setPlainText(jumuiya::_s(member(held, "description")));
  const int line = QFontMetrics(description_->font()).lineSpacing();
  // Room for two to four lines of text: with a line spacing of 18, the height stays between 52 and
  // 88.
  description_->setMinimumHeight(line * 2 + 16);
  description_->setMaximumHeight(line * 4 + 16);
  // The field stops taking text at its limit.
  limitField(description_, kDescriptionMax);
  body->addWidget(description_);

  errorLabel_ = zvTextLabel(QString(), zvFont(13.5), Zv::bad(), content);
  errorLabel_->setObjectName("zvJumuiyaEditError");
  body->addWidget(errorLabel_);
  save_ = new BrandButton(record_ ? zv::tr("Save", "Hifadhi") : zv::tr("Create", "Unda"), [self] {
    // A press during a running save is ignored, so the same form is not sent twice at once.
    if (self && !self->busy_) launch(self->_save());
  }, content);
  save_->setObjectName("zvJumuiyaSave");
  body->addWidget(save_);
  // Deleting is offered only for an existing community whose record gives the role "owner".
  if (record_ && jumuiya::_s(member(*record_, "role")) == u"owner") {
    QWidget* remove = jumuiya::_row(jumuiya::_icon(kEditTrash, nullptr, nullptr),
                                    zv::tr("Delete this community", "Futa jumuiya hii"),
                                    zv::tr("Its groups stay as they are.", "Group zake zinabaki kama zilivyo."),
                                    [self] {
                                      if (self) launch(self->_delete());
                                    },
                                    content, true);
    remove->setObjectName("zvJumuiyaDelete");
    body->addWidget(remove);
  }
  body->addStretch();
  // Has to come after the chips, error label and save button exist, since _redraw uses them all.
  _redraw();
}

// Only a real change of kind counts as an edit; tapping the chosen chip again just redraws the
// selection.
void JumuiyaEditScreen::choose(const QString& kind) {
  if (kind != kind_) ZvLayer::edited(this);
  kind_ = kind;
  _redraw();
}

// Copies kind_, error_ and busy_ into the widgets. Call it after changing one of them, or the page
// keeps showing the old state. An empty error hides its label.
void JumuiyaEditScreen::_redraw() {
  for (FilterChipZv* chip : chips_) chip->setSelected(chip->property("kind").toString() == kind_);
  errorLabel_->setText(error_);
  errorLabel_->setVisible(!error_.isEmpty());
  save_->setBusy(busy_);
  save_->setEnabled(!busy_);
}

QCoro::Task<> JumuiyaEditScreen::_save() {
  QPointer<JumuiyaEditScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  const QString name = name_->text().trimmed();
  // The redraw follows before the early return, so the page shows the state left in busy_ and
  // error_ even when the save does not start.
  const bool started = jumuiya::_startNamedSave(name, busy_, error_);
  _redraw();
  if (!started) co_return;
  LayerSend sending(this);
  Json body = Json::object();
  // The id goes back as the JSON value the record holds, whatever its type, or as null when the
  // record has none.
  if (record_) body["id"] = record_->contains("id") ? (*record_)["id"] : Json();
  body["name"] = name.toStdString();
  body["kind"] = kind_.toStdString();
  body["description"] = description_->toPlainText().trimmed().toStdString();
  const bool creating = !record_;
  const QString id = record_ ? jumuiya::_s(member(*record_, "id")) : QString();
  try {
    if (creating) {
      const Json reply = co_await core->api().post(QStringLiteral("jumuiya_create"), body);
      // The sync is awaited before the page finishes, so the new id is handed over only after it
      // has run.
      co_await _sync(core);
      if (self && !self->isFinished()) {
        self->busy_ = false;
        self->finish(jumuiya::_s(member(reply, "id")));
        co_return;
      }
    } else {
      co_await core->api().post(QStringLiteral("jumuiya_edit"), body);
      if (self && !self->isFinished()) {
        self->busy_ = false;
        self->finish(id);
        co_return;
      }
    }
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) self->error_ = failure.message();
  }
  // An open page gets here after a failed request, as the successful branches have returned.
  // Clearing busy_ enables the button again, and the redraw shows the error beside the text still
  // in the fields.
  if (!self || self->isFinished()) co_return;
  self->busy_ = false;
  self->_redraw();
}

// Asks first, then sends. The page can close during the question as well as during the request, so
// it is checked after both. A refused request leaves the page open with the error shown.
QCoro::Task<> JumuiyaEditScreen::_delete() {
  QPointer<JumuiyaEditScreen> self(this);
  std::shared_ptr<ChatCore> core = core_;
  if (!record_) co_return;
  Json body = Json::object();
  body["id"] = record_->contains("id") ? (*record_)["id"] : Json();
  const bool sure = co_await zvConfirm(this, kEditTrash, trTitle("Delete this community?", "Futa jumuiya hii?"),
                                       zv::tr("Its groups stay as they are.", "Group zake zinabaki kama zilivyo."),
                                       zv::tr("Delete", "Futa"), true);
  if (!sure || !self || self->isFinished()) co_return;
  // Created only after the user agrees, so it covers the request and not the time the question is
  // open.
  LayerSend sending(this);
  try {
    co_await core->api().post(QStringLiteral("jumuiya_delete"), body);
  } catch (const ApiException& failure) {
    if (self && !self->isFinished()) {
      self->error_ = failure.message();
      self->_redraw();
    }
    co_return;
  }
  if (!self || self->isFinished()) co_return;
  _say(self, zv::tr("Community deleted", "Jumuiya imefutwa"));
  // Finishes with an empty string, where _save passes on the id of the community.
  self->finish(QString());
}

}  // namespace zv
