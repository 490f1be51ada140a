/*
 * Builds two cards of the info page, one for checking the security code and one for the
 * disappearing time, with the windows they open. A card is built from the page's thread, and the
 * code card also from page.verifiedCode; a tap launches a coroutine that shows a window, waits for
 * the choice and then saves or sends it. The mark is stored in Vault as the very code that was
 * checked, so a later code no longer matches it. The page can close during a wait, so the
 * coroutines hold it by QPointer and test it before using it again.
 */
#include "ui/home/info/security_cards.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "base/async.h"
#include "net/json.h"
#include "net/json_values.h"
#include "base/lang.h"
#include "ui/home/info/member_cards.h"
#include "ui/kit/controls.h"
#include "ui/kit/windows.h"
#include "ui/kit/round_box.h"
#include "ui/kit/layouts.h"
#include "account/vault.h"

namespace zv {
namespace {

constexpr ZvIcon kShield{0xf3ed};
constexpr ZvIcon kTimer{0xf2f2};

// Cuts the name at its first blank for use inside sentences: "Blue Shop" gives "Blue", while
// "Blue" has no blank and comes back whole.
QString firstNameOf(const ChatThread& thread) {
  const QString name = thread.name();
  const qsizetype blank = name.indexOf(QLatin1Char(' '));
  return blank < 0 ? name : name.left(blank);
}

// The id that forms the Vault key of the mark. It is empty when the thread has no other party,
// when that entry is not a map or when it holds no id; the callers then neither read nor save a
// mark.
QString otherIdOf(const ChatThread& thread) {
  const Json* other = thread.other();
  return other && other->is_object() ? valueText(*other, "id").value_or(QString()) : QString();
}

// A card row with an icon, a label in its colour and a dim second line.
class TwoLineRow : public ZvPressable {
 public:
  TwoLineRow(ZvIcon icon, QColor ink, const QString& label, const QString& line, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), icon_(icon), ink_(ink), line_(line) {
    setText(label);
    setAccessibleName(label);
    setAccessibleDescription(line);
    // The line is painted and not held by a child label, so the property makes it readable from
    // outside the class.
    setProperty("line", line);
    setMinimumHeight(62);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return {240, 62}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A disabled row gets no wash under the mouse, so the time row does not look tappable to a
    // member who may not change the time.
    if (isEnabled() && underMouse()) p.fillRect(rect(), Zv::hover());
    paintIcon(p, QRectF(14, 0, 24, height()), icon_, 16, ink_);
    // The text starts at 50 and keeps 12 pixels free on the right: a row 240 wide leaves 178. Both
    // lines are cut to this width, each measured with the font just set on the painter, so setFont
    // has to come before elidedText.
    const int w = width() - 62;
    p.setPen(ink_);
    p.setFont(zvFont(14.5, QFont::DemiBold));
    p.drawText(QRectF(50, 10, w, 22), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, w));
    p.setPen(Zv::muted());
    p.setFont(zvFont(12.5));
    p.drawText(QRectF(50, 32, w, 20), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(line_, Qt::ElideRight, w));
  }

 private:
  ZvIcon icon_;
  QColor ink_;
  QString line_;
};

// The security code: each group of digits a piece, the pieces flowing centred over the lines.
class CodeBox : public QWidget {
 public:
  // Empty parts are skipped so that a double, leading or trailing blank in the code makes no empty
  // group, which would add a stray gap to a line.
  explicit CodeBox(const QString& code, QWidget* parent) : QWidget(parent), groups_(code.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    setObjectName("zvSecurityCode");
    setProperty("code", code);
    font_ = QFont(QStringLiteral("monospace"));
    font_.setStyleHint(QFont::Monospace);
    font_.setPixelSize(20);
    font_.setBold(true);
    font_.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The number of lines depends on the width, so the layout must know to ask heightForWidth.
    // With the size hint alone, a narrow window would get the height meant for 380 pixels and the
    // last lines could be cut.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  // Counts the same lines() that the painting draws, so both agree for a given width: three lines
  // take 3 * 30 + 2 * 12 = 114 pixels, and a code without groups takes the padding alone, 24.
  int heightForWidth(int width) const override { return int(lines(width).size()) * kLine + 2 * kPad; }
  QSize sizeHint() const override { return {380, heightForWidth(380)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundBox(p, QRectF(rect()), 14, Zv::surface2());
    p.setFont(font_);
    p.setPen(Zv::text());
    int y = kPad;
    for (const QStringList& line : lines(width())) {
      p.drawText(QRect(0, y, width(), kLine), Qt::AlignCenter, line.join(QStringLiteral("   ")));
      y += kLine;
    }
  }

 private:
  static constexpr int kLine = 30;
  static constexpr int kPad = 12;
  std::vector<QStringList> lines(int width) const {
    const QFontMetrics metrics(font_);
    // Width 380 leaves 356 for the text. The floor of 60 keeps the room positive when a layout
    // asks about a very small width.
    const int room = std::max(60, width - 2 * kPad);
    std::vector<QStringList> out;
    QStringList line;
    for (const QString& group : groups_) {
      QStringList tried = line;
      tried << group;
      // Lines are filled greedily: a group joins the line if the joined text still fits, else the
      // line is closed and the group starts the next one. The test for an empty line lets a group
      // wider than the room stand alone and keeps an empty line from being pushed. The joiner has
      // to be the one the painting uses, or the measured width would be wrong.
      if (!line.isEmpty() && metrics.horizontalAdvance(tried.join(QStringLiteral("   "))) > room) {
        out.push_back(line);
        line = {group};
      } else {
        line = tried;
      }
    }
    if (!line.isEmpty()) out.push_back(line);
    return out;
  }
  QStringList groups_;
  QFont font_;
};

QLabel* wrappedText(const QString& words, QWidget* parent) {
  auto* label = new QLabel(words, parent);
  // The words contain a person's name, and plain text keeps characters such as < or & in it from
  // being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(zvFont(14));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(Zv::text().name(QColor::HexArgb)));
  return label;
}

QCoro::Task<> readMark(QPointer<ContactInfoScreen> page, QString userId) {
  std::optional<QString> value;
  try {
    value = co_await Vault::setting(QStringLiteral("verified_") + userId);
  } catch (const std::exception&) {
    value.reset();  // an unreadable mark reads as not verified
  }
  if (!page || page->isFinished()) co_return;
  // _verify removes a mark by saving an empty value, so an empty setting and an absent one both
  // become no mark. Kept as an empty string, a removed mark would compare as Changed and raise the
  // warning row.
  page->verifiedCode = value && !value->isEmpty() ? value : std::nullopt;
  page->_redraw();
}

// A free coroutine with parameters taken by value: its own frame holds the core and the thread
// until the request ends, whatever happens to the lambda that called it.
QCoro::Task<> sendDisappear(std::shared_ptr<ChatCore> core, ThreadPtr thread, qint64 seconds) {
  co_await core->disappearing(std::move(thread), seconds);
}

}  // namespace

// No mark gives NotVerified. A mark "111 222" against the code "111 222" gives Verified, and
// against "111 333" it gives Changed. The texts are compared exactly, blanks included.
VerifyStatus verifyStatus(const std::optional<QString>& marked, const QString& current) {
  if (!marked) return VerifyStatus::NotVerified;
  return *marked == current ? VerifyStatus::Verified : VerifyStatus::Changed;
}

const std::vector<qint64>& disappearChoices() {
  static const std::vector<qint64> choices{0, 86400, 604800, 7776000};
  return choices;
}

// The default case serves both 0 and times that are not offered: 3600 in a record reads as "Off".
QString disappearLabel(qint64 seconds) {
  switch (seconds) {
    case 86400: return zv::tr("24 hours", "Saa 24");
    case 604800: return zv::tr("7 days", "Siku 7");
    case 7776000: return zv::tr("90 days", "Siku 90");
    default: return zv::tr("Off", "Imezimwa");
  }
}

qint64 disappearOf(const ChatThread& thread) {
  return wholeNumber(thread.data(), "disappear").value_or(0);
}

bool mayChangeDisappear(const ChatThread& thread) {
  return thread.type() == u"direct" || (thread.type() == u"group" && thread.isAdmin());
}

QWidget* _encryption(ContactInfoScreen& page) {
  const ChatThread& thread = *page.thread();
  const QString userId = otherIdOf(thread);
  // The mark is read once per page; until then the person reads as not verified.
  if (thread.type() == u"direct" && !userId.isEmpty() && !page.property("zvMarkAsked").toBool()) {
    // Set before the launch, because readMark ends in a redraw of the page; a card built again by
    // then finds the property and does not start another read.
    page.setProperty("zvMarkAsked", true);
    launch(readMark(QPointer<ContactInfoScreen>(&page), userId));
  }
  const std::optional<QString> code = page.core()->securityCode(thread);
  // Without a code there is nothing to compare, so the card is left out.
  if (!code) return nullptr;
  const QString first = firstNameOf(thread);
  QPointer<ContactInfoScreen> self(&page);
  // The code is copied into the action, so the window shows the same code this row's status was
  // judged by.
  auto open = [self, code = *code] {
    if (self) launch(_verify(self, code));
  };
  TwoLineRow* row = nullptr;
  switch (verifyStatus(page.verifiedCode, *code)) {
    case VerifyStatus::Verified:
      row = new TwoLineRow(kShield, Zv::ok(), zv::tr("Verified", "Imethibitishwa"),
                           zv::tr("You checked the security code with " + first + ".",
                                  "Ulikagua security code na " + first + "."),
                           open, nullptr);
      row->setProperty("status", QStringLiteral("verified"));
      break;
    case VerifyStatus::Changed:
      row = new TwoLineRow(icons::warning, Zv::bad(), zv::tr("Verify security code", "Thibitisha security code"),
                           zv::tr(first + "'s security code changed. Check it again.",
                                  "Security code ya " + first + " imebadilika. Ikague tena."),
                           open, nullptr);
      row->setProperty("status", QStringLiteral("changed"));
      break;
    case VerifyStatus::NotVerified:
      row = new TwoLineRow(icons::lock, Zv::text(), zv::tr("Verify security code", "Thibitisha security code"),
                           zv::tr("Messages and calls are end-to-end encrypted. Tap to verify.",
                                  "Ujumbe na simu zimelindwa kwa encryption. Bonyeza kuthibitisha."),
                           open, nullptr);
      row->setProperty("status", QStringLiteral("unverified"));
      break;
  }
  row->setObjectName("zvEncryptionRow");
  row->setCursor(Qt::PointingHandCursor);
  return page._section(QStringLiteral("Encryption"), {row});
}

QCoro::Task<> _verify(QPointer<ContactInfoScreen> page, QString code) {
  if (!page) co_return;
  const QString first = firstNameOf(*page->thread());
  // False both without a mark and with a mark for an older code, so after a change of code the
  // button offers to mark the new one, which then replaces the old mark.
  const bool marked = page->verifiedCode == code;
  auto* body = new QWidget;
  auto* column = flushColumn(body, 12);
  column->addWidget(wrappedText(
      zv::tr("You and " + first +
                 " see the same code. Compare it in person or on a call. If it matches, nobody else can read your "
                 "chat, not even Zelvoran.",
             "Wewe na " + first +
                 " mnaona code moja. Ilinganisheni ana kwa ana au kwenye simu. Ikifanana, hakuna mwingine anayeweza "
                 "kusoma chat yenu, hata Zelvoran."),
      body));
  column->addWidget(new CodeBox(code, body));
  // The button actions hold the body by QPointer, since they touch it after the window may have
  // gone. The copy itself does not need the body; only the notice does.
  QPointer<QWidget> inside(body);
  auto* copy = new ZvWindowButton(zv::tr("Copy code", "Kopi code"), [inside, code] {
    QGuiApplication::clipboard()->setText(code);
    if (inside) zv::_say(inside, zv::tr("Security code copied", "Security code imekopiwa"));
  }, ZvWindowButton::Kind::Plain, icons::copy, body);
  copy->setObjectName("zvCopyCode");
  column->addWidget(copy);
  auto* main = new ZvWindowButton(
      marked ? zv::tr("Remove verification", "Ondoa uthibitisho") : zv::tr("Mark as verified", "Weka kama imethibitishwa"),
      [inside, marked] {
        // Closes the window with a word as its result, which the coroutine picks up after
        // showZvWindow. The saving is done there and not in the button.
        if (inside) closeZvWindow(inside, marked ? QStringLiteral("remove") : QStringLiteral("mark"));
      },
      ZvWindowButton::Kind::Primary, {}, body);
  main->setObjectName("zvVerifyMain");
  column->addWidget(main);
  const QVariant result = co_await showZvWindow(page, trTitle("Verify security code", "Thibitisha security code"),
                                                kShield, Zv::avatar(3), body);
  if (!page || page->isFinished()) co_return;
  const QString choice = result.toString();
  const QString userId = otherIdOf(*page->thread());
  // Any result other than the two words, such as none at all, changes nothing. Without an id there
  // is no key to save under.
  if ((choice != u"mark" && choice != u"remove") || userId.isEmpty()) co_return;
  // The saved value is the code the window showed, not one fetched again now, so the mark covers
  // exactly what the person compared.
  const QString value = choice == u"mark" ? code : QString();
  try {
    co_await Vault::saveSetting(QStringLiteral("verified_") + userId, value);
  } catch (const std::exception& error) {
    // The mark stays as it was.
    if (page && !page->isFinished()) page->_say(QString::fromUtf8(error.what()));
    co_return;
  }
  if (!page || page->isFinished()) co_return;
  // Updated only once the save has gone through, so the page does not show a mark that was not
  // stored. The redraw then judges the row against the new value.
  page->verifiedCode = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
  page->_redraw();
}

QWidget* _disappear(ContactInfoScreen& page) {
  const ChatThread& thread = *page.thread();
  if (thread.type() == u"channel") return nullptr;
  const bool may = mayChangeDisappear(thread);
  const qint64 current = disappearOf(thread);
  QPointer<ContactInfoScreen> self(&page);
  // Stays empty for those who may not change the time. The row is also disabled below, and its
  // second line tells why.
  Action open;
  if (may)
    open = [self, current] {
      if (self) launch(_chooseDisappear(self, current));
    };
  auto* row = new TwoLineRow(kTimer, Zv::text(), disappearLabel(current),
                             may ? zv::tr("New messages disappear after the time you choose.",
                                          "Jumbe mpya zinapotea baada ya muda utakaochagua.")
                                 : zv::tr("Only group admins can change this.",
                                          "Wasimamizi wa group tu ndio wanaoweza kubadilisha hili."),
                             open, nullptr);
  row->setObjectName("zvDisappearRow");
  row->setEnabled(may);
  row->setCursor(may ? Qt::PointingHandCursor : Qt::ArrowCursor);
  return page._section(zv::tr("Disappearing messages", "Jumbe zinazopotea"), {row});
}

namespace {

// A choice of the chooser: a radio mark and the label.
class RadioRow : public ZvPressable {
 public:
  RadioRow(const QString& label, bool on, Action action, QWidget* parent)
      : ZvPressable(std::move(action), parent), on_(on) {
    setText(label);
    setAccessibleName(label);
    setProperty("on", on);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(46);
  }
  QSize sizeHint() const override { return {240, 46}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) p.fillRect(rect(), Zv::hover());
    // The ring is 18 pixels across and the dot of the chosen row 10, both round the same centre,
    // so the dot sits in the middle at any row height.
    const QPointF centre(22, height() / 2.0);
    p.setPen(QPen(on_ ? Zv::gold() : Zv::dim(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 9, 9);
    if (on_) {
      p.setPen(Qt::NoPen);
      p.setBrush(Zv::gold());
      p.drawEllipse(centre, 5, 5);
    }
    p.setPen(Zv::text());
    p.setFont(zvFont(14.5));
    p.drawText(QRectF(44, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  bool on_;
};

}  // namespace

QCoro::Task<> _chooseDisappear(QPointer<ContactInfoScreen> page, qint64 current) {
  if (!page) co_return;
  auto* body = new QWidget;
  auto* column = flushColumn(body, 2);
  for (const qint64 seconds : disappearChoices()) {
    // Made without an action, because the action needs a pointer to the row it closes the window
    // from. If the current time is not one of those offered, no row is drawn as chosen.
    auto* row = new RadioRow(disappearLabel(seconds), seconds == current, {}, body);
    QPointer<QWidget> inside(row);
    row->setAction([inside, seconds] {
      if (inside) closeZvWindow(inside, seconds);
    });
    row->setObjectName("zvDisappearChoice");
    row->setProperty("seconds", seconds);
    column->addWidget(row);
  }
  const QVariant result =
      co_await showZvWindow(page, trTitle("Disappearing messages", "Jumbe zinazopotea"), kTimer, Zv::avatar(0), body);
  // The test is for a valid result, not for a non-zero one: 0 is the choice "Off" and has to go
  // through, while a window closed without a choice must send nothing.
  if (!page || page->isFinished() || !result.isValid()) co_return;
  const qint64 seconds = result.toLongLong();
  if (seconds == current) co_return;
  // Core and thread are taken from the page before the wait, so the request does not reach for
  // them through a page that may close meanwhile.
  std::shared_ptr<ChatCore> core = page->core();
  ThreadPtr thread = page->thread();
  // Named first: a capturing lambda made inside a co_await has its captures destroyed twice.
  const std::function<QCoro::Task<>()> operation = [core, thread, seconds] { return sendDisappear(core, thread, seconds); };
  QCoro::Task<> running = page->_busy(operation);
  co_await std::move(running);
}

// The keys are the slot names of the info page. The lambdas capture nothing and get the page at
// each call, so one table serves any page.
QHash<QString, InfoCard> builtInInfoCards() {
  QHash<QString, InfoCard> cards;
  cards.insert(QStringLiteral("encryption"), [](ContactInfoScreen& page) { return _encryption(page); });
  cards.insert(QStringLiteral("disappearing"), [](ContactInfoScreen& page) { return _disappear(page); });
  cards.insert(QStringLiteral("invite"), [](ContactInfoScreen& page) { return _invite(page); });
  cards.insert(QStringLiteral("members"), [](ContactInfoScreen& page) { return _members(page); });
  return cards;
}

void useInfoCards() {
  const QHash<QString, InfoCard> cards = builtInInfoCards();
  for (auto it = cards.begin(); it != cards.end(); ++it) setInfoCard(it.key(), it.value());
}

}  // namespace zv
