// Where things are: positions, rows and pixels, in the line layouts' and the viewport's terms.
#include "linelayouts.h"
#include "rowmap.h"
#include "textview.h"

#include <QScrollBar>
#include <QTextLayout>
#include <cmath>

namespace text {

RowRef TextView::rowOf(qsizetype pos) const
{
    RowRef ref;
    ref.line = store_.lineAt(pos);
    const qsizetype offset = pos - store_.lineStart(ref.line);
    const LineShape& shape = layouts_->shape(ref.line);
    ref.piece = shape.pieceAt(offset);
    const QTextLayout& layout = layouts_->layout(ref.line, ref.piece);
    const int inLayout = layoutPosition(ref.line, ref.piece, offset);
    ref.row = std::max(0, layout.lineForTextPosition(inLayout).lineNumber());
    return ref;
}

int TextView::layoutPosition(qsizetype line, int piece, qsizetype offset) const
{
    // Past the preedit where it is shown; the caret, at its offset, where its cursor is.
    qsizetype in = offset - layouts_->shape(line).pieces[piece].start;
    if (layouts_->showsPreedit(line, piece) && offset >= layouts_->preeditOffset())
        in += offset == layouts_->preeditOffset() ? preeditCursor_ : layouts_->preeditLength();
    return int(in);
}

qreal TextView::pieceLeft(const RowRef& ref) const
{
    // Unwrapped, a piece's first row follows the pieces before it on its row; the empty row
    // after a separator at the line's end starts at the left edge.
    return wrap_ || ref.row > 0 ? 0 : layouts_->shape(ref.line).pieceX(ref.piece);
}

qsizetype TextView::rowInLine(const RowRef& ref) const
{
    const LineShape& shape = layouts_->shape(ref.line);
    if (!wrap_)
        return shape.rowOfPiece(ref.piece) + ref.row;
    return shape.rowsBefore(ref.piece) + ref.row;
}

qsizetype TextView::globalRow(const RowRef& ref) const
{
    learnLine(ref.line);
    return rows_->rowOfLine(ref.line) + rowInLine(ref);
}

RowRef TextView::rowAt(qsizetype line, qsizetype subRow, qreal x) const
{
    RowRef ref;
    ref.line = line;
    const LineShape& shape = layouts_->shape(line);
    const int count = int(shape.pieces.size());
    if (!wrap_) {
        // The row's pieces, then along them by x.
        subRow = std::clamp<qsizetype>(subRow, 0, shape.unwrappedRows() - 1);
        const auto [first, end] = shape.piecesOfRow(subRow);
        if (first == count) { // the empty row after a separator at the line's end
            ref.piece = count - 1;
            ref.row = 1;
            layouts_->layout(line, ref.piece);
            return ref;
        }
        ref.piece = shape.orderAt(std::min(shape.placeReaching(subRow, x), end - 1));
        layouts_->layout(line, ref.piece);
        return ref;
    }
    ref.piece = shape.pieceOfRow(subRow);
    subRow -= shape.rowsBefore(ref.piece);
    const QTextLayout& layout = layouts_->layout(line, ref.piece);
    ref.row = int(std::clamp<qsizetype>(subRow, 0, layout.lineCount() - 1));
    return ref;
}

qsizetype TextView::positionInRow(const RowRef& ref, qreal x) const
{
    const LineShape& shape = layouts_->shape(ref.line);
    const QTextLayout& layout = layouts_->layout(ref.line, ref.piece);
    const QTextLine row = layout.lineAt(ref.row);
    qsizetype offset = row.xToCursor(x - pieceLeft(ref));
    // Past the end of a row that is not its layout's last, Qt's layout stays before the break;
    // a piece's last row is not the line's last, wrapped, unless the piece is.
    const Piece& piece = shape.pieces[ref.piece];
    if (wrap_ && ref.row + 1 == layout.lineCount() && ref.piece + 1 < int(shape.pieces.size()) &&
        !piece.breaksRow && offset == row.textStart() + row.textLength())
        offset = layout.previousCursorPosition(int(offset));
    if (layouts_->showsPreedit(ref.line, ref.piece)) {
        const qsizetype at = layouts_->preeditOffset() - shape.pieces[ref.piece].start;
        if (offset > at)
            offset = std::max(at, offset - layouts_->preeditLength());
    }
    const qsizetype pos = store_.lineStart(ref.line) + shape.pieces[ref.piece].start + offset;
    // Right after a line separator is the next row's start, never a place on this one.
    if (offset > row.textStart() && store_.at(pos - 1) == QChar::LineSeparator)
        return pos - 1;
    return pos;
}

qreal TextView::caretX(qsizetype pos) const
{
    const RowRef ref = rowOf(pos);
    const int inLayout = layoutPosition(ref.line, ref.piece, pos - store_.lineStart(ref.line));
    const QTextLayout& layout = layouts_->layout(ref.line, ref.piece);
    return pieceLeft(ref) + layout.lineAt(ref.row).cursorToX(inLayout);
}

QPoint TextView::contentOrigin() const
{
    // Where the top row's line begins, in viewport coordinates; the margin above the text
    // shows only while its first row is at the top.
    const int x = kMargin - (wrap_ ? 0 : horizontalScrollBar()->value());
    return QPoint(x, topRowMargin() - int(topSubRow_ * lineSpacing()));
}

int TextView::topRowMargin() const
{
    return topLine_ == 0 && topSubRow_ == 0 ? kMargin : 0;
}

QRect TextView::characterRect(qsizetype pos) const
{
    pos = std::clamp<qsizetype>(pos, 0, store_.size());
    const RowRef ref = rowOf(pos);
    const qsizetype row = globalRow(ref) - rows_->rowOfLine(topLine_);
    const QPoint origin = contentOrigin();
    const qreal x = caretX(pos);
    qreal right = x;
    const qsizetype next = nextCharacter(pos);
    if (next > pos && store_.lineAt(next) == ref.line && rowInLine(rowOf(next)) == rowInLine(ref))
        right = caretX(next);
    const int top = origin.y() + int(row * lineSpacing());
    return QRect(
        QPoint(origin.x() + int(std::floor(std::min(x, right))), top),
        QPoint(origin.x() + int(std::ceil(std::max(x, right))) - 1, top + int(lineSpacing()) - 1));
}

QRect TextView::caretRect() const
{
    QRect r = characterRect(caret_);
    r.setWidth(1);
    return r;
}

qsizetype TextView::positionAt(QPoint point) const
{
    const QPoint origin = contentOrigin();
    const qsizetype topRow = rows_->rowOfLine(topLine_);
    const qreal dy = point.y() - origin.y();
    const qsizetype row = std::clamp<qsizetype>(topRow + qsizetype(std::floor(dy / lineSpacing())),
                                                0, rows_->totalRows() - 1);
    const auto [line, subRow] = rows_->lineOfRow(row);
    const qreal x = point.x() - origin.x();
    return positionInRow(rowAt(line, subRow, x), x);
}

} // namespace text
