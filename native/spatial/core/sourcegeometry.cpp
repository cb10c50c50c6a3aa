#include "spatial/core/sourcegeometry.h"

namespace tessary::spatial {

qint64 SourceGeometry::pointCount() const
{
    qint64 n = 0;
    for (const QList<QPointF> &part : parts)
        n += part.size();
    return n;
}

} // namespace tessary::spatial
