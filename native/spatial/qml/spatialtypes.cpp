#include "spatial/qml/spatialtypes.h"

#include <QQmlEngine>

namespace tessary::spatial {

void registerSpatialTypes()
{
    // Classes are added here in the module's order as they are built.
}

} // namespace tessary::spatial
