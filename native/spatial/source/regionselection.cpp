#include "spatial/source/regionselection.h"

#include "maps/crs/displayprojection.h"
#include "maps/crs/pathprojection.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/core/variantkinds.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/geometry/geometryhittests.h"
#include "spatial/query/sourcespatialqueries.h"

#include <QCborValue>
#include <QElapsedTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessary::spatial {

namespace {

const QString invalidRegion = QStringLiteral("invalid_selection_region");
constexpr double maxPixelsPerWorld = 4294967296.0;
constexpr int boundsSamples = 16;

// Bytes of the head of a CBOR item whose argument is `value`.
qint64 cborHeadSize(quint64 value)
{
    return value < 24 ? 1 : value < 0x100 ? 2 : value < 0x10000 ? 3 : value <= 0xffffffffULL ? 5 : 9;
}

qint64 utf8Size(const QString &text)
{
    qint64 size = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

// What QCborValue::fromVariant(value).toCbor() would take, counted without
// encoding: a selection of 100,000 features would otherwise spend most of
// its estimate building and dropping CBOR documents. Types the count does not
// know are encoded for real.
qint64 cborSize(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
        return 1;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt: {
        const qint64 number = value.toLongLong();
        return cborHeadSize(number < 0 ? quint64(-1 - number) : quint64(number));
    }
    case QMetaType::Double:
        return 9;
    case QMetaType::QString:
        return [](qint64 bytes) { return cborHeadSize(quint64(bytes)) + bytes; }(utf8Size(value.toString()));
    case QMetaType::QByteArray: {
        const qint64 bytes = value.toByteArray().size();
        return cborHeadSize(quint64(bytes)) + bytes;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        qint64 size = cborHeadSize(quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const qint64 key = utf8Size(it.key());
            size += cborHeadSize(quint64(key)) + key + cborSize(it.value());
        }
        return size;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        qint64 size = cborHeadSize(quint64(list.size()));
        for (const QVariant &item : list)
            size += cborSize(item);
        return size;
    }
    default:
        return QCborValue::fromVariant(value).toCbor().size();
    }
}

// The plane in which the region and the features are compared: the display
// projection's world plane in pixels, with the region's first vertex at the
// origin. On a projection that wraps longitude the ring is unwrapped vertex
// by vertex (each vertex on the copy of the world nearest to the one before),
// so a region across the date line stays in one piece, and so does a box
// wider than half the world, which the copy nearest to the first vertex would
// fold onto the far side of the world. Features are then taken to the copy
// nearest to the ring's middle; for a ring wider than the world, the copies
// beside it as well (copyShifts).
class RegionFrame
{
public:
    RegionFrame(const DisplayProjection &projection, const QPointF &origin, double pixelsPerWorld)
        : m_projection(projection)
        , m_origin(projection.toWorld(origin))
        , m_scale(pixelsPerWorld)
        , m_wraps(projection.wrapsLongitude())
    {
    }

    // The ring's vertices in the frame; false when one is not finite. Sets
    // the middle that features are taken to.
    bool mapRing(const QList<QPointF> &ring, QList<QPointF> &pixels)
    {
        pixels.clear();
        pixels.reserve(ring.size());
        double previous = 0.0;
        double left = 0.0, right = 0.0;
        for (const QPointF &vertex : ring) {
            const QPointF world = m_projection.toWorld(vertex);
            double dx = world.x() - m_origin.x();
            if (m_wraps && std::isfinite(dx))
                dx -= std::round(dx - previous);
            const QPointF pixel(dx * m_scale, (world.y() - m_origin.y()) * m_scale);
            if (!isFinitePoint(pixel))
                return false;
            if (pixels.isEmpty()) {
                left = right = dx;
            } else {
                left = std::min(left, dx);
                right = std::max(right, dx);
            }
            previous = dx;
            pixels.append(pixel);
        }
        m_middle = (left + right) / 2.0;
        m_copyShifts = { 0.0 };
        if (m_wraps) {
            // Copies of a feature sit a world apart; every one whose span
            // [middle - 0.5, middle + 0.5] meets the ring's is tested.
            const double half = (right - left) / 2.0;
            for (double k = std::ceil(-half - 0.5); k <= std::floor(half + 0.5); k += 1.0) {
                if (k != 0.0)
                    m_copyShifts.append(k * m_scale);
            }
        }
        return true;
    }

    QPointF map(const QPointF &lonLat) const
    {
        const QPointF world = m_projection.toWorld(lonLat);
        double dx = world.x() - m_origin.x();
        if (m_wraps)
            dx -= std::round(dx - m_middle);
        return { dx * m_scale, (world.y() - m_origin.y()) * m_scale };
    }

    QPointF lonLat(const QPointF &pixel) const { return m_projection.fromWorld(m_origin + pixel / m_scale); }

    // Horizontal shifts, in pixels, of the copies of a feature to test: 0,
    // and whole worlds when the ring is wider than the world.
    const QList<double> &copyShifts() const { return m_copyShifts; }

private:
    const DisplayProjection &m_projection;
    QPointF m_origin;
    double m_scale;
    bool m_wraps;
    double m_middle = 0.0;
    QList<double> m_copyShifts { 0.0 };
};

// Samples the frame over the pixel ring's box, so that a region drawn in a
// curved projection gets the longitude/latitude box it really covers.
QRectF regionBounds(const DisplayProjection &projection, const RegionFrame &frame, const QList<QPointF> &pixelRing)
{
    double left = pixelRing.first().x(), right = left, top = pixelRing.first().y(), bottom = top;
    for (const QPointF &p : pixelRing) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    left -= 0.01;
    top -= 0.01;
    const double width = right + 0.01 - left;
    const double height = bottom + 0.01 - top;

    double west = 180, east = -180, south = 90, north = -90;
    for (int i = 0; i <= boundsSamples; ++i) {
        for (int j = 0; j <= boundsSamples; ++j) {
            const QPointF sample
                = frame.lonLat(QPointF(left + width * j / boundsSamples, top + height * i / boundsSamples));
            if (!isFinitePoint(sample))
                return projection.extent();
            west = std::min(west, sample.x());
            east = std::max(east, sample.x());
            south = std::min(south, sample.y());
            north = std::max(north, sample.y());
        }
    }
    if (projection.wrapsLongitude() && east - west > 180)
        return projection.extent();
    const double mx = std::max((east - west) / 64, 0.00000001);
    const double my = std::max((north - south) / 64, 0.00000001);
    return QRectF(QPointF(west - mx, south - my), QPointF(east + mx, north + my));
}

// Box of the non-empty parts, edge by edge: QRectF::united passes over the
// zero-sized box of a single point.
QRectF partsBounds(const SourceGeometry &geometry)
{
    bool any = false;
    double left = 0, right = 0, top = 0, bottom = 0;
    for (const QList<QPointF> &part : geometry.parts) {
        for (const QPointF &p : part) {
            if (!any) {
                left = right = p.x();
                top = bottom = p.y();
                any = true;
                continue;
            }
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
    }
    return any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

class RegionQuery
{
public:
    RegionQuery(const DisplayProjection &projection, const RegionFrame &frame, const QList<QPointF> &pixelRing,
        const std::shared_ptr<SourceTaskControl> &control, RegionSelectionResult &result,
        const RegionNodeSink &takeNode)
        : m_frame(frame)
        , m_ring(pixelRing)
        , m_control(control)
        , m_result(result)
        , m_takeNode(takeNode)
        , m_extent(projection.extent())
        , m_webMercator(projection.isWebMercator())
    {
    }

    // False stops the query (a cancel); true goes on, whether the feature
    // met the region or not.
    bool test(SpatialNode &node, SourceGeometry &geometry, bool keepNode)
    {
        if (m_control && m_control->canceled.load()) {
            m_result.error = QStringLiteral("canceled");
            return false;
        }
        ++m_result.candidates;
        if (!meets(geometry, node.geometryType))
            return true;

        const qint64 attributeBytes = cborSize(node.attributes);
        m_result.bytes
            += (node.name.size() + 2 * attributeBytes + node.id.size()) * 2 + 1024 + 32 * geometry.pointCount();
        m_result.ids.append(node.id);
        if (keepNode) {
            auto whole = std::make_shared<const SourceGeometry>(std::move(geometry));
            // The edited part is the whole geometry's first part, held in the
            // same block: one allocation a feature instead of two.
            node.geometry = whole->parts.isEmpty()
                ? std::make_shared<const QList<QPointF>>()
                : std::shared_ptr<const QList<QPointF>>(whole, &whole->parts.first());
            node.sourcePart = 0;
            node.sourceGeometry = std::move(whole);
            if (m_takeNode)
                m_takeNode(std::move(node));
            else
                m_result.nodes.append(std::move(node));
        }
        return true;
    }

private:
    bool meets(const SourceGeometry &geometry, int type) const
    {
        for (const double shift : m_frame.copyShifts()) {
            if (meetsCopy(geometry, type, shift))
                return true;
        }
        return false;
    }

    bool meetsCopy(const SourceGeometry &geometry, int type, double shift) const
    {
        const auto map = [this, shift](const QPointF &lonLat) { return m_frame.map(lonLat) + QPointF(shift, 0.0); };
        // Each point of a point or text feature is a part of its own: tested
        // one by one, without building the parts.
        if (type == GeometryPoint || type == GeometryText) {
            for (const QList<QPointF> &part : geometry.parts) {
                for (const QPointF &point : part) {
                    const QPointF pixel = map(point);
                    if (isFinitePoint(pixel) && m_ring.contains(pixel))
                        return true;
                }
            }
            return false;
        }
        QList<QList<QPointF>> parts;
        const bool closed = type == GeometryPolygon;
        for (const QList<QPointF> &part : geometry.parts)
            parts.append(projectDisplayPath(part, closed, m_extent, m_webMercator, map));
        return m_ring.intersects(parts, type);
    }

    const RegionFrame &m_frame;
    RingIntersector m_ring;
    const std::shared_ptr<SourceTaskControl> &m_control;
    RegionSelectionResult &m_result;
    const RegionNodeSink &m_takeNode;
    QRectF m_extent;
    bool m_webMercator;
};

} // namespace

bool parseRegionSelection(const QVariantMap &arguments, RegionSelection &selection, QString &error)
{
    const auto refuse = [&error] {
        error = invalidRegion;
        return false;
    };
    if (arguments.contains(QStringLiteral("pixelsPerWorld"))
        && !isNumericVariant(arguments.value(QStringLiteral("pixelsPerWorld"))))
        return refuse();
    const QVariantList ring = arguments.value(QStringLiteral("ring")).toList();
    if (ring.size() < 3 || ring.size() > 4096)
        return refuse();
    const double pixelsPerWorld = arguments.value(QStringLiteral("pixelsPerWorld"), 1048576.0).toDouble();
    if (!std::isfinite(pixelsPerWorld) || pixelsPerWorld < 1 || pixelsPerWorld > maxPixelsPerWorld)
        return refuse();
    QList<QPointF> points;
    if (!parseCoordinateList(ring, GeometryPolygon, points))
        return refuse();
    for (const QVariant &entry : ring) {
        // The list reader takes numeric texts; a drawn ring has numbers only.
        const QVariantList pair = entry.toList();
        if (!isNumericVariant(pair.at(0)) || !isNumericVariant(pair.at(1)))
            return refuse();
    }
    for (const QPointF &point : std::as_const(points)) {
        if (std::abs(point.x()) > 180 || std::abs(point.y()) > 90)
            return refuse();
    }

    RegionSelection parsed;
    parsed.ring = points;
    parsed.crs = arguments.value(QStringLiteral("crs"), QStringLiteral("EPSG:3857")).toString();
    parsed.allowApproximate = arguments.value(QStringLiteral("allowApproximate"), false).toBool();
    parsed.pixelsPerWorld = pixelsPerWorld;

    DisplayProjection projection;
    if (!projection.setCrs(parsed.crs, parsed.allowApproximate, &error))
        return false;
    RegionFrame frame(projection, points.first(), pixelsPerWorld);
    QList<QPointF> pixels;
    if (!frame.mapRing(points, pixels))
        return refuse();
    parsed.bounds = regionBounds(projection, frame, pixels);
    selection = std::move(parsed);
    error.clear();
    return true;
}

RegionSelectionResult queryRegionSelection(const RegionSelection &selection, const QList<SpatialNode> &candidates,
    const QList<SpatialNode> &sourceLayers, const std::shared_ptr<SourceTaskControl> &control,
    const RegionNodeSink &takeNode)
{
    QElapsedTimer timer;
    timer.start();
    RegionSelectionResult result;
    const auto finish = [&result, &control, &timer] {
        if (control && control->canceled.load())
            result.error = QStringLiteral("canceled");
        if (!result.error.isEmpty()) {
            result.ids.clear();
            result.nodes.clear();
        }
        result.queryMs = double(timer.nsecsElapsed()) / 1000000.0;
        return result;
    };

    DisplayProjection projection;
    if (!projection.setCrs(selection.crs, selection.allowApproximate, &result.error))
        return finish();
    if (selection.ring.isEmpty())
        return finish();
    RegionFrame frame(projection, selection.ring.first(), selection.pixelsPerWorld);
    QList<QPointF> pixelRing;
    if (!frame.mapRing(selection.ring, pixelRing)) {
        result.error = invalidRegion;
        return finish();
    }
    RegionQuery query(projection, frame, pixelRing, control, result, takeNode);

    for (const SpatialNode &candidate : candidates) {
        SpatialNode node = candidate;
        SourceGeometry geometry = nodeGeometry(node, false);
        if (!query.test(node, geometry, false))
            return finish();
    }

    const QRectF world
        = QRectF(lonLatToWorld(selection.bounds.topLeft()), lonLatToWorld(selection.bounds.bottomRight())).normalized();
    for (const SpatialNode &layer : sourceLayers) {
        if (!result.error.isEmpty() || (control && control->canceled.load()))
            break;
        if (!layer.visible || !layer.source)
            continue;
        const SourceEdits edits = layer.edits ? *layer.edits : SourceEdits();
        const QString prefix = layer.id + QStringLiteral("/source/");
        // "<layer>/source/<row>" in one allocation a feature.
        const auto rowId = [&prefix](qint64 row) {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
            QString id;
            id.reserve(prefix.size() + (end - digits));
            id.append(prefix).append(QLatin1StringView(digits, end - digits));
            return id;
        };
        QString error;
        visitSourceFeatures(
            *layer.source, edits, world, control,
            [&](SpatialNode node, SourceGeometry geometry) {
                for (QList<QPointF> &part : geometry.parts) {
                    for (QPointF &point : part)
                        point = worldToLonLat(point);
                }
                if (node.sourceRow > 0) {
                    node.id = rowId(node.sourceRow);
                    node.creationId = layer.sourceFirstId + node.sourceRow - 1;
                }
                node.parentId = layer.id;
                node.bounds = partsBounds(geometry);
                return query.test(node, geometry, true);
            },
            error);
        if (result.error.isEmpty())
            result.error = error;
    }
    return finish();
}

} // namespace tessary::spatial
