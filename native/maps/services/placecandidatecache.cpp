/*
 * Keeps payloads in a map for lookup by id and the ids in a list for their age; add and clear
 * change both together.
 */
#include "maps/services/placecandidatecache.h"

#include <QUuid>

namespace tessary::spatial {

QString PlaceCandidateCache::add(const QVariantMap &payload)
{
    // A match keeps its place in the age order, so reuse does not postpone its removal.
    for (auto it = payloads.cbegin(); it != payloads.cend(); ++it) {
        if (it.value() == payload)
            return it.key();
    }
    while (ids.size() >= maxEntries)
        payloads.remove(ids.takeFirst());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    payloads.insert(id, payload);
    ids.append(id);
    return id;
}

QVariantMap PlaceCandidateCache::lookup(const QString &id) const
{
    return payloads.value(id);
}

void PlaceCandidateCache::clear()
{
    payloads.clear();
    ids.clear();
}

} // namespace tessary::spatial
