#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The continuation payloads of place-search candidates, by candidate id. A
// map tool host keeps one; an ambiguous search stores one payload a
// selectable candidate and hands out its id, and a later route call passes
// the id back instead of a name. At most 128 ids are kept, the oldest
// dropped first; an equal payload keeps its id. A value type used on its
// owner's thread only.
namespace tessary::spatial {

class PlaceCandidateCache
{
public:
    static constexpr qsizetype maxEntries = 128;

    // Stores `payload` and answers its id (a UUID without braces), or the id
    // of an equal payload already stored.
    QString add(const QVariantMap &payload);
    // The payload stored under `id`, or an empty map.
    QVariantMap lookup(const QString &id) const;
    void clear();

    qsizetype size() const { return ids.size(); }

private:
    QMap<QString, QVariantMap> payloads;
    QStringList ids; // oldest first
};

} // namespace tessary::spatial
