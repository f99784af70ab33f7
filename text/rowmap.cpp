/*
 * Maps lines to visual rows and back while storing only the lines that take more than one row. A
 * line's first row is its index plus the extra rows of the lines above it, so both lookups walk
 * the map in line order from the top. extraTotal_ has to follow each change of the map, since
 * totalRows() relies on it.
 */
#include "rowmap.h"

#include <algorithm>
#include <vector>

namespace text {

void RowMap::reset(qsizetype lineCount)
{
    extra_.clear();
    lines_ = lineCount;
    extraTotal_ = 0;
}

void RowMap::setRows(qsizetype line, qsizetype rows)
{
    const qsizetype extra = std::max<qsizetype>(rows, 1) - 1;
    auto it = extra_.find(line);
    if (it != extra_.end()) {
        extraTotal_ -= it->second;
        if (extra == 0)
            extra_.erase(it);
        else
            it->second = extra;
    } else if (extra != 0) {
        extra_.emplace(line, extra);
    }
    extraTotal_ += extra;
}

qsizetype RowMap::rows(qsizetype line) const
{
    const auto it = extra_.find(line);
    return it == extra_.end() ? 1 : 1 + it->second;
}

qsizetype RowMap::rowOfLine(qsizetype line) const
{
    qsizetype row = line;
    for (auto it = extra_.begin(); it != extra_.end() && it->first < line; ++it)
        row += it->second;
    return row;
}

std::pair<qsizetype, qsizetype> RowMap::lineOfRow(qsizetype row) const
{
    // Rows outside the text go to its nearest end; the clamp needs at least one row in total.
    row = std::clamp<qsizetype>(row, 0, totalRows() - 1);
    qsizetype before = 0; // extra rows of the lines above the one looked at
    for (const auto& [line, extra] : extra_) {
        const qsizetype first = line + before;
        if (row < first)
            break;
        if (row <= first + extra)
            return {line, row - first};
        before += extra;
    }
    return {row - before, 0};
}

void RowMap::linesReplaced(qsizetype first, qsizetype removed, qsizetype inserted)
{
    lines_ += inserted - removed;
    auto it = extra_.lower_bound(first);
    while (it != extra_.end() && it->first < first + removed) {
        extraTotal_ -= it->second;
        it = extra_.erase(it);
    }
    if (inserted == removed)
        return;
    // Re-key the lines below; only lines of several rows are held, so this stays small.
    std::vector<std::pair<qsizetype, qsizetype>> moved(it, extra_.end());
    // The old keys go first: a shifted key that met one not yet moved would not be put in.
    extra_.erase(it, extra_.end());
    for (const auto& [line, extra] : moved)
        extra_.emplace_hint(extra_.end(), line + inserted - removed, extra);
}

} // namespace text
