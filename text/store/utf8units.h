// UTF-8 bytes counted and located in UTF-16 units, for the chunks that hold well-formed text as
// UTF-8. The bytes are valid UTF-8 of no surrogate: one unit per sequence, two for a sequence of
// four bytes (a surrogate pair), so that a position between a pair's halves lies inside one.
#pragma once

#include <QByteArrayView>
#include <QStringView>

namespace text::utf8 {

// The UTF-16 units that `bytes` decode to.
qsizetype unitCount(QByteArrayView bytes) noexcept;

// Where UTF-16 position `unit` (0 <= unit <= units of `bytes`) falls: the byte that starts its
// sequence, and whether it lies between the halves of that sequence's pair.
struct Spot {
    qsizetype byte = 0;
    bool insidePair = false;
};
Spot locate(QByteArrayView bytes, qsizetype unit) noexcept;

// Whether `bytes` are UTF-8 that a decoder takes without a fault: no surrogate, no overlong
// sequence, none cut off at the end.
bool isValid(QByteArrayView bytes);

// Bytes a save's UTF-8 encoder writes for `units` encoded on their own; a lone surrogate costs
// what the encoder puts in its place.
qsizetype encodedSize(QStringView units) noexcept;
qsizetype loneSurrogateSize() noexcept;

// UTF-8 of `units` at `out`, which has room for 3 bytes a unit, as the save's encoder writes
// them; the end. `wellFormed`, when given, tells whether no lone surrogate had to be replaced.
char* encode(QStringView units, char* out, bool* wellFormed = nullptr);
// UTF-16 of valid `bytes` at `out`, which has room for a unit a byte; the end.
char16_t* decode(QByteArrayView bytes, char16_t* out);

} // namespace text::utf8
