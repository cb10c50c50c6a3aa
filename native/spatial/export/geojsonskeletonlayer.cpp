#include "spatial/export/geojsonskeletonlayer.h"

#include "common/regularfileopen.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace tessary::spatial {

namespace {

// A cursor over the text of a "coordinates" array.
class CoordinatesText
{
public:
    explicit CoordinatesText(std::string_view text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    bool atEnd()
    {
        blank();
        return m_at == m_end;
    }

    bool take(char mark)
    {
        blank();
        if (m_at == m_end || *m_at != mark)
            return false;
        ++m_at;
        return true;
    }

    // `[` item (`,` item)* `]`, each item read by `item`.
    template <typename Item> bool list(Item item)
    {
        if (!take('['))
            return false;
        do {
            if (!item())
                return false;
        } while (take(','));
        return take(']');
    }

    bool position(OGRRawPoint &point) { return take('[') && number(point.x) && take(',') && number(point.y) && take(']'); }

    // The positions of a line or a ring, appended to `points`.
    bool positions(std::vector<OGRRawPoint> &points)
    {
        points.clear();
        return list([&] {
            OGRRawPoint point;
            if (!position(point))
                return false;
            points.push_back(point);
            return true;
        });
    }

private:
    void blank()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // A JSON number as GDAL reads it: digits alone as a 64-bit integer
    // turned into a double, anything with a fraction or an exponent as the
    // correctly rounded double (what strtod gives: infinity past the largest
    // double, zero below the smallest).
    bool number(double &value)
    {
        blank();
        const char *start = m_at;
        bool real = false;
        while (m_at != m_end
            && ((*m_at >= '0' && *m_at <= '9') || *m_at == '-' || *m_at == '+' || *m_at == '.' || *m_at == 'e'
                || *m_at == 'E')) {
            real = real || *m_at == '.' || *m_at == 'e' || *m_at == 'E';
            ++m_at;
        }
        if (start == m_at)
            return false;
        if (!real) {
            long long whole = 0;
            const auto [end, error] = std::from_chars(start, m_at, whole);
            value = double(whole);
            return error == std::errc() && end == m_at;
        }
        const auto [end, error] = std::from_chars(start, m_at, value);
        if (error == std::errc::result_out_of_range && end == m_at) {
            value = outOfRange(start, m_at);
            return true;
        }
        return error == std::errc() && end == m_at;
    }

    // Beyond a double's range one way or the other: a long double (wider
    // here) tells which, else the exponent's sign does.
    static double outOfRange(const char *start, const char *end)
    {
        const bool negative = *start == '-';
        bool large = false;
        long double wide = 0;
        const auto [stop, error] = std::from_chars(start, end, wide);
        if (error == std::errc() && stop == end) {
            large = std::fabs(wide) > 1;
        } else {
            const char *exponent = start;
            while (exponent != end && *exponent != 'e' && *exponent != 'E')
                ++exponent;
            large = exponent == end || exponent + 1 == end || exponent[1] != '-';
        }
        const double magnitude = large ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }

    const char *m_at;
    const char *m_end;
};

template <typename Curve> std::unique_ptr<Curve> curve(CoordinatesText &text, std::vector<OGRRawPoint> &points)
{
    if (!text.positions(points))
        return nullptr;
    auto made = std::make_unique<Curve>();
    made->setPoints(int(points.size()), points.data());
    return made;
}

std::unique_ptr<OGRPolygon> polygon(CoordinatesText &text, std::vector<OGRRawPoint> &points)
{
    auto made = std::make_unique<OGRPolygon>();
    const bool read = text.list([&] {
        std::unique_ptr<OGRLinearRing> ring = curve<OGRLinearRing>(text, points);
        // GDAL warns of a ring left open, and refuses it where it was told
        // to (a failure, as in its own reading).
        if (!ring || made->addRingDirectly(ring.get()) != OGRERR_NONE)
            return false;
        ring.release();
        return true;
    });
    return read ? std::move(made) : nullptr;
}

// The first number of a stand-in geometry, which names its feature.
double standInNumber(const OGRGeometry &geometry)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint:
        return geometry.toPoint()->getX();
    case wkbLineString:
        return geometry.toLineString()->getNumPoints() > 0 ? geometry.toLineString()->getX(0) : none;
    case wkbPolygon: {
        const OGRLinearRing *ring = geometry.toPolygon()->getExteriorRing();
        return ring && ring->getNumPoints() > 0 ? ring->getX(0) : none;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon: {
        const OGRGeometryCollection *parts = geometry.toGeometryCollection();
        return parts->getNumGeometries() > 0 ? standInNumber(*parts->getGeometryRef(0)) : none;
    }
    default:
        return none;
    }
}

} // namespace

OGRGeometry *geoJsonCoordinatesGeometry(OGRwkbGeometryType type, std::string_view text)
{
    CoordinatesText cursor(text);
    std::vector<OGRRawPoint> points;
    std::unique_ptr<OGRGeometry> made;
    bool read = false;
    switch (type) {
    case wkbPoint: {
        OGRRawPoint point;
        read = cursor.position(point);
        made = std::make_unique<OGRPoint>(point.x, point.y);
        break;
    }
    case wkbLineString:
        made = curve<OGRLineString>(cursor, points);
        read = bool(made);
        break;
    case wkbPolygon:
        made = polygon(cursor, points);
        read = bool(made);
        break;
    case wkbMultiPoint: {
        auto parts = std::make_unique<OGRMultiPoint>();
        read = cursor.list([&] {
            OGRRawPoint point;
            return cursor.position(point) && parts->addGeometryDirectly(new OGRPoint(point.x, point.y)) == OGRERR_NONE;
        });
        made = std::move(parts);
        break;
    }
    case wkbMultiLineString: {
        auto parts = std::make_unique<OGRMultiLineString>();
        read = cursor.list([&] {
            std::unique_ptr<OGRLineString> line = curve<OGRLineString>(cursor, points);
            return line && parts->addGeometryDirectly(line.release()) == OGRERR_NONE;
        });
        made = std::move(parts);
        break;
    }
    case wkbMultiPolygon: {
        auto parts = std::make_unique<OGRMultiPolygon>();
        read = cursor.list([&] {
            std::unique_ptr<OGRPolygon> part = polygon(cursor, points);
            return part && parts->addGeometryDirectly(part.release()) == OGRERR_NONE;
        });
        made = std::move(parts);
        break;
    }
    default:
        break;
    }
    return read && cursor.atEnd() ? made.release() : nullptr;
}

GeoJsonSkeletonLayer::GeoJsonSkeletonLayer(
    OGRLayer *skeleton, const QString &source, std::vector<GeoJsonCoordinates> coordinates)
    : m_skeleton(skeleton)
    , m_coordinates(std::move(coordinates))
{
    if (openRegularFile(m_file, source) != RegularOpen::Opened)
        m_file.close();
}

void GeoJsonSkeletonLayer::ResetReading()
{
    m_skeleton->ResetReading();
    m_place = 0;
    m_next = 0;
}

OGRFeature *GeoJsonSkeletonLayer::GetNextFeature()
{
    for (;;) {
        std::unique_ptr<OGRFeature> feature(m_skeleton->GetNextFeature());
        if (!feature)
            return nullptr;
        if (!restoreGeometry(*feature, m_place++)) {
            CPLError(CE_Failure, CPLE_FileIO, "坐标读取失败，源文件可能在读取期间发生了变化");
            return nullptr;
        }
        // A filter set on this layer applies to the real geometries, not to
        // the skeleton's stand-ins.
        if ((!m_poFilterGeom || FilterGeometry(feature->GetGeomFieldRef(m_iGeomFieldFilter)))
            && (!m_poAttrQuery || m_poAttrQuery->Evaluate(feature.get())))
            return feature.release();
    }
}

bool GeoJsonSkeletonLayer::restoreGeometry(OGRFeature &feature, qint64 place)
{
    if (m_next == m_coordinates.size() || m_coordinates[m_next].feature != place)
        return true;
    const GeoJsonCoordinates &at = m_coordinates[m_next++];
    const OGRGeometry *standIn = feature.GetGeometryRef();
    if (!standIn || standInNumber(*standIn) != double(place) || !m_file.isOpen())
        return false;
    m_text.resize(at.size);
    if (!m_file.seek(at.offset) || m_file.read(m_text.data(), at.size) != at.size)
        return false;
    OGRGeometry *geometry = geoJsonCoordinatesGeometry(
        wkbFlatten(standIn->getGeometryType()), std::string_view(m_text.constData(), std::size_t(m_text.size())));
    if (!geometry)
        return false;
    geometry->assignSpatialReference(standIn->getSpatialReference());
    feature.SetGeometryDirectly(geometry);
    return true;
}

GIntBig GeoJsonSkeletonLayer::GetFeatureCount(int force)
{
    // Under a filter only the features read tell.
    if (m_poFilterGeom || m_poAttrQuery)
        return OGRLayer::GetFeatureCount(force);
    return m_skeleton->GetFeatureCount(force);
}

OGRErr GeoJsonSkeletonLayer::GetExtent(OGREnvelope *extent, int force)
{
    return GetExtent(0, extent, force);
}

OGRErr GeoJsonSkeletonLayer::GetExtent(int geometryField, OGREnvelope *extent, int force)
{
    // The skeleton's extent is that of its stand-ins. (The base class's
    // GetExtent of field 0 calls the other overload back.)
    if (!force)
        return OGRERR_FAILURE;
    return GetExtentInternal(geometryField, extent, force);
}

int GeoJsonSkeletonLayer::TestCapability(const char *capability)
{
    // What holds for the skeleton's features holds for these; reading at
    // random or knowing the extent does not.
    for (const char *kept : { OLCFastFeatureCount, OLCStringsAsUTF8, OLCCurveGeometries, OLCMeasuredGeometries,
             OLCZGeometries }) {
        if (EQUAL(capability, kept))
            return m_skeleton->TestCapability(capability);
    }
    return FALSE;
}

} // namespace tessary::spatial
