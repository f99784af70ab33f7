// The text of an edit area and who may change it: the store, its undo trail and modified flag,
// and the edits, which make every line break CR LF. Views and readers follow its signals.
#pragma once

#include "text/store/textstore.h"
#include "text/store/undostack.h"

#include <QObject>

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
    // no edit.
    qsizetype replace(qsizetype pos, qsizetype len, QStringView text, UndoStack::Kind kind);

    bool canUndo() const noexcept { return history_.canUndo(); }
    bool canRedo() const noexcept { return history_.canRedo(); }
    // Each returns the position after what it put back, where the caret goes, or -1 when there
    // was nothing to undo or redo.
    qsizetype undo();
    qsizetype redo();
    void clearUndo() noexcept { history_.clear(); }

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
    void apply(qsizetype pos, qsizetype len, QStringView text);
    qsizetype replay(bool undoing);
    void setModifiedFlag(bool modified);

    TextStore store_;
    UndoStack history_;
    bool modified_ = false;
};

} // namespace text
