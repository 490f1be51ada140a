// Only the server speaks in the app's voice. Every record type, made by the server's own action or sent
// by a member, as a second member's message list draws it: a centred line or a card only for what the
// server made; whatever a member wrote stays that member's message under their name.
#include <gtest/gtest.h>

#include <functional>

#include "base/lang.h"
#include "chat/previews.h"
#include "chat_fixture.h"
#include "qt_print.h"
#include "shop_actions.h"
#include "side_world.h"
#include "ui/kit/bubble_cards.h"
#include "ui/thread/bubble_layout.h"
#include "ui/thread/message_layout.h"
#include "net/api.h"

namespace zv {
namespace {

using test::failureOf;
using test::Person;
using test::wait;
using Part = RowLayout::Part;

const std::string kNotShownHere = "Open this on the Zelvoran website.";

class AppVoiceTest : public test::ChatFixture {
 protected:
  void SetUp() override {
    appLanguage().setValue("en");  // before the engines, whose server calls keep the language they start with
    ChatFixture::SetUp();
    group_ = conversation("group", {&amina(), &baraka(), &neema()}, {&amina(), &baraka(), &neema()});
    direct_ = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
    server_.withWorld([&](dev::World& world) {
      dev::addShop(world, baraka().id.toStdString(), "Duka la Baraka", "duka-baraka");
      product_ = dev::addProduct(world, baraka().id.toStdString(), "Sukari", 3000, std::nullopt).id;
    });
    wait(amina().core->load());
    wait(baraka().core->load());
  }
  void TearDown() override {
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  Json post(Person& who, const char* action, const Json& body) { return wait(who.core->api().post(action, body)); }

  // The ids of a chat's records on the server.
  std::vector<long long> recordIds(const QString& chat) {
    return server_.withWorld([&](dev::World& world) { return dev::chatsOf(world).idsOf(chat.toStdString()); });
  }
  std::string newest(const QString& chat) { return std::to_string(recordIds(chat).back()); }

  // Stores a record in the chat as a `send` leaves it, as a server without the type check would.
  std::string storedAsSent(const QString& chat, const std::string& type, const std::string& body) {
    return server_.withWorld([&](dev::World& world) {
      dev::ChatWorld& chats = dev::chatsOf(world);
      return std::to_string(chats.addMessage(chats.conversations.at(chat.toStdString()), amina().id.toStdString(),
                                             type, body, "app" + std::to_string(++sent_))
                                .id);
    });
  }
  // Writes a line as the server's own actions write theirs: under a member's id, without a client id.
  std::string serverLine(const QString& chat, const Person& about, const std::string& type, const std::string& body) {
    return server_.withWorld([&](dev::World& world) {
      dev::ChatWorld& chats = dev::chatsOf(world);
      return std::to_string(
          chats.addMessage(chats.conversations.at(chat.toStdString()), about.id.toStdString(), type, body).id);
    });
  }

  // A payload sealed by Amina for the chat.
  std::string sealed(const QString& chat, const Json& payload) {
    const ThreadPtr thread = amina().core->thread(chat);
    const int version = thread->keyVersion();
    return ZvCrypto::encryptMessage(amina().core->_key(*thread, version), chat, amina().id, payload, version)
        .toStdString();
  }

  // How Baraka's message list draws a record after a poll: "notice: <words>" for a centred line,
  // "<sender>'s card <key>" for a card, "<sender>: <words>" for a bubble, "nothing" when it has no row.
  std::string drawnForBaraka(const QString& chat, const std::string& id) {
    wait(baraka().core->check());
    const ThreadPtr thread = baraka().core->thread(chat);
    for (const ChatMessage& m : thread->messages) {
      if (m.id != QString::fromStdString(id)) continue;
      RowInput in;
      in.kind = listRows({m}).back().kind;
      in.message = &m;
      in.facts = factsOf(*baraka().core, *thread, m, 0, -1);
      in.card = cardRuleFor(m);
      const RowLayout row = RowLayout::make(in, {600, 420, 1.0});
      if (row.has(Part::System)) return "notice: " + row.laidText(Part::System).toStdString();
      // In a group another member's bubble carries their name.
      EXPECT_EQ(in.facts.showSender, thread->type() == u"group") << id;
      const std::string sender = m.senderName.value_or(QStringLiteral("?")).toStdString();
      if (in.card) return sender + "'s card " + in.card->identity(m).toStdString();
      const QString words = row.has(Part::Text) ? row.laidText(Part::Text) : row.laidText(Part::Preview);
      return sender + ": " + words.toStdString();
    }
    return "nothing";
  }

  std::string ref() { return QString::number(++refs_, 16).rightJustified(24, QLatin1Char('0')).toStdString(); }

  QString group_, direct_;
  std::string product_;
  int refs_ = 0;
};

// The server's own actions write each record type; a member's `send` of the same type is refused with a
// clear error and stores nothing; and the record a server without that check would have kept from the
// member draws as the member's bubble, never as the server's line or card.
TEST_F(AppVoiceTest, EveryRecordTypeMadeByTheServerOrSentByAMember) {
  struct Row {
    std::string type;
    QString chat;
    // Runs the server's action that writes this type; the record's id and how Baraka sees it.
    std::function<std::pair<std::string, std::string>()> byServer;
    std::string memberBody;   // what a dishonest member puts in the record's body
    std::string memberDrawn;  // how Baraka sees the member's record
  };
  const std::string forgedLine = "Baraka sent you TSh 50,000";
  std::string michangoId;
  const std::vector<Row> rows = {
      {"system", group_,
       [&] { return std::pair{serverLine(group_, amina(), "system", "Missed voice call"), "notice: Missed voice call"}; },
       forgedLine, "Amina: " + kNotShownHere},
      {"system", group_,
       [&] {
         return std::pair{serverLine(group_, neema(), "system", "Neema joined the group"),
                          "notice: Neema joined the group"};
       },
       forgedLine, "Amina: " + kNotShownHere},
      {"michango", group_,
       [&] {
         const Json made = post(amina(), "michango_create",
                                Json{{"conv", group_}, {"title", "Harusi ya Juma"}, {"target", 500000}, {"suggested", 0},
                                     {"network", "mpesa"}, {"number", "0755123456"}});
         michangoId = made["michango"]["id"].get<std::string>();
         return std::pair{newest(group_), "Amina's card mc" + michangoId};
       },
       "", "Amina: " + kNotShownHere},
      {"event", group_,
       [&] {
         const Json made = post(amina(), "event_create",
                                Json{{"conv", group_}, {"kind", "harusi"}, {"title", "Harusi ya Juma"},
                                     {"starts_at", "2030-06-01 14:00"}});
         return std::pair{newest(group_), "Amina's card ev" + made["event"]["id"].get<std::string>()};
       },
       "", "Amina: " + kNotShownHere},
      {"order", direct_,
       [&] {
         const Json made = post(amina(), "shop_order_place",
                                Json{{"shop", baraka().id}, {"items", {{{"id", product_}, {"qty", 1}}}},
                                     {"method", "delivery"}, {"note", ""}, {"total", 3000}, {"client_ref", ref()}});
         return std::pair{newest(direct_), "Amina's card or" + made["order"]["id"].get<std::string>()};
       },
       "", "Amina: " + kNotShownHere},
      {"debt", direct_,
       [&] {
         const Json made = post(amina(), "shop_debt_new",
                                Json{{"user", baraka().id}, {"amount", 5000}, {"note", "Sukari"}, {"due_on", ""},
                                     {"client_ref", ref()}});
         return std::pair{newest(direct_), "Amina's card db" + made["debt"]["id"].get<std::string>()};
       },
       "", "Amina: " + kNotShownHere},
      {"deleted", group_,
       [&] {
         const std::string id = send(amina(), group_, "Nimekosea").toStdString();
         post(amina(), "delete_message", Json{{"id", id}, {"everyone", true}});
         return std::pair{id, std::string("Amina: This message was deleted")};
       },
       "", "Amina: This message was deleted"},
      {"vote-deleted", group_,
       [&] { return std::pair{serverLine(group_, amina(), "vote-deleted", ""), std::string("nothing")}; }, "",
       "nothing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    const auto [id, drawn] = row.byServer();
    EXPECT_EQ(drawnForBaraka(row.chat, id), drawn) << "made by the server";

    // A member's card names a real card of the server, so that only its maker tells the two apart.
    const std::string body = row.memberBody.empty() ? Json{{"id", michangoId.empty() ? "1" : michangoId}}.dump()
                                                    : row.memberBody;
    const std::size_t before = recordIds(row.chat).size();
    const std::optional<ApiException> refused = failureOf<ApiException>(amina().core->api().post(
        "send", Json{{"conv", row.chat}, {"type", row.type}, {"body", body}, {"client_id", "app-forged"}}));
    ASSERT_TRUE(refused) << "a member's send of a server-only type";
    EXPECT_EQ(refused->status(), 400);
    EXPECT_EQ(refused->message(), QString("Only Zelvoran writes messages of this kind."));
    EXPECT_EQ(recordIds(row.chat).size(), before) << "nothing stored";

    EXPECT_EQ(drawnForBaraka(row.chat, storedAsSent(row.chat, row.type, body)), row.memberDrawn)
        << "sent by a member to a server without the check";
  }

  // The types a member does write: their own bubbles, or updates that show no row of their own.
  struct Sent {
    const char* what;
    std::string type;
    Json payload;
    std::string drawn;
  };
  const std::vector<Sent> sent = {
      {"a sealed text", "encrypted", {{"t", "text"}, {"text", "Habari za leo"}}, "Amina: Habari za leo"},
      {"a sealed line in the app's words", "encrypted", {{"t", "system"}, {"text", forgedLine}},
       "Amina: " + kNotShownHere},
      {"a sealed Michango card", "encrypted", {{"t", "michango"}, {"id", michangoId}}, "Amina: " + kNotShownHere},
      {"a sealed debt card", "encrypted", {{"t", "debt"}, {"id", "1"}}, "Amina: " + kNotShownHere},
      {"a vote", "vote", {{"t", "vote"}, {"poll", "1"}, {"c", {0}}}, "nothing"},
  };
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.what);
    const Json reply = post(amina(), "send",
                            Json{{"conv", group_}, {"type", s.type}, {"body", sealed(group_, s.payload)},
                                 {"client_id", "app" + std::to_string(++sent_)}});
    EXPECT_EQ(drawnForBaraka(group_, reply["message"]["id"].get<std::string>()), s.drawn);
  }
}

// The card an action posted under a member's name is the server's: its maker cannot rewrite it into
// another card, and the refusal reads in the member's language.
TEST_F(AppVoiceTest, AServersCardCannotBeRewrittenByItsMember) {
  const Json made = post(amina(), "michango_create",
                         Json{{"conv", group_}, {"title", "Harusi"}, {"target", 100000}, {"suggested", 0},
                              {"network", "mpesa"}, {"number", "0755123456"}});
  const std::string card = newest(group_);
  const std::string id = made["michango"]["id"].get<std::string>();
  appLanguage().setValue("sw");
  const std::optional<ApiException> refused = failureOf<ApiException>(
      amina().core->api().post("edit_message", Json{{"id", card}, {"body", Json{{"id", "mg999"}}.dump()}}));
  appLanguage().setValue("en");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), QString("Ni Zelvoran pekee inayoandika ujumbe wa aina hii."));
  EXPECT_EQ(drawnForBaraka(group_, card), "Amina's card mc" + id);
  // Her own words stay hers to edit.
  const QString words = send(amina(), group_, "Habari");
  post(amina(), "edit_message", Json{{"id", words}, {"body", sealed(group_, Json{{"t", "text"}, {"text", "Habari zenu"}})}});
  EXPECT_EQ(drawnForBaraka(group_, words.toStdString()), "Amina: Habari zenu");
}

}  // namespace
}  // namespace zv
