// Conversations and messages: the getters over the record, names, side tables, games and summaries.
#include <gtest/gtest.h>

#include "base/lang.h"
#include "chat/previews.h"
#include "chat_core/models.h"
#include "chat_core/snippet.h"
#include "qt_print.h"
#include "base/text_cut.h"

namespace zv {
namespace {

// Checks what a ChatThread and a ChatMessage answer, each built straight from literals, with no
// server or database behind them. A JSON text goes through threadOf into a thread, tests then fill
// the tables kept beside the record (reactions, votes, moves) by hand, and the getters combine the
// two. Many tests are tables of cases run through one loop, so a new rule is usually a new row.
// The app language is the one piece of state set here that outlives a test, and the test that
// changes it sets it to Swahili at its end.
ChatThread threadOf(const char* record) { return ChatThread(Json::parse(record)); }

// A direct chat takes its name from the "other" object: a non-empty saved name wins, then the
// person's own name. "Deleted account" stands only where there is no such object, as when "other"
// is absent or the bare text "u2". An object without a name gives an empty name instead, and a
// group uses its title even when "other" is present.
TEST(ThreadNames, DirectChatsNameTheOtherPerson) {
  struct Case {
    const char* record;
    QString name, savedName;
    bool official;
    std::optional<QString> avatar;
  };
  // The record with "official":1 expects false, because only the JSON value true makes a person
  // official.
  const std::vector<Case> cases = {
      {R"({"id":"c1","type":"direct"})", "Deleted account", "", false, std::nullopt},
      {R"({"id":"c1","type":"direct","other":"u2"})", "Deleted account", "", false, std::nullopt},
      {R"({"id":"c1","type":"direct","other":{"name":"Neema","saved_name":"Dada","official":true,
          "avatar_url":"https://x.tz/a.jpg"}})",
       "Dada", "Dada", true, "https://x.tz/a.jpg"},
      {R"({"id":"c1","type":"direct","other":{"name":"Neema","saved_name":"","official":1}})", "Neema", "", false,
       std::nullopt},
      {R"({"id":"c1","type":"direct","other":{"saved_name":null}})", "", "", false, std::nullopt},
      {R"({"id":"c1","type":"group","title":"Familia","other":{"name":"Neema"}})", "Familia", "", false,
       std::nullopt},
      {R"({"id":"c1","type":"channel"})", "", "", false, std::nullopt},
  };
  // All rows share the same expectations, so the record is printed on failure to tell which row
  // broke.
  for (const Case& c : cases) {
    const ChatThread thread = threadOf(c.record);
    EXPECT_EQ(thread.name(), c.name) << c.record;
    EXPECT_EQ(thread.savedName(), c.savedName) << c.record;
    EXPECT_EQ(thread.official(), c.official) << c.record;
    EXPECT_EQ(thread.avatarUrl(), c.avatar) << c.record;
  }
}

// The search stops at the first place that knows the user id, not at the first that has a name. So
// u2 is "Dada" from the chat itself although the members call them "Other", and u3's empty saved
// name gives way to "Juma". The numeric id 5 is found as "5", the entry "junk" is passed over, and
// u7, known nowhere, gives an empty name.
TEST(ThreadNames, NameOfLooksAtTheChatThenMembersThenReactors) {
  ChatThread direct = threadOf(R"({"id":"c1","type":"direct","other":{"id":"u2","name":"Neema","saved_name":"Dada"},
      "members":[{"id":"u2","name":"Other"},{"id":"u3","name":"Juma","saved_name":""},"junk",{"id":"u4"},
                 {"id":5,"name":"Tano"}]})");
  // u4 is a member without a name, so the answer is empty and this name must not show. u6 is in no
  // earlier place, so the reactor's name is used.
  direct.reactorNames.insert("u4", "Ignored");
  direct.reactorNames.insert("u6", "Sita");
  const std::vector<std::pair<QString, QString>> cases = {
      {"u2", "Dada"}, {"u3", "Juma"}, {"u4", ""}, {"5", "Tano"}, {"u6", "Sita"}, {"u7", ""}};
  for (const auto& [user, name] : cases) EXPECT_EQ(direct.nameOf(user), name) << user.toStdString();
}

TEST(ThreadGetters, FlagsAreTrueOnlyForTheJsonTrue) {
  const ChatThread yes = threadOf(R"({"e2e":true,"archived":true,"blocked":true,"favorite":true,"pinned":true,
      "marked_unread":true})");
  // Each value here is near to true but is not it: a number, a text, null, false and an array.
  // "marked_unread" is left out, which covers the absent field.
  const ChatThread no = threadOf(R"({"e2e":1,"archived":"true","blocked":null,"favorite":false,"pinned":[true]})");
  // The pairs hold addresses, so the threads are not copied and both go through the same six
  // checks.
  for (const auto& [thread, expected] : {std::pair{&yes, true}, std::pair{&no, false}}) {
    EXPECT_EQ(thread->e2e(), expected);
    EXPECT_EQ(thread->archived(), expected);
    EXPECT_EQ(thread->blocked(), expected);
    EXPECT_EQ(thread->favorite(), expected);
    EXPECT_EQ(thread->pinned(), expected);
    EXPECT_EQ(thread->markedUnread(), expected);
  }
}

// The test is whether a value is present, not whether it is true or a date: false and 0 mute the
// chat too. Only null and an absent field leave it unmuted.
TEST(ThreadGetters, MutedByAnyValueButNull) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {R"({"muted_until":"2030-01-01T00:00:00Z"})", true}, {R"({"muted_until":false})", true},
      {R"({"muted_until":0})", true}, {R"({"muted_until":null})", false}, {R"({})", false}};
  for (const auto& [record, muted] : cases) EXPECT_EQ(threadOf(record).muted(), muted) << record;
}

TEST(ThreadGetters, NumbersAndTextsFallBack) {
  const ChatThread thread = threadOf(R"({"id":"c9","type":"group","key_version":2.0,
      "sort_at":"2024-05-01T10:00:00Z","pinned_message":"m7"})");
  EXPECT_EQ(thread.id(), QStringLiteral("c9"));
  EXPECT_EQ(thread.type(), QStringLiteral("group"));
  // The version may arrive as a JSON floating-point number: 2.0 reads as 2, and 3.9 below loses
  // its fraction and reads as 3 instead of being rounded to 4.
  EXPECT_EQ(thread.keyVersion(), 2);
  EXPECT_EQ(thread.unread(), 0);
  EXPECT_EQ(thread.sortAt(), QStringLiteral("2024-05-01T10:00:00Z"));
  EXPECT_EQ(thread.pinnedMessage(), QStringLiteral("m7"));
  EXPECT_EQ(threadOf(R"({"key_version":3.9,"unread":4})").keyVersion(), 3);
  EXPECT_EQ(threadOf(R"({"key_version":3.9,"unread":4})").unread(), 4);

  // Absent or ill-typed fields give the empty answers.
  const ChatThread odd = threadOf(R"({"id":7,"key_version":"2","members":"all","other":[],"unread":"4",
      "sort_at":5,"pinned_message":9})");
  EXPECT_EQ(odd.id(), QString());
  // A number inside a text is not converted, so "2" gives 0, as "4" does for the unread count.
  EXPECT_EQ(odd.keyVersion(), 0);
  // Callers get an empty array in place of the text "all", so they can loop over the members
  // without checking the type first.
  EXPECT_EQ(odd.members(), Json::array());
  // other() answers with a null pointer when the field is not an object; here it is an array.
  EXPECT_EQ(odd.other(), nullptr);
  EXPECT_EQ(odd.unread(), 0);
  EXPECT_EQ(odd.sortAt(), QString());
  EXPECT_EQ(odd.pinnedMessage(), std::nullopt);
  // 1e300 does not fit an integer, and converting such a value in C++ is undefined, so the getter
  // has to check the range first and fall back to 0.
  EXPECT_EQ(threadOf(R"({"key_version":1e300})").keyVersion(), 0);
  // A record that is not even an object must still answer with an empty name and not throw.
  EXPECT_EQ(threadOf("null").name(), QString());
}

// An owner counts as an admin too. Pinning is open to both people of a direct chat and otherwise
// needs an admin. Posting is closed only to plain members of a channel, and opens to them when
// "only_admins_post" is exactly false: 0, null or no value keeps the channel closed.
TEST(ThreadGetters, RolesDecidePostingAndPinning) {
  struct Case {
    const char* record;
    bool owner, admin, canPost, canPin;
  };
  const std::vector<Case> cases = {
      {R"({"type":"direct"})", false, false, true, true},
      {R"({"type":"group","my_role":"member"})", false, false, true, false},
      {R"({"type":"group","my_role":"admin"})", false, true, true, true},
      {R"({"type":"channel","my_role":"owner"})", true, true, true, true},
      {R"({"type":"channel","my_role":"member"})", false, false, false, false},
      {R"({"type":"channel","my_role":"member","only_admins_post":false})", false, false, true, false},
      {R"({"type":"channel","my_role":"member","only_admins_post":0})", false, false, false, false},
      {R"({"type":"channel","my_role":"member","only_admins_post":null})", false, false, false, false},
  };
  for (const Case& c : cases) {
    const ChatThread thread = threadOf(c.record);
    EXPECT_EQ(thread.isOwner(), c.owner) << c.record;
    EXPECT_EQ(thread.isAdmin(), c.admin) << c.record;
    EXPECT_EQ(thread.canPost(), c.canPost) << c.record;
    EXPECT_EQ(thread.canPin(), c.canPin) << c.record;
  }
}

// A chat that is not encrypted needs no key, so it answers true. An encrypted one needs a
// "wrapped_key" that is present and not null; the text "{}" is enough, so this answer does not
// tell whether the key can be opened.
TEST(ThreadGetters, HasKeyUnlessEncryptedWithoutMyCopy) {
  const std::vector<std::pair<const char*, bool>> cases = {{R"({"e2e":true,"wrapped_key":"{}"})", true},
                                                           {R"({"e2e":true})", false},
                                                           {R"({"e2e":true,"wrapped_key":null})", false},
                                                           {R"({"e2e":false})", true},
                                                           {R"({})", true}};
  for (const auto& [record, hasKey] : cases) EXPECT_EQ(threadOf(record).hasKey(), hasKey) << record;
}

// setData replaces the record, and the getters answer from the new one at once. The messages are
// held beside the record, so they must survive the change: a refresh of the chat's details must
// not empty the open conversation.
TEST(ThreadGetters, ANewRecordChangesEveryAnswer) {
  ChatThread thread = threadOf(R"({"id":"c1","type":"group","title":"Zamani"})");
  thread.messages.push_back(ChatMessage{.id = "m1"});
  thread.setData(Json::parse(R"({"id":"c1","type":"group","title":"Sasa","pinned":true})"));
  EXPECT_EQ(thread.name(), QStringLiteral("Sasa"));
  EXPECT_TRUE(thread.pinned());
  EXPECT_EQ(thread.messages.size(), 1u);
  EXPECT_EQ(thread.viewsAt.toSecsSinceEpoch(), 0);
}

TEST(Reactions, CountsAndReactorsSkipWithdrawals) {
  ChatThread thread = threadOf(R"({"id":"c1","type":"group"})");
  const std::vector<std::pair<QString, QString>> reactions = {
      {"u1", "😂"}, {"me", "👍"}, {"u2", "👍"}, {"u3", "❤"}, {"u4", "😂"}, {"u5", "🙏"}};
  for (const auto& [user, emoji] : reactions) thread.reactions["m1"].set(user, emoji);
  thread.reactions["m1"].set("u5", "");     // withdrawn
  thread.reactions["m1"].set("u1", "❤");   // changed: keeps u1's place

  // After the changes ❤ has u1 and u3, 👍 has me and u2, and 😂 has only u4, which gives 2, 2 and 1.
  // The largest counts come first, and the order of the two equal ones is part of what is
  // expected. The "mine" flag is set only on 👍, the emoji chosen by the user passed in.
  const std::vector<ReactionCount> counts = thread.reactionsOn("m1", "me");
  std::vector<std::tuple<QString, int, bool>> seen;
  for (const ReactionCount& c : counts) seen.emplace_back(c.emoji, c.count, c.mine);
  const std::vector<std::tuple<QString, int, bool>> expected = {{"❤", 2, false}, {"👍", 2, true}, {"😂", 1, false}};
  EXPECT_EQ(seen, expected);

  const std::vector<Reactor> reactors = thread.reactorsOn("m1", "me");
  // Six people reacted and u5 withdrew, which leaves five. The assert stops the test here on
  // another size, since the lines below index into the list.
  ASSERT_EQ(reactors.size(), 5u);
  EXPECT_EQ(reactors[0].userId, QStringLiteral("me"));
  // My own reaction leads whatever its emoji, and only the others are sorted by emoji. The loop
  // therefore starts by comparing places 1 and 2 and leaves place 0 out.
  for (std::size_t i = 2; i < reactors.size(); ++i) EXPECT_LE(reactors[i - 1].emoji.compare(reactors[i].emoji), 0);

  EXPECT_TRUE(thread.reactionsOn("m2", "me").empty());
  EXPECT_TRUE(thread.reactorsOn("m2", "me").empty());
}

TEST(Polls, CountsOnlyOptionsThatExistAndVotersWithChoices) {
  ChatThread thread = threadOf(R"({"id":"c1","type":"group"})");
  ChatMessage poll{.id = "p1", .kind = "poll", .data = Json::parse(R"({"q":"Lini?","o":["A","B","C"],"m":true})")};
  thread.votes["p1"].insert("me", {0, 2});
  thread.votes["p1"].insert("u1", {7});     // out of range: no count, still a voter
  thread.votes["p1"].insert("u2", {});      // withdrawn
  thread.votes["p1"].insert("u3", {2, -1});

  // Option A has my vote, B has none, and C has mine and u3's, so the counts are 1, 0 and 2. The
  // choices 7 and -1 match no option and must not be used as an index. The voters are me, u1 and
  // u3; u2's empty choice does not count as a vote.
  const PollState state = thread.pollState(poll, "me");
  EXPECT_EQ(state.counts, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(state.voters, 3);
  EXPECT_EQ(state.mine, (std::vector<int>{0, 2}));

  const PollState other = thread.pollState(poll, "u9");
  EXPECT_TRUE(other.mine.empty());
  // Without the list of options there is nothing to count, even though the votes for p1 are still
  // stored.
  poll.data = Json::object();
  EXPECT_TRUE(thread.pollState(poll, "me").counts.empty());
}

// The values fill the move by position, so their order must follow the order of the fields in
// DraftiCandidate.
DraftiCandidate moveOf(const std::string& sender, int n, std::vector<int> path, bool pending = false) {
  return {sender, n, std::move(path), false, pending};
}

// The kept moves of a game as "sender#n", with "*" for a pending one.
std::vector<std::string> movesIn(const ChatThread& thread, const QString& game) {
  std::vector<std::string> moves;
  // The named copy keeps the moves alive for the whole loop; calling list() on the temporary from
  // value() could leave the loop reading freed memory. value() also gives an empty GameMoves for
  // an unknown game without adding it to the thread.
  const GameMoves kept = thread.moves.value(game);
  for (const DraftiCandidate& move : kept.list())
    moves.push_back(move.senderId + "#" + std::to_string(move.n) + (move.pending ? "*" : ""));
  return moves;
}

using Moves = std::vector<std::string>;

TEST(GameMoves, OneMovePerSenderAndNumber) {
  ChatThread thread = threadOf(R"({"id":"c1","type":"direct"})");
  thread.keepMove("g1", moveOf("me", 0, {42, 35}, true));
  // The same pending move kept twice stays one entry, because sender and number together name a
  // move.
  thread.keepMove("g1", moveOf("me", 0, {42, 35}, true));
  EXPECT_EQ(movesIn(thread, "g1"), Moves{"me#0*"});
  thread.keepMove("g1", moveOf("me", 0, {42, 35}));  // confirmed: clears the pending flag
  EXPECT_EQ(movesIn(thread, "g1"), Moves{"me#0"});
  // A second move with the same sender and number is dropped whole: neither its path nor its
  // pending flag replaces the confirmed one, so the first path 42, 35 remains.
  thread.keepMove("g1", moveOf("me", 0, {40, 33}, true));
  EXPECT_EQ(movesIn(thread, "g1"), Moves{"me#0"});
  EXPECT_EQ(thread.moves["g1"].list().front().path, (std::vector<int>{42, 35}));
}

TEST(GameMoves, StoredMovesFollowTheServersOrderAndMineWaitAfterThem) {
  ChatThread thread = threadOf(R"({"id":"c1","type":"group"})");
  thread.keepMove("g1", moveOf("me", 0, {42, 35}, true));
  thread.keepMove("g1", moveOf("me", 1, {35, 28}, true));
  // The last argument is the server's message id, which sets the order, not the order of arrival.
  // It compares by value: 999 arrives last but goes before 2001, although as text it would come
  // after. My two pending moves have no id yet and wait at the end in the order they were made.
  thread.keepMove("g1", moveOf("u-c", 0, {40, 33}), "2001");
  thread.keepMove("g1", moveOf("u-d", 0, {44, 37}), "3000");
  thread.keepMove("g1", moveOf("u-b", 0, {46, 37}), "999");
  EXPECT_EQ(movesIn(thread, "g1"), (Moves{"u-b#0", "u-c#0", "u-d#0", "me#0*", "me#1*"}));

  // The pending me#0 is not doubled: it gains the id 2002, loses its pending mark and moves
  // between 2001 and 3000. me#1 still waits last.
  thread.keepMove("g1", moveOf("me", 0, {42, 35}), "2002");  // the server's copy of mine takes its place
  EXPECT_EQ(movesIn(thread, "g1"), (Moves{"u-b#0", "u-c#0", "me#0", "u-d#0", "me#1*"}));

  thread.moves["g1"].dropUnstored("me", 1);   // its sending failed
  // u-b's move already has the id 999, so a request to drop it as unstored does nothing.
  thread.moves["g1"].dropUnstored("u-b", 0);  // stored moves stay
  EXPECT_EQ(movesIn(thread, "g1"), (Moves{"u-b#0", "u-c#0", "me#0", "u-d#0"}));
}

TEST(GameMoves, EveryMemberReplaysTheSameGame) {
  // Two members answer the starter's game at once; the server stores u-c's move first.
  ChatMessage game{.id = "g1", .senderId = "u-a", .kind = "game", .data = Json::parse(R"({"g":"drafti"})")};
  ChatThread atB = threadOf(R"({"id":"c1","type":"group"})");
  ChatThread atC = threadOf(R"({"id":"c1","type":"group"})");
  // Each device first holds only its own pending move, so at this point the two would disagree on
  // who answered first.
  atB.keepMove("g1", moveOf("u-b", 0, {42, 35}, true));
  atC.keepMove("g1", moveOf("u-c", 0, {40, 33}, true));
  // Both devices then receive both stored moves. For each of them one is the confirmation of its
  // own pending move, and afterwards the ids alone decide the order.
  for (ChatThread* thread : {&atB, &atC}) {
    thread->keepMove("g1", moveOf("u-c", 0, {40, 33}), "2001");
    thread->keepMove("g1", moveOf("u-b", 0, {42, 35}), "2002");
  }
  const DraftiState b = atB.gameState(game), c = atC.gameState(game);
  // u-c's id 2001 is lower than u-b's 2002, so u-c is the opponent on both devices, even on u-b's
  // own, where u-b's move was shown first.
  EXPECT_EQ(b.opponent, std::optional<std::string>("u-c"));
  EXPECT_EQ(c.opponent, b.opponent);
  EXPECT_EQ(c.board, b.board);
  EXPECT_EQ(b.starter, "u-a");
  EXPECT_EQ(atB.baoState(game).starter, "u-a");
  // A game without kept moves is still replayed, to a state in which no move has been made.
  EXPECT_EQ(atB.gameState(ChatMessage{.id = "none"}).n, 0);
}

// Texts made of digits compare as numbers, so 9 goes before 10 and 007 before 10; other ids
// compare as text. An id is never before itself, which a sort needs from its comparison.
TEST(MessageIds, DecimalIdsCompareByValue) {
  const std::vector<std::tuple<QString, QString, bool>> cases = {
      {"9", "10", true}, {"10", "9", false}, {"007", "10", true}, {"10", "10", false},
      {"01HX", "01HY", true}, {"b", "a", false}};
  for (const auto& [a, b, before] : cases)
    EXPECT_EQ(messageIdBefore(a, b), before) << a.toStdString() << " " << b.toStdString();
}

TEST(Snippet, SummarisesEveryKind) {
  // Durations are in seconds and shown as minutes and two-digit seconds: 75 gives 1:15 and 5 gives
  // 0:05. A voice message without media reads 0:00.
  ChatMedia voice75{.mediaId = "m", .duration = 75}, voice5{.mediaId = "m", .duration = 5};
  ChatMedia doc{.mediaId = "m", .name = "Ripoti.pdf"};
  struct Case {
    ChatMessage message;
    QString snippet;
  };
  // For a file the document's name wins over the caption, and the caption serves only when there
  // is no media. Stickers, live locations and alerts ignore their text. "gif" has no words of its
  // own here, so its text stands alone.
  const std::vector<Case> cases = {
      {{.kind = "image"}, "Photo"},
      {{.kind = "image", .text = "Mlimani"}, "Photo: Mlimani"},
      {{.kind = "voice", .media = voice75}, "Voice message (1:15)"},
      {{.kind = "voice", .media = voice5}, "Voice message (0:05)"},
      {{.kind = "voice"}, "Voice message (0:00)"},
      {{.kind = "video", .text = "Harusi"}, "Video: Harusi"},
      {{.kind = "sticker", .text = "x"}, "Sticker"},
      {{.kind = "file", .text = "caption", .media = doc}, "Document: Ripoti.pdf"},
      {{.kind = "file", .text = "bila"}, "Document: bila"},
      {{.kind = "contact", .data = Json::parse(R"({"name":"Neema"})")}, "Contact: Neema"},
      {{.kind = "contact"}, "Contact: "},
      {{.kind = "poll", .data = Json::parse(R"({"q":"Lini?"})")}, "Poll: Lini?"},
      {{.kind = "game", .data = Json::parse(R"({"g":"bao"})")}, "Bao"},
      {{.kind = "game", .data = Json::parse(R"({"g":"drafti"})")}, "Drafti"},
      {{.kind = "notice", .text = "Kikao"}, "Announcement: Kikao"},
      {{.kind = "location"}, "Location"},
      {{.kind = "location", .text = "Kariakoo"}, "Location: Kariakoo"},
      {{.kind = "live", .text = "x"}, "Live location"},
      {{.kind = "sos", .text = "x"}, "Emergency alert"},
      {{.kind = "text", .text = "Habari"}, "Habari"},
      {{.kind = "gif", .text = "Haha"}, "Haha"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message.snippet(), c.snippet) << c.message.kind.toStdString();
}

// Reply quotes keep English; this device's own screens read the summary in the app language, with the
// same words the chat list shows for the kind.
TEST(Snippet, SwahiliScreensReadTheWordsOfTheChatList) {
  ChatMedia voice75{.mediaId = "m", .duration = 75};
  ChatMedia doc{.mediaId = "m", .name = "Ripoti.pdf"};
  struct Case {
    ChatMessage message;
    QString english, swahili;
  };
  // Only the words for the kind are translated. What the sender wrote, a file's name and the
  // duration stay as they are, and kinds such as Sticker, Document and Poll read the same in both
  // languages.
  const std::vector<Case> cases = {
      {{.kind = "image"}, "Photo", "Picha"},
      {{.kind = "image", .text = "Mlimani"}, "Photo: Mlimani", "Picha: Mlimani"},
      {{.kind = "voice", .media = voice75}, "Voice message (1:15)", "Ujumbe wa sauti (1:15)"},
      {{.kind = "video", .text = "Harusi"}, "Video: Harusi", "Video: Harusi"},
      {{.kind = "sticker"}, "Sticker", "Sticker"},
      {{.kind = "file", .media = doc}, "Document: Ripoti.pdf", "Document: Ripoti.pdf"},
      {{.kind = "contact", .data = Json::parse(R"({"name":"Neema"})")}, "Contact: Neema", "Contact: Neema"},
      {{.kind = "poll", .data = Json::parse(R"({"q":"Lini?"})")}, "Poll: Lini?", "Poll: Lini?"},
      {{.kind = "game", .data = Json::parse(R"({"g":"bao"})")}, "Bao", "Bao"},
      {{.kind = "notice", .text = "Kikao"}, "Announcement: Kikao", "Tangazo: Kikao"},
      {{.kind = "location", .text = "Kariakoo"}, "Location: Kariakoo", "Location: Kariakoo"},
      {{.kind = "live", .text = "x"}, "Live location", "Mahali moja kwa moja"},
      {{.kind = "sos", .text = "x"}, "Emergency alert", "Taarifa ya dharura"},
      {{.kind = "text", .text = "Habari"}, "Habari", "Habari"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.kind.toStdString());
    EXPECT_EQ(c.message.snippet(), c.english) << "a reply quote";
    // The flag picks the language: false must give the same words as the quote, true the Swahili
    // ones.
    EXPECT_EQ(snippetIn(c.message, false), c.english);
    EXPECT_EQ(snippetIn(c.message, true), c.swahili);
  }
  // Where the chat list names a message by its kind alone, its words and the snippet's are one.
  for (const char* kind : {"image", "sticker", "live", "sos", "notice"}) {
    SCOPED_TRACE(kind);
    const ChatMessage message{.kind = kind};
    for (const char* language : {"en", "sw"}) {
      // previewOf takes no language argument and follows the app's setting, so the setting has to
      // change before the two are compared.
      appLanguage().setValue(language);
      EXPECT_EQ(snippetIn(message, isSwahili()), previewOf(message)) << language;
    }
  }
  // The setting belongs to the whole process, so it must not stay as the loop left it by chance. A
  // failed EXPECT does not end the test, so this line still runs after one.
  appLanguage().setValue("sw");
}

TEST(TextCut, CutsNeverSplitACharacter) {
  const QString emoji = QStringLiteral("😀");  // two UTF-16 units
  const QString text = QStringLiteral("ab") + emoji + QStringLiteral("cd");
  // The text has five code points but six UTF-16 units: three points take "ab" and the emoji,
  // which is four units.
  EXPECT_EQ(cutCodePoints(text, 3), QStringLiteral("ab") + emoji);
  EXPECT_EQ(cutCodePoints(text, 10), text);
  EXPECT_EQ(cutCodePoints(text, 0), QString());
  // Three units would end between the two halves of the emoji, so the cut steps back to "ab". A
  // cut may be shorter than asked, never longer.
  EXPECT_EQ(cutUnits(text, 3), QStringLiteral("ab"));
  EXPECT_EQ(cutUnits(text, 4), QStringLiteral("ab") + emoji);
  EXPECT_EQ(cutUnits(text, 2), QStringLiteral("ab"));
  EXPECT_EQ(cutUnits(text, 6), text);
  // A lone surrogate counts as one.
  const QString lone = QString(QChar(0xD83D)) + QStringLiteral("xy");
  EXPECT_EQ(cutCodePoints(lone, 1), QString(QChar(0xD83D)));
  // The half pair and the two letters make three, so counting agrees with cutting on a lone
  // surrogate.
  EXPECT_EQ(countCodePoints(lone), 3);
}

TEST(TextCut, CutsKeepAccentsModifiersJoinsAndFlagsWhole) {
  const QString accented = QStringLiteral("cafe\u0301!");                        // e + combining acute
  const QString flags = QStringLiteral("\U0001F1F9\U0001F1FF\U0001F1F0\U0001F1EA");  // TZ KE
  const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const QString thumb = QStringLiteral("ok\U0001F44D\U0001F3FD");                  // thumbs up, skin tone
  const QString heart = QStringLiteral("\u2764\uFE0F");
  struct Case {
    QString text;
    qsizetype n;
    QString points;  // cutCodePoints
    QString units;   // cutUnits
  };
  // Each limit is tried in both measures, and a group that does not fit whole is dropped whole. A
  // flag is two points or four units, so a limit of 3 gives one flag by points and none by units.
  // The family is five points or eight units: 5 keeps it by points but leaves nothing by units,
  // and 8 units hold it without the "x". The thumb with its skin tone needs four units after "ok",
  // so 5 units leave only "ok".
  const Case cases[] = {
      {accented, 4, QStringLiteral("caf"), QStringLiteral("caf")},
      {accented, 5, QStringLiteral("cafe\u0301"), QStringLiteral("cafe\u0301")},
      {flags, 1, QString(), QString()},
      {flags, 3, flags.left(4), QString()},
      {flags, 6, flags, flags.left(4)},
      {family + QStringLiteral("x"), 4, QString(), QString()},
      {family + QStringLiteral("x"), 5, family, QString()},
      {family + QStringLiteral("x"), 8, family + QStringLiteral("x"), family},
      {thumb, 3, QStringLiteral("ok"), QStringLiteral("ok")},
      {thumb, 5, thumb, QStringLiteral("ok")},
      {heart + QStringLiteral("a"), 1, QString(), QString()},
      {heart + QStringLiteral("a"), 2, heart, heart},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutCodePoints(c.text, c.n), c.points) << c.text.toStdString() << " " << c.n;
    EXPECT_EQ(cutUnits(c.text, c.n), c.units) << c.text.toStdString() << " " << c.n;
  }
  // Counting does not group as cutting does: the family is drawn as one picture but counts as
  // three people and two joiners.
  EXPECT_EQ(countCodePoints(family), 5);
}

}  // namespace
}  // namespace zv
