// Bytes in as a file's content: detect, decode, normalise, encode, and check what must hold.
//  - UTF-16 files: the bytes after the mark come back identical, an odd last byte aside;
//    only a body of exactly one byte may fail.
//  - UTF-8 files: either the exact decoding failure, for bodies that are not well-formed, or a
//    byte-identical round trip.
//  - Files without a mark never fail, in any code page.
//  - Decoding and encoding in pieces give what they give in one piece.
#include "text/store/linebreaks.h"
#include "text/store/textstore.h"
#include "vcl/core/encoding.h"
#include "vcl/core/sysutils.h"
#include "vcl/core/textstream.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace vcl;

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

bool HasLoneBreak(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && (i + 1 == text.size() || text.at(i + 1) != u'\n'))
            return true;
        if (c == u'\n' && (i == 0 || text.at(i - 1) != u'\r'))
            return true;
    }
    return false;
}

void CheckNormalisation(const QString& text)
{
    QString own = text;
    own.detach(); // normalised in its own buffer
    const QString once = text::normalizeLineBreaks(std::move(own));
    Check(!HasLoneBreak(once), "normalised text holds a lone CR or LF");
    Check(text::normalizeLineBreaks(QString(once)) == once, "normalising twice changes the text");
    QString withoutBreaks = text;
    withoutBreaks.remove(u'\r').remove(u'\n');
    QString onceWithoutBreaks = once;
    onceWithoutBreaks.remove(u'\r').remove(u'\n');
    Check(withoutBreaks == onceWithoutBreaks, "normalising changed something besides line breaks");
}

// What UTF-8 encoding must give back when decoded: the text with unpaired surrogates replaced.
QString WithLoneSurrogatesReplaced(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

void FuzzMarkedFile(QByteArrayView bytes, const TPreambleMatch& mark, const TCodePage& anyPage)
{
    const QByteArrayView body = bytes.sliced(mark.Length);
    QString text;
    try {
        text = DecodeText(mark.Kind, body, anyPage);
    } catch (const EEncodingError& e) {
        Check(e.Message() == QString::fromUtf16(msg::NoMappingForUnicode),
              "wrong decoding failure message");
        if (mark.Kind == TEncodingKind::UTF8)
            Check(QString::fromUtf8(body).toUtf8() != body, "well-formed UTF-8 refused");
        else
            Check(body.size() == 1, "UTF-16 refused with more than one byte after the mark");
        return;
    }
    CheckNormalisation(text);
    const QByteArray saved = EncodeText(mark.Kind, text, anyPage, true);
    if (mark.Kind == TEncodingKind::UTF8) {
        Check(saved == bytes, "UTF-8 file does not round-trip");
    } else {
        const qsizetype even = bytes.size() - (body.size() % 2);
        Check(saved == bytes.first(even), "UTF-16 file does not round-trip");
    }
}

void FuzzUnmarkedFile(QByteArrayView bytes, const TCodePage& page)
{
    const QString text = DecodeText(TEncodingKind::SystemCodePage, bytes, page); // must not throw
    CheckNormalisation(text);
    const QByteArray saved = EncodeText(TEncodingKind::SystemCodePage, text, page, false);
    if (page.IsUtf8()) {
        if (QString::fromUtf8(bytes).toUtf8() == bytes)
            Check(saved == bytes, "well-formed UTF-8 without a mark does not round-trip");
        Check(QString::fromUtf8(saved) == text, "UTF-8 code page output decodes differently");
    } else if (page.Name() == "CP1251") {
        // A single-byte page gives back every byte, the one it leaves undefined among them.
        Check(saved == bytes, "CP1251 does not round-trip");
    }
}

// The bytes taken as arbitrary UTF-16 text, as typed: every encoding must take it.
void FuzzTypedText(QByteArrayView bytes, const TCodePage& page)
{
    const QString text =
        DecodeText(TEncodingKind::UTF16LE, bytes.first(bytes.size() & ~qsizetype(1)), page);
    const QByteArray utf8 = EncodeText(TEncodingKind::UTF8, text, page, true);
    Check(DecodeText(TEncodingKind::UTF8, utf8.sliced(3), page) == WithLoneSurrogatesReplaced(text),
          "UTF-8 output is not well-formed or lost characters");
    EncodeText(TEncodingKind::SystemCodePage, text, page, true); // must not throw
    // The store's UTF-8 as it holds it is the encoder's, byte for byte, across chunk seams too
    // (three copies of a long input pass one).
    text::TextStore store;
    for (int i = 0; i < 3; ++i)
        store.append(text);
    const QByteArray thrice = EncodeText(TEncodingKind::UTF8, text.repeated(3), page, false);
    QByteArray held;
    store.readUtf8(0, store.size(), [&](QByteArrayView piece) {
        held += piece;
        return true;
    });
    Check(held == thrice, "the store's UTF-8 differs from the encoder's");
    Check(store.utf8Size() == thrice.size(), "the store's UTF-8 size differs from the encoder's");
}

// Pieces as small as eight bytes, cut where the input's first byte says, so that every
// sequence, pair and CR LF is cut somewhere; bytes a piece leaves come again before the next.
void FuzzPieces(QByteArrayView bytes, const TCodePage& page)
{
    const qsizetype pieceSize = bytes.isEmpty() ? 1 : static_cast<unsigned char>(bytes[0]) % 8 + 1;
    const TPreambleMatch mark = DetectPreamble(bytes);
    const QByteArrayView body = bytes.sliced(mark.Length);
    std::optional<QString> whole;
    try {
        whole = text::normalizeLineBreaks(DecodeText(mark.Kind, body, page));
    } catch (const EEncodingError&) {
    }
    text::TextStore store;
    bool failed = false;
    try {
        TStreamDecoder decoder(mark.Kind, page);
        QByteArray pending;
        for (qsizetype at = 0;;) {
            const qsizetype n = std::min(pieceSize, body.size() - at);
            pending += body.sliced(at, n);
            at += n;
            const bool last = at == body.size();
            const qsizetype taken = decoder.Decode(pending, last, store);
            if (last)
                break;
            pending.remove(0, taken);
        }
    } catch (const EEncodingError&) {
        failed = true;
    }
    Check(failed == !whole.has_value(), "decoding in pieces fails where the whole does not");
    if (!whole)
        return;
    Check(store.equals(*whole), "decoding in pieces gives another text");
    // A stateful set returns to its initial state at the end of each piece.
    if (page.Name() == "ISO-2022-JP")
        return;
    QByteArray pieces;
    TStreamEncoder encoder(mark.Kind, page, true, pieceSize,
                           [&](QByteArrayView piece) { pieces += piece; });
    store.read(0, store.size(), [&](QStringView piece) {
        encoder.Add(piece);
        return true;
    });
    encoder.Finish();
    Check(pieces == EncodeText(mark.Kind, *whole, page, true),
          "encoding in pieces gives other bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TCodePage pages[] = {TCodePage("UTF-8"), TCodePage("CP1251"), TCodePage("GB18030"),
                                      TCodePage("ISO-2022-JP")};
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The code page standing for the system's: picked by the input, so that each run converts
    // through one set only.
    const TCodePage& page = pages[size == 0 ? 0 : data[size - 1] % std::size(pages)];
    const TPreambleMatch mark = DetectPreamble(bytes);
    if (mark.Kind == TEncodingKind::SystemCodePage)
        FuzzUnmarkedFile(bytes, page);
    else
        FuzzMarkedFile(bytes, mark, page);
    FuzzTypedText(bytes, page);
    FuzzPieces(bytes, page);
    return 0;
}
