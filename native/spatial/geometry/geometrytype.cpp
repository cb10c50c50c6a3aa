/*
 * Translates kind codes to names and drawing tool names to kinds, and decides which kinds a
 * container takes, all by fixed comparisons. geometryTypeForTool() relies on the two tool
 * predicates, and isAreaShapeTool() relies on areaControlCount(), so the control count also
 * decides which tools yield polygons.
 */
#include "spatial/geometry/geometrytype.h"

namespace tessary::spatial {

QString geometryTypeName(GeometryType type)
{
    switch (type) {
    case GeometryPoint:
        return QStringLiteral("point");
    case GeometryText:
        return QStringLiteral("text");
    case GeometryLine:
        return QStringLiteral("line");
    case GeometryCurve:
        return QStringLiteral("curve");
    case GeometryPolygon:
        return QStringLiteral("polygon");
    default:
        return QString();
    }
}

// The groups of names do not overlap, so the order of the tests does not affect the result.
GeometryType geometryTypeForTool(const QString &tool)
{
    // The marker tools draw a point that carries the marker of the same id.
    if (tool == u"point" || tool == u"pin-blue" || tool == u"pin-red" || tool == u"droplet-blue"
        || tool == u"droplet-red")
        return GeometryPoint;
    if (tool == u"text")
        return GeometryText;
    if (tool == u"line" || isConstructedLineTool(tool))
        return GeometryLine;
    if (tool == u"curve")
        return GeometryCurve;
    if (tool == u"polygon" || isAreaShapeTool(tool))
        return GeometryPolygon;
    return GeometryNone;
}

// The relation is not symmetric: a point container takes texts, but a text container falls to the
// default and takes nothing, not even texts.
bool geometryTypeAccepts(GeometryType container, GeometryType candidate)
{
    switch (container) {
    case GeometryPoint:
        return candidate == GeometryPoint || candidate == GeometryText;
    case GeometryLine:
        return candidate == GeometryLine || candidate == GeometryCurve;
    case GeometryPolygon:
        return candidate == GeometryPolygon;
    default:
        return false;
    }
}

// Kept apart from the names in areaControlCount(). A shape added only here would have 0 control
// points and the kind GeometryNone.
QStringList areaShapeTools()
{
    return { QStringLiteral("square"), QStringLiteral("rectangle"), QStringLiteral("rectangle-3point"),
        QStringLiteral("regular-polygon"), QStringLiteral("circle"), QStringLiteral("ellipse"),
        QStringLiteral("sector") };
}

bool isAreaShapeTool(const QString &tool)
{
    return areaControlCount(tool) > 0;
}

int areaControlCount(const QString &tool)
{
    if (tool == u"rectangle-3point" || tool == u"sector")
        return 3;
    if (tool == u"square" || tool == u"rectangle" || tool == u"regular-polygon" || tool == u"circle"
        || tool == u"ellipse")
        return 2;
    return 0;
}

bool isConstructedLineTool(const QString &tool)
{
    return tool == u"corner-line" || tool == u"bezier" || tool == u"nurbs";
}

} // namespace tessary::spatial
