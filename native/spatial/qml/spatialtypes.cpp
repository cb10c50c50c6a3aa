#include "spatial/qml/spatialtypes.h"

#include "spatial/document/spatialdocument.h"
#include "spatial/models/spatialattributepagemodel.h"
#include "spatial/models/spatialbusinessrecordeditor.h"
#include "spatial/models/spatialbusinessviewmodel.h"
#include "spatial/models/spatialoverviewmodel.h"
#include "spatial/models/spatialrowsmodel.h"

#include <QQmlEngine>

namespace tessary::spatial {

void registerSpatialTypes()
{
    // Classes are added here in the module's order as they are built. The
    // document goes by a name of its own: the module Tessary's component
    // SpatialDocument is an instance of it.
    qmlRegisterType<SpatialDocument>("Tessary.Spatial", 1, 0, "NativeSpatialDocument");
    // The panel models.
    qmlRegisterType<SpatialRowsModel>("Tessary.Spatial", 1, 0, "SpatialRowsModel");
    qmlRegisterType<SpatialAttributePageModel>("Tessary.Spatial", 1, 0, "SpatialAttributePageModel");
    qmlRegisterType<SpatialBusinessRecordEditor>("Tessary.Spatial", 1, 0, "SpatialBusinessRecordEditor");
    qmlRegisterType<SpatialBusinessViewModel>("Tessary.Spatial", 1, 0, "SpatialBusinessViewModel");
    qmlRegisterType<SpatialOverviewModel>("Tessary.Spatial", 1, 0, "SpatialOverviewModel");
}

} // namespace tessary::spatial
