#include "text/store/utf8units.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <bit>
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

} // namespace

qsizetype unitCount(QByteArrayView bytes) noexcept
{
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype units = 0;
    qsizetype i = 0;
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
    // Whole words are passed while every unit they start ends before `unit`.
    for (qsizetype words; i + 8 <= n && before + (words = unitsInWord(wordAt(p + i))) < unit;
         i += 8)
        before += words;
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

char* encode(QStringView units, char* out)
{
    // Stateless, as the save's encoder is: a lone surrogate is replaced, never held back.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return encoder.appendToBuffer(out, units);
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
