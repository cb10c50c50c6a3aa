#pragma once

#include "spatial/commands/commanddefinition.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tessary::spatial {

// The published form of the command table that QML and the AI tool catalogue
// read: one map per command, in table order, with "name", "actionId", "kind",
// "description", "version", "mutating", "effect", "risk", "confirmation" and
// "inputSchema". Built anew on every call; the caller owns the list. Safe on
// any thread.
QVariantList commandCatalog();

// The catalogue map of one definition.
QVariantMap commandCatalogEntry(const CommandDefinition &definition);

// "document_write", "external_io" or "session_state". Case-sensitive rules on
// the name alone, so it also answers for names outside the table.
QString commandEffect(const QString &name);

// Commands the user must confirm every time: a fixed list of schema-wide or
// record-wide rewrites and every destructive command.
bool isHighRiskCommand(const QString &name);

// Names that delete or remove something, whatever the letter case of ".delete"
// or ".remove".
bool isDestructiveCommand(const QString &name);

} // namespace tessary::spatial
