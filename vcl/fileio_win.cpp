#include "fileio.h"
#include "sysutils.h"

#include <QDir>
#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vcl::fileio {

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

QByteArray TReadFile::ReadAll()
{
    const HANDLE file = Handle(handle_);
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size))
        size.QuadPart = 0;
    if (size.QuadPart >= std::numeric_limits<qsizetype>::max())
        throw std::bad_alloc();
    // One spare byte shows end of file on the first pass; more is read only if the file grew.
    QByteArray bytes(static_cast<qsizetype>(size.QuadPart) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() + bytes.size() / 2 + 4096);
        const auto want =
            static_cast<DWORD>(std::min<qsizetype>(bytes.size() - used, qsizetype{1} << 30));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + used, want, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) // the writer of a pipe has gone: its end
                break;
            throw TOsError{error};
        }
        if (got == 0)
            break;
        used += got;
    }
    bytes.truncate(used);
    return bytes;
}

} // namespace vcl::fileio
