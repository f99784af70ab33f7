#include "vcl/core/pieceencoder.h"

#include "text/store/textstore.h"
#include "vcl/core/jobtoken.h"

#include <QStringEncoder>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vcl {

namespace {

bool IsUtf16(TEncodingKind kind) noexcept
{
    return kind == TEncodingKind::UTF16LE || kind == TEncodingKind::UTF16BE;
}

// Work items done on a few threads of their own, each with a snapshot of the text and a scratch
// state kept from one item to the next, and their results taken in the order the items came. At most `window` items are in hand, queued, under
// way or done and not yet taken, so that memory does not grow with the text. A failure is
// raised where its item's result is taken. Dropping it stops the threads after their current
// item, so none outlives what it reads, whatever is thrown meanwhile.
template <typename TItem, typename TResult, typename TScratch> class TOrderedWork {
public:
    using TWork = std::function<TResult(const text::TextStore&, TScratch&, TItem)>;

    TOrderedWork(const text::TextStore& text, int threads, int window, TWork work)
        : work_(std::move(work)), slots_(std::size_t(window))
    {
        threads_.reserve(std::size_t(threads));
        try {
            for (int i = 0; i < threads; ++i)
                threads_.emplace_back([this, text = text.snapshot()] { Run(text); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~TOrderedWork() { Stop(); }
    TOrderedWork(const TOrderedWork&) = delete;
    TOrderedWork& operator=(const TOrderedWork&) = delete;

    bool Full() const noexcept { return added_ - taken_ == slots_.size(); }
    bool Empty() const noexcept { return added_ == taken_; }

    void Add(TItem item)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back({added_++, std::move(item)});
        }
        queued_.notify_one();
    }

    TResult TakeOldest()
    {
        std::unique_lock lock(mutex_);
        TSlot& slot = slots_[taken_ % slots_.size()];
        done_.wait(lock, [&] { return slot.result || slot.failure; });
        ++taken_;
        const std::exception_ptr failure = std::exchange(slot.failure, nullptr);
        std::optional<TResult> result = std::exchange(slot.result, std::nullopt);
        lock.unlock();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }

private:
    struct TSlot {
        std::optional<TResult> result;
        std::exception_ptr failure;
    };

    void Run(const text::TextStore& text)
    {
        TScratch scratch;
        std::unique_lock lock(mutex_);
        for (;;) {
            queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            auto [index, item] = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            std::optional<TResult> result;
            std::exception_ptr failure;
            try {
                result.emplace(work_(text, scratch, std::move(item)));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            TSlot& slot = slots_[index % slots_.size()];
            slot.result = std::move(result);
            slot.failure = failure;
            done_.notify_all();
        }
    }

    void Stop() noexcept
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        queued_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    const TWork work_;
    std::mutex mutex_;
    std::condition_variable queued_; // an item came, or the threads are to stop
    std::condition_variable done_;   // an item's result is in its slot
    std::deque<std::pair<std::size_t, TItem>> queue_;
    std::vector<TSlot> slots_;
    std::size_t added_ = 0; // items added, on the thread that adds and takes them
    std::size_t taken_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Buffers of pieces already written, for the workers to fill again: memory a save maps once
// rather than for every piece.
class TBufferPool {
public:
    QByteArray Take()
    {
        const std::lock_guard lock(mutex_);
        if (free_.empty())
            return QByteArray();
        QByteArray bytes = std::move(free_.back());
        free_.pop_back();
        return bytes;
    }
    void Give(QByteArray&& bytes)
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(bytes));
    }

private:
    std::mutex mutex_;
    std::vector<QByteArray> free_;
};

} // namespace

TPieceEncoder::TPieceEncoder(const text::TextStore& text, TEncodingKind kind,
                             const TCodePage& codePage, bool withPreamble, qsizetype pieceUnits,
                             int workers)
    : text_(text), kind_(kind), codePage_(codePage), preamble_(withPreamble),
      pieceUnits_(std::max<qsizetype>(2, pieceUnits)), workers_(std::max(1, workers))
{
}

int TPieceEncoder::DefaultWorkers()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

qint64 TPieceEncoder::Count(const TJobToken& token) const
{
    // Two bytes a unit, whatever the units are.
    if (IsUtf16(kind_))
        return (preamble_ ? Preamble(kind_, codePage_).size() : 0) + qint64(text_.size()) * 2;
    qint64 size = 0;
    ForEachPiece<qint64>(
        token,
        [this](const text::TextStore& text, TScratch& scratch, TPiece piece) -> qint64 {
            EncodePiece(text, piece, scratch.units, scratch.bytes);
            return scratch.bytes.size();
        },
        [&size](qint64&& bytes) { size += bytes; });
    return size;
}

void TPieceEncoder::Encode(const TJobToken& token, const TSink& sink) const
{
    TBufferPool buffers;
    ForEachPiece<QByteArray>(
        token,
        [this, &buffers](const text::TextStore& text, TScratch& scratch, TPiece piece) {
            QByteArray bytes = buffers.Take();
            EncodePiece(text, piece, scratch.units, bytes);
            return bytes;
        },
        [&sink, &buffers](QByteArray&& bytes) {
            sink(bytes);
            buffers.Give(std::move(bytes));
        });
}

// The pieces are cut here as TStreamEncoder cuts them: `pieceUnits_` at a time, one fewer where
// a high surrogate would end one, the rest last; an empty text is one empty piece if it has a
// mark. Each worker reads a snapshot of its own, as one store may not be used on two threads.
template <typename TResult>
void TPieceEncoder::ForEachPiece(const TJobToken& token, const TWork<TResult>& work,
                                 const std::function<void(TResult&&)>& take) const
{
    const qsizetype size = text_.size();
    qsizetype start = 0;
    bool first = true;
    const auto next = [&](TPiece& piece) {
        if (start == size && !(first && preamble_))
            return false;
        qsizetype end = size;
        if (size - start >= pieceUnits_) {
            end = start + pieceUnits_;
            if (text_.at(end - 1).isHighSurrogate())
                --end;
        }
        piece = {start, end - start, first};
        start = end;
        first = false;
        return true;
    };
    TPiece piece{};
    if (workers_ == 1) {
        TScratch scratch;
        while (next(piece)) {
            token.CheckCancelled();
            take(work(text_, scratch, piece));
        }
        token.CheckCancelled();
        return;
    }
    TOrderedWork<TPiece, TResult, TScratch> pool(
        text_, workers_, 2 * workers_,
        [&work, &token](const text::TextStore& text, TScratch& scratch, TPiece piece) {
            token.CheckCancelled();
            return work(text, scratch, piece);
        });
    while (next(piece)) {
        token.CheckCancelled();
        while (pool.Full()) {
            TResult result = pool.TakeOldest();
            token.CheckCancelled();
            take(std::move(result));
        }
        pool.Add(piece);
    }
    while (!pool.Empty()) {
        TResult result = pool.TakeOldest();
        token.CheckCancelled();
        take(std::move(result));
    }
    token.CheckCancelled();
}

// As EncodeText would encode the piece alone, into `bytes`, whose memory it reuses where it can;
// `units` holds the piece's text where the encoding needs it in one run.
void TPieceEncoder::EncodePiece(const text::TextStore& text, TPiece piece, QString& units,
                                QByteArray& bytes) const
{
    const QByteArrayView mark =
        piece.first && preamble_ ? Preamble(kind_, codePage_) : QByteArrayView();
    // UTF-16 maps unit by unit, so the store's parts go straight into the bytes.
    if (IsUtf16(kind_)) {
        bytes.resize(mark.size() + piece.length * 2);
        std::copy(mark.begin(), mark.end(), bytes.begin());
        char* out = bytes.data() + mark.size();
        text.read(piece.start, piece.length, [&](QStringView part) {
            if (kind_ == TEncodingKind::UTF16BE)
                qToBigEndian<char16_t>(part.utf16(), part.size(), out);
            else
                qToLittleEndian<char16_t>(part.utf16(), part.size(), out);
            out += part.size() * 2;
            return true;
        });
        return;
    }
    units.resize(0);
    text.read(piece.start, piece.length, [&units](QStringView part) {
        units += part;
        return true;
    });
    if (kind_ != TEncodingKind::UTF8 && !codePage_.IsUtf8()) {
        bytes = EncodeText(kind_, units, codePage_, !mark.isEmpty());
        return;
    }
    // What EncodeText does for UTF-8, into memory that is already there.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    bytes.resize(mark.size() + encoder.requiredSpace(units.size()));
    std::copy(mark.begin(), mark.end(), bytes.begin());
    const char* end = encoder.appendToBuffer(bytes.data() + mark.size(), units);
    bytes.truncate(end - bytes.constData());
}

} // namespace vcl
