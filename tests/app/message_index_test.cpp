// Where messages sit: short lists are scanned, long ones indexed, and both answer as a plain scan of
// the list would.
#include <gtest/gtest.h>

#include <random>

#include "chat_core/message_index.h"
#include "qt_print.h"

namespace zv {
namespace {

ChatMessage message(const QString& id, std::optional<QString> clientId = std::nullopt, const QString& text = {}) {
  ChatMessage made;
  made.id = id;
  made.clientId = std::move(clientId);
  made.text = text;
  return made;
}

// The first stored message with the id, or the first waiting one with the client id.
std::size_t scanned(const std::vector<ChatMessage>& list, const QString& id, const std::optional<QString>& clientId) {
  for (std::size_t at = 0; at < list.size(); ++at) {
    const ChatMessage& held = list[at];
    if (held.id.isEmpty() ? clientId && held.clientId == clientId : held.id == id) return at;
  }
  return MessageIndex::npos;
}

TEST(MessageIndex, ShortAndLongListsAnswerAsAScan) {
  for (const std::size_t size :
       {std::size_t{3}, MessageIndex::kScanUpTo, MessageIndex::kScanUpTo + 1, std::size_t{200}}) {
    std::vector<ChatMessage> list;
    MessageIndex index;
    // Stored messages, with a duplicate id, and one waiting message at the end.
    for (std::size_t n = 0; n + 1 < size; ++n) index.place(list, message(QString::number(10 + n)));
    list.push_back(message(QStringLiteral("10"), std::nullopt, QStringLiteral("again")));
    index.place(list, message({}, QStringLiteral("c-1")));
    for (const auto& [id, clientId] : std::vector<std::pair<QString, std::optional<QString>>>{
             {QStringLiteral("10"), std::nullopt},
             {QString::number(10 + size / 2), std::nullopt},
             {QStringLiteral("999999"), std::nullopt},
             {QString(), QStringLiteral("c-1")},
             {QStringLiteral("999999"), QStringLiteral("c-1")},
             {QString(), QStringLiteral("c-2")},
             {QString(), std::nullopt}})
      EXPECT_EQ(index.find(list, id, clientId), scanned(list, id, clientId)) << size << " " << qPrintable(id);

    // The waiting message gets its id in place; a new one goes at the end.
    index.place(list, message(QStringLiteral("5000"), QStringLiteral("c-1"), QStringLiteral("sent")));
    EXPECT_EQ(list[scanned(list, QStringLiteral("5000"), std::nullopt)].text, QStringLiteral("sent")) << size;
    EXPECT_EQ(scanned(list, {}, QStringLiteral("c-1")), MessageIndex::npos) << size;
    EXPECT_TRUE(index.replaceHeld(list, message(QStringLiteral("10"), std::nullopt, QStringLiteral("edited"))));
    EXPECT_EQ(list[0].text, QStringLiteral("edited")) << size;
    EXPECT_FALSE(index.replaceHeld(list, message(QStringLiteral("424242"))));
  }
}

TEST(MessageIndex, FollowsAListThatGrowsPastTheScanAndShrinksBack) {
  std::vector<ChatMessage> list;
  MessageIndex index;
  std::mt19937 random(7);
  for (int n = 0; n < 120; ++n) {
    index.place(list, message(QString::number(100 + n)));
    const QString asked = QString::number(100 + static_cast<int>(random() % (n + 2)));
    ASSERT_EQ(index.find(list, asked), scanned(list, asked, std::nullopt)) << n;
  }
  // Changed behind its back, and shorter again.
  list.erase(list.begin() + 5, list.end() - 3);
  for (const ChatMessage& held : std::vector<ChatMessage>(list))
    EXPECT_EQ(index.find(list, held.id), scanned(list, held.id, std::nullopt));
  EXPECT_EQ(index.find(list, QStringLiteral("150")), MessageIndex::npos);
}

}  // namespace
}  // namespace zv
