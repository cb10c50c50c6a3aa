// A move of loaded real data, end to end: Natural Earth countries and cities
// loaded through the source commands, selected by a region, moved through
// "spatial.feature.translate", exported as a shapefile and read back with
// GDAL. cs2cs shifts the original vertices in EPSG:3857 as the oracle.

#include "documentfixture.h"
#include "ogrfeatures.h"
#include "sourcejobfixture.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::test::TempFolder;

namespace {

// The width of the Web-Mercator world in metres: a move's "dx" and "dy" are
// fractions of it, "dy" growing southwards.
constexpr double kWorldMetres = 2 * 3.14159265358979323846 * 6378137.0;
constexpr double kDx = 0.0125;
constexpr double kDy = -0.004;

// cs2cs over many points at once, "lat lon" or "x y" per line as the CRS
// orders its axes.
QList<QPointF> cs2cs(const QString &from, const QString &to, const QList<QPointF> &points)
{
    QProcess process;
    process.start(QStringLiteral("cs2cs"), { QStringLiteral("-f"), QStringLiteral("%.12f"), from, to });
    if (!process.waitForStarted())
        return {};
    QByteArray input;
    for (const QPointF &p : points)
        input += QByteArray::number(p.x(), 'f', 12) + ' ' + QByteArray::number(p.y(), 'f', 12) + '\n';
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    QList<QPointF> out;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2)
            out.append({ fields.at(0).toDouble(), fields.at(1).toDouble() });
    }
    return out;
}

// The vertices moved by (dx, dy) of the world in EPSG:3857, through cs2cs.
QList<QPointF> shiftedByCs2cs(const QList<QPointF> &lonLat)
{
    QList<QPointF> latLon;
    for (const QPointF &p : lonLat)
        latLon.append({ p.y(), p.x() });
    QList<QPointF> metres = cs2cs(QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), latLon);
    for (QPointF &p : metres)
        p += QPointF(kDx * kWorldMetres, -kDy * kWorldMetres);
    QList<QPointF> back = cs2cs(QStringLiteral("EPSG:3857"), QStringLiteral("EPSG:4326"), metres);
    for (QPointF &p : back)
        p = QPointF(p.y(), p.x());
    return back;
}

} // namespace

class SourceMoveTest : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    TempFolder data;

    static QVariantMap runJob(SpatialDocument &document, const QString &name, const QVariantMap &arguments)
    {
        const QVariantMap answer = document.executeCommand(name, arguments);
        if (!answer.value(QStringLiteral("ok")).toBool())
            return answer;
        const QVariant value = answer.value(QStringLiteral("value"));
        const QString jobId = value.typeId() == QMetaType::QString
            ? value.toString()
            : value.toMap().value(QStringLiteral("jobId")).toString();
        return jobId.isEmpty() ? answer : waitForSourceJob(document, jobId);
    }

private slots:
    void initTestCase() { environment.isolate(); }

    void regionSelectedFeaturesMoveAndExport_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::newRow("countries (multi-part polygons)") << QStringLiteral("countries");
        QTest::newRow("cities (points)") << QStringLiteral("cities");
    }

    void regionSelectedFeaturesMoveAndExport()
    {
        QFETCH(QString, dataset);
        const QString original = data.filePath(dataset + u".shp"_qs);
        if (dataset == u"countries"_qs)
            writeCountries(original);
        else
            runTool(QStringLiteral("ogr2ogr"),
                { original, tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")) });

        SpatialDocument document;
        const QString layerId = loadSource(document, original);
        QVERIFY(!layerId.isEmpty());

        // East and South-East Asia: whole islands and countries reaching out
        // of the box, and the cities inside it.
        const QVariantList ring { QVariantList { 95.0, -10.0 }, QVariantList { 135.0, -10.0 },
            QVariantList { 135.0, 40.0 }, QVariantList { 95.0, 40.0 } };
        const QVariantMap region
            = document.executeCommand(QStringLiteral("spatial.selection.region"), { { QStringLiteral("ring"), ring } });
        QVERIFY2(region.value(QStringLiteral("ok")).toBool(), qPrintable(region.value(QStringLiteral("error")).toString()));
        QVERIFY(QTest::qWaitFor(
            [&] { return !document.regionSelectionJob().value(QStringLiteral("busy")).toBool(); }, 120000));
        const QStringList selected = document.selectedFeatureIds();
        QVERIFY(selected.size() >= 5);
        // The selection counted what a move of it checks, so the move starts
        // without walking it again, with the same "bytes" a walk would give.
        QVERIFY(SpatialDocumentTestAccess(document).lastMoveStillCurrent());
        qint64 bytes = 0;
        for (const QString &id : selected)
            bytes += document.lookupNode(id)->residentBytes();

        const QVariantMap started = document.executeCommand(QStringLiteral("spatial.feature.translate"),
            { { QStringLiteral("ids"), selected }, { QStringLiteral("dx"), kDx }, { QStringLiteral("dy"), kDy },
                { QStringLiteral("crs"), QStringLiteral("EPSG:3857") } });
        QVERIFY2(started.value(QStringLiteral("ok")).toBool(), qPrintable(started.value(QStringLiteral("error")).toString()));
        QVERIFY(QTest::qWaitFor(
            [&] { return !document.translationJob().value(QStringLiteral("busy")).toBool(); }, 120000));
        QCOMPARE(document.translationJob().value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(document.translationJob().value(QStringLiteral("bytes")).toLongLong(), bytes);
        // Undone, the move keeps only what it wrote; the redo writes the
        // features and the pending edits again, and those are what the export
        // reads.
        for (const char *step : { "spatial.history.undo", "spatial.history.redo" })
            QVERIFY(document.executeCommand(QString::fromLatin1(step)).value(QStringLiteral("ok")).toBool());

        const QString exported = data.filePath(dataset + u"-moved.shp"_qs);
        const QVariantMap job = runJob(document, QStringLiteral("spatial.source.export"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), exported } });
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());

        const QHash<QString, FileFeature> before = readFeatures(original);
        const QHash<QString, FileFeature> after = readFeatures(exported);
        QCOMPARE(after.size(), before.size());
        QSet<qint64> movedRows;
        const QString prefix = layerId + u"/source/"_qs;
        for (const QString &id : selected) {
            QVERIFY2(id.startsWith(prefix), qPrintable(id));
            movedRows.insert(id.mid(prefix.size()).toLongLong());
        }
        int moved = 0;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QList<QPointF> &vertices = it->vertices;
            const bool isMoved = movedRows.contains(it->fid + 1);
            moved += isMoved;
            const QList<QPointF> expected = isMoved ? shiftedByCs2cs(vertices) : vertices;
            const QList<QPointF> actual = after.value(it.key()).vertices;
            QVERIFY2(actual.size() == expected.size(), qPrintable(it.key()));
            for (qsizetype i = 0; i < actual.size(); ++i) {
                QVERIFY2(std::abs(actual[i].x() - expected[i].x()) < 1e-9
                        && std::abs(actual[i].y() - expected[i].y()) < 1e-9,
                    qPrintable(u"%1 vertex %2: (%3, %4) instead of (%5, %6)"_qs.arg(it.key())
                                   .arg(i)
                                   .arg(actual[i].x(), 0, 'f', 12)
                                   .arg(actual[i].y(), 0, 'f', 12)
                                   .arg(expected[i].x(), 0, 'f', 12)
                                   .arg(expected[i].y(), 0, 'f', 12)));
            }
        }
        QCOMPARE(moved, int(movedRows.size()));
    }
};

QTEST_MAIN(SourceMoveTest)
#include "tst_sourcemove.moc"
