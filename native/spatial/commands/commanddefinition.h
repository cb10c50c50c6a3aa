#pragma once

#include <QList>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

namespace tessary::spatial {

// One command the spatial document accepts: its dotted name, the Chinese text
// shown to people and to the assistant, the schema node of every argument,
// the arguments that must be present and a version number that is published
// but compared by nothing.
struct CommandDefinition
{
    const char *name = nullptr; // ASCII, begins with "spatial."
    const char *description = nullptr; // UTF-8
    QVariantMap properties; // argument name -> schema node; may be empty
    QStringList required; // each a key of properties; may be empty
    int version = 1;
};

// The table of the 109 commands in their fixed order. Built once, on first use
// from any thread (a second caller waits for the first), and read-only after.
const QList<CommandDefinition> &commandDefinitions();

// The definition whose name equals `name` exactly (case-sensitive), or null
// for a name the document does not know.
const CommandDefinition *findCommandDefinition(QStringView name);

} // namespace tessary::spatial
