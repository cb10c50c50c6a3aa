#include "spatial/commands/resourceentries.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

QVariantMap entryById(const QVariantList &list, const QString &id)
{
    for (const QVariant &element : list) {
        // toMap() gives the empty map for an element that is not a map.
        const QVariantMap entry = element.toMap();
        if (entry.value(u"id"_s).toString() == id)
            return entry;
    }
    return {};
}

} // namespace tessary::spatial
