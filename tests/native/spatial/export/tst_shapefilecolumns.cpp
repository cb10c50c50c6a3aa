// The columns of a Shapefile written by the attribute export and by the
// layer's own copy: text columns whose source declares no width get the
// width of their longest value and the table is written once, not widened
// record by record; real values come back as the numbers their sources hold,
// infinities included, and a number no DBF column of the layer can hold is
// refused with its field and value. Read back with ogrinfo.

#include "../query/sourcecachefixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/snapshotexport.h"
#include "spatial/query/sourcefields.h"
#include "spatial/rewrite/sourceshapefileexport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <cmath>

using namespace tessary::spatial;
using namespace tessary::test::query;
using namespace Qt::StringLiterals;
using tessary::test::TempFolder;

namespace {

QString ogrinfo(const QStringList &arguments)
{
    QString error;
    const QByteArray output = runProgram(u"ogrinfo"_s, arguments, error);
    return error.isEmpty() ? QString::fromUtf8(output) : error;
}

QStringList ogrColumn(const QString &path, const QString &field)
{
    return ogrSqlColumn(path, u"SELECT * FROM \"%1\""_s.arg(QFileInfo(path).completeBaseName()), field);
}

// The width ogrinfo gives a String column, -1 without such a column.
int textWidth(const QString &path, const QString &field)
{
    const QString summary = ogrinfo({ u"-ro"_s, u"-so"_s, u"-al"_s, path });
    const QRegularExpressionMatch match
        = QRegularExpression(u"\\n"_s + QRegularExpression::escape(field) + u": String \\((\\d+)\\.0\\)"_s)
              .match(summary);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Bytes this process has handed to write() so far; -1 where the kernel does
// not tell.
qint64 bytesWritten()
{
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match = QRegularExpression(u"^wchar: (\\d+)$"_s, QRegularExpression::MultilineOption)
                                              .match(QString::fromLatin1(io.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    for (const QFileInfo &entry : QDir(path).entryInfoList(QDir::Files | QDir::Hidden))
        total += entry.size();
    return total;
}

AttributeExportSnapshot snapshotOf(const std::shared_ptr<SpatialSource> &source)
{
    AttributeExportSnapshot snapshot;
    snapshot.source = source;
    snapshot.fields = sourceFieldDescriptors(*source);
    snapshot.geometryType = source->type;
    snapshot.revision = 9;
    return snapshot;
}

// Real values as ogrinfo prints them, finite ones in their shortest form
// ("2.250000000000000" as "2.25"); inf, -inf and nan as they stand.
QStringList numbers(const QStringList &values)
{
    QStringList shortest;
    for (const QString &value : values) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        shortest.append(
            ok && std::isfinite(number) ? QString::number(number, 'g', QLocale::FloatingPointShortest) : value);
    }
    return shortest;
}

// The two roads from a source to a Shapefile, as rows of a test's table.
void addRoads()
{
    QTest::addColumn<bool>("layerCopy");
    QTest::newRow("attribute export") << false;
    QTest::newRow("layer copy") << true;
}

QString errorOf(const QVariantMap &result)
{
    return result.value(u"ok"_s).toBool() ? QString() : result.value(u"error"_s).toString();
}

} // namespace

class TestShapefileColumns : public QObject
{
    Q_OBJECT

    TempFolder m_folder;
    std::shared_ptr<SpatialSource> m_stations;
    QStringList m_names;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"ogrinfo"_s).isEmpty())
            QSKIP("gdal-bin is not installed");
        // A source without text widths, as a GeoPackage or PostgreSQL gives
        // them: "name" holds 1 to 252 bytes of UTF-8 (station 5 the most, one
        // character outside the basic plane takes 4), "note" is never set.
        m_names = { u"a"_s, u"长江路"_s, QString(40, u'x'), u"𠀀"_s, QString(84, u'中'), u"南京站"_s };
        QList<FixtureRow> rows;
        for (qsizetype i = 0; i < m_names.size(); ++i)
            rows.append(FixtureRow { { { u"n"_s, qint64(i + 1) }, { u"name"_s, m_names.at(i) } },
                pointAt(118.7 + double(i) * 0.01, 32.06) });
        m_stations = buildSourceCache(m_folder.filePath(u"stations"_s), 1,
            { fieldDefinition(u"n"_s, u"Integer64"_s, 10), fieldDefinition(u"name"_s, u"String"_s, 0),
                fieldDefinition(u"note"_s, u"String"_s, 0) },
            rows);
    }

    // The width is the byte length in UTF-8 of the longest value among the
    // rows written: those the query keeps, with the layer's edits.
    void textWithoutAWidthTakesItsLongestValue_data()
    {
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QList<int>>("written");
        QTest::addColumn<int>("width");
        QTest::newRow("every row: 84 Chinese characters")
            << QVariantMap() << QString() << QList<int> { 0, 1, 2, 3, 4, 5 } << 252;
        QTest::newRow("query leaves out the longest")
            << QVariantMap { { u"field"_s, u"attr:n"_s }, { u"operator"_s, u"notEquals"_s }, { u"value"_s, 5 } }
            << QString() << QList<int> { 0, 1, 2, 3, 5 } << 40;
        QTest::newRow("edit makes row 2 the longest, 254 bytes")
            << QVariantMap() << QString(254, u'y') << QList<int> { 0, 1, 2, 3, 4, 5 } << 254;
    }

    void textWithoutAWidthTakesItsLongestValue()
    {
        QFETCH(QVariantMap, options);
        QFETCH(QString, edited);
        QFETCH(QList<int>, written);
        QFETCH(int, width);
        TempFolder out;
        AttributeExportSnapshot snapshot = snapshotOf(m_stations);
        snapshot.options = options;
        QStringList names = m_names;
        if (!edited.isEmpty()) {
            snapshot.edits.changes.insert(
                2, editedNode(u"s2"_s, u"二"_s, { { u"n"_s, qint64(2) }, { u"name"_s, edited } }));
            names[1] = edited;
        }
        const QString shp = out.filePath(u"stations.shp"_s);
        const auto control = std::make_shared<SourceTaskControl>();
        const QVariantMap result = exportAttributeSnapshot(snapshot, shp, u"shp"_s, control);
        QCOMPARE(errorOf(result), QString());
        QCOMPARE(result.value(u"count"_s).toLongLong(), written.size());
        QCOMPARE(control->processed.load(), written.size());

        QCOMPARE(textWidth(shp, u"name"_s), width);
        // A column that holds no value at all is one byte wide.
        QCOMPARE(textWidth(shp, u"note"_s), 1);
        QStringList expected;
        for (const int row : std::as_const(written))
            expected.append(names.at(row));
        QCOMPARE(ogrColumn(shp, u"name"_s), expected);
        QCOMPARE(ogrColumn(shp, u"note"_s), QStringList(written.size(), u"(null)"_s));
    }

    // The layer's own copy sizes such columns from its rows with their
    // edits, added rows included.
    void layerCopyTakesTheLongestValueOfItsRows()
    {
        TempFolder out;
        SourceEdits edits;
        edits.removed.insert(5);
        edits.changes.insert(
            -1, editedNode(u"s-1"_s, u"新"_s, { { u"name"_s, QString(100, u'z') } }, {}, { QPointF(118.8, 32.1) }));
        const QString shp = out.filePath(u"stations.shp"_s);
        QCOMPARE(exportSource(*m_stations, edits, shp, std::make_shared<SourceTaskControl>(), {}), QString());
        QCOMPARE(textWidth(shp, u"name"_s), 100);
        QCOMPARE(textWidth(shp, u"note"_s), 1);
        QCOMPARE(ogrColumn(shp, u"name"_s),
            (QStringList {
                m_names.at(0), m_names.at(1), m_names.at(2), m_names.at(3), m_names.at(5), QString(100, u'z') }));
    }

    // Every value a little longer than all before it: a column that starts
    // too narrow is widened by the driver for each of them, rewriting every
    // record before it, so that the export writes its table over and over.
    // Sized beforehand, the group is written once, on both roads.
    void groupIsWrittenOnce_data() { addRoads(); }

    void groupIsWrittenOnce()
    {
        QFETCH(bool, layerCopy);
        if (bytesWritten() < 0)
            QSKIP("the kernel does not count this process's writes");
        TempFolder cache;
        TempFolder out;
        QList<FixtureRow> rows;
        for (int i = 1; i <= 254; ++i)
            rows.append(FixtureRow { { { u"t"_s, QString(i, u'a') } }, pointAt(1, 1) });
        const auto source = buildSourceCache(cache.path(), 1, { fieldDefinition(u"t"_s, u"String"_s, 0) }, rows);
        const QString shp = out.filePath(u"growing.shp"_s);
        const qint64 before = bytesWritten();
        QCOMPARE(layerCopy ? exportSource(*source, {}, shp, std::make_shared<SourceTaskControl>(), {})
                           : errorOf(exportAttributeSnapshot(snapshotOf(source), shp, u"shp"_s, {})),
            QString());
        const qint64 written = bytesWritten() - before;
        const qint64 group = folderBytes(out.path());
        QVERIFY2(
            written < 3 * group, qPrintable(u"%1 bytes written for a group of %2 bytes"_s.arg(written).arg(group)));
        QCOMPARE(textWidth(shp, u"t"_s), 254);
        const QStringList values = ogrColumn(shp, u"t"_s);
        QCOMPARE(values.size(), 254);
        QCOMPARE(values.last(), QString(254, u'a'));
    }

    // Non-finite reals of a GeoJSON source, through both roads to a
    // Shapefile: the attribute export and the layer's own copy. GDAL writes
    // and reads them as inf, -inf and nan.
    void nonFiniteRealsOfAGeoJsonSource_data() { addRoads(); }

    void nonFiniteRealsOfAGeoJsonSource()
    {
        QFETCH(bool, layerCopy);
        TempFolder work;
        const QString geojson = work.writeFile(u"levels.geojson"_s,
            R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"level":Infinity,"small":1.5},"geometry":{"type":"Point","coordinates":[118.7,32.0]}},
{"type":"Feature","properties":{"level":-Infinity,"small":NaN},"geometry":{"type":"Point","coordinates":[118.8,32.1]}},
{"type":"Feature","properties":{"level":2.25,"small":-0.5},"geometry":{"type":"Point","coordinates":[118.9,32.2]}}]})");
        QString error;
        const auto source = loadRealSource(geojson, work.filePath(u"cache"_s), error);
        QVERIFY2(source, qPrintable(error));
        const QString shp = work.filePath(u"levels.shp"_s);
        if (layerCopy)
            QCOMPARE(exportSource(*source, {}, shp, std::make_shared<SourceTaskControl>(), {}), QString());
        else
            QCOMPARE(errorOf(exportAttributeSnapshot(snapshotOf(source), shp, u"shp"_s, {})), QString());
        QCOMPARE(numbers(ogrColumn(shp, u"level"_s)), (QStringList { u"inf"_s, u"-inf"_s, u"2.25"_s }));
        QCOMPARE(numbers(ogrColumn(shp, u"small"_s)), (QStringList { u"1.5"_s, u"nan"_s, u"-0.5"_s }));
    }

    // A number wider than the DBF column of its field stops the export, on
    // both roads, with the field and the value in the refusal.
    void numberBeyondItsColumnIsNamed_data() { addRoads(); }

    void numberBeyondItsColumnIsNamed()
    {
        QFETCH(bool, layerCopy);
        TempFolder work;
        const QString geojson = work.writeFile(u"areas.geojson"_s,
            R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"面积":12.5},"geometry":{"type":"Point","coordinates":[118.7,32.0]}},
{"type":"Feature","properties":{"面积":1e36},"geometry":{"type":"Point","coordinates":[118.8,32.1]}}]})");
        QString error;
        const auto source = loadRealSource(geojson, work.filePath(u"cache"_s), error);
        QVERIFY2(source, qPrintable(error));
        TempFolder out;
        const QString shp = out.filePath(u"areas.shp"_s);
        const QString refusal = layerCopy ? exportSource(*source, {}, shp, std::make_shared<SourceTaskControl>(), {})
                                          : errorOf(exportAttributeSnapshot(snapshotOf(source), shp, u"shp"_s, {}));
        QCOMPARE(refusal,
            u"export_record_failed:字段“面积”的值 1e+36 超出 DBF 数值字段的宽度（35 位，含 15 位小数），输出已取消"_s);
        QCOMPARE(folderEntries(out.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestShapefileColumns)
#include "tst_shapefilecolumns.moc"
