#pragma once
// Unsent composer texts, one per chat and account, kept for the whole run and in the account's setting
// "drafts_<user id>": a second account on the same computer never sees the first one's drafts, and an
// account finds its own again after a sign-out and a sign-in.
#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace zv {

// The account's drafts: chat id -> draft as typed (at most 4000 UTF-16 units); only drafts with visible
// text have an entry.
const QHash<QString, QString>& chatDrafts(const QString& userId);
// Records a chat's draft ("" or blanks remove it). When the entry changes, the account's whole map is
// written 1 s after the last change of any draft; an unchanged entry schedules nothing.
void keepDraft(const QString& userId, const QString& chatId, const QString& text);
// Reads the account's stored drafts once per run; a draft typed earlier in this run wins. A call made
// while the first read runs waits for it. Never fails.
QCoro::Task<> loadDrafts(QString userId);
// A write of drafts waits to run.
bool draftSavePending();
// Sign-out: a change not yet written is written now, then the account's drafts leave memory.
void forgetDrafts(const QString& userId);
// The drafts an earlier version kept for whoever was signed in (the setting "drafts") go to this account
// when it first reads its own: the account whose session that earlier run kept, so most likely the one
// who typed them. Nobody else ever takes them.
void inheritOldDrafts(const QString& userId);

// Tells views that a chat's draft changed.
class DraftSignals : public QObject {
  Q_OBJECT
 public:
  static DraftSignals& instance();
 signals:
  void changed(const QString& chatId);
  // An account's stored drafts have been read (or the read failed).
  void loaded(const QString& userId);
};

// Tests: forget every account's drafts and reads.
void resetDraftsForTest();

}  // namespace zv
