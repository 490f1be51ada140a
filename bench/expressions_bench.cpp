// Painting the sticker panel (the 32 built-in stickers and Make) and redrawing an announcement in a
// group of 10,000 members, half of whom confirmed it.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>

#include "net/api.h"
#include "chat_core/chat_core.h"
#include "ui/thread/cards/notice_card.h"
#include "ui/thread/stickers/stickers.h"

namespace {

using zv::Json;

void StickerPanelPaint(benchmark::State& state) {
  // The two callbacks do nothing, since no sticker is picked here.
  zv::StickerPanel panel([](QString) {}, [](QByteArray) {});
  panel.resize(360, 230);
  // The grid is given its full height for a width of 360 by hand, because the panel is never shown
  // and the paint should not depend on a layout pass.
  panel.grid()->resize(360, panel.grid()->heightForWidth(360));
  QImage canvas(panel.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&canvas);
    panel.render(&painter);
  }
}
BENCHMARK(StickerPanelPaint)->Unit(benchmark::kMillisecond);

void NoticeRedrawIn10000MemberGroup(benchmark::State& state) {
  auto core = std::make_shared<zv::ChatCore>(std::make_shared<zv::ZeloApi>(), "u-me", QByteArray());
  Json members = Json::array();
  // GCC 12 at -O3 warns falsely on "text" + std::to_string(n) here (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  for (int i = 0; i < 10000; ++i) members.push_back(Json{{"id", "u" + std::to_string(i)}, {"name", "Mtu " + std::to_string(i)}});
#pragma GCC diagnostic pop
  // The user joins as member 10,001 and is not among those who confirmed.
  members.push_back(Json{{"id", "u-me"}, {"name", "Mimi"}});
  core->_chats(Json::array({Json{{"id", "c1"}, {"type", "group"}, {"title", "Jumuiya"}, {"e2e", false}, {"members", members}}}));
  const zv::ThreadPtr thread = core->thread("c1");
  zv::ChatMessage notice;
  notice.id = "n1";
  notice.kind = "notice";
  notice.senderId = QStringLiteral("u0");
  notice.text = QStringLiteral("Mkutano mkuu wa jumuiya ni Jumamosi saa nne asubuhi katika ukumbi wa shule.");
  // Puts in u0, u2 and so on up to u9998, which makes 5,000 confirmations. The ids must match
  // those of the members above.
  for (int i = 0; i < 10000; i += 2) thread->acks["n1"].insert(QStringLiteral("u%1").arg(i));
  zv::NoticeCard card(core, thread, notice, false);
  // The height follows from the text at this width. The canvas below copies the card's size, so
  // the resize has to come first.
  card.resize(zv::NoticeCard::kMaxWidth, card.heightForWidth(zv::NoticeCard::kMaxWidth));
  QImage canvas(card.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The card is made once, outside the loop; each pass times a refresh together with the paint
    // that follows it.
    card.refresh();
    QPainter painter(&canvas);
    card.render(&painter);
  }
}
BENCHMARK(NoticeRedrawIn10000MemberGroup)->Unit(benchmark::kMillisecond);

}  // namespace
