/*
 * Fills the demo chats with records to pay into, each posted as a card by its organiser.
 * seedMichangoPayDemo finds the chats by their members, builds each record and hands it to
 * addDemoMichango, which gives it an id, posts the card and stores it. The conversations, and the
 * wedding record that is only adjusted here, must have been seeded before; a chat that is not
 * found is skipped.
 */
#include "michango_pay_seed.h"

#include <QDate>

#include "chat_world.h"
#include "michango_actions.h"
#include "side_world.h"

namespace zv::dev {
namespace {

// The first conversation of a type and title that holds every one of the users.
Conversation* conversationWith(World& world, const std::string& type, const std::string& title,
                               const std::vector<std::string>& userIds) {
  ChatWorld& chats = chatsOf(world);
  for (auto& [id, conversation] : chats.conversations) {
    if (conversation.type != type || conversation.title != title) continue;
    // An empty user list would match on type and title alone.
    bool all = true;
    for (const std::string& user : userIds) all = all && conversation.member(user);
    if (all) return &conversation;
  }
  return nullptr;
}

Json phonePay(const std::string& number, const std::string& name) {
  return Json{{"network", "mpesa"}, {"label", "M-Pesa"}, {"number", number}, {"name", name}, {"phone", true}};
}

Michango& addDemoMichango(World& world, Conversation& conversation, Michango michango) {
  SideWorld& sides = sidesOf(world);
  ChatWorld& chats = chatsOf(world);
  // The id has to exist before the card is posted, because the card's body is nothing but that id.
  michango.id = "mg" + std::to_string(++sides.lastMichangoId);
  michango.conversationId = conversation.id;
  const StoredMessage& card =
      chats.addMessage(conversation, michango.organiserId, "michango", Json{{"id", michango.id}}.dump());
  // Taken from the card, so that the record and its message carry the same time.
  michango.createdAt = card.createdAt;
  michango.stamp = chats.tick();
  // The returned reference is the stored record. Payments and pledges must be added through it,
  // since the argument has been moved from.
  return sides.michango[michango.id] = std::move(michango);
}

}  // namespace

void seedMichangoPayDemo(World& world, const std::vector<SeedPerson>& people) {
  // The first three people are used by position, so with fewer nothing is seeded at all.
  if (people.size() < 3) return;
  const std::string& neema = people[0].userId;
  const std::string& baraka = people[1].userId;
  const std::string& zawadi = people[2].userId;
  // Ten days from the day the server seeds its world, so the deadline lies ahead whenever the demo
  // is started.
  const std::string deadline =
      QDate::currentDate().addDays(10).toString(QStringLiteral("yyyy-MM-dd")).toStdString();

  if (Conversation* family = conversationWith(world, "group", "Familia", {neema, baraka, zawadi})) {
    // The wedding's Michango: paid automatically straight to Neema's M-Pesa, or from the wallet into hers.
    for (auto& [id, michango] : sidesOf(world).michango) {
      // Matches whatever Neema already organises in the family group; Baraka's monthly record is
      // added after this loop.
      if (michango.conversationId != family->id || michango.organiserId != neema) continue;
      michango.tovirex = true;
      michango.autoPay = true;
      michango.toWallet = true;
      michango.pay = phonePay("0712 000 001", "Neema");
    }
    Michango monthly;
    monthly.organiserId = baraka;
    monthly.title = "Mchango wa mwezi";
    monthly.description = "Mchango wa familia wa kila mwezi";
    monthly.target = 300000;
    monthly.suggested = 20000;
    monthly.deadline = deadline;
    monthly.tovirex = true;
    monthly.showAmounts = true;
    monthly.pay = phonePay("0712 000 002", "Baraka Mushi");
    Michango& kept = addDemoMichango(world, *family, std::move(monthly));
    addContribution(world, kept, zawadi, 20000, "direct", "confirmed").reference = "QJK7H2LM9P";
    // A pledge without a payment leaves Neema owing 30,000, so a reminder from Baraka with SMS on
    // counts one message. Zawadi has paid without a pledge and is not counted.
    kept.pledges[neema] = 30000;
  }
  if (Conversation* chat = chatsOf(world).directOf(zawadi, neema)) {
    Michango ask;
    ask.kind = "request";
    ask.organiserId = zawadi;
    // Naming the payer makes payInOf refuse everyone else in the chat.
    ask.payerId = neema;
    ask.title = "Nauli ya basi";
    ask.target = 5000;
    ask.showAmounts = true;
    ask.pay = phonePay("0712 000 003", "Zawadi Said");
    addDemoMichango(world, *chat, std::move(ask));
  }
  // The stranger of the scam shield asks Neema for money: paying it through the app needs the tick.
  const User* stranger = world.userByPhone("+255712000011");
  // The stranger may not have been seeded; the null then skips the block before the id is read.
  if (Conversation* chat = stranger ? chatsOf(world).directOf(stranger->id, neema) : nullptr) {
    Michango ask;
    ask.kind = "request";
    ask.organiserId = stranger->id;
    ask.payerId = neema;
    ask.title = "Nirudishie pesa yangu";
    ask.target = 20000;
    ask.showAmounts = true;
    ask.pay = phonePay("0754 123 456", "Juma Mgeni");
    addDemoMichango(world, *chat, std::move(ask));
  }
}

}  // namespace zv::dev
