/*
 * New edits and replayed ones both reach the store through apply(), which emits one signal while
 * the old text can still be read and another once the new text is in place. replace() normalizes
 * and records its edit before pushing it to the history, and replay() takes one back from there.
 * setStore() bypasses apply(), swaps the whole store and clears the history, whose positions
 * belong to the old text.
 */
#include "text/store/textdocument.h"

#include "text/store/linebreaks.h"

namespace text {

TextDocument::TextDocument(QObject* parent) : QObject(parent) {}

TextDocument::~TextDocument() = default;

void TextDocument::setStore(TextStore&& store)
{
    const qsizetype removed = store_.size();
    emit aboutToChange(0, removed, store.size());
    store_.swap(store);
    history_.clear();
    emit storeReplaced();
    emit changed(0, removed, store_.size());
}

qsizetype TextDocument::replace(qsizetype pos, qsizetype len, QStringView text,
                                UndoStack::Kind kind)
{
    if (len == 0 && text.isEmpty())
        return 0;
    // The removed text has to be read before apply() overwrites it. Normalizing can lengthen the
    // input: "a\nb" is recorded, and returned as inserted, as four units.
    TextEdit record{pos, store_.text(pos, len), normalizeLineBreaks(text.toString())};
    apply(pos, len, record.inserted);
    // Read now, because the push moves the record away.
    const qsizetype inserted = record.inserted.size();
    history_.push(std::move(record), kind);
    setModifiedFlag(true);
    return inserted;
}

void TextDocument::apply(qsizetype pos, qsizetype len, QStringView text)
{
    emit aboutToChange(pos, len, text.size());
    store_.replace(pos, len, text);
    emit changed(pos, len, text.size());
}

qsizetype TextDocument::replay(bool undoing)
{
    if (undoing ? !history_.canUndo() : !history_.canRedo())
        return -1;
    const TextEdit e = undoing ? history_.undo() : history_.redo();
    apply(e.pos, e.removed.size(), e.inserted);
    // Replaying can arrive back at the clean state, so the flag is taken from the history instead
    // of being set to true.
    setModifiedFlag(!history_.isClean());
    return e.pos + e.inserted.size();
}

qsizetype TextDocument::undo()
{
    return replay(true);
}

qsizetype TextDocument::redo()
{
    return replay(false);
}

void TextDocument::setModified(bool modified)
{
    if (modified)
        history_.markModified();
    else
        history_.markClean();
    setModifiedFlag(modified);
}

void TextDocument::setModifiedFlag(bool modified)
{
    if (modified == modified_)
        return;
    modified_ = modified;
    emit modificationChanged(modified);
}

} // namespace text
