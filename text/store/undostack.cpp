/*
 * Keeps edits as steps and hands out those that undo or redo one; applying them to the text is
 * left to the caller. Steps below `done_` are applied and the rest can be redone: undo() and
 * redo() move that index and keep the steps, while push() drops the redoable ones first.
 */
#include "text/store/undostack.h"

namespace text {

namespace {

// Edits are normalised, so a break in them is always a whole CR LF pair.
bool isLineBreak(const TextStore& units)
{
    return units.lineCount() > 1;
}

} // namespace

void UndoStack::push(TextEdit edit, Kind kind)
{
    Q_ASSERT(kind != Kind::Typing || edit.removed.isEmpty());
    Q_ASSERT(kind != Kind::Removal || edit.inserted.isEmpty());
    steps_.resize(done_);
    // The unmodified state lay among the dropped steps and can't be reached again.
    if (clean_ != NoClean && clean_ > done_)
        clean_ = NoClean;
    inserted_ += edit.inserted.size();
    if (grouping_ && groupStarted_) {
        Step& top = steps_.back();
        top.edits.push_back(std::move(edit));
        if (!top.edits.back().inserted.isEmpty())
            top.insertedUpTo = inserted_;
        return;
    }
    groupStarted_ = grouping_;
    const bool joined = !grouping_ && joinTop(edit, kind);
    // Set only after joinTop() has read it, so the first removal after an undo starts a step that
    // the next may join.
    removalsOpen_ = true;
    if (joined)
        return;
    Step step{{}, kind, inserted_};
    step.edits.push_back(std::move(edit)); // a list initialiser would copy the stores
    steps_.push_back(std::move(step));
    ++done_;
}

// A step never grows while its state counts as unmodified, as Qt joins only while modified.
bool UndoStack::joinTop(const TextEdit& edit, Kind kind)
{
    // Joining leaves `done_` as it is, so isClean() would stay true for a changed text.
    if (done_ == 0 || isClean())
        return false;
    Step& top = steps_.back();
    TextEdit& last = top.edits.back();
    if (kind == Kind::Typing) {
        const bool endsInInsert = top.kind == Kind::Typing || top.kind == Kind::Block;
        // push() has already counted this edit, hence the subtraction: from a count of 0, "a" at 5
        // leaves the step at 1, "b" at 6 makes `inserted_` 2, and 2 - 1 matches.
        if (!endsInInsert || last.inserted.isEmpty() ||
            edit.pos != last.pos + last.inserted.size() ||
            top.insertedUpTo != inserted_ - edit.inserted.size())
            return false;
        last.inserted.append(edit.inserted);
        top.insertedUpTo = inserted_;
        return true;
    }
    if (kind != Kind::Removal || top.kind != Kind::Removal || top.edits.size() != 1 ||
        !removalsOpen_ || isLineBreak(edit.removed) || isLineBreak(last.removed))
        return false;
    if (edit.pos == last.pos) { // Delete
        last.removed.append(edit.removed);
        return true;
    }
    if (edit.pos + edit.removed.size() == last.pos) { // Backspace
        // Units taken backwards go in front: c removed at 2, then b at 1, becomes bc at 1.
        last.removed.insert(0, edit.removed);
        last.pos = edit.pos;
        return true;
    }
    return false;
}

std::vector<TextEdit> UndoStack::undo()
{
    Q_ASSERT(canUndo());
    removalsOpen_ = false;
    const std::vector<TextEdit>& edits = steps_[--done_].edits;
    std::vector<TextEdit> inverse;
    inverse.reserve(edits.size());
    // Later edits have positions in text that earlier ones changed, so they are reversed first,
    // with removed and inserted swapped.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        inverse.push_back({it->pos, it->inserted.snapshot(), it->removed.snapshot()});
    return inverse;
}

std::vector<TextEdit> UndoStack::redo()
{
    Q_ASSERT(canRedo());
    removalsOpen_ = false;
    const std::vector<TextEdit>& edits = steps_[done_++].edits;
    std::vector<TextEdit> same;
    same.reserve(edits.size());
    for (const TextEdit& e : edits)
        same.push_back({e.pos, e.removed.snapshot(), e.inserted.snapshot()});
    return same;
}

void UndoStack::clear() noexcept
{
    steps_.clear();
    done_ = 0;
    clean_ = 0;
    removalsOpen_ = false;
    grouping_ = groupStarted_ = false;
}

} // namespace text
