#include "vcl/core/pieceload.h"

#include "vcl/core/jobtoken.h"
#include "vcl/core/textstream.h"
#include "vcl/core/utf8piece.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <optional>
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

// Bytes of heap a piece's store takes for each byte of UTF-8, with room to spare: the chunks keep
// the bytes, and the tree and the chunks' position marks take a little more.
constexpr qsizetype HeapPerByte = 5; // in quarters

// Grows this thread's heap by `bytes` at once, for the while it lives. glibc grows the heap of a
// thread other than the main one page by page as it is allocated from, each step a change of the
// address space that stops every other thread's page faults meanwhile; a piece's thousands of
// chunks then cost as many such steps, which kept the workers waiting on one another. A few
// blocks below the size that goes to the system directly grow the heap in large steps. A block
// taken after them stays until the end, so that freeing them leaves room between, where the
// chunks that follow are taken from: freed up to the heap's end, the blocks would hand their
// pages back to the system at once, a change of the address space in turn.
class THeapRoom {
public:
    explicit THeapRoom(qsizetype bytes)
    {
#if defined(__GLIBC__)
        // Below the threshold RaiseHeapThreshold() sets, and below a megabyte, where one may
        // have been set by hand.
        constexpr std::size_t Block = std::size_t(960) << 10;
        std::vector<void*> blocks;
        blocks.reserve(std::size_t(bytes) / Block + 1);
        for (qsizetype grown = 0; grown < bytes; grown += qsizetype(Block))
            blocks.push_back(std::malloc(Block));
        end_ = std::malloc(std::size_t(64) << 10);
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            std::free(*it);
#else
        Q_UNUSED(bytes);
#endif
    }
    ~THeapRoom() { std::free(end_); }
    THeapRoom(const THeapRoom&) = delete;
    THeapRoom& operator=(const THeapRoom&) = delete;

    // glibc serves a block of its threshold or more straight from the system, and raises the
    // threshold to the size of such a block when it is freed (mallopt(3)), unless it was set by
    // hand: one of a megabyte freed here lets the blocks above come from the heap, and raises
    // the threshold no further than the first such block any program frees would.
    static void RaiseHeapThreshold()
    {
#if defined(__GLIBC__)
        void* volatile block = std::malloc(std::size_t(1) << 20);
        std::free(block);
#endif
    }

private:
    // Volatile, as the compiler may otherwise drop a block that nothing reads.
    void* volatile end_ = nullptr;
};

// A piece's store, built on the calling thread; raises EAbort when cancelled before it begins.
text::TextStore BuildPiece(QByteArrayView piece, const TStreamDecoder& decoder,
                           const TJobToken& token)
{
    token.CheckCancelled();
    const THeapRoom room(piece.size() * HeapPerByte / 4);
    if (decoder.IsUtf8())
        return BuildUtf8Piece(piece, decoder);
    text::TextStore store;
    store.append(decoder.DecodeAlone(piece));
    return store;
}

// Buffers of pieces already joined, read into again: fresh ones would cost the system's page
// faults for every piece, as many as a copy of the file.
class TSpareBuffers {
public:
    // A buffer given back, or an empty one.
    QByteArray Take()
    {
        if (buffers_.empty())
            return {};
        QByteArray reused = std::move(buffers_.back());
        buffers_.pop_back();
        return reused;
    }
    void Give(QByteArray&& buffer) { buffers_.push_back(std::move(buffer)); }

private:
    std::vector<QByteArray> buffers_;
};

// A piece read at its place: its store, the buffer it was read into, for the next piece, and
// whether the file ended in it.
struct TPlaced {
    text::TextStore store;
    QByteArray buffer;
    bool ended = false;
};

// Bytes of its piece that a worker reads at a time when the piece is UTF-8: few enough for them
// to be checked and stored while the cache holds them, and for the buffers to cost few pages.
qsizetype SliceOf(qsizetype pieceSize)
{
    return std::clamp(pieceSize / 8, PieceLookBack, qsizetype(256) << 10);
}

// ReadAndBuild for a UTF-8 piece, read and stored a slice at a time into `buffer`; nothing when
// a slice is not well-formed, which the decoder then takes whole. Each slice ends where
// SelfContained cuts the bytes not yet stored. That cut holds back a sequence cut off and a CR
// last, never bytes stored before, and so the last one ends the piece where a cut of it whole
// does.
std::optional<TPlaced> ReadInSlices(const TPieceLoad& load, const TStreamDecoder& decoder,
                                    TJobToken& token, QByteArray& buffer, qint64 place)
{
    const THeapRoom room(load.pieceSize * HeapPerByte / 4);
    const qsizetype want = PieceLookBack + load.pieceSize;
    const qsizetype slice = SliceOf(load.pieceSize);
    // A slice read after the bytes held back, PieceLookBack at most, or after the bytes before
    // the piece.
    buffer.resize(slice + PieceLookBack);
    char* const bytes = buffer.data();
    TUtf8Slices store;
    qsizetype got = 0;   // of the piece's place, from the bytes before it
    qsizetype held = 0;  // bytes in the buffer
    qsizetype from = -1; // where those not yet stored start
    for (;;) {
        const qsizetype ask = std::min(slice + (from < 0 ? PieceLookBack : 0), want - got);
        const qsizetype n = load.fillAt(bytes + held, ask, place - PieceLookBack + got);
        got += n;
        held += n;
        if (from < 0)
            from = decoder.SelfContained(QByteArrayView(bytes, std::min(held, PieceLookBack)));
        const bool ended = n < ask; // the file's end ends the piece
        const QByteArrayView rest(bytes + from, held - from);
        const qsizetype end = from + (ended ? rest.size() : decoder.SelfContained(rest));
        if (end > from && !store.Add(QByteArrayView(bytes + from, end - from)))
            return std::nullopt;
        if (ended || got == want) {
            token.Advance(std::max<qsizetype>(0, got - PieceLookBack));
            TPlaced placed;
            placed.store = store.Take();
            placed.ended = ended;
            return placed;
        }
        std::memmove(bytes, bytes + end, static_cast<std::size_t>(held - end));
        held -= end;
        from = 0;
    }
}

// Reads the piece at `place` into `buffer`, with the bytes before it that say where the piece
// before ends, and builds its store: from that end up to its own, as SelfContained cuts it, or to
// the file's end when the read comes short.
TPlaced ReadAndBuild(const TPieceLoad& load, const TStreamDecoder& decoder, TJobToken& token,
                     QByteArray buffer, qint64 place)
{
    token.CheckCancelled();
    if (decoder.IsUtf8()) {
        if (std::optional<TPlaced> placed = ReadInSlices(load, decoder, token, buffer, place)) {
            placed->buffer = std::move(buffer);
            return std::move(*placed);
        }
    }
    const qsizetype want = PieceLookBack + load.pieceSize;
    buffer.resize(want);
    const qsizetype got = load.fillAt(buffer.data(), want, place - PieceLookBack);
    token.Advance(std::max<qsizetype>(0, got - PieceLookBack));
    const QByteArrayView read = QByteArrayView(buffer).first(got);
    QByteArrayView piece =
        read.sliced(decoder.SelfContained(read.first(std::min(got, PieceLookBack))));
    TPlaced placed;
    placed.ended = got < want;
    if (!placed.ended)
        piece = piece.first(decoder.SelfContained(piece));
    if (!piece.isEmpty())
        placed.store = BuildPiece(piece, decoder, token);
    placed.buffer = std::move(buffer);
    return placed;
}

// LoadInPieces for a file read at its pieces' places, on the threads that build them.
text::TextStore LoadAtPlaces(const TPieceLoad& load, const TStreamDecoder& decoder,
                             TJobToken& token, QByteArray buffer, qsizetype filled, qsizetype start,
                             qint64 size)
{
    Q_ASSERT(filled == load.pieceSize && filled >= PieceLookBack);
    text::TextStore text;
    // Each future waits for its thread when dropped, so no build outlives what it reads.
    std::deque<std::future<TPlaced>> pending;
    TSpareBuffers spare;
    pending.push_back(std::async(
        std::launch::async, [&decoder, &token, start, first = std::move(buffer)]() mutable {
            const QByteArrayView body = QByteArrayView(first).sliced(start);
            TPlaced placed;
            placed.store = BuildPiece(body.first(decoder.SelfContained(body)), decoder, token);
            placed.buffer = std::move(first);
            return placed;
        }));
    bool ended = false;
    for (qint64 place = filled;;) {
        // Past the size the load began with, a file that grew is read a piece at a time.
        while (!ended && pending.size() <= std::size_t(load.workers) &&
               (place <= size || pending.empty())) {
            pending.push_back(std::async(std::launch::async, [&load, &decoder, &token, place,
                                                              into = spare.Take()]() mutable {
                return ReadAndBuild(load, decoder, token, std::move(into), place);
            }));
            place += load.pieceSize;
        }
        if (pending.empty())
            return text;
        TPlaced piece = pending.front().get();
        pending.pop_front();
        spare.Give(std::move(piece.buffer));
        text.append(piece.store);
        load.check(text);
        if (piece.ended) {
            // The text ends where a read first comes short; what later reads found there, in a
            // file that changed meanwhile, is not part of it.
            ended = true;
            pending.clear();
        }
    }
}

} // namespace

text::TextStore LoadInPieces(const TPieceLoad& load, const TStreamDecoder& decoder,
                             TJobToken& token, QByteArray buffer, qsizetype filled, qsizetype start,
                             qint64 size)
{
    THeapRoom::RaiseHeapThreshold();
    if (load.fillAt)
        return LoadAtPlaces(load, decoder, token, std::move(buffer), filled, start, size);
    text::TextStore text;
    std::deque<TPending> pending;
    TSpareBuffers spare;
    const auto submit = [&](QByteArray bytes, qsizetype from, qsizetype size) {
        const QByteArrayView piece = QByteArrayView(bytes).sliced(from, size);
        std::future<text::TextStore> store =
            std::async(std::launch::async,
                       [piece, &decoder, &token] { return BuildPiece(piece, decoder, token); });
        pending.push_back({std::move(bytes), std::move(store)});
    };
    const auto joinOldest = [&] {
        const text::TextStore piece = pending.front().store.get();
        spare.Give(std::move(pending.front().bytes));
        pending.pop_front();
        text.append(piece);
        load.check(text);
    };
    for (bool last = false;;) {
        const QByteArrayView piece = QByteArrayView(buffer).sliced(start, filled - start);
        const qsizetype take = last ? piece.size() : decoder.SelfContained(piece);
        // The rest goes to the front of the next piece's buffer, which the read fills after it.
        QByteArray next;
        if (!last) {
            const qsizetype held = piece.size() - take;
            next = spare.Take();
            next.resize(held + load.pieceSize);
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
