#include "text/store/utf8units.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

// MSVC names no __SSE2__, though every x64 target has it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SCRIVLET_SSE2 1
#include <emmintrin.h>
#endif

namespace text::utf8 {

namespace {

constexpr quint64 HighBits = 0x8080808080808080ULL;

// Units that the eight bytes in `w` start: one for each byte that is not a continuation, one
// more for each lead of four. A sequence cut by the word's end counts where its lead is.
int unitsInWord(quint64 w) noexcept
{
    const quint64 continuation = w & ~(w << 1) & HighBits;                    // 10xxxxxx
    const quint64 leadOfFour = w & (w << 1) & (w << 2) & (w << 3) & HighBits; // 1111xxxx
    return 8 - std::popcount(continuation) + std::popcount(leadOfFour);
}

quint64 wordAt(const char* p) noexcept
{
    quint64 w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

#if defined(SCRIVLET_SSE2)
// Units that the sixteen bytes at `p` start, counted as unitsInWord() does.
int unitsInBlock(const char* p) noexcept
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // As signed bytes a continuation is -128..-65, a lead of four -16..-9 (up to 0xF7); the
    // masks are -1 where they hold, so each byte becomes the units it starts: 0, 1 or 2.
    const __m128i continuation = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
    const __m128i leadOfFour = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)),
                                             _mm_cmplt_epi8(v, _mm_setzero_si128()));
    const __m128i units = _mm_sub_epi8(_mm_add_epi8(_mm_set1_epi8(1), continuation), leadOfFour);
    const __m128i sums = _mm_sad_epu8(units, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}
constexpr qsizetype BlockBytes = 16;
#else
int unitsInBlock(const char* p) noexcept
{
    return unitsInWord(wordAt(p));
}
constexpr qsizetype BlockBytes = 8;
#endif

} // namespace

qsizetype unitCount(QByteArrayView bytes) noexcept
{
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype units = 0;
    qsizetype i = 0;
    for (; i + BlockBytes <= n; i += BlockBytes)
        units += unitsInBlock(p + i);
    for (; i + 8 <= n; i += 8)
        units += unitsInWord(wordAt(p + i));
    for (; i < n; ++i) {
        const auto b = uchar(p[i]);
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return units;
}

Spot locate(QByteArrayView bytes, qsizetype unit) noexcept
{
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    qsizetype before = 0; // units of the sequences that start before byte i
    // Whole blocks are passed while every unit they start ends before `unit`.
    for (qsizetype block; i + BlockBytes <= n && before + (block = unitsInBlock(p + i)) < unit;
         i += BlockBytes)
        before += block;
    for (; i < n; ++i) {
        const auto b = uchar(p[i]);
        if ((b & 0xC0) == 0x80)
            continue;
        if (before == unit)
            return {i, false};
        if (b >= 0xF0) {
            if (before + 1 == unit)
                return {i, true};
            before += 2;
        } else {
            ++before;
        }
    }
    return {n, false};
}

bool isValid(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

bool isWellFormed(QStringView units) noexcept
{
    const char16_t* s = units.utf16();
    const qsizetype n = units.size();
    for (qsizetype i = 0; i < n; ++i) {
        if ((s[i] & 0xF800) != 0xD800)
            continue;
        if (s[i] >= 0xDC00 || i + 1 == n || (s[i + 1] & 0xFC00) != 0xDC00)
            return false;
        ++i;
    }
    return true;
}

qsizetype loneSurrogateSize() noexcept
{
    static const qsizetype size = [] {
        const char16_t lone = 0xD800;
        char out[8];
        return qsizetype(encode(QStringView(&lone, 1), out) - out);
    }();
    return size;
}

qsizetype encodedSize(QStringView units) noexcept
{
    const char16_t* s = units.utf16();
    const qsizetype n = units.size();
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if ((c & 0xF800) != 0xD800) {
            bytes += 3;
        } else if (c < 0xDC00 && i + 1 < n && (s[i + 1] & 0xFC00) == 0xDC00) {
            bytes += 4;
            ++i;
        } else {
            bytes += loneSurrogateSize();
        }
    }
    return bytes;
}

char* encode(QStringView units, char* out, bool* wellFormed)
{
    // Stateless, as the save's encoder is: a lone surrogate is replaced, never held back.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    char* end = encoder.appendToBuffer(out, units);
    if (wellFormed)
        *wellFormed = !encoder.hasError();
    return end;
}

char16_t* decode(QByteArrayView bytes, char16_t* out)
{
    // A U+FEFF at the start is text here, not a mark.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QChar* end = decoder.appendToBuffer(reinterpret_cast<QChar*>(out), bytes);
    return reinterpret_cast<char16_t*>(end);
}

} // namespace text::utf8
