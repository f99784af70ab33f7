// The tree under TextStore: a B+ tree whose leaves are chunks of up to a few thousand UTF-16
// units and whose every node carries the LineStats of what lies below it. All leaves are at one
// depth. Nodes are shared between trees and copied before a change when another tree holds them,
// so that a copy of a tree costs O(1) and is never changed by edits to the original; the counts
// that decide this are atomic, so a copy may be read on another thread meanwhile.
#pragma once

#include "text/store/linestats.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace text {

struct ChunkNode {
    explicit ChunkNode(bool leaf) : isLeaf(leaf) {}
    ChunkNode(const ChunkNode& other) : isLeaf(other.isLeaf), stats(other.stats) {}
    ChunkNode& operator=(const ChunkNode&) = delete;
    virtual ~ChunkNode() = default;
    const bool isLeaf;
    LineStats stats;
    std::atomic<int> refs{0}; // the NodePtrs that hold it
};

// An owning, counted pointer to a node; copying it shares the node.
class NodePtr {
public:
    NodePtr() noexcept = default;
    explicit NodePtr(ChunkNode* node) noexcept : node_(node)
    {
        if (node_)
            node_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    NodePtr(const NodePtr& other) noexcept : NodePtr(other.node_) {}
    NodePtr(NodePtr&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    NodePtr& operator=(NodePtr other) noexcept
    {
        std::swap(node_, other.node_);
        return *this;
    }
    ~NodePtr() { reset(); }

    void reset() noexcept
    {
        // The last holder sees every change the others made before they let go.
        if (node_ && node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete node_;
        node_ = nullptr;
    }
    ChunkNode* get() const noexcept { return node_; }
    ChunkNode& operator*() const noexcept { return *node_; }
    ChunkNode* operator->() const noexcept { return node_; }
    explicit operator bool() const noexcept { return node_ != nullptr; }
    // No other pointer holds the node, here or on another thread: it may be changed in place.
    bool unique() const noexcept { return node_->refs.load(std::memory_order_acquire) == 1; }

private:
    ChunkNode* node_ = nullptr;
};

struct ChunkLeaf final : ChunkNode {
    // 8 KiB of units at most per chunk: small enough to edit in place, large enough that the
    // tree costs little beside the text. A chunk holds room for what it was given and grows
    // as it is typed into, so that a small text, such as an undo step's, stays small.
    static constexpr qsizetype Capacity = 4096;
    explicit ChunkLeaf(qsizetype units); // with room for `units`
    ChunkLeaf(const ChunkLeaf& other);
    QStringView view() const { return {data.get(), length}; }
    void update() { stats = LineStats::of(view()); }
    // Room for `units` at least, at most Capacity.
    void reserve(qsizetype units);
    qsizetype length = 0;
    qsizetype room = 0;
    std::unique_ptr<char16_t[]> data;
};

using ChunkList = std::vector<NodePtr>;

struct ChunkInner final : ChunkNode {
    static constexpr std::size_t MaxChildren = 32;
    ChunkInner() : ChunkNode(false) {}
    ChunkInner(const ChunkInner&) = default;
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

// Copying a tree shares all its nodes. A moved-from tree is empty: its root is null, as after
// clear().
class ChunkTree {
public:
    const ChunkNode* root() const { return root_.get(); }
    qsizetype size() const { return root_ ? root_->stats.units : 0; }

    // `dense` fills new chunks to the brim, for text that grows at the end.
    void insert(qsizetype pos, QStringView units, bool dense);
    // Puts the units of `other` in at `pos`, sharing its nodes: O(log n) and the chunks at the
    // seams.
    void insert(qsizetype pos, const ChunkTree& other);
    void remove(qsizetype pos, qsizetype length);
    // [pos, pos + length) as a tree of its own, sharing the nodes that lie wholly inside.
    ChunkTree extract(qsizetype pos, qsizetype length) const;
    void clear() noexcept { root_.reset(); }

private:
    void dropSingleChildRoots();
    NodePtr root_;
};

} // namespace text
