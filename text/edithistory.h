// The undo trail of a text view: edits, not texts, grouped into steps the way Qt's own text
// document groups them, so typing, Backspace runs and Delete runs undo as one step each.
#pragma once

#include <QString>
#include <vector>

namespace text {

struct Edit {
    qsizetype pos = 0;
    QString removed;
    QString inserted;
};

class EditHistory {
public:
    // Typing inserts and single-character removes may join the step before; every other edit
    // (a paste, a replaced selection, a word deleted) starts a step that only typing extends.
    enum class Kind { Typing, Delete, Backspace, Other };

    void record(Edit edit, Kind kind);
    // The step to undo or redo, its edits in the order they were made.
    const std::vector<Edit>* undoStep() const;
    const std::vector<Edit>* redoStep() const;
    void undone() { --done_; }
    void redone() { ++done_; }
    bool canUndo() const noexcept { return done_ > 0; }
    bool canRedo() const noexcept { return done_ < steps_.size(); }
    void clear();
    // The text as it is now counts as unmodified; the next edit starts a new step.
    void markClean();
    bool atClean() const noexcept { return clean_ == done_; }

private:
    struct Step {
        std::vector<Edit> edits;
        Kind lastKind = Kind::Other;
    };
    bool joins(const Step& top, const Edit& edit, Kind kind) const;

    std::vector<Step> steps_;
    std::size_t done_ = 0;
    std::size_t clean_ = 0;
};

} // namespace text
