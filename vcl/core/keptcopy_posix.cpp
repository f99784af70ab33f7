/*
 * Keeps a copy of a file's old bytes under a free name, and finds the user's cache folder. The
 * copy is filled and flushed under a temporary file first and gets its lasting name only then, so
 * that name does not appear on half-written contents. Failures travel as TOsError, and
 * MakeKeptCopy removes what it made before passing one on.
 */
#include "vcl/core/keptcopy_posix.h"

#include "vcl/core/tempfile_posix.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl::fileio {

using namespace Qt::StringLiterals;

namespace {

// Copies the whole of `from` into the empty file `to`: by sharing the blocks where the file system
// can, else by the kernel, else through a buffer here.
void CopyContents(int from, int to)
{
    if (::ioctl(to, FICLONE, from) == 0)
        return;
    loff_t in = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        // Falling back is allowed only before the first byte is copied; later, `to` already holds
        // data and the error is final. So `in` is still 0 when the buffer loop starts.
        if (in != 0 ||
            (errno != EXDEV && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL))
            throw TOsError{errno};
        break;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), std::size_t(buffer.size()), in);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TOsError{errno};
        if (n == 0)
            return;
        WriteFully(to, buffer.constData(), n);
        in += n;
    }
}

// The name of the copy of `fileName`'s old bytes: <file name>.scrivlet-old, then .1, .2, ...;
// a name too long for the folder is cut before the suffix.
QString KeptName(const QString& fileName, int number)
{
    QString suffix = u".scrivlet-old"_s;
    if (number > 0)
        suffix += u'.' + QString::number(number);
    QString stem = fileName;
    // NAME_MAX counts encoded bytes, not characters: with 255, the 13-byte first suffix leaves 242
    // for the stem, and ".1" makes that 240. A surrogate pair goes as a whole, so no half
    // character is left.
    while (!stem.isEmpty() && Native(stem + suffix).size() > NAME_MAX)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return stem + suffix;
}

} // namespace

// Returns the copy's open descriptor, which the caller then owns. `path` must come in empty,
// because a failure unlinks whatever it names.
int MakeKeptCopy(int source, const QString& folder, const QString& fileName, QString& path)
{
    TTemporary copy = OpenTemporary(folder, 0600);
    try {
        CopyContents(source, copy.fd);
        if (::fsync(copy.fd) != 0)
            throw TOsError{errno};
        for (int number = 0;; ++number) {
            if (number >= 1000)
                throw TOsError{EEXIST};
            const QString name = QDir(folder).filePath(KeptName(fileName, number));
            // False moves on to the next number, up to 999.
            if (LinkTemporary(copy, name)) {
                path = name;
                break;
            }
        }
        if (!copy.path.isEmpty())
            ::unlink(Native(copy.path).constData());
        SyncFolder(folder);
        return copy.fd;
    } catch (const TOsError&) {
        if (!path.isEmpty())
            ::unlink(Native(path).constData());
        path.clear();
        if (!copy.path.isEmpty())
            ::unlink(Native(copy.path).constData());
        ::close(copy.fd);
        throw;
    }
}

QString CacheFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        throw TOsError{ENOENT};
    const QString folder = QDir(cache).filePath(u"Scrivlet"_s);
    if (!QDir().mkpath(cache))
        throw TOsError{EACCES};
    // mkdir makes one level only, hence mkpath before it; a folder already there is kept with its
    // own mode.
    if (::mkdir(Native(folder).constData(), 0700) != 0 && errno != EEXIST)
        throw TOsError{errno};
    return folder;
}

} // namespace vcl::fileio
