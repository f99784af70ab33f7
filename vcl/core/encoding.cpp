#include "encoding.h"

#include "sysutils.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtAlgorithms>
#include <QtEndian>
#include <cstring>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <limits>
#include <new>
#include <windows.h>
#else
#include <algorithm>
#include <bitset>
#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#endif

// MSVC names no __SSE2__, though every x64 target has it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SCRIVLET_SSE2 1
#include <emmintrin.h>
#endif

namespace vcl {

namespace {

constexpr char Utf8Mark[] = "\xEF\xBB\xBF";
constexpr char Utf16LEMark[] = "\xFF\xFE";
constexpr char Utf16BEMark[] = "\xFE\xFF";

[[noreturn]] void ThrowNoMapping()
{
    throw EEncodingError(QString::fromUtf16(msg::NoMappingForUnicode));
}

bool NamesUtf8Rules(QByteArray name)
{
    name = name.toUpper();
    name.removeIf([](char c) { return c == '-' || c == '_' || c == '.'; });
    // The C locale reports ASCII; UTF-8 extends it, and reading it as UTF-8 loses nothing.
    return name == "UTF8" || name == "ANSIX341968" || name == "ASCII" || name == "USASCII";
}

// The system code page's own conversions: Win32's on Windows, glibc's iconv elsewhere. Neither
// refuses a byte or a character; a set it does not know raises EEncodingError.
#if defined(Q_OS_WIN)

// The ANSI code page the system reports for the process, named as TCodePage takes it.
QByteArray SystemCodePageName()
{
    const UINT page = GetACP();
    if (page == CP_UTF8)
        return "UTF-8";
    return "CP" + QByteArray::number(page);
}

// "CP1251" and the like name a Windows code page by its number.
UINT PageNumber(const QByteArray& charset)
{
    bool ok = false;
    const QByteArray name = charset.toUpper();
    const uint page = name.startsWith("CP") ? name.sliced(2).toUInt(&ok) : 0;
    if (!ok || !IsValidCodePage(page))
        ThrowNoMapping();
    return page;
}

// The conversion calls count in int; no text area takes a text that long.
int CheckedLength(qsizetype size)
{
    if (size > std::numeric_limits<int>::max())
        throw std::bad_alloc();
    return static_cast<int>(size);
}

QString DecodeLegacy(QByteArrayView body, const QByteArray& charset)
{
    const UINT page = PageNumber(charset);
    const int size = CheckedLength(body.size());
    if (size == 0)
        return QString();
    // No flags: a byte the page cannot map becomes a stand-in character, never a failure.
    const int units = MultiByteToWideChar(page, 0, body.data(), size, nullptr, 0);
    if (units <= 0)
        ThrowNoMapping();
    QString text(units, Qt::Uninitialized);
    MultiByteToWideChar(page, 0, body.data(), size, reinterpret_cast<wchar_t*>(text.data()), units);
    return text;
}

// Bytes of `bytes` that end with a whole character of a double-byte page.
qsizetype WholeCharacters(UINT page, QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype step = IsDBCSLeadByteEx(page, static_cast<BYTE>(bytes[i])) ? 2 : 1;
        if (i + step > bytes.size())
            break;
        i += step;
    }
    return i;
}

QByteArray EncodeLegacy(QStringView text, const QByteArray& charset)
{
    const UINT page = PageNumber(charset);
    const int size = CheckedLength(text.size());
    if (size == 0)
        return QByteArray();
    const auto* units = reinterpret_cast<const wchar_t*>(text.utf16());
    // No flags, so best fit is on: the nearest equivalent the system defines, else "?". A page
    // that takes no default character of ours gets its own.
    const char* fallback = "?";
    int length = WideCharToMultiByte(page, 0, units, size, nullptr, 0, fallback, nullptr);
    if (length <= 0 && GetLastError() == ERROR_INVALID_PARAMETER) {
        fallback = nullptr;
        length = WideCharToMultiByte(page, 0, units, size, nullptr, 0, fallback, nullptr);
    }
    if (length <= 0)
        ThrowNoMapping();
    QByteArray bytes(length, Qt::Uninitialized);
    WideCharToMultiByte(page, 0, units, size, bytes.data(), length, fallback, nullptr);
    return bytes;
}

#else

// iconv's name for UTF-16 in the order QString keeps its code units.
constexpr const char* NativeUtf16 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            ThrowNoMapping();
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // One step of iconv(3); false with errno set when it stopped early.
    bool Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) noexcept
    {
        char* src = const_cast<char*>(in); // iconv does not write through it
        const std::size_t r = iconv(cd_, &src, &inLeft, &out, &outLeft);
        in = src;
        return r != static_cast<std::size_t>(-1);
    }
    // Writes what returns a stateful set to its initial shift state.
    bool Finish(char*& out, std::size_t& outLeft) noexcept
    {
        return iconv(cd_, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    }

private:
    iconv_t cd_;
};

// The set the user's locale names, read without switching the process's own locale; UTF-8 when
// iconv does not know it.
QByteArray SystemCodePageName()
{
    QByteArray name;
    if (locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        name = nl_langinfo_l(CODESET, user);
        freelocale(user);
    } else {
        name = nl_langinfo(CODESET);
    }
    const iconv_t probe = iconv_open(NativeUtf16, name.constData());
    if (name.isEmpty() || probe == reinterpret_cast<iconv_t>(-1))
        name = "UTF-8";
    else
        iconv_close(probe);
    return name;
}

// A byte a single-byte set leaves undefined stands for the C1 control of its value (U+0080 to
// U+009F), or above those for a private-use character (U+F7A0 to U+F7FF) that no such set
// defines; saving writes the byte back, so a file without a mark survives being opened and
// saved.
using TByteSet = std::bitset<256>;

char16_t StandInFor(unsigned char byte) noexcept
{
    return byte <= 0x9F ? char16_t{byte} : char16_t(0xF700 + byte);
}

// The byte `c` stands in for, or -1.
int ByteOfStandIn(QChar c) noexcept
{
    const char16_t u = c.unicode();
    if (u >= 0x80 && u <= 0x9F)
        return u;
    if (u >= 0xF7A0 && u <= 0xF7FF)
        return u - 0xF700;
    return -1;
}

// The bytes from 0x80 up that `charset` leaves undefined; none when it is no single-byte set
// (a byte that starts a longer sequence or a shift), whose decoder's own rules stand.
TByteSet UndefinedBytes(const QByteArray& charset)
{
    Iconv cd(NativeUtf16, charset.constData());
    TByteSet undefined;
    for (int value = 0; value <= 0xFF; ++value) {
        const char byte = static_cast<char>(value);
        const char* in = &byte;
        std::size_t inLeft = 1;
        char16_t units[4];
        char* out = reinterpret_cast<char*>(units);
        std::size_t outLeft = sizeof units;
        // A set that composes (CP1255, CP1258) gives a letter only once it is flushed.
        const bool converted = cd.Convert(in, inLeft, out, outLeft) && cd.Finish(out, outLeft);
        const bool produced = outLeft < sizeof units;
        if (converted ? !produced : errno != EILSEQ)
            return TByteSet();
        if (!converted && value >= 0x80)
            undefined.set(static_cast<std::size_t>(value));
        cd.Finish(out, outLeft);
    }
    return undefined;
}

// What a decoder keeps from one piece to the next: iconv's shift state and the bytes the set
// leaves undefined, looked up at the first byte that fails.
struct TLegacyState {
    explicit TLegacyState(const QByteArray& name) : cd(NativeUtf16, name.constData()), charset(name) {}
    Iconv cd;
    QByteArray charset;
    std::optional<TByteSet> undefined;
};

// Decodes through the state's converter; unless `last`, a sequence cut off by the end of `body`
// is left unread, and so is a letter a composing set still holds back. `*taken` is the count of
// bytes read.
QString DecodeLegacy(TLegacyState& state, QByteArrayView body, bool last, qsizetype* taken)
{
    Iconv& cd = state.cd;
    // Almost every set gives at most one code unit per byte; grow when one does not.
    QString text(body.size() + 16, Qt::Uninitialized);
    const char* in = body.data();
    std::size_t inLeft = static_cast<std::size_t>(body.size());
    qsizetype used = 0;
    // A set that composes (CP1255, CP1258) holds a letter back until it knows whether marks
    // follow; flushing gives it out.
    const auto flush = [&] {
        if (text.size() - used < 4)
            text.resize(text.size() + 16);
        char* out = reinterpret_cast<char*>(text.data() + used);
        std::size_t outLeft = static_cast<std::size_t>(text.size() - used) * 2;
        cd.Finish(out, outLeft);
        used = (out - reinterpret_cast<char*>(text.data())) / 2;
    };
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(text.data() + used);
        std::size_t outLeft = static_cast<std::size_t>(text.size() - used) * 2;
        const bool done = cd.Convert(in, inLeft, out, outLeft);
        used = (out - reinterpret_cast<char*>(text.data())) / 2;
        if (done)
            break;
        if (errno == E2BIG) {
            text.resize(text.size() + text.size() / 2 + 16);
            continue;
        }
        if (errno == EINVAL && !last)
            break; // the next piece completes the sequence
        // A byte the set cannot map, or a sequence cut off by the end: never refuse. What the
        // set holds back comes before it.
        flush();
        if (!state.undefined)
            state.undefined = UndefinedBytes(state.charset);
        const auto byte = static_cast<unsigned char>(*in);
        text[used++] =
            state.undefined->test(byte) ? QChar(StandInFor(byte)) : QChar::ReplacementCharacter;
        ++in;
        --inLeft;
    }
    if (last)
        flush();
    text.resize(used);
    *taken = body.size() - static_cast<qsizetype>(inLeft);
    return text;
}

QString DecodeLegacy(QByteArrayView body, const QByteArray& charset)
{
    TLegacyState state(charset);
    qsizetype taken = 0;
    return DecodeLegacy(state, body, true, &taken);
}

// Appends `text` converted by `cd` to `bytes`, which holds `used` bytes so far; returns the new
// count. `bytes` may grow beyond it.
qsizetype EncodeRun(Iconv& cd, QStringView text, QByteArray& bytes, qsizetype used)
{
    const char* in = reinterpret_cast<const char*>(text.utf16());
    std::size_t inLeft = static_cast<std::size_t>(text.size()) * 2;
    while (inLeft > 0) {
        char* out = bytes.data() + used;
        std::size_t outLeft = static_cast<std::size_t>(bytes.size() - used);
        const bool done = cd.Convert(in, inLeft, out, outLeft);
        used = out - bytes.data();
        if (done)
            break;
        if (errno == E2BIG) {
            bytes.resize(bytes.size() + bytes.size() / 2 + 16);
            continue;
        }
        // No equivalent (EILSEQ), or an unpaired high surrogate at the end (EINVAL).
        if (used == bytes.size())
            bytes.resize(bytes.size() + 16);
        bytes[used++] = '?';
        const auto* unit = reinterpret_cast<const char16_t*>(in);
        const bool pair =
            inLeft >= 4 && QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1]);
        const std::size_t skip = pair ? 4 : 2;
        in += skip;
        inLeft -= skip;
    }
    for (;;) {
        char* out = bytes.data() + used;
        std::size_t outLeft = static_cast<std::size_t>(bytes.size() - used);
        const bool done = cd.Finish(out, outLeft);
        used = out - bytes.data();
        if (done || errno != E2BIG)
            break;
        bytes.resize(bytes.size() + 16);
    }
    return used;
}

QByteArray EncodeLegacy(QStringView text, const QByteArray& charset)
{
    // //TRANSLIT gives glibc's nearest equivalents; what has none becomes "?".
    Iconv cd(QByteArray(charset + "//TRANSLIT").constData(), NativeUtf16);
    QByteArray bytes(text.size() + 16, Qt::Uninitialized);
    const bool standIns =
        std::any_of(text.begin(), text.end(), [](QChar c) { return ByteOfStandIn(c) >= 0; });
    const TByteSet undefined = standIns ? UndefinedBytes(charset) : TByteSet();
    qsizetype used = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; undefined.any() && i < text.size(); ++i) {
        const int byte = ByteOfStandIn(text[i]);
        if (byte < 0 || !undefined.test(static_cast<std::size_t>(byte)))
            continue;
        used = EncodeRun(cd, text.sliced(start, i - start), bytes, used);
        if (used == bytes.size())
            bytes.resize(bytes.size() + 16);
        bytes[used++] = static_cast<char>(byte);
        start = i + 1;
    }
    used = EncodeRun(cd, text.sliced(start), bytes, used);
    bytes.truncate(used);
    return bytes;
}

#endif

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
    static const TCodePage codePage(SystemCodePageName());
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
    return DecodeLegacy(body, codePage.Name());
}

#if defined(Q_OS_WIN)

struct TCodePageDecoder::TState {
    QByteArray charset;
};

TCodePageDecoder::TCodePageDecoder(const TCodePage& codePage)
    : state_(std::make_unique<TState>(TState{codePage.Name()}))
{
}

QString TCodePageDecoder::Decode(QByteArrayView bytes, bool last, qsizetype* taken)
{
    *taken = last ? bytes.size() : WholeCharacters(PageNumber(state_->charset), bytes);
    return DecodeLegacy(bytes.first(*taken), state_->charset);
}

#else

struct TCodePageDecoder::TState : TLegacyState {
    using TLegacyState::TLegacyState;
};

TCodePageDecoder::TCodePageDecoder(const TCodePage& codePage)
    : state_(std::make_unique<TState>(codePage.Name()))
{
}

QString TCodePageDecoder::Decode(QByteArrayView bytes, bool last, qsizetype* taken)
{
    return DecodeLegacy(*state_, bytes, last, taken);
}

#endif

TCodePageDecoder::~TCodePageDecoder() = default;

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
    return EncodeLegacy(text, codePage.Name());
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
