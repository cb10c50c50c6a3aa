// The document's side of a UI intent: the assistant asks for a change to be
// made through the real controls, and must learn whether the controls
// submitted what it asked for and with which result. While the intent is
// pending every command that reaches the dispatcher is compared with the
// expected one; only a matching command runs, and only once.

#include "spatial/attributes/attributewrites.h"
#include "spatial/attributes/fieldmigrationplan.h"
#include "spatial/attributes/templatereplacement.h"
#include "spatial/document/attributequery.h"
#include "spatial/document/pendinguicommand.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/export/attributecells.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/labels/labelsettings.h"
#include "spatial/schema/fieldschema.h"
#include "spatial/symbols/symbolmodel.h"

#include <QMetaType>
#include <QScopeGuard>
#include <QtMath>
#include <exception>
#include <optional>
#include <utility>

namespace tessary::spatial {

namespace {

// Drawn coordinates come back from map clicks through screen conversions;
// they match the intent's up to this difference in degrees.
constexpr double coordinateTolerance = 1e-9;

// The two style commands are treated as one kind: either may answer an intent that names the
// other, as long as both resolve to the same style.
bool isStyleCommand(const QString &name)
{
    return name == QLatin1String("spatial.node.style") || name == QLatin1String("spatial.layer.style");
}

QVariant revisionValue(quint64 revision)
{
    return QVariant::fromValue(revision);
}

// Names the command that was submitted, not the one the intent expected.
QVariantMap mismatchResult(const QString &name, quint64 revision)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("command"), name },
        { QStringLiteral("error"), QStringLiteral("ui_command_mismatch") },
        { QStringLiteral("revision"), revisionValue(revision) } };
}

// Tests the exact type, because a variant of another type would also go through toList and come
// out as an empty list. A string list is accepted, as it converts element by element.
bool isList(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

// The points of a "coordinates" list, each a list of exactly two finite
// numbers; nothing when any element is not such a pair.
std::optional<QList<QPointF>> coordinatePairs(const QVariant &value)
{
    if (!isList(value))
        return std::nullopt;
    QList<QPointF> points;
    for (const QVariant &element : value.toList()) {
        if (!isList(element))
            return std::nullopt;
        const QVariantList pair = element.toList();
        if (pair.size() != 2)
            return std::nullopt;
        bool xOk = false;
        bool yOk = false;
        const double x = pair.at(0).toDouble(&xOk);
        const double y = pair.at(1).toDouble(&yOk);
        if (!xOk || !yOk || !qIsFinite(x) || !qIsFinite(y))
            return std::nullopt;
        points.append(QPointF(x, y));
    }
    return points;
}

// Compares a drawn feature with the one the intent asked for. Everything besides the coordinates
// must be equal; the points must agree in number and order, each axis within the tolerance. A
// difference of 0.0000000005 degrees passes, one of 0.000000002 does not.
bool drawnCoordinatesMatch(const QVariantMap &expected, const QVariantMap &submitted)
{
    const QString key = QStringLiteral("coordinates");
    QVariantMap expectedRest = expected;
    QVariantMap submittedRest = submitted;
    expectedRest.remove(key);
    submittedRest.remove(key);
    if (expectedRest != submittedRest)
        return false;
    const auto expectedPoints = coordinatePairs(expected.value(key));
    const auto submittedPoints = coordinatePairs(submitted.value(key));
    // An intent without points matches nothing, even an equally empty submission. The equal sizes
    // are also what allows one index for both lists below.
    if (!expectedPoints || !submittedPoints || expectedPoints->isEmpty()
        || expectedPoints->size() != submittedPoints->size())
        return false;
    for (qsizetype i = 0; i < expectedPoints->size(); ++i) {
        const QPointF delta = expectedPoints->at(i) - submittedPoints->at(i);
        if (qAbs(delta.x()) > coordinateTolerance || qAbs(delta.y()) > coordinateTolerance)
            return false;
    }
    return true;
}

// The node a style command names: "id", else "layerId".
QString styleTarget(const QVariantMap &arguments)
{
    return arguments.contains(QStringLiteral("id")) ? arguments.value(QStringLiteral("id")).toString()
                                                    : arguments.value(QStringLiteral("layerId")).toString();
}

QVariantMap invalidForm(const QVariantMap &arguments)
{
    return { { QStringLiteral("invalid"), true }, { QStringLiteral("arguments"), arguments } };
}

// The answer for a request the document already meets: a success at the current revision, marked
// so the caller can tell that no command ran.
QVariantMap unchangedResult(const QString &name, quint64 revision)
{
    return { { QStringLiteral("ok"), true }, { QStringLiteral("command"), name },
        { QStringLiteral("revision"), revisionValue(revision) }, { QStringLiteral("unchanged"), true } };
}

bool samePlan(const AttributeFieldMigration &a, const AttributeFieldMigration &b)
{
    return a.fields == b.fields && a.sourceFields == b.sourceFields;
}

} // namespace

// Resolves the style a command asks for into the form used for comparing. An incoming
// "_layerCommand" is dropped first, so that this marker depends on the command's name alone and
// not on what the caller passed.
QVariantMap SpatialDocument::requestedStyle(const QString &name, const QVariantMap &arguments, QString &error) const
{
    QVariantMap request = arguments;
    request.remove(QStringLiteral("_layerCommand"));
    if (name == QLatin1String("spatial.layer.style")) {
        request.insert(QStringLiteral("id"), styleTarget(arguments));
        request.insert(QStringLiteral("_layerCommand"), true);
    }
    return resolveNodeStyle(request, error);
}

// Tells whether the node already has the requested style. A request that does not resolve, or a
// node without style details, counts as changed.
bool SpatialDocument::styleRequestUnchanged(const QString &name, const QVariantMap &arguments) const
{
    QString error;
    const QVariantMap requested = requestedStyle(name, arguments, error);
    const QVariantMap current = styleDetails(styleTarget(arguments));
    if (!error.isEmpty() || current.isEmpty())
        return false;
    const bool inherit = requested.value(QStringLiteral("inherit")).toBool();
    if (inherit != current.value(QStringLiteral("inherit")).toBool())
        return false;
    // When both sides inherit, the symbol and the shown flag are not compared.
    if (inherit)
        return true;
    QVariantMap normalized;
    return normalizeSymbol(current.value(QStringLiteral("symbol")).toMap(), normalized, error)
        && normalized == requested.value(QStringLiteral("symbol")).toMap()
        && requested.value(QStringLiteral("shown")) == current.value(QStringLiteral("shown"));
}

// Used when the controls submitted nothing, to tell an intent that was already fulfilled from one
// that was not carried out. Returns the finished answer in the first case and an empty map in the
// second.
QVariantMap SpatialDocument::expectedCommandUnchanged(const QString &name, const QVariantMap &arguments) const
{
    const QString layerId = arguments.value(QStringLiteral("layerId")).toString();
    if (name == QLatin1String("spatial.attributes.field.save")) {
        QString error;
        const QVariantList current = attributeFieldDescriptors(*this, layerId, error);
        const QVariantMap fields = error.isEmpty() ? expandFieldCommand(current, name, arguments, error) : QVariantMap();
        // Planning the current fields against themselves shows what a migration without change
        // looks like. The request changes nothing if its own plan has the same fields and the same
        // source fields.
        AttributeFieldMigration same;
        AttributeFieldMigration planned;
        if (error.isEmpty() && planFieldMigration(current, current, same, error)
            && planFieldMigration(current, fields.value(QStringLiteral("fieldDefinitions")).toList(), planned, error)
            && samePlan(same, planned)) {
            QVariantMap result = unchangedResult(name, revisionNumber);
            result.insert(QStringLiteral("value"), arguments.value(QStringLiteral("name")).toString().trimmed());
            return result;
        }
        return {};
    }
    const QVariantList updates = arguments.value(QStringLiteral("updates")).toList();
    // Only a single update is checked here. An intent with several gets the empty map, and so is
    // not reported as unchanged.
    if (name == QLatin1String("spatial.attributes.update") && updates.size() == 1) {
        const SpatialNode *layer = lookupNode(layerId);
        if (!layer)
            return {};
        QString error;
        // The checked item, and not the raw update, supplies the id, key and value, so the cell is
        // compared with the value as validation returns it. The item is used only if no error was
        // set.
        const QVariantMap item = validateAttributeUpdate(nodes, *layer, updates.first(), 0, error);
        const SpatialNode *feature = lookupNode(item.value(QStringLiteral("id")).toString());
        if (error.isEmpty() && feature
            && attributeCellValue(*feature, item.value(QStringLiteral("key")).toString())
                == item.value(QStringLiteral("value")))
            return unchangedResult(name, revisionNumber);
    }
    return {};
}

// Registers the expected command, lets submit drive the controls, and reports what came of it.
// Commands raised meanwhile reach interceptPendingUiCommand, which leaves its answer in the
// pending record. If none came, the result is unchanged when the document already fits the intent,
// and otherwise ui_command_not_submitted.
QVariantMap SpatialDocument::evaluateUiCommand(
    const QString &name, const QVariantMap &arguments, qlonglong expectedRevision, const std::function<void()> &submit)
{
    if (!onOwnerThread())
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("wrong_thread") } };
    // Unlike executeCommand, a negative revision is no wildcard: an intent
    // always names the state it was made for. Intents do not nest.
    if (pendingUiCommand || expectedRevision < 0 || quint64(expectedRevision) != revisionNumber) {
        // Also the answer when another intent is still pending, even if the revision itself is
        // right.
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("revision_conflict") },
            { QStringLiteral("revision"), revisionValue(revisionNumber) } };
    }

    // The record lives on this stack frame and the document only points to it, so the controls
    // have to submit before submit returns. A command that arrives later is no longer tied to the
    // intent.
    PendingUiCommand pending;
    pending.name = name;
    pending.arguments = arguments;
    pending.expectedRevision = expectedRevision;
    pendingUiCommand = &pending;
    // Clears the pointer on every way out, exceptions included; it would otherwise point to a dead
    // stack frame and the next intent would be refused.
    const auto clearPending = qScopeGuard([this] { pendingUiCommand = nullptr; });

    try {
        if (submit)
            submit();
    } catch (...) {
        // The controls' input broke off. A command that already ran is what
        // happened to the document; otherwise nothing ran.
        if (!pending.result.isEmpty()
            && pending.result.value(QStringLiteral("error")).toString() != QLatin1String("command_in_progress"))
            return pending.result;
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("internal_error") },
            { QStringLiteral("revision"), revisionValue(revisionNumber) } };
    }

    // Whatever the interception recorded comes first, whether the command's own answer or a
    // mismatch. The checks below are for an intent that saw no command at all.
    if (!pending.result.isEmpty())
        return pending.result;
    if (isStyleCommand(name) && styleRequestUnchanged(name, arguments)) {
        return { { QStringLiteral("ok"), true }, { QStringLiteral("command"), name },
            { QStringLiteral("revision"), revisionValue(revisionNumber) }, { QStringLiteral("unchanged"), true } };
    }
    if (QVariantMap unchanged = expectedCommandUnchanged(name, arguments); !unchanged.isEmpty())
        return unchanged;
    // An intent without a command name expects the controls to submit nothing, so reaching this
    // point is its success.
    if (name.isEmpty())
        return { { QStringLiteral("ok"), true }, { QStringLiteral("revision"), revisionValue(revisionNumber) } };
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("ui_command_not_submitted") },
        { QStringLiteral("revision"), revisionValue(revisionNumber) } };
}

// Returns false when the command should take its normal course, and true when result already holds
// the answer. With an intent pending, a command is refused, answered as unchanged, or run from
// here through dispatchCommand.
bool SpatialDocument::interceptPendingUiCommand(const QString &name, const QVariantMap &arguments, QVariantMap &result)
{
    PendingUiCommand *pending = pendingUiCommand;
    // The forwarding flag is read and cleared in one step, so it lets exactly one call through:
    // the intent's own command on its way back from dispatchCommand. A further command raised
    // while that one runs is checked like any other.
    if (!pending || std::exchange(pending->forwarding, false))
        return false;

    // The field editor submits the whole field list where the intent named
    // one field.
    const bool fieldsForField = name == QLatin1String("spatial.attributes.fields.apply")
        && (pending->name == QLatin1String("spatial.attributes.field.save")
            || pending->name == QLatin1String("spatial.attributes.field.remove"));
    const bool bothStyle = isStyleCommand(name) && isStyleCommand(pending->name);
    // An empty result means no command has been taken or refused yet. Once it is filled, even a
    // second copy of the right command is turned away, which is what keeps the intent to one run.
    const bool accepted = pending->result.isEmpty() && (name == pending->name || bothStyle || fieldsForField)
        && uiCommandArgumentsMatch(name, *pending, arguments);
    if (!accepted) {
        result = mismatchResult(name, revisionNumber);
        // The first stray command is what the intent reports.
        if (pending->result.isEmpty())
            pending->result = result;
        return true;
    }

    // Set before anything runs, so that a command arriving in the meantime finds the result filled
    // and is refused. It also tells evaluateUiCommand, if an exception breaks off the run, that no
    // answer was reached.
    pending->result
        = { { QStringLiteral("ok"), false }, { QStringLiteral("error"), QStringLiteral("command_in_progress") } };
    if (name == QLatin1String("spatial.layer.labels")) {
        // Settings equal to those in force change nothing.
        const QString layerId = arguments.value(QStringLiteral("layerId")).toString();
        const QVariantMap settings = arguments.value(QStringLiteral("settings")).toMap();
        // The settings are validated first; an empty validation result means they passed. Invalid
        // ones go on to the dispatcher, whose answer then reports the problem.
        if (validateLayerLabelSettings(layerId, settings).isEmpty()
            && normalizeLabelSettings(settings)
                == normalizeLabelSettings(layerLabelDetails(layerId).value(QStringLiteral("settings")).toMap())) {
            QVariantMap unchanged = unchangedResult(name, revisionNumber);
            unchanged.insert(QStringLiteral("value"), true);
            pending->result = unchanged;
            result = unchanged;
            return true;
        }
    }
    if (fieldsForField && pending->name == QLatin1String("spatial.attributes.field.save")) {
        // The editor submitted the list the layer already has.
        const QString layerId = pending->arguments.value(QStringLiteral("layerId")).toString();
        QString error;
        const QVariantList current = attributeFieldDescriptors(*this, layerId, error);
        // The intent's arguments can stand for the submitted ones here, because the match above
        // has shown that both have the same normal form. The present field list is put into that
        // form too, as if it had been submitted.
        if (error.isEmpty()
            && canonicalCommandArguments(pending->name, pending->arguments)
                == canonicalCommandArguments(QStringLiteral("spatial.attributes.fields.apply"),
                    { { QStringLiteral("layerId"), layerId }, { QStringLiteral("fieldDefinitions"), current } })) {
            QVariantMap unchanged = unchangedResult(pending->name, revisionNumber);
            unchanged.insert(QStringLiteral("value"), pending->arguments.value(QStringLiteral("name")).toString().trimmed());
            pending->result = unchanged;
            result = unchanged;
            return true;
        }
    }
    // Must be set directly before the dispatch; without it the command would come back here and be
    // refused as a second one.
    pending->forwarding = true;
    // Runs under the revision the intent was made for, not the one current at this moment.
    QVariantMap answer = dispatchCommand(name, arguments, pending->expectedRevision);
    // Cleared again in case the dispatch ended before the flag was used up, so that it cannot let
    // a later command through.
    pending->forwarding = false;

    // The caller asked for the intent's command, so the answer carries that name even though the
    // controls submitted its counterpart.
    if (bothStyle || fieldsForField)
        answer.insert(QStringLiteral("command"), pending->name);
    // An answer whose value is marked pending keeps that value as it is, as does a failed one. For
    // a finished removal the key "attr:height" becomes "height"; for a save the trimmed name is
    // returned.
    if (fieldsForField && answer.value(QStringLiteral("ok")).toBool()
        && !answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("pending")).toBool()) {
        // The intent named one field: its answer names that field, without
        // the "attr:" prefix of the key.
        const QVariant value = pending->name.endsWith(QLatin1String(".remove"))
            ? QVariant(pending->arguments.value(QStringLiteral("key")).toString().mid(5))
            : QVariant(pending->arguments.value(QStringLiteral("name")).toString().trimmed());
        answer.insert(QStringLiteral("value"), value);
    }
    // Replaces the in-progress marker, so evaluateUiCommand returns the same answer that the
    // controls receive.
    pending->result = answer;
    result = answer;
    return true;
}

// A drawn feature is compared with a tolerance. Other commands must have equal normal forms, each
// side worked out under its own command name, so that a single-field intent can equal a submitted
// field list.
bool SpatialDocument::uiCommandArgumentsMatch(
    const QString &name, const PendingUiCommand &pending, const QVariantMap &arguments) const
{
    if (name == QLatin1String("spatial.feature.create") && pending.name == name)
        return drawnCoordinatesMatch(pending.arguments, arguments);
    return canonicalCommandArguments(pending.name, pending.arguments) == canonicalCommandArguments(name, arguments);
}

// Gives a form meant for comparing, not for running. Several branches read the document's present
// state, so two forms are comparable only if both are made at the same revision.
QVariantMap SpatialDocument::canonicalCommandArguments(const QString &name, const QVariantMap &arguments) const
{
    // Node styles compare as the style they resolve to; label settings, field
    // schemas, template replacements, attribute updates and the template and
    // business catalogues take the normal forms of their own checks. Anything
    // else compares as given below: an equivalent payload of another shape is
    // then refused as a mismatch, never a different one let through.
    if (isStyleCommand(name)) {
        QString error;
        const QVariantMap style = requestedStyle(name, arguments, error);
        if (!error.isEmpty())
            return { { QStringLiteral("invalid"), true }, { QStringLiteral("arguments"), arguments } };
        QVariantMap canonical = style;
        // Both style commands end up with the node under "id", whether it was given as "id" or as
        // "layerId".
        canonical.insert(QStringLiteral("id"), styleTarget(arguments));
        // An inheriting style is compared without its shown flag, in line with
        // styleRequestUnchanged, which ignores it in that case as well.
        if (canonical.value(QStringLiteral("inherit")).toBool())
            canonical.remove(QStringLiteral("shown"));
        return canonical;
    }
    const QString layerId = arguments.value(QStringLiteral("layerId")).toString();
    if (name == QLatin1String("spatial.layer.labels")) {
        const QVariantMap settings = arguments.value(QStringLiteral("settings")).toMap();
        if (!validateLayerLabelSettings(layerId, settings).isEmpty())
            return invalidForm(arguments);
        // Only the settings are replaced by their normal form; the other arguments still have to
        // agree as given.
        QVariantMap canonical = arguments;
        canonical.insert(QStringLiteral("settings"), normalizeLabelSettings(settings));
        return canonical;
    }
    if (name == QLatin1String("spatial.attributes.template.replace")) {
        QString error;
        const QVariantList current = attributeFieldDescriptors(*this, layerId, error);
        const SpatialNode *layer = lookupNode(layerId);
        if (!error.isEmpty() || !layer)
            return invalidForm(arguments);
        AttributeFieldMigration migration;
        // The plan is made from the layer's current fields, its geometry type and the template's
        // details. Two requests are the same when their plans are, and a plan that fails falls
        // back to the arguments as given.
        const QVariantMap planned = prepareTemplateReplacement(current, geometryTypeName(GeometryType(layer->geometryType)),
            attributeTemplateDetails(arguments.value(QStringLiteral("templateId")).toString()), arguments, migration, error);
        return error.isEmpty() ? planned : invalidForm(arguments);
    }
    if (name == QLatin1String("spatial.attributes.field.save") || name == QLatin1String("spatial.attributes.field.remove")
        || name == QLatin1String("spatial.attributes.fields.apply")) {
        QString error;
        const QVariantList current = attributeFieldDescriptors(*this, layerId, error);
        QVariantMap fields = arguments;
        // A save or removal of one field is expanded to the full list it leads to. This is what
        // makes it comparable with the list the field editor submits.
        if (error.isEmpty() && name != QLatin1String("spatial.attributes.fields.apply"))
            fields = expandFieldCommand(current, name, arguments, error);
        AttributeFieldMigration migration;
        if (!error.isEmpty()
            || !planFieldMigration(current, fields.value(QStringLiteral("fieldDefinitions")).toList(), migration, error))
            return invalidForm(arguments);
        // The source fields are part of the form, so two requests that end in the same fields but
        // draw them from different ones do not match.
        return { { QStringLiteral("layerId"), layerId }, { QStringLiteral("fields"), migration.fields },
            { QStringLiteral("origins"), migration.sourceFields } };
    }
    if (name == QLatin1String("spatial.attributes.update")) {
        const SpatialNode *layer = lookupNode(layerId);
        if (!layer)
            return invalidForm(arguments);
        QVariantList checked;
        const QVariantList updates = arguments.value(QStringLiteral("updates")).toList();
        // The updates keep their order, so the same changes listed in another order do not match.
        // One update that fails its check makes the whole payload invalid.
        for (qsizetype row = 0; row < updates.size(); ++row) {
            QString error;
            QVariantMap item = validateAttributeUpdate(nodes, *layer, updates.at(row), int(row), error);
            if (!error.isEmpty())
                return invalidForm(arguments);
            // Variants of different number types can compare equal, as the integer 1 and the
            // double 1.0 do. Recording the type keeps such values apart.
            item.insert(QStringLiteral("valueType"), item.value(QStringLiteral("value")).typeId());
            checked.append(item);
        }
        QVariantMap canonical = arguments;
        canonical.insert(QStringLiteral("updates"), checked);
        return canonical;
    }

    if (name.startsWith(QLatin1String("spatial.attributeTemplate.")) || name.startsWith(QLatin1String("spatial.business."))) {
        // Under validateOnly the handlers only check and normalise; they
        // change nothing and make no id.
        QString error;
        auto *self = const_cast<SpatialDocument *>(this);
        // The last argument turns on validateOnly. It is what makes the const_cast above
        // acceptable in a const method, so it must stay true here.
        const QVariant value = name.startsWith(QLatin1String("spatial.business."))
            ? self->applyBusinessCommand(name, arguments, error, true)
            : self->applyCatalogCommand(name, arguments, error, true);
        if (!error.isEmpty())
            return invalidForm(arguments);
        return value.toMap();
    }

    // The remaining commands compare as given, apart from blanks around the name: " Roads " and
    // "Roads" are the same request.
    QVariantMap canonical = arguments;
    const QString nameKey = QStringLiteral("name");
    if (canonical.contains(nameKey))
        canonical.insert(nameKey, canonical.value(nameKey).toString().trimmed());

    const bool layerCreate = name == QLatin1String("spatial.layer.create");
    if (layerCreate || name == QLatin1String("spatial.layer.update")) {
        const QString fieldsKey = QStringLiteral("fieldDefinitions");
        // A new layer without a field list gets the default one; an update
        // without one keeps the layer's fields, which is not the same as an
        // empty list.
        std::optional<QVariantList> fields;
        // A field list of another type is left as it is and compared unchanged, without falling
        // back to the default fields.
        if (canonical.contains(fieldsKey)) {
            if (canonical.value(fieldsKey).typeId() == QMetaType::QVariantList)
                fields = canonical.value(fieldsKey).toList();
        } else if (layerCreate) {
            fields = defaultLayerFields();
        }
        QVariantList normalized;
        QString error;
        // A list that fails validation also stays as given. For a new layer, leaving the list out
        // and sending the default fields explicitly both end in the same normalized list and so
        // match.
        if (fields && validateLayerFields(*fields, normalized, error))
            canonical.insert(fieldsKey, normalized);
    }
    return canonical;
}

} // namespace tessary::spatial
