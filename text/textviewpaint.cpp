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
        const auto draw = [&](int i, QPointF at) {
            const Piece& piece = shape.pieces[i];
            QTextLayout& layout = layouts_->layout(line, i);
            const qsizetype from = lineStart + piece.start;
            QList<QTextLayout::FormatRange> ranges;
            const qsizetype s = std::max(selectionStart(), from);
            const qsizetype e = std::min(selectionEnd(), from + piece.length);
            if (showSelection && s < e) {
                selection[0].start = layoutPosition(line, i, s - lineStart);
                selection[0].length = layoutPosition(line, i, e - lineStart) - selection[0].start;
                ranges = selection;
            }
            if (!wrap_ && ranges.isEmpty() && shape.order.empty() && !piece.rightToLeft &&
                (at.x() < clip.left() || at.x() + piece.width > clip.right()) &&
                !layouts_->showsPreedit(line, i))
                drawInClip(&painter, layout, at, clip, lineSpacing());
            else
                layout.draw(&painter, at, ranges, clip);
            if (caretShown_ && hasFocus() && caret_ >= from &&
                (caret_ < from + piece.length || (caret_ == from + piece.length && i + 1 == count))) {
                const int inLayout = layoutPosition(line, i, caret_ - lineStart);
                const bool ownRow = layout.lineForTextPosition(inLayout).lineNumber() > 0;
                layout.drawCursor(&painter, wrap_ || !ownRow ? at : QPointF(origin.x(), at.y()),
                                  inLayout, 1);
            }
        };
        // Only what the paint's clip holds; margins cover rows that a piece's estimate misses.
        if (wrap_) {
            // From the piece of the row above the clip's first.
            int i = shape.pieceOfRow(qsizetype(std::floor((clip.top() - y) / lineSpacing())) - 1);
            for (qreal pieceY = y + shape.rowsBefore(i) * lineSpacing();
                 i < count && pieceY < clip.bottom(); ++i) {
                const Piece& piece = shape.pieces[i];
                if (pieceY + (piece.rows + 1) * lineSpacing() <= clip.top()) {
                    pieceY += piece.rows * lineSpacing();
                    continue;
                }
                if (piece.loose && i > 0) {
                    // Its rows flow on from pieces before it that were passed over on their
                    // estimates: once they are laid out, go on from the first of them, at its
                    // place.
                    int first = i;
                    while (first > 0 && shape.pieces[first].loose)
                        --first;
                    layouts_->layout(line, i);
                    pieceY = y + shape.rowsBefore(first) * lineSpacing();
                    i = first - 1;
                    continue;
                }
                draw(i, QPointF(origin.x(), pieceY));
                pieceY += piece.rows * lineSpacing();
            }
        } else {
            // Each row's pieces from left to right, from the first that reaches into the clip.
            const qsizetype rows = shape.unwrappedRows();
            qreal rowY = y;
            for (qsizetype row = 0; row < rows && rowY < clip.bottom(); ++row) {
                const int end = shape.piecesOfRow(row).second;
                int k = rowY + 2 * lineSpacing() > clip.top()
                            ? shape.placeReaching(row, clip.left() - origin.x())
                            : end;
                qreal x = k < end ? origin.x() + shape.pieceX(shape.orderAt(k)) : 0;
                for (; k < end && x < clip.right(); ++k) {
                    const int i = shape.orderAt(k);
                    draw(i, QPointF(x, rowY));
                    x += shape.pieces[i].width; // as measured now
                }
                rowY += lineSpacing();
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
