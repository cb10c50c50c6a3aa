#pragma once

#include "spatial/geometry/geometrytype.h"

#include <QString>
#include <QVariantMap>
#include <functional>

namespace tessary::spatial {

// The longest name of a group or a layer.
inline constexpr qsizetype kMaxNodeNameLength = 60;

// Whether a trimmed group or layer name may be stored: 1 to 60 characters,
// without a control character or a lone surrogate. A line break would put a
// line of its own into every text that shows the name (a confirmation card
// among them), and a lone surrogate would come back from the project file
// as "?".
bool isStorableNodeName(const QString &name);

// A checked vector layer definition, ready to be written into a layer node:
// the arguments of "spatial.layer.create" and "spatial.layer.update" after
// prepareLayerDefinition.
struct LayerDefinition
{
    // Turns a symbol map into its normalised form or refuses it with an error
    // code. The document passes the style library's symbol check.
    using SymbolNormalizer = std::function<bool(const QVariantMap &symbol, QVariantMap &normalized, QString &error)>;

    // Trimmed, 1 to 60 characters (isStorableNodeName).
    QString name;
    // Point (1), line (3) or polygon (5).
    GeometryType geometryType = GeometryNone;
    // Field definitions by name, each with its "templateOrder"; the reserved
    // name field is always among them and, with a name source, carries it.
    QVariantMap fields;
    // Default value of every field by name (null when none); the reserved name
    // field's default is the converted default of the name source field.
    QVariantMap attributes;
    // Whether the definition carried "symbol"; without it the node keeps its
    // style.
    bool hasStyle = false;
    // The normalised symbol, when hasStyle.
    QVariantMap style;
};

// Checks a layer definition {"name", "type", "fieldDefinitions", "symbol",
// "nameField"} and fills `layer`. "type" is read as a tool name and must give a
// point, line or polygon kind; a missing "fieldDefinitions" means the default
// field list, and the reserved name field is put first when the list lacks it.
// Errors, in the order checked: "invalid_layer", the codes of
// validateLayerFields, the symbol normaliser's code, "incompatible_symbol_geometry"
// (the symbol's "geometry" is not the layer kind's name),
// "name_source_field_not_found", "name_field_requires_string",
// "invalid_name_field_value". Without a normaliser the symbol is taken as given
// (still checked for its geometry). `layer` changes only on success.
bool prepareLayerDefinition(const QVariantMap &definition, LayerDefinition &layer, QString &error,
    const LayerDefinition::SymbolNormalizer &normalizeSymbol = {});

} // namespace tessary::spatial
