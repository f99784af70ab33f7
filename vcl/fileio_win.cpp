#include "fileio.h"
#include "sysutils.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <memory>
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

// What the last call left; Qt's calls do not always leave one, so the caller names a stand-in.
TErrorCode LastErrorOr(TErrorCode fallback) noexcept
{
    const DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? code : fallback;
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

void CheckCreatable(const QString& fullPath)
{
    const std::wstring target = Native(fullPath);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            throw TOsError{ERROR_ACCESS_DENIED};
        // Whether this user may write it and no other program holds it open: asked of the file
        // itself, opened for writing and shared with no one, then closed unchanged.
        const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw TOsError{GetLastError()};
        CloseHandle(file);
        return;
    }
    // A missing folder shows here as ERROR_PATH_NOT_FOUND.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND)
        throw TOsError{error};
    const DWORD folder = GetFileAttributesW(Native(QFileInfo(fullPath).absolutePath()).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES)
        throw TOsError{GetLastError()};
    if (!(folder & FILE_ATTRIBUTE_DIRECTORY))
        throw TOsError{ERROR_PATH_NOT_FOUND};
}

void OpenForWriting(QSaveFile& file)
{
    SetLastError(ERROR_SUCCESS);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw TOsError{LastErrorOr(ERROR_ACCESS_DENIED)};
}

void WriteAll(QSaveFile& file, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        SetLastError(ERROR_SUCCESS);
        const qint64 n = file.write(p, left);
        if (n <= 0)
            throw TOsError{LastErrorOr(0)};
        p += n;
        left -= n;
    }
}

void Commit(QSaveFile& file)
{
    SetLastError(ERROR_SUCCESS);
    if (!file.commit())
        throw TOsError{LastErrorOr(0)};
}

} // namespace vcl::fileio
