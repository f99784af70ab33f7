#include "vcl/core/filewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vcl::fileio {

using namespace Qt::StringLiterals;

namespace {

int Descriptor(qintptr handle) noexcept
{
    return static_cast<int>(handle);
}

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat Status(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw TOsError{errno};
    return st;
}

// The folder must exist and take a new file.
void CheckFolder(const QString& folder)
{
    struct stat st {};
    if (::stat(Native(folder).constData(), &st) != 0)
        throw TOsError{errno};
    if (!S_ISDIR(st.st_mode))
        throw TOsError{ENOTDIR};
    if (::faccessat(AT_FDCWD, Native(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        throw TOsError{errno};
}

// Whether a rename in `folder` may replace a file owned by `owner`: a sticky folder lets only
// the owners of the file or folder, or a privileged user, do that.
bool MayReplaceIn(const QString& folder, uid_t owner)
{
    struct stat st {};
    if (::stat(Native(folder).constData(), &st) != 0 ||
        ::faccessat(AT_FDCWD, Native(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    const uid_t me = ::geteuid();
    return !(st.st_mode & S_ISVTX) || me == 0 || me == owner || me == st.st_uid;
}

// A copy beside the old file needs room of its own. Where only the old file's place can hold
// the new bytes, writing in place is the road that succeeds; where neither can, the copy fails
// just as cleanly.
bool RoomForCopy(const QString& folder, const struct stat& target, qint64 size)
{
    struct statvfs fs {};
    if (::statvfs(Native(folder).constData(), &fs) != 0)
        return true;
    const qint64 free = qint64(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * qint64(fs.f_frsize);
    const qint64 inPlace = free + qint64(target.st_blocks) * 512;
    return free >= size || inPlace < size;
}

// Copies every extended attribute the user can see; false when one cannot be set on `to`.
bool CopyAttributes(const QByteArray& from, int to)
{
    const ssize_t listed = ::listxattr(from.constData(), nullptr, 0);
    if (listed < 0)
        return errno == ENOTSUP; // the file system keeps none
    QByteArray names(listed, Qt::Uninitialized);
    const ssize_t got = ::listxattr(from.constData(), names.data(), std::size_t(names.size()));
    if (got < 0)
        return false;
    names.truncate(got);
    for (const QByteArray& key : names.split('\0')) {
        if (key.isEmpty())
            continue;
        const ssize_t length = ::getxattr(from.constData(), key.constData(), nullptr, 0);
        if (length < 0)
            return false;
        QByteArray value(length, Qt::Uninitialized);
        const ssize_t read =
            ::getxattr(from.constData(), key.constData(), value.data(), std::size_t(value.size()));
        if (read < 0 ||
            ::fsetxattr(to, key.constData(), value.constData(), std::size_t(read), 0) != 0)
            return false;
    }
    return true;
}

// Gives the fresh file `fd` the owner, group, mode and attributes of `target`; false when the
// platform or the user's rights do not allow all of them.
bool CarryOver(const QByteArray& target, const struct stat& st, int fd)
{
    const struct stat fresh = Status(fd);
    if ((fresh.st_uid != st.st_uid || fresh.st_gid != st.st_gid) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0)
        return false;
    // After the owner: changing it clears the set-id bits.
    if (::fchmod(fd, st.st_mode & 07777) != 0 || !CopyAttributes(target, fd))
        return false;
    const struct stat carried = Status(fd);
    return carried.st_uid == st.st_uid && carried.st_gid == st.st_gid &&
           (carried.st_mode & 07777) == (st.st_mode & 07777);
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
        if (n == 0)
            throw TOsError{0};
        p += n;
        left -= n;
    }
}

// Reserves room up to `size` where the file system cannot allocate without writing: the new
// length's zeros after the old end.
int ExtendWithZeros(int fd, qint64 from, qint64 size)
{
    if (::lseek(fd, from, SEEK_SET) < 0)
        return errno;
    const QByteArray zeros(64 * 1024, '\0');
    try {
        for (qint64 at = from; at < size; at += zeros.size())
            WriteFully(fd, zeros.constData(), qMin<qint64>(zeros.size(), size - at));
    } catch (const TOsError& e) {
        return e.Code;
    }
    return ::lseek(fd, 0, SEEK_SET) < 0 ? errno : 0;
}

// A file opened for writing under a short name of its own, so that it fits wherever the target's
// name does.
struct TTemporary {
    int fd = -1;
    QString path;
};

TTemporary OpenTemporary(const QString& folder, mode_t mode)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        TTemporary file;
        file.path = QDir(folder).filePath(
            u".scrivlet-"_s + QString::number(QRandomGenerator::global()->generate(), 36));
        file.fd = ::open(Native(file.path).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (file.fd >= 0)
            return file;
        if (errno != EEXIST)
            throw TOsError{errno};
    }
    throw TOsError{EEXIST};
}

// The copy that will be renamed over `target`, when it can stand in for it; else none.
TTemporary OpenStandIn(const QString& target, const struct stat& st, qint64 size)
{
    const QString folder = QFileInfo(target).absolutePath();
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !MayReplaceIn(folder, st.st_uid) ||
        !RoomForCopy(folder, st, size))
        return {};
    TTemporary file;
    try {
        // Private until it carries the target's mode.
        file = OpenTemporary(folder, 0600);
        if (CarryOver(Native(target), st, file.fd))
            return file;
    } catch (const TOsError&) {
    }
    if (file.fd >= 0) {
        ::close(file.fd);
        ::unlink(Native(file.path).constData());
    }
    return {};
}

// The target itself, opened without truncating it: the old bytes stay until the new length is
// reserved. Non-blocking while opening, so that a pipe without a reader cannot hang the open.
// `length` is the old one; -1 for devices and pipes, which have no length to reserve or cut.
int OpenInPlace(const QString& target, qint64& length)
{
    const int fd = ::open(Native(target).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw TOsError{errno};
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw TOsError{error};
    }
    length = S_ISREG(st.st_mode) ? st.st_size : -1;
    return fd;
}

} // namespace

TFileWriter::TFileWriter(const QString& fullPath, qint64 size) : size_(size)
{
    const QByteArray path = Native(fullPath);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw TOsError{errno};
        // A new file appears whole or not at all.
        target_ = fullPath;
        const QString folder = QFileInfo(fullPath).absolutePath();
        CheckFolder(folder);
        const TTemporary file = OpenTemporary(folder, 0666); // the usual mode for new files
        handle_ = file.fd;
        temporary_ = file.path;
        return;
    }
    if (S_ISDIR(st.st_mode))
        throw TOsError{EISDIR};
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        throw TOsError{errno};
    // A link is followed: what it points to is the file saved.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr),
                                                           &std::free);
    if (!real)
        throw TOsError{errno};
    target_ = QFile::decodeName(real.get());
    const TTemporary standIn = OpenStandIn(target_, st, size_);
    if (standIn.fd >= 0) {
        handle_ = standIn.fd;
        temporary_ = standIn.path;
        return;
    }
    handle_ = OpenInPlace(target_, oldLength_);
}

TFileWriter::~TFileWriter()
{
    if (temporary_.isEmpty() && reserved_ && written_ == 0)
        RestoreLength();
    Close();
    if (!temporary_.isEmpty())
        ::unlink(Native(temporary_).constData());
}

void TFileWriter::Close() noexcept
{
    if (handle_ >= 0)
        ::close(Descriptor(handle_));
    handle_ = -1;
}

void TFileWriter::Reserve()
{
    reserved_ = true;
    if (!temporary_.isEmpty() || oldLength_ < 0 || size_ == 0)
        return;
    const int fd = Descriptor(handle_);
    int error = ::posix_fallocate(fd, 0, size_);
    if ((error == EOPNOTSUPP || error == EINVAL) && size_ > oldLength_)
        error = ExtendWithZeros(fd, oldLength_, size_);
    else if (error == EOPNOTSUPP || error == EINVAL)
        error = 0; // nothing beyond the old end to reserve
    if (error != 0) {
        RestoreLength();
        throw TOsError{error};
    }
}

void TFileWriter::RestoreLength() noexcept
{
    struct stat st {};
    const int fd = Descriptor(handle_);
    if (oldLength_ >= 0 && ::fstat(fd, &st) == 0 && st.st_size != oldLength_) {
        // Best effort: the write's own failure is the one reported. A (void) cast does not
        // silence glibc's warn_unused_result under _FORTIFY_SOURCE.
        [[maybe_unused]] const int truncated = ::ftruncate(fd, oldLength_);
    }
}

void TFileWriter::Write(QByteArrayView bytes)
{
    if (!reserved_)
        Reserve();
    // In place, an I/O error from here on can leave the target part new, part old.
    WriteFully(Descriptor(handle_), bytes.data(), bytes.size());
    written_ += bytes.size();
}

void TFileWriter::Commit()
{
    if (!reserved_)
        Reserve();
    const int fd = Descriptor(handle_);
    const bool inPlace = temporary_.isEmpty();
    if ((!inPlace || oldLength_ >= 0) && ::fsync(fd) != 0)
        throw TOsError{errno};
    // In place, the new bytes are on disk before the old tail is cut.
    if (inPlace && oldLength_ >= 0 && Status(fd).st_size != written_ &&
        (::ftruncate(fd, written_) != 0 || ::fsync(fd) != 0))
        throw TOsError{errno};
    const int closed = ::close(fd);
    handle_ = -1;
    if (closed != 0)
        throw TOsError{errno};
    if (!temporary_.isEmpty()) {
        if (::rename(Native(temporary_).constData(), Native(target_).constData()) != 0)
            throw TOsError{errno};
        temporary_.clear();
    }
    oldLength_ = -1;
}

} // namespace vcl::fileio
