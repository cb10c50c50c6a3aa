/*
 * Holds the points of a shape in progress and keeps its curve options in step with them. Screen
 * positions are turned into coordinates by the canvas and then take the same path as coordinates
 * passed in directly. Edits that add or remove a single point adjust the options first, then the
 * points, then signal once. Replacing the whole point list or the options map leaves the other
 * half as it is.
 */
#include "spatial/drawing/drawingsession.h"

#include "maps/canvas/mapcanvas.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometrytype.h"

#include <algorithm>
#include <cmath>

namespace tessary::spatial {

namespace {

const QString weightsKey = QStringLiteral("weights");
const QString knotsKey = QStringLiteral("knots");
const QString degreeKey = QStringLiteral("degree");

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool readPair(const QVariant &value, QPointF &point)
{
    const QVariantList pair = value.toList();
    if (pair.size() != 2)
        return false;
    bool xOk = false;
    bool yOk = false;
    point = QPointF(pair[0].toDouble(&xOk), pair[1].toDouble(&yOk));
    return xOk && yOk && finite(point);
}

// Relative 1e-12, or absolute 1e-12 when one side is zero.
bool closeEnough(double a, double b)
{
    // The relative bound shrinks with the values: comparing 0 with 1e-13 it would allow only 1e-25
    // and never match, so zero gets a fixed bound.
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

} // namespace

DrawingSession::DrawingSession(QObject *parent)
    : QObject(parent)
{
}

QVariantList DrawingSession::coordinates() const
{
    return coordinateListVariant(m_points);
}

void DrawingSession::setCoordinates(const QVariantList &coordinates)
{
    // Collected aside so that one bad element leaves the current points untouched.
    QList<QPointF> points;
    points.reserve(coordinates.size());
    for (const QVariant &value : coordinates) {
        QPointF point;
        if (!readPair(value, point))
            return;
        points.append(point);
    }
    // Sizes are compared first because std::equal takes its length from the first list alone and
    // would read past the end of a shorter second one.
    if (points.size() == m_points.size()
        && std::equal(points.cbegin(), points.cend(), m_points.cbegin(),
            [](const QPointF &a, const QPointF &b) { return closeEnough(a.x(), b.x()) && closeEnough(a.y(), b.y()); }))
        return;
    m_points = std::move(points);
    emit changed();
}

void DrawingSession::setCurveOptions(const QVariantMap &options)
{
    if (options == m_curveOptions)
        return;
    m_curveOptions = options;
    emit changed();
}

void DrawingSession::appendAt(MapCanvas *map, double x, double y, double minimumDistance)
{
    if (!map || !std::isfinite(x) || !std::isfinite(y))
        return;
    appendCoordinate(map, map->coordinateAt(QPointF(x, y)), minimumDistance);
}

void DrawingSession::appendCoordinate(MapCanvas *map, const QPointF &coordinate, double minimumDistance)
{
    if (!map || !finite(coordinate))
        return;
    const QPointF position = map->positionForCoordinate(coordinate);
    if (!finite(position))
        return;
    if (!m_points.isEmpty()) {
        // The last point is projected again under the present camera, so the same two coordinates
        // can be too close when zoomed out and far enough apart when zoomed in.
        const QPointF last = map->positionForCoordinate(m_points.last());
        const double distance = std::hypot(position.x() - last.x(), position.y() - last.y());
        // A distance that cannot be computed never drops the point.
        if (std::isfinite(distance) && minimumDistance > distance)
            return;
    }
    // The old count is the index the new point will get, so this has to come before the append.
    syncCurveOptions(int(m_points.size()), true);
    m_points.append(coordinate);
    emit changed();
}

void DrawingSession::moveAt(MapCanvas *map, int index, double x, double y)
{
    if (!map || index < 0 || index >= m_points.size() || !std::isfinite(x) || !std::isfinite(y))
        return;
    moveCoordinate(index, map->coordinateAt(QPointF(x, y)));
}

void DrawingSession::moveCoordinate(int index, const QPointF &coordinate)
{
    if (index < 0 || index >= m_points.size() || !finite(coordinate))
        return;
    m_points[index] = coordinate;
    emit changed();
}

int DrawingSession::insert(int index, const QVariantList &coordinate)
{
    QPointF point;
    if (index < 0 || index > m_points.size() || !readPair(QVariant(coordinate), point))
        return -1;
    syncCurveOptions(index, true);
    m_points.insert(index, point);
    emit changed();
    return index;
}

void DrawingSession::remove(int index)
{
    if (index < 0 || index >= m_points.size())
        return;
    syncCurveOptions(index, false);
    m_points.removeAt(index);
    emit changed();
}

void DrawingSession::clear()
{
    if (m_points.isEmpty() && m_curveOptions.isEmpty())
        return;
    m_points.clear();
    m_curveOptions.clear();
    emit changed();
}

void DrawingSession::continueFrom(const QString &type, int vertex)
{
    if (m_points.isEmpty() || vertex < 0 || vertex >= m_points.size())
        return;
    const bool line = type == QLatin1String("line") || type == QLatin1String("curve") || isConstructedLineTool(type);
    if (line && vertex == 0) {
        std::reverse(m_points.begin(), m_points.end());
        if (m_curveOptions.contains(weightsKey)) {
            QVariantList weights = m_curveOptions.value(weightsKey).toList();
            std::reverse(weights.begin(), weights.end());
            m_curveOptions.insert(weightsKey, weights);
        }
        // Walking the curve backwards maps a knot k to 1 - k, which takes the knots to run from 0
        // to 1: 0, 0.25, 1 becomes 0, 0.75, 1 and stays ascending.
        if (m_curveOptions.contains(knotsKey)) {
            QVariantList knots = m_curveOptions.value(knotsKey).toList();
            std::reverse(knots.begin(), knots.end());
            for (QVariant &knot : knots)
                knot = 1.0 - knot.toDouble();
            m_curveOptions.insert(knotsKey, knots);
        }
        emit changed();
        return;
    }
    if (type == QLatin1String("polygon")) {
        // Makes the vertex the last point, so the next append follows it: with four points and
        // vertex 1 the order becomes 2, 3, 0, 1. For the last vertex the modulo gives a rotation
        // by zero.
        std::rotate(m_points.begin(), m_points.begin() + (vertex + 1) % m_points.size(), m_points.end());
        emit changed();
    }
}

// Call it before the points change: the weights are matched against the old count and the degree
// is limited by the count to come.
void DrawingSession::syncCurveOptions(int index, bool insertion)
{
    if (m_curveOptions.isEmpty())
        return;
    QVariantList weights = m_curveOptions.value(weightsKey).toList();
    // Only a list with one weight per point can follow the edit by index; a list of another length
    // is left alone. A new point gets the neutral weight 1.0.
    if (weights.size() == m_points.size()) {
        if (insertion)
            weights.insert(index, 1.0);
        else
            weights.removeAt(index);
        m_curveOptions.insert(weightsKey, weights);
    }
    m_curveOptions.remove(knotsKey);
    if (m_curveOptions.contains(degreeKey)) {
        // Removing one of four points with degree 3 leaves three points, so the degree drops to 2.
        // Later insertions do not raise it again, and it never goes below 1.
        const int points = int(m_points.size()) + (insertion ? 1 : -1);
        m_curveOptions.insert(degreeKey, std::max(1, std::min(m_curveOptions.value(degreeKey).toInt(), points - 1)));
    }
}

} // namespace tessary::spatial
