// Decoding what a full load brings: 50,000 sealed message records over 50 conversations, a mix of
// kinds as chats have them, with the chat keys still to open (a load) or already kept (a poll).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "chat_core/decode.h"
#include "zv_crypto/zv_crypto.h"

namespace {

using zv::ChatKeys;
using zv::ChatThread;
using zv::Json;
using zv::ZvCrypto;

constexpr int kConversations = 50;
constexpr int kPerConversation = 1000;
constexpr int kMessages = kConversations * kPerConversation;

// The two vectors run in step: records[c] holds the sealed messages of conversations[c]. myScalar
// is the private half needed to open the wrapped chat keys.
struct Load {
  QByteArray myScalar;
  std::vector<Json> conversations;
  std::vector<std::vector<Json>> records;  // per conversation
};

// The payload of the i-th message: mostly texts, some with quotes, links and mentions, then media,
// polls, reactions and votes.
Json payloadOf(int i) {
  // Only the remainder by 20 picks the kind, so the mix is fixed. Remainders 8 to 19 fall to the
  // default, which makes 12 of every 20 messages plain text; with the quote in case 3 and the link
  // in case 4, 14 of 20 are texts.
  switch (i % 20) {
    case 0: return {{"t", "image"}, {"media", "md-" + std::to_string(i)}, {"iv", "q83vEjRWeJq83vEj"},
                    {"mime", "image/jpeg"}, {"caption", "Tazama hii"}};
    case 1: return {{"t", "voice"}, {"media", "md-" + std::to_string(i)}, {"iv", "q83vEjRWeJq83vEj"},
                    {"mime", "audio/ogg"}, {"duration", 14}};
    case 2: return {{"t", "react"}, {"m", std::to_string(i - 2)}, {"e", "👍"}};
    case 3: return {{"t", "text"}, {"text", "Ndiyo, tutaonana kesho asubuhi"},
                    {"r", {{"id", std::to_string(i - 3)}, {"s", "u1"}, {"n", "Amina"}, {"x", "Photo: Tazama hii"},
                           {"t", "image"}}}};
    case 4: return {{"t", "text"}, {"text", "Soma hapa https://zelvoran.co.tz/habari/leo @Baraka"},
                    {"lp", {{"u", "https://zelvoran.co.tz/habari/leo"}, {"t", "Habari za leo"},
                            {"d", "Muhtasari wa habari za leo"}, {"i", nullptr}}},
                    {"mn", {"u2"}}};
    case 5: return {{"t", "poll"}, {"q", "Tukutane lini?"}, {"o", {"Jumamosi", "Jumapili", "Jumatatu"}}, {"m", false}};
    case 6: return {{"t", "vote"}, {"poll", std::to_string(i - 1)}, {"c", {1}}};
    case 7: return {{"t", "file"}, {"media", "md-" + std::to_string(i)}, {"iv", "q83vEjRWeJq83vEj"},
                    {"mime", "application/pdf"}, {"name", "Ripoti ya mwezi.pdf"}, {"size", 48213}};
    default: return {{"t", "text"}, {"text", "Habari za asubuhi! Leo tuna kikao saa nne, usisahau kuleta ripoti."}};
  }
}

const Load& load() {
  // Built on the first call and kept, so both benchmarks decode the same records and the 50,000
  // encryptions are done once. Identities and chat keys are newly generated in each run of the
  // program, so the sealed bytes differ from run to run while the contents do not.
  static const Load made = [] {
    Load l;
    const zv::ZvIdentity me = ZvCrypto::generateIdentity();
    const zv::ZvIdentity peer = ZvCrypto::generateIdentity();
    const QByteArray peerScalar = ZvCrypto::privateScalar(peer.privateKey);
    l.myScalar = ZvCrypto::privateScalar(me.privateKey);
    const char* senders[] = {"u1", "u2", "u3"};
    const char* names[] = {"Amina Juma", "Baraka Mushi", "Neema Said"};
    for (int c = 0; c < kConversations; ++c) {
      const QString id = QStringLiteral("c-%1").arg(c);
      const QByteArray chatKey = ZvCrypto::randomBytes(32);
      // The peer wraps the chat key with its own scalar for my public key. The conversation
      // therefore carries the peer's public key as wrapped_by_key, and the decoding side brings
      // myScalar as its counterpart.
      const QString wrapped = ZvCrypto::wrapChatKey(chatKey, peerScalar, me.publicKey);
      l.conversations.push_back({{"id", id}, {"type", "group"}, {"title", "Familia"}, {"e2e", true},
                                 {"key_version", 2}, {"wrapped_key", wrapped}, {"wrapped_by_key", peer.publicKey}});
      // The reference stays good only until the next emplace_back on l.records, which comes with
      // the next conversation, when a new one is taken.
      std::vector<Json>& records = l.records.emplace_back();
      for (int i = 0; i < kPerConversation; ++i) {
        const int sender = i % 3;
        // The conversation id, sender and key version given here are the same ones that the record
        // and the conversation carry. Keep them in step when changing either side, since the
        // decoder has only those fields to go by.
        const QString body = ZvCrypto::encryptMessage(chatKey, id, senders[sender], payloadOf(i), 2);
        // Ids run on across conversations so that none repeats: message 5 of conversation 2 gets 2
        // * 1000 + 5 + 1 = 2006.
        records.push_back({{"id", std::to_string(c * kPerConversation + i + 1)}, {"conversation_id", id},
                           {"type", "encrypted"}, {"body", body}, {"sender_id", senders[sender]},
                           {"sender_name", names[sender]}, {"created_at", "2024-05-01T06:30:12.345Z"},
                           {"client_id", "app1714545012345000" + std::to_string(i)}});
      }
    }
    return l;
  }();
  return made;
}

// Decodes every record into fresh conversations; gives the number of messages made.
std::size_t decodeAll(ChatKeys& keys) {
  const Load& l = load();
  std::size_t made = 0;
  for (int c = 0; c < kConversations; ++c) {
    // The thread is new in each pass, so messages do not pile up between passes. What lasts from
    // one pass to the next is the caller's keys, and that is the whole difference between the two
    // benchmarks.
    ChatThread thread(l.conversations[c]);
    for (const Json& record : l.records[c]) {
      // A record that gives no message is passed over and not counted.
      if (auto message = zv::decodeMessage(thread, record, keys, l.myScalar)) {
        thread.messages.push_back(std::move(*message));
        ++made;
      }
    }
    // Keeps the compiler from dropping the decoded messages as unused.
    benchmark::DoNotOptimize(thread.messages.data());
  }
  return made;
}

// A full load: every conversation's key is opened once on the way.
void BM_DecodeSealed50kColdKeys(benchmark::State& state) {
  // Builds the data before the loop; otherwise the first pass would time the encryption too.
  load();
  for (auto _ : state) {
    // An empty key store in each pass makes the keys cold: 50 keys are opened for 50,000 records.
    ChatKeys keys;
    benchmark::DoNotOptimize(decodeAll(keys));
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_DecodeSealed50kColdKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keys already kept, as in the polls after a load.
void BM_DecodeSealed50kWarmKeys(benchmark::State& state) {
  load();
  ChatKeys keys;
  // This untimed pass fills the key store, so the timed passes find the keys there.
  decodeAll(keys);
  for (auto _ : state) benchmark::DoNotOptimize(decodeAll(keys));
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_DecodeSealed50kWarmKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
