/*
 * Rewrites a feature's attribute map by a migration plan and puts the same plan on the layer's own
 * maps. A plan that changes names keeps the other attributes and replaces just the name; other
 * plans build the map anew, so a field they do not list is gone. A value that does not convert
 * ends the feature's migration with an error text carrying the field's index, which
 * migrationErrorDetails reads back to describe the value.
 */
#include "spatial/schema/fieldmigration.h"

#include "common/processconstants.h"
#include "spatial/geometry/geometrytype.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/namefield.h"

namespace tessary::spatial {

namespace {

QString conversionFailed(qsizetype index)
{
    return QStringLiteral("field_conversion_failed:") + QString::number(index);
}

bool migrateNames(const QVariantMap &attributes, const AttributeFieldMigration &migration, QVariantMap &out,
    QString &error, qint64 number)
{
    out = attributes;
    const FieldDefinition definition = migration.definitions.value(reservedNameField).toMap();
    const QVariant candidate = migration.generateNames
        ? QVariant(defaultFeatureName(GeometryType(migration.geometryType), number))
        : attributes.value(migration.nameSourceField);
    // A feature without a value in the name source gets a null name (shown
    // as "NULL"): one empty value must not fail the names of a whole layer.
    if (isNullFieldValue(candidate)) {
        out.insert(reservedNameField, nullFieldValue());
        return true;
    }
    QVariant converted;
    if (coerceScalarFieldValue(candidate, definition, converted)) {
        out.insert(reservedNameField, converted);
        return true;
    }
    // If the plan's list has no name field, the index ends at the list's size and the error
    // details find no definition for it.
    qsizetype index = 0;
    while (index < migration.fields.size()
        && migration.fields.at(index).toMap().value(QStringLiteral("name")).toString() != reservedNameField)
        ++index;
    error = conversionFailed(index);
    return false;
}

} // namespace

bool migrateFeatureAttributes(const QVariantMap &attributes, const AttributeFieldMigration &migration, QVariantMap &out,
    QString &error, qint64 number)
{
    if (migration.changesNames())
        return migrateNames(attributes, migration, out, error, number);

    out.clear();
    for (qsizetype i = 0; i < migration.fields.size(); ++i) {
        const FieldDefinition definition = migration.fields.at(i).toMap();
        const QString source = migration.sourceFields.value(i);
        const QString mode = migration.modes.value(i);
        QVariant value;
        // The explicit modes come first. A source key missing from the feature then gives the
        // default in a template replacement, but null in any other change.
        if (mode == QLatin1String("null"))
            value = nullFieldValue();
        else if (mode == QLatin1String("default"))
            value = definition.value(QStringLiteral("defaultValue"));
        else if (migration.usesModes && !attributes.contains(source))
            value = definition.value(QStringLiteral("defaultValue"));
        else if (source.isEmpty())
            value = nullFieldValue();
        else
            value = attributes.value(source, nullFieldValue());
        QVariant converted;
        // On failure `out` keeps the fields converted before this one, so it is complete only when
        // true is returned.
        if (!coerceFieldValue(value, definition, converted)) {
            error = conversionFailed(i);
            return false;
        }
        out.insert(definition.value(QStringLiteral("name")).toString(), converted);
    }
    return true;
}

QVariantMap migrationErrorDetails(
    const QVariantMap &attributes, const AttributeFieldMigration &migration, const QString &error, qint64 recordId)
{
    constexpr int maxValueLength = 160;
    // "field_conversion_failed:3" gives 3. An index past the end yields an empty definition and
    // source field, so the details stay blank.
    const int index = error.section(u':', 1, 1).toInt();
    const QVariantMap definition = migration.fields.value(index).toMap();
    const QString sourceField = migration.sourceFields.value(index);
    const auto value = attributes.constFind(sourceField);
    return {
        { QStringLiteral("recordId"), recordId },
        { QStringLiteral("target"), definition.value(QStringLiteral("name")) },
        { QStringLiteral("label"), definition.value(QStringLiteral("label")) },
        { QStringLiteral("type"), definition.value(QStringLiteral("type")) },
        { QStringLiteral("value"),
            value == attributes.cend() || sourceField.isEmpty() ? QString() : value->toString().left(maxValueLength) },
    };
}

void applyFieldMigrationToLayer(
    QVariantMap &layerFields, QVariantMap &layerAttributes, const AttributeFieldMigration &migration)
{
    // Must be read before the next line replaces the fields that hold it.
    const QString nameSource = layerNameSourceField(layerFields);
    layerFields = migration.definitions;
    layerAttributes = migration.defaults;
    if (nameSource.isEmpty() || !layerFields.contains(reservedNameField))
        return;
    QVariantMap definition = layerFields.value(reservedNameField).toMap();
    // A name source set by the plan itself takes precedence over the one carried over.
    if (definition.contains(nameSourceFieldKey))
        return;
    // Follows the source field through a rename: if "title" is at index 2 of the source fields and
    // the target there is "heading", the name source becomes "heading". If the field was removed,
    // the link is not carried over.
    const qsizetype index = migration.sourceFields.indexOf(nameSource);
    if (index < 0)
        return;
    definition.insert(
        nameSourceFieldKey, migration.fields.value(index).toMap().value(QStringLiteral("name")).toString());
    layerFields.insert(reservedNameField, definition);
}

} // namespace tessary::spatial
