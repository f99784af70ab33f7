#include "selectionmime.h"

#include "textstore.h"

namespace text {

using namespace Qt::StringLiterals;

SelectionMime::SelectionMime(const TextStore& store, qsizetype start, qsizetype end)
    : store_(&store), start_(start), end_(end)
{
}

QStringList SelectionMime::formats() const
{
    return {u"text/plain"_s};
}

bool SelectionMime::hasFormat(const QString& mimeType) const
{
    return mimeType == "text/plain"_L1;
}

void SelectionMime::storeChanging(qsizetype pos, qsizetype removed, qsizetype inserted)
{
    if (!store_ || (removed >= 0 && pos >= end_))
        return;
    if (removed >= 0 && pos + removed <= start_) {
        start_ += inserted - removed;
        end_ += inserted - removed;
        return;
    }
    text_ = store_->text(start_, end_ - start_);
    store_ = nullptr;
}

QVariant SelectionMime::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType != "text/plain"_L1)
        return QMimeData::retrieveData(mimeType, type);
    const QString text = store_ ? store_->text(start_, end_ - start_) : text_;
    if (type.id() == QMetaType::QByteArray)
        return text.toUtf8();
    return text;
}

} // namespace text
