// Edits, undo and the selection of the text view.
#include "linelayouts.h"
#include "rowmap.h"
#include "selectionmime.h"
#include "text/store/textunits.h"
#include "textview.h"

#include <utility>

namespace text {

namespace {

// Up to this many new lines an edit estimates their wrapped rows at once.
constexpr qsizetype kEstimatedNewLines = 1000;

} // namespace

qsizetype TextView::validPosition(qsizetype pos) const
{
    pos = std::clamp<qsizetype>(pos, 0, store_.size());
    return splitsPair(store_, pos) ? pos - 1 : pos;
}

QString TextView::selectedText() const
{
    return store_.text(selectionStart(), selectionEnd() - selectionStart());
}

void TextView::setSelection(qsizetype anchor, qsizetype caret)
{
    anchor = validPosition(anchor);
    caret = validPosition(caret);
    const bool caretMovedNow = caret != caret_;
    const bool hadSelection = hasSelection();
    const qsizetype oldCaret = caret_;
    const qsizetype oldStart = selectionStart();
    const qsizetype oldEnd = selectionEnd();
    anchor_ = anchor;
    caret_ = caret;
    placePreedit();
    keptX_ = -1;
    pageY_ = -1;
    resetBlink();
    // Only the two carets and the stretches that changed sides of the selection change on screen.
    updateCaretCell(oldCaret);
    updateCaretCell(caret_);
    if (hadSelection || hasSelection()) {
        updateRange(std::min(oldStart, selectionStart()), std::max(oldStart, selectionStart()));
        updateRange(std::min(oldEnd, selectionEnd()), std::max(oldEnd, selectionEnd()));
    }
    updateMicroFocus();
    if (caretMovedNow)
        emit caretMoved(caret_);
    // Only a change of what is selected counts; an empty selection is none wherever it is.
    if ((hadSelection || hasSelection()) &&
        (oldStart != selectionStart() || oldEnd != selectionEnd()))
        emit selectionChanged();
}

void TextView::moveCaret(qsizetype pos, bool keepAnchor)
{
    setSelection(keepAnchor ? anchor_ : pos, pos);
    ensureCaretVisible();
}

void TextView::selectAll()
{
    setSelection(0, store_.size());
    updatePrimarySelection();
}

void TextView::insertText(QStringView text)
{
    replaceSelection(text, hasSelection() ? EditKind::Block : EditKind::Typing);
}

void TextView::replaceRange(qsizetype pos, qsizetype len, QStringView text)
{
    pos = validPosition(pos);
    const qsizetype end = validPosition(pos + std::max<qsizetype>(len, 0));
    edit(pos, end - pos, text, len > 0 ? EditKind::Block : EditKind::Typing);
}

void TextView::edit(qsizetype pos, qsizetype len, QStringView text, EditKind kind)
{
    if (document_->editsLocked() || (len == 0 && text.isEmpty()))
        return;
    const qsizetype inserted = document_->replace(pos, len, text, kind);
    if (inserted < 0)
        return;
    setSelection(pos + inserted, pos + inserted);
    ensureCaretVisible();
}

void TextView::textChanging(qsizetype pos, qsizetype removed)
{
    pending_.first = store_.lineAt(pos);
    pending_.offset = pos - store_.lineStart(pending_.first);
    pending_.removedLines = store_.lineAt(pos + removed) - pending_.first;
    pending_.linesBefore = store_.lineCount();
    pending_.longestBefore = store_.longestLineLength();
    takeRowsBeforeEdit(pos);
    offers_ = {}; // what is selected now is new text, even where the range is the same
}

void TextView::textChanged(qsizetype pos, qsizetype len, qsizetype size)
{
    if (std::exchange(replacing_, false)) { // a load: storeReplaced() started over
        emit caretMoved(0);
        emit selectionChanged();
        return;
    }
    const qsizetype first = pending_.first;
    const qsizetype removed = pending_.removedLines;
    const qsizetype inserted = removed + store_.lineCount() - pending_.linesBefore;
    const qsizetype rowsBefore = rows_->rows(first);
    const qsizetype textEndBefore = rows_->totalRows();
    const qsizetype topBefore = topLine_;

    layouts_->edited(first, pending_.offset, removed, inserted, len, size);
    rows_->linesReplaced(first, removed + 1, inserted + 1);
    if (wrap_) {
        // A line never seen counts one row; new lines from a short edit get their estimate.
        learnLine(first);
        for (qsizetype l = first + 1; l <= first + std::min(inserted, kEstimatedNewLines); ++l)
            rows_->setRows(l, layouts_->estimateRows(store_.lineLength(l)));
    }
    if (topLine_ > first) {
        if (topLine_ <= first + removed) {
            topLine_ = first;
            topSubRow_ = 0;
        } else {
            topLine_ += inserted - removed;
        }
    }
    // The longest line measured stays the widest unless the edit made or touched a longest one;
    // else the horizontal range would swing to the estimate and back on every key.
    const qsizetype longest = store_.longestLineLength();
    bool touchedLongest = longest != pending_.longestBefore;
    for (qsizetype l = first; l <= first + inserted && !touchedLongest; ++l)
        touchedLongest = store_.lineLength(l) == longest;
    if (touchedLongest || inserted > kEstimatedNewLines)
        widestIsLongest_ = false; // until the longest line is measured again
    // Positions past the edit move with the text.
    const auto shifted = [&](qsizetype p) {
        return p <= pos ? p : p >= pos + len ? p - len + size : pos;
    };
    anchor_ = shifted(anchor_);
    caret_ = shifted(caret_);
    placePreedit();
    // The edited line's rows change; the rows below it only move when lines or rows come or go,
    // and only as far down as there was or is text.
    if (topLine_ != topBefore || first < topLine_)
        viewport()->update();
    else if (removed != 0 || inserted != 0 ||
             !updateReflowedRows(pending_.offset, len, size, rowsBefore))
        updateLines(first, first, removed != inserted || rows_->rows(first) != rowsBefore,
                    std::max(textEndBefore, rows_->totalRows()));
    holdBarUntilDrawn();
    updateScrollBars();
}

void TextView::undo()
{
    if (const qsizetype at = document_->undo(); at >= 0)
        moveCaret(at, false);
}

void TextView::redo()
{
    if (const qsizetype at = document_->redo(); at >= 0)
        moveCaret(at, false);
}

} // namespace text
