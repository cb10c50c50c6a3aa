// Field schema commands of a layer: "spatial.attributes.fields.apply",
// "spatial.attributes.template.replace", the single-field commands that
// expand into a fields.apply, and the plan of the name field command. A
// source-backed layer hands the plan to its field migration job; a layer held
// in memory migrates every feature into new maps first and writes them only
// when all converted.

#include "common/eventbreather.h"
#include "common/processconstants.h"
#include "spatial/attributes/fieldmigrationplan.h"
#include "spatial/attributes/templatereplacement.h"
#include "spatial/core/spatialsource.h"
#include "spatial/document/attributequery.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/rewrite/sourcerewritefile.h"
#include "spatial/schema/fieldmigration.h"
#include "spatial/schema/namefieldplan.h"

#include <utility>

namespace tessary::spatial {

namespace {

// Layers with more features than this keep the interface painting while
// their features migrate; smaller ones migrate in one call.
constexpr qsizetype kLargeFieldMigration = 1000;

} // namespace

QVariant SpatialDocument::applyFieldCommand(const QString &name, const QVariantMap &arguments, QString &error)
{
    const QVariantList current
        = attributeFieldDescriptors(*this, arguments.value(QStringLiteral("layerId")).toString(), error);
    if (!error.isEmpty())
        return {};
    const QVariantMap expanded = expandFieldCommand(current, name, arguments, error);
    if (!error.isEmpty())
        return {};
    const QVariant value = applyAttributeCommand(QStringLiteral("spatial.attributes.fields.apply"), expanded, error);
    if (!error.isEmpty() || value.toMap().value(QStringLiteral("pending")).toBool())
        return value;
    if (name == QLatin1String("spatial.attributes.field.remove"))
        return arguments.value(QStringLiteral("key")).toString().mid(5);
    return arguments.value(QStringLiteral("name")).toString().trimmed();
}

QVariant SpatialDocument::applyFieldMigrationCommand(
    const QString &name, const SpatialNode &layer, const QVariantMap &arguments, QString &error)
{
    const bool replace = name == QLatin1String("spatial.attributes.template.replace");
    // A hundred thousand features take a second or two: the interface keeps
    // painting in between, and other commands are refused until the end. No
    // node pointer is held across a step, as events run in between.
    EventBreather breather(layer.children.size() > kLargeFieldMigration);
    const QVariantList current = attributeFieldDescriptors(*this, layer.id, error, &breather);
    if (!error.isEmpty())
        return {};
    AttributeFieldMigration migration;
    if (replace) {
        prepareTemplateReplacement(current, geometryTypeName(GeometryType(layer.geometryType)),
            attributeTemplateDetails(arguments.value(QStringLiteral("templateId")).toString()), arguments, migration,
            error);
        if (!error.isEmpty())
            return {};
    } else if (!planFieldMigration(
                   current, arguments.value(QStringLiteral("fieldDefinitions")).toList(), migration, error)) {
        return {};
    }
    if (layer.source)
        return startSourceFieldMigration(layer.id, migration, error);

    QList<std::pair<QString, QVariantMap>> migrated;
    migrated.reserve(layer.children.size());
    for (const QString &childId : layer.children) {
        breather.step();
        const SpatialNode *child = lookupNode(childId);
        if (!child)
            continue;
        QVariantMap attributes;
        if (!migrateFeatureAttributes(child->attributes, migration, attributes, error, 0)) {
            if (!replace)
                return {};
            return QVariantMap { { QStringLiteral("errorDetails"),
                migrationErrorDetails(child->attributes, migration, error, child->creationId) } };
        }
        migrated.append({ childId, std::move(attributes) });
    }
    SpatialNode *target = editableNode(layer.id);
    applyFieldMigrationToLayer(target->fields, target->attributes, migration);
    resetInvalidLabels(*target);
    for (auto &[childId, attributes] : migrated) {
        breather.step();
        SpatialNode *child = editableNode(childId);
        if (!child)
            continue;
        child->attributes = std::move(attributes);
        refreshFeatureName(*child);
    }
    return int(migration.fields.size());
}

bool SpatialDocument::planNameFieldMigration(
    const QString &layerId, const QString &nameSource, AttributeFieldMigration &migration, QString &error) const
{
    const SpatialNode *layer = lookupNode(layerId);
    if (!layer || layer->kind != SpatialNode::Layer || (layer->source && !layer->source->raster.isEmpty())) {
        error = QStringLiteral("vector_layer_required");
        return false;
    }
    const QVariantList descriptors = attributeFieldDescriptors(*this, layerId, error);
    if (!error.isEmpty())
        return false;
    if (!nameSource.isEmpty()) {
        bool known = false;
        for (const QVariant &descriptor : descriptors)
            known = known || descriptor.toMap().value(QStringLiteral("name")).toString() == nameSource;
        if (!known) {
            error = QStringLiteral("name_source_field_not_found");
            return false;
        }
    }
    NameFieldPlan plan;
    if (!plan.build(layer->source ? layer->source->fields : descriptors, nameSource, layer->attributes, error))
        return false;
    migration = AttributeFieldMigration();
    migration.fields = plan.targetFields;
    migration.sourceFields = plan.sourceFields;
    migration.definitions = plan.definitions;
    migration.defaults = plan.defaults;
    migration.nameSourceField = plan.nameSourceField;
    migration.generateNames = plan.generatedNames;
    migration.geometryType = layer->geometryType;
    return true;
}

} // namespace tessary::spatial
