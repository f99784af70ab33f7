// Saving a file over its target in pieces, so that a failure leaves the target as it was and a
// success leaves it the same file: the same links, owner, group, mode and attributes.
//
// Two roads. A new file, or one whose folder takes a new file and whose identity a fresh file can
// carry (one link, owner, group, mode and extended attributes copied over), is written to a fresh
// file beside it (unnamed where the file system allows, else under a short temporary name) that
// then takes its name; the folder is flushed to disk before the save is done. Any other file is
// written in place: on POSIX first a complete copy of its old bytes is made and flushed to disk
// (<file name>.scrivlet-old beside it, else in the user's cache folder); then its new length is
// reserved, so that a full disk fails before a byte of it changes, then the bytes are written,
// flushed to disk and the file is cut to its new length, and only then the copy goes. On POSIX a
// failure after the first byte changed puts the old bytes back from the copy, and a process killed
// part way leaves the copy where it was made.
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
    bool InPlace() const noexcept { return inPlace_; }

private:
    void Reserve();
    void RestoreLength() noexcept;
    void Close() noexcept;
    void KeepOldBytes();
    void RestoreOldBytes() noexcept;
    void DropKept() noexcept;

    QString target_;      // the file itself; on POSIX with symbolic links resolved
    QString temporary_;   // the rename road's named file; empty while it has no name
    qintptr handle_ = -1; // a descriptor; a HANDLE on Windows
    qint64 size_ = 0;
    qint64 written_ = 0;
    qint64 oldLength_ = -1; // in place: the target's length before; -1 when it has none
    bool inPlace_ = false;
    bool replace_ = false; // the rename road replaces an existing file
    bool reserved_ = false;
    bool changed_ = false; // in place: the target's bytes or length may differ from the old ones
    QString kept_;         // in place: the copy of the old bytes, once it has a name
    qintptr keptHandle_ = -1;
};

} // namespace vcl::fileio
