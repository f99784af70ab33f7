// Text files in pieces: a body decoded piece by piece into a text store, and a text encoded
// piece by piece for writing, each giving what the whole would give in one.
#pragma once

#include "text/store/linebreaks.h"
#include "vcl/core/encoding.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace text {
class TextStore;
}

namespace vcl {

// Decodes the body after the mark as DecodeText does and appends its text, line breaks made
// CR LF as by text::normalizeLineBreaks, to a store. A sequence or a CR LF cut by the end of a
// piece is completed by the next. Raises EEncodingError where DecodeText would.
class TStreamDecoder {
public:
    TStreamDecoder(TEncodingKind kind, const TCodePage& codePage);

    // Decodes what it can of `bytes`, all of them when `last`; returns how many it took, the
    // rest being the start of a sequence that has to come again at the front of the next piece.
    qsizetype Decode(QByteArrayView bytes, bool last, text::TextStore& text);

    // Whether pieces pay to be decoded apart, on several cores, and joined: UTF-8, where the
    // decoding is the work, and UTF-16, whose units the store takes as UTF-8; a piece's end is
    // found locally in both.
    bool DecodesApart() const noexcept;
    // Whether the body is UTF-8, by its mark or by the code page.
    bool IsUtf8() const noexcept;
    // How much of `bytes`, not the text's end, decodes alone (with DecodesApart()): up to the
    // last whole sequence or pair, and before a CR that an LF in the next piece may pair with.
    qsizetype SelfContained(QByteArrayView bytes) const;
    // The text of a piece that decodes alone, its breaks made CR LF, as Decode would append it
    // for the last piece of a longer text (an odd byte at the end of UTF-16 is left out); this
    // decoder is left as it was.
    QString DecodeAlone(QByteArrayView bytes) const;

private:
    qsizetype Take(QByteArrayView bytes, bool last, QString* decoded);
    void Append(QString&& decoded, bool last, text::TextStore& text);

    TEncodingKind kind_;
    const TCodePage& codePage_;
    std::optional<TCodePageDecoder> legacy_;
    qsizetype taken_ = 0; // bytes decoded so far
    text::PieceBreaks breaks_;
};

// Encodes a text given in pieces as EncodeText does the whole, handing the bytes on in pieces
// of about `pieceUnits` units of text.
class TStreamEncoder {
public:
    using TSink = std::function<void(QByteArrayView)>;
    TStreamEncoder(TEncodingKind kind, const TCodePage& codePage, bool withPreamble,
                   qsizetype pieceUnits, TSink sink);

    void Add(QStringView text);
    // Encodes what is still held back; the mark alone for an empty text.
    void Finish();

private:
    void Flush(bool last);

    TEncodingKind kind_;
    const TCodePage& codePage_;
    bool preamble_;
    qsizetype pieceUnits_;
    TSink sink_;
    QString buffer_;
};

} // namespace vcl
