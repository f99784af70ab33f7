// The system code page through Win32's conversions, which refuse neither a byte nor a
// character; a page the system does not have raises EEncodingError.
#include "vcl/core/codepage.h"
#include "vcl/core/encoding.h"
#include "vcl/core/sysutils.h"

#include <limits>
#include <new>
#include <windows.h>

namespace vcl {

namespace codepage {

namespace {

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

} // namespace

// The ANSI code page the system reports for the process, named as TCodePage takes it.
QByteArray SystemName()
{
    const UINT page = GetACP();
    if (page == CP_UTF8)
        return "UTF-8";
    return "CP" + QByteArray::number(page);
}

QString Decode(QByteArrayView body, const QByteArray& charset)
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

QByteArray Encode(QStringView text, const QByteArray& charset)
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

} // namespace codepage

struct TCodePageDecoder::TState {
    QByteArray charset;
};

TCodePageDecoder::TCodePageDecoder(const TCodePage& codePage)
    : state_(std::make_unique<TState>(TState{codePage.Name()}))
{
}

QString TCodePageDecoder::Decode(QByteArrayView bytes, bool last, qsizetype* taken)
{
    *taken = last ? bytes.size()
                  : codepage::WholeCharacters(codepage::PageNumber(state_->charset), bytes);
    return codepage::Decode(bytes.first(*taken), state_->charset);
}

TCodePageDecoder::~TCodePageDecoder() = default;

} // namespace vcl
