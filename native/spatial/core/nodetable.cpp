#include "spatial/core/nodetable.h"

#include <atomic>
#include <utility>

namespace tessary::spatial {

NodeTable::const_iterator::const_iterator(const Shard *shards, int shard, Shard::const_iterator it)
    : shards(shards)
    , shard(shard)
    , it(it)
{
}

void NodeTable::const_iterator::settle()
{
    while (shard < shardCount && it == shards[shard].cend()) {
        if (++shard < shardCount)
            it = shards[shard].cbegin();
    }
    if (shard >= shardCount)
        *this = const_iterator();
}

NodeTable::const_iterator &NodeTable::const_iterator::operator++()
{
    ++it;
    settle();
    return *this;
}

NodeTable::iterator::iterator(NodeTable *table, int shard, Shard::iterator it)
    : table(table)
    , shard(shard)
    , it(it)
{
}

void NodeTable::iterator::settle()
{
    while (shard < shardCount && it == table->shards[shard].end()) {
        // Empty shards are passed over without detaching (a shared empty
        // hash would otherwise allocate).
        while (++shard < shardCount && std::as_const(table->shards).at(shard).isEmpty()) { }
        if (shard < shardCount)
            it = table->shards[shard].begin();
    }
    if (shard >= shardCount)
        *this = iterator();
}

NodeTable::iterator &NodeTable::iterator::operator++()
{
    ++it;
    settle();
    return *this;
}

NodeTable::iterator::operator const_iterator() const
{
    if (shard >= shardCount)
        return {};
    return const_iterator(std::as_const(table->shards).constData(), shard, Shard::const_iterator(it));
}

NodeTable::NodeTable(const Hash &hash)
{
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        insert(it.key(), it.value());
}

NodeTable::operator Hash() const
{
    Hash hash;
    hash.reserve(nodeCount);
    for (auto it = cbegin(); it != cend(); ++it)
        hash.insert(it.key(), it.value());
    return hash;
}

int NodeTable::shardOf(const QString &key)
{
    // A fixed seed, so that two tables compared shard by shard agree on the
    // shard of every id; not zero, since Qt hashes with a much slower
    // function when the seed is zero. The shard comes from the high bits of
    // the mixed hash, which are independent of the low bits each shard's own
    // hash uses to place its ids.
    constexpr size_t seed = size_t(Q_UINT64_C(0x9E3779B97F4A7C15));
    const quint64 mixed = quint64(qHash(key, seed)) * Q_UINT64_C(0x9E3779B97F4A7C15);
    return int(mixed >> (64 - shardBits));
}

void NodeTable::restamp()
{
    static std::atomic<quint64> counter { 0 };
    stamp = ++counter;
}

NodeTable::Shard &NodeTable::writableShard(int index)
{
    restamp();
    if (shards.isEmpty())
        shards.resize(shardCount);
    return shards[index];
}

void NodeTable::clear()
{
    restamp();
    shards.clear();
    nodeCount = 0;
}

void NodeTable::swap(NodeTable &other) noexcept
{
    shards.swap(other.shards);
    std::swap(nodeCount, other.nodeCount);
    std::swap(stamp, other.stamp);
}

bool NodeTable::contains(const QString &key) const
{
    const Shard *shard = shardAt(shardOf(key));
    return shard && shard->contains(key);
}

SpatialNode NodeTable::value(const QString &key) const
{
    return value(key, SpatialNode());
}

SpatialNode NodeTable::value(const QString &key, const SpatialNode &fallback) const
{
    const Shard *shard = shardAt(shardOf(key));
    if (!shard)
        return fallback;
    const auto it = shard->constFind(key);
    return it == shard->cend() ? fallback : it.value().get();
}

QStringList NodeTable::keys() const
{
    QStringList result;
    result.reserve(nodeCount);
    for (auto it = cbegin(); it != cend(); ++it)
        result.append(it.key());
    return result;
}

QList<SpatialNode> NodeTable::values() const
{
    QList<SpatialNode> result;
    result.reserve(nodeCount);
    for (auto it = cbegin(); it != cend(); ++it)
        result.append(it.value());
    return result;
}

NodeTable::const_iterator NodeTable::constFind(const QString &key) const
{
    const int index = shardOf(key);
    const Shard *shard = shardAt(index);
    if (!shard)
        return {};
    const auto it = shard->constFind(key);
    if (it == shard->cend())
        return {};
    return const_iterator(shards.constData(), index, it);
}

NodeTable::iterator NodeTable::find(const QString &key)
{
    const int index = shardOf(key);
    const Shard *shard = shardAt(index);
    if (!shard || !shard->contains(key))
        return {};
    return iterator(this, index, writableShard(index).find(key));
}

NodeTable::const_iterator NodeTable::cbegin() const
{
    if (nodeCount == 0)
        return {};
    const_iterator it(shards.constData(), 0, shards.at(0).cbegin());
    it.settle();
    return it;
}

NodeTable::iterator NodeTable::begin()
{
    if (nodeCount == 0)
        return {};
    // The iterator detaches and writes shards as it walks.
    restamp();
    int index = 0;
    while (std::as_const(shards).at(index).isEmpty())
        ++index;
    return iterator(this, index, shards[index].begin());
}

NodeTable::iterator NodeTable::insert(const QString &key, const SpatialNode &node)
{
    return insert(key, SpatialNode(node));
}

NodeTable::iterator NodeTable::insert(const QString &key, SpatialNode &&node)
{
    // `key` may be the node's own id, which boxing the node moves away.
    const QString id = key;
    const int index = shardOf(id);
    Shard &shard = writableShard(index);
    const qsizetype before = shard.size();
    const auto it = shard.insert(id, NodeBox(std::move(node)));
    nodeCount += shard.size() - before;
    return iterator(this, index, it);
}

SpatialNode &NodeTable::operator[](const QString &key)
{
    auto it = find(key);
    if (it == end())
        it = insert(key, SpatialNode());
    return it.value();
}

bool NodeTable::remove(const QString &key)
{
    const int index = shardOf(key);
    const Shard *shard = shardAt(index);
    if (!shard || !shard->contains(key))
        return false;
    writableShard(index).remove(key);
    --nodeCount;
    return true;
}

SpatialNode NodeTable::take(const QString &key)
{
    const int index = shardOf(key);
    const Shard *shard = shardAt(index);
    if (!shard || !shard->contains(key))
        return {};
    --nodeCount;
    return std::move(writableShard(index).take(key).get());
}

NodeTable::iterator NodeTable::erase(const_iterator position)
{
    if (position.shard >= shardCount)
        return end();
    // The position may point into a shard that is still shared; erase by key
    // in the writable shard instead.
    const int index = position.shard;
    Shard &shard = writableShard(index);
    auto it = shard.find(position.key());
    if (it == shard.end())
        return end();
    it = shard.erase(it);
    --nodeCount;
    iterator next(this, index, it);
    next.settle();
    return next;
}

bool NodeTable::isSharedWith(const NodeTable &other) const
{
    return shards.isSharedWith(other.shards);
}

} // namespace tessary::spatial
