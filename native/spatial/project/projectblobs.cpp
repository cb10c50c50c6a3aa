/*
 * Packs a feature's geometry, style and attributes into the blobs a project file stores, and
 * unpacks them again. Records are variants in Qt's stream format, handled by a direct reader and
 * writer where these accept the value and by QDataStream otherwise, with a size limit and a
 * structural scan in both directions. Geometry and style have a plain form and a marked one, in
 * which a record also carries the construction or the labels. The size functions work out blob
 * lengths mostly by arithmetic, so they must change together with the encoders.
 */
#include "spatial/project/projectblobs.h"

#include "common/datastreamversion.h"
#include "common/streamedvariant.h"
#include "spatial/core/spatialnode.h"
#include "spatial/geometry/coordinatelist.h"
#include "spatial/project/projectrecordscanner_p.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"

#include <QDataStream>
#include <QIODevice>
#include <QLineF>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// A mark at the start of a blob tells the reader that a record follows in place of the plain form.
// Files already hold these bytes, so changing them would make stored blobs unreadable.
const QByteArray kConstructionMagic = QByteArrayLiteral("TSCG1");
const QByteArray kStyleMagic = QByteArrayLiteral("TSFS1");
// Largest distance allowed between a stored point and its rebuilt counterpart, in the unit of the
// coordinates.
constexpr double kConstructionTolerance = 1e-9;

[[noreturn]] void fail(const char *code)
{
    throw std::runtime_error(code);
}

// Damaged bytes throw, but a sound record of another type than a map mostly reads as an empty map.
QVariantMap decodeRecordMap(const QByteArray &bytes)
{
    return decodeProjectRecord(bytes).toMap();
}

} // namespace

QByteArray encodeProjectRecord(const QVariant &value)
{
    QByteArray bytes;
    if (!appendStreamedVariant(bytes, value)) {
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

namespace {

// Bytes of a string in the stream: its length, then two bytes a character
// (the null string is the length 0xFFFFFFFF alone).
qint64 streamTextSize(const QString &text)
{
    return 4 + (text.isNull() ? 0 : 2 * qint64(text.size()));
}

// Bytes of a variant in the stream: its type id and null mark, then the
// value; -1 for a type whose bytes are left to the stream itself.
qint64 plainVariantSize(const QVariant &value)
{
    constexpr qint64 header = 5;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return header;
    case QMetaType::Bool:
        return header + 1;
    case QMetaType::Int:
    case QMetaType::UInt:
        return header + 4;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return header + 8;
    case QMetaType::QString:
        // The text "abc" takes 5 + 4 + 6 = 15 bytes.
        return header + streamTextSize(*static_cast<const QString *>(value.constData()));
    case QMetaType::QByteArray: {
        const auto *bytes = static_cast<const QByteArray *>(value.constData());
        return header + 4 + (bytes->isNull() ? 0 : bytes->size());
    }
    // The strings of this list are written bare, without a variant header each: one "a" makes 9 +
    // 6 = 15 bytes, while the same text in a variant list makes 9 + 11 = 20.
    case QMetaType::QStringList: {
        qint64 size = header + 4;
        for (const QString &text : *static_cast<const QStringList *>(value.constData()))
            size += streamTextSize(text);
        return size;
    }
    case QMetaType::QVariantList: {
        qint64 size = header + 4;
        // Going through projectRecordSize lets an item of an unusual type be streamed by itself
        // while the rest of the list is still counted.
        for (const QVariant &item : *static_cast<const QVariantList *>(value.constData()))
            size += projectRecordSize(item);
        return size;
    }
    // Keys are bare strings and values are full variants, so {"a": true} takes 9 + 6 + 6 = 21
    // bytes.
    case QMetaType::QVariantMap: {
        const auto *map = static_cast<const QVariantMap *>(value.constData());
        qint64 size = header + 4;
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            size += streamTextSize(it.key()) + projectRecordSize(it.value());
        return size;
    }
    default:
        return -1;
    }
}

} // namespace

// No limit is applied here; storedFeatureBytes does that for each record it counts.
qint64 projectRecordSize(const QVariant &value)
{
    if (const qint64 size = plainVariantSize(value); size >= 0)
        return size;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The same stream settings as in encodeProjectRecord are needed, since the stream version can
    // change how a value is laid out.
    prepareDataStream(stream);
    stream << value;
    return bytes.size();
}

// Adds up the blobs whose lengths writeLayerObjects counts as resident bytes: geometry,
// attributes, style and the values of business records. Ids and names are left out in both places.
qint64 storedFeatureBytes(const SpatialNode &feature)
{
    // Throws the code encodeProjectRecord uses for an oversized record, so measuring a feature
    // fails where encoding it would.
    const auto record = [](const QVariant &value) {
        const qint64 size = projectRecordSize(value);
        if (size > kProjectRecordLimit)
            fail("project_record_limit");
        return size;
    };
    qint64 geometry = 0;
    if (feature.construction.isEmpty()) {
        // The plain geometry blob of nodeGeometry(feature): counts and 16
        // bytes a point, counted without assembling the parts.
        const QList<QList<QPointF>> noParts;
        const QList<QList<QPointF>> &parts = feature.sourceGeometry ? feature.sourceGeometry->parts : noParts;
        qint64 starts = feature.sourceGeometry ? feature.sourceGeometry->polygonStarts.size() : 0;
        // Index of the part that the feature's own points take the place of, or -1 when it has
        // none. The source part is clamped into range: with three parts, 7 becomes 2 and -1
        // becomes 0.
        const qsizetype replaced = feature.geometry
            ? (parts.isEmpty() ? 0 : std::clamp<qsizetype>(feature.sourcePart, 0, parts.size() - 1))
            : -1;
        // Own points without source parts still make one part. Its index equals the replaced one,
        // so the empty list is not read in the loop.
        const qsizetype partCount = std::max<qsizetype>(parts.size(), feature.geometry ? 1 : 0);
        for (qsizetype i = 0; i < partCount; ++i)
            geometry += 4 + 16 * qint64(i == replaced ? feature.geometry->size() : parts.at(i).size());
        if (feature.geometryType == 5 && starts == 0)
            starts = 1;
        // One part of 5 points and one start come to 4 + 80 for the part and 8 + 4 for the rest,
        // 96 bytes in all.
        geometry += 8 + 4 * starts;
        if (geometry > kGeometryBlobLimit)
            fail("invalid_project_geometry");
    } else {
        // A construction is stored inside a record together with the points, so this form is
        // measured by really encoding it.
        geometry = encodeObjectGeometry(feature).size();
    }
    // Mirrors the two forms of encodeObjectStyle; the mark lies outside the record and does not
    // count towards its limit.
    qint64 style = 0;
    if (feature.labels.isEmpty())
        style = record(feature.style);
    else
        style = kStyleMagic.size()
            + record(QVariantMap {
                { QStringLiteral("symbol"), feature.style }, { QStringLiteral("labels"), feature.labels } });
    qint64 business = 0;
    for (const QVariantList &records : feature.businessRecords)
        for (const QVariant &entry : records)
            business += record(entry.toMap().value(QStringLiteral("values")));
    return geometry + record(feature.attributes) + style + business;
}

// The limit and the scan come before any decoding, and the scan must account for every byte, so a
// record with something appended is refused.
QVariant decodeProjectRecord(const QByteArray &bytes)
{
    if (bytes.size() > kProjectRecordLimit)
        fail("project_record_limit");
    if (scanProjectRecord(bytes.constData(), bytes.size()) != bytes.size())
        fail("invalid_project_record");
    QVariant value;
    if (readStreamedVariant(bytes, value))
        return value;
    QDataStream stream(bytes);
    prepareDataStream(stream);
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
    // Only geometry type 3 may carry a construction, and readObjectGeometry refuses it on other
    // types as well.
    if (feature.geometryType != 3)
        fail("invalid_project_construction");
    // The points are stored beside the construction so that the feature can be read without a line
    // builder, and so that a rebuilt line can be checked against them.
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

// Unwraps a marked blob, rebuilds the line from its construction, then decodes the stored points
// and requires both to agree. A plain blob goes straight to the decoding.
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
        // The tool and the control points are passed as arguments of their own; what remains are
        // the options.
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
        // The negated test also refuses a NaN distance, which a plain "greater than" would let
        // through.
        for (qsizetype i = 0; i < built.size(); ++i)
            if (!(QLineF(stored.at(i), built.at(i)).length() <= kConstructionTolerance))
                fail("inconsistent_project_construction");
        // The rebuilt points replace stored ones that may differ within the tolerance. Bounds are
        // set only on this path, together with the rebuilt flag.
        result.geometry.parts.first() = built;
        result.rebuilt = true;
        result.bounds = pointBounds(built);
    }
    return result;
}

// Both outputs are overwritten in either form; clearing the labels keeps a caller's earlier ones
// from surviving a plain style.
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
