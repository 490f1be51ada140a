// A chat's info page and its search: one keystroke in the search sheet over 20,000 messages (matching,
// rows and paint), and opening the info page of a chat with 5,000 photos (built, laid out, painted),
// counting the photo cells it made.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/kit/frame.h"
#include "ui/home/chat_search.h"
#include "ui/home/info/contact_info.h"

namespace {

using zv::Json;

const QSize kWindow(1000, 760);

std::shared_ptr<zv::ChatCore> engine() {
  static const auto made = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "me", QByteArray());
  return made;
}

zv::ChatMessage messageAt(int i, const char* conversation) {
  static const char* words[] = {"Habari za asubuhi, tuonane sokoni saa nne", "Nimefika salama, asante sana",
                                "Mchango wa mwezi huu ni Jumamosi", "Tafadhali tuma ripoti ya jana",
                                "Karibu nyumbani kesho jioni"};
  zv::ChatMessage m;
  m.id = QString::number(i + 1);
  m.conversationId = QString::fromLatin1(conversation);
  m.senderName = i % 2 ? QStringLiteral("Baraka") : QStringLiteral("Neema");
  m.time = QDateTime::currentDateTime().addSecs(-60LL * (20000 - i));
  switch (i % 10) {
    case 7:
      m.kind = "poll";
      m.data = Json{{"q", "Tukutane wapi " + std::to_string(i) + "?"}};
      break;
    case 8:
      m.kind = "image";
      m.media = zv::ChatMedia{.mediaId = "m" + m.id};
      break;
    case 9:
      m.kind = "file";
      m.media = zv::ChatMedia{.mediaId = "f" + m.id, .name = "Ripoti_" + m.id + ".pdf"};
      break;
    default:
      m.kind = "text";
      m.text = QString::fromUtf8(words[i % 5]) + QStringLiteral(" #") + QString::number(i);
  }
  return m;
}

zv::ThreadPtr searchChat() {
  static const zv::ThreadPtr chat = [] {
    engine()->_chats(Json::array({Json{{"id", "s1"}, {"type", "group"}, {"title", "Familia"}}}));
    zv::ThreadPtr made = engine()->thread("s1");
    made->messages.reserve(20000);
    for (int i = 0; i < 20000; ++i) made->messages.push_back(messageAt(i, "s1"));
    return made;
  }();
  return chat;
}

zv::ThreadPtr photoChat() {
  static const zv::ThreadPtr chat = [] {
    engine()->_chats(Json::array({Json{{"id", "p1"}, {"type", "group"}, {"title", "Picha"}, {"member_count", 12}}}));
    zv::ThreadPtr made = engine()->thread("p1");
    for (int i = 0; i < 5000; ++i) {
      zv::ChatMessage m;
      m.id = QString::number(i + 1);
      m.conversationId = "p1";
      m.kind = i % 25 == 0 ? "video" : "image";
      m.media = zv::ChatMedia{.mediaId = "m" + m.id, .mime = "image/jpeg"};
      made->messages.push_back(std::move(m));
    }
    return made;
  }();
  return chat;
}

// The matching alone, for each prefix of a word typed.
void BM_SearchMatching(benchmark::State& state) {
  const zv::ThreadPtr chat = searchChat();
  const QString word = QStringLiteral("ripoti");
  int step = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const QString typed = word.left(1 + step++ % word.size());
    found += zv::searchChat(*chat, typed).size();
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SearchMatching)->Unit(benchmark::kMillisecond);

// One keystroke in the sheet: the matches, the rows and the repaint. Types "mchango" and erases it.
void BM_SearchKeystroke(benchmark::State& state) {
  const zv::ThreadPtr chat = searchChat();
  QWidget window;
  window.resize(kWindow);
  window.show();
  auto sheet = zv::searchInChat(&window, chat);
  auto* field = window.findChild<QLineEdit*>("zvChatSearchField");
  if (!field) {
    state.SkipWithError("no search field");
    return;
  }
  QImage frame(kWindow, QImage::Format_ARGB32_Premultiplied);
  const QString word = QStringLiteral("mchango");
  int step = 0;
  for (auto _ : state) {
    const int at = step++ % (2 * word.size());
    field->setText(at < word.size() ? word.left(at + 1) : word.left(2 * word.size() - at - 1));
    window.render(&frame);
  }
  zv::ZvLayer::closeAll(&window);
  QApplication::processEvents();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// Opening the info page of a chat with 5,000 photos: built, laid out, the cells in sight made, painted.
void BM_InfoPageOpens(benchmark::State& state) {
  const zv::ThreadPtr chat = photoChat();
  QImage frame(QSize(460, 760), QImage::Format_ARGB32_Premultiplied);
  qint64 cells = 0;
  for (auto _ : state) {
    zv::ContactInfoScreen page(engine(), chat, {});
    page.resize(460, 760);
    page.show();
    QApplication::processEvents();  // the layout, then the grid makes the cells in sight
    page.render(&frame);
    cells = page.mediaGrid() ? page.mediaGrid()->madeCells().size() : -1;
    state.PauseTiming();
    page.hide();
    state.ResumeTiming();
  }
  state.counters["cells_made"] = double(cells);
  if (cells <= 0 || cells >= 5000) state.SkipWithError("the grid made no cells or every cell");
}
BENCHMARK(BM_InfoPageOpens)->Unit(benchmark::kMillisecond);

}  // namespace
