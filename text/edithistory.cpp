/*
 * Keeps one list of steps split by done_: those before it can be undone, those from it on redone.
 * Recording cuts off the redo part, then grows the top step or appends one. Looking up a step
 * leaves done_ alone; undone() and redone() move it.
 */
#include "edithistory.h"

namespace text {

namespace {

bool hasBreak(const QString& s)
{
    return s.contains(u"\r\n");
}

} // namespace

bool EditHistory::joins(const Step& top, const Edit& edit, Kind kind) const
{
    const Edit& last = top.edits.back();
    switch (kind) {
    case Kind::Typing:
        // Contiguous typing joins, also onto a paste or a replaced selection; a line break
        // is a step of its own on either side.
        return edit.removed.isEmpty() && !last.inserted.isEmpty() && !hasBreak(edit.inserted) &&
               !hasBreak(last.inserted) && last.pos + last.inserted.size() == edit.pos;
    case Kind::Delete:
    case Kind::Backspace:
        if (!last.inserted.isEmpty() ||
            (top.lastKind != Kind::Delete && top.lastKind != Kind::Backspace))
            return false;
        // Delete stays at one position as the text closes up; Backspace moves left, so removing
        // one unit at 4 joins a removal at 5: 4 + 1 == 5.
        return kind == Kind::Delete ? edit.pos == last.pos
                                    : edit.pos + edit.removed.size() == last.pos;
    case Kind::Other:
        break;
    }
    return false;
}

void EditHistory::record(Edit edit, Kind kind)
{
    steps_.resize(done_);
    if (clean_ > done_)
        clean_ = std::size_t(-1); // the unmodified state can no longer be reached
    // Joining onto the clean step would leave no undo position that matches the unmodified text.
    if (!steps_.empty() && clean_ != done_ && joins(steps_.back(), edit, kind)) {
        Step& top = steps_.back();
        Edit& last = top.edits.back();
        if (kind == Kind::Typing && last.removed.isEmpty()) {
            last.inserted += edit.inserted;
        } else if (kind == Kind::Delete) {
            last.removed += edit.removed;
        } else if (kind == Kind::Backspace) {
            last.pos = edit.pos;
            last.removed.prepend(edit.removed);
        } else {
            // Typing after a replacement stays a separate edit within the same step.
            top.edits.push_back(std::move(edit));
        }
        top.lastKind = kind;
        return;
    }
    steps_.push_back(Step{{std::move(edit)}, kind});
    ++done_;
}

const std::vector<Edit>* EditHistory::undoStep() const
{
    // The pointer is good only until record() or clear() changes steps_.
    return done_ > 0 ? &steps_[done_ - 1].edits : nullptr;
}

const std::vector<Edit>* EditHistory::redoStep() const
{
    return done_ < steps_.size() ? &steps_[done_].edits : nullptr;
}

void EditHistory::clear()
{
    steps_.clear();
    done_ = 0;
    // An emptied history counts as unmodified.
    clean_ = 0;
}

void EditHistory::markClean()
{
    clean_ = done_;
}

} // namespace text
