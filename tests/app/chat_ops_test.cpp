// Operations on single messages against the fake server: the payloads of every kind, hidden updates
// (reactions, votes, acknowledgements, game moves) with their undo on failure, editing, deleting,
// pinning, message details, forwarding, channel view counts and the paged history.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

#include "net/api.h"
#include "base/lang.h"
#include "chat_core/chat_keys.h"
#include "chat_ops_fixture.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using test::failureOf;
using test::Person;
using test::wait;

// Drives real chat cores against the fake server and checks an operation from up to three sides:
// the request body the server received, the acting person's own thread, and the other member's
// thread. A chat usually comes from loaded(), whose id threadOf() turns into one person's own copy
// of it. Those copies are separate, so a change made by one person shows at another only after
// that person's check() or load(). The core's calls are coroutines that run to their end inside
// wait(), or inside failureOf() where an exception is expected. The helpers below shorten the
// common steps of sending and looking up a message.
class ChatOpsTest : public test::ChatOpsFixture {
 protected:
  // Uses EXPECT because a fatal ASSERT is only possible in a function returning void. On an empty
  // optional the test is marked failed and goes on with a blank message, instead of reading a
  // value that is not there.
  ChatMessage sent(const std::optional<ChatMessage>& message) {
    EXPECT_TRUE(message.has_value());
    return message.value_or(ChatMessage{});
  }
  // Sends through the person's own thread and returns the sender's message, whose id later calls
  // use to react, pin, edit or delete.
  ChatMessage textFrom(Person& person, const QString& chat, const QString& words) {
    return sent(wait(person.core->send(threadOf(person, chat), words)));
  }
  // The newest message of a chat as the person holds it.
  ChatMessage newest(Person& person, const QString& chat) { return threadOf(person, chat)->messages.back(); }
};

TEST_F(ChatOpsTest, EachKindIsSentWithItsPayload) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const ThreadPtr thread = threadOf(amina(), chat);
  ChatCore& core = *amina().core;
  const struct {
    // Held as a function so that nothing is sent until the loop calls it. If the tasks were made
    // and run while the table is built, lastPayload() would show the last row for every row.
    std::function<QCoro::Task<std::optional<ChatMessage>>()> send;
    const char* payload;
    const char* kind;
  } cases[] = {
      {[&] { return core.sendSticker(thread, "st7"); }, R"({"t":"sticker","id":"st7"})", "sticker"},
      {[&] { return core.sendPoll(thread, "Lini?", {"Leo", "Kesho"}, true); },
       R"({"t":"poll","q":"Lini?","o":["Leo","Kesho"],"m":true})", "poll"},
      {[&] { return core.sendContact(thread, "Neema", "+255712000002"); },
       R"({"t":"contact","name":"Neema","phone":"+255712000002"})", "contact"},
      {[&] { return core.sendLocation(thread, -6.79235449, 39.2083333, 12, "Posta"); },
       R"({"t":"location","lat":-6.792354,"lng":39.208333,"acc":12,"label":"Posta"})", "location"},
      {[&] { return core.sendNotice(thread, "Kikao saa nne"); }, R"({"t":"notice","text":"Kikao saa nne"})", "notice"},
      {[&] { return core.sendGame(thread, "bao"); }, R"({"t":"game","g":"bao"})", "game"},
  };
  for (const auto& c : cases) {
    const ChatMessage message = sent(wait(c.send()));
    // Compared as text, so the order of the keys and the digits of numbers count too: the latitude
    // -6.79235449 has to go out as -6.792354 and the longitude 39.2083333 as 39.208333, six
    // decimals each.
    EXPECT_EQ(dumpJson(lastPayload(amina())), QByteArray(c.payload));
    EXPECT_EQ(message.kind, c.kind);
    EXPECT_FALSE(message.id.isEmpty());
  }
  wait(baraka().core->check());
  QStringList kinds;
  for (const ChatMessage& message : threadOf(baraka(), chat)->messages) kinds << message.kind;
  // One list checks both that every kind arrives and that the order of sending is kept.
  EXPECT_EQ(kinds, (QStringList{"sticker", "poll", "contact", "location", "notice", "game"}));
}

TEST_F(ChatOpsTest, ReactionsReplaceAndWithdrawAndReachTheOtherMember) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const ChatMessage message = textFrom(baraka(), chat, "Habari");
  wait(amina().core->check());
  const ThreadPtr thread = threadOf(amina(), chat);
  const struct {
    const char* tapped;
    const char* sent;  // also mine afterwards
  } taps[] = {{"👍", "👍"}, {"❤️", "❤️"}, {"❤️", ""}, {"😂", "😂"}};
  // The rows share one thread with no reset, so each tap starts from the result of the one before:
  // a thumb is set, a heart replaces it, the same heart again withdraws it and sends "", and the
  // last emoji fills the emptied entry. Reordering the rows changes what they expect.
  for (const auto& tap : taps) {
    wait(amina().core->react(thread, message, QString::fromUtf8(tap.tapped)));
    const Json body = lastBody("send");
    // The outer type is "vote" for a reaction too; what the update really is stands only in the
    // payload, as "t":"react".
    EXPECT_EQ(body["type"], "vote");
    EXPECT_EQ(lastPayload(amina()), (Json{{"t", "react"}, {"m", message.id}, {"e", tap.sent}}));
    // A withdrawn reaction stays in the table as an empty string, so find() still returns a
    // pointer after the third tap. Erasing the entry instead would make this dereference a null
    // pointer.
    EXPECT_EQ(*thread->reactions[message.id].find(amina().id), QString::fromUtf8(tap.sent));
  }
  wait(baraka().core->check());
  // Four updates from one person must leave one count: the later ones replace the earlier ones,
  // and the withdrawn heart leaves no row of its own.
  std::vector<ReactionCount> counts = threadOf(baraka(), chat)->reactionsOn(message.id, baraka().id);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].emoji, QString::fromUtf8("😂"));
  // Updates are never shown as messages, nor counted as unread.
  restart(baraka());
  // A fresh core goes through load() rather than check(), so this path too has to sort the stored
  // updates into the reaction table and leave only the text in the message list.
  wait(baraka().core->load());
  EXPECT_EQ(texts(*baraka().core, chat), QStringList{"text:Habari"});
  EXPECT_EQ(threadOf(baraka(), chat)->unread(), 0);
  EXPECT_EQ(threadOf(baraka(), chat)->reactionsOn(message.id, baraka().id).size(), 1u);
}

TEST_F(ChatOpsTest, VotesFollowSingleAndMultipleChoice) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const ThreadPtr thread = threadOf(amina(), chat);
  const struct {
    bool multiple;
    // The options held before the tap; the field sent below is the whole new choice, not the
    // difference. With one choice allowed, tapping the held option clears it, {1} to {}, and
    // another option replaces it, {1} to {2}. With several, a tap adds or removes one option and
    // the result is in ascending order: {2, 0} with 1 gives {0, 1, 2}.
    std::vector<int> mine;
    int option;
    std::vector<int> sent;
  } cases[] = {
      {false, {}, 1, {1}},        {false, {1}, 1, {}},         {false, {1}, 2, {2}},
      {true, {2, 0}, 1, {0, 1, 2}}, {true, {0, 1, 2}, 0, {1, 2}}, {true, {}, 3, {3}},
  };
  for (const auto& c : cases) {
    const ChatMessage poll = sent(wait(amina().core->sendPoll(thread, "Lini?", {"A", "B", "C", "D"}, c.multiple)));
    // Written straight into the table, without a request, so that vote() starts from the row's
    // choice. Each row has a poll of its own, which keeps the rows from affecting each other.
    thread->votes[poll.id].insert(amina().id, c.mine);
    wait(amina().core->vote(thread, poll, c.option));
    // Starts as an array so that a cleared vote compares as []; a default Json that gets no
    // push_back would stay null and not match.
    Json chosen = Json::array();
    for (const int option : c.sent) chosen.push_back(option);
    EXPECT_EQ(lastPayload(amina()), (Json{{"t", "vote"}, {"poll", poll.id}, {"c", chosen}}));
    EXPECT_EQ(thread->votes[poll.id].value(amina().id), c.sent);
  }
  wait(baraka().core->check());
  // The vote was sent after the last poll, yet the poll is still the newest message, since updates
  // do not enter the message list.
  const ChatMessage lastPoll = newest(baraka(), chat);
  // There is one count for each option, including those without votes: the last row chose option 3
  // of four, which gives 0, 0, 0, 1.
  EXPECT_EQ(threadOf(baraka(), chat)->pollState(lastPoll, baraka().id).counts, (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(ChatOpsTest, AnAnnouncementIsAcknowledgedOnce) {
  const QString chat = loaded("group", {&amina(), &baraka()});
  const ChatMessage notice = sent(wait(amina().core->sendNotice(threadOf(amina(), chat), "Kikao")));
  wait(baraka().core->check());
  // Taken after the notice went out, because sending the notice is itself a "send" request.
  const int before = server_.count("api", "send");
  wait(baraka().core->confirmNotice(threadOf(baraka(), chat), notice));
  // The first call has already put this person's id into the acknowledgements, so the second must
  // end without a request.
  wait(baraka().core->confirmNotice(threadOf(baraka(), chat), notice));
  EXPECT_EQ(server_.count("api", "send"), before + 1);
  EXPECT_EQ(lastPayload(baraka()), (Json{{"t", "ack"}, {"m", notice.id}}));
  wait(amina().core->check());
  // The sender's core keeps a set of member ids for each notice, filled from the update that
  // check() brought.
  EXPECT_EQ(threadOf(amina(), chat)->acks.value(notice.id), QSet<QString>{baraka().id});
}

TEST_F(ChatOpsTest, GameMovesNameTheNextPlayerAndAResignationDoesNot) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const ChatMessage game = sent(wait(amina().core->sendGame(threadOf(amina(), chat), "drafti")));
  wait(baraka().core->check());
  const ThreadPtr thread = threadOf(baraka(), chat);

  // The move is built from the game state this thread holds now, so baraka must have received the
  // game through check() before it can be played.
  wait(baraka().core->sendMove(thread, game, thread->gameState(game), {21, 28}));
  Json body = lastBody("send");
  // The next player travels in the request body beside the payload, not in it. In a direct chat
  // that is the other member.
  EXPECT_EQ(body["turn"], Json(amina().id));
  // The first move has number 0, and p carries the given squares unchanged.
  EXPECT_EQ(lastPayload(baraka()), (Json{{"t", "move"}, {"g", game.id}, {"n", 0}, {"p", {21, 28}}}));
  ASSERT_EQ(thread->moves[game.id].list().size(), 1u);
  // The sender's own move has to be in the list once and no longer pending when the send is done.
  EXPECT_FALSE(thread->moves[game.id].list()[0].pending);

  wait(amina().core->check());
  const ThreadPtr mine = threadOf(amina(), chat);
  ASSERT_EQ(mine->moves[game.id].list().size(), 1u);
  EXPECT_EQ(mine->moves[game.id].list()[0].senderId, baraka().id.toStdString());
  // Copied before the resignation is sent, so the number expected below is the one the call was
  // given and not one the thread may have moved on to.
  GameSeats seats = mine->gameState(game);
  // An empty path with the last argument true is a resignation. The payload then has "r" in place
  // of "p", and no turn is named, because nobody is to play next.
  wait(amina().core->sendMove(mine, game, seats, {}, true));
  body = lastBody("send");
  EXPECT_FALSE(body.contains("turn"));
  EXPECT_EQ(lastPayload(amina()), (Json{{"t", "move"}, {"g", game.id}, {"n", seats.n}, {"r", 1}}));
}

TEST_F(ChatOpsTest, AFailedHiddenUpdateIsUndone) {
  const QString chat = loaded("group", {&amina(), &baraka()});
  const ThreadPtr thread = threadOf(amina(), chat);
  ChatCore& core = *amina().core;
  const ChatMessage poll = sent(wait(core.sendPoll(thread, "Lini?", {"A", "B"}, true)));
  const ChatMessage notice = sent(wait(core.sendNotice(thread, "Kikao")));
  const ChatMessage game = sent(wait(core.sendGame(thread, "drafti")));
  const QString me = amina().id;
  // These two entries give the updates something to overwrite: the undo must bring back the thumb
  // and the vote {1}, not merely remove the new value. The poll gets no reaction, so that "react
  // anew" starts without an entry.
  thread->reactions[notice.id].set(me, "👍");
  thread->votes[poll.id].insert(me, {1});
  // Each row: the update, and the side table it touches as text.
  const struct {
    const char* name;
    std::function<QCoro::Task<>()> update;
    // Every table is read as text, so one comparison in the loop serves reactions, votes,
    // acknowledgements and moves alike.
    std::function<QString()> table;
  } cases[] = {
      {"react", [&] { return core.react(thread, notice, "❤️"); },
       [&] { return *thread->reactions[notice.id].find(me); }},
      {"react anew", [&] { return core.react(thread, poll, "❤️"); },
       [&] {
         // find() returns null when the person has no entry, which is the case here before the
         // update; the "react" row can dereference directly because its entry was set above.
         const QString* emoji = thread->reactions[poll.id].find(me);
         return emoji ? *emoji : QStringLiteral("none");
       }},
      {"vote", [&] { return core.vote(thread, poll, 0); },
       [&] { return QString::fromUtf8(dumpJson(Json(thread->votes[poll.id].value(me)))); }},
      {"ack", [&] { return core.confirmNotice(thread, notice); },
       [&] { return QString::number(thread->acks.value(notice.id).size()); }},
      {"move", [&] { return core.sendMove(thread, game, thread->gameState(game), {21, 28}); },
       [&] { return QString::number(thread->moves[game.id].list().size()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be read before the update runs, as it is what the table has to return to. For "vote"
    // that is [1]: the tap on option 0 would make it [0,1], and the failure must take the 0 out
    // again.
    const QString before = c.table();
    // Armed anew in each row, since it makes just the next "send" fail. The text checked below has
    // to reach the caller unchanged.
    failNext("send");
    const std::optional<ApiException> failure = failureOf<ApiException>(c.update());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Imeshindikana");
    // "react anew" had no entry: it ends as "" rather than none.
    EXPECT_EQ(c.table(), before == "none" ? QString() : before);
  }
  // A missing key fails before anything is sent, and is undone the same way.
  server_.clearRequests();
  // A copy of the record is edited and put back. The wrapped key is taken out of the record and
  // the cached key is dropped as well, so that the core has no key left for this chat.
  Json record = thread->data();
  record.erase("wrapped_key");
  thread->setData(record);
  core.keyCache().forget(chat);
  // The failure is now of the crypto type, raised on the device; the zero count below shows that
  // no request was made, and the thumb is still in place.
  EXPECT_TRUE(failureOf<ZvCryptoException>(core.react(thread, notice, "❤️")));
  EXPECT_EQ(*thread->reactions[notice.id].find(me), "👍");
  EXPECT_EQ(server_.count("api", "send"), 0);
}

TEST_F(ChatOpsTest, AnEditKeepsTheQuoteAndReplacesTheMessage) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  textFrom(baraka(), chat, "Tukutane lini?");
  wait(amina().core->check());
  const ChatMessage asked = newest(amina(), chat);
  // The last argument is the quoted message, here the other member's question.
  const ChatMessage reply = sent(wait(amina().core->send(threadOf(amina(), chat), "Kesho", {}, std::nullopt, asked)));
  // Only the message and the new words are passed, so the quote in the payload below can come only
  // from the message being edited. Passing a message without its quote would lose it for everyone.
  wait(amina().core->edit(threadOf(amina(), chat), reply, "Keshokutwa"));

  const Json body = lastBody("edit_message");
  EXPECT_EQ(body["id"], Json(reply.id));
  const Json payload = opened(amina(), chat, amina().id, text(body, "body").value());
  EXPECT_EQ(payload, (Json{{"t", "text"},
                           {"text", "Keshokutwa"},
                           {"r", {{"id", asked.id}, {"s", baraka().id}, {"n", "Baraka"},
                                  {"x", "Tukutane lini?"}, {"t", "text"}}}}));
  // Still two messages: the edited one takes the place of the old one and is not added after it.
  EXPECT_EQ(threadOf(amina(), chat)->messages.size(), 2u);
  EXPECT_EQ(newest(amina(), chat).text, "Keshokutwa");
  EXPECT_TRUE(newest(amina(), chat).edited);
  wait(baraka().core->check());
  EXPECT_EQ(newest(baraka(), chat).text, "Keshokutwa");

  // The words shown must change only after the server has accepted the edit, so a failed one
  // leaves the earlier text.
  failNext("edit_message");
  EXPECT_TRUE(failureOf<ApiException>(amina().core->edit(threadOf(amina(), chat), newest(amina(), chat), "Sasa")));
  EXPECT_EQ(newest(amina(), chat).text, "Keshokutwa");
}

TEST_F(ChatOpsTest, EditAndDeleteForEveryoneHaveTimeLimits) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600);
  // Fixes the time for this core, so an age in the table is exact to the second and the limits can
  // be tested from both sides.
  amina().core->clock = [now] { return now; };
  const struct {
    const char* kind;
    bool mine;
    // Both limits exclude their end: editing is allowed at 899 seconds and not at 900, which is 15
    // minutes; deleting for everyone at 172,799 and not at 172,800, which is 48 hours.
    qint64 ageSeconds;
    bool editable, deletable;
  } cases[] = {
      {"text", true, 899, true, true},      {"text", true, 900, false, true},
      {"text", false, 10, false, false},    {"image", true, 10, false, true},
      {"text", true, 172799, false, true},  {"text", true, 172800, false, false},
      {"deleted", true, 10, false, false},
  };
  for (const auto& c : cases) {
    // Built by hand, without a chat or a request: kind, sender and time are all that these rows
    // set. An image can be deleted but not edited, and another person's message or an already
    // deleted one allows neither.
    ChatMessage message;
    message.kind = c.kind;
    message.senderId = c.mine ? amina().id : baraka().id;
    message.time = now.addSecs(-c.ageSeconds);
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.ageSeconds));
    EXPECT_EQ(amina().core->canEdit(message), c.editable);
    EXPECT_EQ(amina().core->canDeleteForEveryone(message), c.deletable);
  }
}

TEST_F(ChatOpsTest, DeletingForEveryoneLeavesAMarkAndForMeRemovesMyCopyOnly) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const ChatMessage first = textFrom(amina(), chat, "Kwanza");
  const ChatMessage second = textFrom(amina(), chat, "Pili");
  wait(baraka().core->check());

  // A refused deletion must leave both messages as they were, so the mark may appear only after
  // the server has agreed.
  failNext("delete_message");
  EXPECT_TRUE(failureOf<ApiException>(amina().core->deleteMessage(threadOf(amina(), chat), first, true)));
  EXPECT_EQ(texts(*amina().core, chat), (QStringList{"text:Kwanza", "text:Pili"}));

  wait(amina().core->deleteMessage(threadOf(amina(), chat), first, true));
  EXPECT_EQ(lastBody("delete_message"), (Json{{"id", first.id}, {"everyone", true}, {"media_id", nullptr}}));
  // The mark keeps the position and both ids of the message, so it can still be matched to what
  // was sent, while the text is emptied.
  const ChatMessage gone = threadOf(amina(), chat)->messages[0];
  EXPECT_EQ(gone.kind, "deleted");
  EXPECT_EQ(gone.id, first.id);
  EXPECT_EQ(gone.clientId, first.clientId);
  EXPECT_TRUE(gone.text.isEmpty());

  // With false the message goes from this person's list without a mark; the one "deleted:" left is
  // the first message.
  wait(amina().core->deleteMessage(threadOf(amina(), chat), second, false));
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"deleted:"});
  wait(baraka().core->check());
  EXPECT_EQ(texts(*baraka().core, chat), (QStringList{"deleted:", "text:Pili"}));
  restart(amina());
  // After a restart the second message is still gone, so the removal does not live only in the
  // memory of the running core.
  wait(amina().core->load());
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"deleted:"});

  // Only the sender deletes for everyone.
  EXPECT_EQ(failureOf<ApiException>(baraka().core->deleteMessage(threadOf(baraka(), chat), second, true))->status(),
            403);
}

TEST_F(ChatOpsTest, PinningIsMirroredAfterTheServerAgrees) {
  const QString group = loaded("group", {&amina(), &baraka()});
  const ChatMessage message = textFrom(amina(), group, "Sheria za kikundi");
  // The id is in the caller's own thread as soon as the call ends; the other member gets it with
  // the next check().
  wait(amina().core->pinMessage(threadOf(amina(), group), message));
  EXPECT_EQ(lastBody("pin_message"), (Json{{"conv", group}, {"id", message.id}}));
  EXPECT_EQ(threadOf(amina(), group)->pinnedMessage(), message.id);
  wait(baraka().core->check());
  EXPECT_EQ(threadOf(baraka(), group)->pinnedMessage(), message.id);

  // A member who is not an admin may not pin in a group: nothing changes.
  const std::optional<ApiException> refused =
      failureOf<ApiException>(baraka().core->pinMessage(threadOf(baraka(), group), std::nullopt));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status(), 403);
  EXPECT_EQ(threadOf(baraka(), group)->pinnedMessage(), message.id);

  // No message means unpin. It goes to the server as an empty id, and the thread then holds no
  // value at all rather than an empty string.
  wait(amina().core->pinMessage(threadOf(amina(), group), std::nullopt));
  EXPECT_EQ(lastBody("pin_message")["id"], "");
  EXPECT_FALSE(threadOf(amina(), group)->pinnedMessage());
}

TEST_F(ChatOpsTest, MessageInfoTellsReadDeliveredAndPendingMembers) {
  const QString group = loaded("group", {&amina(), &baraka(), &neema()});
  const ChatMessage message = textFrom(amina(), group, "Mmefika?");
  wait(baraka().core->check());
  // Moves baraka to the "read" list, while neema has not checked since the message was sent and so
  // stays "pending". Each member stands in one list only, which is why "delivered" is empty, and
  // the sender is in none.
  wait(baraka().core->markRead(threadOf(baraka(), group)));
  const Json info = wait(amina().core->messageInfo(message));
  EXPECT_EQ(info["read"], (Json::array({{{"id", baraka().id}, {"name", "Baraka"}}})));
  EXPECT_EQ(info["delivered"], Json::array());
  EXPECT_EQ(info["pending"], (Json::array({{{"id", neema().id}, {"name", "Neema"}}})));
  // Has to come before the next message is sent, because lastStored() then refers to that one.
  EXPECT_EQ(info["sent_at"], lastStored().createdAt);

  // Someone outside the chat learns nothing.
  const QString other = loaded("direct", {&neema(), &baraka()});
  const ChatMessage theirs = textFrom(neema(), other, "Siri");
  EXPECT_EQ(failureOf<ApiException>(amina().core->messageInfo(theirs))->status(), 403);
}

TEST_F(ChatOpsTest, ForwardingSendsEachKindAndStopsAtTheFirstFailure) {
  const QString from = loaded("direct", {&amina(), &baraka()});
  const QString to = loaded("group", {&amina(), &neema()});
  const ThreadPtr source = threadOf(amina(), from);
  const ThreadPtr target = threadOf(amina(), to);
  ChatCore& core = *amina().core;
  // Has only an address and a title. The forwarded copy is expected with "d" as "" and "i" as
  // null, so the preview is written out in full and not passed on as it came.
  const Json preview{{"u", "https://example.com/"}, {"t", "Example"}};
  const struct {
    const char* name;
    std::function<QCoro::Task<std::optional<ChatMessage>>()> make;
    const char* forwarded;  // the payload at the target; "" for media sent again
  } cases[] = {
      {"text", [&] { return core._sendPayload(source, Json{{"t", "text"}, {"text", "Tazama https://example.com/"},
                                                           {"lp", preview}}); },
       R"({"t":"text","text":"Tazama https://example.com/","fw":1,"lp":{"u":"https://example.com/","t":"Example","d":"","i":null}})"},
      {"sticker", [&] { return core.sendSticker(source, "st1"); }, R"({"t":"sticker","id":"st1","fw":1})"},
      {"contact", [&] { return core.sendContact(source, "Neema", "+255712000002"); },
       R"({"t":"contact","name":"Neema","phone":"+255712000002","fw":1})"},
      {"location", [&] { return core.sendLocation(source, -6.8, 39.28, 5, "Posta"); },
       R"({"t":"location","lat":-6.8,"lng":39.28,"acc":5,"label":"Posta","fw":1})"},
      {"picture sticker", [&] { return core.sendPictureSticker(source, QByteArray("png-bytes")); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatMessage message = sent(wait(c.make()));
    // Counted after make(), since the picture sticker uploads its file once when first sent. Only
    // the upload made by the forward may add to it.
    const int uploads = server_.count("api", "upload");
    wait(core.forward(source, message, {target}));
    const ChatMessage copy = newest(amina(), to);
    EXPECT_TRUE(copy.forwarded);
    EXPECT_EQ(copy.kind, message.kind);
    // An empty string marks media. There the file is uploaded again for the target, so instead of
    // comparing a payload the test counts the upload and opens the copy as the target's media.
    if (*c.forwarded) {
      EXPECT_EQ(dumpJson(lastPayload(amina())), QByteArray(c.forwarded));
    } else {
      EXPECT_EQ(server_.count("api", "upload"), uploads + 1);
      EXPECT_EQ(wait(core.openMedia(target, *copy.media)), QByteArray("png-bytes"));
    }
  }

  // A target that is not mine fails the forward; the ones before it are sent, the ones after it not.
  const ThreadPtr stranger = std::make_shared<ChatThread>(Json{{"id", "c999"}, {"type", "direct"}});
  const ChatMessage message = textFrom(amina(), from, "Habari");
  // Two more requests are expected: the first target succeeds, the second is refused by the server
  // but still counts as a request, and the third is not tried. The message already sent is not
  // taken back.
  const int sends = server_.count("api", "send");
  EXPECT_TRUE(failureOf<ApiException>(core.forward(source, message, {target, stranger, target})));
  EXPECT_EQ(server_.count("api", "send"), sends + 2);
}

TEST_F(ChatOpsTest, OnlyMessagesWithSomethingToCarryCanBeForwarded) {
  ChatMedia media;
  media.mediaId = "m1";
  const struct {
    const char* kind;
    const char* text;
    // The kind decides first: a view-once message is refused although it has media, as are voice,
    // poll and deleted ones. Text needs words, while stickers, contacts and locations pass with
    // neither text nor media.
    bool withMedia, forwardable;
  } cases[] = {
      {"text", "Habari", false, true}, {"text", "", false, false},    {"image", "", true, true},
      {"voice", "", false, false},     {"file", "", true, true},      {"sticker", "", false, true},
      {"contact", "", false, true},    {"location", "", false, true}, {"poll", "", false, false},
      {"viewonce", "", true, false},   {"deleted", "", false, false},
  };
  for (const auto& c : cases) {
    ChatMessage message;
    message.kind = c.kind;
    message.text = c.text;
    if (c.withMedia) message.media = media;
    EXPECT_EQ(ChatCore::canForward(message), c.forwardable) << c.kind << " '" << c.text << "'";
  }
  const QString chat = loaded("direct", {&amina(), &baraka()});
  ChatMessage poll;
  poll.kind = "poll";
  // Refused here, in both languages, and never as "no connection" (status 0).
  for (const auto& [language, text] : {std::pair<const char*, const char*>{"en", "This message cannot be forwarded."},
                                       {"sw", "Ujumbe huu hauwezi kutumwa mbele."}}) {
    // Set before the call, because the message of the exception is checked in the language chosen
    // at that time.
    appLanguage().setValue(language);
    const auto refused =
        failureOf<ApiException>(amina().core->forward(threadOf(amina(), chat), poll, {threadOf(amina(), chat)}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), text);
    EXPECT_NE(refused->status(), 0);
  }
  appLanguage().setValue("en");
  // Counts over the whole test: neither refusal got as far as a request.
  EXPECT_EQ(server_.count("api", "send"), 0);
}

TEST_F(ChatOpsTest, ChannelViewsAreAskedForAtMostEveryTwentySeconds) {
  const QString channel = loaded("channel", {&amina(), &baraka()});
  const QString group = loaded("group", {&amina(), &baraka()});
  const ChatMessage first = textFrom(amina(), channel, "Tangazo 1");
  const ChatMessage second = textFrom(amina(), channel, "Tangazo 2");
  wait(baraka().core->check());
  QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600);
  // Captures now by reference, so adding seconds to it below moves this core's clock. The author's
  // core keeps a clock of its own.
  baraka().core->clock = [&now] { return now; };
  const ThreadPtr thread = threadOf(baraka(), channel);

  EXPECT_TRUE(wait(baraka().core->loadViews(thread)));
  // The ids are asked for newest first.
  EXPECT_EQ(lastBody("channel_views"), (Json{{"conv", channel}, {"ids", {second.id, first.id}}}));
  // One viewer so far. After the author has asked as well, the count checked below is 2.
  EXPECT_EQ(thread->views.value(first.id), 1);
  now = now.addSecs(19);
  // False means that no request was made: 19 seconds is still inside the pause. The true in the
  // next call skips the pause.
  EXPECT_FALSE(wait(baraka().core->loadViews(thread)));
  EXPECT_TRUE(wait(baraka().core->loadViews(thread, true)));
  now = now.addSecs(20);
  EXPECT_TRUE(wait(amina().core->loadViews(threadOf(amina(), channel))));
  EXPECT_EQ(threadOf(amina(), channel)->views.value(second.id), 2);
  // The first call, the forced one and the author's; the call at 19 seconds added none.
  EXPECT_EQ(server_.count("api", "channel_views"), 3);
  // Views belong to channels only, so even a forced call for a group does nothing.
  EXPECT_FALSE(wait(baraka().core->loadViews(threadOf(baraka(), group), true)));
}

TEST_F(ChatOpsTest, AllMessagesPagesThroughTheWholeHistory) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  // Two entries to a page make the history below span several pages.
  server_.withWorld([](dev::World& world) { dev::chatsOf(world).backupPage = 2; });
  QStringList ids;
  for (const char* words : {"Moja", "Mbili", "Tatu", "Nne"}) ids << textFrom(amina(), chat, words).id;
  wait(baraka().core->check());
  wait(baraka().core->react(threadOf(baraka(), chat), newest(baraka(), chat), "👍"));
  restart(amina());
  wait(amina().core->load());
  const ThreadPtr thread = threadOf(amina(), chat);
  // Emptied after load(), so that the reaction found at the end can only have come from
  // allMessages().
  thread->reactions.clear();

  server_.clearRequests();
  const std::vector<ChatMessage> all = wait(amina().core->allMessages(thread));
  QStringList words;
  for (const ChatMessage& message : all) words << message.text;
  EXPECT_EQ(words, (QStringList{"Moja", "Mbili", "Tatu", "Nne"}));
  std::vector<std::string> afters;
  for (const dev::Request& request : server_.requests())
    if (request.action == "backup_messages") afters.push_back(request.query.find("after")->second);
  // The server stores five entries: four messages and the reaction. The pages are {Moja, Mbili},
  // {Tatu, Nne} and the reaction alone, each asked for after the last id of the page before,
  // starting from "". Stopping when four messages were in hand would lose the reaction.
  EXPECT_EQ(afters, (std::vector<std::string>{"", ids[1].toStdString(), ids[3].toStdString()}));
  EXPECT_EQ(thread->reactionsOn(ids[3], amina().id).size(), 1u);  // the reaction went to its table

  failNext("backup_messages");
  // A page that fails ends the whole call with the exception; the caller never gets a partial
  // history as if it were complete.
  EXPECT_TRUE(failureOf<ApiException>(amina().core->allMessages(thread)));
}

TEST_F(ChatOpsTest, ASessionDescriptionOpensOnlyForItsSealer) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const QString sealed = amina().core->sealSdp(*threadOf(amina(), chat), "offer", "v=0 o=- 1 2 IN IP4 127.0.0.1");
  EXPECT_EQ(baraka().core->openSdp(*threadOf(baraka(), chat), amina().id, sealed),
            (Json{{"t", "sdp"}, {"type", "offer"}, {"sdp", "v=0 o=- 1 2 IN IP4 127.0.0.1"}}));
  // The same sealed text and the same chat, but named as coming from another person: opening must
  // throw, not return the content.
  EXPECT_THROW(baraka().core->openSdp(*threadOf(baraka(), chat), neema().id, sealed), ZvCryptoException);

  const QString group = loaded("group", {&amina(), &baraka(), &neema()});
  const Json spot{{"t", "live"}, {"lat", -6.8}, {"lng", 39.28}};
  // In a group any member who holds the key can open it, given the sender's id.
  EXPECT_EQ(neema().core->openFor(*threadOf(neema(), group), amina().id,
                                  amina().core->sealFor(*threadOf(amina(), group), spot)),
            spot);
  // Sealed for one conversation, it does not open as another.
  EXPECT_THROW(baraka().core->openFor(*threadOf(baraka(), group), amina().id, sealed), ZvCryptoException);

  // The last list names neema alone, so amina is a member of this chat without a key for it.
  const QString keyless = conversation("direct", {&amina(), &neema()}, {&neema()});
  // Brings the new conversation to amina's core; threadOf() below needs it there.
  wait(amina().core->check(true));
  try {
    // Must throw here and not return anything unsealed. A try block is used in place of
    // EXPECT_THROW because the message of the exception is checked too.
    amina().core->sealFor(*threadOf(amina(), keyless), spot);
    ADD_FAILURE() << "sealed without a key";
  } catch (const ZvCryptoException& e) {
    EXPECT_EQ(e.message(), QString::fromLatin1(kKeyWaiting));
  }
}

}  // namespace
}  // namespace zv
