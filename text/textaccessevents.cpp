/*
 * Turns the signals of a document and its view into Qt accessibility events. For an edit,
 * aboutToChange copies the text that is going while the store still has it, and changed pairs that
 * copy with the inserted text and sends one event. The caret last reported is remembered, so that
 * a caret carried along by an edit is announced as well.
 */
#include "textaccessevents.h"

#include "text/store/textunits.h"
#include "textview.h"

#include <QAccessible>

namespace text {

TextAccessEvents::TextAccessEvents(TextView* view)
    : QObject(view), view_(view), reportedCaret_(view->caret())
{
    // Qt calls slots in the order they were connected, and the view connected its own in its
    // constructor. Its caret is therefore up to date when changed() runs here.
    connect(&view->document(), &TextDocument::aboutToChange, this,
            &TextAccessEvents::aboutToChange);
    connect(&view->document(), &TextDocument::changed, this, &TextAccessEvents::changed);
    connect(view, &TextView::caretMoved, this, &TextAccessEvents::caretMoved);
    connect(view, &TextView::selectionChanged, this, &TextAccessEvents::selectionChanged);
}

QString TextAccessEvents::clippedText(qsizetype pos, qsizetype length) const
{
    qsizetype taken = std::min(length, kTextLimit);
    // A cut between the halves of a surrogate pair moves back one unit, from 65536 to 65535.
    if (taken < length && splitsPair(view_->document().store(), pos + taken))
        --taken;
    return view_->document().store().text(pos, taken);
}

void TextAccessEvents::aboutToChange(qsizetype pos, qsizetype removed)
{
    removedPos_ = pos;
    removedLength_ = removed;
    removedText_ = QAccessible::isActive() ? clippedText(pos, removed) : QString();
}

void TextAccessEvents::changed(qsizetype pos, qsizetype removed, qsizetype inserted)
{
    QString removedText;
    // The copy is used only if it was taken for this very change.
    if (pos == removedPos_ && removed == removedLength_)
        removedText.swap(removedText_);
    removedPos_ = -1;
    if (!QAccessible::isActive()) {
        // Kept current while nobody listens, so that a client starting later is not told of an old
        // move.
        reportedCaret_ = view_->caret();
        return;
    }
    const QString insertedText = clippedText(pos, inserted);
    if (removedText.isEmpty() && insertedText.isEmpty())
        return;
    if (removedText.isEmpty()) {
        QAccessibleTextInsertEvent event(view_, accessibleOffset(pos), insertedText);
        QAccessible::updateAccessibility(&event);
    } else if (insertedText.isEmpty()) {
        QAccessibleTextRemoveEvent event(view_, accessibleOffset(pos), removedText);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(view_, accessibleOffset(pos), removedText, insertedText);
        QAccessible::updateAccessibility(&event);
    }
    // Sent after the text event, so that the offset refers to text the client already knows of.
    if (view_->caret() != reportedCaret_)
        caretMoved(view_->caret());
}

void TextAccessEvents::caretMoved(qsizetype caret)
{
    reportedCaret_ = caret;
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(view_, accessibleOffset(caret));
    QAccessible::updateAccessibility(&event);
}

void TextAccessEvents::selectionChanged()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextSelectionEvent event(view_, accessibleOffset(view_->selectionStart()),
                                        accessibleOffset(view_->selectionEnd()));
    QAccessible::updateAccessibility(&event);
}

} // namespace text
