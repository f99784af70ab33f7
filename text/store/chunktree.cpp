#include "text/store/chunktree.h"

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

// Lays the leaf's units with `units` put in at `at` into the leaf and as many new leaves as
// needed; even shares keep every leaf at least half full, dense ones fill all but the last.
ChunkList insertIntoLeaf(ChunkLeaf& leaf, qsizetype at, QStringView units, bool dense)
{
    if (leaf.length + units.size() <= ChunkLeaf::Capacity) {
        char16_t* gap = leaf.data + at;
        std::memmove(gap + units.size(), gap, std::size_t(leaf.length - at) * sizeof(char16_t));
        std::memcpy(gap, units.utf16(), std::size_t(units.size()) * sizeof(char16_t));
        leaf.length += units.size();
        leaf.update();
        return {};
    }
    const QString old = leaf.view().toString();
    UnitSource source(QStringView(old).first(at), units, QStringView(old).sliced(at));
    const qsizetype total = source.remaining();
    const qsizetype share =
        dense ? ChunkLeaf::Capacity : divideUp(total, divideUp(total, ChunkLeaf::Capacity));
    ChunkList grown;
    ChunkLeaf* target = &leaf;
    for (;;) {
        target->length = std::min(share, source.remaining());
        source.take(target->data, target->length);
        target->update();
        if (source.remaining() == 0)
            return grown;
        grown.push_back(std::make_unique<ChunkLeaf>());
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
            auto sibling = std::make_unique<ChunkInner>();
            const auto first = node.children.begin() + from;
            const auto last = node.children.begin() + std::min(from + share, count);
            sibling->children.assign(std::make_move_iterator(first), std::make_move_iterator(last));
            sibling->update();
            siblings.push_back(std::move(sibling));
        }
        node.children.resize(std::size_t(share));
    }
    node.update();
    return siblings;
}

ChunkList insertInto(ChunkNode& node, qsizetype pos, QStringView units, bool dense)
{
    if (node.isLeaf)
        return insertIntoLeaf(asLeaf(node), pos, units, dense);
    ChunkInner& inner = asInner(node);
    std::size_t i = 0;
    while (i + 1 < inner.children.size() && pos > inner.children[i]->stats.units)
        pos -= inner.children[i++]->stats.units;
    ChunkList grown = insertInto(*inner.children[i], pos, units, dense);
    inner.children.insert(inner.children.begin() + qsizetype(i) + 1,
                          std::make_move_iterator(grown.begin()),
                          std::make_move_iterator(grown.end()));
    return splitIfFull(inner);
}

void fixChildren(ChunkInner& node);

// Joins two neighbours of one depth into one node, or two when one would be too big.
ChunkList merge(std::unique_ptr<ChunkNode> left, std::unique_ptr<ChunkNode> right)
{
    ChunkList result;
    if (left->isLeaf) {
        ChunkLeaf& a = asLeaf(*left);
        ChunkLeaf& b = asLeaf(*right);
        const QString units = a.view() + b.view();
        a.length = 0;
        result = insertIntoLeaf(a, 0, units, false);
    } else {
        ChunkInner& a = asInner(*left);
        ChunkInner& b = asInner(*right);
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

void removeFrom(ChunkNode& node, qsizetype pos, qsizetype length)
{
    if (node.isLeaf) {
        ChunkLeaf& leaf = asLeaf(node);
        char16_t* gap = leaf.data + pos;
        std::memmove(gap, gap + length, std::size_t(leaf.length - pos - length) * sizeof(char16_t));
        leaf.length -= length;
        leaf.update();
        return;
    }
    auto& children = asInner(node).children;
    qsizetype offset = 0;
    for (auto it = children.begin(); it != children.end() && offset < pos + length;) {
        ChunkNode& child = **it;
        const qsizetype units = child.stats.units;
        const qsizetype from = std::max(pos, offset);
        const qsizetype to = std::min(pos + length, offset + units);
        offset += units;
        if (from < to) {
            if (to - from < units)
                removeFrom(child, from - (offset - units), to - from);
            if (to - from == units || isEmpty(child)) {
                it = children.erase(it);
                continue;
            }
        }
        ++it;
    }
    fixChildren(asInner(node));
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
        root_ = std::make_unique<ChunkLeaf>();
    ChunkList grown = insertInto(*root_, pos, units, dense);
    while (!grown.empty()) {
        auto top = std::make_unique<ChunkInner>();
        top->children.push_back(std::move(root_));
        std::move(grown.begin(), grown.end(), std::back_inserter(top->children));
        grown = splitIfFull(*top);
        root_ = std::move(top);
    }
}

void ChunkTree::remove(qsizetype pos, qsizetype length)
{
    if (length <= 0)
        return;
    removeFrom(*root_, pos, length);
    while (!root_->isLeaf && asInner(*root_).children.size() == 1) {
        std::unique_ptr<ChunkNode> only = std::move(asInner(*root_).children.front());
        root_ = std::move(only);
    }
    if (isEmpty(*root_))
        root_.reset();
}

} // namespace text
