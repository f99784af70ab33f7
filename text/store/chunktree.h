// The tree under TextStore: a B+ tree whose leaves are chunks of up to a few thousand UTF-16
// units, held as UTF-8 where they can be, and whose every node carries the LineStats of what lies
// below it. All leaves are at one depth. Nodes are shared between trees and copied before a change
// when another tree holds them, so that a copy of a tree costs O(1) and is never changed by edits
// to the original; the counts that decide this are atomic, so a copy may be read on another thread
// meanwhile.
#pragma once

#include "text/store/linestats.h"
#include "text/store/utf8units.h"

#include <QByteArrayView>
#include <QString>
#include <array>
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

// A chunk holds its units as UTF-8 whenever they are well-formed, which costs a byte for each
// ASCII unit, and as UTF-16 only when a surrogate in it has no partner there, so that such
// units stay exactly as they are. Positions and sizes are UTF-16 units either way; the stats
// say how many bytes a UTF-8 chunk holds, and a chunk of as many bytes as units is ASCII.
struct ChunkLeaf final : ChunkNode {
    // 4096 units at most per chunk: small enough to edit in place, large enough that the tree
    // costs little beside the text. A chunk holds room for what it was given and grows as it
    // is typed into, so that a small text, such as an undo step's, stays small.
    static constexpr qsizetype Capacity = 4096;
    ChunkLeaf() : ChunkNode(true) {}
    ChunkLeaf(const ChunkLeaf& other);

    qsizetype units() const { return stats.units; }
    bool isUtf8() const { return utf8_; }
    // The held bytes of a UTF-8 chunk, the units of a UTF-16 one.
    QByteArrayView bytes() const { return {bytes_.get(), used_}; }
    QStringView utf16() const { return {units_.get(), used_}; }
    // Units [from, from + n) as UTF-16: a UTF-16 chunk's own, or decoded into `scratch`, which
    // has room for Capacity units.
    QStringView view(qsizetype from, qsizetype n, char16_t* scratch) const;
    QString toString() const;
    char16_t unitAt(qsizetype pos) const;
    // Where unit `pos` of a UTF-8 chunk falls in its bytes.
    utf8::Spot locate(qsizetype pos) const;
    // Byte range in a UTF-8 chunk of units [from, to), or {-1, -1} when an end lies between a
    // pair's halves.
    std::pair<qsizetype, qsizetype> byteRange(qsizetype from, qsizetype to) const;
    qsizetype memoryUsed() const;

    // Holds exactly `units` (at most Capacity), in the form they need.
    void assign(QStringView units);
    // Holds exactly valid UTF-8 `bytes` of no surrogate, at most Capacity units.
    void assignUtf8(QByteArrayView bytes);
    // Puts `units` in at `at` when the chunk then holds at most Capacity; false otherwise.
    bool insert(qsizetype at, QStringView units);
    void remove(qsizetype pos, qsizetype n);

private:
    // Room for `bytes` at least, or just that much.
    void reserveBytes(qsizetype bytes, bool exactly);
    // Stats and marks after the bytes changed.
    void bytesChanged();
    // The marks of a UTF-8 chunk whose stats are up to date.
    void mark();
    // Every MarkStep units a sequence start and the units before it, so that a position is
    // found by a scan of MarkStep units at most rather than of the whole chunk.
    static constexpr qsizetype MarkStep = 256;
    struct Mark {
        quint16 byte = 0;
        quint16 units = 0;
    };
    bool utf8_ = true;
    qsizetype used_ = 0; // bytes or units held
    qsizetype room_ = 0; // bytes or units there is room for
    std::array<Mark, Capacity / MarkStep> marks_{};
    std::unique_ptr<char[]> bytes_;
    std::unique_ptr<char16_t[]> units_;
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
    // Appends valid UTF-8 of no surrogate, filling new chunks to the brim.
    void appendUtf8(QByteArrayView bytes);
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
