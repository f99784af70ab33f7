// Drawing the rows in the paint's clip.
#include "linelayouts.h"
#include "rowmap.h"
#include "textview.h"

#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace text {

namespace {

// Unwrapped, Qt's layout draws every glyph of a row even where the clip hides it, about 46 ns a
// glyph: of a row wider than the clip only the glyphs in it are drawn, with `slack` pixels either
// side for the ones that reach in. Left-to-right text without formats only: its glyphs in a
// range of positions are those between two x.
void drawInClip(QPainter* painter, const QTextLayout& layout, QPointF at, const QRectF& clip,
                qreal slack)
{
    const qreal left = clip.left() - at.x() - slack;
    const qreal right = clip.right() - at.x() + slack;
    for (int r = 0; r < layout.lineCount(); ++r) {
        const QTextLine row = layout.lineAt(r);
        const int from = row.xToCursor(left);
        const int to = row.xToCursor(right);
        if (to <= from)
            continue;
        for (const QGlyphRun& run : row.glyphRuns(from, to - from))
            painter->drawGlyphRun(at, run);
    }
}

} // namespace

void TextView::paintEvent(QPaintEvent* e)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const QPoint origin = contentOrigin();
    // Only the damage is drawn; lines and pieces that lie wholly outside it are skipped.
    const QRectF clip = e->rect();
    const bool showSelection = hasSelection() && selectionVisible_;
    QList<QTextLayout::FormatRange> selection(1);
    selection[0].format.setBackground(pal.brush(QPalette::Highlight));
    selection[0].format.setForeground(pal.brush(QPalette::HighlightedText));
    painter.setPen(pal.color(QPalette::Text));

    damage_ = QRegion();
    const bool learntBefore = std::exchange(rowsChanged_, false);
    qreal y = origin.y();
    for (qsizetype line = topLine_; line < store_.lineCount() && y < clip.bottom(); ++line) {
        LineShape& shape = layouts_->shape(line);
        learnLine(line);
        // A scroll's damage is rows at both ends: the lines between them are left alone.
        const qreal height = rows_->rows(line) * lineSpacing();
        if (y + height <= clip.top() ||
            !e->region().intersects(QRect(0, int(std::floor(y)) - 1, viewport()->width(),
                                          int(std::ceil(height)) + 2))) {
            y += height;
            continue;
        }
        const qsizetype lineStart = store_.lineStart(line);
        const int count = int(shape.pieces.size());
        qreal pieceY = y;
        qreal pieceX = origin.x();
        bool rowDone = false; // unwrapped: the rest of this row is right of the view
        // Unwrapped, each row's pieces from left to right; `k` steps through the rows.
        for (int k = 0; k < count && pieceY < clip.bottom(); ++k) {
            const int i = wrap_ ? k : shape.orderAt(k);
            const Piece& piece = shape.pieces[i];
            // Only what the paint's clip holds; margins cover rows that a piece's estimate misses.
            const bool shown = wrap_ ? pieceY + (piece.rows + 1) * lineSpacing() > clip.top()
                                     : !rowDone && pieceX + piece.width > clip.left() &&
                                           pieceY + 2 * lineSpacing() > clip.top();
            if (!wrap_ && pieceX >= clip.right())
                rowDone = true;
            if (shown && wrap_ && piece.loose && i > 0) {
                // Its rows flow on from pieces before it that were passed over on their
                // estimates: once they are laid out, go on from the first of them, at its place.
                int from = i;
                while (from > 0 && shape.pieces[from].loose)
                    --from;
                layouts_->layout(line, i);
                pieceY = y;
                for (int j = 0; j < from; ++j)
                    pieceY += shape.pieces[j].rows * lineSpacing();
                k = from - 1;
                continue;
            }
            if (shown && !rowDone) {
                QTextLayout& layout = layouts_->layout(line, i);
                const qsizetype from = lineStart + piece.start;
                QList<QTextLayout::FormatRange> ranges;
                const qsizetype s = std::max(selectionStart(), from);
                const qsizetype e = std::min(selectionEnd(), from + piece.length);
                if (showSelection && s < e) {
                    selection[0].start = layoutPosition(line, i, s - lineStart);
                    selection[0].length =
                        layoutPosition(line, i, e - lineStart) - selection[0].start;
                    ranges = selection;
                }
                const QPointF at(pieceX, pieceY);
                if (!wrap_ && ranges.isEmpty() && shape.order.empty() && !piece.rightToLeft &&
                    (pieceX < clip.left() || pieceX + piece.width > clip.right()) &&
                    !layouts_->showsPreedit(line, i))
                    drawInClip(&painter, layout, at, clip, lineSpacing());
                else
                    layout.draw(&painter, at, ranges, clip);
                if (caretShown_ && hasFocus() && caret_ >= from &&
                    (caret_ < from + piece.length ||
                     (caret_ == from + piece.length && i + 1 == count))) {
                    const int inLayout = layoutPosition(line, i, caret_ - lineStart);
                    const bool ownRow = layout.lineForTextPosition(inLayout).lineNumber() > 0;
                    layout.drawCursor(&painter, wrap_ || !ownRow ? at : QPointF(origin.x(), pieceY),
                                      inLayout, 1);
                }
            }
            if (wrap_) {
                pieceY += piece.rows * lineSpacing();
            } else if (shape.pieces[k].breaksRow) {
                pieceY += lineSpacing();
                pieceX = origin.x();
                rowDone = false;
            } else {
                pieceX += piece.width;
            }
        }
        learnLine(line);
        y += rows_->rows(line) * lineSpacing();
    }
    // Wrapped rows learnt while drawing a part move what lies below it, which was not drawn.
    if (wrap_ && rowsChanged_ && clip != QRectF(viewport()->rect()))
        viewport()->update();
    rowsChanged_ = rowsChanged_ || learntBefore;
    settleRows();
}

} // namespace text
