/*
 * Turns a proposed field list into a migration plan: the new fields, the current field each one
 * takes its values from, and lookups by name. A single-field save or removal is first rewritten as
 * a whole list and run through the same planning, so both kinds of command meet the same checks. A
 * plan can then be measured against the current list to see how many fields it touches. The
 * functions share no state; the plan's field and source lists belong together by index.
 */
#include "spatial/attributes/fieldmigrationplan.h"

#include "common/processconstants.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"

#include <QHash>
#include <QSet>

namespace tessary::spatial {

namespace {

QString rowError(qsizetype row, const char *key)
{
    return QStringLiteral("invalid_layer_field:%1:").arg(row) + QLatin1String(key);
}

QString nameOf(const QVariant &field)
{
    return field.toMap().value(QStringLiteral("name")).toString();
}

// Must run after the last change to the field list, because "templateOrder" is the position in it.
// A field without "defaultValue" gets the null value in the defaults lookup, while its definition
// stays without the key.
void fillDefinitions(AttributeFieldMigration &migration)
{
    migration.definitions.clear();
    migration.defaults.clear();
    for (qsizetype i = 0; i < migration.fields.size(); ++i) {
        QVariantMap definition = migration.fields.at(i).toMap();
        const QString name = definition.value(QStringLiteral("name")).toString();
        migration.defaults.insert(name, definition.value(QStringLiteral("defaultValue"), nullFieldValue()));
        definition.insert(QStringLiteral("templateOrder"), int(i));
        migration.definitions.insert(name, definition);
    }
}

} // namespace

bool planFieldMigration(const QVariantList &currentFields, const QVariantList &newFields,
    AttributeFieldMigration &migration, QString &error)
{
    QSet<QString> currentNames;
    QHash<QString, QString> currentLabels;
    QVariantMap currentNameField;
    for (const QVariant &field : currentFields) {
        currentNames.insert(nameOf(field));
        currentLabels.insert(nameOf(field), field.toMap().value(QStringLiteral("label")).toString());
        if (nameOf(field) == reservedNameField)
            currentNameField = field.toMap();
    }
    if (newFields.size() > maxFieldsPerList) {
        error = QStringLiteral("invalid_layer_field_count");
        return false;
    }
    // The reset comes after the count check, so that error leaves the caller's plan as it was.
    // From here on a failure leaves an empty plan, since the results are stored only at the end.
    migration = AttributeFieldMigration();

    QSet<QString> claimed;
    QSet<QString> kept;
    QVariantList rows;
    QStringList sources;
    for (qsizetype row = 0; row < newFields.size(); ++row) {
        const QVariant entry = newFields.at(row);
        if (entry.typeId() != QMetaType::QVariantMap) {
            error = rowError(row, "name");
            return false;
        }
        QVariantMap map = entry.toMap();
        // Taken out of the row so that the field check never sees it; the source list keeps it
        // instead. A row without "oldName" ends up with an empty source, which marks a new field.
        const QVariant oldValue = map.take(QStringLiteral("oldName"));
        if (oldValue.isValid() && oldValue.typeId() != QMetaType::QString) {
            error = rowError(row, "oldName");
            return false;
        }
        const QString oldName = oldValue.toString();
        if (!oldName.isEmpty()) {
            // Two rows may not claim one current field: with a current field "A", a second row
            // whose "oldName" is "A" is refused under its own row number.
            if (!currentNames.contains(oldName) || claimed.contains(oldName)) {
                error = rowError(row, "oldName");
                return false;
            }
            claimed.insert(oldName);
            if (map.value(QStringLiteral("name")).toString() == oldName)
                kept.insert(oldName);
            // A label handed back as the field has it is no input of the
            // user's: one read from a data file must not stop every change
            // of the layer's fields, so it is taken in the form the check
            // accepts.
            const QVariant label = map.value(QStringLiteral("label"));
            if (label.typeId() == QMetaType::QString && label.toString() == currentLabels.value(oldName))
                map.insert(QStringLiteral("label"), storedFieldLabel(label.toString()));
        }
        // Both lists grow together, one entry per row. The plan relies on the checked list keeping
        // this order and length, or fields would take the values of their neighbours.
        rows.append(map);
        sources.append(oldName);
    }
    QVariantList normalized;
    if (!validateLayerFields(rows, normalized, error, kept))
        return false;

    // Every name of the layer lives in the name field: a list that leaves it
    // out keeps it in front instead of dropping every feature's name.
    bool hasNameField = false;
    for (const QVariant &field : normalized)
        hasNameField = hasNameField || nameOf(field) == reservedNameField;
    if (!hasNameField) {
        if (!currentNameField.isEmpty()) {
            currentNameField.remove(QStringLiteral("oldName"));
            currentNameField.remove(QStringLiteral("key"));
            currentNameField.remove(QStringLiteral("templateOrder"));
            normalized.prepend(currentNameField);
            sources.prepend(reservedNameField);
        } else {
            // The layer has no name field to carry over, so the first default field is used. Its
            // empty source makes it count as added.
            normalized.prepend(defaultLayerFields().constFirst());
            sources.prepend(QString());
        }
        // A list already at the maximum passed the first check, and the field put in front makes
        // it one too long, so the size is checked again.
        if (normalized.size() > maxFieldsPerList) {
            error = QStringLiteral("invalid_layer_field_count");
            return false;
        }
    }
    migration.fields = normalized;
    migration.sourceFields = sources;
    fillDefinitions(migration);
    return true;
}

int countFieldChanges(const QVariantList &currentFields, const AttributeFieldMigration &migration)
{
    // The surviving fields, in their old order, are compared with the sources in the new order.
    // Swapping the first two of A, B, C gives the sources B, A, C against A, B, C, so two
    // positions differ and the answer is 2. A field both moved and redefined still counts once.
    int changes = 0;
    QHash<QString, QVariantMap> remembered;
    QStringList kept;
    for (const QVariant &field : currentFields) {
        QVariantMap map = field.toMap();
        map.remove(QStringLiteral("oldName"));
        const QString name = map.value(QStringLiteral("name")).toString();
        remembered.insert(name, map);
        if (migration.sourceFields.contains(name))
            kept.append(name);
        else
            ++changes;
    }
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < migration.fields.size(); ++i) {
        const QString source = migration.sourceFields.value(i);
        // An added field does not advance the cursor; otherwise one insertion at the front would
        // make all the fields behind it look moved.
        if (source.isEmpty()) {
            ++changes;
            continue;
        }
        if (source != kept.value(cursor))
            ++changes;
        else if (remembered.value(source) != migration.fields.at(i).toMap())
            ++changes;
        ++cursor;
    }
    return changes;
}

QVariantMap expandFieldCommand(
    const QVariantList &currentFields, const QString &command, const QVariantMap &arguments, QString &error)
{
    const bool remove = command == QLatin1String("spatial.attributes.field.remove");
    QString target;
    if (remove) {
        const QString key = arguments.value(QStringLiteral("key")).toString();
        if (!key.startsWith(QLatin1String("attr:"))) {
            error = QStringLiteral("field_not_editable");
            return {};
        }
        target = key.mid(5);
        // Removing the name field would drop the name of every feature.
        if (target == reservedNameField) {
            error = QStringLiteral("field_not_editable");
            return {};
        }
    } else {
        target = arguments.value(QStringLiteral("oldName")).toString();
    }

    QVariantList fields = currentFields;
    qsizetype index = -1;
    for (qsizetype i = 0; i < fields.size() && index < 0; ++i) {
        if (nameOf(fields.at(i)) == target)
            index = i;
    }
    // Only a save without "oldName" may go on without a match; it appends a new field.
    if ((remove || !target.isEmpty()) && index < 0) {
        error = QStringLiteral("field_not_found");
        return {};
    }
    if (remove) {
        fields.removeAt(index);
    } else {
        QVariantMap field = index >= 0 ? fields.at(index).toMap() : QVariantMap();
        // The command states these three in full: one it leaves out is cleared, not kept from the
        // stored field. Other keys, such as "label", stay as they were.
        for (const char *key : { "name", "type", "defaultValue" }) {
            const QString name = QLatin1String(key);
            if (arguments.contains(name))
                field.insert(name, arguments.value(name));
            else
                field.remove(name);
        }
        const QString type = field.value(QStringLiteral("type")).toString();
        // A text field saved without "length" gets 255, whatever length it had before.
        if (type == QLatin1String("String"))
            field.insert(QStringLiteral("length"), arguments.value(QStringLiteral("length"), 255));
        else
            field.remove(QStringLiteral("length"));
        if (type != QLatin1String("Double"))
            field.remove(QStringLiteral("precision"));
        if (index >= 0)
            fields[index] = field;
        else
            fields.append(field);
    }

    // Only keys a field list takes go into the plan: the descriptors carry
    // the column key besides the definition.
    for (QVariant &field : fields) {
        // "oldName" stays in the map, as it ties the row to its current field: renaming A to B
        // gives the name B with "oldName" A, so the plan takes its values from A.
        QVariantMap map = field.toMap();
        map.remove(QStringLiteral("key"));
        map.remove(QStringLiteral("templateOrder"));
        field = map;
    }
    AttributeFieldMigration scratch;
    if (!planFieldMigration(currentFields, fields, scratch, error))
        return {};
    QVariantList definitions;
    for (qsizetype i = 0; i < scratch.fields.size(); ++i) {
        QVariantMap entry = scratch.fields.at(i).toMap();
        // Planning took "oldName" off the rows, so it is put back from the sources for the apply
        // command to read.
        if (!scratch.sourceFields.value(i).isEmpty())
            entry.insert(QStringLiteral("oldName"), scratch.sourceFields.value(i));
        definitions.append(entry);
    }
    return { { QStringLiteral("layerId"), arguments.value(QStringLiteral("layerId")).toString() },
        { QStringLiteral("fieldDefinitions"), definitions } };
}

} // namespace tessary::spatial
