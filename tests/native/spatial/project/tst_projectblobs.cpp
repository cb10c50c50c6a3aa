/*
 * Checks the byte formats of a project's stored columns against Qt's own stream, hand-written hex
 * and each other. Geometry blobs come first: written whole, into a kept buffer or part by part,
 * then read back by the full decoder and by the point walk. Records follow, with their size and
 * nesting limits, and then the object columns that join geometry with construction and style with
 * labels. Damaged input has two outcomes: the geometry decoders return false, while the record and
 * object functions throw an error code that errorOf turns into text. The last test also sets the
 * shared line builder in ProjectServices and clears it at its end.
 */
#include "common/datastreamversion.h"
#include "spatial/core/geometryblob.h"
#include "spatial/core/spatialnode.h"
#include "spatial/project/projectblobs.h"
#include "spatial/project/projectschema.h"
#include "spatial/project/projectservices.h"

#include <QDataStream>
#include <QDate>
#include <QIODevice>
#include <QTest>
#include <QTimeZone>
#include <QtEndian>
#include <cstring>
#include <stdexcept>

// Lets QVariant carry a SourceGeometry, which the data columns and QFETCH below need. It has to
// stand at global scope, before the first use as a test column.
Q_DECLARE_METATYPE(tessary::spatial::SourceGeometry)

using namespace tessary::spatial;

namespace {

// Returns the text of a thrown std::exception, or an empty string when the call succeeds. A test
// that expects an error code therefore also fails when nothing is thrown.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The reference encoding for records: Qt's own variant stream, with the settings of
// prepareDataStream. Its bytes are a four-byte type id, a null flag of one byte and then the
// value.
QByteArray streamed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    tessary::prepareDataStream(stream);
    stream << value;
    return bytes;
}

// A feature with no construction, style or attributes. Its two vertices equal the controls (1, 2)
// and (3, 4) that later tests put in the construction, and its type 3 is the one those tests
// encode a construction with.
SpatialNode lineFeature()
{
    SpatialNode feature;
    feature.id = QStringLiteral("f");
    feature.kind = SpatialNode::Feature;
    feature.geometryType = 3;
    feature.geometry = std::make_shared<const QList<QPointF>>(QList<QPointF> { QPointF(1, 2), QPointF(3, 4) });
    return feature;
}

} // namespace

// Each private slot is one test. A slot whose name ends in _data fills the rows for the slot of
// the same name without that ending, which then runs once per row.
class TestProjectBlobs : public QObject
{
    Q_OBJECT
private slots:
    void storagePrefix()
    {
        // SHA-256("layer-2") begins with these 32 digits.
        const QString prefix = layerStoragePrefix(QStringLiteral("layer-2"));
        QVERIFY(isLayerStoragePrefix(prefix));
        // 34 characters are the 32 digits and two more in front of them.
        QCOMPARE(prefix.size(), 34);
        QCOMPARE(prefix, layerStoragePrefix(QStringLiteral("layer-2")));
        QVERIFY(prefix != layerStoragePrefix(QStringLiteral("layer-3")));
        // The text starts like a prefix but goes on with a quote, spaces and SQL, so the check has
        // to judge the whole string and not just its beginning.
        QVERIFY(!isLayerStoragePrefix(QStringLiteral("l_0123\"; DROP TABLE x; --")));
    }

    void geometryExample()
    {
        SourceGeometry geometry;
        geometry.parts = { { QPointF(1.5, -2.0) } };
        // Read in order: one part, one point, 1.5 and -2.0 as big-endian doubles, and no polygon
        // starts. That is 4 + 4 + 16 + 4 = 28 bytes.
        const QByteArray expected = QByteArray::fromHex("00000001000000013FF8000000000000C00000000000000000000000");
        QCOMPARE(encodeGeometryBlob(geometry), expected);
        // The same bytes as Qt's own stream writes them.
        QByteArray qt;
        QDataStream stream(&qt, QIODevice::WriteOnly);
        tessary::prepareDataStream(stream);
        stream << geometry.parts << geometry.polygonStarts;
        QCOMPARE(qt, expected);

        SourceGeometry read;
        // Bytes after the last count are ignored in a geometry blob. Records are stricter:
        // recordRefused expects an error for a single stray byte.
        QVERIFY(decodeGeometryBlob(expected + QByteArray("stray"), read));
        QCOMPARE(read.parts, geometry.parts);
        QVERIFY(read.polygonStarts.isEmpty());
    }

    // A writer of many rows encodes into one buffer: the bytes are those of
    // the plain encoding, a longer row before leaves nothing behind, and the
    // buffer's storage is kept from row to row.
    void geometryIntoAKeptBuffer()
    {
        SourceGeometry large;
        QList<QPointF> ring;
        for (int i = 0; i < 5000; ++i)
            ring.append(QPointF(i, -i));
        large.parts = { ring };
        large.polygonStarts = { 0 };
        SourceGeometry small;
        small.parts = { { QPointF(1.5, -2.0) } };

        QByteArray buffer;
        encodeGeometryBlob(large, buffer);
        QCOMPARE(buffer, encodeGeometryBlob(large));
        // The address is taken after the largest row has been written. The later rows need no more
        // room, so an unchanged address shows that the buffer was not allocated again.
        const char *storage = buffer.constData();
        // The blob shrinks from 80016 bytes (5000 points of 16 bytes and four 4-byte numbers) to
        // 28. The size has to follow the new row while the capacity stays.
        encodeGeometryBlob(small, buffer);
        QCOMPARE(buffer, QByteArray::fromHex("00000001000000013FF8000000000000C00000000000000000000000"));
        QCOMPARE(buffer.constData(), storage);
        encodeGeometryBlob(large, buffer);
        QCOMPARE(buffer, encodeGeometryBlob(large));
        QCOMPARE(buffer.constData(), storage);
    }

    // Parts written one by one into the blob, a part keeping fewer points
    // than its room, give the bytes of the plain encoding and the box of all
    // points, also over a buffer that held a longer blob. Points left native
    // are mapped and put in the stored order afterwards.
    void geometryWrittenPartByPart_data()
    {
        QTest::addColumn<SourceGeometry>("geometry");
        QTest::addColumn<QRectF>("box"); // left, top, right, bottom
        QTest::addColumn<bool>("native");
        SourceGeometry none;
        SourceGeometry point;
        point.parts = { { QPointF(1.5, -2.0) } };
        SourceGeometry polygons;
        polygons.parts = { { QPointF(0, 0), QPointF(4, 0), QPointF(4, 3) }, { QPointF(1, 1), QPointF(2, 1), QPointF(2, 2) },
            { QPointF(-5, 7), QPointF(-6, 8), QPointF(-5, 9), QPointF(-4.5, 8) } };
        polygons.polygonStarts = { 0, 2 };
        // Every geometry runs twice, once with points ended in place and once with points mapped
        // afterwards, and must give the same bytes and box both times.
        for (const bool native : { false, true }) {
            const char *how = native ? "points mapped afterwards" : "points in place";
            // Without points the expected box is all zeros, so the starting values of a minimum
            // and maximum search must not show through.
            QTest::addRow("no parts, %s", how) << none << QRectF() << native;
            QTest::addRow("one point, %s", how) << point << QRectF(QPointF(1.5, -2.0), QPointF(1.5, -2.0)) << native;
            // Polygon starts 0 and 2 give parts 0 and 1, a ring and its hole, to the first polygon
            // and part 2 to the second. The box spans x from -6 to 4 and y from 0 to 9, so both
            // polygons contribute to it.
            QTest::addRow("two polygons, one with a hole, %s", how)
                << polygons << QRectF(QPointF(-6, 0), QPointF(4, 9)) << native;
        }
    }

    void geometryWrittenPartByPart()
    {
        QFETCH(SourceGeometry, geometry);
        QFETCH(QRectF, box);
        QFETCH(bool, native);
        // Native points are written as their pre-images under the mapping.
        const auto preImage = [native](const QPointF &p) { return native ? QPointF(2 * p.x(), p.y() - 1) : p; };
        // Undoes preImage: the point (1.5, -2) is written as (3, -3) and mapped back to (3 / 2, -3
        // + 1) = (1.5, -2). The finished blob can then be compared with the same plain encoding in
        // both modes.
        const auto mapping = [](const QPointF &p) { return QPointF(p.x() / 2, p.y() + 1); };
        // Far longer than any blob of these rows and filled with a visible byte, so that old
        // content left inside or behind the new blob makes the comparison fail.
        QByteArray buffer(100000, 'x');
        GeometryBlobWriter writer(buffer);
        for (qsizetype i = 0; i < geometry.parts.size(); ++i) {
            // A polygon is announced before its first part is begun. For starts 0 and 2 this
            // happens ahead of parts 0 and 2, and the hole in part 1 joins the polygon already
            // open.
            if (geometry.polygonStarts.contains(int(i)))
                writer.startPolygon();
            const QList<QPointF> &part = geometry.parts.at(i);
            // Room for one point more, which the part does not keep.
            char *room = writer.beginPart(part.size() + 1);
            // The loop runs one step past the part and fills the spare room with a far-off point.
            // Only part.size() points are kept below, so neither the bytes nor the box may show
            // 1e9.
            for (qsizetype k = 0; k <= part.size(); ++k) {
                const QPointF p = k < part.size() ? preImage(part.at(k)) : QPointF(1e9, -1e9);
                const double xy[2] = { p.x(), p.y() };
                // Copies x and y as 16 bytes in the machine's own byte order. Copying bytes avoids
                // any demand on the alignment of the room, which lies behind 4-byte counts in the
                // blob.
                std::memcpy(room + 16 * k, xy, sizeof xy);
            }
            if (native)
                writer.endNativePart(part.size());
            else
                writer.endPart(part.size());
        }
        writer.finish();
        // With native points the writer has seen only pre-images, so the box comes from the pass
        // that maps them. That pass works on the finished blob and therefore follows finish().
        const PointBox made = native ? GeometryBlobWriter::completeNativePoints(buffer, mapping) : writer.box();
        QCOMPARE(buffer, encodeGeometryBlob(geometry));
        QCOMPARE(QRectF(QPointF(made.left, made.top), QPointF(made.right, made.bottom)), box);
    }

    // Each row breaks one rule of the blob: a count that the remaining bytes cannot hold, a
    // missing count, a point cut in half, or a size over the limit.
    void geometryRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // Qt's stream uses ffffffff as the length of a null value. Here it must not pass as an
        // empty list.
        QTest::newRow("count-ffffffff") << QByteArray::fromHex("ffffffff");
        QTest::newRow("parts-beyond-bytes") << QByteArray::fromHex("7ffffff0");
        QTest::newRow("points-beyond-bytes") << QByteArray::fromHex("00000001 7ffffff0 00000000");
        // In newer Qt stream formats fffffffe announces a 64-bit count in the next eight bytes.
        // The blob format does not accept that form.
        QTest::newRow("64-bit-count") << QByteArray::fromHex("fffffffe 7fffffffffffffff");
        // The part count is a valid zero, so the decoder has to get as far as the polygon starts
        // to refuse this one.
        QTest::newRow("starts-beyond-bytes") << QByteArray::fromHex("00000000 7ffffff0");
        QTest::newRow("cut-point") << QByteArray::fromHex("00000001 00000001 3ff8000000000000");
        // One byte over the limit. The zeros alone would read as no parts, no starts and ignored
        // trailing bytes, so only the size can cause the refusal.
        QTest::newRow("over-20-MiB") << QByteArray(kGeometryBlobLimit + 1, '\0');
    }

    void geometryRefused()
    {
        QFETCH(QByteArray, bytes);
        SourceGeometry geometry;
        geometry.parts = { { QPointF(7, 7) } };
        QVERIFY(!decodeGeometryBlob(bytes, geometry));
        // A refused blob leaves the caller's geometry as it was, so the point set beforehand must
        // still be there.
        QCOMPARE(geometry.parts.first().first(), QPointF(7, 7));
        // The point walk of the tile renderer refuses the same blobs.
        QList<QPointF> points { QPointF(7, 7) };
        QVERIFY(!decodeGeometryBlobPoints(bytes, points));
    }

    void geometryPointsInOrder()
    {
        // Parts (one empty) and polygon starts: the walk gives every point in
        // part order, as the full decoder's parts hold them.
        SourceGeometry geometry;
        geometry.parts = { { QPointF(0, 0), QPointF(4, 0), QPointF(4, 4), QPointF(0, 0) }, {},
            { QPointF(1, 1), QPointF(2, 1), QPointF(1, 2), QPointF(1, 1) }, { QPointF(-3.25, 1e-9) } };
        geometry.polygonStarts = { 0, 2 };
        const QByteArray bytes = encodeGeometryBlob(geometry) + QByteArray("stray");
        // The list starts with a foreign point, because the walk has to replace the content and
        // not append to it.
        QList<QPointF> points { QPointF(9, 9) };
        QVERIFY(decodeGeometryBlobPoints(bytes, points));
        QList<QPointF> expected;
        for (const QList<QPointF> &part : geometry.parts)
            expected += part;
        QCOMPARE(points, expected);
        // A blob without parts is valid: the walk succeeds and empties the list, which is
        // different from a refusal.
        QVERIFY(decodeGeometryBlobPoints(encodeGeometryBlob(SourceGeometry()), points));
        QVERIFY(points.isEmpty());
    }

    void geometryAtLimit()
    {
        // One part of points filling exactly 20 MiB.
        const qint64 points = (kGeometryBlobLimit - 12) / 16;
        QByteArray bytes = QByteArray::fromHex("00000001");
        QByteArray count(4, '\0');
        qToBigEndian<quint32>(quint32(points), count.data());
        bytes += count + QByteArray(points * 16, '\0') + QByteArray(4, '\0');
        // Rounding down leaves 20971516 bytes, so four ignored bytes bring the blob to exactly the
        // limit.
        bytes += QByteArray(kGeometryBlobLimit - bytes.size(), '\0');
        QCOMPARE(bytes.size(), kGeometryBlobLimit);
        SourceGeometry geometry;
        QVERIFY(decodeGeometryBlob(bytes, geometry));
        QCOMPARE(geometry.parts.first().size(), points);
    }

    void recordRoundTrip()
    {
        // Mixes the value types a record must keep: int and 64-bit integers, a null, a date, a
        // time with a fixed offset, a rectangle and nested lists. The byte array holds a zero
        // byte, hence its explicit length.
        const QVariantMap value { { QStringLiteral("text"), QStringLiteral("中文") }, { QStringLiteral("n"), 3 },
            { QStringLiteral("big"), qint64(1) << 40 }, { QStringLiteral("real"), 0.25 },
            { QStringLiteral("null"), QVariant() }, { QStringLiteral("date"), QDate(2020, 2, 29) },
            { QStringLiteral("when"), QDateTime(QDate(2020, 1, 1), QTime(1, 2), Qt::OffsetFromUTC, 3600) },
            { QStringLiteral("rect"), QRectF(1, 2, 3, 4) },
            { QStringLiteral("nested"), QVariantList { QStringList { QStringLiteral("a") }, QByteArray("\0x", 2) } } };
        const QByteArray bytes = encodeProjectRecord(value);
        // Comparing with Qt's stream as well as reading back would catch an encoder and decoder
        // that changed the format together.
        QCOMPARE(bytes, streamed(value));
        QCOMPARE(decodeProjectRecord(bytes), QVariant(value));
    }

    void recordRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray good = streamed(QVariantMap { { QStringLiteral("a"), 1 } });
        QTest::newRow("empty") << QByteArray() << "invalid_project_record";
        QTest::newRow("stray-byte") << good + '\0' << "invalid_project_record";
        QTest::newRow("cut") << good.left(good.size() - 1) << "invalid_project_record";
        // Type id 9 is a variant list, followed by the null flag and a count that nothing backs
        // up.
        QTest::newRow("list-count-beyond-bytes")
            << QByteArray::fromHex("00000009 00 7fffffff") << "invalid_project_record";
        QTest::newRow("map-count-beyond-bytes")
            << QByteArray::fromHex("00000008 00 0fffffff 00000000") << "invalid_project_record";
        // Type id 10 is a string whose length is given in bytes. UTF-16 takes two bytes per unit,
        // so a length of 3 cannot be right.
        QTest::newRow("string-odd-length")
            << QByteArray::fromHex("0000000a 00 00000003 000000") << "invalid_project_record";
        QTest::newRow("unknown-type") << QByteArray::fromHex("00010000 00 00000004 41424344")
                                      << "invalid_project_record";
        // The type id fills the first four bytes, highest byte first. Replacing the byte at index
        // 3 changes only the type and leaves the null flag and the value in place.
        QTest::newRow("image-type") << streamed(QVariant(QMetaType::fromType<QByteArray>())).replace(3, 1, "\x46")
                                    << "invalid_project_record";
        // A hundred lists, each holding the next, around one invalid variant. Every count is
        // backed by bytes, so the nesting depth is the only reason to refuse these 905 bytes.
        QByteArray deep;
        for (int i = 0; i < 100; ++i)
            deep += QByteArray::fromHex("00000009 00 00000001");
        deep += QByteArray::fromHex("00000000 01");
        QTest::newRow("too-deep") << deep << "invalid_project_record";
        // The zeros would also be a bad record, so getting the limit code shows that the size is
        // checked before the content.
        QTest::newRow("over-64-MiB") << QByteArray(kProjectRecordLimit + 1, '\0') << "project_record_limit";
    }

    void recordRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QCOMPARE(errorOf([&] { decodeProjectRecord(bytes); }), error);
    }

    void recordAtLimit()
    {
        // A byte array variant: type, null flag and length take 9 bytes.
        const QByteArray payload(kProjectRecordLimit - 9, 'x');
        const QByteArray bytes = streamed(payload);
        QCOMPARE(bytes.size(), kProjectRecordLimit);
        QCOMPARE(decodeProjectRecord(bytes).toByteArray().size(), payload.size());
        // One byte more of payload gives kProjectRecordLimit + 1 bytes, the first size that is
        // refused.
        QCOMPARE(errorOf([&] { encodeProjectRecord(QByteArray(kProjectRecordLimit - 8, 'x')); }),
            QStringLiteral("project_record_limit"));
    }

    void encodingRefusesWhatOpeningRefuses()
    {
        // A time zone value would be written but could never be read back.
        const QDateTime zoned(QDate(2020, 1, 1), QTime(0, 0), QTimeZone(QByteArrayLiteral("Asia/Shanghai")));
        // The refusal comes when writing, so a project that could not be opened again is not
        // produced. The fixed-offset time in recordRoundTrip is accepted.
        QCOMPARE(errorOf([&] {
            encodeProjectRecord(QVariantMap { { QStringLiteral("t"), zoned } });
        }),
            QStringLiteral("project_encode_failed"));
    }

    void objectColumns()
    {
        SpatialNode feature = lineFeature();
        // Without a construction the column is a plain geometry blob with nothing in front.
        QCOMPARE(encodeObjectGeometry(feature), encodeGeometryBlob(nodeGeometry(feature, false)));
        feature.construction = { { QStringLiteral("tool"), QStringLiteral("bezier") },
            { QStringLiteral("controls"), QVariantList { QVariantList { 1, 2 }, QVariantList { 3, 4 } } } };
        const QByteArray constructed = encodeObjectGeometry(feature);
        QVERIFY(constructed.startsWith("TSCG1"));
        const ObjectGeometry read = readObjectGeometry(constructed, 3);
        QCOMPARE(read.construction, feature.construction);
        QCOMPARE(read.geometry.parts.first(), *feature.geometry);
        // The reader is told the feature's type separately from the bytes, and the same column
        // that reads well as type 3 is refused as type 1.
        QCOMPARE(errorOf([&] { readObjectGeometry(constructed, 1); }), QStringLiteral("invalid_project_construction"));
        feature.geometryType = 5;
        // The encoder applies the rule too, so a construction on type 5 does not reach the column.
        QCOMPARE(errorOf([&] { encodeObjectGeometry(feature); }), QStringLiteral("invalid_project_construction"));

        feature.style = { { QStringLiteral("color"), QStringLiteral("red") } };
        // A style without labels is stored without the TSFS1 mark; adding labels below switches to
        // the marked form that holds both.
        QVERIFY(!encodeObjectStyle(feature).startsWith("TSFS1"));
        feature.labels = { { QStringLiteral("text"), QStringLiteral("名") } };
        const QByteArray styled = encodeObjectStyle(feature);
        QVERIFY(styled.startsWith("TSFS1"));
        QVariantMap style, labels;
        readObjectStyle(styled, style, labels);
        QCOMPARE(style, feature.style);
        QCOMPARE(labels, feature.labels);
        // The variables still hold the labels of the previous read. Reading a plain style has to
        // clear them, or labels would pass from one feature to the next.
        readObjectStyle(encodeProjectRecord(feature.style), style, labels);
        QVERIFY(labels.isEmpty());
    }

    // The size counted without writing must be the written size, for every
    // kind of value an attribute or style may hold.
    void recordSizeWithoutWriting_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("nullptr") << QVariant::fromValue(nullptr);
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-7);
        QTest::newRow("uint") << QVariant(7u);
        QTest::newRow("int64") << QVariant(qint64(1) << 50);
        QTest::newRow("uint64") << QVariant(quint64(1) << 63);
        QTest::newRow("double") << QVariant(0.1);
        QTest::newRow("text") << QVariant(QStringLiteral("文本 text"));
        // This variant holds a null string, while the typed null in the next row has the variant's
        // own null flag set. The two are written differently, so both are counted.
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("typed null") << QVariant(QMetaType::fromType<QString>());
        QTest::newRow("bytes") << QVariant(QByteArray("\0abc", 4));
        QTest::newRow("null bytes") << QVariant(QByteArray());
        QTest::newRow("text list") << QVariant(QStringList { QStringLiteral("a"), QString(), QStringLiteral("名") });
        QTest::newRow("date") << QVariant(QDate(2024, 2, 29));
        QTest::newRow("float") << QVariant(1.5f);
        QTest::newRow("nested") << QVariant(QVariantMap { { QStringLiteral("list"),
            QVariantList { 1, QStringLiteral("x"), QVariantMap { { QString(), QVariant() } }, QDate(2020, 1, 1) } },
            { QStringLiteral("颜色"), QStringLiteral("#ff0000") } });
    }

    void recordSizeWithoutWriting()
    {
        QFETCH(QVariant, value);
        // The reference is Qt's stream: "文本 text" has seven UTF-16 units, so its record takes 4 +
        // 1 + 4 + 14 = 23 bytes.
        QCOMPARE(projectRecordSize(value), qint64(streamed(value).size()));
    }

    // A feature's resident bytes are the sizes of the columns the store
    // writes for it, and a record over the limit is refused with the
    // encoder's code.
    void storedFeatureBytesAreTheWrittenColumns()
    {
        SpatialNode feature = lineFeature();
        feature.attributes = { { QStringLiteral("名称"), QStringLiteral("路") }, { QStringLiteral("n"), 3 } };
        feature.style = { { QStringLiteral("color"), QStringLiteral("red") } };
        feature.businessRecords.insert(QStringLiteral("t"),
            QVariantList { QVariantMap { { QStringLiteral("id"), QStringLiteral("r1") },
                { QStringLiteral("values"), QVariantMap { { QStringLiteral("a"), 1 } } } } });
        // Adds up the real columns: geometry, attributes, style with labels, and one record for
        // each business row. Only the row's values map is encoded there, so its id does not count.
        const auto written = [](const SpatialNode &node) {
            qint64 bytes = encodeObjectGeometry(node).size() + encodeProjectRecord(node.attributes).size()
                + encodeObjectStyle(node).size();
            for (const QVariantList &records : node.businessRecords)
                for (const QVariant &record : records)
                    bytes += encodeProjectRecord(record.toMap().value(QStringLiteral("values"))).size();
            return bytes;
        };
        QCOMPARE(storedFeatureBytes(feature), written(feature));
        feature.labels = { { QStringLiteral("text"), QStringLiteral("名") } };
        QCOMPARE(storedFeatureBytes(feature), written(feature));
        // A part of a source geometry replaced by the feature's own vertices,
        // and a polygon without recorded ring starts.
        SourceGeometry shape;
        shape.parts = { { QPointF(0, 0), QPointF(1, 0), QPointF(1, 1) }, { QPointF(5, 5) } };
        feature.sourceGeometry = std::make_shared<const SourceGeometry>(shape);
        // Part 1 holds the single point (5, 5), but the feature has two vertices of its own, so
        // the size must follow the replaced part and not the source.
        feature.sourcePart = 1;
        feature.geometryType = 5;
        QCOMPARE(storedFeatureBytes(feature), written(feature));
        feature.construction = { { QStringLiteral("tool"), QStringLiteral("bezier") },
            { QStringLiteral("controls"), QVariantList { QVariantList { 1, 2 }, QVariantList { 3, 4 } } } };
        // A construction is refused for type 5, as objectColumns checks, so the feature goes back
        // to a line with its own vertices before it is measured.
        feature.sourceGeometry.reset();
        feature.geometryType = 3;
        QCOMPARE(storedFeatureBytes(feature), written(feature));

        // Two values under the limit making one record over it.
        const QString half(20 * 1024 * 1024, u'x');
        // Each string takes 40 MiB in UTF-16, under the 64 MiB limit alone but 80 MiB together.
        // The limit applies to the whole record, not to each value.
        feature.attributes = { { QStringLiteral("a"), half }, { QStringLiteral("b"), half } };
        QCOMPARE(errorOf([&] { storedFeatureBytes(feature); }), QStringLiteral("project_record_limit"));
    }

    void constructionRebuilt()
    {
        // A builder that returns its controls shifted by `shift`.
        double shift = 0;
        // The builder reads shift by reference, so the assignments further down change its result
        // without installing it again.
        ProjectServices::setLineBuilder([&shift](const QString &, const QList<QPointF> &controls, const QVariantMap &,
                                            QList<QPointF> &points, QVariantMap &construction, QString &, double) {
            points.clear();
            for (const QPointF &p : controls)
                points.append(p + QPointF(shift, 0));
            // Replaces the stored construction with one that has an extra key. Finding that key
            // after reading proves that the builder's construction was returned and not the stored
            // one.
            construction
                = { { QStringLiteral("tool"), QStringLiteral("bezier") }, { QStringLiteral("normalised"), true } };
            return true;
        });
        SpatialNode feature = lineFeature();
        feature.construction = { { QStringLiteral("tool"), QStringLiteral("bezier") },
            { QStringLiteral("controls"), QVariantList { QVariantList { 1, 2 }, QVariantList { 3, 4 } } } };
        // Stores the vertices (1, 2) and (3, 4) next to equal controls. The reader can later
        // compare these stored points with what the builder makes of the controls.
        const QByteArray bytes = encodeObjectGeometry(feature);
        // A difference this small is accepted, and the rebuilt points replace the stored ones. Qt
        // compares points to about twelve digits, so the check below still tells 1 + 1e-10 from 1.
        shift = 1e-10;
        ObjectGeometry read = readObjectGeometry(bytes, 3);
        QVERIFY(read.rebuilt);
        QCOMPARE(read.geometry.parts.first().first(), QPointF(1 + 1e-10, 2));
        QVERIFY(read.construction.value(QStringLiteral("normalised")).toBool());
        // Now the rebuilt line is too far from the stored one and the column is refused as
        // inconsistent. The accepted difference therefore lies between 1e-10 and 1e-6.
        shift = 1e-6;
        QCOMPARE(errorOf([&] { readObjectGeometry(bytes, 3); }), QStringLiteral("inconsistent_project_construction"));
        // The builder is shared through ProjectServices and refers to a local variable, so it is
        // taken out before that variable goes away.
        ProjectServices::setLineBuilder({});
    }
};

// Runs the slots without a GUI application, which QPointF and QRectF do not need. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProjectBlobs)
#include "tst_projectblobs.moc"
