// Caret moves of the text view: graphemes and words by the laid-out line's own rules, rows by
// the wrapped layout, pages by the viewport.
#include "linelayouts.h"
#include "rowmap.h"
#include "text/store/textunits.h"
#include "textview.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <cmath>

namespace text {

namespace {

// Enough of a line to find its direction from the first strong character.
constexpr qsizetype kDirectionProbe = 256;

} // namespace

bool TextView::lineIsRightToLeft(qsizetype line) const
{
    const qsizetype length = std::min(store_.lineLength(line), kDirectionProbe);
    return store_.text(store_.lineStart(line), length).isRightToLeft();
}

qsizetype TextView::nextCursorStop(qsizetype pos, bool words) const
{
    const qsizetype line = store_.lineAt(pos);
    const qsizetype start = store_.lineStart(line);
    const qsizetype offset = pos - start;
    if (offset >= store_.lineLength(line))
        return line + 1 < store_.lineCount() ? store_.lineStart(line + 1) : pos;
    const LineShape& shape = layouts_->shape(line);
    const int i = shape.pieceAt(offset);
    const qsizetype from = shape.pieces[i].start;
    const QTextLayout& layout = layouts_->layout(line, i);
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    qsizetype stop = start + from + layout.nextCursorPosition(int(offset - from), mode);
    // A word move skips the white space after the word also where a cut falls in it.
    const qsizetype end = start + store_.lineLength(line);
    if (words && stop == start + from + shape.pieces[i].length)
        while (stop < end && store_.at(stop).isSpace())
            ++stop;
    return stop;
}

qsizetype TextView::previousCursorStop(qsizetype pos, bool words) const
{
    const qsizetype line = store_.lineAt(pos);
    const qsizetype start = store_.lineStart(line);
    const qsizetype offset = pos - start;
    if (offset == 0)
        return line > 0 ? store_.lineStart(line - 1) + store_.lineLength(line - 1) : 0;
    const LineShape& shape = layouts_->shape(line);
    int i = shape.pieceAt(offset);
    if (shape.pieces[i].start == offset && i > 0)
        --i;
    const qsizetype from = shape.pieces[i].start;
    const QTextLayout& layout = layouts_->layout(line, i);
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const qsizetype stop = start + from + layout.previousCursorPosition(int(offset - from), mode);
    // Back over white space up to a cut, the word is still ahead, in the piece before.
    if (words && i > 0 && stop == start + from) {
        bool blank = true;
        for (qsizetype p = stop; p < pos && blank; ++p)
            blank = store_.at(p).isSpace();
        if (blank)
            return previousCursorStop(stop, true);
    }
    return stop;
}

qsizetype TextView::nextCharacter(qsizetype pos) const
{
    return nextCursorStop(pos, false);
}

qsizetype TextView::previousCharacter(qsizetype pos) const
{
    return previousCursorStop(pos, false);
}

qsizetype TextView::nextWord(qsizetype pos) const
{
    return nextCursorStop(pos, true);
}

qsizetype TextView::previousWord(qsizetype pos) const
{
    return previousCursorStop(pos, true);
}

qsizetype TextView::rowStart(qsizetype pos) const
{
    const RowRef ref = rowOf(pos);
    const LineShape& shape = layouts_->shape(ref.line);
    const qsizetype start = store_.lineStart(ref.line);
    if (!wrap_) {
        // The row begins after the line separator before it, if any.
        if (ref.row > 0)
            return start + store_.lineLength(ref.line);
        return start + shape.pieces[shape.firstPieceOfRow(ref.piece)].start;
    }
    const QTextLayout& layout = layouts_->layout(ref.line, ref.piece);
    return start + shape.pieces[ref.piece].start + layout.lineAt(ref.row).textStart();
}

qsizetype TextView::rowEnd(qsizetype pos) const
{
    const RowRef ref = rowOf(pos);
    const LineShape& shape = layouts_->shape(ref.line);
    const qsizetype start = store_.lineStart(ref.line);
    if (!wrap_) {
        // Before the line separator that ends the row, as before a space that ends one.
        const int last =
            ref.row == 0 ? shape.piecesOfRow(shape.rowOfPiece(ref.piece)).second - 1 : ref.piece;
        const Piece& piece = shape.pieces[last];
        if (ref.row > 0 || !piece.breaksRow)
            return start + store_.lineLength(ref.line);
        return start + piece.start + piece.length - 1;
    }
    const QTextLayout& layout = layouts_->layout(ref.line, ref.piece);
    const QTextLine row = layout.lineAt(ref.row);
    const qsizetype from = start + shape.pieces[ref.piece].start;
    qsizetype end = from + row.textStart() + row.textLength();
    const bool lastRow =
        ref.piece + 1 == int(shape.pieces.size()) && ref.row + 1 == layout.lineCount();
    // A row that ends in a line separator is not the last, so End stops before it.
    // The caret stays on a row that is not the line's last when the row ends in a space.
    if (!lastRow && end > from && store_.at(end - 1).isSpace())
        --end;
    return end;
}

bool TextView::stepRow(RowRef* ref, bool down) const
{
    // Row by row through the laid-out pieces, so that estimated row counts never matter.
    const LineShape* shape = &layouts_->shape(ref->line);
    const auto rowsOf = [&](qsizetype line, int piece) {
        return layouts_->shape(line).layoutRows(piece, layouts_->layout(line, piece).lineCount());
    };
    if (!wrap_) {
        // Unwrapped rows end only at line separators and line ends.
        const qsizetype row = rowInLine(*ref);
        if (down && row + 1 < shape->unwrappedRows())
            *ref = rowAt(ref->line, row + 1, 0);
        else if (!down && row > 0)
            *ref = rowAt(ref->line, row - 1, 0);
        else if (down && ref->line + 1 < store_.lineCount())
            *ref = RowRef{ref->line + 1, 0, 0};
        else if (!down && ref->line > 0)
            *ref = rowAt(ref->line - 1, layouts_->shape(ref->line - 1).unwrappedRows() - 1, 0);
        else
            return false;
        return true;
    }
    if (down) {
        if (ref->row + 1 < rowsOf(ref->line, ref->piece)) {
            ++ref->row;
        } else if (ref->piece + 1 < int(shape->pieces.size())) {
            ++ref->piece;
            ref->row = 0;
        } else if (ref->line + 1 < store_.lineCount()) {
            *ref = RowRef{ref->line + 1, 0, 0};
        } else {
            return false;
        }
    } else {
        if (ref->row > 0) {
            --ref->row;
        } else if (ref->piece > 0) {
            --ref->piece;
            ref->row = rowsOf(ref->line, ref->piece) - 1;
        } else if (ref->line > 0) {
            shape = &layouts_->shape(ref->line - 1);
            const int last = int(shape->pieces.size()) - 1;
            *ref = RowRef{ref->line - 1, last, rowsOf(ref->line - 1, last) - 1};
        } else {
            return false;
        }
    }
    return true;
}

qsizetype TextView::positionOnRow(RowRef ref, qreal x) const
{
    if (!wrap_)
        ref = rowAt(ref.line, rowInLine(ref), x);
    return positionInRow(ref, x);
}

void TextView::moveVertically(qsizetype rows, bool keepAnchor)
{
    const qreal x = keptX_ >= 0 ? keptX_ : caretX(caret_);
    RowRef ref = rowOf(caret_);
    if (!stepRow(&ref, rows > 0)) {
        // Extending past the first or last row selects to the start or end of the text.
        if (keepAnchor)
            moveCaret(rows < 0 ? 0 : store_.size(), true);
        return;
    }
    moveCaret(positionOnRow(ref, x), keepAnchor);
    keptX_ = x;
}

void TextView::pageMove(bool down, bool keepAnchor)
{
    // As Qt's editor: the view scrolls by the rows that fit, then the caret goes row by row,
    // keeping its x, until it is back at its place on screen, which consecutive page moves
    // keep. Where the view cannot scroll, the caret goes to the first or last row.
    const qreal x = keptX_ >= 0 ? keptX_ : caretX(caret_);
    ensureCaretVisible();
    const qreal height = viewport()->height();
    // The rows counted below are those on screen: learn the lines in view first.
    qreal y = topRowMargin() - topSubRow_ * lineSpacing();
    for (qsizetype line = topLine_; line < store_.lineCount() && y < height; ++line) {
        learnLine(line);
        y += rows_->rows(line) * lineSpacing();
    }
    settleRows();
    const qreal row = lineSpacing();
    RowRef ref = rowOf(caret_);
    qsizetype at = globalRow(ref);
    const auto screenY = [&](qsizetype r) { return (r - topRow()) * row + topRowMargin(); };
    const qreal lastY = pageY_ >= 0 ? pageY_ : screenY(at);
    qreal targetY = lastY;
    const qsizetype top = topRow();
    if (down) {
        const qsizetype fit = qsizetype((height - topRowMargin()) / row);
        if (top + fit >= rows_->totalRows())
            targetY = height;
        else
            scrollToRow(std::min<qsizetype>(top + fit, verticalScrollBar()->maximum()));
    } else {
        if (top == 0)
            targetY = 0;
        scrollToRow(std::max<qsizetype>(0, top - qsizetype(height / row)));
    }
    bool moved = false;
    while (stepRow(&ref, down)) {
        moved = true;
        at += down ? 1 : -1;
        if (down ? screenY(at) >= targetY : screenY(at) <= targetY)
            break;
    }
    if (moved) {
        const qsizetype pos = positionOnRow(ref, x);
        setSelection(keepAnchor ? anchor_ : pos, pos);
    }
    ensureCaretVisible();
    keptX_ = x;
    pageY_ = lastY;
}

void TextView::wordRange(qsizetype pos, qsizetype* start, qsizetype* end) const
{
    // As the platform's control selects the word under the cursor: back to the word stop
    // before pos + 1, then on over word characters, or over a run of separators.
    const auto separator = [&](qsizetype p) { return kWordSeparators.contains(store_.at(p)); };
    const qsizetype line = store_.lineAt(pos);
    const qsizetype lineStart = store_.lineStart(line);
    const qsizetype lineEnd = lineStart + store_.lineLength(line);
    *start = *end = pos;
    if (pos == lineEnd && pos > lineStart && (store_.at(pos - 1).isSpace() || separator(pos - 1)))
        return;
    qsizetype s = pos == lineStart ? pos : previousWord(pos < lineEnd ? pos + 1 : pos);
    s = std::max(s, lineStart);
    qsizetype e = s;
    if (e < lineEnd && separator(e)) {
        while (e < lineEnd && separator(e))
            ++e;
    } else {
        while (e < lineEnd && !store_.at(e).isSpace() && !separator(e))
            ++e;
    }
    *start = s;
    *end = e;
}

} // namespace text
