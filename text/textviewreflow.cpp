// Wrapped, an edit inside a line that fills the view repaints only the rows whose breaks it
// moved: the rows from the one above the edit are taken before it and compared after it, down
// to the first row that starts where it did, the text before it shifted by the edit. Unwrapped,
// a sideways jump repaints only the rows that show text before or after it.
#include "linelayouts.h"
#include "rowmap.h"
#include "textview.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace text {

QList<qsizetype> TextView::rowStarts(RowRef ref, qsizetype count) const
{
    QList<qsizetype> starts;
    const qsizetype line = ref.line;
    while (starts.size() < count && ref.line == line) {
        const QTextLayout& layout = layouts_->layout(line, ref.piece);
        starts.append(layouts_->shape(line).pieces[ref.piece].start +
                      layout.lineAt(ref.row).textStart());
        if (!stepRow(&ref, true))
            break;
    }
    return starts;
}

void TextView::takeRowsBeforeEdit(qsizetype pos)
{
    pending_.rowStarts.clear();
    const qsizetype line = pending_.first;
    if (!wrap_ || layouts_->preeditLine() == line)
        return;
    const qsizetype top = topRow();
    const qsizetype bottom = top + visibleRows() + 1;
    const qsizetype lineRow = rows_->rowOfLine(line);
    if (lineRow >= bottom || lineRow + rows_->rows(line) <= top)
        return; // out of view: nothing of it is drawn
    RowRef ref = rowOf(pos);
    if (rowInLine(ref) > 0)
        stepRow(&ref, false); // a shorter word may now fit on the row above
    const qsizetype from = globalRow(ref);
    if (from < top)
        return;
    pending_.firstRowInLine = rowInLine(ref);
    pending_.rowStarts = rowStarts(ref, bottom - from + 1);
}

bool TextView::updateReflowedRows(qsizetype offset, qsizetype len, qsizetype size,
                                  qsizetype rowsBefore)
{
    const QList<qsizetype> before = std::exchange(pending_.rowStarts, {});
    const qsizetype line = pending_.first;
    if (before.isEmpty() || layouts_->preeditLine() == line)
        return false;
    const qsizetype lineStart = store_.lineStart(line);
    const RowRef ref = rowOf(lineStart + before.front());
    if (rowInLine(ref) != pending_.firstRowInLine)
        return false;
    const QList<qsizetype> after = rowStarts(ref, before.size());
    learnLine(line);
    if (rows_->rows(line) != rowsBefore)
        return false; // the rows below move too
    // Rows up to the first one after the edit that starts where it did, shifted by it; when
    // none does in view, all of them down to the bottom.
    qsizetype changed = 0;
    for (; changed < before.size(); ++changed) {
        if (changed >= after.size())
            return false; // the line ends higher up
        const qsizetype was = before[changed];
        if (changed > 0 && was >= offset + len && after[changed] == was - len + size)
            break;
    }
    const qreal spacing = lineSpacing();
    const qreal y = contentOrigin().y() + qreal(rows_->rowOfLine(line) + pending_.firstRowInLine -
                                                rows_->rowOfLine(topLine_)) *
                                              spacing;
    damage(QRect(0, int(std::floor(y)) - 1, viewport()->width(),
                 int(std::ceil(changed * spacing)) + 2) &
           viewport()->rect());
    return true;
}

void TextView::updateAfterJump(int dx)
{
    // Rows whose text ends left of the view both before and after show nothing at either place:
    // empty lines, short lines when the view comes from and goes to far right, and the rows past
    // the text's end. A selection or a preedit may reach past a line's text; then all is drawn.
    if ((hasSelection() && selectionVisible_) || layouts_->preeditLine() >= 0) {
        viewport()->update();
        return;
    }
    // The lines start at `left` in the viewport now, at `left - dx` before the scroll.
    const int left = contentOrigin().x();
    const qreal reach = -std::max(left, left - dx) - lineSpacing();
    // Pieces not laid out yet may be wider than their estimate: a tab or a glyph of a wider
    // fallback font a unit.
    const qreal unitWidth = std::max<qreal>(80, 4 * QFontMetricsF(font()).maxWidth());
    const auto showsText = [&](qsizetype line) {
        if (store_.lineLength(line) == 0)
            return false;
        const LineShape& shape = layouts_->shape(line);
        qreal width = 0;
        for (const Piece& p : shape.pieces) {
            width += p.measured ? p.width : p.length * unitWidth;
            if (width > reach)
                return true;
        }
        return false;
    };
    const QRegion marked = damage_;
    const int viewWidth = viewport()->width();
    const int height = viewport()->height();
    qreal y = contentOrigin().y();
    for (qsizetype line = topLine_; line < store_.lineCount() && y < height; ++line) {
        const qreal rows = rows_->rows(line) * lineSpacing();
        if (showsText(line))
            damage(QRect(0, int(std::floor(y)) - 1, viewWidth, int(std::ceil(rows)) + 2) &
                   viewport()->rect());
        y += rows;
    }
    // What was marked before, the caret's cells among it, is drawn at both places.
    for (const QRect& r : marked) {
        viewport()->update(r);
        damage(r.translated(dx, 0) & viewport()->rect());
    }
}

} // namespace text
