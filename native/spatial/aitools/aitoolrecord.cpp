/*
 * Turns a catalogue record into the map that describes the tool, deriving how a call is carried
 * out from the record's flags, its UI intent and, for two attribute actions, its actionId.
 */
#include "spatial/aitools/aitoolrecord.h"

using namespace Qt::StringLiterals;

namespace tessary::spatial {

QVariantMap AiToolRecord::toolDefinition(const QVariantMap &parameters) const
{
    QVariantMap definition { { u"name"_s, name }, { u"actionId"_s, actionId }, { u"title"_s, title },
        { u"description"_s, description }, { u"parameters"_s, parameters.isEmpty() ? inputSchema : parameters },
        { u"readOnly"_s, readOnly }, { u"viewOnly"_s, viewOnly } };
    // A UI intent outranks viewOnly: a view-only tool becomes a view_command only when it has no
    // intent, otherwise it stays with control_events.
    QString execution = readOnly ? u"query"_s : !uiIntent.isEmpty() ? u"control_events"_s : u"confirmed_command"_s;
    if (viewOnly && uiIntent.isEmpty())
        execution = u"view_command"_s;
    definition.insert(u"risk"_s, policy);
    if (!uiIntent.isEmpty())
        definition.insert(u"uiIntent"_s, uiIntent);
    if (actionId == u"spatial.attributes.update"_s) {
        execution = u"by_arguments"_s;
        definition.insert(u"executionPolicy"_s,
            QVariantMap {
                { u"singleUpdate"_s, u"control_events"_s }, { u"multipleUpdates"_s, u"confirmed_command"_s } });
    } else if (actionId == u"spatial.attributes.fields.apply"_s) {
        // The route depends on the arguments, so executionPolicy spells it out: nine changed
        // fields go through control events, while ten, or none at all, need the confirmed command.
        execution = u"by_arguments"_s;
        definition.insert(u"executionPolicy"_s,
            QVariantMap { { u"count"_s, u"changed_fields"_s }, { u"controlEventsBelow"_s, 10 },
                { u"smallChanges"_s, u"control_events"_s }, { u"largeOrUnchanged"_s, u"confirmed_command"_s } });
    }
    definition.insert(u"execution"_s, execution);
    return definition;
}

} // namespace tessary::spatial
