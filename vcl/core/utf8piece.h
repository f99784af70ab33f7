// A self-contained piece of a UTF-8 body checked and its line breaks made CR LF at the byte
// level: CR and LF are ASCII, so the store's rule for breaks (text/store/linebreaks.h) applies to
// the bytes as it does to the units. A piece that is not valid UTF-8 goes the decoder's way, so
// that it gives, or raises, exactly what a decode of it does.
#pragma once

#include "text/store/textstore.h"

#include <QByteArray>
#include <QByteArrayView>

namespace vcl {

class TStreamDecoder;

struct TUtf8Scan {
    bool valid = true;  // well-formed UTF-8: no overlong form, surrogate, cut or stray byte
    qsizetype lone = 0; // CRs and LFs that are not halves of a CR LF pair
};

// Checks `bytes` as a whole text: a sequence cut by its end is malformed, a CR at its end lone.
TUtf8Scan ScanUtf8(QByteArrayView bytes) noexcept;

// `bytes` with each lone CR and lone LF made CR LF; `lone` is their count from ScanUtf8.
QByteArray NormalizeUtf8Breaks(QByteArrayView bytes, qsizetype lone);

// The store of well-formed UTF-8 built a slice at a time, each stored as it is checked, while
// its bytes are still in the cache. Slices cut where TStreamDecoder::SelfContained cuts hold
// whole sequences and end in no CR that an LF follows, so that their checks and lone breaks are
// those of the whole.
class TUtf8Slices {
public:
    // Stores `slice` after those before it; false, storing nothing, when it is not well-formed.
    bool Add(QByteArrayView slice);
    text::TextStore Take() noexcept;

private:
    text::TextStore store_;
};

// The store of a piece that decodes alone (TStreamDecoder::SelfContained), as the decoder's
// DecodeAlone gives it; raises what that raises. Safe on any thread while `decoder` is not used.
text::TextStore BuildUtf8Piece(QByteArrayView bytes, const TStreamDecoder& decoder);

} // namespace vcl
