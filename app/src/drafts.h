#pragma once
// Unsent composer texts, one per chat, kept for the whole run and in the setting "drafts".
#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace zv {

// Chat id -> draft as typed (at most 4000 UTF-16 units); only drafts with visible text have an entry.
const QHash<QString, QString>& chatDrafts();
// Records a chat's draft ("" or blanks remove it). When the entry changes, the whole map is written
// 1 s after the last change of any draft; an unchanged entry schedules nothing.
void keepDraft(const QString& chatId, const QString& text);
// Reads the stored drafts once per run; a draft typed earlier in this run wins. A call made while the
// first read runs waits for it. Never fails.
QCoro::Task<> loadDrafts();
// A write of the drafts waits to run.
bool draftSavePending();

// Tells views that a chat's draft changed.
class DraftSignals : public QObject {
  Q_OBJECT
 public:
  static DraftSignals& instance();
 signals:
  void changed(const QString& chatId);
  // The stored drafts have been read (or the read failed).
  void loaded();
};

// Tests: forget the drafts and the once-per-run read.
void resetDraftsForTest();

}  // namespace zv
