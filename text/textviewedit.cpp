// Edits, undo and the selection of the text view.
#include "linelayouts.h"
#include "rowmap.h"
#include "selectionmime.h"
#include "text/store/textunits.h"
#include "textview.h"
#include "text/store/undostack.h"

namespace text {

namespace {

// Up to this many new lines an edit estimates their wrapped rows at once.
constexpr qsizetype kEstimatedNewLines = 1000;

} // namespace

// LF and lone CR become CR LF, as a load makes them.
QString TextView::normalizeBreaks(QStringView in)
{
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        if (c == u'\r' || c == u'\n') {
            out += u"\r\n";
            if (c == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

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
    const qsizetype oldStart = selectionStart();
    const qsizetype oldEnd = selectionEnd();
    anchor_ = anchor;
    caret_ = caret;
    keptX_ = -1;
    pageY_ = -1;
    resetBlink();
    viewport()->update();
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
    edit(pos, end - pos, normalizeBreaks(text), len > 0 ? EditKind::Block : EditKind::Typing);
}

void TextView::edit(qsizetype pos, qsizetype len, QStringView text, EditKind kind)
{
    if (editsLocked_ || (len == 0 && text.isEmpty()))
        return;
    // The step shares its chunks with the text, so that removing or pasting much copies little.
    TextStore removed = store_.extract(pos, len);
    TextStore inserted(text);
    apply(pos, len, inserted);
    history_->push({pos, std::move(removed), std::move(inserted)}, kind);
    modified_ = true;
    setSelection(pos + text.size(), pos + text.size());
    ensureCaretVisible();
}

void TextView::apply(qsizetype pos, qsizetype len, const TextStore& text)
{
    emit aboutToChange(pos, len);
    const qsizetype first = store_.lineAt(pos);
    const qsizetype offset = pos - store_.lineStart(first);
    const qsizetype removed = store_.lineAt(pos + len) - first;
    const qsizetype linesBefore = store_.lineCount();
    offers_ = {}; // what is selected now is new text, even where the range is the same
    store_.replace(pos, len, text);
    const qsizetype inserted = removed + store_.lineCount() - linesBefore;

    layouts_->edited(first, offset, removed, inserted, len, text.size());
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
    widestIsLongest_ = false; // until the longest line is measured again
    // Positions past the edit move with the text.
    const auto shifted = [&](qsizetype p) {
        return p <= pos ? p : p >= pos + len ? p - len + text.size() : pos;
    };
    anchor_ = shifted(anchor_);
    caret_ = shifted(caret_);
    updateScrollBars();
    viewport()->update();
    emit textChanged(pos, len, text.size());
}

void TextView::replay(bool undoing)
{
    if (editsLocked_ || (undoing ? !history_->canUndo() : !history_->canRedo()))
        return;
    const TextEdit e = undoing ? history_->undo() : history_->redo();
    apply(e.pos, e.removed.size(), e.inserted);
    modified_ = !history_->isClean();
    moveCaret(e.pos + e.inserted.size(), false);
}

void TextView::setEditsLocked(bool locked)
{
    editsLocked_ = locked;
}

void TextView::undo()
{
    replay(true);
}

void TextView::redo()
{
    replay(false);
}

} // namespace text
