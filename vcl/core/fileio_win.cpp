#include "vcl/core/encoding.h"
#include "vcl/core/fileio.h"
#include "vcl/core/sysutils.h"

#include <QDir>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <windows.h>

namespace vcl {

QString SysErrorMessage(int errorCode)
{
    const char* text = std::strerror(errorCode);
    // The C library's text is in the ANSI code page; Qt's fromLocal8Bit would take it for
    // UTF-8 whatever the system says.
    try {
        return TrimSystemMessage(
            DecodeText(TEncodingKind::SystemCodePage, text, TCodePage::System()));
    } catch (const EEncodingError&) { // a set the converter does not know
        return TrimSystemMessage(QString::fromLocal8Bit(text));
    }
}

namespace fileio {

namespace {

std::wstring Native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

HANDLE Handle(qintptr handle) noexcept
{
    return reinterpret_cast<HANDLE>(handle);
}

struct TLocalFree {
    void operator()(wchar_t* p) const noexcept { LocalFree(p); }
};

} // namespace

QString ErrorText(TErrorCode code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, TLocalFree> owner(buffer);
    // An unknown code has no description, and the message then ends after its path.
    return TrimSystemMessage(
        length != 0 ? QString::fromWCharArray(buffer, static_cast<qsizetype>(length)) : QString());
}

TErrorCode OutOfMemory() noexcept
{
    return ERROR_NOT_ENOUGH_MEMORY;
}

TReadFile::TReadFile(const QString& path)
{
    // Other programs may go on reading the file, but not writing it. A folder is refused by the
    // call itself, since no backup semantics are asked for.
    const HANDLE file = CreateFileW(Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw TOsError{GetLastError()};
    handle_ = reinterpret_cast<qintptr>(file);
}

void TReadFile::Close() noexcept
{
    if (Handle(handle_) != INVALID_HANDLE_VALUE)
        CloseHandle(Handle(handle_));
    handle_ = reinterpret_cast<qintptr>(INVALID_HANDLE_VALUE);
}

qint64 TReadFile::Size() const noexcept
{
    const HANDLE file = Handle(handle_);
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size))
        return -1;
    return size.QuadPart;
}

qsizetype TReadFile::Read(char* buffer, qsizetype max, int waitMs)
{
    const HANDLE file = Handle(handle_);
    if (GetFileType(file) == FILE_TYPE_PIPE) {
        // A pipe is read only once it holds data, so that a cancel is seen between waits.
        DWORD waiting = 0;
        if (!PeekNamedPipe(file, nullptr, 0, nullptr, &waiting, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) // the writer has gone: its end
                return 0;
            throw TOsError{error};
        }
        if (waiting == 0) {
            Sleep(static_cast<DWORD>(waitMs));
            return -1;
        }
    }
    const auto want = static_cast<DWORD>(std::min<qsizetype>(max, qsizetype{1} << 30));
    DWORD got = 0;
    if (!ReadFile(file, buffer, want, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE)
            return 0;
        throw TOsError{error};
    }
    return static_cast<qsizetype>(got);
}

qsizetype TReadFile::ReadAt(char* buffer, qsizetype max, qint64 offset)
{
    const HANDLE file = Handle(handle_);
    qsizetype done = 0;
    while (done < max) {
        // On a handle opened for plain reads the offset goes with each call, and the calls of
        // several threads are served one after another.
        const qint64 at = offset + done;
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(quint64(at) & 0xFFFFFFFFu);
        place.OffsetHigh = static_cast<DWORD>(quint64(at) >> 32);
        const auto want = static_cast<DWORD>(std::min<qsizetype>(max - done, qsizetype{1} << 30));
        DWORD got = 0;
        if (!ReadFile(file, buffer + done, want, &got, &place)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            throw TOsError{error};
        }
        if (got == 0)
            break;
        done += static_cast<qsizetype>(got);
    }
    return done;
}

} // namespace fileio

} // namespace vcl
