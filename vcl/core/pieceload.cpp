#include "vcl/core/pieceload.h"

#include "vcl/core/jobtoken.h"
#include "vcl/core/textstream.h"
#include "vcl/core/utf8piece.h"

#include <cstring>
#include <deque>
#include <future>

namespace vcl {

text::TextStore LoadInPieces(const TPieceLoad& load, const TStreamDecoder& decoder,
                             const TJobToken& token, QByteArray buffer, qsizetype filled,
                             qsizetype start)
{
    text::TextStore text;
    // Each piece on a thread of its own; a future that is dropped waits for its thread, so no
    // build outlives the decoder, the token or the bytes, whatever is thrown.
    std::deque<std::future<text::TextStore>> pending;
    const auto submit = [&](QByteArray bytes, qsizetype from) {
        pending.push_back(std::async(
            std::launch::async, [bytes = std::move(bytes), from, &decoder, &token] {
                token.CheckCancelled();
                return BuildUtf8Piece(QByteArrayView(bytes).sliced(from), decoder);
            }));
    };
    const auto joinOldest = [&] {
        const text::TextStore piece = pending.front().get();
        pending.pop_front();
        text.append(piece);
        load.check(text);
    };
    for (bool last = false;;) {
        const QByteArrayView piece = QByteArrayView(buffer).sliced(start, filled - start);
        const qsizetype take = last ? piece.size() : decoder.SelfContained(piece);
        // The rest goes to the front of the next piece's own buffer, which the read fills after
        // it: each piece's bytes move to its thread without a copy.
        QByteArray next;
        if (!last) {
            const qsizetype held = piece.size() - take;
            next = QByteArray(held + load.pieceSize, Qt::Uninitialized);
            std::memcpy(next.data(), piece.data() + take, static_cast<std::size_t>(held));
            filled = held;
        }
        if (take > 0) {
            buffer.truncate(start + take);
            submit(std::move(buffer), start);
        }
        if (last)
            break;
        buffer = std::move(next);
        start = 0;
        qsizetype got = 0;
        try {
            got = load.fill(buffer.data() + filled, load.pieceSize);
        } catch (...) {
            while (!pending.empty())
                joinOldest();
            throw;
        }
        filled += got;
        last = got < load.pieceSize;
        while (pending.size() > std::size_t(load.workers) + 1)
            joinOldest();
    }
    while (!pending.empty())
        joinOldest();
    return text;
}

} // namespace vcl
