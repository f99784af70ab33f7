// The few file calls under loading a line list and its failures, made in the platform's own API so
// that a failure carries the system's exact error code. One implementation per platform.
#pragma once

#include <QString>
#include <QtGlobal>

namespace vcl {

// The C library's description of an errno value, trimmed as TrimSystemMessage does.
QString SysErrorMessage(int errorCode);

namespace fileio {

#ifdef Q_OS_WIN
using TErrorCode = unsigned long; // GetLastError()
#else
using TErrorCode = int; // errno
#endif

// Raised by the calls below and by the file writer: the code the failed call left, 0 when it left
// none.
struct TOsError {
    TErrorCode Code;
};

// The system's description of a code, with trailing spaces, control characters and full stops
// removed, as the failure messages embed it.
QString ErrorText(TErrorCode code);

// The code that stands for memory running out.
TErrorCode OutOfMemory() noexcept;

// A file open for reading, shared with other readers only; closed when destroyed.
class TReadFile {
public:
    // Opens an existing file that is not a folder. Raises TOsError.
    explicit TReadFile(const QString& path);
    ~TReadFile() { Close(); }
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;

    // The file's size in bytes; -1 for one that has none, such as a pipe or a device.
    qint64 Size() const noexcept;
    // Reads up to `max` bytes into `buffer`, waiting at most `waitMs` for a pipe or a device to
    // hand any out: the count read, 0 at the end, -1 when nothing came in time. Raises TOsError.
    qsizetype Read(char* buffer, qsizetype max, int waitMs);
    // Reads up to `max` bytes from `offset` of a file with a size, fewer only at its end; safe on
    // several threads at once. Read goes on from no given place after it. Raises TOsError.
    qsizetype ReadAt(char* buffer, qsizetype max, qint64 offset);

private:
    void Close() noexcept;

    qintptr handle_ = -1; // a descriptor; a HANDLE on Windows
};

} // namespace fileio

} // namespace vcl
