#include "vcl/core/pieceload.h"

#include "vcl/core/jobtoken.h"
#include "vcl/core/textstream.h"
#include "vcl/core/utf8piece.h"

#include <cstdlib>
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

// Bytes of heap a piece's store takes for each byte of UTF-8, with room to spare: two for each
// ASCII byte's unit, and the tree.
constexpr qsizetype HeapPerByte = 9; // in quarters

// Grows this thread's heap by `bytes` at once. glibc grows the heap of a thread other than the
// main one page by page as it is allocated from, each step a change of the address space that
// stops every other thread's page faults meanwhile; a piece's thousands of chunks then cost as
// many such steps, which kept the workers waiting on one another. Blocks below the size that
// goes to the system directly grow the heap in large steps; freed at once, the room stays mapped
// for the chunks that follow.
void GrowHeap(qsizetype bytes)
{
#if defined(__GLIBC__)
    constexpr std::size_t Block = std::size_t(64) << 10;
    std::vector<void*> blocks;
    blocks.reserve(std::size_t(bytes) / Block + 1);
    for (qsizetype grown = 0; grown < bytes; grown += qsizetype(Block))
        blocks.push_back(std::malloc(Block));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
#else
    Q_UNUSED(bytes);
#endif
}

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
        std::future<text::TextStore> store =
            std::async(std::launch::async, [piece, &decoder, &token] {
                token.CheckCancelled();
                GrowHeap(piece.size() * HeapPerByte / 4);
                return BuildUtf8Piece(piece, decoder);
            });
        pending.push_back({std::move(bytes), std::move(store)});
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
