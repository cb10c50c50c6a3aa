/*
 * Builds a complete LayerDefinition from a caller's map, or stops at the first error. The field
 * list gets the reserved name field, passes validateLayerFields and is then split into two maps by
 * name, definitions and defaults. The name source is settled last because it reads both maps and
 * writes the reserved field's entries in them. All work goes into a local result, so a failure at
 * any step leaves `layer` alone.
 */
#include "spatial/schema/layerdefinition.h"

#include "common/processconstants.h"
#include "common/textcut.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldschema.h"
#include "spatial/schema/namefield.h"

namespace tessary::spatial {

// Expects a trimmed name: a single blank would pass these checks.
bool isStorableNodeName(const QString &name)
{
    return !name.isEmpty() && name.size() <= kMaxNodeNameLength && !hasControlOrLoneSurrogate(name);
}

bool prepareLayerDefinition(const QVariantMap &definition, LayerDefinition &layer, QString &error,
    const LayerDefinition::SymbolNormalizer &normalizeSymbol)
{
    LayerDefinition result;
    result.name = definition.value(QStringLiteral("name")).toString().trimmed();
    result.geometryType = geometryTypeForTool(definition.value(QStringLiteral("type")).toString());
    if (!isStorableNodeName(result.name)
        || (result.geometryType != GeometryPoint && result.geometryType != GeometryLine
            && result.geometryType != GeometryPolygon)) {
        error = QStringLiteral("invalid_layer");
        return false;
    }

    const auto given = definition.constFind(QStringLiteral("fieldDefinitions"));
    // Only a missing key brings the default list. An empty list is a choice of its own and yields
    // a layer with just the reserved field.
    const QVariantList requested = given == definition.cend() ? defaultLayerFields() : given.value().toList();
    QVariantList fields;
    // When the reserved field was put in front, the rows in the error are one higher than the
    // caller's: its first row is row 1. fieldErrorInCallerRows with offset 1 undoes this.
    if (!validateLayerFields(withNameField(requested), fields, error))
        return false;

    const auto symbol = definition.constFind(QStringLiteral("symbol"));
    if (symbol != definition.cend()) {
        // Starts as the given symbol so that it stands when no normaliser is passed. The geometry
        // check reads the map after normalisation, since that is the one stored.
        QVariantMap normalized = symbol.value().toMap();
        if (normalizeSymbol && !normalizeSymbol(symbol.value().toMap(), normalized, error))
            return false;
        if (normalized.value(QStringLiteral("geometry")).toString() != geometryTypeName(result.geometryType)) {
            error = QStringLiteral("incompatible_symbol_geometry");
            return false;
        }
        result.hasStyle = true;
        result.style = normalized;
    }

    for (qsizetype order = 0; order < fields.size(); ++order) {
        QVariantMap field = fields.at(order).toMap();
        // The position is kept in the field because the maps sort by name and lose the list order.
        field.insert(QStringLiteral("templateOrder"), int(order));
        const QString name = field.value(QStringLiteral("name")).toString();
        result.attributes.insert(name, field.value(QStringLiteral("defaultValue"), nullFieldValue()));
        result.fields.insert(name, field);
    }

    const QString nameField = definition.value(QStringLiteral("nameField")).toString();
    if (!nameField.isEmpty()) {
        if (!result.fields.contains(nameField)) {
            error = QStringLiteral("name_source_field_not_found");
            return false;
        }
        // Always found, since withNameField ran before. Its type still needs the check: a caller
        // may list the reserved field itself with another type, which is accepted as long as no
        // name source is set.
        QVariantMap reserved = result.fields.value(reservedNameField).toMap();
        if (reserved.value(QStringLiteral("type")).toString() != u"String") {
            error = QStringLiteral("name_field_requires_string");
            return false;
        }
        QVariant value;
        if (!coerceScalarFieldValue(result.attributes.value(nameField), reserved, value)) {
            error = QStringLiteral("invalid_name_field_value");
            return false;
        }
        reserved.insert(nameSourceFieldKey, nameField);
        result.fields.insert(reservedNameField, reserved);
        result.attributes.insert(reservedNameField, value);
    }

    layer = std::move(result);
    return true;
}

} // namespace tessary::spatial
