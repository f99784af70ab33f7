#include "strings.h"

#include "fileio.h"
#include "sysutils.h"
#include "text/textstore.h"
#include "textstream.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>
#include <new>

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

} // namespace

void TStrings::LoadFromFile(const QString& FileName)
{
    const QString fullPath = FullPath(FileName);
    const TEncodingKind before = encoding_;
    try {
        fileio::TReadFile file(FileName);
        // Redrawing stays suspended for the rest of the load, also when it fails.
        struct UpdateScope {
            TStrings& lines;
            explicit UpdateScope(TStrings& l) : lines(l) { lines.BeginUpdate(); }
            ~UpdateScope() { lines.EndUpdate(); }
            UpdateScope(const UpdateScope&) = delete;
            UpdateScope& operator=(const UpdateScope&) = delete;
        } update(*this);
        try {
            text::TextStore text = ReadStore(file);
            file.Close();
            SetTextStore(std::move(text));
        } catch (const std::bad_alloc&) {
            throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
        }
    } catch (const fileio::TOsError& e) {
        // A failure to read is one to open, which changes nothing.
        encoding_ = before;
        ThrowOpenError(fullPath, e.Code);
    }
}

// Reads piece by piece; a sequence that a piece cuts off moves to the front of the buffer,
// where the next piece completes it. The mark is looked for in a first piece of three bytes
// at least.
text::TextStore TStrings::ReadStore(fileio::TReadFile& file)
{
    QByteArray buffer(std::max<qsizetype>(pieceSize_, 3), Qt::Uninitialized);
    qsizetype filled = file.Read(buffer.data(), buffer.size());
    bool last = filled < buffer.size();
    const TPreambleMatch mark = DetectPreamble(QByteArrayView(buffer).first(filled));
    // Remembered before decoding: a failure from here on leaves it switched.
    encoding_ = mark.Kind;
    TStreamDecoder decoder(mark.Kind, codePage_);
    text::TextStore text;
    qsizetype start = mark.Length;
    for (;;) {
        const QByteArrayView piece = QByteArrayView(buffer).sliced(start, filled - start);
        const qsizetype taken = decoder.Decode(piece, last, text);
        if (last)
            return text;
        const qsizetype held = piece.size() - taken;
        std::memmove(buffer.data(), piece.data() + taken, static_cast<std::size_t>(held));
        if (buffer.size() < held + pieceSize_)
            buffer.resize(held + pieceSize_);
        const qsizetype got = file.Read(buffer.data() + held, pieceSize_);
        filled = held + got;
        start = 0;
        last = got < pieceSize_;
    }
}

void TStrings::ReadText(const std::function<void(QStringView)>& sink) const
{
    sink(Text());
}

void TStrings::SetTextStore(text::TextStore&& text)
{
    QString whole = text.text();
    text.clear();
    SetTextStr(std::move(whole));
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

    try {
        TStreamEncoder encoder(kind, codePage_, WriteBOM(), pieceSize_,
                               [&](QByteArrayView bytes) { fileio::WriteAll(file, bytes); });
        ReadText([&](QStringView piece) { encoder.Add(piece); });
        encoder.Finish();
        fileio::Commit(file);
    } catch (const std::bad_alloc&) {
        ThrowWriteError(fileio::OutOfMemory());
    } catch (const fileio::TOsError& e) {
        ThrowWriteError(e.Code);
    }
}

} // namespace vcl
