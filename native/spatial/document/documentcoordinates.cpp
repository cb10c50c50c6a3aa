// The coordinate tools QML reaches through the document; the calculations
// live in the coordinate library, which checks the calling thread against
// the document's.

#include "maps/crs/coordinatedocument.h"
#include "maps/crs/coordinatepreviewsearches.h"
#include "spatial/document/spatialdocument.h"

namespace tessary::spatial {

QVariantMap SpatialDocument::calculateCoordinate(const QString &operation, const QVariantMap &arguments) const
{
    return tessary::spatial::calculateCoordinate(this, operation, arguments);
}

QVariantList SpatialDocument::coordinateCatalog() const
{
    return tessary::spatial::coordinateCatalog(this);
}

bool SpatialDocument::coordinatePreviewReady(const QString &target, bool allowApproximate)
{
    // Elsewhere calculateCoordinate answers "wrong_thread" at once.
    if (!onOwnerThread())
        return true;
    if (!coordinatePreviews) {
        coordinatePreviews = new CoordinatePreviewSearches(this);
        connect(coordinatePreviews, &CoordinatePreviewSearches::prepared, this,
            &SpatialDocument::coordinatePreviewPrepared);
    }
    return coordinatePreviews->ready(target, allowApproximate);
}

QString SpatialDocument::coordinateText(const QVariantList &coordinate) const
{
    return tessary::spatial::coordinateText(
        this, coordinate, coordinateDisplay(), coordinateApproximate(), coordinateFormat());
}

} // namespace tessary::spatial
