// The line list behind a text holder: loading and saving text files in one piece.
#pragma once

#include "classes.h"
#include "encoding.h"

#include <QString>

namespace vcl {

class TStrings : public TObject {
public:
    // Reads the whole file, takes its encoding from its mark and remembers it, normalises its
    // line breaks to CR LF and hands the text over in one step. Raises EFOpenError (nothing
    // changed), EEncodingError or EInvalidOperation (text unchanged, encoding remembered).
    void LoadFromFile(const QString& FileName);
    // Writes the whole text in the remembered encoding (the system code page when none is), with
    // its mark. A failure leaves an existing file as it was, but for an I/O error part way
    // through a write in place (see fileio::TFileWriter). Raises EFCreateError or EWriteError.
    void SaveToFile(const QString& FileName);

    TEncodingKind Encoding() const noexcept { return encoding_; }
    TEncodingKind DefaultEncoding() const noexcept { return TEncodingKind::SystemCodePage; }
    bool WriteBOM() const noexcept { return true; }

    // What SystemCodePage stands for: the user's locale's set unless replaced.
    const TCodePage& CodePage() const noexcept { return codePage_; }
    void SetCodePage(TCodePage codePage) { codePage_ = std::move(codePage); }

    // The whole text exactly as the holder keeps it, CR LF between lines.
    virtual QString Text() const = 0;

protected:
    // Takes the whole text in one step; when it equals the current text it must change nothing.
    // Raises EInvalidOperation(msg::MemoTooLarge) if it cannot.
    virtual void SetTextStr(QString&& text) = 0;
    virtual void BeginUpdate() {} // suspend redraw
    virtual void EndUpdate() {}   // resume and redraw once

private:
    TEncodingKind encoding_ = TEncodingKind::None;
    TCodePage codePage_ = TCodePage::System();
};

} // namespace vcl
