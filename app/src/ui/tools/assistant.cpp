/*
 * Sends chat text to the assistant and shows what comes back: a summary of a thread, a translation
 * of one message, or a payment reminder written from a few details. Each of the three gathers its
 * input, passes the consent question in _agree, builds a JSON body and hands it to askAndAnswer,
 * which posts it and opens the sheet of _answer. Consent must come before the post, because the
 * text leaves end-to-end encryption with it. useAssistant registers wrappers for the three as
 * neighbours. The widget can vanish during a wait, so it is held in a QPointer and tested again
 * afterwards.
 */
#include "ui/tools/assistant.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include "net/api.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "base/text_cut.h"
#include "ui/kit/controls.h"
#include "ui/kit/text_fields.h"
#include "ui/kit/frame.h"
#include "ui/kit/icons.h"
#include "ui/kit/neighbours.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"
#include "ui/kit/round_box.h"
#include "ui/kit/layouts.h"
#include "account/vault.h"

namespace zv {
namespace {

constexpr ZvIcon kAssistantWand{0xf0d0};
constexpr QRgb kAssistantViolet = 0xFF8B5CF6;
const char* const kAssistantConsent = "assistant_ok";

// The assistant's own short bar.
void assistantSay(QWidget* context, const QString& text) { _say(context, text); }

// A reply that is no object, or has no usable text, gives an empty string rather than an error.
QString assistantText(const Json& reply) {
  if (!reply.is_object() || !reply.contains("text")) return {};
  return valueText(reply, "text").value_or(QString());
}

// The sheet's ground.
class AnswerSheet : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    // Rounded at the top only: the bottom corners fall below the sheet.
    QPainter p(this);
    // The 20 added below equals the corner radius, so the whole lower curve lies outside the
    // widget and is clipped.
    paintRoundBox(p, QRectF(rect()).adjusted(0, 0, 0, 20), 20, Zv::panel());
  }
};

class WandIcon : public QWidget {
 public:
  explicit WandIcon(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintIcon(p, QRectF(rect()), kAssistantWand, 17, QColor::fromRgba(kAssistantViolet));
  }
};

// Adapts catchUp to the neighbour signature. Without a core or a thread nothing is shown; the
// invalid QVariant says there is no result to pass on.
QCoro::Task<QVariant> catchUpScreen(QWidget* context, NeighbourArgs args) {
  if (args.core && args.thread) co_await catchUp(context, std::move(args.core), std::move(args.thread));
  co_return QVariant();
}

QCoro::Task<QVariant> translateScreen(QWidget* context, NeighbourArgs args) {
  if (args.core && args.message) co_await translateMessage(context, std::move(args.core), std::move(*args.message));
  co_return QVariant();
}

// The reminder goes back to the caller, which puts it into the message box.
QCoro::Task<QVariant> reminderScreen(QWidget* context, NeighbourArgs args) {
  // Shared, because the callback travels through writeReminder and _answer. The optional stays
  // empty unless the answer is put in, so an inserted empty text still differs from a closed
  // sheet.
  auto written = std::make_shared<std::optional<QString>>();
  std::function<void(QString)> insert = [written](QString text) { *written = std::move(text); };
  if (args.core) co_await writeReminder(context, std::move(args.core), std::move(insert));
  if (*written) co_return QVariant(**written);
  co_return QVariant();
}

}  // namespace

void useAssistant() {
  setNeighbour(neighbour::catchUp, catchUpScreen);
  setNeighbour(neighbour::translateMessage, translateScreen);
  setNeighbour(QStringLiteral("writeReminder"), reminderScreen);
}

// Only two languages are sent: anything but "sw" becomes "en".
QString _lang() { return appLanguage().value() == QLatin1String("sw") ? QStringLiteral("sw") : QStringLiteral("en"); }

std::vector<ChatMessage> catchUpMessages(const ChatThread& thread) {
  std::vector<ChatMessage> kept;
  // A poll is kept even with no text, since catchUpItem takes its words from the data; other
  // messages with no text, or only spaces, are dropped.
  for (const ChatMessage& message : thread.messages)
    if (message.kind == QLatin1String("poll") || !message.text.trimmed().isEmpty()) kept.push_back(message);
  // Cuts from the front, so the end of the list stays: three over the limit loses the first three.
  // The size test keeps the iterator arithmetic inside the vector.
  if (kept.size() > std::size_t(kCatchUpMost)) kept.erase(kept.begin(), kept.end() - kCatchUpMost);
  return kept;
}

Json catchUpItem(const ChatCore& core, const ChatMessage& message) {
  QString from;
  // The user's own messages carry the account name; for others a missing name becomes an empty
  // string.
  if (message.senderId && *message.senderId == core.userId())
    from = valueText(core.me(), "name").value_or(QString());
  else
    from = message.senderName.value_or(QString());
  QString text = message.text;
  if (message.kind == QLatin1String("poll")) {
    const QString question = valueText(message.data, "q").value_or(QString());
    QStringList options;
    // Options that give no text are skipped. Two options read "Poll: Lunch? (Rice / Beans)";
    // without an option array the brackets stay empty: "Poll: Lunch? ()".
    if (message.data.is_object() && message.data.contains("o") && message.data["o"].is_array())
      for (const Json& option : message.data["o"])
        if (const std::optional<QString> one = valueText(option)) options << *one;
    text = QStringLiteral("Poll: ") + question + QStringLiteral(" (") + options.join(QStringLiteral(" / ")) +
           QStringLiteral(")");
  } else if (message.kind == QLatin1String("notice")) {
    text = QStringLiteral("Announcement: ") + message.text;
  }
  const QDateTime at = message.time.toLocalTime();
  const QString when = QString::number(at.date().year()) + at.toString(QStringLiteral("-MM-dd HH:mm"));
  return Json{{"from", from.toStdString()}, {"text", text.toStdString()}, {"at", when.toStdString()}};
}

// A single listed word decides that the text is Swahili: "Habari yako" goes to English, "See you
// tomorrow" to Swahili. The word boundaries keep the "na" in "nation" from matching. Text in a
// third language is also sent to Swahili unless it contains a listed word.
QString translateTarget(const QString& text) {
  static const QRegularExpression swahili(
      QStringLiteral(R"(\b(na|ya|wa|kwa|ni|hii|sana|habari|asante|nina|tuna|kesho|leo)\b)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return swahili.match(text).hasMatch() ? QStringLiteral("en") : QStringLiteral("sw");
}

// These strings are sent to the service as the kind and stored on the chips; the visible words
// come from reminderKindLabel, so the labels can change without touching the request.
const QStringList& reminderKinds() {
  static const QStringList kinds = {QStringLiteral("michango"), QStringLiteral("mchezo"), QStringLiteral("deni"),
                                    QStringLiteral("other")};
  return kinds;
}

QString reminderKindLabel(const QString& kind) {
  if (kind == QLatin1String("michango")) return QStringLiteral("Michango");
  if (kind == QLatin1String("mchezo")) return QStringLiteral("Mchezo");
  if (kind == QLatin1String("deni")) return zv::tr("Money they owe", "Deni");
  return zv::tr("Another payment", "Malipo mengine");
}

// Answers true when consent is stored or given now. A refusal is not stored, so the next use asks
// again; a widget gone before the question counts as a refusal.
QCoro::Task<bool> _agree(QWidget* context) {
  QPointer<QWidget> alive(context);
  std::optional<QString> stored;
  try {
    stored = co_await Vault::setting(QString::fromLatin1(kAssistantConsent));
  } catch (const std::exception&) {
    stored.reset();  // a failed read asks again
  }
  // An empty optional equals no string, so nothing stored and a failed read both lead to the
  // question.
  if (stored == QStringLiteral("1")) co_return true;
  if (!alive) co_return false;
  const bool agreed = co_await zvConfirm(
      alive, kAssistantWand, trTitle("Use Vadazade?", "Utumie Vadazade?"),
      zv::tr("To do this, the messages leave end-to-end encryption: Zelvoran sends them to Claude, an AI by Anthropic, "
             "for this one answer. They are not kept. Do not use it for secrets.",
             "Kwa hili, ujumbe unatoka kwenye end-to-end encryption: Zelvoran inautuma kwa Claude, AI ya Anthropic, kwa "
             "jibu hili moja tu. Hauhifadhiwi. Usiutumie kwa siri."),
      zv::tr("I agree", "Nakubali"), false);
  if (!agreed) co_return false;
  try {
    co_await Vault::saveSetting(QString::fromLatin1(kAssistantConsent), QStringLiteral("1"));
  } catch (const std::exception&) {
    // Not kept: this answer goes on, and the next use asks again.
  }
  co_return true;
}

namespace {

// Asks the assistant in the app's language and shows its answer under the title; a refusal is said in the
// short bar.
QCoro::Task<> askAndAnswer(QWidget* context, std::shared_ptr<ChatCore> core, QString action, Json body, QString title,
                           std::function<void(QString)> insert = {}) {
  QPointer<QWidget> alive(context);
  body["lang"] = _lang().toStdString();
  Json reply;
  try {
    reply = co_await core->api().post(action, std::move(body));
  } catch (const ApiException& error) {
    if (alive) assistantSay(alive, error.message());
    co_return;
  }
  if (!alive) co_return;
  co_await _answer(alive, std::move(title), std::move(reply), std::move(insert));
}

}  // namespace

QCoro::Task<> catchUp(QWidget* context, std::shared_ptr<ChatCore> core, ThreadPtr thread) {
  QPointer<QWidget> alive(context);
  // A copy taken before the consent question, so messages arriving during it are not in the
  // summary. The thread must not be null; catchUpScreen checks that.
  const std::vector<ChatMessage> kept = catchUpMessages(*thread);
  if (kept.size() < std::size_t(kCatchUpLeast)) {
    assistantSay(context, zv::tr("There are not enough messages to summarise.", "Hakuna ujumbe wa kutosha kufupisha."));
    co_return;
  }
  const bool agreed = co_await _agree(context);
  if (!agreed || !alive) co_return;
  assistantSay(alive, zv::tr("Reading the messages...", "Inasoma ujumbe..."));
  Json items = Json::array();
  for (const ChatMessage& message : kept) items.push_back(catchUpItem(*core, message));
  Json body = Json::object();
  body["conv"] = thread->id().toStdString();
  body["messages"] = std::move(items);
  co_await askAndAnswer(alive, core, QStringLiteral("assistant_summary"), std::move(body),
                        zv::tr("What did I miss?", "Nimekosa nini?"));
}

QCoro::Task<> translateMessage(QWidget* context, std::shared_ptr<ChatCore> core, ChatMessage message) {
  QPointer<QWidget> alive(context);
  if (message.text.trimmed().isEmpty()) co_return;
  const bool agreed = co_await _agree(context);
  if (!agreed || !alive) co_return;
  const QString to = translateTarget(message.text);
  assistantSay(alive, zv::tr("Translating...", "Inatafsiri..."));
  Json body = Json::object();
  body["text"] = message.text.toStdString();
  body["to"] = to.toStdString();
  const QString title =
      to == QLatin1String("en") ? zv::tr("In English", "Kwa Kiingereza") : zv::tr("In Swahili", "Kwa Kiswahili");
  co_await askAndAnswer(alive, core, QStringLiteral("assistant_translate"), std::move(body), title);
}

namespace {

// The reminder dialog's body: the kind chips, the details field and the note, then the buttons.
struct ReminderForm {
  QWidget* body = nullptr;
  // Shared with the chip actions, which write it; writeReminder reads it after the window has
  // closed.
  std::shared_ptr<QString> kind;
  // The typed details, kept as they change: the window's widgets may be gone when it has closed.
  std::shared_ptr<QString> text;
  QPlainTextEdit* details = nullptr;
};

ReminderForm reminderForm() {
  ReminderForm form;
  // Has to be one of reminderKinds(), otherwise no chip starts selected.
  form.kind = std::make_shared<QString>(QStringLiteral("michango"));
  form.text = std::make_shared<QString>();
  form.body = new QWidget;
  form.body->setObjectName("zvReminderForm");
  auto* column = flushColumn(form.body, 10);
  // Two chips a row: the four in one row are wider than the window.
  auto* chips = new QWidget(form.body);
  auto* chipRows = flushColumn(chips, 6);
  QHBoxLayout* chipRow = nullptr;
  // Every chip's action shares this one list, so a chip made early also reaches those added after
  // it. The QPointers turn null when chips are destroyed.
  auto all = std::make_shared<QList<QPointer<FilterChipZv>>>();
  for (const QString& kind : reminderKinds()) {
    auto* chip = new FilterChipZv(reminderKindLabel(kind), kind == *form.kind, {}, chips);
    chip->setObjectName("zvReminderKind");
    chip->setProperty("kind", kind);
    std::shared_ptr<QString> chosen = form.kind;
    // Works like radio buttons: the choice is stored, then each chip is selected only if its kind
    // matches.
    chip->setAction([chosen, all, kind] {
      *chosen = kind;
      for (const QPointer<FilterChipZv>& one : *all)
        if (one) one->setSelected(one->property("kind").toString() == kind);
    });
    all->append(chip);
    // The chip is already counted: sizes 1 and 3 open a new row, 2 and 4 fill it, giving two rows
    // for four kinds. A finished row is stretched when the next one opens, and the last one after
    // the loop.
    if (all->size() % 2 == 1) {
      if (chipRow) chipRow->addStretch();
      chipRow = new QHBoxLayout;
      chipRow->setSpacing(6);
      chipRows->addLayout(chipRow);
    }
    chipRow->addWidget(chip);
  }
  if (chipRow) chipRow->addStretch();
  column->addWidget(chips);
  column->addWidget(zvTextLabel(zv::tr("Details", "Maelezo"), zvFont(13, QFont::DemiBold), Zv::text(), form.body));
  form.details = new QPlainTextEdit(form.body);
  form.details->setObjectName("zvReminderDetails");
  form.details->setPlaceholderText(
      QStringLiteral("Mama Rehema, tafadhali kumbuka mchango wa TSh 20,000 wa harusi kabla ya Jumamosi."));
  // The field is two to five lines high plus 16 pixels: a line spacing of 18 gives 52 to 106.
  const int line = QFontMetrics(form.details->font()).lineSpacing();
  form.details->setMinimumHeight(line * 2 + 16);
  form.details->setMaximumHeight(line * 5 + 16);
  column->addWidget(form.details);
  QLabel* counter = zvTextLabel(QStringLiteral("0/%1").arg(kReminderDetailsMost), zvFont(11), Zv::muted(), form.body, false);
  counter->setObjectName("zvReminderCounter");
  counter->setAlignment(Qt::AlignRight);
  column->addWidget(counter);
  QPlainTextEdit* field = form.details;
  QPointer<QLabel> counted(counter);
  std::shared_ptr<QString> typed = form.text;
  limitField(field, kReminderDetailsMost);
  // Counts code points, as the cut in writeReminder does, so an emoji that takes two UTF-16 units
  // is one. With the field as context, the connection ends with it.
  QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, counted, typed] {
    *typed = field->toPlainText();
    if (counted) counted->setText(QStringLiteral("%1/%2").arg(countCodePoints(*typed)).arg(kReminderDetailsMost));
  });
  column->addWidget(zvTextLabel(zv::tr("Who it is for, how much, and by when. Vadazade writes a short, respectful message.",
                                       "Ni kwa nani, kiasi gani, na mpaka lini. Vadazade anaandika ujumbe mfupi wa heshima."),
                                zvFont(12), Zv::muted(), form.body));
  auto* buttons = new QWidget(form.body);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 6, 0, 0);
  buttonRow->addStretch();
  // The buttons capture this pointer, not form, which is a local about to be returned. Their true
  // or false is what writeReminder receives from the window.
  QWidget* body = form.body;
  auto* cancel = new ZvWindowButton(zv::tr("Cancel", "Ghairi"), [body] { closeZvWindow(body, false); },
                                    ZvWindowButton::Kind::Plain, {}, buttons);
  cancel->setObjectName("zvReminderCancel");
  auto* write = new ZvWindowButton(zv::tr("Write it", "Andika"), [body] { closeZvWindow(body, true); },
                                   ZvWindowButton::Kind::Primary, {}, buttons);
  write->setObjectName("zvReminderWrite");
  buttonRow->addWidget(cancel);
  buttonRow->addWidget(write);
  column->addWidget(buttons);
  return form;
}

}  // namespace

QCoro::Task<> writeReminder(QWidget* context, std::shared_ptr<ChatCore> core, std::function<void(QString)> insert) {
  QPointer<QWidget> alive(context);
  ReminderForm form = reminderForm();
  const std::shared_ptr<QString> kind = form.kind;
  const std::shared_ptr<QString> typed = form.text;
  const QVariant closed = co_await showZvWindow(context, trTitle("Write a polite reminder", "Andika kikumbusho cha heshima"),
                                                kAssistantWand, Zv::avatar(0), form.body);
  // Only "Write it" goes on.
  if (!alive || closed.typeId() != QMetaType::Bool || !closed.toBool()) co_return;
  // Trimmed before cutting, so outer spaces use up none of the limit; text of spaces alone becomes
  // empty and stops before the consent question.
  const QString details = cutCodePoints(typed->trimmed(), kReminderDetailsMost);
  if (details.isEmpty()) {
    assistantSay(alive, zv::tr("Write who it is for and what it is about.", "Andika ni kwa nani na unahusu nini."));
    co_return;
  }
  // Asked only now, so that cancelling the form never brings up the question.
  const bool agreed = co_await _agree(alive);
  if (!agreed || !alive) co_return;
  Json body = Json::object();
  body["kind"] = kind->toStdString();
  body["details"] = details.toStdString();
  co_await askAndAnswer(alive, core, QStringLiteral("assistant_reminder"), std::move(body),
                        zv::tr("Your reminder", "Kikumbusho chako"), std::move(insert));
}

// Builds the whole sheet, waits until it is closed, and then calls insert if the close result asks
// for it.
QCoro::Task<> _answer(QWidget* context, QString title, Json reply, std::function<void(QString)> insert) {
  QPointer<QWidget> alive(context);
  const QString answer = assistantText(reply);
  auto* sheet = new AnswerSheet;
  sheet->setObjectName("zvAnswerSheet");
  // The window's width up to 560: a 400 window gives 400, a 1200 one gives 560. Without a window
  // it is 460.
  const int width = context && context->window() ? std::min(context->window()->width(), 560) : 460;
  sheet->setFixedWidth(width);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 18, 20, 20);
  column->setSpacing(12);
  auto* head = new QWidget(sheet);
  auto* headRow = flushRow(head, 8);
  headRow->addWidget(new WandIcon(head));
  QLabel* heading = zvTextLabel(title, zvFont(16, QFont::Bold), Zv::text(), head, false);
  heading->setObjectName("zvAnswerTitle");
  headRow->addWidget(heading, 1);
  column->addWidget(head);
  // The box behind the answer.
  auto* box = new RoundBox(Zv::surface2, 12, sheet);
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(12, 10, 12, 10);
  QLabel* text = zvTextLabel(answer, zvFont(14), Zv::text(), box);
  text->setObjectName("zvAnswerText");
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  boxColumn->addWidget(text);
  boxColumn->addStretch();
  QWidget* scroller = zvScrollArea(box, sheet);
  scroller->setMaximumHeight(320);
  column->addWidget(scroller);
  QString note = zv::tr("Written by AI. Check it before you rely on it.", "Imeandikwa na AI. Ikague kabla ya kuitegemea.");
  // Missing or null adds nothing. A value of 3 adds "Left today: 3"; one that valueText cannot
  // turn into text is shown as raw JSON.
  if (reply.is_object() && reply.contains("left_today") && !reply["left_today"].is_null())
    note += QStringLiteral("  ") + zv::tr("Left today", "Yaliyobaki leo") + QStringLiteral(": ") +
            valueText(reply, "left_today").value_or(QString::fromStdString(reply["left_today"].dump()));
  QLabel* noteLine = zvTextLabel(note, zvFont(12), Zv::muted(), sheet);
  noteLine->setObjectName("zvAnswerNote");
  column->addWidget(noteLine);
  auto* buttons = new QWidget(sheet);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->addStretch();
  QPointer<QWidget> held(sheet);
  auto* copy = new ZvWindowButton(zv::tr("Copy", "Nakili"), [held, answer] {
    QGuiApplication::clipboard()->setText(answer);
    if (held) _say(held, zv::tr("Copied", "Imekopiwa"));
  }, ZvWindowButton::Kind::Plain, icons::copy, buttons);
  copy->setObjectName("zvAnswerCopy");
  buttonRow->addWidget(copy);
  // writeReminder passes a callback; summaries and translations come without one and get Copy
  // alone. The button only closes the sheet with a word, and the text is handed over after the
  // wait below.
  if (insert) {
    auto* put = new ZvWindowButton(zv::tr("Put in the message box", "Weka kwenye kisanduku cha ujumbe"), [held] {
      if (held) ZvLayer::close(held, QStringLiteral("insert"));
    }, ZvWindowButton::Kind::Primary, {}, buttons);
    put->setObjectName("zvAnswerInsert");
    buttonRow->addWidget(put);
  }
  column->addWidget(buttons);
  // The sheet has no parent yet, so leaving without showing it must delete it, and its children
  // with it.
  if (!alive) {
    delete sheet;
    co_return;
  }
  const QVariant closed = co_await ZvLayer::show(alive, sheet, ZvLayer::Place::Bottom);
  // Any other close result inserts nothing. The callback runs without checking the context, so it
  // must not rely on that widget; the one from reminderScreen writes to a shared value.
  if (insert && closed.toString() == QLatin1String("insert")) insert(answer);
}

}  // namespace zv
