#pragma once

#include <QString>

namespace tessary::spatial {

// The model-facing description of each catalogue tool, by tool name; empty
// for a name without one.
QString aiToolDescriptionText(const QString &name);

} // namespace tessary::spatial
