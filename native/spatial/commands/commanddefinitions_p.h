#pragma once

#include "spatial/commands/commanddefinition.h"

// The command table is assembled from three families, each appended in table
// order by its own file.
namespace tessary::spatial {

// A version 1 command whose only argument is the required string "jobId":
// the commits and cancels of background jobs.
CommandDefinition jobCommand(const char *name, const char *description);
// A version 1 command whose only argument is the required string "id".
CommandDefinition idCommand(const char *name, const char *description);
// A command without arguments: its payload must be empty.
CommandDefinition noArgumentCommand(const char *name, const char *description, int version = 1);

// Projects, data sources and their jobs, groups, styles, labels, feature
// export and the layer clipboard.
void appendProjectSourceLayerCommands(QList<CommandDefinition> &table);
// Attribute values, fields and templates, layer creation and schema, feature
// geometry, node names and single attribute values.
void appendAttributeGeometryCommands(QList<CommandDefinition> &table);
// Current node, selection, tree, tools, display, history, resources, symbols,
// business tables and records, attribute templates, styles and coordinates.
void appendSelectionResourceCommands(QList<CommandDefinition> &table);

} // namespace tessary::spatial
