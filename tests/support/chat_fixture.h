#pragma once
// Engine tests against the in-process fake server: three users with key pairs and sessions, each with a
// chat engine, and conversations whose keys the first member made.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "chat_world.h"
#include "dev_server.h"
#include "net/json_values.h"
#include "wait.h"
#include "zv_crypto/zv_crypto.h"

namespace zv::test {

using dev::ChatWorld;
using dev::World;

struct Person {
  QString id;
  ZvIdentity identity;
  QByteArray scalar;
  std::shared_ptr<ChatCore> core;
};

class ChatFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.start(), 0);
    base_ = QString::fromStdString(server_.baseUrl());
    for (const char* name : {"Amina", "Baraka", "Neema"}) {
      Person person;
      person.identity = ZvCrypto::generateIdentity();
      person.scalar = ZvCrypto::privateScalar(person.identity.privateKey);
      person.id = server_.withWorld([&](World& world) {
        dev::User& user = world.addUser("+25571200000" + std::to_string(people_.size()), name, "pw");
        user.publicKey = person.identity.publicKey.toStdString();
        return QString::fromStdString(user.id);
      });
      server_.addSession("tok-" + person.id.toStdString(), person.id.toStdString());
      person.core = newCore(person);
      people_.push_back(std::move(person));
    }
  }

  // The engines close as at sign-out: answers still on their way then keep out of the next test's caches.
  void TearDown() override {
    for (Person& person : people_)
      if (person.core) person.core->close();
    server_.stop();
  }

  std::shared_ptr<ChatCore> newCore(const Person& person) {
    auto api = std::make_shared<ZeloApi>("tok-" + person.id, base_);
    return std::make_shared<ChatCore>(api, person.id, person.scalar);
  }

  // A new engine in place of the person's old one, as after a restart of the app.
  void restart(Person& person) {
    person.core->close();
    person.core = newCore(person);
  }

  // Runs the event loop until the engine's outbox flush has ended.
  static void settle(const ChatCore& core) {
    QDeadlineTimer deadline(kWaitDeadline);
    while (core.flushing() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (core.flushing()) throw WaitTimeout("the outbox flush did not end before the deadline");
  }

  Person& amina() { return people_[0]; }
  Person& baraka() { return people_[1]; }
  Person& neema() { return people_[2]; }

  // A conversation whose key the first member made and wrapped for each of `holders`.
  QString conversation(const std::string& type, const std::vector<Person*>& members,
                       const std::vector<Person*>& holders) {
    const QByteArray key = ZvCrypto::randomBytes(32);
    return server_.withWorld([&](World& world) {
      std::vector<std::string> ids;
      for (const Person* member : members) ids.push_back(member->id.toStdString());
      ChatWorld& chats = dev::chatsOf(world);
      dev::Conversation& made = chats.addConversation(type, type == "group" ? "Familia" : "", true, ids);
      for (const Person* holder : holders)
        chats.giveKey(made, holder->id.toStdString(), 1,
                      {ZvCrypto::wrapChatKey(key, members[0]->scalar, holder->identity.publicKey).toStdString(),
                       members[0]->identity.publicKey.toStdString()});
      return QString::fromStdString(made.id);
    });
  }

  // Sends a sealed text the way the composer will: sealed with the current key, stored reply taken in.
  QString send(Person& from, const QString& conversationId, const QString& words) {
    ThreadPtr thread = from.core->thread(conversationId);
    const int version = thread->keyVersion();
    const QString body = ZvCrypto::encryptMessage(from.core->_key(*thread, version), conversationId, from.id,
                                                  Json{{"t", "text"}, {"text", words}}, version);
    const Json reply = wait(from.core->api().post(
        "send", Json{{"conv", conversationId}, {"type", "encrypted"}, {"body", body},
                     {"client_id", "app" + std::to_string(++sent_)}}));
    from.core->_ingest(Json::array({reply["message"]}));
    return text(reply["message"], "id").value();
  }

  static QStringList texts(const ChatCore& core, const QString& conversationId) {
    QStringList out;
    for (const ChatMessage& message : core.thread(conversationId)->messages) out << message.kind + ":" + message.text;
    return out;
  }

  std::vector<dev::Request> syncRequests() const {
    std::vector<dev::Request> out;
    for (const dev::Request& request : server_.requests())
      if (request.action == "sync") out.push_back(request);
    return out;
  }

  dev::DevServer server_;
  QString base_;  // the server's address, kept while it is stopped
  std::vector<Person> people_;
  int sent_ = 0;
};

}  // namespace zv::test
