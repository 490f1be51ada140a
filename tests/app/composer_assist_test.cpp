// The composer's mention list and link bar against the fake server, and the link preview card.
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "account/account_store.h"
#include "base/async.h"
#include "chat_fixture.h"
#include "chat/drafts.h"
#include "base/lang.h"
#include "base/local_settings.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "ui/kit/controls.h"
#include "ui/thread/cards/link_preview_card.h"
#include "ui/thread/composer.h"
#include "ui/thread/composer_assist.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"

namespace zv {
namespace {

using dev::Control;
using test::wait;

// A candidate without an id gives an empty string instead of being skipped, so the result keeps
// the list's length and order.
QStringList candidateIds(const std::vector<Json>& candidates) {
  QStringList out;
  for (const Json& candidate : candidates) out << valueText(candidate, "id").value_or(QString());
  return out;
}

// A one-colour square encoded to JPEG in memory and wrapped as a data link, so the tests need no
// image file.
QString jpegDataLink(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(QColor(0x7C, 0x3A, 0xED));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 70);
  return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The query is the text between the "@" and the cursor, in lower case, and "at" is the index of
// the "@". A cursor of -1 or one past the end (99) counts as the end of the text. In "Habari
// @Baraka rafiki" with the cursor at 11, "Bar" lies between index 7 and the cursor, so the query
// is "bar". An "@" inside a word, a space after the word or more than 30 characters give no query.
TEST(MentionRules, QueryAtTheCursor) {
  struct Case {
    QString text;
    int cursor;
    std::optional<QString> query;
    int at;
  };
  const std::vector<Case> cases = {
      {"@", -1, "", 0},
      {"Habari @BaR", -1, "bar", 7},
      {"Habari @Baraka rafiki", 11, "bar", 7},
      {"line\n@ne", 99, "ne", 5},
      {"mail@a", -1, std::nullopt, 0},
      {"@ab@c", -1, std::nullopt, 0},
      {"@ab c", -1, std::nullopt, 0},
      {"@" + QString(30, 'a'), -1, QString(30, 'a'), 0},
      {"@" + QString(31, 'a'), -1, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto found = mentionQuery(c.text, c.cursor);
    // Must stop the test on a mismatch: the checks below read both optionals, which is undefined
    // when one is empty.
    ASSERT_EQ(found.has_value(), c.query.has_value()) << c.text.toStdString();
    if (!found) continue;
    EXPECT_EQ(found->query, *c.query) << c.text.toStdString();
    EXPECT_EQ(found->at, c.at) << c.text.toStdString();
  }
  // The whole word goes, not just the part before the cursor, so "XYZ" disappears too. The mention
  // brings its own space and the old one stays, hence two spaces. The cursor lands after the new
  // space: 7 + "@Baraka" (7) + 1 = 15.
  const auto [text, cursor] = textWithMention("Habari @barXYZ rafiki", 11, {"bar", 7}, "Baraka");
  EXPECT_EQ(text, "Habari @Baraka  rafiki");
  EXPECT_EQ(cursor, 15);
}

// The ids come in the order of the picks and not of the text, except that "all" goes last: Neema
// stands first in the first text, yet u2 leads. A pick counts only while its "@name" is in the
// text, and "@wote" in any case means everyone. The last argument tells a group from a direct
// chat; with false even a picked "@Baraka" gives nothing.
TEST(MentionRules, SentMentionsFollowTheText) {
  const std::vector<std::pair<QString, QString>> picked = {{"u2", "Baraka"}, {"all", "all"}, {"u3", "Neema"}};
  EXPECT_EQ(sentMentions(picked, "@Neema na @Baraka njooni", true), (QStringList{"u2", "u3"}));
  EXPECT_EQ(sentMentions(picked, "@Baraka na @WOTE", true), (QStringList{"u2", "all"}));
  EXPECT_EQ(sentMentions(picked, "Baraka na Neema", true), QStringList());
  EXPECT_EQ(sentMentions({}, "@all", true), QStringList{"all"});
  EXPECT_EQ(sentMentions(picked, "@Baraka @all", false), QStringList());
}

// Amina's thread panes against the fake server, one pane at a time. The vault storage, drafts,
// account stores, language and preview setting are shared by the whole process, so SetUp puts them
// in a known state and TearDown puts them back for the tests that follow.
class ComposerAssistTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    // The storage goes in before the drafts and account stores are reset, and TearDown takes it
    // out after they are reset again, so both resets run with it in place.
    Vault::setStorage(storage_);
    resetDraftsForTest();
    clearAccountStores();
    linkPreviewsOn().setValue(true);
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    // Six more members, so that the list has more than it shows.
    server_.withWorld([&](dev::World& world) {
      dev::Conversation& group = dev::chatsOf(world).conversations.at(group_.toStdString());
      for (const char* name : {"Daudi Mushi", "Esther", "Fatuma", "Gabrieli", "Halima", "Imani"}) {
        // The member count grows with each push, so every new user gets a different number. Users
        // are made on the server's side and need no client of their own.
        const dev::User& user = world.addUser("+25575" + std::to_string(group.members.size()), name, "pw");
        dev::ChatMember member;
        member.userId = user.id;
        group.members.push_back(member);
      }
    });
    // Loaded after the chats and the extra members are in the server's world, so that both cores
    // start from the full group.
    wait(amina().core->load());
    wait(baraka().core->load());
  }

  // The pane goes first, while the core and thread it was given still exist; the base fixture is
  // torn down last for the same reason.
  void TearDown() override {
    pane_.reset();
    resetDraftsForTest();
    clearAccountStores();
    linkPreviewsOn().setValue(true);
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // Shows a new pane for the chat and gives its composer. The assignment destroys the pane of the
  // previous call, so a Composer reference from that call dangles afterwards. The pane is really
  // shown because isVisible() is false for a child of a hidden window.
  Composer& open(const QString& chatId) {
    pane_ = std::make_unique<ThreadPane>(amina().core, amina().core->thread(chatId), &changes_, nullptr, nullptr, nullptr);
    pane_->resize(1000, 700);
    pane_->show();
    return *pane_->composer();
  }

  // Sends real key events, so the composer goes through each text on the way, where setText gives
  // it the final text in one step. The keys land at the field's cursor.
  static void type(Composer& composer, const QString& text) {
    composer.field()->setFocus();
    QTest::keyClicks(composer.field(), text);
  }

  // textCursor() gives a copy, so moving it has no effect on the field until it is set back.
  static void setCursor(Composer& composer, int at) {
    QTextCursor cursor = composer.field()->textCursor();
    cursor.setPosition(at);
    composer.field()->setTextCursor(cursor);
  }

  // Starts the send without awaiting it and runs the event loop until the composer is no longer
  // busy. False means it was still busy after ten seconds. True does not say that the server took
  // the message, so the tests look at last() afterwards.
  bool sendAndSettle(Composer& composer) {
    launch(composer._send());
    return test::waitUntil([&] { return !composer.busy(); }, std::chrono::seconds(10));
  }

  // The thread must hold at least one message. The reference points into the thread's own list, so
  // use it before the next send.
  const ChatMessage& last(const QString& chatId) { return amina().core->thread(chatId)->messages.back(); }
  // Counts what reached the server, so a preview answered from the cache does not raise it.
  int previewRequests() const { return server_.count("api", "link_preview"); }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  BoolNotifier changes_{false};
  // Declared after changes_, whose address the pane is given: members are destroyed in reverse
  // order, so the pane would still go first.
  std::unique_ptr<ThreadPane> pane_;
  QString direct_, group_;
};

TEST_F(ComposerAssistTest, AnAtInAGroupOffersEveryoneAndSixMembers) {
  Composer& composer = open(group_);
  type(composer, "@");
  const QStringList offered = candidateIds(composer.mentionBox()->candidates());
  // The group has nine members, so eight besides Amina; the list stops at six of them and puts the
  // everyone row on top: 1 + 6 = 7.
  ASSERT_EQ(offered.size(), 7);
  EXPECT_EQ(offered.front(), "all");
  EXPECT_FALSE(offered.contains(amina().id));  // never me
  // Members follow in the group's own order, with the two from the fixture before the six added
  // later.
  EXPECT_EQ(offered.mid(1, 2), (QStringList{baraka().id, neema().id}));
  EXPECT_TRUE(composer.mentionBox()->isVisible());
  EXPECT_LE(composer.mentionBox()->height(), 230);

  // Each keystroke narrows it: any word of a name, any case; "k" also finds "kila".
  type(composer, "m");
  // Only the start of a word counts: Neema, Fatuma, Halima and Imani all have an "m" inside and
  // are not offered. The everyone row is filtered in the same way and drops out too.
  EXPECT_EQ(candidateIds(composer.mentionBox()->candidates()).size(), 1);  // Daudi Mushi
  EXPECT_EQ(valueText(composer.mentionBox()->candidates().front(), "name"), "Daudi Mushi");
  composer.setText("@K");
  EXPECT_EQ(candidateIds(composer.mentionBox()->candidates()), QStringList{"all"});
  // A space, an "@" right after a letter, or a direct chat: no list.
  composer.setText("@Baraka ");
  EXPECT_TRUE(composer.mentionBox()->candidates().empty());
  EXPECT_FALSE(composer.mentionBox()->isVisible());
  composer.setText("mail@");
  EXPECT_TRUE(composer.mentionBox()->candidates().empty());
  // The group's pane is destroyed here, so the first composer must not be used below this point.
  Composer& direct = open(direct_);
  type(direct, "@");
  EXPECT_TRUE(direct.mentionBox()->candidates().empty());
}

TEST_F(ComposerAssistTest, APickReplacesTheWholeWordAndIsSentWhileInTheText) {
  Composer& composer = open(group_);
  composer.setText("Habari @barXYZ rafiki");
  // Right after "@bar", so the query is "bar" while "XYZ" is still part of the word that a pick
  // replaces.
  setCursor(composer, 11);
  ASSERT_EQ(candidateIds(composer.mentionBox()->candidates()), QStringList{baraka().id});
  QTest::mouseClick(composer.mentionBox()->row(0), Qt::LeftButton);
  // The click's effect is waited for, since the text need not have changed by the time mouseClick
  // returns.
  ASSERT_TRUE(test::waitUntil([&] { return composer.text() == "Habari @Baraka  rafiki"; }, std::chrono::seconds(5)));
  EXPECT_EQ(composer.field()->textCursor().position(), 15);
  EXPECT_TRUE(composer.mentionBox()->candidates().empty());

  // Neema picked, then her mention deleted: she is not sent. The everyone row is sent as "all", last.
  setCursor(composer, int(composer.text().size()));
  type(composer, " @ne");
  // Called directly, without a click on the row. The pick leaves a space behind the name, so the
  // "@" typed further down starts a new word instead of following a letter, which would open no
  // list.
  composer._pickMention(composer.mentionBox()->candidates().front());
  composer.setText(composer.text().replace("@Neema", "Neema"));
  setCursor(composer, int(composer.text().size()));
  type(composer, "@");
  composer._pickMention(composer.mentionBox()->candidates().front());
  EXPECT_TRUE(composer.text().endsWith("@all "));
  ASSERT_TRUE(sendAndSettle(composer));
  const Json* sent = member(last(group_).data, "mn");
  ASSERT_TRUE(sent);
  // Baraka is still in the text, Neema lost her "@", and the everyone row stands last.
  EXPECT_EQ(*sent, Json::array({baraka().id.toStdString(), "all"}));
  // The picks belong to one message; left in place, they could mention people in the next one.
  EXPECT_TRUE(composer.pickedMentions().empty());
  // Takes the send to be the newest request the server saw. Without exceptions a body that is not
  // JSON gives a discarded value.
  const dev::Json request = dev::Json::parse(server_.requests().back().body, nullptr, false);
  EXPECT_EQ(request.value("mentions", dev::Json()), dev::Json::array({baraka().id.toStdString(), "all"}));

  // "@all" typed by hand in a group adds "all"; in a direct chat nothing goes.
  composer.setText("Njooni @wote.");
  ASSERT_TRUE(sendAndSettle(composer));
  // Nothing was picked for this message: the word in the text is enough, and the full stop after
  // it does not get in the way.
  EXPECT_EQ(*member(last(group_).data, "mn"), Json::array({"all"}));
  Composer& direct = open(direct_);
  direct.setText("@all njoo");
  ASSERT_TRUE(sendAndSettle(direct));
  EXPECT_FALSE(member(last(direct_).data, "mn"));
}

TEST_F(ComposerAssistTest, ALinkTypedAndDeletedWithinTheWaitIsNeverFetched) {
  Composer& composer = open(direct_);
  type(composer, "tazama https://habari.tz/leo");
  EXPECT_TRUE(composer.previewTimer()->isActive());
  composer.setText(QString());
  EXPECT_FALSE(composer.previewTimer()->isActive());
  // Goes 250 ms past the full wait, so a timer left running would have fired and its request would
  // have been counted.
  QTest::qWait(kPreviewWaitMs + 250);
  EXPECT_EQ(previewRequests(), 0);
  EXPECT_FALSE(composer.linkBar()->isVisible());
}

TEST_F(ComposerAssistTest, APreviewIsShownCachedAndSentOnlyWhenAllowed) {
  Composer& composer = open(direct_);
  type(composer, "Soma www.habari.tz/leo.");
  // Covers both the wait after the last key and the fetch itself.
  ASSERT_TRUE(test::waitUntil([&] { return composer.shownPreview().has_value(); }, std::chrono::seconds(10)));
  EXPECT_EQ(composer.previewLink(), "https://www.habari.tz/leo");
  ASSERT_NE(composer.linkBar()->card(), nullptr);
  EXPECT_EQ(composer.linkBar()->card()->laid().host, "habari.tz");
  ASSERT_TRUE(sendAndSettle(composer));
  const Json* lp = member(last(direct_).data, "lp");
  ASSERT_TRUE(lp && lp->is_object());
  EXPECT_EQ(valueText(*lp, "url"), "https://www.habari.tz/leo");
  EXPECT_FALSE(composer.linkBar()->isVisible());

  // The same link again comes from the run's cache, at once.
  composer.setText("tena www.habari.tz/leo");
  // No event loop runs between setText and this check, so the preview must come straight from the
  // cache; the request count stays at 1.
  EXPECT_TRUE(composer.shownPreview().has_value());
  EXPECT_EQ(previewRequests(), 1);

  // Closed by the user: no preview goes with the message.
  composer._dismissPreview();
  EXPECT_FALSE(composer.linkBar()->isVisible());
  // The dismissal is tied to the link and not to the text: other words around the same link do not
  // bring the bar back.
  composer.setText("tena tena www.habari.tz/leo");
  EXPECT_FALSE(composer.linkBar()->isVisible());
  ASSERT_TRUE(sendAndSettle(composer));
  EXPECT_FALSE(member(last(direct_).data, "lp"));

  // With the setting off: no bar, no preview.
  linkPreviewsOn().setValue(false);
  // The preview is in the cache by now, so it is the setting alone that keeps the bar away.
  composer.setText("zima www.habari.tz/leo");
  EXPECT_FALSE(composer.linkBar()->isVisible());
  ASSERT_TRUE(sendAndSettle(composer));
  EXPECT_FALSE(member(last(direct_).data, "lp"));
  linkPreviewsOn().setValue(true);

  // Sent while the preview is still being fetched: no preview.
  server_.control("api", "link_preview", Control::delayed(std::chrono::milliseconds(1500), 1));
  composer.setText("mpya https://mpya.tz/x");
  ASSERT_TRUE(test::waitUntil([&] { return composer.previewLoading(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(sendAndSettle(composer));
  // The send does not wait for the preview; the message goes out with its link as plain text.
  EXPECT_FALSE(member(last(direct_).data, "lp"));
}

TEST_F(ComposerAssistTest, ClosingTheLoadingLineKeepsTheBarHidden) {
  server_.control("api", "link_preview", Control::delayed(std::chrono::milliseconds(600), 1));
  Composer& composer = open(direct_);
  type(composer, "https://polepole.tz/a");
  ASSERT_TRUE(test::waitUntil([&] { return composer.linkBar()->loading(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(composer.linkBar()->isVisible());
  EXPECT_EQ(composer.linkBar()->loadingText(), "Getting the preview...");
  QTest::mouseClick(composer.linkBar()->loadingClose(), Qt::LeftButton);
  EXPECT_FALSE(composer.linkBar()->isVisible());
  // Closing the line hides the bar but does not stop the fetch: its answer still ends up in the
  // cache.
  ASSERT_TRUE(test::waitUntil([] { return linkPreviewCache().contains("https://polepole.tz/a"); },
                              std::chrono::seconds(10)));
  // Lets whatever is queued behind the answer run first, so that the checks below would catch a
  // bar that came back late.
  QCoreApplication::processEvents();
  EXPECT_FALSE(composer.linkBar()->isVisible());
  EXPECT_FALSE(composer.shownPreview().has_value());
  EXPECT_EQ(composer.dismissedLink(), "https://polepole.tz/a");
  // Another link in its place gets its own preview.
  composer.setText("https://nyingine.tz");
  // The dismissed link is compared with the one now in the text, so a different link starts
  // afresh.
  ASSERT_TRUE(test::waitUntil([&] { return composer.shownPreview().has_value(); }, std::chrono::seconds(10)));
}

// The fetch belonged to a pane that closed: the pane of another chat waiting for the same link still
// gets the preview, and its loading line goes.
TEST_F(ComposerAssistTest, APreviewFetchedForAClosedPaneReachesTheNextOne) {
  server_.control("api", "link_preview", Control::delayed(std::chrono::seconds(30), 1));  // until cleared
  Composer& first = open(direct_);
  type(first, "https://mbali.tz/habari");
  ASSERT_TRUE(test::waitUntil([&] { return first.previewLoading(); }, std::chrono::seconds(5)));
  // From here on the first composer is gone and its reference must not be used.
  Composer& next = open(group_);  // the first pane closes while its fetch runs
  type(next, "https://mbali.tz/habari");
  ASSERT_TRUE(test::waitUntil([&] { return next.previewLoading(); }, std::chrono::seconds(5)));
  server_.clearControls();
  ASSERT_TRUE(test::waitUntil([&] { return !next.previewLoading(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(next.shownPreview().has_value());
  EXPECT_FALSE(next.linkBar()->loading());
  // The second pane joined the fetch already running instead of asking again.
  EXPECT_EQ(previewRequests(), 1);
}

TEST_F(ComposerAssistTest, AFailedFetchMeansNoPreviewForTheRun) {
  server_.control("api", "link_preview", Control::answer(500, R"({"success":false,"error":"x"})", 1));
  Composer& composer = open(direct_);
  type(composer, "https://hitilafu.tz");
  // A failure is cached as well, so the entry alone does not mean there is a preview to show.
  ASSERT_TRUE(test::waitUntil([] { return linkPreviewCache().contains("https://hitilafu.tz"); },
                              std::chrono::seconds(10)));
  EXPECT_FALSE(composer.linkBar()->isVisible());
  composer.setText(QString());
  type(composer, "tena https://hitilafu.tz");
  // Past the preview wait, so a second request would have been sent by now if the cached failure
  // did not hold it back.
  QTest::qWait(kPreviewWaitMs + 150);
  EXPECT_EQ(previewRequests(), 1);
  EXPECT_FALSE(composer.linkBar()->isVisible());
  // While a message is edited, no bar either.
  composer.setText(QString());
  type(composer, "hariri");
  // Sent so that there is a message of one's own to edit. The link in the edit is new to the
  // cache, so the idle timer comes from the editing and not from an earlier answer.
  ASSERT_TRUE(sendAndSettle(composer));
  composer.startEdit(last(direct_));
  composer.setText("hariri https://nyingine.tz");
  EXPECT_FALSE(composer.previewTimer()->isActive());
  EXPECT_FALSE(composer.linkBar()->isVisible());
}

TEST(LinkPreviewCardTest, LayoutAndActions) {
  appLanguage().setValue("en");
  // Only a host: the host line alone beside the square.
  const PreviewCardText hostOnly = layPreviewCard(Json{{"host", "a.tz"}}, 260);
  EXPECT_TRUE(hostOnly.title.isEmpty());
  EXPECT_TRUE(hostOnly.description.isEmpty());
  EXPECT_EQ(hostOnly.host, "a.tz");
  // One line of text is lower than the square, so the square sets the height.
  EXPECT_EQ(hostOnly.height, PreviewCardText::kThumb);
  // A long title is cut after two lines; the description still shows.
  const PreviewCardText wordy = layPreviewCard(
      Json{{"host", "a.tz"}, {"title", QString("neno ").repeated(60).toStdString()}, {"description", "Maelezo"}}, 260);
  // The title is a list of laid-out lines. Sixty words of five characters are far wider than two
  // lines of a 260 card, so the second line ends in an ellipsis.
  ASSERT_EQ(wordy.title.size(), 2);
  EXPECT_TRUE(wordy.title.back().endsWith(QChar(0x2026)));
  EXPECT_EQ(wordy.description, QStringList{"Maelezo"});

  // In the composer the cross closes, a tap elsewhere does nothing.
  int taps = 0, closes = 0;
  LinkPreviewCard composerCard(Json{{"host", "a.tz"}, {"title", "T"}}, false, nullptr, [&] { ++closes; });
  composerCard.resize(300, composerCard.heightForWidth(300));
  composerCard.show();
  // Lands on the card beside the cross. The count of 1 after both clicks shows that only the cross
  // closed it.
  QTest::mouseClick(&composerCard, Qt::LeftButton, {}, QPoint(100, 20));
  ASSERT_NE(composerCard.closeButton(), nullptr);
  EXPECT_EQ(composerCard.closeButton()->toolTip(), "No preview");
  QTest::mouseClick(composerCard.closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  LinkPreviewCard bubbleCard(Json{{"host", "a.tz"}}, true, [&] { ++taps; }, nullptr);
  bubbleCard.resize(260, 56);
  bubbleCard.show();
  // Without a close action there is no cross, and the whole card takes the tap.
  EXPECT_EQ(bubbleCard.closeButton(), nullptr);
  QTest::mouseClick(&bubbleCard, Qt::LeftButton, {}, QPoint(100, 20));
  EXPECT_EQ(taps, 1);
  appLanguage().setValue("sw");
}

// thumb() gives a null picture while decoding and also after a failure, so the test polls for the
// good one and asks failed() about the others. The store is one for the process and is cleared at
// both ends, so no picture leaks from or into another test.
TEST(LinkPreviewCardTest, ThumbnailsDecodeOffTheUiThreadAndABadOneStaysEmpty) {
  PreviewThumbs& thumbs = PreviewThumbs::instance();
  thumbs.clear();
  const QString good = jpegDataLink(80);
  // Three ways to fail: text that is not base64, base64 that holds no picture, and no data at all.
  const std::vector<QString> bad = {"data:image/jpeg;base64,!!!not base64", "data:image/jpeg;base64,AAAA",
                                    "data:image/jpeg;base64,"};
  EXPECT_TRUE(thumbs.thumb(good, 56).isNull());  // decoding
  for (const QString& image : bad) EXPECT_TRUE(thumbs.thumb(image, 56).isNull());
  ASSERT_TRUE(test::waitUntil([&] { return !thumbs.thumb(good, 56).isNull(); }, std::chrono::seconds(10)));
  // The 80-pixel source comes back scaled to the side asked for.
  EXPECT_EQ(thumbs.thumb(good, 56).size(), QSize(56, 56));
  ASSERT_TRUE(test::waitUntil([&] {
    for (const QString& image : bad)
      if (!thumbs.failed(image)) return false;
    return true;
  }, std::chrono::seconds(10)));
  for (const QString& image : bad) EXPECT_TRUE(thumbs.thumb(image, 56).isNull());
  // The card paints with either, the bad one leaving its square empty.
  for (const QString& image : {good, bad.front()}) {
    LinkPreviewCard card(Json{{"host", "a.tz"}, {"image", image.toStdString()}}, false, nullptr, nullptr);
    card.resize(260, 56);
    // grab() paints the card off screen, which runs its paint code without showing a window.
    EXPECT_FALSE(card.grab().isNull());
  }
  thumbs.clear();
}

}  // namespace
}  // namespace zv
