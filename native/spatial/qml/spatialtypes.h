#pragma once

namespace tessary::spatial {

// Registers the native classes of the Tessary.Spatial 1.0 module, in the
// fixed order the QML code relies on.
void registerSpatialTypes();

} // namespace tessary::spatial
