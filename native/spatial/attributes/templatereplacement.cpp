/*
 * Turns a layer's current fields, a template's fields and optional mappings into an
 * AttributeFieldMigration; the layer itself is not touched. prepareTemplateReplacement checks that
 * the template exists and fits the layer's geometry, builds default mappings when the arguments
 * bring none, and hands them to planTemplateMigration. That function validates the mappings, fills
 * the plan field by field and ends with keepNameField, which may put one more field in front. In
 * the plan, fields, sourceFields and modes run parallel by index, while definitions and defaults
 * are keyed by field name. Use the plan only after success, since a failure can leave it partly
 * filled.
 */
#include "spatial/attributes/templatereplacement.h"

#include "common/processconstants.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace tessary::spatial {

namespace {

QString mappingError(const char *detail)
{
    return QStringLiteral("invalid_template_mapping:") + QLatin1String(detail);
}

// A value that cannot be read as a map, or a map without a name, gives an empty string and no
// error.
QString nameOf(const QVariant &field)
{
    return field.toMap().value(QStringLiteral("name")).toString();
}

// The layer's name field, in front of a template that lacks one, taking the
// names the features have.
void keepNameField(const QVariantList &currentFields, AttributeFieldMigration &migration)
{
    for (const QVariant &field : migration.fields) {
        if (nameOf(field) == reservedNameField)
            return;
    }
    QVariantMap nameField;
    for (const QVariant &field : currentFields) {
        if (nameOf(field) == reservedNameField)
            nameField = field.toMap();
    }
    // The layer's own definition wins, so its settings carry over. Without one the first default
    // layer field stands in, and having no values to copy it is planned as "null" with no source.
    const bool layerHasNames = !nameField.isEmpty();
    if (!layerHasNames)
        nameField = defaultLayerFields().constFirst().toMap();
    // The old templateOrder must go because the field gets a new place; the loop at the end writes
    // the new one into the definitions only.
    for (const char *key : { "oldName", "key", "templateOrder" })
        nameField.remove(QLatin1String(key));
    QVariant defaultValue = nullFieldValue();
    coerceFieldValue(nameField.value(QStringLiteral("defaultValue"), nullFieldValue()), nameField, defaultValue);
    migration.fields.prepend(nameField);
    migration.sourceFields.prepend(layerHasNames ? reservedNameField : QString());
    migration.modes.prepend(layerHasNames ? QStringLiteral("source") : QStringLiteral("null"));
    migration.defaults.insert(reservedNameField, defaultValue);
    migration.definitions.insert(reservedNameField, nameField);
    // Prepending moved every template field back by one, so the orders written by
    // planTemplateMigration are stale. Template fields A and B had 0 and 1; now the name field has
    // 0, A has 1 and B has 2. This is why the function runs after the definitions are filled.
    for (qsizetype i = 0; i < migration.fields.size(); ++i) {
        const QString name = nameOf(migration.fields.at(i));
        QVariantMap definition = migration.definitions.value(name).toMap();
        definition.insert(QStringLiteral("templateOrder"), int(i));
        migration.definitions.insert(name, definition);
    }
}

} // namespace

bool planTemplateMigration(const QVariantList &currentFields, const QVariantList &templateFields,
    const QVariant &mappings, AttributeFieldMigration &migration, QString &error)
{
    // Starting from an empty plan keeps a reused object from carrying over entries, as the loop
    // below appends.
    migration = AttributeFieldMigration();
    if (templateFields.isEmpty() || templateFields.size() > maxFieldsPerList) {
        error = QStringLiteral("invalid_template_field_count");
        return false;
    }
    QSet<QString> layerNames;
    for (const QVariant &field : currentFields)
        layerNames.insert(nameOf(field));
    QSet<QString> templateNames;
    for (const QVariant &field : templateFields)
        templateNames.insert(nameOf(field));

    const bool given = mappings.isValid();
    QHash<QString, QVariantMap> entries;
    if (given) {
        // The equal count, together with the target check below, guarantees full coverage: three
        // entries with three distinct known targets must name all three template fields. A
        // template that repeats a field name can therefore not pass with explicit mappings, since
        // its second entry fails as a duplicate target.
        if (mappings.typeId() != QMetaType::QVariantList || mappings.toList().size() != templateFields.size()) {
            error = mappingError("count");
            return false;
        }
        static const QStringList allowedKeys { QStringLiteral("target"), QStringLiteral("mode"),
            QStringLiteral("source") };
        for (const QVariant &value : mappings.toList()) {
            if (value.typeId() != QMetaType::QVariantMap) {
                error = mappingError("entry");
                return false;
            }
            const QVariantMap entry = value.toMap();
            const QVariant target = entry.value(QStringLiteral("target"));
            if (target.typeId() != QMetaType::QString || !templateNames.contains(target.toString())
                || entries.contains(target.toString())) {
                error = mappingError("target");
                return false;
            }
            const QString mode = entry.value(QStringLiteral("mode")).toString();
            if (mode != QLatin1String("source") && mode != QLatin1String("default") && mode != QLatin1String("null")) {
                error = mappingError("mode");
                return false;
            }
            for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
                if (!allowedKeys.contains(it.key())) {
                    error = mappingError("entry");
                    return false;
                }
            }
            const QVariant source = entry.value(QStringLiteral("source"));
            // A "source" entry needs the name of an existing layer field, as a string. In the
            // other modes the key must be absent altogether, even with an empty value.
            const bool sourceOk = mode == QLatin1String("source")
                ? source.typeId() == QMetaType::QString && layerNames.contains(source.toString())
                : !entry.contains(QStringLiteral("source"));
            if (!sourceOk) {
                error = mappingError("source");
                return false;
            }
            entries.insert(target.toString(), entry);
        }
    }

    migration.fields = templateFields;
    migration.usesModes = true;
    for (qsizetype i = 0; i < templateFields.size(); ++i) {
        QVariantMap definition = templateFields.at(i).toMap();
        const QString name = definition.value(QStringLiteral("name")).toString();
        const QVariantMap entry = entries.value(name);
        const QString mode = given ? entry.value(QStringLiteral("mode")).toString() : QStringLiteral("source");
        QVariant defaultValue;
        // The default is coerced to the field's type in every mode, so an unusable default fails
        // the plan even where the mapping would not use it.
        if (!coerceFieldValue(definition.value(QStringLiteral("defaultValue"), nullFieldValue()), definition,
                defaultValue)) {
            error = QStringLiteral("invalid_default");
            return false;
        }
        // Tested after coercion, because the coerced value is the one stored in the plan.
        if (mode == QLatin1String("default") && isNullFieldValue(defaultValue)) {
            error = mappingError("default");
            return false;
        }
        definition.insert(QStringLiteral("templateOrder"), int(i));
        migration.sourceFields.append(given ? entry.value(QStringLiteral("source")).toString() : name);
        migration.modes.append(mode);
        migration.definitions.insert(name, definition);
        migration.defaults.insert(name, isNullFieldValue(defaultValue) ? nullFieldValue() : defaultValue);
    }
    keepNameField(currentFields, migration);
    return true;
}

QVariantMap prepareTemplateReplacement(const QVariantList &currentFields, const QString &layerGeometry,
    const QVariantMap &templateEntry, const QVariantMap &arguments, AttributeFieldMigration &migration,
    QString &error)
{
    if (templateEntry.isEmpty()) {
        error = QStringLiteral("template_not_found");
        return {};
    }
    const QString geometry = templateEntry.value(QStringLiteral("geometry")).toString();
    if (!geometry.isEmpty() && geometry != layerGeometry) {
        error = QStringLiteral("incompatible_template_geometry");
        return {};
    }
    const QVariantList templateFields = templateEntry.value(QStringLiteral("fieldDefinitions")).toList();
    QVariant mappings;
    // Only the presence of the key counts here; an empty list is passed on and fails the count
    // check instead of getting the default mappings.
    if (arguments.contains(QStringLiteral("mappings"))) {
        mappings = arguments.value(QStringLiteral("mappings"));
    } else {
        QSet<QString> layerNames;
        for (const QVariant &field : currentFields)
            layerNames.insert(nameOf(field));
        // Spelled out rather than left to planTemplateMigration, which without mappings plans
        // "source" for every field, including those the layer lacks. For a layer with A and a
        // template with A, B (default 5) and C (null default), this gives source, default and
        // null.
        QVariantList defaults;
        for (const QVariant &field : templateFields) {
            const QVariantMap map = field.toMap();
            const QString name = map.value(QStringLiteral("name")).toString();
            if (layerNames.contains(name))
                defaults.append(QVariantMap { { QStringLiteral("target"), name },
                    { QStringLiteral("mode"), QStringLiteral("source") }, { QStringLiteral("source"), name } });
            else
                defaults.append(QVariantMap { { QStringLiteral("target"), name },
                    { QStringLiteral("mode"),
                        isNullFieldValue(map.value(QStringLiteral("defaultValue"))) ? QStringLiteral("null")
                                                                                     : QStringLiteral("default") } });
        }
        mappings = defaults;
    }
    if (!planTemplateMigration(currentFields, templateFields, mappings, migration, error))
        return {};

    // The explicit mapping of every template field, in template order; the
    // name field the plan keeps on its own is no template field.
    const qsizetype offset = migration.fields.size() - templateFields.size();
    // The offset is 1 when keepNameField added a field and 0 otherwise. With three template fields
    // and four planned ones, template field 0 finds its mode at index 1.
    QVariantList planned;
    for (qsizetype i = 0; i < templateFields.size(); ++i) {
        const QString mode = migration.modes.value(offset + i);
        QVariantMap entry { { QStringLiteral("target"), nameOf(templateFields.at(i)) },
            { QStringLiteral("mode"), mode } };
        // The source key is written for this mode alone, so that the answer keeps the form
        // planTemplateMigration accepts as mappings.
        if (mode == QLatin1String("source"))
            entry.insert(QStringLiteral("source"), migration.sourceFields.value(offset + i));
        planned.append(entry);
    }
    return { { QStringLiteral("layerId"), arguments.value(QStringLiteral("layerId")).toString() },
        { QStringLiteral("templateId"), templateEntry.value(QStringLiteral("id")).toString() },
        { QStringLiteral("mappings"), planned } };
}

} // namespace tessary::spatial
