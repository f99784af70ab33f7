#include "text/store/textstore.h"

#include "text/store/linebreaks.h"

#include <utility>

namespace text {

namespace {

// The position just after the node's `count`-th break (1-based); a CR ending one child and an
// LF starting the next are a break of the parent, not of either child.
qsizetype breakEnd(const ChunkNode& node, qsizetype count)
{
    if (node.isLeaf) {
        qsizetype end = 0;
        forEachBreak(asLeaf(node).view(), [&](qsizetype after) {
            end = after;
            return --count > 0;
        });
        return end;
    }
    qsizetype offset = 0;
    bool previousEndsWithCr = false;
    for (const auto& child : asInner(node).children) {
        const LineStats& s = child->stats;
        if (previousEndsWithCr && s.startsWithLf && --count == 0)
            return offset + 1;
        if (count <= s.breaks)
            return offset + breakEnd(*child, count);
        count -= s.breaks;
        offset += s.units;
        previousEndsWithCr = s.endsWithCr;
    }
    Q_UNREACHABLE();
}

// How many breaks of the node end at or before `pos`.
qsizetype breaksBefore(const ChunkNode& node, qsizetype pos)
{
    if (node.isLeaf) {
        qsizetype count = 0;
        forEachBreak(asLeaf(node).view().first(pos), [&](qsizetype) {
            ++count;
            return true;
        });
        return count;
    }
    qsizetype count = 0;
    qsizetype offset = 0;
    bool previousEndsWithCr = false;
    for (const auto& child : asInner(node).children) {
        const LineStats& s = child->stats;
        if (previousEndsWithCr && s.startsWithLf && offset < pos)
            ++count;
        if (pos < offset + s.units)
            return count + breaksBefore(*child, pos - offset);
        count += s.breaks;
        offset += s.units;
        previousEndsWithCr = s.endsWithCr;
    }
    return count;
}

bool readFrom(const ChunkNode& node, qsizetype pos, qsizetype length,
              const std::function<bool(QStringView)>& sink)
{
    if (node.isLeaf)
        return sink(asLeaf(node).view().sliced(pos, length));
    qsizetype offset = 0;
    for (const auto& child : asInner(node).children) {
        const qsizetype units = child->stats.units;
        if (pos < offset + units) {
            const qsizetype from = pos - offset;
            const qsizetype take = std::min(length, units - from);
            if (!readFrom(*child, from, take, sink))
                return false;
            pos += take;
            length -= take;
            if (length == 0)
                return true;
        }
        offset += units;
    }
    return true;
}

qsizetype memoryOf(const ChunkNode& node)
{
    if (node.isLeaf)
        return sizeof(ChunkLeaf);
    const ChunkInner& inner = asInner(node);
    qsizetype bytes =
        sizeof(ChunkInner) + qsizetype(inner.children.capacity() * sizeof(inner.children.front()));
    for (const auto& child : inner.children)
        bytes += memoryOf(*child);
    return bytes;
}

} // namespace

TextStore::TextStore(QStringView text) : TextStore()
{
    append(text);
}

qsizetype TextStore::size() const noexcept
{
    return tree_.size();
}

qsizetype TextStore::lineCount() const noexcept
{
    const ChunkNode* root = tree_.root();
    return root ? root->stats.breaks + 1 : 1;
}

qsizetype TextStore::lineStart(qsizetype line) const
{
    Q_ASSERT(line >= 0 && line < lineCount());
    return line == 0 ? 0 : breakEnd(*tree_.root(), line);
}

qsizetype TextStore::lineLength(qsizetype line) const
{
    const qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) - 2 : size();
    return end - lineStart(line);
}

qsizetype TextStore::lineAt(qsizetype pos) const
{
    Q_ASSERT(pos >= 0 && pos <= size());
    return pos == 0 ? 0 : breaksBefore(*tree_.root(), pos);
}

qsizetype TextStore::longestLineLength() const noexcept
{
    const ChunkNode* root = tree_.root();
    return root ? root->stats.longestLine() : 0;
}

QChar TextStore::at(qsizetype pos) const
{
    Q_ASSERT(pos >= 0 && pos < size());
    const ChunkNode* node = tree_.root();
    while (!node->isLeaf) {
        for (const auto& child : asInner(*node).children) {
            if (pos < child->stats.units) {
                node = child.get();
                break;
            }
            pos -= child->stats.units;
        }
    }
    return QChar(asLeaf(*node).data[pos]);
}

QString TextStore::text(qsizetype pos, qsizetype length) const
{
    QString out;
    out.reserve(length);
    read(pos, length, [&](QStringView piece) {
        out += piece;
        return true;
    });
    return out;
}

QString TextStore::text() const
{
    return text(0, size());
}

void TextStore::read(qsizetype pos, qsizetype length,
                     const std::function<bool(QStringView)>& sink) const
{
    Q_ASSERT(pos >= 0 && length >= 0 && pos + length <= size());
    if (length > 0)
        readFrom(*tree_.root(), pos, length, sink);
}

bool TextStore::equals(QStringView other) const
{
    if (other.size() != size())
        return false;
    bool same = true;
    read(0, size(), [&](QStringView piece) {
        same = piece == other.first(piece.size());
        other = other.sliced(piece.size());
        return same;
    });
    return same;
}

bool TextStore::equals(const TextStore& other) const
{
    if (other.size() != size())
        return false;
    qsizetype pos = 0;
    bool same = true;
    read(0, size(), [&](QStringView piece) {
        const qsizetype from = pos;
        pos += piece.size();
        other.read(from, piece.size(), [&](QStringView theirs) {
            same = piece.first(theirs.size()) == theirs;
            piece = piece.sliced(theirs.size());
            return same;
        });
        return same;
    });
    return same;
}

void TextStore::insert(qsizetype pos, QStringView units)
{
    Q_ASSERT(pos >= 0 && pos <= size());
    tree_.insert(pos, units, pos == tree_.size());
}

void TextStore::remove(qsizetype pos, qsizetype length)
{
    Q_ASSERT(pos >= 0 && length >= 0 && pos + length <= size());
    if (length > 0)
        tree_.remove(pos, length);
}

void TextStore::replace(qsizetype pos, qsizetype length, QStringView units)
{
    remove(pos, length);
    insert(pos, units);
}

void TextStore::append(QStringView units)
{
    insert(size(), units);
}

void TextStore::clear() noexcept
{
    tree_.clear();
}

void TextStore::swap(TextStore& other) noexcept
{
    std::swap(tree_, other.tree_);
}

qsizetype TextStore::memoryUsed() const noexcept
{
    const ChunkNode* root = tree_.root();
    return qsizetype(sizeof(ChunkTree)) + (root ? memoryOf(*root) : 0);
}

} // namespace text
