#pragma once

#include "spatial/commands/commanddefinition.h"

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

// The dispatcher's shallow check of a payload against a command's argument
// schema: the required names in their listed order, then every payload member
// in the map's (ascending) order for a known name and, where the schema gives
// one of "string", "boolean", "object" or "array", a value of that kind.
// Nested members, array elements, ranges and enums are the handlers' matter.
// Answers the empty string or "missing_argument:<name>",
// "unknown_argument:<name>" or "invalid_argument:<name>". Stateless.
QString checkCommandArguments(const CommandDefinition &definition, const QVariantMap &arguments);

} // namespace tessary::spatial
