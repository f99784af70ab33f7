#include "vcl/core/encoding.h"

#include "vcl/core/codepage.h"
#include "vcl/core/sysutils.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtAlgorithms>
#include <QtEndian>
#include <cstring>

// MSVC names no __SSE2__, though every x64 target has it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SCRIVLET_SSE2 1
#include <emmintrin.h>
#endif

namespace vcl {

void codepage::ThrowNoMapping()
{
    throw EEncodingError(QString::fromUtf16(msg::NoMappingForUnicode));
}

namespace {

constexpr char Utf8Mark[] = "\xEF\xBB\xBF";
constexpr char Utf16LEMark[] = "\xFF\xFE";
constexpr char Utf16BEMark[] = "\xFE\xFF";

using codepage::ThrowNoMapping;

bool NamesUtf8Rules(QByteArray name)
{
    name = name.toUpper();
    name.removeIf([](char c) { return c == '-' || c == '_' || c == '.'; });
    // The C locale reports ASCII; UTF-8 extends it, and reading it as UTF-8 loses nothing.
    return name == "UTF8" || name == "ANSIX341968" || name == "ASCII" || name == "USASCII";
}

QString DecodeUtf16(QByteArrayView body, bool bigEndian)
{
    const qsizetype units = body.size() / 2;
    if (units == 0 && !body.isEmpty())
        ThrowNoMapping();
    QString text(units, Qt::Uninitialized);
    if (units == 0)
        return text;
    if (bigEndian)
        qFromBigEndian<char16_t>(body.data(), units, text.data());
    else
        qFromLittleEndian<char16_t>(body.data(), units, text.data());
    return text;
}

QString DecodeUtf8(QByteArrayView body, bool strict)
{
    // Stateless: an incomplete sequence at the end counts as an error instead of being held back.
    // ConvertInitialBom: a second mark after the one already skipped is text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (strict && decoder.hasError())
        ThrowNoMapping();
    return text;
}

void CopyMark(QByteArray& bytes, QByteArrayView mark) noexcept
{
    if (!mark.isEmpty())
        std::memcpy(bytes.data(), mark.data(), static_cast<std::size_t>(mark.size()));
}

QByteArray EncodeUtf16(QStringView text, QByteArrayView mark, bool bigEndian)
{
    QByteArray bytes(mark.size() + text.size() * 2, Qt::Uninitialized);
    CopyMark(bytes, mark);
    char* out = bytes.data() + mark.size();
    if (text.isEmpty())
        return bytes;
    if (bigEndian)
        qToBigEndian<char16_t>(text.utf16(), text.size(), out);
    else
        qToLittleEndian<char16_t>(text.utf16(), text.size(), out);
    return bytes;
}

QByteArray EncodeUtf8(QStringView text, QByteArrayView mark)
{
    // Stateless: a high surrogate at the very end is written as U+FFFD rather than held back.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes(mark.size() + encoder.requiredSpace(text.size()), Qt::Uninitialized);
    CopyMark(bytes, mark);
    char* end = encoder.appendToBuffer(bytes.data() + mark.size(), text);
    bytes.truncate(end - bytes.data());
    return bytes;
}

// Index of the first CR or LF at or after `from`, or n.
qsizetype FindBreak(const char16_t* s, qsizetype from, qsizetype n) noexcept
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

// Index of the last CR or LF in [from, to), or from - 1.
qsizetype FindLastBreak(const char16_t* s, qsizetype from, qsizetype to) noexcept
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

// Index of the first CR or LF that is not half of a CR LF pair, or n.
qsizetype FindLoneBreak(const char16_t* s, qsizetype n) noexcept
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

} // namespace

TCodePage::TCodePage(QByteArray charset) : name_(std::move(charset)), utf8_(NamesUtf8Rules(name_))
{
}

const TCodePage& TCodePage::System()
{
    static const TCodePage codePage(codepage::SystemName());
    return codePage;
}

TPreambleMatch DetectPreamble(QByteArrayView bytes) noexcept
{
    if (bytes.startsWith(QByteArrayView(Utf8Mark, 3)))
        return {TEncodingKind::UTF8, 3};
    if (bytes.startsWith(QByteArrayView(Utf16LEMark, 2)))
        return {TEncodingKind::UTF16LE, 2};
    if (bytes.startsWith(QByteArrayView(Utf16BEMark, 2)))
        return {TEncodingKind::UTF16BE, 2};
    return {TEncodingKind::SystemCodePage, 0};
}

QByteArrayView Preamble(TEncodingKind kind, const TCodePage& codePage) noexcept
{
    switch (kind) {
    case TEncodingKind::UTF8:
        return QByteArrayView(Utf8Mark, 3);
    case TEncodingKind::UTF16LE:
        return QByteArrayView(Utf16LEMark, 2);
    case TEncodingKind::UTF16BE:
        return QByteArrayView(Utf16BEMark, 2);
    case TEncodingKind::None:
    case TEncodingKind::SystemCodePage:
        break;
    }
    return codePage.IsUtf8() ? QByteArrayView(Utf8Mark, 3) : QByteArrayView();
}

QString DecodeText(TEncodingKind kind, QByteArrayView body, const TCodePage& codePage)
{
    switch (kind) {
    case TEncodingKind::UTF8:
        return DecodeUtf8(body, true);
    case TEncodingKind::UTF16LE:
        return DecodeUtf16(body, false);
    case TEncodingKind::UTF16BE:
        return DecodeUtf16(body, true);
    case TEncodingKind::None:
    case TEncodingKind::SystemCodePage:
        break;
    }
    if (codePage.IsUtf8())
        return DecodeUtf8(body, false);
    return codepage::Decode(body, codePage.Name());
}

QByteArray EncodeText(TEncodingKind kind, QStringView text, const TCodePage& codePage,
                      bool withPreamble)
{
    const QByteArrayView mark = withPreamble ? Preamble(kind, codePage) : QByteArrayView();
    switch (kind) {
    case TEncodingKind::UTF8:
        return EncodeUtf8(text, mark);
    case TEncodingKind::UTF16LE:
        return EncodeUtf16(text, mark, false);
    case TEncodingKind::UTF16BE:
        return EncodeUtf16(text, mark, true);
    case TEncodingKind::None:
    case TEncodingKind::SystemCodePage:
        break;
    }
    if (codePage.IsUtf8())
        return EncodeUtf8(text, mark);
    return codepage::Encode(text, codePage.Name());
}

QString NormalizeLineBreaks(QString&& text)
{
    const qsizetype n = text.size();
    const qsizetype first = FindLoneBreak(reinterpret_cast<const char16_t*>(text.constData()), n);
    if (first == n)
        return std::move(text);

    // One unit more for each lone CR or LF.
    const auto* src = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype extra = 0;
    for (qsizetype i = FindBreak(src, first, n); i < n; i = FindBreak(src, i, n)) {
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
        const qsizetype b = FindLastBreak(s, first, r);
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

} // namespace vcl
