/*
 * Fills an already seeded chat with sample message cards, all encrypted under that chat's key.
 * Cards that are only data go straight through addSealedPayload. The document and the video go
 * through addNamedMedia, which first stores the encrypted bytes and then posts a message that
 * points to them. The order of the calls is the order of posting, and the vote needs the number
 * its poll was given.
 */
#include "demo_cards.h"

#include <stdexcept>

#include "zv_crypto/zv_crypto.h"

namespace zv::dev {
namespace {

const unsigned char kDemoVideo[] = {
#include "demo_video_bytes.inc"
};

// A sealed media message with the file's name and size, as the app sends documents and videos.
void addNamedMedia(World& world, const SealedChat& chat, const SeedPerson& sender, const std::string& kind,
                   const QByteArray& bytes, const std::string& mime, const std::string& name, long long duration) {
  ChatWorld& chats = chatsOf(world);
  // Looked up before anything is encrypted or numbered, so an unknown chat throws and leaves the
  // world unchanged.
  const auto found = chats.conversations.find(chat.id);
  if (found == chats.conversations.end()) throw std::invalid_argument("no such seeded chat");
  const ZvSealedBytes sealed = ZvCrypto::encryptBytes(chat.key, bytes);
  // The counter is raised before use and lives in the chat world, so ids stay distinct across
  // seeders: after 4 the next file is "m5".
  const std::string mediaId = "m" + std::to_string(++chats.lastMediaId);
  chats.media[mediaId] = StoredMedia{chat.id, sender.userId, sealed.sealed.toStdString()};
  // The stored media holds only ciphertext; the iv needed to open it travels inside the encrypted
  // payload. The size is that of the plain bytes, not the sealed ones.
  Json payload{{"t", kind}, {"media", mediaId}, {"iv", sealed.iv.toStdString()}, {"mime", mime}, {"caption", ""},
               {"name", name}, {"size", bytes.size()}};
  // A zero duration leaves the field out, as for the document; the video passes 2.
  if (duration > 0) payload["duration"] = duration;
  const QString body = ZvCrypto::encryptMessage(chat.key, QString::fromStdString(chat.id),
                                                QString::fromStdString(sender.userId), payload, found->second.keyVersion);
  chats.addMessage(found->second, sender.userId, "encrypted", body.toStdString());
}

}  // namespace

// The length comes from the array's size, since the clip is binary and a zero byte must not end
// it.
QByteArray demoVideo() { return QByteArray(reinterpret_cast<const char*>(kDemoVideo), sizeof kDemoVideo); }

QByteArray demoDocument() {
  return QByteArrayLiteral(
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
      "4 0 obj<</Length 58>>stream\nBT /F1 24 Tf 72 760 Td (Ripoti ya mwezi - Familia) Tj ET\nendstream endobj\n"
      "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
}

void seedDemoCards(World& world, const SealedChat& chat, const SeedPerson& first, const SeedPerson& second) {
  const long long poll = addSealedPayload(
      world, chat, second,
      Json{{"t", "poll"}, {"q", "Tukutane lini kwa mchango?"}, {"o", Json::array({"Jumamosi", "Jumapili", "Ijumaa jioni"})},
           {"m", false}});
  // The poll's number is sent back as a string, so the poll has to be posted first.
  addSealedPayload(world, chat, second, Json{{"t", "vote"}, {"poll", std::to_string(poll)}, {"c", Json::array({0})}}, "vote");
  addSealedPayload(world, chat, second, Json{{"t", "contact"}, {"name", "Baraka Mushi"}, {"phone", "0712 000 002"}});
  addSealedPayload(world, chat, first, Json{{"t", "contact"}, {"name", "Mama Asha"}, {"phone", "0754 111 222"}});
  addSealedPayload(world, chat, second,
                   Json{{"t", "location"}, {"lat", -6.8161}, {"lng", 39.2803}, {"acc", 12}, {"label", "Soko la Kariakoo"}});
  addNamedMedia(world, chat, first, "file", demoDocument(), "application/pdf", "Ripoti ya mwezi.pdf", 0);
  addNamedMedia(world, chat, second, "video", demoVideo(), "video/webm", "harusi.webm", 2);
}

}  // namespace zv::dev
