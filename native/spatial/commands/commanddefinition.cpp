/*
 * Assembles the command table once and looks commands up in it. Three append functions fill the
 * list, small builders make rows with at most one argument, and commandDefinitions and
 * findCommandDefinition both give access to the same static list instead of copying it.
 */
#include "spatial/commands/commanddefinition.h"

#include "spatial/commands/commanddefinitions_p.h"
#include "spatial/commands/schemanode_p.h"

#include <QLatin1StringView>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

QList<CommandDefinition> buildCommandDefinitions()
{
    QList<CommandDefinition> table;
    table.reserve(109);
    // The order of these calls fixes the table order, which the catalogue and the name search
    // follow.
    appendProjectSourceLayerCommands(table);
    appendAttributeGeometryCommands(table);
    appendSelectionResourceCommands(table);
    return table;
}

} // namespace

CommandDefinition jobCommand(const char *name, const char *description)
{
    // Only the two pointers are kept, so both texts must outlive the table, as string literals do.
    return { .name = name,
        .description = description,
        .properties = { { u"jobId"_s, SchemaNode::string() } },
        .required = { u"jobId"_s },
        .version = 1 };
}

CommandDefinition idCommand(const char *name, const char *description)
{
    return { .name = name,
        .description = description,
        .properties = { { u"id"_s, SchemaNode::string() } },
        .required = { u"id"_s },
        .version = 1 };
}

CommandDefinition noArgumentCommand(const char *name, const char *description, int version)
{
    return { .name = name, .description = description, .properties = {}, .required = {}, .version = version };
}

const QList<CommandDefinition> &commandDefinitions()
{
    // A function-local static: the first caller builds it, concurrent first
    // callers wait for it, and nobody changes it afterwards.
    static const QList<CommandDefinition> table = buildCommandDefinitions();
    return table;
}

const CommandDefinition *findCommandDefinition(QStringView name)
{
    // A linear scan: the first match wins if a name occurs twice. The returned pointer stays valid
    // because the table is not changed after it is built.
    for (const CommandDefinition &definition : commandDefinitions()) {
        if (name == QLatin1StringView(definition.name))
            return &definition;
    }
    return nullptr;
}

} // namespace tessary::spatial
