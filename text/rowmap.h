// Visual rows per line: every line counts one row unless told otherwise, so that a text whose
// lines were never laid out needs no work to be scrolled through.
#pragma once

#include <QtGlobal>
#include <map>
#include <utility>

namespace text {

// A visual row: the line, the piece of it, the row within that piece's layout.
struct RowRef {
    qsizetype line = 0;
    int piece = 0;
    int row = 0;
};

class RowMap {
public:
    // Every one of `lineCount` lines one row again.
    void reset(qsizetype lineCount);
    void setRows(qsizetype line, qsizetype rows);
    qsizetype rows(qsizetype line) const;
    qsizetype totalRows() const noexcept { return lines_ + extraTotal_; }
    // The first row of `line`.
    qsizetype rowOfLine(qsizetype line) const;
    // The line that holds `row` and the row's index within it.
    std::pair<qsizetype, qsizetype> lineOfRow(qsizetype row) const;
    // Lines [first, first + removed) became `inserted` lines of one row each.
    void linesReplaced(qsizetype first, qsizetype removed, qsizetype inserted);

private:
    std::map<qsizetype, qsizetype> extra_; // line -> rows beyond its first, only where not 0
    qsizetype lines_ = 1;
    qsizetype extraTotal_ = 0;
};

} // namespace text
