// Copied or selected text handed to the clipboard without copying it: the object holds an
// extract of the store, which shares its chunks, so it keeps the text as it was whatever
// becomes of the store or the view, and another program, or a clipboard manager at exit, gets
// exactly what was copied.
#pragma once

#include "text/store/textstore.h"

#include <QMimeData>

namespace text {

class SelectionMime : public QMimeData {
    Q_OBJECT
public:
    SelectionMime(const TextStore& store, qsizetype start, qsizetype end);

    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    TextStore text_;
};

} // namespace text
