/*
 * Draws the tools for one michango record: Mchezo rounds with auto-pay, payments recorded by hand,
 * reminders, payouts and list sharing. MichangoToolsSection reads the record from the ChatCore
 * cache and builds the widgets; its buttons open pages through openToolPage, and when a page is
 * done the reload callback fetches the record and redraws. Pages post through the core, put the
 * returned record into its cache and finish on success. A widget may be gone after an await, so
 * the coroutines watch it with a QPointer and hold the core by shared_ptr. A redraw clears the
 * layout and rebuilds its contents.
 */
#include "ui/money/michango_tools_screens.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "net/api.h"
#include "base/async.h"
#include "community/events.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "money/amounts.h"
#include "money/michango.h"
#include "money/michango_tools.h"
#include "base/share_text.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "ui/kit/screen_parts.h"
#include "ui/kit/text_fields.h"
#include "ui/money/money_screens.h"
#include "ui/settings/settings_parts.h"
#include "ui/kit/tokens.h"
#include "ui/kit/windows.h"

namespace zv {
namespace {

constexpr ZvIcon kBullhorn{0xf0a1};
constexpr ZvIcon kClockBack{0xf1da};

// The name is optional: fromLatin1(nullptr) gives a null QString, so callers that need no object
// name leave it out.
QLabel* toolLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent, const char* name = nullptr) {
  QLabel* label = formText(font, ink, parent, QString::fromLatin1(name));
  label->setText(text);
  return label;
}

// The style rule selects by object name, so the border and fill stay on this box and are not
// inherited by the labels inside it. The name must therefore work as a style sheet id. It is
// copied into a QString here, so a temporary buffer is enough.
QWidget* toolBox(const char* name, const QColor& fill, const QColor& border, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAttribute(Qt::WA_StyledBackground);
  // HexArgb keeps the alpha channel; the plain name() would drop it and turn a faint tint such as
  // alpha(gold, 28) into solid colour.
  box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                         .arg(QString::fromLatin1(name), fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
  return box;
}

QColor alpha(QColor colour, int a) {
  colour.setAlpha(a);
  return colour;
}

// A line field with a label above it.
QWidget* labelled(const QString& label, QLineEdit* field, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = flushColumn(box, 4);
  column->addWidget(toolLabel(label, zvFont(13, QFont::DemiBold), Zv::text(), box));
  // Callers build the field without a parent; from here on the box owns it and deletes it.
  field->setParent(box);
  column->addWidget(field);
  return box;
}

// Capitalises every character as typed, keeping the cursor.
void upperAsTyped(QLineEdit* field) {
  QPointer<QLineEdit> guard(field);
  // textEdited is sent for the user's edits only, not for setText, so the setText below does not
  // call this handler again.
  QObject::connect(field, &QLineEdit::textEdited, field, [guard](const QString& typed) {
    const QString upper = typed.toUpper();
    if (!guard || upper == typed) return;
    // Read before setText, which moves the cursor to the end; otherwise a letter typed in the
    // middle would throw the cursor to the end of the code.
    const int at = guard->cursorPosition();
    guard->setText(upper);
    // Upper-casing can change the length (one "ß" becomes "SS") and the field's maximum length can
    // cut the text, so the old position is limited to what the field now holds.
    guard->setCursorPosition(qMin(at, static_cast<int>(guard->text().size())));
  });
}

// Puts the translated word for optional in brackets after the label, for example "Transaction code
// (optional)".
QString optionalLabel(const QString& english, const QString& swahili) {
  return zv::tr(english, swahili) + QStringLiteral(" (") + zv::tr("optional", "si lazima") + QLatin1Char(')');
}

// Starts a sync and forgets it; its failure does not matter here.
QCoro::Task<> checkQuietly(std::shared_ptr<ChatCore> core) {
  // The core is a by-value parameter, so the coroutine keeps it alive through the await even when
  // the page that launched the sync has closed.
  try {
    co_await core->check();
  } catch (...) {
  }
}

// Asks for the record again; a failure keeps the cached one.
QCoro::Task<bool> refreshQuietly(std::shared_ptr<ChatCore> core, QString id) {
  try {
    co_await core->michangoGet(id);
    // The result tells the caller whether a redraw is worth doing: _load leaves the section as it
    // is on false.
    co_return true;
  } catch (...) {
    co_return false;
  }
}

// A record without a readable id gives an empty string, not an error.
QString idOf(const Json& record) { return valueText(record, "id").value_or(QString()); }

// The record as the server has it now, not yet kept; none on any failure.
QCoro::Task<std::optional<Json>> fetchQuietly(std::shared_ptr<ChatCore> core, QString id) {
  ApiQuery query;
  query.emplace_back(QStringLiteral("id"), id);
  // Storing is left to the caller, so _refresh can still drop the reply when a post has begun in
  // the meantime.
  try {
    const Json reply = co_await core->api().get(QStringLiteral("michango_get"), std::move(query));
    co_return reply;
  } catch (...) {
    co_return std::nullopt;
  }
}

// The name is empty when the core has no thread for the record's conversation.
QString chatName(const ChatCore& core, const Json& record) {
  const ThreadPtr chat = core.thread(_s(record, "conversation_id"));
  return chat ? chat->name() : QString();
}

// The frame of a tool page: the bar with Back and the title, and a column the body goes into.
QVBoxLayout* toolPage(ZvPage* page, const QString& title) {
  QPointer<ZvPage> self(page);
  return settingsPageFrame(page, title, [self] {
    // Back ends the page with false; a successful send ends it with true.
    if (self) self->finish(false);
  });
}

// The tool buttons: an outline, a 13-point icon and the label.
class OutlineToolButton : public ZvPressable {
 public:
  OutlineToolButton(ZvIcon icon, QString label, QColor colour, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon), colour_(colour) {
    setText(std::move(label));
    setCursor(Qt::PointingHandCursor);
    setFont(zvFont(13, QFont::DemiBold));
  }
  QColor colour() const { return colour_; }
  QSize sizeHint() const override {
    // Width is the text plus 13 for the icon, 8 for the gap and 14 of padding on each side: a
    // label 80 wide asks for 129. paintEvent starts the text at 14 + 13 + 8 = 35, which leaves 14
    // free on the right. Change the numbers in both places together.
    return {QFontMetrics(font()).horizontalAdvance(text()) + 13 + 8 + 28, 36};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is one pixel wide and centred on the path; half a pixel inward keeps the whole
    // outline inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(colour_, 1));
    p.setBrush(underMouse() ? stateWash(false) : QColor(Qt::transparent));
    p.drawRoundedRect(frame, 10, 10);
    paintIcon(p, QRectF(14, 0, 13, height()), icon_, 13, colour_);
    p.setPen(colour_);
    p.setFont(font());
    p.drawText(QRectF(14 + 13 + 8, 0, width() - 35, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  ZvIcon icon_;
  QColor colour_;
};

// The Mchezo's auto-pay panel: tappable unless busy.
class AutopayPanel : public ZvPressable {
 public:
  // The panel is built for one fixed state. It has no setter for on, so MchezoRounds::_draw makes
  // a new panel whenever the state or the busy flag changes.
  AutopayPanel(bool on, bool busy, Action action, QWidget* parent) : ZvPressable(std::move(action), parent), on_(on) {
    setObjectName("zvMchezoAutopay");
    setProperty("on", on);
    setBusy(busy);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // The left margin leaves room for the icon, drawn from 12 to 34. While busy the right margin
    // grows from 14 to 40, because paintEvent puts the spinner's centre 22 from the right edge and
    // the text must not run under it.
    row->setContentsMargins(44, 12, busy ? 40 : 14, 12);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(toolLabel(on ? zv::tr("Auto-pay is on", "Malipo ya moja kwa moja yamewashwa")
                                  : zv::tr("Pay my share automatically", "Lipa sehemu yangu moja kwa moja"),
                               zvFont(14, QFont::DemiBold), Zv::text(), this, "zvMchezoAutopayTitle"));
    words->addWidget(toolLabel(
        on ? zv::tr("Your share leaves your wallet on each due date. Tap to turn it off.",
                    "Sehemu yako inatoka kwenye wallet kila tarehe ya malipo. Gusa kuzima.")
           : zv::tr("From your wallet on each due date, so you are never late.",
                    "Kutoka wallet yako kila tarehe ya malipo, ili usichelewe kamwe."),
        zvFont(12), Zv::muted(), this));
    row->addLayout(words, 1);
    // The labels cover most of the panel; letting the mouse through them makes a tap on the words
    // count as a tap on the panel.
    for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Size and height for width come from the layout, so the panel grows when its wrapped text needs
  // more lines at a narrow width.
  QSize sizeHint() const override { return layout()->sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return layout()->heightForWidth(w); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? alpha(Zv::ok(), 30) : Zv::surface2());
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    paintIcon(p, QRectF(12, 0, 22, height()), on_ ? icons::circleCheck : icons::wallet, 18, on_ ? Zv::ok() : Zv::gold());
    if (busy()) paintSpinner(p, QPointF(width() - 22, height() / 2.0), 16, 2, Zv::gold());
  }

 private:
  bool on_;
};

}  // namespace

// An empty text gives a hidden label, so a form can put it in place at once and use no room until
// there is an error.
QLabel* _errorText(const QString& text, QWidget* parent) {
  auto* label = toolLabel(text, zvFont(13), Zv::bad(), parent, "zvPageError");
  label->setContentsMargins(0, 10, 0, 0);
  label->setVisible(!text.isEmpty());
  return label;
}

QLabel* _label(const QString& text, QWidget* parent) {
  auto* label = toolLabel(text, zvFont(14, QFont::Bold), Zv::text(), parent);
  label->setContentsMargins(0, 14, 0, 8);
  return label;
}

QLabel* _hintText(const QString& text, QWidget* parent) {
  auto* label = toolLabel(text, zvFont(12.5), Zv::muted(), parent);
  label->setContentsMargins(0, 10, 0, 0);
  return label;
}

// Shows the page and waits for it, then runs reload whatever the page's result was, so a page left
// with Back also refreshes the caller. The page must come without an owner: this function hands it
// to the navigator or the layer, or deletes it. context is a bare pointer and is not touched after
// the first await.
QCoro::Task<> openToolPage(QWidget* context, ZvPage* page, std::function<QCoro::Task<>()> reload) {
  if (!context) {
    // With nothing to show it on, nobody would take over the page, so it is deleted here, and
    // reload does not run.
    delete page;
    co_return;
  }
  if (Navigator* navigator = Navigator::of(context)) {
    co_await navigator->push(page);
  } else {
    // Outside a navigator the page becomes a layer of its own and needs a size; inside one it is
    // simply pushed.
    page->resize(460, 680);
    page->setMinimumSize(360, 520);
    QPointer<ZvPage> held(page);
    // The page itself is the receiver, so the connection ends with it. Without this link, finish()
    // would have nothing here to close the layer.
    QObject::connect(page, &ZvPage::finished, page, [held] {
      if (held) ZvLayer::close(held.data());
    });
    co_await ZvLayer::show(context, page);
  }
  if (reload) co_await reload();
}

// --- Mchezo rounds ---

MchezoRounds::MchezoRounds(std::shared_ptr<ChatCore> core, Json record, std::function<void()> onChange,
                           QWidget* parent)
    : QWidget(parent), core_(std::move(core)), record_(std::move(record)), onChange_(std::move(onChange)) {
  setObjectName("zvMchezoRounds");
  // The layout installs itself on the widget. It must exist before _draw, which casts layout() to
  // QVBoxLayout without checking.
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  _draw();
}

void MchezoRounds::setRecord(Json record) {
  // Replaces the whole record and rebuilds. busy_ is kept, so a record arriving during a post
  // still shows the spinner.
  record_ = std::move(record);
  _draw();
}

void MchezoRounds::_draw() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  clearLayout(column);
  // The panel was among the cleared items, and it is not always made again below; the old pointer
  // must not stay behind.
  panel_ = nullptr;
  column->setSpacing(8);
  const Json& upatu = _m(record_, "upatu");
  column->addWidget(toolLabel(_s(upatu, "title"), zvFont(15, QFont::Bold), Zv::text(), this, "zvMchezoTitle"));
  column->addWidget(toolLabel(roundLine(upatu), zvFont(12.5), Zv::muted(), this, "zvMchezoLine"));
  const qint64 current = _i(upatu, "round");
  const Json* order = member(upatu, "order");
  int index = 0;
  for (const Json& entry : _list(order ? *order : Json())) {
    const RoundState state = roundState(entry, current);
    // The gold frame follows the round number alone, while the label at the right follows
    // roundState, and the circle's colour follows the entry's done flag. The three are separate
    // and may differ.
    const bool isCurrent = _i(entry, "round") == current;
    // Numbered by place in the list, from zvMchezoRow0, not by round. The name is also the style
    // selector in toolBox, so it has to differ from row to row.
    const QString rowName = QStringLiteral("zvMchezoRow%1").arg(index++);
    QWidget* row = toolBox(rowName.toLatin1().constData(), isCurrent ? alpha(Zv::gold(), 28) : QColor(Qt::transparent),
                           isCurrent ? Zv::gold() : Zv::border(), this);
    row->setProperty("state", static_cast<int>(state));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 8, 12, 8);
    line->setSpacing(10);
    const bool done = isTrue(entry, "done");
    auto* circle = new QLabel(QString::number(_i(entry, "round")), row);
    circle->setObjectName("zvMchezoCircle");
    circle->setFixedSize(26, 26);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFont(zvFont(12, QFont::Bold));
    circle->setStyleSheet(QStringLiteral("QLabel { border-radius: 13px; background: %1; color: %2; border: none; }")
                              .arg((done ? Zv::ok() : alpha(Zv::gold(), 40)).name(QColor::HexArgb),
                                   (done ? (isLight() ? QColor(Qt::white) : Zv::onBrand()) : Zv::text()).name()));
    line->addWidget(circle);
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    // The user's own row is found by id and shown as "You"; the name in the entry is used for the
    // others.
    const QString who = valueText(entry, "user_id").value_or(QString()) == core_->userId() ? zv::tr("You", "Wewe")
                                                                                           : _s(entry, "name");
    words->addWidget(toolLabel(who, zvFont(14, QFont::DemiBold), Zv::text(), row, "zvMchezoName"));
    words->addWidget(toolLabel(roundDate(_s(entry, "date")), zvFont(12), Zv::muted(), row, "zvMchezoDate"));
    line->addLayout(words, 1);
    const QColor ink = state == RoundState::Collected ? Zv::ok() : state == RoundState::Current ? Zv::gold() : Zv::muted();
    auto* stateLabel = toolLabel(roundStateLabel(state), zvFont(12, QFont::DemiBold), ink, row, "zvMchezoState");
    // Without wrapping the state keeps its full width, and the name and date column, which has the
    // stretch, gives way instead.
    stateLabel->setWordWrap(false);
    line->addWidget(stateLabel);
    column->addWidget(row);
  }
  if (autopayPanelShown(upatu, walletOn(*core_))) {
    const bool on = isTrue(upatu, "my_autopay");
    // Captured by value along with on, so the confirmation names the amount that was current when
    // the panel was drawn.
    const qint64 amount = _i(upatu, "amount");
    QPointer<MchezoRounds> self(this);
    panel_ = new AutopayPanel(on, busy_, [self, on, amount] {
      // A tap asks for the opposite of the drawn state: a panel drawn with on = false calls
      // _autopay(true), which asks first; one drawn with on = true calls _autopay(false).
      if (self && !self->busy_) launch(self->_autopay(!on, amount));
    }, this);
    column->addWidget(panel_);
  }
}

// Switches auto-pay at the server. Turning it on asks for confirmation, turning it off goes
// straight to the post. record_ is not changed here: the new state reaches the widget through
// onChange_, whose owner reloads and then sets or rebuilds it.
QCoro::Task<> MchezoRounds::_autopay(bool on, qint64 amount) {
  QPointer<MchezoRounds> self(this);
  if (busy_) co_return;
  if (on) {
    const QString text =
        zv::tr("On each due date, " + tsh(amount) +
                   " leaves your wallet and goes into the wallet of the member collecting that round.\n\nIf your "
                   "wallet is short, nothing moves and we tell you to top up. If you already paid by hand, nothing "
                   "moves. You can turn it off any time.",
               "Kila tarehe ya malipo, " + tsh(amount) +
                   " zinatoka kwenye wallet yako na kuingia kwenye wallet ya mwanachama anayechukua mzunguko huo.\n\n"
                   "Wallet ikipungua, hakuna pesa inayotoka na tutakuambia uweke pesa. Ukishalipa mwenyewe, hakuna "
                   "pesa inayotoka. Unaweza kuzima wakati wowote.");
    const bool yes = co_await zvConfirm(this, icons::wallet,
                                        trTitle("Pay my share automatically?", "Lipa sehemu yangu moja kwa moja?"), text,
                                        zv::tr("Yes, turn it on", "Ndiyo, iwashe"), false);
    // The dialog can stay open for long. Meanwhile the widget may have been destroyed or another
    // run may have started, so both are checked again before anything is sent.
    if (!yes || !self || self->busy_) co_return;
  }
  // A local copy, because core_ goes away with the widget while the post is still running.
  const std::shared_ptr<ChatCore> core = core_;
  Json request = Json::object();
  request["id"] = idOf(record_).toStdString();
  request["on"] = on;
  // Set before _draw, which passes it to the new panel for the spinner and margin; it also stops a
  // second run at the top of this function.
  busy_ = true;
  _draw();
  QString failure;
  try {
    const Json reply = co_await core->api().post(QStringLiteral("michango_upatu_autopay"), std::move(request));
    // Kept even when the widget is gone: the server has made the change, and the cache should show
    // it to the next screen. The record is wrapped in an array because keepMichango is given a
    // list.
    if (const Json* kept = member(reply, "michango"); kept && kept->is_object()) core->keepMichango(Json::array({*kept}));
    if (self) {
      _say(self.data(), on ? zv::tr("Auto-pay is on", "Malipo ya moja kwa moja yamewashwa")
                           : zv::tr("Auto-pay is off", "Malipo ya moja kwa moja yamezimwa"));
      // Called through a copy, since the callback may lead to a redraw that destroys this widget,
      // and the std::function stored in it, while it is still running.
      const std::function<void()> change = self->onChange_;
      if (change) change();
    }
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (...) {
    logException(std::current_exception());
    // This _errorText takes an exception and gives its text; the one defined above builds a label.
    failure = _errorText(std::current_exception());
  }
  // Checked once more, because the callback above may also have removed the widget.
  if (!self) co_return;
  if (!failure.isEmpty()) _say(self.data(), failure);
  self->busy_ = false;
  self->_draw();
}

// --- Recording a payment ---

AddPaymentScreen::AddPaymentScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvAddPaymentScreen");
  // Starts from the newest record the core has, since the one passed in may have been copied some
  // time ago.
  v_ = _latest(*core_, record);
  if (const ThreadPtr chat = core_->thread(_s(v_, "conversation_id"))) members_ = _list(chat->members());
  // The first member is chosen at the start. With no members known, the choice falls to "other",
  // which makes _redraw show the name field.
  whoValue_ = members_.empty() ? QStringLiteral("other") : valueText(members_.front(), "id").value_or(QString());

  QVBoxLayout* column = toolPage(this, zv::tr("Add a payment", "Ongeza malipo"));
  QWidget* host = column->parentWidget();
  column->addWidget(_hint(icons::info,
                          zv::tr("For money you received in cash or on your phone, also from people who are not on "
                                 "Zelvoran. It counts at once.",
                                 "Kwa pesa ulizopokea cash au kwenye simu yako, hata kutoka kwa watu wasio kwenye "
                                 "Zelvoran. Inahesabiwa mara moja."),
                          host));
  column->addWidget(toolLabel(zv::tr("Who paid", "Nani amelipa"), zvFont(13, QFont::DemiBold), Zv::text(), host));
  who_ = new QComboBox(host);
  who_->setObjectName("zvAddPaymentWho");
  // With this policy the width comes from the 12 characters below and not from the longest name,
  // so one long name cannot widen the form.
  who_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  who_->setMinimumContentsLength(12);
  for (const Json& person : members_) {
    const QString id = valueText(person, "id").value_or(QString());
    who_->addItem(id == core_->userId() ? zv::tr("Me", "Mimi") : _s(person, "name"), id);
  }
  who_->addItem(zv::tr("Someone not on Zelvoran", "Mtu asiye kwenye Zelvoran"), QStringLiteral("other"));
  // Setting the index in code does not send activated, so setWho does not run during construction.
  who_->setCurrentIndex(who_->findData(whoValue_));
  column->addWidget(who_);
  QPointer<AddPaymentScreen> self(this);
  // The item's data, an id or "other", is what counts; the visible text may be translated or
  // shared by two people.
  connect(who_, &QComboBox::activated, this, [self](int index) {
    if (self) self->setWho(self->who_->itemData(index).toString());
  });

  name_ = new QLineEdit;
  name_->setObjectName("zvAddPaymentName");
  name_->setPlaceholderText(zv::tr("e.g. Mzee Ruvaso", "mfano: Mzee Ruvaso"));
  limitField(name_, 60);
  nameBox_ = labelled(zv::tr("Their name", "Jina lake"), name_, host);
  column->addWidget(nameBox_);
  amount_ = new QLineEdit;
  amount_->setObjectName("zvAddPaymentAmount");
  amount_->setPlaceholderText(QStringLiteral("20,000"));
  // Only a hint to input methods, not a filter: letters can still get in, so _submit parses the
  // text and refuses what is no amount.
  amount_->setInputMethodHints(Qt::ImhDigitsOnly);
  column->addWidget(labelled(zv::tr("Amount", "Kiasi"), amount_, host));

  column->addWidget(toolLabel(zv::tr("Paid by", "Amelipa kwa"), zvFont(13, QFont::DemiBold), Zv::text(), host));
  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  direct_ = new FilterChipZv(zv::tr("Mobile money", "Pesa za simu"), true, [self] {
    if (self) self->setMethod(QStringLiteral("direct"));
  }, host);
  direct_->setObjectName("zvAddPaymentDirect");
  cash_ = new FilterChipZv(QStringLiteral("Cash"), false, [self] {
    if (self) self->setMethod(QStringLiteral("cash"));
  }, host);
  cash_->setObjectName("zvAddPaymentCash");
  chips->addWidget(direct_);
  chips->addWidget(cash_);
  chips->addStretch(1);
  column->addLayout(chips);

  code_ = new QLineEdit;
  code_->setObjectName("zvAddPaymentCode");
  code_->setPlaceholderText(QStringLiteral("QJK7H2LM9P"));
  code_->setMaxLength(30);
  upperAsTyped(code_);
  column->addWidget(labelled(optionalLabel("Transaction code", "Transaction ID"), code_, host));

  money_.addEnd(column, host, zv::tr("Add payment", "Ongeza malipo"), QStringLiteral("zvAddPaymentButton"), [self] {
    if (self && !self->money_.busy()) launch(self->_submit());
  }, _errorText(QString(), host));
  money_.watch({name_, amount_, code_});
  column->addStretch(1);
  // Brings the name field, the chips and the button in line with the starting values; before this
  // call the name box is visible whoever is chosen.
  _redraw();
}

// Stores the choice and reports its address to money_, as the mark of which input changed, then
// redraws so the name field appears for "other" and disappears for a member.
void AddPaymentScreen::setWho(const QString& value) {
  whoValue_ = value;
  money_.changed(&whoValue_);
  _redraw();
}

void AddPaymentScreen::setMethod(const QString& method) {
  method_ = method;
  money_.changed(&method_);
  _redraw();
}

void AddPaymentScreen::_redraw() {
  nameBox_->setVisible(whoValue_ == QLatin1String("other"));
  direct_->setSelected(method_ == QLatin1String("direct"));
  cash_->setSelected(method_ == QLatin1String("cash"));
  money_.show(attempt_, zv::tr("Add payment", "Ongeza malipo"));
}

// Checks the form, posts the payment and closes the page when money_.end accepts the outcome.
// While an earlier attempt has an unknown end, the checks are skipped and the same attempt is
// posted again.
QCoro::Task<> AddPaymentScreen::_submit() {
  if (money_.busy()) co_return;
  QPointer<AddPaymentScreen> self(this);
  const std::optional<qint64> amount = parseAmount(amount_->text());
  const QString name = name_->text().trimmed();
  QString error;
  // An error belongs to the amount field unless the name check below sets it otherwise.
  FormSend::Cause cause = amount_;
  // A payment whose end is not known is checked with what was sent then: the form is not read.
  if (!attempt_.unknown()) {
    if (!amount) {
      error = amountRefusedText(amount_->text(), zv::tr("Enter the amount.", "Andika kiasi."));
    } else if (whoValue_ == QLatin1String("other") && name.isEmpty()) {
      error = zv::tr("Write their name.", "Andika jina lake.");
      // Typing the name or choosing a member both answer it.
      cause = nullptr;
    }
  }
  // Also called with an empty error, which takes away the one from an earlier press.
  money_.setError(error, cause);
  if (!error.isEmpty()) {
    _redraw();
    co_return;
  }
  Json request = Json::object();
  request["id"] = idOf(v_).toStdString();
  // Zero can go in here only while an earlier attempt has an unknown end; otherwise a missing
  // amount was refused above.
  request["amount"] = amount.value_or(0);
  // Someone outside the chat has no id: user_id goes out empty and the name identifies them. The
  // word "other" is only used inside this form.
  request["user_id"] = whoValue_ == QLatin1String("other") ? std::string() : whoValue_.toStdString();
  request["name"] = name.toStdString();
  request["method"] = method_.toStdString();
  request["reference"] = code_->text().trimmed().toStdString();
  const std::shared_ptr<ChatCore> core = core_;
  const MoneyReply sent = co_await money_.post(attempt_, core, std::move(request));
  // Done before the page is looked at: the payment is recorded even if the user has left, so the
  // cache and the sync must not depend on the page.
  if (sent.end == MoneyEnd::Done) {
    // Recorded: a reply without the record still tells that.
    core->keepMichangoOf(sent.reply);
    launch(checkQuietly(core));
  }
  // end() decides whether the page is finished with. When it returns false the page stays open and
  // nothing is announced.
  if (!self || !self->money_.end(sent)) co_return;
  _say(self.data(), withAmountSent(zv::tr("Payment added", "Malipo yameongezwa"), sent, amount));
  self->_redraw();
  self->finish(true);
}

// --- Reminders ---

_ReminderPage::_ReminderPage(std::shared_ptr<ChatCore> core, Json record, const char* name, const QString& title,
                             QWidget* parent)
    : ZvPage(parent), core_(std::move(core)), record_(std::move(record)) {
  setObjectName(QString::fromLatin1(name));
  QVBoxLayout* column = toolPage(this, title);
  // The body is a widget of its own, so _draw can clear and refill it without touching the bar or
  // the title.
  body_ = new QWidget(column->parentWidget());
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body_);
  column->addStretch(1);
}

// Called at the end of the derived constructors and not in the base one: _draw belongs to the
// derived class and cannot be reached while the base is being built. The cached record is drawn
// first, so the page is not empty while the fetch runs.
void _ReminderPage::_open() {
  _draw();
  launch(_refresh());
}

// Fetches the record once in the background and redraws the page with it. On failure the page goes
// on showing the cached record, without a message.
QCoro::Task<> _ReminderPage::_refresh() {
  QPointer<_ReminderPage> self(this);
  const std::shared_ptr<ChatCore> core = core_;
  const std::optional<Json> reply = co_await fetchQuietly(core, idOf(record_));
  // A reply to the page's own request is newer than this one, which may have been read before it.
  if (!reply || !self || self->acted_) co_return;
  // The reply can also be refused when it is stored; then the page stays as drawn.
  try {
    core->_keepOne(*reply);
  } catch (const ApiException&) {
    co_return;
  }
  // A page that has finished but is not yet destroyed is left alone.
  if (!self->isFinished()) self->_draw();
}

// Adds the SMS line: heading and explanation on the left, switch on the right. The caller makes
// the explanation label, because the two pages word it differently. switch_ points to the new
// switch until the next _draw.
void _ReminderPage::_smsRow(QVBoxLayout* column, QLabel* who, const char* switchName) {
  auto* row = new QHBoxLayout;
  auto* words = new QVBoxLayout;
  words->addWidget(toolLabel(zv::tr("Also send an SMS", "Tuma pia SMS"), zvFont(14, QFont::DemiBold), Zv::text(), body_));
  words->addWidget(who);
  row->addLayout(words, 1);
  // The switch starts from sms_, so the choice survives the redraws that replace the switch
  // itself.
  switch_ = new SettingsSwitch(sms_, body_);
  switch_->setObjectName(QString::fromLatin1(switchName));
  QPointer<_ReminderPage> self(this);
  // Only stores the value. A redraw here would clear away the switch that is sending this signal.
  connect(switch_, &QAbstractButton::toggled, this, [self](bool on) {
    if (self) self->sms_ = on;
  });
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  column->addLayout(row);
}

// Closes the body with the error line and the button. Both are made from error_ and busy_ at the
// time of drawing, so a change in either shows only after another _draw.
void _ReminderPage::_end(QVBoxLayout* column, const QString& label, const char* buttonName, Action press) {
  column->addWidget(_errorText(error_, body_));
  QPointer<_ReminderPage> self(this);
  auto* button = new BrandButton(label, [self, press] {
    // The busy check keeps a second press from posting twice while the first is on its way.
    if (self && !self->busy_) press();
  }, body_);
  button->setObjectName(QString::fromLatin1(buttonName));
  button->setBusy(busy_);
  column->addWidget(button);
}

// Sends a request for either page and stores the record that comes back. It returns the reply only
// when the post succeeded, the reply was stored and the page is still open; otherwise it returns
// nothing, and the caller just stops. With check set, a sync is started after a success.
QCoro::Task<std::optional<Json>> _ReminderPage::_post(QString action, Json request, bool check) {
  QPointer<_ReminderPage> self(this);
  // Set before the await and not cleared again in this class, so an opening fetch that returns
  // late can no longer overwrite the record from this reply.
  acted_ = true;
  busy_ = true;
  LayerSend sending(this);
  // The old error is removed and busy_ is set before _draw, so the page shows the spinner without
  // the message from the last try.
  error_.clear();
  _draw();
  const std::shared_ptr<ChatCore> core = core_;
  std::optional<Json> reply;
  QString failure;
  try {
    reply = co_await core->api().post(action, std::move(request));
    // Inside the try on purpose: a reply that cannot be stored counts as a failed send.
    core->_keepOne(*reply);
    if (check) launch(checkQuietly(core));
  } catch (const ApiException& error) {
    // The reply may already be filled when _keepOne throws. Without the reset it would be returned
    // as a success and the page would close.
    reply.reset();
    failure = error.message();
  } catch (...) {
    logException(std::current_exception());
    reply.reset();
    failure = _errorText(std::current_exception());
  }
  // The user may have left while the request was out; returning nothing keeps the caller from
  // announcing or finishing a second time.
  if (!self || self->isFinished()) co_return std::nullopt;
  self->busy_ = false;
  // Only a failure redraws. After a success both callers finish the page at once.
  if (!reply) {
    self->error_ = failure;
    self->_draw();
  }
  co_return reply;
}

RemindScreen::RemindScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent)
    : _ReminderPage(std::move(core), std::move(record), "zvRemindScreen", zv::tr("Send a reminder", "Tuma ukumbusho"),
                    parent) {
  _open();
}

// Worked out anew on each call, so it follows the record the core holds now.
QString RemindScreen::introText() const { return remindIntro(_latest(*core_, record_)); }

void RemindScreen::setSms(bool on) {
  sms_ = on;
  _draw();
}

void RemindScreen::_draw() {
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  clearLayout(column);
  // Stays null when nobody owes anything, because then no switch is drawn.
  switch_ = nullptr;
  column->setSpacing(8);
  const Json v = _latest(*core_, record_);
  // The number still owing decides between the SMS row and the hint: 0 gives the hint, 1 or more
  // gives the row with the recipients.
  const qint64 owing = _owing(v, core_->userId());
  column->addWidget(toolLabel(remindIntro(v), zvFont(14.5), Zv::text(), body_, "zvRemindIntro"));
  if (owing < 1) {
    column->addWidget(_hintText(zv::tr("Nobody has an unpaid pledge, so there is no one to text.",
                                       "Hakuna mwenye ahadi isiyolipwa, hivyo hakuna wa kutumiwa SMS."),
                                body_));
  } else {
    _smsRow(column,
            toolLabel(remindRecipients(v, owing, chatName(*core_, v)) + QStringLiteral(". ") +
                          zv::tr("SMS reach people even when they have no internet.",
                                 "SMS zinawafikia watu hata wasipokuwa na intaneti."),
                      zvFont(12.5), Zv::muted(), body_, "zvRemindRecipients"),
            "zvRemindSms");
  }
  column->addWidget(_hintText(
      zv::tr("You can send one reminder every 6 hours.", "Unaweza kutuma ukumbusho mmoja kila baada ya saa 6."), body_));
  QPointer<RemindScreen> self(this);
  _end(column, zv::tr("Send reminder", "Tuma ukumbusho"), "zvRemindButton", [self] {
    if (self) launch(self->_send());
  });
}

QCoro::Task<> RemindScreen::_send() {
  if (busy_) co_return;
  QPointer<RemindScreen> self(this);
  // Read again at the press, since a sync may have changed the record after the page was drawn.
  const Json v = _latest(*core_, record_);
  Json request = Json::object();
  request["id"] = idOf(v).toStdString();
  // The number owing goes in with the switch, because sms_ can still be true from an earlier
  // drawing when the row is no longer shown.
  request["sms"] = remindSms(sms_, _owing(v, core_->userId()));
  const std::optional<Json> reply = co_await _post(QStringLiteral("michango_remind"), std::move(request), true);
  if (!self || !reply) co_return;
  // A negative count in the reply is shown as 0.
  _say(self.data(), remindSent(std::max<qint64>(0, _i(*reply, "sms_sent"))));
  self->finish(true);
}

AutoRemindScreen::AutoRemindScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent)
    : _ReminderPage(std::move(core), std::move(record), "zvAutoRemindScreen",
                    zv::tr("Automatic reminders", "Vikumbusho vya moja kwa moja"), parent) {
  // The settings are read once, before _open draws them. Later redraws use every_ and sms_, so the
  // background fetch does not undo a choice the user has just made.
  const Json latest = _latest(*core_, record_);
  const Json& auto_ = _m(latest, "auto_remind");
  every_ = _s(auto_, "every");
  // A missing or unknown value counts as "off", so one of the three chips is always selected at
  // the start.
  if (every_ != QLatin1String("daily") && every_ != QLatin1String("weekly")) every_ = QStringLiteral("off");
  sms_ = isTrue(auto_, "sms");
  _open();
}

void AutoRemindScreen::setEvery(const QString& every) {
  every_ = every;
  _draw();
}

void AutoRemindScreen::setSms(bool on) {
  // The same rule as the disabled switch in _draw: with reminders off the SMS choice cannot
  // change. The stored value remains and shows again when an interval is picked.
  if (every_ == QLatin1String("off")) return;
  sms_ = on;
  _draw();
}

void AutoRemindScreen::_draw() {
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  clearLayout(column);
  switch_ = nullptr;
  next_ = nullptr;
  column->setSpacing(8);
  const Json v = _latest(*core_, record_);
  const qint64 owing = _owing(v, core_->userId());
  // For a record of kind "request" the SMS text names the whole chat; for other kinds it speaks of
  // people with an unpaid pledge.
  const bool request = _s(v, "kind") == QLatin1String("request");
  column->addWidget(toolLabel(autoRemindIntro(v), zvFont(14.5), Zv::text(), body_, "zvAutoRemindIntro"));
  QPointer<AutoRemindScreen> self(this);
  const struct {
    const char* key;
    QString label;
  } choices[] = {{"off", zv::tr("Off", "Imezimwa")},
                 {"daily", zv::tr("Every day at 9:00", "Kila siku saa 3 asubuhi")},
                 {"weekly", zv::tr("Every week at 9:00", "Kila wiki saa 3 asubuhi")}};
  for (const auto& choice : choices) {
    const QString key = QString::fromLatin1(choice.key);
    // The key is captured by value for each chip, as the loop variable is gone by the time of a
    // press. setEvery then redraws, which moves the selection and enables or disables the switch.
    auto* chip = new FilterChipZv(choice.label, key == every_, [self, key] {
      if (self) self->setEvery(key);
    }, body_);
    chip->setObjectName("zvAutoRemind_" + key);
    column->addWidget(chip, 0, Qt::AlignLeft);
  }
  if (owing > 0) {
    const QString chat = chatName(*core_, v);
    _smsRow(column,
            toolLabel(request ? zv::tr("To " + chat + ", each time. SMS reach people even when they have no internet.",
                                       "Kwa " + chat + ", kila mara. SMS zinawafikia watu hata wasipokuwa na intaneti.")
                              : zv::tr("To people with an unpaid pledge, each time. SMS reach people even when they "
                                       "have no internet.",
                                       "Kwa wenye ahadi ambazo hazijalipwa, kila mara. SMS zinawafikia watu hata "
                                       "wasipokuwa na intaneti."),
                      zvFont(12.5), Zv::muted(), body_),
            "zvAutoRemindSms");
    // Must stay inside this block: without anyone owing, _smsRow is not called and switch_ is
    // null.
    switch_->setEnabled(every_ != QLatin1String("off"));
  }
  // The line appears only when the record holds a next time, and it shows the saved schedule, not
  // the choice being edited.
  if (hasValue(_m(v, "auto_remind"), "next")) {
    next_ = _hintText(zv::tr("Next reminder: ", "Kikumbusho kijacho: ") +
                          eventWhen(valueText(_m(v, "auto_remind"), "next")),
                      body_);
    next_->setObjectName("zvAutoRemindNext");
    column->addWidget(next_);
  }
  _end(column, zv::tr("Save", "Hifadhi"), "zvAutoRemindButton", [self] {
    if (self) launch(self->_save());
  });
}

QCoro::Task<> AutoRemindScreen::_save() {
  if (busy_) co_return;
  QPointer<AutoRemindScreen> self(this);
  const Json v = _latest(*core_, record_);
  Json request = Json::object();
  request["id"] = idOf(v).toStdString();
  request["every"] = every_.toStdString();
  request["sms"] = remindSms(sms_, _owing(v, core_->userId()));
  // Noted before the await: setEvery does not look at busy_, so every_ could change while the
  // request is out, and the message must match what was sent.
  const bool off = every_ == QLatin1String("off");
  const std::optional<Json> reply = co_await _post(QStringLiteral("michango_auto_remind"), std::move(request), false);
  if (!self || !reply) co_return;
  _say(self.data(), off ? zv::tr("Automatic reminders are off", "Vikumbusho vya moja kwa moja vimezimwa")
                        : zv::tr("Automatic reminders are on", "Vikumbusho vya moja kwa moja vimewashwa"));
  self->finish(true);
}

// --- Payouts ---

MichangoPayoutBox::MichangoPayoutBox(std::shared_ptr<ChatCore> core, Json record, std::function<QCoro::Task<>()> reload,
                                     QWidget* parent)
    : MichangoPayoutBox(core, std::make_shared<const Json>(_latest(*core, record)), std::move(reload), parent) {}

// Does the work for both constructors. The other one wraps the newest cached record in a
// shared_ptr first; it copies core instead of moving it, because *core is read in the same
// argument list and the order of evaluation is not fixed.
MichangoPayoutBox::MichangoPayoutBox(std::shared_ptr<ChatCore> core, std::shared_ptr<const Json> shared,
                                     std::function<QCoro::Task<>()> reload, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), record_(std::move(shared)), reload_(std::move(reload)) {
  setObjectName("zvPayoutBox");
  // A null pointer becomes an empty object, so record_ can be read below and in the button's
  // action without a check.
  if (!record_) record_ = std::make_shared<const Json>(Json::object());
  const Json& record = *record_;
  auto* column = flushColumn(this, 6);
  const PayoutBox kind = payoutBoxKind(record);
  setProperty("kind", static_cast<int>(kind));
  // With nothing to show, the box hides itself, leaves button_ unset and takes no room in the
  // parent's layout.
  if (kind == PayoutBox::None) {
    hide();
    return;
  }
  if (kind == PayoutBox::WalletHint) {
    column->setContentsMargins(0, 10, 0, 0);
    column->addWidget(_hint(icons::wallet,
                            zv::tr("Contributions paid through Zelvoran (Pay now or wallet) go straight into your wallet. "
                                   "Spend them from there or withdraw to your phone any time.",
                                   "Michango inayolipwa kupitia Zelvoran (Lipa sasa au wallet) inaingia moja kwa moja "
                                   "kwenye wallet yako. Itumie kutoka hapo au itoe kwenda simu yako wakati wowote."),
                            this));
    return;
  }
  // held is the total after fees, available the part that can be paid out now. With both at 50,000
  // the plain line is shown; with 50,000 held and 30,000 available, the line also names the
  // 50,000.
  const qint64 held = _i(record, "held"), available = _i(record, "available");
  QWidget* panel = toolBox("zvPayoutPanel", Zv::surface2(), Zv::surface2(), this);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(14, 12, 12, 12);
  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  words->addWidget(toolLabel(zv::tr("Paid through Tovirex", "Imelipwa kupitia Tovirex"), zvFont(12), Zv::muted(), panel));
  words->addWidget(toolLabel(tsh(available), zvFont(22, QFont::ExtraBold), Zv::text(), panel, "zvPayoutAvailable"));
  words->addWidget(toolLabel(
      held == available ? zv::tr("ready to pay out, after Tovirex fees", "tayari kutolewa, baada ya ada za Tovirex")
                        : zv::tr("ready to pay out (" + tsh(held) + " after fees in total)",
                                 "tayari kutolewa (" + tsh(held) + " baada ya ada kwa jumla)"),
      zvFont(12), Zv::muted(), panel, "zvPayoutHeld"));
  row->addLayout(words, 1);
  QPointer<MichangoPayoutBox> self(this);
  auto* button = new ZvWindowButton(zv::tr("Payout", "Pokea malipo"), [self] {
    if (!self) return;
    // Each press makes a new page without a parent, which openToolPage takes over. The page gets
    // its own copy of the record, and reload_ runs when it is done.
    launch(openToolPage(self.data(), new PayoutScreen(self->core_, *self->record_), self->reload_));
  }, ZvWindowButton::Kind::Primary, {}, panel);
  button->setObjectName("zvPayoutButton");
  // Whether the amount is enough for a payout is decided by payoutEnabled; the box stays visible
  // either way.
  button->setEnabled(payoutEnabled(available));
  button_ = button;
  row->addWidget(button, 0, Qt::AlignVCenter);
  column->addWidget(panel);
  const Json* payouts = member(record, "payouts");
  for (const Json& payout : _list(payouts ? *payouts : Json())) {
    auto* line = new QHBoxLayout;
    const QString amount = tsh(_i(payout, "amount")), to = _s(payout, "to");
    line->addWidget(toolLabel(zv::tr(amount + " to " + to, amount + " kwa " + to), zvFont(13), Zv::text(), this,
                              "zvPayoutRow"), 1);
    const PayoutStatus status = payoutStatus(payout);
    const QColor ink = status.tone == PayoutStatus::Tone::Ok    ? Zv::ok()
                       : status.tone == PayoutStatus::Tone::Bad ? Zv::bad()
                                                                : Zv::muted();
    auto* state = toolLabel(status.text, zvFont(13, QFont::DemiBold), ink, this, "zvPayoutState");
    state->setWordWrap(false);
    line->addWidget(state);
    column->addLayout(line);
  }
}

PayoutScreen::PayoutScreen(std::shared_ptr<ChatCore> core, Json record, QWidget* parent)
    : ZvPage(parent), core_(std::move(core)) {
  setObjectName("zvPayoutScreen");
  v_ = _latest(*core_, record);
  // Gives the network, number and name to begin with, taken from the record and the user's own
  // data; the user can change all three.
  const PayoutStart start = payoutStart(v_, core_->me());
  network_ = start.network;
  const QString available = tsh(_i(v_, "available"));
  QVBoxLayout* column = toolPage(this, zv::tr("Ask for a payout", "Omba malipo"));
  QWidget* host = column->parentWidget();
  column->addWidget(toolLabel(
      zv::tr("Zelvoran sends " + available +
                 " (paid through Tovirex, after fees) to your mobile money. It is usually paid within one working day, "
                 "and you get an SMS when it is sent.",
             "Zelvoran itatuma " + available +
                 " (zilizolipwa kupitia Tovirex, baada ya ada) kwenye pesa za simu yako. Kwa kawaida hulipwa ndani ya "
                 "siku moja ya kazi, na utapata SMS ikishatumwa."),
      zvFont(14.5), Zv::text(), host, "zvPayoutText"));
  column->addWidget(_label(zv::tr("Network", "Mtandao"), host));
  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  QPointer<PayoutScreen> self(this);
  for (const PayNetwork& network : kPayNetworks) {
    // Only networks marked as phone networks get a chip, as the payout goes to mobile money.
    if (!network.phone) continue;
    const QString code = QString::fromLatin1(network.code);
    auto* chip = new FilterChipZv(QString::fromLatin1(network.label), code == network_, [self, code] {
      if (self) self->setNetwork(code);
    }, host);
    chip->setObjectName("zvPayoutNetwork_" + code);
    // The code is kept on the chip so that _redraw can find the chosen one by comparing with
    // network_.
    chip->setProperty("code", code);
    chips_.push_back(chip);
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);
  number_ = new QLineEdit;
  number_->setObjectName("zvPayoutNumber");
  number_->setPlaceholderText(QStringLiteral("0755 123 456"));
  number_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  number_->setMaxLength(16);
  number_->setText(start.number);
  column->addWidget(labelled(zv::tr("Number", "Namba"), number_, host));
  name_ = new QLineEdit;
  name_->setObjectName("zvPayoutName");
  limitField(name_, 60);
  name_->setText(start.name);
  column->addWidget(labelled(optionalLabel("Name on the account", "Jina kwenye akaunti"), name_, host));
  // Stored because _redraw hands the same text to money_.show each time. The amount in it is the
  // one from when the page opened.
  askLabel_ = zv::tr("Ask for " + available, "Omba " + available);
  money_.addEnd(column, host, askLabel_, QStringLiteral("zvPayoutAsk"), [self] {
    if (self && !self->money_.busy()) launch(self->_ask());
  }, _errorText(QString(), host));
  money_.watch({number_, name_});
  column->addStretch(1);
}

// Works like the setters of AddPaymentScreen: store, report the address as the input that changed,
// redraw.
void PayoutScreen::setNetwork(const QString& code) {
  network_ = code;
  money_.changed(&network_);
  _redraw();
}

void PayoutScreen::_redraw() {
  for (FilterChipZv* chip : chips_) chip->setSelected(chip->property("code").toString() == network_);
  money_.show(attempt_, askLabel_);
}

// Checks the number, posts the request and closes the page when money_.end accepts the outcome.
// The number is not checked while an earlier attempt has an unknown end, so a changed field cannot
// block finding out what became of it.
QCoro::Task<> PayoutScreen::_ask() {
  if (money_.busy()) co_return;
  QPointer<PayoutScreen> self(this);
  if (!attempt_.unknown() && !isTzPhone(number_->text())) {
    money_.setError(zv::tr("Enter a Tanzanian number, for example 0755 123 456.",
                           "Weka namba ya Tanzania, kwa mfano 0755 123 456."),
                    number_);
    _redraw();
    co_return;
  }
  // No amount goes along: the server pays out what it counts as available.
  Json request = Json::object();
  request["id"] = idOf(v_).toStdString();
  request["network"] = network_.toStdString();
  request["phone"] = number_->text().toStdString();
  request["name"] = name_->text().trimmed().toStdString();
  const std::shared_ptr<ChatCore> core = core_;
  const MoneyReply sent = co_await money_.post(attempt_, core, std::move(request));
  // Stored whether or not the page is still open, since the request has been taken by then.
  if (sent.end == MoneyEnd::Done) {
    core->keepMichangoOf(sent.reply);
    launch(checkQuietly(core));
  }
  // A page that is gone or already finished gets no message and no second finish(); a reply that
  // end() does not accept leaves it open for another try.
  if (!self || self->isFinished() || !self->money_.end(sent)) co_return;
  _say(self.data(), doneText(zv::tr("Payout requested", "Malipo yameombwa"), sent));
  self->_redraw();
  self->finish(true);
}

// --- Sharing and the tool buttons ---

QCoro::Task<> shareMichangoList(QWidget* context, std::shared_ptr<ChatCore> core, Json record) {
  // The context may be closed during the fetch. The list is still copied then, and only the
  // message is left out.
  QPointer<QWidget> where(context);
  Json v = _latest(*core, record);
  // A cached record can lack its contributions; only then is the full one fetched, so sharing a
  // complete record needs no request.
  if (!has(v, "contributions")) {
    QString failure;
    try {
      v = co_await core->michangoGet(idOf(v));
    } catch (const ApiException& error) {
      failure = error.message();
    }
    if (!failure.isEmpty()) {
      if (where) _say(where.data(), failure);
      co_return;
    }
  }
  const QString text = michangoListText(v);
  // The desktop has no share sheet: the list always goes to the clipboard.
  shareText(text);
  if (where) _say(where.data(), zv::tr("List copied", "Orodha imekopiwa"));
}

std::vector<QWidget*> organiserToolButtons(QWidget* context, std::shared_ptr<ChatCore> core, const Json& record,
                                           std::function<QCoro::Task<>()> reload, QWidget* parent) {
  // One copy of the record shared by every button: a large record is not copied once per button.
  auto v = std::make_shared<const Json>(_latest(*core, record));
  // With a shared_ptr as the third argument this calls the overload below, not itself.
  return organiserToolButtons(context, std::move(core), std::move(v), std::move(reload), parent);
}

// Makes one button for each tool that organiserTools allows for the record, in that order. The
// buttons belong to parent but are in no layout yet: the caller places them.
std::vector<QWidget*> organiserToolButtons(QWidget* context, std::shared_ptr<ChatCore> core,
                                           std::shared_ptr<const Json> v, std::function<QCoro::Task<>()> reload,
                                           QWidget* parent) {
  // A null record is treated as an empty object, so it can be read here and in the actions.
  if (!v) v = std::make_shared<const Json>(Json::object());
  std::vector<QWidget*> buttons;
  QPointer<QWidget> where(context);
  for (const OrganiserTool& tool : organiserTools(*v)) {
    const QString key = tool.key;
    const ZvIcon icon = key == QLatin1String("add")      ? icons::plus
                        : key == QLatin1String("remind") ? kBullhorn
                        : key == QLatin1String("auto")   ? kClockBack
                                                         : icons::share;
    // The action holds its own references to the core, the record and reload, so it works long
    // after this function has returned.
    auto* button = new OutlineToolButton(icon, tool.label, tool.gold ? Zv::gold() : Zv::text(), [where, core, v, key, reload] {
      if (!where) return;
      if (key == QLatin1String("share")) {
        // Sharing opens no page, so there is nothing to wait for and reload is not run.
        launch(shareMichangoList(where.data(), core, *v));
        return;
      }
      // The casts give the branches one common type, which the conditional operator needs. The
      // pages have no parent; openToolPage takes them over.
      ZvPage* page = key == QLatin1String("add")      ? static_cast<ZvPage*>(new AddPaymentScreen(core, *v))
                     : key == QLatin1String("remind") ? static_cast<ZvPage*>(new RemindScreen(core, *v))
                                                      : static_cast<ZvPage*>(new AutoRemindScreen(core, *v));
      launch(openToolPage(where.data(), page, reload));
    }, parent);
    button->setObjectName("zvTool_" + key);
    button->setProperty("gold", tool.gold);
    buttons.push_back(button);
  }
  return buttons;
}

namespace {
// Gives the reload callback a task to return when the section is gone, so whoever awaits it gets a
// valid one.
QCoro::Task<> nothingToLoad() { co_return; }
}  // namespace

// Without a context the section itself serves as the place to open pages from. The layout is made
// before _draw, which relies on it.
MichangoToolsSection::MichangoToolsSection(QWidget* context, std::shared_ptr<ChatCore> core, QString id, QWidget* parent)
    : QWidget(parent), context_(context ? context : this), core_(std::move(core)), id_(std::move(id)) {
  setObjectName("zvMichangoTools");
  flushColumn(this, 8);
  _draw();
}

// Fetches the record and redraws from the cache. After a failure the section stays as it is, and a
// section destroyed during the fetch is not touched.
QCoro::Task<> MichangoToolsSection::_load() {
  QPointer<MichangoToolsSection> self(this);
  const bool fresh = co_await refreshQuietly(core_, id_);
  if (fresh && self) self->_draw();
}

void MichangoToolsSection::_draw() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  clearLayout(column);
  // An unknown id gives an empty object. That has neither "upatu" nor "is_organiser", so the
  // section then draws nothing.
  const Json record = core_->michango().value(id_, Json::object());
  QPointer<MichangoToolsSection> self(this);
  // A plain function that returns a task, not a coroutine itself, so its captures are not needed
  // once it has returned. The guard matters because a tool page can outlive the section.
  std::function<QCoro::Task<>()> reload = [self]() -> QCoro::Task<> {
    return self ? self->_load() : nothingToLoad();
  };
  // The rounds come before the organiser check, so members who are not organisers see them too.
  if (const Json* upatu = member(record, "upatu"); upatu && upatu->is_object()) {
    column->addWidget(_label(QStringLiteral("Mchezo"), this));
    column->addWidget(new MchezoRounds(core_, record, [self] {
      // After an auto-pay change the record is loaded and the section rebuilt, which replaces the
      // rounds widget that made the call.
      if (self) launch(self->_load());
    }, this));
  }
  // The buttons and the payout box are for the organiser only; a missing flag counts as no.
  if (!isTrue(record, "is_organiser")) return;
  column->addWidget(_label(zv::tr("Organiser tools", "Zana za mratibu"), this));
  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  // Fills two columns from left to right: button 0 goes to row 0, column 0; button 1 to row 0,
  // column 1; button 2 to row 1, column 0.
  int at = 0;
  for (QWidget* button : organiserToolButtons(context_ ? context_.data() : this, core_, record, reload, this))
    grid->addWidget(button, at / 2, at % 2), ++at;
  column->addLayout(grid);
  // Gets the same reload as the buttons, so a finished payout page also brings in the new figures.
  column->addWidget(new MichangoPayoutBox(core_, record, reload, this));
}

}  // namespace zv
