/*
 * Collects the details of an event and posts them to the server as a card for one group. The plain
 * choices (group, kind, day, time, cover, collecting, network) live in members and the typed texts
 * in long-lived fields; build() draws the whole form from both, and most setters store a value,
 * tell errors_ about it and draw again. Sending runs check(), then body(), then the request, then
 * a sync of the chat core. The pickers and the sending are coroutines, so after waiting they look
 * at a QPointer before touching the screen again.
 */
#include "ui/community/event_create.h"
#include "base/text_cut.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/windows.h"

#include <QFile>
#include <QAbstractScrollArea>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include <qcoro/qcorofuture.h>

#include "net/api.h"
#include "base/async.h"
#include "community/events.h"
#include "community/invite_card.h"
#include "net/host_bridge.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "ui/kit/day_pickers.h"
#include "ui/settings/settings_parts.h"
#include "base/work_pool.h"
#include "zv/platform/plugins.h"


namespace zv {

// ---- the creation form ----

namespace {

// The key is kept in network_ and sent as the network of the collection, while the label is only
// shown. The labels are brand names, so they do not go through zv::tr.
const struct {
  const char* key;
  const char* label;
} kEvNetworks[] = {{"mpesa", "M-Pesa"}, {"mixx", "Mixx by Yas"}, {"airtel", "Airtel Money"}, {"halopesa", "HaloPesa"}};

// Throws when the host has no file selection, which _pickCover() turns into an error on the form.
// A closed chooser comes back as an empty list and becomes nullopt, so cancelling is not an error.
QCoro::Task<std::optional<QString>> evPickCoverFromHost() {
  const auto files = hostPlugin<FileSelectionPlugin>();
  if (!files) throw std::runtime_error("no file selection is available");
  const QStringList filters{zv::tr("Pictures", "Picha") + QLatin1String(" (*.jpg *.jpeg *.png *.webp *.bmp *.gif)")};
  const QStringList chosen = co_await files->openFiles(zv::tr("Choose a picture", "Chagua picha"), filters, false);
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.first();
}

// A limit of 0 leaves the length free, as for the amounts and the number. The field starts without
// a parent; build() gives it one before it is shown.
QLineEdit* evFormField(const char* name, int limit) {
  auto* field = new QLineEdit;
  field->setObjectName(QString::fromLatin1(name));
  if (limit > 0) limitField(field, limit);
  field->setMinimumHeight(40);
  return field;
}

// The cover preview: the picture cropped to fill, 160 high, rounded.
class EvCoverPreview : public QWidget {
 public:
  EvCoverPreview(QImage picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    setFixedHeight(160);
  }

 protected:
  // Without a picture the rounded area is filled with a plain surface colour. Otherwise the
  // picture is enlarged or shrunk until it covers the widget, and the clip cuts off what hangs
  // over.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    p.setClipPath(clip);
    if (picture_.isNull()) {
      p.fillRect(rect(), Zv::surface2());
      return;
    }
    // A 1200 x 1200 picture in a 400 x 160 widget scales to 400 x 400 and is drawn from y = (160 -
    // 400) / 2 = -120, so 120 pixels are lost at the top and at the bottom.
    const QSize fill = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRect(QPoint((width() - fill.width()) / 2, (height() - fill.height()) / 2), fill), picture_);
  }

 private:
  QImage picture_;
};

}  // namespace

QString eventCoverUri(const QByteArray& bytes) {
  // The size test comes first so that short or empty input is never indexed; such input is
  // labelled as JPEG. Two types are enough here because prepareEventCover() writes nothing but PNG
  // and JPEG.
  const bool png = bytes.size() >= 4 && quint8(bytes[0]) == 0x89 && quint8(bytes[1]) == 0x50;
  return QStringLiteral("data:image/") + (png ? QStringLiteral("png") : QStringLiteral("jpeg")) +
         QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

// Runs on a worker thread from _pickCover(), so it must stay free of widgets and of the screen's
// members. Each failure gives the same nullopt, without telling the caller which step refused the
// file.
std::optional<QByteArray> prepareEventCover(const QString& path) {
  QFile file(path);
  // The size is tested before readAll(), so a huge file is turned away without being loaded into
  // memory.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kEvCoverFileLargest) return std::nullopt;
  const QByteArray bytes = file.readAll();
  QBuffer source;
  source.setData(bytes);
  source.open(QIODevice::ReadOnly);
  QImageReader reader(&source);
  // Turns the picture upright while reading, following the orientation stored in its metadata, so
  // the pixels encoded below no longer depend on that metadata.
  reader.setAutoTransform(true);
  // Asked before read(), because the reader may no longer report a format once the picture has
  // been read.
  const bool png = reader.format() == "png";
  const QSize size = reader.size();
  // The header's size is tested before decoding, since a small file can unpack into a very large
  // picture: 12000 x 9000 is 108 million pixels and is refused, 10000 x 10000 just passes. The
  // product is taken in 64 bits so it cannot overflow an int. A format that does not tell its size
  // goes on to read().
  if (size.isValid() && (qint64(size.width()) * size.height() > 100'000'000LL)) return std::nullopt;
  QImage picture = reader.read();
  if (picture.isNull()) return std::nullopt;
  // Pictures are only ever made smaller, with their proportions kept: at a side of 1200, 4000 x
  // 3000 becomes 1200 x 900, while 800 x 600 stays as it is.
  if (picture.width() > kEvCoverSide || picture.height() > kEvCoverSide)
    picture = picture.scaled(kEvCoverSide, kEvCoverSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray out;
  QBuffer sink(&out);
  sink.open(QIODevice::WriteOnly);
  // JPEG has no transparency, so a picture from another format, such as WebP, loses its alpha
  // channel before it is encoded. PNG input keeps its own.
  if (!png && picture.hasAlphaChannel()) picture = picture.convertToFormat(QImage::Format_RGB32);
  // A quality of -1 asks Qt for its default, used for PNG; JPEG is written at 80. An empty result
  // counts as a failure even when save() reports success.
  if (!picture.save(&sink, png ? "PNG" : "JPEG", png ? -1 : 80) || out.isEmpty()) return std::nullopt;
  return out;
}

// Month, day, hour and minute are padded to two digits, so 5 March 2026 at 9:05 gives "2026-03-05
// 09:05". Numbers are formatted without the user's locale, which keeps the text the same in both
// languages. Seconds and time zone are not part of it.
QString eventStartText(QDate day, QTime time) {
  return QString::number(day.year()) + u'-' + QStringLiteral("%1").arg(day.month(), 2, 10, QLatin1Char('0')) + u'-' +
         QStringLiteral("%1").arg(day.day(), 2, 10, QLatin1Char('0')) + u' ' +
         QStringLiteral("%1").arg(time.hour(), 2, 10, QLatin1Char('0')) + u':' +
         QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// A given thread fixes the target and hides the group chooser; without one the user chooses among
// groups_. An empty picker is replaced by the host's file selection, so a caller can supply its
// own source of paths.
CreateEventScreen::CreateEventScreen(std::shared_ptr<ChatCore> core, ThreadPtr conversation, EventCoverPicker picker,
                                     QWidget* parent)
    : EventsPage(parent),
      core_(std::move(core)),
      fromConversation_(conversation != nullptr),
      picker_(picker ? std::move(picker) : EventCoverPicker(evPickCoverFromHost)),
      label_(evFormField("zvEventKindLabel", 40)),
      title_(evFormField("zvEventTitleField", 80)),
      venue_(evFormField("zvEventVenueField", 160)),
      details_(new QPlainTextEdit),
      target_(evFormField("zvEventTarget", 0)),
      perPerson_(evFormField("zvEventPerPerson", 0)),
      number_(evFormField("zvEventNumber", 0)) {
  setObjectName("zvCreateEventScreen");
  // Only groups that report e2e() can take a card. The list is gathered once here, so a group
  // joined while the form is open does not appear in it.
  for (const ThreadPtr& thread : core_->list())
    if (thread && thread->type() == QLatin1String("group") && thread->e2e()) groups_.push_back(thread);
  if (conversation)
    conv_ = conversation->id();
  else if (!groups_.empty())
    conv_ = groups_.front()->id();
  // 604800 seconds are seven days, so the form opens on the same weekday next week. The time comes
  // from the core's clock, as it does in _pickDay(), so both agree on what today is.
  day_ = core_->clock().addSecs(604800).date();
  details_->setObjectName("zvEventDetailsField");
  QPointer<CreateEventScreen> self(this);
  // The details keep to 600 characters.
  limitField(details_, 600);
  target_->setInputMethodHints(Qt::ImhDigitsOnly);
  perPerson_->setInputMethodHints(Qt::ImhDigitsOnly);
  number_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  // Suggests the user's own phone number for the collection; it can be changed once collecting is
  // switched on.
  number_->setText(evString(core_->me(), "phone"));
  errors_.watch({label_, title_, venue_, details_, target_, perPerson_, number_});
  build();
}

void CreateEventScreen::rebuild() { build(); }

// Draws everything anew from the members and can be called at any time, so a setter needs no
// knowledge of which widgets depend on its value.
void CreateEventScreen::build() {
  setTitle(zv::tr("Event card", "Kadi ya tukio"));
  // The fields outlive the drawing they sit in.
  for (QWidget* field :
       std::initializer_list<QWidget*>{label_, title_, venue_, details_, target_, perPerson_, number_}) {
    // Qt deletes children with their parent, so the fields are moved back to the screen before
    // setBody() puts new content in place of the old. Fields this drawing does not use, such as
    // label_ for a listed kind or the amounts without a collection, stay hidden and keep their
    // text for when they are needed again.
    field->hide();
    field->setParent(this);
  }
  // Without a suitable group there is nowhere to post, so a message takes the place of the form
  // and the fields stay hidden on the screen.
  if (groups_.empty()) {
    setBody(centredText(zv::tr("Event cards are made in groups. Create a group first.",
                               "Kadi za matukio zinatengenezwa kwenye groups. Unda group kwanza."),
                        "zvNoGroups"),
            false);
    return;
  }
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 24);
  column->setSpacing(8);
  auto heading = [&](const QString& words) {
    auto* label = evText(words, zvFont(13.5, QFont::DemiBold), Zv::muted(), content);
    label->setContentsMargins(0, 6, 0, 0);
    column->addWidget(label);
  };
  // setParent() hides a widget even if it was visible, so show() has to follow it. The hint is set
  // on every drawing, which lets it follow a change of language.
  auto place = [&](QWidget* field, const QString& hint) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->setPlaceholderText(hint);
    if (auto* box = qobject_cast<QPlainTextEdit*>(field)) box->setPlaceholderText(hint);
    field->setParent(content);
    field->show();
    column->addWidget(field);
  };

  if (!fromConversation_) {
    heading(zv::tr("Post in", "Weka kwenye"));
    auto* groups = new QComboBox(content);
    groups->setObjectName("zvEventGroup");
    for (const ThreadPtr& thread : groups_) groups->addItem(thread->name(), thread->id());
    // findData() gives -1 for an id that is not listed, and max() turns that into the first entry.
    // This runs before the signal is connected, so filling the box does not write to conv_.
    groups->setCurrentIndex(std::max(0, groups->findData(conv_)));
    QPointer<CreateEventScreen> self(this);
    // Stores the choice without drawing again, since the box already shows it and nothing else on
    // the form depends on the group.
    connect(groups, &QComboBox::currentIndexChanged, this, [self, groups](int) {
      if (self) self->conv_ = groups->currentData().toString();
    });
    column->addWidget(groups);
  }

  heading(zv::tr("Kind of event", "Aina ya tukio"));
  auto* chips = new EvFlow(content);
  // The chips carry the language-independent key, which is what kind_ holds and the server
  // receives; the words are for display. The lambda copies the key because it runs long after this
  // loop.
  for (const EventKindRow& row : eventKinds()) {
    const QString key = QString::fromLatin1(row.key);
    const QString label = key == QLatin1String("other") ? zv::tr("Other (write it)", "Nyingine (iandike)")
                                                        : zv::tr(row.english, row.swahili);
    auto* chip = new FilterChipZv(
        label, key == kind_, [this, key] { setKind(key); }, chips);
    chip->setObjectName(QStringLiteral("zvKind_") + key);
    chips->add(chip);
  }
  column->addWidget(chips);
  // The free label is offered for "other" alone, and body() sends it under the same condition, so
  // text typed here earlier is not sent with a listed kind.
  if (kind_ == QLatin1String("other")) {
    heading(zv::tr("What kind of event?", "Ni tukio la aina gani?"));
    place(label_, zv::tr("e.g. Ubarikio, Jubilei, Sikukuu ya familia", "mfano Ubarikio, Jubilei, Sikukuu ya familia"));
  }
  heading(zv::tr("Name of the event", "Jina la tukio"));
  place(title_, zv::tr("e.g. Harusi ya Amani na Tumaini", "mfano Harusi ya Amani na Tumaini"));

  auto* when = new QHBoxLayout;
  when->setSpacing(10);
  // The day is shown as day/month/year without padding, for example 5/3/2026, unlike the form sent
  // to the server.
  auto* dayButton = new ZvWindowButton(
      QString::number(day_.day()) + u'/' + QString::number(day_.month()) + u'/' + QString::number(day_.year()),
      [this] { launch(_pickDay()); }, ZvWindowButton::Kind::Plain, kDayPickIcon, content);
  dayButton->setObjectName("zvEventDay");
  auto* timeButton = new ZvWindowButton(
      time_.toString(QStringLiteral("HH:mm")), [this] { launch(_pickTime()); }, ZvWindowButton::Kind::Plain,
      kTimePickIcon, content);
  timeButton->setObjectName("zvEventTime");
  when->addWidget(dayButton, 1);
  when->addWidget(timeButton, 1);
  column->addLayout(when);

  heading(zv::tr("Where (optional)", "Wapi (si lazima)"));
  place(venue_, zv::tr("e.g. Ukumbi wa Jamii, Dar es Salaam", "mfano Ukumbi wa Jamii, Dar es Salaam"));
  heading(zv::tr("Details (optional)", "Maelezo (si lazima)"));
  // Keeps the box between two and five lines of its own font plus 16 pixels: with a spacing of 20,
  // between 56 and 116. Longer text scrolls inside it.
  const int line = QFontMetrics(details_->font()).lineSpacing();
  details_->setMinimumHeight(line * 2 + 16);
  details_->setMaximumHeight(line * 5 + 16);
  place(details_, zv::tr("Dress code, programme, parking...", "Mavazi, ratiba, maegesho..."));

  if (!cover_.isEmpty()) {
    // cover_ holds a data URI, so the picture is what follows the comma:
    // "data:image/png;base64,AAAA" gives "AAAA". Base64 itself contains no comma, so the last one
    // is the separator.
    const QByteArray bytes = QByteArray::fromBase64(cover_.mid(cover_.lastIndexOf(u',') + 1).toLatin1());
    auto* preview = new EvCoverPreview(QImage::fromData(bytes), content);
    preview->setObjectName("zvEventCoverPreview");
    column->addWidget(preview);
  }
  auto* pick = new SettingsTextButton(
      icons::image,
      cover_.isEmpty() ? zv::tr("Add a card picture", "Weka picha ya kadi")
                       : zv::tr("Change the picture", "Badilisha picha"),
      Zv::gold(), [this] { launch(_pickCover()); }, content);
  pick->setObjectName("zvEventPickCover");
  column->addWidget(pick, 0, Qt::AlignLeft);

  auto* collectRow = new QHBoxLayout;
  auto* collectText = new QVBoxLayout;
  collectText->addWidget(evText(zv::tr("Collect contributions", "Kusanya michango"), zvFont(14.5, QFont::DemiBold),
                                Zv::screenText(), content));
  collectText->addWidget(evText(
      zv::tr(
          "Guests contribute from the card, by prompt or from their wallet. It goes straight into your wallet.",
          "Wageni wanachangia kupitia kadi, kwa ombi au kutoka wallet yao. Inaingia moja kwa moja kwenye wallet yako."),
      zvFont(12.5), Zv::muted(), content));
  collectRow->addLayout(collectText, 1);
  auto* toggle = new SettingsSwitch(collect_, content);
  toggle->setObjectName("zvEventCollect");
  QPointer<CreateEventScreen> self(this);
  connect(toggle, &QAbstractButton::toggled, this, [self](bool on) {
    if (self)
      QTimer::singleShot(0, self.data(), [self, on] {
        if (self) self->setCollect(on);
      });
  });
  collectRow->addWidget(toggle, 0, Qt::AlignVCenter);
  column->addLayout(collectRow);

  // Amounts, network and number are drawn only while collecting; switching it off and on again
  // brings back what was typed, because the fields and network_ are kept.
  if (collect_) {
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(10);
    // Both amounts share one row, each under its own heading, so they are placed by hand here
    // rather than by place(), which adds to the main column.
    for (const auto& [field, english, swahili, hint] :
         {std::tuple{target_, "Target", "Lengo", "5,000,000"},
          std::tuple{perPerson_, "Per person (optional)", "Kwa mtu (si lazima)", "50,000"}}) {
      auto* box = new QVBoxLayout;
      box->addWidget(evText(zv::tr(english, swahili), zvFont(13.5, QFont::DemiBold), Zv::muted(), content));
      field->setPlaceholderText(QString::fromLatin1(hint));
      field->setParent(content);
      field->show();
      box->addWidget(field);
      amounts->addLayout(box, 1);
    }
    column->addLayout(amounts);
    auto* networks = new QHBoxLayout;
    networks->setSpacing(6);
    for (const auto& network : kEvNetworks) {
      const QString key = QString::fromLatin1(network.key);
      auto* chip = new FilterChipZv(
          QString::fromLatin1(network.label), key == network_, [this, key] { setNetwork(key); }, content);
      chip->setObjectName(QStringLiteral("zvNetwork_") + key);
      networks->addWidget(chip);
    }
    networks->addStretch();
    column->addLayout(networks);
    heading(zv::tr("Number", "Namba"));
    place(number_, QString());
  }

  column->addWidget(evText(zv::tr("The card goes to the group you choose. To invite people outside it, open the card "
                                  "after posting and tap Share a link.",
                                  "Kadi inakwenda kwenye group utakalochagua. Kualika watu wasio kwenye group, fungua "
                                  "kadi baada ya kuiweka na ubonyeze Tuma link."),
                           zvFont(12.5), Zv::muted(), content));
  // Added even when there is no error, but hidden, so that _showError() can change it later
  // without a new drawing.
  errorLine_ = evText(errors_.error(), zvFont(13.5, QFont::DemiBold), Zv::bad(), content, "zvEventFormError");
  errorLine_->setVisible(!errors_.error().isEmpty());
  column->addWidget(errorLine_);
  auto* post = new BrandButton(
      zv::tr("Post the card", "Tuma kadi"), [this] { launch(_post()); }, content);
  post->setObjectName("zvEventPost");
  // The button is new on each drawing, so the busy state has to be carried over from busy_ or a
  // drawing during the request would make it look ready.
  post->setBusy(busy_);
  post_ = post;
  column->addWidget(post);
  column->addStretch();
  setBody(content, true);
}

void CreateEventScreen::refresh() { build(); }

// Draws the whole form, unlike _showError(), which touches the error line alone.
void CreateEventScreen::setError(const QString& text) {
  errors_.setError(text);
  refresh();
}

// Called back by errors_. Changing just the label matters while the user types, since a full
// drawing would hide and move the field and take the focus from it. The line is null before the
// first form is drawn, or when there are no groups.
void CreateEventScreen::_showError() {
  if (!errorLine_) return;
  errorLine_->setText(errors_.error());
  errorLine_->setVisible(!errors_.error().isEmpty());
}

void CreateEventScreen::setKind(const QString& key) {
  kind_ = key;
  errors_.changed(&kind_);
  refresh();
}

// An id that is not among groups_ leaves the present choice as it is.
void CreateEventScreen::setConversation(const QString& id) {
  for (const ThreadPtr& thread : groups_)
    if (thread->id() == id) conv_ = id;
  errors_.changed(&conv_);
  refresh();
}

void CreateEventScreen::setDay(QDate day) {
  if (!day.isValid()) return;
  day_ = day;
  errors_.changed(&day_);
  refresh();
}

// Seconds are dropped, so 16:30:45 is kept as 16:30, the same precision as the button and
// eventStartText().
void CreateEventScreen::setTime(QTime time) {
  if (!time.isValid()) return;
  time_ = QTime(time.hour(), time.minute());
  errors_.changed(&time_);
  refresh();
}

void CreateEventScreen::setCollect(bool on) {
  // An unchanged value returns early, which spares a needless drawing of the form.
  if (collect_ == on) return;
  collect_ = on;
  errors_.changed(&collect_);
  refresh();
}

void CreateEventScreen::setNetwork(const QString& key) {
  network_ = key;
  errors_.changed(&network_);
  refresh();
}

// Builds the request from the form as it stands and judges nothing; _post() calls check() first.
// Without a collection the "michango" entry is left out altogether.
Json CreateEventScreen::body() const {
  Json body = Json::object();
  body["conv"] = conv_.toStdString();
  body["kind"] = kind_.toStdString();
  body["kind_label"] = kind_ == QLatin1String("other") ? label_->text().trimmed().toStdString() : std::string();
  body["title"] = title_->text().trimmed().toStdString();
  body["venue"] = venue_->text().trimmed().toStdString();
  // Trimming comes before the cut, so spaces around the text do not use up the 600 characters.
  body["description"] = cutCodePoints(details_->toPlainText().trimmed(), 600).toStdString();
  body["starts_at"] = eventStartText(day_, time_).toStdString();
  body["cover"] = cover_.toStdString();
  if (collect_) {
    Json money = Json::object();
    // The 0 can only appear when body() is called on its own, because check() refuses a target
    // that does not parse before anything is sent.
    money["target"] = parseAmount(target_->text()).value_or(0);
    // The amount per person is optional: a readable one goes out as a number, a missing one as an
    // empty string.
    if (const std::optional<qint64> each = parseAmount(perPerson_->text()))
      money["suggested"] = *each;
    else
      money["suggested"] = "";
    money["network"] = network_.toStdString();
    money["number"] = number_->text().toStdString();
    body["michango"] = money;
  }
  return body;
}

// Tests in a fixed order, group, name, then money, and reports the first failure only. The amounts
// matter just while collecting, so leftovers in the hidden fields cannot block a plain card.
std::optional<QString> CreateEventScreen::check() const {
  if (conv_.isEmpty())
    return zv::tr("Event cards are made in groups. Create a group first.",
                  "Kadi za matukio zinatengenezwa kwenye groups. Unda group kwanza.");
  if (title_->text().trimmed().isEmpty()) return zv::tr("Give the event a name.", "Lipe tukio jina.");
  if (!collect_) return std::nullopt;
  // A refused amount per person would otherwise be dropped without a word.
  for (const QLineEdit* field : {target_, perPerson_})
    if (const QString refused = amountRefusedText(field->text()); !refused.isEmpty()) return refused;
  if (!parseAmount(target_->text())) return zv::tr("Enter the contributions target.", "Andika lengo la michango.");
  return std::nullopt;
}

QCoro::Task<> CreateEventScreen::_post() {
  // busy_ is set before the first wait, so a second tap during the request ends here and does not
  // make a second event.
  if (busy_) co_return;
  if (const std::optional<QString> failed = check()) {
    setError(*failed);
    co_return;
  }
  QPointer<CreateEventScreen> self(this);
  // The local copy keeps the core alive for the request and the sync even if the screen is
  // destroyed meanwhile. The request is also built now, so edits made while waiting do not change
  // it.
  std::shared_ptr<ChatCore> core = core_;
  const Json request = body();
  busy_ = true;
  LayerSend sending(this);
  errors_.setError({});
  refresh();
  QString failure;
  std::exception_ptr unexpected;
  bool created = false;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("event_create"), request);
    const Json* event = member(reply, "event");
    if (event && event->is_object()) {
      // The event goes into the cache only when the reply holds an object with an id. A reply
      // without one still counts as created, because the server accepted the request.
      const std::optional<QString> id = valueText(*event, "id");
      if (id && !id->isEmpty()) EventsCache::instance().put(*id, *event);
    }
    created = true;
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    // Kept and thrown again further down, so that busy_ is cleared and the button is usable again
    // before the exception leaves.
    unexpected = std::current_exception();
  }
  if (created) {
    // The event exists now: a failed sync only delays the card, and posting again would make a second event.
    try {
      co_await core->check();
    } catch (const std::exception& error) {
      qWarning().noquote() << "Zelvoran: the sync after making an event failed:" << error.what();
    }
  }
  // The screen may have been closed or deleted during the waits, so no member is touched before
  // this test.
  if (!self || self->isFinished()) co_return;
  self->busy_ = false;
  if (unexpected) {
    // Not a refusal of the server: the form stays usable and the failure is logged where it is caught.
    self->refresh();
    std::rethrow_exception(unexpected);
  }
  if (created) {
    _say(self->window(), zv::tr("Event card posted", "Kadi ya tukio imewekwa"));
    self->finish(true);
    co_return;
  }
  // A refusal keeps the form open with everything typed, ready to be corrected and posted again.
  self->errors_.setError(failure);
  self->refresh();
}

// cover_ changes only once a new picture is ready, so cancelling or choosing an unusable file
// keeps the earlier one.
QCoro::Task<> CreateEventScreen::_pickCover() {
  QPointer<CreateEventScreen> self(this);
  const QString unusable = zv::tr("This picture could not be used.", "Picha hii haikuweza kutumika.");
  std::optional<QString> path;
  try {
    path = co_await picker_();
  } catch (const std::exception&) {
    if (self) self->setError(unusable);
    co_return;
  }
  if (!self || !path || path->isEmpty()) co_return;
  // Reading, scaling and encoding can take a while, so they run in the work pool and the window
  // stays responsive. The coroutine then goes on with the finished bytes.
  const std::optional<QByteArray> bytes = co_await QtConcurrent::run(&workPool(), prepareEventCover, *path);
  if (!self || self->isFinished()) co_return;
  if (!bytes) {
    self->setError(unusable);
    co_return;
  }
  self->cover_ = eventCoverUri(*bytes);
  self->errors_.changed(&self->cover_);
  self->refresh();
}

QCoro::Task<> CreateEventScreen::_pickDay() {
  QPointer<CreateEventScreen> self(this);
  // The calendar covers today up to 730 days ahead, about two years, so a past day cannot be
  // chosen there.
  const QDate today = core_->clock().date();
  // Named, not a braced temporary of the await: GCC 12 frees such a temporary too early.
  const DayPick pick{.first = today, .last = today.addDays(730), .selected = day_, .calendarName = "zvEventCalendar"};
  const std::optional<QDate> chosen = co_await pickDay(this, pick, Zv::avatar(1));
  if (!self || self->isFinished() || !chosen) co_return;
  self->setDay(*chosen);
}

QCoro::Task<> CreateEventScreen::_pickTime() {
  QPointer<CreateEventScreen> self(this);
  const std::optional<QTime> chosen = co_await pickTime(this, time_, Zv::avatar(1), "zvEventClock");
  if (!self || self->isFinished() || !chosen) co_return;
  self->setTime(*chosen);
}

// Lets other parts of the interface open the form by its neighbour key without including this
// class. A null args.thread opens it with the group chooser; a given one ties it to that thread.
void useCreateEvent() {
  setNeighbour(neighbour::createEvent, [](QWidget* context, NeighbourArgs args) -> QCoro::Task<QVariant> {
    co_return co_await showPage(context, new CreateEventScreen(std::move(args.core), std::move(args.thread)),
                                trTitle("Event card", "Kadi ya tukio"), ZvIcon{0xf54e}, Zv::avatar(1));
  });
}

}  // namespace zv
