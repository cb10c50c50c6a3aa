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
// "unknown_argument:<name>" or "invalid_argument:<name>", the payload's names
// cut as `echoedInput` does. Stateless.
QString checkCommandArguments(const CommandDefinition &definition, const QVariantMap &arguments);

// Whether a payload's values could be stored in a project file at all: a
// text or byte array that alone passes the store's 64 MiB record limit gives
// "project_record_limit", a value nested deeper than a stored record may be
// gives "project_encode_failed" (the store's own codes). A document holding
// such a value could never be saved again, so the dispatcher refuses the
// command before it runs. Stateless.
QString checkStorableArguments(const QVariantMap &arguments);

} // namespace tessary::spatial
