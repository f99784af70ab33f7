#include "text/store/undostack.h"

namespace text {

void UndoStack::push(TextEdit edit, Kind kind)
{
    Q_ASSERT(kind != Kind::Typing || edit.removed.isEmpty());
    Q_ASSERT(kind != Kind::Removal || edit.inserted.isEmpty());
    steps_.resize(done_);
    if (clean_ != NoClean && clean_ > done_)
        clean_ = NoClean;
    const bool joined = topOpen_ && joinTop(edit, kind);
    topOpen_ = true;
    if (joined)
        return;
    steps_.push_back({std::move(edit), kind});
    ++done_;
}

// A step never grows while its state counts as unmodified, as Qt joins only while modified.
bool UndoStack::joinTop(const TextEdit& edit, Kind kind)
{
    if (done_ == 0 || isClean())
        return false;
    Step& top = steps_.back();
    TextEdit& last = top.edit;
    if (kind == Kind::Typing) {
        const bool endsInInsert = top.kind == Kind::Typing || top.kind == Kind::Block;
        if (!endsInInsert || last.inserted.isEmpty() || edit.pos != last.pos + last.inserted.size())
            return false;
        last.inserted.append(edit.inserted);
        return true;
    }
    if (kind != Kind::Removal || top.kind != Kind::Removal)
        return false;
    if (edit.pos == last.pos) { // Delete
        last.removed.append(edit.removed);
        return true;
    }
    if (edit.pos + edit.removed.size() == last.pos) { // Backspace
        last.removed.insert(0, edit.removed);
        last.pos = edit.pos;
        return true;
    }
    return false;
}

TextEdit UndoStack::undo()
{
    Q_ASSERT(canUndo());
    topOpen_ = false;
    const TextEdit& edit = steps_[--done_].edit;
    return {edit.pos, edit.inserted.snapshot(), edit.removed.snapshot()};
}

TextEdit UndoStack::redo()
{
    Q_ASSERT(canRedo());
    topOpen_ = false;
    const TextEdit& edit = steps_[done_++].edit;
    return {edit.pos, edit.removed.snapshot(), edit.inserted.snapshot()};
}

void UndoStack::clear() noexcept
{
    steps_.clear();
    done_ = 0;
    clean_ = 0;
    topOpen_ = false;
}

} // namespace text
