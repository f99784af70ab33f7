#include "vcl/core/encoding.h"
#include "vcl/core/fileio.h"
#include "vcl/core/sysutils.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

QString SysErrorMessage(int errorCode)
{
    const char* text = std::strerror(errorCode);
    // The text is in the character set of the current locale; Qt's fromLocal8Bit would take
    // it for UTF-8 whatever the locale says.
    const TCodePage codePage(nl_langinfo(CODESET));
    try {
        return TrimSystemMessage(DecodeText(TEncodingKind::SystemCodePage, text, codePage));
    } catch (const EEncodingError&) { // a set the converter does not know
        return TrimSystemMessage(QString::fromLocal8Bit(text));
    }
}

namespace fileio {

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

qsizetype TReadFile::ReadAt(char* buffer, qsizetype max, qint64 offset)
{
    const int fd = Descriptor(handle_);
    qsizetype done = 0;
    while (done < max) {
        const ssize_t n = ::pread(fd, buffer + done, static_cast<std::size_t>(max - done),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TOsError{errno};
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace fileio

} // namespace vcl
