// Scrolling: the bars, the top row, moving the viewport's pixels, keeping the caret in view.
#include "linelayouts.h"
#include "rowmap.h"
#include "textview.h"

#include <QBackingStore>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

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
    const QRegion marked = damage_;
    if (movesInImage()) {
        // The rows the move uncovers are marked as damage, so that a further move before the
        // paint takes them along.
        pendingMove_ += QPoint(dx, dy);
        const QRect all = viewport()->rect();
        for (const QRect& r : QRegion(all) - all.translated(dx, dy))
            damage(r);
    } else {
        viewport()->scroll(dx, dy);
    }
    // What was marked before the move is drawn at both places, whether or not Qt moved the marks.
    damage(marked.translated(dx, dy).boundingRect());
    for (const QRect& r : marked)
        viewport()->update(r);
}

bool TextView::movesInImage() const
{
    // On xcb Qt moves a scroll's pixels on the server, in a pixmap and then from it to the
    // window, and waits for the first copy before it draws: about a millisecond each for a full
    // view. Moved in the window's image, they reach the window in one copy.
    static const bool xcb = QGuiApplication::platformName() == u"xcb";
    if (!xcb)
        return false;
    QWidget* port = viewport();
    const QBackingStore* store = port->backingStore();
    const qreal ratio = port->devicePixelRatioF();
    return store && port->nativeParentWidget() == port->window() &&
           store->window() == port->window()->windowHandle() && ratio == std::floor(ratio) &&
           port->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
}

bool TextView::moveShown(QPoint by, const QRegion& dirty)
{
    // A mark made behind the view's back holds pixels that the move would take elsewhere.
    QWidget* port = viewport();
    if (!(dirty - damage_).isEmpty())
        return false;
    QBackingStore* store = port->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    // Right of the widest line in view before and after, the rows are blank at both places.
    const QRect all(0, 0, inkedWidth(by), port->height());
    const QRect kept = all & all.translated(by); // where the moved pixels land
    // What the paint draws anyway is not moved.
    const QRegion rest = QRegion(kept) - dirty;
    if (rest.isEmpty())
        return true;
    const int ratio = int(port->devicePixelRatioF());
    const QPoint origin = port->mapTo(port->window(), QPoint(0, 0));
    const QRect target((origin + kept.topLeft()) * ratio, kept.size() * ratio);
    if (image->depth() % 8 != 0 || !image->rect().contains(target))
        return false;
    std::vector<bool> moves(size_t(kept.height()));
    for (const QRect& r : rest)
        std::fill(moves.begin() + (r.top() - kept.top()),
                  moves.begin() + (r.bottom() + 1 - kept.top()), true);
    const int bytes = image->depth() / 8;
    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const qsizetype left = qsizetype(target.left()) * bytes;
    const qsizetype from = qsizetype(target.left() - by.x() * ratio) * bytes;
    const size_t length = size_t(target.width()) * size_t(bytes);
    // Rows are copied away from the side they move to, so that none is overwritten unread; they
    // go to the window a band at a time, the server copying one while the next moves.
    const bool down = by.y() > 0;
    const int band = std::max(48, kept.height() / 4);
    int bandStart = down ? kept.bottom() : kept.top();
    for (int i = 0; i < kept.height(); ++i) {
        const int row = down ? kept.bottom() - i : kept.top() + i;
        if (moves[size_t(row - kept.top())]) {
            for (int k = 0; k < ratio; ++k) {
                const int y = (origin.y() + row) * ratio + (down ? ratio - 1 - k : k);
                std::memmove(bits + y * stride + left, bits + (y - by.y() * ratio) * stride + from,
                             length);
            }
        }
        if ((i + 1) % band == 0 || i + 1 == kept.height()) {
            const QRect rows(kept.left(), std::min(row, bandStart), kept.width(),
                             std::abs(row - bandStart) + 1);
            const QRegion shown = rest & rows;
            // Qt hands only what is repainted to the window: the rest of the moved pixels go now.
            if (!shown.isEmpty())
                store->flush(shown.translated(origin), port->window()->windowHandle());
            bandStart = down ? row - 1 : row + 1;
        }
    }
    return true;
}

int TextView::inkedWidth(QPoint by) const
{
    const int whole = viewport()->width();
    if (wrap_ || (hasSelection() && selectionVisible_) || layouts_->preeditLine() >= 0)
        return whole;
    // The lines on the rows in view, and on those that the move takes out of it.
    const qreal spacing = lineSpacing();
    const qsizetype reach = qsizetype(std::ceil(std::abs(by.y()) / spacing)) + 1;
    const qsizetype top = std::max<qsizetype>(0, topRow() - reach);
    const qsizetype bottom = topRow() + visibleRows() + reach;
    const qsizetype first = rows_->rowOfLine(topLine_);
    const int height = viewport()->height();
    qreal widest = 0;
    for (qsizetype line = rows_->lineOfRow(top).first;
         line < store_.lineCount() && rows_->rowOfLine(line) <= bottom; ++line) {
        // A line that comes into view only lies in the rows the move uncovers, which are drawn
        // whole; it may not be laid out yet.
        const qreal y = contentOrigin().y() + qreal(rows_->rowOfLine(line) - first) * spacing;
        if (y + rows_->rows(line) * spacing <= by.y() || y >= height + by.y())
            continue;
        const LineShape& shape = layouts_->shape(line);
        if (!std::all_of(shape.pieces.begin(), shape.pieces.end(),
                         [](const Piece& p) { return p.measured; }))
            return whole;
        widest = std::max(widest, shape.width());
    }
    // Glyphs may reach past their advance; the caret may stand past the text, after trailing
    // blanks. A sideways move leaves the columns right of the moved ones as they were: the lines'
    // old ends, `by.x()` to the right of the new ones, must lie left of them too.
    const qreal slack = QFontMetricsF(font()).maxWidth() + 2;
    const qreal right =
        contentOrigin().x() + std::max(widest, caretX(caret_)) + 2 * std::abs(by.x()) + slack;
    return int(std::min<qreal>(whole, std::ceil(std::max<qreal>(0, right))));
}

bool TextView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::Paint) {
        const QRegion& dirty = static_cast<QPaintEvent*>(e)->region();
        QPainter painter(viewport());
        // Only a paint into the window's image moves it; a grab draws into a pixmap of its own.
        QBackingStore* store = viewport()->backingStore();
        if (!pendingMove_.isNull() && store &&
            painter.paintEngine()->paintDevice() == store->paintDevice()) {
            const bool moved = moveShown(std::exchange(pendingMove_, {}), dirty);
            if (!moved && !(QRegion(viewport()->rect()) - dirty).isEmpty())
                viewport()->update(); // the pixels outside the paint are stale: all is drawn again
        }
        const QBrush base = viewport()->palette().brush(viewport()->backgroundRole());
        for (const QRect& r : dirty)
            painter.fillRect(r, base);
    }
    return QAbstractScrollArea::viewportEvent(e);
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
