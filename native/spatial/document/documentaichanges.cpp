/*
 * Takes a changing tool call of the assistant through a gate, dry runs, target checks and
 * planning, and ends in a confirmation card or in the executed command. The first call and its
 * confirmed repetition walk the same path, except that the check of a single cell update is made
 * for the card alone. What the checks learn is gathered in one plan map, from which the card's
 * summary is written. Each refusal returns an error map at once, so a card is remembered, or taken
 * back for execution, after the other checks have passed.
 */
#include "spatial/attributes/attributewrites.h"
#include "spatial/attributes/fieldmigrationplan.h"
#include "spatial/attributes/templatereplacement.h"
#include "spatial/document/attributequery.h"
#include "spatial/document/documentaitools_p.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/schema/layerdefinition.h"
#include "spatial/symbols/symbolmodel.h"

#include <QSet>

using namespace Qt::StringLiterals;

// The changing tools of the assistant: every check of the command runs
// before a card is shown, the card changes nothing, and only the confirmed
// repetition of the same call runs the command through executeCommand.
namespace tessary::spatial {

namespace {

// The longest text, in UTF-16 units, that a single cell change may hand to the editors in
// `uiAttribute`.
constexpr qsizetype maxCellText = 65535;

// A lone carriage return counts as a break too, not just a newline.
bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

QVariantMap SpatialDocument::runChangingTool(const AiToolCall &call)
{
    const QString &action = call.record.actionId;
    const QVariantMap &arguments = call.arguments;
    auto fail = [this, &call](const QString &code) { return toolErrorResult(call.name, code); };
    // An empty gate lets the call go on; any other text is the error code to answer with.
    if (const QString gate = changeGate(call); !gate.isEmpty())
        return fail(gate);

    // The two families are told apart by prefix because they have their own dry runs and name
    // their target by `featureId` or `layerId` instead of `id`.
    const bool business = action.startsWith(u"spatial.business."_s);
    const bool catalog = action.startsWith(u"spatial.attributeTemplate."_s);
    QVariantMap plan;
    QString error;

    if (catalog) {
        // The last argument asks for a check without the change: this line also runs for the
        // unconfirmed call, which must leave the document as it is. The same holds for the
        // business preview below.
        applyCatalogCommand(action, arguments, error, true);
        if (!error.isEmpty())
            return fail(error);
    }
    if (business) {
        const QVariantMap preview = applyBusinessCommand(action, arguments, error, true).toMap();
        if (!error.isEmpty())
            return fail(error);
        plan.insert(u"businessPreview"_s, preview);
        if (action == u"spatial.business.records.applyPage"_s) {
            // Records are replaced in whole pages of 100, and the caller must name the ids it saw,
            // in the same order. Offset 200 passes when the page read now starts at 200 and holds
            // exactly `originalIds`; offset 150 fails because 150 % 100 is 50. A record added,
            // removed or moved on that page since the caller read it is caught here as well.
            const qint64 offset = arguments.value(u"offset"_s, 0).toLongLong();
            const QVariantMap page = queryBusinessRecords(
                arguments.value(u"featureId"_s).toString(), arguments.value(u"tableId"_s).toString(), int(offset), 100);
            QStringList ids;
            for (const QVariant &item : page.value(u"items"_s).toList())
                ids.append(item.toMap().value(u"id"_s).toString());
            const bool complete = offset % 100 == 0 && page.value(u"offset"_s).toLongLong() == offset
                && arguments.value(u"originalIds"_s).toStringList() == ids;
            if (!complete)
                return fail(u"business_ui_requires_complete_page"_s);
        } else if (action == u"spatial.business.attach"_s) {
            // The set starts with the tables already attached and grows with each requested id, so
            // one test finds both kinds of repetition: with `a` attached, a request for `a` fails,
            // and so does `b, b` at its second entry.
            QSet<QString> seen;
            for (const QVariant &table : businessTables(arguments.value(u"layerId"_s).toString()))
                seen.insert(table.toMap().value(u"id"_s).toString());
            for (const QString &id : arguments.value(u"tableIds"_s).toStringList()) {
                if (seen.contains(id))
                    return fail(u"business_table_already_attached_or_duplicate"_s);
                seen.insert(id);
            }
        }
    }

    if (action == u"spatial.feature.batchCreate"_s) {
        // One unsuitable item refuses the whole batch: each must name an existing layer whose
        // geometry type accepts what the item's drawing tool makes.
        for (const QVariant &value : arguments.value(u"items"_s).toList()) {
            const QVariantMap item = value.toMap();
            const SpatialNode *layer = lookupNode(item.value(u"layerId"_s).toString());
            if (!layer || layer->kind != SpatialNode::Layer)
                return fail(u"layer_not_found"_s);
            if (!geometryTypeAccepts(
                    GeometryType(layer->geometryType), geometryTypeForTool(item.value(u"tool"_s).toString())))
                return fail(u"incompatible_geometry"_s);
        }
    }

    // Business and catalog calls prefer `featureId`, the others `id`, and both fall back to
    // `layerId`. A call with none of them, such as the creation of a group, gets an empty target
    // id.
    const QString targetKey = business || catalog ? (arguments.contains(u"featureId"_s) ? u"featureId"_s : u"layerId"_s)
                                                  : (arguments.contains(u"id"_s) ? u"id"_s : u"layerId"_s);
    const QString targetId = arguments.value(targetKey).toString();
    // Null stands both for "no target named" and "target not found", so the checks below look at
    // the id or the arguments as well before they refuse.
    const SpatialNode *target = targetId.isEmpty() ? nullptr : lookupNode(targetId);
    plan.insert(u"targetId"_s, targetId);

    // This also refuses an `id` that is present but empty, which the next check passes over.
    if (!business && !catalog && arguments.contains(u"id"_s) && !target)
        return fail(u"node_not_found"_s);
    // A feature may be the target of a business command or of spatial.node.style; for the other
    // commands it is refused with the same code as a missing node.
    if (!targetId.isEmpty()
        && (!target || (!business && target->kind == SpatialNode::Feature && action != u"spatial.node.style"_s)))
        return fail(u"node_not_found"_s);
    if (arguments.contains(u"layerId"_s) && (!target || target->kind != SpatialNode::Layer))
        return fail(u"layer_not_found"_s);
    // The kind is tested too, because the id of a layer or feature would also be found by the
    // lookup.
    if (arguments.contains(u"groupId"_s)) {
        const SpatialNode *group = lookupNode(arguments.value(u"groupId"_s).toString());
        if (!group || group->kind != SpatialNode::Group)
            return fail(u"group_not_found"_s);
    }

    if (action == u"spatial.layer.create"_s || action == u"spatial.layer.update"_s) {
        // The definition is prepared into a scratch object that is dropped afterwards; what counts
        // here is whether preparing it succeeds.
        LayerDefinition scratch;
        if (!prepareLayerDefinition(arguments, scratch, error, normalizeSymbol))
            return fail(error);
        if (action == u"spatial.layer.update"_s && !layerMenuState(targetId).value(u"canEdit"_s).toBool())
            return fail(u"layer_not_empty"_s);
    }
    // A name the command would refuse gets no card: a line break in it would
    // add a line of the model's own to the card.
    if ((action == u"spatial.group.create"_s
            || (action == u"spatial.node.rename"_s && target && target->kind != SpatialNode::Feature))
        && !isStorableNodeName(arguments.value(u"name"_s).toString().trimmed()))
        return fail(u"invalid_name"_s);
    if (action == u"spatial.features.style"_s) {
        // The styling is prepared to learn whether it can be done and how many items it touches;
        // the number alone goes into the plan.
        const QVariantMap prepared = prepareScopedStyle(arguments, error);
        if (!error.isEmpty())
            return fail(error);
        plan.insert(u"styleCount"_s, prepared.value(u"count"_s).toLongLong());
    } else if (action == u"spatial.feature.batchStyle"_s || action == u"spatial.layer.randomizeColors"_s) {
        const QVariantList items = prepareStyleItems(action, arguments, error);
        if (!error.isEmpty())
            return fail(error);
        plan.insert(u"styleCount"_s, qint64(items.size()));
    }

    // Plans: how a confirmed change is carried out, and what the editors need.
    QString uiIntent = call.record.uiIntent;
    // The tool's definition gives the default way of execution. The branches below may replace it,
    // and each switch to `confirmed_command` also clears `uiIntent`, so that the card does not
    // name an editor action for a change that runs as a plain command.
    QString execution = call.definition.value(u"execution"_s).toString();
    QVariantMap uiAttribute, uiTemplate, uiStyle;
    // A new layer that brings its own symbol is carried out as a command, whatever the definition
    // says.
    if (action == u"spatial.layer.create"_s && arguments.contains(u"symbol"_s)) {
        uiIntent.clear();
        execution = u"confirmed_command"_s;
    }
    if (action == u"spatial.attributes.template.replace"_s) {
        const QVariantList current = attributeFieldDescriptors(*this, targetId, error);
        if (!error.isEmpty())
            return fail(error);
        // `migration` has to be passed but is not read afterwards: the plan keeps the template
        // plan, and the editors get the template's id and name.
        AttributeFieldMigration migration;
        const QString templateId = arguments.value(u"templateId"_s).toString();
        const QVariantMap templatePlan
            = prepareTemplateReplacement(current, geometryTypeName(GeometryType(target->geometryType)),
                attributeTemplateDetails(templateId), arguments, migration, error);
        if (!error.isEmpty())
            return fail(error);
        plan.insert(u"templatePlan"_s, templatePlan);
        const QVariantMap details = attributeTemplateDetails(templateId, false);
        uiTemplate = { { u"id"_s, details.value(u"id"_s) }, { u"name"_s, details.value(u"name"_s) } };
    }
    if (action == u"spatial.attributes.fields.apply"_s) {
        const QVariantList current = attributeFieldDescriptors(*this, targetId, error);
        if (!error.isEmpty())
            return fail(error);
        AttributeFieldMigration migration;
        if (!planFieldMigration(current, arguments.value(u"fieldDefinitions"_s).toList(), migration, error))
            return fail(error);
        const int changed = countFieldChanges(current, migration);
        plan.insert(u"changedFieldCount"_s, changed);
        // Between one and nine changed fields are played through the controls of the editor. Ten
        // or more run as one command, and so does a call that changes nothing, since with a count
        // of 0 there is no control to operate.
        if (changed >= 1 && changed <= 9) {
            execution = u"control_events"_s;
        } else {
            uiIntent.clear();
            execution = u"confirmed_command"_s;
        }
    }
    if (action == u"spatial.attributes.field.save"_s || action == u"spatial.attributes.field.remove"_s) {
        const QVariantList current = attributeFieldDescriptors(*this, targetId, error);
        // Expanding is skipped when the fields could not be read, so the first error is the one
        // reported. The expanded result is not kept; the call serves as a check.
        if (error.isEmpty())
            expandFieldCommand(current, action, arguments, error);
        if (!error.isEmpty())
            return fail(error);
    }
    // This block plans the work of the editors and the card, neither of which is used once writing
    // is allowed.
    if (action == u"spatial.attributes.update"_s && !call.allowWrite) {
        const QVariantList updates = arguments.value(u"updates"_s).toList();
        if (updates.size() == 1) {
            // A single update can be typed into its cell; any other number of updates goes through
            // the command below.
            const QVariantMap n = validateAttributeUpdate(nodes, *target, updates.first(), 0, error);
            if (!error.isEmpty())
                return fail(error);
            const QVariant value = n.value(u"value"_s);
            const bool nullValue = !value.isValid() || value.isNull();
            // Seventeen significant digits are enough for any double to survive the way through
            // text: 0.1 becomes 0.10000000000000001, which reads back as the same number.
            const QString text
                = value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 17) : value.toString();
            QVariantMap m = n;
            // Null is sent as an explicit null and flagged in `nullValue`, because its text is
            // empty and would look like an empty string.
            m.insert(u"value"_s, nullValue ? QVariant::fromValue(nullptr) : QVariant(text));
            QString recheckError;
            // The text is validated again as if it had been typed, and must give the same update.
            // The type is compared separately because numbers of different types can be equal as
            // QVariants. Text that is too long or holds a line break is refused, too.
            const QVariantMap r = validateAttributeUpdate(nodes, *target, m, 0, recheckError);
            if (!recheckError.isEmpty() || r != n || r.value(u"value"_s).typeId() != value.typeId()
                || text.size() > maxCellText || hasLineBreak(text))
                return fail(u"ui_attribute_not_editable"_s);
            const SpatialNode *feature = lookupNode(n.value(u"id"_s).toString());
            // The expression singles out the feature's row by its creation number: 42 gives `[id]
            // = 42`.
            uiAttribute = { { u"id"_s, n.value(u"id"_s) }, { u"key"_s, n.value(u"key"_s) }, { u"text"_s, text },
                { u"nullValue"_s, nullValue },
                { u"expression"_s, u"[id] = %1"_s.arg(feature ? feature->creationId : 0) } };
            execution = u"control_events"_s;
        } else {
            uiIntent.clear();
            execution = u"confirmed_command"_s;
        }
    }
    if (action == u"spatial.node.style"_s || action == u"spatial.layer.style"_s) {
        // The marker goes into a copy, so the arguments that are executed or remembered stay as
        // the caller sent them.
        QVariantMap request = arguments;
        if (action == u"spatial.layer.style"_s)
            request.insert(u"_layerCommand"_s, true);
        uiStyle = resolveNodeStyle(request, error);
        if (!error.isEmpty())
            return fail(error);
        // The symbol id is passed on as requested, beside the resolved style.
        if (arguments.contains(u"symbolId"_s))
            uiStyle.insert(u"symbolId"_s, arguments.value(u"symbolId"_s));
    }
    if (action == u"spatial.layer.labels"_s) {
        error = validateLayerLabelSettings(targetId, arguments.value(u"settings"_s).toMap());
        if (!error.isEmpty())
            return fail(error);
    }

    // A call the command itself would refuse gets no card either: the user
    // would confirm a change that then fails (a whole-layer rewrite of an
    // imported layer, a closed or busy project, a raster layer, a value the
    // field does not take, an empty selection, a destination folder that is
    // not there). The dispatcher, the guard and the handler's own checks are
    // asked, not copied.
    qint64 rows = -1;
    if (const QString refusal = commandRefusal(action, arguments, &rows); !refusal.isEmpty())
        return fail(refusal);
    // The count stays at -1 unless commandRefusal filled it in; the background count below starts
    // from that negative value.
    plan.insert(u"rows"_s, rows);

    if (call.allowWrite) {
        // The revision is tested before takeToolCard is called, so a repetition that lacks it does
        // not reach the remembered card.
        if (call.expectedRevision < 0)
            return fail(u"confirmation_revision_required"_s);
        if (!takeToolCard(call))
            return fail(u"confirmation_not_found"_s);
        QVariantMap result = executeCommand(action, arguments, call.expectedRevision);
        result.insert(u"tool"_s, call.name);
        return result;
    }

    plan.insert(u"execution"_s, execution);
    plan.insert(u"uiAttribute"_s, uiAttribute);
    plan.insert(u"uiStyle"_s, uiStyle);
    // Remembered after the last check that can refuse, so a refused call leaves no card behind to
    // be confirmed.
    rememberToolCard(call);
    // A condition on a layer too large to count here is counted in the
    // background; the card says so until its number arrives.
    QString summaryToken;
    if (action == u"spatial.attributes.fillWhere"_s && rows < 0) {
        // An empty token means that no count was started, and the card then has neither the note
        // nor the token. The note must be in the plan before the summary is written from it.
        summaryToken = startCardCount(call, plan);
        if (!summaryToken.isEmpty())
            plan.insert(u"rowsCounting"_s, true);
    }
    // `ok` is false although nothing failed; `requiresConfirmation` tells the caller that this is
    // a question to the user.
    QVariantMap card { { u"ok"_s, false }, { u"tool"_s, call.name }, { u"error"_s, u"confirmation_required"_s },
        { u"requiresConfirmation"_s, true }, { u"revision"_s, QVariant::fromValue(revisionNumber) },
        { u"actionId"_s, action }, { u"title"_s, call.definition.value(u"title"_s) },
        { u"summary"_s, changingToolSummary(call, plan).trimmed() },
        { u"destructive"_s, call.record.policy == u"destructive"_s }, { u"uiIntent"_s, uiIntent },
        { u"uiAttribute"_s, uiAttribute }, { u"uiTemplate"_s, uiTemplate }, { u"uiStyle"_s, uiStyle },
        { u"execution"_s, execution } };
    if (!summaryToken.isEmpty())
        card.insert(u"summaryToken"_s, summaryToken);
    return card;
}

} // namespace tessary::spatial
