// The demo chat of message cards as the app meets it: a poll with a vote, two shared contacts (one of
// them on Zelvoran), a place, a document and a video that open on the device, each drawn as its card.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "auth_actions.h"
#include "chat_core/chat_core.h"
#include "demo_cards.h"
#include "demo_session.h"
#include "dev_server.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "qt_print.h"
#include "sealed_seed.h"
#include "ui/kit/card_parts.h"
#include "ui/thread/cards/contact_card.h"
#include "ui/thread/cards/file_card.h"
#include "ui/thread/cards/location_card.h"
#include "ui/thread/cards/message_cards.h"
#include "ui/thread/cards/poll_card.h"
#include "ui/thread/cards/video_screen.h"
#include "ui/thread/message_list.h"
#include "account/vault.h"
#include "wait.h"

namespace zv {
namespace {

using test::wait;

// One signed-in client is taken from stored messages to pixels and back. The thread is first
// checked as data: the order of the message kinds, the vote count and the bytes of its two media.
// The same thread then goes into a real MessageListView, where the cards are found as child
// widgets, and a click on one of them must travel back out as a chat id the core knows. Vault
// storage and the app language are shared beyond this test, so it sets both at the start and again
// at the end.
TEST(DemoCards, TheDemoChatShowsEveryCardKindAndItsMediaOpen) {
  auto storage = std::make_shared<test::MemoryStorage>();
  Vault::setStorage(storage);
  appLanguage().setValue("en");
  dev::DevServer server;
  ASSERT_GT(server.start(), 0);
  server.withWorld([](dev::World& world) { dev::seedDemoWorld(world); });
  auto core = test::signInDemo(server, 0);  // Neema

  ThreadPtr plans;
  // With no chat of that name plans stays null, and the check after the loop stops the test before
  // it is dereferenced.
  for (const ThreadPtr& thread : core->conversations())
    if (thread->name() == "Mipango ya Harusi") plans = thread;
  ASSERT_TRUE(plans);
  QStringList kinds;
  for (const ChatMessage& message : plans->messages) kinds << message.kind;
  // The order matters as much as the kinds: the poll is read at index 1 and the two media at 5 and
  // 6.
  EXPECT_EQ(kinds, (QStringList{"text", "poll", "contact", "contact", "location", "file", "video"}));
  const ChatMessage& poll = plans->messages[1];
  // One vote on the first of three options gives 1, 0, 0.
  EXPECT_EQ(plans->pollState(poll, core->userId()).counts, (std::vector<int>{1, 0, 0}));
  ASSERT_TRUE(plans->messages[5].media && plans->messages[6].media);
  EXPECT_TRUE(wait(core->openMedia(plans, *plans->messages[5].media)).startsWith("%PDF-"));
  EXPECT_EQ(wait(core->openMedia(plans, *plans->messages[6].media)), dev::demoVideo());
  EXPECT_EQ(plans->messages[6].media->mime, "video/webm");

  {
    // The inner block destroys the list, which holds the core and the thread, before the core is
    // closed and the server stopped.
    useMessageCards();
    MessageListView list(core, plans);
    list.resize(700, 2400);
    list.show();
    list.refresh();
    // Waits for both contact cards and one of each other kind, so the findChild results used below
    // are not null.
    ASSERT_TRUE(test::waitUntil([&] {
      return list.findChild<PollCard*>() && list.findChildren<ContactCard*>().size() == 2 &&
             list.findChild<LocationCard*>() && list.findChild<FileCard*>() && list.findChild<VideoCard*>();
    }));
    EXPECT_EQ(list.findChild<LocationCard*>()->row()->title(), "Soko la Kariakoo");
    EXPECT_EQ(list.findChild<FileCard*>()->row()->title(), "Ripoti ya mwezi.pdf");

    // Message on Baraka's shared contact opens a direct chat with him.
    ContactCard* baraka = nullptr;
    for (ContactCard* card : list.findChildren<ContactCard*>())
      if (card->name() == "Baraka Mushi") baraka = card;
    ASSERT_TRUE(baraka);
    QString opened;
    // Connected before the click, so the signal cannot be missed.
    QObject::connect(&list, &MessageListView::chatOpenRequested, &list, [&](const QString& chat) { opened = chat; });
    QTest::mouseClick(baraka, Qt::LeftButton, {}, baraka->messageButton().center());
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(core->thread(opened)->name(), "Baraka Mushi");
  }
  core->close();
  server.stop();
  Vault::setStorage(nullptr);
  appLanguage().setValue("sw");
}

}  // namespace
}  // namespace zv
