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
