// The tree under TextStore: a B+ tree whose leaves are chunks of a few thousand UTF-16 units and
// whose every node carries the LineStats of what lies below it. All leaves are at one depth.
#pragma once

#include "text/store/linestats.h"

#include <memory>
#include <vector>

namespace text {

struct ChunkNode {
    explicit ChunkNode(bool leaf) : isLeaf(leaf) {}
    virtual ~ChunkNode() = default;
    const bool isLeaf;
    LineStats stats;
};

struct ChunkLeaf final : ChunkNode {
    // 8 KiB of units per chunk: small enough to edit in place, large enough that the tree
    // costs little beside the text.
    static constexpr qsizetype Capacity = 4096;
    ChunkLeaf() : ChunkNode(true) {}
    QStringView view() const { return {data, length}; }
    void update() { stats = LineStats::of(view()); }
    qsizetype length = 0;
    char16_t data[Capacity];
};

using ChunkList = std::vector<std::unique_ptr<ChunkNode>>;

struct ChunkInner final : ChunkNode {
    static constexpr std::size_t MaxChildren = 32;
    ChunkInner() : ChunkNode(false) {}
    void update();
    ChunkList children;
};

inline const ChunkLeaf& asLeaf(const ChunkNode& node)
{
    return static_cast<const ChunkLeaf&>(node);
}

inline ChunkLeaf& asLeaf(ChunkNode& node)
{
    return static_cast<ChunkLeaf&>(node);
}

inline const ChunkInner& asInner(const ChunkNode& node)
{
    return static_cast<const ChunkInner&>(node);
}

inline ChunkInner& asInner(ChunkNode& node)
{
    return static_cast<ChunkInner&>(node);
}

// A moved-from tree is empty: its root is null, as after clear().
class ChunkTree {
public:
    const ChunkNode* root() const { return root_.get(); }
    qsizetype size() const { return root_ ? root_->stats.units : 0; }

    // `dense` fills new chunks to the brim, for text that grows at the end.
    void insert(qsizetype pos, QStringView units, bool dense);
    void remove(qsizetype pos, qsizetype length);
    void clear() noexcept { root_.reset(); }

private:
    std::unique_ptr<ChunkNode> root_;
};

} // namespace text
