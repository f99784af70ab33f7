// A UTF-8 body loaded on several cores: this thread reads it in pieces, each piece ending where it
// decodes alone, and every piece's store is built on a thread of its own; the stores are joined
// in the order read, so the text is what one pass gives.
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
    // Refuses the text joined so far when it has grown too large; called after each piece.
    std::function<void(const text::TextStore& text)> check;
};

// The text of the bytes from `start` in `buffer` (`filled` of them read, the file not yet at its
// end) and of what `load.fill` reads after them. Failures come in the text's order: a piece's
// before a later read's; a cancel stops the pieces not yet begun. Nothing outlives the call.
text::TextStore LoadInPieces(const TPieceLoad& load, const TStreamDecoder& decoder,
                             const TJobToken& token, QByteArray buffer, qsizetype filled,
                             qsizetype start);

} // namespace vcl
