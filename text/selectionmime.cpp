#include "selectionmime.h"

#include "text/store/textstore.h"

namespace text {

using namespace Qt::StringLiterals;

SelectionMime::SelectionMime(const TextStore& store, qsizetype start, qsizetype end)
    : text_(store.extract(start, end - start))
{
}

QStringList SelectionMime::formats() const
{
    // Some Wayland clients ask for the charset-qualified name only.
    return {u"text/plain"_s, u"text/plain;charset=utf-8"_s};
}

QVariant SelectionMime::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!formats().contains(mimeType))
        return QMimeData::retrieveData(mimeType, type);
    // Other programs read LF breaks here, as Qt's own editors hand them out; one pass over
    // the pieces, since a replace over a whole large text is far slower.
    QString text;
    text.reserve(text_.size());
    bool cr = false; // a CR ended the previous piece
    const auto take = [&](QStringView piece) {
        if (cr && !piece.startsWith(u'\n'))
            text += u'\r';
        cr = false;
        for (qsizetype from = 0;;) {
            const qsizetype at = piece.indexOf(u'\r', from);
            if (at < 0) {
                text += piece.mid(from);
                break;
            }
            text += piece.mid(from, at - from);
            if (at + 1 == piece.size()) {
                cr = true;
                break;
            }
            if (piece[at + 1] != u'\n') // a lone CR stays
                text += u'\r';
            from = at + 1;
        }
        return true;
    };
    text_.read(0, text_.size(), take);
    if (cr)
        text += u'\r';
    if (type.id() == QMetaType::QByteArray)
        return text.toUtf8();
    return text;
}

} // namespace text
