#include "app/qmltypes.h"

#include "spatial/qml/spatialtypes.h"
#include "ui/buildfeatures.h"
#include "workspace/tabdragcontroller.h"

#include <QQmlEngine>

namespace tessary::app {

void registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // Tessary.Workspace
    qmlRegisterType<TabDragController>("Tessary.Workspace", 1, 0, "WindowDragTracker");
    // Tessary.Features
    ui::BuildFeatures::registerQmlTypes();
    // Tessary.Spatial
    spatial::registerSpatialTypes();
}

} // namespace tessary::app
