#include "vcl/core/pieceload.h"

#include "vcl/core/jobtoken.h"
#include "vcl/core/textstream.h"
#include "vcl/core/utf8piece.h"

#include <cstring>
#include <deque>
#include <future>
#include <vector>

namespace vcl {

namespace {

// A piece being built: its bytes, held here until its thread is done with them, and its store.
// The future is dropped first and waits for its thread, so no build outlives the bytes, the
// decoder or the token, whatever is thrown.
struct TPending {
    QByteArray bytes;
    std::future<text::TextStore> store;
};

} // namespace

text::TextStore LoadInPieces(const TPieceLoad& load, const TStreamDecoder& decoder,
                             const TJobToken& token, QByteArray buffer, qsizetype filled,
                             qsizetype start)
{
    text::TextStore text;
    std::deque<TPending> pending;
    // Buffers of pieces already joined, read into again: fresh ones would cost the system's
    // page faults on this one thread for every piece, as many as a copy of the file.
    std::vector<QByteArray> spare;
    const auto submit = [&](QByteArray bytes, qsizetype from, qsizetype size) {
        const QByteArrayView piece = QByteArrayView(bytes).sliced(from, size);
        pending.push_back({std::move(bytes), {}});
        pending.back().store =
            std::async(std::launch::async, [piece, &decoder, &token] {
                token.CheckCancelled();
                return BuildUtf8Piece(piece, decoder);
            });
    };
    const auto joinOldest = [&] {
        const text::TextStore piece = pending.front().store.get();
        spare.push_back(std::move(pending.front().bytes));
        pending.pop_front();
        text.append(piece);
        load.check(text);
    };
    const auto freshBuffer = [&](qsizetype size) {
        if (spare.empty())
            return QByteArray(size, Qt::Uninitialized);
        QByteArray reused = std::move(spare.back());
        spare.pop_back();
        reused.resize(size);
        return reused;
    };
    for (bool last = false;;) {
        const QByteArrayView piece = QByteArrayView(buffer).sliced(start, filled - start);
        const qsizetype take = last ? piece.size() : decoder.SelfContained(piece);
        // The rest goes to the front of the next piece's buffer, which the read fills after it.
        QByteArray next;
        if (!last) {
            const qsizetype held = piece.size() - take;
            next = freshBuffer(held + load.pieceSize);
            std::memcpy(next.data(), piece.data() + take, static_cast<std::size_t>(held));
            filled = held;
        }
        if (take > 0)
            submit(std::move(buffer), start, take);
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
