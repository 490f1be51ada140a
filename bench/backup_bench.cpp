// The chat backup of 50,000 messages: building the contents, sealing (gzip, AES-256-GCM, envelope) and
// opening, beside bare gzip plus AES-256-GCM over the same bytes. The key derivation is left out: it is
// the same 600,000 rounds whatever the backup holds.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdexcept>

#include "account/backup_file.h"
#include "zv_crypto/zv_crypto.h"

namespace {

using namespace zv;

constexpr int kMessages = 50000;
const QByteArray kKey = ZvCrypto::randomBytes(32);
const QByteArray kSalt = ZvCrypto::randomBytes(16);
const QByteArray kIv = ZvCrypto::randomBytes(12);

// Fifty chats of a thousand messages, with texts of everyday lengths.
const BackupContents& contents() {
  static const BackupContents made = [] {
    static const char* const kWords[] = {"habari", "za", "asubuhi", "tuonane", "kesho", "sokoni", "saa", "nne",
                                         "mama", "amesema", "chakula", "kipo", "tayari", "asante", "sana", "karibu",
                                         "nyumbani", "bei", "ya", "mchele", "imepanda", "leo", "michango", "harusi"};
    BackupContents out;
    out.accountName = "Amina";
    out.accountPhone = "+255712000000";
    out.madeAt = "2026-05-01T06:30:00.000Z";
    unsigned seed = 7;
    for (int c = 0; c < 50; ++c) {
      BackupChat chat{QStringLiteral("Chat %1").arg(c), c % 5 ? "direct" : "group", {}};
      for (int m = 0; m < kMessages / 50; ++m) {
        QString text;
        const int words = 3 + int((seed = seed * 1103515245 + 12345) >> 16) % 18;
        for (int w = 0; w < words; ++w) {
          if (w) text += QLatin1Char(' ');
          text += QString::fromLatin1(kWords[((seed = seed * 1103515245 + 12345) >> 16) % 24]);
        }
        chat.messages.push_back({QStringLiteral("2026-04-%1T%2:%3:00.000Z").arg(1 + m % 28, 2, 10, QLatin1Char('0'))
                                     .arg(m % 24, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0')),
                                 m % 2 ? QString("Amina") : chat.name, text});
      }
      out.chats.push_back(std::move(chat));
    }
    return out;
  }();
  return made;
}

const QByteArray& contentsJson() {
  static const QByteArray json = backupContentsJson(contents());
  return json;
}

// Gzip in one call, as a program that only compresses would do it.
QByteArray bareGzip(const QByteArray& in) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(qsizetype(deflateBound(&stream, uLong(in.size()))), Qt::Uninitialized);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  stream.avail_in = uInt(in.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("gzip");
  out.resize(qsizetype(stream.total_out));
  deflateEnd(&stream);
  return out;
}

void BM_BackupContentsJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(backupContentsJson(contents()));
  state.SetLabel(std::to_string(contentsJson().size()) + " bytes");
}
BENCHMARK(BM_BackupContentsJson)->Unit(benchmark::kMillisecond);

// The baseline: gzip and AES-256-GCM over the same bytes, nothing else.
void BM_BareGzipAndGcm(benchmark::State& state) {
  const QByteArray& json = contentsJson();
  for (auto _ : state) benchmark::DoNotOptimize(ZvCrypto::aesGcm(true, kKey, kIv, bareGzip(json), "zelvoran-backup-v1"));
  state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_BareGzipAndGcm)->Unit(benchmark::kMillisecond);

// The sealing of the backup: gzip, AES-256-GCM with the label, Base64 and the envelope.
void BM_SealBackup(benchmark::State& state) {
  const QByteArray& json = contentsJson();
  for (auto _ : state) benchmark::DoNotOptimize(sealBackupJson(json, kKey, kSalt, kIv));
  state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_SealBackup)->Unit(benchmark::kMillisecond);

// Making after the chats are read and the key is derived: contents, then sealing.
void BM_MakeBackup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sealBackupJson(backupContentsJson(contents()), kKey, kSalt, kIv));
}
BENCHMARK(BM_MakeBackup)->Unit(benchmark::kMillisecond);

// Opening after the key is derived: the envelope, AES-256-GCM, gunzip, JSON and the viewer's records.
void BM_OpenBackup(benchmark::State& state) {
  const QByteArray file = sealBackupJson(contentsJson(), kKey, kSalt, kIv);
  for (auto _ : state) {
    const BackupContents opened = openBackupEnvelope(readBackupEnvelope(file), kKey);
    if (opened.messageCount() != kMessages) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(opened);
  }
  state.SetLabel(std::to_string(file.size()) + " byte file");
}
BENCHMARK(BM_OpenBackup)->Unit(benchmark::kMillisecond);

}  // namespace
