#include "vcl/core/utf8piece.h"

#include "text/store/linebreaks.h"
#include "text/store/sse2.h"
#include "text/store/textstore.h"
#include "vcl/core/textstream.h"

#include <QString>
#include <QStringDecoder>
#include <QtAlgorithms>
#include <algorithm>
#include <cstring>

namespace vcl {

namespace {

// Lone CRs and LFs counted as the bytes pass; `afterCr`: the byte before was a CR, lone unless
// an LF follows.
struct TBreakCount {
    qsizetype lone = 0;
    bool afterCr = false;

    void Add(unsigned char byte) noexcept
    {
        if (byte == '\n')
            lone += afterCr ? 0 : 1;
        else
            Other();
        afterCr = byte == '\r';
    }
    // A byte that is no LF ends a CR before it alone.
    void Other() noexcept
    {
        lone += afterCr ? 1 : 0;
        afterCr = false;
    }
    // The CRs and LFs at the bits of `crs` and `lfs`, bytes in a row from the lowest bit up to
    // bit `last`.
    void AddBits(quint32 crs, quint32 lfs, int last) noexcept
    {
        if ((crs | lfs) == 0) { // most blocks of a text hold no break
            Other();
            return;
        }
        const quint32 paired = (crs << 1) | (afterCr ? 1u : 0u);
        // An LF without a CR before it, a CR without an LF after it inside the bits; the last
        // CR waits for the byte after them.
        const quint32 alone = (lfs & ~paired) | (crs & ~(lfs >> 1) & ((1u << last) - 1));
        lone += (afterCr && (lfs & 1u) == 0 ? 1 : 0) + (alone != 0 ? qPopulationCount(alone) : 0);
        afterCr = ((crs >> last) & 1u) != 0;
    }
    qsizetype Lone() const noexcept { return lone + (afterCr ? 1 : 0); }
};

// The length of the well-formed sequence that starts at `s` (its lead not ASCII), 0 when it is
// malformed or cut by `end`: the ranges are Unicode's table of well-formed byte sequences.
qsizetype SequenceLength(const unsigned char* s, const unsigned char* end) noexcept
{
    const unsigned char lead = *s;
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0xC2) {
        return 0; // a continuation byte, or an overlong form of ASCII
    } else if (lead < 0xE0) {
        length = 2;
    } else if (lead < 0xF0) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // a surrogate
    } else if (lead < 0xF5) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        return 0;
    }
    if (end - s < length || s[1] < low || s[1] > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k)
        if ((s[k] & 0xC0) != 0x80)
            return 0;
    return length;
}

// Index of the first CR or LF at or after `from`, or n.
qsizetype FindBreak(const char* s, qsizetype from, qsizetype n) noexcept
{
    qsizetype i = from;
#if defined(SCRIVLET_SSE2)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask != 0)
            return i + qCountTrailingZeroBits(static_cast<quint32>(mask));
    }
#endif
    for (; i < n; ++i)
        if (s[i] == '\r' || s[i] == '\n')
            return i;
    return n;
}

} // namespace

TUtf8Scan ScanUtf8(QByteArrayView bytes) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    TBreakCount breaks;
    qsizetype i = 0; // always where a sequence starts
    while (i < n) {
        qsizetype stop = n;
#if defined(SCRIVLET_SSE2)
        // Sixteen bytes at a time while they are ASCII, or two- and three-byte sequences whose
        // second byte may be any continuation; a block with any other byte goes byte by byte.
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const auto high = static_cast<quint32>(_mm_movemask_epi8(v));
            qsizetype take = 16;
            bool whole = high == 0;
            if (!whole) {
                // As signed bytes: continuations -128..-65, leads of two C2..DF -62..-33, of
                // three E0..EF -32..-17, E0 and ED (-32, -19) left to the byte-wise check.
                const auto mask = [](__m128i m) {
                    return static_cast<quint32>(_mm_movemask_epi8(m));
                };
                const quint32 cont = mask(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
                const quint32 lead2 = mask(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)),
                                                         _mm_cmplt_epi8(v, _mm_set1_epi8(-32))));
                const quint32 lead3 = mask(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-33)),
                                                         _mm_cmplt_epi8(v, _mm_set1_epi8(-16)))) &
                                      ~mask(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(-32)),
                                                         _mm_cmpeq_epi8(v, _mm_set1_epi8(-19))));
                // Well formed when the continuations are exactly those the leads call for; a
                // sequence that the block's end cuts is taken again with the next block.
                const quint32 wanted = (((lead2 | lead3) << 1) | (lead3 << 2)) & 0xFFFF;
                whole = (cont | lead2 | lead3) == high && cont == wanted;
                take = (lead3 & 0x4000) != 0 ? 14 : ((lead2 | lead3) & 0x8000) != 0 ? 15 : 16;
            }
            if (whole) {
                const quint32 taken = (1u << take) - 1;
                const quint32 crs = static_cast<quint32>(
                                        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))) &
                                    taken;
                const quint32 lfs = static_cast<quint32>(
                                        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) &
                                    taken;
                breaks.AddBits(crs, lfs, int(take) - 1);
                i += take;
                continue;
            }
            stop = i + 16;
        }
#endif
        while (i < stop) {
            if (s[i] < 0x80) {
                breaks.Add(s[i]);
                ++i;
                continue;
            }
            const qsizetype length = SequenceLength(s + i, s + n);
            if (length == 0)
                return {false, 0};
            breaks.Other();
            i += length;
        }
    }
    return {true, breaks.Lone()};
}

QByteArray NormalizeUtf8Breaks(QByteArrayView bytes, qsizetype lone)
{
    const char* s = bytes.data();
    const qsizetype n = bytes.size();
    QByteArray out(n + lone, Qt::Uninitialized);
    char* w = out.data();
    for (qsizetype i = 0; i < n;) {
        const qsizetype b = FindBreak(s, i, n);
        std::memcpy(w, s + i, static_cast<std::size_t>(b - i));
        w += b - i;
        if (b == n)
            break;
        *w++ = '\r';
        *w++ = '\n';
        // A CR takes the LF after it along; a lone CR or LF is the pair alone.
        i = s[b] == '\r' && b + 1 < n && s[b + 1] == '\n' ? b + 2 : b + 1;
    }
    Q_ASSERT(w == out.data() + out.size());
    return out;
}

bool TUtf8Slices::Add(QByteArrayView slice)
{
    const TUtf8Scan scan = ScanUtf8(slice);
    if (!scan.valid)
        return false;
    if (scan.lone == 0)
        store_.appendUtf8(slice);
    else
        store_.appendUtf8(NormalizeUtf8Breaks(slice, scan.lone));
    return true;
}

text::TextStore TUtf8Slices::Take() noexcept
{
    return std::move(store_);
}

text::TextStore BuildUtf8Piece(QByteArrayView bytes, const TStreamDecoder& decoder)
{
    // Well-formed bytes go into the store as they are, their lone breaks made pairs; the store
    // keeps UTF-8. Any other piece is decoded whole, which raises or replaces exactly as a
    // decode of it does.
    TUtf8Slices slices;
    if (slices.Add(bytes))
        return slices.Take();
    text::TextStore store;
    store.append(decoder.DecodeAlone(bytes));
    return store;
}

} // namespace vcl
