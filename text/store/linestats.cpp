#include "text/store/linestats.h"

#include "text/store/linebreaks.h"
#include "text/store/utf8units.h"

namespace text {

LineStats LineStats::of(QStringView units, qsizetype utf8Bytes)
{
    LineStats s;
    s.units = units.size();
    if (units.isEmpty())
        return s;
    s.utf8 = utf8Bytes >= 0 ? utf8Bytes : utf8::encodedSize(units);
    s.startsWithLf = units.front() == u'\n';
    s.endsWithCr = units.back() == u'\r';
    s.startsWithLow = units.front().isLowSurrogate();
    s.endsWithHigh = units.back().isHighSurrogate();
    qsizetype lineBegin = 0;
    forEachBreak(units, [&](qsizetype after) {
        const qsizetype line = after - 2 - lineBegin;
        if (s.breaks == 0)
            s.head = line;
        else
            s.inner = std::max(s.inner, line);
        ++s.breaks;
        lineBegin = after;
        return true;
    });
    if (s.breaks == 0)
        s.head = s.units;
    s.tail = s.units - lineBegin;
    return s;
}

LineStats LineStats::ofUtf8(QByteArrayView bytes)
{
    LineStats s;
    s.utf8 = bytes.size();
    if (bytes.isEmpty())
        return s;
    const auto unitsOf = [&](qsizetype from, qsizetype to) {
        return utf8::unitCount(bytes.sliced(from, to - from));
    };
    s.startsWithLf = bytes.front() == '\n';
    s.endsWithCr = bytes.back() == '\r';
    qsizetype lineBegin = 0; // in bytes
    forEachBreak(bytes, [&](qsizetype after) {
        const qsizetype line = unitsOf(lineBegin, after - 2);
        if (s.breaks == 0)
            s.head = line;
        else
            s.inner = std::max(s.inner, line);
        s.units += line + 2;
        ++s.breaks;
        lineBegin = after;
        return true;
    });
    s.tail = unitsOf(lineBegin, bytes.size());
    s.units += s.tail;
    if (s.breaks == 0)
        s.head = s.units;
    return s;
}

LineStats& LineStats::operator+=(const LineStats& next)
{
    if (next.units == 0)
        return *this;
    if (units == 0)
        return *this = next;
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
    utf8 += next.utf8;
    if (endsWithHigh && next.startsWithLow)
        utf8 += 4 - 2 * utf8::loneSurrogateSize();
    endsWithCr = next.endsWithCr;
    endsWithHigh = next.endsWithHigh;
    return *this;
}

} // namespace text
