#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The controls a style pane offers for one symbol layer: the numeric style
// fields with their ranges, the shape choices and presets of a geometry kind,
// the style keys a panel may show, and the checks of typed style values.
// A "layer view" is a symbol map whose "source" and "style" are those of one
// layer ("geometry" tells the kind). Pure functions; any thread.
namespace tessary::spatial {

// The shape id a layer view shows: a basic source's shape; for a point whose
// SVG source equals a built-in marker's source as a whole, that marker's id
// (first in builtinMarkerIds order); otherwise the empty text.
QString symbolLayerShape(const QVariantMap &view);

// The Chinese name of a shape id, empty for an unknown id.
QString symbolShapeLabel(const QString &id);

// StyleFieldSpec maps {"key", "label", "minimum", "maximum", "step"} of the
// numeric controls of a layer view, in the panes' order.
QVariantList styleFieldCatalogue(const QVariantMap &view);

// "shown", the catalogue keys, then "stroke" and "fill" where the layer has
// colours of its own.
QStringList layerStyleKeys(const QVariantMap &view);

// ShapeOption maps {"id", "name"}: the basic shapes of the kind, then for
// points the built-in markers named by their symbols.
QVariantList symbolShapeOptions(const QString &geometry);

// One {"id", "name", "symbol"} per shape option, each drawn at size 26
// without vertical offset.
QVariantList symbolPresets(const QString &geometry);

// Whether `key` is a numeric style key, and its inclusive range.
bool styleNumberRange(const QString &key, double &minimum, double &maximum);

// "#RRGGBB" with hexadecimal digits of either case.
bool isStyleColour(const QString &text);

} // namespace tessary::spatial
