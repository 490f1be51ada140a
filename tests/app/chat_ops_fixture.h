#pragma once
// Engine operations against the fake server: loaded chats of the three users, the last request of an
// action, failing an action once, and opening what the server stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.h"
#include "qt_print.h"

namespace zv::test {

class ChatOpsFixture : public ChatFixture {
 protected:
  // A conversation of the members, every one holding the key, loaded by every member.
  QString loaded(const std::string& type, const std::vector<Person*>& members) {
    const QString id = conversation(type, members, members);
    for (Person* member : members) wait(member->core->load());
    return id;
  }

  ThreadPtr threadOf(Person& person, const QString& id) { return person.core->thread(id); }

  // The next request of the action fails with a server error.
  void failNext(const std::string& action) {
    server_.control("api", action, dev::Control::answer(500, R"({"success":false,"error":"Imeshindikana"})", 1));
  }

  // The next request of the action gets this reply instead of the server's.
  void answerNext(const std::string& action, const Json& reply) {
    server_.control("api", action, dev::Control::answer(200, reply.dump(), 1));
  }

  // The body of the last request of an action; null when there was none.
  Json lastBody(const std::string& action) const {
    const std::vector<dev::Request> all = server_.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->action == action) return parseJson(QByteArray::fromStdString(it->body)).value_or(Json());
    return Json();
  }

  std::string lastQuery(const std::string& action, const std::string& name) const {
    const std::vector<dev::Request> all = server_.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->action != action) continue;
      const auto value = it->query.find(name);
      return value == it->query.end() ? std::string() : value->second;
    }
    return {};
  }

  dev::StoredMessage lastStored() {
    return server_.withWorld([](dev::World& world) { return dev::chatsOf(world).messages.back(); });
  }

  // The payload of a `send` body, opened as a member of the conversation would open it.
  Json opened(Person& reader, const QString& conversationId, const QString& senderId, const QString& body) {
    return reader.core->openFor(*reader.core->thread(conversationId), senderId, body);
  }

  // The payload of the last hidden update (or message) sent, opened by the sender.
  Json lastPayload(Person& sender) {
    const Json body = lastBody("send");
    return opened(sender, text(body, "conv").value(), sender.id, text(body, "body").value());
  }
};

}  // namespace zv::test
