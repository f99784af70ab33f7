/*
 * Builds a file away from its final name and then links it in under that name. OpenTemporary
 * sweeps out leftovers of dead processes and returns a descriptor that the caller has to close,
 * unnamed if possible and named otherwise; WriteFully can fill it, and LinkTemporary gives it the
 * final name. TemporaryName and the sweep share one name format, so they have to change together.
 */
#include "vcl/core/tempfile_posix.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl::fileio {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

void WriteFully(int fd, const char* p, qint64 left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw TOsError{errno};
        }
        // A write that takes nothing could repeat forever; code 0 says there is no system error to
        // quote.
        if (n == 0)
            throw TOsError{0};
        p += n;
        left -= n;
    }
}

void SyncFolder(const QString& folder)
{
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw TOsError{errno};
    const int synced = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Some file systems keep no folder of their own to flush.
    if (synced != 0 && error != EINVAL)
        throw TOsError{error};
}

namespace {

constexpr char TemporaryPrefix[] = ".scrivlet-";

// Removes from `folder` the temporary files of ours whose writer is gone, as a process killed
// while its file had a name leaves them.
void RemoveOrphans(const QString& folder)
{
    DIR* dir = ::opendir(Native(folder).constData());
    if (!dir)
        return;
    const std::size_t prefix = sizeof TemporaryPrefix - 1;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, TemporaryPrefix, prefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name + prefix, &end, 10);
        // The process number runs up to the dash, so 4321-k9 after the prefix gives 4321. Zero and
        // negative numbers are ruled out before kill, where they would mean process groups. Signal
        // 0 only probes: success means the process exists, and an error other than ESRCH, such as
        // EPERM, does not prove it gone.
        if (end == name + prefix || *end != '-' || pid <= 0 || ::kill(pid_t(pid), 0) == 0 ||
            errno != ESRCH)
            continue;
        struct stat st {};
        // A symbolic link is judged itself, not its target, so it fails the regular-file test and
        // stays.
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            (void)::unlinkat(::dirfd(dir), name, 0);
    }
    ::closedir(dir);
}

} // namespace

QString TemporaryName()
{
    return QString::fromLatin1(TemporaryPrefix) + QString::number(::getpid()) + u'-' +
           QString::number(QRandomGenerator::global()->generate(), 36);
}

TTemporary OpenTemporary(const QString& folder, mode_t mode)
{
    RemoveOrphans(folder);
    TTemporary unnamed;
    // Linking it in takes its descriptor's name in /proc.
    if (::access("/proc/self/fd", X_OK) == 0)
        unnamed.fd = ::open(Native(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (unnamed.fd >= 0)
        return unnamed;
    // These errors lead on to a named file; ENOENT also comes from access when /proc is missing.
    // If the folder itself is missing, the open below reports it.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        throw TOsError{errno};
    for (int attempt = 0; attempt < 16; ++attempt) {
        TTemporary file;
        file.path = QDir(folder).filePath(TemporaryName());
        file.fd = ::open(Native(file.path).constData(),
                         O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (file.fd >= 0)
            return file;
        if (errno != EEXIST)
            throw TOsError{errno};
    }
    throw TOsError{EEXIST};
}

bool LinkTemporary(const TTemporary& file, const QString& path)
{
    const QByteArray to = Native(path);
    // An unnamed file is reached through its descriptor's entry in /proc, a link that has to be
    // followed to the file itself.
    const int linked =
        file.path.isEmpty()
            ? ::linkat(AT_FDCWD,
                       QByteArray("/proc/self/fd/" + QByteArray::number(file.fd)).constData(),
                       AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW)
            : ::link(Native(file.path).constData(), to.constData());
    if (linked == 0)
        return true;
    if (errno != EEXIST)
        throw TOsError{errno};
    return false;
}

} // namespace vcl::fileio
