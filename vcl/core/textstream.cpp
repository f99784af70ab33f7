/*
 * Converts file bytes to text and back in pieces, holding back what a cut leaves unfinished.
 * Decoding goes either in order, with Decode carrying the line-break state in breaks_ from piece
 * to piece, or apart, with SelfContained choosing each cut and DecodeAlone using a fresh decoder.
 * The encoder gathers units in buffer_ and passes their bytes to its sink; Finish has to come
 * last, or units still held are never written.
 */
#include "vcl/core/textstream.h"

#include "text/store/textstore.h"

#include <algorithm>

namespace vcl {

namespace {

// Bytes at the end of `bytes` that begin a UTF-8 sequence without finishing it.
qsizetype CutUtf8Tail(QByteArrayView bytes)
{
    // Three bytes back are enough, as the longest unfinished sequence is three bytes of four. With
    // E2 82 at the end, 82 is passed over and E2 asks for 3 bytes where 2 are there, so 2 are cut;
    // with E2 82 AC nothing is.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        if (byte < 0xC0)
            return 0;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

// The code page is kept by reference and has to outlive the decoder.
TStreamDecoder::TStreamDecoder(TEncodingKind kind, const TCodePage& codePage)
    : kind_(kind), codePage_(codePage)
{
    if (!IsUtf16(kind) && !vcl::IsUtf8(kind, codePage))
        legacy_.emplace(codePage);
}

qsizetype TStreamDecoder::Decode(QByteArrayView bytes, bool last, text::TextStore& text)
{
    QString decoded;
    const qsizetype taken = Take(bytes, last, &decoded);
    // Added after Take, which reads a total of zero as the start of the body.
    taken_ += taken;
    Append(std::move(decoded), last, text);
    return taken;
}

bool TStreamDecoder::DecodesApart() const noexcept
{
    return !legacy_;
}

bool TStreamDecoder::IsUtf8() const noexcept
{
    return vcl::IsUtf8(kind_, codePage_);
}

qsizetype TStreamDecoder::SelfContained(QByteArrayView bytes) const
{
    if (IsUtf8()) {
        const qsizetype n = bytes.size() - CutUtf8Tail(bytes);
        return n > 0 && bytes[n - 1] == '\r' ? n - 1 : n;
    }
    // UTF-16: whole units, not ending in the first half of a pair or in a CR.
    const bool big = kind_ == TEncodingKind::UTF16BE;
    const auto unitBefore = [&](qsizetype end) {
        const auto hi = static_cast<unsigned char>(bytes[end - (big ? 2 : 1)]);
        const auto lo = static_cast<unsigned char>(bytes[end - (big ? 1 : 2)]);
        return char16_t(hi << 8 | lo);
    };
    qsizetype n = bytes.size() & ~qsizetype(1);
    if (n > 0 && QChar::isHighSurrogate(unitBefore(n)))
        n -= 2;
    // Tested after the surrogate, whose removal can bring a CR to the end.
    if (n > 0 && unitBefore(n) == u'\r')
        n -= 2;
    return n;
}

QString TStreamDecoder::DecodeAlone(QByteArrayView bytes) const
{
    // The fresh decoder below would take a lone byte for a whole body and refuse it.
    if (!legacy_ && !IsUtf8() && bytes.size() == 1)
        return {};
    TStreamDecoder alone(kind_, codePage_);
    QString decoded;
    alone.Take(bytes, true, &decoded);
    return alone.breaks_.take(std::move(decoded), true);
}

qsizetype TStreamDecoder::Take(QByteArrayView bytes, bool last, QString* decoded)
{
    if (legacy_) {
        qsizetype taken = 0;
        *decoded = legacy_->Decode(bytes, last, &taken);
        return taken;
    }
    if (vcl::IsUtf8(kind_, codePage_)) {
        // In the last piece nothing more can complete a cut sequence, so DecodeText gets it too
        // and decides.
        const qsizetype taken = last ? bytes.size() : bytes.size() - CutUtf8Tail(bytes);
        *decoded = DecodeText(kind_, bytes.first(taken), codePage_);
        return taken;
    }
    // UTF-16: a body of one byte is refused, the odd last byte of a longer one ignored.
    if (last && taken_ == 0 && bytes.size() == 1)
        DecodeText(kind_, bytes, codePage_); // raises
    const qsizetype even = bytes.size() & ~qsizetype(1);
    *decoded = DecodeText(kind_, bytes.first(even), codePage_);
    return last ? bytes.size() : even;
}

void TStreamDecoder::Append(QString&& decoded, bool last, text::TextStore& text)
{
    text.append(breaks_.take(std::move(decoded), last));
}

// A piece has at least two units: a buffer of one that held a high surrogate could not be flushed,
// and Add would loop without taking more.
TStreamEncoder::TStreamEncoder(TEncodingKind kind, const TCodePage& codePage, bool withPreamble,
                               qsizetype pieceUnits, TSink sink)
    : kind_(kind), codePage_(codePage), preamble_(withPreamble),
      pieceUnits_(std::max<qsizetype>(2, pieceUnits)), sink_(std::move(sink))
{
}

void TStreamEncoder::Add(QStringView text)
{
    while (!text.isEmpty()) {
        const qsizetype take = std::min(text.size(), pieceUnits_ - buffer_.size());
        buffer_ += text.first(take);
        text = text.sliced(take);
        if (buffer_.size() >= pieceUnits_)
            Flush(false);
    }
}

void TStreamEncoder::Finish()
{
    Flush(true);
}

// A high surrogate at the end waits for its partner, so that no pair is encoded in halves.
void TStreamEncoder::Flush(bool last)
{
    qsizetype cut = buffer_.size();
    if (!last && cut > 0 && buffer_.back().isHighSurrogate())
        --cut;
    // With no units to encode, only the end of an empty text goes on, to write its mark.
    if (cut == 0 && !(last && preamble_))
        return;
    const QByteArray bytes =
        EncodeText(kind_, QStringView(buffer_).first(cut), codePage_, preamble_);
    preamble_ = false;
    buffer_.remove(0, cut);
    // The bytes die with this call, so a sink that needs them longer has to copy them.
    sink_(bytes);
}

} // namespace vcl
