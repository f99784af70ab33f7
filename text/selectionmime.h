// Copied or selected text handed to the clipboard without copying it: the text is read from
// the store when another program asks for it, and taken out of the store only when an edit
// would change it first.
#pragma once

#include <QMimeData>

namespace text {

class TextStore;

class SelectionMime : public QMimeData {
    Q_OBJECT
public:
    SelectionMime(const TextStore& store, qsizetype start, qsizetype end);

    QStringList formats() const override;

    // Called before the store changes [pos, pos + removed) to `inserted` units, or is replaced
    // entirely (removed < 0).
    void storeChanging(qsizetype pos, qsizetype removed, qsizetype inserted);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    const TextStore* store_;
    qsizetype start_;
    qsizetype end_;
    QString text_;
};

} // namespace text
