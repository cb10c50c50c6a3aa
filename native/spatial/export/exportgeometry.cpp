#include "spatial/export/exportgeometry.h"

#include "maps/crs/coordinateoperation.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/export/exportstaging.h"

#include <QSet>
#include <cmath>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr qint64 kMaxFeatureVertices = 1000000;
constexpr double kRoundTripTolerance = 1e-6;

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

bool isFinite(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

QPointF writtenVertex(const QPointF &vertex, const CoordinateOperation *operation)
{
    if (!isFinite(vertex))
        fail("export_invalid_coordinate");
    return operation ? transformChecked(*operation, vertex) : vertex;
}

void addGeometry(OGRGeometryCollection &collection, OGRGeometry *member)
{
    if (collection.addGeometryDirectly(member) != OGRERR_NONE) {
        delete member;
        fail("export_geometry_failed");
    }
}

} // namespace

QPointF transformChecked(const CoordinateOperation &operation, const QPointF &point)
{
    if (!isFinite(point))
        fail("export_invalid_coordinate");
    const QPointF forward = operation.forward(point);
    const QPointF back = operation.inverse(forward);
    if (!isFinite(forward) || !isFinite(back) || std::abs(back.x() - point.x()) >= kRoundTripTolerance
        || std::abs(back.y() - point.y()) >= kRoundTripTolerance)
        fail("export_invalid_coordinate");
    return forward;
}

std::unique_ptr<OGRGeometry> buildExportGeometry(
    const SourceGeometry &geometry, int type, const SourceTaskControl &control, const CoordinateOperation *operation)
{
    if (geometry.parts.isEmpty())
        return nullptr;
    std::unique_ptr<OGRGeometryCollection> collection;
    if (type == 5)
        collection = std::make_unique<OGRMultiPolygon>();
    else if (type == 3)
        collection = std::make_unique<OGRMultiLineString>();
    else
        collection = std::make_unique<OGRMultiPoint>();
    // Most shapes have a few polygons: a look along their starts costs less
    // than a set made for every feature.
    const bool manyPolygons = geometry.polygonStarts.size() > 16;
    const QSet<int> startSet
        = manyPolygons ? QSet<int>(geometry.polygonStarts.cbegin(), geometry.polygonStarts.cend()) : QSet<int>();
    const auto startsPolygon
        = [&](int part) { return manyPolygons ? startSet.contains(part) : geometry.polygonStarts.contains(part); };

    qint64 total = 0;
    OGRPolygon *polygon = nullptr;
    for (int i = 0; i < geometry.parts.size(); ++i) {
        throwIfExportCanceled(control);
        const QList<QPointF> &part = geometry.parts.at(i);
        total += part.size();
        if (total > kMaxFeatureVertices)
            fail("export_geometry_limit:单个要素超过一百万顶点");
        if (part.isEmpty())
            continue;
        if (type != 3 && type != 5) {
            for (const QPointF &vertex : part) {
                const QPointF p = writtenVertex(vertex, operation);
                addGeometry(*collection, new OGRPoint(p.x(), p.y()));
            }
            continue;
        }
        auto line = type == 5 ? std::unique_ptr<OGRSimpleCurve>(std::make_unique<OGRLinearRing>())
                              : std::unique_ptr<OGRSimpleCurve>(std::make_unique<OGRLineString>());
        if (operation) {
            line->setNumPoints(int(part.size()) + (type == 5 ? 1 : 0), FALSE);
            for (int v = 0; v < part.size(); ++v) {
                const QPointF p = writtenVertex(part.at(v), operation);
                line->setPoint(v, p.x(), p.y());
            }
        } else {
            // Without an operation the vertices go in as they are, in one
            // copy: a point's two doubles are GDAL's raw point.
            for (const QPointF &vertex : part) {
                if (!isFinite(vertex))
                    fail("export_invalid_coordinate");
            }
            static_assert(sizeof(QPointF) == sizeof(OGRRawPoint));
            // A ring is sized for its closing vertex first, which GDAL then
            // adds without moving the others.
            if (type == 5)
                line->setNumPoints(int(part.size()) + 1, FALSE);
            line->setPoints(int(part.size()), reinterpret_cast<const OGRRawPoint *>(part.constData()));
        }
        if (type == 3) {
            addGeometry(*collection, line.release());
            continue;
        }
        if (!polygon || startsPolygon(i)) {
            polygon = new OGRPolygon;
            addGeometry(*collection, polygon);
        }
        // The store keeps rings open. With an operation the closing vertex is
        // the first one transformed again; otherwise GDAL closes the ring
        // unless its last vertex already repeats the first.
        if (operation) {
            const QPointF first = transformChecked(*operation, part.first());
            line->setPoint(int(part.size()), first.x(), first.y());
        } else {
            line->closeRings();
        }
        if (polygon->addRingDirectly(static_cast<OGRLinearRing *>(line.get())) != OGRERR_NONE)
            fail("export_geometry_failed");
        line.release();
    }

    // A single member leaves the collection as it is, not as a copy of
    // every vertex.
    if (!operation && collection->getNumGeometries() == 1) {
        std::unique_ptr<OGRGeometry> single(collection->getGeometryRef(0));
        collection->removeGeometry(0, FALSE);
        return single;
    }
    return collection;
}

} // namespace tessary::spatial
