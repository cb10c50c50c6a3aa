/*
 * Converts between point lists and nested variant lists, and computes bounds. Parsing checks the
 * length for the geometry type first, then each pair, and hands over the points only when all of
 * them were read.
 */
#include "spatial/geometry/coordinatelist.h"

#include <cmath>

namespace tessary::spatial {

namespace {

bool readNumber(const QVariant &value, double &out)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // A conversion can succeed and still yield infinity or NaN, for example from text.
    if (!ok || !std::isfinite(number))
        return false;
    out = number;
    return true;
}

} // namespace

bool parseCoordinateList(const QVariantList &list, GeometryType type, QList<QPointF> &points)
{
    if (type == GeometryNone)
        return false;
    // Every type but line, curve and polygon counts as a single point, so a list of two pairs
    // fails for it.
    const bool single = type != GeometryLine && type != GeometryCurve && type != GeometryPolygon;
    const qsizetype minimum = type == GeometryPolygon ? 3 : (single ? 1 : 2);
    if (list.size() < minimum || (single && list.size() != 1))
        return false;

    QList<QPointF> parsed;
    parsed.reserve(list.size());
    for (const QVariant &item : list) {
        const QVariantList pair = item.toList();
        double x = 0;
        double y = 0;
        if (pair.size() != 2 || !readNumber(pair.at(0), x) || !readNumber(pair.at(1), y))
            return false;
        parsed.append(QPointF(x, y));
    }
    points = std::move(parsed);
    return true;
}

QVariantList coordinateListVariant(const QList<QPointF> &points)
{
    QVariantList list;
    list.reserve(points.size());
    // The explicit QVariant keeps each pair nested; appending a bare QVariantList would add its
    // two numbers to the outer list.
    for (const QPointF &point : points)
        list.append(QVariant(QVariantList { point.x(), point.y() }));
    return list;
}

QRectF pointBounds(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return QRectF();
    // Starts from the first point, not zero, so that the origin is not drawn into the bounds.
    double minX = points.first().x();
    double maxX = minX;
    double minY = points.first().y();
    double maxY = minY;
    for (const QPointF &point : points) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

} // namespace tessary::spatial
