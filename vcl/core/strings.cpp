#include "vcl/core/strings.h"

#include "text/store/textstore.h"
#include "vcl/core/capacity.h"
#include "vcl/core/fileio.h"
#include "vcl/core/filesource.h"
#include "vcl/core/filewriter.h"
#include "vcl/core/jobtoken.h"
#include "vcl/core/pieceencoder.h"
#include "vcl/core/pieceload.h"
#include "vcl/core/sysutils.h"
#include "vcl/core/textstream.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <memory>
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

// Refuses a text that would not fit in `available` bytes. The store holds a text in about the
// bytes of its UTF-8, filling its chunks to the brim, and the hand-over moves it to the holder
// without a copy.
void RequireRoom(qint64 utf8Bytes, qint64 available)
{
    TMemoryCapacity::Require(utf8Bytes, available);
}

// Fills `buffer` from `source`, fewer bytes only at its end, counting them as done.
qsizetype Fill(TFileSource& source, char* buffer, qsizetype size, TJobToken& token)
{
    qsizetype used = 0;
    while (used < size) {
        const qsizetype n = source.Read(buffer + used, size - used, token);
        if (n == 0)
            break;
        used += n;
        token.Advance(n);
    }
    return used;
}

// Pieces built at once: one a core, up to a few.
int LoadWorkers()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

} // namespace

void TStrings::LoadFromFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    std::optional<TEncodingKind> detected;
    text::TextStore text;
    try {
        const std::unique_ptr<TFileSource> source = TFileSource::Open(fullPath);
        // Read, decoded and normalised off this thread; the holder is touched only here.
        RunJob(fullPath, [&](TJobToken& token) {
            try {
                text = ReadStore(*source, token, detected);
            } catch (const std::bad_alloc&) {
                throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
            }
        });
    } catch (const fileio::TOsError& e) {
        // A failure to read is one to open, which changes nothing.
        ThrowOpenError(fullPath, e.Code);
    } catch (const EAbort&) {
        throw; // nor does a cancel
    } catch (...) {
        // Remembered before decoding: a failure from there on leaves it switched.
        if (detected)
            encoding_ = *detected;
        throw;
    }
    encoding_ = *detected;
    // Redrawing stays suspended while the text is handed over, also when that fails.
    BeginUpdate();
    const auto update = qScopeGuard([this] { EndUpdate(); });
    try {
        SetTextStore(std::move(text));
    } catch (const std::bad_alloc&) {
        throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
    }
}

// Reads piece by piece; a sequence that a piece cuts off moves to the front of the buffer,
// where the next piece completes it. The mark is looked for in a first piece of three bytes
// at least. A text that would not fit is refused once the mark is known, by the file's size,
// and again as each piece is added, also when it grows past the units a memo can hold.
text::TextStore TStrings::ReadStore(TFileSource& source, TJobToken& token,
                                    std::optional<TEncodingKind>& detected) const
{
    const qint64 available = TMemoryCapacity::Available();
    const qint64 size = source.Size();
    token.SetTotal(size);
    QByteArray buffer(std::max<qsizetype>(pieceSize_, 3), Qt::Uninitialized);
    qsizetype filled = Fill(source, buffer.data(), buffer.size(), token);
    bool last = filled < buffer.size();
    const TPreambleMatch mark = DetectPreamble(QByteArrayView(buffer).first(filled));
    detected = mark.Kind;
    // A byte of UTF-8 at least for each byte of an 8-bit body (just that for UTF-8), and for
    // each unit of a UTF-16 one.
    const bool utf16 = IsUtf16(mark.Kind);
    if (size >= 0)
        RequireRoom(utf16 ? size / 2 : size, available);
    TStreamDecoder decoder(mark.Kind, codePage_);
    if (!last && decoder.DecodesApart() && LoadWorkers() > 1) {
        TPieceLoad load{pieceSize_,
                        LoadWorkers(),
                        [&](char* into, qsizetype n) { return Fill(source, into, n, token); },
                        {},
                        [&](const text::TextStore& text) {
                            RequireRoom(text.utf8Size(), available);
                            TMemoryCapacity::RequireUnits(text.size());
                        }};
        // A UTF-8 file on a disk is read where each piece lies, by the threads that build them;
        // pieces too short to hold the bytes that place a cut are read in order, and so is UTF-16,
        // whose units a place need not start.
        if (!utf16 && source.ReadsAt() && size >= filled && filled == pieceSize_ &&
            pieceSize_ >= PieceLookBack)
            load.fillAt = [&](char* into, qsizetype n, qint64 at) {
                return source.ReadAt(into, n, at, token);
            };
        return LoadInPieces(load, decoder, token, std::move(buffer), filled, mark.Length, size);
    }
    text::TextStore text;
    qsizetype start = mark.Length;
    for (;;) {
        const QByteArrayView piece = QByteArrayView(buffer).sliced(start, filled - start);
        const qsizetype taken = decoder.Decode(piece, last, text);
        RequireRoom(text.utf8Size(), available);
        TMemoryCapacity::RequireUnits(text.size());
        if (last)
            return text;
        const qsizetype held = piece.size() - taken;
        std::memmove(buffer.data(), piece.data() + taken, static_cast<std::size_t>(held));
        if (buffer.size() < held + pieceSize_)
            buffer.resize(held + pieceSize_);
        const qsizetype got = Fill(source, buffer.data() + held, pieceSize_, token);
        filled = held + got;
        start = 0;
        last = got < pieceSize_;
    }
}

text::TextStore TStrings::Snapshot() const
{
    return text::TextStore(Text());
}

void TStrings::RunJob(const QString&, const std::function<void(TJobToken&)>& job)
{
    TJobToken token;
    job(token);
}

void TStrings::SaveToFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    const TEncodingKind kind = encoding_ == TEncodingKind::None ? DefaultEncoding() : encoding_;

    // The text as it is now is what the file gets, whatever is edited meanwhile; the job reads
    // chunks that nothing frees before it ends. The file layer reserves the whole length before
    // it changes an old file, so the bytes are counted first, without keeping them.
    const text::TextStore text = Snapshot();
    RunJob(fullPath, [&](TJobToken& token) {
        try {
            TPieceEncoder encoder(
                text, kind, codePage_, WriteBOM(), pieceSize_,
                TPieceEncoder::WorkersFor(kind, codePage_, text.size(), pieceSize_));
            const qint64 size = encoder.Count(token);
            token.SetTotal(size);
            std::optional<fileio::TFileWriter> file;
            try {
                file.emplace(fullPath, size);
            } catch (const fileio::TOsError& e) {
                ThrowCreateError(fullPath, e.Code);
            }
            // In place, the first write changes the target: from there on the save finishes.
            if (file->InPlace())
                token.Commit();
            encoder.Encode(token, [&](QByteArrayView bytes) {
                file->Write(bytes);
                token.Advance(bytes.size());
            });
            // Until here a cancel removes the written copy and leaves the target as it was.
            token.Commit();
            file->Commit();
        } catch (const std::bad_alloc&) {
            ThrowWriteError(fileio::OutOfMemory());
        } catch (const fileio::TOsError& e) {
            ThrowWriteError(e.Code);
        }
    });
}

} // namespace vcl
