// Saving a file over its target in pieces, so that a failure leaves the target as it was and a
// success leaves it the same file: the same links, owner, group, mode and attributes.
//
// Two roads. A new file, or one whose folder takes a new file and whose identity a fresh file can
// carry (one link, owner, group, mode and extended attributes copied over), is written under a
// short temporary name beside it and then renamed over it, unless the disk has room for the new
// bytes only in the old file's place. Any other file is written in place: its new length is
// reserved first, so that a full disk fails before a byte of it changes, then the bytes are
// written, flushed to disk and the file is cut to its new length. An I/O error part way through
// an in-place write is the one failure that leaves the target damaged.
// One implementation per platform.
#pragma once

#include "vcl/core/fileio.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace vcl::fileio {

class TFileWriter {
public:
    // Prepares to write `size` bytes in all to `fullPath` and picks the road. Refuses, before
    // anything changes, a missing folder, a target that is a folder or cannot be written (on
    // Windows also one that another program holds open), and a new file in a folder that takes
    // none. Raises TOsError.
    TFileWriter(const QString& fullPath, qint64 size);
    // Without Commit: removes the temporary file, or gives an untouched target back its length.
    ~TFileWriter();
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    // Appends `bytes`; the first call in place reserves `size` first. Bytes beyond `size` are
    // still written, but a full disk may then stop them part way. Raises TOsError.
    void Write(QByteArrayView bytes);
    // Puts the written bytes in place of the target. Raises TOsError.
    void Commit();
    // Whether the bytes go into the target itself, which the first Write then changes.
    bool InPlace() const noexcept { return temporary_.isEmpty(); }

private:
    void Reserve();
    void RestoreLength() noexcept;
    void Close() noexcept;

    QString target_;      // the file itself; on POSIX with symbolic links resolved
    QString temporary_;   // empty on the in-place road
    qintptr handle_ = -1; // a descriptor; a HANDLE on Windows
    qint64 size_ = 0;
    qint64 written_ = 0;
    qint64 oldLength_ = -1; // in place: the target's length before; -1 when it has none
    bool reserved_ = false;
};

} // namespace vcl::fileio
