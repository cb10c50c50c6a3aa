/*
 * Looks up one cell by its column key; the "attr:" prefix keeps an attribute that is itself named
 * "id" apart from the creation number, as "attr:id".
 */
#include "spatial/export/attributecells.h"

#include "spatial/core/spatialnode.h"

namespace tessary::spatial {

QVariant attributeCellValue(const SpatialNode &feature, const QString &key)
{
    if (key == QLatin1String("id"))
        return QVariant::fromValue<qint64>(feature.creationId);
    if (key.startsWith(QLatin1String("attr:"))) {
        const auto it = feature.attributes.constFind(key.mid(5));
        return it == feature.attributes.cend() ? QVariant::fromValue(nullptr) : it.value();
    }
    return {};
}

} // namespace tessary::spatial
