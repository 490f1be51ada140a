// Operations on whole conversations against the fake server: read marks, chat settings, names,
// blocking, leaving, deleting and clearing, finding people and opening chats, groups and members,
// invitations, disappearing messages and the security code. A failed post changes nothing locally;
// membership changes run a poll.
#include <gtest/gtest.h>

#include "net/api.h"
#include "chat_core/chat_keys.h"
#include "chat_ops_fixture.h"
#include "zv_crypto/zv_crypto.h"

namespace zv {
namespace {

using test::failureOf;
using test::Person;
using test::wait;

// The helpers set up state directly, in the server's world or in a thread's record, without going
// through the engine operations that the tests exercise.
class ChatManageTest : public test::ChatOpsFixture {
 protected:
  // A user without keys, as before the first sign-in since encryption.
  QString keylessUser() {
    // The id is copied out as a QString inside the callback, so the caller keeps no reference into
    // the server's world after withWorld returns.
    return server_.withWorld([](dev::World& world) {
      return QString::fromStdString(world.addUser("+255712000009", "Zawadi", "pw").id);
    });
  }

  // Merges the fields into a copy of the record and hands the whole copy back in one setData. Keys
  // not named in fields keep their value, and a null in fields is stored as null and does not
  // remove the key.
  void setRecord(const ThreadPtr& thread, const Json& fields) {
    Json record = thread->data();
    for (const auto& [key, value] : fields.items()) record[key] = value;
    thread->setData(record);
  }

  // Turns the conversation's key over to version 2, wrapped by Amina for each holder.
  void rotate(const QString& conversationId, const std::vector<Person*>& holders) {
    // One new key serves all holders, but each gets a separate wrapping made with Amina's scalar
    // and that holder's public key. Her public key is stored beside it. A member left out of
    // holders gets no version 2 key here.
    const QByteArray key = ZvCrypto::randomBytes(32);
    server_.withWorld([&](dev::World& world) {
      dev::ChatWorld& chats = dev::chatsOf(world);
      dev::Conversation& conversation = chats.conversations.at(conversationId.toStdString());
      for (const Person* holder : holders)
        chats.giveKey(conversation, holder->id.toStdString(), 2,
                      {ZvCrypto::wrapChatKey(key, amina().scalar, holder->identity.publicKey).toStdString(),
                       amina().identity.publicKey.toStdString()});
      // Only the server's copy changes. An engine that has already loaded the conversation still
      // works with version 1 until its next check, so callers run one before they rely on the new
      // version.
      conversation.keyVersion = 2;
    });
  }

  // The count is a running total, so a test takes it before an operation and compares the
  // difference afterwards.
  std::size_t polls() const { return syncRequests().size(); }
};

TEST_F(ChatManageTest, MarkReadSendsTheLastStoredIdOnly) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  send(baraka(), chat, "Moja");
  const QString last = send(baraka(), chat, "Mbili");
  wait(amina().core->check());
  const ThreadPtr thread = threadOf(amina(), chat);
  EXPECT_EQ(thread->unread(), 2);
  ChatMessage waiting;
  waiting.clientId = "app1";
  waiting.kind = "text";
  // This message has a clientId but no stored id, and it is now the last one in the list. Taking
  // simply the last message would therefore give markRead nothing valid to send; it has to go back
  // to "Mbili".
  thread->messages.push_back(waiting);

  wait(amina().core->markRead(thread));
  EXPECT_EQ(lastBody("read"), (Json{{"conv", chat}, {"up_to", last}}));
  EXPECT_EQ(thread->unread(), 0);
  // The restart makes load build the thread again, so the zero below shows that the read mark
  // outlived the session and was not just a counter reset in memory.
  restart(amina());
  wait(amina().core->load());
  EXPECT_EQ(threadOf(amina(), chat)->unread(), 0);

  // Nothing stored yet: nothing to mark.
  const QString quiet = loaded("direct", {&amina(), &neema()});
  threadOf(amina(), quiet)->messages.push_back(waiting);
  // The first markRead already posted a "read" request. Without clearing the log the count below
  // would include it and could not show that this call sends nothing.
  server_.clearRequests();
  wait(amina().core->markRead(threadOf(amina(), quiet)));
  EXPECT_EQ(server_.count("api", "read"), 0);
}

TEST_F(ChatManageTest, ChatSettingsAreMirroredAfterTheServerAgrees) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const ThreadPtr thread = threadOf(amina(), chat);
  const Json none = nullptr;
  // Each case merges before into a bare record, applies changes and compares five fields. Pinning
  // and archiving exclude each other: an archived chat that is pinned ends with archived false,
  // and the reverse. Request names differ from record names: "mute" lands in muted_until and
  // "unread" in marked_unread, and "off" turns into null.
  const struct {
    Json before, changes, after;  // after: favorite, pinned, archived, marked_unread, muted_until
  } cases[] = {
      {{{"archived", true}, {"pinned", false}}, {{"pinned", true}},
       {{"favorite", none}, {"pinned", true}, {"archived", false}, {"marked_unread", none}, {"muted_until", none}}},
      {{{"pinned", true}}, {{"archived", true}},
       {{"favorite", none}, {"pinned", false}, {"archived", true}, {"marked_unread", none}, {"muted_until", none}}},
      {{{"muted_until", "2030-01-01T00:00:00Z"}}, {{"mute", "off"}},
       {{"favorite", none}, {"pinned", none}, {"archived", none}, {"marked_unread", none}, {"muted_until", none}}},
      {Json::object(), {{"mute", "8h"}, {"favorite", true}, {"unread", true}},
       {{"favorite", true}, {"pinned", none}, {"archived", none}, {"marked_unread", true}, {"muted_until", "8h"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changes.dump());
    // The thread is shared by all cases, so its record is cut back to the bare fields first;
    // otherwise a setting from the previous case would show up in the after column. The server's
    // own settings are not reset and add up over the cases.
    thread->setData(Json{{"id", chat}, {"type", "direct"}});
    setRecord(thread, c.before);
    wait(amina().core->setChat(thread, c.changes));
    Json expectedBody{{"conv", chat}};
    for (const auto& [key, value] : c.changes.items()) expectedBody[key] = value;
    EXPECT_EQ(lastBody("member_settings"), expectedBody);
    Json seen = Json::object();
    // A missing key reads as null here, so none in the table covers both a setting that was never
    // written and one that was cleared.
    for (const auto& [key, value] : c.after.items()) seen[key] = thread->data().value(key, Json());
    EXPECT_EQ(seen, c.after);
  }
  // The thread still carries the last case, where muted_until is the text "8h" and not a time. It
  // has to count as muted all the same.
  EXPECT_TRUE(thread->muted());

  failNext("member_settings");
  // The whole record is kept for the comparison, so a change to any field after the failed post is
  // noticed, not only one to archived.
  const Json before = thread->data();
  EXPECT_TRUE(failureOf<ApiException>(amina().core->setChat(thread, Json{{"archived", true}})));
  EXPECT_EQ(thread->data(), before);

  // The server keeps them: a new session reads them back, the mute as a time.
  restart(amina());
  wait(amina().core->load());
  const ThreadPtr reloaded = threadOf(amina(), chat);
  EXPECT_TRUE(reloaded->favorite());
  EXPECT_TRUE(reloaded->markedUnread());
  EXPECT_TRUE(reloaded->muted());
  EXPECT_TRUE(parseIso(text(reloaded->data(), "muted_until").value_or("")).has_value());
}

TEST_F(ChatManageTest, RenamingAContactOrAGroup) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const ThreadPtr thread = threadOf(amina(), chat);
  // The same rename call serves both kinds of chat. For a direct chat it posts contact_name with
  // the other person's id; for a group it posts conv_rename with the conversation's id.
  wait(amina().core->rename(thread, "Kaka B"));
  EXPECT_EQ(lastBody("contact_name"), (Json{{"user_id", baraka().id}, {"name", "Kaka B"}}));
  EXPECT_EQ(thread->name(), "Kaka B");
  EXPECT_TRUE(isTrue(thread->data(), "known"));
  // The name was first set locally after the post. This check shows that it is still there once
  // the server's data has been taken in.
  wait(amina().core->check(true));
  EXPECT_EQ(thread->savedName(), "Kaka B");
  // An empty name removes the saved one, and name() falls back to the name the person goes by,
  // "Baraka".
  wait(amina().core->rename(thread, ""));
  EXPECT_EQ(thread->savedName(), "");
  EXPECT_EQ(thread->name(), "Baraka");

  const QString group = loaded("group", {&amina(), &baraka()});
  wait(amina().core->rename(threadOf(amina(), group), "Wazazi"));
  EXPECT_EQ(lastBody("conv_rename"), (Json{{"conv", group}, {"title", "Wazazi"}}));
  EXPECT_EQ(threadOf(amina(), group)->name(), "Wazazi");
  // Renaming updates only the thread of the person who did it; Baraka sees the new title after his
  // own check.
  wait(baraka().core->check());
  EXPECT_EQ(threadOf(baraka(), group)->name(), "Wazazi");
  // A member who does not run the group may not rename it.
  EXPECT_EQ(failureOf<ApiException>(baraka().core->rename(threadOf(baraka(), group), "Yangu"))->status(), 403);
  EXPECT_EQ(threadOf(baraka(), group)->name(), "Wazazi");
}

TEST_F(ChatManageTest, BlockingIsKeptByTheServer) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  // The prepared failure covers one request only, so the first block gets the 500 and the
  // identical call after it reaches the server.
  failNext("block");
  EXPECT_TRUE(failureOf<ApiException>(amina().core->block(threadOf(amina(), chat), true)));
  EXPECT_FALSE(threadOf(amina(), chat)->blocked());
  wait(amina().core->block(threadOf(amina(), chat), true));
  EXPECT_EQ(lastBody("block"), (Json{{"user_id", baraka().id}, {"blocked", true}}));
  EXPECT_TRUE(threadOf(amina(), chat)->blocked());
  restart(amina());
  wait(amina().core->load());
  EXPECT_TRUE(threadOf(amina(), chat)->blocked());
  wait(amina().core->block(threadOf(amina(), chat), false));
  wait(amina().core->check(true));
  EXPECT_FALSE(threadOf(amina(), chat)->blocked());
}

TEST_F(ChatManageTest, LeavingDeletingAndClearingChangeTheListAfterTheServerAgrees) {
  const QString group = loaded("group", {&amina(), &baraka(), &neema()});
  failNext("leave");
  EXPECT_TRUE(failureOf<ApiException>(neema().core->leave(threadOf(neema(), group))));
  EXPECT_NE(threadOf(neema(), group), nullptr);
  wait(neema().core->leave(threadOf(neema(), group)));
  // A conversation that was left is dropped from the list, so looking it up gives null. After the
  // failed attempt above it had to be still there.
  EXPECT_EQ(threadOf(neema(), group), nullptr);
  wait(amina().core->check());
  EXPECT_EQ(threadOf(amina(), group)->members().size(), 2u);

  // A deleted direct chat stays away until a new message brings it back, without the old ones.
  const QString chat = loaded("direct", {&amina(), &baraka()});
  send(baraka(), chat, "Zamani");
  wait(amina().core->check());
  wait(amina().core->deleteChat(threadOf(amina(), chat)));
  EXPECT_EQ(threadOf(amina(), chat), nullptr);
  // A further check must not bring the deleted chat back, although the server still holds the
  // conversation for Baraka.
  wait(amina().core->check(true));
  EXPECT_EQ(threadOf(amina(), chat), nullptr);
  send(baraka(), chat, "Mpya");
  wait(amina().core->check());
  ASSERT_NE(threadOf(amina(), chat), nullptr);
  // Amina had already loaded "Zamani" before she deleted the chat. Only "Mpya", sent after the
  // deletion, may appear, so neither local leftovers nor the server may return the older message.
  EXPECT_EQ(texts(*amina().core, chat), QStringList{"text:Mpya"});

  wait(amina().core->clearChat(threadOf(amina(), chat)));
  EXPECT_TRUE(threadOf(amina(), chat)->messages.empty());
  EXPECT_EQ(threadOf(amina(), chat)->unread(), 0);
  restart(amina());
  wait(amina().core->load());
  EXPECT_TRUE(threadOf(amina(), chat)->messages.empty());
  wait(baraka().core->check());
  // Deleting and clearing affect only Amina's view. Baraka did neither and still reads both
  // messages.
  EXPECT_EQ(texts(*baraka().core, chat), (QStringList{"text:Zamani", "text:Mpya"}));
}

TEST_F(ChatManageTest, FindingAPersonOpensOneDirectChatBothCanRead) {
  wait(neema().core->load());
  wait(amina().core->load());
  // The spaces around the number are removed before it is posted, as the expected body shows.
  const Json found = wait(neema().core->findUser(" +255712000000 "));
  EXPECT_EQ(lastBody("find_user"), (Json{{"phone", "+255712000000"}}));
  EXPECT_TRUE(isTrue(found, "found"));
  EXPECT_FALSE(found.contains("conversation_id"));
  // The result has no conversation_id, so opening has to create the chat through open_direct. That
  // needs a chat key wrapped for Amina, sent as their_key; without it she could not read the
  // message sent below.
  const ThreadPtr opened = wait(neema().core->openChatWith(found));
  EXPECT_EQ(opened->type(), "direct");
  EXPECT_EQ(opened->name(), "Amina");
  const Json body = lastBody("open_direct");
  EXPECT_EQ(body["user_id"], Json(amina().id));
  EXPECT_FALSE(text(body, "their_key").value().isEmpty());
  send(neema(), opened->id(), "Habari Amina");
  wait(amina().core->check());
  EXPECT_EQ(texts(*amina().core, opened->id()), QStringList{"text:Habari Amina"});

  // The local form of the number finds the same person. The result now names the existing
  // conversation, and opening it must return the very same thread and not a second one.
  const Json again = wait(neema().core->findUser("0712000000"));
  EXPECT_EQ(again["conversation_id"], Json(opened->id()));
  EXPECT_EQ(wait(neema().core->openChatWith(again)), opened);
  EXPECT_FALSE(isTrue(wait(neema().core->findUser("+255799999999")), "found"));
}

TEST_F(ChatManageTest, APersonWithoutKeysCanOnlyBeOpenedWhenAChatExists) {
  const QString zawadi = keylessUser();
  wait(amina().core->load());
  const Json found = wait(amina().core->findUser("+255712000009"));
  ASSERT_FALSE(found["user"].contains("public_key"));
  // With no existing chat a key would have to be wrapped for Zawadi, who has no public key. The
  // engine refuses by itself before posting, hence status 0 and no open_direct request.
  const std::optional<ApiException> refused = failureOf<ApiException>(amina().core->openChatWith(found));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(),
            "Zawadi has not signed in since encryption was turned on. Ask them to sign in once, then try again.");
  EXPECT_EQ(refused->status(), 0);
  EXPECT_EQ(server_.count("api", "open_direct"), 0);

  Json known = found;
  // With a conversation_id in the result the missing public key no longer stops the call:
  // open_direct is posted with an empty their_key.
  known["conversation_id"] = "c-known";
  const ThreadPtr opened = wait(amina().core->openChatWith(known));
  EXPECT_EQ(lastBody("open_direct")["their_key"], "");
  EXPECT_EQ(opened->other()->value("id", ""), zawadi.toStdString());
  EXPECT_FALSE(amina().core->securityCode(*opened));

  // The server names a chat that never shows up.
  answerNext("open_direct", Json{{"success", true}, {"conversation_id", "c404"}});
  // The reply reports success, yet no thread with the id "c404" turns up. The engine must report
  // this as a failure and not hand back a null thread.
  EXPECT_EQ(failureOf<ApiException>(amina().core->openChatWith(known))->message(), "This chat could not be opened.");
}

TEST_F(ChatManageTest, ANewGroupHasTheKeyWrappedForEveryMemberMeFirst) {
  const QString withBaraka = loaded("direct", {&amina(), &baraka()});
  const QString withNeema = loaded("direct", {&amina(), &neema()});
  // Members are passed as their direct chats, and the other person of each chat becomes a member.
  // The wrapped keys follow that order after the creator's own: Amina, Baraka, Neema.
  const ThreadPtr group = wait(amina().core->createGroup(
      "Safari", {threadOf(amina(), withBaraka), threadOf(amina(), withNeema)}, "group-ref-1"));
  const Json body = lastBody("create_group");
  EXPECT_EQ(body["title"], "Safari");
  ASSERT_EQ(body["keys"].size(), 3u);
  EXPECT_EQ(body["keys"][0]["user_id"], Json(amina().id));
  EXPECT_EQ(body["keys"][1]["user_id"], Json(baraka().id));
  EXPECT_EQ(body["keys"][2]["user_id"], Json(neema().id));
  EXPECT_EQ(group->type(), "group");
  EXPECT_EQ(group->name(), "Safari");
  send(amina(), group->id(), "Tunaondoka saa mbili");
  // Reading the message proves that each wrapped key really opens, which the ids in the request
  // body alone would not show.
  for (Person* member : {&baraka(), &neema()}) {
    wait(member->core->check());
    EXPECT_EQ(texts(*member->core, group->id()), QStringList{"text:Tunaondoka saa mbili"});
  }
}

TEST_F(ChatManageTest, AddedMembersGetTheKeysTheirHistoryNeeds) {
  const QString withNeema = loaded("direct", {&amina(), &neema()});
  // The history flag decides whether the new member's entry also carries old_keys. With it Neema
  // reads "Zamani" from version 1 and "Sasa" from version 2; without it she gets the current key
  // and sees only "Sasa".
  const struct {
    bool history;
    bool oldKeys;
    QStringList neemaSees;
  } cases[] = {{true, true, {"text:Zamani", "text:Sasa"}}, {false, false, {"text:Sasa"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.history);
    const QString group = loaded("group", {&amina(), &baraka()});
    send(amina(), group, "Zamani");
    // Turning the key over between the two messages puts them under different versions. With a
    // single version there would be no older key to pass on or hold back.
    rotate(group, {&amina(), &baraka()});
    // Amina's engine must learn of version 2 before she adds anyone, as the key she wraps for
    // Neema is taken from what her thread holds.
    wait(amina().core->check(true));
    ASSERT_EQ(threadOf(amina(), group)->keyVersion(), 2);
    const std::size_t before = polls();
    wait(amina().core->addMembers(threadOf(amina(), group), {threadOf(amina(), withNeema)}, c.history));
    EXPECT_EQ(polls(), before + 1);
    const Json entry = lastBody("group_add")["members"][0];
    EXPECT_EQ(entry["user_id"], Json(neema().id));
    EXPECT_TRUE(entry.contains("key"));
    EXPECT_EQ(entry.contains("old_keys"), c.oldKeys);
    if (c.oldKeys) {
      EXPECT_EQ(entry["old_keys"][0]["version"], 1);
    }
    EXPECT_EQ(threadOf(amina(), group)->members().size(), 3u);  // the poll brought the new member
    send(amina(), group, "Sasa");
    wait(neema().core->check(true));
    EXPECT_EQ(texts(*neema().core, group), c.neemaSees);
  }
}

TEST_F(ChatManageTest, AGroupWithoutEndToEndAddsMembersWithoutKeys) {
  const QString group = server_.withWorld([&](dev::World& world) {
    return QString::fromStdString(dev::chatsOf(world)
                                      .addConversation("group", "Mtaa", false,
                                                       {amina().id.toStdString(), baraka().id.toStdString()})
                                      .id);
  });
  const QString withNeema = loaded("direct", {&amina(), &neema()});
  wait(amina().core->load());
  ASSERT_FALSE(threadOf(amina(), group)->hasKey() && threadOf(amina(), group)->e2e());
  wait(amina().core->addMembers(threadOf(amina(), group), {threadOf(amina(), withNeema)}, true));
  // The whole array is compared, so the entry may hold nothing but user_id. Asking for history
  // makes no difference here, since there are no keys to hand over.
  EXPECT_EQ(lastBody("group_add")["members"], (Json::array({{{"user_id", neema().id}}})));
  EXPECT_EQ(threadOf(amina(), group)->members().size(), 3u);

  // An end-to-end group whose key I lack sends nothing.
  const QString sealed = conversation("group", {&amina(), &baraka()}, {&baraka()});
  wait(amina().core->check(true));
  // The add to the first group already logged a group_add, so the log is emptied before counting.
  // The failure is a ZvCryptoException, raised before anything is posted, and not a refusal by the
  // server.
  server_.clearRequests();
  EXPECT_TRUE(failureOf<ZvCryptoException>(
      amina().core->addMembers(threadOf(amina(), sealed), {threadOf(amina(), withNeema)}, false)));
  EXPECT_EQ(server_.count("api", "group_add"), 0);
}

TEST_F(ChatManageTest, MembershipChangesRunAPollAndFailedOnesDoNot) {
  const QString group = loaded("group", {&amina(), &baraka(), &neema()});
  std::size_t before = polls();
  wait(amina().core->setAdmin(threadOf(amina(), group), baraka().id, true));
  EXPECT_EQ(lastBody("group_role"), (Json{{"conv", group}, {"user_id", baraka().id}, {"admin", true}}));
  EXPECT_EQ(polls(), before + 1);
  wait(baraka().core->check());
  EXPECT_TRUE(threadOf(baraka(), group)->isAdmin());

  // The baseline is taken again because Baraka's check above came after the first one. The refused
  // change adds no poll, so the same number still serves for the removal further down.
  before = polls();
  const std::optional<ApiException> refused =
      failureOf<ApiException>(neema().core->setAdmin(threadOf(neema(), group), neema().id, true));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status(), 403);
  EXPECT_EQ(polls(), before);

  wait(amina().core->removeMember(threadOf(amina(), group), neema().id));
  EXPECT_EQ(polls(), before + 1);
  EXPECT_EQ(threadOf(amina(), group)->members().size(), 2u);
  // Neema's own engine learns of the removal from this check and drops the group from her list.
  wait(neema().core->check());
  EXPECT_EQ(threadOf(neema(), group), nullptr);
}

TEST_F(ChatManageTest, InvitationCodesAndLinks) {
  const QString group = loaded("group", {&amina(), &baraka()});
  const ThreadPtr thread = threadOf(amina(), group);
  const std::optional<QString> code = wait(amina().core->invite(thread, "make"));
  ASSERT_TRUE(code);
  EXPECT_EQ(text(thread->data(), "invite_code"), code);
  // "make" returns the existing code if there is one, while "new" replaces it. "off" returns no
  // code and leaves null in the record.
  EXPECT_EQ(wait(amina().core->invite(thread, "make")), code);
  const std::optional<QString> fresh = wait(amina().core->invite(thread, "new"));
  EXPECT_NE(fresh, code);
  EXPECT_FALSE(wait(amina().core->invite(thread, "off")));
  EXPECT_TRUE(thread->data()["invite_code"].is_null());
  EXPECT_EQ(failureOf<ApiException>(baraka().core->invite(threadOf(baraka(), group), "make"))->status(), 403);

  ChatThread odd(Json{{"id", "c 1&x"}, {"type", "group"}});
  EXPECT_EQ(amina().core->inviteLink(odd, "a b&c"), base_ + "/chat/dashboard?join=c 1&x&code=a b&c");
}

TEST_F(ChatManageTest, DisappearingMessagesTakeTheServersValue) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const ThreadPtr thread = threadOf(amina(), chat);
  wait(amina().core->disappearing(thread, 86400));
  EXPECT_EQ(lastBody("disappearing"), (Json{{"conv", chat}, {"seconds", 86400}}));
  EXPECT_EQ(thread->data()["disappear"], 86400);
  wait(baraka().core->check());
  EXPECT_EQ(threadOf(baraka(), chat)->data()["disappear"], 86400);

  // This reply carries no value of its own, so the thread takes the requested number, 604800.
  answerNext("disappearing", Json{{"success", true}});
  wait(amina().core->disappearing(thread, 604800));
  EXPECT_EQ(thread->data()["disappear"], 604800);
  EXPECT_EQ(failureOf<ApiException>(amina().core->disappearing(thread, 5))->status(), 400);
  // The refused value of 5 must leave the last accepted setting in place.
  EXPECT_EQ(thread->data()["disappear"], 604800);
}

TEST_F(ChatManageTest, TheSecurityCodeBelongsToDirectChatsWithKeys) {
  const QString chat = loaded("direct", {&amina(), &baraka()});
  const QString group = loaded("group", {&amina(), &baraka()});
  // Each side computes the code with its own public key first and the other's second. A group has
  // no single other person to compare with, so it gives no code.
  EXPECT_EQ(amina().core->securityCode(*threadOf(amina(), chat)),
            ZvCrypto::securityCode(amina().identity.publicKey, baraka().identity.publicKey));
  EXPECT_EQ(baraka().core->securityCode(*threadOf(baraka(), chat)),
            ZvCrypto::securityCode(baraka().identity.publicKey, amina().identity.publicKey));
  EXPECT_FALSE(amina().core->securityCode(*threadOf(amina(), group)));
}

}  // namespace
}  // namespace zv
