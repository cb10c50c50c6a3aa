/*
 * Turns a layer's field list and the chosen name source into what a field migration needs. One
 * pass over the fields extends targetFields and sourceFields in step, so equal indexes belong
 * together, and files each definition by name. Only the reserved name field is rewritten on the
 * way, and its default is derived from the source field's default.
 */
#include "spatial/schema/namefieldplan.h"

#include "common/processconstants.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"
#include "spatial/schema/namefield.h"

namespace tessary::spatial {

bool NameFieldPlan::build(
    const QVariantList &fields, const QString &nameSource, const QVariantMap &layerDefaults, QString &error)
{
    const QVariantList entries = withNameField(fields);
    // Counted after the name field has been added, and before the plan is reset, so this refusal
    // leaves the plan's earlier contents alone.
    if (entries.size() > maxFieldsPerList) {
        error = QStringLiteral("invalid_layer_field_count");
        return false;
    }
    *this = NameFieldPlan();
    nameSourceField = nameSource;
    generatedNames = nameSource.isEmpty();
    defaults = layerDefaults;

    for (qsizetype order = 0; order < entries.size(); ++order) {
        QVariantMap entry = entries.at(order).toMap();
        entry.remove(QStringLiteral("oldName"));
        const bool reserved = entry.value(QStringLiteral("name")).toString() == reservedNameField;
        if (reserved) {
            // A name field of another type cannot hold names: it becomes the
            // standard text field rather than failing the change.
            if (entry.value(QStringLiteral("type")).toString() != u"String")
                entry = nameFieldDefinition();
            entry.insert(QStringLiteral("label"), QStringLiteral("名称"));
            entry.insert(nameSourceFieldKey, nameSource);
            QVariant nameDefault = nullFieldValue();
            if (!nameSource.isEmpty() && !coerceScalarFieldValue(layerDefaults.value(nameSource), entry, nameDefault)) {
                error = QStringLiteral("invalid_name_field_value");
                return false;
            }
            defaults.insert(reservedNameField, nameDefault);
        }
        const QString name = entry.value(QStringLiteral("name")).toString();
        targetFields.append(entry);
        // With name source "road", the fields KVR_NAME and "road" give "road", "road"; with
        // generated names the first is empty.
        sourceFields.append(reserved ? nameSource : name);
        // Added after the append, so the entry in targetFields doesn't carry it.
        entry.insert(QStringLiteral("templateOrder"), int(order));
        definitions.insert(name, entry);
    }
    return true;
}

} // namespace tessary::spatial
