// The mouse of the text view: clicks, word and line selection, drag and drop, the middle-click
// paste, the wheel's scrolling (Qt's scroll area does it) and the standard context menu.
#include "selectionmime.h"
#include "textview.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleHints>

namespace text {

namespace {

// The time between two steps of scrolling while a selection is dragged outside the viewport.
constexpr int kAutoScrollMs = 100;
using SK = QKeySequence::StandardKey;

} // namespace

// Moves the free end of the selection to pos, for a drag, a Shift press and each tick of the
// auto-scroll timer. A negative wordAnchorStart_ means selection by character; otherwise it and
// wordAnchorEnd_ bound the word or lines first clicked.
void TextView::selectByMouse(qsizetype pos)
{
    if (wordAnchorStart_ < 0) {
        moveCaret(pos, true);
        return;
    }
    // After a double or triple click the selection grows by whole lines, or by words: the
    // anchor goes to the far edge of the first word, the moving end to the nearer edge of
    // the word under the mouse.
    qsizetype start = pos;
    qsizetype end = pos;
    if (lineWise_) {
        const qsizetype line = store_.lineAt(pos);
        start = store_.lineStart(line);
        // The range takes in the line's break by ending at the next line's start; the last line
        // has none and ends with the text.
        end = line + 1 < store_.lineCount() ? store_.lineStart(line + 1) : store_.size();
    } else {
        wordRange(pos, &start, &end);
        // In a word from 10 to 15, position 12 gives 10 and position 13 gives 15; a tie goes to
        // the start.
        start = end = pos - start <= end - pos ? start : end;
    }
    // The first word stays selected on either side: with it at 20 to 25, a mouse nearest to 10
    // gives the anchor 25 and the caret 10, while one beyond 25 keeps the anchor at 20.
    if (pos >= wordAnchorStart_ && pos < wordAnchorEnd_)
        setSelection(wordAnchorStart_, wordAnchorEnd_);
    else if (pos < wordAnchorStart_)
        setSelection(wordAnchorEnd_, start);
    else
        setSelection(wordAnchorStart_, end);
    ensureCaretVisible();
}

void TextView::mousePressEvent(QMouseEvent* e)
{
    // Only the left button acts on press; left unaccepted, a right press brings the context
    // menu and a middle one pastes on release.
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // The input method's pending text is settled before the hit test, so that pos refers to the
    // text as it then stands.
    commitPreedit();
    const QPoint point = e->position().toPoint();
    const qsizetype pos = positionAt(point);
    // A third press counts only while the timer of the double click runs, and near it: with a drag
    // distance of 10, a press 4 right and 5 down (9 in all) still does.
    const bool triple = tripleClick_.isActive() && (point - tripleClickPoint_).manhattanLength() <
                                                       QApplication::startDragDistance();
    tripleClick_.stop();
    if (triple) {
        const qsizetype line = store_.lineAt(pos);
        wordAnchorStart_ = store_.lineStart(line);
        wordAnchorEnd_ = line + 1 < store_.lineCount() ? store_.lineStart(line + 1) : store_.size();
        lineWise_ = true;
        setSelection(wordAnchorStart_, wordAnchorEnd_);
        updatePrimarySelection();
    } else if (e->modifiers() & Qt::ShiftModifier) {
        // The word anchors are kept, so after a double click a Shift press extends by words too.
        selectByMouse(pos);
    } else if (hasSelection() && pos >= selectionStart() && pos < selectionEnd()) {
        // The selection must survive the press, as it may be what gets dragged. The move past the
        // drag distance or the release decides which it was.
        mayDrag_ = true;
        pressPoint_ = point;
    } else {
        // Back to selection by character for the drag that may follow.
        wordAnchorStart_ = wordAnchorEnd_ = -1;
        lineWise_ = false;
        moveCaret(pos, false);
    }
    selecting_ = !mayDrag_;
    e->accept();
}

void TextView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint point = e->position().toPoint();
    if (mayDrag_) {
        if ((point - pressPoint_).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared first, because the drag runs its own event loop and the release that ends it may
        // not reach mouseReleaseEvent.
        mayDrag_ = false;
        startDrag();
        return;
    }
    if (!selecting_ || !(e->buttons() & Qt::LeftButton))
        return;
    selectByMouse(positionAt(point));
    // A mouse held still outside sends no moves, so the timer goes on scrolling and selecting. It
    // is not restarted while active, or steady movement would keep putting off its tick.
    if (viewport()->rect().contains(point))
        autoScroll_.stop();
    else if (!autoScroll_.isActive())
        autoScroll_.start(kAutoScrollMs, this);
}

void TextView::mouseReleaseEvent(QMouseEvent* e)
{
    autoScroll_.stop();
    const QPoint point = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        if (mayDrag_) // pressed in the selection and let go without dragging
            moveCaret(positionAt(point), false);
        mayDrag_ = false;
        selecting_ = false;
        // Offered once at the end of the drag and not on each move.
        updatePrimarySelection();
    } else if (e->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        // The caret goes to the click first, dropping the selection, so the paste inserts there
        // and replaces nothing.
        moveCaret(positionAt(point), false);
        insertFromMime(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
    }
    e->accept();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        // Qt sends this event in place of the second press, so the other buttons get the treatment
        // of a press.
        mousePressEvent(e);
        return;
    }
    commitPreedit();
    const QPoint point = e->position().toPoint();
    qsizetype start = 0;
    qsizetype end = 0;
    wordRange(positionAt(point), &start, &end);
    // A drag that goes on from the double click grows by words around this one.
    wordAnchorStart_ = start;
    wordAnchorEnd_ = end;
    lineWise_ = false;
    setSelection(start, end);
    ensureCaretVisible();
    updatePrimarySelection();
    selecting_ = true;
    tripleClickPoint_ = point;
    // Opens the interval in which another press selects the line; timerEvent closes it.
    tripleClick_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
    e->accept();
}

void TextView::startDrag()
{
    // A move within this view is done by the drop; a move elsewhere takes the text out here.
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeForSelection());
    // The range and its text are noted now, since exec() runs an event loop in which the view may
    // change.
    const qsizetype start = selectionStart();
    const qsizetype length = selectionEnd() - start;
    const QString dragged = selectedText();
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // The text is taken out only if the range still holds what was dragged; after a change in the
    // meantime nothing is removed.
    if (action == Qt::MoveAction && drag->target() != viewport() && drag->target() != this &&
        store_.text(start, length) == dragged)
        edit(start, length, {}, EditKind::Block);
}

void TextView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasText())
        e->acceptProposedAction();
}

void TextView::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasText())
        e->acceptProposedAction();
}

void TextView::dropEvent(QDropEvent* e)
{
    if (!e->mimeData()->hasText())
        return;
    qsizetype pos = positionAt(e->position().toPoint());
    const bool moving = e->source() == this && e->dropAction() == Qt::MoveAction;
    // A drop on the dragged text itself, its edges included, changes nothing, and the ignored
    // action keeps startDrag from seeing a move.
    if (e->source() == this && pos >= selectionStart() && pos <= selectionEnd()) {
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        return;
    }
    e->acceptProposedAction();
    const QString dropped = e->mimeData()->text();
    // A move here takes the text out and puts it in as one step.
    document_->beginGroup();
    // The guard closes the group on whichever way the function is left.
    const auto group = qScopeGuard([this] { document_->endGroup(); });
    if (moving) {
        const qsizetype start = selectionStart();
        const qsizetype length = selectionEnd() - start;
        edit(start, length, {}, EditKind::Block);
        // Moving 1 to 3 to position 5 shifts the target to 3, as two units before it are gone.
        // Targets inside the range were turned away above.
        if (pos > start)
            pos -= length;
    }
    // Emptied so that the text is inserted at the drop and does not replace what was selected.
    setSelection(pos, pos);
    replaceSelection(dropped, EditKind::Block);
}

void TextView::insertFromMime(const QMimeData* mime)
{
    if (mime && mime->hasText())
        replaceSelection(mime->text(), EditKind::Block);
}

void TextView::replaceSelection(QStringView text, EditKind kind)
{
    const qsizetype start = selectionStart();
    const qsizetype length = selectionEnd() - start;
    // Empty text over a selection still deletes it; only when there is nothing to remove either is
    // no edit made.
    if (length == 0 && text.isEmpty())
        return;
    edit(start, length, text, kind);
}

QMimeData* TextView::mimeForSelection() const
{
    // The caller owns the result; startDrag hands it to the drag.
    return new SelectionMime(store_, selectionStart(), selectionEnd());
}

// Handed over once per change of the selection or of the text: each offer may cost the
// platform a copy of the text, and the one it holds is as good.
void TextView::offerSelection(QClipboard::Mode mode) const
{
    Offer& offer = offers_[mode == QClipboard::Selection ? 1 : 0];
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The same range is not enough: another program may have taken the clipboard since, so it must
    // still hold this very object.
    if (offer.mime && offer.start == selectionStart() && offer.end == selectionEnd() &&
        clipboard->mimeData(mode) == offer.mime)
        return;
    auto* mime = new SelectionMime(store_, selectionStart(), selectionEnd());
    offer = {mime, selectionStart(), selectionEnd()};
    // The clipboard takes ownership of the object; the offer only remembers which one it was.
    clipboard->setMimeData(mime, mode);
}

void TextView::copy() const
{
    if (hasSelection())
        offerSelection(QClipboard::Clipboard);
}

void TextView::cut()
{
    if (!hasSelection())
        return;
    // Before the edit, which takes away the selection to be copied.
    copy();
    edit(selectionStart(), selectionEnd() - selectionStart(), {}, EditKind::Block);
}

void TextView::paste()
{
    insertFromMime(QGuiApplication::clipboard()->mimeData());
}

void TextView::updatePrimarySelection() const
{
    // An empty selection leaves the last offer standing, so a click that drops the selection does
    // not stop a middle-click paste of it.
    if (hasSelection() && QGuiApplication::clipboard()->supportsSelection())
        offerSelection(QClipboard::Selection);
}

QMenu* TextView::createStandardContextMenu(QWidget* parent)
{
    const auto tr = [](const char* s) {
        // The context of Qt's own text control, so that the translations shipped with Qt serve
        // these entries.
        return QCoreApplication::translate("QWidgetTextControl", s);
    };
    auto* menu = new QMenu(parent ? parent : this);
    // The menu deletes itself once closed, so a caller must not keep the pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char* text, bool enabled, auto slot, SK key) {
        QAction* a = menu->addAction(tr(text), this, slot);
        a->setEnabled(enabled);
        a->setShortcut(QKeySequence(key));
        a->setShortcutVisibleInContextMenu(true);
        return a;
    };
    // What is enabled is settled here, when the menu is made, and does not follow later changes.
    const bool clip = QGuiApplication::clipboard()->mimeData() &&
                      QGuiApplication::clipboard()->mimeData()->hasText();
    add("&Undo", document_->canUndo(), &TextView::undo, QKeySequence::Undo);
    add("&Redo", document_->canRedo(), &TextView::redo, QKeySequence::Redo);
    menu->addSeparator();
    add("Cu&t", hasSelection(), &TextView::cut, QKeySequence::Cut);
    add("&Copy", hasSelection(), &TextView::copy, QKeySequence::Copy);
    add("&Paste", clip, &TextView::paste, QKeySequence::Paste);
    QAction* del = menu->addAction(tr("Delete"), this, [this] {
        edit(selectionStart(), selectionEnd() - selectionStart(), {}, EditKind::Block);
    });
    del->setEnabled(hasSelection());
    menu->addSeparator();
    add("Select All", !store_.isEmpty(), &TextView::selectAll, QKeySequence::SelectAll);
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent* e)
{
    // popup() returns at once, with the menu still open.
    createStandardContextMenu()->popup(e->globalPos());
    e->accept();
}

void TextView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        damage(caretRect().adjusted(-2, -1, 2, 1));
    } else if (e->timerId() == autoScroll_.timerId()) {
        // The cursor is asked for directly, as no mouse event comes with a tick. The two axes are
        // tested apart, so a corner scrolls both ways.
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        const QRect r = viewport()->rect();
        if (point.y() < r.top())
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (point.y() > r.bottom())
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        if (point.x() < r.left())
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (point.x() > r.right())
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // After the scrolling, so that the position is the one now under the mouse.
        selectByMouse(positionAt(point));
    } else if (e->timerId() == tripleClick_.timerId()) {
        // This timer repeats until stopped; stopping it ends the chance of a triple click.
        tripleClick_.stop();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void TextView::resetBlink()
{
    caretShown_ = true;
    // The flash time covers a whole cycle, shown and hidden: 1000 ms gives a toggle every 500. At
    // zero or below the caret stays shown without blinking.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void TextView::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    selectionVisible_ = true;
    resetBlink();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // A context menu keeps the selection in sight; anything else hides it.
    selectionVisible_ = e->reason() == Qt::PopupFocusReason;
    // Focus is gone by now, so this stops the blinking, and the repaint leaves the caret out.
    resetBlink();
    viewport()->update();
}

} // namespace text
