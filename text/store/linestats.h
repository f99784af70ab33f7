// What the chunk tree keeps per node about the units below it: enough to count the line breaks
// and find the longest line of two neighbours joined, without looking at their units again.
#pragma once

#include <QStringView>
#include <algorithm>

namespace text {

struct LineStats {
    qsizetype units = 0;
    qsizetype breaks = 0; // CR LF pairs wholly inside
    qsizetype head = 0;   // units before the first break; all units when there is none
    qsizetype tail = 0;   // units after the last break; all units when there is none
    qsizetype inner = 0;  // longest line lying between two breaks
    bool startsWithLf = false;
    bool endsWithCr = false;

    static LineStats of(QStringView units);

    // Appends `next`: a CR ending this and an LF starting `next` become one more break.
    LineStats& operator+=(const LineStats& next);

    qsizetype longestLine() const { return std::max({head, tail, inner}); }
};

} // namespace text
