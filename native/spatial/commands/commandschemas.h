#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Builders of the argument schemas that several commands share. Every node is
// a QVariantMap in the small JSON-Schema vocabulary of the command table; each
// call returns a new map. Stateless; safe on any thread.
namespace tessary::spatial {

// {"type": type}.
QVariantMap typeSchema(const QString &type);
// An object with exactly the given members: "required" is written also when
// empty, and "additionalProperties" is false.
QVariantMap objectSchema(const QVariantMap &properties, const QStringList &required);

// One attribute value: string, number, integer, boolean or null.
QVariantMap attributeValueSchema();
// 1 to 100000 strict {id, key, value} cell updates.
QVariantMap attributeUpdatesSchema();
// 1 to 256 field definitions of a business table.
QVariantMap tableFieldsSchema();
// Degree, weights and knots of a constructed curve.
QVariantMap curveOptionsSchema();
// How the columns of an Excel sheet become points.
QVariantMap excelMappingSchema();
// [[longitude, latitude], ...] control points of a drawing tool.
QVariantMap shapeCoordinatesSchema();
// A constrained random value generator of the attribute commands.
QVariantMap randomGeneratorSchema();
// Sides of a regular polygon and the direction of a sector.
QVariantMap shapeOptionsSchema();
// The layers chosen from a multi-layer source.
QVariantMap sourceLayersSchema();
// A patch of a symbol style: any subset of the style members, nothing else.
QVariantMap styleSchema();

// The 19 drawing tools: basic tools, built-in markers, then the area shapes.
QStringList drawingToolNames();
// The ids of the vector conversion formats, in the conversion table's order.
QStringList conversionFormatIds();

// The id of an export format, {"type": "string", "enum": ids}: "csv", "shp",
// the other conversion formats in their table's order, then "sql" (the order
// of the export file dialog's table). The commands and the export's option
// check share this one definition.
QVariantMap exportFormatSchema();
// The query options of an attribute export, for the commands and the
// export's option check alike.
QVariantMap attributeQuerySchema();

} // namespace tessary::spatial
