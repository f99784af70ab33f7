/*
 * Counts the CR LF breaks in a run of UTF-16 units and the lengths of the lines they cut it into,
 * so that the stats of neighbouring runs can be added in text order without reading the text
 * again. The line before the first break is head, the one after the last is tail, and inner is the
 * longest between; without a break, head and tail are both the whole run.
 */
#include "text/linestats.h"

namespace text {

LineStats LineStats::of(QStringView units)
{
    LineStats s;
    s.units = units.size();
    if (units.isEmpty())
        return s;
    s.startsWithLf = units.front() == u'\n';
    s.endsWithCr = units.back() == u'\r';
    qsizetype lineBegin = 0;
    for (qsizetype cr = units.indexOf(u'\r'); cr >= 0 && cr + 1 < units.size();
         cr = units.indexOf(u'\r', cr + 1)) {
        if (units[cr + 1] != u'\n')
            continue;
        const qsizetype line = cr - lineBegin;
        if (s.breaks == 0)
            s.head = line;
        else
            s.inner = std::max(s.inner, line);
        ++s.breaks;
        lineBegin = cr + 2;
    }
    if (s.breaks == 0)
        s.head = s.units;
    s.tail = s.units - lineBegin;
    return s;
}

LineStats& LineStats::operator+=(const LineStats& next)
{
    // An empty run must not overwrite endsWithCr, or a CR LF split around it would go uncounted.
    if (next.units == 0)
        return *this;
    if (units == 0)
        return *this = next;
    // When a run of two letters and a CR meets an LF and two letters, tail 3 and head 3 each lose
    // one, leaving two lines of 2 and one more break.
    const bool join = endsWithCr && next.startsWithLf;
    if (join) {
        // The CR and the LF leave the two lines they end and start.
        const qsizetype before = tail - 1;
        const qsizetype after = next.head - 1;
        if (breaks > 0)
            inner = std::max(inner, before);
        else
            head = before;
        if (next.breaks > 0) {
            inner = std::max(inner, after);
            tail = next.tail;
        } else {
            tail = after;
        }
    } else {
        const qsizetype middle = tail + next.head;
        if (breaks == 0)
            head = middle;
        else if (next.breaks > 0)
            inner = std::max(inner, middle);
        tail = next.breaks == 0 ? middle : next.tail;
    }
    inner = std::max(inner, next.inner);
    breaks += next.breaks + (join ? 1 : 0);
    units += next.units;
    endsWithCr = next.endsWithCr;
    return *this;
}

} // namespace text
