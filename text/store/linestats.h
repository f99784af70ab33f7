// What the chunk tree keeps per node about the units below it: enough to count the line breaks,
// find the longest line of two neighbours joined and tell the text's size in UTF-8, without
// looking at their units again.
#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <algorithm>

namespace text {

struct LineStats {
    qsizetype units = 0;
    qsizetype breaks = 0; // CR LF pairs wholly inside
    qsizetype head = 0;   // units before the first break; all units when there is none
    qsizetype tail = 0;   // units after the last break; all units when there is none
    qsizetype inner = 0;  // longest line lying between two breaks
    qsizetype utf8 = 0;   // bytes a save's UTF-8 encoder writes for the units
    bool startsWithLf = false;
    bool endsWithCr = false;
    bool startsWithLow = false; // a low surrogate whose high half lies before
    bool endsWithHigh = false;  // a high surrogate whose low half lies after

    // `utf8Bytes` when the caller knows them, else -1 to count them.
    static LineStats of(QStringView units, qsizetype utf8Bytes = -1);
    // The same for the units that valid UTF-8 `bytes` of no surrogate decode to.
    static LineStats ofUtf8(QByteArrayView bytes);

    // Appends `next`: a CR ending this and an LF starting `next` become one more break, and a
    // pair's halves on either side one sequence of four bytes.
    LineStats& operator+=(const LineStats& next);

    qsizetype longestLine() const { return std::max({head, tail, inner}); }
};

} // namespace text
