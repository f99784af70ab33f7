// Text file encodings: byte-order marks, decoding, encoding and line-break normalisation.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <memory>

namespace vcl {

// The encoding a line list remembers from the last file it loaded.
enum class TEncodingKind { None, SystemCodePage, UTF8, UTF16LE, UTF16BE };

// A character set standing in for the system code page: one known to glibc's iconv, or on
// Windows a code page named "CP" and its number. When it is UTF-8 (or plain ASCII, which the
// C locale reports and UTF-8 extends), the rules of a UTF-8 code page apply: lenient reading and
// a mark on writing.
class TCodePage {
public:
    // `charset` is a name such as "CP1251", "KOI8-R" (iconv only) or "UTF-8".
    explicit TCodePage(QByteArray charset);

    // The character set of the user's locale (on Windows its ANSI code page), read once.
    static const TCodePage& System();

    const QByteArray& Name() const noexcept { return name_; }
    bool IsUtf8() const noexcept { return utf8_; }

private:
    QByteArray name_;
    bool utf8_;
};

struct TPreambleMatch {
    TEncodingKind Kind; // SystemCodePage when no mark matches
    qsizetype Length;   // bytes of the mark
};

// EF BB BF, then FF FE, then FE FF; a buffer shorter than a mark does not match it.
TPreambleMatch DetectPreamble(QByteArrayView bytes) noexcept;

// Whether text of `kind` is UTF-16, or UTF-8 by its mark or by the code page.
bool IsUtf16(TEncodingKind kind) noexcept;
bool IsUtf8(TEncodingKind kind, const TCodePage& codePage) noexcept;

// The mark written before text in `kind`; empty for a legacy code page.
QByteArrayView Preamble(TEncodingKind kind, const TCodePage& codePage) noexcept;

// Decodes the bytes that follow the mark. UTF-8 must be well-formed and a UTF-16 body of a
// single byte yields nothing; both raise EEncodingError. An odd last byte of UTF-16 is ignored,
// surrogates are taken as they come. A code page (kind SystemCodePage or None) never refuses: a
// byte a single-byte page leaves undefined becomes the C1 control of its value (U+0080 to
// U+009F; above those U+F7A0 to U+F7FF, private use), other bytes it cannot map U+FFFD.
QString DecodeText(TEncodingKind kind, QByteArrayView body, const TCodePage& codePage);

// A code page's decoding of a body that comes in pieces: a stateful set's shift state and a
// sequence cut off by the end of a piece carry over into the next piece.
class TCodePageDecoder {
public:
    explicit TCodePageDecoder(const TCodePage& codePage);
    ~TCodePageDecoder();
    TCodePageDecoder(const TCodePageDecoder&) = delete;
    TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;

    // Decodes `bytes` as DecodeText does, but leaves a sequence cut off by their end unread
    // unless `last`; `*taken` is the count of bytes it read.
    QString Decode(QByteArrayView bytes, bool last, qsizetype* taken);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// Encodes `text` for `kind`, preceded by its mark when `withPreamble` is set. Never refuses:
// UTF-8 writes an unpaired surrogate as U+FFFD; a legacy code page takes the nearest
// equivalent of a character it lacks, else "?"; a stand-in for an undefined byte is that byte.
QByteArray EncodeText(TEncodingKind kind, QStringView text, const TCodePage& codePage,
                      bool withPreamble);

} // namespace vcl
