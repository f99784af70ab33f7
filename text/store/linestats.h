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

// Finds the CR LF pairs inside `units` in order, handing each the position after its LF; stops
// early when `sink` returns false.
template <typename Sink> void forEachBreak(QStringView units, Sink&& sink)
{
    for (qsizetype cr = units.indexOf(u'\r'); cr >= 0 && cr + 1 < units.size();
         cr = units.indexOf(u'\r', cr + 1)) {
        if (units[cr + 1] == u'\n' && !sink(cr + 2))
            return;
    }
}

} // namespace text
