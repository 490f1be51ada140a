#pragma once
// Opened (decrypted) media that must live as files for a moment, e.g. to open a document with its
// system application: a private per-user folder (0700), files 0600, created new, never following links.
#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace zv {

// The folder, made when missing; empty when it cannot be made private.
QString privateFilesFolder();
// Writes the bytes to a new file named after the suggested name (its last path part, unsafe characters
// replaced) on a worker; gives the file's path. Throws std::runtime_error when it cannot be written.
QCoro::Task<QString> writePrivateFile(QString suggestedName, QByteArray bytes);
// Worker-safe building blocks: make a folder its owner's alone (0700; false when it is a link or not
// ours), and create a file anew (0600, never following a link or replacing a file; errno tells why not).
bool makePrivateFolder(const QString& folder);
bool writeNewPrivateFile(const QString& path, const QByteArray& bytes);

// Deletes every file in the folder (sign-out).
void clearPrivateFiles();
// Tests point the folder elsewhere.
void setPrivateFilesFolderForTests(const QString& folder);

}  // namespace zv
