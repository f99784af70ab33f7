#include "strings.h"

#include "capacity.h"
#include "fileio.h"
#include "filesource.h"
#include "jobrunner.h"
#include "sysutils.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>
#include <new>
#include <optional>

namespace vcl {

using namespace Qt::StringLiterals;

namespace {

// The full form of a path as the failure messages name it.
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

// Bytes read and written between two looks at the token.
constexpr qsizetype PieceBytes = qsizetype{1} << 20;
// Memory a load holds at its peak for each byte read: the text (at most one UTF-16 unit per byte)
// beside its copy with normalised line breaks (at most two units per byte).
constexpr qint64 PeakBytesPerByte = 6;

// What the worker hands back: the encoding as soon as it is known, so that a failure after it
// still switches it, and the text once it is ready.
struct TLoaded {
    std::optional<TEncodingKind> kind;
    QString text;
};

// Reads the source to its end, refusing before each growth a text that would not fit.
QByteArray ReadWhole(TFileSource& source, TJobToken& token, TLoaded& loaded)
{
    const qint64 available = TMemoryCapacity::Available();
    const qint64 size = source.Size();
    token.SetTotal(size);
    // The first piece shows the mark; then a file takes its whole size and one spare byte, which
    // shows its end, and a pipe or a file that grew half as much again.
    QByteArray bytes(size < 0 ? PieceBytes : std::min<qint64>(size + 1, PieceBytes),
                     Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            const qint64 want = used < size + 1 ? size + 1 : used + used / 2 + PieceBytes;
            if (want * PeakBytesPerByte > available) {
                loaded.kind = DetectPreamble(bytes).Kind;
                TMemoryCapacity::Require(want * PeakBytesPerByte, available);
            }
            bytes.resize(want);
        }
        const qsizetype n =
            source.Read(bytes.data() + used, std::min(bytes.size() - used, PieceBytes), token);
        if (n == 0)
            break;
        used += n;
        token.Advance(n);
    }
    bytes.truncate(used);
    return bytes;
}

// The part of a load that runs off the user-interface thread: read, decode, normalise.
void ReadText(TFileSource& source, const TCodePage& codePage, TJobToken& token, TLoaded& loaded)
{
    try {
        QByteArray bytes = ReadWhole(source, token, loaded);
        const TPreambleMatch mark = DetectPreamble(bytes);
        // Remembered before decoding: a failure from here on leaves it switched.
        loaded.kind = mark.Kind;
        QString text = DecodeText(mark.Kind, QByteArrayView(bytes).sliced(mark.Length), codePage);
        bytes = QByteArray(); // not needed while the line breaks are normalised
        token.CheckCancelled();
        loaded.text = NormalizeLineBreaks(std::move(text));
    } catch (const std::bad_alloc&) {
        throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
    }
}

} // namespace

void TStrings::LoadFromFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    TLoaded loaded;
    try {
        std::unique_ptr<TFileSource> source = TFileSource::Open(FileName);
        try {
            TJobRunner::Run(fullPath,
                            [&](TJobToken& token) { ReadText(*source, codePage_, token, loaded); });
        } catch (const EAbort&) {
            throw; // a cancel changes nothing
        } catch (...) {
            if (loaded.kind)
                encoding_ = *loaded.kind;
            throw; // a failure to read is one to open
        }
    } catch (const fileio::TOsError& e) {
        ThrowOpenError(fullPath, e.Code);
    }
    encoding_ = *loaded.kind;
    // Redrawing stays suspended while the text is handed over, also when that fails.
    BeginUpdate();
    const auto update = qScopeGuard([this] { EndUpdate(); });
    try {
        SetTextStr(std::move(loaded.text));
    } catch (const std::bad_alloc&) {
        throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
    }
}

void TStrings::SaveToFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    const TEncodingKind kind = encoding_ == TEncodingKind::None ? DefaultEncoding() : encoding_;

    // Written beside the target and renamed over it on commit: the target keeps its content
    // until the whole text is on disk, and keeps its permissions.
    QSaveFile file(fullPath);
    file.setDirectWriteFallback(false);
    try {
        fileio::CheckCreatable(fullPath);
        fileio::OpenForWriting(file);
    } catch (const fileio::TOsError& e) {
        ThrowCreateError(fullPath, e.Code);
    }

    // The text is taken here, where the holder lives; encoding and writing run off this thread.
    const QString text = Text();
    TJobRunner::Run(fullPath, [&](TJobToken& token) {
        QByteArray bytes;
        try {
            bytes = EncodeText(kind, text, codePage_, WriteBOM());
        } catch (const std::bad_alloc&) {
            ThrowWriteError(fileio::OutOfMemory());
        }
        token.SetTotal(bytes.size());
        try {
            for (qsizetype at = 0; at < bytes.size(); at += PieceBytes) {
                token.CheckCancelled();
                const qsizetype piece = std::min(PieceBytes, bytes.size() - at);
                fileio::WriteAll(file, QByteArrayView(bytes).sliced(at, piece));
                token.Advance(piece);
            }
            // Until here a cancel leaves the target as it was and the written copy is removed.
            token.Commit();
            fileio::Commit(file);
        } catch (const fileio::TOsError& e) {
            ThrowWriteError(e.Code);
        }
    });
}

} // namespace vcl
