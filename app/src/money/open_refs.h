#pragma once
// The references of money attempts whose end is not known, kept with the account in its settings entry
// (which outlives a restart and a sign-out), so that the same payment made again after a restart sends
// the same reference and the server answers it from its record instead of moving the money again.
//
// Each account's entry is read once a run, when its first attempt opens; a reference is written before
// its request leaves, dropped when its end is known, and forgotten once a day lies between its making
// and now, either way (a clock may be set back). Without a readable secure storage the references live
// in memory for the run only, and nothing is written (a write would replace an entry that could not be
// read).
#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace zv {

struct OpenRef {
  QString ref;
  bool earlier = false;  // kept from an earlier attempt (another form, or a run before this one)
};

// Reads the account's kept references, once a run; never fails.
QCoro::Task<> readOpenRefs(QString account);
// The reference for `key` (an attempt's account, action and content): the kept one while it is younger
// than a day, either way, else a new one, kept from now on. A reference kept under `formerKey` (the
// same content under the key's earlier form) moves to `key`. Call after readOpenRefs.
OpenRef openRefFor(const QString& account, const QByteArray& key, const QByteArray& formerKey = {});
// Writes the account's kept references as they are now; never fails (a refusal is logged).
QCoro::Task<> saveOpenRefs(QString account);
// The end of the attempt under `key` is known: its reference goes, in memory at once and then from the
// account's entry.
void dropOpenRef(const QString& account, const QByteArray& key);
// Forgets what this run read and kept, as a new run starts (for tests of a restart).
void forgetOpenRefsOfThisRun();

}  // namespace zv
