#include "vcl/core/pieceencoder.h"

#include "text/store/textstore.h"
#include "vcl/core/jobtoken.h"
#include "vcl/core/orderedwork.h"

#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace vcl {

class TPieceEncoder::TWorkers : public TOrderedWork<TJob, TEncoded, TScratch> {
public:
    using TOrderedWork::TOrderedWork;
};

// Buffers of pieces already written, for the workers to fill again: memory a save maps once
// rather than for every piece.
class TPieceEncoder::TBufferPool {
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

TPieceEncoder::TPieceEncoder(const text::TextStore& text, TEncodingKind kind,
                             const TCodePage& codePage, bool withPreamble, qsizetype pieceUnits,
                             int workers)
    : text_(text), kind_(kind), codePage_(codePage), preamble_(withPreamble),
      pieceUnits_(std::max<qsizetype>(2, pieceUnits)), workers_(std::max(1, workers)),
      buffers_(std::make_unique<TBufferPool>())
{
}

TPieceEncoder::~TPieceEncoder() = default;

int TPieceEncoder::WorkersFor(TEncodingKind kind, const TCodePage& codePage, qsizetype units,
                              qsizetype pieceUnits)
{
    constexpr qsizetype PiecesEach = 4;
    // UTF-8 is written from the store's own bytes. Qt encodes UTF-16 faster than a file takes
    // the bytes: a few threads keep up, and more would only hold more pieces. iconv's code pages
    // take all they get.
    if (IsUtf8(kind, codePage))
        return 1;
    const bool quick = IsUtf16(kind);
    const qsizetype most = std::min<qsizetype>(QThread::idealThreadCount(), quick ? 4 : 8);
    const qsizetype pieces = units / std::max<qsizetype>(2, pieceUnits);
    return int(std::max<qsizetype>(1, std::min(most, pieces / PiecesEach)));
}

qint64 TPieceEncoder::Count(const TJobToken& token)
{
    token.CheckCancelled();
    const qint64 mark = preamble_ ? Preamble(kind_, codePage_).size() : 0;
    // Two bytes a unit, whatever the units are; the store counts its own UTF-8.
    if (IsUtf16(kind_))
        return mark + qint64(text_.size()) * 2;
    if (IsUtf8(kind_, codePage_))
        return mark + text_.utf8Size();
    qint64 size = 0;
    ForEachPiece(token, false, [&size](TEncoded&& piece) { size += piece.size; });
    return size;
}

void TPieceEncoder::Encode(const TJobToken& token, const TSink& sink)
{
    if (IsUtf8(kind_, codePage_)) {
        EncodeUtf8(token, sink);
        return;
    }
    ForEachPiece(token, true, [&](TEncoded&& piece) {
        sink(piece.bytes);
        buffers_->Give(std::move(piece.bytes));
    });
}

// The store holds most of a text as UTF-8 already and encodes the rest as the encoder would: its
// bytes are gathered into pieces of about `pieceUnits_` and written, with no thread to start.
void TPieceEncoder::EncodeUtf8(const TJobToken& token, const TSink& sink)
{
    QByteArray piece = preamble_ ? Preamble(kind_, codePage_).toByteArray() : QByteArray();
    piece.reserve(pieceUnits_ + piece.size());
    const auto hand = [&] {
        token.CheckCancelled();
        sink(piece);
        piece.resize(0);
    };
    text_.readUtf8(0, text_.size(), [&](QByteArrayView bytes) {
        while (!bytes.isEmpty()) {
            if (piece.size() >= pieceUnits_)
                hand();
            const qsizetype take = std::min(bytes.size(), pieceUnits_ - piece.size());
            piece.append(bytes.first(take));
            bytes = bytes.sliced(take);
        }
        return true;
    });
    if (!piece.isEmpty())
        hand();
    token.CheckCancelled();
}

// The pieces are cut here as TStreamEncoder cuts them: `pieceUnits_` at a time, one fewer where
// a high surrogate would end one, the rest last; an empty text is one empty piece if it has a
// mark. Each worker reads a snapshot of its own, as one store may not be used on two threads.
void TPieceEncoder::ForEachPiece(const TJobToken& token, bool keep,
                                 const std::function<void(TEncoded&&)>& take)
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
    if (workers_ > 1 && !threads_) {
        try {
            threads_ = std::make_unique<TWorkers>(
                text_, workers_, workers_ + 2,
                [this](const text::TextStore& text, TScratch& scratch, TJob job) {
                    job.token->CheckCancelled();
                    return Run(text, scratch, job);
                });
        } catch (const std::system_error&) {
            workers_ = 1; // no threads to be had: the pieces are encoded here
        }
    }
    if (workers_ == 1) {
        while (next(piece)) {
            token.CheckCancelled();
            take(Run(text_, scratch_, {piece, keep, &token}));
        }
        token.CheckCancelled();
        return;
    }
    // Whatever fails, the workers stop with it: nothing of a pass is left for the next.
    try {
        const auto takeOldest = [&] {
            TEncoded encoded = threads_->TakeOldest();
            token.CheckCancelled();
            take(std::move(encoded));
        };
        while (next(piece)) {
            token.CheckCancelled();
            while (threads_->Full())
                takeOldest();
            threads_->Add({piece, keep, &token});
        }
        while (!threads_->Empty())
            takeOldest();
        token.CheckCancelled();
    } catch (...) {
        threads_.reset();
        throw;
    }
}

// Encodes into the scratch bytes; kept ones go out and a written piece's buffer takes their place.
TPieceEncoder::TEncoded TPieceEncoder::Run(const text::TextStore& text, TScratch& scratch,
                                           TJob job) const
{
    EncodePiece(text, job.piece, scratch.units, scratch.bytes);
    TEncoded encoded{scratch.bytes.size(), QByteArray()};
    if (job.keep)
        encoded.bytes = std::exchange(scratch.bytes, buffers_->Take());
    return encoded;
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
    bytes = EncodeText(kind_, units, codePage_, !mark.isEmpty());
}

} // namespace vcl
