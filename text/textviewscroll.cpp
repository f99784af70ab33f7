// Scrolling: the bars, the top row, moving the viewport's pixels, keeping the caret in view.
#include "linelayouts.h"
#include "rowmap.h"
#include "textview.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <cmath>
#include <tuple>

namespace text {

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

} // namespace text
