/*
 * Turns file bytes into text and text into file bytes. DetectPreamble finds the kind and the
 * length of the mark, and DecodeText takes the bytes after that mark; EncodeText goes the other
 * way and can put the mark in front. Both switch on the kind: UTF-8 and UTF-16 are converted here
 * with Qt, while None and SystemCodePage use the UTF-8 routines if the code page follows UTF-8
 * rules and the platform's codepage functions if not. The only state kept between calls is the
 * system code page.
 */
#include "vcl/core/encoding.h"

#include "vcl/core/codepage.h"
#include "vcl/core/sysutils.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <cstring>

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

// Case and separators are dropped before comparing, so "utf-8" and "UTF_8" both become UTF8, and
// "ANSI_X3.4-1968" becomes ANSIX341968.
bool NamesUtf8Rules(QByteArray name)
{
    name = name.toUpper();
    name.removeIf([](char c) { return c == '-' || c == '_' || c == '.'; });
    // The C locale reports ASCII; UTF-8 extends it, and reading it as UTF-8 loses nothing.
    return name == "UTF8" || name == "ANSIX341968" || name == "ASCII" || name == "USASCII";
}

QString DecodeUtf16(QByteArrayView body, bool bigEndian)
{
    // Rounds down: 5 bytes give 2 units and the fifth is ignored, while a single byte gives 0
    // units and raises below.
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
    // The conversion runs when the result is turned into a QString, so the error flag can be read
    // only after that. Without `strict`, malformed bytes stay in the text as U+FFFD.
    if (strict && decoder.hasError())
        ThrowNoMapping();
    return text;
}

void CopyMark(QByteArray& bytes, QByteArrayView mark) noexcept
{
    // An empty view may hold a null pointer, which memcpy must not be given even for a length of
    // zero.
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
    // requiredSpace is an upper bound, so the buffer is cut back afterwards to the end the encoder
    // returns.
    QByteArray bytes(mark.size() + encoder.requiredSpace(text.size()), Qt::Uninitialized);
    CopyMark(bytes, mark);
    char* end = encoder.appendToBuffer(bytes.data() + mark.size(), text);
    bytes.truncate(end - bytes.data());
    return bytes;
}

} // namespace

// name_ is declared before utf8_ and so is initialised first; the test must read name_, as
// `charset` has been moved from by then.
TCodePage::TCodePage(QByteArray charset) : name_(std::move(charset)), utf8_(NamesUtf8Rules(name_))
{
}

const TCodePage& TCodePage::System()
{
    // Built on the first call, so a locale changed later is not noticed.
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

bool IsUtf16(TEncodingKind kind) noexcept
{
    return kind == TEncodingKind::UTF16LE || kind == TEncodingKind::UTF16BE;
}

bool IsUtf8(TEncodingKind kind, const TCodePage& codePage) noexcept
{
    // UTF-16 is ruled out before the code page is asked, since the page matters only for None and
    // SystemCodePage.
    return kind == TEncodingKind::UTF8 || (!IsUtf16(kind) && codePage.IsUtf8());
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
    // Text saved with this mark is detected as UTF8 when loaded again, and is then decoded
    // strictly.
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
    // Lenient, unlike the UTF8 kind: a lone byte C3 becomes U+FFFD here but raises there.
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
    // No mark is lost here, because Preamble is empty for a page without UTF-8 rules.
    return codepage::Encode(text, codePage.Name());
}

} // namespace vcl
