#include "text/store/utf8units.h"

#include "text/store/sse2.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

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
    return sse2::byteSum(sse2::unitsStarted(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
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
    // By hand for well-formed units, the usual case, where the bytes are the one UTF-8 there
    // is; a lone surrogate sends the whole to the save's own encoder, stateless as it is, so
    // that it is replaced as a save replaces it.
    const char16_t* s = units.utf16();
    const qsizetype n = units.size();
    char* const start = out;
    for (qsizetype i = 0; i < n;) {
#if defined(SCRIVLET_SSE2)
        if (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i high = _mm_and_si128(v, _mm_set1_epi16(qint16(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
                out += 8;
                i += 8;
                continue;
            }
        }
#endif
        const char16_t c = s[i++];
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if ((c & 0xF800) != 0xD800) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0xDC00 && i < n && (s[i] & 0xFC00) == 0xDC00) {
            const char32_t code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[i++] - 0xDC00);
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            if (wellFormed)
                *wellFormed = false;
            QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            return encoder.appendToBuffer(start, units);
        }
    }
    if (wellFormed)
        *wellFormed = true;
    return out;
}

char16_t* decode(QByteArrayView bytes, char16_t* out)
{
    // By hand, the bytes being valid: a U+FEFF at the start is text here, not a mark.
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
#if defined(SCRIVLET_SSE2)
        if (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(v) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                                 _mm_unpacklo_epi8(v, _mm_setzero_si128()));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                                 _mm_unpackhi_epi8(v, _mm_setzero_si128()));
                out += 16;
                i += 16;
                continue;
            }
        }
#endif
        const uchar b = p[i];
        if (b < 0x80) {
            *out++ = b;
            i += 1;
        } else if (b < 0xE0) {
            *out++ = char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else if (b < 0xF0) {
            *out++ = char16_t(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            i += 3;
        } else {
            const char32_t code = (char32_t(b & 0x07) << 18) | (char32_t(p[i + 1] & 0x3F) << 12) |
                                  (char32_t(p[i + 2] & 0x3F) << 6) | char32_t(p[i + 3] & 0x3F);
            *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            i += 4;
        }
    }
    return out;
}

} // namespace text::utf8
