// The undo trail of a text: a stack of edits, not of texts, grouped into steps by the rules of
// Qt's own text document, so that a run of typing, of Backspace or of Delete undoes as one step.
#pragma once

#include "text/store/textstore.h"

#include <vector>

namespace text {

// One change of the text: `removed` taken out at `pos`, then `inserted` put in there. Both are
// stores, so that a step of a large text shares its chunks with the text instead of copying it.
struct TextEdit {
    qsizetype pos = 0;
    TextStore removed;
    TextStore inserted;
};

class UndoStack {
public:
    // How an edit came about, which decides whether it joins the step before.
    enum class Kind {
        Typing,    // typed with nothing selected: joins an insert that ends where it starts,
                   // if nothing else was put in since
        Removal,   // one character by Backspace or Delete with nothing selected: joins a run of
                   // such removals that it continues; a line break is a step of its own
        LineBreak, // Enter: a step of its own that nothing joins
        Block,     // a paste, a drop, typing over a selection, a cut, a word deleted: starts a
                   // step that typing right after its insert joins
    };

    void push(TextEdit edit, Kind kind);
    // Edits pushed between these form one step, undone and redone whole (a drag's move).
    void beginGroup() noexcept
    {
        grouping_ = true;
        groupStarted_ = false;
    }
    void endGroup() noexcept { grouping_ = false; }

    bool canUndo() const noexcept { return done_ > 0; }
    bool canRedo() const noexcept { return done_ < steps_.size(); }
    // The edits to apply to the text, in order: for an undo the inverses of the step's edits.
    // As in Qt, the caret goes after what the last of them puts in.
    std::vector<TextEdit> undo();
    std::vector<TextEdit> redo();
    void clear() noexcept;

    // The text as it is now counts as unmodified: the next edit starts a step of its own, and
    // undoing or redoing back here makes the text unmodified again.
    void markClean() noexcept { clean_ = done_; }
    // No state on the stack is unmodified any more.
    void markModified() noexcept { clean_ = NoClean; }
    bool isClean() const noexcept { return clean_ == done_; }

private:
    static constexpr std::size_t NoClean = std::size_t(-1);
    struct Step {
        std::vector<TextEdit> edits;
        Kind kind;
        qsizetype insertedUpTo; // `inserted_` after the step's last insert
    };
    bool joinTop(const TextEdit& edit, Kind kind);

    std::vector<Step> steps_;
    std::size_t done_ = 0; // steps applied; the rest can be redone
    std::size_t clean_ = 0;
    // Units ever put in by pushed edits, undone ones included: typing joins a step only while
    // nothing was put in after it, as Qt joins inserts that follow each other in its buffer.
    qsizetype inserted_ = 0;
    bool removalsOpen_ = false; // false after an undo or redo, which a removal never joins
    bool grouping_ = false;
    bool groupStarted_ = false;
};

} // namespace text
