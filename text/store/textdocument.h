// The text of an edit area and who may change it: the store, its undo trail and modified flag,
// and the edits, which make every line break CR LF. Views and readers follow its signals.
#pragma once

#include "text/store/textstore.h"
#include "text/store/undostack.h"

#include <QObject>
#include <limits>

namespace text {

class TextDocument : public QObject {
    Q_OBJECT
public:
    explicit TextDocument(QObject* parent = nullptr);
    ~TextDocument() override;

    const TextStore& store() const noexcept { return store_; }
    qsizetype size() const noexcept { return store_.size(); }

    // The whole text replaced in one step: nothing to undo; the modified flag stays as it was.
    void setStore(TextStore&& store);

    // Replaces [pos, pos + len) with `text`, LF and lone CR breaks made CR LF, as one edit of
    // `kind` on the undo trail; returns the units put in. Nothing removed and nothing put in is
    // no edit, and so is any edit while edits are locked. An edit that would make the text longer
    // than the most it may hold is refused whole, as by a full edit control: -1.
    qsizetype replace(qsizetype pos, qsizetype len, QStringView text, UndoStack::Kind kind);
    // The most units edits may make the text; a text set whole is not bound by it.
    void setMaxSize(qsizetype units) noexcept { maxSize_ = units; }

    // Edits between these are one step on the undo trail (a drag's move).
    void beginGroup() noexcept { history_.beginGroup(); }
    void endGroup() noexcept { history_.endGroup(); }

    bool canUndo() const noexcept { return history_.canUndo(); }
    bool canRedo() const noexcept { return history_.canRedo(); }
    // Each returns the position after what it put back, where the caret goes, or -1 when there
    // was nothing to undo or redo.
    qsizetype undo();
    qsizetype redo();
    void clearUndo() noexcept { history_.clear(); }

    // While a job reads or replaces the text, every edit by any route (keys, mouse, input
    // methods, accessibility, undo and redo) is refused; a load's setStore still goes through.
    void setEditsLocked(bool locked) noexcept { editsLocked_ = locked; }
    bool editsLocked() const noexcept { return editsLocked_; }

    bool isModified() const noexcept { return modified_; }
    void setModified(bool modified);

signals:
    // Before [pos, pos + removed) becomes `inserted` units, while the old text can be read.
    void aboutToChange(qsizetype pos, qsizetype removed, qsizetype inserted);
    // After setStore's swap, before its changed(): the whole text is new.
    void storeReplaced();
    void changed(qsizetype pos, qsizetype removed, qsizetype inserted);
    void modificationChanged(bool modified);

private:
    void apply(qsizetype pos, qsizetype len, const TextStore& text);
    qsizetype replay(bool undoing);
    void setModifiedFlag(bool modified);

    TextStore store_;
    UndoStack history_;
    bool modified_ = false;
    bool editsLocked_ = false;
    qsizetype maxSize_ = std::numeric_limits<qsizetype>::max();
};

} // namespace text
