#include "spatial/project/projectblobs.h"

#include "common/datastreamversion.h"
#include "spatial/core/spatialnode.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/project/projectrecordscanner_p.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"

#include <QDataStream>
#include <QIODevice>
#include <QLineF>
#include <QtEndian>
#include <cstring>
#include <stdexcept>

namespace tessary::spatial {

namespace {

const QByteArray kConstructionMagic = QByteArrayLiteral("TSCG1");
const QByteArray kStyleMagic = QByteArrayLiteral("TSFS1");
constexpr double kConstructionTolerance = 1e-9;

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

QVariantMap decodeRecordMap(const QByteArray &bytes)
{
    return decodeProjectRecord(bytes).toMap();
}

class GeometryReader
{
public:
    explicit GeometryReader(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(bytes.size())
    {
    }

    // A count, bounded by the bytes left: every item needs `itemBytes`.
    bool count(qint64 itemBytes, qint64 &value)
    {
        if (m_size - m_pos < 4)
            return false;
        const quint32 small = qFromBigEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        if (small == 0xFFFFFFFFu)
            return false;
        if (small == 0xFFFFFFFEu) {
            if (m_size - m_pos < 8)
                return false;
            value = qFromBigEndian<qint64>(m_data + m_pos);
            m_pos += 8;
        } else {
            value = small;
        }
        return value >= 0 && value <= (m_size - m_pos) / itemBytes;
    }

    double real()
    {
        const quint64 bits = qFromBigEndian<quint64>(m_data + m_pos);
        m_pos += 8;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    qint32 int32()
    {
        const qint32 value = qFromBigEndian<qint32>(m_data + m_pos);
        m_pos += 4;
        return value;
    }

private:
    const uchar *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

void appendCount(QByteArray &out, qint64 count)
{
    uchar buffer[12];
    if (count < 0xFFFFFFFE) {
        qToBigEndian<quint32>(quint32(count), buffer);
        out.append(reinterpret_cast<const char *>(buffer), 4);
    } else {
        qToBigEndian<quint32>(0xFFFFFFFEu, buffer);
        qToBigEndian<qint64>(count, buffer + 4);
        out.append(reinterpret_cast<const char *>(buffer), 12);
    }
}

void appendReal(uchar *buffer, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    qToBigEndian<quint64>(bits, buffer);
}

} // namespace

QByteArray encodeProjectRecord(const QVariant &value)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        prepareDataStream(stream);
        stream << value;
        if (stream.status() != QDataStream::Ok)
            fail("project_encode_failed");
    }
    if (bytes.size() > kProjectRecordLimit)
        fail("project_record_limit");
    // A value that opening would refuse must not reach the file.
    if (scanProjectRecord(bytes.constData(), bytes.size()) != bytes.size())
        fail("project_encode_failed");
    return bytes;
}

QVariant decodeProjectRecord(const QByteArray &bytes)
{
    if (bytes.size() > kProjectRecordLimit)
        fail("project_record_limit");
    if (scanProjectRecord(bytes.constData(), bytes.size()) != bytes.size())
        fail("invalid_project_record");
    QDataStream stream(bytes);
    prepareDataStream(stream);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        fail("invalid_project_record");
    return value;
}

QByteArray encodeGeometryBlob(const SourceGeometry &geometry)
{
    qint64 bytes = 8 + 4 * geometry.polygonStarts.size();
    for (const QList<QPointF> &part : geometry.parts)
        bytes += 4 + 16 * part.size();
    QByteArray out;
    out.reserve(bytes);
    appendCount(out, geometry.parts.size());
    for (const QList<QPointF> &part : geometry.parts) {
        appendCount(out, part.size());
        for (const QPointF &point : part) {
            uchar buffer[16];
            appendReal(buffer, point.x());
            appendReal(buffer + 8, point.y());
            out.append(reinterpret_cast<const char *>(buffer), 16);
        }
    }
    appendCount(out, geometry.polygonStarts.size());
    for (int start : geometry.polygonStarts) {
        uchar buffer[4];
        qToBigEndian<qint32>(start, buffer);
        out.append(reinterpret_cast<const char *>(buffer), 4);
    }
    return out;
}

bool decodeGeometryBlob(const QByteArray &bytes, SourceGeometry &geometry)
{
    if (bytes.size() > kGeometryBlobLimit)
        return false;
    GeometryReader reader(bytes);
    SourceGeometry read;
    qint64 parts = 0;
    if (!reader.count(4, parts))
        return false;
    read.parts.reserve(parts);
    for (qint64 i = 0; i < parts; ++i) {
        qint64 points = 0;
        if (!reader.count(16, points))
            return false;
        QList<QPointF> part;
        part.reserve(points);
        for (qint64 p = 0; p < points; ++p) {
            const double x = reader.real();
            const double y = reader.real();
            part.append(QPointF(x, y));
        }
        read.parts.append(std::move(part));
    }
    qint64 starts = 0;
    if (!reader.count(4, starts))
        return false;
    read.polygonStarts.reserve(starts);
    for (qint64 i = 0; i < starts; ++i)
        read.polygonStarts.append(reader.int32());
    geometry = std::move(read);
    return true;
}

QByteArray encodeObjectGeometry(const SpatialNode &feature)
{
    const QByteArray bytes = encodeGeometryBlob(nodeGeometry(feature, false));
    if (bytes.size() > kGeometryBlobLimit)
        fail("invalid_project_geometry");
    if (feature.construction.isEmpty())
        return bytes;
    if (feature.geometryType != 3)
        fail("invalid_project_construction");
    return kConstructionMagic
        + encodeProjectRecord(QVariantMap {
            { QStringLiteral("geometry"), bytes }, { QStringLiteral("construction"), feature.construction } });
}

QByteArray encodeObjectStyle(const SpatialNode &feature)
{
    if (feature.labels.isEmpty())
        return encodeProjectRecord(feature.style);
    return kStyleMagic
        + encodeProjectRecord(
            QVariantMap { { QStringLiteral("symbol"), feature.style }, { QStringLiteral("labels"), feature.labels } });
}

ObjectGeometry readObjectGeometry(const QByteArray &bytes, int geometryType)
{
    ObjectGeometry result;
    QByteArray geometryBytes = bytes;
    QList<QPointF> built;
    bool constructed = false;
    if (bytes.startsWith(kConstructionMagic)) {
        const QVariantMap record = decodeRecordMap(bytes.mid(kConstructionMagic.size()));
        geometryBytes = record.value(QStringLiteral("geometry")).toByteArray();
        const QVariantMap construction = record.value(QStringLiteral("construction")).toMap();
        if (geometryType != 3)
            fail("invalid_project_construction");
        QList<QPointF> controls;
        if (!parseCoordinateList(construction.value(QStringLiteral("controls")).toList(), 3, controls))
            fail("invalid_project_construction");
        QVariantMap options = construction;
        options.remove(QStringLiteral("tool"));
        options.remove(QStringLiteral("controls"));
        QVariantMap normalised;
        QString error;
        switch (ProjectServices::constructLine(
            construction.value(QStringLiteral("tool")).toString(), controls, options, built, normalised, error, 0.1)) {
        case ProjectServices::LineBuilt:
            constructed = true;
            result.construction = normalised;
            break;
        case ProjectServices::LineRefused:
            fail("invalid_project_construction");
        case ProjectServices::NoLineBuilder:
            // Without the line builder the stored points stand as they are.
            result.construction = construction;
            break;
        }
    }
    if (!decodeGeometryBlob(geometryBytes, result.geometry))
        fail("invalid_project_geometry");
    if (constructed && !built.isEmpty()) {
        if (result.geometry.parts.size() != 1 || result.geometry.parts.first().size() != built.size())
            fail("inconsistent_project_construction");
        const QList<QPointF> &stored = result.geometry.parts.first();
        for (qsizetype i = 0; i < built.size(); ++i)
            if (!(QLineF(stored.at(i), built.at(i)).length() <= kConstructionTolerance))
                fail("inconsistent_project_construction");
        result.geometry.parts.first() = built;
        result.rebuilt = true;
        result.bounds = pointBounds(built);
    }
    return result;
}

void readObjectStyle(const QByteArray &bytes, QVariantMap &style, QVariantMap &labels)
{
    if (bytes.startsWith(kStyleMagic)) {
        const QVariantMap record = decodeRecordMap(bytes.mid(kStyleMagic.size()));
        style = record.value(QStringLiteral("symbol")).toMap();
        labels = record.value(QStringLiteral("labels")).toMap();
        return;
    }
    style = decodeRecordMap(bytes);
    labels.clear();
}

} // namespace tessary::spatial
