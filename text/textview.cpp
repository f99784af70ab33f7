/*
 * Sets up the view and keeps its geometry in step with the text, font and width. relayout() starts
 * afresh with row counts that may be estimates; learnLine() corrects them from lines really laid
 * out and raises rowsChanged_, and settleRows() then brings the scroll bars up to date. The update
 * methods turn positions and lines into the smallest viewport rectangles worth repainting.
 */
#include "textview.h"

#include "linelayouts.h"
#include "rowmap.h"
#include "selectionmime.h"

#include <QScrollBar>

namespace text {

namespace {

// Up to this many lines a wrap switch estimates each line's rows from its length; beyond it
// lines count one row until laid out.
constexpr qsizetype kEstimatedLines = 50000;

} // namespace

// Members are initialised in the order they are declared, so document_ must stay declared before
// store_, which refers into it, and store_ before layouts_.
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
    // Must come before relayout(), which looks up the rows of topLine_ in a map sized for the new
    // store; the old top line could lie past its end.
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

// With a margin of 4 and rows 20 high, a height of 205 gives 10 rows and 204 gives 9. The result
// is at least 1, even for a tiny viewport.
int TextView::visibleRows() const
{
    // Rows that fit between the margins, with a pixel to spare, as Qt's editor counts them.
    return std::max(1, int((viewport()->height() - kMargin - 1) / lineSpacing()));
}

void TextView::relayout()
{
    const qreal wrapWidth = wrap_ ? viewport()->width() - 2 * kMargin : 0;
    // A width of 0 stands for no wrapping, so a wrapped view never passes less than 1: a viewport
    // 6 wide would otherwise give 6 - 8 = -2.
    layouts_->reset(font(), wrap_ ? std::max<qreal>(wrapWidth, 1) : 0);
    rows_->reset(store_.lineCount());
    widest_ = 0;
    widestIsLongest_ = false;
    // If even the longest line is estimated at one row, the loop over the lines is skipped.
    const bool longLines = layouts_->estimateRows(store_.longestLineLength()) > 1;
    if (wrap_ && longLines && store_.lineCount() <= kEstimatedLines) {
        for (qsizetype line = 0; line < store_.lineCount(); ++line)
            rows_->setRows(line, layouts_->estimateRows(store_.lineLength(line)));
    }
    // The top line may have fewer rows than before, so the row within it is pulled back to its
    // last.
    topSubRow_ = std::min(topSubRow_, rows_->rows(topLine_) - 1);
    updateScrollBars();
    viewport()->update();
}

void TextView::damage(const QRect& r)
{
    damage_ += r;
    viewport()->update(r);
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
        const bool whole = shape.measured();
        const qreal width = shape.width();
        // Only grows as lines are seen; relayout() sets it back to 0.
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
    // The flag is cleared before the call, so a change noted during the update is kept for the
    // next one.
    if (std::exchange(rowsChanged_, false))
        updateScrollBars();
}

void TextView::updateCaretCell(qsizetype pos)
{
    QRect r = characterRect(pos);
    r.setWidth(1);
    // One pixel wide at x 10 becomes 8 to 12, with a pixel more above and below.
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
              : originY +
                    qreal(rows_->rowOfLine(lastLine) + rows_->rows(lastLine) - top) * lineSpacing();
    // One spare pixel is added on both sides: y0 = 40 and y1 = 60 give a top of 39 and a height of
    // 60 - 40 + 2 = 22. The result is then cut to the viewport.
    const QRect r = QRect(0, int(std::max<qreal>(-1, std::floor(y0)) - 1), viewport()->width(),
                          int(std::min<qreal>(viewport()->height() + 1, std::ceil(y1)) -
                              std::max<qreal>(-1, std::floor(y0))) +
                              2) &
                    viewport()->rect();
    if (!r.isEmpty())
        damage(r);
}

void TextView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Only wrapped rows depend on the width; otherwise just the scroll ranges change.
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
