#include "text/store/linebreaks.h"

#include "text/store/sse2.h"

#include <QtAlgorithms>
#include <cstring>

namespace text {

qsizetype findBreak(const char16_t* s, qsizetype from, qsizetype n) noexcept
{
    qsizetype i = from;
#if defined(SCRIVLET_SSE2)
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        if (mask != 0)
            return i + qCountTrailingZeroBits(static_cast<quint32>(mask)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (s[i] == u'\r' || s[i] == u'\n')
            return i;
    return n;
}

qsizetype findLastBreak(const char16_t* s, qsizetype from, qsizetype to) noexcept
{
    qsizetype i = to;
#if defined(SCRIVLET_SSE2)
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    for (; i - 8 >= from; i -= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 8));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        if (mask != 0)
            return i - 8 + (31 - qCountLeadingZeroBits(static_cast<quint32>(mask))) / 2;
    }
#endif
    while (--i >= from)
        if (s[i] == u'\r' || s[i] == u'\n')
            return i;
    return from - 1;
}

qsizetype findLoneBreak(const char16_t* s, qsizetype n) noexcept
{
    qsizetype i = 0;
#if defined(SCRIVLET_SSE2)
    // Sixteen units at a time: the LF positions must be exactly the CR positions moved on by
    // one, the last CR of a block carried into the next.
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    unsigned carry = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const auto crs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(b, cr))));
        const auto lfs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, lf), _mm_cmpeq_epi16(b, lf))));
        if ((((crs << 1) | carry) & 0xFFFFu) != lfs)
            break;
        carry = crs >> 15;
    }
    i -= carry; // a CR whose LF is still to be seen
#endif
    for (; i < n; ++i) {
        if (s[i] == u'\r') {
            if (i + 1 < n && s[i + 1] == u'\n') {
                ++i; // a CR LF pair stays
                continue;
            }
            return i;
        }
        if (s[i] == u'\n')
            return i;
    }
    return n;
}

QString normalizeLineBreaks(QString&& text)
{
    const qsizetype n = text.size();
    const qsizetype first = findLoneBreak(reinterpret_cast<const char16_t*>(text.constData()), n);
    if (first == n)
        return std::move(text);

    // One unit more for each lone CR or LF.
    const auto* src = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype extra = 0;
    for (qsizetype i = findBreak(src, first, n); i < n; i = findBreak(src, i, n)) {
        if (src[i] == u'\r' && i + 1 < n && src[i + 1] == u'\n') {
            i += 2;
            continue;
        }
        ++extra;
        ++i;
    }

    // Grown in place, which the allocator does for a large block without copying or touching
    // its pages, then filled from the end, so nothing is overwritten before it has moved.
    text.reserve(n + extra);
    text.resize(n + extra);
    char16_t* s = reinterpret_cast<char16_t*>(text.data());
    qsizetype r = n;         // end of what is still to be moved
    qsizetype w = n + extra; // end of what is still to be written
    while (w > r) {          // once they meet, the rest is where it belongs
        const qsizetype b = findLastBreak(s, first, r);
        const qsizetype run = r - (b + 1);
        w -= run;
        std::memmove(s + w, s + b + 1, static_cast<std::size_t>(run) * sizeof(char16_t));
        // Seen from the end, an LF comes before its CR; a CR met on its own is a lone one.
        r = s[b] == u'\n' && b > 0 && s[b - 1] == u'\r' ? b - 1 : b;
        s[--w] = u'\n';
        s[--w] = u'\r';
    }
    return std::move(text);
}

QString PieceBreaks::take(QString&& piece, bool last)
{
    if (heldCr_) {
        if (piece.isEmpty() && !last)
            return {};
        heldCr_ = false;
        // The held CR makes a pair with the LF that starts this piece, or is a lone one.
        piece.prepend(piece.startsWith(u'\n') ? QStringView(u"\r") : QStringView(u"\r\n"));
    }
    if (!last && piece.endsWith(u'\r')) {
        piece.chop(1);
        heldCr_ = true;
    }
    return normalizeLineBreaks(std::move(piece));
}

} // namespace text
