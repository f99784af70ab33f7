// A text encoded for a save in pieces on several cores, the bytes handed on in the text's order.
#pragma once

#include "vcl/core/encoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace text {
class TextStore;
}

namespace vcl {

class TJobToken;

// Gives the bytes TStreamEncoder gives for the same text and piece size, mark included: that
// encoder already encodes each piece alone (a piece ends one unit short where a high surrogate
// would end it), so the pieces can be encoded on several threads at once and joined in order.
// UTF-8 needs no encoding: the store hands out the bytes it holds.
class TPieceEncoder {
public:
    using TSink = std::function<void(QByteArrayView)>;

    // `text` is read on this thread and, through snapshots of it, on `workers` others, which
    // start with the first pass and end with the encoder; it must outlive the encoder and be
    // used by nothing else meanwhile. One worker encodes here, on no other thread, and so do
    // more where no thread can be started.
    TPieceEncoder(const text::TextStore& text, TEncodingKind kind, const TCodePage& codePage,
                  bool withPreamble, qsizetype pieceUnits, int workers);
    ~TPieceEncoder();
    TPieceEncoder(const TPieceEncoder&) = delete;
    TPieceEncoder& operator=(const TPieceEncoder&) = delete;

    // The workers that pay for a text of `units` in pieces of `pieceUnits`: one a core, up to a
    // few, as the writes stay on one thread, and one only where each would have but a few
    // pieces, since a thread's first pieces cost it fresh memory.
    static int WorkersFor(TEncodingKind kind, const TCodePage& codePage, qsizetype units,
                          qsizetype pieceUnits);

    // The bytes Encode hands on, in all. Raises EAbort when cancelled, and what the encoding
    // raises.
    qint64 Count(const TJobToken& token);
    // Hands the bytes to `sink` on this thread, in order, a piece at a time; encodes no more than
    // a few pieces ahead of the sink. Raises EAbort when cancelled, and what the encoding and
    // the sink raise, the first in the text's order.
    void Encode(const TJobToken& token, const TSink& sink);

private:
    struct TPiece {
        qsizetype start;
        qsizetype length;
        bool first; // the one that carries the mark
    };
    struct TJob {
        TPiece piece;
        bool keep; // the bytes are wanted, not just their count
        const TJobToken* token;
    };
    struct TEncoded {
        qint64 size;
        QByteArray bytes; // when kept
    };
    // What a thread keeps from one piece to the next, so that it maps fresh memory only once.
    struct TScratch {
        QString units;
        QByteArray bytes;
    };
    class TWorkers;
    class TBufferPool;

    void EncodeUtf8(const TJobToken& token, const TSink& sink);
    void ForEachPiece(const TJobToken& token, bool keep,
                      const std::function<void(TEncoded&&)>& take);
    TEncoded Run(const text::TextStore& text, TScratch& scratch, TJob job) const;
    void EncodePiece(const text::TextStore& text, TPiece piece, QString& units,
                     QByteArray& bytes) const;

    const text::TextStore& text_;
    TEncodingKind kind_;
    const TCodePage& codePage_;
    bool preamble_;
    qsizetype pieceUnits_;
    int workers_;
    TScratch scratch_; // of the pieces encoded here
    std::unique_ptr<TBufferPool> buffers_;
    std::unique_ptr<TWorkers> threads_; // last, to end before what the threads use
};

} // namespace vcl
