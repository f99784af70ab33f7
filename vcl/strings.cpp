#include "strings.h"

#include "sysutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

using namespace Qt::StringLiterals;

namespace {

// The full form of a path as the failure messages name it.
QString FullPath(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void ThrowOpenError(const QString& fullPath, int error)
{
    throw EFOpenError(QString::fromUtf16(msg::FOpenError).arg(fullPath, SysErrorMessage(error)));
}

[[noreturn]] void ThrowCreateError(const QString& fullPath, int error)
{
    throw EFCreateError(QString::fromUtf16(msg::FCreateError).arg(fullPath, SysErrorMessage(error)));
}

[[noreturn]] void ThrowWriteError(int error)
{
    QString message = QString::fromUtf16(msg::WriteError);
    if (error != 0)
        message += u": "_s + SysErrorMessage(error);
    throw EWriteError(message);
}

class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) noexcept : fd_(fd) {}
    ~TFileDescriptor() { Close(); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const noexcept { return fd_; }
    int Release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Close() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// POSIX calls rather than QFile, so that the message carries the exact errno.
int OpenForReading(const QString& path, const QString& fullPath)
{
    // Non-blocking, so that a pipe without a writer cannot hang the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        ThrowOpenError(fullPath, errno);
    TFileDescriptor guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowOpenError(fullPath, errno);
    if (S_ISDIR(st.st_mode))
        ThrowOpenError(fullPath, EISDIR);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        ThrowOpenError(fullPath, errno);
    return guard.Release();
}

QByteArray ReadAll(int fd, const QString& fullPath)
{
    struct stat st {};
    const qsizetype size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
    // One spare byte shows end of file on the first pass; more is read only if the file grew.
    QByteArray bytes(size + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() + bytes.size() / 2 + 4096);
        const ssize_t n = ::read(fd, bytes.data() + used, static_cast<std::size_t>(bytes.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowOpenError(fullPath, errno); // the file cannot be read
        }
        if (n == 0)
            break;
        used += n;
    }
    bytes.truncate(used);
    return bytes;
}

// The checks of the create step, made before anything is written: QSaveFile's own failures do
// not tell the cause. A missing folder, a target that is a folder or cannot be written, and a
// folder that takes no new file are refused here.
void CheckCreatable(const QString& fullPath)
{
    const QByteArray target = QFile::encodeName(fullPath);
    struct stat st {};
    QString folder;
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            ThrowCreateError(fullPath, EISDIR);
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            ThrowCreateError(fullPath, errno);
        // The replacement goes beside the file a link points to.
        folder = QFileInfo(QFileInfo(fullPath).canonicalFilePath()).absolutePath();
    } else {
        if (errno != ENOENT)
            ThrowCreateError(fullPath, errno);
        folder = QFileInfo(fullPath).absolutePath();
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
            ThrowCreateError(fullPath, errno);
        if (!S_ISDIR(st.st_mode))
            ThrowCreateError(fullPath, ENOTDIR);
    }
    if (::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        ThrowCreateError(fullPath, errno);
}

void WriteAll(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowWriteError(errno);
        }
        if (n == 0)
            ThrowWriteError(0);
        p += n;
        left -= n;
    }
}

} // namespace

void TStrings::LoadFromFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    TFileDescriptor file(OpenForReading(FileName, fullPath));
    // Redrawing stays suspended for the rest of the load, also when it fails.
    struct UpdateScope {
        TStrings& lines;
        explicit UpdateScope(TStrings& l) : lines(l) { lines.BeginUpdate(); }
        ~UpdateScope() { lines.EndUpdate(); }
        UpdateScope(const UpdateScope&) = delete;
        UpdateScope& operator=(const UpdateScope&) = delete;
    } update(*this);
    try {
        QByteArray bytes = ReadAll(file.Get(), fullPath);
        file.Close();
        const TPreambleMatch mark = DetectPreamble(bytes);
        // Remembered before decoding: a failure from here on leaves it switched.
        encoding_ = mark.Kind;
        QString text = DecodeText(mark.Kind, QByteArrayView(bytes).sliced(mark.Length), codePage_);
        bytes = QByteArray(); // the bytes are not needed while the holder copies the text
        SetTextStr(NormalizeLineBreaks(std::move(text)));
    } catch (const std::bad_alloc&) {
        throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
    }
}

void TStrings::SaveToFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    const TEncodingKind kind = encoding_ == TEncodingKind::None ? DefaultEncoding() : encoding_;

    CheckCreatable(fullPath);
    // Written beside the target and renamed over it on commit: the target keeps its content
    // until the whole text is on disk, and keeps its permissions.
    QSaveFile file(fullPath);
    file.setDirectWriteFallback(false);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        ThrowCreateError(fullPath, errno != 0 ? errno : EACCES);

    QByteArray bytes;
    try {
        bytes = EncodeText(kind, Text(), codePage_, WriteBOM());
    } catch (const std::bad_alloc&) {
        ThrowWriteError(ENOMEM);
    }
    WriteAll(file.handle(), bytes);
    errno = 0;
    if (!file.commit())
        ThrowWriteError(errno);
}

} // namespace vcl
