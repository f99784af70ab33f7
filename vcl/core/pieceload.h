// A UTF-8 body loaded on several cores, in pieces that each end where they decode alone; every
// piece's store is built on a thread of its own and the stores are joined in the order of the
// text, so the text is what one pass gives. A file on a disk is read by the same threads, each
// at its piece's place; a stream is read on this thread in order.
#pragma once

#include "text/store/textstore.h"

#include <QByteArray>
#include <functional>

namespace vcl {

class TJobToken;
class TStreamDecoder;

struct TPieceLoad {
    qsizetype pieceSize = 0; // bytes read at a time
    int workers = 1;         // pieces built at once
    // Reads up to `size` bytes into `buffer`, fewer only at the end, counting them as done.
    std::function<qsizetype(char* buffer, qsizetype size)> fill;
    // Reads up to `size` bytes from `offset`, fewer only at the end, counting nothing; called on
    // several threads at once. Empty for a stream, which `fill` reads in order.
    std::function<qsizetype(char* buffer, qsizetype size, qint64 offset)> fillAt;
    // Refuses the text joined so far when it has grown too large; called after each piece.
    std::function<void(const text::TextStore& text)> check;
};

// Bytes before a piece's place that its start depends on: a cut sequence's lead and a CR.
inline constexpr qsizetype PieceLookBack = 4;

// The text of the bytes from `start` in `buffer` (`filled` of them read, the file not yet at its
// end) and of what follows them. With `load.fillAt`, `buffer` is read from the file's start and
// holds one piece of at least PieceLookBack bytes, and the pieces after it are read where
// `load.pieceSize` puts them: each starts where the one before ends, found from the bytes before
// its place, as the reads in order would cut them. The file ends at the first piece read short;
// `size`, the file's size when the load began, only bounds the pieces read ahead. Failures come
// in the text's order: a piece's before a later one's; a cancel stops the pieces not yet begun.
// Nothing outlives the call.
text::TextStore LoadInPieces(const TPieceLoad& load, const TStreamDecoder& decoder,
                             TJobToken& token, QByteArray buffer, qsizetype filled, qsizetype start,
                             qint64 size = -1);

} // namespace vcl
