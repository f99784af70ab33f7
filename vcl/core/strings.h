// The line list behind a text holder: loading and saving text files in one piece.
#pragma once

#include "vcl/core/classes.h"
#include "vcl/core/encoding.h"

#include <QString>
#include <algorithm>
#include <functional>
#include <optional>

namespace text {
class TextStore;
}

namespace vcl {

class TFileSource;
class TJobToken;

class TStrings : public TObject {
public:
    // Reads the file in pieces, takes its encoding from its mark and remembers it, decodes
    // and normalises its line breaks to CR LF piece by piece into a new store and hands that
    // over in one step. Raises EFOpenError (nothing changed), EEncodingError or
    // EInvalidOperation (text unchanged, encoding remembered), EAbort when cancelled (nothing
    // changed). All but the hand-over runs through RunJob.
    void LoadFromFile(const QString& FileName);
    // Writes the text in the remembered encoding (the system code page when none is), with its
    // mark, encoding it in pieces through RunJob. A failure or a cancel (EAbort) leaves an
    // existing file as it was, but for an I/O error part way through a write in place (see
    // fileio::TFileWriter); once a write in place has begun, the save cannot be cancelled.
    // Raises EFCreateError or EWriteError.
    void SaveToFile(const QString& FileName);
    // Bytes read, and units encoded, at a time; small pieces let tests cut sequences apart.
    void SetPieceSize(qsizetype size) noexcept { pieceSize_ = std::max<qsizetype>(1, size); }

    TEncodingKind Encoding() const noexcept { return encoding_; }
    TEncodingKind DefaultEncoding() const noexcept { return TEncodingKind::SystemCodePage; }
    bool WriteBOM() const noexcept { return true; }

    // What SystemCodePage stands for: the user's locale's set unless replaced.
    const TCodePage& CodePage() const noexcept { return codePage_; }
    void SetCodePage(TCodePage codePage) { codePage_ = std::move(codePage); }

    // The whole text exactly as the holder keeps it, CR LF between lines.
    virtual QString Text() const = 0;
    // The same text as a store that later edits leave as it is and that another thread may
    // read; by default a store of Text().
    virtual text::TextStore Snapshot() const;

protected:
    // Takes the whole text, built in a store, in one step; when it equals the current text it
    // must change nothing. Raises EInvalidOperation(msg::MemoTooLarge) if it cannot.
    virtual void SetTextStore(text::TextStore&& text) = 0;
    virtual void BeginUpdate() {} // suspend redraw
    virtual void EndUpdate() {}   // resume and redraw once
    // Runs the part of a load or a save that reads or writes the file named `fileName`, and
    // returns when it has ended, raising what it raised. By default it runs right here; a list
    // behind a window runs it off the window's thread, with a progress box.
    virtual void RunJob(const QString& fileName, const std::function<void(TJobToken&)>& job);

private:
    // The part of a load that RunJob runs; `detected` is set as soon as the mark is known.
    // Raises what the source, the decoder and the capacity check raise.
    text::TextStore ReadStore(TFileSource& source, TJobToken& token,
                              std::optional<TEncodingKind>& detected) const;

    TEncodingKind encoding_ = TEncodingKind::None;
    TCodePage codePage_ = TCodePage::System();
    qsizetype pieceSize_ = qsizetype(2) << 20;
};

} // namespace vcl
