#pragma once

namespace tessary::app {

// Registers every native QML type of the program, module by module in the
// fixed order. Registration is process-wide; calling it again does nothing, so
// the QML test runner registers exactly what the program registers.
void registerQmlTypes();

} // namespace tessary::app
