// The system code page's own conversions, for the encodings: one back-end per platform, which
// the build picks. Neither refuses a byte or a character; a set it does not know raises
// EEncodingError. TCodePageDecoder is defined beside them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vcl::codepage {

// The set of the user's locale (on Windows the process's ANSI code page), read once by
// TCodePage::System and named as TCodePage takes it.
QByteArray SystemName();

// `body` decoded from `charset`, as DecodeText describes for a code page.
QString Decode(QByteArrayView body, const QByteArray& charset);

// `text` encoded in `charset`, as EncodeText describes for a legacy code page.
QByteArray Encode(QStringView text, const QByteArray& charset);

// Raises EEncodingError with the message of a character or a set that cannot be mapped.
[[noreturn]] void ThrowNoMapping();

} // namespace vcl::codepage
