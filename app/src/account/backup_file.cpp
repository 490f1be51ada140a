/*
 * Writes chats to one password-locked JSON file and reads such a file back. Making goes from
 * readBackupChats, which collects plain lines from the chat core, to lockBackup, which derives the
 * key and has a worker turn the lines into JSON, gzip, AES-GCM and the envelope. Opening walks the
 * same layers backwards. While a backup is made, a shared BackupProgress carries the counts out
 * and the cancel flag in. A cancel or a rejected file comes out as a BackupException.
 */
#include "account/backup_file.h"

#include <QDateTime>
#include <qcoro/qcorofuture.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "net/json_values.h"
#include "base/lang.h"
#include "account/native_kdf.h"
#include "zv_crypto/zv_crypto.h"
#include "zv_crypto/common.h"
#include "zv_crypto/worker.h"

namespace zv {
// Named, not anonymous: unity builds put several files into one unit.
namespace backup_file_local {

constexpr char kEnvelopeApp[] = "Zelvoran backup";
constexpr char kContentsApp[] = "Zelvoran";
constexpr char kKdfName[] = "PBKDF2-SHA-384";
constexpr qint64 kZlibChunk = 1 << 20;  // bytes handed to zlib at a time, so that a cancel is heard

// Passed to aesGcm both when sealing and when opening. The two must agree, so changing it would
// shut out backups already made.
QByteArray backupLabel() {
  return QByteArray(ZvCrypto::kBackupLabel.data(), qsizetype(ZvCrypto::kBackupLabel.size()));
}

// A null pointer means the work cannot be cancelled.
bool cancelledBy(const std::atomic<bool>* cancelled) { return cancelled && cancelled->load(); }

void stopWhenCancelled(const std::atomic<bool>* cancelled) {
  if (cancelledBy(cancelled)) throw BackupException(BackupException::Kind::Cancelled);
}

QString withCaption(const QString& label, const QString& caption) {
  return caption.isEmpty() ? label : label + QLatin1Char(' ') + caption;
}

QString payloadText(const Json& data, std::string_view key) { return text(data, key).value_or(QString()); }

// A value the viewer shows as text: a text as it is, anything else as its JSON.
QString printed(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  // The replace handler puts a substitute character for invalid UTF-8, where the default one would
  // throw.
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString textOr(const Json& object, std::string_view key) { return text(object, key).value_or(QString()); }

Json lineJson(const BackupLine& line) {
  Json out = Json::object();
  out["at"] = line.at;
  // Null marks a line without a sender; backupContentsOf turns it back into an unset value.
  out["from"] = line.from ? Json(*line.from) : Json(nullptr);
  out["text"] = line.text;
  return out;
}

// The sealed bytes and the envelope's own values, ready for the file.
QByteArray envelopeBytes(const QByteArray& salt, const QByteArray& iv, const QByteArray& sealed) {
  // Written by hand: the key order is fixed and the Base64 texts need no escaping.
  QByteArray out;
  // Base64 makes 4 characters of 3 bytes, so 3,000,000 sealed bytes reserve 4,000,200; the 200 is
  // for the fixed text, the salt and the IV.
  out.reserve(sealed.size() * 4 / 3 + 200);
  out += "{\"app\":\"";
  out += kEnvelopeApp;
  out += "\",\"v\":1,\"kdf\":\"";
  out += kKdfName;
  out += "\",\"rounds\":";
  out += QByteArray::number(kBackupRounds);
  out += ",\"gzip\":true,\"salt\":\"";
  out += salt.toBase64();
  out += "\",\"iv\":\"";
  out += iv.toBase64();
  out += "\",\"ct\":\"";
  out += sealed.toBase64();
  out += "\"}";
  return out;
}

// Takes its arguments by value, as it runs apart from the coroutine that started it. The shared
// pointer keeps the cancel flag alive while the raw pointer to it is in use below.
QByteArray sealContentsOnWorker(BackupContents contents, QByteArray key, QByteArray salt, QByteArray iv,
                                std::shared_ptr<BackupProgress> progress) {
  QByteArray json = backupContentsJson(contents, progress.get());
  contents = BackupContents();  // the copy goes before the big buffers come
  QByteArray file = sealBackupJson(json, key, salt, iv, &progress->cancelled);
  ZvCrypto::wipe(key);
  return file;
}

BackupEnvelope readEnvelopeOnWorker(QByteArray fileBytes) { return readBackupEnvelope(fileBytes); }

BackupContents openEnvelopeOnWorker(BackupEnvelope envelope, QByteArray key, qint64 limit) {
  BackupContents contents = openBackupEnvelope(envelope, key, limit);
  ZvCrypto::wipe(key);
  return contents;
}

}  // namespace backup_file_local
using namespace backup_file_local;

// ---- texts ----

QString _backupText(const ChatMessage& m) {
  // The labels are fixed and do not follow the app's language, unlike the texts of
  // BackupException::message. A kind not listed here falls through to the message's own text.
  const QString& kind = m.kind;
  const Json& data = m.data;
  if (kind == u"image") return withCaption(QStringLiteral("[Photo]"), m.text);
  if (kind == u"video") return withCaption(QStringLiteral("[Video]"), m.text);
  if (kind == u"voice") {
    // Missing media or a negative duration counts as 0. The seconds are padded to two digits: 65
    // gives "1:05".
    const qint64 seconds = m.media ? std::max<qint64>(0, m.media->duration) : 0;
    return QStringLiteral("[Voice message %1:%2]")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  }
  if (kind == u"file")
    return withCaption(QStringLiteral("[Document: ") + (m.media ? m.media->name : QString()) + QLatin1Char(']'), m.text);
  if (kind == u"sticker") return QStringLiteral("[Sticker]");
  if (kind == u"contact")
    return QStringLiteral("[Contact] ") + payloadText(data, "name") + QLatin1Char(' ') + payloadText(data, "phone");
  if (kind == u"location" || kind == u"live") {
    const std::optional<double> lat = number(data, "lat");
    const std::optional<double> lng = number(data, "lng");
    // Both coordinates are needed for the long label; with one missing the place is left out
    // altogether. Five decimals are always written, so -6.8 becomes "-6.80000".
    const QString label = lat && lng ? QStringLiteral("[Location %1, %2]")
                                           .arg(QString::number(*lat, 'f', 5), QString::number(*lng, 'f', 5))
                                     : QStringLiteral("[Location]");
    return withCaption(label, m.text);
  }
  if (kind == u"poll") return QStringLiteral("[Poll] ") + payloadText(data, "q");
  // An unset optional equals no text, so a game without a readable "g" gets the Drafti label.
  if (kind == u"game") return text(data, "g") == QStringLiteral("bao") ? QStringLiteral("[Bao]") : QStringLiteral("[Drafti]");
  if (kind == u"notice") return QStringLiteral("[Announcement] ") + m.text;
  if (kind == u"michango") return QStringLiteral("[Michango]");
  if (kind == u"order" || kind == u"product") return QStringLiteral("[Duka]");
  if (kind == u"debt") return QStringLiteral("[Daftari]");
  if (kind == u"sos") return QStringLiteral("[Emergency alert]");
  if (kind == u"deleted") return QStringLiteral("[Deleted message]");
  if (kind == u"locked") return QStringLiteral("[This message could not be opened]");
  return m.text;
}

qint64 BackupContents::messageCount() const {
  qint64 count = 0;
  for (const BackupChat& chat : chats) count += qint64(chat.messages.size());
  return count;
}

// Keeps a fixed English text for each kind, while message() picks the wording by language when it
// is called.
BackupException::BackupException(Kind kind) : kind_(kind) {
  switch (kind) {
    case Kind::NotBackup: what_ = "This is not a Zelvoran backup file."; break;
    case Kind::Newer: what_ = "This backup was made by a newer Zelvoran. Update the app and try again."; break;
    case Kind::WrongPassword: what_ = "This password does not open the backup."; break;
    case Kind::Unreadable: what_ = "This backup could not be opened."; break;
    case Kind::Cancelled: what_ = "The backup was stopped."; break;
  }
}

QString BackupException::message() const {
  switch (kind_) {
    case Kind::NotBackup:
      return zv::tr("This is not a Zelvoran backup file.", "Hili si faili la backup ya Zelvoran.");
    case Kind::Newer:
      return zv::tr("This backup was made by a newer Zelvoran. Update the app and try again.",
                    "Backup hii imetengenezwa na Zelvoran mpya zaidi. Sasisha app kisha ujaribu tena.");
    case Kind::WrongPassword:
      return zv::tr("This password does not open the backup.", "Nenosiri hili halifungui backup.");
    case Kind::Unreadable:
      return zv::tr("This backup could not be opened.", "Backup hii haikuweza kufunguliwa.");
    case Kind::Cancelled:
      return zv::tr("The backup was stopped.", "Backup imesimamishwa.");
  }
  return {};
}

// ---- making ----

BackupChat backupChatOf(const ChatCore& core, const ChatThread& thread, const std::vector<ChatMessage>& messages) {
  BackupChat chat;
  chat.name = thread.name();
  chat.kind = thread.type();
  const QString myName = textOr(core.me(), "name");
  const QString threadName = thread.name();
  chat.messages.reserve(messages.size());
  for (const ChatMessage& m : messages) {
    BackupLine line;
    // An invalid time is stored as an empty text, so the line itself is not lost.
    line.at = m.time.isValid() ? isoUtc(m.time) : QString();
    // System lines leave the sender unset. For the others, the account's own messages take its
    // name, and a sender without a name takes the chat's.
    if (m.kind != u"system") {
      if (m.senderId && *m.senderId == core.userId())
        line.from = myName;
      else
        line.from = m.senderName && !m.senderName->isEmpty() ? *m.senderName : threadName;
    }
    line.text = _backupText(m);
    chat.messages.push_back(std::move(line));
  }
  return chat;
}

QCoro::Task<BackupContents> readBackupChats(std::shared_ptr<ChatCore> core, std::shared_ptr<BackupProgress> progress,
                                            std::optional<QSet<QString>> only) {
  BackupContents contents;
  contents.accountName = textOr(core->me(), "name");
  contents.accountPhone = textOr(core->me(), "phone");
  // The list is taken once, so a chat that appears during the waits below is not in this backup.
  std::vector<ThreadPtr> threads = core->list();
  // With no set given, all chats are kept; an empty set keeps none.
  if (only) std::erase_if(threads, [&only](const ThreadPtr& thread) { return !only->contains(thread->id()); });
  progress->stage = BackupProgress::Stage::Reading;
  progress->chatsTotal = int(threads.size());
  progress->chatsDone = 0;
  for (const ThreadPtr& thread : threads) {
    // Tested before and after the wait: the first saves a needless read, the second drops messages
    // that came back after a cancel or after the core was closed.
    if (progress->cancelled || core->closed()) throw BackupException(BackupException::Kind::Cancelled);
    const std::vector<ChatMessage> messages = co_await core->allMessages(thread);
    if (progress->cancelled || core->closed()) throw BackupException(BackupException::Kind::Cancelled);
    contents.chats.push_back(backupChatOf(*core, *thread, messages));
    // The total grows chat by chat while reading; lockBackup later sets it anew from the finished
    // contents.
    progress->messagesTotal += qint64(messages.size());
    ++progress->chatsDone;
  }
  contents.madeAt = isoUtc(QDateTime::currentDateTimeUtc());
  co_return contents;
}

QByteArray backupContentsJson(const BackupContents& contents, BackupProgress* progress) {
  const std::atomic<bool>* cancelled = progress ? &progress->cancelled : nullptr;
  Json chats = Json::array();
  qint64 done = 0;
  for (const BackupChat& chat : contents.chats) {
    Json messages = Json::array();
    for (const BackupLine& line : chat.messages) {
      messages.push_back(lineJson(line));
      // True on every 1024th message (1024 & 1023 is 0, 1025 & 1023 is 1), so that a cancel is
      // heard and progress shown without touching the shared atomics for each line.
      if ((++done & 1023) == 0) {
        stopWhenCancelled(cancelled);
        if (progress) progress->messagesDone = done;
      }
    }
    Json one = Json::object();
    one["name"] = chat.name;
    one["kind"] = chat.kind;
    one["messages"] = std::move(messages);
    chats.push_back(std::move(one));
  }
  // Reports the remainder: of 2,500 messages the loop last reported 2,048.
  if (progress) progress->messagesDone = done;
  stopWhenCancelled(cancelled);
  Json out = Json::object();
  out["app"] = kContentsApp;
  out["made_at"] = contents.madeAt;
  out["account"] = Json{{"name", contents.accountName}, {"phone", contents.accountPhone}};
  out["chats"] = std::move(chats);
  const std::string text = out.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray gzipBytes(const QByteArray& bytes, int level, const std::atomic<bool>* cancelled) {
  z_stream stream{};
  // A window of 15 bits is zlib's largest; adding 16 asks for a gzip header and trailer in place
  // of zlib's own.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip could not start");
  QByteArray out;
  // The loop below never enlarges the output, so room for the whole result is taken now and cut to
  // the written size at the end.
  out.resize(qsizetype(deflateBound(&stream, uLong(bytes.size()))));
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  qint64 at = 0;
  int result = Z_OK;
  for (;;) {
    if (cancelledBy(cancelled)) {
      deflateEnd(&stream);
      throw BackupException(BackupException::Kind::Cancelled);
    }
    const qint64 chunk = std::min<qint64>(kZlibChunk, bytes.size() - at);
    // zlib's input pointer is not const by default, though deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData() + at));
    stream.avail_in = uInt(chunk);
    at += chunk;
    // The last chunk must carry Z_FINISH, or the gzip trailer is not written. Input of 2.5 MiB
    // goes in as 1, 1 and 0.5 MiB; empty input finishes on the first pass and still gives a valid
    // stream.
    const int flush = at == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      result = deflate(&stream, flush);
    } while (result == Z_OK && stream.avail_in > 0 && stream.avail_out > 0);
    if (flush == Z_FINISH || result != Z_OK) break;
  }
  const uLong written = stream.total_out;
  deflateEnd(&stream);
  // Only Z_STREAM_END shows that the whole stream, trailer included, fitted in the output.
  if (result != Z_STREAM_END) throw std::runtime_error("gzip failed");
  out.resize(qsizetype(written));
  return out;
}

QByteArray sealBackupJson(const QByteArray& contentsJson, const QByteArray& key, const QByteArray& salt,
                          const QByteArray& iv, const std::atomic<bool>* cancelled) {
  // Compression has to come before encryption, since sealed bytes look random and would not
  // shrink.
  QByteArray packed = gzipBytes(contentsJson, kBackupGzipLevel, cancelled);
  stopWhenCancelled(cancelled);
  const QByteArray sealed = ZvCrypto::aesGcm(true, key, iv, packed, backupLabel());
  // The packed bytes are still readable chat text to anyone who unpacks them, so they are wiped
  // once sealed.
  ZvCrypto::wipe(packed);
  return envelopeBytes(salt, iv, sealed);
}

QCoro::Task<QByteArray> lockBackup(BackupContents contents, QString password, std::shared_ptr<BackupProgress> progress) {
  progress->stage = BackupProgress::Stage::Locking;
  progress->messagesTotal = contents.messageCount();
  progress->messagesDone = 0;
  // Both are drawn anew for each backup: the salt gives the same password a different key each
  // time, and AES-GCM must not use an IV twice under one key.
  const QByteArray salt = ZvCrypto::randomBytes(kBackupSaltSize);
  const QByteArray iv = ZvCrypto::randomBytes(ZvCrypto::kIvSize);
  // A short result from the random source stops here, before a key is derived from it or anything
  // is sealed with it.
  if (salt.size() != kBackupSaltSize || iv.size() != ZvCrypto::kIvSize)
    throw ZvCryptoException(QString::fromUtf8(kCryptoUnavailable));
  QByteArray key = co_await backupKey(password, salt);
  // The derivation is not given the cancel flag, so a cancel made meanwhile is heard here, before
  // the worker starts.
  if (progress->cancelled) throw BackupException(BackupException::Kind::Cancelled);
  auto sealing = startOnWorker(&sealContentsOnWorker, std::move(contents), key, salt, iv, progress);
  ZvCrypto::wipe(key);
  co_return outcomeValue(co_await sealing);
}

// ---- opening ----

std::optional<QByteArray> gunzipBytes(const QByteArray& bytes, qint64 limit, bool* tooLarge) {
  // Cleared first, so that no old value survives a failure further down. The result is none for
  // every failure, and this flag alone tells too much data from damaged data.
  if (tooLarge) *tooLarge = false;
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  stream.avail_in = uInt(bytes.size());
  QByteArray out;
  bool ended = false, over = false;
  for (;;) {
    const qint64 have = qint64(stream.total_out);
    // Room grows by doubling up to one byte past the limit: that byte tells a stream that stops at
    // the limit from one that goes on, and nothing beyond it is ever inflated.
    if (have > limit) {
      over = true;
      break;
    }
    // With a limit of 100,000 the first target is 65,536 bytes and the next is 100,001, since
    // doubling to 131,072 would pass the cap.
    const qint64 target = std::min<qint64>(std::max<qint64>(have * 2, 64 * 1024), limit + 1);
    if (out.size() < target) out.resize(qsizetype(target));
    // Set again on each pass, because resizing may have moved the buffer. Output goes on right
    // after the bytes already inflated.
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    // avail_out is a 32-bit count on common platforms, so one pass offers at most 1 GiB.
    stream.avail_out = uInt(std::min<qint64>(out.size() - have, qint64(1) << 30));
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      ended = true;
      break;
    }
    // Input that runs out early can still give Z_OK here; the next pass then makes no progress,
    // returns Z_BUF_ERROR with room left, and ends the loop.
    if (result == Z_OK) continue;
    // Z_BUF_ERROR is not fatal in zlib. With the output full it asks for more room, which the next
    // pass gives.
    if (result == Z_BUF_ERROR && stream.avail_out == 0) continue;
    break;  // damaged data, or the input ended before the stream did
  }
  const qint64 total = qint64(stream.total_out);
  // Bytes left after the end of the stream make the data invalid, even if they are a second gzip
  // member.
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  // A stream may end exactly on the one byte past the limit. The loop then leaves through
  // Z_STREAM_END with over unset, and only the total shows it.
  if (over || total > limit) {
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  if (!ended || trailing) return std::nullopt;
  out.resize(qsizetype(total));
  return out;
}

// Checks the outer layer without the password. The order of the tests decides which message the
// user sees: first whether it is a backup at all, then the round count, then the fields needed for
// decryption.
BackupEnvelope readBackupEnvelope(const QByteArray& fileBytes) {
  using Kind = BackupException::Kind;
  const std::optional<Json> parsed = parseJson(fileBytes);
  if (!parsed || !parsed->is_object()) throw BackupException(Kind::NotBackup);
  const Json& file = *parsed;
  if (text(file, "app") != QString::fromLatin1(kEnvelopeApp)) throw BackupException(Kind::NotBackup);
  const Json* v = member(file, "v");
  if (!v || !v->is_number() || *v != 1) throw BackupException(Kind::NotBackup);
  const Json* rounds = member(file, "rounds");
  // The opening path passes no round count to the key derivation, so a file with another count, or
  // with none, is refused here rather than failing later as a wrong password.
  if (!rounds || !rounds->is_number() || *rounds != kBackupRounds) throw BackupException(Kind::Newer);
  BackupEnvelope out;
  const std::string* salt = crypto::textMember(file, "salt");
  const std::string* iv = crypto::textMember(file, "iv");
  const std::string* ct = crypto::textMember(file, "ct");
  std::optional<QByteArray> saltBytes = salt ? crypto::fromBase64(*salt) : std::nullopt;
  std::optional<QByteArray> ivBytes = iv ? crypto::fromBase64(*iv) : std::nullopt;
  std::optional<QByteArray> ctBytes = ct ? crypto::fromBase64(*ct) : std::nullopt;
  // Fields that do not decode or have an impossible size are reported like a wrong password. The
  // sealed bytes must be at least as long as the GCM tag.
  if (!saltBytes || saltBytes->isEmpty() || !ivBytes || ivBytes->size() != ZvCrypto::kIvSize || !ctBytes ||
      ctBytes->size() < ZvCrypto::kTagSize)
    throw BackupException(Kind::WrongPassword);
  out.salt = std::move(*saltBytes);
  out.iv = std::move(*ivBytes);
  out.ct = std::move(*ctBytes);
  out.gzip = isTrue(file, "gzip");
  return out;
}

BackupContents openBackupEnvelope(const BackupEnvelope& envelope, const QByteArray& key, qint64 inflateLimit) {
  using Kind = BackupException::Kind;
  QByteArray plain;
  try {
    // A wrong password and altered sealed bytes both fail the GCM tag check and cannot be told
    // apart, so they share one error.
    plain = ZvCrypto::aesGcm(false, key, envelope.iv, envelope.ct, backupLabel());
  } catch (const ZvCryptoException&) {
    throw BackupException(Kind::WrongPassword);
  }
  if (envelope.gzip) {
    bool tooLarge = false;
    std::optional<QByteArray> inflated = gunzipBytes(plain, inflateLimit, &tooLarge);
    ZvCrypto::wipe(plain);
    // Contents past the limit are reported as no backup, and those that do not inflate as
    // unreadable, although the password was right in both cases.
    if (tooLarge) throw BackupException(Kind::NotBackup);
    if (!inflated) throw BackupException(Kind::Unreadable);
    plain = std::move(*inflated);
  } else if (plain.size() > inflateLimit) {
    // Contents sealed without gzip are held to the same limit as inflated ones.
    throw BackupException(Kind::NotBackup);
  }
  std::optional<Json> contents = parseJson(plain);
  // Wiped before the test below, so that the path that throws leaves no copy in this buffer
  // either.
  ZvCrypto::wipe(plain);
  if (!contents || !contents->is_object()) throw BackupException(Kind::Unreadable);
  return backupContentsOf(*contents);
}

// Reads leniently: a missing or mistyped part becomes an empty value instead of an error, so one
// odd entry does not cost the user the rest of the backup.
BackupContents backupContentsOf(const Json& contents) {
  BackupContents out;
  out.madeAt = textOr(contents, "made_at");
  if (const Json* account = member(contents, "account"); account && account->is_object()) {
    out.accountName = textOr(*account, "name");
    out.accountPhone = textOr(*account, "phone");
  }
  const Json* chats = member(contents, "chats");
  // Without a chat list the result still holds the date and the account.
  if (!chats || !chats->is_array()) return out;
  out.chats.reserve(chats->size());
  for (const Json& entry : *chats) {
    BackupChat chat;
    // An entry that is no object is still shown, as an empty chat named after its JSON: the number
    // 5 gives a chat called "5".
    if (!entry.is_object()) {
      chat.name = printed(entry);
      out.chats.push_back(std::move(chat));
      continue;
    }
    const Json* name = member(entry, "name");
    chat.name = name && !name->is_null() ? printed(*name) : QString();
    chat.kind = textOr(entry, "kind");
    // A chat whose messages are missing or no list shows as an empty chat.
    if (const Json* messages = member(entry, "messages"); messages && messages->is_array()) {
      chat.messages.reserve(messages->size());
      for (const Json& m : *messages) {
        BackupLine line;
        if (m.is_object()) {
          line.at = textOr(m, "at");
          const Json* from = member(m, "from");
          if (from && !from->is_null()) line.from = printed(*from);
          const Json* said = member(m, "text");
          line.text = said && !said->is_null() ? printed(*said) : QString();
        } else {
          // A message that is no object keeps its content as text, with no time and no sender.
          line.text = printed(m);
        }
        chat.messages.push_back(std::move(line));
      }
    }
    out.chats.push_back(std::move(chat));
  }
  return out;
}

QCoro::Task<BackupContents> openBackup(QByteArray fileBytes, QString password, qint64 inflateLimit) {
  // The size is tested before parsing, so an oversized file costs no work on the worker.
  if (fileBytes.size() > kBackupFileMax) throw BackupException(BackupException::Kind::NotBackup);
  auto reading = startOnWorker(&readEnvelopeOnWorker, std::move(fileBytes));
  // The salt is stored in the envelope, so the file has to be read before the key can be derived;
  // a file refused there never reaches the slow derivation.
  BackupEnvelope envelope = outcomeValue(co_await reading);
  QByteArray key = co_await passwordKey(password, envelope.salt);
  auto opening = startOnWorker(&openEnvelopeOnWorker, std::move(envelope), key, inflateLimit);
  ZvCrypto::wipe(key);
  co_return outcomeValue(co_await opening);
}

}  // namespace zv
