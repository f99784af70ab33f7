#include "textview.h"

#include "linelayouts.h"
#include "rowmap.h"
#include "selectionmime.h"

#include <QCoreApplication>
#include <QGlyphRun>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextLayout>
#include <cmath>
#include <tuple>

namespace text {

namespace {

constexpr int kMargin = 4;
// Up to this many lines a wrap switch estimates each line's rows from its length; beyond it
// lines count one row until laid out.
constexpr qsizetype kEstimatedLines = 50000;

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

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent), document_(std::make_unique<TextDocument>()),
      store_(document_->store()), layouts_(std::make_unique<LineLayouts>(store_)),
      rows_(std::make_unique<RowMap>())
{
    // Connected first, so that whoever else follows the document finds the view up to date.
    connect(document_.get(), &TextDocument::aboutToChange, this, &TextView::textChanging);
    connect(document_.get(), &TextDocument::storeReplaced, this, &TextView::storeReplaced);
    connect(document_.get(), &TextDocument::changed, this, &TextView::textChanged);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    relayout();
}

TextView::~TextView() = default;

void TextView::storeReplaced()
{
    offers_ = {};
    layouts_->clear();
    caret_ = anchor_ = 0;
    keptX_ = -1;
    topLine_ = topSubRow_ = 0;
    horizontalScrollBar()->setValue(0);
    relayout();
    replacing_ = true;
}

void TextView::setWrap(bool wrap)
{
    if (wrap == wrap_)
        return;
    wrap_ = wrap;
    relayout();
}

qreal TextView::lineSpacing() const
{
    return layouts_->lineSpacing();
}

int TextView::visibleRows() const
{
    // Rows that fit between the margins, with a pixel to spare, as Qt's editor counts them.
    return std::max(1, int((viewport()->height() - kMargin - 1) / lineSpacing()));
}

void TextView::relayout()
{
    const qreal wrapWidth = wrap_ ? viewport()->width() - 2 * kMargin : 0;
    layouts_->reset(font(), wrap_ ? std::max<qreal>(wrapWidth, 1) : 0);
    rows_->reset(store_.lineCount());
    widest_ = 0;
    widestIsLongest_ = false;
    const bool longLines = layouts_->estimateRows(store_.longestLineLength()) > 1;
    if (wrap_ && longLines && store_.lineCount() <= kEstimatedLines) {
        for (qsizetype line = 0; line < store_.lineCount(); ++line)
            rows_->setRows(line, layouts_->estimateRows(store_.lineLength(line)));
    }
    topSubRow_ = std::min(topSubRow_, rows_->rows(topLine_) - 1);
    updateScrollBars();
    viewport()->update();
}

int TextView::barReleaseEvent()
{
    static const int type = QEvent::registerEventType();
    return type;
}

void TextView::holdBarUntilDrawn()
{
    QScrollBar* v = verticalScrollBar();
    const int page = visibleRows();
    const int maximum = int(std::clamp<qsizetype>(rows_->totalRows() - page, 0, INT_MAX));
    const int value = int(std::min<qsizetype>(topRow(), maximum));
    if (maximum != v->maximum() || page != v->pageStep() || value != v->value())
        holdBar(v);
}

void TextView::holdBar(QScrollBar* bar)
{
    // The bar's drawing costs about as much as the text's. The release is posted behind the
    // window's pending repaint, which draws and flushes the text; the bar follows right after.
    bool& held = barsHeld_[bar->orientation() == Qt::Vertical ? 0 : 1];
    if (held || !bar->isVisible())
        return;
    bar->setUpdatesEnabled(false);
    held = true;
    if (!std::exchange(barHeld_, true))
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(barReleaseEvent())),
                                    Qt::LowEventPriority);
}

void TextView::releaseBar()
{
    if (!std::exchange(barHeld_, false))
        return;
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        if (std::exchange(barsHeld_[bar->orientation() == Qt::Vertical ? 0 : 1], false))
            bar->setUpdatesEnabled(true); // which draws it
    }
}

void TextView::updateScrollBars()
{
    const QScopedValueRollback guard(settingScroll_, true);
    QScrollBar* v = verticalScrollBar();
    const int page = visibleRows();
    const qsizetype total = rows_->totalRows();
    setBarRange(v, int(std::clamp<qsizetype>(total - page, 0, INT_MAX)));
    v->setPageStep(page);
    const qsizetype top = topRow();
    v->setValue(int(std::min<qsizetype>(top, INT_MAX)));
    if (v->value() != top) {
        // The text got shorter under the view: its end comes down to the bottom, the rows on
        // screen moving with it.
        const qreal before = pixelTop();
        std::tie(topLine_, topSubRow_) = rows_->lineOfRow(v->value());
        scrollViewport(0, int(before - pixelTop()));
    }
    QScrollBar* h = horizontalScrollBar();
    // A value the new range cut back went unheard too: the text under it moved.
    if (wrap_) {
        if (setBarRange(h, 0))
            viewport()->update();
        return;
    }
    const qreal estimate = store_.longestLineLength() * layouts_->averageCharWidth();
    const qreal widest = widestIsLongest_ ? widest_ : std::max(widest_, estimate);
    const qreal range = widest + 2 * kMargin - viewport()->width();
    if (setBarRange(h, int(std::clamp<qreal>(std::ceil(range), 0, INT_MAX))))
        viewport()->update();
    h->setPageStep(viewport()->width());
}

bool TextView::setBarRange(QScrollBar* bar, int maximum)
{
    // The scroll area answers every range change by laying out both bars again, which draws
    // them both, each about as dear as the rows a key changed: it hears only of a range that
    // may show or hide its bar.
    const bool vertical = bar->orientation() == Qt::Vertical;
    const Qt::ScrollBarPolicy policy =
        vertical ? verticalScrollBarPolicy() : horizontalScrollBarPolicy();
    const bool mayShowOrHide =
        policy == Qt::ScrollBarAsNeeded && (bar->maximum() > 0) != (maximum > 0);
    const int value = bar->value();
    {
        const QSignalBlocker quiet(mayShowOrHide ? nullptr : bar);
        bar->setRange(0, maximum);
    }
    return bar->value() != value;
}

void TextView::scrollContentsBy(int dx, int)
{
    if (!settingScroll_) {
        const qreal before = pixelTop();
        const auto [line, subRow] = rows_->lineOfRow(verticalScrollBar()->value());
        topLine_ = line;
        topSubRow_ = subRow;
        scrollViewport(dx, int(before - pixelTop()));
    } else if (std::exchange(scrollPlanned_, false)) {
        scrollViewport(dx, plannedShift_);
    } else {
        // The rows above may have been learnt anew: the value moved without the text.
        viewport()->update();
    }
    updateMicroFocus();
}

qreal TextView::pixelTop() const
{
    return qreal(topRow()) * lineSpacing() - topRowMargin();
}

void TextView::scrollViewport(int dx, int dy)
{
    const qreal spacing = lineSpacing();
    if (dy == 0 && std::abs(dx) >= viewport()->width() && !wrap_) {
        updateAfterJump(dx);
        return;
    }
    // Whole pixels only: a fractional row spacing would draw the moved rows a little apart.
    if (spacing != std::floor(spacing) || std::abs(dy) >= viewport()->height() ||
        std::abs(dx) >= viewport()->width()) {
        viewport()->update();
        return;
    }
    viewport()->scroll(dx, dy);
    // What was marked before the move is drawn at both places, whether or not Qt moved the marks.
    const QRegion marked = damage_;
    damage(marked.translated(dx, dy).boundingRect());
    for (const QRect& r : marked)
        viewport()->update(r);
}

void TextView::damage(const QRect& r)
{
    damage_ += r;
    viewport()->update(r);
}

qsizetype TextView::topRow() const
{
    return rows_->rowOfLine(topLine_) + topSubRow_;
}

void TextView::scrollToRow(qsizetype row)
{
    const qreal before = pixelTop();
    const auto [line, subRow] = rows_->lineOfRow(row);
    topLine_ = line;
    topSubRow_ = subRow;
    scrollPlanned_ = true;
    plannedShift_ = int(before - pixelTop());
    updateScrollBars();
    // The bar did not move (it was there already, or could not go there): nothing was drawn.
    if (std::exchange(scrollPlanned_, false))
        viewport()->update();
}

void TextView::learnLine(qsizetype line) const
{
    const LineShape& shape = layouts_->shape(line);
    const qsizetype before = rows_->rows(line);
    const qsizetype now = wrap_ ? shape.rows() : shape.unwrappedRows();
    if (now != before) {
        rows_->setRows(line, now);
        rowsChanged_ = true;
    }
    if (!wrap_) {
        const bool whole = std::all_of(shape.pieces.begin(), shape.pieces.end(),
                                       [](const Piece& p) { return p.measured; });
        const qreal width = shape.width();
        if (width > widest_) {
            widest_ = width;
            rowsChanged_ = true;
        }
        if (whole && store_.lineLength(line) == store_.longestLineLength() && !widestIsLongest_) {
            widestIsLongest_ = true;
            rowsChanged_ = true;
        }
    }
}

void TextView::settleRows()
{
    if (std::exchange(rowsChanged_, false))
        updateScrollBars();
}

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
    qsizetype row = ref.row;
    for (int i = 0; i < ref.piece; ++i)
        row += shape.pieces[i].rows;
    return row;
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
        // To the first piece of the row, then along it by x.
        subRow = std::clamp<qsizetype>(subRow, 0, shape.unwrappedRows() - 1);
        while (subRow > 0 && ref.piece < count) {
            if (shape.pieces[ref.piece++].breaksRow)
                --subRow;
        }
        if (ref.piece == count) { // the empty row after a separator at the line's end
            ref.piece = count - 1;
            ref.row = 1;
            layouts_->layout(line, ref.piece);
            return ref;
        }
        // Along the row's pieces from the left.
        qreal left = 0;
        int k = ref.piece;
        while (k + 1 < count && !shape.pieces[k].breaksRow &&
               left + shape.pieces[shape.orderAt(k)].width <= x) {
            left += shape.pieces[shape.orderAt(k)].width;
            ++k;
        }
        ref.piece = shape.orderAt(k);
        layouts_->layout(line, ref.piece);
        return ref;
    }
    while (ref.piece + 1 < count && subRow >= shape.pieces[ref.piece].rows) {
        subRow -= shape.pieces[ref.piece].rows;
        ++ref.piece;
    }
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

void TextView::measureAround(const RowRef& ref) const
{
    // Unwrapped, the pieces within a view's width either side of the caret are laid out, so
    // that a scroll worked out from their widths still holds once they are drawn; pieces
    // farther left only shift the whole row.
    const LineShape& shape = layouts_->shape(ref.line);
    const qreal reach = viewport()->width();
    const qreal inPiece = caretX(caret_) - pieceLeft(ref);
    const int at = shape.placeOf(ref.piece);
    qreal covered = inPiece;
    for (int k = at - 1; k >= shape.firstPieceOfRow(ref.piece) && covered < reach; --k) {
        layouts_->layout(ref.line, shape.orderAt(k));
        covered += shape.pieces[shape.orderAt(k)].width;
    }
    covered = shape.pieces[ref.piece].width - inPiece;
    for (int k = at + 1;
         k < int(shape.pieces.size()) && !shape.pieces[k - 1].breaksRow && covered < reach; ++k) {
        layouts_->layout(ref.line, shape.orderAt(k));
        covered += shape.pieces[shape.orderAt(k)].width;
    }
}

void TextView::ensureCaretVisible()
{
    const RowRef ref = rowOf(caret_);
    if (!wrap_)
        measureAround(ref);
    const qsizetype row = globalRow(ref);
    const qsizetype top = rows_->rowOfLine(topLine_) + topSubRow_;
    const int page = visibleRows();
    if (row < top)
        scrollToRow(row);
    else if (row >= top + page)
        scrollToRow(row - page + 1);
    else
        settleRows();
    if (!wrap_) {
        QScrollBar* h = horizontalScrollBar();
        const int x = int(std::min<qreal>(caretX(caret_), INT_MAX / 2));
        const int width = viewport()->width() - 2 * kMargin;
        if (x > h->maximum() + width) {
            widest_ = std::max<qreal>(widest_, x + 1);
            updateScrollBars();
        }
        int value = h->value();
        if (x < value)
            value = std::max(0, x - width / 4);
        else if (x >= value + width)
            value = x - width + width / 4;
        if (value != h->value()) {
            holdBar(h);
            h->setValue(value);
        }
    }
}

void TextView::updateCaretCell(qsizetype pos)
{
    QRect r = characterRect(pos);
    r.setWidth(1);
    damage(r.adjusted(-2, -1, 2, 1));
}

void TextView::updateRange(qsizetype from, qsizetype to)
{
    if (from < to)
        updateLines(store_.lineAt(from), store_.lineAt(to), false);
}

void TextView::updateLines(qsizetype line, qsizetype lastLine, bool below, qsizetype textEnd)
{
    const qsizetype top = rows_->rowOfLine(topLine_);
    const qreal originY = contentOrigin().y();
    const qreal y0 = originY + qreal(rows_->rowOfLine(line) - top) * lineSpacing();
    const qreal y1 =
        below ? (textEnd < 0 ? viewport()->height()
                             : std::min<qreal>(viewport()->height(),
                                               originY + qreal(textEnd - top) * lineSpacing()))
              : originY + qreal(rows_->rowOfLine(lastLine) + rows_->rows(lastLine) - top) *
                              lineSpacing();
    const QRect r = QRect(0, int(std::max<qreal>(-1, std::floor(y0)) - 1), viewport()->width(),
                          int(std::min<qreal>(viewport()->height() + 1, std::ceil(y1)) -
                              std::max<qreal>(-1, std::floor(y0))) + 2) &
                    viewport()->rect();
    if (!r.isEmpty())
        damage(r);
}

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
            const bool shown =
                wrap_ ? pieceY + (piece.rows + 1) * lineSpacing() > clip.top()
                      : !rowDone && pieceX + piece.width > clip.left() &&
                            pieceY + 2 * lineSpacing() > clip.top();
            if (!wrap_ && pieceX >= clip.right())
                rowDone = true;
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

void TextView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    if (wrap_)
        relayout();
    else
        updateScrollBars();
}

void TextView::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        relayout();
}

} // namespace text
