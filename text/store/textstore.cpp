/*
 * Answers questions about lines, units and bytes by walking the chunk tree, and hands edits on to
 * it. breakEnd() and breaksBefore() turn a line into a position and back, passing over whole
 * subtrees by their LineStats and scanning the text of one leaf at most. Ranged reads go through
 * readFrom(), which yields one piece per leaf; text(), equals() and the UTF-8 output build on it.
 * The root may be null when the store is empty, so the callers rule that out before they start a
 * walk.
 */
#include "text/store/textstore.h"

#include "text/store/linebreaks.h"
#include "text/store/utf8units.h"

#include <cstring>
#include <memory>
#include <utility>

namespace text {

namespace {

// The position just after the node's `count`-th break (1-based); a CR ending one child and an
// LF starting the next are a break of the parent, not of either child.
qsizetype breakEnd(const ChunkNode& node, qsizetype count)
{
    // The node must hold at least `count` breaks. In a leaf the scan stops at the one that brings
    // `count` to zero, leaving `end` just after its LF.
    if (node.isLeaf) {
        const ChunkLeaf& leaf = asLeaf(node);
        qsizetype end = 0;
        const auto find = [&](qsizetype after) {
            end = after;
            return --count > 0;
        };
        if (!leaf.isUtf8()) {
            forEachBreak(leaf.utf16(), find);
            return end;
        }
        forEachBreak(leaf.bytes(), find);
        const bool ascii = leaf.stats.utf8 == leaf.stats.units;
        // The scan of a UTF-8 chunk gives a byte offset, which equals the unit offset only in
        // ASCII. In "é\r\nx" the break ends at byte 4 but at unit 3.
        return ascii ? end : utf8::unitCount(leaf.bytes().first(end));
    }
    qsizetype offset = 0;
    bool previousEndsWithCr = false;
    for (const auto& child : asInner(node).children) {
        const LineStats& s = child->stats;
        // The split break comes before the child's own, and its LF is the child's first unit,
        // hence offset + 1. With children "ab\r" and "\ncd\r\n", count 1 gives 3 + 1 = 4; count 2
        // drops to 1 here and gives 3 + 5 = 8 from the second child.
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
        const ChunkLeaf& leaf = asLeaf(node);
        qsizetype count = 0;
        const auto tally = [&](qsizetype) {
            ++count;
            return true;
        };
        if (leaf.isUtf8()) {
            // No CR or LF lies inside a sequence, so the one that holds `pos` may be left out.
            const bool ascii = leaf.stats.utf8 == leaf.stats.units;
            const qsizetype end = ascii ? pos : leaf.locate(pos).byte;
            forEachBreak(leaf.bytes().first(end), tally);
        } else {
            forEachBreak(leaf.utf16().first(pos), tally);
        }
        return count;
    }
    qsizetype count = 0;
    qsizetype offset = 0;
    bool previousEndsWithCr = false;
    for (const auto& child : asInner(node).children) {
        const LineStats& s = child->stats;
        // A split break ends at offset + 1, so it counts only when `pos` lies beyond the child's
        // start. A position between the CR and the LF still belongs to the line that they end.
        if (previousEndsWithCr && s.startsWithLf && offset < pos)
            ++count;
        if (pos < offset + s.units)
            return count + breaksBefore(*child, pos - offset);
        count += s.breaks;
        offset += s.units;
        previousEndsWithCr = s.endsWithCr;
    }
    // Reached when `pos` is the end of the node, where all its breaks have been counted.
    return count;
}

// Calls `leafSink(leaf, from, n)` for each leaf's part of [pos, pos + length) in order, while it
// returns true.
template <typename LeafSink>
bool readFrom(const ChunkNode& node, qsizetype pos, qsizetype length, const LeafSink& leafSink)
{
    // The range must lie within the node and not be empty. False comes back only when the sink
    // stopped the walk.
    if (node.isLeaf)
        return leafSink(asLeaf(node), pos, length);
    qsizetype offset = 0;
    for (const auto& child : asInner(node).children) {
        const qsizetype units = child->stats.units;
        if (pos < offset + units) {
            const qsizetype from = pos - offset;
            const qsizetype take = std::min(length, units - from);
            if (!readFrom(*child, from, take, leafSink))
                return false;
            // Moves `pos` to the start of the next child, so that later parts begin at 0 there.
            // For children of 10 and 20 units, pos 8 and length 5 give 2 units from 8 in the
            // first, then 3 from 0 in the second.
            pos += take;
            length -= take;
            if (length == 0)
                return true;
        }
        offset += units;
    }
    return true;
}

// Nodes shared with other trees count in full here, so the sums of a store and its snapshot can
// exceed what both take together.
qsizetype memoryOf(const ChunkNode& node)
{
    if (node.isLeaf)
        return asLeaf(node).memoryUsed();
    const ChunkInner& inner = asInner(node);
    qsizetype bytes =
        sizeof(ChunkInner) + qsizetype(inner.children.capacity() * sizeof(inner.children.front()));
    for (const auto& child : inner.children)
        bytes += memoryOf(*child);
    return bytes;
}

// Hands UTF-8 on as the save's encoder writes it for the units in order: held bytes as they
// are, units encoded, and a high surrogate that ends a piece kept back until the next shows
// whether its partner follows.
class Utf8Writer {
public:
    // The sink is kept by reference and must outlive the writer.
    explicit Utf8Writer(const std::function<bool(QByteArrayView)>& sink) : sink_(sink) {}

    // Held bytes begin with a whole sequence, so a high surrogate kept from the piece before has
    // no partner here and goes out alone first.
    bool bytes(QByteArrayView bytes) { return flushHeld() && sink_(bytes); }
    bool units(QStringView units)
    {
        qsizetype n = 0;
        // The kept surrogate goes in front of the new piece, so that a pair split between two
        // pieces is encoded as one sequence of four bytes.
        if (held_ != 0)
            units_[n++] = std::exchange(held_, 0);
        std::memcpy(units_.get() + n, units.utf16(), std::size_t(units.size()) * sizeof(char16_t));
        n += units.size();
        if (n > 0 && QChar::isHighSurrogate(units_[n - 1]))
            held_ = units_[--n];
        // Nothing is left to encode when the piece was just one high surrogate; the sink is not
        // called, and reading goes on.
        return n == 0 || encode(QStringView(units_.get(), n));
    }
    bool finish() { return flushHeld(); }

private:
    bool flushHeld()
    {
        if (held_ == 0)
            return true;
        const char16_t lone = std::exchange(held_, 0);
        return encode(QStringView(&lone, 1));
    }
    bool encode(QStringView units)
    {
        const char* end = utf8::encode(units, bytes_.get());
        return sink_(QByteArrayView(bytes_.get(), end - bytes_.get()));
    }

    // One unit more than a chunk, for the surrogate carried over. The byte buffer allows three per
    // unit, enough for a pair too, which needs four for its two units.
    static constexpr qsizetype Room = ChunkLeaf::Capacity + 1;
    const std::function<bool(QByteArrayView)>& sink_;
    char16_t held_ = 0;
    std::unique_ptr<char16_t[]> units_ = std::make_unique_for_overwrite<char16_t[]>(Room);
    std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(3 * Room);
};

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
    // The next line's start less the CR LF that ends this one; the last line has no break and runs
    // to the end of the text.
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

TextStore TextStore::snapshot() const
{
    return TextStore(tree_);
}

TextStore TextStore::extract(qsizetype pos, qsizetype length) const
{
    Q_ASSERT(pos >= 0 && length >= 0 && pos + length <= size());
    // A few chunks' worth is copied: that costs no more than sharing, and leaves the chunks
    // at the ends unshared, so that the next edit there needs no copy.
    if (length <= ChunkLeaf::Capacity)
        return TextStore(text(pos, length));
    return TextStore(tree_.extract(pos, length));
}

QChar TextStore::at(qsizetype pos) const
{
    Q_ASSERT(pos >= 0 && pos < size());
    const ChunkNode* node = tree_.root();
    while (!node->isLeaf) {
        for (const auto& child : asInner(*node).children) {
            // `pos` is kept relative to the node in hand: the units of the children passed over
            // are taken off, and what remains is the position within the child entered.
            if (pos < child->stats.units) {
                node = child.get();
                break;
            }
            pos -= child->stats.units;
        }
    }
    return QChar(asLeaf(*node).unitAt(pos));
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
    // Also guards the root: an empty store allows no other length.
    if (length == 0)
        return;
    // One buffer serves all the leaves in turn, so a piece is valid only until the sink returns; a
    // sink that needs the text longer must copy it.
    char16_t scratch[ChunkLeaf::Capacity];
    readFrom(*tree_.root(), pos, length, [&](const ChunkLeaf& leaf, qsizetype from, qsizetype n) {
        return sink(leaf.view(from, n, scratch));
    });
}

void TextStore::readUtf8(qsizetype pos, qsizetype length,
                         const std::function<bool(QByteArrayView)>& sink) const
{
    Q_ASSERT(pos >= 0 && length >= 0 && pos + length <= size());
    if (length == 0)
        return;
    Utf8Writer writer(sink);
    char16_t scratch[ChunkLeaf::Capacity];
    const bool whole = readFrom(
        *tree_.root(), pos, length, [&](const ChunkLeaf& leaf, qsizetype from, qsizetype n) {
            if (leaf.isUtf8()) {
                const auto [first, end] = leaf.byteRange(from, from + n);
                // A range that cuts a pair has no byte range of its own. It is decoded instead,
                // and the writer encodes the half as a lone surrogate or joins it to its partner.
                if (first >= 0)
                    return writer.bytes(leaf.bytes().sliced(first, end - first));
            }
            return writer.units(leaf.view(from, n, scratch));
        });
    // After a sink has refused a piece it is not called again, not even for a surrogate still
    // held.
    if (whole)
        writer.finish();
}

qsizetype TextStore::utf8Size() const noexcept
{
    const ChunkNode* root = tree_.root();
    return root ? root->stats.utf8 : 0;
}

bool TextStore::equals(QStringView other) const
{
    // Equal sizes also keep the slices of `other` below within its bounds.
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
        // The two stores may be cut into chunks at different places, so one piece here can meet
        // several there: 10 units may be compared as 4 and then 6. `piece` shrinks to what is
        // still to be compared, and the inner read decodes into a buffer of its own.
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
    // An insertion at the end counts as growing text and fills its chunks; one elsewhere leaves
    // them room for further edits.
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
    // Removing first leaves `pos` valid, at most the new size, and the new units go in where the
    // old ones were.
    remove(pos, length);
    insert(pos, units);
}

void TextStore::append(QStringView units)
{
    insert(size(), units);
}

void TextStore::appendUtf8(QByteArrayView bytes)
{
    // Checked only in builds with assertions; otherwise the caller answers for the bytes being
    // valid.
    Q_ASSERT(utf8::isValid(bytes));
    tree_.appendUtf8(bytes);
}

TextStore TextStore::fromUtf8(QByteArrayView bytes)
{
    TextStore store;
    store.appendUtf8(bytes);
    return store;
}

void TextStore::insert(qsizetype pos, const TextStore& units)
{
    Q_ASSERT(pos >= 0 && pos <= size());
    // Shared first, so that a store may be put into itself.
    const TextStore source = units.snapshot();
    // More than a chunk's worth is joined by sharing nodes. Less is put in as units, which leaves
    // no small shared chunks behind to be copied at the next edit.
    if (source.size() > ChunkLeaf::Capacity) {
        tree_.insert(pos, source.tree_);
        return;
    }
    source.read(0, source.size(), [&](QStringView piece) {
        // The snapshot keeps its nodes alive and unchanged, so a piece that looks straight into a
        // chunk survives the edit it feeds. `pos` then moves past it to keep the pieces in order.
        insert(pos, piece);
        pos += piece.size();
        return true;
    });
}

void TextStore::replace(qsizetype pos, qsizetype length, const TextStore& units)
{
    const TextStore source = units.snapshot(); // `units` may be this store
    remove(pos, length);
    insert(pos, source);
}

void TextStore::append(const TextStore& units)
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
