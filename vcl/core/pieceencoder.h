// A text encoded for a save in pieces on several cores, the bytes handed on in the text's order.
#pragma once

#include "vcl/core/encoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace text {
class TextStore;
}

namespace vcl {

class TJobToken;

// Gives the bytes TStreamEncoder gives for the same text and piece size, mark included: that
// encoder already encodes each piece alone (a piece ends one unit short where a high surrogate
// would end it), so the pieces can be encoded on several threads at once and joined in order.
class TPieceEncoder {
public:
    using TSink = std::function<void(QByteArrayView)>;

    // `text` is read on this thread and, through snapshots of it, on up to `workers` others; it
    // must outlive the encoder and be used by nothing else meanwhile. One worker encodes here.
    TPieceEncoder(const text::TextStore& text, TEncodingKind kind, const TCodePage& codePage,
                  bool withPreamble, qsizetype pieceUnits, int workers);

    // The threads a save encodes on: one a core, up to a few, as the writes stay on one.
    static int DefaultWorkers();

    // The bytes Encode hands on, in all. Raises EAbort when cancelled, and what the encoding
    // raises.
    qint64 Count(const TJobToken& token) const;
    // Hands the bytes to `sink` on this thread, in order, a piece at a time; encodes no more than
    // a piece per worker ahead of the sink. Raises EAbort when cancelled, and what the encoding
    // and the sink raise, the first in the text's order.
    void Encode(const TJobToken& token, const TSink& sink) const;

private:
    struct TPiece {
        qsizetype start;
        qsizetype length;
        bool first; // the one that carries the mark
    };

    // What a thread keeps from one piece to the next, so that it maps fresh memory only once.
    struct TScratch {
        QString units;
        QByteArray bytes;
    };
    template <typename TResult>
    using TWork = std::function<TResult(const text::TextStore&, TScratch&, TPiece)>;

    template <typename TResult>
    void ForEachPiece(const TJobToken& token, const TWork<TResult>& work,
                      const std::function<void(TResult&&)>& take) const;
    void EncodePiece(const text::TextStore& text, TPiece piece, QString& units,
                     QByteArray& bytes) const;

    const text::TextStore& text_;
    TEncodingKind kind_;
    const TCodePage& codePage_;
    bool preamble_;
    qsizetype pieceUnits_;
    int workers_;
};

} // namespace vcl
