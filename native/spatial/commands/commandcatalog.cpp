/*
 * Turns the rows of the command table into published maps and classifies commands by name alone.
 * commandCatalog hands each definition to commandCatalogEntry, which builds the argument schema
 * and asks the name rules for effect, risk and confirmation. Those rules share no mutable state
 * and can be called in any order, but inside commandEffect the order of the tests decides the
 * result.
 */
#include "spatial/commands/commandcatalog.h"

#include "spatial/commands/commandschemas.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

// The commands that only read: inspections, previews and exports.
bool isReadOnlyCommand(const QString &name)
{
    static const QStringList names { u"spatial.source.inspect"_s, u"spatial.source.excel.preview"_s,
        u"spatial.source.reproject.inspect"_s, u"spatial.attributes.export"_s, u"spatial.feature.export"_s };
    return names.contains(name);
}

// Commands that take a file path or a PostgreSQL connection: exactly one of
// the two is given.
bool takesPathOrConnection(const QString &name)
{
    return name == "spatial.source.inspect"_L1 || name == "spatial.source.load"_L1;
}

} // namespace

QVariantMap commandCatalogEntry(const CommandDefinition &definition)
{
    const QString name = QString::fromLatin1(definition.name);
    // Read once so that the two fields below cannot disagree: destructive goes with always,
    // standard with per_call.
    const bool highRisk = isHighRiskCommand(name);
    QVariantMap inputSchema = objectSchema(definition.properties, definition.required);
    if (takesPathOrConnection(name)) {
        // Neither argument can be required on its own, so the choice is stated beside the required
        // list. Under JSON Schema's oneOf a payload with both path and postgres matches two
        // branches and fails, as does one with neither.
        inputSchema.insert(u"oneOf"_s,
            QVariantList { QVariantMap { { u"required"_s, QStringList { u"path"_s } } },
                QVariantMap { { u"required"_s, QStringList { u"postgres"_s } } } });
    }
    return {
        { u"name"_s, name },
        { u"actionId"_s, name },
        { u"kind"_s, u"business_capability"_s },
        { u"description"_s, QString::fromUtf8(definition.description) },
        { u"version"_s, definition.version },
        { u"mutating"_s, !isReadOnlyCommand(name) },
        { u"effect"_s, commandEffect(name) },
        { u"risk"_s, highRisk ? u"destructive"_s : u"standard"_s },
        { u"confirmation"_s, highRisk ? u"always"_s : u"per_call"_s },
        { u"inputSchema"_s, inputSchema },
    };
}

QVariantList commandCatalog()
{
    QVariantList catalog;
    const QList<CommandDefinition> &definitions = commandDefinitions();
    catalog.reserve(definitions.size());
    for (const CommandDefinition &definition : definitions)
        catalog.append(commandCatalogEntry(definition));
    return catalog;
}

QString commandEffect(const QString &name)
{
    // Has to come first: ".selection" contains ".select", so the later test would turn a paste
    // into session_state.
    if (name == "spatial.selection.paste"_L1)
        return u"document_write"_s;
    // spatial.project.view must be caught before the prefix test below makes it external_io; the
    // other two would fall through to document_write.
    if (name == "spatial.tool.choose"_L1 || name == "spatial.project.view"_L1
        || name == "spatial.display.setThreshold"_L1)
        return u"session_state"_s;
    if (name.startsWith("spatial.project."_L1) || name.startsWith("spatial.source."_L1) || name.contains(".import"_L1)
        || name.contains(".export"_L1))
        return u"external_io"_s;
    // Dot and letter case matter: spatial.selection.copy matches, while
    // spatial.attributes.deleteSelected does not and ends as document_write.
    if (name.contains(".select"_L1) || name.startsWith("spatial.tree."_L1))
        return u"session_state"_s;
    return u"document_write"_s;
}

bool isHighRiskCommand(const QString &name)
{
    // Rewrites of a whole layer schema, of every record or of a table
    // definition, which cannot be judged from one feature.
    static const QStringList names {
        u"spatial.layer.update"_s,
        u"spatial.layer.nameField"_s,
        u"spatial.business.records.applyPage"_s,
        u"spatial.business.records.ensure"_s,
        u"spatial.business.table.save"_s,
        u"spatial.attributes.deleteSelected"_s,
        u"spatial.attributes.fields.apply"_s,
        u"spatial.attributes.template.replace"_s,
    };
    return names.contains(name) || isDestructiveCommand(name);
}

bool isDestructiveCommand(const QString &name)
{
    // ".delete" matches with anything after it, as in ".deleteSelected", but ".remove" counts only
    // as a whole segment, so ".removeAll" would not match.
    return name.contains(".delete"_L1, Qt::CaseInsensitive) || name.endsWith(".remove"_L1, Qt::CaseInsensitive)
        || name.contains(".remove."_L1, Qt::CaseInsensitive);
}

} // namespace tessary::spatial
