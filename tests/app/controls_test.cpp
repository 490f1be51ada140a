/*
 * Tries the kit's controls one by one, without a server that answers: form sends, avatars,
 * buttons, chips, badges, tappable rows, text limits and layout clearing. Many tests walk a table
 * of cases and build a new control for each. The form sends are coroutines held at a gate: runSend
 * starts the work, the work sleeps until the test changes a line edit's text, and in between the
 * test can look at the busy state or take the page away. The end is then read from a SendOutcome.
 * Widgets dropped from a layout are deleted later, so those tests deliver the deferred deletes
 * themselves.
 */
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

#include "net/api.h"
#include "base/lang.h"
#include "qt_print.h"
#include "test_paths.h"
#include "ui/kit/assets.h"
#include "ui/kit/controls.h"
#include "ui/kit/form_column.h"
#include "ui/kit/frame.h"
#include "ui/kit/layouts.h"
#include "ui/kit/tap_rows.h"
#include "ui/kit/text_fields.h"
#include "wait.h"

namespace zv {
namespace {

// What a FormSend::run gave: whether it is over, its answer, and whether a failure came through.
struct SendOutcome {
  // Set last, so once it is true the other two are final.
  bool over = false;
  bool went = false;
  bool passedOn = false;
};

// PageFinishes is no different from Goes for the work itself, which ends well in both; there the
// test finishes the page while the work waits.
enum class SendEnd { Goes, ServerRefuses, OtherFailure, PageFinishes };

// The work of a send: waits for the gate's text to change, then ends as `end` says.
QCoro::Task<> gatedWork(QLineEdit* gate, SendEnd end) {
  // A line edit signals only a real change, so the gate must be given a text it does not hold
  // already.
  co_await qCoro(gate, &QLineEdit::textChanged);
  // The refusal that run() turns into its error text and a false answer. The runtime_error below
  // is not the server's, and run() lets it through to its caller.
  if (end == SendEnd::ServerRefuses) throw ApiException(QStringLiteral("Not allowed"), 403);
  if (end == SendEnd::OtherFailure) throw std::runtime_error("broken");
}

QCoro::Task<> runSend(FormSend* send, std::function<QCoro::Task<>()> work, SendOutcome* outcome) {
  try {
    // The send is used only to start the run, so a test may delete it while this waits. The
    // outcome must live until the coroutine ends. When run() throws, nothing is assigned and went
    // stays false.
    outcome->went = co_await send->run(std::move(work));
  } catch (const std::runtime_error&) {
    outcome->passedOn = true;
  }
  outcome->over = true;
}

TEST(FormSendRun, IsBusyWhileTheWorkRunsAndEndsAsTheWorkDid) {
  const struct {
    SendEnd end;
    bool went;
    bool passedOn;
    bool busyAfter;
    const char* errorAfter;
    int drawsAfter;  // begin draws once; a stop draws again
  } cases[] = {
      {SendEnd::Goes, true, false, false, "", 2},
      {SendEnd::ServerRefuses, false, false, false, "Not allowed", 2},
      {SendEnd::OtherFailure, false, true, false, "", 2},
      {SendEnd::PageFinishes, false, false, true, "", 1},  // a finished page is not drawn again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    ZvPage page;
    int draws = 0;
    FormSend send(&page, [&draws] { ++draws; });
    // Left over from an earlier try: starting a run must clear it. The draw count is 1 after the
    // start, so setting an error does not draw by itself.
    send.setError(QStringLiteral("an old error"));
    QLineEdit gate;
    const SendEnd end = c.end;
    // The lambda is not a coroutine; it passes its captures to gatedWork as parameters, which live
    // in that coroutine's own frame. The lambda may therefore go while the work waits, but the
    // gate must not.
    std::function<QCoro::Task<>()> work = [&gate, end]() { return gatedWork(&gate, end); };
    SendOutcome outcome;
    // A QCoro task starts running at once, so on return the work is already waiting at the gate
    // and the checks below see the send in mid-run.
    QCoro::Task<> running = runSend(&send, std::move(work), &outcome);
    EXPECT_TRUE(send.busy());
    EXPECT_TRUE(send.error().isEmpty());
    EXPECT_EQ(draws, 1);
    EXPECT_FALSE(outcome.over);
    // Finished but not destroyed: the run still ends, yet it answers false, leaves the send busy
    // and draws no more, although the work went well.
    if (c.end == SendEnd::PageFinishes) page.finish();
    gate.setText(QStringLiteral("go"));
    ASSERT_TRUE(test::waitUntil([&outcome] { return outcome.over; }));
    EXPECT_EQ(outcome.went, c.went);
    EXPECT_EQ(outcome.passedOn, c.passedOn);
    EXPECT_EQ(send.busy(), c.busyAfter);
    EXPECT_EQ(send.error(), QString::fromUtf8(c.errorAfter));
    EXPECT_EQ(draws, c.drawsAfter);
  }
}

// The send is a member of its page: when the page goes, so does the send, and the run must not touch it.
TEST(FormSendRun, GivesFalseAndDrawsNothingOnceThePageHasGone) {
  // PageFinishes is left out, because here the page is destroyed outright.
  for (const SendEnd end : {SendEnd::Goes, SendEnd::ServerRefuses, SendEnd::OtherFailure}) {
    SCOPED_TRACE(static_cast<int>(end));
    auto page = std::make_unique<ZvPage>();
    int draws = 0;
    auto send = std::make_unique<FormSend>(page.get(), [&draws] { ++draws; });
    QLineEdit gate;
    std::function<QCoro::Task<>()> work = [&gate, end]() { return gatedWork(&gate, end); };
    SendOutcome outcome;
    QCoro::Task<> running = runSend(send.get(), std::move(work), &outcome);
    // The send goes before its page, in the order C++ destroys a member and the base class of the
    // page that holds it.
    send.reset();
    page.reset();
    gate.setText(QStringLiteral("go"));
    ASSERT_TRUE(test::waitUntil([&outcome] { return outcome.over; }));
    EXPECT_FALSE(outcome.went);
    // A refusal by the server becomes a plain false, with no send left to hold its text; other
    // failures still reach the caller.
    EXPECT_EQ(outcome.passedOn, end == SendEnd::OtherFailure);
    // The one draw is from the start of the run.
    EXPECT_EQ(draws, 1);
  }
}

TEST(Initials, TakeTheFirstCharacterOfTheFirstTwoWords) {
  // Characters are whole ones as the reader sees them, not UTF-16 units, and are put in upper
  // case. Some expected strings are split before "B" or "F" because a hex escape swallows every
  // hex digit after it: "\x81B" would be read as one escape.
  const struct {
    const char* name;
    const char* initials;
  } cases[] = {
      {"  kito   lumo  bara ", "KL"},
      {"kito", "K"},
      {"   ", ""},
      {"", ""},
      {"\t neema\njoseph", "NJ"},
      {"\xF0\x9F\x98\x80 smile", "\xF0\x9F\x98\x80S"},                 // an emoji stays whole
      {"e\xCC\x81lise bara", "E\xCC\x81" "B"},                           // a letter with a combining accent
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "F"},
  };
  for (const auto& c : cases) EXPECT_EQ(initialsOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
}

TEST(Avatar, PicksThePictureSourceFromTheAddressAndClient) {
  // No case in this table leads to the server: each lacks an address, lacks the client, or names
  // the app's own icon.
  auto api = std::make_shared<ZeloApi>(std::nullopt, QStringLiteral("http://127.0.0.1:9"));
  const struct {
    std::optional<QString> address;
    bool withClient;
    ZvAvatar::Source source;
  } cases[] = {
      {std::nullopt, true, ZvAvatar::Source::None},
      {QString(), true, ZvAvatar::Source::None},
      {QStringLiteral("../assets/img/icon.png"), false, ZvAvatar::Source::AppIcon},
      {QStringLiteral("avatars/u1.jpg"), false, ZvAvatar::Source::None},
  };
  for (const auto& c : cases) {
    ZvAvatar avatar({"u1", "Neema", c.address, c.withClient ? api : nullptr});
    EXPECT_EQ(avatar.source(), c.source) << c.address.value_or("none").toStdString();
    // Checked for None alone, since the icon may or may not have loaded by now.
    EXPECT_FALSE(c.source == ZvAvatar::Source::None && avatar.hasPicture());
  }
}

TEST(Avatar, ShowsTheAppIconWithoutAServerClient) {
  setAssetsRoot(QString::fromUtf8(test::assetsDir()));
  ZvAvatar avatar({"u1", "Neema Joseph", QStringLiteral("../assets/avatar.png"), nullptr, 48});
  // Waits only while there is no picture yet: had the signal already been sent, waiting for it
  // would hang.
  if (!avatar.hasPicture()) test::wait(qCoro(&avatar, &ZvAvatar::pictureSettled));
  EXPECT_TRUE(avatar.hasPicture());
  EXPECT_EQ(avatar.size(), QSize(48, 48));
}

TEST(Avatar, APictureThatFailsLeavesTheGradientAndInitials) {
  // Nothing listens on the discard port: the fetch fails at once.
  auto api = std::make_shared<ZeloApi>(QStringLiteral("token"), QStringLiteral("http://127.0.0.1:9"));
  ZvAvatar avatar({"u1", "Neema Joseph", QStringLiteral("avatars/u1.jpg"), api, 48, true});
  // An ordinary address together with a client is what makes the server the source. Had it been
  // anything else, the wait below could have no fetch to end it.
  ASSERT_EQ(avatar.source(), ZvAvatar::Source::Server);
  test::wait(qCoro(&avatar, &ZvAvatar::pictureSettled));
  EXPECT_FALSE(avatar.hasPicture());
  const QImage drawn = avatar.grab().toImage();
  // The gradient runs corner to corner: (24, 3) lies 0.29 of the way.
  const Gradient& gradient = Zv::colorOf("u1");
  // Measured at the pixel's centre, the share along the diagonal is (24.5 + 3.5) / (48 + 48) =
  // 0.29. The tolerance of 6 leaves room for rounding and smoothing.
  const QColor top = drawn.pixelColor(24, 3);
  EXPECT_NEAR(top.red(), gradient.from.red() + 0.29 * (gradient.to.red() - gradient.from.red()), 6);
  EXPECT_NEAR(top.blue(), gradient.from.blue() + 0.29 * (gradient.to.blue() - gradient.from.blue()), 6);
  EXPECT_EQ(drawn.pixelColor(47 - 6, 47 - 6), Zv::ok());                       // the online dot
}

TEST(Buttons, BusyBrandButtonIgnoresTapsButBusyRoundActionDoesNot) {
  int brandTaps = 0;
  int roundTaps = 0;
  BrandButton brand("Save", [&] { ++brandTaps; });
  RoundAction round(Zv::brand(), icons::send, "Send", [&] { ++roundTaps; });
  brand.click();
  round.click();
  brand.setBusy(true);
  round.setBusy(true);
  brand.click();
  round.click();
  // Each button was clicked once idle and once busy, so 1 against 2 shows which of them drops the
  // busy tap.
  EXPECT_EQ(brandTaps, 1);
  EXPECT_EQ(roundTaps, 2);

  BrandButton inert("Save");  // without an action it does nothing
  inert.click();
}

TEST(Buttons, WindowButtonTakesTapsBelowItsTopSpace) {
  int taps = 0;
  ZvWindowButton button("Delete", [&] { ++taps; }, ZvWindowButton::Kind::Danger);
  // The button is in no layout, so it gets its size by hand. The 54 includes the clear space on
  // top: y = 4 falls in that space and y = 30 on the button.
  button.resize(300, button.sizeHint().height());
  EXPECT_EQ(button.height(), 54);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(150, 4));
  EXPECT_EQ(taps, 0);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(150, 30));
  EXPECT_EQ(taps, 1);
}

TEST(Buttons, WindowButtonKindsAreFilledAsTheyShould) {
  // Fixed first, so that the fills do not depend on the theme another test left behind.
  appTheme().setValue("light");
  const struct {
    ZvWindowButton::Kind kind;
    QColor fill;
  } cases[] = {
      {ZvWindowButton::Kind::Danger, QColor::fromRgba(0xFFE11D48)},
      {ZvWindowButton::Kind::Primary, Zv::brand().from},
      {ZvWindowButton::Kind::Plain, Qt::transparent},
      {ZvWindowButton::Kind::Safe, Zv::ok()},
  };
  for (const auto& c : cases) {
    ZvWindowButton button("Go", nullptr, c.kind);
    button.resize(300, 54);
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background that render() paints by default; with it
    // the clear parts would not stay transparent.
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(150, 3).alpha(), 0);  // the space above stays clear
    // Near the left edge, away from the label in the middle. The Primary fill is a gradient and
    // has already moved a little from its first colour here, hence the wider tolerance.
    const QColor inside = image.pixelColor(8, 20);
    EXPECT_NEAR(inside.red(), c.fill.red(), c.kind == ZvWindowButton::Kind::Primary ? 6 : 1);
    EXPECT_NEAR(inside.alpha(), c.fill.alpha(), 1);
  }
}

TEST(Chips, TapRunsTheActionAndTheCallerFlipsSelected) {
  int taps = 0;
  FilterChipZv chip("Groups", false, [&] { ++taps; });
  chip.click();
  EXPECT_EQ(taps, 1);
  // The chip does not select itself; it keeps the old state until its owner calls setSelected.
  EXPECT_FALSE(chip.selected());
  chip.setSelected(true);
  EXPECT_TRUE(chip.selected());
  EXPECT_GE(chip.sizeHint().width(), QFontMetrics(zvFont(13, QFont::DemiBold)).horizontalAdvance("Groups") + 28);
}

TEST(Badges, ShowTheWholeCount) {
  CountBadge one(7);
  CountBadge many(1234);
  CountBadge small(3, true);
  EXPECT_EQ(many.text(), "1234");
  // One digit gives a circle. Longer counts widen the badge while its height stays at 20, or 16
  // for the small kind.
  EXPECT_EQ(one.sizeHint(), QSize(20, 20));
  EXPECT_EQ(small.sizeHint().height(), 16);
  EXPECT_GE(small.sizeHint().width(), 16);
  EXPECT_GT(many.sizeHint().width(), 20);
  EXPECT_EQ(many.sizeHint().height(), 20);
  // Too large for 32 bits, so the count must be held in 64 and written out unshortened.
  CountBadge huge(123456789012LL);
  EXPECT_EQ(huge.text(), "123456789012");
}

// Three rows of 40 that note the row tapped.
class NotedRows : public TapRows {
 public:
  // Sized by hand to exactly its three rows, as no layout does it here.
  NotedRows() : TapRows(40, false, nullptr) { resize(200, 3 * 40); }
  std::vector<int> tapped;

 protected:
  int rowCount() const override { return 3; }
  void tapRow(int index) override { tapped.push_back(index); }
};

TEST(TapRows, AClickTapsTheRowUnderItAndOnlyInsideTheList) {
  // The row is the height divided by 40: 85 gives row 2, as does 119, the last pixel. The points
  // outside matter because whole-number division rounds towards zero: -5 / 40 is 0 and would tap
  // the first row without a check, while 125 / 40 is 3, past the last one.
  const struct {
    QPoint at;
    Qt::MouseButton button;
    std::vector<int> tapped;
  } cases[] = {
      {{10, 5}, Qt::LeftButton, {0}},
      {{10, 85}, Qt::LeftButton, {2}},
      {{10, 119}, Qt::LeftButton, {2}},
      {{10, 40}, Qt::RightButton, {}},
      {{10, -5}, Qt::LeftButton, {}},   // let go just above the list
      {{10, 125}, Qt::LeftButton, {}},  // below the last row
      {{-3, 5}, Qt::LeftButton, {}},
  };
  for (const auto& c : cases) {
    NotedRows rows;
    // A bare release with no press before it, sent straight to the widget so that it can also
    // carry a point outside, as happens when the button is let go after a drag.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c.at), rows.mapToGlobal(QPointF(c.at)), c.button,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&rows, &release);
    EXPECT_EQ(rows.tapped, c.tapped) << c.at.x() << "," << c.at.y();
  }
}

TEST(TextFields, LimitsCountCharactersAndCutOnlyBetweenWholeOnes) {
  const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");  // thumbs up with a skin tone: 2 code points
  QLineEdit line;
  limitField(&line, 3);
  // Four code points against a limit of three. Cutting after the third would part the thumb from
  // its skin tone, so the whole character is dropped.
  line.setText(QStringLiteral("ab") + thumb);
  EXPECT_EQ(line.text(), QStringLiteral("ab"));
  line.insert(QStringLiteral("\U0001F600"));  // one code point, two units: it fits
  EXPECT_EQ(line.text(), QStringLiteral("ab\U0001F600"));
  line.insert(QStringLiteral("x"));
  EXPECT_EQ(line.text(), QStringLiteral("ab\U0001F600"));

  QPlainTextEdit box;
  limitField(&box, 4);
  QString seen;
  // Connected after limitField, and Qt runs direct handlers in the order of connection, so the cut
  // is made first.
  QObject::connect(&box, &QPlainTextEdit::textChanged, &box, [&] { seen = box.toPlainText(); });
  // The "e" is the fourth code point and its accent the fifth. They go together, because a cut at
  // four would leave the letter bare.
  box.setPlainText(QStringLiteral("cafe\u0301 au lait"));
  EXPECT_EQ(box.toPlainText(), QStringLiteral("caf"));
  EXPECT_EQ(seen, QStringLiteral("caf"));  // later handlers see only the cut text
  box.setPlainText(QStringLiteral("ab"));
  QTextCursor cursor = box.textCursor();
  cursor.setPosition(1);
  box.setTextCursor(cursor);
  // The result would be "a", three emoji and "b", five in all. The cut is made at the end of the
  // text, so "b" goes and the paste stays whole.
  box.insertPlainText(QStringLiteral("\U0001F600\U0001F600\U0001F600"));  // a paste in the middle
  EXPECT_EQ(box.toPlainText(), QStringLiteral("a\U0001F600\U0001F600\U0001F600"));
}

TEST(Layouts, ClearingHidesAndUnparentsEveryWidgetAtOnceAndDeletesThemLater) {
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  QPointer<QWidget> top = new QWidget(&page);
  column->addWidget(top);
  // Spacings and stretches are items without a widget, and the rows below nest two layouts deep;
  // clearing has to cope with both. The widgets are children of the page and not of the layouts,
  // so each must be unparented for itself.
  column->addSpacing(8);
  auto* row = new QHBoxLayout;
  column->addLayout(row);
  QPointer<QWidget> inner = new QWidget(&page);
  row->addWidget(inner);
  auto* deeper = new QVBoxLayout;
  row->addLayout(deeper);
  QPointer<QWidget> deepest = new QWidget(&page);
  deeper->addWidget(deepest);
  column->addStretch();
  page.show();

  clearLayout(column);
  EXPECT_EQ(column->count(), 0);
  // The cleared layout is still the page's own; only its contents went.
  EXPECT_EQ(page.layout(), column);
  for (QWidget* gone : {top.data(), inner.data(), deepest.data()}) {
    ASSERT_NE(gone, nullptr);  // still there until the loop is free
    EXPECT_TRUE(gone->isHidden());
    EXPECT_EQ(gone->parentWidget(), nullptr);
  }
  EXPECT_TRUE(page.findChildren<QWidget*>().isEmpty());
  // deleteLater() waits for an event loop, and none runs here, so the deletes are delivered by
  // hand. A QPointer turns null once its widget is deleted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(top.isNull());
  EXPECT_TRUE(inner.isNull());
  EXPECT_TRUE(deepest.isNull());

  // The layout stays usable.
  QPointer<QWidget> fresh = new QWidget(&page);
  column->addWidget(fresh);
  EXPECT_EQ(column->count(), 1);
  EXPECT_EQ(column->itemAt(0)->widget(), fresh.data());
}

TEST(Layouts, DroppingDeletesTheLayoutSoANewOneCanBeSet) {
  QWidget page;
  dropLayout(&page);  // none yet: nothing to do
  EXPECT_EQ(page.layout(), nullptr);
  auto* column = new QVBoxLayout(&page);
  QPointer<QWidget> old = new QWidget(&page);
  column->addWidget(old);
  dropLayout(&page);
  EXPECT_EQ(page.layout(), nullptr);
  ASSERT_FALSE(old.isNull());
  EXPECT_EQ(old->parentWidget(), nullptr);
  // A widget takes a new layout only when it has none, so this shows that the old one was deleted
  // at once, while the old widget still waits for its deferred delete.
  auto* next = new QHBoxLayout(&page);
  EXPECT_EQ(page.layout(), next);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
}

}  // namespace
}  // namespace zv
