/*
 * Opens a file by descriptor and reads it to its end, raising TOsError with an errno value on
 * failure. A constructor that succeeds leaves an open, blocking descriptor; ReadAll reads on from
 * its current position, and Close may be repeated because it resets the handle.
 */
#include "fileio.h"
#include "sysutils.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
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
    // Non-blocking, so that a pipe without a writer cannot hang the open.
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
    } else {
        // Back to blocking, or a read from a pipe that is empty for the moment would fail with
        // EAGAIN instead of waiting.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            error = errno;
    }
    // No destructor runs for a constructor that throws, so the descriptor is closed here; `error`
    // was saved earlier because close may change errno.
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

QByteArray TReadFile::ReadAll()
{
    const int fd = Descriptor(handle_);
    struct stat st {};
    // Only a first guess: a pipe counts as 0, so its buffer starts at 1 byte and grows to 4097
    // once that is full.
    const qsizetype size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
    // One spare byte shows end of file on the first pass; more is read only if the file grew.
    QByteArray bytes(size + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() + bytes.size() / 2 + 4096);
        const ssize_t n =
            ::read(fd, bytes.data() + used, static_cast<std::size_t>(bytes.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw TOsError{errno};
        }
        if (n == 0)
            break;
        used += n;
    }
    bytes.truncate(used);
    return bytes;
}

} // namespace vcl::fileio
