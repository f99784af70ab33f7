// On xcb, a scroll's pixels moved in the window's own image at the next paint, rather than by
// Qt's scroll, which copies them twice on the server and waits for the first copy.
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
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace text {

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

} // namespace text
