#include "text/store/chunktree.h"

#include "text/store/utf8units.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace text {

namespace {

constexpr qsizetype MinLeafLength = ChunkLeaf::Capacity / 4;
constexpr std::size_t MinChildren = ChunkInner::MaxChildren / 4;

// Units handed out in order from up to three views.
class UnitSource {
public:
    UnitSource(QStringView a, QStringView b, QStringView c) : parts_{a, b, c} {}
    qsizetype remaining() const
    {
        qsizetype n = 0;
        for (std::size_t i = part_; i < parts_.size(); ++i)
            n += parts_[i].size();
        return n;
    }
    char16_t peek(qsizetype i) const
    {
        for (std::size_t p = part_;; ++p) {
            if (i < parts_[p].size())
                return parts_[p][i].unicode();
            i -= parts_[p].size();
        }
    }
    void take(char16_t* out, qsizetype n)
    {
        while (n > 0) {
            QStringView& part = parts_[part_];
            const qsizetype step = std::min(n, part.size());
            std::memcpy(out, part.utf16(), std::size_t(step) * sizeof(char16_t));
            out += step;
            n -= step;
            part = part.sliced(step);
            if (part.isEmpty())
                ++part_;
        }
    }

private:
    std::array<QStringView, 3> parts_;
    std::size_t part_ = 0;
};

qsizetype divideUp(qsizetype a, qsizetype b)
{
    return (a + b - 1) / b;
}

bool isEmpty(const ChunkNode& node)
{
    return node.isLeaf ? node.stats.units == 0 : asInner(node).children.empty();
}

bool isUnderfull(const ChunkNode& node)
{
    return node.isLeaf ? node.stats.units < MinLeafLength
                       : asInner(node).children.size() < MinChildren;
}

// The node in `ptr`, copied first when another pointer shares it, so that it may be changed.
ChunkNode& mutate(NodePtr& ptr)
{
    if (!ptr.unique()) {
        if (ptr->isLeaf)
            ptr = NodePtr(new ChunkLeaf(asLeaf(*ptr)));
        else
            ptr = NodePtr(new ChunkInner(asInner(*ptr)));
    }
    return *ptr;
}

NodePtr newLeaf()
{
    return NodePtr(new ChunkLeaf());
}

// Levels below the node: 0 for a leaf.
int heightOf(const ChunkNode& node)
{
    int height = 0;
    for (const ChunkNode* n = &node; !n->isLeaf; n = asInner(*n).children.front().get())
        ++height;
    return height;
}

// Lays the leaf's units with `units` put in at `at` into the leaf and as many new leaves as
// needed; even shares keep every leaf at least half full, dense ones fill all but the last.
ChunkList insertIntoLeaf(ChunkLeaf& leaf, qsizetype at, QStringView units, bool dense)
{
    if (leaf.insert(at, units))
        return {};
    const QString old = leaf.toString();
    UnitSource source(QStringView(old).first(at), units, QStringView(old).sliced(at));
    const qsizetype total = source.remaining();
    const qsizetype share =
        dense ? ChunkLeaf::Capacity : divideUp(total, divideUp(total, ChunkLeaf::Capacity));
    ChunkList grown;
    ChunkLeaf* target = &leaf;
    char16_t scratch[ChunkLeaf::Capacity];
    for (;;) {
        qsizetype n = std::min(share, source.remaining());
        // A pair is not cut, since either half alone would keep its chunk in UTF-16.
        if (n > 1 && n < source.remaining() && QChar::isHighSurrogate(source.peek(n - 1)) &&
            QChar::isLowSurrogate(source.peek(n)))
            --n;
        source.take(scratch, n);
        target->assign(QStringView(scratch, n));
        if (source.remaining() == 0)
            return grown;
        grown.push_back(newLeaf());
        target = &asLeaf(*grown.back());
    }
}

// Moves children beyond the node's capacity into new siblings of equal shares.
ChunkList splitIfFull(ChunkInner& node)
{
    ChunkList siblings;
    const auto count = qsizetype(node.children.size());
    const auto max = qsizetype(ChunkInner::MaxChildren);
    if (count > max) {
        const qsizetype share = divideUp(count, divideUp(count, max));
        for (qsizetype from = share; from < count; from += share) {
            auto* sibling = new ChunkInner();
            siblings.emplace_back(sibling);
            const auto first = node.children.begin() + from;
            const auto last = node.children.begin() + std::min(from + share, count);
            sibling->children.assign(std::make_move_iterator(first), std::make_move_iterator(last));
            sibling->update();
        }
        node.children.resize(std::size_t(share));
    }
    node.update();
    return siblings;
}

ChunkList insertInto(NodePtr& ptr, qsizetype pos, QStringView units, bool dense)
{
    ChunkNode& node = mutate(ptr);
    if (node.isLeaf)
        return insertIntoLeaf(asLeaf(node), pos, units, dense);
    ChunkInner& inner = asInner(node);
    std::size_t i = 0;
    while (i + 1 < inner.children.size() && pos > inner.children[i]->stats.units)
        pos -= inner.children[i++]->stats.units;
    ChunkList grown = insertInto(inner.children[i], pos, units, dense);
    inner.children.insert(inner.children.begin() + qsizetype(i) + 1,
                          std::make_move_iterator(grown.begin()),
                          std::make_move_iterator(grown.end()));
    return splitIfFull(inner);
}

void fixChildren(ChunkInner& node);

// Joins two neighbours of one depth into one node, or more when one would be too big.
ChunkList merge(NodePtr left, NodePtr right)
{
    ChunkList result;
    if (left->isLeaf) {
        ChunkLeaf& a = asLeaf(mutate(left));
        const QString units = a.toString() + asLeaf(*right).toString();
        a.assign({});
        result = insertIntoLeaf(a, 0, units, false);
    } else {
        ChunkInner& a = asInner(mutate(left));
        ChunkInner& b = asInner(mutate(right));
        std::move(b.children.begin(), b.children.end(), std::back_inserter(a.children));
        result = splitIfFull(a);
        // The seam between the two may hold an underfull child of each.
        fixChildren(a);
        for (auto& sibling : result)
            fixChildren(asInner(*sibling));
    }
    result.insert(result.begin(), std::move(left));
    return result;
}

// Merges each underfull child with a neighbour, so that the depth stays logarithmic.
void fixChildren(ChunkInner& node)
{
    auto& children = node.children;
    std::size_t i = 0;
    while (i < children.size() && children.size() > 1) {
        if (!isUnderfull(*children[i])) {
            ++i;
            continue;
        }
        const std::size_t left = i > 0 ? i - 1 : 0;
        ChunkList merged = merge(std::move(children[left]), std::move(children[left + 1]));
        const auto at = children.begin() + qsizetype(left);
        children.erase(at, at + 2);
        children.insert(children.begin() + qsizetype(left), std::make_move_iterator(merged.begin()),
                        std::make_move_iterator(merged.end()));
        i = left;
    }
    node.update();
}

void removeFrom(NodePtr& ptr, qsizetype pos, qsizetype length)
{
    ChunkNode& node = mutate(ptr);
    if (node.isLeaf) {
        asLeaf(node).remove(pos, length);
        return;
    }
    auto& children = asInner(node).children;
    qsizetype offset = 0;
    for (auto it = children.begin(); it != children.end() && offset < pos + length;) {
        const qsizetype units = (*it)->stats.units;
        const qsizetype from = std::max(pos, offset);
        const qsizetype to = std::min(pos + length, offset + units);
        offset += units;
        if (from < to) {
            if (to - from < units)
                removeFrom(*it, from - (offset - units), to - from);
            if (to - from == units || isEmpty(**it)) {
                it = children.erase(it);
                continue;
            }
        }
        ++it;
    }
    fixChildren(asInner(node));
}

// Joins `right` (`rightHeight` levels) after `left` (`leftHeight`): the nodes of the greater
// height that take their place, the seam merged as a removal's is.
ChunkList join(NodePtr left, int leftHeight, NodePtr right, int rightHeight)
{
    if (leftHeight == rightHeight)
        return merge(std::move(left), std::move(right));
    if (leftHeight > rightHeight) {
        ChunkInner& inner = asInner(mutate(left));
        NodePtr last = std::move(inner.children.back());
        inner.children.pop_back();
        ChunkList grown = join(std::move(last), leftHeight - 1, std::move(right), rightHeight);
        std::move(grown.begin(), grown.end(), std::back_inserter(inner.children));
        ChunkList result = splitIfFull(inner);
        result.insert(result.begin(), std::move(left));
        return result;
    }
    ChunkInner& inner = asInner(mutate(right));
    NodePtr first = std::move(inner.children.front());
    inner.children.erase(inner.children.begin());
    ChunkList grown = join(std::move(left), leftHeight, std::move(first), rightHeight - 1);
    inner.children.insert(inner.children.begin(), std::make_move_iterator(grown.begin()),
                          std::make_move_iterator(grown.end()));
    ChunkList result = splitIfFull(inner);
    result.insert(result.begin(), std::move(right));
    return result;
}

// Puts nodes of one depth under new levels until one holds them all.
NodePtr rootOver(ChunkList nodes)
{
    while (nodes.size() > 1) {
        auto* top = new ChunkInner();
        NodePtr held(top);
        top->children = std::move(nodes);
        nodes = splitIfFull(*top);
        nodes.insert(nodes.begin(), std::move(held));
    }
    return std::move(nodes.front());
}

} // namespace

void ChunkInner::update()
{
    stats = {};
    for (const auto& child : children)
        stats += child->stats;
}

void ChunkTree::insert(qsizetype pos, QStringView units, bool dense)
{
    if (units.isEmpty())
        return;
    if (!root_)
        root_ = newLeaf();
    ChunkList grown = insertInto(root_, pos, units, dense);
    if (!grown.empty()) {
        grown.insert(grown.begin(), std::move(root_));
        root_ = rootOver(std::move(grown));
    }
}

void ChunkTree::appendUtf8(QByteArrayView bytes)
{
    // A chunk's worth at most goes in through UTF-16, which tops up the last chunk and fills
    // the next densely; more becomes full chunks straight from the bytes, joined on as a tree
    // of their own after the last chunk is topped up.
    const auto appendUnits = [&](QByteArrayView part) {
        QString units(utf8::unitCount(part), Qt::Uninitialized);
        utf8::decode(part, reinterpret_cast<char16_t*>(units.data()));
        insert(size(), units, true);
    };
    // A unit takes three bytes at most, so more bytes than that are more than a chunk's worth,
    // which spares a large piece a count of its own.
    if (bytes.size() <= 3 * ChunkLeaf::Capacity && utf8::unitCount(bytes) <= ChunkLeaf::Capacity) {
        appendUnits(bytes);
        return;
    }
    qsizetype from = 0;
    if (root_) {
        const ChunkNode* last = root_.get();
        while (!last->isLeaf)
            last = asInner(*last).children.back().get();
        const qsizetype room = ChunkLeaf::Capacity - last->stats.units;
        from = room > 0 ? utf8::locate(bytes, room).byte : 0;
        appendUnits(bytes.first(from));
    }
    ChunkList leaves;
    while (from < bytes.size()) {
        // A pair at the edge goes whole to the next chunk.
        const qsizetype n = utf8::locate(bytes.sliced(from), ChunkLeaf::Capacity).byte;
        auto* leaf = new ChunkLeaf();
        leaves.emplace_back(leaf);
        leaf->assignUtf8(bytes.sliced(from, n));
        from += n;
    }
    if (leaves.empty())
        return;
    ChunkTree tail;
    tail.root_ = rootOver(std::move(leaves));
    insert(size(), tail);
}

void ChunkTree::insert(qsizetype pos, const ChunkTree& other)
{
    if (!other.root_)
        return;
    if (!root_) {
        root_ = other.root_;
        return;
    }
    ChunkTree right = *this;
    right.remove(0, pos);
    remove(pos, size() - pos);
    for (const NodePtr* part : {&other.root_, static_cast<const NodePtr*>(&right.root_)}) {
        if (!*part)
            continue;
        if (!root_) {
            root_ = *part;
            continue;
        }
        const int height = heightOf(*root_);
        root_ = rootOver(join(std::move(root_), height, *part, heightOf(**part)));
    }
    dropSingleChildRoots();
}

void ChunkTree::dropSingleChildRoots()
{
    while (!root_->isLeaf && asInner(*root_).children.size() == 1) {
        NodePtr only = asInner(*root_).children.front();
        root_ = std::move(only);
    }
}

void ChunkTree::remove(qsizetype pos, qsizetype length)
{
    if (length <= 0)
        return;
    if (pos == 0 && length == size()) {
        root_.reset();
        return;
    }
    removeFrom(root_, pos, length);
    dropSingleChildRoots();
    if (isEmpty(*root_))
        root_.reset();
}

ChunkTree ChunkTree::extract(qsizetype pos, qsizetype length) const
{
    ChunkTree part = *this;
    part.remove(pos + length, size() - pos - length);
    part.remove(0, pos);
    return part;
}

} // namespace text
