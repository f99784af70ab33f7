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
        Typing,    // typed with nothing selected: joins an insert that ends where it starts
        Removal,   // one character by Backspace or Delete with nothing selected: joins a run of
                   // such removals that it continues
        LineBreak, // Enter: a step of its own that nothing joins
        Block,     // a paste, a drop, typing over a selection, a cut, a word deleted: starts a
                   // step that typing right after its insert joins
    };

    void push(TextEdit edit, Kind kind);
    bool canUndo() const noexcept { return done_ > 0; }
    bool canRedo() const noexcept { return done_ < steps_.size(); }
    // The edit to apply to the text: for an undo the inverse of the step's edit. As in Qt, the
    // caret goes after what it puts in.
    TextEdit undo();
    TextEdit redo();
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
        TextEdit edit;
        Kind kind;
    };
    bool joinTop(const TextEdit& edit, Kind kind);

    std::vector<Step> steps_;
    std::size_t done_ = 0; // steps applied; the rest can be redone
    std::size_t clean_ = 0;
    bool topOpen_ = false; // false after an undo or redo, which Qt never joins an edit to
};

} // namespace text
