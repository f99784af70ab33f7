#include "fileio.h"
#include "sysutils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl::fileio {

namespace {

int Descriptor(qintptr handle) noexcept
{
    return static_cast<int>(handle);
}

} // namespace

QString ErrorText(TErrorCode code)
{
    return SysErrorMessage(code);
}

TErrorCode OutOfMemory() noexcept
{
    return ENOMEM;
}

TReadFile::TReadFile(const QString& path)
{
    // Non-blocking, so that a pipe without a writer can hang neither the open nor a read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw TOsError{errno};
    handle_ = fd;
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    }
    if (error != 0) {
        Close();
        throw TOsError{error};
    }
}

void TReadFile::Close() noexcept
{
    if (handle_ >= 0)
        ::close(Descriptor(handle_));
    handle_ = -1;
}

qint64 TReadFile::Size() const noexcept
{
    struct stat st {};
    return ::fstat(Descriptor(handle_), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

qsizetype TReadFile::Read(char* buffer, qsizetype max, int waitMs)
{
    const int fd = Descriptor(handle_);
    for (;;) {
        // A pipe whose writer has gone, or never came, reads as its end.
        const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(max));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            throw TOsError{errno};
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, waitMs);
        if (polled == 0)
            return -1;
        if (polled < 0 && errno != EINTR)
            throw TOsError{errno};
    }
}

void CheckCreatable(const QString& fullPath)
{
    const QByteArray target = QFile::encodeName(fullPath);
    struct stat st {};
    QString folder;
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw TOsError{EISDIR};
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            throw TOsError{errno};
        // The replacement goes beside the file a link points to.
        folder = QFileInfo(QFileInfo(fullPath).canonicalFilePath()).absolutePath();
    } else {
        if (errno != ENOENT)
            throw TOsError{errno};
        folder = QFileInfo(fullPath).absolutePath();
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
            throw TOsError{errno};
        if (!S_ISDIR(st.st_mode))
            throw TOsError{ENOTDIR};
    }
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        throw TOsError{errno};
}

void OpenForWriting(QSaveFile& file)
{
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw TOsError{errno != 0 ? errno : EACCES};
}

void WriteAll(QSaveFile& file, QByteArrayView bytes)
{
    const int fd = file.handle();
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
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

void Commit(QSaveFile& file)
{
    errno = 0;
    if (!file.commit())
        throw TOsError{errno};
}

} // namespace vcl::fileio
