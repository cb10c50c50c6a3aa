#pragma once

#include <QString>
#include <QStringList>

// The geometry kind of layers and features and the drawing tool vocabulary.
// Free, stateless and reentrant functions; tool names are compared
// case-sensitively everywhere.
namespace tessary::spatial {

// 0 none (groups, layers without a kind, unknown tools), 1 point, 2 text,
// 3 line, 4 curve (free-hand line), 5 polygon. Any other code names nothing.
using GeometryType = int;

inline constexpr GeometryType GeometryNone = 0;
inline constexpr GeometryType GeometryPoint = 1;
inline constexpr GeometryType GeometryText = 2;
inline constexpr GeometryType GeometryLine = 3;
inline constexpr GeometryType GeometryCurve = 4;
inline constexpr GeometryType GeometryPolygon = 5;

// "point", "text", "line", "curve", "polygon"; empty for every other code.
QString geometryTypeName(GeometryType type);

// Kind produced by a drawing tool: "point" and the four built-in marker tools
// give 1, "text" 2, "line" and the constructed line tools 3, "curve" 4,
// "polygon" and the area shape tools 5, any other name 0.
GeometryType geometryTypeForTool(const QString &tool);

// Whether a layer of kind `container` may hold a feature of kind `candidate`:
// point layers hold points and texts, line layers lines and curves, polygon
// layers polygons; every other container kind holds nothing.
bool geometryTypeAccepts(GeometryType container, GeometryType candidate);

// "square", "rectangle", "rectangle-3point", "regular-polygon", "circle",
// "ellipse", "sector", in this order.
QStringList areaShapeTools();
bool isAreaShapeTool(const QString &tool);

// Control points an area shape tool takes: 3 for "rectangle-3point" and
// "sector", 2 for the other area shapes, 0 for every other name.
int areaControlCount(const QString &tool);

// "corner-line", "bezier" and "nurbs": lines built from control points.
bool isConstructedLineTool(const QString &tool);

} // namespace tessary::spatial
