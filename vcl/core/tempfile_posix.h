// The POSIX file calls that a save is built from: whole writes, synced folders, and fresh files
// that have no name until they are complete, so that a process killed while writing one leaves
// nothing behind.
#pragma once

#include "vcl/core/fileio.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace vcl::fileio {

QByteArray Native(const QString& path);

// Writes all of [p, p + left) or raises TOsError.
void WriteFully(int fd, const char* p, qint64 left);

// Flushes a folder's entries to disk, so that a name made or changed in it outlasts a power cut.
void SyncFolder(const QString& folder);

// A name for a temporary file that carries its writer's process, so that a later save can tell
// the files of a killed process from those of a live one.
QString TemporaryName();

// A fresh file opened for reading and writing: unnamed until it is linked in, where the file
// system allows; else under a short name of its own, so that it fits wherever the target's name
// does.
struct TTemporary {
    int fd = -1;
    QString path; // empty while unnamed
};

// Opens one in `folder`, first removing the named ones that killed processes left there.
TTemporary OpenTemporary(const QString& folder, mode_t mode);

// Gives the fresh file the name `path`, never over an existing file: false when that name is
// taken. A named temporary file keeps its own name too.
bool LinkTemporary(const TTemporary& file, const QString& path);

} // namespace vcl::fileio
