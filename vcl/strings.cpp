#include "strings.h"

#include "fileio.h"
#include "filewriter.h"
#include "sysutils.h"

#include <QDir>
#include <QFileInfo>
#include <new>
#include <optional>

namespace vcl {

using namespace Qt::StringLiterals;

namespace {

// The full form of a path as the failure messages name it; loading and saving use it too, so that
// a name such as dir/missing/../f.txt means the same file to both.
QString FullPath(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void ThrowOpenError(const QString& fullPath, fileio::TErrorCode error)
{
    throw EFOpenError(QString::fromUtf16(msg::FOpenError).arg(fullPath, fileio::ErrorText(error)));
}

[[noreturn]] void ThrowCreateError(const QString& fullPath, fileio::TErrorCode error)
{
    throw EFCreateError(
        QString::fromUtf16(msg::FCreateError).arg(fullPath, fileio::ErrorText(error)));
}

[[noreturn]] void ThrowWriteError(fileio::TErrorCode error)
{
    QString message = QString::fromUtf16(msg::WriteError);
    if (error != 0)
        message += u": "_s + fileio::ErrorText(error);
    throw EWriteError(message);
}

} // namespace

void TStrings::LoadFromFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    try {
        fileio::TReadFile file(fullPath);
        // Redrawing stays suspended for the rest of the load, also when it fails.
        struct UpdateScope {
            TStrings& lines;
            explicit UpdateScope(TStrings& l) : lines(l) { lines.BeginUpdate(); }
            ~UpdateScope() { lines.EndUpdate(); }
            UpdateScope(const UpdateScope&) = delete;
            UpdateScope& operator=(const UpdateScope&) = delete;
        } update(*this);
        try {
            QByteArray bytes = file.ReadAll(); // a failure to read is one to open
            file.Close();
            const TPreambleMatch mark = DetectPreamble(bytes);
            // Remembered before decoding: a failure from here on leaves it switched.
            encoding_ = mark.Kind;
            QString text =
                DecodeText(mark.Kind, QByteArrayView(bytes).sliced(mark.Length), codePage_);
            bytes = QByteArray(); // the bytes are not needed while the holder copies the text
            SetTextStr(NormalizeLineBreaks(std::move(text)));
        } catch (const std::bad_alloc&) {
            throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
        }
    } catch (const fileio::TOsError& e) {
        ThrowOpenError(fullPath, e.Code);
    }
}

void TStrings::SaveToFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    const TEncodingKind kind = encoding_ == TEncodingKind::None ? DefaultEncoding() : encoding_;

    // Encoded first: the file layer reserves the whole length before it changes an old file.
    QByteArray bytes;
    try {
        bytes = EncodeText(kind, Text(), codePage_, WriteBOM());
    } catch (const std::bad_alloc&) {
        ThrowWriteError(fileio::OutOfMemory());
    }
    std::optional<fileio::TFileWriter> file;
    try {
        file.emplace(fullPath, bytes.size());
    } catch (const fileio::TOsError& e) {
        ThrowCreateError(fullPath, e.Code);
    }
    try {
        file->Write(bytes);
        file->Commit();
    } catch (const fileio::TOsError& e) {
        ThrowWriteError(e.Code);
    }
}

} // namespace vcl
