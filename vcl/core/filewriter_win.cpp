#include "vcl/core/filewriter.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <string>
#include <windows.h>

namespace vcl::fileio {

using namespace Qt::StringLiterals;

namespace {

std::wstring Native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

HANDLE Handle(qintptr handle) noexcept
{
    return reinterpret_cast<HANDLE>(handle);
}

qintptr Stored(HANDLE handle) noexcept
{
    return reinterpret_cast<qintptr>(handle);
}

bool SetLength(HANDLE file, qint64 length) noexcept
{
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &info, sizeof info);
}

void WriteFully(HANDLE file, const char* p, qint64 left)
{
    while (left > 0) {
        const DWORD want = static_cast<DWORD>(qMin<qint64>(left, qint64{1} << 30));
        DWORD done = 0;
        if (!WriteFile(file, p, want, &done, nullptr))
            throw TOsError{GetLastError()};
        if (done == 0)
            throw TOsError{0};
        p += done;
        left -= done;
    }
}

// A file of its own beside the target, shared with no one, under a short name so that it fits
// wherever the target's name does. Invalid when the folder takes no new file.
HANDLE OpenTemporary(const QString& folder, QString& name, DWORD& error)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = QDir(folder).filePath(u".scrivlet-"_s +
                                     QString::number(QRandomGenerator::global()->generate(), 36));
        const HANDLE file = CreateFileW(Native(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// A copy beside the old file needs room of its own; where only the old file's place can hold
// the new bytes, writing in place is the road that succeeds.
bool RoomForCopy(const QString& folder, qint64 oldLength, qint64 size)
{
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(Native(folder).c_str(), &free, nullptr, nullptr))
        return true;
    const auto room = static_cast<qint64>(free.QuadPart);
    return room >= size || room + oldLength < size;
}

} // namespace

TFileWriter::TFileWriter(const QString& fullPath, qint64 size) : size_(size)
{
    handle_ = Stored(INVALID_HANDLE_VALUE);
    target_ = fullPath;
    const QString folder = QFileInfo(fullPath).absolutePath();
    const DWORD attributes = GetFileAttributesW(Native(fullPath).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A missing folder shows here as ERROR_PATH_NOT_FOUND.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            throw TOsError{error};
        const DWORD parent = GetFileAttributesW(Native(folder).c_str());
        if (parent == INVALID_FILE_ATTRIBUTES)
            throw TOsError{GetLastError()};
        if (!(parent & FILE_ATTRIBUTE_DIRECTORY))
            throw TOsError{ERROR_PATH_NOT_FOUND};
        // A new file appears whole or not at all.
        DWORD created = ERROR_SUCCESS;
        const HANDLE file = OpenTemporary(folder, temporary_, created);
        if (file == INVALID_HANDLE_VALUE)
            throw TOsError{created};
        handle_ = Stored(file);
        return;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
        throw TOsError{ERROR_ACCESS_DENIED};
    // Opened for writing and shared with no one: this also refuses a file another program holds
    // open. Not truncated: the old bytes stay until the new length is reserved.
    const HANDLE file = CreateFileW(Native(fullPath).c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw TOsError{GetLastError()};
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER length{};
    if (!GetFileInformationByHandle(file, &info) || !GetFileSizeEx(file, &length)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        throw TOsError{error};
    }
    // ReplaceFileW carries the attributes, security and identity over to the copy; hard links
    // would still be split, so a linked file is written in place.
    if (info.nNumberOfLinks == 1 && RoomForCopy(folder, length.QuadPart, size_)) {
        DWORD error = ERROR_SUCCESS;
        const HANDLE copy = OpenTemporary(folder, temporary_, error);
        if (copy != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            handle_ = Stored(copy);
            return;
        }
        temporary_.clear();
    }
    handle_ = Stored(file);
    oldLength_ = length.QuadPart;
}

TFileWriter::~TFileWriter()
{
    if (temporary_.isEmpty() && reserved_ && written_ == 0)
        RestoreLength();
    Close();
    if (!temporary_.isEmpty())
        DeleteFileW(Native(temporary_).c_str());
}

void TFileWriter::Close() noexcept
{
    if (Handle(handle_) != INVALID_HANDLE_VALUE)
        CloseHandle(Handle(handle_));
    handle_ = Stored(INVALID_HANDLE_VALUE);
}

void TFileWriter::Reserve()
{
    reserved_ = true;
    if (!temporary_.isEmpty() || oldLength_ < 0 || size_ == 0)
        return;
    const HANDLE file = Handle(handle_);
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = size_;
    if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
        return;
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED) {
        // Where the file system cannot allocate without writing: the new length's zeros after the
        // old end.
        error = ERROR_SUCCESS;
        LARGE_INTEGER at{};
        at.QuadPart = oldLength_;
        const QByteArray zeros(64 * 1024, '\0');
        try {
            if (size_ > oldLength_ && !SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
                throw TOsError{GetLastError()};
            for (qint64 done = oldLength_; done < size_; done += zeros.size())
                WriteFully(file, zeros.constData(), qMin<qint64>(zeros.size(), size_ - done));
            at.QuadPart = 0;
            if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
                throw TOsError{GetLastError()};
        } catch (const TOsError& e) {
            error = e.Code;
        }
    }
    if (error != ERROR_SUCCESS) {
        RestoreLength();
        throw TOsError{error};
    }
}

void TFileWriter::RestoreLength() noexcept
{
    LARGE_INTEGER length{};
    const HANDLE file = Handle(handle_);
    if (oldLength_ >= 0 && GetFileSizeEx(file, &length) && length.QuadPart != oldLength_)
        SetLength(file, oldLength_);
}

void TFileWriter::Write(QByteArrayView bytes)
{
    if (!reserved_)
        Reserve();
    WriteFully(Handle(handle_), bytes.data(), bytes.size());
    written_ += bytes.size();
}

void TFileWriter::Commit()
{
    if (!reserved_)
        Reserve();
    const HANDLE file = Handle(handle_);
    // In place, the new bytes reach the disk before the old tail is cut.
    if (!FlushFileBuffers(file) || (temporary_.isEmpty() && !SetLength(file, written_)))
        throw TOsError{GetLastError()};
    Close();
    if (!temporary_.isEmpty()) {
        const std::wstring target = Native(target_);
        const std::wstring copy = Native(temporary_);
        const bool replaced =
            GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES
                ? MoveFileExW(copy.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
                : ReplaceFileW(target.c_str(), copy.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        if (!replaced)
            throw TOsError{GetLastError()};
        temporary_.clear();
    }
    oldLength_ = -1;
}

} // namespace vcl::fileio
