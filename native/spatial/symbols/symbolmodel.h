#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The symbol record and its normal form.
//
// A symbol is a plain map (JSON-compatible values) that says how a layer or a
// feature is drawn: "id", "name", "geometry" ("point", "line", "polygon"),
// "groupId", "tags", a top-level "source" and "style", and optionally
// "layers", a list of 1 to 16 {"source", "style", "enabled"} maps whose first
// entry mirrors the top-level "source" and "style".
//
// Every symbol that enters the document passes normalizeSymbol and only its
// normal form is stored. All functions here are pure, keep no state, never
// throw, never change their input and may run on any thread at once.
namespace tessary::spatial {

// Checks `symbol` against every rule of the symbol record and writes its
// normal form to `normalized` (tags trimmed and cleaned, numbers as doubles,
// unknown keys dropped, "id" "" when absent). Stops at the first failing rule
// and answers false with `error` set to "invalid_symbol", "invalid_symbol_svg"
// (an SVG source the SVG check refuses) or "invalid_symbol_image" (an image
// source that is not a small PNG); `normalized` is then meaningless.
// The source is checked before the style, so a broken SVG wins over a broken
// colour.
bool normalizeSymbol(const QVariantMap &symbol, QVariantMap &normalized, QString &error);

// The basic shapes allowed for a geometry kind, the first being the one a
// blank symbol takes: "point" circle, square, triangle, diamond, pin; "line"
// solid, dash, casing, dot; "polygon" solid, hatch, dots, none; an empty list
// for any other text (compared exactly).
QStringList symbolShapes(const QString &geometry);

// The symbol's layers: "layers" read as a list when the key is present (a
// value that is not a list gives an empty list); otherwise one enabled layer
// made of the top-level "source" and "style" (null values when absent).
QVariantList symbolLayers(const QVariantMap &symbol);

// Makes `layers` the symbol's layer list and mirrors the first entry's
// "source" and "style" at the top level. An empty list leaves the symbol
// unchanged. Checks nothing.
void setSymbolLayers(QVariantMap &symbol, const QVariantList &layers);

// A new single-layer symbol of a geometry kind in a group: empty "id" and
// "name", no tags, the kind's first basic shape ("" when it has none) and the
// blank style (fill "#9298e5", stroke "#666eb4", width 1.5 for points and 1
// otherwise, size 24, rotation 0, opacity 100, spacing 24; all doubles).
QVariantMap blankSymbol(const QString &geometry, const QString &groupId);

// The JSON schema of a symbol, published as the argument schema of every
// command that carries one. It is looser than normalizeSymbol (shapes are not
// tied to geometries, names are not trimmed), so handlers still normalise.
// Its "properties" → "style" node lists the known style keys. A new map on
// every call.
QVariantMap symbolSchema();

// The JSON schema of a portable symbol pack {"version": 1, "groups",
// "symbols"}, whose symbols use symbolSchema. A new map on every call.
QVariantMap symbolPackSchema();

// {"type": "string", "enum": values}.
QVariantMap stringEnumSchema(const QStringList &values);

} // namespace tessary::spatial
