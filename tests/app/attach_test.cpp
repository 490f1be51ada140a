// The attach panel and its sends against the in-process fake server: the entries by chat, the money
// menu, gallery and document limits with a fake file picker, and the GIF page's search and downloads.
#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "base/async.h"
#include "chat_fixture.h"
#include "chat/drafts.h"
#include "base/lang.h"
#include "memory_storage.h"
#include "base/notifiers.h"
#include "ui/home/home_state.h"
#include "qt_print.h"
#include "ui/thread/stickers/gif_picker.h"
#include "ui/thread/attach_panel.h"
#include "ui/thread/composer.h"
#include "ui/thread/thread_attach.h"
#include "ui/thread/thread_pane.h"
#include "account/vault.h"

namespace zv {
namespace {

using dev::Control;
using test::wait;
using test::waitUntil;

// Checks the attach panel on two levels: rules that need no window, run over tables of inputs, and
// whole sends driven through a shown ThreadPane. A send test makes a chat, sets the fake picker
// with picks, shows the pane with open, launches a send and then works the confirmation through
// action and said. Results are read from the sender's own thread with kindCount and from the
// server's count of calls. The picker, storage, drafts and language belong to the whole process,
// so the fixture sets them up and puts them back around each test.
QStringList idsOf(const QList<AttachEntry>& entries) {
  QStringList ids;
  for (const AttachEntry& entry : entries) ids << entry.id;
  return ids;
}

// The same for the money menu, whose entries are another type. Order is kept, so the comparisons
// below check the order of the entries too.
QStringList idsOf(const QList<ZvAction>& entries) {
  QStringList ids;
  for (const ZvAction& entry : entries) ids << entry.id;
  return ids;
}

class AttachTest : public test::ChatFixture {
 protected:
  // English is set because the tests compare the exact words of notices and headers.
  void SetUp() override {
    ChatFixture::SetUp();
    appLanguage().setValue("en");
    Vault::setStorage(storage_);
    resetDraftsForTest();
    ASSERT_TRUE(files_.isValid());
  }
  // The pane goes before the drafts are reset and the storage is removed, so that anything it
  // stores while closing is cleared as well.
  void TearDown() override {
    setFilePicker({});
    pane_.reset();
    resetDraftsForTest();
    Vault::setStorage(nullptr);
    appLanguage().setValue("sw");
    ChatFixture::TearDown();
  }

  // The load comes first, so that a chat just made on the server is known when its thread is asked
  // for. The fixture owns the pane; the returned pointer is good until the next open or TearDown.
  ThreadPane* open(test::Person& who, const QString& chatId) {
    wait(who.core->load());
    pane_ = std::make_unique<ThreadPane>(who.core, who.core->thread(chatId), &changes_, nullptr, nullptr, nullptr);
    pane_->resize(1000, 700);
    pane_->show();
    return pane_.get();
  }
  // Empty both when there is no bar and when it is hidden, so a notice that has gone does not
  // count as said.
  QString said() const {
    const auto* bar = pane_->findChild<QLabel*>("zvSayBar");
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Files the fake picker gives, in order.
  void picks(QStringList paths) {
    // The paths are copied into the picker, which is called after this function has returned. The
    // kind is ignored: gallery and document sends get the same list.
    setFilePicker([paths](QWidget*, PickKind) -> QCoro::Task<QStringList> { co_return paths; });
  }
  // A real PNG whatever the name says, since the format is given to save().
  QString photo(const QString& name) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = files_.filePath(name);
    image.save(path, "PNG");
    return path;
  }
  // Writes a few opening bytes and then stretches the file to the size wanted, so a file at the
  // limit needs no buffer of that size. The size must be at least that of the opening bytes, or
  // they are cut.
  QString sized(const QString& name, qint64 size, const QByteArray& start = "%PDF") {
    const QString path = files_.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(start);
    file.resize(size);
    return path;
  }
  // Looks once and does not wait, so callers poll it. The search starts at the window because
  // confirmations are not children of the pane.
  QAbstractButton* action(const QString& id) {
    for (auto* button : pane_->window()->findChildren<QAbstractButton*>("zvAction"))
      if (button->property("actionId") == id && button->isVisible()) return button;
    return nullptr;
  }
  int kindCount(test::Person& who, const QString& chatId, const QString& kind) {
    int count = 0;
    for (const ChatMessage& message : who.core->thread(chatId)->messages) count += message.kind == kind;
    return count;
  }

  std::shared_ptr<test::MemoryStorage> storage_ = std::make_shared<test::MemoryStorage>();
  QTemporaryDir files_;
  // Declared before the pane, which holds a pointer to it: members are destroyed in reverse order,
  // so it outlives the pane.
  _Changes changes_;
  std::unique_ptr<ThreadPane> pane_;
};

TEST_F(AttachTest, EntriesFollowTheChatType) {
  wait(amina().core->load());
  ChatCore& core = *amina().core;
  // Shared by the shop and the blocked shop, so the blocked flag alone accounts for the missing
  // shop entry.
  const Json business{{"id", "u-shop"}, {"business", true}};
  struct Case {
    const char* what;
    Json record;
    bool wallet;
    QStringList expected;
  } cases[] = {
      {"channel", {{"id", "c"}, {"type", "channel"}}, true, {"document", "gallery", "gif", "location", "contact"}},
      {"official",
       {{"id", "o"}, {"type", "direct"}, {"other", {{"id", "u-o"}, {"official", true}}}},
       false,
       {"document", "gallery", "gif", "location", "contact", "poll"}},
      {"group",
       {{"id", "g"}, {"type", "group"}},
       false,
       {"document", "gallery", "gif", "location", "contact", "poll", "notice", "game", "pesa", "event"}},
      {"shop",
       {{"id", "s"}, {"type", "direct"}, {"other", business}},
       false,
       {"document", "gallery", "gif", "location", "contact", "poll", "game", "pesa", "shop"}},
      {"blocked shop",
       {{"id", "b"}, {"type", "direct"}, {"other", business}, {"blocked", true}},
       false,
       {"document", "gallery", "gif", "location", "contact", "poll", "game", "pesa"}},
      {"wallet",
       {{"id", "w"}, {"type", "direct"}, {"other", {{"id", "u-w"}}}},
       true,
       {"document", "gallery", "gif", "location", "contact", "poll", "game", "pesa", "wallet"}},
      // Ids as numbers are ids all the same; a business without one has no shop.
      {"shop with a number id",
       {{"id", "n"}, {"type", "direct"}, {"other", {{"id", 42}, {"business", true}}}},
       false,
       {"document", "gallery", "gif", "location", "contact", "poll", "game", "pesa", "shop"}},
      {"shop without an id",
       {{"id", "x"}, {"type", "direct"}, {"other", {{"business", true}}}},
       false,
       {"document", "gallery", "gif", "location", "contact", "poll", "game", "pesa"}},
  };
  for (const Case& c : cases) {
    // Set or erased for each case, or a wallet from one case would carry into the next. The
    // channel has a wallet and still gets no wallet entry, so the type of chat decides as well.
    if (c.wallet) core.me()["wallet"] = 5000;
    else core.me().erase("wallet");
    EXPECT_EQ(idsOf(attachEntries(core, ChatThread(c.record), true)), c.expected) << c.what;
  }
  // The last argument was true throughout the table, where no list holds a camera; with false the
  // same group gets one.
  EXPECT_TRUE(idsOf(attachEntries(core, ChatThread(cases[2].record), false)).contains("camera"));
  // The indexes follow the table's order: 2 is the group and 5 the wallet chat. A case inserted
  // above them would shift both.
  EXPECT_EQ(idsOf(pesaEntries(ChatThread(cases[2].record), false)), QStringList({"michango", "split", "mchezo"}));
  EXPECT_EQ(idsOf(pesaEntries(ChatThread(cases[5].record), true)), QStringList({"send", "michango", "debt"}));
}

TEST(AttachRules, MimeTypesAndSummaries) {
  const std::pair<const char*, const char*> mimes[] = {
      {"REPORT.PDF", "application/pdf"}, {"archive.tar.gz", "application/octet-stream"},
      {"noextension", "application/octet-stream"}, {"sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"song.mp3", "audio/mpeg"}, {"app.apk", "application/vnd.android.package-archive"}, {"name.", "application/octet-stream"},
  };
  // The case of the name does not matter and the last ending decides: archive.tar.gz is judged by
  // gz. An unknown, missing or empty ending gives the general binary type.
  for (const auto& [name, mime] : mimes) EXPECT_EQ(mimeOfName(name), mime) << name;
  // The same GIF bytes are image/gif or image/jpeg depending on the flag alone, while PNG bytes
  // are recognised with the flag off.
  EXPECT_EQ(photoMime(QByteArray("GIF89a..."), true), "image/gif");
  EXPECT_EQ(photoMime(QByteArray("GIF89a..."), false), "image/jpeg");
  EXPECT_EQ(photoMime(QByteArray("\x89PNG", 4), false), "image/png");
  EXPECT_TRUE(isVideoName("CLIP.MOV"));
  EXPECT_FALSE(isVideoName("movie.mp4.jpg"));
  EXPECT_EQ(videoMime("a.webm"), "video/webm");
  appLanguage().setValue("en");
  // English changes the noun with the number and leaves out a zero part; the Swahili nouns stay
  // the same and come before the number.
  EXPECT_EQ(gallerySummary(2, 1), "2 photos and 1 video");
  EXPECT_EQ(gallerySummary(0, 1), "1 video");
  appLanguage().setValue("sw");
  EXPECT_EQ(gallerySummary(2, 1), "picha 2 na video 1");
  EXPECT_EQ(gallerySummary(1, 3), "picha 1 na video 3");
  // The six-byte signature alone is not enough: GIF89a is refused, and one byte more makes it
  // pass.
  for (const QByteArray& bytes : {QByteArray("GIF89"), QByteArray("GIF89a"), QByteArray("PNGxxxxx")})
    EXPECT_FALSE(isGif(bytes)) << bytes.constData();
  EXPECT_TRUE(isGif(QByteArray("GIF89a!")));
  // Plain http is for loopback hosts only, and https needs a host: the bare scheme is refused.
  for (const char* address : {"http://example.org/a.gif", "ftp://x/a.gif", "", "https://"})
    EXPECT_FALSE(gifAddressAllowed(address)) << address;
  for (const char* address : {"https://media.example.org/a.gif", "http://127.0.0.1:9/a.gif", "http://localhost/a.gif"})
    EXPECT_TRUE(gifAddressAllowed(address)) << address;
}

TEST_F(AttachTest, GalleryKeepsThirtyAndSendsThemOneByOne) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  QStringList paths;
  for (int i = 0; i < 31; ++i) paths << photo(QString("p%1.png").arg(i));
  picks(paths);
  open(amina(), group);
  // Launched, not waited for: the send stops at its confirmation until the button is clicked, and
  // that click comes from this same test.
  launch(pane_->attach()->sendGallery());
  ASSERT_TRUE(waitUntil([&] { return action("send") != nullptr; }));
  EXPECT_EQ(said(), "Only the first 30 are sent.");
  auto* header = pane_->window()->findChild<QLabel*>("zvGalleryHeader");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->text(), "Send 30 photos?");
  action("send")->click();
  // Both conditions are needed: thirty images in the thread, and a composer that has finished its
  // work.
  ASSERT_TRUE(waitUntil([&] { return kindCount(amina(), group, "image") == 30 && !pane_->composer()->busy(); },
                        std::chrono::seconds(60)));
  EXPECT_EQ(server_.count("api", "upload"), 30);
}

TEST_F(AttachTest, BigVideosAreLeftOutAndDocumentsStopAtFortyMebibytes) {
  const QString direct = conversation("direct", {&amina(), &baraka()}, {&amina(), &baraka()});
  // 50,000,000 bytes is over 40 MB in either way of counting, so one file is left out and three
  // photos remain.
  picks({photo("a.png"), sized("big.mp4", 50'000'000), photo("b.png"), photo("c.png")});
  open(amina(), direct);
  launch(pane_->attach()->sendGallery());
  ASSERT_TRUE(waitUntil([&] { return action("send") != nullptr; }));
  EXPECT_EQ(said(), "Files can be at most 40 MB. 1 left out.");
  EXPECT_EQ(pane_->window()->findChild<QLabel*>("zvGalleryHeader")->text(), "Send 3 photos?");
  // Closing the confirmation gives the send up. The short wait lets the launched send end before
  // the picker is replaced and the next one starts.
  ZvLayer::closeAll(pane_->window());
  QTest::qWait(20);

  // One byte too many is refused before anything is read or sent.
  const int uploads = server_.count("api", "upload");
  // This send can be waited for directly, because it is refused before any confirmation opens.
  picks({sized("over.pdf", kMaxAttachBytes + 1)});
  wait(pane_->attach()->sendDocument());
  EXPECT_EQ(said(), "Files can be at most 40 MB.");
  EXPECT_EQ(server_.count("api", "upload"), uploads);

  // Exactly the limit is still allowed. The capitals check that the name is sent unchanged while
  // its type is still recognised.
  picks({sized("REPORT.PDF", kMaxAttachBytes)});
  launch(pane_->attach()->sendDocument());
  ASSERT_TRUE(waitUntil([&] { return kindCount(amina(), direct, "file") == 1 && !pane_->composer()->busy(); },
                        std::chrono::seconds(90)));
  const ChatMessage& sent = amina().core->thread(direct)->messages.back();
  ASSERT_TRUE(sent.media);
  EXPECT_EQ(sent.media->name, "REPORT.PDF");
  EXPECT_EQ(sent.media->mime, "application/pdf");
}

TEST_F(AttachTest, GifSearchWaitsForTypingAndDownloadsAreBounded) {
  wait(amina().core->load());
  ASSERT_TRUE(amina().core->features().gifs);
  GifScreen screen(amina().core);
  screen.show();
  ASSERT_TRUE(waitUntil([&] { return !screen.busy() && !screen.results().empty(); }));
  EXPECT_EQ(server_.count("api", "gifs"), 1);
  // The three texts come 60 ms apart and must lead to one search, not three: the count goes from 1
  // for the opening page to 2.
  for (const char* letters : {"h", "ho", "hon"}) {
    screen.searchField()->setText(letters);
    QTest::qWait(60);
  }
  ASSERT_TRUE(waitUntil([&] { return server_.count("api", "gifs") == 2 && !screen.busy(); }));
  // Time for a late search of the earlier letters to show up, which would raise the count above 2.
  QTest::qWait(400);
  EXPECT_EQ(server_.count("api", "gifs"), 2);
  ASSERT_EQ(screen.results().size(), 1u);

  // Downloads: exactly 15 MiB passes; one byte more, a 404 and non-GIF bytes give nothing.
  const QString address = base_ + "/chat/api?action=gif_file";
  // Six bytes are replaced by six, so the body stays exactly at the limit and the version with one
  // x more is one byte over. The 404 body starts like a GIF, so its status must be what refuses
  // it; the last body has status 200, so its bytes must.
  QByteArray gif(kMaxGifBytes, 'x');
  gif.replace(0, 6, "GIF89a");
  struct Case {
    int status;
    QByteArray body;
    bool passes;
  } cases[] = {{200, gif, true}, {200, gif + "x", false}, {404, QByteArray("GIF89a-404"), false},
               {200, QByteArray("PNG-not-a-gif"), false}};
  QNetworkAccessManager network;
  for (const Case& c : cases) {
    server_.control("api", "gif_file", Control::answer(c.status, c.body.toStdString(), 1));
    const std::optional<QByteArray> got = wait(downloadGif(&network, address), std::chrono::seconds(60));
    EXPECT_EQ(got.has_value(), c.passes) << c.status << " " << c.body.size();
    if (got) {
      EXPECT_EQ(got->size(), c.body.size());
    }
  }

  // A result that answers 404: the short bar says so and the tile's spinner goes away.
  launch(screen._choose(Json{{"url", (base_ + "/dev/gifs/missing.gif").toStdString()}}));
  // The tile counts as loading while its address is in this list, so an empty list means the
  // failed download has been cleared.
  ASSERT_TRUE(waitUntil([&] { return screen.downloading().isEmpty(); }));
  const auto* bar = screen.window()->findChild<QLabel*>("zvSayBar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text(), "This GIF could not be loaded. Try another one.");
  // A plain http address off loopback cannot be chosen.
  wait(screen._choose(Json{{"url", "http://example.org/a.gif"}}));
  EXPECT_TRUE(screen.downloading().isEmpty());
}

// The loopback allowance covers the address asked for, not where a redirect sends the fetch next: each
// hop must be an address the picker would fetch itself, and never steps down from https to plain http.
TEST_F(AttachTest, GifRedirectsStayWithinWhatThePickerWouldFetch) {
  struct Case {
    const char* from;
    const char* to;
    bool follows;
  };
  // Where the hop starts matters too: loopback to loopback over http is followed, but https to
  // that same loopback address is not, since it steps down. Private and link-local addresses get
  // no loopback allowance over http.
  const Case cases[] = {
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:9090/b.gif", true},
      {"http://localhost/a", "http://127.0.0.1/b.gif", true},
      {"http://127.0.0.1/a", "https://media.example.org/b.gif", true},
      {"https://media.example.org/a", "https://cdn.example.org/b.gif", true},
      {"http://127.0.0.1/a", "http://example.org/b.gif", false},
      {"http://127.0.0.1/a", "http://10.0.0.5/b.gif", false},
      {"http://127.0.0.1/a", "http://169.254.169.254/latest/meta-data", false},
      {"https://media.example.org/a", "http://127.0.0.1/b.gif", false},
      {"https://media.example.org/a", "http://example.org/b.gif", false},
      {"http://127.0.0.1/a", "ftp://127.0.0.1/b.gif", false},
      {"http://127.0.0.1/a", "file:///etc/passwd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gifRedirectAllowed(QUrl(c.from), QUrl(c.to)), c.follows) << c.from << " -> " << c.to;

  // Real hops from the local server.
  const std::string gif = "GIF89a-after-a-hop";
  const std::string body = "/chat/app_auth?action=gif_body";
  const std::string port = std::to_string(server_.port());
  server_.handle("app_auth", "gif_body", [gif](const dev::Request&) { return dev::Reply{200, gif, "image/gif", {}}; });
  // gif_twice takes two hops, through gif_relative to the body. gif_loop points at itself, so the
  // download has to give up by itself for the test to end.
  const std::pair<const char*, std::string> hops[] = {
      {"gif_relative", body},
      {"gif_absolute", "http://127.0.0.1:" + port + body},
      {"gif_twice", "/chat/app_auth?action=gif_relative"},
      {"gif_away", "http://example.org/a.gif"},
      {"gif_loop", "/chat/app_auth?action=gif_loop"},
  };
  // Each handler keeps its own copy of the target, as it is called after the loop has moved on.
  for (const auto& [action, target] : hops)
    server_.handle("app_auth", action, [target](const dev::Request&) {
      return dev::Reply{302, "", "text/plain", {{"Location", target}}};
    });
  QNetworkAccessManager network;
  for (const char* action : {"gif_relative", "gif_absolute", "gif_twice"}) {
    const std::optional<QByteArray> got = wait(downloadGif(&network, base_ + "/chat/app_auth?action=" + action));
    EXPECT_EQ(got.value_or("none"), QByteArray::fromStdString(gif)) << action;
  }
  for (const char* action : {"gif_away", "gif_loop"})
    EXPECT_FALSE(wait(downloadGif(&network, base_ + "/chat/app_auth?action=" + action)).has_value()) << action;
}

// Closed while its previews load, the page leaves no transfer waiting (the leak check sees any).
TEST_F(AttachTest, AGifPageClosedWhileItsPreviewsLoadLeavesNothingWaiting) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  open(amina(), group);
  launch(pane_->attach()->sendGif());
  GifScreen* screen = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (screen = pane_->window()->findChild<GifScreen*>()) && !screen->results().empty(); }));
  // Deleted outright instead of closed, as soon as results are listed and while the launched send
  // is still waiting on the page. The wait that follows lets whatever was cut short finish
  // unwinding before TearDown.
  delete screen;
  QTest::qWait(50);
}

TEST_F(AttachTest, APickedGifIsSentAsAnImage) {
  const QString group = conversation("group", {&amina(), &baraka()}, {&amina(), &baraka()});
  open(amina(), group);
  launch(pane_->attach()->sendGif());
  GifScreen* screen = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (screen = pane_->window()->findChild<GifScreen*>()) && !screen->results().empty(); }));
  // Passes the first result on as a tap would; the page then downloads it and hands it to the
  // waiting send. It arrives as an ordinary image message, and only its type tells that it is a
  // GIF.
  launch(screen->_choose(screen->results().front()));
  ASSERT_TRUE(waitUntil([&] { return kindCount(amina(), group, "image") == 1 && !pane_->composer()->busy(); },
                        std::chrono::seconds(30)));
  EXPECT_EQ(amina().core->thread(group)->messages.back().media->mime, "image/gif");
}

}  // namespace
}  // namespace zv
