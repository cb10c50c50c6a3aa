#pragma once

#include "spatial/core/spatialnode.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <iterator>
#include <memory>

namespace tessary::spatial {

// The document's node table: every group, layer and feature by id.
//
// It behaves like a QHash<QString, SpatialNode> (the same lookups, inserts,
// removals and iteration, in no particular order) but keeps its nodes in 1,024
// implicitly shared shards chosen by the id's hash. A copy of the table is a
// constant-time reference; a write detaches only the shard that holds the
// written id. The undo history keeps up to 64 copies of the table of a
// document with hundreds of thousands of features, so a rename after a
// snapshot duplicates about a thousandth of the nodes instead of all of them,
// and memory grows with the shards that really changed.
//
// Each shard holds its nodes through a small box, one allocation per node:
// a hash allocates room for dozens of entries at its first insert, and with
// whole nodes in them a table of a few thousand features spread over the
// 1,024 shards would take and touch some 18 MB of fresh memory, which the
// GUI thread paid for while it adopted a page of source rows.
//
// Pointers and iterators into the table stay valid until the table is next
// changed. Not thread-safe; the document uses it on its own thread.
class NodeTable
{
public:
    // Owns one node; a copy copies the node, as a shard's detach copies its
    // nodes. A moved-from box is only destroyed or assigned to.
    class NodeBox
    {
    public:
        NodeBox()
            : node(std::make_unique<SpatialNode>())
        {
        }
        explicit NodeBox(SpatialNode &&value)
            : node(std::make_unique<SpatialNode>(std::move(value)))
        {
        }
        NodeBox(const NodeBox &other)
            : node(std::make_unique<SpatialNode>(*other.node))
        {
        }
        NodeBox(NodeBox &&) noexcept = default;
        NodeBox &operator=(const NodeBox &other)
        {
            if (this != &other)
                node = std::make_unique<SpatialNode>(*other.node);
            return *this;
        }
        NodeBox &operator=(NodeBox &&) noexcept = default;
        ~NodeBox() = default;

        SpatialNode &get() const { return *node; }

    private:
        std::unique_ptr<SpatialNode> node;
    };

    using Hash = QHash<QString, SpatialNode>;
    using Shard = QHash<QString, NodeBox>;
    using key_type = QString;
    using mapped_type = SpatialNode;
    using size_type = qsizetype;

    static constexpr int shardBits = 10;
    static constexpr int shardCount = 1 << shardBits;

    class iterator;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = qptrdiff;
        using value_type = SpatialNode;
        using pointer = const SpatialNode *;
        using reference = const SpatialNode &;

        const_iterator() = default;

        const QString &key() const { return it.key(); }
        const SpatialNode &value() const { return it.value().get(); }
        const SpatialNode &operator*() const { return it.value().get(); }
        const SpatialNode *operator->() const { return &it.value().get(); }
        const_iterator &operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.shard == b.shard && (a.shard >= shardCount || a.it == b.it);
        }
        friend bool operator!=(const const_iterator &a, const const_iterator &b) { return !(a == b); }

    private:
        friend class NodeTable;
        friend class iterator;
        const_iterator(const Shard *shards, int shard, Shard::const_iterator it);
        // Moves to the first entry of the first non-empty shard from `shard`.
        void settle();

        const Shard *shards = nullptr;
        int shard = shardCount;
        Shard::const_iterator it;
    };

    // Writes through it reach the table. Entering a shard detaches it, so a
    // walk over a shared table copies only the shards it reaches.
    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = qptrdiff;
        using value_type = SpatialNode;
        using pointer = SpatialNode *;
        using reference = SpatialNode &;

        iterator() = default;

        const QString &key() const { return it.key(); }
        SpatialNode &value() const { return it.value().get(); }
        SpatialNode &operator*() const { return it.value().get(); }
        SpatialNode *operator->() const { return &it.value().get(); }
        iterator &operator++();
        iterator operator++(int)
        {
            iterator old = *this;
            ++*this;
            return old;
        }
        operator const_iterator() const;
        friend bool operator==(const iterator &a, const iterator &b)
        {
            return a.shard == b.shard && (a.shard >= shardCount || a.it == b.it);
        }
        friend bool operator!=(const iterator &a, const iterator &b) { return !(a == b); }

    private:
        friend class NodeTable;
        iterator(NodeTable *table, int shard, Shard::iterator it);
        void settle();

        NodeTable *table = nullptr;
        int shard = shardCount;
        Shard::iterator it;
    };

    NodeTable() = default;
    // Conversions for code that holds a plain hash; each walks every node.
    NodeTable(const Hash &hash); // NOLINT(google-explicit-constructor)
    operator Hash() const; // NOLINT(google-explicit-constructor)

    qsizetype size() const { return nodeCount; }
    qsizetype count() const { return nodeCount; }
    bool isEmpty() const { return nodeCount == 0; }
    void clear();
    void swap(NodeTable &other) noexcept;

    bool contains(const QString &key) const;
    // The node, or a default-constructed one when the id is unknown.
    SpatialNode value(const QString &key) const;
    SpatialNode value(const QString &key, const SpatialNode &fallback) const;
    QStringList keys() const;
    QList<SpatialNode> values() const;

    const_iterator constFind(const QString &key) const;
    const_iterator find(const QString &key) const { return constFind(key); }
    // Detaches only the shard of `key`, and nothing when the key is absent.
    iterator find(const QString &key);

    const_iterator cbegin() const;
    const_iterator cend() const { return {}; }
    const_iterator constBegin() const { return cbegin(); }
    const_iterator constEnd() const { return cend(); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    iterator begin();
    iterator end() { return {}; }

    iterator insert(const QString &key, const SpatialNode &node);
    iterator insert(const QString &key, SpatialNode &&node);
    // Inserts a default node when the key is absent.
    SpatialNode &operator[](const QString &key);
    SpatialNode operator[](const QString &key) const { return value(key); }
    bool remove(const QString &key);
    SpatialNode take(const QString &key);
    iterator erase(const_iterator position);

    // Whether both tables are the same shared data, so that nothing can
    // differ between them.
    bool isSharedWith(const NodeTable &other) const;

    // Names the table's content: every access that may write (inserts,
    // removals, writable lookups and iterators, clear, swap) takes a new
    // process-wide number, and a copy keeps its source's number. Two tables
    // with the same number hold the same nodes, so a result computed from the
    // nodes may be kept for as long as the number stays.
    quint64 contentStamp() const { return stamp; }

    // Calls `visit(id, mine, theirs)` for every id of each shard that this
    // table does not share with `other`; either pointer is null where that
    // table lacks the id. Shared shards cannot differ and are skipped, so the
    // cost follows the shards written since the tables parted, not the
    // table's size. Ids of a visited shard may be reported although their
    // nodes are equal.
    template <typename Visit> void visitUnsharedShards(const NodeTable &other, Visit &&visit) const
    {
        if (shards.isSharedWith(other.shards))
            return;
        for (int index = 0; index < shardCount; ++index) {
            const Shard *mine = shardAt(index);
            const Shard *theirs = other.shardAt(index);
            if (!mine && !theirs)
                continue;
            if (mine && theirs && mine->isSharedWith(*theirs))
                continue;
            if (mine) {
                for (auto it = mine->cbegin(); it != mine->cend(); ++it) {
                    const auto found = theirs ? theirs->constFind(it.key()) : Shard::const_iterator();
                    visit(it.key(), &it.value().get(),
                        theirs && found != theirs->cend() ? &found.value().get() : nullptr);
                }
            }
            if (theirs) {
                for (auto it = theirs->cbegin(); it != theirs->cend(); ++it) {
                    if (!mine || !mine->contains(it.key()))
                        visit(it.key(), static_cast<const SpatialNode *>(nullptr), &it.value().get());
                }
            }
        }
    }

private:
    static int shardOf(const QString &key);
    // The shard at `index`, or null while the table has no shards.
    const Shard *shardAt(int index) const { return shards.isEmpty() ? nullptr : &shards.at(index); }
    // The writable shard at `index`, creating the shard list when needed.
    Shard &writableShard(int index);

    // Empty until the first insert, then exactly shardCount entries.
    QList<Shard> shards;
    qsizetype nodeCount = 0;
    // 0 for a table that was never written (empty, like every other such).
    quint64 stamp = 0;
    void restamp();
};

} // namespace tessary::spatial

// A box is one owning pointer: a shard may move it by copying its bytes.
Q_DECLARE_TYPEINFO(tessary::spatial::NodeTable::NodeBox, Q_RELOCATABLE_TYPE);
