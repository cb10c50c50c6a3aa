#pragma once

#include "spatial/aitools/aitoolrecord.h"

#include <QList>
#include <QString>
#include <optional>

// The fixed catalogue of the 67 AI tools, built once per process under a
// thread-safe one-time initialisation and only read afterwards, from any
// thread. Every function hands out copies.
namespace tessary::spatial {

const QList<AiToolRecord> &aiToolTable();

// The records offered in an assistant mode: every record in the mode
// "agent" (compared trimmed and in lower case), else only the records that
// only read or only change the view.
QList<AiToolRecord> toolsForMode(const QString &mode);

// The first record whose name is `name`, or whose name with the "spatial_"
// prefix written "spatial." is `name`.
std::optional<AiToolRecord> findToolByName(const QString &name);
std::optional<AiToolRecord> findToolByActionId(const QString &actionId);

// The description of the tool `name` (its catalogue name), or empty.
QString aiToolDescription(const QString &name);

} // namespace tessary::spatial
