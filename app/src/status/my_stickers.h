#pragma once
// The user's own picture stickers: PNG files (0600) in a private folder (0700) of the app's data, the
// newest 30 kept.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace zv {

struct MyStickers {
  static constexpr int kKept = 30;
  // The sticker folder; the app data folder's "stickers" unless set (tests set their own).
  static QString folder();
  static void setFolder(QString folder);
  // Stores the bytes as a new file and keeps only the newest kKept. Fails with a runtime_error when
  // the file cannot be written.
  static QCoro::Task<> add(QByteArray png);
  // The sticker files, newest first; empty when the folder cannot be made.
  static QCoro::Task<QStringList> list();
  // Deletes a sticker file of the folder; failures are ignored.
  static QCoro::Task<> remove(QString file);
};

}  // namespace zv
