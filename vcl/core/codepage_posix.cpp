// The system code page through glibc's iconv, read so that it refuses neither a byte nor a
// character; a set iconv does not know raises EEncodingError.
#include "vcl/core/codepage.h"
#include "vcl/core/encoding.h"
#include "vcl/core/sysutils.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <optional>

namespace vcl {

namespace codepage {

namespace {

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
    explicit TLegacyState(const QByteArray& name) : cd(NativeUtf16, name.constData()), charset(name)
    {
    }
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

} // namespace

// The set the user's locale names, read without switching the process's own locale; UTF-8 when
// iconv does not know it.
QByteArray SystemName()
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

QString Decode(QByteArrayView body, const QByteArray& charset)
{
    TLegacyState state(charset);
    qsizetype taken = 0;
    return DecodeLegacy(state, body, true, &taken);
}

QByteArray Encode(QStringView text, const QByteArray& charset)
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

} // namespace codepage

struct TCodePageDecoder::TState : codepage::TLegacyState {
    using TLegacyState::TLegacyState;
};

TCodePageDecoder::TCodePageDecoder(const TCodePage& codePage)
    : state_(std::make_unique<TState>(codePage.Name()))
{
}

QString TCodePageDecoder::Decode(QByteArrayView bytes, bool last, qsizetype* taken)
{
    return codepage::DecodeLegacy(*state_, bytes, last, taken);
}

TCodePageDecoder::~TCodePageDecoder() = default;

} // namespace vcl
