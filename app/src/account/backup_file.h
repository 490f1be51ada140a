#pragma once
// The chat backup file: the texts of the user's chats as gzipped JSON, sealed with AES-256-GCM under a
// key made from a password (PBKDF2-HMAC-SHA-384, 600,000 rounds), inside a small JSON envelope.
// Making and opening are plain functions: the heavy steps run on workers, the screens only show them.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "chat_core/chat_core.h"
#include "net/json.h"

namespace zv {

inline constexpr int kBackupRounds = 600000;
inline constexpr int kBackupSaltSize = 16;
inline constexpr int kBackupGzipLevel = 6;
// Opening never inflates more than this: a small file that would inflate without end is refused.
inline constexpr qint64 kBackupInflateMax = qint64(512) * 1024 * 1024;
// A file larger than any backup that could be opened is refused before it is read.
inline constexpr qint64 kBackupFileMax = qint64(700) * 1024 * 1024;

// The one line of text a message becomes in a backup.
QString _backupText(const ChatMessage& message);

// One message of a backup; `from` is none for a system line.
struct BackupLine {
  QString at;
  std::optional<QString> from;
  QString text;
};

struct BackupChat {
  QString name;
  QString kind;
  std::vector<BackupLine> messages;
};

// The backup contents, as the viewer reads them.
struct BackupContents {
  QString madeAt;
  QString accountName;
  QString accountPhone;
  std::vector<BackupChat> chats;

  qint64 messageCount() const;
};

// A failure of making or opening a backup; message() is the text for the user.
class BackupException : public std::exception {
 public:
  enum class Kind {
    NotBackup,      // not a backup file (or one that inflates beyond the limit)
    Newer,          // made by a newer app
    WrongPassword,  // the password, the salt, the IV or the sealed bytes do not open it
    Unreadable,     // opened, but its contents cannot be read
    Cancelled,      // the user stopped the making
  };
  explicit BackupException(Kind kind);
  Kind kind() const { return kind_; }
  QString message() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Kind kind_;
  std::string what_;
};

// Where a making stands; the page reads it, the workers write it. Cancelling stops the making at
// the next conversation or the next step of the workers.
struct BackupProgress {
  enum class Stage { Reading, Locking };
  std::atomic<Stage> stage{Stage::Reading};
  std::atomic<int> chatsDone{0};
  std::atomic<int> chatsTotal{0};
  std::atomic<qint64> messagesDone{0};
  std::atomic<qint64> messagesTotal{0};
  std::atomic<bool> cancelled{false};
};

// ---- making ----

// The chat object of one conversation and its messages.
BackupChat backupChatOf(const ChatCore& core, const ChatThread& thread, const std::vector<ChatMessage>& messages);
// Reads the conversations of ChatCore::list with their whole histories, in the list's order: all of
// them, or those whose ids `only` names. The account comes from `me`. Throws BackupException(Cancelled)
// when cancelled, and the engine's failures as they come.
QCoro::Task<BackupContents> readBackupChats(std::shared_ptr<ChatCore> core, std::shared_ptr<BackupProgress> progress,
                                            std::optional<QSet<QString>> only = std::nullopt);

// The compact UTF-8 JSON of the contents, keys in the file's order; counts messages into `progress`.
QByteArray backupContentsJson(const BackupContents& contents, BackupProgress* progress = nullptr);
// Gzip (RFC 1952) of the bytes; throws BackupException(Cancelled) when `cancelled` turns true.
QByteArray gzipBytes(const QByteArray& bytes, int level, const std::atomic<bool>* cancelled = nullptr);
// The envelope file around plain contents JSON: gzip, then AES-256-GCM with the backup label.
QByteArray sealBackupJson(const QByteArray& contentsJson, const QByteArray& key, const QByteArray& salt,
                          const QByteArray& iv, const std::atomic<bool>* cancelled = nullptr);
// The whole making after the chats are read: salt and IV from the secure random source, the key
// (host or worker), then contents, gzip and sealing on a worker. Gives the file's bytes.
QCoro::Task<QByteArray> lockBackup(BackupContents contents, QString password, std::shared_ptr<BackupProgress> progress);

// ---- opening ----

// The gunzipped bytes, at most `limit` of them; none when the bytes are no gzip stream. `tooLarge`
// is set when the stream inflates beyond the limit (and nothing more is inflated).
std::optional<QByteArray> gunzipBytes(const QByteArray& bytes, qint64 limit, bool* tooLarge = nullptr);

struct BackupEnvelope {
  QByteArray salt, iv, ct;
  bool gzip = false;
};
// Reads the envelope with every check in the file's order; throws BackupException.
BackupEnvelope readBackupEnvelope(const QByteArray& fileBytes);
// Opens the sealed contents with the key; throws BackupException.
BackupContents openBackupEnvelope(const BackupEnvelope& envelope, const QByteArray& key,
                                  qint64 inflateLimit = kBackupInflateMax);
// The contents of a JSON object, read leniently: what the writer could leave out reads as empty.
BackupContents backupContentsOf(const Json& contents);
// Opens a backup file with a password: envelope and contents on workers, the key from the host or a
// worker. Throws BackupException.
QCoro::Task<BackupContents> openBackup(QByteArray fileBytes, QString password,
                                       qint64 inflateLimit = kBackupInflateMax);

}  // namespace zv
