#include "text/store/linestats.h"

#include "text/store/linebreaks.h"
#include "text/store/sse2.h"
#include "text/store/utf8units.h"

#include <QtAlgorithms>

namespace text {

LineStats LineStats::of(QStringView units, qsizetype utf8Bytes)
{
    LineStats s;
    s.units = units.size();
    if (units.isEmpty())
        return s;
    s.utf8 = utf8Bytes >= 0 ? utf8Bytes : utf8::encodedSize(units);
    s.startsWithLf = units.front() == u'\n';
    s.endsWithCr = units.back() == u'\r';
    s.startsWithLow = units.front().isLowSurrogate();
    s.endsWithHigh = units.back().isHighSurrogate();
    qsizetype lineBegin = 0;
    forEachBreak(units, [&](qsizetype after) {
        const qsizetype line = after - 2 - lineBegin;
        if (s.breaks == 0)
            s.head = line;
        else
            s.inner = std::max(s.inner, line);
        ++s.breaks;
        lineBegin = after;
        return true;
    });
    if (s.breaks == 0)
        s.head = s.units;
    s.tail = s.units - lineBegin;
    return s;
}

LineStats LineStats::ofUtf8(QByteArrayView bytes)
{
    // One pass: the units are counted sixteen bytes at a time, and a block that holds an LF
    // after a CR counts those before each such LF, so that no line is looked at again.
    LineStats s;
    s.utf8 = bytes.size();
    if (bytes.isEmpty())
        return s;
    s.startsWithLf = bytes.front() == '\n';
    s.endsWithCr = bytes.back() == '\r';
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype units = 0;                     // of the bytes before i
    qsizetype lineBegin = 0;                 // the unit the line starts at
    const auto breakAt = [&](qsizetype cr) { // the units before the pair's CR
        const qsizetype line = cr - lineBegin;
        if (s.breaks == 0)
            s.head = line;
        else
            s.inner = std::max(s.inner, line);
        ++s.breaks;
        lineBegin = cr + 2;
    };
    bool afterCr = false;
    qsizetype i = 0;
#if defined(SCRIVLET_SSE2)
    // Sixteen bytes set, sixteen clear: loaded from Prefix + 16 - k, the mask of a block's first
    // k bytes.
    alignas(16) static const char Prefix[32] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                -1, -1, -1, -1, -1, -1, -1, -1};
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // The units each byte starts, as utf8::unitCount() counts them: 0, 1 or 2.
        const __m128i starts = sse2::unitsStarted(v);
        const auto crs =
            static_cast<quint32>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        const auto lfs =
            static_cast<quint32>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
        for (quint32 pairs = ((crs << 1) | (afterCr ? 1u : 0u)) & lfs; pairs != 0;
             pairs &= pairs - 1) {
            const int lf = int(qCountTrailingZeroBits(pairs));
            const __m128i before =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(Prefix + 16 - lf));
            breakAt(units + sse2::byteSum(_mm_and_si128(starts, before)) - 1);
        }
        afterCr = (crs >> 15) != 0;
        units += sse2::byteSum(starts);
    }
#endif
    for (; i < n; ++i) {
        const auto b = uchar(p[i]);
        if (b == '\n' && afterCr)
            breakAt(units - 1);
        afterCr = b == '\r';
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    s.units = units;
    s.tail = units - lineBegin;
    if (s.breaks == 0)
        s.head = s.units;
    return s;
}

LineStats& LineStats::operator+=(const LineStats& next)
{
    if (next.units == 0)
        return *this;
    if (units == 0)
        return *this = next;
    const bool join = endsWithCr && next.startsWithLf;
    if (join) {
        // The CR and the LF leave the two lines they end and start.
        const qsizetype before = tail - 1;
        const qsizetype after = next.head - 1;
        if (breaks > 0)
            inner = std::max(inner, before);
        else
            head = before;
        if (next.breaks > 0) {
            inner = std::max(inner, after);
            tail = next.tail;
        } else {
            tail = after;
        }
    } else {
        const qsizetype middle = tail + next.head;
        if (breaks == 0)
            head = middle;
        else if (next.breaks > 0)
            inner = std::max(inner, middle);
        tail = next.breaks == 0 ? middle : next.tail;
    }
    inner = std::max(inner, next.inner);
    breaks += next.breaks + (join ? 1 : 0);
    units += next.units;
    utf8 += next.utf8;
    if (endsWithHigh && next.startsWithLow)
        utf8 += 4 - 2 * utf8::loneSurrogateSize();
    endsWithCr = next.endsWithCr;
    endsWithHigh = next.endsWithHigh;
    return *this;
}

} // namespace text
